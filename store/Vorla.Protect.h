// Platform services behind the account store: data protection bound to the
// current user, the accounts folder, and whole-file reading and replacing.
#pragma once

#include <string>

namespace Vorla::Platform {

// Opaque bytes that only this user can turn back; false, with a sentence in `why`,
// when that cannot be done now. `current` is the start of the file as last read or
// written (empty when it could not be read), so that a file keeps its kind of
// protection from one save to the next while that still works.
bool Protect(const std::string& plain, const std::string& current, std::string& out,
             std::string* why = nullptr);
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
// Renames `path` to `to` unless `to` exists; false when that cannot be done.
bool MoveAside(const std::string& path, const std::string& to);

// The mark that ends the name of every temporary file that ReplaceWholeFile makes
// ("<name>.XXXXXX.tmp-vorla"): nobody types it, so no copy of a person's is taken for one.
inline constexpr const char* kTemporaryMark = ".tmp-vorla";
// Removes what ReplaceWholeFile leaves when it is killed before its rename:
// "<name>.XXXXXX.tmp-vorla" (six letters or digits) beside `path`, untouched for a minute.
void RemoveStaleTemporaries(const std::string& path);

#ifndef _WIN32
// The user's home folder: $HOME, else the password database's.
std::string HomeFolder();
// Where the key file lives when no Secret Service keeps the key.
std::string KeyFolder();
#endif

} // namespace Vorla::Platform
