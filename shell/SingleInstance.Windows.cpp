// One copy per person and session on Windows: a named pipe whose name carries the
// user's SID and the session id. The first copy creates it (first instance only)
// and waits for a client with an overlapped connect, whose event the event loop
// watches; a later start opens the pipe and writes its knock, one line. A pipe
// goes with the process that made it, so a killed copy leaves nothing behind.
#include "SingleInstance.h"
#include "Utf16.h"

#include <windows.h>

#include <sddl.h>

#include <optional>
#include <vector>

namespace Vorla {

namespace {

// The user's SID as text, else the user name.
std::wstring UserPart() {
    std::wstring part;
    HANDLE token = nullptr;
    if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        DWORD size = 0;
        GetTokenInformation(token, TokenUser, nullptr, 0, &size);
        std::vector<BYTE> buffer(size);
        wchar_t* sid = nullptr;
        if (size > 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size) &&
            ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &sid)) {
            part = sid;
            LocalFree(sid);
        }
        CloseHandle(token);
    }
    if (part.empty()) {
        wchar_t name[257] = {};
        DWORD len = 257;
        part = GetUserNameW(name, &len) ? name : L"user";
    }
    return part;
}

} // namespace

struct TSingleInstance::TImpl {
    std::wstring Name;
    HANDLE Pipe = INVALID_HANDLE_VALUE;
    HANDLE Event = nullptr;
    OVERLAPPED Overlapped{};

    ~TImpl() {
        if (Pipe != INVALID_HANDLE_VALUE) {
            CancelIo(Pipe);
            CloseHandle(Pipe);
        }
        if (Event) CloseHandle(Event);
    }

    bool Create() {
        Pipe = CreateNamedPipeW(
            Name.c_str(),
            PIPE_ACCESS_INBOUND | FILE_FLAG_FIRST_PIPE_INSTANCE | FILE_FLAG_OVERLAPPED,
            PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 0,
            static_cast<DWORD>(kMaxKnockLength + 1), 0, nullptr);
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

    // 1 knocked, 0 no pipe (the running copy is gone), -1 busy.
    int Knock(const std::string& line) const {
        HANDLE client =
            CreateFileW(Name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (client == INVALID_HANDLE_VALUE) {
            const DWORD err = GetLastError();
            if (err == ERROR_PIPE_BUSY) WaitNamedPipeW(Name.c_str(), 200);
            return err == ERROR_FILE_NOT_FOUND ? 0 : -1;
        }
        DWORD written = 0;
        WriteFile(client, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
        CloseHandle(client);
        return 1;
    }
};

TSingleInstance::TSingleInstance() : FImpl(std::make_unique<TImpl>()) {
    DWORD session = 0;
    ProcessIdToSessionId(GetCurrentProcessId(), &session);
    FImpl->Name = L"\\\\.\\pipe\\VorlaTodo-" + UserPart() + L"-" + std::to_wstring(session);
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
        const int knocked = FImpl->Knock(EncodeKnock(Knock));
        if (knocked == 1 || GetTickCount64() > until) return EClaim::Running;
        if (knocked == -1) Sleep(50);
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
