#include "CardList.h"

#include <QScrollBar>

#include <algorithm>
#include <utility>

namespace Vorla {

TCardList::TCardList(const TTodoItems& Items, const int& CommandDepth)
    : FItems(Items), FCommandDepth(CommandDepth) {}

void TCardList::Attach(QScrollArea* Box, TItemHost* Host, QWidget* Before, QWidget* Fallback) {
    FBox = Box;
    FPage = Box->widget();
    FHost = Host;
    FBefore = Before;
    FFallback = Fallback;
    connect(Box->verticalScrollBar(), &QScrollBar::valueChanged, this, &TCardList::Materialize);
}

int TCardList::ViewHeight() const {
    return FBox->height() - 2 * FBox->frameWidth();
}

int TCardList::PageWidth() const {
    const int box = FBox->width() - 2 * FBox->frameWidth();
    if (FContentHeight <= ViewHeight()) return box;
    return box - FBox->verticalScrollBar()->sizeHint().width();
}

bool TCardList::HasFocus(const QWidget* Card) const {
    return Card->window()->focusWidget() == Card;
}

std::optional<size_t> TCardList::Current() const {
    for (size_t k = 0; k < FCards.size(); ++k)
        if (HasFocus(FCards[k])) return FFirst + k;
    return std::nullopt;
}

// One pass at a time. Whatever a pass sets off (a scroll, a hide, a change of focus)
// that asks for another is noted and run once this one has ended: a few rounds at most,
// so that a view that keeps moving cannot hold the loop.
template <typename F> void TCardList::Exclusive(F&& Work) {
    if (FBusy) {
        FAgain = true;
        return;
    }
    FBusy = true;
    Work();
    for (int round = 0; round < 4 && (FAgain || FStale); ++round) {
        FAgain = false;
        if (std::exchange(FStale, false)) {
            Renew();
        } else {
            SizePage();
            Pass();
        }
    }
    FBusy = false;
    FreeRetired();
}

// Where every item's card stands: one under the other, 10 pixels apart.
void TCardList::Lay() {
    FTops.resize(FItems.size());
    int y = 8;
    for (size_t i = 0; i < FItems.size(); ++i) {
        FTops[i] = y;
        y += TItemCard::HeightFor(FItems[i]) + 10;
    }
    FContentHeight = y;
    FCardWidth = -1;
}

void TCardList::Reset() {
    if (FBusy) {
        FStale = true; // asked for from inside a pass: it runs when the pass is over
        return;
    }
    Exclusive([this] { Renew(); });
}

void TCardList::Renew() {
    const std::optional<size_t> current = Current();
    std::vector<TItemCard*> old = std::exchange(FCards, {});
    FFirst = 0;
    Lay();
    SizePage(); // clamps the scroll value to the new height, never moves it otherwise
    Pass();
    if (current) FocusNear(*current);
    for (TItemCard* card : old)
        Retire(card);
}

void TCardList::Clear() {
    if (FBusy) {
        FStale = true;
        return;
    }
    Exclusive([this] {
        std::vector<TItemCard*> old = std::exchange(FCards, {});
        FFirst = 0;
        FTops.clear(); // nothing is made again until the next Reset
        for (TItemCard* card : old)
            Retire(card);
    });
}

void TCardList::SizePage() {
    const int S = PageWidth();
    FPage->resize(S, std::max(FContentHeight, ViewHeight()));
    if (S != FCardWidth) {
        FCardWidth = S;
        for (TItemCard* card : FCards)
            card->resize(S - 36, card->height());
    }
}

void TCardList::Place() {
    Exclusive([this] {
        SizePage();
        Pass();
    });
}

void TCardList::Materialize() {
    Exclusive([this] { Pass(); });
}

// The cards of the items that reach into two screens above and three below the view.
void TCardList::Pass() {
    if (FTops.size() != FItems.size()) return; // cleared, or the list changed: a reset follows
    const int view = std::max(ViewHeight(), 1);
    const int top = FBox->verticalScrollBar()->value();
    const int lo = top - 2 * view, hi = top + 3 * view;
    size_t a = std::upper_bound(FTops.begin(), FTops.end(), lo) - FTops.begin();
    if (a > 0) --a;
    while (a < FTops.size() && FTops[a] + TItemCard::HeightFor(FItems[a]) <= lo)
        ++a;
    const size_t b =
        std::max(a, size_t(std::lower_bound(FTops.begin(), FTops.end(), hi) - FTops.begin()));
    const size_t first = FFirst, last = FFirst + FCards.size();
    if (a == first && b == last) return;

    const std::optional<size_t> current = Current();
    std::vector<TItemCard*> old = std::exchange(FCards, {});
    FCards.reserve(b - a);
    for (size_t i = a; i < b; ++i) {
        if (i >= first && i < last) {
            FCards.push_back(old[i - first]);
            continue;
        }
        TItemCard* card = Make(i);
        // Tab walks the cards in list order, wherever they were made from.
        QWidget::setTabOrder(FCards.empty() ? FBefore : FCards.back(), card);
        FCards.push_back(card);
    }
    FFirst = a;
    if (current && (*current < a || *current >= b)) FocusNear(*current);
    for (size_t k = 0; k < old.size(); ++k)
        if (first + k < a || first + k >= b) Retire(old[k]);
}

TItemCard* TCardList::Make(size_t Index) {
    auto* card = new TItemCard(FPage, FHost, FItems[Index]);
    card->setGeometry(16, FTops[Index], FCardWidth - 36, TItemCard::HeightFor(FItems[Index]));
    card->show();
    return card;
}

// The focus goes, on purpose, to the card of the item at Index or else the nearest one
// that exists, and to the fallback when there is none. Nothing is scrolled for it.
void TCardList::FocusNear(size_t Index) {
    if (FCards.empty()) return FFallback->setFocus(Qt::OtherFocusReason);
    const size_t i = std::clamp(Index, FFirst, FFirst + FCards.size() - 1);
    FCards[i - FFirst]->setFocus(Qt::OtherFocusReason);
}

// Qt would move the focus of a hidden card to the next one in the chain and scroll the
// box to it; the focus has been handed on before, and this is the last guard.
void TCardList::Retire(TItemCard* Card) {
    if (HasFocus(Card)) FFallback->setFocus(Qt::OtherFocusReason);
    Card->hide();
    FRetired.push_back(Card);
}

// A retired card may be inside its own event (a click, a key, a menu command) or have
// started a command that now waits in a dialog: it goes only when no command is on the
// stack, and then once control is back in the event loop.
void TCardList::FreeRetired() {
    if (FCommandDepth > 0) return;
    for (TItemCard* card : FRetired)
        card->deleteLater();
    FRetired.clear();
}

void TCardList::ScrollTo(size_t Index) {
    if (Index >= FTops.size()) return;
    QScrollBar* bar = FBox->verticalScrollBar();
    const int view = FBox->viewport()->height();
    const int top = FTops[Index] - 8;
    const int bottom = FTops[Index] + TItemCard::HeightFor(FItems[Index]) + 8;
    if (top < bar->value())
        bar->setValue(top);
    else if (bottom > bar->value() + view)
        bar->setValue(std::min(top, bottom - view));
}

} // namespace Vorla
