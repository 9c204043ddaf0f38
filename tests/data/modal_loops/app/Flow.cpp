// A flow that runs its own loops: each is found.
void flow(QDialog& dialog, QMenu* menu) {
    dialog.exec();  // a dialog of its own
    // menu->exec(at) in a comment is not a call
    QCoreApplication::processEvents();
    QMenu::exec(menu->actions(), QCursor::pos());
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);  // not a loop
}
