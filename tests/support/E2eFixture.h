// The real windows against the local service on an ephemeral port, with the
// accounts file in a temporary folder and its key in a key file.
#pragma once

#include "LocalService.h"
#include "TestServer.h"
#include "UiHelpers.h"
#include "Vorla.Api.h"
#include "Vorla.Store.h"

#include <gtest/gtest.h>

#include <memory>

namespace Vorla::Test {

class TE2e : public ::testing::Test {
protected:
    TTempDir home;
    TRunningService service;
    std::unique_ptr<TVorlaApi> api;
    std::unique_ptr<TAccountStore> store;

    void SetUp() override {
        setenv("APPDATA", home.Path().c_str(), 1);
        setenv("XDG_DATA_HOME", home.Path().c_str(), 1);
        setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
        api = std::make_unique<TVorlaApi>(service.BaseUrl());
        store = std::make_unique<TAccountStore>();
    }

    // Signs `email` in with the demo password and makes it the active account.
    std::string SignIn(const std::string& email) {
        TApiUser user;
        const std::string token = api->PasswordSignIn(email, kDemoPassword, user);
        store->AddOrReplace(token, user);
        return token;
    }

    int OpenCount(const std::string& token) {
        TApiUser user;
        int32_t count = 0;
        api->GetOpenTasks(token, user, count);
        return count;
    }
};

} // namespace Vorla::Test
