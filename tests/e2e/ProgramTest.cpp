// Signing in, the main window's header, adding items and sign-outs, end to end.
#include "Dialogs.h"
#include "E2eFixture.h"
#include "MainForm.h"
#include "SignInForm.h"

#include <QInputDialog>
#include <QRegularExpression>
#include <QTest>

using namespace Vorla;
using namespace Vorla::Test;

namespace {

TfrmSignIn* SignInForm(QWidget* w) {
    return qobject_cast<TfrmSignIn*>(w);
}

QString StatusColour(QLabel* label) {
    return label->palette().color(QPalette::WindowText).name();
}

} // namespace

using SignInWindow = TE2e;

// OnModal registers the callback before Execute blocks in the dialog's modal loop. It runs once
// the form shows, so every check inside happens before Execute returns and before the store is
// checked below.
TEST_F(SignInWindow, EmailedCodeWithCapitalsAndBlanks) {
    OnModal([&](QWidget* w) {
        TfrmSignIn* f = SignInForm(w);
        EXPECT_TRUE(f->lstAccounts->isHidden()) << "first run: no accounts to list";
        // 242 is the close button's top on first run, when there is no account list.
        // ManageAccountsResults expects 242 + 44 once the status line also shows.
        EXPECT_EQ(f->btnClose->geometry().top(), 242);
        // The status text below expects the trimmed, lower-cased address, so the form normalises
        // the address before asking for a code.
        f->edtEmail->setText("  New.Person@Example.ORG ");
        f->btnPrimary->click();
        EXPECT_EQ(f->lblStatus->text(),
                  "Code sent to new.person@example.org. It lasts 15 minutes.");
        EXPECT_EQ(StatusColour(f->lblStatus), ToQColor(clSuccess).name());
        EXPECT_EQ(f->lblSecret->text(), "SIX-DIGIT CODE");
        EXPECT_EQ(f->edtSecret->echoMode(), QLineEdit::Normal);
        EXPECT_EQ(f->btnPrimary->text(), "Sign in");
        EXPECT_EQ(f->btnSwitch->text(), "Use a different address");
        // The code is read back from the local service under the normalised address and padded
        // with blanks, so this also checks that the code field is trimmed.
        f->edtSecret->setText(" " + Q(service.LastCode("new.person@example.org")) + " ");
        QTest::keyClick(f->edtSecret, Qt::Key_Return); // Enter runs the primary button
    });
    // Execute returns true only after the form stored an account with a token, which the next two
    // lines confirm.
    EXPECT_TRUE(TfrmSignIn::Execute(nullptr, *store, *api));
    EXPECT_EQ(store->ActiveAccount().Email, "new.person@example.org");
    EXPECT_FALSE(store->ActiveAccount().Token.empty());
}

// A single modal session walks the password path: a refused address, the switch to the password
// step, a wrong password, then the demo password.
TEST_F(SignInWindow, PasswordAndItsErrors) {
    OnModal([&](QWidget* w) {
        TfrmSignIn* f = SignInForm(w);
        // A text without an @ is refused on the form itself, and the status turns the danger
        // colour.
        f->edtEmail->setText("no-at-sign");
        f->btnPrimary->click();
        EXPECT_EQ(f->lblStatus->text(), "That does not look like an email address.");
        EXPECT_EQ(StatusColour(f->lblStatus), ToQColor(clDanger).name());

        // From the code step, the switch button moves to the password step. The secret label, the
        // echo mode and the hint in the status line all change with it.
        f->btnSwitch->click();
        EXPECT_EQ(f->lblSecret->text(), "PASSWORD");
        EXPECT_EQ(f->edtSecret->echoMode(), QLineEdit::Password);
        EXPECT_EQ(f->lblStatus->text(),
                  "Only works once this address has been verified with a code.");
        f->edtEmail->setText("ann@vorla.test");
        f->edtSecret->setText("wrong");
        f->btnPrimary->click();
        EXPECT_EQ(f->lblStatus->text(), "That email and password do not match.");
        EXPECT_EQ(StatusColour(f->lblStatus), ToQColor(clDanger).name());
        // A wrong password leaves the form on the same step, so the next click retries the
        // password.
        EXPECT_EQ(f->btnPrimary->text(), "Sign in") << "still the password step";
        f->edtSecret->setText(kDemoPassword);
        f->btnPrimary->click();
    });
    EXPECT_TRUE(TfrmSignIn::Execute(nullptr, *store, *api));
    EXPECT_EQ(store->ActiveAccount().ListName, "Home & garden");
}

// The service treats this address as needing a code. A password sign-in is answered by moving to
// the code step in the success colour, and a fresh six-character code is issued.
TEST_F(SignInWindow, VerificationRequiredMovesToTheCodeStepInGreen) {
    OnModal([&](QWidget* w) {
        TfrmSignIn* f = SignInForm(w);
        f->btnSwitch->click();
        f->edtEmail->setText("cara@vorla.test");
        f->edtSecret->setText(kDemoPassword);
        f->btnPrimary->click();
        EXPECT_EQ(StatusColour(f->lblStatus), ToQColor(clSuccess).name());
        EXPECT_EQ(f->lblStatus->text(),
                  "This address needs a one-time code first. Check your email.");
        EXPECT_EQ(f->lblSecret->text(), "SIX-DIGIT CODE");
        EXPECT_EQ(f->btnSwitch->text(), "Email me a code instead") << "unchanged";
        EXPECT_EQ(service.LastCode("cara@vorla.test").size(), 6u) << "a new code was asked for";
        f->close();
    });
    EXPECT_FALSE(TfrmSignIn::Execute(nullptr, *store, *api)) << "closed without signing in";
}

// A sign-in reply without a token is a failure shown in red; no account is kept.
TEST_F(SignInWindow, AReplyWithoutATokenStoresNoAccount) {
    // The scripted server gives every request the same 200 reply. Each pass of the loop tries one
    // malformed sign-in answer: first with no token at all, then with an empty one.
    TTestServer server;
    TVorlaApi scripted(server.BaseUrl());
    for (const char* reply : {R"({"user":{"id":3,"email":"ann@vorla.test"}})",
                              R"({"token":"","user":{"id":3,"email":"ann@vorla.test"}})"}) {
        server.ScriptAll({200, reply});
        OnModal([&](QWidget* w) {
            TfrmSignIn* f = SignInForm(w);
            f->btnSwitch->click();
            f->edtEmail->setText("ann@vorla.test");
            f->edtSecret->setText(kDemoPassword);
            f->btnPrimary->click();
            EXPECT_EQ(f->lblStatus->text(), "The server sent something unexpected.") << reply;
            EXPECT_EQ(StatusColour(f->lblStatus), ToQColor(clDanger).name()) << reply;
            f->close();
        });
        EXPECT_FALSE(TfrmSignIn::Execute(nullptr, *store, scripted)) << reply;
        // Neither reply may leave an account or an active token behind.
        EXPECT_EQ(store->Count(), 0) << reply;
        EXPECT_FALSE(store->HasActiveToken()) << reply;
    }
}

// The store starts with two accounts, Ben at row 0 and Ann at row 1 and active. The rows run in
// order on the same store, so each row starts from the count the row before left: 2, 2, 1, 0.
TEST_F(SignInWindow, ManageAccountsResults) {
    SignIn("ben@vorla.test");
    SignIn("ann@vorla.test"); // active, index 1
    struct Row {
        const char* name;
        std::function<void(TfrmSignIn*)> act;
        bool changed;
        int count;
    } rows[] = {
        {"use the active one", [](TfrmSignIn* f) { f->btnUse->click(); }, true, 2},
        {"close", [](TfrmSignIn* f) { f->btnClose->click(); }, false, 2},
        {"sign out a non-active account",
         [](TfrmSignIn* f) {
             // Row 0 is Ben here, so this removes the account that is not active.
             f->lstAccounts->setCurrentRow(0);
             f->btnSignOut->click();
             EXPECT_EQ(f->lblStatus->text(), "Signed out on this PC.");
             EXPECT_TRUE(f->isVisible()) << "sign out keeps the window";
             f->btnClose->click();
         },
         false, 1}, // the same account is active, though now at index 0
        {"sign out the last one",
         [](TfrmSignIn* f) {
             // Only Ann remains at this point, so signing out empties the store. The list then
             // hides, and the status line pushes the close button down by 44.
             f->btnSignOut->click();
             EXPECT_TRUE(f->lstAccounts->isHidden());
             EXPECT_EQ(f->btnClose->geometry().top(), 242 + 44) << "the status line shows";
             f->btnClose->click();
         },
         true, 0},
    };
    for (const auto& row : rows) {
        OnModal([&](QWidget* w) {
            EXPECT_EQ(w->windowTitle(), "Accounts");
            row.act(SignInForm(w));
        });
        // ManageAccounts returns whether the active account changed. Using it or removing it
        // counts as a change; closing, or removing another account, does not.
        EXPECT_EQ(TfrmSignIn::ManageAccounts(nullptr, *store, *api), row.changed) << row.name;
        EXPECT_EQ(store->Count(), row.count) << row.name;
    }
}

using MainWindow = TE2e;

TEST_F(MainWindow, HeaderForListNamesAndPlans) {
    // Dee is added to the service, so the third row can sign in as a user whose details differ
    // from the demo users'.
    service.Service().AddUser("dee@example.org", "Dee", "", "Pro", kDemoPassword, true);
    struct Row {
        const char* email;
        const char* title;
        const char* who;
        const char* count;
        bool chat;
    } rows[] = {
        {"ann@vorla.test", "Home & garden", "Ann Baker · ann@vorla.test", "12 open   ·   PRO",
         true},
        {"ben@vorla.test", "Ben Carter", "ben@vorla.test", "1 open", true},
        {"dee@example.org", "Dee", "dee@example.org", "0 open", false},
    };
    for (const auto& row : rows) {
        // SignIn makes this row's email the active account, and each row builds a fresh main
        // window against that store.
        SignIn(row.email);
        TfrmMain main(nullptr, *store, *api);
        main.LoadList();
        EXPECT_EQ(main.ListTitle(), row.title);
        EXPECT_EQ(main.lblWho->text(), row.who);
        EXPECT_EQ(main.lblCount->text(), row.count);
        EXPECT_EQ(!main.btnChat->isHidden(), row.chat) << row.email;
        // The empty label shows exactly when the list has no items, and there is one card per
        // item.
        EXPECT_EQ(main.lblEmpty->isHidden(), !main.Items().empty());
        EXPECT_EQ(main.Cards().size(), main.Items().size());
        EXPECT_TRUE(main.lblStatus->isHidden());
    }
    // Dee is active after the loop. Her plan reads "Pro" in the store, so each LoadList writes the
    // fetched profile back.
    EXPECT_EQ(store->ActiveAccount().Plan, "Pro") << "the profile follows each load";
}

TEST_F(MainWindow, AddingWithAndWithoutADueTime) {
    // Ben starts with one open item (see the header rows), so after two adds the list holds three.
    const std::string token = SignIn("ben@vorla.test");
    TfrmMain main(nullptr, *store, *api);
    main.LoadList();

    // The due question opens pre-filled with a "yyyy-MM-dd HH:mm" value. The answer is trimmed
    // before it becomes the button's caption.
    OnModal([](QWidget* w) {
        auto* d = qobject_cast<QInputDialog*>(w);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->windowTitle(), "Due date");
        EXPECT_TRUE(QRegularExpression(R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}$)")
                        .match(d->textValue())
                        .hasMatch());
        d->setTextValue("  friday 9am ");
        d->accept();
    });
    main.DueClick();
    EXPECT_EQ(main.btnDue->text(), "friday 9am");
    main.edtAdd->setText("  Call mum  ");
    // Shift+Return adds as well. A successful add clears the text and resets the due button. The
    // service turns "friday 9am" into the label "Fri 9:00".
    QTest::keyClick(main.edtAdd, Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(main.edtAdd->text(), "");
    EXPECT_EQ(main.btnDue->text(), "Due…");
    // Index 1, because Ben's existing item stays first.
    ASSERT_EQ(main.Items().size(), 2u);
    EXPECT_EQ(main.Items()[1].Title, "Call mum");
    EXPECT_EQ(main.Items()[1].DueLabel, "Fri 9:00");

    main.edtAdd->setText("Buy stamps");
    main.btnAdd->click();
    EXPECT_EQ(main.Items().back().Title, "Buy stamps");
    EXPECT_EQ(main.Items().back().DueLabel, "");
    EXPECT_EQ(main.lblCount->text(), "3 open");

    // Text of only blanks and a tab sends nothing: the open count stays at 3, and the field keeps
    // the text.
    main.edtAdd->setText("   \t ");
    main.btnAdd->click();
    EXPECT_EQ(OpenCount(token), 3) << "blanks only call nothing";
    EXPECT_EQ(main.edtAdd->text(), "   \t ");
}

TEST_F(MainWindow, AFailedAddKeepsTheTextAndTheDueChoice) {
    // The dialog accepts any text as the due choice. The service rejects "soonish" only when the
    // add is attempted.
    SignIn("ben@vorla.test");
    TfrmMain main(nullptr, *store, *api);
    main.LoadList();
    OnModal([](QWidget* w) {
        auto* d = qobject_cast<QInputDialog*>(w);
        d->setTextValue("soonish");
        d->accept();
    });
    main.DueClick();
    main.edtAdd->setText("Fix the fence");
    main.AddItem();
    // The failed add leaves both the typed title and the due caption in place for a correction.
    EXPECT_EQ(main.lblStatus->text(), "Could not read \"soonish\" as a due time.");
    EXPECT_EQ(StatusColour(main.lblStatus), ToQColor(clDanger).name());
    EXPECT_EQ(main.edtAdd->text(), "Fix the fence");
    EXPECT_EQ(main.btnDue->text(), "soonish");

    // Cancelling the due question keeps the choice; an empty answer clears it.
    OnModal([](QWidget* w) { qobject_cast<QInputDialog*>(w)->reject(); });
    main.DueClick();
    EXPECT_EQ(main.btnDue->text(), "soonish");
    OnModal([](QWidget* w) {
        auto* d = qobject_cast<QInputDialog*>(w);
        d->setTextValue("  ");
        d->accept();
    });
    main.DueClick();
    EXPECT_EQ(main.btnDue->text(), "Due…");
}

TEST_F(MainWindow, ARevokedTokenSignsTheDeviceOut) {
    // Two accounts are signed in, Ben last and active. Logging his token out on the service leaves
    // a revoked token in the store.
    const std::string ann = SignIn("ann@vorla.test");
    const std::string ben = SignIn("ben@vorla.test");
    api->Logout(ben);
    {
        // On the first load, before the window was ever shown: ben goes, ann's list shows.
        TfrmMain main(nullptr, *store, *api);
        // A load that meets the revoked token removes that account and reports it in red. It then
        // switches to Ann and loads her list, all without showing the window.
        main.LoadList();
        EXPECT_EQ(main.lblStatus->text(), "This device was signed out. Sign in again.");
        EXPECT_EQ(StatusColour(main.lblStatus), ToQColor(clDanger).name());
        EXPECT_EQ(store->Count(), 1);
        EXPECT_EQ(store->ActiveAccount().Email, "ann@vorla.test");
        EXPECT_EQ(main.ListTitle(), "Home & garden");
        EXPECT_FALSE(main.Cards().empty());
        EXPECT_FALSE(main.isVisible()) << "start-up shows it afterwards";
    }
    {
        // Later, after a good load: the list of the account that left goes with it.
        TfrmMain main(nullptr, *store, *api);
        main.LoadList();
        main.show();
        ASSERT_FALSE(main.Cards().empty());
        // This time the active account is revoked after a good, visible load. The reload clears
        // the cards and the title, and no account is left.
        api->Logout(ann);
        main.LoadList();
        EXPECT_EQ(main.lblStatus->text(), "This device was signed out. Sign in again.");
        EXPECT_TRUE(main.Cards().empty());
        EXPECT_TRUE(main.ListTitle().isEmpty());
        EXPECT_EQ(store->Count(), 0);
    }
}

TEST_F(MainWindow, ResizeKeepsTheCardGeometry) {
    SignIn("ann@vorla.test");
    TfrmMain main(nullptr, *store, *api);
    main.LoadList();
    main.show();
    // processEvents lets each resize be handled before the geometry is read.
    for (QSize size : {QSize(460, 720), QSize(400, 600), QSize(800, 900)}) {
        main.resize(size);
        QApplication::processEvents();
        // At 460 x 720 the card area is (0, 86, 460, 550), the add panel (16, 662, 428, 44) and
        // the accounts button (360, 14, 84, 26). The header takes 86 px and the add panel sits 14
        // px above the bottom.
        EXPECT_EQ(main.sbxCards->geometry(), QRect(0, 86, size.width(), size.height() - 170));
        EXPECT_EQ(main.btnAccounts->geometry(), QRect(size.width() - 100, 14, 84, 26));
        EXPECT_EQ(main.pnlAdd->geometry(), QRect(16, size.height() - 58, size.width() - 32, 44));
        // Cards stack from y = 8 with 10 px gaps. Each card takes its height from HeightFor of its
        // item and its width from the viewport, so the width shrinks when a scroll bar appears.
        int y = 8;
        for (TItemCard* card : main.Cards()) {
            // The cards fill the content width, beside the scroll bar when there is one.
            EXPECT_EQ(card->geometry(), QRect(16, y, main.sbxCards->viewport()->width() - 36,
                                              TItemCard::HeightFor(card->Item())));
            y += card->height() + 10;
        }
    }
}
