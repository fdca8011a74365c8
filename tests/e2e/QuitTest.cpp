// After "Quit" no window starts a request. The quit flag lasts for the rest of the
// process, so ctest runs each test of this file in a process of its own.
#include "ChatForm.h"
#include "DoneForm.h"
#include "Lifetime.h"
#include "SignInForm.h"
#include "TestServer.h"
#include "UiHelpers.h"

#include <QInputDialog>

#include <gtest/gtest.h>

using namespace Vorla;
using namespace Vorla::Test;

namespace {

const char* const kDone =
    R"({"total":1,"tasks":[{"id":7,"ref":7,"title":"Tom & Jerry","status":"done"}],
        "room":"R","people":[],"messages":[{"body":"hi","author":"A"}]})";

class Quit : public ::testing::Test {
protected:
    TTempDir home;
    TTestServer server;
    std::unique_ptr<TVorlaApi> api;

    void SetUp() override {
        setenv("APPDATA", home.Path().c_str(), 1);
        setenv("XDG_DATA_HOME", home.Path().c_str(), 1);
        setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
        server.ScriptAll({200, kDone});
        api = std::make_unique<TVorlaApi>(server.BaseUrl());
    }
};

} // namespace

// Quit while the note question is open: whatever the dialog returns, nothing is sent.
TEST_F(Quit, DuringTheNoteQuestion) {
    ASSERT_FALSE(Quitting());
    TfrmDone done(nullptr, *api, "t");
    done.LoadItems();
    done.lstItems->setCurrentRow(0);
    const size_t before = server.Requests().size();
    bool asked = false;
    OnModal([&](QWidget* w) {
        auto* d = qobject_cast<QInputDialog*>(w);
        ASSERT_NE(d, nullptr);
        asked = true;
        BeginQuit();
        d->setTextValue("a note");
        d->accept();
    });
    done.NoteClick();
    EXPECT_TRUE(asked);
    EXPECT_EQ(server.Requests().size(), before);
}

TEST_F(Quit, NoWindowStartsARequestAfterwards) {
    TAccountStore store;
    TApiUser user;
    user.Id = 1;
    user.Email = "ann@vorla.test";
    store.AddOrReplace("t", user);
    TfrmChat chat(nullptr, *api, "t");
    chat.RefreshRoom();
    TfrmDone done(nullptr, *api, "t");
    done.LoadItems();
    TfrmSignIn signIn(nullptr, store, *api);
    ASSERT_EQ(server.Requests().size(), 2u);
    BeginQuit();

    struct Row {
        const char* name;
        std::function<void()> act;
    } rows[] = {
        {"the chat poll", [&] { chat.RefreshRoom(); }},
        {"send", [&] { chat.edtMessage->setText("bye"), chat.btnSend->click(); }},
        {"the host's switch", [&] { chat.ToggleClick(); }},
        {"the crossed-off reload", [&] { done.LoadItems(); }},
        {"put back", [&] { done.lstItems->setCurrentRow(0), done.btnReopen->click(); }},
        {"a note", [&] { done.lstItems->setCurrentRow(0), done.btnNote->click(); }},
        {"email me a code",
         [&] { signIn.edtEmail->setText("ann@vorla.test"), signIn.btnPrimary->click(); }},
        {"sign out", [&] { signIn.lstAccounts->setCurrentRow(0), signIn.btnSignOut->click(); }},
        {"opening the chat window", [&] { TfrmChat::Execute(nullptr, *api, "t"); }},
        {"opening the crossed-off window", [&] { TfrmDone::Execute(nullptr, *api, "t"); }},
    };
    for (const Row& row : rows) {
        // Should a row open a window, it is answered at once, and the count tells.
        OnModal([](QWidget* w) {
            if (auto* d = qobject_cast<QDialog*>(w)) d->reject();
        });
        row.act();
        EXPECT_EQ(server.Requests().size(), 2u) << row.name;
    }
}
