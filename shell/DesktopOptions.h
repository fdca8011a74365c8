// The options that do one thing and end the program, before any window:
// --help, and --autostart on|off (an XDG autostart entry for this person).
#pragma once

namespace Vorla {

// True when argv held one of them; it has then been carried out and `exitCode`
// is what the program ends with (help on stdout, problems on stderr).
bool RunDesktopOption(int argc, char** argv, int& exitCode);

} // namespace Vorla
