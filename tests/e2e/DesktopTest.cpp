// What the desktop shows of the application, on a real X server (run inside
// tests/support/with-tray): window captions as the window manager reads them,
// and the application font that stock dialogs and menus take.
#include "Application.h"
#include "TestServer.h"
#include "Theme.h"

#include <QApplication>
#include <QFile>
#include <QFontInfo>
#include <QInputDialog>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace {

bool WaitUntil(const std::function<bool()>& done) {
    for (int i = 0; i < 200 && !done(); ++i)
        QTest::qWait(50);
    return done();
}

// The part of the meeting place's name that the display gives, as the program makes it.
std::string SessionPart() {
    std::string part;
    for (char c : qEnvironmentVariable("DISPLAY").toStdString())
        part += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return part.empty() ? "" : "-" + part;
}

// The caption that the X server holds for the window (_NET_WM_NAME).
QString PlatformTitle(QWidget& w) {
    QProcess p;
    p.start("xdotool", {"getwindowname", QString::number(w.winId())});
    p.waitForFinished(5000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// A line of the program's desktop entry, "" when it has none.
QString EntryValue(const QString& key) {
    QFile file(VORLA_DESKTOP_ENTRY);
    if (!file.open(QIODevice::ReadOnly)) return {};
    for (const QByteArray& line : file.readAll().split('\n'))
        if (line.startsWith(key.toUtf8() + "=")) return QString::fromUtf8(line.mid(key.size() + 1));
    return {};
}

xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr),
        &std::free);
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

// What other programs tell the window manager and the launchers: the client messages
// sent to the root window, as a launcher's feedback and the window manager see them.
struct TRootListener {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    std::string startupMessage; // the startup-notification message, put together
    std::string pending;
    xcb_window_t activated = XCB_NONE;
    uint32_t activationTime = 0;

    TRootListener() {
        const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(c);
    }
    ~TRootListener() { xcb_disconnect(c); }

    // Takes what arrived; true once `done` holds. The Qt side runs meanwhile.
    template <typename F> bool WaitFor(F done) {
        const xcb_atom_t begin = Atom(c, "_NET_STARTUP_INFO_BEGIN");
        const xcb_atom_t more = Atom(c, "_NET_STARTUP_INFO");
        const xcb_atom_t active = Atom(c, "_NET_ACTIVE_WINDOW");
        for (int i = 0; i < 200 && !done(); ++i) {
            while (xcb_generic_event_t* e = xcb_poll_for_event(c)) {
                if ((e->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                    const auto* m = reinterpret_cast<xcb_client_message_event_t*>(e);
                    if (m->type == begin) pending.clear();
                    if (m->type == begin || m->type == more) {
                        const char* bytes = reinterpret_cast<const char*>(m->data.data8);
                        const size_t n = strnlen(bytes, 20);
                        pending.append(bytes, n);
                        if (n < 20) startupMessage = pending;
                    } else if (m->type == active) {
                        activated = m->window;
                        activationTime = m->data.data32[1];
                    }
                }
                std::free(e);
            }
            if (!done()) QTest::qWait(50);
        }
        return done();
    }
};

} // namespace

// The window is tied to the desktop entry: Wayland's app id is the desktop file name,
// and X11's window class is what the entry's StartupWMClass names.
TEST(Desktop, TheWindowIsTiedToItsDesktopEntry) {
    Vorla::SetUpApplication();
    EXPECT_EQ(QGuiApplication::desktopFileName().toStdString() + ".desktop",
              std::filesystem::path(VORLA_DESKTOP_ENTRY).filename().string());
    EXPECT_EQ(QGuiApplication::desktopFileName().toStdString(), Vorla::kAppId);
    QWidget w;
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    QProcess p;
    p.start("xprop", {"-id", QString::number(w.winId()), "WM_CLASS"});
    ASSERT_TRUE(p.waitForFinished(5000));
    const QString wmClass = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    const QString expected = EntryValue("StartupWMClass");
    ASSERT_FALSE(expected.isEmpty());
    EXPECT_TRUE(wmClass.endsWith(", \"" + expected + "\"")) << wmClass.toStdString();
    EXPECT_EQ(EntryValue("StartupNotify"), "true") << "else launchers give no activation token";
}

// On X11 the token is a startup id: the launch's feedback is ended for it, and the window
// manager is asked to activate the window with the time of the launch.
TEST(Desktop, ALaterStartsStartupIdEndsItsLaunchAndActivatesTheWindow) {
    Vorla::SetUpApplication();
    TRootListener root;
    QWidget w;
    w.setWindowTitle("VorlaTodo");
    const std::string id = "vorla-test-\"7\"_TIME4242";
    Vorla::BringForward(id, [&w] {
        w.show();
        return &w;
    });
    ASSERT_TRUE(root.WaitFor([&] { return !root.startupMessage.empty() && root.activated; }));
    EXPECT_EQ(root.startupMessage, "remove: ID=\"vorla-test-\\\"7\\\"_TIME4242\"");
    EXPECT_EQ(root.activated, w.winId());
    EXPECT_EQ(root.activationTime, 4242u);
}

// The whole way: a second start of the program, launched with a startup id, knocks; the
// running copy (at its sign-in window) ends that launch and raises its window.
TEST(Desktop, TheRunningProgramUsesTheSecondStartsStartupId) {
    Vorla::Test::TTempDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VORLA_NO_ERROR_BOX", "1");
    env.insert("APPDATA", QString::fromStdString(home.Path()));
    env.insert("XDG_DATA_HOME", QString::fromStdString(home.Path()));
    const std::string runtime = Vorla::Test::RuntimeFolder(home.Path());
    env.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime));
    env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
    env.remove("XDG_ACTIVATION_TOKEN");
    env.remove("DESKTOP_STARTUP_ID");
    env.remove("QT_QPA_PLATFORM");
    const QStringList offline = {"--base-url", "http://127.0.0.1:9"};
    QProcess first;
    first.setProcessEnvironment(env);
    first.start(VORLA_PROGRAM, offline);
    ASSERT_TRUE(first.waitForStarted(10000));
    struct TStop {
        QProcess& p;
        ~TStop() {
            p.kill();
            p.waitForFinished(10000);
        }
    } stop{first};
    ASSERT_TRUE(WaitUntil(
        [&] { return std::filesystem::exists(runtime + "/VorlaTodo" + SessionPart() + ".sock"); }));

    TRootListener root;
    QProcess second;
    env.insert("DESKTOP_STARTUP_ID", "launcher-1-host-vorlatodo-0_TIME777");
    second.setProcessEnvironment(env);
    second.start(VORLA_PROGRAM, offline);
    ASSERT_TRUE(second.waitForFinished(20000));
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
    ASSERT_TRUE(root.WaitFor([&] { return !root.startupMessage.empty() && root.activated; }));
    EXPECT_EQ(root.startupMessage, "remove: ID=\"launcher-1-host-vorlatodo-0_TIME777\"");
    EXPECT_EQ(root.activationTime, 777u);
    EXPECT_EQ(first.state(), QProcess::Running);
}

TEST(Desktop, CaptionsAreExactlyTheWindowsOwn) {
    Vorla::SetUpApplication();
    for (const char* caption : {"VorlaTodo", "Chat", "Crossed off", "Accounts", "Add effort"}) {
        QWidget w;
        w.setWindowTitle(caption);
        w.resize(200, 100);
        w.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
        EXPECT_EQ(PlatformTitle(w).toStdString(), caption);
    }
}

TEST(Desktop, StockDialogsAndMenusUseTheThemesBodyFace) {
    Vorla::SetUpApplication();
    const QFont body = Vorla::BodyFont(10, false);
    EXPECT_EQ(QApplication::font().family(), body.family());
    EXPECT_EQ(QApplication::font().pointSize(), 10);
    const QString face = QFontInfo(body).family(); // what the theme's face resolves to
    QInputDialog ask;
    QMessageBox box(QMessageBox::Question, "Delete this item?", "It will be gone.",
                    QMessageBox::Yes | QMessageBox::Cancel);
    QMenu menu;
    for (QWidget* w : std::initializer_list<QWidget*>{&ask, &box, &menu})
        EXPECT_EQ(QFontInfo(w->font()).family(), face) << w->metaObject()->className();
    EXPECT_NE(face, QFontInfo(QFont("DejaVu Sans")).family()) << "not the system fallback";
}
