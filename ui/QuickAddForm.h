// The quick-add box: one line that a key opens from anywhere on the desktop.
// Enter files the item as the main window's "Add" does, and the person is back
// where they were.
#pragma once

#include "Lifetime.h"
#include "Vorla.Store.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace Vorla {

class TfrmMain;

class TfrmQuickAdd : public QWidget {
    Q_OBJECT
public:
    // Opens the box for the active account of `Main`. What must come first comes
    // forward instead: a question of the program that is open, or the sign-in when
    // nobody is signed in. After Quit nothing opens.
    static void Open(TfrmMain& Main, TAccountStore& Store);
    // The box that is open, if any.
    static TfrmQuickAdd* Current();

    QLabel* lblList = nullptr;
    QLineEdit* edtAdd = nullptr;
    QLabel* lblOutcome = nullptr;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    TfrmQuickAdd(TfrmMain& Main, TAccountStore& Store);
    void BuildLayout();
    void Relayout();
    void PlaceOnPointerScreen();
    void AddItem();
    void ShowList(const TStoredAccount& Account);
    void ShowOutcome(const QString& Text, bool IsError);

    QPointer<TfrmMain> FMain;
    TAccountStore& FStore;
    TAccountKey FAccount; // whose list the box adds to
    QString FListName;
    bool FAdded = false; // the item is filed; the box only shows so and closes
    QTimer* tmrClose = nullptr;
};

} // namespace Vorla
