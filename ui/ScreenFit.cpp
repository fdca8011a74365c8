#include "ScreenFit.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>

#include <algorithm>

namespace Vorla {

namespace {

QScreen* ScreenOf(const QWidget* Window, const QWidget* Over) {
    if (Over != nullptr) return Over->screen();
    if (QWidget* parent = Window->parentWidget()) return parent->screen();
    return QGuiApplication::primaryScreen();
}

// The frame around the client area: known once the window is shown, else none.
QMargins FrameOf(const QWidget* Window) {
    if (!Window->isVisible()) return {};
    const QRect outer = Window->frameGeometry(), inner = Window->geometry();
    return {inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
            outer.bottom() - inner.bottom()};
}

// Centre: over Over (or the screen); otherwise the window stays where it is unless it
// reaches off the area.
void Fit(QWidget* Window, QSize Design, const QWidget* Over, bool Centre) {
    const QScreen* screen = ScreenOf(Window, Over);
    if (screen == nullptr) return;
    const QRect room = screen->availableGeometry();
    const QMargins frame = FrameOf(Window);
    const QSize inner = room.size().shrunkBy(frame);
    const QSize size =
        Design.boundedTo(inner).expandedTo(Window->minimumSize()).boundedTo(Window->maximumSize());
    Window->resize(size);
    QRect outer(Window->pos(), size.grownBy(frame));
    if (Centre)
        outer.moveCenter(Over != nullptr ? Over->window()->frameGeometry().center()
                                         : room.center());
    // Onto the area; where it cannot all fit, its title bar stays on it.
    outer.moveRight(std::min(outer.right(), room.right()));
    outer.moveBottom(std::min(outer.bottom(), room.bottom()));
    outer.moveLeft(std::max(outer.left(), room.left()));
    outer.moveTop(std::max(outer.top(), room.top()));
    Window->move(outer.topLeft()); // a window's position is its frame's
}

class TFitOnShow : public QObject {
public:
    TFitOnShow(QWidget* Window, const QWidget* Over)
        : QObject(Window), FOver(const_cast<QWidget*>(Over)) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && watched == parent()) {
            // Shown, the window's frame is known: what it adds must fit too.
            auto* window = static_cast<QWidget*>(watched);
            Fit(window, window->size(), FOver, false);
            deleteLater();
        }
        return false;
    }

private:
    QPointer<QWidget> FOver;
};

} // namespace

void FitToScreen(QWidget* Window, QSize Design, const QWidget* Over) {
    Fit(Window, Design, Over, true);
    Window->installEventFilter(new TFitOnShow(Window, Over));
}

} // namespace Vorla
