// One copy per person and session over a named pipe, on Windows.
#include "SingleInstance.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

using Vorla::TSingleInstance;

TEST(WinSingleInstance, ALaterStartKnocksAndAGoneCopyLeavesNothing) {
    {
        TSingleInstance first;
        ASSERT_EQ(first.Claim(), TSingleInstance::EClaim::First);
        EXPECT_EQ(first.Address().rfind("\\\\.\\pipe\\VorlaTodo-S-", 0), 0u) << first.Address();
        const HANDLE ear = reinterpret_cast<HANDLE>(first.WaitHandle());
        EXPECT_EQ(WaitForSingleObject(ear, 0), static_cast<DWORD>(WAIT_TIMEOUT));
        EXPECT_TRUE(first.TakeKnocks().empty());

        for (int knock = 0; knock < 2; ++knock) {
            TSingleInstance later;
            EXPECT_EQ(later.Claim(), TSingleInstance::EClaim::Running) << knock;
            EXPECT_EQ(WaitForSingleObject(ear, 5000), static_cast<DWORD>(WAIT_OBJECT_0)) << knock;
            const std::vector<Vorla::TKnock> knocks = first.TakeKnocks();
            ASSERT_EQ(knocks.size(), 1u) << knock;
            EXPECT_EQ(knocks[0].Ask, Vorla::TKnock::EAsk::Show) << knock;
            EXPECT_EQ(WaitForSingleObject(ear, 0), static_cast<DWORD>(WAIT_TIMEOUT))
                << "listening again";
        }
    }
    TSingleInstance next;
    EXPECT_EQ(next.Claim(), TSingleInstance::EClaim::First) << "the pipe went with its copy";
}

// The later start as a process of its own: this program, run for the test below.
TEST(WinSingleInstance, KnockFromAnotherProcess) {
    if (GetEnvironmentVariableW(L"VORLA_KNOCK_CHILD", nullptr, 0) == 0)
        GTEST_SKIP() << "run by ASecondProcessKnocks";
    TSingleInstance later;
    EXPECT_EQ(later.Claim({Vorla::TKnock::EAsk::Add, "token-1"}), TSingleInstance::EClaim::Running);
}

TEST(WinSingleInstance, ASecondProcessKnocks) {
    TSingleInstance first;
    ASSERT_EQ(first.Claim(), TSingleInstance::EClaim::First);
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring command =
        std::wstring(L"\"") + self + L"\" --gtest_filter=WinSingleInstance.KnockFromAnotherProcess";
    SetEnvironmentVariableW(L"VORLA_KNOCK_CHILD", L"1");
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    const BOOL started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0,
                                        nullptr, nullptr, &si, &pi);
    SetEnvironmentVariableW(L"VORLA_KNOCK_CHILD", nullptr);
    ASSERT_TRUE(started);
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, 30000), static_cast<DWORD>(WAIT_OBJECT_0));
    DWORD code = 1;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    EXPECT_EQ(code, 0u) << "the second process found the first and ended well";
    EXPECT_EQ(WaitForSingleObject(reinterpret_cast<HANDLE>(first.WaitHandle()), 5000),
              static_cast<DWORD>(WAIT_OBJECT_0));
    const std::vector<Vorla::TKnock> knocks = first.TakeKnocks();
    ASSERT_EQ(knocks.size(), 1u);
    EXPECT_EQ(knocks[0], (Vorla::TKnock{Vorla::TKnock::EAsk::Add, "token-1"}));
}
