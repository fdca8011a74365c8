/*
 * Keeps the accounts of this PC in memory, loaded once by the constructor, and writes the whole
 * list back after every change as JSON sealed by Platform::Protect and put in place by
 * ReplaceWholeFile. FFileHead passes the first bytes of the file as last read or written to each
 * Protect call, so the file keeps its kind of protection between saves. When the file exists but
 * cannot be read at start, FUnread stays set and the next Save reads it again. It then merges the
 * file's accounts with this run's through KeepAccountsOf, or moves the file aside and leaves a
 * sentence for TakeNotice.
 */
#include "Vorla.Store.h"

#include "Vorla.Protect.h"

#include <algorithm>
#include <ctime>
#include <stdexcept>

namespace Vorla {

std::string AccountDisplayName(const TStoredAccount& Account) {
    if (!Account.ListName.empty()) return Account.ListName;
    if (!Account.Name.empty()) return Account.Name;
    return Account.Email;
}

TAccountStore::TAccountStore() {
    ActiveIndex = -1;
    Load();
}

std::string TAccountStore::FileName() {
    return Platform::JoinPath(Platform::AccountsFolder(), "accounts.dat");
}

// Out of range gives a default account (UserId 0, empty strings), so ActiveAccount with
// ActiveIndex -1 yields an empty account.
TStoredAccount TAccountStore::GetAccount(int32_t Index) const {
    return InRange(Index) ? FAccounts[static_cast<size_t>(Index)] : TStoredAccount{};
}

bool TAccountStore::HasActiveToken() const {
    return InRange(ActiveIndex) && !FAccounts[static_cast<size_t>(ActiveIndex)].Token.empty();
}

// Linear scan that returns the first match; an account read without "user_id" has id 0.
int32_t TAccountStore::IndexOfUser(int32_t UserId) const {
    for (int32_t i = 0; i < Count(); ++i)
        if (FAccounts[static_cast<size_t>(i)].UserId == UserId) return i;
    return -1;
}

// An existing user keeps its position and gets a new token; a new one is appended. Either way it
// becomes active before Save, so the choice is written too.
void TAccountStore::AddOrReplace(const std::string& Token, const TApiUser& User) {
    int32_t i = IndexOfUser(User.Id);
    if (i == -1) {
        FAccounts.emplace_back();
        i = Count() - 1;
    }
    TStoredAccount& a = FAccounts[static_cast<size_t>(i)];
    a.UserId = User.Id;
    a.Email = User.Email;
    a.Name = User.Name;
    a.ListName = User.ListName;
    a.Plan = User.Plan;
    a.Token = Token;
    ActiveIndex = i;
    Save();
}

void TAccountStore::UpdateProfile(int32_t Index, const TApiUser& User) {
    // No id: the reply carried no user, so there is no profile to take from it.
    if (!InRange(Index) || User.Id == 0) return;
    TStoredAccount& a = FAccounts[static_cast<size_t>(Index)];
    // Every list load lands here: an unchanged profile writes nothing, so a file
    // that cannot be written does not break the loads.
    if (a.Email == User.Email && a.Name == User.Name && a.ListName == User.ListName &&
        a.Plan == User.Plan)
        return;
    a.Email = User.Email;
    a.Name = User.Name;
    a.ListName = User.ListName;
    a.Plan = User.Plan;
    Save();
}

void TAccountStore::SetActive(int32_t Index) {
    if (!InRange(Index)) return;
    ActiveIndex = Index;
    Save();
}

// The id is recorded so the merge in Save cannot bring the file's copy back. Example: three
// accounts, active 2, remove 2: Count is 2, so ActiveIndex resets to 0.
void TAccountStore::Remove(int32_t Index) {
    if (!InRange(Index)) return;
    if (FUnread) FRemovedWhileUnread.push_back(FAccounts[static_cast<size_t>(Index)].UserId);
    FAccounts.erase(FAccounts.begin() + Index);
    if (FAccounts.empty())
        ActiveIndex = -1;
    else if (ActiveIndex >= Count())
        ActiveIndex = 0;
    Save();
}

std::string TAccountStore::TakeNotice() {
    std::string notice;
    notice.swap(FNotice);
    return notice;
}

// A missing or empty file counts as read, with no accounts; ReadWholeFile's exception passes
// through to the caller.
bool TAccountStore::ReadFile(std::vector<TStoredAccount>& accounts, int32_t& active) {
    accounts.clear();
    active = -1;
    const std::string file = FileName();
    if (!Platform::FileExists(file)) return true;
    const std::string bytes = Platform::ReadWholeFile(file);
    if (bytes.empty()) return true; // nothing in it to lose
    std::string plain;
    if (!Platform::Unprotect(bytes, plain)) return false;
    // Parsing without exceptions turns bad JSON into a value that is not an object, which is
    // refused next.
    const TJson root = TJson::parse(plain, nullptr, /*allow_exceptions=*/false);
    if (!root.is_object()) return false;
    try {
        if (const TJson* arr = JsonArray(&root, "accounts")) {
            for (const TJson& e : *arr) {
                // An element that is not an object reads as an empty account.
                TStoredAccount a;
                a.UserId = JsonInt(&e, "user_id", 0);
                a.Email = JsonStr(&e, "email", "");
                a.Name = JsonStr(&e, "name", "");
                a.ListName = JsonStr(&e, "list_name", "");
                a.Plan = JsonStr(&e, "plan", "");
                a.Token = JsonStr(&e, "token", "");
                accounts.push_back(std::move(a));
            }
        }
        // Stored as read; Load clamps it to the list.
        active = JsonInt(&root, "active", -1);
    } catch (const EJsonDecode&) {
        // A member that cannot be read makes the file as unreadable as damaged bytes.
        accounts.clear();
        active = -1;
        return false;
    }
    // Only a file that could be read names a protection worth keeping.
    FFileHead = bytes.substr(0, kFileHeadBytes);
    return true;
}

// State is reset first, so a failed read leaves an empty store with FUnread set.
void TAccountStore::Load() {
    FAccounts.clear();
    ActiveIndex = -1;
    FFileHead.clear();
    FUnread = false;
    Platform::RemoveStaleTemporaries(FileName());
    std::vector<TStoredAccount> accounts;
    int32_t active = -1;
    if (!ReadFile(accounts, active)) {
        // Perhaps only for now (a keyring still locked): the first save tries again.
        FUnread = true;
        return;
    }
    FAccounts = std::move(accounts);
    // Example: active 5 with two accounts gives 0; no accounts gives -1.
    ActiveIndex = active >= 0 && active < Count() ? active : (FAccounts.empty() ? -1 : 0);
}

// The file's accounts first, in their places; those of this run replace or follow them.
void TAccountStore::KeepAccountsOf(std::vector<TStoredAccount> kept) {
    // The active account is remembered by user id, since the merge moves indices; 0 stands for
    // none.
    const int32_t activeUser = InRange(ActiveIndex) ? ActiveAccount().UserId : 0;
    std::erase_if(kept, [&](const TStoredAccount& a) {
        return std::find(FRemovedWhileUnread.begin(), FRemovedWhileUnread.end(), a.UserId) !=
               FRemovedWhileUnread.end();
    });
    // Example: file [A, B], memory [B', C] gives [A, B', C], with B' in B's place.
    for (TStoredAccount& a : FAccounts) {
        auto same = std::find_if(kept.begin(), kept.end(),
                                 [&](const TStoredAccount& k) { return k.UserId == a.UserId; });
        if (same != kept.end())
            *same = std::move(a);
        else
            kept.push_back(std::move(a));
    }
    FAccounts = std::move(kept);
    ActiveIndex = FAccounts.empty() ? -1 : 0;
    for (int32_t i = 0; i < Count(); ++i)
        if (activeUser != 0 && FAccounts[static_cast<size_t>(i)].UserId == activeUser) {
            ActiveIndex = i;
            break;
        }
}

namespace {

// Local time to the second; two asides in one second are told apart by the numbered suffix in
// Save.
std::string DateStamp() {
    const std::time_t now = std::time(nullptr);
    char text[32] = {};
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", std::localtime(&now));
    return text;
}

} // namespace

// Order matters: the file is read again and merged, then the text is sealed, and only then is
// anything moved or replaced. A Protect failure therefore leaves the file untouched.
void TAccountStore::Save() {
    const std::string file = FileName();
    bool setAside = false;
    if (FUnread) {
        // Its key may be readable now (a keyring unlocked since the start).
        std::vector<TStoredAccount> kept;
        int32_t active = -1;
        if (ReadFile(kept, active))
            KeepAccountsOf(std::move(kept));
        else
            setAside = true;
    }

    TJson root = TJson::object();
    TJson accounts = TJson::array();
    for (const TStoredAccount& a : FAccounts)
        accounts.push_back({{"user_id", a.UserId},
                            {"email", a.Email},
                            {"name", a.Name},
                            {"list_name", a.ListName},
                            {"plan", a.Plan},
                            {"token", a.Token}});
    root["accounts"] = std::move(accounts);
    root["active"] = ActiveIndex;
    // The replace handler swaps bytes that are not valid UTF-8 instead of throwing from dump.
    const std::string text = root.dump(-1, ' ', false, TJson::error_handler_t::replace);

    std::string bytes, why;
    if (!Platform::Protect(text, FFileHead, bytes, &why)) throw std::runtime_error(why);
    if (setAside) {
        // Still unreadable: kept under a name that says so, never saved over.
        const std::string stamp = file + ".unreadable-" + DateStamp();
        std::string aside = stamp;
        bool moved = false;
        // Tries the stamp, then stamp-2 through stamp-100, and throws when the hundredth try
        // fails. The loop ends early if the file has vanished.
        for (int n = 2; !moved && Platform::FileExists(file); ++n) {
            moved = Platform::MoveAside(file, aside);
            if (!moved && n > 100)
                throw std::runtime_error("Could not save the accounts on this PC: the accounts "
                                         "file there could not be read, nor kept aside.");
            if (!moved) aside = stamp + "-" + std::to_string(n);
        }
        if (moved) {
            // Only the base name goes into the notice, cut at either kind of separator.
            const size_t slash = aside.find_last_of("/\\");
            FNotice = "The accounts file on this PC could not be read. It was kept as " +
                      aside.substr(slash == std::string::npos ? 0 : slash + 1) +
                      ", and a new one was started.";
        }
    }
    // The flags clear only after this succeeds; if it throws, the next Save repeats the read and
    // merge.
    Platform::ReplaceWholeFile(file, bytes);
    // Kept so the next Protect keeps the place chosen now without reading the file again.
    FFileHead = bytes.substr(0, kFileHeadBytes);
    FUnread = false;
    FRemovedWhileUnread.clear();
}

} // namespace Vorla
