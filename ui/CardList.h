// The cards of the open list in the main window's scroll box.
//
// A long list has cards only near the part in view: they are made as it scrolls and
// retired when it has scrolled far past them. This unit owns that: which items have a
// card, where each item's card stands on the page, and which card is current (has the
// keyboard's focus). As in Qt's item views, no hide, scroll or focus signal may run the
// pass that makes and retires cards while it is busy: a card that goes away hands the
// focus on first, on purpose, and a pass asked for meanwhile runs once the busy one ends.
#pragma once

#include "ItemCard.h"

#include <QObject>
#include <QScrollArea>

#include <optional>
#include <vector>

namespace Vorla {

class TCardList : public QObject {
    Q_OBJECT
public:
    // Items is the window's list; every change of it is followed by Reset.
    // CommandDepth counts the window's commands on the stack: while one runs, the cards
    // it may have started from are kept (see Lifetime.h).
    TCardList(const TTodoItems& Items, const int& CommandDepth);
    // Retires nothing: the cards are children of the page and go with it.
    ~TCardList() override = default;
    TCardList(const TCardList&) = delete;
    TCardList& operator=(const TCardList&) = delete;

    // Where the cards go and whom they report to. Tab goes from Before to the first card;
    // Fallback takes the focus when no card is left to take it.
    void Attach(QScrollArea* Box, TItemHost* Host, QWidget* Before, QWidget* Fallback);

    // The cards that exist, in list order: those of the items First() ... .
    const std::vector<TItemCard*>& Cards() const { return FCards; }
    size_t First() const { return FFirst; }
    // The item whose card has the focus, if one has.
    std::optional<size_t> Current() const;
    // The cards taken off while a command ran, kept until it ends.
    size_t RetiredCards() const { return FRetired.size(); }
    // The page's width: the box's, less the scroll bar when the list needs one.
    int PageWidth() const;

    // A new list: every old card goes, the scroll value stays (clamped to the new
    // height), and the focus goes to the card now at the place of the one that had it.
    void Reset();
    // Every card goes; the focus, if a card had it, goes to the fallback.
    void Clear();
    // Sizes the page for the whole list and the cards for the box's width.
    void Place();
    // Makes the cards near the view and retires those far from it.
    void Materialize();
    // Scrolls the card of item Index into view.
    void ScrollTo(size_t Index);
    // Frees the retired cards once no command is on the stack.
    void FreeRetired();

private:
    template <typename F> void Exclusive(F&& Work);
    void Lay();
    void Renew();
    void SizePage();
    void Pass();
    TItemCard* Make(size_t Index);
    void Retire(TItemCard* Card);
    void FocusNear(size_t Index);
    bool HasFocus(const QWidget* Card) const;
    int ViewHeight() const;

    const TTodoItems& FItems;
    const int& FCommandDepth;
    QScrollArea* FBox = nullptr;
    QWidget* FPage = nullptr;
    TItemHost* FHost = nullptr;
    QWidget* FBefore = nullptr;
    QWidget* FFallback = nullptr;
    std::vector<TItemCard*> FCards; // the cards of FItems[FFirst ...]
    size_t FFirst = 0;
    std::vector<int> FTops; // where each item's card starts on the page
    int FContentHeight = 8;
    int FCardWidth = -1; // the page width the cards were sized for
    std::vector<TItemCard*> FRetired;
    bool FBusy = false;  // a pass, a reset or a clear is running
    bool FAgain = false; // the view moved meanwhile: one more pass
    bool FStale = false; // the items changed meanwhile: a reset
};

} // namespace Vorla
