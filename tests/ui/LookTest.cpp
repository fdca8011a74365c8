// Theme, item card and effort dialog: colours, geometry, hit areas, menus, states.
#include "ItemCard.h"
#include "ProgressForm.h"
#include "Samples.h"
#include "Theme.h"
#include "UiHelpers.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace Vorla;
using namespace Vorla::Test;

namespace {

// Splits a 0xRRGGBB literal into its three channels, so 0xC96618 gives 0xC9, 0x66 and 0x18; the
// palette and pixel expectations below are written this way.
TColor Hex(uint32_t rgb) {
    return FromRgb(rgb >> 16 & 0xFF, rgb >> 8 & 0xFF, rgb & 0xFF);
}

// Records each host command as one text line, in call order, so a test compares the whole sequence
// with one vector and catches a missing call, an extra call or a wrong order.
struct FakeHost : TItemHost {
    std::vector<std::string> Calls;
    void CompleteItem(int32_t id) override { Calls.push_back("done " + std::to_string(id)); }
    void SnoozeItem(int32_t id, std::string d) override {
        Calls.push_back("snooze " + std::to_string(id) + " " + d);
    }
    void AddEffort(TTodoItem i) override { Calls.push_back("effort " + i.Title); }
    void EditItem(int32_t id) override { Calls.push_back("edit " + std::to_string(id)); }
    void AddToCalendar(int32_t id) override { Calls.push_back("calendar " + std::to_string(id)); }
    void EmailCopy(int32_t id) override { Calls.push_back("email " + std::to_string(id)); }
    void DeleteItem(int32_t id) override { Calls.push_back("delete " + std::to_string(id)); }
};

// A card shown at its height and 400 pixels wide, painted into an image.
struct Shown {
    // Declared before window, so it is destroyed after it: the card is a child of window and keeps
    // a pointer to host until window deletes it.
    FakeHost host;
    QWidget window;
    TItemCard* card;
    explicit Shown(const TTodoItem& item) {
        // The card belongs to window and is freed with it. Its height comes from HeightFor, so the
        // grabbed image has no spare rows and positions measured from the bottom edge land on the
        // card's own rows.
        card = new TItemCard(&window, &host, item);
        card->setGeometry(0, 0, 400, TItemCard::HeightFor(item));
        window.resize(400, card->height());
        window.show();
    }
    // Paints the card into an image without a screen, which is what the offscreen platform set up
    // by the test main needs for pixel checks.
    QImage Image() const { return card->grab().toImage(); }
};

// A sample item with Code cleared and no extra flags set; EffortBlocksAndTheirCount expects 58 for
// it, the no-extras height in the HeightFor table.
TTodoItem Plain(int32_t id = 7) {
    TTodoItem i = Sample(id, "Water the tomatoes");
    i.Code.clear();
    return i;
}

} // namespace

TEST(Theme, PaletteAndDerivedColours) {
    EXPECT_EQ(clPaper, Hex(0xFBF7F2));
    EXPECT_EQ(clCard, Hex(0xFFFFFF));
    EXPECT_EQ(clLine, Hex(0xE9E1D7));
    EXPECT_EQ(clInk, Hex(0x1A1614));
    EXPECT_EQ(clMuted, Hex(0x6B625B));
    EXPECT_EQ(clAccent, Hex(0xC96618));
    EXPECT_EQ(clDanger, Hex(0xB42318));
    EXPECT_EQ(clSuccess, Hex(0x2F855A));
    // Each row blends a towards b by t. The last two rows blend an already blended colour again:
    // 0xE4B690 (accent over paper at 0.55) and 0xE1DCD7 (muted over paper at 0.82), each taken
    // 0.12 towards ink.
    struct Row {
        TColor a, b;
        double t;
        uint32_t want;
    } rows[] = {
        {clAccent, clPaper, 0.85, 0xF4E1D1},    {clDanger, clPaper, 0.85, 0xF0D7D1},
        {clMuted, clPaper, 0.85, 0xE5E1DB},     {clSuccess, clPaper, 0.85, 0xDCE6DB},
        {clDanger, clCard, 0.94, 0xFAF2F1},     {clDanger, clCard, 0.72, 0xEAC1BE},
        {clMuted, clPaper, 0.45, 0xACA59F},     {clMuted, clPaper, 0.35, 0x9D9690},
        {clAccent, clInk, 0.12, 0xB45C18},      {clAccent, clPaper, 0.55, 0xE4B690},
        {clMuted, clPaper, 0.82, 0xE1DCD7},     {Hex(0xE4B690), clInk, 0.12, 0xCCA381},
        {Hex(0xE1DCD7), clInk, 0.12, 0xC9C4C0},
    };
    for (const auto& r : rows)
        EXPECT_EQ(Blend(r.a, r.b, r.t), Hex(r.want)) << std::hex << r.want;
}

TEST(Theme, BlendEndsAndTiesToEven) {
    const TColor all[] = {clPaper, clCard, clLine, clInk, clMuted, clAccent, clDanger, clSuccess};
    for (TColor a : all)
        for (TColor b : all) {
            // For all 64 palette pairs, t of 0 must give a and t of 1 must give b exactly, so
            // rounding never drifts at the ends.
            EXPECT_EQ(Blend(a, b, 0), a);
            EXPECT_EQ(Blend(a, b, 1), b);
        }
    // Halfway from 0,0,0 to 1,3,5 the channels are 0.5, 1.5 and 2.5. Rounding ties to even gives
    // 0, 2, 2; rounding half up would give 1, 2, 3.
    EXPECT_EQ(Blend(FromRgb(0, 0, 0), FromRgb(1, 3, 5), 0.5), FromRgb(0, 2, 2));
    // Only the low three bytes take part, so a set top byte on a still returns plain ink.
    EXPECT_EQ(Blend(0xFF000000u | clInk, clInk, 0.5), clInk) << "the high byte is not looked at";
}

TEST(ItemCard, HeightForEveryCombination) {
    struct Row {
        bool due, urgent, calendar, notes, progress, longTerm;
        int height;
    } rows[] = {
        {false, false, false, false, false, false, 58},
        {false, false, false, false, false, true, 58},
        {true, false, false, false, false, false, 74},
        {false, true, false, false, false, false, 74},
        {false, false, true, false, false, false, 74},
        {false, false, false, true, false, false, 76},
        {false, false, false, false, true, false, 78},
        {true, false, false, true, false, false, 92},
        {true, false, false, false, true, false, 94},
        {false, false, false, true, true, false, 96},
        {true, true, true, true, true, true, 112},
    };
    // From the table: due, urgent or calendar alone add 16 to the base 58, and all three together
    // still add only 16. Notes add 18, progress adds 20 and long term alone adds nothing. With
    // everything set, 58 + 16 + 18 + 20 = 112.
    for (const auto& r : rows) {
        TTodoItem i;
        if (r.due) i.DueLabel = "Fri 9:00";
        i.Urgent = r.urgent;
        i.InCalendar = r.calendar;
        if (r.notes) i.Notes = "n";
        i.ProgressCount = r.progress ? 1 : 0;
        i.LongTerm = r.longTerm;
        i.Overdue = true;       // never changes the height
        i.CalendarStale = true; // nor does this
        EXPECT_EQ(TItemCard::HeightFor(i), r.height);
    }
}

TEST(ItemCard, FillAndBorderOfPlainAndOverdueCards) {
    TTodoItem overdue = Plain();
    overdue.Overdue = true;
    overdue.DueLabel = "Yesterday 9:00";
    struct Row {
        TTodoItem item;
        uint32_t fill, border;
    } rows[] = {{Plain(), 0xFFFFFF, 0xE9E1D7}, {overdue, 0xFAF2F1, 0xEAC1BE}};
    // Overdue colours are the palette-table blends of danger over card: 0.94 for the fill and 0.72
    // for the border. A plain card uses card white with the line colour.
    for (const auto& r : rows) {
        Shown s(r.item);
        const QImage img = s.Image();
        // The points are inside near the bottom, on the top edge at x 200 and on the left edge at
        // mid-height, so fill and border are each checked away from the text.
        EXPECT_EQ(PixelAt(img, 300, img.height() - 5), Hex(r.fill));
        EXPECT_EQ(PixelAt(img, 200, 0), Hex(r.border));
        EXPECT_EQ(PixelAt(img, 0, img.height() / 2), Hex(r.border));
        EXPECT_EQ(PixelAt(img, 24, 26), Hex(r.fill)) << "the check circle is empty";
        EXPECT_NE(PixelAt(img, 24, 16), Hex(r.fill)) << "its outline is drawn";
    }
}

TEST(ItemCard, BadgeTintsInTheirOrder) {
    TTodoItem i = Plain(7);
    i.LongTerm = true;
    i.Urgent = true;
    i.CalendarStale = true;
    i.InCalendar = true; // the stale badge wins
    Shown s(i);
    const QImage img = s.Image();
    // Badges begin 8 pixels after the bold "#7" code text, which starts at x 46. Each badge is
    // sampled 3 pixels inside its left edge at y 42.
    const int x = 46 + QFontMetrics(BodyFont(7, true)).horizontalAdvance("#7") + 8;
    EXPECT_EQ(PixelAt(img, x + 3, 42), Blend(clAccent, clPaper, 0.85)) << "LONG TERM";
    EXPECT_EQ(PixelAt(img, x + 80 + 3, 42), Blend(clAccent, clPaper, 0.85)) << "URGENT";
    EXPECT_EQ(PixelAt(img, x + 144 + 3, 42), Blend(clDanger, clPaper, 0.85)) << "CALENDAR";
    // Past the third badge (width 132) there must be plain card, where a second calendar badge
    // would be if InCalendar drew one as well as CalendarStale.
    EXPECT_EQ(PixelAt(img, x + 144 + 132 + 4, 42), clCard) << "one calendar badge only";

    TTodoItem cal = Plain(7);
    cal.InCalendar = true;
    Shown c(cal);
    // With InCalendar alone, the same slot gets the success tint instead of the danger tint.
    EXPECT_EQ(PixelAt(c.Image(), x + 3, 42), Blend(clSuccess, clPaper, 0.85)) << "IN CALENDAR";
}

TEST(ItemCard, EffortBlocksAndTheirCount) {
    // A total of 10 or of 13 draws ten accent blocks on a 12-pixel pitch. Only 13 adds the +3
    // mark, in the box starting at x 166, which is 46 + 12 × 10, right after the tenth block.
    // Tolerance 40 allows for antialiased text.
    for (int total : {10, 13}) {
        TTodoItem i = Plain();
        i.ProgressCount = 2;
        i.ProgressBlocksTotal = total;
        Shown s(i);
        const QImage img = s.Image();
        // The effort row starts 22 pixels above the card's bottom, and each block is sampled at
        // offset (5, 7).
        const int y = img.height() - 22;
        for (int b = 0; b < 10; ++b)
            EXPECT_EQ(PixelAt(img, 46 + 12 * b + 5, y + 7), clAccent) << total << " block " << b;
        const bool plus = AnyPixelNear(img, QRect(166, y + 1, 14, 11), clAccent, 40);
        EXPECT_EQ(plus, total == 13) << "the +3 after ten blocks";
    }
    // ProgressCount 0 hides the whole row even when a total and a note are set: the height stays
    // 58 and no accent appears.
    TTodoItem none = Plain();
    none.ProgressCount = 0;
    none.ProgressBlocksTotal = 5;
    none.ProgressNote = "hidden";
    Shown s(none);
    EXPECT_EQ(s.card->height(), 58);
    EXPECT_FALSE(AnyPixelNear(s.Image(), QRect(46, 36, 100, 20), clAccent, 40));
}

TEST(ItemCard, MenuMarkAtItsPlace) {
    Shown s(Plain());
    const QImage img = s.Image();
    // The menu mark sits at the top right, rows 16 to 31, and nothing muted lies below it at rows
    // 40 to 51. Tolerance 60 allows for glyph antialiasing.
    EXPECT_TRUE(AnyPixelNear(img, QRect(400 - 32, 16, 20, 16), clMuted, 60));
    EXPECT_FALSE(AnyPixelNear(img, QRect(400 - 32, 40, 20, 12), clMuted, 60));
}

TEST(ItemCard, HitAreas) {
    Shown s(Plain(42));
    // (8, 10) and (39, 41) land in the check area, and (40, 42) lands just outside it. The body
    // click and the right click call nothing, which leaves exactly two "done 42".
    QTest::mouseClick(s.card, Qt::LeftButton, {}, QPoint(8, 10));
    QTest::mouseClick(s.card, Qt::LeftButton, {}, QPoint(39, 41));
    QTest::mouseClick(s.card, Qt::LeftButton, {}, QPoint(40, 42));
    QTest::mouseClick(s.card, Qt::LeftButton, {}, QPoint(200, 30));
    QTest::mouseClick(s.card, Qt::RightButton, {}, QPoint(20, 20));
    EXPECT_EQ(s.host.Calls, (std::vector<std::string>{"done 42", "done 42"}));

    EXPECT_FALSE(s.card->Menu()->isVisible());
    // A left click on the mark opens the menu. The expected point is card (364, 40), so the menu's
    // y is 40, not the click's 39.
    QTest::mouseClick(s.card, Qt::LeftButton, {}, QPoint(400 - 36, 39));
    ASSERT_TRUE(s.card->Menu()->isVisible());
    EXPECT_EQ(s.card->Menu()->pos(), s.card->mapToGlobal(QPoint(400 - 36, 40)));
    s.card->Menu()->hide();

    QContextMenuEvent right(QContextMenuEvent::Mouse, QPoint(200, 30),
                            s.card->mapToGlobal(QPoint(200, 30)));
    // A context-menu request on the body opens the same menu. The unchanged count of two shows
    // that neither way of opening it called the host.
    QApplication::sendEvent(s.card, &right);
    EXPECT_TRUE(s.card->Menu()->isVisible());
    s.card->Menu()->hide();
    EXPECT_EQ(s.host.Calls.size(), 2u) << "opening the menu does nothing else";
}

TEST(ItemCard, MenuEntriesAndTheirCommands) {
    TTodoItem withDue = Plain(5);
    withDue.DueAt = "2026-12-16T09:00:00Z";
    TTodoItem labelOnly = Plain(5);
    labelOnly.DueLabel = "Fri 9:00"; // the menu looks at DueAt only
    const QStringList full = {"Done",  "Snooze a day",    "Add Effort…",
                              "Edit…", "Add to calendar", "Email a copy to…",
                              "",      "Delete"};
    QStringList short_ = full;
    short_.removeAll("Add to calendar");
    // For each item, the action texts (with "" for the separator) must match, and triggering every
    // action in menu order must call the host in that order. "Add to calendar" is present only
    // when DueAt is set, and snooze passes "1d".
    for (const auto& [item, want] : {std::pair{withDue, full}, std::pair{labelOnly, short_}}) {
        Shown s(item);
        QStringList texts;
        for (QAction* a : s.card->Menu()->actions())
            texts << (a->isSeparator() ? "" : a->text());
        EXPECT_EQ(texts, want);
        for (QAction* a : s.card->Menu()->actions())
            if (!a->isSeparator()) a->trigger();
        std::vector<std::string> calls = {"done 5", "snooze 5 1d", "effort Water the tomatoes",
                                          "edit 5"};
        if (want.contains("Add to calendar")) calls.push_back("calendar 5");
        calls.insert(calls.end(), {"email 5", "delete 5"});
        EXPECT_EQ(s.host.Calls, calls);
    }
}

TEST(ItemCard, AccessibleNameAndDescription) {
    const auto gallery = CardGallery();
    Shown s(gallery[8].second); // long term, note, 13 blocks
    EXPECT_EQ(s.card->accessibleName(), "Practise Spanish");
    const QString d = s.card->accessibleDescription();
    // Each part only has to occur somewhere in the description; the order of the parts is not
    // checked.
    for (const char* part : {"#9", "K7Q", "long term", "13 blocks", "second coat on the door",
                             "twenty minutes before dinner", "5 updates"})
        EXPECT_TRUE(d.contains(part)) << part << " in " << d.toStdString();
}

TEST(EffortDialog, ClicksHoverAndTheQuestionLine) {
    TfrmProgress d(nullptr, "Title");
    d.show();
    // Reads one flag of blocks 1 to 5 as # or ., so "###.." means only blocks 1 to 3 have it.
    auto lit = [&](bool (TBlock::*flag)() const) {
        std::string s;
        for (int i = 1; i <= 5; ++i)
            s += (d.Block(i)->*flag)() ? '#' : '.';
        return s;
    };
    auto click = [&](int level) { QTest::mouseClick(d.Block(level), Qt::LeftButton); };
    // Enter and leave are sent straight to a block, so hover is checked without a real pointer.
    auto enter = [&](int level) {
        QEnterEvent e(QPointF(3, 3), QPointF(3, 3), QPointF(3, 3));
        QApplication::sendEvent(d.Block(level), &e);
    };
    auto leave = [&](int level) {
        QEvent e(QEvent::Leave);
        QApplication::sendEvent(d.Block(level), &e);
    };

    EXPECT_EQ(lit(&TBlock::Selected), ".....");
    click(3);
    EXPECT_EQ(d.Chosen(), 3);
    EXPECT_EQ(lit(&TBlock::Selected), "###..");
    EXPECT_EQ(d.lblQuestion->text(), "How much did you get done just now?  ·  a fair chunk");
    // Clicking the chosen level again clears the choice to 0 and brings back the short question.
    click(3);
    EXPECT_EQ(d.Chosen(), 0);
    EXPECT_EQ(lit(&TBlock::Selected), ".....");
    EXPECT_EQ(d.lblQuestion->text(), "How much effort was that?");
    click(2);
    click(5);
    EXPECT_EQ(d.Chosen(), 5);
    EXPECT_EQ(d.lblQuestion->text(), "How much did you get done just now?  ·  a big push");
    click(4);
    // With 4 chosen, hovering block 2 previews levels 1 and 2. Hover is set on those two blocks,
    // Selected is cleared on all five, and the pixels at the centre (13, 13) of each 26-pixel
    // block show the preview tints.
    enter(2);
    EXPECT_EQ(lit(&TBlock::Hover), "##...");
    EXPECT_EQ(lit(&TBlock::Selected), ".....") << "a preview shows no block as chosen";
    const QImage preview = d.Block(1)->grab().toImage();
    EXPECT_EQ(PixelAt(preview, 13, 13), Blend(clAccent, clPaper, 0.55));
    EXPECT_EQ(PixelAt(d.Block(3)->grab().toImage(), 13, 13), Blend(clMuted, clPaper, 0.82));
    EXPECT_EQ(d.lblQuestion->text(), "How much did you get done just now?  ·  a lot")
        << "hover does not change the question";
    // Leaving restores the choice of 4, and block 1 is painted in full accent again.
    leave(2);
    EXPECT_EQ(lit(&TBlock::Hover), ".....");
    EXPECT_EQ(lit(&TBlock::Selected), "####.");
    EXPECT_EQ(PixelAt(d.Block(1)->grab().toImage(), 13, 13), clAccent);

    // Names exist only for levels 1 to 5; 0 and 6 give empty text.
    EXPECT_EQ(TfrmProgress::LevelName(0), "");
    EXPECT_EQ(TfrmProgress::LevelName(6), "");
    EXPECT_EQ(d.edtNote->maxLength(), 500);
    EXPECT_EQ(d.size(), QSize(430, 210));
    EXPECT_EQ(d.Block(5)->geometry(), QRect(152, 74, 26, 26));
    EXPECT_EQ(d.Block(2)->toolTip(), "a bit");
}

TEST(EffortDialog, ExecuteResults) {
    struct Row {
        const char* name;
        std::function<void(TfrmProgress*)> answer;
        bool result;
        std::string note;
        int blocks;
    } rows[] = {
        {"nothing chosen", [](TfrmProgress* d) { d->accept(); }, true, "", 0},
        {"enter with a trimmed note and level 3",
         [](TfrmProgress* d) {
             QTest::mouseClick(d->Block(3), Qt::LeftButton);
             // Spaces and a tab around the note are trimmed away, and Return in the note field
             // accepts the dialog.
             d->edtNote->setText("  fixed the tap \t");
             QTest::keyClick(d->edtNote, Qt::Key_Return);
         },
         true, "fixed the tap", 3},
        {"blanks only",
         [](TfrmProgress* d) {
             d->edtNote->setText("    ");
             d->accept();
         },
         true, "", 0},
        {"escape",
         [](TfrmProgress* d) {
             QTest::mouseClick(d->Block(2), Qt::LeftButton);
             d->edtNote->setText("x");
             QTest::keyClick(d, Qt::Key_Escape);
         },
         false, "", 0},
        {"close box",
         [](TfrmProgress* d) {
             QTest::mouseClick(d->Block(5), Qt::LeftButton);
             d->close();
         },
         false, "", 0},
        {"cancel button",
         [](TfrmProgress* d) {
             for (auto* b : d->findChildren<QPushButton*>())
                 if (b->text() == "Cancel") b->click();
         },
         false, "", 0},
    };
    for (const auto& row : rows) {
        // OnModal answers once Execute's modal loop is running. The captured row stays valid
        // because Execute returns before the loop moves on.
        OnModal([&](QWidget* w) { row.answer(qobject_cast<TfrmProgress*>(w)); });
        std::string note = "stale";
        int blocks = -1;
        EXPECT_EQ(TfrmProgress::Execute(nullptr, "Fix & tidy", note, blocks), row.result)
            << row.name;
        EXPECT_EQ(note, row.note) << row.name;
        EXPECT_EQ(blocks, row.blocks) << row.name;
    }
}

TEST(EffortDialog, TitleShowsAnAmpersandAsItself) {
    // The label with this exact text must be plain text, so the tags and the ampersand are shown
    // as they are written.
    TfrmProgress d(nullptr, "Fix <b>this</b> & that");
    bool found = false;
    for (auto* l : d.findChildren<QLabel*>())
        if (l->text() == "Fix <b>this</b> & that") {
            found = true;
            EXPECT_EQ(l->textFormat(), Qt::PlainText);
        }
    EXPECT_TRUE(found);
}
