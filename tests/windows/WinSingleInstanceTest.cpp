// One copy per person and session over a named pipe, on Windows.
#include "SingleInstance.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <string>
#include <vector>

using Vorla::TSingleInstance;

TEST(WinSingleInstance, ALaterStartKnocksAndAGoneCopyLeavesNothing) {
    {
        TSingleInstance first;
        ASSERT_EQ(first.Claim(), TSingleInstance::EClaim::First);
        EXPECT_EQ(first.Address().rfind("\\\\.\\pipe\\VorlaTodo-S-", 0), 0u) << first.Address();
        // The handle is signalled when a knock arrives. A zero-timeout wait returning WAIT_TIMEOUT
        // means nothing is pending.
        const HANDLE ear = reinterpret_cast<HANDLE>(first.WaitHandle());
        EXPECT_EQ(WaitForSingleObject(ear, 0), static_cast<DWORD>(WAIT_TIMEOUT));
        EXPECT_TRUE(first.TakeKnocks().empty());

        // Two later starts in turn show that the pipe takes a new client after each knock. Each
        // knock is waited for up to 5 seconds.
        for (int knock = 0; knock < 2; ++knock) {
            TSingleInstance later;
            EXPECT_EQ(later.Claim(), TSingleInstance::EClaim::Running) << knock;
            EXPECT_EQ(WaitForSingleObject(ear, 5000), static_cast<DWORD>(WAIT_OBJECT_0)) << knock;
            const std::vector<Vorla::TKnock> knocks = first.TakeKnocks();
            ASSERT_EQ(knocks.size(), 1u) << knock;
            EXPECT_EQ(knocks[0].Ask, Vorla::TKnock::EAsk::Show) << knock;
            // After TakeKnocks the handle is unsignalled again, ready for the next knock.
            EXPECT_EQ(WaitForSingleObject(ear, 0), static_cast<DWORD>(WAIT_TIMEOUT))
                << "listening again";
        }
    }
    TSingleInstance next;
    EXPECT_EQ(next.Claim(), TSingleInstance::EClaim::First) << "the pipe went with its copy";
}

// The later start as a process of its own: this program, run for the test below.
TEST(WinSingleInstance, KnockFromAnotherProcess) {
    // Runs only as the child started by ASecondProcessKnocks; a normal run skips it.
    if (GetEnvironmentVariableW(L"VORLA_KNOCK_CHILD", nullptr, 0) == 0)
        GTEST_SKIP() << "run by ASecondProcessKnocks";
    TSingleInstance later;
    // Claim with a knock sends Add and the token to the first copy. Running means a first copy was
    // found.
    EXPECT_EQ(later.Claim({Vorla::TKnock::EAsk::Add, "token-1"}), TSingleInstance::EClaim::Running);
}

TEST(WinSingleInstance, ASecondProcessKnocks) {
    TSingleInstance first;
    ASSERT_EQ(first.Claim(), TSingleInstance::EClaim::First);
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    // The path is quoted in case it holds spaces, and the filter makes the child run only the
    // knocking test.
    std::wstring command =
        std::wstring(L"\"") + self + L"\" --gtest_filter=WinSingleInstance.KnockFromAnotherProcess";
    // CreateProcessW is given no environment block, so the child inherits this variable. It is
    // cleared again right after the start so this process never takes the child role.
    SetEnvironmentVariableW(L"VORLA_KNOCK_CHILD", L"1");
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    // command.data() gives a writable buffer, which CreateProcessW requires because it may modify
    // the command line.
    const BOOL started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0,
                                        nullptr, nullptr, &si, &pi);
    SetEnvironmentVariableW(L"VORLA_KNOCK_CHILD", nullptr);
    ASSERT_TRUE(started);
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, 30000), static_cast<DWORD>(WAIT_OBJECT_0));
    // code starts at 1, so a failed GetExitCodeProcess counts as failure. Exit 0 means the child's
    // own gtest run passed.
    DWORD code = 1;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    EXPECT_EQ(code, 0u) << "the second process found the first and ended well";
    EXPECT_EQ(WaitForSingleObject(reinterpret_cast<HANDLE>(first.WaitHandle()), 5000),
              static_cast<DWORD>(WAIT_OBJECT_0));
    const std::vector<Vorla::TKnock> knocks = first.TakeKnocks();
    ASSERT_EQ(knocks.size(), 1u);
    // The knock must arrive whole across processes: the Add ask and the token text "token-1".
    EXPECT_EQ(knocks[0], (Vorla::TKnock{Vorla::TKnock::EAsk::Add, "token-1"}));
}

namespace {

// The SID of this process's user.
std::vector<BYTE> ThisUser() {
    HANDLE token = nullptr;
    std::vector<BYTE> buffer;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return buffer;
    DWORD size = 0;
    // This call has no buffer; it fails but reports the size needed. An empty result on any
    // failure becomes an assertion failure in the test.
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    buffer.resize(size);
    if (!GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) buffer.clear();
    CloseHandle(token);
    return buffer;
}

std::wstring Wide(const std::string& s) {
    // Widens each byte on its own, which is correct only for ASCII text such as these pipe names.
    return std::wstring(s.begin(), s.end());
}

} // namespace

TEST(WinSingleInstance, OnlyThisUserAndSystemMayOpenThePipe) {
    TSingleInstance first;
    ASSERT_EQ(first.Claim(), TSingleInstance::EClaim::First);
    // Read back through a client handle, which then knocks as any later start does.
    HANDLE client = CreateFileW(Wide(first.Address()).c_str(), GENERIC_WRITE | READ_CONTROL, 0,
                                nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(client, INVALID_HANDLE_VALUE) << GetLastError();
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_EQ(GetSecurityInfo(client, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                              &dacl, nullptr, &descriptor),
              static_cast<DWORD>(ERROR_SUCCESS));
    ASSERT_NE(dacl, nullptr) << "a null DACL lets everyone in";
    std::vector<BYTE> user = ThisUser();
    ASSERT_FALSE(user.empty());
    PSID me = reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;
    BYTE systemSid[SECURITY_MAX_SID_SIZE];
    DWORD systemSize = sizeof systemSid;
    ASSERT_TRUE(CreateWellKnownSid(WinLocalSystemSid, nullptr, systemSid, &systemSize));
    bool sawMe = false, sawSystem = false;
    // There must be exactly two entries, both of the allow type: one for this user and one for
    // LocalSystem. Any other SID is reported as a failure.
    EXPECT_EQ(dacl->AceCount, 2u);
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        ACE_HEADER* ace = nullptr;
        ASSERT_TRUE(GetAce(dacl, i, reinterpret_cast<void**>(&ace)));
        ASSERT_EQ(ace->AceType, ACCESS_ALLOWED_ACE_TYPE) << i;
        // The SID is stored inline, starting at SidStart inside the allow entry.
        PSID sid = &reinterpret_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart;
        if (EqualSid(sid, me))
            sawMe = true;
        else if (EqualSid(sid, systemSid))
            sawSystem = true;
        else
            ADD_FAILURE() << "the pipe lets in another account (entry " << i << ")";
    }
    EXPECT_TRUE(sawMe);
    EXPECT_TRUE(sawSystem);
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    ASSERT_TRUE(GetSecurityDescriptorControl(descriptor, &control, &revision));
    // A protected DACL takes no entries from a parent, so the two entries above are the whole
    // list.
    EXPECT_TRUE(control & SE_DACL_PROTECTED) << "nothing inherited";
    LocalFree(descriptor);
    DWORD written = 0;
    // The five bytes are a Show knock. After the handle is closed, exactly one knock must reach
    // the first copy within 5 seconds.
    WriteFile(client, "show\n", 5, &written, nullptr);
    CloseHandle(client);
    EXPECT_EQ(WaitForSingleObject(reinterpret_cast<HANDLE>(first.WaitHandle()), 5000),
              static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_EQ(first.TakeKnocks().size(), 1u);
}

// The running copy as a process of its own, for the test below: it listens until it is
// asked to quit.
TEST(WinSingleInstance, RunUntilAskedToQuit) {
    if (GetEnvironmentVariableW(L"VORLA_SERVER_CHILD", nullptr, 0) == 0)
        GTEST_SKIP() << "run by QuitIsWaitedOutOnTheRunningProcess";
    TSingleInstance first;
    ASSERT_EQ(first.Claim(), TSingleInstance::EClaim::First);
    // Waits up to 60 seconds per knock; an expired wait fails the assertion and the child ends
    // with a failure. Show knocks are read and ignored.
    for (;;) {
        ASSERT_EQ(WaitForSingleObject(reinterpret_cast<HANDLE>(first.WaitHandle()), 60000),
                  static_cast<DWORD>(WAIT_OBJECT_0));
        for (const Vorla::TKnock& knock : first.TakeKnocks())
            if (knock.Ask == Vorla::TKnock::EAsk::Quit) {
                Sleep(500); // ends a moment after it was asked, as the program does
                return;
            }
    }
}

TEST(WinSingleInstance, QuitIsWaitedOutOnTheRunningProcess) {
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring command =
        std::wstring(L"\"") + self + L"\" --gtest_filter=WinSingleInstance.RunUntilAskedToQuit";
    // The variable is inherited by the child and cleared at once, so this process never becomes
    // the running copy.
    SetEnvironmentVariableW(L"VORLA_SERVER_CHILD", L"1");
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    const BOOL started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0,
                                        nullptr, nullptr, &si, &pi);
    SetEnvironmentVariableW(L"VORLA_SERVER_CHILD", nullptr);
    ASSERT_TRUE(started);
    CloseHandle(pi.hThread);
    // Until the child's pipe is there (a Claim before would make this one the first).
    const std::wstring name = Wide(TSingleInstance().Address());
    // Polls up to 600 times (1 ms wait plus 50 ms sleep, about 30 seconds). The loop stops as soon
    // as the error is anything other than FILE_NOT_FOUND, which means the pipe exists even if it
    // is busy.
    for (int i = 0;
         i < 600 && !WaitNamedPipeW(name.c_str(), 1) && GetLastError() == ERROR_FILE_NOT_FOUND; ++i)
        Sleep(50);

    TSingleInstance shower;
    EXPECT_EQ(shower.Claim(), TSingleInstance::EClaim::Running);
    // A default Show knock leaves the child running, so a 300 ms wait for it to be gone returns
    // false.
    EXPECT_FALSE(shower.WaitUntilGone(300)) << "a copy asked to show goes on running";
    TSingleInstance quitter;
    EXPECT_EQ(quitter.Claim({Vorla::TKnock::EAsk::Quit, ""}), TSingleInstance::EClaim::Running);
    // After the Quit knock, WaitUntilGone must return true despite the child's 500 ms delay. The
    // process check below shows that it returns only once the process itself has ended.
    EXPECT_TRUE(quitter.WaitUntilGone(30000));
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, 0), static_cast<DWORD>(WAIT_OBJECT_0))
        << "gone means its process has ended";
    DWORD code = 1;
    GetExitCodeProcess(pi.hProcess, &code);
    // Exit 0 means the child's own run, including its wait for the Quit knock, passed.
    EXPECT_EQ(code, 0u);
    CloseHandle(pi.hProcess);
}
