/*
 * Reads the hotkey text and turns it into a system-wide key that opens the quick-add box. Parse
 * accepts "none" or a single chord with Ctrl, Alt or Meta and a key both platform sides can name.
 * GrabQuickAddKey builds a THotkey whose press opens TfrmQuickAdd, and tells of a key another
 * program holds.
 */
#include "Hotkey.h"

#include "MainForm.h"
#include "QuickAddForm.h"

#include <QKeySequence>

#include <cstdio>

namespace Vorla {

namespace {

// The keys that both the X11 and the Windows side can name.
bool Nameable(Qt::Key key) {
    // The same set that the platform sides map to key codes, so a key accepted here has a code on
    // each.
    return (key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9) ||
           key == Qt::Key_Space || (key >= Qt::Key_F1 && key <= Qt::Key_F24);
}

} // namespace

std::optional<QKeyCombination> THotkey::Parse(const QString& Text, QString& Problem) {
    Problem.clear();
    const QString text = Text.trimmed();
    if (text.compare("none", Qt::CaseInsensitive) == 0) return std::nullopt;
    // PortableText reads the English names, such as "Ctrl", whatever the locale.
    const QKeySequence sequence = QKeySequence::fromString(text, QKeySequence::PortableText);
    const Qt::KeyboardModifiers needed = Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
    // A sequence of several chords, such as "Ctrl+A, B", is refused.
    if (sequence.count() == 1) {
        const QKeyCombination keys = sequence[0];
        // Any modifier other than Ctrl, Alt, Meta and Shift fails, while Shift is allowed only
        // alongside one of the three: "Ctrl+Shift+A" passes and "Shift+A" fails.
        const bool ownModifiers = (keys.keyboardModifiers() & ~(needed | Qt::ShiftModifier)) == 0;
        // Without Ctrl, Alt or the Windows key it would take a key from every program's typing.
        if ((keys.keyboardModifiers() & needed) && ownModifiers && Nameable(keys.key()))
            return keys;
    }
    Problem = "The key \"" + text +
              "\" cannot open the quick-add box. Give Ctrl, Alt or Meta (the Windows key) with a "
              "letter, a digit, Space or F1 to F24, such as " +
              kDefaultHotkey + ", or none.";
    return std::nullopt;
}

std::unique_ptr<THotkey> GrabQuickAddKey(const std::string& Keys, TfrmMain& Main,
                                         TAccountStore& Store) {
    QString problem;
    const std::optional<QKeyCombination> keys =
        THotkey::Parse(QString::fromStdString(Keys), problem);
    // Text that does not parse also gives null here, and its problem is dropped.
    if (!keys) return nullptr; // "none"
    // Main and Store are captured by reference, so both must outlive the returned key.
    auto hotkey = std::make_unique<THotkey>([&Main, &Store] { TfrmQuickAdd::Open(Main, Store); });
    // Unsupported, as on Wayland, is silent, and the key is still returned.
    if (hotkey->Grab(*keys) == THotkey::EGrab::Taken) {
        const QString text = "Another program uses " + QString::fromStdString(Keys) +
                             ", so it does not open VorlaTodo's quick-add box. Start VorlaTodo "
                             "with --hotkey to choose another key.";
        std::fprintf(stderr, "VorlaTodo: %s\n", text.toUtf8().constData());
        Main.ShowBalloon("Quick add key taken", text);
    }
    return hotkey;
}

} // namespace Vorla
