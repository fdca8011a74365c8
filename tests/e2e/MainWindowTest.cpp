// The main window when things happen around a command: dialogs with nested event loops,
// double-clicks, a revoked token, Quit, the keyboard, and resizing.
#include "Dialogs.h"
#include "MainFixture.h"
#include "ProgressForm.h"
#include "SignInForm.h"
#include "Theme.h"
#include "Vorla.Protect.h"

#include <QAccessible>
#include <QHelpEvent>
#include <QMessageBox>
#include <QPointer>
#include <QScrollBar>
#include <QTest>
#include <QToolTip>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

using namespace Vorla;
using namespace Vorla::Test;

namespace {

// Answers the question that a command opened, whichever dialog it is.
void AnswerAny(QWidget* w) {
    if (auto* box = qobject_cast<QMessageBox*>(w)) return box->button(QMessageBox::Yes)->click();
    if (auto* input = qobject_cast<QInputDialog*>(w)) {
        // An empty question (an address, a note) gets an address; a title stays as it is.
        if (input->textValue().isEmpty()) input->setTextValue("friend@example.org");
        return input->accept();
    }
    qobject_cast<QDialog*>(w)->accept();
}

void DropDeferred() {
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

struct TDialogCommand {
    const char* Entry;
    int Questions;
};
const TDialogCommand kDialogCommands[] = {
    {"Add Effort…", 1},
    {"Edit…", 2},
    {"Email a copy to…", 2},
    {"Delete", 1},
};

} // namespace

// Inside each command's first question the window is resized and the list reloaded (the
// cards rebuilt) and every pending deletion carried out: the card that started the command
// must outlive it, and the command must still act on its own item.
TEST_F(Commands, ACardOutlivesTheCommandItStartedWhateverHappensInItsDialogs) {
    for (const TDialogCommand& command : kDialogCommands) {
        SCOPED_TRACE(command.Entry);
        main->show();
        TItemCard* card = Card("Fix the gate");
        ASSERT_NE(card, nullptr);
        QPointer<TItemCard> started = card;
        const int32_t id = card->Item().Id;
        bool aliveInside = false;
        OnModal([&](QWidget* w) {
            main->resize(main->width() + 37, main->height() + 11);
            main->LoadList();
            DropDeferred();
            aliveInside = !started.isNull();
            if (command.Questions == 2)
                Then(AnswerAny, AnswerAny)(w);
            else
                AnswerAny(w);
        });
        Menu("Fix the gate", command.Entry);
        EXPECT_TRUE(aliveInside);
        EXPECT_FALSE(main->lblStatus->text().contains("not on your list"))
            << main->lblStatus->text().toStdString();
        EXPECT_EQ(main->RetiredCards(), 0u) << "retired cards go when the command ends";
        DropDeferred();
        EXPECT_TRUE(started.isNull()) << "and then they are freed";
        if (std::string(command.Entry) == "Delete") {
            EXPECT_EQ(Held("Fix the gate").Id, 0);
        } else {
            EXPECT_EQ(Held("Fix the gate").Id, id);
        }
    }
}

// Qt makes the second press of a double-click a press; the first one already rebuilt the
// list, so the second must not complete whatever card now lies under the pointer.
TEST_F(Commands, ADoubleClickOnTheCheckMarkCompletesOneItem) {
    main->show();
    TItemCard* first = main->Cards().front();
    const QRect where = first->geometry();
    QTest::mousePress(first, Qt::LeftButton, {}, QPoint(20, 20));
    QTest::mouseRelease(first, Qt::LeftButton, {}, QPoint(20, 20));
    TItemCard* now = main->Cards().front();
    ASSERT_NE(now, first);
    ASSERT_EQ(now->geometry().topLeft(), where.topLeft()) << "another card moved under it";
    QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(20, 20), now->mapToGlobal(QPointF(20, 20)),
                    Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(now, &dbl);
    EXPECT_EQ(OpenCount(token), 2);
    DropDeferred();
}

TEST_F(Commands, AfterQuitNoQuestionGoesOnToTheService) {
    for (const TDialogCommand& command : kDialogCommands) {
        SCOPED_TRACE(command.Entry);
        const size_t outbox = service.Service().Outbox().size();
        const TTodoItem before = Held("Fix the gate");
        // Quit closes every window: the question returns as if cancelled.
        OnModal([&](QWidget* w) {
            main->QuitClick();
            if (command.Questions == 2)
                Then(AnswerAny, [](QWidget* w2) { w2->close(); })(w);
            else
                w->close();
        });
        Menu("Fix the gate", command.Entry);
        const TTodoItem after = Held("Fix the gate");
        EXPECT_EQ(after.Id, before.Id);
        EXPECT_EQ(after.Title, before.Title);
        EXPECT_EQ(after.Notes, before.Notes);
        EXPECT_EQ(after.ProgressCount, before.ProgressCount);
        EXPECT_EQ(service.Service().Outbox().size(), outbox);
        ForgetQuit();
    }
}

TEST_F(Commands, CancellingTheNoteOfAnEmailCopySendsNothing) {
    const size_t before = service.Service().Outbox().size();
    OnModal(Then(Answer("friend@example.org"), Answer(nullptr)));
    Menu("Fix the gate", "Email a copy to…");
    EXPECT_EQ(service.Service().Outbox().size(), before);
    EXPECT_TRUE(main->lblStatus->isHidden());
}

// A revoked token: the list on screen goes with the account, and the next account's list
// (if any) takes its place; commands never go out for the wrong person.
TEST_F(Commands, ARevokedTokenShowsTheNextAccountsListOrNone) {
    const std::string annToken = SignIn("ann@vorla.test");
    store->SetActive(0); // ben is active and shown, ann waits
    ASSERT_EQ(store->ActiveAccount().Email, "ben@vorla.test");
    api->Logout(token);
    Menu("Fix the gate", "Done");
    EXPECT_EQ(main->lblStatus->text(), "This device was signed out. Sign in again.");
    EXPECT_EQ(store->ActiveAccount().Email, "ann@vorla.test");
    EXPECT_EQ(main->ListTitle(), "Home & garden") << "ann's list is shown now";
    EXPECT_EQ(Card("Fix the gate"), nullptr);
    EXPECT_FALSE(main->Cards().empty());

    api->Logout(annToken);
    main->Cards().front()->Menu()->actions().front()->trigger(); // Done, on ann's card
    EXPECT_EQ(store->Count(), 0);
    EXPECT_TRUE(main->Cards().empty());
    EXPECT_TRUE(main->ListTitle().isEmpty());
    EXPECT_TRUE(main->lblEmpty->isHidden()) << "no list, so not an empty one";
    EXPECT_EQ(main->lblStatus->text(), "This device was signed out. Sign in again.");

    // Brought back with nobody signed in, the window offers the sign-in.
    QString offered;
    OnModal(
        [&](QWidget* w) {
            offered = w->windowTitle();
            w->close();
        },
        50);
    main->ShowList();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !offered.isEmpty(); }, 3000));
    EXPECT_EQ(offered, "Accounts");
    DropDeferred();
}

TEST_F(Commands, ASignOutLineIsNotHiddenByAConfirmation) {
    OnModal([&](QWidget* w) {
        api->Logout(token); // the reload after the effort is refused
        qobject_cast<QDialog*>(w)->accept();
    });
    Menu("Fix the gate", "Add Effort…");
    EXPECT_EQ(main->lblStatus->text(), "This device was signed out. Sign in again.");
}

// A 401 whose sign-out cannot be saved: the load flag is cleared all the same, the
// failure is a sentence, and the next load runs.
TEST_F(Commands, ASignOutThatCannotBeSavedIsSaidAndLoadsGoOn) {
    SignIn("ann@vorla.test");
    store->SetActive(0); // ben, whose list is shown
    api->Logout(token);
    const pid_t child = fork();
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit{16, 16};
        setrlimit(RLIMIT_FSIZE, &limit);
        main->LoadList(); // answered 401; the removal cannot be written
        const bool said =
            main->lblStatus->text().startsWith("This device was signed out. Sign in again. ");
        const bool loads = main->LoadList(); // not left "loading"
        _exit(said && loads && main->ListTitle() == "Home & garden" ? 0 : 3);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(Commands, TheEmptyListLineShowsOnlyAfterALoadThatSucceeded) {
    TVorlaApi nowhere("http://127.0.0.1:" + std::to_string(ClosedPort()));
    TfrmMain offline(nullptr, *store, nowhere);
    offline.LoadList();
    offline.resize(500, 700);
    EXPECT_TRUE(offline.lblEmpty->isHidden());
    EXPECT_FALSE(offline.lblStatus->isHidden());
}

// Enter presses "Add" unless a button has the focus; then it presses that button.
TEST_F(Commands, EnterAddsUnlessAButtonHasTheFocus) {
    main->show();
    QApplication::setActiveWindow(main.get());
    EXPECT_EQ(main->focusWidget(), main->edtAdd) << "it opens ready for a new item";
    main->edtAdd->setText("Buy stamps");
    main->Cards().front()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(main->Cards().front(), Qt::Key_Return);
    EXPECT_NE(Card("Buy stamps"), nullptr);

    bool opened = false;
    OnModal([&](QWidget* w) {
        opened = w->windowTitle() == "Crossed off";
        w->close();
    });
    main->edtAdd->setText("Not this");
    main->btnCrossedOff->setFocus();
    QTest::keyClick(main->btnCrossedOff, Qt::Key_Enter);
    EXPECT_TRUE(opened);
    EXPECT_EQ(Card("Not this"), nullptr);
}

// The keyboard reaches every item: Tab and the arrows move between cards, Space marks
// one done, Delete asks, Shift+F10 opens the menu; the ring shows for the keyboard only.
TEST_F(Commands, TheKeyboardReachesEveryCard) {
    main->show();
    QApplication::setActiveWindow(main.get());
    TItemCard* first = main->Cards()[0];
    QTest::mouseClick(first, Qt::LeftButton, {}, QPoint(200, 30)); // not on a hit area
    EXPECT_FALSE(first->hasFocus()) << "a click does not take the focus";
    first->setFocus(Qt::TabFocusReason);
    EXPECT_TRUE(first->ShowsFocusRing());
    QTest::keyClick(first, Qt::Key_Down);
    TItemCard* second = main->Cards()[1];
    EXPECT_TRUE(second->hasFocus());
    EXPECT_TRUE(second->ShowsFocusRing());
    EXPECT_FALSE(first->ShowsFocusRing());
    // What a screen reader is told (Qt announces the focus change itself).
    QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(second);
    ASSERT_NE(reader, nullptr);
    EXPECT_TRUE(reader->state().focusable);
    EXPECT_TRUE(reader->state().focused);
    EXPECT_EQ(reader->text(QAccessible::Name).toStdString(), second->Item().Title);

    QTest::keyClick(second, Qt::Key_F10, Qt::ShiftModifier);
    EXPECT_TRUE(second->Menu()->isVisible());
    EXPECT_EQ(second->Menu()->pos(), second->mapToGlobal(QPoint(second->width() - 36, 40)));
    second->Menu()->hide();

    bool asked = false;
    OnModal([&](QWidget* w) {
        asked = w->windowTitle() == "Delete this item?";
        qobject_cast<QMessageBox*>(w)->button(QMessageBox::Cancel)->click();
    });
    QTest::keyClick(second, Qt::Key_Delete);
    EXPECT_TRUE(asked);

    const std::string title = second->Item().Title;
    QTest::keyClick(second, Qt::Key_Space);
    EXPECT_EQ(Card(title), nullptr);
    EXPECT_EQ(OpenCount(token), 2);
    DropDeferred();
}

TEST_F(Commands, ACardsTooltipHoldsTheWholeTitleAndNote) {
    api->UpdateTask(token, Held("Fix the gate").Id, "", "<b>hinge</b> & latch", "", false);
    main->LoadList();
    main->show();
    TItemCard* card = Card("Fix the gate");
    QHelpEvent help(QEvent::ToolTip, QPoint(60, 20), card->mapToGlobal(QPoint(60, 20)));
    QApplication::sendEvent(card, &help);
    const QString tip = QToolTip::text();
    EXPECT_TRUE(tip.contains("Fix the gate")) << tip.toStdString();
    EXPECT_TRUE(tip.contains("&lt;b&gt;hinge&lt;/b&gt; &amp; latch")) << "shown as typed";
    QToolTip::hideText();
}

// A width-only resize moves and sizes the cards that are there; a new list makes new ones.
TEST_F(Commands, AResizeKeepsTheCardsAndANewListReplacesThem) {
    main->show();
    const std::vector<TItemCard*> before = main->Cards();
    main->resize(main->width() + 50, main->height());
    EXPECT_EQ(main->Cards(), before);
    for (TItemCard* card : main->Cards())
        EXPECT_EQ(card->width(), main->sbxCards->viewport()->width() - 36);
    api->AddTask(token, "Paint the fence", "");
    main->LoadList();
    EXPECT_NE(Card("Paint the fence"), nullptr);
    EXPECT_EQ(main->Cards().size(), 4u);
    DropDeferred();
}

// With a scroll bar the cards keep 20 pixels to it and the page does not slide sideways.
TEST_F(Commands, CardsFitTheViewportBesideTheScrollBar) {
    for (int i = 0; i < 12; ++i)
        api->AddTask(token, "Task " + std::to_string(i), "");
    main->LoadList();
    main->show();
    QApplication::processEvents();
    ASSERT_TRUE(main->sbxCards->verticalScrollBar()->isVisible());
    const int viewport = main->sbxCards->viewport()->width();
    for (TItemCard* card : main->Cards())
        EXPECT_EQ(card->geometry().right() + 1, viewport - 20);
    EXPECT_EQ(main->sbxCards->widget()->width(), viewport);
    EXPECT_EQ(main->sbxCards->horizontalScrollBar()->maximum(), 0);
}

TEST_F(Commands, TheSmallestWindowKeepsEverythingInView) {
    main->show();
    main->resize(200, 200);
    const QSize size = main->size();
    EXPECT_GE(size.width(), 400);
    EXPECT_GE(size.height(), 420);
    EXPECT_GE(main->btnCrossedOff->x(), 16 + 100) << "the list name keeps room";
    EXPECT_LT(main->lblListName->geometry().right(), main->btnCrossedOff->x())
        << "and does not run under the buttons";
    EXPECT_GT(main->edtAdd->width(), 150);
    EXPECT_GT(main->sbxCards->height(), 200);
}

// A long list has cards only near the part in view; scrolling makes the others.
TEST_F(Commands, ALongListMakesCardsNearTheViewOnly) {
    for (int i = 0; i < 200; ++i)
        api->AddTask(token, "Task " + std::to_string(i), "");
    main->LoadList();
    main->show();
    QApplication::processEvents();
    ASSERT_EQ(main->Items().size(), 203u);
    EXPECT_LT(main->Cards().size(), 60u);
    EXPECT_EQ(main->Cards().front()->Item().Id, main->Items().front().Id);
    int y = 8;
    for (const TTodoItem& item : main->Items())
        y += TItemCard::HeightFor(item) + 10;
    EXPECT_EQ(main->sbxCards->widget()->height(), y) << "the page holds the whole list";

    QScrollBar* bar = main->sbxCards->verticalScrollBar();
    bar->setValue(bar->maximum());
    ASSERT_FALSE(main->Cards().empty());
    const TItemCard* last = main->Cards().back();
    EXPECT_EQ(last->Item().Id, main->Items().back().Id);
    EXPECT_EQ(last->geometry().bottom() + 1 + 10, y);
    EXPECT_LT(main->Cards().size(), 60u);
    DropDeferred();
}

// A profile that cannot be saved is said in the status line; the list shows all the same.
TEST_F(Commands, AProfileThatCannotBeSavedStillShowsTheList) {
    TApiUser stale;
    stale.Id = store->ActiveAccount().UserId;
    stale.Email = "old@vorla.test"; // the next load brings the service's own and saves it
    store->UpdateProfile(store->ActiveIndex, stale);
    api->AddTask(token, "Paint the fence", "");
    const pid_t child = fork();
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit{16, 16};
        setrlimit(RLIMIT_FSIZE, &limit);
        const bool loaded = main->LoadList();
        const bool shown = Card("Paint the fence") != nullptr && main->Cards().size() == 4;
        const bool said = !main->lblStatus->isHidden() && !main->lblStatus->text().isEmpty();
        _exit(loaded && shown && said ? 0 : 3);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Signing out the last account in the Accounts window is the person's own choice: the
// list goes, and the window does not report that the service signed the device out.
TEST_F(Commands, SigningOutTheLastAccountYourselfIsNoRevokedToken) {
    OnModal([](QWidget* w) {
        auto* form = qobject_cast<TfrmSignIn*>(w);
        ASSERT_NE(form, nullptr);
        form->lstAccounts->setCurrentRow(0);
        form->btnSignOut->click();
        form->reject();
    });
    main->AccountsClick();
    EXPECT_EQ(store->Count(), 0);
    EXPECT_TRUE(main->Cards().empty());
    EXPECT_NE(main->lblStatus->text(), "This device was signed out. Sign in again.");
    EXPECT_EQ(main->Tray()->toolTip(), "VorlaTodo") << "no count of a list that is gone";
    DropDeferred();
}

// An accounts file that could not be read is kept aside at the next sign-in, and the
// main window says so once, in red.
TEST_F(Commands, AnAccountsFileKeptAsideIsSaidInTheStatusLine) {
    main.reset();
    const std::string file = TAccountStore::FileName();
    std::string bytes = Platform::ReadWholeFile(file);
    bytes[bytes.size() / 2] ^= 0x40;
    Platform::ReplaceWholeFile(file, bytes);
    store = std::make_unique<TAccountStore>();
    ASSERT_EQ(store->Count(), 0);
    SignIn("ben@vorla.test");
    main = std::make_unique<TfrmMain>(nullptr, *store, *api);
    ASSERT_TRUE(main->LoadList());
    EXPECT_FALSE(main->lblStatus->isHidden());
    EXPECT_TRUE(main->lblStatus->text().startsWith(
        "The accounts file on this PC could not be read. It was kept as "
        "accounts.dat.unreadable-"))
        << main->lblStatus->text().toStdString();
    EXPECT_EQ(Colour(main->lblStatus), ToQColor(clDanger).name());
    ASSERT_TRUE(main->LoadList());
    EXPECT_TRUE(main->lblStatus->isHidden()) << "said once";
}

namespace {
QStringList TrayEntries(const TfrmMain& main) {
    QStringList entries;
    for (QAction* a : main.TrayMenu()->actions())
        entries << a->text();
    return entries;
}
} // namespace

// The red line after a sign-out belongs to the command that signed out; on the next
// account's list a later command's confirmation shows.
TEST_F(Commands, TheSignOutLineHoldsOnlyForTheCommandThatSignedOut) {
    SignIn("ann@vorla.test");
    store->SetActive(0); // ben, whose list is shown
    api->Logout(token);
    Menu("Fix the gate", "Done");
    ASSERT_EQ(main->lblStatus->text(), "This device was signed out. Sign in again.");
    ASSERT_EQ(main->ListTitle(), "Home & garden");
    OnModal(Then(Answer("friend@example.org"), Answer("")));
    Menu(main->Cards().front()->Item().Title, "Email a copy to…");
    EXPECT_EQ(main->lblStatus->text(), "Sent a copy to friend@example.org. They cannot change it.");
    EXPECT_EQ(Colour(main->lblStatus), ToQColor(clSuccess).name());
}

// When the last account is gone the icon counts nothing and offers no chat.
TEST_F(Commands, TheTrayForgetsTheListWhenTheLastAccountIsSignedOut) {
    const std::string annToken = SignIn("ann@vorla.test"); // active; her list has a chat
    main->LoadList();
    ASSERT_TRUE(TrayEntries(*main).contains("Chat"));
    ASSERT_NE(main->Tray()->toolTip(), "VorlaTodo");
    api->Logout(annToken);
    api->Logout(token);
    main->LoadList(); // ann is refused, then ben
    EXPECT_EQ(store->Count(), 0);
    EXPECT_EQ(main->Tray()->toolTip(), "VorlaTodo");
    EXPECT_FALSE(TrayEntries(*main).contains("Chat"));
    EXPECT_TRUE(TrayEntries(*main).contains("Show list"));
}

// However the due question ends, Enter adds afterwards instead of asking again.
TEST_F(Commands, TheAddBoxHasTheFocusAfterTheDueQuestion) {
    main->show();
    QApplication::setActiveWindow(main.get());
    for (const char* answer : {"friday 9am", static_cast<const char*>(nullptr)}) {
        SCOPED_TRACE(answer != nullptr ? answer : "cancelled");
        main->btnDue->setFocus(Qt::TabFocusReason);
        OnModal(Answer(answer));
        QTest::keyClick(main->btnDue, Qt::Key_Return);
        EXPECT_EQ(main->focusWidget(), main->edtAdd);
    }
    EXPECT_EQ(main->btnDue->text(), "friday 9am");
    main->edtAdd->setText("Buy stamps");
    QTest::keyClick(main->edtAdd, Qt::Key_Return);
    EXPECT_NE(Card("Buy stamps"), nullptr);
    DropDeferred();
}

// The focus mark follows the focus, also when it comes back from the card's menu.
TEST_F(Commands, TheFocusMarkShowsWheneverACardHasTheFocus) {
    main->show();
    QApplication::setActiveWindow(main.get());
    TItemCard* card = main->Cards().front();
    card->setFocus(Qt::TabFocusReason);
    QTest::keyClick(card, Qt::Key_F10, Qt::ShiftModifier);
    ASSERT_TRUE(card->Menu()->isVisible());
    QTest::keyClick(card->Menu(), Qt::Key_Escape);
    EXPECT_FALSE(card->Menu()->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return card->hasFocus(); }, 2000));
    EXPECT_TRUE(card->ShowsFocusRing());
    const QImage face = card->grab().toImage();
    EXPECT_TRUE(AnyPixelNear(face, QRect(1, card->height() / 2 - 2, 3, 4), clAccent, 30));
}

// A list name too long for the header is shortened with "…"; the tooltip holds it whole.
TEST_F(Commands, ALongListNameIsShortenedAndWholeInItsTooltip) {
    const QString name = "Household <and> garden chores";
    service.Service().AddUser("dee@vorla.test", "Dee", S(name), "free", kDemoPassword, true);
    SignIn("dee@vorla.test");
    main->LoadList();
    main->show();
    const QString shown = main->lblListName->text();
    EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
    EXPECT_TRUE(name.startsWith(shown.chopped(1)));
    EXPECT_LE(main->lblListName->fontMetrics().horizontalAdvance(shown),
              main->lblListName->width());
    EXPECT_TRUE(main->lblListName->toolTip().contains(name.toHtmlEscaped()))
        << main->lblListName->toolTip().toStdString();
    main->resize(800, main->height());
    EXPECT_EQ(main->lblListName->text(), name) << "whole where it fits";
}
