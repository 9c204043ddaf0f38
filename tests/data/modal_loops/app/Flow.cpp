// A flow that runs its own loops: each is found.
void flow(QDialog& dialog, QMenu* menu) {
    dialog.exec();  // a dialog of its own
    // menu->exec(at) in a comment is not a call
    QCoreApplication::processEvents();
    QMenu::exec(menu->actions(), QCursor::pos());
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);  // not a loop
}

// The toolkit's own boxes and file choices run their loops inside the call.
void asks(QWidget* parent) {
    QMessageBox::warning(parent, "Sync", "The device was lost.");
    const QString path = QFileDialog::getOpenFileName(parent, "Open", QString(), "Velmora data (*.vld)");
    QMessageBox ::question(parent, "Save", "Save the changes?");
}

// A string holding "//" opens no comment; one holding a call is no call.
void strings(QDialog& about, QProgressDialog& progress) {
    about.setWindowTitle("See https://example.org/velmora"); about.exec();
    log("progress.exec() is only named here");
    const char quote = '"'; progress.exec (); log("shown");
}

/* A block comment over lines
   names sheet.exec() in a block comment, which is no call */
void waits(bool& done) {
    EventWait::until([&] { return done; });
}

// Shown without a loop of its own, then waited for while the device answers.
void sheets(QDialog& sheet, DeviceWait& rounds) {
    sheet.open();
    rounds.pause(100, DeviceWait::EVENTS);
}

// A raw string holds quotes and slashes of its own, on one line or over several.
void raw(QDialog& confirm) {
    const char* json = R"({"url": "https://example.org/"})"; confirm.exec();
    const char* schema = R"schema(
        window.exec() named in a raw string, "unpaired
    )schema";
}
