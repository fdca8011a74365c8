// vorla_sign_in BASE_URL EMAIL PASSWORD: signs in by password and keeps the
// account in this user's accounts file, through the same client and store the
// program uses, so that the program's next start comes up signed in.
#include "Vorla.Api.h"
#include "Vorla.Store.h"

#include <cstdio>
#include <exception>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: vorla_sign_in BASE_URL EMAIL PASSWORD\n");
        return 2;
    }
    try {
        const Vorla::TVorlaApi api(argv[1]);
        Vorla::TApiUser user;
        const std::string token = api.PasswordSignIn(argv[2], argv[3], user);
        Vorla::TAccountStore store;
        store.AddOrReplace(token, user);
        std::printf("%s\n", Vorla::TAccountStore::FileName().c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vorla_sign_in: %s\n", e.what());
        return 1;
    }
    return 0;
}
