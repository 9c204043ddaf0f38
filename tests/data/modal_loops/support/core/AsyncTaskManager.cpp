// A named caller of EventWait: its own wait is not a finding, a window opened
// and then waited for is.
void AsyncTaskManager::waitIdle() { EventWait::until([this] { return isIdle(); }); }

void AsyncTaskManager::waitShown(QProgressDialog* busy) {
    busy->open(); EventWait::until([this] { return isIdle(); });
}
