/*
 * A self-painted card for one to-do item: check circle, title, number and code, badges, effort
 * line, note and a menu mark. The card never changes the item; clicks on CheckRect or MenuRect,
 * keys and menu entries all call the TItemHost it was given, mostly with the item's id. The menu
 * is built on first use. HeightFor gives the height the layout should assign, which must leave
 * room for the rows that paintEvent places relative to the bottom edge. Focus comes only by Tab or
 * the arrow keys, which step between sibling cards by vertical position and scroll the focused
 * card into its enclosing scroll area.
 */
#include "ItemCard.h"

#include "Theme.h"

#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QToolTip>

namespace Vorla {

namespace {

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

// Only a to z become capitals: accented letters stay as the service wrote them.
QString UpperAscii(const std::string& s) {
    // The loop works on bytes: the bytes of a multi-byte UTF-8 character lie outside 'a' to 'z',
    // so they pass through unchanged.
    std::string out = s;
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return Q(out);
}

QString EffortWords(const TTodoItem& i) {
    // One update shows the label alone; otherwise the count follows, e.g. label "2h" with 3
    // updates gives "2h · 3 updates".
    if (i.ProgressCount == 1) return Q(i.ProgressLabel);
    return Q(i.ProgressLabel) + " · " + QString::number(i.ProgressCount) + " updates";
}

} // namespace

TItemCard::TItemCard(QWidget* AOwner, TItemHost* AHost, const TTodoItem& AItem)
    : QWidget(AOwner), FItem(AItem), FHost(AHost) {
    setMouseTracking(true);
    // Tab reaches the card; a click does not take the focus, so the mouse sees no change.
    setFocusPolicy(Qt::TabFocus);
    setAccessibleName(Q(FItem.Title));
    setAccessibleDescription(Describe());
}

QMenu* TItemCard::Menu() {
    // Built lazily, so a card whose menu is never opened never creates one.
    if (FMenu == nullptr) BuildMenu();
    return FMenu;
}

int TItemCard::HeightFor(const TTodoItem& Item) {
    // Base 58; a second row of due, urgent or calendar badges gives 74; a note adds 18 and
    // progress adds 20. Example: a due item with a note and progress is 74 + 18 + 20 = 112.
    int h = 58;
    if (!Item.DueLabel.empty() || Item.Urgent || Item.InCalendar) h = 74;
    if (!Item.Notes.empty()) h += 18;
    if (Item.ProgressCount > 0) h += 20;
    return h;
}

void TItemCard::BuildMenu() {
    FMenu = new QMenu(this);
    // Most entries capture the id at build time; "Add Effort…" passes the card's item itself.
    const int32_t id = FItem.Id;
    auto add = [this](const QString& caption, auto handler) {
        QAction* a = FMenu->addAction(caption);
        connect(a, &QAction::triggered, this, handler);
    };
    add("Done", [this, id] { FHost->CompleteItem(id); });
    add("Snooze a day", [this, id] { FHost->SnoozeItem(id, "1d"); });
    add("Add Effort…", [this] { FHost->AddEffort(FItem); });
    add("Edit…", [this, id] { FHost->EditItem(id); });
    // The menu is built once, so whether this entry appears is decided when the menu is first
    // opened.
    if (!FItem.DueAt.empty()) add("Add to calendar", [this, id] { FHost->AddToCalendar(id); });
    add("Email a copy to…", [this, id] { FHost->EmailCopy(id); });
    FMenu->addSeparator();
    add("Delete", [this, id] { FHost->DeleteItem(id); });
}

void TItemCard::mousePressEvent(QMouseEvent* event) {
    // Only a left press acts; MenuRect is tested before CheckRect, so a point in both opens the
    // menu.
    QWidget::mousePressEvent(event);
    if (event->button() != Qt::LeftButton) return;
    const QPoint pt = event->position().toPoint();
    if (MenuRect().contains(pt)) {
        OpenMenuAtMark();
    } else if (CheckRect().contains(pt)) {
        FHost->CompleteItem(FItem.Id);
    }
}

// The second press of a double-click is not a press: the first one may already have
// rebuilt the list, and another item may now lie under the pointer.
void TItemCard::mouseDoubleClickEvent(QMouseEvent* event) {
    // Accepted and ignored, so the second press neither completes nor opens anything.
    event->accept();
}

void TItemCard::OpenMenuAtMark() {
    // Opens just below the mark's bottom-left corner; both the keyboard and a click on the mark
    // use this place.
    Menu()->popup(mapToGlobal(QPoint(MenuRect().left(), MenuRect().bottom() + 1)));
}

// The keyboard: Space marks the item done, the Menu key or Shift+F10 opens its menu at
// the mark, Delete asks to delete it; the arrows move between cards like Tab.
void TItemCard::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    // Only an unmodified Space or Delete acts; every other key goes to the base class, so Tab
    // still moves focus.
    if (key == Qt::Key_Space && event->modifiers() == Qt::NoModifier) {
        FHost->CompleteItem(FItem.Id);
    } else if (key == Qt::Key_Menu ||
               (key == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier)) {
        OpenMenuAtMark();
    } else if (key == Qt::Key_Delete && event->modifiers() == Qt::NoModifier) {
        FHost->DeleteItem(FItem.Id);
    } else if (key == Qt::Key_Down || key == Qt::Key_Right) {
        FocusNeighbour(true);
    } else if (key == Qt::Key_Up || key == Qt::Key_Left) {
        FocusNeighbour(false);
    } else {
        return QWidget::keyPressEvent(event);
    }
}

// The nearest card below (or above) this one takes the focus and is scrolled into view;
// at either end of the list the focus stays.
void TItemCard::FocusNeighbour(bool Below) {
    TItemCard* best = nullptr;
    // Only visible direct siblings count. The sign of dy drops cards on the wrong side, and the
    // smallest distance wins; example: with cards at y 0, 80 and 160 and this at 80, Down picks
    // 160 and Up picks 0.
    for (TItemCard* card : parentWidget()->findChildren<TItemCard*>(Qt::FindDirectChildrenOnly)) {
        if (card == this || card->isHidden()) continue;
        const int dy = card->y() - y();
        if ((Below ? dy <= 0 : dy >= 0)) continue;
        if (best == nullptr || std::abs(dy) < std::abs(best->y() - y())) best = card;
    }
    if (best == nullptr) return;
    // The tab reason makes this card's focusInEvent scroll it into view.
    best->setFocus(Qt::TabFocusReason); // and it scrolls itself into view
}

// A card that Tab reaches from outside the list is brought into view as well.
void TItemCard::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    // Repaints so the focus ring appears; focusOutEvent repaints to remove it.
    update();
    if (event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason)
        ScrollIntoView();
}

void TItemCard::ScrollIntoView() {
    // The first scroll-area ancestor scrolls with an 8-pixel vertical margin; with none, nothing
    // happens.
    for (QWidget* w = parentWidget(); w != nullptr; w = w->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(w))
            return area->ensureWidgetVisible(this, 0, 8);
}

void TItemCard::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    update();
}

// The whole title and note, which the painting cuts at the card's edge.
bool TItemCard::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        // Title and note are HTML-escaped, so outside text shows literally in the rich-text tip,
        // and pre-wrap keeps its spaces and line breaks.
        QString tip = Q(FItem.Title).toHtmlEscaped();
        if (!FItem.Notes.empty()) tip += "<br>" + Q(FItem.Notes).toHtmlEscaped();
        QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(),
                           "<p style='white-space:pre-wrap'>" + tip + "</p>", this);
        return true;
    }
    return QWidget::event(event);
}

void TItemCard::mouseMoveEvent(QMouseEvent* event) {
    QWidget::mouseMoveEvent(event);
    const QPoint pt = event->position().toPoint();
    const bool hot = CheckRect().contains(pt) || MenuRect().contains(pt);
    // The hand appears exactly over the two areas that a left press acts on.
    setCursor(hot ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void TItemCard::contextMenuEvent(QContextMenuEvent* event) {
    // A menu opened by keyboard appears at the mark; one opened by mouse appears at the pointer.
    if (event->reason() == QContextMenuEvent::Keyboard) return OpenMenuAtMark();
    Menu()->popup(event->globalPos());
}

void TItemCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const int W = width(), H = height();

    // 1. Background, red-tinted when overdue.
    const TColor fill = FItem.Overdue ? Blend(clDanger, clCard, 0.94) : clCard;
    const TColor border = FItem.Overdue ? Blend(clDanger, clCard, 0.72) : clLine;
    FillRoundRect(p, QRect(0, 0, W, H), 10, fill, border);

    // 2. Check mark: an empty 20-pixel circle inset 6 pixels in CheckRect.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(ToQColor(clMuted), 1));
    // Half-pixel coordinates put the 1-pixel antialiased stroke on pixel centres, so the circle
    // stays sharp.
    p.drawEllipse(QRectF(14.5, 16.5, 19, 19));

    // 3. Title.
    SetBodyFont(p, 10, FItem.Urgent);
    p.setPen(ToQColor(clInk));
    TextOutAt(p, 46, 14, Q(FItem.Title));

    // 4. Number, 5. code.
    SetBodyFont(p, 7, true);
    p.setPen(ToQColor(clMuted));
    const QString number = "#" + QString::number(FItem.Ref);
    TextOutAt(p, 46, 36, number);
    // x moves past the number plus an 8-pixel gap, then past the code; afterwards the bold 7-point
    // font is restored.
    int x = 46 + TextWidth(p, number) + 8;
    if (!FItem.Code.empty()) {
        SetBodyFont(p, 7, false);
        p.setPen(ToQColor(Blend(clMuted, clPaper, 0.45)));
        TextOutAt(p, x, 36, Q(FItem.Code));
        x += TextWidth(p, Q(FItem.Code)) + 8;
        SetBodyFont(p, 7, true);
    }

    // 6. Badges, 7. effort line, 8. note.
    PaintBadges(p, x);
    // The effort line and note are placed from the bottom edge, which is why HeightFor adds room
    // for each.
    if (FItem.HasProgress()) PaintEffort(p);
    if (!FItem.Notes.empty()) {
        SetBodyFont(p, 8, false);
        p.setPen(ToQColor(clMuted));
        TextOutAt(p, 46, H - 24, Q(FItem.Notes));
    }

    // 9. The menu mark.
    SetBodyFont(p, 10, true);
    p.setPen(ToQColor(clMuted));
    // Drawn inside MenuRect, the same area that the press and move handlers test.
    TextOutAt(p, MenuRect().left() + 4, MenuRect().top() + 8, "···");

    // The keyboard's focus ring, inside the border.
    if (ShowsFocusRing()) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(ToQColor(clAccent), 2));
        p.drawRoundedRect(QRectF(2, 2, W - 4, H - 4), 8, 8);
    }
}

void TItemCard::PaintBadges(QPainter& p, int x) {
    // Each pill is drawn at the current x and then moves x by its advance; the calendar pill
    // advances 0 because nothing follows it. Example: a due text 40 wide gives a 56-wide pill and
    // moves x by 62, or a 116-wide "OVERDUE · " pill that moves x by 122.
    auto pill = [&](int width, TColor colour, const QString& text, int advance) {
        DrawPill(p, QRect(x, 34, width, 16), colour, text);
        x += advance;
    };
    if (FItem.LongTerm) pill(74, clAccent, "LONG TERM", 80);
    if (!FItem.DueLabel.empty()) {
        const QString U = UpperAscii(FItem.DueLabel);
        // The due text is measured in bold 7-point so the pill width follows its length.
        SetBodyFont(p, 7, true);
        const int w = TextWidth(p, U);
        if (FItem.Overdue)
            pill(w + 76, clDanger, "OVERDUE · " + U, w + 82);
        else
            pill(w + 16, clMuted, U, w + 22);
    }
    if (FItem.Urgent) pill(58, clAccent, "URGENT", 64);
    // A stale calendar entry takes precedence, so at most one calendar pill shows.
    if (FItem.CalendarStale)
        pill(132, clDanger, "CALENDAR OUT OF DATE", 0);
    else if (FItem.InCalendar)
        pill(86, clSuccess, "IN CALENDAR", 0);
}

void TItemCard::PaintEffort(QPainter& p) {
    // The effort row sits 22 pixels above the bottom, or 40 when the note takes the bottom row.
    const int y = height() - (FItem.Notes.empty() ? 22 : 40);
    int x = 46;
    if (FItem.ProgressBlocksTotal > 0) {
        // At most 10 blocks, 12 pixels apart, and the rest as a count: 14 in all gives 10 blocks
        // and "+4".
        const int n = std::min(FItem.ProgressBlocksTotal, 10);
        p.setBrush(ToQColor(clAccent));
        p.setPen(QPen(ToQColor(Blend(clAccent, clInk, 0.12)), 1));
        for (int i = 0; i < n; ++i, x += 12)
            p.drawRoundedRect(QRectF(x + 0.5, y + 2.5, 9, 9), 1.5, 1.5);
        if (n < FItem.ProgressBlocksTotal) {
            const QString more = "+" + QString::number(FItem.ProgressBlocksTotal - n);
            SetBodyFont(p, 7, true);
            p.setPen(ToQColor(clAccent));
            TextOutAt(p, x, y + 1, more);
            x += TextWidth(p, more) + 4;
        }
        x += 6;
    }
    SetBodyFont(p, 8, false);
    p.setPen(ToQColor(clMuted));
    // The latest note comes first, then the summary from EffortWords in a lighter colour.
    TextOutAt(p, x, y, Q(FItem.ProgressNote));
    x += TextWidth(p, Q(FItem.ProgressNote)) + 8;
    p.setPen(ToQColor(Blend(clMuted, clPaper, 0.35)));
    TextOutAt(p, x, y, EffortWords(FItem));
}

// What the picture shows, for a screen reader.
QString TItemCard::Describe() const {
    QStringList parts;
    // Parts follow the painted order and are joined by "; ", e.g. "#12; due Friday; urgent".
    parts << "#" + QString::number(FItem.Ref);
    if (!FItem.Code.empty()) parts << Q(FItem.Code);
    if (FItem.LongTerm) parts << "long term";
    if (!FItem.DueLabel.empty())
        parts << (FItem.Overdue ? "overdue, was due " : "due ") + Q(FItem.DueLabel);
    if (FItem.Urgent) parts << "urgent";
    if (FItem.CalendarStale)
        parts << "calendar out of date";
    else if (FItem.InCalendar)
        parts << "in calendar";
    if (FItem.HasProgress()) {
        QString effort = "effort: " + EffortWords(FItem);
        // The screen reader hears the full block count, not the painting's cap of 10.
        if (FItem.ProgressBlocksTotal > 0)
            effort += ", " + QString::number(FItem.ProgressBlocksTotal) + " blocks in all";
        if (!FItem.ProgressNote.empty()) effort += ", latest: " + Q(FItem.ProgressNote);
        parts << effort;
    }
    if (!FItem.Notes.empty()) parts << "note: " + Q(FItem.Notes);
    return parts.join("; ");
}

} // namespace Vorla
