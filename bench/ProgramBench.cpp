// The program's own costs: LoadList with 10, 100 and 1,000 items, rebuilding
// 1,000 cards, and, as separate processes, the time from start to the first
// painted main window (100 items) next to a bare Qt window, and peak memory
// with 1,000 items.
#include "Application.h"
#include "LocalService.h"
#include "MainForm.h"
#include "Replies.h"
#include "TestServer.h"
#include "Theme.h"

#include <QApplication>
#include <QPaintEvent>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

using namespace Vorla;

namespace {

struct TWorld {
    Test::TTempDir home;
    Test::TRunningService service{false};
    std::unique_ptr<TVorlaApi> api;
    std::unique_ptr<TAccountStore> store;

    explicit TWorld(int items) {
        setenv("APPDATA", home.Path().c_str(), 1);
        setenv("XDG_DATA_HOME", home.Path().c_str(), 1);
        setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
        const int64_t id =
            service.Service().AddUser("b@example.org", "B", "List", "pro", "pw", true);
        for (int i = 0; i < items; ++i) {
            Service::TNewItem item;
            item.Title = "Item number " + std::to_string(i);
            item.Urgent = i % 7 == 0;
            if (i % 3 == 0) item.Due = Test::kTestClock + 3600 * (i - 50);
            if (i % 5 == 0) item.Notes = "a note";
            service.Service().AddItem(id, item);
        }
        api = std::make_unique<TVorlaApi>(service.BaseUrl());
        store = std::make_unique<TAccountStore>();
        TApiUser user;
        store->AddOrReplace(api->PasswordSignIn("b@example.org", "pw", user), user);
    }
};

void LoadList(benchmark::State& state) {
    TWorld world(static_cast<int>(state.range(0)));
    TfrmMain main(nullptr, *world.store, *world.api);
    for (auto _ : state) {
        main.LoadList();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(LoadList)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

// The same request as LoadList's, done bare: one HTTP exchange, nothing decoded or shown.
void BareRequest(benchmark::State& state) {
    TWorld world(static_cast<int>(state.range(0)));
    const std::string url = world.service.BaseUrl() + "/api/v1/tasks";
    const std::string token = world.store->ActiveAccount().Token;
    for (auto _ : state)
        benchmark::DoNotOptimize(HttpRequest("GET", url, token, ""));
}
BENCHMARK(BareRequest)->Arg(1000)->Unit(benchmark::kMillisecond);

void ResizeStep1000(benchmark::State& state) {
    TWorld world(1000);
    TfrmMain main(nullptr, *world.store, *world.api);
    main.LoadList();
    main.show(); // a hidden window gets its resize event only when shown
    int width = 460;
    const std::vector<TItemCard*> before = main.Cards();
    for (auto _ : state) {
        width = width == 460 ? 461 : 460; // one step of dragging the window's edge
        main.resize(width, 720);
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    if (main.Cards() != before) state.SkipWithError("a resize remade the cards");
}
BENCHMARK(ResizeStep1000)->Unit(benchmark::kMillisecond);

// ---- separate processes ----------------------------------------------------------------

class TFirstPaint : public QObject {
public:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) QTimer::singleShot(0, [] { QApplication::exit(0); });
        return false;
    }
};

// Where the start-up time goes: each step's end, in ms since the process started.
int Trace(int argc, char** argv) {
    const auto t0 = std::chrono::steady_clock::now();
    auto mark = [&](const char* what) {
        std::printf("  %-34s %7.1f ms\n", what,
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                        .count());
    };
    QApplication app(argc, argv);
    mark("application object");
    SetUpApplication();
    mark("program set-up: icon, fonts");
    TAccountStore store;
    mark("accounts file read (key and file)");
    TVorlaApi api(argv[3]);
    TApiUser user;
    int32_t count = 0;
    api.GetOpenTasks(store.ActiveAccount().Token, user, count);
    mark("one open-list request, decoded");
    TfrmMain main(nullptr, store, api);
    mark("main window built");
    main.LoadList();
    mark("LoadList (request, decode, cards)");
    TFirstPaint watch;
    main.installEventFilter(&watch);
    main.show();
    QApplication::exec();
    mark("first paint");
    return 0;
}

int Child(const std::string& mode, int argc, char** argv) {
    if (mode == "trace") return Trace(argc, argv);
    QApplication app(argc, argv);
    TFirstPaint watch;
    if (mode == "bare") {
        QWidget w;
        w.resize(460, 720);
        w.installEventFilter(&watch);
        w.show();
        return QApplication::exec();
    }
    SetUpApplication(); // as the program does: icon, fonts
    SetExtraCertificateAuthority("");
    TAccountStore store;
    TVorlaApi api(argv[3]);
    TfrmMain main(nullptr, store, api);
    main.LoadList();
    main.installEventFilter(&watch);
    main.show();
    return QApplication::exec();
}

struct TRun {
    double Seconds;
    long PeakKb;
};

TRun Spawn(const char* self, const std::string& mode, const std::string& url) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        execl(self, self, "--child", mode.c_str(), url.c_str(), nullptr);
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    const double s =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return {s, usage.ru_maxrss};
}

// Mean milliseconds of `runs` calls of `work`.
template <typename F> double MeanMs(int runs, F&& work) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < runs; ++i)
        work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
               .count() /
           runs;
}

struct TMean {
    double Ms;
    long PeakKb;
};

// The figures that matter to a person, each next to its floor, measured side by side.
void Processes(const char* self) {
    constexpr int kRuns = 10;
    auto measure = [&](const std::string& mode, const std::string& url) {
        double total = 0;
        long peak = 0;
        for (int i = 0; i < kRuns; ++i) {
            const TRun r = Spawn(self, mode, url);
            total += r.Seconds;
            peak = std::max(peak, r.PeakKb);
        }
        return TMean{1000 * total / kRuns, peak};
    };
    const TMean bare = measure("bare", "");
    TMean with100{}, with1000{};
    double loadList = 0, bareRequest = 0, resize = 0;
    {
        TWorld world(100);
        with100 = measure("main", world.service.BaseUrl());
    }
    {
        TWorld world(1000);
        with1000 = measure("main", world.service.BaseUrl());
        TfrmMain main(nullptr, *world.store, *world.api);
        main.show();
        loadList = MeanMs(10, [&] {
            main.LoadList();
            QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        });
        const std::string url = world.service.BaseUrl() + "/api/v1/tasks";
        const std::string token = world.store->ActiveAccount().Token;
        bareRequest = MeanMs(10, [&] { HttpRequest("GET", url, token, ""); });
        int width = 460;
        resize = MeanMs(200, [&] {
            width = width == 460 ? 461 : 460;
            main.resize(width, 720);
        });
        std::printf("\nStart-up with 1,000 items, step by step (one run):\n");
        std::fflush(stdout);
        Spawn(self, "trace", world.service.BaseUrl());
    }
    const std::string reply = Bench::OpenListReply(1000);
    const double parse =
        MeanMs(20, [&] { benchmark::DoNotOptimize(nlohmann::json::parse(reply)); });
    const double decode = MeanMs(20, [&] {
        const TJson json = TJson::parse(reply);
        benchmark::DoNotOptimize(ParseTodoItems(JsonArray(&json, "tasks")));
    });

    std::printf("\nSeparate processes, offscreen, mean of %d runs:\n", kRuns);
    std::printf("  %-46s %8.1f ms  peak %6.1f MB\n", "bare Qt window, first paint", bare.Ms,
                bare.PeakKb / 1024.0);
    std::printf("  %-46s %8.1f ms  peak %6.1f MB\n", "main window, 100 items, first paint",
                with100.Ms, with100.PeakKb / 1024.0);
    std::printf("  %-46s %8.1f ms  peak %6.1f MB\n", "main window, 1,000 items, first paint",
                with1000.Ms, with1000.PeakKb / 1024.0);

    std::printf("\n  %-56s %10s %10s\n", "figure", "measured", "goal");
    auto row = [](const char* what, double value, const char* unit, const char* goal) {
        std::printf("  %-56s %8.2f%-2s %10s\n", what, value, unit, goal);
    };
    row("start to first painted list, 100 items / bare window", with100.Ms / bare.Ms, "x",
        "<= 1.3x");
    row("start to first painted list, 1,000 items / bare window", with1000.Ms / bare.Ms, "x",
        "<= 2x");
    row("peak memory with 1,000 items / bare window", double(with1000.PeakKb) / double(bare.PeakKb),
        "x", "<= 1.3x");
    row("one resize step with 1,000 items", resize, "ms", "<= 8 ms");
    row("LoadList of 1,000 items less the bare request", loadList - bareRequest, "ms", "<= 30 ms");
    row("decode of a 1,000-item reply / bare json::parse", decode / parse, "x", "<= 1.2x");
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc >= 3 && std::string(argv[1]) == "--child") return Child(argv[2], argc, argv);
    {
        QApplication app(argc, argv);
        InstallFontSubstitutes();
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        Processes(argv[0]);
    }
    return 0;
}
