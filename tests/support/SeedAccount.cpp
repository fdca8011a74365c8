// Signs a person in to a running service and keeps the account in the accounts
// file under $APPDATA, with a list name that the program's first list load will
// correct: that change shows that the program loaded the list.
//   vorla-seed-account BASE_URL EMAIL PASSWORD
#include "Vorla.Api.h"
#include "Vorla.Store.h"

#include <cstdio>
#include <exception>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: vorla-seed-account BASE_URL EMAIL PASSWORD\n");
        return 2;
    }
    try {
        Vorla::TVorlaApi api(argv[1]);
        Vorla::TApiUser user;
        const std::string token = api.PasswordSignIn(argv[2], argv[3], user);
        user.ListName = "(not loaded yet)";
        Vorla::TAccountStore store;
        store.AddOrReplace(token, user);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vorla-seed-account: %s\n", e.what());
        return 1;
    }
    return 0;
}
