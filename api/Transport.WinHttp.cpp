// HttpRequest on WinHTTP (Windows), synchronous, one session per call.
#include "Redirect.h"
#include "Utf16.h"
#include "Vorla.Api.h"

#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <chrono>
#include <cwchar>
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

// WinHttpCrackUrl cracks any scheme it knows; only http and https are exchanged.
bool IsHttpUrl(const std::string& url) {
    auto starts = [&](const char* scheme) {
        const size_t n = std::char_traits<char>::length(scheme);
        return url.size() > n && _strnicmp(url.c_str(), scheme, n) == 0;
    };
    return starts("http://") || starts("https://");
}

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

// The declared Content-Length, or -1 when there is none.
long long DeclaredLength(HINTERNET request) {
    wchar_t text[32] = {};
    DWORD size = sizeof text;
    if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX,
                             text, &size, WINHTTP_NO_HEADER_INDEX))
        return -1;
    wchar_t* end = nullptr;
    const long long n = wcstoll(text, &end, 10);
    return end != text && n >= 0 ? n : -1;
}

// True when the reply's head ended with its blank line: WinHTTP may take a
// connection that closed after the status line for a head without headers.
bool HeadArrivedWhole(HINTERNET request) {
    DWORD size = 0;
    WinHttpQueryHeaders(request, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX,
                        nullptr, &size, WINHTTP_NO_HEADER_INDEX);
    std::vector<wchar_t> raw(size / sizeof(wchar_t) + 1);
    if (size == 0 ||
        !WinHttpQueryHeaders(request, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX,
                             raw.data(), &size, WINHTTP_NO_HEADER_INDEX))
        return false;
    const std::wstring head(raw.data(), size / sizeof(wchar_t));
    return head.size() >= 4 && head.compare(head.size() - 4, 4, L"\r\n\r\n") == 0;
}

// A reply whose status line is not HTTP/1.x with a three-digit status.
bool IsHttpReply(HINTERNET request, DWORD status) {
    wchar_t version[32] = {};
    DWORD size = sizeof version;
    if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_VERSION, WINHTTP_HEADER_NAME_BY_INDEX, version,
                             &size, WINHTTP_NO_HEADER_INDEX))
        return false;
    return wcsncmp(version, L"HTTP/1.", 7) == 0 && status >= 100 && status <= 999;
}

using Clock = std::chrono::steady_clock;

int MsLeft(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// The failed stage's sentence, from the error WinHTTP gave for it.
const char* ReceiveFailure(DWORD error) {
    switch (error) {
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
    case ERROR_WINHTTP_HEADER_SIZE_OVERFLOW:
        return kSentenceUnreadable;
    default:
        return kSentenceNoAnswer; // time-out or a connection that closed before the head
    }
}

// One exchange, redirects not followed; `location` gets the reply's Location.
THttpResult Exchange(const std::string& method, const std::string& url, const std::string& token,
                     const std::string& body, Clock::time_point deadline, std::string& location) {
    THttpResult r;
    TCracked c;
    if (!Crack(url, c)) {
        r.Error = "That address could not be understood.";
        return r;
    }
    const std::wstring& hostName = c.Host;
    const std::wstring& object = c.Object;
    const bool secure = c.Secure;
    const TTransportLimits& limits = TransportLimits();
    if (MsLeft(deadline) == 0) {
        r.Error = kSentenceNoAnswer;
        return r;
    }

    // Declared in opening order so that they close in reverse: request, connection, session.
    WinHttpHandle session(WinHttpOpen(L"VorlaTodo/1.0", WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY,
                                      WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session) {
        r.Error = "Windows would not start a connection.";
        return r;
    }
    // No stage may outlast the exchange's deadline.
    auto within = [&](int ms) { return std::max(1, std::min(ms, MsLeft(deadline))); };
    WinHttpSetTimeouts(session.get(), within(limits.ConnectMs), within(limits.ConnectMs),
                       within(limits.SendMs), within(limits.ReceiveMs));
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

    // The whole head must arrive before the deadline, however slowly it trickles.
    DWORD headMs = static_cast<DWORD>(within(limits.DeadlineMs));
    WinHttpSetOption(request.get(), WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &headMs,
                     sizeof headMs);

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
        r.Error = kSentenceReach; // a send time-out included
        return r;
    }
    if (!WinHttpReceiveResponse(request.get(), nullptr)) {
        r.Error = ReceiveFailure(GetLastError());
        return r;
    }

    DWORD status = 0;
    DWORD size = sizeof status;
    WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                        WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX);
    if (!IsHttpReply(request.get(), status)) {
        r.Error = kSentenceUnreadable;
        return r;
    }
    if (!HeadArrivedWhole(request.get())) {
        r.Error = kSentenceNoAnswer;
        return r;
    }
    const long long declared = DeclaredLength(request.get());
    if (declared > static_cast<long long>(limits.MaxReplyBytes)) {
        r.Error = kSentenceTooLarge;
        return r;
    }
    if (declared > 0) r.Body.reserve(static_cast<size_t>(declared));

    // An incomplete body is a failure, never a short reply.
    auto fail = [&](const char* sentence) {
        r.Body.clear();
        r.Body.shrink_to_fit();
        r.Error = sentence;
        return r;
    };
    auto readFailure = [&] {
        return GetLastError() == ERROR_WINHTTP_TIMEOUT ? kSentenceNoAnswer : kSentenceReach;
    };
    std::vector<char> chunk;
    for (;;) {
        const int left = MsLeft(deadline);
        if (left == 0) return fail(kSentenceNoAnswer);
        int receive = std::min(limits.ReceiveMs, left);
        WinHttpSetOption(request.get(), WINHTTP_OPTION_RECEIVE_TIMEOUT, &receive, sizeof receive);
        DWORD available = 0;
        if (!WinHttpQueryDataAvailable(request.get(), &available)) return fail(readFailure());
        if (available == 0) break;
        if (r.Body.size() + available > limits.MaxReplyBytes) return fail(kSentenceTooLarge);
        chunk.resize(available);
        DWORD read = 0;
        if (!WinHttpReadData(request.get(), chunk.data(), available, &read))
            return fail(readFailure());
        if (read == 0) break;
        r.Body.append(chunk.data(), read);
    }
    if (MsLeft(deadline) == 0) return fail(kSentenceNoAnswer);
    if (declared >= 0 && r.Body.size() != static_cast<size_t>(declared))
        return fail(kSentenceReach);
    r.Status = static_cast<int32_t>(status);
    location = Location(request.get());
    return r;
}

} // namespace

THttpResult HttpRequest(const std::string& method, const std::string& url, const std::string& token,
                        const std::string& body) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(TransportLimits().DeadlineMs);
    return FollowRedirects<TCracked>(
        method, url, token, body,
        [&](const std::string& m, const std::string& u, const std::string& t, const std::string& b,
            std::string& location) { return Exchange(m, u, t, b, deadline, location); },
        [](const std::string& u, TCracked& parts) { return IsHttpUrl(u) && Crack(u, parts); },
        [](const std::wstring& a, const std::wstring& b) {
            return _wcsicmp(a.c_str(), b.c_str()) == 0;
        });
}

} // namespace Vorla
