// The program as a process: start-up refusals, with a clear sentence and exit code.
#include "Application.h"
#include "LocalService.h"
#include "MainForm.h"
#include "SingleInstance.h"
#include "TestServer.h"
#include "Vorla.Api.h"
#include "Vorla.Store.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <utility>
#include <vector>

namespace {

struct TRun {
    int Code = -1;
    std::string Err;
};

// The program's environment: its own accounts folder, key file and runtime
// folder (where running copies meet) under `appdata`.
void Prepare(QProcess& p, const std::string& appdata) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("VORLA_NO_ERROR_BOX", "1");
    env.insert("APPDATA", QString::fromStdString(appdata));
    env.insert("XDG_DATA_HOME", QString::fromStdString(appdata));
    const std::string runtime = Vorla::Test::RuntimeFolder(appdata);
    env.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime));
    env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
    env.remove("VORLA_BASE_URL");
    env.remove("VORLA_CA_FILE");
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.remove("XDG_ACTIVATION_TOKEN");
    env.remove("DESKTOP_STARTUP_ID");
    p.setProcessEnvironment(env);
}

TRun RunProgram(const QStringList& args, const std::string& appdata,
                const std::vector<std::pair<QString, QString>>& extraEnv = {}) {
    QProcess p;
    Prepare(p, appdata);
    QProcessEnvironment env = p.processEnvironment();
    for (const auto& [name, value] : extraEnv)
        env.insert(name, value);
    p.setProcessEnvironment(env);
    p.start(VORLA_PROGRAM, args);
    if (!p.waitForFinished(20000)) {
        p.kill();
        p.waitForFinished();
        return {};
    }
    return {p.exitCode(), p.readAllStandardError().toStdString()};
}

} // namespace

TEST(Shell, RefusesAddressesThatAreNotHttpsOrLoopback) {
    Vorla::Test::TTempDir home;
    struct Row {
        QStringList args;
        const char* says;
    } rows[] = {
        {{"--base-url", "http://vorla.example.org"}, "must use https"},
        {{"--base-url=ftp://127.0.0.1"}, "is not an https address"},
        {{"--base-url", "not a url"}, "is not an https address"},
        {{"--base-url", "https://127.0.0.1:1", "--ca-file", "/nonexistent/ca.pem"},
         "could not be read"},
        {{"--colour"}, "does not know the option"},
    };
    for (const auto& row : rows) {
        const TRun run = RunProgram(row.args, home.Path());
        EXPECT_EQ(run.Code, 2) << row.args.join(' ').toStdString();
        EXPECT_NE(run.Err.find(row.says), std::string::npos) << run.Err;
    }
}

TEST(Shell, AnAccountsFileThatCannotBeReadStopsStartUp) {
    Vorla::Test::TTempDir home;
    // A folder where the file should be: it exists but cannot be read as a file.
    std::filesystem::create_directories(home.Path() + "/VorlaTodo/accounts.dat");
    const TRun run = RunProgram({"--base-url", "http://127.0.0.1:9"}, home.Path());
    EXPECT_EQ(run.Code, 1);
    EXPECT_NE(run.Err.find("could not read the accounts kept on this PC"), std::string::npos)
        << run.Err;
}

// A service that answers 401 at start, and an accounts file that cannot be rewritten:
// the sign-out is said in a sentence and the program runs on; it never aborts.
TEST(Shell, ASignOutThatCannotBeSavedAtStartDoesNotEndTheProgram) {
    Vorla::Test::TTempDir home;
    Vorla::Test::TTestServer server;
    server.ScriptAll({401, R"({"error":"unauthorized","message":"Sign in again."})"});
    setenv("APPDATA", home.Path().c_str(), 1);
    setenv("XDG_DATA_HOME", home.Path().c_str(), 1);
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
    {
        Vorla::TAccountStore store;
        Vorla::TApiUser user;
        user.Id = 7;
        user.Email = "ann@vorla.test";
        store.AddOrReplace("revoked-token", user);
    }
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("VORLA_NO_ERROR_BOX", "1");
    p.setProcessEnvironment(env);
    p.setChildProcessModifier([] {
        signal(SIGXFSZ, SIG_IGN);
        rlimit none{0, 0};
        setrlimit(RLIMIT_FSIZE, &none);
    });
    p.start(VORLA_PROGRAM, {"--base-url", QString::fromStdString(server.BaseUrl())});
    ASSERT_TRUE(p.waitForStarted());
    const bool ended = p.waitForFinished(3000);
    if (!ended) {
        p.kill();
        p.waitForFinished();
    }
    EXPECT_FALSE(ended) << "exit code " << p.exitCode() << ": "
                        << p.readAllStandardError().toStdString();
    EXPECT_GE(server.Requests().size(), 1u);
}

namespace {

const QStringList kOffline = {"--base-url", "http://127.0.0.1:9"};

// A copy that keeps running (it shows the sign-in window: no accounts yet).
struct TRunningCopy {
    QProcess p;
    explicit TRunningCopy(const std::string& appdata) {
        Prepare(p, appdata);
        p.start(VORLA_PROGRAM, kOffline);
        EXPECT_TRUE(p.waitForStarted(10000));
    }
    ~TRunningCopy() {
        if (p.state() != QProcess::NotRunning) {
            p.kill();
            p.waitForFinished(10000);
        }
    }
};

// Whether a copy listens on the socket at `path`.
bool Answers(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return ok;
}

bool WaitFor(const std::function<bool()>& done) {
    for (int i = 0; i < 200 && !done(); ++i)
        QTest::qWait(50);
    return done();
}

} // namespace

TEST(Shell, ASecondStartEndsAndAKilledCopyBlocksNothing) {
    Vorla::Test::TTempDir home;
    const std::string socket = home.Path() + "/run/VorlaTodo.sock";
    auto first = std::make_unique<TRunningCopy>(home.Path());
    ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(socket); }));

    const TRun second = RunProgram(kOffline, home.Path());
    EXPECT_EQ(second.Code, 0) << second.Err;
    EXPECT_EQ(first->p.state(), QProcess::Running) << "the first copy goes on";

    // Killed: its socket file stays behind and must not stop the next start.
    first->p.kill();
    first->p.waitForFinished(10000);
    ASSERT_TRUE(std::filesystem::exists(socket));
    ASSERT_FALSE(Answers(socket)) << "stale";
    TRunningCopy next(home.Path());
    // It takes over: a listening socket in place of the stale one.
    EXPECT_TRUE(WaitFor([&] { return Answers(socket); }));
    EXPECT_EQ(next.p.state(), QProcess::Running) << "the next start runs as the first copy";
    const TRun knock = RunProgram(kOffline, home.Path());
    EXPECT_EQ(knock.Code, 0) << knock.Err;
    EXPECT_EQ(next.p.state(), QProcess::Running);
}

TEST(Shell, ASecondStartBringsTheRunningListToTheFront) {
    Vorla::Test::TTempDir home;
    Vorla::Test::TRunningService service;
    setenv("APPDATA", home.Path().c_str(), 1);
    setenv("XDG_DATA_HOME", home.Path().c_str(), 1);
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
    const std::string runtime = Vorla::Test::RuntimeFolder(home.Path());
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");

    // The running copy: this process, with the main window in the notification area.
    Vorla::TVorlaApi api(service.BaseUrl());
    Vorla::TAccountStore store;
    Vorla::TApiUser user;
    store.AddOrReplace(api.PasswordSignIn("ann@vorla.test", Vorla::Test::kDemoPassword, user),
                       user);
    Vorla::TSingleInstance instance;
    ASSERT_EQ(instance.Claim(), Vorla::TSingleInstance::EClaim::First);
    Vorla::TfrmMain main(nullptr, store, api);
    main.LoadList();
    main.show();
    main.close(); // hidden to the notification area
    ASSERT_FALSE(main.isVisible());
    QObject owner;
    Vorla::WatchKnocks(instance, &owner, [&main](const Vorla::TKnock&) { main.ShowList(); });

    const TRun second = RunProgram(kOffline, home.Path());
    EXPECT_EQ(second.Code, 0) << second.Err;
    EXPECT_TRUE(WaitFor([&] { return main.isVisible(); })) << "the list came to the front";
    EXPECT_FALSE(main.isMinimized());
}

// The launcher's activation token travels with the knock, the Wayland one first;
// the running copy needs it to be let take the focus.
TEST(Shell, ASecondStartHandsTheLaunchersTokenToTheRunningCopy) {
    Vorla::Test::TTempDir home;
    const std::string runtime = Vorla::Test::RuntimeFolder(home.Path());
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    Vorla::TSingleInstance instance;
    ASSERT_EQ(instance.Claim(), Vorla::TSingleInstance::EClaim::First);
    std::vector<Vorla::TKnock> knocks;
    QObject owner;
    Vorla::WatchKnocks(instance, &owner,
                       [&knocks](const Vorla::TKnock& knock) { knocks.push_back(knock); });

    const QString wayland = "gnome-shell/VorlaTodo/2208-4-host_TIME391024";
    const QString x11 = "xfce4-panel-1412-host-vorlatodo-0_TIME52011";
    struct Row {
        const char* name;
        std::vector<std::pair<QString, QString>> env;
        std::string token;
    } rows[] = {
        {"Wayland", {{"XDG_ACTIVATION_TOKEN", wayland}}, wayland.toStdString()},
        {"X11", {{"DESKTOP_STARTUP_ID", x11}}, x11.toStdString()},
        {"both: the Wayland one",
         {{"DESKTOP_STARTUP_ID", x11}, {"XDG_ACTIVATION_TOKEN", wayland}},
         wayland.toStdString()},
        {"none", {}, ""},
        {"one with a line break is not passed on", {{"XDG_ACTIVATION_TOKEN", "a\nquit"}}, ""},
    };
    for (const Row& row : rows) {
        knocks.clear();
        const TRun second = RunProgram(kOffline, home.Path(), row.env);
        EXPECT_EQ(second.Code, 0) << row.name << ": " << second.Err;
        ASSERT_TRUE(WaitFor([&] { return !knocks.empty(); })) << row.name;
        EXPECT_EQ(knocks.size(), 1u) << row.name;
        EXPECT_EQ(knocks[0].Ask, Vorla::TKnock::EAsk::Show) << row.name;
        EXPECT_EQ(knocks[0].ActivationToken, row.token) << row.name;
    }
}

// "--quit" ends the running copy (here at its sign-in window, a question that is
// open) as the tray's Quit would, and waits for it; with none running it is done.
TEST(Shell, QuitEndsTheRunningCopyAndWaitsForIt) {
    Vorla::Test::TTempDir home;
    const std::string socket = home.Path() + "/run/VorlaTodo.sock";
    const TRun alone = RunProgram({"--quit"}, home.Path());
    EXPECT_EQ(alone.Code, 0) << alone.Err;

    TRunningCopy first(home.Path());
    ASSERT_TRUE(WaitFor([&] { return Answers(socket); }));
    const TRun quit = RunProgram({"--quit"}, home.Path());
    EXPECT_EQ(quit.Code, 0) << quit.Err;
    // It let go of its place when --quit returned; its exit is read here.
    EXPECT_TRUE(first.p.waitForFinished(5000));
    EXPECT_EQ(first.p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first.p.exitCode(), 0);
}

// The login entry is named by the application id and names the program as TryExec,
// so that a removed program is skipped at login; an entry of the earlier name goes.
TEST(Shell, AutostartWritesOneEntryByTheAppIdAndRemovesTheOldOne) {
    Vorla::Test::TTempDir home;
    const std::filesystem::path folder = home.Path() + "/config/autostart";
    const std::filesystem::path entry = folder / "app.vorlatodo.VorlaTodo.desktop";
    const std::filesystem::path old = folder / "VorlaTodo.desktop";
    std::filesystem::create_directories(folder);
    std::ofstream(old) << "[Desktop Entry]\nType=Application\nExec=/usr/bin/VorlaTodo\n";
    const std::vector<std::pair<QString, QString>> config = {
        {"XDG_CONFIG_HOME", QString::fromStdString(home.Path() + "/config")}};

    TRun on = RunProgram({"--autostart", "on"}, home.Path(), config);
    ASSERT_EQ(on.Code, 0) << on.Err;
    EXPECT_FALSE(std::filesystem::exists(old));
    std::stringstream text;
    text << std::ifstream(entry).rdbuf();
    const std::string program = std::filesystem::canonical(VORLA_PROGRAM).string();
    EXPECT_NE(text.str().find("\nTryExec=" + program + "\n"), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("\nExec=\"" + program + "\"\n"), std::string::npos) << text.str();

    std::ofstream(old) << "[Desktop Entry]\nType=Application\nExec=/usr/bin/VorlaTodo\n";
    TRun off = RunProgram({"--autostart", "off"}, home.Path(), config);
    ASSERT_EQ(off.Code, 0) << off.Err;
    EXPECT_FALSE(std::filesystem::exists(entry));
    EXPECT_FALSE(std::filesystem::exists(old));
}

// What a later start sends: one line, and nothing else is taken for a knock.
TEST(Shell, KnocksReadBackAsSentAndNothingElseCounts) {
    using Vorla::TKnock;
    const std::string longToken(Vorla::kMaxTokenLength + 1, 'x');
    struct Row {
        const char* name;
        TKnock sent;
        TKnock read;
    } rows[] = {
        {"show", {TKnock::EAsk::Show, ""}, {TKnock::EAsk::Show, ""}},
        {"quit", {TKnock::EAsk::Quit, ""}, {TKnock::EAsk::Quit, ""}},
        {"add with a token",
         {TKnock::EAsk::Add, "gnome-shell/x_TIME123"},
         {TKnock::EAsk::Add, "gnome-shell/x_TIME123"}},
        {"a token with a line break is dropped",
         {TKnock::EAsk::Show, "a\nquit"},
         {TKnock::EAsk::Show, ""}},
        {"a token with a blank is dropped", {TKnock::EAsk::Show, "a b"}, {TKnock::EAsk::Show, ""}},
        {"a token too long is dropped", {TKnock::EAsk::Show, longToken}, {TKnock::EAsk::Show, ""}},
    };
    for (const Row& row : rows) {
        const std::string line = Vorla::EncodeKnock(row.sent);
        EXPECT_EQ(line.find('\n'), line.size() - 1) << row.name;
        EXPECT_EQ(Vorla::DecodeKnock(line), row.read) << row.name;
    }
    EXPECT_EQ(Vorla::DecodeKnock(""), TKnock{}) << "an older copy's bare knock shows the list";
    EXPECT_EQ(Vorla::DecodeKnock("S"), TKnock{});
    EXPECT_FALSE(Vorla::DecodeKnock("delete everything")) << "not a knock";
    EXPECT_FALSE(Vorla::DecodeKnock("Quit")) << "asks are lower case";
}
