// The system-wide key on Windows: RegisterHotKey for this thread; WM_HOTKEY then
// arrives in the thread's queue, where Qt hands it to the native event filters.
#include "Hotkey.h"

#include <QGuiApplication>

#include <windows.h>

namespace Vorla {

namespace {

constexpr int kHotkeyId = 0x5654; // any id of this program's own, 0x0000 to 0xBFFF

UINT VirtualKey(Qt::Key key) {
    if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9))
        return static_cast<UINT>(key); // the same codes
    if (key == Qt::Key_Space) return VK_SPACE;
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return VK_F1 + (key - Qt::Key_F1);
    return 0;
}

UINT Modifiers(Qt::KeyboardModifiers m) {
    UINT mods = MOD_NOREPEAT; // held down, it opens the box once
    if (m & Qt::ShiftModifier) mods |= MOD_SHIFT;
    if (m & Qt::ControlModifier) mods |= MOD_CONTROL;
    if (m & Qt::AltModifier) mods |= MOD_ALT;
    if (m & Qt::MetaModifier) mods |= MOD_WIN;
    return mods;
}

} // namespace

struct THotkey::TImpl {
    bool Registered = false;
};

THotkey::THotkey(std::function<void()> OnPressed)
    : FOnPressed(std::move(OnPressed)), FImpl(new TImpl) {
    qGuiApp->installNativeEventFilter(this);
}

THotkey::~THotkey() {
    qGuiApp->removeNativeEventFilter(this);
    Release();
    delete FImpl;
}

THotkey::EGrab THotkey::Grab(QKeyCombination Keys) {
    Release();
    const UINT key = VirtualKey(Keys.key());
    if (key == 0) return EGrab::Unsupported;
    if (!RegisterHotKey(nullptr, kHotkeyId, Modifiers(Keys.keyboardModifiers()), key))
        return GetLastError() == ERROR_HOTKEY_ALREADY_REGISTERED ? EGrab::Taken
                                                                 : EGrab::Unsupported;
    FImpl->Registered = true;
    return EGrab::Grabbed;
}

void THotkey::Release() {
    if (!FImpl->Registered) return;
    UnregisterHotKey(nullptr, kHotkeyId);
    FImpl->Registered = false;
}

bool THotkey::nativeEventFilter(const QByteArray& EventType, void* Message, qintptr* Result) {
    if (!FImpl->Registered || EventType != "windows_generic_MSG") return false;
    const MSG* msg = static_cast<const MSG*>(Message);
    if (msg->message != WM_HOTKEY || msg->wParam != static_cast<WPARAM>(kHotkeyId)) return false;
    if (Result != nullptr) *Result = 0;
    QMetaObject::invokeMethod(qGuiApp, FOnPressed, Qt::QueuedConnection);
    return true;
}

} // namespace Vorla
