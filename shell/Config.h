// The one setting: the service's base address (and an extra certificate authority).
#pragma once

#include <string>
#include <vector>

namespace Vorla {

struct TConfig {
    std::string BaseUrl;
    std::string CaFile;
    bool QuickAdd = false; // --add: open the quick-add box
    std::string Hotkey;    // --hotkey KEYS, else the default; "none" for no system-wide key
};

// Reads --base-url / VORLA_BASE_URL / the build's default, and --ca-file /
// VORLA_CA_FILE. Returns an empty text when all is well, else a sentence.
// An empty option value counts as absent. The address must be an origin: https,
// or plain http to this computer only.
std::string ReadConfig(const std::vector<std::string>& args, TConfig& out);

// The environment variable `name`, or the empty text when it is not set.
std::string Env(const char* name);

// localhost, 127.0.0.0/8 and ::1 (also as ::ffff:127.x.y.z), in any spelling.
bool IsLoopbackHost(std::string host);

} // namespace Vorla
