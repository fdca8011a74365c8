#include "MainForm.h"

#include "ChatForm.h"
#include "Dialogs.h"
#include "DoneForm.h"
#include "ProgressForm.h"
#include "SignInForm.h"
#include "Theme.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QKeyEvent>
#include <QMessageBox>
#include <QScreen>
#include <QScrollBar>

namespace Vorla {

TfrmMain::TfrmMain(QWidget* AOwner, TAccountStore& Store, const TVorlaApi& Api)
    : QWidget(AOwner), FApi(Api), FStore(Store) {
    BuildLayout();
}

TfrmMain::~TfrmMain() {
    ClearCards();
}

void TfrmMain::BuildLayout() {
    setWindowTitle("VorlaTodo");
    resize(460, 720);
    if (const QScreen* screen = QApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    StyleWindow(this);

    pnlHeader = new QWidget(this);
    SetBackground(pnlHeader, clPaper);
    lblListName = PlainLabel(pnlHeader);
    SetHeadingFont(lblListName, 17);
    lblWho = PlainLabel(pnlHeader);
    SetBodyFont(lblWho, 8, false);
    SetTextColor(lblWho, clMuted);
    lblCount = PlainLabel(pnlHeader);
    SetBodyFont(lblCount, 8, true);
    SetTextColor(lblCount, clAccent);
    btnCrossedOff = new QPushButton("Crossed off", pnlHeader);
    connect(btnCrossedOff, &QPushButton::clicked, this, &TfrmMain::CrossedOffClick);
    btnChat = new QPushButton("Chat", pnlHeader);
    btnChat->hide();
    connect(btnChat, &QPushButton::clicked, this, &TfrmMain::ChatClick);
    btnAccounts = new QPushButton("Accounts", pnlHeader);
    connect(btnAccounts, &QPushButton::clicked, this, &TfrmMain::AccountsClick);

    sbxCards = new QScrollArea(this);
    sbxCards->setFrameShape(QFrame::NoFrame);
    sbxCards->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    sbxCards->verticalScrollBar()->setTracking(true);
    SetBackground(sbxCards->viewport(), clPaper);
    FCardPage = new QWidget;
    SetBackground(FCardPage, clPaper);
    sbxCards->setWidget(FCardPage);
    lblEmpty = PlainLabel(FCardPage);
    lblEmpty->setText("Nothing open. Nothing will be emailed until you add something.");
    lblEmpty->setWordWrap(true);
    SetBodyFont(lblEmpty, 9, false);
    SetTextColor(lblEmpty, clMuted);
    lblEmpty->hide();

    lblStatus = PlainLabel(this);
    SetBodyFont(lblStatus, 8, false);
    SetTextColor(lblStatus, clMuted);
    lblStatus->hide();

    pnlAdd = new QWidget(this);
    SetBackground(pnlAdd, clCard);
    edtAdd = new QLineEdit(pnlAdd);
    edtAdd->setPlaceholderText("call the dentist tomorrow 9am");
    edtAdd->setFrame(false);
    SetBodyFont(edtAdd, 10, false);
    edtAdd->installEventFilter(this); // AddKeyDown
    btnDue = new QPushButton("Due…", pnlAdd);
    connect(btnDue, &QPushButton::clicked, this, &TfrmMain::DueClick);
    btnAdd = new QPushButton("Add", pnlAdd);
    btnAdd->setDefault(true);
    connect(btnAdd, &QPushButton::clicked, this, &TfrmMain::AddItem);
    Relayout();
}

void TfrmMain::Relayout() {
    const int W = width(), H = height();
    pnlHeader->setGeometry(0, 0, W, 86);
    lblListName->setGeometry(16, 14, W - 232, 26);
    lblWho->setGeometry(16, 40, W - 232, 18);
    lblCount->setGeometry(16, 62, 240, 16);
    btnAccounts->setGeometry(W - 100, 14, 84, 26);
    btnChat->setGeometry(W - 162, 14, 56, 26);
    btnCrossedOff->setGeometry(W - 264, 14, 96, 26);
    pnlAdd->setGeometry(16, H - 58, W - 32, 44);
    const int P = pnlAdd->width();
    edtAdd->setGeometry(12, 12, P - 190, 22);
    btnDue->setGeometry(P - 172, 8, 76, 28);
    btnAdd->setGeometry(P - 88, 8, 76, 28);
    lblStatus->setGeometry(16, H - 78, W - 32, 16);
    sbxCards->setGeometry(0, pnlHeader->height(), W, H - 170);
    const int S = sbxCards->width();
    lblEmpty->setGeometry(16, 24, S - 32, 40);
}

void TfrmMain::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    Relayout();
    RebuildCards();
}

void TfrmMain::ClearCards() {
    // A card may be inside its own event (a click, a menu command): it goes
    // once control is back in the event loop.
    for (TItemCard* card : FCards) {
        card->hide();
        card->deleteLater();
    }
    FCards.clear();
}

void TfrmMain::RebuildCards() {
    ClearCards();
    lblEmpty->setVisible(FItems.empty());
    const int S = sbxCards->width();
    int y = 8;
    for (const TTodoItem& item : FItems) {
        const int h = TItemCard::HeightFor(item);
        auto* card = new TItemCard(FCardPage, this, item);
        card->setGeometry(16, y, S - 36, h);
        card->show();
        FCards.push_back(card);
        y += h + 10;
    }
    FCardPage->resize(S, std::max(y, sbxCards->height()));
}

std::string TfrmMain::ActiveToken() const {
    return FStore.ActiveAccount().Token;
}

void TfrmMain::ShowStatus(const QString& Text, bool IsError) {
    lblStatus->setText(Text);
    lblStatus->setVisible(!Text.isEmpty());
    SetTextColor(lblStatus, IsError ? clDanger : clSuccess);
}

void TfrmMain::HandleError(const std::exception& E) {
    const auto* api = dynamic_cast<const EVorlaApi*>(&E);
    if (api != nullptr && api->IsUnauthorized()) {
        FStore.Remove(FStore.ActiveIndex);
        ShowStatus("This device was signed out. Sign in again.", true);
        // With an icon the window goes to the notification area. Without one
        // it stays in view, so that the person can sign in again from here.
        if (CanHideToTray()) close();
        return;
    }
    ShowStatus(QString::fromUtf8(E.what()), true);
}

template <typename F> void TfrmMain::Guarded(F&& action) {
    try {
        action();
    } catch (const std::exception& e) {
        HandleError(e);
    }
}

void TfrmMain::LoadList() {
    if (FLoading) return; // a load requested during a load is dropped
    FLoading = true;
    THourglass hourglass;
    Guarded([this] {
        FUser = TApiUser{};
        TTodoItems items = FApi.GetOpenTasks(ActiveToken(), FUser, FOpenCount);
        FItems = std::move(items);
        FStore.UpdateProfile(FStore.ActiveIndex, FUser);
        lblListName->setText(Q(FUser.ListTitle()));
        lblWho->setText(FUser.ListName.empty() ? Q(FUser.Email)
                                               : Q(FUser.Name) + " · " + Q(FUser.Email));
        lblCount->setText(FUser.IsPro() ? QString("%1 open   ·   PRO").arg(FOpenCount)
                                        : QString("%1 open").arg(FOpenCount));
        try {
            btnChat->setVisible(FApi.GetChat(ActiveToken(), 0).Exists);
        } catch (const std::exception&) {
            btnChat->hide(); // only the button goes; nothing is reported
        }
        RebuildCards();
        UpdateTray();
        ShowStatus("", false);
    });
    FLoading = false;
}

bool TfrmMain::eventFilter(QObject* watched, QEvent* event) {
    // AddKeyDown: Enter, whatever the shift state, adds the item and goes no further.
    if (watched == edtAdd && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            AddItem();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TfrmMain::AddItem() {
    const QString text = TrimText(edtAdd->text());
    if (text.isEmpty()) return;
    const std::string due = FHasDue ? FDueText : std::string();
    Guarded([&] {
        {
            THourglass hourglass;
            FApi.AddTask(ActiveToken(), S(text), due);
        }
        edtAdd->clear();
        FHasDue = false;
        FDueText.clear();
        btnDue->setText("Due…");
        LoadList();
    });
}

void TfrmMain::DueClick() {
    const QString suggestion = QDateTime::currentDateTime().addDays(1).toString("yyyy-MM-dd HH:mm");
    QString answer;
    if (!AskText(this, "Due date",
                 "When is it due?\r\nA date and time, or words like \"friday 9am\" or "
                 "\"tomorrow\".",
                 suggestion, answer))
        return;
    answer = TrimText(answer);
    FHasDue = !answer.isEmpty();
    FDueText = S(answer);
    btnDue->setText(FHasDue ? EscapeAmpersands(answer) : QString("Due…"));
}

void TfrmMain::AccountsClick() {
    if (TfrmSignIn::ManageAccounts(this, FStore, FApi)) LoadList();
}

void TfrmMain::CrossedOffClick() {
    TfrmDone::Execute(this, FApi, ActiveToken());
    LoadList(); // items may have been put back
}

void TfrmMain::ChatClick() {
    TfrmChat::Execute(this, FApi, ActiveToken());
}

// ---- item commands ---------------------------------------------------------------------

const TTodoItem* TfrmMain::FindItem(int32_t Id) const {
    for (const TTodoItem& item : FItems)
        if (item.Id == Id) return &item;
    return nullptr;
}

void TfrmMain::CompleteItem(int32_t Id) {
    Guarded([&] {
        FApi.CompleteTask(ActiveToken(), Id);
        LoadList();
    });
}

void TfrmMain::SnoozeItem(int32_t Id, const std::string& Duration) {
    Guarded([&] {
        FApi.SnoozeTask(ActiveToken(), Id, Duration);
        LoadList();
    });
}

void TfrmMain::AddEffort(const TTodoItem& Item) {
    std::string note;
    int blocks = 0;
    if (!TfrmProgress::Execute(this, Item.Title, note, blocks)) return;
    Guarded([&] {
        FApi.AddProgress(ActiveToken(), Item.Id, note, blocks);
        LoadList();
        ShowStatus(blocks > 0 ? "Noted. It is still on the list."
                              : "Noted work on it. It is still on the list.",
                   false);
    });
}

void TfrmMain::EditItem(int32_t Id) {
    const TTodoItem* found = FindItem(Id);
    if (found == nullptr) return;
    const TTodoItem item = *found;
    QString title, note;
    if (!AskText(this, "Edit item", "What it says", Q(item.Title), title)) return;
    if (!AskText(this, "Edit item", "Note (optional)", Q(item.Notes), note)) note = Q(item.Notes);
    Guarded([&] {
        FApi.UpdateTask(ActiveToken(), Id, S(TrimText(title)), S(note), "", false);
        LoadList();
    });
}

void TfrmMain::AddToCalendar(int32_t Id) {
    if (FindItem(Id) != nullptr)
        ShowStatus("Calendar files open from the email or the web for now.", false);
}

void TfrmMain::EmailCopy(int32_t Id) {
    QString address, note;
    if (!AskText(this, "Email a copy", "Send it to", "", address)) return;
    address = TrimText(address);
    if (address.isEmpty()) return;
    AskText(this, "Email a copy", "A note to go with it (optional)", "", note);
    Guarded([&] {
        FApi.CopyTask(ActiveToken(), Id, S(address), S(note));
        ShowStatus("Sent a copy to " + address + ". They cannot change it.", false);
    });
}

void TfrmMain::DeleteItem(int32_t Id) {
    QMessageBox box(QMessageBox::Question, "Delete this item?",
                    "It will be gone from the list for good.",
                    QMessageBox::Yes | QMessageBox::Cancel, this);
    box.setTextFormat(Qt::PlainText);
    if (box.exec() != QMessageBox::Yes) return;
    Guarded([&] {
        FApi.DeleteTask(ActiveToken(), Id);
        LoadList();
    });
}

// ---- notification area -----------------------------------------------------------------

void TfrmMain::AddTrayItem(const QString& Caption, void (TfrmMain::*Handler)()) {
    if (Caption == "-") {
        FTrayMenu->addSeparator();
        return;
    }
    QAction* a = FTrayMenu->addAction(Caption);
    connect(a, &QAction::triggered, this, [this, Handler] {
        // The icon's menu stays reachable while a question is open; a command
        // then only brings that question forward, so no second request starts
        // inside a running one. "Quit" always goes through.
        QWidget* modal = QApplication::activeModalWidget();
        if (modal != nullptr && Handler != &TfrmMain::QuitClick) {
            modal->raise();
            modal->activateWindow();
            return;
        }
        (this->*Handler)();
    });
}

void TfrmMain::UpdateTray() {
    if (FTray == nullptr) {
        FTrayMenu = new QMenu(this);
        FTray = new QSystemTrayIcon(ProgramIcon(), this);
        FTray->setToolTip("VorlaTodo");
        FTray->setContextMenu(FTrayMenu);
        connect(FTray, &QSystemTrayIcon::activated, this,
                [this](QSystemTrayIcon::ActivationReason reason) {
                    if (reason == QSystemTrayIcon::Trigger) ShowList();
                });
        FTray->show();
    }
    FTrayMenu->clear();
    AddTrayItem("Show list", &TfrmMain::ShowList);
    AddTrayItem("Add an item…", &TfrmMain::AddAnItem);
    AddTrayItem("Crossed off", &TfrmMain::CrossedOffClick);
    if (!btnChat->isHidden()) AddTrayItem("Chat", &TfrmMain::ChatClick);
    AddTrayItem("-", nullptr);
    AddTrayItem("Quit", &TfrmMain::QuitClick);
    FTray->setToolTip(FOpenCount == 1 ? QString("VorlaTodo — 1 open")
                                      : QString("VorlaTodo — %1 open").arg(FOpenCount));
}

void TfrmMain::ShowList() {
    show();
    setWindowState((windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized)));
    raise();
    activateWindow();
}

void TfrmMain::AddAnItem() {
    ShowList();
    if (edtAdd->isEnabled()) edtAdd->setFocus();
}

void TfrmMain::QuitClick() {
    FQuitting = true;
    close();
}

bool TfrmMain::CanHideToTray() const {
    return FTray != nullptr && QSystemTrayIcon::isSystemTrayAvailable();
}

void TfrmMain::closeEvent(QCloseEvent* event) {
    if (FQuitting || !CanHideToTray()) {
        // Quitting, or nothing would be left to bring the window back: the run ends.
        event->accept();
        if (FTray != nullptr) FTray->hide();
        QApplication::quit();
        return;
    }
    event->ignore();
    hide();
    if (!FBalloonShown) {
        FBalloonShown = true;
        FTray->showMessage("VorlaTodo is still here",
                           "The list is in the notification area. Right-click it to quit.",
                           QSystemTrayIcon::NoIcon, 3000);
    }
}

} // namespace Vorla
