// The broken and hostile replies that the transport must report as failures,
// one route of the fault server each. Shared by the libcurl and WinHTTP suites,
// which run the same table against the same routes.
#pragma once

#include <string>

namespace Vorla::Test {

inline const char* const kReach = "Could not reach Vorla. Check your connection.";
inline const char* const kNoAnswer = "Vorla did not answer.";
inline const char* const kUnreadable = "Vorla's answer could not be read.";
inline const char* const kTooLarge = "Vorla's answer was too large to read.";
inline const char* const kNotFollowed =
    "Vorla sent the request elsewhere, and it was not followed.";

// Time-outs that the suites set so that the slow routes end quickly.
constexpr int kTestReceiveMs = 1500;
constexpr int kTestDeadlineMs = 4000;

struct TFaultCase {
    const char* Route; // path on the fault server
    const char* Error; // the transport's sentence; every case ends with status 0
    // Where Wine's WinHTTP cannot show the fault: it takes a close for the end of a
    // chunked body and says nothing through its interface, and it does not end a
    // blocked receive when the request's handle is closed from another thread.
    bool HiddenByWine = false;
    // Sent as a sign-in is: a POST with a password in its body and no token. The
    // others go as a list load does: a GET with a token.
    bool SignIn = false;
    // Wine's WinHTTP reads a final head cut off after a 100 Continue as a malformed
    // reply: still a failure with status 0, under this sentence.
    const char* UnderWine = nullptr;
};

inline const char* const kSignInBody = R"({"email":"a@b.c","password":"secret"})";

inline const TFaultCase kFaultCases[] = {
    // Transfers that break off after a 2xx status line: a body that broke off is a
    // broken connection, a head that never arrived whole is no answer.
    {"/fault/closed-after-headers", kReach},
    {"/fault/headers-cut", kNoAnswer}, // the head never arrived whole: no reply
    {"/fault/bad-chunk-size", kReach},
    {"/fault/short-body", kReach},
    {"/fault/short-complete-object", kReach},
    {"/fault/endless-chunks", kReach, true},
    {"/fault/headers-stall", kNoAnswer},
    // A body that keeps arriving, one byte at a time, past the deadline.
    {"/fault/trickle-body", kNoAnswer},
    // Bodies over the size limit, declared or streamed.
    {"/fault/huge-declared", kTooLarge},
    {"/fault/huge-chunked", kTooLarge},
    // Replies that are not HTTP.
    {"/fault/garbage", kUnreadable},
    {"/fault/http09", kUnreadable},
    {"/fault/bad-status", kUnreadable},
    // Redirects: refused ones, and a followed one whose target fails.
    {"/fault/redirect-to-file", kNotFollowed},
    {"/fault/redirect-to-ftp", kNotFollowed},
    {"/fault/redirect-loop", kNotFollowed},
    // A request with a token or a body never goes to another origin (another port here),
    // so the other origin's 401 never signs this account out and no password goes along.
    {"/fault/redirect-to-closed-port", kNotFollowed},
    {"/fault/redirect-elsewhere-401", kNotFollowed},
    {"/fault/moved-308-elsewhere-401", kNotFollowed},
    {"/fault/sign-in-307-elsewhere", kNotFollowed, false, true},
    // Interim heads that ended whole, then a final head cut off after its status line.
    {"/fault/continue-then-cut", kNoAnswer, false, false, kUnreadable},
    {"/fault/early-hints-then-cut", kNoAnswer},
    // A head that keeps arriving, a byte at a time, past the deadline of the exchange.
    {"/fault/trickle-head", kNoAnswer, true},
};

// Sign-in replies whose token has every shape (the route is the base address: the
// client appends "/api/v1/auth/..."). Only a JSON text of bearer-token characters is a
// token; anything else fails to decode and nothing is stored.
struct TTokenCase {
    const char* Route;
    const char* Accepted; // the token returned, or nullptr when the sign-in must fail
};

inline const TTokenCase kTokenCases[] = {
    {"/fault/token-good", "vt_0123abcDEF-._~+/=="},
    {"/fault/token-true", nullptr},
    {"/fault/token-number", nullptr},
    {"/fault/token-object", nullptr},
    {"/fault/token-empty", nullptr},
    {"/fault/token-crlf", nullptr},
    {"/fault/token-space", nullptr},
    {"/fault/token-invalid-utf8", nullptr},
    {"/fault/token-utf8", nullptr},
    {"/fault/token-control", nullptr},
    {"/fault/token-nul", nullptr},
    {"/fault/token-array", nullptr},
    {"/fault/token-padding-only", nullptr},
    {"/fault/token-padding-inside", nullptr},
};

} // namespace Vorla::Test
