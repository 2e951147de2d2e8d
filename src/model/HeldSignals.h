// Holding the signals that end a program politely while a step that must not
// be cut short runs.
#pragma once

#include <csignal>

#include <pthread.h>

namespace keld {

/// While this lives, SIGINT, SIGTERM and SIGHUP wait for the calling thread;
/// they arrive when it goes.
class HeldSignals {
public:
    HeldSignals()
    {
        sigset_t held;
        sigemptyset(&held);
        sigaddset(&held, SIGINT);
        sigaddset(&held, SIGTERM);
        sigaddset(&held, SIGHUP);
        ::pthread_sigmask(SIG_BLOCK, &held, &previous_);
    }
    ~HeldSignals() { ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
    HeldSignals(const HeldSignals&) = delete;
    HeldSignals& operator=(const HeldSignals&) = delete;

private:
    sigset_t previous_{};
};

}  // namespace keld
