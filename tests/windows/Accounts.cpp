// vorla_accounts EMAIL: reads this user's accounts file back through the
// program's own store and fails unless EMAIL is the active account with a
// token, and neither the token nor the address is in the file's bytes.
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
    if (argc != 2) {
        std::fprintf(stderr, "usage: vorla_accounts EMAIL\n");
        return 2;
    }
    try {
        if (const std::string problem = Check(argv[1]); !problem.empty()) {
            std::fprintf(stderr, "vorla_accounts: %s\n", problem.c_str());
            return 1;
        }
        std::printf("%s: %s\n", Vorla::TAccountStore::FileName().c_str(), argv[1]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vorla_accounts: %s\n", e.what());
        return 1;
    }
    return 0;
}
