// HttpRequest on libcurl (Linux). Same result contract and sentences as the
// WinHTTP transport: the stage that fails picks the sentence, status 0 when no
// reply arrived, and a body read that breaks off part-way ends silently.
#include "Transport.h"
#include "Vorla.Api.h"

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cstdlib>
#include <memory>
#include <mutex>

namespace Vorla {

namespace {

// WinHTTP's default time-outs, instead of libcurl's "wait forever".
constexpr long kConnectTimeoutSeconds = 60;
constexpr long kStallTimeoutSeconds = 30; // no byte sent or received for this long
constexpr long kMaxRedirects = 10;        // WinHTTP's default
constexpr size_t kMaxUrlPart = 2047;      // WinHttpCrackUrl's buffers hold 2048 units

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

size_t AppendBody(char* data, size_t size, size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

// Adds the extra authority to the store that OpenSSL already filled with the system's.
CURLcode AddExtraAuthority(CURL*, void* sslctx, void*) {
    X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslctx));
    return X509_STORE_load_file(store, ExtraCertificateAuthority().c_str()) == 1
               ? CURLE_OK
               : CURLE_SSL_CACERT_BADFILE;
}

// The transfer failed before a status line arrived: was it on the way out or back?
std::string FailureSentence(CURLcode code, CURL* h) {
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SEND_ERROR:
    case CURLE_UNSUPPORTED_PROTOCOL:
        return "Could not reach Vorla. Check your connection.";
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_PARTIAL_FILE:
        return "Vorla did not answer.";
    default: {
        // A time-out or anything else: the request was out once the transfer began.
        curl_off_t pretransfer = 0;
        curl_easy_getinfo(h, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
        return pretransfer > 0 ? "Vorla did not answer."
                               : "Could not reach Vorla. Check your connection.";
    }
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

THttpResult HttpRequest(const std::string& method, const std::string& url, const std::string& token,
                        const std::string& body) {
    THttpResult r;
    GlobalInit();

    TCrackedUrl cracked;
    CurlUrl u(curl_url());
    if (!CrackInto(u.get(), url, cracked)) {
        r.Error = "That address could not be understood.";
        return r;
    }
    // Keep the cracked port while the scheme follows the TLS decision.
    curl_url_set(u.get(), CURLUPART_PORT, std::to_string(cracked.Port).c_str(), 0);
    curl_url_set(u.get(), CURLUPART_SCHEME, cracked.Secure ? "https" : "http", 0);
    const bool secure = cracked.Secure;

    CurlHandle h(curl_easy_init());
    if (!h) {
        r.Error = "Windows would not start a connection.";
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
    auto set = [&](CURLoption opt, auto value) {
        if (curl_easy_setopt(c, opt, value) != CURLE_OK) ok = false;
    };
    set(CURLOPT_CURLU, u.get());
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_USERAGENT, "VorlaTodo/1.0");
    set(CURLOPT_HTTPHEADER, headers.get());
    set(CURLOPT_PROTOCOLS_STR, "http,https");
    set(CURLOPT_FOLLOWLOCATION, 1L);
    set(CURLOPT_MAXREDIRS, kMaxRedirects);
    set(CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
    set(CURLOPT_UNRESTRICTED_AUTH, 0L); // the token never follows a redirect to another host
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    if (!ExtraCertificateAuthority().empty()) set(CURLOPT_SSL_CTX_FUNCTION, &AddExtraAuthority);
    set(CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
    set(CURLOPT_LOW_SPEED_LIMIT, 1L);
    set(CURLOPT_LOW_SPEED_TIME, kStallTimeoutSeconds);
    set(CURLOPT_WRITEFUNCTION, &AppendBody);
    set(CURLOPT_WRITEDATA, &r.Body);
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

    const CURLcode code = curl_easy_perform(c);
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    r.Status = static_cast<int32_t>(status);
    if (code != CURLE_OK && status == 0) {
        r.Body.clear();
        r.Error = FailureSentence(code, c);
    }
    // With a status read, a transfer that broke off keeps what arrived, silently.
    return r;
}

} // namespace Vorla
