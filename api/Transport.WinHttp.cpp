// HttpRequest on WinHTTP (Windows), synchronous, one session per call.
#include "Utf16.h"
#include "Vorla.Api.h"

#include <windows.h>
#include <winhttp.h>

#include <vector>

namespace Vorla {

namespace {

// Owns one WinHTTP handle; closed on every path when it leaves its scope.
class WinHttpHandle {
public:
    explicit WinHttpHandle(HINTERNET h = nullptr) : h_(h) {}
    ~WinHttpHandle() {
        if (h_) WinHttpCloseHandle(h_);
    }
    WinHttpHandle(const WinHttpHandle&) = delete;
    WinHttpHandle& operator=(const WinHttpHandle&) = delete;
    HINTERNET get() const { return h_; }
    explicit operator bool() const { return h_ != nullptr; }

private:
    HINTERNET h_;
};

} // namespace

namespace {

// A cracked address: what the exchange and the redirect rules need of it.
struct TCracked {
    std::wstring Host;
    INTERNET_PORT Port = 0;
    std::wstring Object; // path with the query attached
    bool Https = false;
    bool Secure = false; // https, or port 443 whatever the scheme
};

bool Crack(const std::string& url, TCracked& out) {
    std::wstring wurl = Widen(url);
    std::vector<wchar_t> host(2048), path(2048), extra(2048);
    URL_COMPONENTS uc = {};
    uc.dwStructSize = sizeof uc;
    uc.lpszHostName = host.data();
    uc.dwHostNameLength = static_cast<DWORD>(host.size());
    uc.lpszUrlPath = path.data();
    uc.dwUrlPathLength = static_cast<DWORD>(path.size());
    uc.lpszExtraInfo = extra.data();
    uc.dwExtraInfoLength = static_cast<DWORD>(extra.size());
    if (!WinHttpCrackUrl(wurl.c_str(), static_cast<DWORD>(wurl.size()), 0, &uc)) return false;
    out.Host.assign(uc.lpszHostName, uc.dwHostNameLength);
    out.Port = uc.nPort;
    out.Object = std::wstring(uc.lpszUrlPath, uc.dwUrlPathLength) +
                 std::wstring(uc.lpszExtraInfo, uc.dwExtraInfoLength);
    out.Https = uc.nScheme == INTERNET_SCHEME_HTTPS;
    out.Secure = out.Https || uc.nPort == 443;
    return true;
}

// The Location header of a reply, or empty.
std::string Location(HINTERNET request) {
    DWORD size = 0;
    WinHttpQueryHeaders(request, WINHTTP_QUERY_LOCATION, WINHTTP_HEADER_NAME_BY_INDEX, nullptr,
                        &size, WINHTTP_NO_HEADER_INDEX);
    if (size == 0) return {};
    std::vector<wchar_t> buffer(size / sizeof(wchar_t) + 1);
    if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_LOCATION, WINHTTP_HEADER_NAME_BY_INDEX,
                             buffer.data(), &size, WINHTTP_NO_HEADER_INDEX))
        return {};
    return Narrow(buffer.data(), size / sizeof(wchar_t));
}

// One exchange, redirects not followed; `location` gets the reply's Location.
THttpResult Exchange(const std::string& method, const std::string& url, const std::string& token,
                     const std::string& body, std::string& location) {
    THttpResult r;
    TCracked c;
    if (!Crack(url, c)) {
        r.Error = "That address could not be understood.";
        return r;
    }
    const std::wstring& hostName = c.Host;
    const std::wstring& object = c.Object;
    const bool secure = c.Secure;

    // Declared in opening order so that they close in reverse: request, connection, session.
    WinHttpHandle session(WinHttpOpen(L"VorlaTodo/1.0", WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY,
                                      WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session) {
        r.Error = "Windows would not start a connection.";
        return r;
    }
    WinHttpHandle connection(WinHttpConnect(session.get(), hostName.c_str(), c.Port, 0));
    if (!connection) {
        r.Error = "Could not reach " + Narrow(hostName.data(), hostName.size()) + ".";
        return r;
    }
    const std::wstring verb = Widen(method);
    WinHttpHandle request(WinHttpOpenRequest(
        connection.get(), verb.c_str(), object.c_str(), nullptr, WINHTTP_NO_REFERER,
        WINHTTP_DEFAULT_ACCEPT_TYPES, secure ? WINHTTP_FLAG_SECURE : 0));
    if (!request) {
        r.Error = "Could not start the request.";
        return r;
    }

    // WinHTTP would carry the Authorization line to wherever a redirect points;
    // HttpRequest follows redirects itself instead.
    DWORD never = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
    WinHttpSetOption(request.get(), WINHTTP_OPTION_REDIRECT_POLICY, &never, sizeof never);

    std::wstring headers = L"Accept: application/json\r\nContent-Type: application/json";
    if (!token.empty()) headers += L"\r\nAuthorization: Bearer " + Widen(token);
    WinHttpAddRequestHeaders(request.get(), headers.c_str(), static_cast<DWORD>(headers.size()),
                             WINHTTP_ADDREQ_FLAG_ADD);

    const DWORD length = static_cast<DWORD>(body.size());
    if (!WinHttpSendRequest(request.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0,
                            length ? const_cast<char*>(body.data()) : WINHTTP_NO_REQUEST_DATA,
                            length, length, 0)) {
        r.Error = "Could not reach Vorla. Check your connection.";
        return r;
    }
    if (!WinHttpReceiveResponse(request.get(), nullptr)) {
        r.Error = "Vorla did not answer.";
        return r;
    }

    DWORD status = 0;
    DWORD size = sizeof status;
    WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                        WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX);
    r.Status = static_cast<int32_t>(status);
    location = Location(request.get());

    for (;;) {
        DWORD available = 0;
        if (!WinHttpQueryDataAvailable(request.get(), &available) || available == 0) break;
        std::string chunk(available, '\0');
        DWORD read = 0;
        if (!WinHttpReadData(request.get(), chunk.data(), available, &read)) break;
        chunk.resize(read);
        r.Body += chunk;
        if (read == 0) break;
    }
    return r;
}

bool IsRedirect(int32_t status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The absolute address a Location names, seen from `from`.
std::string Resolve(const std::string& from, const TCracked& at, const std::string& location) {
    if (location.rfind("http://", 0) == 0 || location.rfind("https://", 0) == 0) return location;
    const std::string scheme = at.Https ? "https:" : "http:";
    if (location.rfind("//", 0) == 0) return scheme + location;
    const std::string origin =
        scheme + "//" + Narrow(at.Host.data(), at.Host.size()) + ":" + std::to_string(at.Port);
    if (!location.empty() && location[0] == '/') return origin + location;
    const std::string path = from.substr(0, from.find('?'));
    return path.substr(0, path.rfind('/') + 1) + location;
}

} // namespace

THttpResult HttpRequest(const std::string& method, const std::string& url, const std::string& token,
                        const std::string& body) {
    constexpr int kMaxRedirects = 10; // WinHTTP's own limit
    std::string m = method, u = url, t = token, b = body;
    for (int hop = 0;; ++hop) {
        std::string location;
        THttpResult r = Exchange(m, u, t, b, location);
        if (!r.Error.empty() || !IsRedirect(r.Status) || location.empty() || hop == kMaxRedirects)
            return r;
        TCracked from, to;
        const std::string next = Crack(u, from) ? Resolve(u, from, location) : std::string();
        if (next.empty() || !Crack(next, to)) return r;
        if (from.Https && !to.Https) return r; // never from https to http
        // The token stays with the host it was given for.
        if (_wcsicmp(from.Host.c_str(), to.Host.c_str()) != 0 || from.Port != to.Port) t.clear();
        if (r.Status == 303 || ((r.Status == 301 || r.Status == 302) && m == "POST")) {
            m = "GET";
            b.clear();
        }
        u = next;
    }
}

} // namespace Vorla
