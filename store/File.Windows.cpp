// Accounts folder and whole-file I/O on Windows (UTF-8 paths, wide API calls).
#include "Utf16.h"
#include "Vorla.Protect.h"

#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace Vorla::Platform {

namespace {

std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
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

} // namespace

std::string AccountsFolder() {
    std::string base = Env("APPDATA");
    if (base.empty()) base = Env("USERPROFILE");
    const std::string folder = JoinPath(base, "VorlaTodo");
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(Widen(folder)), ec);
    return folder;
}

std::string JoinPath(const std::string& folder, const std::string& name) {
    if (folder.empty()) return "\\" + name;
    const char last = folder.back();
    return last == '\\' || last == '/' || last == ':' ? folder + name : folder + "\\" + name;
}

bool FileExists(const std::string& path) {
    return GetFileAttributesW(Widen(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string ReadWholeFile(const std::string& path) {
    Handle f{CreateFileW(Widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)};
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
    const std::wstring temp = target + L".tmp";
    {
        Handle f{CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr)};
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
    if (!MoveFileExW(temp.c_str(), target.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const DWORD err = GetLastError();
        DeleteFileW(temp.c_str());
        SetLastError(err);
        SaveFailed();
    }
}

} // namespace Vorla::Platform
