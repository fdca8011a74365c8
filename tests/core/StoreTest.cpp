// The account store and its protected file, on the key-file path (no session bus).
#include "TestServer.h"
#include "Vorla.Protect.h"
#include "Vorla.Store.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <pwd.h>
#include <random>
#include <thread>

using namespace Vorla;
using Vorla::Test::TTempDir;

namespace {

// An empty email becomes "user<id>@example.org", so users made from bare ids stay distinct; the
// plan defaults to "free".
TApiUser User(int32_t id, const std::string& email = "", const std::string& name = "",
              const std::string& list = "", const std::string& plan = "free") {
    TApiUser u;
    u.Id = id;
    u.Email = email.empty() ? "user" + std::to_string(id) + "@example.org" : email;
    u.Name = name;
    u.ListName = list;
    u.Plan = plan;
    return u;
}

class Store : public ::testing::Test {
protected:
    TTempDir home;
    std::string file;

    // Moves every folder the store looks at into this test's temporary home; overwrite flag 1
    // replaces values inherited from the real environment.
    void SetUp() override {
        setenv("APPDATA", (home.Path() + "/appdata").c_str(), 1);
        setenv("XDG_DATA_HOME", (home.Path() + "/data").c_str(), 1);
        setenv("HOME", home.Path().c_str(), 1);
        // No Secret Service: the key lives in a key file.
        setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
        // The accounts file lives under APPDATA; the first test checks FileName against this path.
        file = home.Path() + "/appdata/VorlaTodo/accounts.dat";
    }

    std::string Bytes() const { return Platform::ReadWholeFile(file); }

    // Writes a file whose protected text is `json`, as another version might have.
    void WritePlain(const std::string& json) {
        std::string bytes;
        // An ASSERT inside a void helper only returns from the helper, so the calling test carries
        // on after a failed Protect.
        ASSERT_TRUE(Platform::Protect(json, "", bytes));
        std::filesystem::create_directories(std::filesystem::path(file).parent_path());
        Platform::ReplaceWholeFile(file, bytes);
    }

    // Writes bytes verbatim without protecting them, to stand for damaged, foreign or plain files.
    void WriteRaw(const std::string& bytes) {
        std::filesystem::create_directories(std::filesystem::path(file).parent_path());
        Platform::ReplaceWholeFile(file, bytes);
    }
};

} // namespace

TEST_F(Store, FirstRunIsEmptyAndMakesTheFolder) {
    // A store built with no file present has no accounts and active -1; it makes the folder at
    // once but writes no file until the first change.
    TAccountStore store;
    EXPECT_EQ(store.Count(), 0);
    EXPECT_EQ(store.ActiveIndex, -1);
    EXPECT_FALSE(store.HasActiveToken());
    EXPECT_TRUE(std::filesystem::is_directory(home.Path() + "/appdata/VorlaTodo"));
    EXPECT_EQ(TAccountStore::FileName(), file);
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(Store, AddOrReplaceKeepsPlacesAndSurvivesARestart) {
    {
        TAccountStore store;
        // The second add makes its account active at index 1; re-adding user 10 under a new token
        // replaces that entry in place, keeps the count at 2 and makes it active again.
        store.AddOrReplace("t1", User(10, "a@x.org", "Ann", "Home", "pro"));
        store.AddOrReplace("t2", User(20, "b@x.org", "Ben"));
        EXPECT_EQ(store.ActiveIndex, 1);
        store.AddOrReplace("t1b", User(10, "a2@x.org", "Ann B", "", "free"));
        EXPECT_EQ(store.Count(), 2);
        EXPECT_EQ(store.ActiveIndex, 0) << "a replaced account keeps its place and is active";
        // UpdateProfile replaces email, name, list and plan but, as the checks after the reload
        // show, keeps user id 20 and token "t2" even though the new profile carries id 99.
        store.UpdateProfile(1, User(99, "b2@x.org", "Benjamin", "Team", "pro"));
    }
    // A second store reading the file proves each change was saved without any explicit save call.
    TAccountStore again;
    ASSERT_EQ(again.Count(), 2);
    EXPECT_EQ(again.ActiveIndex, 0);
    const TStoredAccount a = again.GetAccount(0);
    EXPECT_EQ(a.UserId, 10);
    EXPECT_EQ(a.Email, "a2@x.org");
    EXPECT_EQ(a.Name, "Ann B");
    EXPECT_EQ(a.ListName, "");
    EXPECT_EQ(a.Plan, "free");
    EXPECT_EQ(a.Token, "t1b");
    const TStoredAccount b = again.GetAccount(1);
    EXPECT_EQ(b.UserId, 20) << "UpdateProfile keeps the user id";
    EXPECT_EQ(b.Token, "t2") << "and the token";
    EXPECT_EQ(b.ListName, "Team");
    EXPECT_TRUE(again.HasActiveToken());
}

TEST_F(Store, TheFileNeverHoldsATokenInTheClear) {
    const std::string token = "vt_supersecret_token_0123456789";
    TAccountStore store;
    store.AddOrReplace(token, User(1, "person@example.org", "Person"));
    // Neither the token, any part of it, nor the email may appear in the bytes on disk.
    const std::string bytes = Bytes();
    EXPECT_EQ(bytes.find(token), std::string::npos);
    EXPECT_EQ(bytes.find("supersecret"), std::string::npos);
    EXPECT_EQ(bytes.find("person@example.org"), std::string::npos);
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    // Masking with 0777 keeps only the permission bits; 0600 means owner read and write only.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The key is expected under XDG_DATA_HOME, a different folder from the accounts file under
    // APPDATA.
    const std::string key = home.Path() + "/data/VorlaTodo/accounts.key";
    ASSERT_EQ(stat(key.c_str(), &st), 0) << "the key is not beside the accounts file";
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(Store, ActiveRulesOnLoad) {
    // Two minimal accounts reused by the rows; the rows only differ in the "active" member or in
    // the surrounding structure.
    const std::string two = R"({"user_id":1,"token":"a"},{"user_id":2,"token":"b"})";
    struct Row {
        const char* name;
        std::string json;
        int count;
        int active;
    } rows[] = {
        {"valid", R"({"accounts":[)" + two + R"(],"active":1})", 2, 1},
        {"minus one with accounts", R"({"accounts":[)" + two + R"(],"active":-1})", 2, 0},
        {"null", R"({"accounts":[)" + two + R"(],"active":null})", 2, 0},
        {"missing", R"({"accounts":[)" + two + R"(]})", 2, 0},
        {"past the end", R"({"accounts":[)" + two + R"(],"active":2})", 2, 0},
        {"no accounts", R"({"active":0})", 0, -1},
        {"accounts not an array", R"({"accounts":{},"active":0})", 0, -1},
        {"root not an object", R"([1,2])", 0, -1},
        {"not json", "garbage", 0, -1},
        {"member that cannot be read", R"({"accounts":[{"user_id":{}}],"active":0})", 0, -1},
    };
    // An active index in range is kept; -1, null, missing or past the end (2 with two accounts)
    // becomes 0; any structural fault loads an empty store with -1, even when only one member of
    // one account is unreadable.
    for (const auto& row : rows) {
        WritePlain(row.json);
        TAccountStore store;
        EXPECT_EQ(store.Count(), row.count) << row.name;
        EXPECT_EQ(store.ActiveIndex, row.active) << row.name;
    }
}

TEST_F(Store, MissingFieldsDefaultAndDuplicatesBothLoad) {
    // Two entries share user 5, the second has no token, the third only a null email and the
    // fourth is the bare number 7; all four load.
    WritePlain(R"({"accounts":[{"user_id":5,"email":"first@x.org","token":"t"},
      {"user_id":5,"email":"second@x.org"},{"email":null},7],"active":1})");
    TAccountStore store;
    ASSERT_EQ(store.Count(), 4);
    // IndexOfUser returns the first of the duplicates.
    EXPECT_EQ(store.IndexOfUser(5), 0);
    EXPECT_EQ(store.GetAccount(1).Email, "second@x.org");
    // Active index 1 is the duplicate without a token, so HasActiveToken is false even though
    // another entry for the same user has one.
    EXPECT_FALSE(store.HasActiveToken()) << "the active account has an empty token";
    EXPECT_EQ(store.GetAccount(2).UserId, 0);
    EXPECT_EQ(store.GetAccount(3).Email, "") << "an element that is not an object";
}

TEST_F(Store, RemoveMovesTheActiveNumberIntoRange) {
    struct Row {
        int active;
        int removed;
        int expectActive;
        std::vector<int32_t> left;
    } rows[] = {
        {2, 0, 0, {2, 3}}, // the third active, the first removed: 2 is past the end
        {1, 0, 1, {2, 3}}, // the second active, the first removed: 1 now names the third
        {1, 1, 1, {1, 3}}, // the active removed: the one that followed it
        {2, 2, 0, {1, 2}}, // the last, active, removed: the first
        {0, 2, 0, {1, 2}},
    };
    for (const auto& row : rows) {
        // Each row starts from no file, so the three accounts are added fresh instead of replacing
        // the previous row's.
        std::filesystem::remove(file);
        TAccountStore store;
        for (int id = 1; id <= 3; ++id)
            store.AddOrReplace("t" + std::to_string(id), User(id));
        store.SetActive(row.active);
        store.Remove(row.removed);
        EXPECT_EQ(store.ActiveIndex, row.expectActive) << row.active << "/" << row.removed;
        std::vector<int32_t> ids;
        for (int i = 0; i < store.Count(); ++i)
            ids.push_back(store.GetAccount(i).UserId);
        EXPECT_EQ(ids, row.left);
        TAccountStore reloaded;
        // A new store reading the file must see the same active index, proving Remove saved it.
        EXPECT_EQ(reloaded.ActiveIndex, row.expectActive) << "saved";
    }

    TAccountStore store;
    // Removing the last account still saves: the file then holds exactly an empty list with active
    // -1.
    while (store.Count() > 0)
        store.Remove(0);
    EXPECT_EQ(store.ActiveIndex, -1);
    std::string plain;
    ASSERT_TRUE(Platform::Unprotect(Bytes(), plain));
    EXPECT_EQ(plain, R"({"accounts":[],"active":-1})");
}

TEST_F(Store, OutOfRangeIndexesDoNothing) {
    TAccountStore store;
    store.AddOrReplace("t", User(1, "a@x.org"));
    // Each save draws a fresh nonce, so identical bytes afterwards prove no save took place for
    // any of the bad indexes.
    const std::string before = Bytes();
    // With one account, -1, 1 and 42 are all out of range: GetAccount gives a default account and
    // the three changes are ignored.
    for (int bad : {-1, 1, 42}) {
        EXPECT_EQ(store.GetAccount(bad).UserId, 0);
        EXPECT_TRUE(store.GetAccount(bad).Email.empty());
        store.UpdateProfile(bad, User(7, "z@x.org"));
        store.SetActive(bad);
        store.Remove(bad);
    }
    EXPECT_EQ(store.Count(), 1);
    EXPECT_EQ(store.ActiveIndex, 0);
    EXPECT_EQ(Bytes(), before) << "nothing was saved";
}

TEST_F(Store, UnreadableFilesLoadEmptyAndStayUntouched) {
    {
        TAccountStore store;
        store.AddOrReplace("t", User(1));
    }
    const std::string good = Bytes();
    std::string damaged = good;
    // Flips bit 0x40 of the middle byte, leaving the length and the header intact.
    damaged[damaged.size() / 2] ^= 0x40;
    std::string otherKey;
    {
        // The same text under a key this user does not have.
        TTempDir other;
        // A key made under a different XDG_DATA_HOME cannot be read with this home's key; the
        // variable is set back before the other folder goes away.
        setenv("XDG_DATA_HOME", other.Path().c_str(), 1);
        ASSERT_TRUE(Platform::Protect(R"({"accounts":[{"user_id":1}],"active":0})", "", otherKey));
        setenv("XDG_DATA_HOME", (home.Path() + "/data").c_str(), 1);
    }
    // Damaged, shortened by 7 bytes, header only, under another key, plain unprotected JSON and
    // empty: each must load as an empty store.
    const std::pair<const char*, std::string> rows[] = {
        {"damaged", damaged},
        {"truncated", good.substr(0, good.size() - 7)},
        {"header only", good.substr(0, 5)},
        {"foreign key", otherKey},
        {"plain JSON", R"({"accounts":[{"user_id":1,"token":"t"}],"active":0})"},
        {"empty", ""},
    };
    for (const auto& [name, bytes] : rows) {
        WriteRaw(bytes);
        TAccountStore store;
        EXPECT_EQ(store.Count(), 0) << name;
        EXPECT_EQ(store.ActiveIndex, -1) << name;
        // Loading never rewrites or deletes an unreadable file; only a later change replaces it.
        EXPECT_EQ(Bytes(), bytes) << name << ": a load never changes the file";
    }
    // The next change replaces such a file.
    TAccountStore store;
    store.AddOrReplace("t2", User(2));
    TAccountStore reloaded;
    EXPECT_EQ(reloaded.Count(), 1);
}

TEST_F(Store, ALostKeyFileMakesTheStoreStartEmpty) {
    {
        TAccountStore store;
        store.AddOrReplace("t", User(1));
    }
    // Without the key the existing file cannot be read, so the store starts empty, and the next
    // save makes a new key.
    std::filesystem::remove(home.Path() + "/data/VorlaTodo/accounts.key");
    TAccountStore store;
    EXPECT_EQ(store.Count(), 0);
    store.AddOrReplace("t2", User(2)); // a new key is made, since none exists
    TAccountStore reloaded;
    EXPECT_EQ(reloaded.GetAccount(0).Token, "t2");
}

TEST_F(Store, AFileThatCouldNotBeReadIsReplacedUnderAFreshKeyPlace) {
    const std::string keyFile = home.Path() + "/data/VorlaTodo/accounts.key";
    struct Row {
        const char* name;
        std::function<void()> spoil;
    } rows[] = {
        {"written with the keyring, read without one",
         [&] { WriteRaw("VTP1S" + std::string(24, 'n') + std::string(40, 's')); }},
        {"key file too short",
         [&] { std::ofstream(keyFile, std::ios::binary | std::ios::trunc) << "short"; }},
        {"key file replaced by a link",
         [&] {
             std::filesystem::remove(keyFile);
             // The key path becomes a link to a device that yields endless zero bytes.
             std::filesystem::create_symlink("/dev/zero", keyFile);
         }},
    };
    for (const auto& row : rows) {
        // Both folders are wiped so each row starts with no file and no key.
        std::filesystem::remove_all(home.Path() + "/appdata");
        std::filesystem::remove_all(home.Path() + "/data");
        {
            TAccountStore store;
            store.AddOrReplace("old", User(1));
        }
        row.spoil();
        TAccountStore store;
        EXPECT_EQ(store.Count(), 0) << row.name;
        ASSERT_NO_THROW(store.AddOrReplace("new", User(2))) << row.name;
        // Whatever the spoiled file looked like, the replacement must carry the header of the
        // key-file form.
        EXPECT_EQ(Bytes().substr(0, 5), "VTP1F") << row.name;
        TAccountStore reloaded;
        ASSERT_EQ(reloaded.Count(), 1) << row.name << ": the sign-in survives a restart";
        EXPECT_EQ(reloaded.ActiveAccount().Token, "new") << row.name;
    }
}

TEST_F(Store, AnUnchangedProfileIsNotSaved) {
    TAccountStore store;
    store.AddOrReplace("t", User(1, "a@x.org", "Ann", "Home", "pro"));
    // Captured right after the first save, so any further save would change the bytes.
    const std::string before = Bytes(); // every save draws a fresh nonce
    store.UpdateProfile(0, User(1, "a@x.org", "Ann", "Home", "pro"));
    EXPECT_EQ(Bytes(), before);
    // Only the plan differs, which is enough to trigger a save that a fresh store can read.
    store.UpdateProfile(0, User(1, "a@x.org", "Ann", "Home", "team"));
    EXPECT_NE(Bytes(), before);
    EXPECT_EQ(TAccountStore().ActiveAccount().Plan, "team");
}

// Only the program's own marked temporaries go: a person's copies beside the file stay,
// however old and however their names look.
TEST_F(Store, StaleTemporaryFilesAreRemovedOnLoad) {
    const std::string folder = home.Path() + "/appdata/VorlaTodo";
    {
        TAccountStore store;
        store.AddOrReplace("t", User(1));
    }
    // One hour in the past; the rows with aged false keep their current time, and the fresh marked
    // name must stay because a save may be writing it.
    const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
    struct Row {
        const char* name;
        bool aged;
        bool removed;
    } rows[] = {
        {"accounts.dat.a1B2c3.tmp-vorla", true, true},
        {"accounts.dat.ZZZZZZ.tmp-vorla", true, true},
        {"accounts.dat.a1B2c.tmp-vorla", true, false},   // five characters
        {"accounts.dat.a1B2c3d.tmp-vorla", true, false}, // seven
        {"accounts.dat.a1B-c3.tmp-vorla", true, false},
        {"accounts.dat.a1B2c3.tmp-vorl", true, false},
        {"notes.txt.a1B2c3.tmp-vorla", true, false},
        {"accounts.dat.q9W8e7.tmp-vorla", false, false}, // may be a save running right now
        // A person's own copies, kept with their old times (cp -p).
        {"accounts.dat.backup", true, false},
        {"accounts.dat.before", true, false},
        {"accounts.dat.2024q1", true, false},
        {"accounts.dat.a1B2c3", true, false},
        {"accounts.dat.tmp", true, false},
    };
    for (const auto& row : rows) {
        const std::string path = folder + "/" + row.name;
        std::ofstream(path) << "partial";
        if (row.aged) std::filesystem::last_write_time(path, old);
    }
    TAccountStore store;
    EXPECT_EQ(store.Count(), 1);
    for (const auto& row : rows)
        EXPECT_EQ(std::filesystem::exists(folder + "/" + row.name), !row.removed) << row.name;
    store.AddOrReplace("t2", User(2));
    // A save after the sweep also leaves the person's own copy in place.
    EXPECT_TRUE(std::filesystem::exists(folder + "/accounts.dat.backup")) << "a save leaves it";
}

TEST_F(Store, AKilledSaveLeavesAMarkedTemporary) {
    // The name a save writes while it runs is the one that the sweep removes when a
    // killed save leaves it behind.
    const std::string folder = home.Path() + "/appdata/VorlaTodo";
    {
        TAccountStore store;
        store.AddOrReplace("t", User(1));
    }
    // The child saves in an endless loop and never returns on its own, so it must be killed and
    // reaped with waitpid.
    const pid_t child = fork();
    if (child == 0) {
        TAccountStore store;
        for (int i = 0;; ++i)
            store.AddOrReplace("t" + std::to_string(i), User(1 + i % 3));
    }
    std::string seen;
    // The parent scans the folder for up to 20 seconds for any name besides the accounts file.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (seen.empty() && std::chrono::steady_clock::now() < until)
        for (const auto& e : std::filesystem::directory_iterator(folder)) {
            const std::string name = e.path().filename().string();
            if (name != "accounts.dat") seen = name;
        }
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    ASSERT_FALSE(seen.empty()) << "no save was caught in the act";
    // The caught name must have the length, prefix and suffix of the marked pattern that the sweep
    // removes.
    EXPECT_EQ(seen.size(), std::string("accounts.dat.XXXXXX.tmp-vorla").size()) << seen;
    EXPECT_EQ(seen.rfind("accounts.dat.", 0), 0u) << seen;
    EXPECT_EQ(seen.substr(seen.size() - 10), ".tmp-vorla") << seen;
}

TEST_F(Store, LocationFollowsTheEnvironment) {
    // Without APPDATA the file moves under XDG_CONFIG_HOME; with both set to empty strings it
    // falls back to .config under HOME, and FileName also creates that folder.
    unsetenv("APPDATA");
    setenv("XDG_CONFIG_HOME", (home.Path() + "/cfg").c_str(), 1);
    EXPECT_EQ(TAccountStore::FileName(), home.Path() + "/cfg/VorlaTodo/accounts.dat");
    setenv("XDG_CONFIG_HOME", "", 1);
    setenv("APPDATA", "", 1);
    EXPECT_EQ(TAccountStore::FileName(), home.Path() + "/.config/VorlaTodo/accounts.dat");
    EXPECT_TRUE(std::filesystem::is_directory(home.Path() + "/.config/VorlaTodo"));
    unsetenv("XDG_CONFIG_HOME");
}

TEST_F(Store, WithoutHomeTheKeyFolderIsTheAccountsFoldersHome) {
    unsetenv("HOME");
    unsetenv("XDG_DATA_HOME");
    // With HOME unset, the home folder comes from the password database entry for the current
    // user.
    const passwd* pw = getpwuid(getuid());
    ASSERT_NE(pw, nullptr);
    EXPECT_EQ(Platform::HomeFolder(), pw->pw_dir);
    EXPECT_EQ(Platform::KeyFolder(), Platform::JoinPath(pw->pw_dir, ".local/share/VorlaTodo"));
    setenv("XDG_DATA_HOME", (home.Path() + "/data").c_str(), 1);
    // XDG_DATA_HOME, once set again, overrides that default for the key folder.
    EXPECT_EQ(Platform::KeyFolder(), home.Path() + "/data/VorlaTodo");
}

// A list reply without "user" decodes to a user without an id: the profile stays.
TEST_F(Store, AUserWithoutIdLeavesTheProfile) {
    TAccountStore store;
    store.AddOrReplace("t", User(1, "a@x.org", "Ann", "Home", "pro"));
    // A default TApiUser has no id, and the reloaded profile keeps every earlier field.
    store.UpdateProfile(0, TApiUser{});
    const TStoredAccount a = TAccountStore().ActiveAccount();
    EXPECT_EQ(a.Email, "a@x.org");
    EXPECT_EQ(a.ListName, "Home");
    EXPECT_EQ(a.Plan, "pro");
}

// A file that could not be read at start is read again before the first save; its
// accounts are kept when it can be read now, and the file is kept aside when it cannot.
TEST_F(Store, AFileThatCouldNotBeReadIsNeverSavedOver) {
    const std::string folder = home.Path() + "/appdata/VorlaTodo";
    const std::string key = home.Path() + "/data/VorlaTodo/accounts.key";
    const std::string hidden = home.Path() + "/hidden.key";
    // Collects files set aside under the "accounts.dat.unreadable-" prefix.
    auto asideFiles = [&] {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(folder))
            if (e.path().filename().string().rfind("accounts.dat.unreadable-", 0) == 0)
                names.push_back(e.path().string());
        return names;
    };
    struct Row {
        const char* name;
        std::function<void()> spoil;   // before the start
        std::function<void()> mend;    // between the start and the sign-in
        std::vector<int32_t> expected; // user ids after the sign-in of user 3
        int expectedActive;
        bool setAside;
    } rows[] = {
        {"key away at the start, back by the sign-in",
         [&] { std::filesystem::rename(key, hidden); },
         [&] { std::filesystem::rename(hidden, key); },
         {1, 2, 3},
         2,
         false},
        {"key lost for good", [&] { std::filesystem::remove(key); }, [] {}, {3}, 0, true},
        {"damaged bytes",
         [&] {
             std::string bytes = Bytes();
             bytes[bytes.size() / 2] ^= 0x40;
             WriteRaw(bytes);
         },
         [] {},
         {3},
         0,
         true},
    };
    for (const auto& row : rows) {
        std::filesystem::remove_all(home.Path() + "/appdata");
        std::filesystem::remove_all(home.Path() + "/data");
        {
            TAccountStore store;
            store.AddOrReplace("t1", User(1));
            store.AddOrReplace("t2", User(2));
        }
        row.spoil();
        // Taken after spoiling, these are the exact bytes a set-aside copy must hold.
        const std::string spoiled = Bytes();
        TAccountStore store;
        EXPECT_EQ(store.Count(), 0) << row.name;
        row.mend();
        ASSERT_NO_THROW(store.AddOrReplace("t3", User(3))) << row.name;

        TAccountStore reloaded;
        std::vector<int32_t> ids;
        for (int i = 0; i < reloaded.Count(); ++i)
            ids.push_back(reloaded.GetAccount(i).UserId);
        EXPECT_EQ(ids, row.expected) << row.name;
        EXPECT_EQ(reloaded.ActiveIndex, row.expectedActive) << row.name;
        EXPECT_EQ(reloaded.ActiveAccount().Token, "t3") << row.name;
        const std::vector<std::string> aside = asideFiles();
        const std::string notice = store.TakeNotice();
        if (row.setAside) {
            ASSERT_EQ(aside.size(), 1u) << row.name;
            // The aside copy is byte-for-byte the spoiled file, and the notice names it.
            EXPECT_EQ(Platform::ReadWholeFile(aside[0]), spoiled) << row.name << ": kept whole";
            EXPECT_NE(notice.find(std::filesystem::path(aside[0]).filename().string()),
                      std::string::npos)
                << row.name << ": " << notice;
        } else {
            EXPECT_TRUE(aside.empty()) << row.name;
            EXPECT_EQ(notice, "") << row.name;
        }
        // TakeNotice hands a notice out once; the second call is empty.
        EXPECT_EQ(store.TakeNotice(), "") << row.name << ": said once";
    }
}

TEST_F(Store, AnAccountSignedOutWhileTheFileWasUnreadableStaysOut) {
    const std::string key = home.Path() + "/data/VorlaTodo/accounts.key";
    {
        TAccountStore store;
        store.AddOrReplace("t1", User(1));
        store.AddOrReplace("t2", User(2));
    }
    std::filesystem::rename(key, home.Path() + "/hidden.key");
    // A child whose file size limit first fails the save of a sign-in, which is then
    // signed out again before anything reached the file.
    const pid_t child = fork();
    if (child == 0) {
        TAccountStore store;
        // The store starts without its key, so it loads empty; the key is put back before the
        // sign-in.
        std::filesystem::rename(home.Path() + "/hidden.key", key);
        // Ignoring SIGXFSZ turns writes past the limit into errors instead of killing the process.
        signal(SIGXFSZ, SIG_IGN);
        // A soft limit of 16 bytes with no hard limit, so the child can lift it again below.
        rlimit limit{16, RLIM_INFINITY};
        setrlimit(RLIMIT_FSIZE, &limit);
        try {
            store.AddOrReplace("t2b", User(2));
            // Exit code 3 means the sign-in was saved despite the limit.
            _exit(3);
        } catch (const std::runtime_error&) {
        }
        limit.rlim_cur = RLIM_INFINITY;
        setrlimit(RLIMIT_FSIZE, &limit);
        // Exit 0 if only one account is left after removing user 2, 4 otherwise; the parent then
        // expects the file to hold only user 1, the file's other account.
        store.Remove(store.IndexOfUser(2));
        _exit(store.Count() == 1 ? 0 : 4);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    TAccountStore reloaded;
    ASSERT_EQ(reloaded.Count(), 1);
    EXPECT_EQ(reloaded.GetAccount(0).UserId, 1) << "the file's other account is kept";
}

TEST_F(Store, AFailedSaveLeavesTheOldFileAndReachesTheCaller) {
    {
        TAccountStore store;
        store.AddOrReplace("old", User(1));
    }
    const std::string before = Bytes();
    // A child whose file size limit is too small for the new file.
    const pid_t child = fork();
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);
        // Soft and hard limits of 16 bytes; any real write of the accounts file exceeds them.
        rlimit limit{16, 16};
        setrlimit(RLIMIT_FSIZE, &limit);
        TAccountStore store;
        try {
            store.UpdateProfile(0, User(1)); // unchanged: nothing to write, nothing fails
        } catch (const std::runtime_error&) {
            _exit(5);
        }
        try {
            store.AddOrReplace("new", User(2));
        } catch (const std::runtime_error&) {
            // Exit 0 if the failed change is still held in memory (two accounts), 3 if not; exit 4
            // means the save did not fail at all.
            _exit(store.Count() == 2 ? 0 : 3); // the change stays in memory
        }
        _exit(4);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The old file is untouched, and the only entry left in the folder is the accounts file
    // itself.
    EXPECT_EQ(Bytes(), before);
    for (const auto& entry :
         std::filesystem::directory_iterator(home.Path() + "/appdata/VorlaTodo"))
        EXPECT_EQ(entry.path().filename(), "accounts.dat") << "no temporary file is left";
}

TEST_F(Store, AKilledSaveLeavesTheOldOrTheNewListNeverNothing) {
    {
        TAccountStore store;
        store.AddOrReplace("t0", User(1));
    }
    // A fixed seed makes the kill delays the same on every run.
    std::mt19937 random(12345);
    for (int round = 0; round < 25; ++round) {
        const pid_t child = fork();
        if (child == 0) {
            TAccountStore store;
            // The child cycles between four and five accounts, adding until it has five and then
            // removing the last, saving on each change.
            for (int i = 0;; ++i) {
                if (store.Count() < 5)
                    store.AddOrReplace("t" + std::to_string(i), User(store.Count() + 1));
                else
                    store.Remove(store.Count() - 1);
            }
        }
        // The kill lands after 200 to 8,199 microseconds, somewhere in a save.
        std::this_thread::sleep_for(std::chrono::microseconds(200 + random() % 8000));
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        TAccountStore store;
        // After every kill, a reload must find a complete list of 1 to 5 accounts with an active
        // token, never an empty or torn file.
        EXPECT_GE(store.Count(), 1) << "round " << round;
        EXPECT_LE(store.Count(), 5) << "round " << round;
        EXPECT_TRUE(store.HasActiveToken()) << "round " << round;
    }
}
