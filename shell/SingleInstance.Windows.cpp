// One copy per person and session on Windows: a named pipe whose name carries the
// user's SID and the session id. The first copy creates it (first instance only)
// and waits for a client with an overlapped connect, whose event the event loop
// watches; a later start opens the pipe and writes its knock, one line. A pipe
// goes with the process that made it, so a killed copy leaves nothing behind.
//
// The pipe is its user's: only that user and SYSTEM may open it, a later start
// talks only to a pipe whose server runs as the same user (so another user on the
// PC who made the name first gets no knock and no raised window), and the client
// lets the server know who it is, not act as it.
#include "SingleInstance.h"
#include "Utf16.h"

#include <windows.h>

#include <sddl.h>

#include <optional>
#include <vector>

namespace Vorla {

namespace {

// The user of a process's token (TokenUser), as its SID's bytes; empty when unknown.
std::vector<BYTE> TokenUserOf(HANDLE process) {
    std::vector<BYTE> buffer;
    HANDLE token = nullptr;
    if (!OpenProcessToken(process, TOKEN_QUERY, &token)) return buffer;
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    buffer.resize(size);
    if (size == 0 || !GetTokenInformation(token, TokenUser, buffer.data(), size, &size))
        buffer.clear();
    CloseHandle(token);
    return buffer;
}

PSID SidOf(std::vector<BYTE>& tokenUser) {
    return tokenUser.empty() ? nullptr : reinterpret_cast<TOKEN_USER*>(tokenUser.data())->User.Sid;
}

// The user's SID as text, else the user name.
std::wstring UserPart(PSID user) {
    std::wstring part;
    wchar_t* sid = nullptr;
    if (user && ConvertSidToStringSidW(user, &sid)) {
        part = sid;
        LocalFree(sid);
    }
    if (part.empty()) {
        wchar_t name[257] = {};
        DWORD len = 257;
        part = GetUserNameW(name, &len) ? name : L"user";
    }
    return part;
}

// Full access for the user and for SYSTEM, nobody else: no Everyone, no Anonymous,
// and (protected) nothing inherited.
std::wstring PipeSecurity(const std::wstring& userSid) {
    return L"D:P(A;;GA;;;" + userSid + L")(A;;GA;;;SY)";
}

} // namespace

struct TSingleInstance::TImpl {
    std::wstring Name;
    std::vector<BYTE> User; // this process's TOKEN_USER
    HANDLE Pipe = INVALID_HANDLE_VALUE;
    HANDLE Event = nullptr;
    OVERLAPPED Overlapped{};
    // The running copy, once knocked on: WaitUntilGone waits for it to end.
    HANDLE Server = nullptr;

    ~TImpl() {
        if (Pipe != INVALID_HANDLE_VALUE) {
            CancelIo(Pipe);
            CloseHandle(Pipe);
        }
        if (Event) CloseHandle(Event);
        if (Server) CloseHandle(Server);
    }

    // Creates the pipe; false with GetLastError() set when it cannot.
    bool Create() {
        if (SidOf(User) == nullptr) {
            // Without knowing who we are there is no pipe only we may open.
            SetLastError(ERROR_INVALID_SID);
            return false;
        }
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(
                PipeSecurity(UserPart(SidOf(User))).c_str(), SDDL_REVISION_1, &descriptor, nullptr))
            return false;
        SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
        Pipe = CreateNamedPipeW(
            Name.c_str(),
            PIPE_ACCESS_INBOUND | FILE_FLAG_FIRST_PIPE_INSTANCE | FILE_FLAG_OVERLAPPED,
            PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 0,
            static_cast<DWORD>(kMaxKnockLength + 1), 0, &attributes);
        const DWORD err = GetLastError();
        LocalFree(descriptor);
        SetLastError(err);
        return Pipe != INVALID_HANDLE_VALUE;
    }

    // Waits, without blocking, for the next client; the event signals when it comes.
    void Listen() {
        ResetEvent(Event);
        Overlapped = OVERLAPPED{};
        Overlapped.hEvent = Event;
        Arrived = false;
        if (!ConnectNamedPipe(Pipe, &Overlapped)) {
            const DWORD err = GetLastError();
            // A client that came (and maybe left) before we asked is a knock too.
            if (err == ERROR_PIPE_CONNECTED || err == ERROR_NO_DATA) {
                Arrived = true;
                SetEvent(Event);
            }
        }
    }
    bool Arrived = false;

    // Reads the knock of the client that just connected; it writes its line and
    // closes at once, and one that stalls is given half a second.
    std::optional<TKnock> Read() {
        std::string line;
        HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (done == nullptr) return TKnock{};
        const ULONGLONG until = GetTickCount64() + 500;
        char buffer[128];
        while (line.size() <= kMaxKnockLength && line.find('\n') == std::string::npos) {
            OVERLAPPED read{};
            read.hEvent = done;
            ResetEvent(done);
            DWORD n = 0;
            if (!ReadFile(Pipe, buffer, sizeof buffer, nullptr, &read)) {
                if (GetLastError() != ERROR_IO_PENDING) break;
                const ULONGLONG now = GetTickCount64();
                if (now >= until ||
                    WaitForSingleObject(done, static_cast<DWORD>(until - now)) != WAIT_OBJECT_0) {
                    CancelIo(Pipe);
                    GetOverlappedResult(Pipe, &read, &n, TRUE);
                    break;
                }
            }
            if (!GetOverlappedResult(Pipe, &read, &n, FALSE) || n == 0) break;
            line.append(buffer, n);
        }
        CloseHandle(done);
        if (line.size() > kMaxKnockLength) return std::nullopt;
        return DecodeKnock(line.substr(0, line.find('\n')));
    }

    // The process behind the pipe `client` is open to, when it runs as this user;
    // else null.
    HANDLE SameUserServer(HANDLE client) {
        ULONG pid = 0;
        if (!GetNamedPipeServerProcessId(client, &pid)) return nullptr;
        HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
        if (process == nullptr) return nullptr;
        std::vector<BYTE> theirs = TokenUserOf(process);
        if (SidOf(theirs) == nullptr || SidOf(User) == nullptr ||
            !EqualSid(SidOf(theirs), SidOf(User))) {
            CloseHandle(process);
            return nullptr;
        }
        return process;
    }

    enum class EKnock { Knocked, Gone, Busy, Stranger };
    EKnock Knock(const std::string& line) {
        // The server may learn who knocks, not act as this user.
        HANDLE client = CreateFileW(Name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                    SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
        if (client == INVALID_HANDLE_VALUE) {
            const DWORD err = GetLastError();
            if (err == ERROR_PIPE_BUSY) WaitNamedPipeW(Name.c_str(), 200);
            if (err == ERROR_ACCESS_DENIED) return EKnock::Stranger; // another user's pipe
            return err == ERROR_FILE_NOT_FOUND ? EKnock::Gone : EKnock::Busy;
        }
        HANDLE server = SameUserServer(client);
        if (server == nullptr) {
            CloseHandle(client);
            return EKnock::Stranger;
        }
        // Windows lets the process in front hand on its leave to come forward; the
        // running copy needs it to raise its window over the one in front now.
        AllowSetForegroundWindow(GetProcessId(server));
        DWORD written = 0;
        WriteFile(client, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
        CloseHandle(client);
        if (Server) CloseHandle(Server);
        Server = server;
        return EKnock::Knocked;
    }
};

TSingleInstance::TSingleInstance() : FImpl(std::make_unique<TImpl>()) {
    DWORD session = 0;
    ProcessIdToSessionId(GetCurrentProcessId(), &session);
    FImpl->User = TokenUserOf(GetCurrentProcess());
    FImpl->Name =
        L"\\\\.\\pipe\\VorlaTodo-" + UserPart(SidOf(FImpl->User)) + L"-" + std::to_wstring(session);
}

TSingleInstance::~TSingleInstance() = default;

TSingleInstance::EClaim TSingleInstance::Claim(const TKnock& Knock) {
    const ULONGLONG until = GetTickCount64() + 3000;
    for (;;) {
        if (FImpl->Create()) {
            FImpl->Event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
            if (FImpl->Event == nullptr) return EClaim::Unguarded;
            FImpl->Listen();
            return EClaim::First;
        }
        if (GetLastError() != ERROR_ACCESS_DENIED && GetLastError() != ERROR_PIPE_BUSY)
            return EClaim::Unguarded;
        // Another copy owns the pipe: knock; if it ended meanwhile, take its place.
        switch (FImpl->Knock(EncodeKnock(Knock))) {
        case TImpl::EKnock::Knocked:
            return EClaim::Running;
        case TImpl::EKnock::Stranger:
            // Someone else holds the name: this copy runs on its own.
            return EClaim::Unguarded;
        case TImpl::EKnock::Busy:
            Sleep(50);
            break;
        case TImpl::EKnock::Gone:
            break;
        }
        if (GetTickCount64() > until) return EClaim::Running;
    }
}

intptr_t TSingleInstance::WaitHandle() const {
    return reinterpret_cast<intptr_t>(FImpl->Event);
}

std::vector<TKnock> TSingleInstance::TakeKnocks() {
    std::vector<TKnock> knocks;
    if (FImpl->Event == nullptr || WaitForSingleObject(FImpl->Event, 0) != WAIT_OBJECT_0)
        return knocks;
    DWORD ignored = 0;
    const bool connected =
        FImpl->Arrived || GetOverlappedResult(FImpl->Pipe, &FImpl->Overlapped, &ignored, FALSE);
    if (connected)
        if (std::optional<TKnock> knock = FImpl->Read()) knocks.push_back(std::move(*knock));
    DisconnectNamedPipe(FImpl->Pipe);
    FImpl->Listen();
    return knocks;
}

bool TSingleInstance::WaitUntilGone(int Milliseconds) {
    if (FImpl->Server)
        return WaitForSingleObject(FImpl->Server, static_cast<DWORD>(Milliseconds)) ==
               WAIT_OBJECT_0;
    // The running copy's pipe goes with its process.
    const ULONGLONG until = GetTickCount64() + static_cast<ULONGLONG>(Milliseconds);
    for (;;) {
        // Asks after the pipe without connecting (a connection would be a knock).
        if (!WaitNamedPipeW(FImpl->Name.c_str(), 1) && GetLastError() == ERROR_FILE_NOT_FOUND)
            return true;
        if (GetTickCount64() > until) return false;
        Sleep(50);
    }
}

std::string TSingleInstance::Address() const {
    return Narrow(FImpl->Name.c_str(), FImpl->Name.size());
}

} // namespace Vorla
