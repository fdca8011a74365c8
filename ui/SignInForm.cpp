/*
 * Signs a person in with either an e-mailed code or a password, and lists the accounts stored on
 * this PC so that one can be made active or signed out. Two flags steer the flow: FPasswordMode
 * selects the password path, and FCodeSent turns the secret field into the code field once a code
 * has been requested. PrimaryClick reads both to decide which service call to make, and
 * SwitchClick toggles the mode and resets the code step. Every change in what is shown is followed
 * by Relayout, which stacks the visible controls and sets the window's fixed height. Execute and
 * ManageAccounts run the same form modally and judge the outcome from the store afterwards.
 */
#include "SignInForm.h"

#include "Dialogs.h"
#include "Lifetime.h"
#include "ScreenFit.h"
#include "Theme.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QStyle>

namespace Vorla {

namespace {

// Blanks and control characters off both ends, then A to Z in lower case.
std::string CleanEmail(const QString& typed) {
    std::string email = S(TrimText(typed));
    for (char& c : email)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return email;
}

QLabel* Caption(QWidget* parent, const QString& text) {
    QLabel* l = PlainLabel(parent, text);
    SetBodyFont(l, 7, true);
    SetTextColor(l, clMuted);
    return l;
}

} // namespace

TfrmSignIn::TfrmSignIn(QWidget* AOwner, TAccountStore& AStore, const TVorlaApi& AApi)
    : QDialog(AOwner), FStore(AStore), FApi(AApi) {
    BuildLayout();
    RefreshAccounts();
    CentreOnScreen(AOwner);
}

// Centred on its owner's screen, also as the Accounts window: Qt would centre a dialog
// over its owner unless it has been placed.
void TfrmSignIn::CentreOnScreen(QWidget*) {
    // With Over null, FitToScreen still picks the screen through the dialog's parent widget, but
    // centres on that screen's available area rather than over the owner window.
    FitToScreen(this, size(), nullptr);
}

void TfrmSignIn::BuildLayout() {
    setWindowTitle("VorlaTodo");
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    StyleWindow(this);
    resize(420, 470);

    lblTitle = PlainLabel(this, "VorlaTodo");
    SetHeadingFont(lblTitle, 20);
    lblTagline = PlainLabel(this, "The todo list that comes to you. Sign in to run it from here.");
    SetBodyFont(lblTagline, 9, false);
    SetTextColor(lblTagline, clMuted);
    lblTagline->setWordWrap(true);
    lblEmail = Caption(this, "EMAIL");
    edtEmail = new QLineEdit(this);
    edtEmail->setPlaceholderText("you@example.com");
    lblSecret = Caption(this, "PASSWORD");
    lblSecret->hide();
    edtSecret = new QLineEdit(this);
    edtSecret->setEchoMode(QLineEdit::Password);
    // Masked with "*": the style's own password character is usually a bullet.
    edtSecret->setStyleSheet("lineedit-password-character: 42");
    edtSecret->hide();
    btnPrimary = new QPushButton("Email me a code", this);
    btnPrimary->setDefault(true); // Enter in either edit
    connect(btnPrimary, &QPushButton::clicked, this, &TfrmSignIn::PrimaryClick);
    btnSwitch = new QPushButton("I have a password", this);
    btnSwitch->setAutoDefault(false);
    connect(btnSwitch, &QPushButton::clicked, this, &TfrmSignIn::SwitchClick);
    lblStatus = PlainLabel(this);
    SetBodyFont(lblStatus, 8, false);
    lblStatus->setWordWrap(true);
    lblStatus->hide();
    lblOnThisPC = Caption(this, "ON THIS PC");
    lstAccounts = new QListWidget(this);
    btnUse = new QPushButton("Use this one", this);
    btnUse->setAutoDefault(false);
    connect(btnUse, &QPushButton::clicked, this, &TfrmSignIn::UseClick);
    btnSignOut = new QPushButton("Sign out", this);
    btnSignOut->setAutoDefault(false);
    connect(btnSignOut, &QPushButton::clicked, this, &TfrmSignIn::SignOutClick);
    btnClose = new QPushButton("Close", this);
    btnClose->setAutoDefault(false);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
    EnterPressesFocusedButton(this); // Enter on a focused "Sign out" signs out
}

// Stacks the visible controls from the top and fits the window around them.
void TfrmSignIn::Relayout() {
    // Painting is held off while the controls move one by one, and turned back on at the end.
    setUpdatesEnabled(false);
    const int W = width();
    int y = 20;
    auto place = [&](QWidget* w, int height, int gap) {
        // isHidden reports only an explicit hide, so this works before the window is first shown;
        // hidden controls take no room, and y advances only past visible ones.
        if (w->isHidden()) return;
        w->setGeometry(24, y, W - 48, height);
        y += height + gap;
    };
    place(lblTitle, 34, 2);
    place(lblTagline, 34, 18);
    place(lblEmail, 14, 4);
    place(edtEmail, 26, 12);
    place(lblSecret, 14, 4);
    place(edtSecret, 26, 12);
    place(btnPrimary, 32, 8);
    place(btnSwitch, 26, 12);
    place(lblStatus, 32, 12);
    // Set before placing it, so the caption takes room only when the store holds accounts.
    lblOnThisPC->setVisible(FStore.Count() > 0);
    place(lblOnThisPC, 14, 4);
    if (!lstAccounts->isHidden()) {
        place(lstAccounts, 74, 10);
        // The Use and Sign out buttons share one row with Close, so y is not advanced here; at
        // width 420, Close sits at x 296.
        btnUse->setGeometry(24, y, 110, 28);
        btnSignOut->setGeometry(142, y, 100, 28);
    }
    btnClose->setGeometry(W - 124, y, 100, 28);
    // With no accounts and the status hidden, the stack ends at y 242, so the window becomes 294
    // high.
    y += 28 + 24;
    setFixedSize(W, y);
    setUpdatesEnabled(true);
}

void TfrmSignIn::ShowStatus(const QString& Text, bool IsError) {
    lblStatus->setText(Text);
    lblStatus->setVisible(!Text.isEmpty());
    // Relayout runs after the visibility change because showing or hiding the status alters the
    // window height.
    Relayout();
    SetTextColor(lblStatus, IsError ? clDanger : clSuccess);
}

void TfrmSignIn::RefreshAccounts() {
    lstAccounts->setUpdatesEnabled(false);
    lstAccounts->clear();
    for (int32_t i = 0; i < FStore.Count(); ++i) {
        const TStoredAccount a = FStore.GetAccount(i);
        lstAccounts->addItem(Q(AccountDisplayName(a)) + "  ·  " + Q(a.Email));
    }
    lstAccounts->setUpdatesEnabled(true);
    // A negative ActiveIndex means no active account, and no row is made current.
    if (FStore.ActiveIndex >= 0) lstAccounts->setCurrentRow(FStore.ActiveIndex);
    const bool any = FStore.Count() > 0;
    lstAccounts->setVisible(any);
    btnUse->setVisible(any);
    btnSignOut->setVisible(any);
    Relayout();
}

void TfrmSignIn::ShowCodeStep() {
    FCodeSent = true;
    edtSecret->setEchoMode(QLineEdit::Normal);
    edtSecret->clear();
    lblSecret->setText("SIX-DIGIT CODE");
    btnPrimary->setText("Sign in");
}

void TfrmSignIn::PrimaryClick() {
    if (Quitting()) return; // no request once the run is ending
    const std::string email = CleanEmail(edtEmail->text());
    // The only check is that an '@' is present; the service judges the rest.
    if (email.find('@') == std::string::npos) {
        ShowStatus("That does not look like an email address.", true);
        return;
    }
    try {
        THourglass hourglass;
        TApiUser user;
        // FCodeSent is tested before FPasswordMode, so once a code has been sent the code path
        // wins.
        if (FCodeSent) {
            // The code is trimmed, while the password below is sent exactly as typed, so blanks
            // can belong to a password.
            const std::string token = FApi.VerifyCode(email, S(TrimText(edtSecret->text())), user);
            FStore.AddOrReplace(token, user);
            FChanged = true;
            // accept ends exec; FChanged makes ManageAccounts report a change even when the same
            // account was signed in again.
            accept();
        } else if (FPasswordMode) {
            const std::string token = FApi.PasswordSignIn(email, S(edtSecret->text()), user);
            FStore.AddOrReplace(token, user);
            FChanged = true;
            accept();
        } else {
            FApi.RequestCode(email);
            ShowCodeStep();
            edtSecret->show();
            lblSecret->show();
            Relayout();
            btnSwitch->setText("Use a different address");
            ShowStatus("Code sent to " + Q(email) + ". It lasts 15 minutes.", false);
            edtSecret->setFocus();
        }
    } catch (const EVorlaApi& e) {
        // The service wants the address verified first: the form falls back to the code path and
        // requests a code itself, ignoring any failure of that second request. The service's
        // message is shown as guidance rather than as an error.
        if (e.NeedsVerification()) {
            FPasswordMode = false;
            try {
                THourglass hourglass;
                FApi.RequestCode(email);
            } catch (const std::exception&) {
                // The service's own sentence below still tells what to do.
            }
            ShowCodeStep();
            ShowStatus(e.what(), false);
            // Focus moves only when the secret field is on screen.
            if (!edtSecret->isHidden()) edtSecret->setFocus();
        } else {
            ShowStatus(e.what(), true);
        }
    } catch (const std::exception& e) {
        ShowStatus(e.what(), true);
    }
    // Runs after every outcome, accepted or not, so the list reflects any account that was added.
    RefreshAccounts();
}

void TfrmSignIn::SwitchClick() {
    // Toggling clears FCodeSent, so a half-finished code step starts over. The echo mode goes back
    // to Password because ShowCodeStep switched it to Normal.
    FPasswordMode = !FPasswordMode;
    FCodeSent = false;
    edtSecret->setVisible(FPasswordMode);
    lblSecret->setVisible(FPasswordMode);
    edtSecret->setEchoMode(QLineEdit::Password);
    edtSecret->clear();
    if (FPasswordMode) lblSecret->setText("PASSWORD");
    Relayout();
    if (FPasswordMode) {
        btnPrimary->setText("Sign in");
        btnSwitch->setText("Email me a code instead");
        ShowStatus("Only works once this address has been verified with a code.", false);
        edtSecret->setFocus();
    } else {
        btnPrimary->setText("Email me a code");
        btnSwitch->setText("I have a password");
        ShowStatus("", false);
        edtEmail->setFocus();
    }
}

void TfrmSignIn::UseClick() {
    const int row = lstAccounts->currentRow();
    // Both a current row and a selected item are required; a current row without a selection does
    // nothing.
    if (row < 0 || lstAccounts->selectedItems().isEmpty()) return;
    try {
        FStore.SetActive(row);
    } catch (const std::exception& e) {
        // Active in memory all the same; the window stays so that the line can be read.
        ShowStatus(QString::fromUtf8(e.what()), true);
        return;
    }
    FChanged = true;
    accept();
}

void TfrmSignIn::SignOutClick() {
    const int row = lstAccounts->currentRow();
    if (row < 0 || lstAccounts->selectedItems().isEmpty() || Quitting()) return;
    try {
        // Logout runs first, while the row still holds the token; its failure does not stop the
        // local removal.
        FApi.Logout(FStore.GetAccount(row).Token);
    } catch (const std::exception&) {
        // Signed out on this PC all the same.
    }
    try {
        FStore.Remove(row);
    } catch (const std::exception& e) {
        // Gone from memory all the same; the list shows what is left.
        RefreshAccounts();
        ShowStatus(QString::fromUtf8(e.what()), true);
        return;
    }
    RefreshAccounts();
    ShowStatus("Signed out on this PC.", false);
}

// No key handling of its own: Esc does not close the window.
void TfrmSignIn::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        event->ignore();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool TfrmSignIn::Execute(QWidget* AOwner, TAccountStore& AStore, const TVorlaApi& AApi) {
    TfrmSignIn form(AOwner, AStore, AApi);
    form.setWindowTitle("VorlaTodo");
    form.exec();
    // The result comes from the store, not from exec, so closing with Close still returns true
    // when an account was already active.
    return AStore.HasActiveToken();
}

bool TfrmSignIn::ManageAccounts(QWidget* AOwner, TAccountStore& AStore, const TVorlaApi& AApi) {
    // The active account is compared by key before and after, so a list whose order changes while
    // the same account stays active does not count as a change.
    const TAccountKey before = ActiveAccountKey(AStore);
    TfrmSignIn form(AOwner, AStore, AApi);
    form.setWindowTitle("Accounts");
    form.exec();
    return ActiveAccountKey(AStore) != before || form.FChanged;
}

} // namespace Vorla
