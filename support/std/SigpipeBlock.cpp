#include "support/std/SigpipeBlock.h"

#if defined(SIGPIPE) && !defined(_WIN32)

namespace {
sigset_t pipeOnly() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    return set;
}
}  // namespace

SigpipeBlock::SigpipeBlock() {
    const sigset_t pipe = pipeOnly();
    sigset_t pending;
    sigpending(&pending);
    const bool wasPending = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe, &old_);
    mine_ = !wasPending && sigismember(&old_, SIGPIPE) != 1;
}

SigpipeBlock::~SigpipeBlock() {
    if (mine_) {
        // A write on this thread raised it while blocked: take it before the
        // mask opens again, or it would be delivered then.
        sigset_t pending;
        sigpending(&pending);
        if (sigismember(&pending, SIGPIPE) == 1) {
            const sigset_t pipe = pipeOnly();
            int taken = 0;
            sigwait(&pipe, &taken);
        }
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
}

#else

SigpipeBlock::SigpipeBlock() = default;
SigpipeBlock::~SigpipeBlock() = default;

#endif
