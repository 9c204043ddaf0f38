#pragma once
// Keeps SIGPIPE off the calling thread while it lives, whatever the host did
// with the signal: a write to a connection the peer has dropped (a TLS alert
// or close-notify the socket layer sends for us, where no MSG_NOSIGNAL can be
// passed) then fails with EPIPE instead of ending the process. A SIGPIPE the
// scope raised is taken off the thread before the old mask returns; one that
// was pending or blocked before is left as it was. A no-op where there is no
// SIGPIPE.
//
//   {
//       SigpipeBlock quiet;
//       client.Get(path);   // a dropped connection is an error, not a signal
//   }

#include <csignal>

#if defined(SIGPIPE) && !defined(_WIN32)
#include <pthread.h>
#endif

class SigpipeBlock {
public:
    SigpipeBlock();
    ~SigpipeBlock();
    SigpipeBlock(const SigpipeBlock&) = delete;
    SigpipeBlock& operator=(const SigpipeBlock&) = delete;

private:
#if defined(SIGPIPE) && !defined(_WIN32)
    sigset_t old_;
    bool mine_ = false;  // blocked here, and nothing was pending before
#endif
};
