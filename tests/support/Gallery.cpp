// Renders the program's windows and controls with sample data to PNG files,
// offscreen, so that they can be looked at: vorla-gallery OUTDIR
#include "Application.h"
#include "ChatForm.h"
#include "DoneForm.h"
#include "ItemCard.h"
#include "LocalService.h"
#include "MainForm.h"
#include "ProgressForm.h"
#include "QuickAddForm.h"
#include "Samples.h"
#include "SignInForm.h"
#include "TestServer.h"
#include "Theme.h"

#include <QApplication>
#include <QDir>
#include <QInputDialog>
#include <QMessageBox>
#include <QMouseEvent>

#include <iostream>

using namespace Vorla;

namespace {

// Set by main before any picture is saved.
QString outDir;

// Writes OUTDIR/name.png and prints its path, one per line, so a caller can collect the files from
// the output.
void Save(QWidget* w, const QString& name) {
    const QString path = outDir + "/" + name + ".png";
    QApplication::processEvents(); // let layouts settle before the picture
    w->grab().save(path);
    std::cout << path.toStdString() << "\n";
}

// Each sample card is drawn twice: stacked with the others on one page, and alone in a widget of
// its own saved as card-<name>. The cards are children of those widgets and go with them, and the
// null host ignores every command.
void Cards() {
    Test::TNullHost host;
    QWidget page;
    QPalette pal;
    pal.setColor(QPalette::Window, ToQColor(clPaper));
    page.setPalette(pal);
    page.setAutoFillBackground(true);
    const int width = 424;
    int y = 8;
    for (const auto& [name, item] : Test::CardGallery()) {
        auto* card = new TItemCard(&page, &host, item);
        // The card gets the height it asks for; y moves down by that height plus a 10-pixel gap,
        // so after a card of 80 at y 8 the next starts at 98.
        const int h = TItemCard::HeightFor(item);
        card->setGeometry(16, y, width, h);
        y += h + 10;
        QWidget one;
        one.setPalette(pal);
        one.setAutoFillBackground(true);
        // 16 pixels of margin left and right and 8 above and below the single card.
        one.resize(width + 32, h + 16);
        auto* single = new TItemCard(&one, &host, item);
        single->setGeometry(16, 8, width, h);
        Save(&one, QString("card-") + name);
    }
    // y already holds the last card's bottom plus a gap, which leaves a margin under it.
    page.resize(width + 52, y);
    Save(&page, "cards");
}

void Effort() {
    TfrmProgress dialog(nullptr, "Ask the plumber for a quote & compare");
    dialog.show();
    Save(&dialog, "effort-empty");
    // A release at a point inside block 3 is sent straight to the block, as a click would end, to
    // choose level 3.
    QMouseEvent click(QEvent::MouseButtonRelease, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton,
                      Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(dialog.Block(3), &click);
    dialog.edtNote->setText("fixed the leak under the sink");
    Save(&dialog, "effort-chosen-3");
    dialog.ShowLevel(5, true);
    Save(&dialog, "effort-hover-5");
}

// Signs in with the demo password and keeps the account in the store, returning its token.
std::string SignIn(const TVorlaApi& api, TAccountStore& store, const char* email) {
    TApiUser user;
    const std::string token = api.PasswordSignIn(email, Test::kDemoPassword, user);
    store.AddOrReplace(token, user);
    return token;
}

// One running service with demo data backs every window here; the sign-in form, the main window,
// the quick-add box, the crossed-off list and the chat are each shown in several states.
void Windows() {
    Test::TRunningService service;
    TVorlaApi api(service.BaseUrl());
    TAccountStore store;

    {
        TfrmSignIn form(nullptr, store, api);
        form.show();
        Save(&form, "signin-email");
        form.edtEmail->setText("ann@vorla.test");
        form.btnSwitch->click();
        form.edtSecret->setText("secret");
        Save(&form, "signin-password");
        form.btnSwitch->click();
        form.btnPrimary->click(); // asks for a code
        Save(&form, "signin-code");
    }

    // With two accounts in the store the next form shows its account list; the second token also
    // drives the crossed-off and chat windows below.
    const std::string ben = SignIn(api, store, "ben@vorla.test");
    const std::string ann = SignIn(api, store, "ann@vorla.test");
    {
        TfrmSignIn form(nullptr, store, api);
        form.setWindowTitle("Accounts");
        form.show();
        Save(&form, "signin-accounts");
    }
    {
        TfrmMain main(nullptr, store, api);
        main.LoadList();
        main.show();
        Save(&main, "main-demo");
        main.resize(1, 1); // as small as it goes
        Save(&main, "main-smallest");
        main.resize(460, 720);
        // The window is made active before the card takes focus, so the focus frame is drawn;
        // focus is cleared again before the next picture.
        QApplication::setActiveWindow(&main);
        main.Cards().at(1)->setFocus(Qt::TabFocusReason);
        Save(&main, "main-focused-card");
        main.Cards().at(1)->clearFocus();
        main.resize(760, 720);
        Save(&main, "main-wide");
        main.TrayMenu()->adjustSize();
        Save(main.TrayMenu(), "tray-menu");
        main.ShowStatus("Noted. It is still on the list.", false);
        main.resize(460, 720);
        Save(&main, "main-green-line");

        TfrmQuickAdd::Open(main, store);
        TfrmQuickAdd* box = TfrmQuickAdd::Current();
        Save(box, "quickadd");
        // This first Enter is refused, and the picture of the refusal is taken after the text is
        // replaced, so the valid text shows beside the refusal; the second Enter then adds it.
        box->edtAdd->setText(QString(2001, 'x')); // longer than the service takes
        box->edtAdd->returnPressed();
        box->edtAdd->setText("call the dentist tomorrow 9am");
        Save(box, "quickadd-refused");
        box->edtAdd->returnPressed();
        Save(box, "quickadd-added");
        box->close();
    }
    {
        TfrmDone done(nullptr, api, ann);
        done.LoadItems();
        done.show();
        Save(&done, "crossed-off");
        TfrmChat host(nullptr, api, ann);
        host.RefreshRoom();
        host.show();
        Save(&host, "chat-host");
        host.resize(1, 1); // as small as it goes: every control still in its place
        Save(&host, "chat-smallest");
        // Chat is turned off on the host's account so the member's window shows the off state, and
        // turned back on afterwards.
        api.SetChatEnabled(ann, false);
        TfrmChat member(nullptr, api, ben);
        member.RefreshRoom();
        member.show();
        Save(&member, "chat-member-off");
        api.SetChatEnabled(ann, true);
    }
    {
        TApiUser user;
        // A fresh account made by the code route: the code is read back from the service's outbox
        // and exchanged for a token.
        api.RequestCode("new@example.org");
        store.AddOrReplace(
            api.VerifyCode("new@example.org", service.LastCode("new@example.org"), user), user);
        TfrmMain main(nullptr, store, api);
        main.LoadList();
        main.show();
        Save(&main, "main-empty");
    }
    {
        // A client aimed at a port nothing listens on, so loading the list fails and the window
        // shows its error state.
        TVorlaApi gone("http://127.0.0.1:" + std::to_string(Test::ClosedPort()));
        TfrmMain main(nullptr, store, gone);
        main.LoadList();
        main.show();
        Save(&main, "main-error");
    }
}

// The toolkit's stock dialogs, in the application font that start-up sets.
void StockDialogs() {
    QInputDialog due;
    due.setWindowTitle("Due date");
    due.setLabelText("When is it due?\r\nA date and time, or words like \"friday 9am\" or "
                     "\"tomorrow\".");
    due.setTextValue("2026-12-16 09:00");
    due.show();
    Save(&due, "dialog-due");
    QMessageBox confirm(QMessageBox::Question, "Delete this item?",
                        "It will be gone from the list for good.",
                        QMessageBox::Yes | QMessageBox::Cancel);
    confirm.show();
    Save(&confirm, "dialog-delete");
}

} // namespace

// Renders the card gallery, the effort dialog, the windows and the stock dialogs, in that order,
// into OUTDIR, which defaults to "screenshots".
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // Needs the QApplication made on the line above.
    SetUpApplication();
    outDir = argc > 1 ? argv[1] : "screenshots";
    QDir().mkpath(outDir);
    // Accounts made for the pictures live in a folder of their own, keys in a key file.
    Test::TTempDir home;
    // Set before Windows makes its account store, so all accounts land in the temporary home,
    // which lives until main returns; the session bus address points at a path that does not
    // exist.
    qputenv("APPDATA", home.Path().c_str());
    qputenv("XDG_DATA_HOME", home.Path().c_str());
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
    Cards();
    Effort();
    Windows();
    StockDialogs();
    return 0;
}
