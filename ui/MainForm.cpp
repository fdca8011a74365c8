#include "MainForm.h"

#include "ChatForm.h"
#include "Dialogs.h"
#include "DoneForm.h"
#include "ProgressForm.h"
#include "ScreenFit.h"
#include "SignInForm.h"
#include "Theme.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QKeyEvent>
#include <QMessageBox>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace Vorla {

TfrmMain::TfrmMain(QWidget* AOwner, TAccountStore& Store, const TVorlaApi& Api)
    : QWidget(AOwner), FApi(Api), FStore(Store) {
    BuildLayout();
}

// Retires nothing: hiding a focused card in a shown window would move the focus and
// scroll the box while the window goes. The cards go with their page.
TfrmMain::~TfrmMain() = default;

void TfrmMain::BuildLayout() {
    setWindowTitle("VorlaTodo");
    // Below this the header's buttons run into the list name and the add box shrinks away.
    setMinimumSize(400, 420);
    FitToScreen(this, QSize(460, 720), nullptr); // at the centre of the screen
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
    btnAdd->setDefault(true); // drawn as the default; Enter reaches it through keyPressEvent
    connect(btnAdd, &QPushButton::clicked, this, &TfrmMain::AddItem);
    EnterPressesFocusedButton(this); // Enter on a focused button presses that button
    // Tab goes from "Add" to the first card; the add box takes the focus when no card can.
    FCards.Attach(sbxCards, this, btnAdd, edtAdd);
    edtAdd->setFocus(); // the window opens ready to take a new item, not on a header button
    Relayout();
}

void TfrmMain::Relayout() {
    const int W = width(), H = height();
    pnlHeader->setGeometry(0, 0, W, 86);
    // The list name ends before the header's buttons instead of running under them.
    lblListName->setGeometry(16, 14, W - 264 - 8 - 16, 26);
    ShowListName();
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
    PlaceCards();
}

// A change of size moves and sizes the cards that are there; only a new list makes new ones.
void TfrmMain::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    Relayout();
}

// The cards themselves are TCardList's: these are its callers.
void TfrmMain::PlaceCards() {
    FCards.Place();
    lblEmpty->setGeometry(16, 24, FCards.PageWidth() - 32, 40);
}

void TfrmMain::MaterializeCards() {
    FCards.Materialize();
}

void TfrmMain::ClearCards() {
    FCards.Clear();
}

void TfrmMain::FreeRetiredCards() {
    FCards.FreeRetired();
}

// A new list: every card goes, the reader's place stays, and the cards in view are made.
void TfrmMain::RebuildCards() {
    lblEmpty->setVisible(FListLoaded && FItems.empty());
    FCards.Reset();
    lblEmpty->setGeometry(16, 24, FCards.PageWidth() - 32, 40);
}

void TfrmMain::ScrollToItem(int32_t Id) {
    for (size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i].Id == Id) return FCards.ScrollTo(i);
}

// The list name, shortened with "…" where it does not fit; the whole name is its tooltip.
void TfrmMain::ShowListName() {
    lblListName->setText(
        lblListName->fontMetrics().elidedText(FListTitle, Qt::ElideRight, lblListName->width()));
    lblListName->setToolTip(FListTitle.isEmpty() ? QString()
                                                 : "<p style='white-space:pre'>" +
                                                       FListTitle.toHtmlEscaped() + "</p>");
}

std::string TfrmMain::ActiveToken() const {
    return FStore.ActiveAccount().Token;
}

TAccountKey TfrmMain::ActiveKey() const {
    return ActiveAccountKey(FStore);
}

void TfrmMain::ShowStatus(const QString& Text, bool IsError) {
    lblStatus->setText(Text);
    lblStatus->setVisible(!Text.isEmpty());
    SetTextColor(lblStatus, IsError ? clDanger : clSuccess);
}

// A command's green line; it never hides the news that the device was signed out.
void TfrmMain::ShowConfirmation(const QString& Text) {
    if (!FSignedOut) ShowStatus(Text, false);
}

void TfrmMain::HandleError(const std::exception& E) {
    const auto* api = dynamic_cast<const EVorlaApi*>(&E);
    if (api != nullptr && api->IsUnauthorized()) return SignOutActive();
    ShowStatus(QString::fromUtf8(E.what()), true);
}

// The list on screen belongs to nobody now.
void TfrmMain::DropList() {
    ClearCards(); // the cards go before their items do
    FItems.clear();
    FUser = TApiUser{};
    FOpenCount = 0;
    FListLoaded = false;
    FListAccount = TAccountKey{};
    FListTitle.clear();
    ShowListName();
    lblWho->clear();
    lblCount->clear();
    btnChat->hide();
    RebuildCards();
    if (FTray != nullptr) UpdateTray(); // no count and no chat of a list that is gone
}

// The service no longer knows this device's token: the account leaves this PC, its list
// leaves the window, and the next account on this PC (if any) is shown instead.
void TfrmMain::SignOutActive() {
    const std::string gone = FStore.ActiveAccount().Email;
    QString saveProblem;
    try {
        FStore.Remove(FStore.ActiveIndex);
    } catch (const std::exception& e) {
        saveProblem = " " + QString::fromUtf8(e.what());
    }
    DropList();
    FSignedOut = false;
    if (FStore.HasActiveToken()) {
        LoadList();
        if (FSignedOut) return; // that account was signed out too, and said so
    }
    FSignedOut = true;
    ShowStatus("This device was signed out. Sign in again." + saveProblem, true);
    if (FTray == nullptr || !CanHideToTray()) return; // it stays in view, to sign in from here
    HideForSignOut(FStore.HasActiveToken()
                       ? "VorlaTodo signed " + Q(gone) + " out on this device. It shows " +
                             Q(AccountDisplayName(FStore.ActiveAccount())) + " now."
                       : QString("VorlaTodo was signed out on this device. Click the icon to "
                                 "sign in again."));
}

void TfrmMain::HideForSignOut(const QString& Balloon) {
    hide();
    FBalloonShown = true;
    FTray->showMessage("Signed out", Balloon, QSystemTrayIcon::NoIcon, 3000);
}

template <typename F> void TfrmMain::Guarded(F&& action) {
    try {
        action();
    } catch (const std::exception& e) {
        HandleError(e);
    }
}

template <typename F> void TfrmMain::RunCommand(F&& body) {
    // The sign-out line holds only for the command during which the sign-out happened.
    if (FCommandDepth == 0) FSignedOut = false;
    {
        TCommandScope scope(this, FCommandDepth, ActiveKey());
        if (!FListAccount.Token.empty() && FListAccount != scope.Account()) {
            // The active account changed behind the list's back: show its own list first.
            LoadList();
        } else {
            Guarded([&] { body(scope); });
        }
    }
    FreeRetiredCards();
}

bool TfrmMain::LoadList() {
    if (FLoading || Quitting()) return false; // a load requested during a load is dropped
    if (!FStore.HasActiveToken()) {
        DropList(); // nobody is signed in (the last account was signed out): no list to ask for
        return false;
    }
    FLoading = true;
    try {
        THourglass hourglass;
        LoadListSteps();
    } catch (const std::exception& e) {
        FLoading = false; // before the handler: a sign-out loads the next account's list
        HandleError(e);
        return false;
    }
    FLoading = false;
    return true;
}

void TfrmMain::LoadListSteps() {
    const TAccountKey account = ActiveKey();
    if (account != FListAccount && !FListAccount.Token.empty()) DropList();
    TApiUser user;
    int32_t count = 0;
    TTodoItems items = FApi.GetOpenTasks(account.Token, user, count);
    FUser = user;
    FOpenCount = count;
    FItems = std::move(items);
    FListAccount = account;
    FListLoaded = true;
    FListTitle = Q(FUser.ListTitle());
    ShowListName();
    lblWho->setText(FUser.ListName.empty() ? Q(FUser.Email)
                                           : Q(FUser.Name) + " · " + Q(FUser.Email));
    lblCount->setText(FUser.IsPro() ? QString("%1 open   ·   PRO").arg(FOpenCount)
                                    : QString("%1 open").arg(FOpenCount));
    try {
        btnChat->setVisible(FApi.GetChat(account.Token, 0).Exists);
    } catch (const std::exception&) {
        btnChat->hide(); // only the button goes; nothing is reported
    }
    RebuildCards();
    UpdateTray();
    ShowStatus(QString::fromUtf8(FStore.TakeNotice()), true); // empty unless a file was set aside
    // Last: a profile that cannot be saved is said in the status line; the list still shows.
    try {
        FStore.UpdateProfile(FStore.ActiveIndex, FUser);
    } catch (const std::exception& e) {
        ShowStatus(QString::fromUtf8(e.what()), true);
    }
}

// With no account left on this PC, the window offers the sign-in instead of a list.
bool TfrmMain::OfferSignIn() {
    if (FStore.HasActiveToken()) return true;
    if (!TfrmSignIn::ManageAccounts(this, FStore, FApi) || Quitting()) return false;
    return LoadList();
}

// Enter presses "Add", the window's default button (a focused button takes its own Enter).
void TfrmMain::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) return AddItem();
    QWidget::keyPressEvent(event);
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
    if (!OfferSignIn()) return;
    const std::string due = FHasDue ? FDueText : std::string();
    RunCommand([&](const TCommandScope& scope) {
        TTodoItem added;
        {
            THourglass hourglass;
            added = FApi.AddTask(scope.Account().Token, S(text), due);
        }
        edtAdd->clear();
        FHasDue = false;
        FDueText.clear();
        btnDue->setText("Due…");
        if (LoadList()) ScrollToItem(added.Id);
    });
}

bool TfrmMain::QuickAdd(const QString& Text, QString& Problem) {
    if (!FStore.HasActiveToken() || Quitting()) {
        Problem = "Nobody is signed in. Sign in to add it.";
        return false;
    }
    // The box acts for the active account; the window shows that account's list first.
    if (!FListAccount.Token.empty() && FListAccount != ActiveKey()) LoadList();
    bool added = false;
    RunCommand([&](const TCommandScope& scope) {
        {
            THourglass hourglass;
            FApi.AddTask(scope.Account().Token, S(Text), "");
        }
        added = true;
        LoadList();
    });
    // A failure was said in the status line (or the list shown was another account's).
    if (!added)
        Problem = !lblStatus->isHidden() && !lblStatus->text().isEmpty()
                      ? lblStatus->text()
                      : QString("The item was not added. Try again.");
    return added;
}

void TfrmMain::DueClick() {
    const QString suggestion = QDateTime::currentDateTime().addDays(1).toString("yyyy-MM-dd HH:mm");
    QString answer;
    if (!AskText(this, "Due date",
                 "When is it due?\r\nA date and time, or words like \"friday 9am\" or "
                 "\"tomorrow\".",
                 suggestion, answer)) {
        edtAdd->setFocus(Qt::OtherFocusReason); // Enter adds again, not asks again
        return;
    }
    answer = TrimText(answer);
    FHasDue = !answer.isEmpty();
    FDueText = S(answer);
    btnDue->setText(FHasDue ? EscapeAmpersands(answer) : QString("Due…"));
    edtAdd->setFocus(Qt::OtherFocusReason);
}

void TfrmMain::AccountsClick() {
    const bool changed = TfrmSignIn::ManageAccounts(this, FStore, FApi);
    if (Quitting()) return;
    if (changed || ActiveKey() != FListAccount) LoadList();
}

void TfrmMain::CrossedOffClick() {
    if (!OfferSignIn()) return;
    RunCommand([&](const TCommandScope& scope) {
        const std::vector<int32_t> putBack = TfrmDone::Execute(this, FApi, scope.Account().Token);
        // Items may have been put back: the last of them is brought into view.
        if (scope.StillWanted(ActiveKey()) && LoadList() && !putBack.empty())
            ScrollToItem(putBack.back());
    });
}

void TfrmMain::ChatClick() {
    if (!OfferSignIn()) return;
    RunCommand(
        [&](const TCommandScope& scope) { TfrmChat::Execute(this, FApi, scope.Account().Token); });
}

// ---- item commands ---------------------------------------------------------------------

const TTodoItem* TfrmMain::FindItem(int32_t Id) const {
    for (const TTodoItem& item : FItems)
        if (item.Id == Id) return &item;
    return nullptr;
}

// Every command below follows Lifetime.h: what it needs is copied (the id, the item,
// the account in its scope), and after each question it asks whether it should go on.

void TfrmMain::CompleteItem(int32_t Id) {
    RunCommand([&](const TCommandScope& scope) {
        FApi.CompleteTask(scope.Account().Token, Id);
        LoadList();
    });
}

void TfrmMain::SnoozeItem(int32_t Id, std::string Duration) {
    RunCommand([&](const TCommandScope& scope) {
        FApi.SnoozeTask(scope.Account().Token, Id, Duration);
        LoadList();
    });
}

void TfrmMain::AddEffort(TTodoItem Item) {
    RunCommand([&](const TCommandScope& scope) {
        std::string note;
        int blocks = 0;
        if (!TfrmProgress::Execute(this, Item.Title, note, blocks)) return;
        if (!scope.StillWanted(ActiveKey())) return;
        FApi.AddProgress(scope.Account().Token, Item.Id, note, blocks);
        LoadList();
        ShowConfirmation(blocks > 0 ? "Noted. It is still on the list."
                                    : "Noted work on it. It is still on the list.");
    });
}

void TfrmMain::EditItem(int32_t Id) {
    const TTodoItem* found = FindItem(Id);
    if (found == nullptr) return;
    const TTodoItem item = *found;
    RunCommand([&](const TCommandScope& scope) {
        QString title, note;
        if (!AskText(this, "Edit item", "What it says", Q(item.Title), title)) return;
        if (!scope.StillWanted(ActiveKey())) return;
        if (!AskText(this, "Edit item", "Note (optional)", Q(item.Notes), note))
            note = Q(item.Notes);
        if (!scope.StillWanted(ActiveKey())) return;
        FApi.UpdateTask(scope.Account().Token, Id, S(TrimText(title)), S(note), "", false);
        LoadList();
    });
}

void TfrmMain::AddToCalendar(int32_t Id) {
    // No request, so no sign-out can have happened in it.
    if (FindItem(Id) != nullptr)
        ShowStatus("Calendar files open from the email or the web for now.", false);
}

void TfrmMain::EmailCopy(int32_t Id) {
    RunCommand([&](const TCommandScope& scope) {
        QString address, note;
        if (!AskText(this, "Email a copy", "Send it to", "", address)) return;
        if (!scope.StillWanted(ActiveKey())) return;
        address = TrimText(address);
        if (address.isEmpty()) return;
        if (!AskText(this, "Email a copy", "A note to go with it (optional)", "", note)) return;
        if (!scope.StillWanted(ActiveKey())) return;
        FApi.CopyTask(scope.Account().Token, Id, S(address), S(note));
        ShowConfirmation("Sent a copy to " + address + ". They cannot change it.");
    });
}

void TfrmMain::DeleteItem(int32_t Id) {
    RunCommand([&](const TCommandScope& scope) {
        QMessageBox box(QMessageBox::Question, "Delete this item?",
                        "It will be gone from the list for good.",
                        QMessageBox::Yes | QMessageBox::Cancel, this);
        box.setTextFormat(Qt::PlainText);
        if (box.exec() != QMessageBox::Yes) return;
        if (!scope.StillWanted(ActiveKey())) return;
        FApi.DeleteTask(scope.Account().Token, Id);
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
        if ((modal != nullptr || FCommandDepth > 0) && Handler != &TfrmMain::QuitClick) {
            if (modal != nullptr) {
                modal->raise();
                modal->activateWindow();
            }
            return;
        }
        (this->*Handler)();
    });
}

void TfrmMain::UpdateTray() {
    if (FTray == nullptr) {
        FTrayMenu = new QMenu(this);
        FTray = new QSystemTrayIcon(ProgramIcon(), this); // the application's icon
        FTray->setToolTip("VorlaTodo");
        FTray->setContextMenu(FTrayMenu);
        connect(FTray, &QSystemTrayIcon::activated, this,
                [this](QSystemTrayIcon::ActivationReason reason) {
                    if (reason == QSystemTrayIcon::Trigger) ShowList();
                });
        FTray->show();
        if (!FPendingBalloon[0].isEmpty()) {
            const QString title = std::exchange(FPendingBalloon[0], QString());
            ShowBalloon(title, std::exchange(FPendingBalloon[1], QString()));
        }
    }
    FTrayMenu->clear();
    AddTrayItem("Show list", &TfrmMain::ShowList);
    AddTrayItem("Add an item…", &TfrmMain::AddAnItem);
    AddTrayItem("Crossed off", &TfrmMain::CrossedOffClick);
    if (!btnChat->isHidden()) AddTrayItem("Chat", &TfrmMain::ChatClick);
    AddTrayItem("-", nullptr);
    AddTrayItem("Quit", &TfrmMain::QuitClick);
    if (!FListLoaded)
        FTray->setToolTip("VorlaTodo"); // no list, so no count
    else
        FTray->setToolTip(FOpenCount == 1 ? QString("VorlaTodo — 1 open")
                                          : QString("VorlaTodo — %1 open").arg(FOpenCount));
}

void TfrmMain::ShowList() {
    show();
    setWindowState((windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized)));
    raise();
    activateWindow();
    // With nobody signed in, the sign-in is offered, unless a question is open already.
    auto free = [this] {
        return !FStore.HasActiveToken() && FCommandDepth == 0 && !Quitting() &&
               QApplication::activeModalWidget() == nullptr;
    };
    if (free())
        QTimer::singleShot(0, this, [this, free] {
            if (free() && isVisible()) OfferSignIn();
        });
}

void TfrmMain::ShowBalloon(const QString& Title, const QString& Text) {
    if (FTray == nullptr) {
        FPendingBalloon[0] = Title;
        FPendingBalloon[1] = Text;
        return;
    }
    FTray->showMessage(Title, Text, QSystemTrayIcon::NoIcon, 8000);
    FBalloons.append(Title);
}

void TfrmMain::AddAnItem() {
    ShowList();
    if (edtAdd->isEnabled()) edtAdd->setFocus();
}

void TfrmMain::QuitClick() {
    BeginQuit();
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
        BeginQuit();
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
