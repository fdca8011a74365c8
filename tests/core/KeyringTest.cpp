// The Secret Service path for real: run inside tests/support/with-keyring.
#include "TestServer.h"
#include "Vorla.Protect.h"
#include "Vorla.Store.h"

#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <filesystem>

using namespace Vorla;

namespace {

// Fills *service with the Secret Service connection, with collections loaded, and returns the
// collection behind the default alias. Both are new references the caller must unref. It returns
// nullptr when no service could be reached.
SecretCollection* DefaultCollection(SecretService** service) {
    *service = secret_service_get_sync(SECRET_SERVICE_LOAD_COLLECTIONS, nullptr, nullptr);
    if (*service == nullptr) return nullptr;
    return secret_collection_for_alias_sync(*service, SECRET_COLLECTION_DEFAULT,
                                            SECRET_COLLECTION_NONE, nullptr, nullptr);
}

// Counts every item, in any collection, whose "purpose" attribute is "accounts-key"; the tests use
// it to check that a save never makes a second key. The table has no free functions, so unreffing
// it leaves the literal keys and values alone.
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

// Unlocks `collection` with its password as the log-in does, without a prompt: through
// gnome-keyring's own interface for that, over a session that carries the text plainly.
bool Unlock(SecretCollection* collection, const std::string& password) {
    // A session bus connection is needed because the unlock goes straight over D-Bus rather than
    // through libsecret's calls.
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (bus == nullptr) return false;
    GVariant* opened = g_dbus_connection_call_sync(
        bus, "org.freedesktop.secrets", "/org/freedesktop/secrets",
        "org.freedesktop.Secret.Service", "OpenSession",
        g_variant_new("(sv)", "plain", g_variant_new_string("")), G_VARIANT_TYPE("(vo)"),
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    bool ok = false;
    if (opened != nullptr) {
        GVariant* out = nullptr;
        const char* session = nullptr;
        // The "&o" format borrows the session path from opened, so opened is released only after
        // the secret that embeds that path has been built and sent.
        g_variant_get(opened, "(v&o)", &out, &session);
        // The secret is the Secret Service struct of session, empty parameters, password bytes and
        // content type. The trailing 1 is the element size of each byte array.
        GVariant* secret = g_variant_new(
            "(o@ay@ays)", session, g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "", 0, 1),
            g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, password.data(), password.size(), 1),
            "text/plain");
        GVariant* done = g_dbus_connection_call_sync(
            bus, "org.freedesktop.secrets", "/org/freedesktop/secrets",
            "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface", "UnlockWithMasterPassword",
            g_variant_new("(o@(oayays))", g_dbus_proxy_get_object_path(G_DBUS_PROXY(collection)),
                          secret),
            nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
        ok = done != nullptr;
        if (done) g_variant_unref(done);
        // The "v" format handed out a new reference to the session output, which must be released
        // here.
        g_variant_unref(out);
        g_variant_unref(opened);
    }
    g_object_unref(bus);
    // The news reaches libsecret's objects as signals, through the main context.
    for (int i = 0; ok && i < 200 && secret_collection_get_locked(collection); ++i) {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        g_usleep(10000);
    }
    // Returns true only when the unlock call was answered and libsecret's collection shows
    // unlocked within about two seconds (200 rounds of 10 ms).
    return ok && !secret_collection_get_locked(collection);
}

} // namespace

// A file written under the "VTP1F" header, whose key file is then deleted, cannot be read. The
// store opens empty, its next save writes the "VTP1S" header, and a fresh store finds the new
// token active.
TEST(Keyring, AKeyFileFileWhoseKeyCannotBeReadMovesToTheKeyring) {
    Vorla::Test::TTempDir appdata, data;
    // The store keeps its data file under APPDATA and its key file under XDG_DATA_HOME, so both
    // are pointed at temporary folders.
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

// The keyring is still locked when the program starts, and unlocked before the person signs
// in: the save that follows keeps every account of the file, not only the new one.
TEST(Keyring, AKeyringLockedAtTheStartLosesNoAccount) {
    Vorla::Test::TTempDir appdata;
    setenv("APPDATA", appdata.Path().c_str(), 1);
    SecretService* service = nullptr;
    SecretCollection* collection = DefaultCollection(&service);
    ASSERT_NE(collection, nullptr);
    auto user = [](int32_t id) {
        TApiUser u;
        u.Id = id;
        u.Email = "user" + std::to_string(id) + "@example.org";
        return u;
    };
    {
        // The inner scope ends this store before the keyring is locked, so both accounts exist
        // only on disk.
        TAccountStore store;
        store.AddOrReplace("t1", user(1));
        store.AddOrReplace("t2", user(2));
    }
    const std::string file = TAccountStore::FileName();
    ASSERT_EQ(Platform::ReadWholeFile(file).substr(0, 5), "VTP1S");

    GList* objects = g_list_append(nullptr, collection);
    // The call returns how many objects it locked, so at least 1 confirms the default collection
    // is now locked.
    ASSERT_GE(secret_service_lock_sync(service, objects, nullptr, nullptr, nullptr), 1);
    g_list_free(objects);
    TAccountStore store;
    EXPECT_EQ(store.Count(), 0) << "its key cannot be read yet";
    EXPECT_THROW(store.AddOrReplace("t3", user(3)), std::runtime_error) << "still locked";

    // The person unlocks the keyring.
    ASSERT_TRUE(Unlock(collection, "test-password"));
    // This store opened empty, yet its save after the unlock must keep the two accounts from the
    // file as well as t3, as the reload below checks.
    ASSERT_NO_THROW(store.AddOrReplace("t3", user(3)));
    EXPECT_EQ(store.TakeNotice(), "");

    TAccountStore reloaded;
    ASSERT_EQ(reloaded.Count(), 3);
    EXPECT_EQ(reloaded.GetAccount(0).Token, "t1");
    EXPECT_EQ(reloaded.GetAccount(1).Token, "t2");
    EXPECT_EQ(reloaded.ActiveAccount().Token, "t3");
    EXPECT_EQ(KeysInKeyring(service), 1) << "no second key";
    // Only accounts.dat may remain in the folder, so no copy of the file was kept aside during the
    // save.
    for (const auto& e : std::filesystem::directory_iterator(appdata.Path() + "/VorlaTodo"))
        EXPECT_EQ(e.path().filename(), "accounts.dat") << "nothing was set aside";
    g_object_unref(collection);
    g_object_unref(service);
}

// Runs last: it locks the keyring for good.
TEST(Keyring, KeyLivesInTheSecretServiceAndALockedKeyringWritesNothing) {
    Vorla::Test::TTempDir appdata;
    setenv("APPDATA", appdata.Path().c_str(), 1);
    SecretService* service = nullptr;
    SecretCollection* collection = DefaultCollection(&service);
    ASSERT_NE(service, nullptr) << "no Secret Service on the bus";
    ASSERT_NE(collection, nullptr);
    // The default collection must be unlocked when this test starts; the test locks it near its
    // end.
    ASSERT_FALSE(secret_collection_get_locked(collection));

    {
        TAccountStore store;
        store.AddOrReplace("token-in-keyring", TApiUser{});
    }
    const std::string file = TAccountStore::FileName();
    const std::string bytes = Platform::ReadWholeFile(file);
    ASSERT_GE(bytes.size(), 5u);
    EXPECT_EQ(bytes.substr(0, 5), "VTP1S") << "the header names the keyring";
    // The token's text must not appear anywhere in the file bytes.
    EXPECT_EQ(bytes.find("token-in-keyring"), std::string::npos);
    EXPECT_FALSE(
        std::filesystem::exists(std::string(getenv("XDG_DATA_HOME")) + "/VorlaTodo/accounts.key"));
    // Exactly one key exists after the first save; the same count after the locked attempt shows
    // that none was added.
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
        // The new account stays in this store's memory even though its save failed.
        EXPECT_EQ(store.Count(), 1) << "the change stays in memory";
    }
    // Byte-for-byte equality shows that the locked save left the file untouched.
    EXPECT_EQ(Platform::ReadWholeFile(file), bytes);
    std::string out;
    EXPECT_FALSE(Platform::Protect("{}", "", out)) << "a fresh file waits for the keyring too";
    EXPECT_EQ(KeysInKeyring(service), 1);

    g_object_unref(collection);
    g_object_unref(service);
}
