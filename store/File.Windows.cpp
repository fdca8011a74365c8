// Accounts folder and whole-file I/O on Windows (UTF-8 paths, wide API calls).
#include "Utf16.h"
#include "Vorla.Protect.h"

#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <cwchar>
#include <cwctype>
#include <filesystem>
#include <random>
#include <stdexcept>

namespace Vorla::Platform {

namespace {

// Read wide, so that a folder name outside the ANSI code page survives.
std::string Env(const wchar_t* name) {
    const wchar_t* v = _wgetenv(name);
    return v ? Narrow(v, wcslen(v)) : "";
}

// Six letters or digits, as RemoveStaleTemporaries expects before the mark.
std::wstring UniqueSuffix() {
    static const wchar_t kChars[] =
        L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static std::mt19937_64 random = [] {
        LARGE_INTEGER now{};
        QueryPerformanceCounter(&now);
        std::seed_seq seed{static_cast<uint32_t>(GetCurrentProcessId()),
                           static_cast<uint32_t>(now.LowPart), static_cast<uint32_t>(now.HighPart),
                           static_cast<uint32_t>(GetTickCount())};
        return std::mt19937_64(seed);
    }();
    std::wstring suffix(6, L'A');
    for (wchar_t& c : suffix)
        c = kChars[random() % (sizeof kChars / sizeof kChars[0] - 1)];
    return suffix;
}

struct Handle {
    HANDLE h = INVALID_HANDLE_VALUE;
    ~Handle() {
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
};

[[noreturn]] void SaveFailed() {
    throw std::runtime_error("Could not save the accounts on this PC (Windows error " +
                             std::to_string(GetLastError()) + ").");
}

// A reader that does not share delete (another copy loading with an older build, a virus
// scanner, a backup tool) blocks a rename for a moment: try again for about a second.
bool MoveRetrying(const std::wstring& from, const std::wstring& to, DWORD flags) {
    for (int attempt = 0;; ++attempt) {
        if (MoveFileExW(from.c_str(), to.c_str(), flags)) return true;
        const DWORD err = GetLastError();
        if (attempt == 20 || (err != ERROR_SHARING_VIOLATION && err != ERROR_ACCESS_DENIED))
            return false;
        Sleep(50);
        SetLastError(err);
    }
}

} // namespace

std::string AccountsFolder() {
    std::string base = Env(L"APPDATA");
    if (base.empty()) base = Env(L"USERPROFILE");
    const std::string folder = JoinPath(base, "VorlaTodo");
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(Widen(folder)), ec);
    return folder;
}

std::string JoinPath(const std::string& folder, const std::string& name) {
    if (folder.empty()) return "\\" + name;
    const char last = folder.back();
    // "C:" alone means the current folder of drive C, never its root.
    return last == '\\' || last == '/' ? folder + name : folder + "\\" + name;
}

bool FileExists(const std::string& path) {
    return GetFileAttributesW(Widen(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string ReadWholeFile(const std::string& path) {
    // Sharing delete too: a save (of this copy or another) replaces the file by a rename,
    // which a reader without it would block.
    Handle f{CreateFileW(Widen(path).c_str(), GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)};
    if (f.h == INVALID_HANDLE_VALUE) throw std::runtime_error("Could not read " + path + ".");
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(f.h, &size)) throw std::runtime_error("Could not read " + path + ".");
    std::string bytes(static_cast<size_t>(size.QuadPart), '\0');
    DWORD read = 0;
    if (!bytes.empty() &&
        (!ReadFile(f.h, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr) ||
         read != bytes.size()))
        throw std::runtime_error("Could not read " + path + ".");
    return bytes;
}

void ReplaceWholeFile(const std::string& path, const std::string& bytes) {
    const std::wstring target = Widen(path);
    // A name of its own, so that two running copies never write into one file.
    std::wstring temp;
    {
        Handle f;
        for (int attempt = 0; attempt < 100 && f.h == INVALID_HANDLE_VALUE; ++attempt) {
            temp = target + L"." + UniqueSuffix() + Widen(kTemporaryMark);
            f.h = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
            if (f.h == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
        }
        if (f.h == INVALID_HANDLE_VALUE) SaveFailed();
        DWORD written = 0;
        if ((!bytes.empty() &&
             (!WriteFile(f.h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
              written != bytes.size())) ||
            !FlushFileBuffers(f.h)) {
            const DWORD err = GetLastError();
            CloseHandle(f.h);
            f.h = INVALID_HANDLE_VALUE;
            DeleteFileW(temp.c_str());
            SetLastError(err);
            SaveFailed();
        }
    }
    if (!MoveRetrying(temp, target, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const DWORD err = GetLastError();
        DeleteFileW(temp.c_str());
        SetLastError(err);
        SaveFailed();
    }
}

bool MoveAside(const std::string& path, const std::string& to) {
    // Without MOVEFILE_REPLACE_EXISTING an existing `to` is never replaced.
    return MoveRetrying(Widen(path), Widen(to), MOVEFILE_WRITE_THROUGH);
}

void RemoveStaleTemporaries(const std::string& path) {
    namespace fs = std::filesystem;
    const fs::path target(Widen(path));
    const std::wstring prefix = target.filename().wstring() + L".";
    const std::wstring mark = Widen(kTemporaryMark);
    std::error_code ec;
    const auto stale = fs::file_time_type::clock::now() - std::chrono::minutes(1);
    for (const fs::directory_entry& e : fs::directory_iterator(target.parent_path(), ec)) {
        const std::wstring name = e.path().filename().wstring();
        // Names compare without regard to case, as Windows does.
        if (name.size() != prefix.size() + 6 + mark.size() ||
            _wcsnicmp(name.c_str(), prefix.c_str(), prefix.size()) != 0 ||
            _wcsicmp(name.c_str() + prefix.size() + 6, mark.c_str()) != 0)
            continue;
        bool tail = true;
        for (size_t i = prefix.size(); i < prefix.size() + 6; ++i)
            tail = tail && name[i] < 128 && std::iswalnum(name[i]);
        std::error_code err;
        // A younger one may belong to a save that is running in another copy.
        if (tail && e.is_regular_file(err) && e.last_write_time(err) < stale)
            fs::remove(e.path(), err);
    }
}

} // namespace Vorla::Platform
