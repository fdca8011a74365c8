// One copy per person and session on Linux: a lock file decides which copy is
// the running one (the kernel drops the lock when a copy dies, so a killed copy
// blocks nothing), and a Unix-domain socket beside it carries the knocks, one
// line each. Both live in $XDG_RUNTIME_DIR, else in /tmp/vorlatodo-<uid>, a
// folder of this user's alone, so nobody else can knock.
#include "SingleInstance.h"
#include "Config.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace Vorla {

namespace {

// A folder of ours alone: owned by this user, no access for others, not a link.
bool Private(const std::string& folder) {
    struct stat st {};
    return lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid() &&
           (st.st_mode & 077) == 0;
}

// One meeting place per display, so that two desktop sessions of one person
// each keep their own copy.
std::string SessionPart() {
    std::string display = Env("WAYLAND_DISPLAY");
    if (display.empty()) display = Env("DISPLAY");
    std::string part;
    for (char c : display)
        part +=
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ? c : '_';
    return part.empty() ? "" : "-" + part;
}

std::string Folder(size_t nameLength) {
    const std::string runtime = Env("XDG_RUNTIME_DIR");
    if (!runtime.empty() && runtime[0] == '/' && Private(runtime) &&
        runtime.size() + 1 + nameLength < sizeof(sockaddr_un::sun_path))
        return runtime;
    const std::string fallback = "/tmp/vorlatodo-" + std::to_string(getuid());
    mkdir(fallback.c_str(), 0700);
    return Private(fallback) ? fallback : "";
}

} // namespace

struct TSingleInstance::TImpl {
    std::string Socket;
    std::string Lock;
    int LockFd = -1;
    int ListenFd = -1;

    ~TImpl() {
        if (ListenFd >= 0) {
            close(ListenFd);
            unlink(Socket.c_str());
        }
        if (LockFd >= 0) close(LockFd); // releases the lock
    }

    bool TakeLock() { return flock(LockFd, LOCK_EX | LOCK_NB) == 0; }

    // The socket's address; the constructor made sure that the path fits.
    sockaddr_un Address() const {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        Socket.copy(address.sun_path, Socket.size());
        return address;
    }

    bool Listen() {
        const sockaddr_un address = Address();
        ListenFd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (ListenFd < 0) return false;
        unlink(Socket.c_str()); // left by a copy that was killed: we hold the lock now
        if (bind(ListenFd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            listen(ListenFd, 8) != 0) {
            close(ListenFd);
            ListenFd = -1;
            return false;
        }
        return true;
    }

    bool Knock(const std::string& line) const {
        const sockaddr_un address = Address();
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return false;
        const bool ok =
            connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
            send(fd, line.data(), line.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(line.size());
        close(fd);
        return ok;
    }
};

namespace {

// Reads one knock from a connection that was just accepted. The knocking copy
// writes its line and closes at once; one that stalls is given half a second.
std::optional<TKnock> ReadKnock(int fd) {
    std::string line;
    char buffer[128];
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    while (line.size() <= kMaxKnockLength && line.find('\n') == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            until - std::chrono::steady_clock::now());
        pollfd p{fd, POLLIN, 0};
        if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
        const ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) break;
        line.append(buffer, static_cast<size_t>(n));
    }
    if (line.size() > kMaxKnockLength) return std::nullopt;
    return DecodeKnock(line.substr(0, line.find('\n')));
}

} // namespace

TSingleInstance::TSingleInstance() : FImpl(std::make_unique<TImpl>()) {
    const std::string name = "VorlaTodo" + SessionPart();
    const std::string folder = Folder(name.size() + 5);
    // A path that does not fit a socket address leaves this copy unguarded.
    if (folder.empty() || folder.size() + 1 + name.size() + 5 >= sizeof(sockaddr_un::sun_path))
        return;
    FImpl->Socket = folder + "/" + name + ".sock";
    FImpl->Lock = folder + "/" + name + ".lock";
}

TSingleInstance::~TSingleInstance() = default;

TSingleInstance::EClaim TSingleInstance::Claim(const TKnock& Knock) {
    if (FImpl->Lock.empty()) return EClaim::Unguarded;
    FImpl->LockFd = open(FImpl->Lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (FImpl->LockFd < 0) return EClaim::Unguarded;
    // The running copy listens from the moment it holds the lock; allow it a
    // moment to get there, and take its place if it ends meanwhile.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    for (;;) {
        if (FImpl->TakeLock()) {
            if (FImpl->Listen()) return EClaim::First;
            close(FImpl->LockFd); // a copy that cannot listen holds no one back
            FImpl->LockFd = -1;
            return EClaim::Unguarded;
        }
        if (FImpl->Knock(EncodeKnock(Knock)) || std::chrono::steady_clock::now() > until)
            return EClaim::Running;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

intptr_t TSingleInstance::WaitHandle() const {
    return FImpl->ListenFd >= 0 ? FImpl->ListenFd : 0;
}

std::vector<TKnock> TSingleInstance::TakeKnocks() {
    std::vector<TKnock> knocks;
    for (;;) {
        const int fd = accept4(FImpl->ListenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR) continue;
            return knocks;
        }
        if (std::optional<TKnock> knock = ReadKnock(fd)) knocks.push_back(std::move(*knock));
        close(fd);
    }
}

bool TSingleInstance::WaitUntilGone(int Milliseconds) {
    if (FImpl->LockFd < 0) return false;
    // The running copy holds the lock until its very end.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(Milliseconds);
    for (;;) {
        if (flock(FImpl->LockFd, LOCK_SH | LOCK_NB) == 0) {
            flock(FImpl->LockFd, LOCK_UN);
            return true;
        }
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

std::string TSingleInstance::Address() const {
    return FImpl->Socket;
}

} // namespace Vorla
