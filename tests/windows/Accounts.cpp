// vorla_accounts sign-in BASE_URL EMAIL PASSWORD
//   signs in by password and keeps the account in this user's accounts file,
//   through the same client and store the program uses;
// vorla_accounts check EMAIL
//   reads the accounts file back and fails unless EMAIL is the active account
//   with a token, and neither the token nor the address is in the file's bytes.
#include "Vorla.Api.h"
#include "Vorla.Store.h"

#include <cstdio>
#include <exception>
#include <fstream>
#include <iterator>
#include <string>

namespace {

std::string FileBytes(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Returns a sentence naming what is wrong, or nothing.
std::string Check(const std::string& email) {
    const Vorla::TAccountStore store;
    if (!store.HasActiveToken()) return "no active account with a token";
    const Vorla::TStoredAccount active = store.ActiveAccount();
    if (active.Email != email) return "the active account is " + active.Email;
    const std::string bytes = FileBytes(Vorla::TAccountStore::FileName());
    if (bytes.empty()) return "the accounts file is empty";
    if (bytes.find(active.Token) != std::string::npos)
        return "the token is in the file in the clear";
    if (bytes.find(email) != std::string::npos) return "the address is in the file in the clear";
    return "";
}

} // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    try {
        if (command == "sign-in" && argc == 5) {
            const Vorla::TVorlaApi api(argv[2]);
            Vorla::TApiUser user;
            const std::string token = api.PasswordSignIn(argv[3], argv[4], user);
            Vorla::TAccountStore store;
            store.AddOrReplace(token, user);
        } else if (command != "check" || argc != 3) {
            std::fprintf(stderr, "usage: vorla_accounts sign-in BASE_URL EMAIL PASSWORD\n"
                                 "       vorla_accounts check EMAIL\n");
            return 2;
        }
        const std::string email = command == "check" ? argv[2] : argv[3];
        if (const std::string problem = Check(email); !problem.empty()) {
            std::fprintf(stderr, "vorla_accounts: %s\n", problem.c_str());
            return 1;
        }
        std::printf("%s: %s\n", Vorla::TAccountStore::FileName().c_str(), email.c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vorla_accounts: %s\n", e.what());
        return 1;
    }
    return 0;
}
