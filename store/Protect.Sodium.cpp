// Data protection on Linux: XChaCha20-Poly1305 under a random per-user key kept
// in the Secret Service, or, where no Secret Service answers, in a key file that
// only the user can read. The header names where the key lives; a save keeps that
// place while its key can be used, and otherwise chooses afresh. Only a locked
// keyring refuses: it holds a key that must not be orphaned by a second one.
//
// Layout: "VTP1", one byte for the key's place ('S' Secret Service, 'F' key file),
// a 24-byte nonce, then the sealed text. The five header bytes are authenticated.
#include "Vorla.Protect.h"

#include <libsecret/secret.h>
#include <sodium.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

namespace Vorla::Platform {

namespace {

constexpr char kMagic[] = "VTP1";
constexpr size_t kHeader = 5;
constexpr size_t kKeyBytes = crypto_aead_xchacha20poly1305_ietf_KEYBYTES;
constexpr size_t kNonceBytes = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr char kInKeyring = 'S';
constexpr char kInKeyFile = 'F';

enum class EKey { Found, Missing, Unavailable, Unreadable };

// Wipes the key from memory when it goes.
struct TKey {
    unsigned char bytes[kKeyBytes] = {};
    ~TKey() { sodium_memzero(bytes, sizeof bytes); }
};

const SecretSchema* Schema() {
    static const SecretSchema schema = {
        "app.vorlatodo.AccountsKey",
        SECRET_SCHEMA_NONE,
        {{"purpose", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr};
    return &schema;
}

template <typename T> struct GOwned {
    T* p = nullptr;
    ~GOwned() {
        if (p) g_object_unref(p);
    }
};

bool DecodeKey(const char* text, size_t len, TKey& key) {
    size_t n = 0;
    return sodium_base642bin(key.bytes, kKeyBytes, text, len, nullptr, &n, nullptr,
                             sodium_base64_VARIANT_ORIGINAL) == 0 &&
           n == kKeyBytes;
}

// Looks the key up without unlocking anything. A locked keyring must not read
// as "no key": that would make a second key and orphan the first.
EKey KeyringLookup(TKey& key) {
    GError* err = nullptr;
    GOwned<SecretService> service{
        secret_service_get_sync(SECRET_SERVICE_LOAD_COLLECTIONS, nullptr, &err)};
    if (service.p == nullptr) {
        g_clear_error(&err);
        return EKey::Unavailable;
    }
    GHashTable* attrs = secret_attributes_build(Schema(), "purpose", "accounts-key", nullptr);
    GList* items = secret_service_search_sync(
        service.p, Schema(), attrs,
        static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS), nullptr,
        &err);
    g_hash_table_unref(attrs);
    if (err != nullptr) {
        g_clear_error(&err);
        return EKey::Unreadable;
    }
    EKey state = EKey::Missing;
    for (GList* l = items; l != nullptr && state != EKey::Found; l = l->next) {
        SecretItem* item = SECRET_ITEM(l->data);
        SecretValue* value = secret_item_get_locked(item) ? nullptr : secret_item_get_secret(item);
        if (value == nullptr) {
            state = EKey::Unreadable;
            continue;
        }
        gsize len = 0;
        const gchar* text = secret_value_get(value, &len);
        state = DecodeKey(text, len, key) ? EKey::Found : EKey::Unreadable;
        secret_value_unref(value);
    }
    g_list_free_full(items, g_object_unref);
    if (state != EKey::Missing) return state;

    GOwned<SecretCollection> collection{secret_collection_for_alias_sync(
        service.p, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &err)};
    if (err != nullptr) {
        g_clear_error(&err);
        return EKey::Unreadable;
    }
    if (collection.p == nullptr) return EKey::Unavailable; // nowhere to keep a key
    return secret_collection_get_locked(collection.p) ? EKey::Unreadable : EKey::Missing;
}

bool KeyringStore(const TKey& key) {
    char text[sodium_base64_ENCODED_LEN(kKeyBytes, sodium_base64_VARIANT_ORIGINAL)];
    sodium_bin2base64(text, sizeof text, key.bytes, kKeyBytes, sodium_base64_VARIANT_ORIGINAL);
    GError* err = nullptr;
    const gboolean ok =
        secret_password_store_sync(Schema(), SECRET_COLLECTION_DEFAULT, "VorlaTodo accounts key",
                                   text, nullptr, &err, "purpose", "accounts-key", nullptr);
    sodium_memzero(text, sizeof text);
    g_clear_error(&err);
    return ok;
}

// Puts what happened in `folder` (a new name, a new subfolder) on the disk.
void SyncFolder(const std::string& folder) {
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

EKey KeyFileLookup(TKey& key) {
    const std::string path = JoinPath(KeyFolder(), "accounts.key");
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return errno == ENOENT ? EKey::Missing : EKey::Unreadable;
    const ssize_t n = read(fd, key.bytes, kKeyBytes);
    close(fd);
    return n == static_cast<ssize_t>(kKeyBytes) ? EKey::Found : EKey::Unreadable;
}

// Writes the key beside its final name and links it into place, so the key
// file is never seen half written, and a key that appeared meanwhile is never
// overwritten. `replace` first removes a key file that cannot be read.
bool KeyFileStore(const TKey& key, bool replace) {
    const std::string folder = KeyFolder();
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    chmod(folder.c_str(), 0700);
    const std::string path = JoinPath(folder, "accounts.key");
    std::string temp = path + ".XXXXXX";
    const int fd = mkostemp(temp.data(), O_CLOEXEC); // readable by the user alone
    if (fd < 0) return false;
    bool ok = write(fd, key.bytes, kKeyBytes) == static_cast<ssize_t>(kKeyBytes) && fsync(fd) == 0;
    close(fd);
    if (ok && replace) unlink(path.c_str());
    ok = ok && link(temp.c_str(), path.c_str()) == 0;
    unlink(temp.c_str());
    // The key reaches the disk before the accounts file that needs it is written: a power
    // cut must not keep the file and lose its key.
    if (ok) {
        SyncFolder(folder);
        SyncFolder(std::filesystem::path(folder).parent_path().string());
    }
    return ok;
}

EKey Lookup(char place, TKey& key) {
    return place == kInKeyring ? KeyringLookup(key) : KeyFileLookup(key);
}

// A new key kept at `place`, or the one another run made there first.
bool MakeKey(char place, TKey& key, bool replace) {
    randombytes_buf(key.bytes, kKeyBytes);
    if (place == kInKeyring ? KeyringStore(key) : KeyFileStore(key, replace)) return true;
    return Lookup(place, key) == EKey::Found;
}

enum class EPlace { Chosen, Unusable, Refused };

// The key at `place`, made when none is there yet. A locked keyring refuses.
EPlace KeyAt(char place, TKey& key, bool replaceUnreadable) {
    switch (Lookup(place, key)) {
    case EKey::Found:
        return EPlace::Chosen;
    case EKey::Missing:
        return MakeKey(place, key, false) ? EPlace::Chosen : EPlace::Unusable;
    case EKey::Unavailable:
        return EPlace::Unusable;
    case EKey::Unreadable:
        if (place == kInKeyring) return EPlace::Refused;
        // A key file that cannot be read protects nothing that can be read.
        return replaceUnreadable && MakeKey(place, key, true) ? EPlace::Chosen : EPlace::Unusable;
    }
    return EPlace::Unusable;
}

// Keeps the file's place while it works; else the keyring when one answers,
// else the key file.
EPlace ChoosePlace(char current, TKey& key, char& place) {
    if (current != 0) {
        const EPlace kept = KeyAt(current, key, false);
        if (kept != EPlace::Unusable) {
            place = current;
            return kept;
        }
    }
    for (const char fresh : {kInKeyring, kInKeyFile}) {
        // A keyring that just failed is not asked twice (each ask is a bus round trip).
        if (fresh == kInKeyring && current == kInKeyring) continue;
        const EPlace chosen = KeyAt(fresh, key, true);
        if (chosen != EPlace::Unusable) {
            place = fresh;
            return chosen;
        }
    }
    return EPlace::Unusable;
}

bool HasHeader(const std::string& data) {
    return data.size() >= kHeader && data.compare(0, 4, kMagic) == 0 &&
           (data[4] == kInKeyring || data[4] == kInKeyFile);
}

} // namespace

std::string KeyFolder() {
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data != nullptr && *data != '\0') return JoinPath(data, "VorlaTodo");
    return JoinPath(JoinPath(HomeFolder(), ".local/share"), "VorlaTodo");
}

bool Protect(const std::string& plain, const std::string& current, std::string& out,
             std::string* why) {
    auto refuse = [why](const char* sentence) {
        if (why) *why = sentence;
        return false;
    };
    if (sodium_init() < 0)
        return refuse("Could not save the accounts on this PC: encryption is not available.");
    TKey key;
    char place = 0;
    switch (ChoosePlace(HasHeader(current) ? current[4] : 0, key, place)) {
    case EPlace::Chosen:
        break;
    case EPlace::Refused:
        return refuse("Could not save the accounts on this PC: the keyring that keeps their key "
                      "is locked. Unlock it and try again.");
    case EPlace::Unusable:
        return refuse("Could not save the accounts on this PC: there is no place to keep their "
                      "key.");
    }

    out.assign(kMagic, 4);
    out += place;
    unsigned char nonce[kNonceBytes];
    randombytes_buf(nonce, sizeof nonce);
    out.append(reinterpret_cast<const char*>(nonce), sizeof nonce);
    const size_t start = out.size();
    out.resize(start + plain.size() + crypto_aead_xchacha20poly1305_ietf_ABYTES);
    unsigned long long sealed = 0;
    crypto_aead_xchacha20poly1305_ietf_encrypt(
        reinterpret_cast<unsigned char*>(out.data() + start), &sealed,
        reinterpret_cast<const unsigned char*>(plain.data()), plain.size(),
        reinterpret_cast<const unsigned char*>(out.data()), kHeader, nullptr, nonce, key.bytes);
    out.resize(start + sealed);
    return true;
}

bool Unprotect(const std::string& data, std::string& plain) {
    if (data.empty() || !HasHeader(data) ||
        data.size() < kHeader + kNonceBytes + crypto_aead_xchacha20poly1305_ietf_ABYTES)
        return false;
    if (sodium_init() < 0) return false;
    TKey key;
    if (Lookup(data[4], key) != EKey::Found) return false;
    const auto* nonce = reinterpret_cast<const unsigned char*>(data.data() + kHeader);
    const size_t sealedAt = kHeader + kNonceBytes;
    std::string out(data.size() - sealedAt - crypto_aead_xchacha20poly1305_ietf_ABYTES, '\0');
    unsigned long long n = 0;
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(
            reinterpret_cast<unsigned char*>(out.data()), &n, nullptr,
            reinterpret_cast<const unsigned char*>(data.data() + sealedAt), data.size() - sealedAt,
            reinterpret_cast<const unsigned char*>(data.data()), kHeader, nonce, key.bytes) != 0)
        return false;
    out.resize(n);
    plain = std::move(out);
    return true;
}

} // namespace Vorla::Platform
