/*
 * Keeps one process-wide quit flag: BeginQuit sets it, Quitting reads it, and ForgetQuit clears it
 * for another run in the same process.
 */
#include "Lifetime.h"

namespace Vorla {

namespace {
bool GQuitting = false;
} // namespace

void BeginQuit() {
    GQuitting = true;
}

void ForgetQuit() {
    GQuitting = false;
}

bool Quitting() {
    return GQuitting;
}

} // namespace Vorla
