// The accounts kept on this PC, the active one, and the protected accounts file.
#pragma once

#include "Vorla.Models.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Vorla {

struct TStoredAccount {
    int32_t UserId = 0;
    std::string Email;
    std::string Name;
    std::string ListName;
    std::string Plan;
    std::string Token;
};

// ListName, else Name, else Email.
std::string AccountDisplayName(const TStoredAccount& Account);

class TAccountStore {
public:
    // Reads the accounts file. Throws when the file exists but cannot be read.
    TAccountStore();

    int32_t ActiveIndex = -1;

    int32_t Count() const { return static_cast<int32_t>(FAccounts.size()); }
    TStoredAccount GetAccount(int32_t Index) const;
    TStoredAccount ActiveAccount() const { return GetAccount(ActiveIndex); }
    bool HasActiveToken() const;
    int32_t IndexOfUser(int32_t UserId) const;

    // The changing operations save the file; a failed save (a write, or a locked
    // keyring) throws a sentence, and the change stays in memory. UpdateProfile
    // saves only when the profile changed, and never from a user record without an id
    // (a list reply that carried no user).
    //
    // A file that could not be read at start is never overwritten with fewer accounts:
    // the first save reads it again and keeps its accounts, or, when it still cannot be
    // read, keeps it aside as "accounts.dat.unreadable-<date>" and says so in Notice.
    void AddOrReplace(const std::string& Token, const TApiUser& User);
    void UpdateProfile(int32_t Index, const TApiUser& User);
    void SetActive(int32_t Index);
    void Remove(int32_t Index);

    // Where the accounts file lives (creating its folder).
    static std::string FileName();

    // What the person should hear of the store's own doing (empty when nothing); taking
    // it empties it.
    std::string TakeNotice();

private:
    void Load();
    void Save();
    // Reads the accounts file into `accounts` and `active`; false when it cannot be read.
    bool ReadFile(std::vector<TStoredAccount>& accounts, int32_t& active);
    // Takes the accounts of the file that could not be read at start, now that it can.
    void KeepAccountsOf(std::vector<TStoredAccount> kept);
    bool InRange(int32_t Index) const { return Index >= 0 && Index < Count(); }

    std::vector<TStoredAccount> FAccounts;
    // The start of the file as last read or written (empty when it could not be
    // read): it names how the file is protected, which the next save keeps while
    // that works, without reading the file again.
    static constexpr size_t kFileHeadBytes = 16;
    std::string FFileHead;
    // The file exists but could not be read at start, and has not been saved over since.
    bool FUnread = false;
    // Accounts removed while FUnread: the file's copies of them stay removed.
    std::vector<int32_t> FRemovedWhileUnread;
    std::string FNotice;
};

} // namespace Vorla
