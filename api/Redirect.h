// The redirect rules that both transports share: which replies are redirects,
// where a Location points, and the limit on hops.
#pragma once

#include "Vorla.Api.h"

#include <cctype>
#include <cstdint>
#include <string>

namespace Vorla {

constexpr int kMaxRedirects = 10; // WinHTTP's own limit

inline bool IsRedirect(int32_t status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The absolute address that `location` names, seen from the absolute `from`.
inline std::string ResolveLocation(const std::string& from, const std::string& location) {
    // An address with a scheme of its own ("https:", "file:", "ftp:") stands as it is.
    size_t i = 0;
    while (i < location.size() && (std::isalnum(static_cast<unsigned char>(location[i])) ||
                                   location[i] == '+' || location[i] == '-' || location[i] == '.'))
        ++i;
    if (i > 0 && i < location.size() && location[i] == ':' &&
        std::isalpha(static_cast<unsigned char>(location[0])))
        return location;

    const size_t schemeEnd = from.find("://");
    if (schemeEnd == std::string::npos) return "";
    if (location.rfind("//", 0) == 0) return from.substr(0, schemeEnd + 1) + location;
    const size_t authorityEnd = from.find_first_of("/?#", schemeEnd + 3);
    const std::string origin = from.substr(0, authorityEnd);
    if (!location.empty() && location[0] == '/') return origin + location;
    if (authorityEnd == std::string::npos || from[authorityEnd] != '/')
        return origin + "/" + location;
    const std::string path = from.substr(0, from.find_first_of("?#", authorityEnd));
    return path.substr(0, path.rfind('/') + 1) + location;
}

// One request with the redirect rule of both transports. `exchange(method, url, token,
// body, location)` makes one HTTP exchange and reports a redirect's Location; `crack(url,
// parts)` reads an address it can exchange into parts; `sameOrigin(a, b)` compares the
// scheme, host and port of two cracked addresses. A redirect that is refused (off TLS, to
// another scheme, past the limit) is a failure of its own. A request that carries a token or
// a body never goes to another origin: a 401 from there would sign this account out, and a
// 307 or 308 would carry a password or an e-mailed code along.
template <typename TParts, typename FExchange, typename FCrack, typename FSameOrigin>
THttpResult FollowRedirects(std::string method, std::string url, std::string token,
                            std::string body, FExchange exchange, FCrack crack,
                            FSameOrigin sameOrigin) {
    THttpResult refused;
    refused.Error = kSentenceNotFollowed;
    for (int hop = 0;; ++hop) {
        std::string location;
        THttpResult r = exchange(method, url, token, body, location);
        if (!r.Error.empty() || !IsRedirect(r.Status) || location.empty()) return r;
        TParts from, to;
        if (hop == kMaxRedirects || !crack(url, from)) return refused;
        const std::string next = ResolveLocation(url, location);
        if (next.empty() || !crack(next, to)) return refused; // file:, ftp:, ...
        if (from.Secure && !to.Secure) return refused;        // never leave TLS
        if (!sameOrigin(from, to) && (!token.empty() || !body.empty())) return refused;
        if (r.Status == 303 || ((r.Status == 301 || r.Status == 302) && method == "POST")) {
            method = "GET";
            body.clear();
        }
        url = next;
    }
}

} // namespace Vorla
