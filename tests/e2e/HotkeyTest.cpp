// The quick-add key for real: the program on an X server with a notification area
// (run inside tests/support/with-tray), driven with xdotool from another window.
#include "Hotkey.h"
#include "LocalService.h"
#include "MainForm.h"
#include "TestServer.h"
#include "UiHelpers.h"
#include "Vorla.Api.h"
#include "Vorla.Store.h"

#include <QGuiApplication>
#include <QProcess>
#include <QTest>
#include <QWidget>
#include <QtGui/qguiapplication_platform.h>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

using namespace Vorla;
using Vorla::Test::WaitUntil;

namespace {

QString Xdotool(const QStringList& args) {
    QProcess p;
    p.start("xdotool", args);
    p.waitForFinished(10000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// Whether a window with exactly this name is mapped.
bool Shown(const QString& name) {
    return !Xdotool({"search", "--onlyvisible", "--name", "^" + name + "$"}).isEmpty();
}

// Another program's window, focused: where the person is working.
struct TElsewhere : QWidget {
    TElsewhere() {
        setWindowTitle("Elsewhere");
        setGeometry(40, 60, 300, 200);
        show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(this));
    }
    void Focus() { Xdotool({"windowfocus", "--sync", QString::number(winId())}); }
};

// The program with its own accounts folder and meeting place, signed in as Ann.
class HotkeyProgram : public ::testing::Test {
protected:
    Vorla::Test::TTempDir home;
    Vorla::Test::TRunningService service;
    std::unique_ptr<TVorlaApi> api;
    std::string token;
    QProcess program;

    void SetUp() override {
        setenv("APPDATA", home.Path().c_str(), 1);
        setenv("XDG_DATA_HOME", home.Path().c_str(), 1);
        setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
        const std::string runtime = Vorla::Test::RuntimeFolder(home.Path());
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        api = std::make_unique<TVorlaApi>(service.BaseUrl());
        TAccountStore store;
        TApiUser user;
        token = api->PasswordSignIn("ann@vorla.test", Vorla::Test::kDemoPassword, user);
        store.AddOrReplace(token, user);
    }
    void TearDown() override {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished(10000);
        }
    }

    QStringList Args(QStringList more = {}) const {
        return QStringList{"--base-url", QString::fromStdString(service.BaseUrl())} + more;
    }
    void Start(QStringList more = {}) {
        program.start(VORLA_PROGRAM, Args(more));
        ASSERT_TRUE(program.waitForStarted(10000));
        ASSERT_TRUE(WaitUntil([] { return Shown("VorlaTodo"); })) << "the main window";
    }
    bool HasItem(const std::string& title, bool withDue) {
        TApiUser user;
        int32_t count = 0;
        for (const TTodoItem& i : api->GetOpenTasks(token, user, count))
            if (i.Title == title) return !withDue || !i.DueAt.empty();
        return false;
    }
    int Run(QStringList args) {
        QProcess p;
        p.start(VORLA_PROGRAM, args);
        return p.waitForFinished(20000) ? p.exitCode() : -1;
    }
};

constexpr char kBox[] = "VorlaTodo quick add";

} // namespace

TEST_F(HotkeyProgram, TheKeyFromAnotherWindowOpensTheBoxWhichFilesTheItem) {
    Start();
    TElsewhere elsewhere;
    elsewhere.Focus();
    Xdotool({"key", "ctrl+alt+space"});
    ASSERT_TRUE(WaitUntil([] { return Shown(kBox); })) << "the key opened the box";
    Xdotool({"type", "--delay", "20", "call the dentist tomorrow 9am"});
    Xdotool({"key", "Return"});
    EXPECT_TRUE(WaitUntil([&] { return HasItem("call the dentist", true); }))
        << "with its due time";
    EXPECT_TRUE(WaitUntil([] { return !Shown(kBox); })) << "and the box closed";

    // Esc: gone, with nothing sent.
    elsewhere.Focus();
    Xdotool({"key", "ctrl+alt+space"});
    ASSERT_TRUE(WaitUntil([] { return Shown(kBox); }));
    Xdotool({"type", "--delay", "20", "never mind"});
    Xdotool({"key", "Escape"});
    EXPECT_TRUE(WaitUntil([] { return !Shown(kBox); }));

    // A second start with --add opens the box in the running copy and ends.
    EXPECT_EQ(Run(Args({"--add"})), 0);
    ASSERT_TRUE(WaitUntil([] { return Shown(kBox); })) << "--add reached the running copy";
    Xdotool({"key", "Escape"});
    EXPECT_TRUE(WaitUntil([] { return !Shown(kBox); }));
    EXPECT_FALSE(HasItem("never mind", false));

    EXPECT_EQ(Run({"--quit"}), 0);
    EXPECT_TRUE(program.waitForFinished(10000));
    EXPECT_EQ(program.exitCode(), 0);
}

// Another program holds the key: the program says so once and runs on without it;
// --add still opens the box.
TEST_F(HotkeyProgram, AKeyTakenByAnotherProgramIsSaidAndTheProgramRunsOn) {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    ASSERT_NE(x11, nullptr);
    // The other program: a connection of its own that grabs the key first.
    xcb_connection_t* other = xcb_connect(nullptr, nullptr);
    ASSERT_EQ(xcb_connection_has_error(other), 0);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(other)).data->root;
    const xcb_keycode_t space = 65; // Xvfb's default keymap
    const uint16_t locks[] = {0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2,
                              XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};
    for (uint16_t lock : locks)
        xcb_grab_key(other, 1, root, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | lock, space,
                     XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    std::free(xcb_get_input_focus_reply(other, xcb_get_input_focus(other), nullptr)); // in place

    // This process is another client too: the key is taken for it as well.
    THotkey mine([] {});
    QString problem;
    EXPECT_EQ(mine.Grab(*THotkey::Parse(kDefaultHotkey, problem)), THotkey::EGrab::Taken);

    Start();
    QByteArray said;
    EXPECT_TRUE(WaitUntil([&] {
        said += program.readAllStandardError();
        return said.contains("Another program uses Ctrl+Alt+Space");
    })) << "said";
    QTest::qWait(1000);
    EXPECT_EQ(program.state(), QProcess::Running) << "and runs on";
    EXPECT_EQ(Run(Args({"--add"})), 0);
    EXPECT_TRUE(WaitUntil([] { return Shown(kBox); })) << "--add works without the key";
    Xdotool({"key", "Escape"});
    xcb_disconnect(other);
    EXPECT_EQ(Run({"--quit"}), 0);
}
