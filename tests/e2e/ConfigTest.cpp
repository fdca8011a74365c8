// The start-up options and the service address rules, read without starting the program.
#include "Config.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace Vorla;

namespace {

// Sets or clears VORLA_BASE_URL for one test and puts back what was there.
class BaseUrlEnv {
public:
    // VORLA_CA_FILE is cleared as well, and the destructor does not put it back.
    explicit BaseUrlEnv(const char* value) {
        if (const char* old = std::getenv("VORLA_BASE_URL")) old_ = old;
        // A separate flag tells an absent variable apart from one set to an empty string.
        had_ = std::getenv("VORLA_BASE_URL") != nullptr;
        if (value)
            setenv("VORLA_BASE_URL", value, 1);
        else
            unsetenv("VORLA_BASE_URL");
        unsetenv("VORLA_CA_FILE");
    }
    // Puts back the earlier value, or removes the variable if there was none.
    ~BaseUrlEnv() {
        if (had_)
            setenv("VORLA_BASE_URL", old_.c_str(), 1);
        else
            unsetenv("VORLA_BASE_URL");
    }

private:
    std::string old_;
    bool had_ = false;
};

} // namespace

// Accepted: localhost in any case and with a trailing dot, any four-octet 127.x.y.z with each
// octet at most 255, and the IPv6 loopback in any spelling, in brackets, or mapped from 127.0.0.1.
// Names that only start or end with these are refused.
TEST(Config, LoopbackHostsWithoutANetworkModule) {
    struct Row {
        const char* host;
        bool loopback;
    } rows[] = {
        {"localhost", true},
        {"LocalHost", true},
        {"localhost.", true},
        {"127.0.0.1", true},
        {"127.255.3.4", true},
        {"127.0.0.256", false},
        {"127.0.0", false},
        {"127.0.0.1.5", false},
        {"1127.0.0.1", false},
        {"128.0.0.1", false},
        {"10.0.0.1", false},
        {"0.0.0.0", false},
        {"::1", true},
        {"[::1]", true},
        {"0:0:0:0:0:0:0:1", true},
        {"0000::0001", true},
        {"::0:1", true},
        {"::ffff:127.0.0.1", true},
        {"::ffff:10.0.0.1", false},
        {"::", false},
        {"::2", false},
        {"1::1", false},
        {"::1::", false},
        {":::1", false},
        {"0:0:0:0:0:0:0:0:1", false},
        {"localhost.example", false},
        {"vorla.example", false},
        {"127.0.0.1.nip.io", false},
        {"", false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(IsLoopbackHost(row.host), row.loopback) << row.host;
}

// ReadConfig returns an empty problem when it accepts the address; plain http passes only for
// loopback hosts, while https passes for any host.
TEST(Config, PlainHttpOnlyToThisComputer) {
    BaseUrlEnv env(nullptr);
    struct Row {
        const char* url;
        bool accepted;
    } rows[] = {
        {"http://127.0.0.1:8080", true}, {"http://localhost:1", true},
        {"http://[::1]:8080", true},     {"http://127.9.9.9", true},
        {"https://vorla.example", true}, {"http://vorla.example", false},
        {"http://10.1.2.3:80", false},   {"http://[::2]:80", false},
    };
    for (const auto& row : rows) {
        TConfig c;
        EXPECT_EQ(ReadConfig({"--base-url", row.url}, c).empty(), row.accepted) << row.url;
    }
}

TEST(Config, OptionValues) {
    // The environment value is used only when no option value is given.
    BaseUrlEnv env("https://from-env.example");
    struct Row {
        std::vector<std::string> args;
        const char* problem; // empty when accepted
        const char* baseUrl;
    } rows[] = {
        {{}, "", "https://from-env.example"},
        {{"--base-url", "https://a.example"}, "", "https://a.example"},
        {{"--base-url=https://a.example/"}, "", "https://a.example/"},
        {{"--base-url=https://a.example///"}, "", "https://a.example///"},
        // An empty value counts as not given.
        {{"--base-url="}, "", "https://from-env.example"},
        {{"--base-url", ""}, "", "https://from-env.example"},
        {{"--base-url"}, "The option --base-url needs a value: --base-url URL.", ""},
        {{"--base-url", "--ca-file", "x"},
         "The option --base-url needs a value: --base-url URL.",
         ""},
        {{"--ca-file"}, "The option --ca-file needs a value: --ca-file PATH.", ""},
        {{"--base-url", "https://a.example/api"},
         "The service address \"https://a.example/api\" must be an origin only, such as "
         "https://vorla.example, without a path.",
         ""},
        {{"--base-url", "https://a.example/api/v1/"},
         "The service address \"https://a.example/api/v1/\" must be an origin only, such as "
         "https://vorla.example, without a path.",
         ""},
        {{"--colour"},
         "VorlaTodo does not know the option \"--colour\". It takes --base-url URL, "
         "--ca-file PATH, --add and --hotkey KEYS.",
         ""},
    };
    for (const auto& row : rows) {
        TConfig c;
        const std::string problem = ReadConfig(row.args, c);
        EXPECT_EQ(problem, row.problem) << testing::PrintToString(row.args);
        // BaseUrl is only checked for accepted rows.
        if (problem.empty()) {
            EXPECT_EQ(c.BaseUrl, row.baseUrl) << testing::PrintToString(row.args);
        }
    }
}

TEST(Config, EmptyEverywhereMeansTheDefault) {
    // With an empty option and an empty environment value, the built-in default is used, which
    // must be an https address.
    BaseUrlEnv env("");
    TConfig c;
    EXPECT_EQ(ReadConfig({"--base-url="}, c), "");
    EXPECT_EQ(c.BaseUrl.rfind("https://", 0), 0u);
}

// The quick-add options: --add alone, and --hotkey with a key that every desktop can
// grab (a modifier that is not Shift, and a letter, digit, Space or F-key).
TEST(Config, QuickAddOptions) {
    // Without --hotkey the shortcut is Ctrl+Alt+Space; a given shortcut is kept as typed, case
    // included, and "none" is accepted.
    BaseUrlEnv env("https://from-env.example");
    struct Row {
        std::vector<std::string> args;
        bool add;
        const char* hotkey;  // what is kept, when accepted
        const char* problem; // part of the sentence, when refused
    } rows[] = {
        {{}, false, "Ctrl+Alt+Space", ""},
        {{"--add"}, true, "Ctrl+Alt+Space", ""},
        {{"--hotkey", "Meta+Shift+T"}, false, "Meta+Shift+T", ""},
        {{"--hotkey=ctrl+alt+f9"}, false, "ctrl+alt+f9", ""},
        {{"--hotkey", "none", "--add"}, true, "none", ""},
        {{"--hotkey", "Shift+A"}, false, "", "cannot open the quick-add box"},
        {{"--hotkey", "A"}, false, "", "cannot open the quick-add box"},
        {{"--hotkey", "Ctrl+Alt+Left"}, false, "", "cannot open the quick-add box"},
        {{"--hotkey", "Ctrl+K, Ctrl+A"}, false, "", "cannot open the quick-add box"},
        {{"--hotkey", "Ctrl+Nope"}, false, "", "cannot open the quick-add box"},
        {{"--hotkey"}, false, "", "needs a value: --hotkey KEYS"},
    };
    for (const Row& row : rows) {
        TConfig c;
        const std::string problem = ReadConfig(row.args, c);
        const std::string args = testing::PrintToString(row.args);
        // Refused rows only need the sentence to contain the given part.
        if (*row.problem != '\0') {
            EXPECT_NE(problem.find(row.problem), std::string::npos) << args << ": " << problem;
            continue;
        }
        EXPECT_EQ(problem, "") << args;
        EXPECT_EQ(c.QuickAdd, row.add) << args;
        EXPECT_EQ(c.Hotkey, row.hotkey) << args;
    }
}
