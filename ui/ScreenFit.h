// Every window on the screen: its design size where the screen has room for it.
#pragma once

#include <QSize>
#include <QWidget>

namespace Vorla {

// Gives Window its design size where the screen's available area has room for it, and
// otherwise the room there is (never less than its minimum size), and places it wholly
// on that area, frame included: centred over Over, or on the screen when Over is null.
// When the window is first shown its real frame is known, and it is fitted once more.
void FitToScreen(QWidget* Window, QSize Design, const QWidget* Over);

} // namespace Vorla
