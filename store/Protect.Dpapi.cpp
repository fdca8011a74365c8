// Data protection on Windows: DPAPI for the current user, no prompt.
#include "Vorla.Protect.h"

#include <windows.h>

#include <wincrypt.h> // after windows.h; brings dpapi.h

namespace Vorla::Platform {

namespace {
// Releases what DPAPI allocated, on every path.
struct LocalBlob {
    // Starts empty, so the destructor frees nothing when a DPAPI call fails; on success DPAPI
    // fills it with memory that LocalFree releases.
    DATA_BLOB blob{0, nullptr};
    ~LocalBlob() {
        if (blob.pbData) LocalFree(blob.pbData);
    }
};
} // namespace

// `current` goes unused: there is one kind of protection here, so no choice carries from one save
// to the next.
bool Protect(const std::string& plain, const std::string& /*current*/, std::string& out,
             std::string* why) {
    DATA_BLOB in{static_cast<DWORD>(plain.size()),
                 reinterpret_cast<BYTE*>(const_cast<char*>(plain.data()))};
    LocalBlob result;
    // No entropy is passed, so Unprotect needs none; the UI-forbidden flag makes a call that would
    // need a prompt fail instead.
    if (!CryptProtectData(&in, L"VorlaTodo account tokens", nullptr, nullptr, nullptr,
                          CRYPTPROTECT_UI_FORBIDDEN, &result.blob)) {
        if (why)
            *why = "Could not save the accounts on this PC: Windows could not protect them "
                   "(error " +
                   std::to_string(GetLastError()) + ").";
        return false;
    }
    // Copied out before `result` frees the DPAPI buffer.
    out.assign(reinterpret_cast<const char*>(result.blob.pbData), result.blob.cbData);
    return true;
}

bool Unprotect(const std::string& data, std::string& plain) {
    // Empty input is refused without calling DPAPI.
    if (data.empty()) return false;
    DATA_BLOB in{static_cast<DWORD>(data.size()),
                 reinterpret_cast<BYTE*>(const_cast<char*>(data.data()))};
    LocalBlob result;
    if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                            &result.blob))
        return false;
    plain.assign(reinterpret_cast<const char*>(result.blob.pbData), result.blob.cbData);
    return true;
}

} // namespace Vorla::Platform
