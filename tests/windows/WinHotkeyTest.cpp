// The quick-add key on Windows: RegisterHotKey, and WM_HOTKEY through Qt's native
// event filter (run under Wine on Qt's offscreen platform).
#include "Hotkey.h"

#include <QCoreApplication>
#include <QTest>
#include <gtest/gtest.h>
#include <windows.h>

using Vorla::THotkey;

namespace {

QKeyCombination Keys(const char* text) {
    QString problem;
    return *THotkey::Parse(text, problem);
}

} // namespace

TEST(WinHotkey, AKeyAnotherProgramHoldsIsTakenAndAFreeOneIsOurs) {
    int pressed = 0;
    THotkey hotkey([&] { ++pressed; });

    // Another registration of Ctrl+Alt+F9 holds it first.
    ASSERT_TRUE(RegisterHotKey(nullptr, 1, MOD_CONTROL | MOD_ALT, VK_F9));
    EXPECT_EQ(hotkey.Grab(Keys("Ctrl+Alt+F9")), THotkey::EGrab::Taken);
    UnregisterHotKey(nullptr, 1);

    ASSERT_EQ(hotkey.Grab(Keys("Ctrl+Alt+F9")), THotkey::EGrab::Grabbed);
    // Now it is ours: a second registration of the same key is refused.
    EXPECT_FALSE(RegisterHotKey(nullptr, 2, MOD_CONTROL | MOD_ALT, VK_F9));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_HOTKEY_ALREADY_REGISTERED));

    // The key's message, as Windows posts it to this thread, opens the box once.
    const UINT_PTR id = 0x5654;
    ASSERT_TRUE(PostThreadMessageW(GetCurrentThreadId(), WM_HOTKEY, id,
                                   MAKELPARAM(MOD_CONTROL | MOD_ALT, VK_F9)));
    for (int i = 0; i < 100 && pressed == 0; ++i)
        QTest::qWait(10);
    EXPECT_EQ(pressed, 1);

    // Released, it is free for others again.
    hotkey.Release();
    EXPECT_TRUE(RegisterHotKey(nullptr, 3, MOD_CONTROL | MOD_ALT, VK_F9));
    UnregisterHotKey(nullptr, 3);
}
