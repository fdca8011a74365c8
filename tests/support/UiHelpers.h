// Helpers for widget tests: answering modal dialogs, reading pixels.
#pragma once

#include "Theme.h"

#include <QApplication>
#include <QImage>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

namespace Vorla::Test {

// The timers a test starts belong to the test: they are dropped when it ends, so
// that a late one can never act inside the next test (UiTestMain renews this).
inline std::unique_ptr<QObject>& TestTimers() {
    static std::unique_ptr<QObject> owner = std::make_unique<QObject>();
    return owner;
}

// Runs `answer` on the next modal dialog that opens; a fallback rejects any
// dialog still open after five seconds so that a test never hangs.
inline void OnModal(std::function<void(QWidget*)> answer, int delayMs = 0) {
    QTimer::singleShot(delayMs, TestTimers().get(), [answer] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal != nullptr) answer(modal);
    });
    QTimer::singleShot(5000, TestTimers().get(), [] {
        if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
    });
}

// Pumps events until `done` holds or `seconds` pass: generous for a busy machine,
// and a pass returns at once.
inline bool WaitUntil(const std::function<bool()>& done, int seconds = 10) {
    for (int i = 0; i < seconds * 100 && !done(); ++i)
        QTest::qWait(10);
    return done();
}

inline TColor PixelAt(const QImage& image, int x, int y) {
    const QColor c = image.pixelColor(x, y);
    return FromRgb(c.red(), c.green(), c.blue());
}

// Whether any pixel in the rectangle is within `tolerance` of `colour` per channel.
inline bool AnyPixelNear(const QImage& image, const QRect& area, TColor colour, int tolerance) {
    const QColor want = ToQColor(colour);
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - want.red()) <= tolerance &&
                std::abs(c.green() - want.green()) <= tolerance &&
                std::abs(c.blue() - want.blue()) <= tolerance)
                return true;
        }
    return false;
}

} // namespace Vorla::Test
