// The sign-in window: an e-mailed code or a password, and the accounts on this PC.
#pragma once

#include "Vorla.Api.h"
#include "Vorla.Store.h"

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

namespace Vorla {

class TfrmSignIn : public QDialog {
    Q_OBJECT
public:
    TfrmSignIn(QWidget* AOwner, TAccountStore& AStore, const TVorlaApi& AApi);

    // At start-up: true when an account with a token is active afterwards.
    static bool Execute(QWidget* AOwner, TAccountStore& AStore, const TVorlaApi& AApi);
    // From the main window: true when another account is active now (by user and
    // token, not by place in the list), or a sign-in or "Use this one" happened.
    static bool ManageAccounts(QWidget* AOwner, TAccountStore& AStore, const TVorlaApi& AApi);

    QLabel* lblTitle = nullptr;
    QLabel* lblTagline = nullptr;
    QLabel* lblEmail = nullptr;
    QLineEdit* edtEmail = nullptr;
    QLabel* lblSecret = nullptr;
    QLineEdit* edtSecret = nullptr;
    QPushButton* btnPrimary = nullptr;
    QPushButton* btnSwitch = nullptr;
    QLabel* lblStatus = nullptr;
    QLabel* lblOnThisPC = nullptr;
    QListWidget* lstAccounts = nullptr;
    QPushButton* btnUse = nullptr;
    QPushButton* btnSignOut = nullptr;
    QPushButton* btnClose = nullptr;

    bool Changed() const { return FChanged; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void BuildLayout();
    void Relayout();
    void RefreshAccounts();
    void ShowStatus(const QString& Text, bool IsError);
    void PrimaryClick();
    void SwitchClick();
    void UseClick();
    void SignOutClick();
    void ShowCodeStep();
    void CentreOnScreen(QWidget* AOwner);

    TAccountStore& FStore;
    const TVorlaApi& FApi;
    bool FChanged = false;
    bool FPasswordMode = false;
    bool FCodeSent = false;
};

} // namespace Vorla
