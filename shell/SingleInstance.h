// One running copy per person and session. The first start claims a meeting
// place; a later start finds it, knocks with what it asks for (bring the list to
// the front, quit, or open the quick-add box) and ends. No Qt here: the running
// copy hands WaitHandle() to its event loop and calls TakeKnocks() when it signals.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Vorla {

// What a later start asks of the running copy.
struct TKnock {
    enum class EAsk { Show, Quit, Add };
    EAsk Ask = EAsk::Show;
    // The desktop's leave to raise a window (XDG_ACTIVATION_TOKEN on Wayland,
    // DESKTOP_STARTUP_ID on X11), handed on for the running copy to use.
    std::string ActivationToken;
    bool operator==(const TKnock&) const = default;
};

// A knock on the wire: one line, "show", "quit" or "add", then a blank and the
// activation token when there is one. A token is kept only when it is printable
// ASCII without blanks and not over kMaxTokenLength; anything else is dropped.
constexpr size_t kMaxTokenLength = 256;
constexpr size_t kMaxKnockLength = 8 + kMaxTokenLength;
std::string EncodeKnock(const TKnock& Knock);
// Nothing at all (an older copy's bare knock) reads as "show"; a line that is
// not a knock reads as nothing.
std::optional<TKnock> DecodeKnock(std::string_view Line);

class TSingleInstance {
public:
    enum class EClaim {
        First,    // this is the one running copy; it listens for knocks
        Running,  // another copy runs; it was given the knock
        Unguarded // no meeting place could be made; the run goes on without one
    };

    TSingleInstance();
    ~TSingleInstance();
    TSingleInstance(const TSingleInstance&) = delete;
    TSingleInstance& operator=(const TSingleInstance&) = delete;

    EClaim Claim(const TKnock& Knock = {});
    // What the event loop watches, once Claim returned First: a socket descriptor
    // on Linux, an event handle on Windows.
    intptr_t WaitHandle() const;
    // Takes the knocks that arrived, in order.
    std::vector<TKnock> TakeKnocks();
    // After Claim returned Running: waits up to `Milliseconds` for the running
    // copy to end; true when it has.
    bool WaitUntilGone(int Milliseconds);
    // Where copies meet: a socket's path, or a pipe's name.
    std::string Address() const;

private:
    struct TImpl;
    std::unique_ptr<TImpl> FImpl;
};

} // namespace Vorla
