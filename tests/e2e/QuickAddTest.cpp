// The quick-add box against the local service: Enter files the item as "Add" does.
#include "E2eFixture.h"
#include "Lifetime.h"
#include "MainForm.h"
#include "QuickAddForm.h"

#include <QInputDialog>
#include <QTest>

using namespace Vorla;
using namespace Vorla::Test;

namespace {

bool BoxGone() {
    return TfrmQuickAdd::Current() == nullptr;
}

} // namespace

// Each test leaves no box behind for the next.
class QuickAdd : public TE2e {
protected:
    void TearDown() override {
        if (TfrmQuickAdd* box = TfrmQuickAdd::Current()) box->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        TE2e::TearDown();
    }
};

TEST_F(QuickAdd, EnterFilesTheItemWithItsDueWordsAndTheBoxCloses) {
    const std::string token = SignIn("ann@vorla.test");
    TfrmMain main(nullptr, *store, *api);
    main.LoadList();
    const int before = OpenCount(token);

    TfrmQuickAdd::Open(main, *store);
    TfrmQuickAdd* box = TfrmQuickAdd::Current();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->lblList->text(), main.ListTitle()) << "the active list's name";
    EXPECT_EQ(box->edtAdd->placeholderText(), main.edtAdd->placeholderText());

    QTest::keyClicks(box->edtAdd, "call the dentist tomorrow 9am");
    QTest::keyClick(box->edtAdd, Qt::Key_Return);
    EXPECT_EQ(OpenCount(token), before + 1);
    EXPECT_EQ(box->lblOutcome->text(), "Added.");
    EXPECT_TRUE(box->lblOutcome->isVisible());
    const auto added =
        std::find_if(main.Items().begin(), main.Items().end(),
                     [](const TTodoItem& i) { return i.Title == "call the dentist"; });
    ASSERT_NE(added, main.Items().end()) << "the main window reloaded";
    EXPECT_FALSE(added->DueAt.empty()) << "the service read the due words";
    EXPECT_TRUE(WaitUntil(BoxGone)) << "closes after showing the outcome";
}

TEST_F(QuickAdd, EscOrLeavingItEmptyClosesWithNothingSent) {
    const std::string token = SignIn("ann@vorla.test");
    TfrmMain main(nullptr, *store, *api);
    main.LoadList();
    const int before = OpenCount(token);

    TfrmQuickAdd::Open(main, *store);
    ASSERT_NE(TfrmQuickAdd::Current(), nullptr);
    QTest::keyClicks(TfrmQuickAdd::Current()->edtAdd, "never mind");
    QTest::keyClick(TfrmQuickAdd::Current()->edtAdd, Qt::Key_Escape);
    EXPECT_TRUE(WaitUntil(BoxGone));

    // Clicked away: gone when nothing was typed, kept when something was.
    main.show();
    TfrmQuickAdd::Open(main, *store);
    ASSERT_TRUE(WaitUntil([] {
        TfrmQuickAdd* box = TfrmQuickAdd::Current();
        return box != nullptr && box->isActiveWindow();
    }));
    main.activateWindow();
    EXPECT_TRUE(WaitUntil(BoxGone));
    TfrmQuickAdd::Open(main, *store);
    ASSERT_TRUE(WaitUntil([] {
        TfrmQuickAdd* box = TfrmQuickAdd::Current();
        return box != nullptr && box->isActiveWindow();
    }));
    QTest::keyClicks(TfrmQuickAdd::Current()->edtAdd, "half a thought");
    main.activateWindow();
    QTest::qWait(200);
    ASSERT_FALSE(BoxGone());
    EXPECT_EQ(TfrmQuickAdd::Current()->edtAdd->text(), "half a thought");
    TfrmQuickAdd::Current()->close();
    EXPECT_TRUE(WaitUntil(BoxGone));
    EXPECT_EQ(OpenCount(token), before);
}

TEST_F(QuickAdd, ARefusalIsSaidInRedAndTheTextStaysForAnotherTry) {
    SignIn("ann@vorla.test");
    TfrmMain main(nullptr, *store, *api);
    main.LoadList();
    TfrmQuickAdd::Open(main, *store);
    TfrmQuickAdd* box = TfrmQuickAdd::Current();
    ASSERT_NE(box, nullptr);
    // A title longer than the service takes: it refuses with a sentence.
    const QString tooLong(2001, 'x');
    box->edtAdd->setText(tooLong);
    QTest::keyClick(box->edtAdd, Qt::Key_Return);
    EXPECT_EQ(box->lblOutcome->text(), "\"title\" is too long.");
    EXPECT_EQ(box->lblOutcome->palette().color(QPalette::WindowText), ToQColor(clDanger));
    EXPECT_EQ(box->edtAdd->text(), tooLong);
    QTest::qWait(1500);
    EXPECT_EQ(TfrmQuickAdd::Current(), box) << "it stays open for the retry";

    box->edtAdd->setText("water the plants tomorrow 9am");
    QTest::keyClick(box->edtAdd, Qt::Key_Return);
    EXPECT_EQ(box->lblOutcome->text(), "Added.");
    EXPECT_TRUE(WaitUntil(BoxGone));
}

// What must come first comes forward instead of the box: the sign-in when nobody is
// signed in, a question that is open; and after Quit nothing opens.
TEST_F(QuickAdd, TheSignInOrAnOpenQuestionComesFirstAndNothingAfterQuit) {
    TfrmMain main(nullptr, *store, *api);
    bool signInOffered = false;
    OnModal(
        [&](QWidget* modal) {
            signInOffered = true;
            modal->close();
        },
        300); // after the sign-in is offered from the event loop
    TfrmQuickAdd::Open(main, *store);
    EXPECT_TRUE(BoxGone());
    EXPECT_TRUE(WaitUntil([&] { return signInOffered; })) << "nobody signed in: the sign-in opens";

    SignIn("ann@vorla.test");
    main.LoadList();
    bool boxDuringQuestion = true;
    OnModal([&](QWidget* modal) {
        TfrmQuickAdd::Open(main, *store);
        boxDuringQuestion = !BoxGone();
        modal->close();
    });
    QInputDialog question(&main);
    question.exec();
    EXPECT_FALSE(boxDuringQuestion);

    BeginQuit();
    TfrmQuickAdd::Open(main, *store);
    EXPECT_TRUE(BoxGone());
    ForgetQuit();
}

// The box adds to the list it shows: when another account becomes active while it is
// open, Enter first says where the item would go now, and only the next Enter sends it.
TEST_F(QuickAdd, AnAccountChangedWhileOpenIsSaidBeforeAnythingIsSent) {
    const std::string ann = SignIn("ann@vorla.test");
    TfrmMain main(nullptr, *store, *api);
    main.LoadList();
    TfrmQuickAdd::Open(main, *store);
    TfrmQuickAdd* box = TfrmQuickAdd::Current();
    ASSERT_NE(box, nullptr);
    const int annBefore = OpenCount(ann);

    const std::string ben = SignIn("ben@vorla.test"); // now the active account
    const int benBefore = OpenCount(ben);
    box->edtAdd->setText("bring the ladder back");
    QTest::keyClick(box->edtAdd, Qt::Key_Return);
    EXPECT_TRUE(box->lblOutcome->text().startsWith("The list changed to "))
        << box->lblOutcome->text().toStdString();
    EXPECT_EQ(OpenCount(ann), annBefore);
    EXPECT_EQ(OpenCount(ben), benBefore) << "nothing sent yet";
    EXPECT_EQ(box->edtAdd->text(), "bring the ladder back");

    QTest::keyClick(box->edtAdd, Qt::Key_Return);
    EXPECT_EQ(box->lblOutcome->text(), "Added.");
    EXPECT_EQ(OpenCount(ben), benBefore + 1);
    EXPECT_EQ(OpenCount(ann), annBefore);

    // While "Added." shows, the key opens a new box rather than the closing one.
    TfrmQuickAdd::Open(main, *store);
    ASSERT_NE(TfrmQuickAdd::Current(), nullptr);
    EXPECT_NE(TfrmQuickAdd::Current(), box);
    EXPECT_TRUE(TfrmQuickAdd::Current()->edtAdd->isEnabled());
}
