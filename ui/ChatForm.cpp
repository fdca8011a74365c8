#include "ChatForm.h"

#include "Dialogs.h"
#include "Lifetime.h"
#include "ScreenFit.h"
#include "Theme.h"

#include <QScrollBar>

#include <algorithm>
#include <limits>
#include <utility>

namespace Vorla {

namespace {
constexpr int kPollMs = 5000;

// The fields that the window shows, and so the ones whose change it must show.
bool SameOnScreen(const TChatMessage& a, const TChatMessage& b) {
    return a.Mine == b.Mine && a.Author == b.Author && a.Body == b.Body;
}
bool SameOnScreen(const TChatPerson& a, const TChatPerson& b) {
    return a.Online == b.Online && a.IsYou == b.IsYou && a.Name == b.Name && a.IsHost == b.IsHost;
}
template <typename T> bool SameOnScreen(const std::vector<T>& a, const std::vector<T>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const T& x, const T& y) { return SameOnScreen(x, y); });
}

// One message in the memo: who, the text indented, and (joined with "\n") a blank line.
QString MessageText(const TChatMessage& m) {
    return (m.Mine ? QString("You") : Q(m.Author)) + "\n    " + Q(m.Body) + "\n";
}

QString MessagesText(const std::vector<TChatMessage>& messages, size_t from) {
    QStringList blocks;
    for (size_t i = from; i < messages.size(); ++i)
        blocks << MessageText(messages[i]);
    return blocks.join("\n");
}

} // namespace

TfrmChat::TfrmChat(QWidget* AOwner, const TVorlaApi& Api, const std::string& Token)
    : QDialog(AOwner), FApi(Api), FToken(Token) {
    BuildLayout();
}

void TfrmChat::BuildLayout() {
    setWindowTitle("Chat");
    // The messages take what height there is; below this they would be too few to follow.
    setMinimumSize(460, 360);
    StyleWindow(this);

    lblHeading = new QLabel("Chat", this);
    lblHeading->setGeometry(16, 14, 200, 28);
    SetHeadingFont(lblHeading, 16);
    lblRoom = PlainLabel(this);
    lblRoom->setGeometry(16, 42, 300, 16);
    SetBodyFont(lblRoom, 8, false);
    SetTextColor(lblRoom, clMuted);
    btnToggle = new QPushButton(this);
    btnToggle->setGeometry(250, 14, 90, 26);
    btnToggle->setAutoDefault(false);
    btnToggle->hide();
    connect(btnToggle, &QPushButton::clicked, this, &TfrmChat::ToggleClick);
    btnClose = new QPushButton("Close", this);
    btnClose->setGeometry(348, 14, 90, 26);
    btnClose->setAutoDefault(false);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
    lblPeople = PlainLabel(this);
    lblPeople->setGeometry(16, 66, 422, 34);
    lblPeople->setWordWrap(true);
    SetBodyFont(lblPeople, 8, true);
    SetTextColor(lblPeople, clSuccess);
    memMessages = new QPlainTextEdit(this);
    memMessages->setGeometry(16, 104, 422, 372);
    memMessages->setReadOnly(true);
    memMessages->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    memMessages->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    memMessages->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    memMessages->setFrameShape(QFrame::NoFrame);
    QPalette memo = memMessages->palette();
    memo.setColor(QPalette::Base, ToQColor(clCard));
    memMessages->setPalette(memo);
    lblNotice = PlainLabel(this);
    lblNotice->setGeometry(16, 480, 422, 16);
    SetBodyFont(lblNotice, 8, false);
    SetTextColor(lblNotice, clDanger);
    lblNotice->hide();
    edtMessage = new QLineEdit(this);
    edtMessage->setGeometry(16, 500, 330, 26);
    edtMessage->setPlaceholderText("Say something to the others");
    edtMessage->setMaxLength(std::numeric_limits<int>::max()); // no limit of its own
    btnSend = new QPushButton("Send", this);
    btnSend->setGeometry(354, 500, 84, 26);
    btnSend->setDefault(true);
    connect(btnSend, &QPushButton::clicked, this, &TfrmChat::SendClick);

    tmrPoll = new QTimer(this);
    tmrPoll->setInterval(kPollMs);
    connect(tmrPoll, &QTimer::timeout, this, &TfrmChat::RefreshRoom);
    tmrPoll->start();
    EscapeDoesNotClose(this);        // no cancel button
    EnterPressesFocusedButton(this); // Enter on a focused "Close" closes
    FitToScreen(this, QSize(460, 560), parentWidget());
    Relayout();
}

// The header stays at the top and the line to write in at the bottom; the messages
// fill what is between.
void TfrmChat::Relayout() {
    const int H = height();
    memMessages->setGeometry(16, 104, 422, H - 188);
    lblNotice->setGeometry(16, H - 80, 422, 16);
    edtMessage->setGeometry(16, H - 60, 330, 26);
    btnSend->setGeometry(354, H - 60, 84, 26);
}

void TfrmChat::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    Relayout();
}

void TfrmChat::ShowNotice(const QString& text) {
    lblNotice->setText(text);
    lblNotice->show();
}

void TfrmChat::RefreshRoom() {
    if (FBusy || Quitting()) return; // never a second request, and none once quitting
    FBusy = true;
    try {
        TChatRoom shown = std::exchange(FRoom, FApi.GetChat(FToken, 0));
        ShowRoom(FRendered ? &shown : nullptr, false);
    } catch (const std::exception& e) {
        // Once messages are on screen a failed poll is dropped; the next tick tries again.
        if (FRoom.Messages.empty()) ShowNotice(QString::fromUtf8(e.what()));
    }
    FBusy = false;
}

void TfrmChat::RenderRoom() {
    ShowRoom(nullptr, true);
}

void TfrmChat::ShowRoom(const TChatRoom* Shown, bool ToEnd) {
    if (!FRoom.Room.empty()) lblRoom->setText(Q(FRoom.Room));

    if (Shown == nullptr || !SameOnScreen(Shown->People, FRoom.People)) {
        QString people;
        int online = 0;
        for (const TChatPerson& p : FRoom.People) {
            if (p.Online) ++online;
            if (!people.isEmpty()) people += "   ";
            people += p.Online ? "● " : "○ ";
            people += p.IsYou ? QString("You") : Q(p.Name);
            if (p.IsHost) people += " (host)";
        }
        lblPeople->setText(people + "      " + QString::number(online) + " here now");
    }

    if (Shown == nullptr || !SameOnScreen(Shown->Messages, FRoom.Messages))
        ShowMessages(Shown != nullptr ? &Shown->Messages : nullptr, ToEnd);

    // A state a widget already has costs nothing to set again; an earlier error line
    // goes here once posting is possible.
    edtMessage->setEnabled(FRoom.CanPost);
    btnSend->setEnabled(FRoom.CanPost);
    btnToggle->setVisible(FRoom.IsHost);
    btnToggle->setText(FRoom.Open ? "Turn chat off" : "Turn chat on");
    if (!FRoom.CanPost)
        ShowNotice("The host has turned chat off. What was said stays readable.");
    else
        lblNotice->hide();
    FRendered = true;
}

void TfrmChat::ShowMessages(const std::vector<TChatMessage>* Shown, bool ToEnd) {
    QScrollBar* bar = memMessages->verticalScrollBar();
    const bool follow = Shown == nullptr || ToEnd || bar->value() >= bar->maximum();
    const int value = bar->value();
    QTextCursor reader = memMessages->textCursor();
    const int anchor = reader.anchor(), position = reader.position();

    const bool appended =
        Shown != nullptr && Shown->size() <= FRoom.Messages.size() &&
        std::equal(Shown->begin(), Shown->end(), FRoom.Messages.begin(),
                   [](const TChatMessage& a, const TChatMessage& b) { return SameOnScreen(a, b); });
    if (appended) {
        // Only the new messages are added; the reader's selection stays as it is.
        QTextCursor end(memMessages->document());
        end.movePosition(QTextCursor::End);
        end.insertText((Shown->empty() ? "" : "\n") + MessagesText(FRoom.Messages, Shown->size()));
    } else {
        memMessages->setUpdatesEnabled(false);
        memMessages->setPlainText(MessagesText(FRoom.Messages, 0));
        const int last = memMessages->document()->characterCount() - 1;
        reader.setPosition(std::min(anchor, last));
        reader.setPosition(std::min(position, last), QTextCursor::KeepAnchor);
        memMessages->setTextCursor(reader);
        bar->setValue(value);
        memMessages->setUpdatesEnabled(true);
    }
    if (follow) {
        // The newest message in view; the caret goes to the end unless text is selected.
        if (!memMessages->textCursor().hasSelection()) memMessages->moveCursor(QTextCursor::End);
        bar->setValue(bar->maximum());
    }
}

void TfrmChat::SendClick() {
    const QString text = TrimText(edtMessage->text());
    if (text.isEmpty() || FBusy || Quitting()) return;
    FBusy = true;
    try {
        TChatRoom shown = std::exchange(FRoom, FApi.PostChat(FToken, S(text), 0));
        edtMessage->clear();
        ShowRoom(FRendered ? &shown : nullptr, true); // the sender sees their message
    } catch (const std::exception& e) {
        ShowNotice(QString::fromUtf8(e.what())); // the text stays for another try
    }
    FBusy = false;
}

void TfrmChat::ToggleClick() {
    if (FBusy || Quitting()) return;
    FBusy = true;
    bool switched = false;
    try {
        FApi.SetChatEnabled(FToken, !FRoom.Open);
        switched = true;
    } catch (const std::exception& e) {
        ShowNotice(QString::fromUtf8(e.what()));
    }
    FBusy = false;
    if (switched) RefreshRoom();
}

void TfrmChat::Execute(QWidget* AOwner, const TVorlaApi& Api, const std::string& Token) {
    if (Quitting()) return;
    TfrmChat form(AOwner, Api, Token);
    form.RefreshRoom();
    form.exec();
}

} // namespace Vorla
