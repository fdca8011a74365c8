#include "DesktopOptions.h"

#include "Application.h"
#include "Config.h"
#include "SingleInstance.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

namespace Vorla {

namespace {

// The command as typed: the Linux package installs it in lower case.
#ifdef _WIN32
#define VORLA_COMMAND "VorlaTodo"
#else
#define VORLA_COMMAND "vorlatodo"
#endif

constexpr char kHelp[] =
    "Usage: " VORLA_COMMAND " [--base-url URL] [--ca-file PATH] [--add] [--hotkey KEYS]\n"
    "       " VORLA_COMMAND " --autostart on|off\n"
    "       " VORLA_COMMAND " --quit\n"
    "       " VORLA_COMMAND " --help\n"
    "\n"
    "A small desktop client for the Vorla to-do service. It lives in the\n"
    "notification area; starting it again brings the running copy's list to the front.\n"
    "\n"
    "Options:\n"
    "  --base-url URL      the service's address, an https origin (plain http only\n"
    "                      for a service on this computer); else VORLA_BASE_URL\n"
    "  --ca-file PATH      also trust this certificate authority (a PEM file);\n"
    "                      else VORLA_CA_FILE\n"
    "  --add               open the quick-add box (in the running copy, if one runs)\n"
    "  --hotkey KEYS       the key that opens it from anywhere (default Ctrl+Alt+Space),\n"
    "                      or none\n"
    "  --autostart on|off  start VorlaTodo when you log in, or no longer\n"
    "  --quit              end the running copy, as its menu's Quit does\n"
    "  --help              show this text\n";

#ifdef _WIN32
// VorlaTodo.exe is a GUI program: Windows gives it no console. Its text goes where
// its output was sent (a file, a pipe), else to the console it was started from, else
// (from Explorer, a shortcut, the Run box) into a message box.
bool HasOutput(std::FILE* to) {
    const DWORD which = to == stdout ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE;
    const HANDLE handle = GetStdHandle(which);
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE &&
        GetFileType(handle) != FILE_TYPE_UNKNOWN)
        return true; // sent somewhere when the program started
    static const bool attached = [] {
        if (!AttachConsole(ATTACH_PARENT_PROCESS)) return false;
        // The shell did not wait for a GUI program and has shown its prompt: start
        // on a line of our own.
        if (std::FILE* console = std::fopen("CONOUT$", "w")) {
            std::fputs("\n", console);
            std::fclose(console);
        }
        return true;
    }();
    if (!attached) return false;
    static bool reopened[2] = {false, false};
    bool& done = reopened[to == stdout ? 0 : 1];
    if (!done) done = std::freopen("CONOUT$", "w", to) != nullptr;
    return done;
}

void Say(std::FILE* to, const std::string& text) {
    if (HasOutput(to)) {
        std::fprintf(to, "%s\n", text.c_str());
        std::fflush(to);
        return;
    }
    std::wstring wide(
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0),
        L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                        static_cast<int>(wide.size()));
    MessageBoxW(nullptr, wide.c_str(), L"VorlaTodo",
                MB_OK | (to == stderr ? MB_ICONERROR : MB_ICONINFORMATION));
}
#else
void Say(std::FILE* to, const std::string& text) {
    std::fprintf(to, "%s\n", text.c_str());
}
#endif

#ifndef _WIN32
std::filesystem::path AutostartFolder() {
    std::filesystem::path config = Env("XDG_CONFIG_HOME");
    if (config.empty() || config.is_relative())
        config = std::filesystem::path(Env("HOME")) / ".config";
    return config / "autostart";
}

std::string ThisProgram(const char* argv0) {
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string(argv0) : self.string();
}

// An Exec argument quoted as desktop entries want it: '"', '`', '$' and '\\' take a
// backslash inside the quotes, every backslash is doubled once more because the value
// is read as a string first, and '%' (a field code) is doubled.
std::string Quoted(const std::string& arg) {
    std::string out = "\"";
    for (char c : arg) {
        if (c == '%') {
            out += "%%";
            continue;
        }
        if (c == '"' || c == '`' || c == '$' || c == '\\') out += "\\\\";
        if (c == '\\') out += "\\";
        out += c;
    }
    return out + "\"";
}

// A string value as desktop entries want it: backslashes and control characters escaped.
std::string StringValue(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\t')
            out += "\\t";
        else if (c == '\r')
            out += "\\r";
        else
            out += c;
    }
    return out;
}

int Autostart(bool on, const char* argv0) {
    const std::filesystem::path folder = AutostartFolder();
    const std::filesystem::path entry = folder / (std::string(kAppId) + ".desktop");
    std::error_code ec;
    // An entry that earlier versions wrote under the program's name goes either way,
    // so that no second entry is left behind.
    for (const std::filesystem::path& file : {folder / "VorlaTodo.desktop", entry}) {
        if (!on || file != entry) std::filesystem::remove(file, ec);
        if (ec) {
            Say(stderr, "VorlaTodo could not remove " + file.string() + ": " + ec.message() + ".");
            return 1;
        }
    }
    if (!on) {
        Say(stdout, "VorlaTodo will no longer start when you log in.");
        return 0;
    }
    std::filesystem::create_directories(folder, ec);
    const std::string program = ThisProgram(argv0);
    std::ofstream out(entry, std::ios::trunc);
    // TryExec: once the program is removed, the session skips the entry.
    out << "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=VorlaTodo\n"
           "Comment=Your Vorla to-do list in the notification area\n"
           "TryExec="
        << StringValue(program)
        << "\n"
           "Exec="
        << Quoted(program)
        << "\n"
           "Icon=vorlatodo\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
    out.close();
    if (!out) {
        Say(stderr, "VorlaTodo could not write " + entry.string() + ".");
        return 1;
    }
    Say(stdout, "VorlaTodo will start when you log in (" + entry.string() + ").");
    return 0;
}
#endif

// Asks the running copy to quit and waits until it has ended.
int QuitRunningCopy() {
    TSingleInstance instance;
    switch (instance.Claim({TKnock::EAsk::Quit, ""})) {
    case TSingleInstance::EClaim::First:
        return 0; // none was running
    case TSingleInstance::EClaim::Unguarded:
        Say(stderr, "VorlaTodo could not reach a running copy.");
        return 1;
    case TSingleInstance::EClaim::Running:
        break;
    }
    if (instance.WaitUntilGone(20000)) return 0;
    Say(stderr, "VorlaTodo is still running: it did not answer the request to quit.");
    return 1;
}

} // namespace

bool RunDesktopOption(int argc, char** argv, int& exitCode) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    for (const std::string& a : args)
        if (a == "--help" || a == "-h") {
            Say(stdout, std::string(kHelp, sizeof kHelp - 2)); // without its last newline
            exitCode = 0;
            return true;
        }
    if (args.size() == 1 && args[0] == "--quit") {
        exitCode = QuitRunningCopy();
        return true;
    }
    for (size_t i = 0; i < args.size(); ++i) {
        std::string value;
        if (args[i] == "--autostart")
            value = i + 1 < args.size() ? args[i + 1] : "";
        else if (args[i].rfind("--autostart=", 0) == 0)
            value = args[i].substr(12);
        else
            continue;
        if (value != "on" && value != "off") {
            Say(stderr, "VorlaTodo: --autostart takes \"on\" or \"off\".");
            exitCode = 2;
            return true;
        }
#ifdef _WIN32
        Say(stderr, "VorlaTodo: --autostart is for Linux desktops. On Windows, put a shortcut "
                    "to VorlaTodo in your Startup folder.");
        exitCode = 2;
#else
        exitCode = Autostart(value == "on", argv[0]);
#endif
        return true;
    }
    return false;
}

} // namespace Vorla
