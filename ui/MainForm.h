// The main window: header, the cards of the open items, status line and add box;
// host of every item command and of the notification-area icon.
#pragma once

#include "ItemCard.h"
#include "Vorla.Api.h"
#include "Vorla.Store.h"

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QSystemTrayIcon>
#include <QWidget>

#include <vector>

namespace Vorla {

class TfrmMain : public QWidget, public TItemHost {
    Q_OBJECT
public:
    TfrmMain(QWidget* AOwner, TAccountStore& Store, const TVorlaApi& Api);
    ~TfrmMain() override;

    void LoadList();
    void ShowStatus(const QString& Text, bool IsError);
    std::string ActiveToken() const;
    void HandleError(const std::exception& E);

    // Item commands (sent by the cards).
    void CompleteItem(int32_t Id) override;
    void SnoozeItem(int32_t Id, const std::string& Duration) override;
    void AddEffort(const TTodoItem& Item) override;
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

    const TTodoItems& Items() const { return FItems; }
    const std::vector<TItemCard*>& Cards() const { return FCards; }
    QSystemTrayIcon* Tray() const { return FTray; }
    QMenu* TrayMenu() const { return FTrayMenu; }
    bool BalloonShown() const { return FBalloonShown; }
    // Whether a close can hide the window to the notification area.
    bool CanHideToTray() const;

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
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildLayout();
    void Relayout();
    void ClearCards();
    void RebuildCards();
    void UpdateTray();
    void AddTrayItem(const QString& Caption, void (TfrmMain::*Handler)());
    const TTodoItem* FindItem(int32_t Id) const;
    template <typename F> void Guarded(F&& action);

    const TVorlaApi& FApi;
    TAccountStore& FStore;
    TApiUser FUser;
    TTodoItems FItems;
    int32_t FOpenCount = 0;
    bool FLoading = false;
    std::vector<TItemCard*> FCards;
    QWidget* FCardPage = nullptr; // the scroll box's content
    std::string FDueText;
    bool FHasDue = false;
    QSystemTrayIcon* FTray = nullptr;
    QMenu* FTrayMenu = nullptr;
    bool FQuitting = false;
    bool FBalloonShown = false;
};

} // namespace Vorla
