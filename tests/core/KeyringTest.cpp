// The Secret Service path for real: run inside tests/support/with-keyring.
#include "TestServer.h"
#include "Vorla.Protect.h"
#include "Vorla.Store.h"

#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <filesystem>

using namespace Vorla;

namespace {

SecretCollection* DefaultCollection(SecretService** service) {
    *service = secret_service_get_sync(SECRET_SERVICE_LOAD_COLLECTIONS, nullptr, nullptr);
    if (*service == nullptr) return nullptr;
    return secret_collection_for_alias_sync(*service, SECRET_COLLECTION_DEFAULT,
                                            SECRET_COLLECTION_NONE, nullptr, nullptr);
}

int KeysInKeyring(SecretService* service) {
    GHashTable* attrs = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(attrs, const_cast<char*>("purpose"), const_cast<char*>("accounts-key"));
    GList* items =
        secret_service_search_sync(service, nullptr, attrs, SECRET_SEARCH_ALL, nullptr, nullptr);
    g_hash_table_unref(attrs);
    const int n = static_cast<int>(g_list_length(items));
    g_list_free_full(items, g_object_unref);
    return n;
}

} // namespace

TEST(Keyring, AKeyFileFileWhoseKeyCannotBeReadMovesToTheKeyring) {
    Vorla::Test::TTempDir appdata, data;
    setenv("APPDATA", appdata.Path().c_str(), 1);
    setenv("XDG_DATA_HOME", data.Path().c_str(), 1);
    std::string bytes;
    ASSERT_TRUE(Platform::Protect(R"({"accounts":[{"user_id":1,"token":"old"}],"active":0})",
                                  "VTP1F", bytes));
    ASSERT_EQ(bytes.substr(0, 5), "VTP1F");
    std::filesystem::create_directories(appdata.Path() + "/VorlaTodo");
    Platform::ReplaceWholeFile(TAccountStore::FileName(), bytes);
    std::filesystem::remove(data.Path() + "/VorlaTodo/accounts.key");

    TAccountStore store;
    EXPECT_EQ(store.Count(), 0);
    ASSERT_NO_THROW(store.AddOrReplace("new", TApiUser{}));
    EXPECT_EQ(Platform::ReadWholeFile(TAccountStore::FileName()).substr(0, 5), "VTP1S");
    EXPECT_EQ(TAccountStore().ActiveAccount().Token, "new");
}

// Runs last: it locks the keyring for good.
TEST(Keyring, KeyLivesInTheSecretServiceAndALockedKeyringWritesNothing) {
    Vorla::Test::TTempDir appdata;
    setenv("APPDATA", appdata.Path().c_str(), 1);
    SecretService* service = nullptr;
    SecretCollection* collection = DefaultCollection(&service);
    ASSERT_NE(service, nullptr) << "no Secret Service on the bus";
    ASSERT_NE(collection, nullptr);
    ASSERT_FALSE(secret_collection_get_locked(collection));

    {
        TAccountStore store;
        store.AddOrReplace("token-in-keyring", TApiUser{});
    }
    const std::string file = TAccountStore::FileName();
    const std::string bytes = Platform::ReadWholeFile(file);
    ASSERT_GE(bytes.size(), 5u);
    EXPECT_EQ(bytes.substr(0, 5), "VTP1S") << "the header names the keyring";
    EXPECT_EQ(bytes.find("token-in-keyring"), std::string::npos);
    EXPECT_FALSE(
        std::filesystem::exists(std::string(getenv("XDG_DATA_HOME")) + "/VorlaTodo/accounts.key"));
    EXPECT_EQ(KeysInKeyring(service), 1);
    {
        TAccountStore store;
        EXPECT_EQ(store.ActiveAccount().Token, "token-in-keyring");
    }

    // Locked: the key exists but cannot be read. Nothing loads, the save fails with
    // a sentence, nothing is written, and no second key is made.
    GList* objects = g_list_append(nullptr, collection);
    ASSERT_GE(secret_service_lock_sync(service, objects, nullptr, nullptr, nullptr), 1);
    g_list_free(objects);
    {
        TAccountStore store;
        EXPECT_EQ(store.Count(), 0);
        try {
            store.AddOrReplace("another", TApiUser{});
            ADD_FAILURE() << "a locked keyring let a save through";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find("keyring"), std::string::npos) << e.what();
        }
        EXPECT_EQ(store.Count(), 1) << "the change stays in memory";
    }
    EXPECT_EQ(Platform::ReadWholeFile(file), bytes);
    std::string out;
    EXPECT_FALSE(Platform::Protect("{}", "", out)) << "a fresh file waits for the keyring too";
    EXPECT_EQ(KeysInKeyring(service), 1);

    g_object_unref(collection);
    g_object_unref(service);
}
