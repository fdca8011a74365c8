// The one setting: the service's base address (and an extra certificate authority).
#pragma once

#include <string>
#include <vector>

namespace Vorla {

struct TConfig {
    std::string BaseUrl;
    std::string CaFile;
};

// Reads --base-url / VORLA_BASE_URL / the build's default, and --ca-file /
// VORLA_CA_FILE. Returns an empty text when all is well, else a sentence.
std::string ReadConfig(const std::vector<std::string>& args, TConfig& out);

} // namespace Vorla
