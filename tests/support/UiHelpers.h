// Helpers for widget tests: answering modal dialogs, reading pixels.
#pragma once

#include "Theme.h"

#include <QApplication>
#include <QImage>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace Vorla::Test {

// The timers of OnModal belong to the test that set them: the test main ends them
// after each test, so that a fallback left over from one test never closes a
// dialog of a later one.
inline QObject*& ModalTimers() {
    static QObject* timers = nullptr;
    return timers;
}
inline QObject* ModalTimerContext() {
    if (ModalTimers() == nullptr) ModalTimers() = new QObject;
    return ModalTimers();
}
inline void EndModalTimers() {
    delete ModalTimers(); // pending single-shot timers go with their context
    ModalTimers() = nullptr;
}

// Runs `answer` on the next modal dialog that opens; a fallback rejects any
// dialog still open after five seconds so that a test never hangs.
inline void OnModal(std::function<void(QWidget*)> answer, int delayMs = 0) {
    QTimer::singleShot(delayMs, ModalTimerContext(), [answer] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal != nullptr) answer(modal);
    });
    QTimer::singleShot(5000, ModalTimerContext(), [] {
        if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
    });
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
