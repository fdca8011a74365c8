// Platform services behind the account store: data protection bound to the
// current user, the accounts folder, and whole-file reading and replacing.
#pragma once

#include <string>

namespace Vorla::Platform {

// Opaque bytes that only this user can turn back; false when that cannot be done
// now (nothing is written then). `current` is the start of the file as it stands
// (may be empty), so that a file keeps its kind of protection from one save to the next.
bool Protect(const std::string& plain, const std::string& current, std::string& out);
// The exact bytes that were protected, or false.
bool Unprotect(const std::string& data, std::string& plain);

// The folder that holds "accounts.dat", created if missing (errors ignored).
std::string AccountsFolder();
std::string JoinPath(const std::string& folder, const std::string& name);

bool FileExists(const std::string& path);
// The whole file; throws std::runtime_error when it exists but cannot be read.
std::string ReadWholeFile(const std::string& path);
// Writes a temporary file beside `path`, flushes it to disk and puts it in
// place in one step: `path` holds either the old or the new bytes, never a mix.
// Throws std::runtime_error with a sentence when it fails; `path` is then untouched.
void ReplaceWholeFile(const std::string& path, const std::string& bytes);

} // namespace Vorla::Platform
