// A key that reaches this program from anywhere on the desktop: RegisterHotKey on
// Windows, a passive key grab on the X11 root window elsewhere. Wayland lets no
// program take keys; there the desktop's own shortcut runs "vorlatodo --add".
#pragma once

#include <QAbstractNativeEventFilter>
#include <QKeyCombination>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace Vorla {

class TfrmMain;
class TAccountStore;

// Ctrl+Alt+Space: free on stock Windows, GNOME, KDE and Xfce, and in the common
// office programs and browsers (see README).
constexpr char kDefaultHotkey[] = "Ctrl+Alt+Space";

class THotkey : public QAbstractNativeEventFilter {
public:
    enum class EGrab {
        Grabbed,    // the key now opens the box
        Taken,      // another program holds it
        Unsupported // no system-wide keys here (Wayland, or a key this cannot name)
    };

    explicit THotkey(std::function<void()> OnPressed);
    ~THotkey() override;
    THotkey(const THotkey&) = delete;
    THotkey& operator=(const THotkey&) = delete;

    // Takes `Keys` for this program, giving up whatever it held before.
    EGrab Grab(QKeyCombination Keys);
    void Release();

    // "Ctrl+Alt+Space", "Meta+Shift+A" (Meta is the Windows or Super key), or "none"
    // (nullopt with an empty Problem). A text that names no usable key gives nullopt
    // and a sentence in Problem.
    static std::optional<QKeyCombination> Parse(const QString& Text, QString& Problem);

    bool nativeEventFilter(const QByteArray& EventType, void* Message, qintptr* Result) override;

private:
    struct TImpl;
    std::function<void()> FOnPressed;
    TImpl* FImpl;
};

// The key that opens `Main`'s quick-add box ("none": no key). A key another
// program holds is said once, in the tray's balloon (and on stderr), and the
// program runs on without it.
std::unique_ptr<THotkey> GrabQuickAddKey(const std::string& Keys, TfrmMain& Main,
                                         TAccountStore& Store);

} // namespace Vorla
