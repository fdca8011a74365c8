// The painted card of one open item, with its check mark and its "···" menu.
#pragma once

#include "Vorla.Models.h"

#include <QMenu>
#include <QWidget>

namespace Vorla {

// What a card asks of the window that shows it (the main window).
class TItemHost {
public:
    virtual ~TItemHost() = default;
    virtual void CompleteItem(int32_t Id) = 0;
    virtual void SnoozeItem(int32_t Id, std::string Duration) = 0;
    // By value: the card that sends it may be rebuilt while the command asks its question.
    virtual void AddEffort(TTodoItem Item) = 0;
    virtual void EditItem(int32_t Id) = 0;
    virtual void AddToCalendar(int32_t Id) = 0;
    virtual void EmailCopy(int32_t Id) = 0;
    virtual void DeleteItem(int32_t Id) = 0;
};

class TItemCard : public QWidget {
    Q_OBJECT
public:
    TItemCard(QWidget* AOwner, TItemHost* AHost, const TTodoItem& AItem);

    static int HeightFor(const TTodoItem& Item);

    // The hit areas in the card's own pixels; right and bottom are exclusive.
    static QRect CheckRect() { return QRect(8, 10, 32, 32); }
    QRect MenuRect() const { return QRect(width() - 36, 8, 32, 32); }

    const TTodoItem& Item() const { return FItem; }
    // The item's menu, built the first time it is needed.
    QMenu* Menu();
    // The focus ring shows whenever the card has the focus (only the keyboard gives it).
    bool ShowsFocusRing() const { return hasFocus(); }

protected:
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void BuildMenu();
    void OpenMenuAtMark();
    void FocusNeighbour(bool Below);
    void ScrollIntoView();
    void PaintBadges(QPainter& p, int x);
    void PaintEffort(QPainter& p);
    QString Describe() const;

    const TTodoItem FItem;
    TItemHost* const FHost;
    QMenu* FMenu = nullptr;
};

} // namespace Vorla
