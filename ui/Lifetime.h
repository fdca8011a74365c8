// How a command survives its own dialogs.
//
// Every modal dialog (QDialog::exec, QMessageBox, QInputDialog, the effort dialog) runs
// a nested event loop, and anything can happen inside it: the main window is resized and
// its cards are rebuilt, the list is reloaded, a tray command arrives, the active account
// is signed out, or the person chooses Quit. So a command that asks something:
//
//   1. copies what it needs before the first dialog: ids, titles, the account it acts
//      for; never a reference into a list or into the card that started it;
//   2. holds a TCommandScope for its whole run, so that no card (nor its menu) that may
//      have started it is freed while it is on the stack;
//   3. asks StillWanted() after every dialog returns, and stops quietly when it says no.
//
// After Quit no request may start: every window checks Quitting() before one.
#pragma once

#include "Vorla.Store.h"

#include <QPointer>
#include <QWidget>

#include <string>

namespace Vorla {

// The run is ending ("Quit", or the last way back to the window is gone).
void BeginQuit();
bool Quitting();
// Starts afresh, for another run in the same process (the tests run many).
void ForgetQuit();

// The account a command acts for: the user and the token it was started with.
struct TAccountKey {
    int32_t UserId = 0;
    std::string Token;
    bool operator==(const TAccountKey&) const = default;
};

// The store's active account, by who it is rather than where it stands in the list.
inline TAccountKey ActiveAccountKey(const TAccountStore& Store) {
    const TStoredAccount a = Store.ActiveAccount();
    return {a.UserId, a.Token};
}

// Counts the commands on the stack of one window. While the count is above zero, the
// window keeps the cards it retires instead of freeing them (see TfrmMain::ClearCards).
class TCommandScope {
public:
    TCommandScope(QWidget* Window, int& Depth, TAccountKey Account)
        : FWindow(Window), FDepth(Depth), FAccount(std::move(Account)) {
        ++FDepth;
    }
    ~TCommandScope() { --FDepth; }
    TCommandScope(const TCommandScope&) = delete;
    TCommandScope& operator=(const TCommandScope&) = delete;

    // True while the command should go on: the run is not ending, its window is still
    // there, and the active account is still the one it started for.
    bool StillWanted(const TAccountKey& Current) const {
        return !Quitting() && !FWindow.isNull() && Current == FAccount;
    }
    const TAccountKey& Account() const { return FAccount; }

private:
    QPointer<QWidget> FWindow;
    int& FDepth;
    const TAccountKey FAccount;
};

} // namespace Vorla
