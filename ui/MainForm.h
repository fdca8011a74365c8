// The main window: header, the cards of the open items, status line and add box;
// host of every item command and of the notification-area icon.
#pragma once

#include "CardList.h"
#include "ItemCard.h"
#include "Lifetime.h"
#include "Vorla.Api.h"
#include "Vorla.Store.h"

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QStringList>
#include <QSystemTrayIcon>
#include <QWidget>

#include <vector>

namespace Vorla {

class TfrmMain : public QWidget, public TItemHost {
    Q_OBJECT
public:
    TfrmMain(QWidget* AOwner, TAccountStore& Store, const TVorlaApi& Api);
    ~TfrmMain() override;

    // Loads the open list of the active account; true when it succeeded.
    bool LoadList();
    void ShowStatus(const QString& Text, bool IsError);
    std::string ActiveToken() const;
    void HandleError(const std::exception& E);

    // Item commands (sent by the cards).
    void CompleteItem(int32_t Id) override;
    void SnoozeItem(int32_t Id, std::string Duration) override;
    void AddEffort(TTodoItem Item) override;
    void EditItem(int32_t Id) override;
    void AddToCalendar(int32_t Id) override;
    void EmailCopy(int32_t Id) override;
    void DeleteItem(int32_t Id) override;

    // Header, add box and tray handlers.
    void AddItem();
    void DueClick();
    void AccountsClick();
    void CrossedOffClick();
    void ChatClick();
    void ShowList();
    void AddAnItem();
    void QuitClick();
    // The quick-add box's Enter: the same call as "Add", then the list reloads.
    // False with the sentence to show when the item was not added.
    bool QuickAdd(const QString& Text, QString& Problem);
    // A word from the tray's balloon, now or as soon as the icon is there.
    void ShowBalloon(const QString& Title, const QString& Text);
    // The titles of the balloons ShowBalloon has shown, in order.
    const QStringList& Balloons() const { return FBalloons; }

    const TTodoItems& Items() const { return FItems; }
    // The list name whole; lblListName shortens it where it does not fit.
    const QString& ListTitle() const { return FListTitle; }
    // The cards that exist: a long list has them only near the part in view.
    const std::vector<TItemCard*>& Cards() const { return FCards.Cards(); }
    QSystemTrayIcon* Tray() const { return FTray; }
    QMenu* TrayMenu() const { return FTrayMenu; }
    bool BalloonShown() const { return FBalloonShown; }
    // Whether a close can hide the window to the notification area.
    bool CanHideToTray() const;
    // The cards taken off the list while a command ran, kept until it ends.
    size_t RetiredCards() const { return FCards.RetiredCards(); }

    QWidget* pnlHeader = nullptr;
    QLabel* lblListName = nullptr;
    QLabel* lblWho = nullptr;
    QLabel* lblCount = nullptr;
    QPushButton* btnCrossedOff = nullptr;
    QPushButton* btnChat = nullptr;
    QPushButton* btnAccounts = nullptr;
    QScrollArea* sbxCards = nullptr;
    QLabel* lblEmpty = nullptr;
    QLabel* lblStatus = nullptr;
    QWidget* pnlAdd = nullptr;
    QLineEdit* edtAdd = nullptr;
    QPushButton* btnDue = nullptr;
    QPushButton* btnAdd = nullptr;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildLayout();
    void Relayout();
    void ClearCards();
    void FreeRetiredCards();
    void RebuildCards();
    void PlaceCards();
    void MaterializeCards();
    void ScrollToItem(int32_t Id);
    void ShowListName();
    void LoadListSteps();
    void DropList();
    void SignOutActive();
    void HideForSignOut(const QString& Balloon);
    bool OfferSignIn();
    void ShowConfirmation(const QString& Text);
    TAccountKey ActiveKey() const;
    void UpdateTray();
    void AddTrayItem(const QString& Caption, void (TfrmMain::*Handler)());
    const TTodoItem* FindItem(int32_t Id) const;
    template <typename F> void Guarded(F&& action);
    // Runs one command under the rule of Lifetime.h: `body` gets the command's scope.
    template <typename F> void RunCommand(F&& body);

    const TVorlaApi& FApi;
    TAccountStore& FStore;
    TApiUser FUser;
    TTodoItems FItems;
    int32_t FOpenCount = 0;
    bool FLoading = false;
    bool FListLoaded = false; // the shown list came from a load that succeeded
    bool FSignedOut = false;  // this command signed the device out; no confirmation hides it
    TAccountKey FListAccount; // whose list FItems is
    int FCommandDepth = 0;    // commands on the stack (see Lifetime.h)
    TCardList FCards{FItems, FCommandDepth}; // the cards of FItems near the view
    QWidget* FCardPage = nullptr;            // the scroll box's content
    QString FListTitle;                      // the list name, whole (the label may elide it)
    std::string FDueText;
    bool FHasDue = false;
    QSystemTrayIcon* FTray = nullptr;
    QMenu* FTrayMenu = nullptr;
    bool FQuitting = false;
    bool FBalloonShown = false;
    QString FPendingBalloon[2]; // title and text, until the icon is there
    QStringList FBalloons;
};

} // namespace Vorla
