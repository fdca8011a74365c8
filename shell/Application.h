// The application object's settings, and the running copy's ear for later starts.
#pragma once

#include "SingleInstance.h"

#include <QObject>

#include <functional>

namespace Vorla {

// Name, icon, lifetime and fonts: the theme's body face is the application font,
// so stock dialogs, menus, tooltips and balloons match the windows.
void SetUpApplication();

// Runs `onKnock` on the GUI thread for each knock of a later start; `instance`
// has claimed First and outlives `parent`.
void WatchKnocks(TSingleInstance& instance, QObject* parent,
                 std::function<void(const TKnock&)> onKnock);

} // namespace Vorla
