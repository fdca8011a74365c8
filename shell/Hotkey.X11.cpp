// The system-wide key on X11: a passive grab of the key on the root window, for
// every state of Caps Lock and Num Lock, so the key works whatever lights are on.
#include "Hotkey.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace Vorla {

namespace {

constexpr uint16_t kNumLock = XCB_MOD_MASK_2; // where every common layout puts it
constexpr uint16_t kLockStates[] = {0, XCB_MOD_MASK_LOCK, kNumLock, XCB_MOD_MASK_LOCK | kNumLock};
constexpr uint16_t kCounted =
    XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4;

// The X keysym of a key that Parse accepts.
uint32_t Keysym(Qt::Key key) {
    if (key >= Qt::Key_A && key <= Qt::Key_Z) return 'a' + (key - Qt::Key_A);
    if (key >= Qt::Key_0 && key <= Qt::Key_9) return '0' + (key - Qt::Key_0);
    if (key == Qt::Key_Space) return ' ';
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return 0xffbe + (key - Qt::Key_F1);
    return 0;
}

uint16_t Modifiers(Qt::KeyboardModifiers m) {
    uint16_t mask = 0;
    if (m & Qt::ShiftModifier) mask |= XCB_MOD_MASK_SHIFT;
    if (m & Qt::ControlModifier) mask |= XCB_MOD_MASK_CONTROL;
    if (m & Qt::AltModifier) mask |= XCB_MOD_MASK_1;
    if (m & Qt::MetaModifier) mask |= XCB_MOD_MASK_4;
    return mask;
}

// The first key code whose keys carry `keysym`, or 0.
xcb_keycode_t KeyCode(xcb_connection_t* c, uint32_t keysym) {
    const xcb_setup_t* setup = xcb_get_setup(c);
    const int count = setup->max_keycode - setup->min_keycode + 1;
    std::unique_ptr<xcb_get_keyboard_mapping_reply_t, decltype(&std::free)> map(
        xcb_get_keyboard_mapping_reply(
            c, xcb_get_keyboard_mapping(c, setup->min_keycode, static_cast<uint8_t>(count)),
            nullptr),
        &std::free);
    if (!map) return 0;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map.get());
    const int per = map->keysyms_per_keycode;
    for (int code = 0; code < count; ++code)
        for (int i = 0; i < per; ++i)
            if (syms[code * per + i] == keysym)
                return static_cast<xcb_keycode_t>(setup->min_keycode + code);
    return 0;
}

} // namespace

struct THotkey::TImpl {
    xcb_connection_t* Connection = nullptr;
    xcb_window_t Root = 0;
    xcb_keycode_t Code = 0;
    uint16_t Mask = 0;
};

THotkey::THotkey(std::function<void()> OnPressed)
    : FOnPressed(std::move(OnPressed)), FImpl(new TImpl) {
    // Only the xcb platform's own connection: the offscreen platform answers as X11 too.
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 == nullptr || QGuiApplication::platformName() != "xcb" || x11->connection() == nullptr)
        return; // Wayland, or no display at all
    FImpl->Connection = x11->connection();
    FImpl->Root = xcb_setup_roots_iterator(xcb_get_setup(FImpl->Connection)).data->root;
    qGuiApp->installNativeEventFilter(this);
}

THotkey::~THotkey() {
    if (FImpl->Connection != nullptr) qGuiApp->removeNativeEventFilter(this);
    Release();
    delete FImpl;
}

THotkey::EGrab THotkey::Grab(QKeyCombination Keys) {
    Release();
    xcb_connection_t* c = FImpl->Connection;
    if (c == nullptr) return EGrab::Unsupported;
    const xcb_keycode_t code = KeyCode(c, Keysym(Keys.key()));
    if (code == 0) return EGrab::Unsupported; // this keyboard has no such key
    const uint16_t mask = Modifiers(Keys.keyboardModifiers());
    std::vector<xcb_void_cookie_t> cookies;
    for (uint16_t lock : kLockStates)
        cookies.push_back(xcb_grab_key_checked(c, 1, FImpl->Root, mask | lock, code,
                                               XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    bool taken = false;
    for (xcb_void_cookie_t cookie : cookies)
        if (xcb_generic_error_t* error = xcb_request_check(c, cookie)) {
            taken = true; // BadAccess: another client grabbed it first
            std::free(error);
        }
    FImpl->Code = code;
    FImpl->Mask = mask;
    if (!taken) return EGrab::Grabbed;
    Release(); // none of it, rather than a key that works only with Num Lock on
    return EGrab::Taken;
}

void THotkey::Release() {
    if (FImpl->Connection == nullptr || FImpl->Code == 0) return;
    for (uint16_t lock : kLockStates)
        xcb_ungrab_key(FImpl->Connection, FImpl->Code, FImpl->Root, FImpl->Mask | lock);
    xcb_flush(FImpl->Connection);
    FImpl->Code = 0;
}

bool THotkey::nativeEventFilter(const QByteArray& EventType, void* Message, qintptr*) {
    if (FImpl->Code == 0 || EventType != "xcb_generic_event_t") return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(Message);
    if ((event->response_type & 0x7f) != XCB_KEY_PRESS) return false;
    const auto* press = static_cast<const xcb_key_press_event_t*>(Message);
    if (press->event != FImpl->Root || press->detail != FImpl->Code ||
        (press->state & kCounted) != FImpl->Mask)
        return false;
    // Opened once Qt is done with this event; Qt reads its time too, which the
    // window manager asks of an activation.
    QMetaObject::invokeMethod(qGuiApp, FOnPressed, Qt::QueuedConnection);
    return false;
}

} // namespace Vorla
