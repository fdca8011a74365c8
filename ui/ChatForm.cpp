#include "ChatForm.h"

#include "Dialogs.h"
#include "Theme.h"

#include <QScrollBar>

namespace Vorla {

namespace {
constexpr int kPollMs = 5000;
} // namespace

TfrmChat::TfrmChat(QWidget* AOwner, const TVorlaApi& Api, const std::string& Token)
    : QDialog(AOwner), FApi(Api), FToken(Token) {
    BuildLayout();
}

void TfrmChat::BuildLayout() {
    setWindowTitle("Chat");
    resize(460, 560);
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
    btnSend = new QPushButton("Send", this);
    btnSend->setGeometry(354, 500, 84, 26);
    btnSend->setDefault(true);
    connect(btnSend, &QPushButton::clicked, this, &TfrmChat::SendClick);

    tmrPoll = new QTimer(this);
    tmrPoll->setInterval(kPollMs);
    connect(tmrPoll, &QTimer::timeout, this, &TfrmChat::RefreshRoom);
    tmrPoll->start();
}

void TfrmChat::ShowNotice(const QString& text) {
    lblNotice->setText(text);
    lblNotice->show();
}

void TfrmChat::RefreshRoom() {
    if (FBusy) return; // never a second request into a running one
    FBusy = true;
    try {
        FRoom = FApi.GetChat(FToken, 0);
        RenderRoom();
    } catch (const std::exception& e) {
        // Once messages are on screen a failed poll is dropped; the next tick tries again.
        if (FRoom.Messages.empty()) ShowNotice(QString::fromUtf8(e.what()));
    }
    FBusy = false;
}

void TfrmChat::RenderRoom() {
    if (!FRoom.Room.empty()) lblRoom->setText(Q(FRoom.Room));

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

    QStringList lines;
    for (const TChatMessage& m : FRoom.Messages) {
        lines << (m.Mine ? QString("You") : Q(m.Author));
        lines << "    " + Q(m.Body);
        lines << "";
    }
    memMessages->setUpdatesEnabled(false);
    memMessages->setPlainText(lines.join("\n"));
    memMessages->setUpdatesEnabled(true);
    memMessages->moveCursor(QTextCursor::End);
    memMessages->ensureCursorVisible();

    edtMessage->setEnabled(FRoom.CanPost);
    btnSend->setEnabled(FRoom.CanPost);
    btnToggle->setVisible(FRoom.IsHost);
    btnToggle->setText(FRoom.Open ? "Turn chat off" : "Turn chat on");
    if (!FRoom.CanPost)
        ShowNotice("The host has turned chat off. What was said stays readable.");
    else
        lblNotice->hide();
}

void TfrmChat::SendClick() {
    const QString text = TrimText(edtMessage->text());
    if (text.isEmpty() || FBusy) return;
    FBusy = true;
    try {
        FRoom = FApi.PostChat(FToken, S(text), 0);
        edtMessage->clear();
        RenderRoom();
    } catch (const std::exception& e) {
        ShowNotice(QString::fromUtf8(e.what())); // the text stays for another try
    }
    FBusy = false;
}

void TfrmChat::ToggleClick() {
    if (FBusy) return;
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
    TfrmChat form(AOwner, Api, Token);
    form.RefreshRoom();
    form.exec();
}

} // namespace Vorla
