// Peak heap while the open list of a reply just under the size limit is fetched
// and decoded, as a multiple of the reply's body. The server runs in a child
// process so that only the client's allocations are counted.
#include "Replies.h"
#include "TestServer.h"
#include "Vorla.Api.h"

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<size_t> gLive{0}, gPeak{0};

void Count(void* p) {
    const size_t now = gLive += malloc_usable_size(p);
    size_t peak = gPeak.load();
    while (now > peak && !gPeak.compare_exchange_weak(peak, now)) {
    }
}

} // namespace

// GCC pairs these replacements with the library's own allocation functions
// and reports free() as mismatched; here both sides are ours.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(size_t n) {
    void* p = std::malloc(n ? n : 1);
    if (!p) throw std::bad_alloc();
    Count(p);
    return p;
}
void operator delete(void* p) noexcept {
    if (!p) return;
    gLive -= malloc_usable_size(p);
    std::free(p);
}
void operator delete(void* p, size_t) noexcept {
    operator delete(p);
}

using namespace Vorla;

namespace {

// An open list whose text stays just under `limit` bytes.
std::string ReplyUnder(size_t limit) {
    std::string text = R"({"user":{"id":1,"email":"a@b.c"},"open_count":0,"tasks":[)";
    for (int i = 0;; ++i) {
        const std::string item = (i ? "," : "") + Bench::SampleItem(i).dump();
        if (text.size() + item.size() + 2 > limit) break;
        text += item;
    }
    return text + "]}";
}

void OpenListJustUnderTheLimit(benchmark::State& state) {
    const std::string reply = ReplyUnder(TransportLimits().MaxReplyBytes);
    int toParent[2], toChild[2];
    if (pipe(toParent) != 0 || pipe(toChild) != 0) {
        state.SkipWithError("no pipe");
        return;
    }
    const pid_t child = fork();
    if (child == 0) {
        // The server: tells its port, then serves until the parent closes its pipe.
        close(toParent[0]);
        close(toChild[1]);
        Test::TTestServer server;
        server.ScriptAll({200, reply});
        const int port = server.Port();
        (void)!write(toParent[1], &port, sizeof port);
        char c;
        while (read(toChild[0], &c, 1) > 0) {
        }
        _exit(0);
    }
    close(toParent[1]);
    close(toChild[0]);
    int port = 0;
    const bool ready = read(toParent[0], &port, sizeof port) == sizeof port;
    close(toParent[0]);

    double ratio = 0;
    size_t items = 0;
    if (ready) {
        const TVorlaApi api("http://127.0.0.1:" + std::to_string(port));
        for (auto _ : state) {
            TApiUser user;
            int32_t count = 0;
            const size_t before = gLive.load();
            gPeak = before;
            const TTodoItems open = api.GetOpenTasks("t", user, count);
            items = open.size();
            ratio = static_cast<double>(gPeak.load() - before) / static_cast<double>(reply.size());
        }
    } else {
        state.SkipWithError("the server did not start");
    }
    close(toChild[1]);
    waitpid(child, nullptr, 0);
    state.counters["body_mib"] = static_cast<double>(reply.size()) / (1 << 20);
    state.counters["items"] = static_cast<double>(items);
    state.counters["peak_per_body"] = ratio;
}

BENCHMARK(OpenListJustUnderTheLimit)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
