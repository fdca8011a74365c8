// One copy per person and session on Windows: a named pipe whose name carries the
// user's SID and the session id. The first copy creates it (first instance only)
// and waits for a client with an overlapped connect, whose event the event loop
// watches; a later start opens the pipe, which is its knock. A pipe goes with the
// process that made it, so a killed copy leaves nothing behind.
#include "SingleInstance.h"
#include "Utf16.h"

#include <windows.h>

#include <sddl.h>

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
            PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 0, 64,
            0, nullptr);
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

    // 1 knocked, 0 no pipe (the running copy is gone), -1 busy.
    int Knock() const {
        HANDLE client =
            CreateFileW(Name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (client == INVALID_HANDLE_VALUE) {
            const DWORD err = GetLastError();
            if (err == ERROR_PIPE_BUSY) WaitNamedPipeW(Name.c_str(), 200);
            return err == ERROR_FILE_NOT_FOUND ? 0 : -1;
        }
        DWORD written = 0;
        WriteFile(client, "S", 1, &written, nullptr);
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

TSingleInstance::EClaim TSingleInstance::Claim() {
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
        const int knocked = FImpl->Knock();
        if (knocked == 1 || GetTickCount64() > until) return EClaim::Running;
        if (knocked == -1) Sleep(50);
    }
}

intptr_t TSingleInstance::WaitHandle() const {
    return reinterpret_cast<intptr_t>(FImpl->Event);
}

bool TSingleInstance::TakeKnocks() {
    if (FImpl->Event == nullptr || WaitForSingleObject(FImpl->Event, 0) != WAIT_OBJECT_0)
        return false;
    DWORD ignored = 0;
    const bool connected =
        FImpl->Arrived || GetOverlappedResult(FImpl->Pipe, &FImpl->Overlapped, &ignored, FALSE);
    DisconnectNamedPipe(FImpl->Pipe);
    FImpl->Listen();
    return connected;
}

std::string TSingleInstance::Address() const {
    return Narrow(FImpl->Name.c_str(), FImpl->Name.size());
}

} // namespace Vorla
