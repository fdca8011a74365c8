// UTF-8 to UTF-16 and back, at the Windows API boundaries only.
#pragma once

#ifdef _WIN32
#include <windows.h>

#include <string>

namespace Vorla {

// Converts UTF-8 to UTF-16 in two passes: the first call, with no buffer, returns the length
// needed in wchar_t units, and the second fills a string of exactly that size.
inline std::wstring Widen(const std::string& s) {
    if (s.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring w(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
    return w;
}

// Reads exactly `len` units, so the text need not end in a null. It sizes its output the same way
// as Widen, counted in bytes.
inline std::string Narrow(const wchar_t* w, size_t len) {
    if (len == 0) return {};
    const int n =
        WideCharToMultiByte(CP_UTF8, 0, w, static_cast<int>(len), nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w, static_cast<int>(len), s.data(), n, nullptr, nullptr);
    return s;
}

} // namespace Vorla
#endif
