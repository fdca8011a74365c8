// libFuzzer target over the reply decoding of every service call: the input is
// the reply (a status byte, then the body), served by the transport below.
// Every call must end in its result or in one failure with a sentence. A status
// byte of 0xF0 or more makes the rest the token of a sign-in reply instead: as the
// JSON value itself (0xF0) or as the bytes of a JSON text (0xF1 and up), so that
// tokens of every shape reach the sign-in decoding.
#include "Vorla.Api.h"

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>

namespace {

Vorla::THttpResult gReply;

// Not empty, and visible ASCII only: nothing that could end a header line.
bool Visible(const std::string& token) {
    if (token.empty()) return false;
    for (const char c : token)
        if (c < 0x21 || c > 0x7E) return false;
    return true;
}

} // namespace

namespace Vorla {

// Stands in for the network: every exchange gets the reply being fuzzed.
THttpResult HttpRequest(const std::string&, const std::string&, const std::string&,
                        const std::string&) {
    return gReply;
}

} // namespace Vorla

using namespace Vorla;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const int32_t kStatuses[] = {200, 201, 204, 302, 400, 401, 403, 404, 413, 500, 502, 0};
    if (size == 0) return 0;
    gReply = {};
    const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
    if (data[0] >= 0xF0) {
        gReply.Status = 200;
        const std::string token =
            data[0] == 0xF0 ? rest
                            : TJson(rest).dump(-1, ' ', false, TJson::error_handler_t::replace);
        gReply.Body = R"({"token":)" + token + R"(,"user":{"id":7}})";
    } else {
        gReply.Status = kStatuses[data[0] % std::size(kStatuses)];
        gReply.Body = rest;
    }

    const TVorlaApi api("https://vorla.example");
    TApiUser u;
    int32_t n = 0;
    const std::function<void()> calls[] = {
        [&] { api.RequestCode("a@b.c"); },
        // A sign-in returns a bearer token for a user with an id, or fails.
        [&] {
            u = {};
            if (!Visible(api.VerifyCode("a@b.c", "1", u)) || u.Id == 0) std::abort();
        },
        [&] {
            u = {};
            if (!Visible(api.PasswordSignIn("a@b.c", "p", u)) || u.Id == 0) std::abort();
        },
        [&] { api.GetOpenTasks("T", u, n); },
        [&] { api.GetDoneTasks("T", n, 100); },
        [&] { api.AddTask("T", "x", ""); },
        [&] { api.AddProgress("T", 1, "", 2); },
        [&] { api.CompleteTask("T", 1); },
        [&] { api.ReopenTask("T", 1); },
        [&] { api.SnoozeTask("T", 1, "1d"); },
        [&] { api.UpdateTask("T", 1, "x", NotesUnchanged, "", true); },
        [&] { api.DeleteTask("T", 1); },
        [&] { api.CopyTask("T", 1, "x@y.z", ""); },
        [&] { api.GetChat("T", 0); },
        [&] { api.PostChat("T", "hi", 0); },
        [&] { api.SetChatEnabled("T", true); },
        [&] { api.Logout("T"); },
    };
    for (const auto& call : calls) {
        try {
            call();
            // Success only on a 2xx reply.
            if (gReply.Status < 200 || gReply.Status > 299) std::abort();
        } catch (const EVorlaApi& e) {
            if (std::string(e.what()).empty() || e.Code.empty()) std::abort();
        } catch (const EJsonDecode& e) {
            if (std::string(e.what()).empty()) std::abort();
        }
        // Anything else escapes and libFuzzer reports it.
    }
    return 0;
}
