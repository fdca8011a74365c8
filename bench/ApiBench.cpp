// Decoding the open list next to a bare parse of the same bytes, one loopback
// GET through HttpRequest next to a bare libcurl request, and the local
// service's open list of 100 items.
#include "LocalService.h"
#include "Replies.h"
#include "TestServer.h"
#include "Vorla.Api.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>

using namespace Vorla;
using Vorla::Bench::OpenListReply;

namespace {

// This baseline parses into plain nlohmann::json, while the decode benchmark parses into the
// ordered TJson. The gap between the two therefore includes the container kind as well as
// decoding. Items are counted as tasks, so range(0) of 1000 counts 1000 per iteration.
void BareParse(benchmark::State& state) {
    const std::string text = OpenListReply(static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(nlohmann::json::parse(text));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The reply text is built once, outside the timed loop, so only parsing and decoding the "tasks"
// member are measured.
void ParseAndDecode(benchmark::State& state) {
    const std::string text = OpenListReply(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        const TJson reply = TJson::parse(text);
        benchmark::DoNotOptimize(ParseTodoItems(JsonArray(&reply, "tasks")));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BareParse)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(ParseAndDecode)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// Every request gets the same 200 reply, so each iteration is one full loopback exchange through
// HttpRequest.
void LoopbackHttpRequest(benchmark::State& state) {
    Test::TTestServer server;
    server.ScriptAll({200, R"({"ok":true})"});
    const std::string url = server.BaseUrl() + "/api/v1/tasks";
    for (auto _ : state)
        benchmark::DoNotOptimize(HttpRequest("GET", url, "token", ""));
}

// Reports every byte as consumed. Returning a smaller count would make libcurl abort the transfer.
size_t Discard(char*, size_t size, size_t n, void*) {
    return size * n;
}

// Each iteration creates and frees its own handle and header list, so that setup is timed along
// with the transfer. NOSIGNAL keeps libcurl from using signals for its timeouts.
void LoopbackBareCurl(benchmark::State& state) {
    Test::TTestServer server;
    server.ScriptAll({200, R"({"ok":true})"});
    const std::string url = server.BaseUrl() + "/api/v1/tasks";
    for (auto _ : state) {
        CURL* c = curl_easy_init();
        curl_slist* h = curl_slist_append(nullptr, "Accept: application/json");
        h = curl_slist_append(h, "Content-Type: application/json");
        h = curl_slist_append(h, "Authorization: Bearer token");
        curl_easy_setopt(c, CURLOPT_URL, url.c_str());
        curl_easy_setopt(c, CURLOPT_HTTPHEADER, h);
        curl_easy_setopt(c, CURLOPT_USERAGENT, "VorlaTodo/1.0");
        curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &Discard);
        curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
        benchmark::DoNotOptimize(curl_easy_perform(c));
        curl_slist_free_all(h);
        curl_easy_cleanup(c);
    }
}

BENCHMARK(LoopbackHttpRequest)->Unit(benchmark::kMicrosecond);
BENCHMARK(LoopbackBareCurl)->Unit(benchmark::kMicrosecond);

// The user, the 100 items and the sign-in are all set up before the loop, so only GetOpenTasks
// round trips are timed.
void ServiceOpenList100(benchmark::State& state) {
    Test::TRunningService service(false);
    const int64_t id = service.Service().AddUser("b@example.org", "B", "", "free", "pw", true);
    for (int i = 0; i < 100; ++i)
        service.Service().AddItem(id, {"item " + std::to_string(i)});
    TVorlaApi api(service.BaseUrl());
    TApiUser user;
    const std::string token = api.PasswordSignIn("b@example.org", "pw", user);
    int32_t count = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(api.GetOpenTasks(token, user, count));
    state.SetItemsProcessed(state.iterations()); // requests
}

BENCHMARK(ServiceOpenList100)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
