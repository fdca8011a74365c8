// The application object's settings, and the running copy's ear for later starts.
#pragma once

#include "SingleInstance.h"

#include <QObject>

#include <functional>
#include <string>

class QWidget;

namespace Vorla {

// The application's id: the desktop entry's and the metainfo's name, the
// window's app id on Wayland, and the autostart entry's name.
inline constexpr char kAppId[] = "app.vorlatodo.VorlaTodo";

// Name, icon, lifetime and fonts: the theme's body face is the application font,
// so stock dialogs, menus, tooltips and balloons match the windows.
void SetUpApplication();

// Runs `onKnock` on the GUI thread for each knock of a later start; `instance`
// has claimed First and outlives `parent`.
void WatchKnocks(TSingleInstance& instance, QObject* parent,
                 std::function<void(const TKnock&)> onKnock);

// Brings a window forward for a later start: `show` shows it and returns it. The
// later start's activation token, when it brought one, is the desktop's leave for
// the window to take the focus (Wayland), or its launch to end (X11).
void BringForward(const std::string& activationToken, const std::function<QWidget*()>& show);

} // namespace Vorla
