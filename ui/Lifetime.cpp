#include "Lifetime.h"

namespace Vorla {

namespace {
bool GQuitting = false;
} // namespace

void BeginQuit() {
    GQuitting = true;
}

bool Quitting() {
    return GQuitting;
}

} // namespace Vorla
