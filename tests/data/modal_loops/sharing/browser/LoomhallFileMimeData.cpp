// A named caller of EventWait: not a finding; nor is a file opened before it.
bool LoomhallFileMimeData::waitForDownload(QTemporaryFile& file) {
    file.open(QIODevice::ReadWrite);
    EventWait::wake();
    return EventWait::until([this] { return isComplete(); }, waitLimitMs_);
}
