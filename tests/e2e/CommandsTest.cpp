// Every item command, the crossed-off and the chat windows, end to end.
#include "ChatForm.h"
#include "Dialogs.h"
#include "DoneForm.h"
#include "MainFixture.h"
#include "MainForm.h"
#include "ProgressForm.h"

#include <QInputDialog>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>

using namespace Vorla;
using namespace Vorla::Test;

TEST_F(Commands, DoneByMenuAndByCheckMark) {
    // Done from the menu and a click at (20, 20) on the card both complete the item; the server
    // then counts one open item and one card remains.
    Menu("Water the plants", "Done");
    EXPECT_EQ(Card("Water the plants"), nullptr);
    QTest::mouseClick(Card("Fix the gate"), Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_EQ(Card("Fix the gate"), nullptr);
    EXPECT_EQ(main->Cards().size(), 1u);
    EXPECT_EQ(OpenCount(token), 1);
    QApplication::processEvents(); // the old cards go once their events are over
}

TEST_F(Commands, SnoozeMovesTheDueTime) {
    Menu("Water the plants", "Snooze a day");
    EXPECT_EQ(Card("Water the plants")->Item().DueLabel, "Thu 9:00"); // was tomorrow 9:00
    // Held reads the item as the server holds it, not as the window shows it.
    EXPECT_TRUE(Held("Water the plants").Snoozed);
}

TEST_F(Commands, EffortWithAndWithoutBlocks) {
    OnModal([](QWidget* w) {
        auto* d = qobject_cast<TfrmProgress*>(w);
        QTest::mouseClick(d->Block(2), Qt::LeftButton);
        d->edtNote->setText("  oiled the hinge ");
        d->accept();
    });
    Menu("Fix the gate", "Add Effort…");
    EXPECT_EQ(main->lblStatus->text(), "Noted. It is still on the list.");
    EXPECT_EQ(Colour(main->lblStatus), ToQColor(clSuccess).name());
    TTodoItem held = Held("Fix the gate");
    EXPECT_EQ(held.ProgressNote, "oiled the hinge");
    EXPECT_EQ(held.ProgressBlocksTotal, 2);

    // Accepting with no block picked gives a different sentence and still adds one progress entry,
    // bringing the count to 2.
    OnModal([](QWidget* w) { qobject_cast<QDialog*>(w)->accept(); });
    Menu("Fix the gate", "Add Effort…");
    EXPECT_EQ(main->lblStatus->text(), "Noted work on it. It is still on the list.");
    EXPECT_EQ(Held("Fix the gate").ProgressCount, 2);

    // A rejected dialog leaves the count at 2.
    OnModal([](QWidget* w) { qobject_cast<QDialog*>(w)->reject(); });
    Menu("Fix the gate", "Add Effort…");
    EXPECT_EQ(Held("Fix the gate").ProgressCount, 2) << "cancel sends nothing";
}

TEST_F(Commands, EditWithAClearedTitleAndACancelledNote) {
    // A note is set on the server first and the list is reloaded, so the window knows of a note to
    // keep.
    api->UpdateTask(token, Held("Fix the gate").Id, "", "old note", "", false);
    main->LoadList();
    // The first answer, title blanks, keeps the title as it was, and the second answer sends the
    // note.
    OnModal(Then(Answer("   "), Answer("new note")));
    Menu("Fix the gate", "Edit…");
    TTodoItem held = Held("Fix the gate");
    EXPECT_EQ(held.Notes, "new note") << "only the note was sent";

    // The title is trimmed before it is sent; a cancelled note question keeps the existing note.
    OnModal(Then(Answer("  Mend the gate  "), Answer(nullptr)));
    Menu("Fix the gate", "Edit…");
    held = Held("Mend the gate");
    EXPECT_EQ(held.Notes, "new note") << "a cancelled note question keeps the note";
    EXPECT_NE(Card("Mend the gate"), nullptr);

    // Cancelling the first question ends the command, so no second answer is needed.
    OnModal(Answer(nullptr));
    Menu("Mend the gate", "Edit…");
    EXPECT_NE(Card("Mend the gate"), nullptr) << "cancelling the title sends nothing";
}

TEST_F(Commands, EmailACopyWithTheTrimmedAddress) {
    // The count is taken first because the outbox may already hold mail from setting up.
    const size_t before = service.Service().Outbox().size();
    // The address is trimmed before sending; the empty second answer still goes ahead.
    OnModal(Then(Answer("  friend@example.org "), Answer("")));
    Menu("Fix the gate", "Email a copy to…");
    EXPECT_EQ(main->lblStatus->text(), "Sent a copy to friend@example.org. They cannot change it.");
    const auto outbox = service.Service().Outbox();
    ASSERT_EQ(outbox.size(), before + 1);
    EXPECT_EQ(outbox.back().To, "friend@example.org");

    // With blanks, the command stops after the address question, so one answer is enough.
    OnModal(Answer("   "));
    Menu("Fix the gate", "Email a copy to…");
    EXPECT_EQ(service.Service().Outbox().size(), before + 1) << "blanks send nothing";
}

TEST_F(Commands, DeleteConfirmedAndCancelled) {
    // press builds a handler that checks the confirmation's title and text, then clicks the given
    // button.
    auto press = [](QMessageBox::StandardButton which) {
        return [which](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(box->windowTitle(), "Delete this item?");
            EXPECT_EQ(box->text(), "It will be gone from the list for good.");
            box->button(which)->click();
        };
    };
    OnModal(press(QMessageBox::Cancel));
    Menu("Fix the gate", "Delete");
    EXPECT_NE(Card("Fix the gate"), nullptr);
    // OpenCount asks the server, so Cancel left all three items open.
    EXPECT_EQ(OpenCount(token), 3);
    OnModal(press(QMessageBox::Yes));
    Menu("Fix the gate", "Delete");
    EXPECT_EQ(Card("Fix the gate"), nullptr);
    EXPECT_EQ(OpenCount(token), 2);
}

TEST_F(Commands, AddToCalendarContactsNothing) {
    // This window points at a closed port and never loads a list, so the item is not on its list.
    TVorlaApi nowhere("http://127.0.0.1:" + std::to_string(ClosedPort()));
    TfrmMain offline(nullptr, *store, nowhere);
    const TTodoItem item = Card("Water the plants")->Item();
    offline.AddToCalendar(item.Id); // not on this window's list: nothing
    // A failed lookup leaves the status label hidden, and nothing is sent.
    EXPECT_TRUE(offline.lblStatus->isHidden());
    Menu("Water the plants", "Add to calendar");
    // The main window answers with a sentence and does not contact the service for a calendar
    // file.
    EXPECT_EQ(main->lblStatus->text(), "Calendar files open from the email or the web for now.");
    // Fix the gate has no due time, so its menu has no calendar entry and holds seven actions.
    EXPECT_EQ(Card("Fix the gate")->Menu()->actions().size(), 7) << "no calendar without a due";
}

TEST_F(Commands, AFailedCommandKeepsTheListAndShowsWhy) {
    // The item is deleted on the server while the window still shows it, so the next command
    // fails.
    api->DeleteTask(token, Held("Fix the gate").Id); // gone behind the window's back
    Menu("Fix the gate", "Done");
    EXPECT_EQ(main->lblStatus->text(), "That item is not on your list.");
    EXPECT_EQ(Colour(main->lblStatus), ToQColor(clDanger).name());
    // The failure shows in the danger colour and keeps all three cards.
    EXPECT_EQ(main->Cards().size(), 3u);
}

TEST_F(Commands, AnUnauthorizedCommandSignsOut) {
    // Signing the token out on the server makes the next command's reply unauthorized.
    api->Logout(token);
    main->show();
    Menu("Fix the gate", "Snooze a day");
    EXPECT_EQ(main->lblStatus->text(), "This device was signed out. Sign in again.");
    // The stored account is removed along with the sign-out.
    EXPECT_EQ(store->Count(), 0);
    // No notification area here: the window stays, so the person can sign in again.
    EXPECT_TRUE(main->isVisible());
}

TEST_F(Commands, TrayMenuAndHint) {
    ASSERT_NE(main->Tray(), nullptr);
    auto entries = [&] {
        // Separators are shown as "-" so the whole menu compares as one list.
        QStringList texts;
        for (QAction* a : main->TrayMenu()->actions())
            texts << (a->isSeparator() ? "-" : a->text());
        return texts;
    };
    EXPECT_EQ(entries(),
              (QStringList{"Show list", "Add an item…", "Crossed off", "Chat", "-", "Quit"}));
    // The tooltip's number follows the list the window last loaded, not the server, hence the
    // LoadList calls.
    EXPECT_EQ(main->Tray()->toolTip(), "VorlaTodo — 3 open");
    api->CompleteTask(token, Held("Fix the gate").Id);
    api->CompleteTask(token, Held("Water the plants").Id);
    main->LoadList();
    EXPECT_EQ(main->Tray()->toolTip(), "VorlaTodo — 1 open");
    api->CompleteTask(token, main->Items()[0].Id);
    main->LoadList();
    EXPECT_EQ(main->Tray()->toolTip(), "VorlaTodo — 0 open");

    // A list without members has no room, and the menu no "Chat".
    service.Service().AddUser("dee@example.org", "Dee", "", "free", kDemoPassword, true);
    SignIn("dee@example.org");
    TfrmMain solo(nullptr, *store, *api);
    solo.LoadList();
    EXPECT_TRUE(solo.btnChat->isHidden());
    // The same menu without Chat holds five actions.
    EXPECT_EQ(solo.TrayMenu()->actions().size(), 5);
    for (QAction* a : solo.TrayMenu()->actions())
        EXPECT_NE(a->text(), "Chat");
}

TEST_F(Commands, TheTrayMenuStartsNothingWhileAQuestionIsOpen) {
    QWidget* seen = nullptr;
    // The handler runs while the Edit question is open, and it triggers only the two tray entries
    // that open windows.
    OnModal([&](QWidget* w) {
        seen = w;
        for (QAction* a : main->TrayMenu()->actions()) {
            if (a->text() != "Crossed off" && a->text() != "Chat") continue;
            // Had the command opened its window, this would run inside it and see it.
            QPointer<QWidget> during;
            QTimer probe;
            probe.setSingleShot(true);
            // A zero-delay timer fires inside any event loop the action starts, so it sees a modal
            // window the command opened and closes it to let the action return.
            QObject::connect(&probe, &QTimer::timeout, [&] {
                during = QApplication::activeModalWidget();
                if (during != w && during != nullptr) during->close();
            });
            probe.start(0);
            a->trigger();
            // Events are processed until the probe has fired, whether or not the action ran its
            // own loop.
            while (probe.isActive())
                QApplication::processEvents();
            EXPECT_EQ(during.data(), w) << a->text().toStdString() << " opened a window";
        }
        // Rejecting the Edit question sends nothing, so the card stays as it was.
        qobject_cast<QDialog*>(w)->reject();
    });
    Menu("Fix the gate", "Edit…");
    EXPECT_NE(seen, nullptr);
    EXPECT_NE(Card("Fix the gate"), nullptr);
}

TEST_F(Commands, WithoutANotificationAreaClosingQuits) {
    // The offscreen platform has no notification area, like a stock GNOME session.
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
    ASSERT_NE(main->Tray(), nullptr);
    // With no notification area the window cannot hide into one, so closing is allowed and no
    // balloon is shown.
    EXPECT_FALSE(main->CanHideToTray());
    main->show();
    EXPECT_TRUE(main->close()) << "the close goes ahead";
    EXPECT_FALSE(main->BalloonShown());
}

using CrossedOff = TE2e;

TEST_F(CrossedOff, ListNotesAndReopening) {
    const std::string ann = SignIn("ann@vorla.test");
    TfrmDone done(nullptr, *api, ann);
    done.LoadItems();
    // Ann's crossed-off list is expected to hold three items, with none selected at the start.
    EXPECT_EQ(done.lblCount->text(), "3 finished");
    ASSERT_EQ(done.lstItems->count(), 3);
    EXPECT_TRUE(done.lstItems->selectedItems().isEmpty());

    TTodoItem item;
    EXPECT_FALSE(done.SelectedItem(item));
    // With nothing selected, Note and Reopen both do nothing and the list keeps three rows.
    done.NoteClick(); // nothing selected: nothing happens
    done.ReopenClick();
    EXPECT_EQ(done.lstItems->count(), 3);

    done.lstItems->setCurrentRow(0);
    ASSERT_TRUE(done.SelectedItem(item));
    // Each row shows "#", the ref, two spaces and the title.
    const QString first = "#" + QString::number(item.Ref) + "  " + Q(item.Title);
    EXPECT_EQ(done.lstItems->item(0)->text(), first);

    OnModal(Answer(nullptr));
    done.NoteClick();
    // A cancelled note keeps the current row.
    EXPECT_EQ(done.lstItems->currentRow(), 0) << "cancel sends nothing and keeps the selection";

    OnModal([](QWidget* w) {
        auto* d = qobject_cast<QInputDialog*>(w);
        EXPECT_EQ(d->windowTitle(), "Note");
        d->setTextValue(" oat milk ");
        d->accept();
    });
    done.NoteClick();
    // The note is shown untrimmed after five spaces and a dash; the reload afterwards clears the
    // selection.
    EXPECT_EQ(done.lstItems->item(0)->text(), first + "     — " + " oat milk ")
        << "the note is sent as typed";
    EXPECT_TRUE(done.lstItems->selectedItems().isEmpty());

    done.lstItems->setCurrentRow(0);
    // An empty note removes the note suffix.
    OnModal(Answer(""));
    done.NoteClick();
    EXPECT_EQ(done.lstItems->item(0)->text(), first) << "an empty note clears it";

    done.lstItems->setCurrentRow(0);
    // Reopening lowers the count to 2, and the item shows up again among the open tasks.
    done.ReopenClick();
    EXPECT_EQ(done.lblCount->text(), "2 finished");
    TApiUser user;
    int32_t count = 0;
    bool back = false;
    for (const TTodoItem& i : api->GetOpenTasks(ann, user, count))
        back = back || i.Id == item.Id;
    EXPECT_TRUE(back);
}

TEST(CrossedOffCount, TheTotalComesFromTheService) {
    TTestServer server;
    TJson tasks = TJson::array();
    // The server sends back 100 tasks while its total says 250.
    for (int i = 1; i <= 100; ++i)
        tasks.push_back({{"id", i}, {"ref", i}, {"title", "done " + std::to_string(i)}});
    server.ScriptAll({200, TJson({{"total", 250}, {"tasks", tasks}}).dump()});
    TVorlaApi api(server.BaseUrl());
    TfrmDone done(nullptr, api, "t");
    done.LoadItems();
    // The label uses the service's total, not the number of rows, and the request asks for at most
    // 100.
    EXPECT_EQ(done.lblCount->text(), "250 finished");
    EXPECT_EQ(done.lstItems->count(), 100);
    EXPECT_EQ(server.Last().Target, "/api/v1/tasks/done?limit=100");

    // Every route now answers 500 with no body, so Reopen fails with the bare status sentence.
    server.ScriptAll({500, ""});
    done.lstItems->setCurrentRow(3);
    done.ReopenClick();
    EXPECT_EQ(done.lblError->text(), "The server returned 500.");
    EXPECT_FALSE(done.lblError->isHidden());
    EXPECT_EQ(done.lstItems->count(), 100);
    // A failed Reopen keeps the 100 rows and row 3 selected.
    EXPECT_EQ(done.lstItems->currentRow(), 3) << "a failed action keeps the list and selection";
}

using Chat = TE2e;

TEST_F(Chat, HostAndMemberBothWays) {
    const std::string ann = SignIn("ann@vorla.test");
    const std::string ben = SignIn("ben@vorla.test");
    TfrmChat host(nullptr, *api, ann);
    TfrmChat member(nullptr, *api, ben);
    // Ann is the host of the room and Ben a member; each window loads on its own token.
    host.RefreshRoom();
    member.RefreshRoom();
    EXPECT_EQ(host.lblRoom->text(), "Home & garden");
    // The member sees the host marked "(host)", themself as "You", and a head count.
    EXPECT_EQ(member.lblPeople->text(), "● Ann Baker (host)   ● You      2 here now");
    // The window is never shown, so isVisible is false; not being hidden is what marks the button
    // as offered.
    EXPECT_TRUE(host.btnToggle->isVisible() || !host.btnToggle->isHidden());
    EXPECT_TRUE(member.btnToggle->isHidden());
    EXPECT_EQ(host.btnToggle->text(), "Turn chat off");

    // A blank message is neither sent nor cleared.
    member.edtMessage->setText("   ");
    member.SendClick();
    EXPECT_EQ(member.edtMessage->text(), "   ") << "blanks are not sent";
    member.edtMessage->setText("  on my way  ");
    member.SendClick();
    EXPECT_EQ(member.edtMessage->text(), "");
    // A sent message appears under "You", indented four spaces; the host sees the sender's name
    // after a refresh.
    EXPECT_TRUE(member.memMessages->toPlainText().endsWith("You\n    on my way\n"));
    host.RefreshRoom();
    EXPECT_TRUE(host.memMessages->toPlainText().endsWith("Ben Carter\n    on my way\n"));

    // Turning chat off disables the member's input on the next refresh, with a notice, while the
    // history stays.
    host.ToggleClick();
    EXPECT_EQ(host.btnToggle->text(), "Turn chat on");
    member.RefreshRoom();
    EXPECT_FALSE(member.edtMessage->isEnabled());
    EXPECT_FALSE(member.btnSend->isEnabled());
    EXPECT_EQ(member.lblNotice->text(),
              "The host has turned chat off. What was said stays readable.");
    EXPECT_TRUE(member.memMessages->toPlainText().contains("on my way"));
    host.ToggleClick();
    member.RefreshRoom();
    EXPECT_TRUE(member.btnSend->isEnabled());
    EXPECT_TRUE(member.lblNotice->isHidden());
    // The window polls every 5000 ms.
    EXPECT_EQ(member.tmrPoll->interval(), 5000);
    EXPECT_TRUE(member.tmrPoll->isActive());
}

TEST(ChatErrors, PollingErrorsShowOnlyBeforeAnyMessage) {
    TTestServer server;
    TVorlaApi api(server.BaseUrl());
    // Every route answers 503; the service's message is shown as the notice while no message is on
    // screen.
    server.ScriptAll({503, R"({"error":"busy","message":"Chat is resting."})"});
    TfrmChat chat(nullptr, api, "t");
    chat.RefreshRoom();
    EXPECT_EQ(chat.lblNotice->text(), "Chat is resting.");
    EXPECT_FALSE(chat.lblNotice->isHidden());

    server.ScriptAll({200, R"({"room":"R","people":[],"messages":[{"body":"hi","author":"A"}]})"});
    chat.RefreshRoom();
    EXPECT_TRUE(chat.lblNotice->isHidden());
    // With no people listed, only the head count is shown.
    EXPECT_EQ(chat.lblPeople->text(), "      0 here now");

    server.ScriptAll({503, R"({"error":"busy","message":"Chat is resting."})"});
    chat.RefreshRoom();
    // Once messages are on screen, a polling error hides the notice, and the messages already
    // shown stay.
    EXPECT_TRUE(chat.lblNotice->isHidden()) << "dropped once messages are on screen";
    EXPECT_EQ(chat.memMessages->toPlainText(), "A\n    hi\n");

    chat.edtMessage->setText("hello");
    chat.SendClick();
    // A failed send still shows the error and keeps the typed text.
    EXPECT_EQ(chat.lblNotice->text(), "Chat is resting.");
    EXPECT_EQ(chat.edtMessage->text(), "hello") << "kept for another try";
}
