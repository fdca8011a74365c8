// VorlaTodo: start-up, the sign-in gate, the message loop and tear-down.
#include "Application.h"
#include "Config.h"
#include "DesktopOptions.h"
#include "Hotkey.h"
#include "Lifetime.h"
#include "MainForm.h"
#include "QuickAddForm.h"
#include "SignInForm.h"
#include "Vorla.Api.h"
#include "Vorla.Store.h"

#include <QApplication>
#include <QMessageBox>

#include <cstdio>
#include <memory>

namespace {

// Tells the person, in a box titled "VorlaTodo" (and on stderr for scripts).
void ShowError(const QString& text) {
    std::fprintf(stderr, "VorlaTodo: %s\n", text.toUtf8().constData());
    if (qEnvironmentVariableIsSet("VORLA_NO_ERROR_BOX")) return; // start-up tests
    QMessageBox box(QMessageBox::Critical, "VorlaTodo", text, QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

// The default error box: what escapes a handler is shown, and the loop goes on.
class TApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override {
        try {
            return QApplication::notify(receiver, event);
        } catch (const std::exception& e) {
            ShowError(QString::fromUtf8(e.what()));
        } catch (...) {
            ShowError("Something went wrong.");
        }
        return false;
    }
};

} // namespace

int main(int argc, char** argv) {
    if (int code = 0; Vorla::RunDesktopOption(argc, argv, code)) return code;
    // The launcher's leave to raise a window, for the running copy when there is
    // one: read first, as Qt's X11 plugin takes DESKTOP_STARTUP_ID for itself.
    Vorla::TKnock asked;
    asked.ActivationToken = Vorla::Env("XDG_ACTIVATION_TOKEN");
    if (asked.ActivationToken.empty()) asked.ActivationToken = Vorla::Env("DESKTOP_STARTUP_ID");
    TApplication app(argc, argv);
    Vorla::SetUpApplication();

    std::vector<std::string> args;
    for (const QString& a : QApplication::arguments().mid(1))
        args.push_back(a.toStdString());
    Vorla::TConfig config;
    if (const std::string problem = Vorla::ReadConfig(args, config); !problem.empty()) {
        ShowError(QString::fromStdString(problem));
        return 2;
    }
    Vorla::SetExtraCertificateAuthority(config.CaFile);

    // One copy per person and session: a later start brings this one forward, or
    // opens its quick-add box.
    Vorla::TSingleInstance instance;
    if (config.QuickAdd) asked.Ask = Vorla::TKnock::EAsk::Add;
    if (instance.Claim(asked) == Vorla::TSingleInstance::EClaim::Running) return 0;
    Vorla::TfrmMain* shown = nullptr;
    std::unique_ptr<Vorla::TAccountStore> store;
    if (instance.WaitHandle() != 0)
        Vorla::WatchKnocks(instance, &app, [&shown, &store](const Vorla::TKnock& knock) {
            if (knock.Ask == Vorla::TKnock::EAsk::Quit) {
                // As the tray's "Quit": an open question is cancelled, nothing more is sent.
                Vorla::BeginQuit();
                if (shown)
                    shown->QuitClick();
                else
                    QApplication::exit(0); // ends the sign-in's own loop too
            } else if (shown && knock.Ask == Vorla::TKnock::EAsk::Add) {
                Vorla::BringForward(knock.ActivationToken, [&shown, &store]() -> QWidget* {
                    Vorla::TfrmQuickAdd::Open(*shown, *store);
                    // The box, or what came forward in its place.
                    if (QWidget* box = Vorla::TfrmQuickAdd::Current()) return box;
                    if (QWidget* modal = QApplication::activeModalWidget()) return modal;
                    return shown;
                });
            } else if (shown) {
                Vorla::BringForward(knock.ActivationToken, [&shown]() -> QWidget* {
                    shown->ShowList();
                    return shown;
                });
            } else if (QWidget* signIn = QApplication::activeModalWidget()) {
                Vorla::BringForward(knock.ActivationToken, [signIn] {
                    signIn->showNormal();
                    signIn->raise();
                    signIn->activateWindow();
                    return signIn;
                });
            }
        });

    try {
        store = std::make_unique<Vorla::TAccountStore>();
    } catch (const std::exception& e) {
        ShowError("VorlaTodo could not read the accounts kept on this PC, so it stops here. " +
                  QString::fromUtf8(e.what()));
        return 1;
    }
    auto api = std::make_unique<Vorla::TVorlaApi>(config.BaseUrl);

    int code = 0;
    if (store->HasActiveToken() || Vorla::TfrmSignIn::Execute(nullptr, *store, *api)) {
        Vorla::TfrmMain main(nullptr, *store, *api);
        main.LoadList(); // the first paint already shows the items, or the error line
        main.show();
        shown = &main;
        const std::unique_ptr<Vorla::THotkey> hotkey =
            Vorla::GrabQuickAddKey(config.Hotkey, main, *store);
        if (config.QuickAdd) Vorla::TfrmQuickAdd::Open(main, *store);
        code = QApplication::exec();
        shown = nullptr;
    }
    api.reset(); // the service client first, then the store
    store.reset();
    return code;
}
