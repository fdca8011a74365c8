// DPAPI and the atomic replace of the accounts file, on Windows.
#include "Vorla.Protect.h"
#include "Vorla.Store.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <wincrypt.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

using namespace Vorla;

namespace {

class WinStore : public ::testing::Test {
protected:
    std::filesystem::path dir;
    std::string file;

    void SetUp() override {
        dir = std::filesystem::temp_directory_path() /
              ("vorla-test-" + std::to_string(GetCurrentProcessId()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        _putenv_s("APPDATA", dir.string().c_str());
        file = (dir / "VorlaTodo" / "accounts.dat").string();
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    static TApiUser User(int32_t id) {
        TApiUser u;
        u.Id = id;
        u.Email = "user" + std::to_string(id) + "@example.org";
        return u;
    }
};

} // namespace

TEST_F(WinStore, RoundTripNeverInTheClearWithItsDescription) {
    {
        TAccountStore store;
        EXPECT_EQ(TAccountStore::FileName(), dir.string() + "\\VorlaTodo\\accounts.dat");
        store.AddOrReplace("secret-token-123", User(1));
    }
    const std::string bytes = Platform::ReadWholeFile(file);
    EXPECT_EQ(bytes.find("secret-token-123"), std::string::npos);

    // DATA_BLOB takes a non-const BYTE pointer even for input, so const is cast away only to hand
    // over the file's bytes as they are.
    DATA_BLOB in{static_cast<DWORD>(bytes.size()),
                 reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data()))};
    DATA_BLOB out{};
    LPWSTR description = nullptr;
    // No entropy and no prompt structure are passed, so this decrypts only if the store protected
    // the data without extra entropy. CRYPTPROTECT_UI_FORBIDDEN makes the call fail rather than
    // show a prompt.
    ASSERT_TRUE(CryptUnprotectData(&in, &description, nullptr, nullptr, nullptr,
                                   CRYPTPROTECT_UI_FORBIDDEN, &out));
    EXPECT_STREQ(description, L"VorlaTodo account tokens");
    // CryptUnprotectData allocates both the description and out.pbData, and each must be released
    // with LocalFree.
    LocalFree(description);
    LocalFree(out.pbData);

    // A second store loading the same file must find the token as the active account.
    TAccountStore again;
    EXPECT_EQ(again.ActiveAccount().Token, "secret-token-123");
}

TEST_F(WinStore, ADamagedBlobLoadsAsAnEmptyStore) {
    {
        TAccountStore store;
        store.AddOrReplace("t", User(1));
    }
    std::string bytes = Platform::ReadWholeFile(file);
    // XOR with 0x5A changes one byte in the middle, so the blob no longer decrypts. For example, a
    // 200-byte file has byte 100 changed.
    bytes[bytes.size() / 2] ^= 0x5A;
    Platform::ReplaceWholeFile(file, bytes);
    TAccountStore store;
    // A blob that does not decrypt must give an empty store, not an exception.
    EXPECT_EQ(store.Count(), 0);
    // The load alone must leave the damaged file as it is. Only a later save moves it aside, as
    // AnUnreadableFileIsKeptAsideNotSavedOver checks.
    EXPECT_EQ(Platform::ReadWholeFile(file), bytes) << "untouched by the load";
    std::string plain;
    // Unprotect on empty input must report failure, not succeed with empty plain text.
    EXPECT_FALSE(Platform::Unprotect("", plain));
}

TEST_F(WinStore, AtomicReplaceAndATargetHeldOpen) {
    TAccountStore store;
    store.AddOrReplace("first", User(1));  // the first save creates the file
    store.AddOrReplace("second", User(2)); // later saves replace it
    // These are the bytes of the last good save, which the failed save below must leave in place.
    const std::string before = Platform::ReadWholeFile(file);
    {
        TAccountStore reread;
        EXPECT_EQ(reread.Count(), 2);
    }
    // Another program holds the file open without sharing: the save fails cleanly.
    HANDLE held = CreateFileW(std::filesystem::path(file).wstring().c_str(), GENERIC_READ, 0,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    // Share mode 0 denies everyone else read, write and delete access while the handle is open, so
    // the store can neither open nor replace the file.
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    // The save must turn the sharing failure into std::runtime_error.
    EXPECT_THROW(store.AddOrReplace("third", User(3)), std::runtime_error);
    CloseHandle(held);
    // The account is added in memory before the save is tried, and the failed save does not undo
    // that.
    EXPECT_EQ(store.Count(), 3) << "the change stays in memory";
    EXPECT_EQ(Platform::ReadWholeFile(file), before);
    // Only accounts.dat may remain: the temporary copy written for the replace must be deleted
    // when the replace fails.
    for (const auto& entry : std::filesystem::directory_iterator(dir / "VorlaTodo"))
        EXPECT_EQ(entry.path().filename(), "accounts.dat") << "no temporary file is left";
}

TEST_F(WinStore, TwoStoresSavingInTurnNeverShareATemporaryFile) {
    // A temporary file of the old fixed name, held open by another copy's save.
    std::filesystem::create_directories(dir / "VorlaTodo");
    // A file with this name, open with no sharing, must not block a save, so the store must write
    // its temporary copy under some other name.
    HANDLE held =
        CreateFileW((dir / "VorlaTodo" / "accounts.dat.tmp").wstring().c_str(), GENERIC_WRITE, 0,
                    nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    TAccountStore store;
    EXPECT_NO_THROW(store.AddOrReplace("t", User(1)));
    CloseHandle(held);
    // A fresh store reads one account, so the save really replaced accounts.dat.
    EXPECT_EQ(TAccountStore().Count(), 1);
}

TEST_F(WinStore, StaleTemporaryFilesAreRemovedOnLoad) {
    const std::filesystem::path folder = dir / "VorlaTodo";
    std::filesystem::create_directories(folder);
    // Only aged files may be removed. The fresh q9W8e7 file, which has the right form, is kept.
    const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
    // Each row gives a file name, whether it is backdated an hour, and whether the load must
    // delete it. Only names of the form accounts.dat, then six letters or digits, then .tmp-vorla,
    // in any case and aged, go. Five or seven characters, or any other suffix, stay.
    struct Row {
        const char* name;
        bool aged;
        bool removed;
    } rows[] = {
        {"accounts.dat.a1B2c3.tmp-vorla", true, true},
        {"accounts.dat.a1B2c3.TMP-VORLA", true, true}, // names are case-blind here
        {"accounts.dat.a1B2c.tmp-vorla", true, false},
        {"accounts.dat.a1B2c3d.tmp-vorla", true, false},
        {"accounts.dat.q9W8e7.tmp-vorla", false, false},
        // A person's own copies.
        {"accounts.dat.backup", true, false},
        {"accounts.dat.2024q1", true, false},
        {"accounts.dat.a1B2c3", true, false},
        {"accounts.dat.tmp", true, false},
    };
    for (const auto& row : rows) {
        // The temporary ofstream closes at the end of the statement, before the write time is set.
        std::ofstream(folder / row.name) << "partial";
        if (row.aged) std::filesystem::last_write_time(folder / row.name, old);
    }
    // Constructing the store is the load that does the cleanup.
    TAccountStore store;
    for (const auto& row : rows)
        EXPECT_EQ(std::filesystem::exists(folder / row.name), !row.removed) << row.name;
}

// A reader of the file (this program's own in another copy, a virus scanner, a backup
// tool) holds up a save only for the moment it reads, whether it shares delete or not.
TEST_F(WinStore, ASaveGoesThroughWhileTheFileIsRead) {
    TAccountStore store;
    store.AddOrReplace("t1", User(1));
    const std::wstring path = std::filesystem::path(file).wstring();
    // With FILE_SHARE_DELETE a replace can go through while the reader holds the file. Without it
    // the save must keep trying for longer than the 300 ms the reader holds the file open.
    for (const DWORD share : {DWORD{FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE},
                              DWORD{FILE_SHARE_READ | FILE_SHARE_WRITE}}) {
        HANDLE reader = CreateFileW(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(reader, INVALID_HANDLE_VALUE);
        std::thread done([reader] {
            Sleep(300);
            CloseHandle(reader);
        });
        // The id is 2 on the first round and 3 on the second, so the tokens are t2 and t3.
        const int32_t id = store.Count() + 1;
        EXPECT_NO_THROW(store.AddOrReplace("t" + std::to_string(id), User(id))) << share;
        // Joining ensures the reader's handle is closed before the next round opens another.
        done.join();
    }
    TAccountStore reread;
    // All three saves reached the file, and the account added last is the active one.
    EXPECT_EQ(reread.Count(), 3);
    EXPECT_EQ(reread.ActiveAccount().Token, "t3");
}

TEST_F(WinStore, AnUnreadableFileIsKeptAsideNotSavedOver) {
    {
        TAccountStore store;
        store.AddOrReplace("t", User(1));
    }
    std::string bytes = Platform::ReadWholeFile(file);
    bytes[bytes.size() / 2] ^= 0x5A;
    Platform::ReplaceWholeFile(file, bytes);
    TAccountStore store;
    EXPECT_EQ(store.Count(), 0);
    // The first save after a failed load must rename the damaged file to a name starting with
    // accounts.dat.unreadable- and then write the new one.
    store.AddOrReplace("t2", User(2));
    std::vector<std::filesystem::path> aside;
    for (const auto& e : std::filesystem::directory_iterator(dir / "VorlaTodo"))
        if (e.path().filename().string().rfind("accounts.dat.unreadable-", 0) == 0)
            aside.push_back(e.path());
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(Platform::ReadWholeFile(aside[0].string()), bytes);
    // The notice must name the file that was set aside.
    EXPECT_NE(store.TakeNotice().find(aside[0].filename().string()), std::string::npos);
    EXPECT_EQ(TAccountStore().ActiveAccount().Token, "t2");
}

TEST_F(WinStore, ADriveAloneMeansItsRoot) {
    // A bare "C:" means the drive's current directory, so JoinPath must add a backslash to mean
    // the root. A base that ends in a slash gets no second separator.
    EXPECT_EQ(Platform::JoinPath("C:", "VorlaTodo"), "C:\\VorlaTodo");
    EXPECT_EQ(Platform::JoinPath("C:/Users/a/", "x"), "C:/Users/a/x");
    _putenv_s("APPDATA", "C:");
    EXPECT_EQ(TAccountStore::FileName(), "C:\\VorlaTodo\\accounts.dat");
    // FileName alone must have created the folder. This test writes outside its temp folder, into
    // the real C:\VorlaTodo.
    EXPECT_TRUE(std::filesystem::is_directory("C:\\VorlaTodo"));
    // std::filesystem::remove deletes the folder only if it is empty.
    std::filesystem::remove("C:\\VorlaTodo");
}

TEST_F(WinStore, AFolderNameOutsideTheCodePage) {
    // "Zoë Дом": not representable in the ANSI code page of most systems.
    const std::wstring name = L"Zo\u00EB \u0414\u043E\u043C";
    const std::filesystem::path base = dir / name;
    // The wide call keeps characters that a narrow _putenv_s in the ANSI code page could not
    // carry.
    ASSERT_EQ(_wputenv_s(L"APPDATA", base.wstring().c_str()), 0);
    // FileName returns the wide name as UTF-8 bytes.
    EXPECT_EQ(TAccountStore::FileName(),
              dir.string() + "\\Zo\xC3\xAB \xD0\x94\xD0\xBE\xD0\xBC\\VorlaTodo\\accounts.dat");
    {
        TAccountStore store;
        store.AddOrReplace("t", User(1));
    }
    // The file must exist under the wide-named folder, so the UTF-8 name is turned back into the
    // real folder when the file is written.
    EXPECT_TRUE(std::filesystem::exists(base / "VorlaTodo" / "accounts.dat"));
    EXPECT_EQ(TAccountStore().ActiveAccount().Token, "t");
}

TEST_F(WinStore, EmptyEnvironmentMeansTheRootOfTheDrive) {
    _putenv_s("APPDATA", "");
    _putenv_s("USERPROFILE", "");
    // An empty base gives a rooted "\VorlaTodo", which is the root of the current drive.
    EXPECT_EQ(Platform::JoinPath("", "VorlaTodo"), "\\VorlaTodo");
    EXPECT_EQ(Platform::JoinPath("C:\\Users\\a\\", "x"), "C:\\Users\\a\\x");
}
