// The notification area for real: run inside tests/support/with-tray (Xvfb + trayer).
#include "E2eFixture.h"
#include "MainForm.h"

#include <QProcess>
#include <QTest>
#include <QTimer>

using namespace Vorla;
using namespace Vorla::Test;

namespace {

// Pumps events until `done` holds or `seconds` pass: generous, because a busy machine
// can take seconds to start the tray host or map a window, and a pass returns at once.
bool WaitFor(const std::function<bool()>& done, int seconds = 10) {
    for (int i = 0; i < seconds * 100 && !done(); ++i)
        QTest::qWait(10);
    return done();
}

void Xdotool(const QStringList& args) {
    QProcess::execute("xdotool", args);
}

void ClickIcon(QSystemTrayIcon* tray, int button) {
    const QPoint centre = tray->geometry().center();
    Xdotool({"mousemove", QString::number(centre.x()), QString::number(centre.y()), "click",
             QString::number(button)});
}

} // namespace

using Tray = TE2e;

TEST_F(Tray, ClosingHidesToTheIconWhichBringsTheListBack) {
    ASSERT_TRUE(WaitFor([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 30))
        << "no notification area on this display";
    SignIn("ann@vorla.test");
    TfrmMain main(nullptr, *store, *api);
    main.LoadList();
    main.show();
    ASSERT_NE(main.Tray(), nullptr);
    // Embedded in the tray host once it has a place of its own on the screen.
    ASSERT_TRUE(WaitFor([&] { return main.Tray()->geometry().topLeft() != QPoint(0, 0); }));
    EXPECT_TRUE(main.CanHideToTray());

    // The first close hides with the balloon; later closes hide silently.
    EXPECT_FALSE(main.close());
    EXPECT_FALSE(main.isVisible());
    EXPECT_TRUE(main.BalloonShown());
    main.ShowList();
    EXPECT_FALSE(main.close());
    EXPECT_FALSE(main.isVisible());

    // A click on the icon shows the window again; nothing is reloaded.
    const size_t cards = main.Cards().size();
    ClickIcon(main.Tray(), 1);
    EXPECT_TRUE(WaitFor([&] { return main.isVisible(); }));
    EXPECT_EQ(main.Cards().size(), cards);

    // A right click opens the icon's menu.
    ClickIcon(main.Tray(), 3);
    EXPECT_TRUE(WaitFor([&] { return main.TrayMenu()->isVisible(); }));
    Xdotool({"key", "Escape"});
    WaitFor([&] { return !main.TrayMenu()->isVisible(); });

    // "Add an item…" brings it back from minimised with the cursor in the add box.
    main.showMinimized();
    main.AddAnItem();
    EXPECT_TRUE(WaitFor([&] { return main.isVisible() && !main.isMinimized(); }));
    EXPECT_TRUE(WaitFor([&] { return main.edtAdd->hasFocus(); }));

    // "Quit" while hidden ends the run without showing the window.
    main.close();
    bool quit = false;
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, [&] { quit = true; });
    QTimer::singleShot(0, &main, &TfrmMain::QuitClick);
    QTimer::singleShot(3000, TestTimers().get(), [] { QApplication::exit(1); }); // a fallback
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_TRUE(quit);
    EXPECT_FALSE(main.isVisible());
}
