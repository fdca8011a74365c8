/*
 * Turns the command line, the environment and the build's default into a TConfig, and checks the
 * result, returning the first problem as a sentence. ReadConfig reads the options first, then
 * fills gaps from VORLA_BASE_URL, VORLA_CA_FILE and the defaults. It checks the hotkey text
 * through THotkey::Parse, then the service address through QUrl. Plain http passes only when
 * IsLoopbackHost accepts the host, which rests on the small IPv4 and IPv6 parsers here.
 */
#include "Config.h"
#include "Hotkey.h"

#include <QFileInfo>
#include <QUrl>

#include <cstdlib>
#include <optional>

#ifndef VORLA_DEFAULT_BASE_URL
// Used only when neither --base-url nor VORLA_BASE_URL gives a non-empty value; a build may define
// its own.
#define VORLA_DEFAULT_BASE_URL "https://api.vorla.app"
#endif

namespace Vorla {

std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

namespace {

// A dotted quad of four decimal parts, each 0 to 255, into its bytes.
bool ParseIpv4(const std::string& s, unsigned char out[4]) {
    size_t i = 0;
    // Each part after the first must start with a dot, so "1..2.3" fails on an empty part.
    for (int part = 0; part < 4; ++part) {
        if (part > 0 && (i >= s.size() || s[i++] != '.')) return false;
        size_t digits = 0;
        unsigned value = 0;
        // The loop stops at a fourth digit, so "1234" reaches digits == 4 and fails below, with no
        // overflow; leading zeros are read as decimal, so "010" gives 10.
        while (i < s.size() && s[i] >= '0' && s[i] <= '9' && digits < 4) {
            value = value * 10 + static_cast<unsigned>(s[i++] - '0');
            ++digits;
        }
        if (digits == 0 || digits > 3 || value > 255) return false;
        out[part] = static_cast<unsigned char>(value);
    }
    // Text left over fails: "1.2.3.4.5" stops after four parts with ".5" unread.
    return i == s.size();
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// An IPv6 address (with "::" and a dotted quad at the end allowed) into eight groups.
bool ParseIpv6(const std::string& s, unsigned groups[8]) {
    // Groups before "::" go to head and groups after it go to tail; the gap is filled with zeros
    // at the end.
    unsigned head[8], tail[8];
    int nHead = 0, nTail = 0;
    bool gap = false;
    size_t i = 0;
    if (s.rfind("::", 0) == 0) {
        gap = true;
        i = 2;
    }
    while (i < s.size()) {
        unsigned* into = gap ? tail : head;
        int& n = gap ? nTail : nHead;
        if (nHead + nTail >= 8) return false;
        // A dotted quad stands for the last two groups.
        const size_t end = s.find(':', i);
        // An npos length takes the rest of the text; a colon right at i gives an empty piece,
        // which fails below, so a leading single ":" or ":::" is refused.
        const std::string piece = s.substr(i, end == std::string::npos ? end : end - i);
        unsigned char quad[4];
        if (end == std::string::npos && piece.find('.') != std::string::npos) {
            if (!ParseIpv4(piece, quad) || nHead + nTail > 6) return false;
            into[n++] = static_cast<unsigned>(quad[0] << 8 | quad[1]);
            into[n++] = static_cast<unsigned>(quad[2] << 8 | quad[3]);
            i = s.size();
            break;
        }
        if (piece.empty() || piece.size() > 4) return false;
        unsigned value = 0;
        for (char c : piece) {
            const int d = HexDigit(c);
            if (d < 0) return false;
            value = value << 4 | static_cast<unsigned>(d);
        }
        into[n++] = value;
        if (end == std::string::npos) {
            i = s.size();
        } else if (s.compare(end, 2, "::") == 0) {
            if (gap) return false; // "::" only once
            gap = true;
            i = end + 2;
        } else {
            i = end + 1;
            if (i == s.size()) return false; // a trailing single ":"
        }
    }
    // With "::", at most seven groups may be written because the gap stands for at least one zero
    // group; without it, there must be exactly eight.
    if (gap ? nHead + nTail > 7 : nHead != 8) return false;
    for (int k = 0; k < 8; ++k)
        groups[k] = 0;
    for (int k = 0; k < nHead; ++k)
        groups[k] = head[k];
    // The tail is right-aligned: "1::2" gives 1,0,0,0,0,0,0,2. A bare "::" gives all zeros, which
    // is not loopback.
    for (int k = 0; k < nTail; ++k)
        groups[8 - nTail + k] = tail[k];
    return true;
}

} // namespace

bool IsLoopbackHost(std::string host) {
    // A bracketed IPv6 literal such as "[::1]" loses its brackets first.
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    std::string lower = host;
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (lower == "localhost" || lower == "localhost.") return true;
    unsigned char quad[4];
    // The IPv4 check uses the unlowered host, since case changes no digits; any 127.x.y.z passes.
    if (ParseIpv4(host, quad)) return quad[0] == 127;
    unsigned g[8];
    if (!ParseIpv6(lower, g)) return false;
    const bool zeroHead = g[0] == 0 && g[1] == 0 && g[2] == 0 && g[3] == 0 && g[4] == 0;
    if (zeroHead && g[5] == 0 && g[6] == 0 && g[7] == 1) return true; // ::1
    // g[6] >> 8 is the first byte of the mapped IPv4 address: "::ffff:7f00:1" gives 0x7f, so it
    // counts as loopback.
    return zeroHead && g[5] == 0xffff && (g[6] >> 8) == 127;          // ::ffff:127.x.y.z
}

// Each valued option may be given as "--name value" or "--name=value"; a later repeat overwrites
// an earlier one. Any other argument ends the scan with a sentence.
std::string ReadConfig(const std::vector<std::string>& args, TConfig& out) {
    std::optional<std::string> baseUrl, caFile, hotkey;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        std::string problem;
        auto value = [&](const std::string& name, const char* what,
                         std::optional<std::string>& into) {
            if (a == name) {
                // A following argument that starts with "--" counts as a missing value, so
                // "--base-url --add" is a problem rather than a URL of "--add".
                if (i + 1 >= args.size() || args[i + 1].rfind("--", 0) == 0) {
                    problem = "The option " + name + " needs a value: " + name + " " + what + ".";
                    return true;
                }
                into = args[++i];
                return true;
            }
            if (a.rfind(name + "=", 0) == 0) {
                into = a.substr(name.size() + 1);
                return true;
            }
            return false;
        };
        if (a == "--add") {
            out.QuickAdd = true;
            continue;
        }
        if (!value("--base-url", "URL", baseUrl) && !value("--ca-file", "PATH", caFile) &&
            !value("--hotkey", "KEYS", hotkey))
            return "VorlaTodo does not know the option \"" + a +
                   "\". It takes --base-url URL, --ca-file PATH, --add and --hotkey KEYS.";
        if (!problem.empty()) return problem;
    }
    // An empty value counts as not given: the environment, then the default, apply.
    out.BaseUrl = baseUrl && !baseUrl->empty() ? *baseUrl : Env("VORLA_BASE_URL");
    out.CaFile = caFile && !caFile->empty() ? *caFile : Env("VORLA_CA_FILE");
    if (out.BaseUrl.empty()) out.BaseUrl = VORLA_DEFAULT_BASE_URL;
    out.Hotkey = hotkey && !hotkey->empty() ? *hotkey : kDefaultHotkey;
    // Parse gives nullopt with an empty problem for "none", so only a non-empty problem stops
    // here.
    if (QString problem;
        !THotkey::Parse(QString::fromStdString(out.Hotkey), problem) && !problem.isEmpty())
        return problem.toStdString();

    const QUrl url(QString::fromStdString(out.BaseUrl), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // Credentials, a query, a fragment or an empty host each make the address unusable as an
    // origin.
    const bool wellFormed = url.isValid() && !url.host().isEmpty() && url.userInfo().isEmpty() &&
                            !url.hasQuery() && !url.hasFragment();
    if (!wellFormed || (scheme != "https" && scheme != "http"))
        return "The service address \"" + out.BaseUrl + "\" is not an https address.";
    // The calls' paths go after the origin; trailing slashes alone are dropped.
    if (!url.path().isEmpty() && url.path() != QString(url.path().size(), '/'))
        return "The service address \"" + out.BaseUrl +
               "\" must be an origin only, such as https://vorla.example, without a path.";
    if (scheme == "http" && !IsLoopbackHost(url.host().toStdString()))
        return "The service address \"" + out.BaseUrl +
               "\" must use https. Plain http is only for a service on this computer.";
    // The CA file is checked for readability now, so a bad path stops the start instead of failing
    // later.
    if (!out.CaFile.empty() && !QFileInfo(QString::fromStdString(out.CaFile)).isReadable())
        return "The certificate authority file \"" + out.CaFile + "\" could not be read.";
    return "";
}

} // namespace Vorla
