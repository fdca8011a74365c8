// Every window on a small screen: this program runs on an offscreen screen of 800 x 500
// with window frames (tests/support/small-screen.json), smaller than the main window's,
// the chat's and the crossed-off window's design heights.
#include "ChatForm.h"
#include "DoneForm.h"
#include "MainFixture.h"
#include "ProgressForm.h"
#include "SignInForm.h"

#include <QGuiApplication>
#include <QScreen>

using namespace Vorla;
using namespace Vorla::Test;

namespace {

// The window and its frame lie on the screen's available area, it is no smaller than
// its minimum, and every control it shows lies within it.
void ExpectWhollyOnScreen(QWidget* w) {
    const QRect room = QGuiApplication::primaryScreen()->availableGeometry();
    ASSERT_EQ(room.size(), QSize(800, 500)) << "the small screen of this test";
    ASSERT_NE(w->frameGeometry(), w->geometry()) << "windows have frames here";
    EXPECT_TRUE(room.contains(w->frameGeometry()))
        << w->frameGeometry().x() << "," << w->frameGeometry().y() << " "
        << w->frameGeometry().width() << "x" << w->frameGeometry().height();
    EXPECT_GE(w->width(), w->minimumWidth());
    EXPECT_GE(w->height(), w->minimumHeight());
    for (QWidget* child : w->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (child->isVisible() && !child->isWindow()) {
            EXPECT_TRUE(w->rect().contains(child->geometry()))
                << child->metaObject()->className() << " at " << child->y() << "+"
                << child->height() << " of " << w->height();
        }
}

struct TWindowCase {
    const char* Title;
    QSize Design;
};

} // namespace

TEST_F(Commands, EveryWindowFitsASmallScreen) {
    main->show();
    QApplication::processEvents();
    {
        SCOPED_TRACE("main window");
        ExpectWhollyOnScreen(main.get());
        EXPECT_EQ(main->width(), 460) << "the design width, which fits";
        EXPECT_LT(main->height(), 720);
    }

    // Each of the other windows, opened from the main window.
    const TWindowCase cases[] = {
        {"Accounts", {}}, // its height follows its content
        {"Chat", {460, 560}},
        {"Crossed off", {520, 520}},
        {"Add effort", {430, 210}},
    };
    for (const TWindowCase& c : cases) {
        SCOPED_TRACE(c.Title);
        bool seen = false;
        OnModal([&](QWidget* w) {
            seen = w->windowTitle() == c.Title ||
                   (std::string(c.Title) == "Accounts" && qobject_cast<TfrmSignIn*>(w));
            ExpectWhollyOnScreen(w);
            if (c.Design.isValid()) {
                const QSize room = QGuiApplication::primaryScreen()->availableGeometry().size();
                EXPECT_EQ(w->width(), c.Design.width());
                if (c.Design.height() + 4 <= room.height())
                    EXPECT_EQ(w->height(), c.Design.height()) << "the design size, which fits";
                else
                    EXPECT_LT(w->height(), c.Design.height());
            }
            w->close();
        });
        const std::string title = c.Title;
        if (title == "Accounts") {
            TfrmSignIn::ManageAccounts(main.get(), *store, *api);
        } else if (title == "Chat") {
            TfrmChat::Execute(main.get(), *api, token);
        } else if (title == "Crossed off") {
            TfrmDone::Execute(main.get(), *api, token);
        } else {
            std::string note;
            int blocks = 0;
            TfrmProgress::Execute(main.get(), "Fix the gate", note, blocks);
        }
        EXPECT_TRUE(seen);
    }
}
