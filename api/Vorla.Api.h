// The service client: one HTTP exchange (`HttpRequest`), the request envelope
// that turns every failure into one `EVorlaApi`, and one operation per endpoint.
#pragma once

#include "Vorla.Models.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace Vorla {

struct THttpResult {
    int32_t Status = 0;
    std::string Body;
    std::string Error; // empty when a reply was received
};

// The sentences of a transfer that did not complete, shared by both transports.
inline const char* const kSentenceReach = "Could not reach Vorla. Check your connection.";
inline const char* const kSentenceNoAnswer = "Vorla did not answer.";
inline const char* const kSentenceUnreadable = "Vorla's answer could not be read.";
inline const char* const kSentenceTooLarge = "Vorla's answer was too large to read.";
inline const char* const kSentenceNotFollowed =
    "Vorla sent the request elsewhere, and it was not followed.";

// How long an exchange may take and how much it may read.
struct TTransportLimits {
    int ConnectMs = 60000;
    int SendMs = 30000;
    int ReceiveMs = 30000;   // without a byte arriving
    int DeadlineMs = 120000; // the whole exchange, redirects included, from the start
    size_t MaxReplyBytes = size_t{16} << 20;
};
void SetTransportLimits(const TTransportLimits& limits);
const TTransportLimits& TransportLimits();

// The characters of a bearer token (letters, digits and "-._~+/", then any "="): anything
// else would break the Authorization line (CR LF) or come back from the file changed.
bool IsBearerToken(const std::string& token);

// One complete exchange; never throws. A token that is not a bearer token is never sent. `token`
// empty sends no Authorization line. A transfer that does not complete is a failure: status 0 and a
// sentence.
THttpResult HttpRequest(const std::string& method, const std::string& url, const std::string& token,
                        const std::string& body);

// An extra certificate authority (PEM file) trusted next to the system's own,
// for a service with a private authority. Empty: the system's authorities only.
void SetExtraCertificateAuthority(const std::string& pemFile);
const std::string& ExtraCertificateAuthority();

// The name under which this PC introduces itself at sign-in (at most 15 bytes).
std::string DeviceName();

// The marker for "leave the notes unchanged" in `TVorlaApi::UpdateTask`.
inline const std::string NotesUnchanged(1, '\0');

class TVorlaApi {
public:
    explicit TVorlaApi(const std::string& baseUrl);
    static TVorlaApi Create(const std::string& baseUrl) { return TVorlaApi(baseUrl); }

    const std::string BaseUrl;

    TJson Request(const std::string& method, const std::string& path, const std::string& token,
                  const std::string& body) const;
    TJson GetJson(const std::string& path, const std::string& token) const;
    // Writes `body` (an object; null sends "{}") and posts it.
    TJson PostJson(const std::string& path, const std::string& token, TJson body = nullptr) const;

    bool RequestCode(const std::string& Email) const;
    std::string VerifyCode(const std::string& Email, const std::string& Code, TApiUser& User) const;
    std::string PasswordSignIn(const std::string& Email, const std::string& Password,
                               TApiUser& User) const;
    TTodoItems GetOpenTasks(const std::string& Token, TApiUser& User, int32_t& OpenCount) const;
    TTodoItems GetDoneTasks(const std::string& Token, int32_t& Total, int32_t Limit) const;
    TTodoItem AddTask(const std::string& Token, const std::string& Title,
                      const std::string& Due) const;
    TTodoItem AddProgress(const std::string& Token, int32_t TaskId, const std::string& Note,
                          int32_t Blocks) const;
    TTodoItem CompleteTask(const std::string& Token, int32_t TaskId) const;
    TTodoItem ReopenTask(const std::string& Token, int32_t TaskId) const;
    TTodoItem SnoozeTask(const std::string& Token, int32_t TaskId,
                         const std::string& Duration) const;
    TTodoItem UpdateTask(const std::string& Token, int32_t TaskId, const std::string& Title,
                         const std::string& Notes, const std::string& Due, bool ClearDue) const;
    void DeleteTask(const std::string& Token, int32_t TaskId) const;
    void CopyTask(const std::string& Token, int32_t TaskId, const std::string& Email,
                  const std::string& Message) const;
    TChatRoom GetChat(const std::string& Token, int32_t OwnerId) const;
    TChatRoom PostChat(const std::string& Token, const std::string& Body, int32_t OwnerId) const;
    void SetChatEnabled(const std::string& Token, bool Enabled) const;
    void Logout(const std::string& Token) const;

private:
    struct TReply {
        TJson Json;
        int32_t Status = 0;
    };
    // The envelope. `emptyIsObject`: an empty 2xx body reads as "{}"; only for
    // calls that return nothing, since for the others it lacks their result.
    TReply Send(const std::string& method, const std::string& path, const std::string& token,
                const std::string& body, bool emptyIsObject) const;
    TReply Get(const std::string& path, const std::string& token) const;
    TReply Post(const std::string& path, const std::string& token, TJson body,
                bool emptyIsObject = false) const;
    std::string SignIn(const std::string& path, TJson body, TApiUser& User) const;
    TTodoItem TaskCall(const std::string& path, const std::string& token, TJson body) const;
};

} // namespace Vorla
