// One running copy per person and session. The first start claims a meeting
// place; a later start finds it, knocks (the running copy then brings its list
// to the front) and ends. No Qt here: the running copy hands WaitHandle() to its
// event loop and calls TakeKnocks() when it signals.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace Vorla {

class TSingleInstance {
public:
    enum class EClaim {
        First,    // this is the one running copy; it listens for knocks
        Running,  // another copy runs; it was asked to come to the front
        Unguarded // no meeting place could be made; the run goes on without one
    };

    TSingleInstance();
    ~TSingleInstance();
    TSingleInstance(const TSingleInstance&) = delete;
    TSingleInstance& operator=(const TSingleInstance&) = delete;

    EClaim Claim();
    // What the event loop watches, once Claim returned First: a socket descriptor
    // on Linux, an event handle on Windows.
    intptr_t WaitHandle() const;
    // Takes the knocks that arrived; true when there was at least one.
    bool TakeKnocks();
    // Where copies meet: a socket's path, or a pipe's name.
    std::string Address() const;

private:
    struct TImpl;
    std::unique_ptr<TImpl> FImpl;
};

} // namespace Vorla
