// The program as a process: start-up refusals, with a clear sentence and exit code.
#include "TestServer.h"
#include "Vorla.Store.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <filesystem>

namespace {

struct TRun {
    int Code = -1;
    std::string Err;
};

TRun RunProgram(const QStringList& args, const std::string& appdata) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("VORLA_NO_ERROR_BOX", "1");
    env.insert("APPDATA", QString::fromStdString(appdata));
    env.insert("XDG_DATA_HOME", QString::fromStdString(appdata));
    env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
    env.remove("VORLA_BASE_URL");
    env.remove("VORLA_CA_FILE");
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
