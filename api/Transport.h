// What the libcurl transport makes of an address before it connects.
#pragma once

#include <string>

namespace Vorla {

struct TCrackedUrl {
    std::string Scheme;
    std::string Host;
    int Port = 0;
    std::string Object;  // path with the query attached
    bool Secure = false; // https, or port 443 whatever the scheme
};

// False when the address is not an http(s) URL or a part of it is over 2047 bytes.
bool CrackUrl(const std::string& url, TCrackedUrl& out);

} // namespace Vorla
