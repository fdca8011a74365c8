#include "Application.h"

#include "Theme.h"

#include <QApplication>
#ifdef Q_OS_WIN
#include <QWinEventNotifier>
#else
#include <QSocketNotifier>
#endif

namespace Vorla {

void SetUpApplication() {
    // No display name: Qt would append it to every window's caption.
    QApplication::setApplicationName("VorlaTodo");
    QApplication::setWindowIcon(ProgramIcon());
    QApplication::setQuitOnLastWindowClosed(false); // only "Quit" ends the run
    InstallFontSubstitutes();
    QApplication::setFont(BodyFont(10, false));
}

void WatchKnocks(TSingleInstance& instance, QObject* parent,
                 std::function<void(const TKnock&)> onKnock) {
    auto take = [&instance, onKnock = std::move(onKnock)] {
        for (const TKnock& knock : instance.TakeKnocks())
            onKnock(knock);
    };
#ifdef Q_OS_WIN
    auto* notifier =
        new QWinEventNotifier(reinterpret_cast<Qt::HANDLE>(instance.WaitHandle()), parent);
    QObject::connect(notifier, &QWinEventNotifier::activated, parent, take);
#else
    auto* notifier = new QSocketNotifier(static_cast<qintptr>(instance.WaitHandle()),
                                         QSocketNotifier::Read, parent);
    QObject::connect(notifier, &QSocketNotifier::activated, parent, take);
#endif
}

} // namespace Vorla
