// Accounts folder and whole-file I/O on Linux.
#include "Vorla.Protect.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace Vorla::Platform {

namespace {

// Returns an empty string both when the variable is unset and when it is set to nothing, so
// callers fall back the same way in either case.
std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// Closes a descriptor on every path.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) close(fd);
    }
};

// Takes errno as a parameter, so the caller can capture it before cleanup calls like unlink
// overwrite it.
[[noreturn]] void SaveFailed(int err) {
    throw std::runtime_error(std::string("Could not save the accounts on this PC: ") +
                             std::strerror(err) + ".");
}

} // namespace

// HOME wins; only when it is empty does the password entry for the real user id supply the folder,
// and the result stays empty if both fail.
std::string HomeFolder() {
    std::string home = Env("HOME");
    if (home.empty())
        if (const passwd* pw = getpwuid(getuid())) home = pw->pw_dir;
    return home;
}

std::string AccountsFolder() {
    std::string base = Env("APPDATA");
    if (base.empty()) base = Env("XDG_CONFIG_HOME");
    // With neither variable set and HOME=/home/a, this gives /home/a/.config, so the folder
    // becomes /home/a/.config/VorlaTodo.
    if (base.empty()) base = JoinPath(HomeFolder(), ".config");
    const std::string folder = JoinPath(base, "VorlaTodo");
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    // An existing folder leaves ec clear too, so it is also narrowed to owner-only access.
    if (!ec) chmod(folder.c_str(), 0700);
    return folder;
}

std::string JoinPath(const std::string& folder, const std::string& name) {
    if (folder.empty()) return "/" + name;
    // Avoids a doubled slash: "/a/" or "/a" with "b" both give "/a/b".
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

bool FileExists(const std::string& path) {
    struct stat st {};
    // stat follows links, so a dangling link or a stat refused for any reason reads as absent.
    return stat(path.c_str(), &st) == 0;
}

std::string ReadWholeFile(const std::string& path) {
    Fd f{open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (f.fd < 0)
        throw std::runtime_error("Could not read " + path + ": " + std::strerror(errno) + ".");
    std::string bytes;
    char buf[8192];
    for (;;) {
        const ssize_t n = read(f.fd, buf, sizeof buf);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            throw std::runtime_error("Could not read " + path + ": " + std::strerror(errno) + ".");
        }
        bytes.append(buf, static_cast<size_t>(n));
    }
    return bytes;
}

namespace {

void SyncFolderOf(const std::string& path) {
    const std::string folder = std::filesystem::path(path).parent_path().string();
    // A path with no folder part means the current folder; if the folder cannot be opened, the
    // sync is skipped.
    Fd dir{open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (dir.fd >= 0) fsync(dir.fd);
}

} // namespace

void ReplaceWholeFile(const std::string& path, const std::string& bytes) {
    const std::string mark = kTemporaryMark;
    std::string temp = path + ".XXXXXX" + mark;
    // Created readable by the user alone.
    Fd f{mkostemps(temp.data(), static_cast<int>(mark.size()), O_CLOEXEC)};
    if (f.fd < 0) SaveFailed(errno);
    auto fail = [&](int err) {
        unlink(temp.c_str());
        SaveFailed(err);
    };
    // write may take fewer bytes than asked, so this loops; a return of zero counts as EIO so the
    // loop cannot spin forever.
    for (size_t done = 0; done < bytes.size();) {
        const ssize_t n = write(f.fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) fail(n < 0 ? errno : EIO);
        done += static_cast<size_t>(n);
    }
    // The data reaches disk before the rename makes it the live file, so a crash never leaves a
    // partial file under the real name.
    if (fsync(f.fd) != 0) fail(errno);
    if (rename(temp.c_str(), path.c_str()) != 0) fail(errno);
    SyncFolderOf(path); // the rename itself reaches the disk with its folder
}

bool MoveAside(const std::string& path, const std::string& to) {
    // link() refuses an existing name, where rename() would replace it.
    if (link(path.c_str(), to.c_str()) != 0 || unlink(path.c_str()) != 0) return false;
    SyncFolderOf(path);
    return true;
}

void RemoveStaleTemporaries(const std::string& path) {
    namespace fs = std::filesystem;
    const fs::path target(path);
    const std::string prefix = target.filename().string() + ".";
    const std::string mark = kTemporaryMark;
    std::error_code ec;
    const auto stale = fs::file_time_type::clock::now() - std::chrono::minutes(1);
    // A folder that cannot be listed sets ec and yields an empty loop.
    for (const fs::directory_entry& e : fs::directory_iterator(target.parent_path(), ec)) {
        const std::string name = e.path().filename().string();
        if (name.size() != prefix.size() + 6 + mark.size() ||
            name.compare(0, prefix.size(), prefix) != 0 ||
            name.compare(prefix.size() + 6, mark.size(), mark) != 0)
            continue;
        bool tail = true;
        // The six characters between prefix and mark must all be letters or digits, as mkostemps
        // writes them.
        for (size_t i = prefix.size(); i < prefix.size() + 6; ++i)
            tail = tail && std::isalnum(static_cast<unsigned char>(name[i]));
        std::error_code err;
        // A younger one may belong to a save that is running in another copy.
        if (tail && e.is_regular_file(err) && e.last_write_time(err) < stale)
            fs::remove(e.path(), err);
    }
}

} // namespace Vorla::Platform
