#include "Dialogs.h"

#include <QDialog>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

namespace Vorla {

QString TrimText(const QString& s) {
    qsizetype b = 0, e = s.size();
    while (b < e && s[b].unicode() <= ' ')
        ++b;
    while (e > b && s[e - 1].unicode() <= ' ')
        --e;
    return s.mid(b, e - b);
}

namespace {

class TEnterPresses : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) return false;
        if (key->modifiers() & ~Qt::KeyboardModifiers(Qt::KeypadModifier)) return false;
        auto* button = qobject_cast<QPushButton*>(watched);
        if (button == nullptr || !button->isEnabled()) return false;
        button->click();
        return true;
    }
};

// Eats Esc, so that a dialog without a cancel button is not closed by it.
class TEscapeStays : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        return event->type() == QEvent::KeyPress &&
               static_cast<QKeyEvent*>(event)->matches(QKeySequence::Cancel);
    }
};

} // namespace

void EscapeDoesNotClose(QDialog* Dialog) {
    Dialog->installEventFilter(new TEscapeStays(Dialog));
}

void EnterPressesFocusedButton(QWidget* Window) {
    auto* filter = new TEnterPresses(Window);
    for (QPushButton* button : Window->findChildren<QPushButton*>())
        button->installEventFilter(filter);
}

QLabel* PlainLabel(QWidget* parent, const QString& text) {
    auto* l = new QLabel(parent);
    l->setTextFormat(Qt::PlainText);
    l->setText(text);
    return l;
}

bool AskText(QWidget* parent, const QString& title, const QString& prompt, const QString& initial,
             QString& answer) {
    QInputDialog dialog(parent);
    dialog.setWindowTitle(title);
    dialog.setInputMode(QInputDialog::TextInput);
    dialog.setLabelText(prompt);
    dialog.setTextValue(initial);
    // The dialog makes its label the edit's buddy when it lays itself out (asked for
    // its size here, so that this happens now), and a label with a buddy takes an "&"
    // as a mnemonic even in plain text: "Tom & Jerry" would lose its "&". Taking the
    // buddy away alone keeps the mnemonic drawing, so the text is set once more after.
    (void)dialog.sizeHint();
    for (QLabel* label : dialog.findChildren<QLabel*>()) {
        label->setTextFormat(Qt::PlainText);
        label->setText(QString());
        label->setBuddy(nullptr);
        label->setText(prompt);
    }
    const bool ok = dialog.exec() == QDialog::Accepted;
    answer = dialog.textValue(); // what was typed, also when cancelled
    return ok;
}

} // namespace Vorla
