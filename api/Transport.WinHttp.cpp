// HttpRequest on WinHTTP (Windows), synchronous, one session per call.
#include "Redirect.h"
#include "Utf16.h"
#include "Vorla.Api.h"

#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cwchar>
#include <mutex>
#include <thread>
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

// Owns the request handle and closes it when the deadline passes, whatever stage the
// exchange is in: WinHTTP's own time-outs count per stage and per packet, so a server
// that trickles its handshake or its head a byte at a time would hold a call for
// minutes. Closing the handle from another thread ends a blocked synchronous call.
class TRequestDeadline {
public:
    TRequestDeadline(HINTERNET request, Clock::time_point deadline) : request_(request) {
        if (request_ == nullptr) return;
        watch_ = std::thread([this, deadline] {
            std::unique_lock lock(mutex_);
            if (!wake_.wait_until(lock, deadline, [this] { return done_; })) {
                passed_ = true;
                WinHttpCloseHandle(request_);
            }
        });
    }
    ~TRequestDeadline() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        wake_.notify_all();
        if (watch_.joinable()) watch_.join();
        if (request_ != nullptr && !passed_) WinHttpCloseHandle(request_);
    }
    TRequestDeadline(const TRequestDeadline&) = delete;
    TRequestDeadline& operator=(const TRequestDeadline&) = delete;

    HINTERNET get() const { return request_; }
    explicit operator bool() const { return request_ != nullptr; }
    bool Passed() {
        std::lock_guard lock(mutex_);
        return passed_;
    }

private:
    HINTERNET request_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
    bool passed_ = false;
    std::thread watch_;
};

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
    TRequestDeadline request(WinHttpOpenRequest(connection.get(), verb.c_str(), object.c_str(),
                                                nullptr, WINHTTP_NO_REFERER,
                                                WINHTTP_DEFAULT_ACCEPT_TYPES,
                                                secure ? WINHTTP_FLAG_SECURE : 0),
                             deadline);
    if (!request) {
        r.Error = "Could not start the request.";
        return r;
    }

    // The whole head must arrive before the deadline, however slowly it trickles.
    DWORD headMs = static_cast<DWORD>(within(limits.DeadlineMs));
    WinHttpSetOption(request.get(), WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &headMs,
                     sizeof headMs);

    // WinHTTP would carry the Authorization line to wherever a redirect points;
    // HttpRequest follows redirects itself instead. Without this option nothing else
    // stops it, so a request that cannot have it does not go out.
    DWORD never = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
    if (!WinHttpSetOption(request.get(), WINHTTP_OPTION_REDIRECT_POLICY, &never, sizeof never)) {
        r.Error = "Could not start the request.";
        return r;
    }

    std::wstring headers = L"Accept: application/json\r\nContent-Type: application/json";
    if (!token.empty()) headers += L"\r\nAuthorization: Bearer " + Widen(token);
    WinHttpAddRequestHeaders(request.get(), headers.c_str(), static_cast<DWORD>(headers.size()),
                             WINHTTP_ADDREQ_FLAG_ADD);

    // A server that asks for a client certificate but does not insist gets none.
    const DWORD length = static_cast<DWORD>(body.size());
    bool sent = false, received = false;
    for (int attempt = 0; attempt < 2 && !received; ++attempt) {
        sent = WinHttpSendRequest(request.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0,
                                  length ? const_cast<char*>(body.data()) : WINHTTP_NO_REQUEST_DATA,
                                  length, length, 0);
        received = sent && WinHttpReceiveResponse(request.get(), nullptr);
        if (received || GetLastError() != ERROR_WINHTTP_CLIENT_AUTH_CERT_NEEDED ||
            !WinHttpSetOption(request.get(), WINHTTP_OPTION_CLIENT_CERT_CONTEXT,
                              WINHTTP_NO_CLIENT_CERT_CONTEXT, 0))
            break;
    }
    if (!sent) {
        r.Error = kSentenceReach; // a send time-out, or the deadline, included
        return r;
    }
    if (!received) {
        r.Error = request.Passed() ? kSentenceNoAnswer : ReceiveFailure(GetLastError());
        return r;
    }

    DWORD status = 0;
    DWORD size = sizeof status;
    WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                        WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX);
    if (request.Passed()) {
        r.Error = kSentenceNoAnswer;
        return r;
    }
    if (!IsHttpReply(request.get(), status)) {
        r.Error = kSentenceUnreadable;
        return r;
    }
    // An interim head (100 Continue, 103 Early Hints) taken for the reply: the final
    // one never arrived whole.
    if (status < 200 || !HeadArrivedWhole(request.get())) {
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
        return GetLastError() == ERROR_WINHTTP_TIMEOUT || request.Passed() ? kSentenceNoAnswer
                                                                           : kSentenceReach;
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
    if (MsLeft(deadline) == 0 || request.Passed()) return fail(kSentenceNoAnswer);
    if (declared >= 0 && r.Body.size() != static_cast<size_t>(declared))
        return fail(kSentenceReach);
    r.Status = static_cast<int32_t>(status);
    location = Location(request.get());
    return r;
}

} // namespace

THttpResult HttpRequest(const std::string& method, const std::string& url, const std::string& token,
                        const std::string& body) {
    if (!token.empty() && !IsBearerToken(token)) {
        THttpResult refused;
        refused.Error = "Could not start the request."; // it would break the header lines
        return refused;
    }
    const auto deadline = Clock::now() + std::chrono::milliseconds(TransportLimits().DeadlineMs);
    return FollowRedirects<TCracked>(
        method, url, token, body,
        [&](const std::string& m, const std::string& u, const std::string& t, const std::string& b,
            std::string& location) { return Exchange(m, u, t, b, deadline, location); },
        [](const std::string& u, TCracked& parts) { return IsHttpUrl(u) && Crack(u, parts); },
        [](const TCracked& a, const TCracked& b) {
            return a.Https == b.Https && _wcsicmp(a.Host.c_str(), b.Host.c_str()) == 0 &&
                   a.Port == b.Port;
        });
}

} // namespace Vorla
