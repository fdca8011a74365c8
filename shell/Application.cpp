#include "Application.h"

#include "Theme.h"

#include <QApplication>
#include <QWidget>
#ifdef Q_OS_WIN
#include <QWinEventNotifier>
#else
#include <QSocketNotifier>
#endif
#ifdef VORLA_HAVE_XCB
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#endif

namespace Vorla {

#ifdef VORLA_HAVE_XCB
namespace {

xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return atom;
}

// The X server time at which the launcher started us: a startup id ends in
// "_TIME<number>" (the startup-notification convention); 0 when it does not.
uint32_t LaunchTime(const std::string& startupId) {
    const size_t at = startupId.rfind("_TIME");
    if (at == std::string::npos || at + 5 == startupId.size()) return 0;
    uint64_t time = 0;
    for (size_t i = at + 5; i < startupId.size(); ++i) {
        if (startupId[i] < '0' || startupId[i] > '9' || time > UINT32_MAX / 10) return 0;
        time = time * 10 + static_cast<uint64_t>(startupId[i] - '0');
    }
    return time <= UINT32_MAX ? static_cast<uint32_t>(time) : 0;
}

// Ends the launcher's feedback for the later start ("remove" in the startup-
// notification protocol), and asks the window manager to activate `window` with
// the time of the launch, which its focus-stealing prevention accepts.
void BringForwardOnX11(QWidget* window, const std::string& startupId) {
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    if (!c) return;
    const xcb_setup_t* setup = xcb_get_setup(c);
    const xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
    if (!screens.rem) return;
    const xcb_window_t root = screens.data->root;
    const auto own = static_cast<xcb_window_t>(window->winId());

    std::string message = "remove: ID=\"";
    for (char ch : startupId) {
        if (ch == '"' || ch == '\\') message += '\\';
        message += ch;
    }
    message += '"';
    message += '\0';
    const xcb_atom_t begin = Atom(c, "_NET_STARTUP_INFO_BEGIN");
    const xcb_atom_t more = Atom(c, "_NET_STARTUP_INFO");
    for (size_t sent = 0; sent < message.size(); sent += 20) {
        xcb_client_message_event_t ev{};
        ev.response_type = XCB_CLIENT_MESSAGE;
        ev.format = 8;
        ev.window = own;
        ev.type = sent == 0 ? begin : more;
        std::memcpy(ev.data.data8, message.data() + sent,
                    std::min<size_t>(20, message.size() - sent));
        xcb_send_event(c, 0, root, XCB_EVENT_MASK_PROPERTY_CHANGE,
                       reinterpret_cast<const char*>(&ev));
    }

    if (const uint32_t time = LaunchTime(startupId)) {
        xcb_client_message_event_t ev{};
        ev.response_type = XCB_CLIENT_MESSAGE;
        ev.format = 32;
        ev.window = own;
        ev.type = Atom(c, "_NET_ACTIVE_WINDOW");
        ev.data.data32[0] = 1; // asked by an application
        ev.data.data32[1] = time;
        xcb_send_event(c, 0, root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&ev));
    }
    xcb_flush(c);
}

} // namespace
#endif

void SetUpApplication() {
    // No display name: Qt would append it to every window's caption.
    QApplication::setApplicationName("VorlaTodo");
    // Ties the windows to the desktop entry: the launcher's icon and grouping.
    QGuiApplication::setDesktopFileName(kAppId);
    QApplication::setWindowIcon(ProgramIcon());
    QApplication::setQuitOnLastWindowClosed(false); // only "Quit" ends the run
    InstallFontSubstitutes();
    QApplication::setFont(BodyFont(10, false));
}

void WatchKnocks(TSingleInstance& instance, QObject* parent,
                 std::function<void(const TKnock&)> onKnock) {
    auto take = [&instance, onKnock = std::move(onKnock)] {
        for (const TKnock& knock : instance.TakeKnocks())
            onKnock(knock);
    };
#ifdef Q_OS_WIN
    auto* notifier =
        new QWinEventNotifier(reinterpret_cast<Qt::HANDLE>(instance.WaitHandle()), parent);
    QObject::connect(notifier, &QWinEventNotifier::activated, parent, take);
#else
    auto* notifier = new QSocketNotifier(static_cast<qintptr>(instance.WaitHandle()),
                                         QSocketNotifier::Read, parent);
    QObject::connect(notifier, &QSocketNotifier::activated, parent, take);
#endif
}

void BringForward(const std::string& activationToken, const std::function<QWidget*()>& show) {
    const QString platform = QGuiApplication::platformName();
    // Qt's Wayland windows take the token from the environment when they are
    // activated, and clear it once used.
    if (!activationToken.empty() && platform.startsWith("wayland"))
        qputenv("XDG_ACTIVATION_TOKEN", QByteArray::fromStdString(activationToken));
    QWidget* window = show();
#ifdef VORLA_HAVE_XCB
    if (!activationToken.empty() && window && platform == "xcb")
        BringForwardOnX11(window, activationToken);
#else
    (void)window;
#endif
}

} // namespace Vorla
