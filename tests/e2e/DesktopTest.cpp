// What the desktop shows of the application, on a real X server (run inside
// tests/support/with-tray): window captions as the window manager reads them,
// and the application font that stock dialogs and menus take.
#include "Application.h"
#include "Theme.h"

#include <QApplication>
#include <QFontInfo>
#include <QInputDialog>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// The caption that the X server holds for the window (_NET_WM_NAME).
QString PlatformTitle(QWidget& w) {
    QProcess p;
    p.start("xdotool", {"getwindowname", QString::number(w.winId())});
    p.waitForFinished(5000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

} // namespace

TEST(Desktop, CaptionsAreExactlyTheWindowsOwn) {
    Vorla::SetUpApplication();
    for (const char* caption : {"VorlaTodo", "Chat", "Crossed off", "Accounts", "Add effort"}) {
        QWidget w;
        w.setWindowTitle(caption);
        w.resize(200, 100);
        w.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
        EXPECT_EQ(PlatformTitle(w).toStdString(), caption);
    }
}

TEST(Desktop, StockDialogsAndMenusUseTheThemesBodyFace) {
    Vorla::SetUpApplication();
    const QFont body = Vorla::BodyFont(10, false);
    EXPECT_EQ(QApplication::font().family(), body.family());
    EXPECT_EQ(QApplication::font().pointSize(), 10);
    const QString face = QFontInfo(body).family(); // what the theme's face resolves to
    QInputDialog ask;
    QMessageBox box(QMessageBox::Question, "Delete this item?", "It will be gone.",
                    QMessageBox::Yes | QMessageBox::Cancel);
    QMenu menu;
    for (QWidget* w : std::initializer_list<QWidget*>{&ask, &box, &menu})
        EXPECT_EQ(QFontInfo(w->font()).family(), face) << w->metaObject()->className();
    EXPECT_NE(face, QFontInfo(QFont("DejaVu Sans")).family()) << "not the system fallback";
}
