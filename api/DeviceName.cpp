// The name this PC gives itself at sign-in: the computer name, at most 15 bytes.
#include "Vorla.Api.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace Vorla {

#ifdef _WIN32

std::string DeviceName() {
    char buffer[16] = {};
    DWORD size = sizeof buffer;
    if (!GetComputerNameA(buffer, &size)) return "Windows PC";
    return std::string(buffer);
}

#else

// The Linux twin: the short host name under the same 16-byte buffer rule.
std::string DeviceName() {
    char buffer[256] = {};
    if (gethostname(buffer, sizeof buffer - 1) != 0) return "Linux PC";
    std::string name(buffer);
    name = name.substr(0, name.find('.'));
    if (name.empty() || name.size() > 15) return "Linux PC";
    return name;
}

#endif

} // namespace Vorla
