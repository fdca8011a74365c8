// Small helpers the windows share: trimming what a person typed, the one-line
// question dialog with outside text kept plain, and the hourglass.
#pragma once

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QString>
#include <QWidget>

#include <string>

namespace Vorla {

// Without leading and trailing blanks and control characters.
QString TrimText(const QString& s);

inline QString Q(const std::string& s) {
    return QString::fromStdString(s);
}
inline std::string S(const QString& s) {
    return s.toStdString();
}

// The toolkit's one-line input dialog; false when cancelled (`answer` then holds
// what was typed all the same). The prompt may come from outside (an item's
// title), so it is shown exactly: no markup and no "&" taken as a mnemonic.
bool AskText(QWidget* parent, const QString& title, const QString& prompt, const QString& initial,
             QString& answer);

// Enter (or the keypad's Enter) on a focused button of Window presses that button.
// Qt leaves Enter on a button that is not the default to the dialog, which presses
// its default button instead. Enter in an edit still goes to the default button.
void EnterPressesFocusedButton(QWidget* Window);

// Esc does not close Dialog (for a window without a cancel button).
void EscapeDoesNotClose(QDialog* Dialog);

// A label for text that may come from outside: shown exactly, never as markup.
QLabel* PlainLabel(QWidget* parent, const QString& text = QString());

// The hourglass while a service call runs; the default cursor again on every path.
class THourglass {
public:
    THourglass() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~THourglass() { QApplication::restoreOverrideCursor(); }
    THourglass(const THourglass&) = delete;
    THourglass& operator=(const THourglass&) = delete;
};

} // namespace Vorla
