#include "Vorla.Store.h"

#include "Vorla.Protect.h"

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

TStoredAccount TAccountStore::GetAccount(int32_t Index) const {
    return InRange(Index) ? FAccounts[static_cast<size_t>(Index)] : TStoredAccount{};
}

bool TAccountStore::HasActiveToken() const {
    return InRange(ActiveIndex) && !FAccounts[static_cast<size_t>(ActiveIndex)].Token.empty();
}

int32_t TAccountStore::IndexOfUser(int32_t UserId) const {
    for (int32_t i = 0; i < Count(); ++i)
        if (FAccounts[static_cast<size_t>(i)].UserId == UserId) return i;
    return -1;
}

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
    if (!InRange(Index)) return;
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

void TAccountStore::Remove(int32_t Index) {
    if (!InRange(Index)) return;
    FAccounts.erase(FAccounts.begin() + Index);
    if (FAccounts.empty())
        ActiveIndex = -1;
    else if (ActiveIndex >= Count())
        ActiveIndex = 0;
    Save();
}

void TAccountStore::Load() {
    FAccounts.clear();
    ActiveIndex = -1;
    FFileHead.clear();
    const std::string file = FileName();
    Platform::RemoveStaleTemporaries(file);
    if (!Platform::FileExists(file)) return;
    const std::string bytes = Platform::ReadWholeFile(file);
    std::string plain;
    // A file that cannot be read names no protection worth keeping.
    if (!Platform::Unprotect(bytes, plain)) return;
    FFileHead = bytes.substr(0, kFileHeadBytes);
    const TJson root = TJson::parse(plain, nullptr, /*allow_exceptions=*/false);
    if (!root.is_object()) return;
    try {
        std::vector<TStoredAccount> accounts;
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
        const int32_t active = JsonInt(&root, "active", -1);
        FAccounts = std::move(accounts);
        ActiveIndex = active >= 0 && active < Count() ? active : (FAccounts.empty() ? -1 : 0);
    } catch (const EJsonDecode&) {
        // A member that cannot be read makes the file as unreadable as damaged bytes.
        FAccounts.clear();
        ActiveIndex = -1;
    }
}

void TAccountStore::Save() {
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
    const std::string text = root.dump(-1, ' ', false, TJson::error_handler_t::replace);

    std::string bytes, why;
    if (!Platform::Protect(text, FFileHead, bytes, &why)) throw std::runtime_error(why);
    Platform::ReplaceWholeFile(FileName(), bytes);
    FFileHead = bytes.substr(0, kFileHeadBytes);
}

} // namespace Vorla
