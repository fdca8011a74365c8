// HttpRequest on libcurl (Linux). Same result contract and sentences as the
// WinHTTP transport: the stage that fails picks the sentence, and a transfer
// that does not complete is a failure with status 0, never a short reply.
#include "Transport.h"
#include "Redirect.h"
#include "Vorla.Api.h"

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>

namespace Vorla {

namespace {

constexpr size_t kMaxUrlPart = 2047; // WinHttpCrackUrl's buffers hold 2048 units

struct CurlDeleter {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
    void operator()(CURLU* h) const { curl_url_cleanup(h); }
    void operator()(curl_slist* h) const { curl_slist_free_all(h); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;
using CurlUrl = std::unique_ptr<CURLU, CurlDeleter>;
using CurlList = std::unique_ptr<curl_slist, CurlDeleter>;

struct CurlText {
    char* p = nullptr;
    ~CurlText() { curl_free(p); }
    std::string str() const { return p ? p : ""; }
};

std::string UrlPart(CURLU* u, CURLUPart part, unsigned flags = 0) {
    CurlText t;
    if (curl_url_get(u, part, &t.p, flags) != CURLUE_OK) return "";
    return t.str();
}

void GlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// What the transfer learnt on its way, for the sentence of a failure.
struct TTransfer {
    CURL* Handle = nullptr;
    std::string* Body = nullptr;
    size_t Limit = 0;
    bool HeadDone = false; // the blank line after the latest head's headers arrived
    bool TooLarge = false;
    std::string Location;
};

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<TTransfer*>(user);
    const std::string line(data, size * count);
    // Each head starts with its status line: an interim head (100 Continue, 103 Early
    // Hints) that ended whole says nothing of the final one that follows it.
    if (line.rfind("HTTP/", 0) == 0) t->HeadDone = false;
    if (line == "\r\n" || line == "\n") t->HeadDone = true;
    return size * count;
}

size_t AppendBody(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<TTransfer*>(user);
    const size_t n = size * count;
    if (t->Body->size() + n > t->Limit) {
        t->TooLarge = true;
        return 0; // stops the transfer at once
    }
    if (t->Body->empty()) {
        // One allocation of the declared size instead of repeated doubling.
        curl_off_t declared = -1;
        curl_easy_getinfo(t->Handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &declared);
        if (declared > 0 && static_cast<size_t>(declared) <= t->Limit)
            t->Body->reserve(static_cast<size_t>(declared));
    }
    t->Body->append(data, n);
    return n;
}

// Adds the extra authority to the store that OpenSSL already filled with the system's.
CURLcode AddExtraAuthority(CURL*, void* sslctx, void*) {
    X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslctx));
    return X509_STORE_load_file(store, ExtraCertificateAuthority().c_str()) == 1
               ? CURLE_OK
               : CURLE_SSL_CACERT_BADFILE;
}

// The transfer did not complete: the stage it reached picks the sentence.
std::string FailureSentence(CURLcode code, const TTransfer& t, size_t requestBytes) {
    if (t.TooLarge || code == CURLE_FILESIZE_EXCEEDED) return kSentenceTooLarge;
    curl_off_t connected = 0, uploaded = 0;
    curl_easy_getinfo(t.Handle, CURLINFO_PRETRANSFER_TIME_T, &connected);
    curl_easy_getinfo(t.Handle, CURLINFO_SIZE_UPLOAD_T, &uploaded);
    long status = 0;
    curl_easy_getinfo(t.Handle, CURLINFO_RESPONSE_CODE, &status);
    // Nothing went out yet, or the request did not go out whole: the way there failed.
    if (connected == 0 || (status == 0 && static_cast<size_t>(uploaded) < requestBytes))
        return kSentenceReach;
    switch (code) {
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_UNSUPPORTED_PROTOCOL: // HTTP/0.9 or no status line at all
        return kSentenceUnreadable;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SEND_ERROR:
        return kSentenceReach;
    case CURLE_OPERATION_TIMEDOUT:
        return kSentenceNoAnswer;
    default:
        // The reply's head did not arrive whole: no reply. A body that broke off:
        // the connection broke.
        return t.HeadDone ? kSentenceReach : kSentenceNoAnswer;
    }
}

// Reads `url` into the handle `u` and cracks it, in one parse.
bool CrackInto(CURLU* u, const std::string& url, TCrackedUrl& out) {
    if (u == nullptr || curl_url_set(u, CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return false;
    out.Scheme = UrlPart(u, CURLUPART_SCHEME);
    out.Host = UrlPart(u, CURLUPART_HOST);
    const std::string port = UrlPart(u, CURLUPART_PORT, CURLU_DEFAULT_PORT);
    const std::string path = UrlPart(u, CURLUPART_PATH);
    const std::string query = UrlPart(u, CURLUPART_QUERY);
    if ((out.Scheme != "http" && out.Scheme != "https") || out.Host.size() > kMaxUrlPart ||
        path.size() > kMaxUrlPart || query.size() > kMaxUrlPart)
        return false;
    out.Port = std::atoi(port.c_str());
    out.Object = query.empty() ? path : path + "?" + query;
    out.Secure = out.Scheme == "https" || out.Port == 443;
    return true;
}

} // namespace

bool CrackUrl(const std::string& url, TCrackedUrl& out) {
    CurlUrl u(curl_url());
    return CrackInto(u.get(), url, out);
}

namespace {

using Clock = std::chrono::steady_clock;

// One exchange, redirects not followed; `location` gets the reply's Location.
THttpResult Exchange(const std::string& method, const std::string& url, const std::string& token,
                     const std::string& body, Clock::time_point deadline, std::string& location) {
    THttpResult r;
    TCrackedUrl cracked;
    CurlUrl u(curl_url());
    if (!CrackInto(u.get(), url, cracked)) {
        r.Error = "That address could not be understood.";
        return r;
    }
    // Keep the cracked port while the scheme follows the TLS decision.
    curl_url_set(u.get(), CURLUPART_PORT, std::to_string(cracked.Port).c_str(), 0);
    curl_url_set(u.get(), CURLUPART_SCHEME, cracked.Secure ? "https" : "http", 0);

    CurlHandle h(curl_easy_init());
    if (!h) {
        r.Error = "Windows would not start a connection.";
        return r;
    }
    const TTransportLimits& limits = TransportLimits();
    const long left = static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
    if (left <= 0) {
        r.Error = kSentenceNoAnswer;
        return r;
    }

    CurlList headers;
    auto addHeader = [&](const std::string& line) {
        curl_slist* next = curl_slist_append(headers.get(), line.c_str());
        if (next) {
            headers.release();
            headers.reset(next);
        }
        return next != nullptr;
    };
    bool ok = addHeader("Accept: application/json") &&
              addHeader("Content-Type: application/json") && addHeader("Expect:");
    if (ok && !token.empty()) ok = addHeader("Authorization: Bearer " + token);

    CURL* c = h.get();
    TTransfer transfer{c, &r.Body, limits.MaxReplyBytes};
    auto set = [&](CURLoption opt, auto value) {
        if (curl_easy_setopt(c, opt, value) != CURLE_OK) ok = false;
    };
    set(CURLOPT_CURLU, u.get());
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_USERAGENT, "VorlaTodo/1.0");
    set(CURLOPT_HTTPHEADER, headers.get());
    set(CURLOPT_PROTOCOLS_STR, "http,https");
    set(CURLOPT_FOLLOWLOCATION, 0L); // HttpRequest follows redirects by its own rules
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    if (!ExtraCertificateAuthority().empty()) set(CURLOPT_SSL_CTX_FUNCTION, &AddExtraAuthority);
    set(CURLOPT_CONNECTTIMEOUT_MS, std::min<long>(limits.ConnectMs, left));
    set(CURLOPT_TIMEOUT_MS, left);
    // No byte sent or received for this long ends the exchange (whole seconds only).
    set(CURLOPT_LOW_SPEED_LIMIT, 1L);
    set(CURLOPT_LOW_SPEED_TIME, static_cast<long>((std::max(limits.ReceiveMs, 1) + 999) / 1000));
    set(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.MaxReplyBytes));
    set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L); // a proxy's CONNECT reply is not the reply
    set(CURLOPT_HEADERFUNCTION, &OnHeader);
    set(CURLOPT_HEADERDATA, &transfer);
    set(CURLOPT_WRITEFUNCTION, &AppendBody);
    set(CURLOPT_WRITEDATA, &transfer);
    if (method == "GET") {
        set(CURLOPT_HTTPGET, 1L);
    } else {
        if (method != "POST") set(CURLOPT_CUSTOMREQUEST, method.c_str());
        set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        set(CURLOPT_POSTFIELDS, body.c_str());
    }
    if (!ok) {
        r.Error = "Could not start the request.";
        return r;
    }

    CURLcode code = curl_easy_perform(c);
    // libcurl takes a close right after the status line for the end of a reply.
    if (code == CURLE_OK && !transfer.HeadDone) code = CURLE_PARTIAL_FILE;
    if (code != CURLE_OK) {
        // An incomplete transfer is never a reply, whatever arrived of it.
        r.Error = FailureSentence(code, transfer, method == "GET" ? 0 : body.size());
        r.Body.clear();
        r.Body.shrink_to_fit();
        return r;
    }
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    r.Status = static_cast<int32_t>(status);
    curl_header* l = nullptr;
    if (curl_easy_header(c, "Location", 0, CURLH_HEADER, -1, &l) == CURLHE_OK) location = l->value;
    return r;
}

} // namespace

THttpResult HttpRequest(const std::string& method, const std::string& url, const std::string& token,
                        const std::string& body) {
    GlobalInit();
    if (!token.empty() && !IsBearerToken(token)) {
        THttpResult refused;
        refused.Error = "Could not start the request."; // it would break the header lines
        return refused;
    }
    const auto deadline = Clock::now() + std::chrono::milliseconds(TransportLimits().DeadlineMs);
    return FollowRedirects<TCrackedUrl>(
        method, url, token, body,
        [&](const std::string& m, const std::string& u, const std::string& t, const std::string& b,
            std::string& location) { return Exchange(m, u, t, b, deadline, location); },
        CrackUrl,
        [](const TCrackedUrl& a, const TCrackedUrl& b) {
            return a.Scheme == b.Scheme && curl_strequal(a.Host.c_str(), b.Host.c_str()) != 0 &&
                   a.Port == b.Port;
        });
}

} // namespace Vorla
