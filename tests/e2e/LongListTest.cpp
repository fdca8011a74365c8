// A long list under the keyboard and the wheel: the view never moves by itself, every
// shown card is one of the list's own at its item's place, and the focus goes where the
// person would look for it. These paths freed the card list under its own loop once, so
// they run under AddressSanitizer too (scripts/test --sanitize).
#include "Dialogs.h"
#include "DoneForm.h"
#include "MainFixture.h"

#include <QMenu>
#include <QMessageBox>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include <algorithm>

using namespace Vorla;
using namespace Vorla::Test;

namespace {

class LongList : public Commands {
protected:
    QScrollBar* bar = nullptr;

    void SetUp() override {
        Commands::SetUp();
        const int64_t user = store->ActiveAccount().UserId;
        for (int i = 0; i < 200; ++i) {
            Service::TNewItem item;
            item.Title = "Task " + std::to_string(i);
            if (i % 4 == 0) item.Notes = "a note"; // cards of two heights
            service.Service().AddItem(user, item);
        }
        main->LoadList();
        main->show();
        QApplication::setActiveWindow(main.get());
        QApplication::processEvents();
        bar = main->sbxCards->verticalScrollBar();
        ASSERT_EQ(main->Items().size(), 203u);
        ASSERT_LT(main->Cards().size(), 100u) << "cards near the view only";
    }

    void TearDown() override {
        main.reset();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        Commands::TearDown();
    }

    size_t IndexOf(int32_t id) const {
        const TTodoItems& items = main->Items();
        return std::find_if(items.begin(), items.end(),
                            [id](const TTodoItem& i) { return i.Id == id; }) -
               items.begin();
    }

    // The window's focus: what has it now, or gets it back when a dialog has closed.
    TItemCard* Focused() const { return qobject_cast<TItemCard*>(main->focusWidget()); }

    // Every card that shows is one of Cards(), which are the cards of consecutive items,
    // each at its item's place on the page.
    void ExpectSoundCards() {
        const std::vector<TItemCard*>& cards = main->Cards();
        std::vector<int> tops;
        int y = 8;
        for (const TTodoItem& item : main->Items()) {
            tops.push_back(y);
            y += TItemCard::HeightFor(item) + 10;
        }
        const size_t first = cards.empty() ? 0 : IndexOf(cards.front()->Item().Id);
        for (size_t k = 0; k < cards.size(); ++k) {
            ASSERT_LT(first + k, main->Items().size());
            EXPECT_EQ(cards[k]->Item().Id, main->Items()[first + k].Id) << "card " << k;
            EXPECT_EQ(cards[k]->y(), tops[first + k]) << "card " << k;
            EXPECT_FALSE(cards[k]->isHidden());
        }
        for (TItemCard* c : main->sbxCards->widget()->findChildren<TItemCard*>())
            if (!c->isHidden()) {
                EXPECT_NE(std::find(cards.begin(), cards.end(), c), cards.end())
                    << "a stray card shows: " << c->Item().Title;
            }
    }

    // Whether the card lies wholly in the scroll box's view.
    bool InView(const TItemCard* card) const {
        const int top = bar->value(), bottom = top + main->sbxCards->viewport()->height();
        return card->y() >= top && card->y() + card->height() <= bottom;
    }

    // As a person does it: Tab from "Add" to the first card, then Down `steps` times.
    TItemCard* WalkDown(int steps) {
        bar->setValue(0);
        main->btnAdd->setFocus(Qt::TabFocusReason);
        QTest::keyClick(main->btnAdd, Qt::Key_Tab);
        for (int i = 0; i < steps; ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        TItemCard* card = Focused();
        EXPECT_NE(card, nullptr);
        if (card != nullptr) {
            EXPECT_EQ(IndexOf(card->Item().Id), size_t(steps));
            EXPECT_TRUE(InView(card));
        }
        return card;
    }
};

struct TFocusedCommand {
    const char* Name;
    std::function<void(TItemCard*)> Run;
};

} // namespace

// Done by Space, by the menu's "Done" (Shift+F10, Down, Enter) and Delete (answered Yes)
// on a card far down: the view stays, and the focus goes to the card now at that place,
// so a second Space finishes the next item.
TEST_F(LongList, ACommandOnAFocusedCardKeepsThePlaceAndTheFocusInTheList) {
    const TFocusedCommand commands[] = {
        {"Space", [](TItemCard* c) { QTest::keyClick(c, Qt::Key_Space); }},
        {"menu Done",
         [](TItemCard* c) {
             QTest::keyClick(c, Qt::Key_F10, Qt::ShiftModifier);
             QMenu* menu = c->Menu();
             ASSERT_TRUE(menu->isVisible());
             QTest::keyClick(menu, Qt::Key_Down);
             QTest::keyClick(menu, Qt::Key_Return);
         }},
        {"Delete",
         [](TItemCard* c) {
             OnModal([](QWidget* w) {
                 qobject_cast<QMessageBox*>(w)->button(QMessageBox::Yes)->click();
             });
             QTest::keyClick(c, Qt::Key_Delete);
         }},
    };
    size_t count = main->Items().size();
    for (const TFocusedCommand& command : commands) {
        SCOPED_TRACE(command.Name);
        TItemCard* card = WalkDown(45);
        ASSERT_NE(card, nullptr);
        const int32_t gone = card->Item().Id;
        const int32_t next = main->Items()[46].Id;
        const int value = bar->value();
        ASSERT_GT(value, 0);

        command.Run(card);
        ASSERT_EQ(main->Items().size(), --count);
        EXPECT_EQ(IndexOf(gone), count) << "the item is off the list";
        EXPECT_EQ(bar->value(), value) << "the view did not move";
        ExpectSoundCards();
        ASSERT_NE(Focused(), nullptr) << "the focus stays in the list";
        EXPECT_EQ(Focused()->Item().Id, next) << "on the card now at that place";
        QApplication::setActiveWindow(main.get()); // back from the question, if one was asked
        EXPECT_TRUE(Focused()->ShowsFocusRing());

        QTest::keyClick(Focused(), Qt::Key_Space); // and a second Space finishes that one
        ASSERT_EQ(main->Items().size(), --count);
        EXPECT_EQ(IndexOf(next), count);
        EXPECT_EQ(bar->value(), value);
        ExpectSoundCards();
        ASSERT_NE(Focused(), nullptr);
        EXPECT_EQ(IndexOf(Focused()->Item().Id), 45u);
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// A click on another card's check circle while a card has the focus.
TEST_F(LongList, AClickElsewhereLeavesTheFocusAtItsPlace) {
    TItemCard* focused = WalkDown(20);
    ASSERT_NE(focused, nullptr);
    const int value = bar->value();
    const int32_t gone = main->Cards().back()->Item().Id;
    QTest::mouseClick(main->Cards().back(), Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_EQ(IndexOf(gone), main->Items().size());
    EXPECT_EQ(bar->value(), value);
    ExpectSoundCards();
    ASSERT_NE(Focused(), nullptr);
    EXPECT_EQ(IndexOf(Focused()->Item().Id), 20u);
}

// The wheel scrolls away from the focused card: the view goes where the wheel sends it,
// and the focus stays on a card of the list.
TEST_F(LongList, TheWheelIsNotPulledBackByTheFocusedCard) {
    WalkDown(0);
    const int steps = 40;
    for (int i = 0; i < steps; ++i) {
        const QPoint at(100, 100);
        QWheelEvent wheel(at, main->sbxCards->viewport()->mapToGlobal(at), QPoint(),
                          QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(main->sbxCards->viewport(), &wheel);
    }
    const int expected =
        std::min(bar->maximum(), steps * QApplication::wheelScrollLines() * bar->singleStep());
    ASSERT_GT(expected, 3 * main->sbxCards->viewport()->height()) << "far enough to retire it";
    EXPECT_EQ(bar->value(), expected);
    ExpectSoundCards();
    ASSERT_NE(Focused(), nullptr) << "the focus stays in the list";
    EXPECT_EQ(Focused(), main->Cards().front()) << "on the nearest card left";
    EXPECT_EQ(bar->value(), expected) << "and that moved nothing";
}

// Tab and Shift+Tab walk the cards in list order after the list has been scrolled down
// and back up (cards made while scrolling up used to go to the end of the chain).
TEST_F(LongList, TabWalksTheCardsInOrderWhereverTheListWasScrolled) {
    bar->setValue(bar->maximum());
    bar->setValue(bar->maximum() / 2);
    bar->setValue(bar->maximum() / 2 - main->sbxCards->viewport()->height());
    ExpectSoundCards();
    const std::vector<TItemCard*> cards = main->Cards();
    auto inView = std::find_if(cards.begin(), cards.end(), [&](auto* c) { return InView(c); });
    ASSERT_NE(inView, cards.end());
    const size_t i = IndexOf((*inView)->Item().Id);
    (*inView)->setFocus(Qt::TabFocusReason);

    for (size_t want : {i + 1, i + 2, i + 1, i, i - 1}) {
        const bool forward = Focused() != nullptr && IndexOf(Focused()->Item().Id) < want;
        QTest::keyClick(QApplication::focusWidget(), forward ? Qt::Key_Tab : Qt::Key_Backtab);
        ASSERT_NE(Focused(), nullptr);
        EXPECT_EQ(IndexOf(Focused()->Item().Id), want);
        EXPECT_TRUE(InView(Focused()));
        ExpectSoundCards();
    }

    // From "Add" to the first card there is (brought into view); back from the first item to "Add".
    TItemCard* front = main->Cards().front();
    main->btnAdd->setFocus(Qt::TabFocusReason);
    QTest::keyClick(main->btnAdd, Qt::Key_Tab);
    EXPECT_EQ(Focused(), front);
    EXPECT_TRUE(InView(front));
    ExpectSoundCards();
    bar->setValue(0);
    front = main->Cards().front();
    ASSERT_EQ(IndexOf(front->Item().Id), 0u);
    front->setFocus(Qt::TabFocusReason);
    QTest::keyClick(front, Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget(), main->btnAdd);
}

// A 401 while a card far down has the focus: the list goes, the focus goes to the add box.
TEST_F(LongList, ASignOutWhileACardHasTheFocus) {
    TItemCard* card = WalkDown(45);
    ASSERT_NE(card, nullptr);
    api->Logout(token);
    QTest::keyClick(card, Qt::Key_Space);
    EXPECT_EQ(main->lblStatus->text(), "This device was signed out. Sign in again.");
    EXPECT_TRUE(main->Cards().empty());
    ExpectSoundCards();
    EXPECT_EQ(bar->value(), 0);
    EXPECT_EQ(QApplication::focusWidget(), main->edtAdd);
}

// Closing and then destroying the window while a card far down has the focus.
TEST_F(LongList, ClosingTheWindowWithAFocusedCard) {
    TItemCard* card = WalkDown(45);
    ASSERT_NE(card, nullptr);
    const int value = bar->value();
    main->close(); // no notification area here: the run ends
    EXPECT_EQ(bar->value(), value);
    EXPECT_EQ(main->focusWidget(), card);
    ExpectSoundCards();
    main.reset();
    ForgetQuit();
}

// An added item, and one put back from "Crossed off", come into view wherever they land.
TEST_F(LongList, AnAddedOrPutBackItemIsScrolledIntoView) {
    bar->setValue(bar->maximum() / 2);
    const int middle = bar->value();
    main->edtAdd->setText("Paint the fence");
    main->AddItem();
    TItemCard* added = Card("Paint the fence");
    ASSERT_NE(added, nullptr);
    EXPECT_TRUE(InView(added));
    EXPECT_NE(bar->value(), middle);
    ExpectSoundCards();

    const TTodoItem finished = main->Items()[100];
    api->CompleteTask(token, finished.Id);
    main->LoadList();
    bar->setValue(bar->maximum());
    OnModal([&](QWidget* w) {
        auto* done = qobject_cast<TfrmDone*>(w);
        ASSERT_NE(done, nullptr);
        for (int row = 0; row < done->lstItems->count(); ++row)
            if (done->lstItems->item(row)->text().section("  ", 1, 1) == Q(finished.Title))
                done->lstItems->setCurrentRow(row);
        ASSERT_FALSE(done->lstItems->selectedItems().isEmpty());
        done->btnReopen->click();
        done->reject();
    });
    main->CrossedOffClick();
    ASSERT_LT(IndexOf(finished.Id), main->Items().size()) << "it is back on the list";
    const auto& cards = main->Cards();
    auto back = std::find_if(cards.begin(), cards.end(),
                             [&](auto* c) { return c->Item().Id == finished.Id; });
    ASSERT_NE(back, cards.end());
    EXPECT_TRUE(InView(*back));
    ExpectSoundCards();
}
