#include "Dialogs.h"

#include <QInputDialog>
#include <QLabel>

namespace Vorla {

QString TrimText(const QString& s) {
    qsizetype b = 0, e = s.size();
    while (b < e && s[b].unicode() <= ' ')
        ++b;
    while (e > b && s[e - 1].unicode() <= ' ')
        --e;
    return s.mid(b, e - b);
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
    for (QLabel* label : dialog.findChildren<QLabel*>())
        label->setTextFormat(Qt::PlainText);
    const bool ok = dialog.exec() == QDialog::Accepted;
    answer = dialog.textValue(); // what was typed, also when cancelled
    return ok;
}

} // namespace Vorla
