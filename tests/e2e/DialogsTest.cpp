// The secondary windows' keys, focus, placement, prompts, the effort blocks'
// double-click, the accounts window's failed saves and the chat window's poll.
#include "Dialogs.h"
#include "ChatForm.h"
#include "DoneForm.h"
#include "E2eFixture.h"
#include "ProgressForm.h"
#include "SignInForm.h"

#include <QInputDialog>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <fstream>

using namespace Vorla;
using namespace Vorla::Test;

namespace {

// Returns the label's text colour as a "#rrggbb" name, so it can be compared with
// ToQColor(clDanger).name() without a QColor equality on alpha or spec.
QString Colour(QLabel* label) {
    return label->palette().color(QPalette::WindowText).name();
}

// Builds one left-button mouse event at the widget's centre and delivers it at once with
// sendEvent, so no window system or event loop lies between the events. For a 40 by 20 block the
// point is (20, 10), mapped to screen coordinates for the global position.
void SendMouse(QWidget* w, QEvent::Type type) {
    const QPointF at(w->width() / 2.0, w->height() / 2.0);
    // A release reports no buttons still held; a press or double-click reports the left button
    // down.
    QMouseEvent e(type, at, w->mapToGlobal(at), Qt::LeftButton,
                  type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                  Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// What the window system delivers for one click, and for a double-click: the second
// press arrives as a double-click event, with or without a press before it.
void Click(QWidget* w) {
    SendMouse(w, QEvent::MouseButtonPress);
    SendMouse(w, QEvent::MouseButtonRelease);
}
// The sequence without a second press: press, release, double-click, release.
void DoubleClick(QWidget* w) {
    Click(w);
    SendMouse(w, QEvent::MouseButtonDblClick);
    SendMouse(w, QEvent::MouseButtonRelease);
}
// The sequence with a second press: press, release, press, double-click, release.
void DoubleClickWithPress(QWidget* w) {
    Click(w);
    SendMouse(w, QEvent::MouseButtonPress);
    SendMouse(w, QEvent::MouseButtonDblClick);
    SendMouse(w, QEvent::MouseButtonRelease);
}

} // namespace

// Each row acts on a fresh dialog, so every block starts unselected. Per the table, a second
// single click on the chosen block clears it (0), and a double-click leaves the same state as one
// click, so a following click also clears it.
TEST(EffortBlocks, ADoubleClickCountsAsOneClick) {
    struct Row {
        const char* name;
        std::function<void(TfrmProgress&)> act;
        int chosen;
    } rows[] = {
        {"click 3", [](TfrmProgress& d) { Click(d.Block(3)); }, 3},
        {"double-click 3", [](TfrmProgress& d) { DoubleClick(d.Block(3)); }, 3},
        {"double-click 3 with a second press",
         [](TfrmProgress& d) { DoubleClickWithPress(d.Block(3)); }, 3},
        {"click 3 twice", [](TfrmProgress& d) { Click(d.Block(3)), Click(d.Block(3)); }, 0},
        {"double-click 3, then click it",
         [](TfrmProgress& d) { DoubleClick(d.Block(3)), Click(d.Block(3)); }, 0},
        {"double-click 2, then double-click 5",
         [](TfrmProgress& d) { DoubleClick(d.Block(2)), DoubleClick(d.Block(5)); }, 5},
    };
    // Blocks 1 to chosen must be selected and the rest not. With chosen 3, blocks 1 to 3 are
    // selected and 4 and 5 are not; with 0 none are.
    for (const Row& row : rows) {
        TfrmProgress dialog(nullptr, "Fix the gate");
        row.act(dialog);
        EXPECT_EQ(dialog.Chosen(), row.chosen) << row.name;
        for (int i = 1; i <= 5; ++i)
            EXPECT_EQ(dialog.Block(i)->Selected(), i <= row.chosen) << row.name << " block " << i;
    }
}

// Esc closes only the window with a cancel button; Enter on a focused button
// presses that button, and Enter in an edit the window's default button.
TEST(SecondaryWindows, EscAndEnter) {
    TTestServer server;
    // The chat and crossed-off windows load a room when shown, and this empty room answers them
    // without errors.
    server.ScriptAll({200, R"({"room":"R","people":[],"messages":[],"tasks":[],"total":0})"});
    TVorlaApi api(server.BaseUrl());
    TAccountStore store;
    // requests is how many server requests the key press itself causes; result is the dialog code
    // expected when the row closes the dialog, Rejected unless given.
    struct Row {
        const char* name;
        std::function<QDialog*()> make;
        std::function<QWidget*(QDialog*)> target;
        Qt::Key key;
        bool closes;
        size_t requests;
        QDialog::DialogCode result = QDialog::Rejected;
    };
    // The edit holds text, so Enter in it has a message to send; that row expects exactly one
    // request.
    auto chat = [&] {
        auto* f = new TfrmChat(nullptr, api, "t");
        f->edtMessage->setText("hello");
        return static_cast<QDialog*>(f);
    };
    auto done = [&] { return static_cast<QDialog*>(new TfrmDone(nullptr, api, "t")); };
    auto effort = [] { return static_cast<QDialog*>(new TfrmProgress(nullptr, "Fix the gate")); };
    auto signIn = [&] { return static_cast<QDialog*>(new TfrmSignIn(nullptr, store, api)); };
    // For Esc rows the key goes to the dialog itself rather than to a child.
    auto self = [](QDialog* d) { return static_cast<QWidget*>(d); };
    // Only the effort dialog closes on Esc. Enter in the chat's edit sends and keeps the window
    // open. Enter in the effort note presses the default button and accepts.
    const Row rows[] = {
        {"Esc in the chat window", chat, self, Qt::Key_Escape, false, 0},
        {"Esc in the crossed-off window", done, self, Qt::Key_Escape, false, 0},
        {"Esc in the sign-in window", signIn, self, Qt::Key_Escape, false, 0},
        {"Esc in the effort dialog", effort, self, Qt::Key_Escape, true, 0},
        {"Enter on the chat's Close", chat,
         [](QDialog* d) { return static_cast<QWidget*>(static_cast<TfrmChat*>(d)->btnClose); },
         Qt::Key_Return, true, 0},
        {"Enter in the chat's edit", chat,
         [](QDialog* d) { return static_cast<QWidget*>(static_cast<TfrmChat*>(d)->edtMessage); },
         Qt::Key_Return, false, 1},
        {"Enter on the crossed-off window's Close", done,
         [](QDialog* d) { return static_cast<QWidget*>(static_cast<TfrmDone*>(d)->btnClose); },
         Qt::Key_Enter, true, 0},
        {"Enter on the effort dialog's Cancel", effort,
         [](QDialog* d) { return static_cast<QWidget*>(d->findChildren<QPushButton*>()[1]); },
         Qt::Key_Return, true, 0},
        {"Enter in the effort dialog's note", effort,
         [](QDialog* d) { return static_cast<QWidget*>(static_cast<TfrmProgress*>(d)->edtNote); },
         Qt::Key_Return, true, 0, QDialog::Accepted},
    };
    for (const Row& row : rows) {
        // The unique_ptr deletes each dialog at the end of its iteration, so no row sees the
        // previous row's window.
        std::unique_ptr<QDialog> d(row.make());
        d->show();
        // Counted after show, so requests made while the window loads are not charged to the key
        // press.
        const size_t before = server.Requests().size();
        QWidget* target = row.target(d.get());
        target->setFocus();
        QTest::keyClick(target, row.key);
        EXPECT_EQ(d->isVisible(), !row.closes) << row.name;
        // The result is only checked for rows that close the dialog; an open dialog's result says
        // nothing.
        if (row.closes) {
            EXPECT_EQ(d->result(), row.result) << row.name;
        }
        EXPECT_EQ(server.Requests().size(), before + row.requests) << row.name;
    }
}

TEST(Prompts, OutsideTextShowsAsIs) {
    // Each prompt holds '&' or markup. A label that took '&' as a mnemonic or the tags as rich
    // text would draw differently from plain text.
    for (const QString prompt : {"Tom & Jerry", "a && b", "<b>bold</b> &x"}) {
        bool compared = false;
        // The callback gets the modal window that AskText opens below and closes it itself, so
        // AskText can return.
        OnModal([&](QWidget* w) {
            auto* d = qobject_cast<QInputDialog*>(w);
            ASSERT_NE(d, nullptr);
            const QList<QLabel*> labels = d->findChildren<QLabel*>();
            // The dialog must have exactly one label, so labels[0] is the prompt.
            ASSERT_EQ(labels.size(), 1);
            QLabel* shown = labels[0];
            // The same text in a label that is plain by construction, in the same place.
            QLabel plain(d);
            plain.setTextFormat(Qt::PlainText);
            plain.setText(prompt);
            plain.setGeometry(shown->geometry());
            plain.show();
            // Compares rendered pixels rather than text(), because the label's text can match
            // while its drawing differs.
            EXPECT_EQ(shown->grab().toImage(), plain.grab().toImage()) << prompt.toStdString();
            compared = true;
            // Rejecting makes AskText return false. compared proves the callback ran at all.
            d->reject();
        });
        QString answer;
        EXPECT_FALSE(AskText(nullptr, "Note", prompt, "", answer));
        EXPECT_TRUE(compared);
    }
}

using SignInKeys = TE2e;

// Enter on a focused secondary button presses that button, never "Email me a code".
TEST_F(SignInKeys, EnterPressesTheFocusedButton) {
    // mails is how many codes the key sends to the outbox; changed is what ManageAccounts must
    // return.
    struct Row {
        const char* name;
        std::function<QWidget*(TfrmSignIn*)> focus;
        std::function<void(TfrmSignIn*)> check;
        size_t mails;
        bool changed;
    } rows[] = {
        {"Enter in the address", [](TfrmSignIn* f) { return f->edtEmail; },
         [](TfrmSignIn* f) {
             EXPECT_EQ(f->lblStatus->text(), "Code sent to ann@vorla.test. It lasts 15 minutes.");
         },
         1, false},
        {"Enter on the switch", [](TfrmSignIn* f) { return f->btnSwitch; },
         [](TfrmSignIn* f) { EXPECT_EQ(f->lblSecret->text(), "PASSWORD"); }, 0, false},
        {"Enter on Sign out", [](TfrmSignIn* f) { return f->btnSignOut; },
         [&](TfrmSignIn* f) {
             EXPECT_EQ(f->lblStatus->text(), "Signed out on this PC.");
             EXPECT_EQ(store->Count(), 0);
         },
         0, true},
        {"Enter on Use this one", [](TfrmSignIn* f) { return f->btnUse; },
         [](TfrmSignIn* f) { EXPECT_FALSE(f->isVisible()); }, 0, true},
        {"Enter on Close", [](TfrmSignIn* f) { return f->btnClose; },
         [](TfrmSignIn* f) { EXPECT_FALSE(f->isVisible()); }, 0, false},
    };
    for (const Row& row : rows) {
        // The Sign out row leaves no account, so the next row signs in again first.
        if (store->Count() == 0) SignIn("ann@vorla.test");
        // Outbox size before this row, so each row counts only its own mails.
        const size_t mails = service.Service().Outbox().size();
        OnModal([&](QWidget* w) {
            auto* f = qobject_cast<TfrmSignIn*>(w);
            ASSERT_NE(f, nullptr);
            f->edtEmail->setText("ann@vorla.test");
            QWidget* target = row.focus(f);
            target->setFocus();
            QTest::keyClick(target, Qt::Key_Return);
            row.check(f);
            // Rows whose key leaves the window open reject it here, or ManageAccounts would not
            // return.
            if (f->isVisible()) f->reject();
        });
        // Only Sign out and Use this one count as a change.
        EXPECT_EQ(TfrmSignIn::ManageAccounts(nullptr, *store, *api), row.changed) << row.name;
        EXPECT_EQ(service.Service().Outbox().size(), mails + row.mails) << row.name;
    }
}

// After a code is sent, or on switching to the password step, focus goes to the secret box.
// Switching twice returns to the address step and its box.
TEST_F(SignInKeys, TheNextBoxGetsTheFocus) {
    struct Row {
        const char* name;
        std::function<void(TfrmSignIn&)> act;
        std::function<QWidget*(TfrmSignIn&)> focus;
    } rows[] = {
        {"a code was sent", [](TfrmSignIn& f) { f.btnPrimary->click(); },
         [](TfrmSignIn& f) { return f.edtSecret; }},
        {"the password step", [](TfrmSignIn& f) { f.btnSwitch->click(); },
         [](TfrmSignIn& f) { return f.edtSecret; }},
        {"back to the address",
         [](TfrmSignIn& f) {
             f.btnSwitch->click();
             f.btnSwitch->click();
         },
         [](TfrmSignIn& f) { return f.edtEmail; }},
    };
    for (const Row& row : rows) {
        TfrmSignIn form(nullptr, *store, *api);
        form.show();
        form.edtEmail->setText("ann@vorla.test");
        form.btnPrimary->setFocus(); // where a mouse click leaves it
        row.act(form);
        EXPECT_EQ(form.focusWidget(), row.focus(form)) << row.name;
    }
}

// The edit shows one star per character, while text() keeps what was typed.
TEST_F(SignInKeys, ThePasswordIsMaskedWithStars) {
    TfrmSignIn form(nullptr, *store, *api);
    form.btnSwitch->click();
    form.edtSecret->setText("abc");
    EXPECT_EQ(form.edtSecret->displayText(), "***");
    EXPECT_EQ(form.edtSecret->text(), "abc");
}

using AccountsWindow = TE2e;

// "Changed" means another active account: its identity, not its place in the list.
TEST_F(AccountsWindow, ChangedFollowsTheActiveAccount) {
    // signOut is the list row whose account is signed out. changed holds only when that account
    // was the active one.
    struct Row {
        const char* name;
        int active; // ben is 0, ann is 1
        int signOut;
        bool changed;
    } rows[] = {
        {"sign out the active first account while another remains", 0, 0, true},
        {"sign out the account before the active one", 1, 0, false},
        {"sign out the account after the active one", 0, 1, false},
        {"sign out the active last account", 1, 1, true},
    };
    for (const Row& row : rows) {
        // Each row starts from an empty store with the same two accounts.
        while (store->Count() > 0)
            store->Remove(0);
        SignIn("ben@vorla.test");
        SignIn("ann@vorla.test");
        store->SetActive(row.active);
        OnModal([&](QWidget* w) {
            auto* f = qobject_cast<TfrmSignIn*>(w);
            ASSERT_NE(f, nullptr);
            f->lstAccounts->setCurrentRow(row.signOut);
            // The status line must confirm the sign-out before the window is closed.
            f->btnSignOut->click();
            EXPECT_EQ(f->lblStatus->text(), "Signed out on this PC.") << row.name;
            f->btnClose->click();
        });
        EXPECT_EQ(TfrmSignIn::ManageAccounts(nullptr, *store, *api), row.changed) << row.name;
        // Whichever row is removed, one account remains.
        EXPECT_EQ(store->Count(), 1) << row.name;
    }
}

// A save that fails is told in the status line; nothing escapes the click.
TEST_F(AccountsWindow, AFailedSaveShowsInTheStatusLine) {
    struct Row {
        const char* name;
        std::function<void(TfrmSignIn*)> act;
        // Use this one removes nothing, so 2 remain in memory. Sign out removes one in memory even
        // though its save fails, so 1 remains.
        int count; // accounts in memory afterwards
    } rows[] = {
        {"use this one",
         [](TfrmSignIn* f) {
             f->lstAccounts->setCurrentRow(0);
             f->btnUse->click();
         },
         2},
        {"sign out",
         [](TfrmSignIn* f) {
             f->lstAccounts->setCurrentRow(0);
             f->btnSignOut->click();
             EXPECT_EQ(f->lstAccounts->count(), 1) << "the list shows what is left";
         },
         1},
    };
    for (const Row& row : rows) {
        // APPDATA points at the test home again, so the two sign-ins below can save before the
        // blocker is set.
        setenv("APPDATA", home.Path().c_str(), 1);
        while (store->Count() > 0)
            store->Remove(0);
        SignIn("ben@vorla.test");
        SignIn("ann@vorla.test");
        // The accounts folder now lies under a plain file, so no save can succeed.
        const std::string blocker = home.Path() + "/not-a-folder";
        std::ofstream(blocker) << "x";
        setenv("APPDATA", blocker.c_str(), 1);
        std::string escaped;
        OnModal([&](QWidget* w) {
            auto* f = qobject_cast<TfrmSignIn*>(w);
            ASSERT_NE(f, nullptr);
            // Any exception that escapes the click is recorded; the row expects none.
            try {
                row.act(f);
            } catch (const std::exception& e) {
                escaped = e.what();
            }
            EXPECT_TRUE(f->lblStatus->text().startsWith("Could not save the accounts on this PC"))
                << row.name << ": " << f->lblStatus->text().toStdString();
            // The failure shows in the danger colour.
            EXPECT_EQ(Colour(f->lblStatus), ToQColor(clDanger).name()) << row.name;
            EXPECT_TRUE(f->isVisible()) << row.name << ": the window stays open";
            f->reject();
        });
        TfrmSignIn::ManageAccounts(nullptr, *store, *api);
        EXPECT_EQ(escaped, "") << row.name;
        EXPECT_EQ(store->Count(), row.count) << row.name;
    }
    // Later tests get a working accounts folder again.
    setenv("APPDATA", home.Path().c_str(), 1);
}

TEST_F(AccountsWindow, OpensCentredOnTheScreen) {
    SignIn("ann@vorla.test");
    QWidget owner;
    // The owner sits at the screen's top-left corner, so a window centred on its owner would land
    // far from the screen's centre.
    owner.setGeometry(0, 0, 300, 300);
    owner.show();
    // The centre of the available area, which leaves out panels the desktop reserves.
    const QPoint centre = owner.screen()->availableGeometry().center();
    // Both the Accounts window and the sign-in window are checked.
    for (bool manage : {true, false}) {
        QPoint seen;
        OnModal([&](QWidget* w) {
            seen = w->frameGeometry().center();
            qobject_cast<QDialog*>(w)->reject();
        });
        if (manage)
            TfrmSignIn::ManageAccounts(&owner, *store, *api);
        else
            TfrmSignIn::Execute(&owner, *store, *api);
        // Up to 4 pixels of combined x and y offset are allowed.
        EXPECT_LE((seen - centre).manhattanLength(), 4)
            << (manage ? "Accounts" : "sign-in") << " at " << seen.x() << "," << seen.y();
    }
}

namespace {

// A room of `count` messages; message `edited` (if any) reads differently.
std::string Room(int count, int edited = -1) {
    // Ids run from 1, and only the edited index reads differently. Room(40, 30) has "changed 30"
    // at index 30 (id 31) and "message number 0" to "message number 39" elsewhere.
    TJson messages = TJson::array();
    for (int i = 0; i < count; ++i)
        messages.push_back({{"id", i + 1},
                            {"body", i == edited ? "changed " + std::to_string(i)
                                                 : "message number " + std::to_string(i)},
                            {"author", "Ann"}});
    // One person, Ann, online and host, in every room.
    TJson people = TJson::array({{{"name", "Ann"}, {"online", true}, {"is_host", true}}});
    return TJson({{"room", "Home"}, {"people", people}, {"messages", messages}}).dump();
}

} // namespace

// The poll rewrites the conversation only when it changed, and keeps the reader's place.
TEST(ChatPoll, KeepsTheReadersPlace) {
    TTestServer server;
    TVorlaApi api(server.BaseUrl());
    struct Row {
        const char* name;
        std::string next;
        bool atEnd;     // where the reader was
        bool rewritten; // whether the memo's text changes
    } rows[] = {
        {"the same room, reading back", Room(40), false, false},
        {"the same room, at the end", Room(40), true, false},
        {"a new message, reading back", Room(41), false, true},
        {"a new message, at the end", Room(41), true, true},
        {"an edited message, reading back", Room(40, 30), false, true},
    };
    for (const Row& row : rows) {
        // Every row starts from the same 40-message room, loaded once and scrolled to the end.
        server.ScriptAll({200, Room(40)});
        TfrmChat chat(nullptr, api, "t");
        chat.show();
        chat.RefreshRoom();
        QApplication::processEvents();
        QScrollBar* bar = chat.memMessages->verticalScrollBar();
        // The checks need a scroll bar, so 40 messages must overflow the memo.
        ASSERT_GT(bar->maximum(), 0) << "the conversation is longer than the memo";
        EXPECT_EQ(bar->value(), bar->maximum()) << "the first load shows the newest";
        // A reader reading back is a third of the way down with characters 10 to 20 selected. The
        // scroll is set again after placing the selection, since placing the cursor can move the
        // view.
        if (!row.atEnd) {
            bar->setValue(bar->maximum() / 3);
            QTextCursor select(chat.memMessages->document());
            select.setPosition(10);
            select.setPosition(20, QTextCursor::KeepAnchor);
            chat.memMessages->setTextCursor(select);
            bar->setValue(bar->maximum() / 3);
        }
        const int value = bar->value();
        const QString selected = chat.memMessages->textCursor().selectedText();
        // A contentsChange signal means the memo's text was touched. None means the poll left it
        // as it was.
        QSignalSpy changes(chat.memMessages->document(), &QTextDocument::contentsChange);

        server.ScriptAll({200, row.next});
        chat.RefreshRoom();
        QApplication::processEvents();
        EXPECT_EQ(changes.isEmpty(), !row.rewritten) << row.name;
        // The last line is message 40 only for the 41-message room. The edited room still ends
        // with message 39, since only message 30 differs.
        EXPECT_EQ(chat.memMessages->toPlainText().endsWith(
                      row.next == Room(41) ? "    message number 40\n" : "    message number 39\n"),
                  true)
            << row.name;
        // A reader at the end follows new messages. One reading back keeps both the scroll
        // position and the selection.
        if (row.atEnd) {
            EXPECT_EQ(bar->value(), bar->maximum()) << row.name << ": follows the newest";
        } else {
            EXPECT_EQ(bar->value(), value) << row.name << ": the reader stays where they were";
            EXPECT_EQ(chat.memMessages->textCursor().selectedText(), selected) << row.name;
        }
    }
}

TEST(ChatWindow, NoLengthLimitAndASmallestSize) {
    TTestServer server;
    server.ScriptAll({200, Room(1)});
    TVorlaApi api(server.BaseUrl());
    TfrmChat chat(nullptr, api, "t");
    // 40000 characters: the edit must keep them all and the server must receive them all in the
    // message body.
    const QString longText(40000, QChar('x'));
    chat.edtMessage->setText(longText);
    EXPECT_EQ(chat.edtMessage->text().size(), longText.size());
    chat.SendClick();
    EXPECT_EQ(TJson::parse(server.Last().Body).value("body", "").size(), 40000u);

    chat.show();
    // Asking for 200 by 200 must stop at the window's smallest size. Every direct child must then
    // still lie inside the window.
    chat.resize(200, 200);
    QApplication::processEvents();
    EXPECT_EQ(chat.size(), QSize(460, 360)) << "its smallest size: the messages shrink";
    for (QWidget* w : chat.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        EXPECT_TRUE(chat.rect().contains(w->geometry())) << w->metaObject()->className();
}

TEST(CrossedOffWindow, ASmallestSizeKeepsEveryControlInside) {
    // The API points at port 9 on the loopback address, so no test server is involved. Only the
    // window's size and layout are checked.
    TVorlaApi api("http://127.0.0.1:9");
    TfrmDone done(nullptr, api, "t");
    done.show();
    // The same check as for the chat window: the size stops at 520 by 360, with every direct child
    // inside.
    done.resize(200, 200);
    QApplication::processEvents();
    EXPECT_EQ(done.size(), QSize(520, 360)) << "its smallest size: the list shrinks";
    for (QWidget* w : done.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        EXPECT_TRUE(done.rect().contains(w->geometry())) << w->metaObject()->className();
}
