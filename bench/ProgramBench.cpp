// The program's own costs: LoadList with 10, 100 and 1,000 items, resizing and
// scrolling long lists, and, as separate processes, the time from start to the
// first painted main window and its peak memory with 100, 1,000 and 10,000 items,
// next to two floors: a bare Qt window, and one that shows text in the same fonts.
#include "Application.h"
#include "LocalService.h"
#include "MainForm.h"
#include "Replies.h"
#include "TestServer.h"
#include "Theme.h"

#include <QApplication>
#include <QLabel>
#include <QPaintEvent>
#include <QScrollBar>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

using namespace Vorla;

namespace {

// Sets up a private world for one benchmark: a temporary home, a running local service, one user
// with `items` open items, and an account store signed in as that user. The environment variables
// are set first, before the store is made at the end of the constructor.
struct TWorld {
    Test::TTempDir home;
    Test::TRunningService service{false};
    std::unique_ptr<TVorlaApi> api;
    std::unique_ptr<TAccountStore> store;

    explicit TWorld(int items) {
        setenv("APPDATA", home.Path().c_str(), 1);
        setenv("XDG_DATA_HOME", home.Path().c_str(), 1);
        // Points the session bus at a socket path that does not exist, so the process cannot reach
        // the desktop's real session bus.
        setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
        const int64_t id =
            service.Service().AddUser("b@example.org", "B", "List", "pro", "pw", true);
        // Items vary by index. Every 7th is urgent (0, 7, 14…) and every 5th has a note. Every 3rd
        // gets a due time of i-50 hours after the test clock, so i=0 is due 50 hours before it and
        // i=99 is due 49 hours after it; the list mixes past and future due times.
        for (int i = 0; i < items; ++i) {
            Service::TNewItem item;
            item.Title = "Item number " + std::to_string(i);
            item.Urgent = i % 7 == 0;
            if (i % 3 == 0) item.Due = Test::kTestClock + 3600 * (i - 50);
            if (i % 5 == 0) item.Notes = "a note";
            service.Service().AddItem(id, item);
        }
        // The api and store are made only after all items exist. The store keeps the token and
        // user from a password sign-in against this service.
        api = std::make_unique<TVorlaApi>(service.BaseUrl());
        store = std::make_unique<TAccountStore>();
        TApiUser user;
        store->AddOrReplace(api->PasswordSignIn("b@example.org", "pw", user), user);
    }
};

// Each iteration reloads the list in the same window. The items-processed figure is iterations
// times items, so 5 iterations of 1000 give 5000 and the report shows a per-item rate.
void LoadList(benchmark::State& state) {
    TWorld world(static_cast<int>(state.range(0)));
    TfrmMain main(nullptr, *world.store, *world.api);
    for (auto _ : state) {
        main.LoadList();
        // Flushes deleteLater requests, so widgets discarded by the reload are freed inside the
        // timed iteration instead of piling up until the end.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(LoadList)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

// The same request as LoadList's, done bare: one HTTP exchange, nothing decoded or shown.
void BareRequest(benchmark::State& state) {
    // Measures the floor under LoadList: the same authenticated GET with the same token, so the
    // gap between the two is the client's own decoding and building.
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
    // Keeps the card pointers from before the resizes. The check after the loop fails the run if
    // resizing rebuilt the cards instead of laying them out again.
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
    // Lets every event through (returns false) but, on the first paint, queues an exit with a zero
    // timer. The loop therefore quits only after the paint in progress has finished, and exec
    // returns 0.
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) QTimer::singleShot(0, [] { QApplication::exit(0); });
        return false;
    }
};

// Declared ahead because Child, defined before it, calls it.
int ChildRun(const std::string& mode, int argc, char** argv);

// Where the start-up time goes: each step's end, in ms since the process started.
int Trace(int argc, char** argv) {
    // t0 is taken before the QApplication exists, so the first mark includes its construction.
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
    // argv[3] is the service URL that Spawn passes: argv holds self, "--child", mode, url and the
    // peak file, in that order.
    TVorlaApi api(argv[3]);
    // The local service's own part (its SQL and JSON, and the transfer), apart from ours.
    HttpRequest("GET", std::string(argv[3]) + "/api/v1/tasks", store.ActiveAccount().Token, "");
    mark("the service's reply alone, not read");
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
    // Returns once TFirstPaint has ended the loop after the first paint, so the last mark is
    // start-to-first-paint.
    QApplication::exec();
    mark("first paint");
    return 0;
}

// The process's own peak resident size (kB), read inside it: what the parent would
// see through wait4 includes the parent's peak at the fork.
long PeakKb() {
    // A VmHWM line reads like "VmHWM:    12345 kB". std::stol skips the spaces after the
    // 6-character prefix and stops at " kB". The result is 0 when no such line is found.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}

// Whatever the mode, the child writes its peak to the file named by argv[4] after the run ends;
// Spawn reads that file.
int Child(const std::string& mode, int argc, char** argv) {
    const int code = ChildRun(mode, argc, argv);
    std::ofstream(argv[4]) << PeakKb() << "\n";
    return code;
}

// "trace" prints step times, "bare" and "text" are the two floors, and any other mode ("main" in
// Processes) is the real program's start.
int ChildRun(const std::string& mode, int argc, char** argv) {
    if (mode == "trace") return Trace(argc, argv);
    QApplication app(argc, argv);
    TFirstPaint watch;
    // Empty widget at 460 by 720, the size used for the main window elsewhere in this file, so the
    // floor paints the same area.
    if (mode == "bare") {
        QWidget w;
        w.resize(460, 720);
        w.installEventFilter(&watch);
        w.show();
        return QApplication::exec();
    }
    if (mode == "text") {
        // The text floor: a bare window with the list's fonts, painted once.
        InstallFontSubstitutes();
        QWidget w;
        w.resize(460, 720);
        QLabel title("Home & garden", &w);
        title.setGeometry(16, 14, 300, 26);
        SetHeadingFont(&title, 17);
        QLabel line("Water the plants, fix the gate and call the dentist", &w);
        line.setGeometry(16, 60, 420, 20);
        SetBodyFont(&line, 10, false);
        w.installEventFilter(&watch);
        w.show();
        return QApplication::exec();
    }
    // The child inherits the environment the parent's TWorld set, including the temporary home,
    // and gets the service URL in argv[3].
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

// Times one whole child process, from fork to reap: exec, Qt start-up, first paint and exit. If
// exec fails the child leaves with _exit(127) and never runs the parent's code or destructors; the
// peak then stays 0 because no file was written.
TRun Spawn(const char* self, const std::string& mode, const std::string& url) {
    const Test::TTempDir dir;
    const std::string peakFile = dir.Path() + "/peak";
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        execl(self, self, "--child", mode.c_str(), url.c_str(), peakFile.c_str(), nullptr);
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    const double s =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    long peak = 0;
    std::ifstream(peakFile) >> peak;
    return {s, peak};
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
    // Spawns kRuns children and returns their mean time in ms and their largest peak. Ten runs
    // totalling 2.5 s give 250 ms.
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
    // The two floors are measured first, with no service running.
    const TMean bare = measure("bare", "");
    const TMean text = measure("text", "");
    TMean with100{}, with1000{}, with10000{};
    double loadList = 0, bareRequest = 0, resize = 0, scroll = 0;
    {
        TWorld world(100);
        with100 = measure("main", world.service.BaseUrl());
    }
    {
        TWorld world(1000);
        with1000 = measure("main", world.service.BaseUrl());
        // A window made in this process gives the in-process timings for this size once the child
        // runs are done.
        TfrmMain main(nullptr, *world.store, *world.api);
        main.show();
        loadList = MeanMs(10, [&] {
            main.LoadList();
            QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        });
        const std::string url = world.service.BaseUrl() + "/api/v1/tasks";
        const std::string token = world.store->ActiveAccount().Token;
        // Subtracted from loadList in the table below, leaving LoadList's cost beyond the network
        // exchange.
        bareRequest = MeanMs(10, [&] { HttpRequest("GET", url, token, ""); });
        int width = 460;
        resize = MeanMs(200, [&] {
            width = width == 460 ? 461 : 460;
            main.resize(width, 720);
        });
        std::printf("\nStart-up with 1,000 items, step by step (one run):\n");
        // Flushing before the fork makes the heading appear ahead of the child's own lines on a
        // buffered stdout.
        std::fflush(stdout);
        Spawn(self, "trace", world.service.BaseUrl());
    }
    {
        TWorld world(10000);
        with10000 = measure("main", world.service.BaseUrl());
        std::printf("\nStart-up with 10,000 items, step by step (one run):\n");
        std::fflush(stdout);
        Spawn(self, "trace", world.service.BaseUrl());
        // One page down through the middle of the list: cards made and retired, and the
        // view painted.
        TfrmMain main(nullptr, *world.store, *world.api);
        main.LoadList();
        main.show();
        QScrollBar* bar = main.sbxCards->verticalScrollBar();
        // Starts a third of the way down, so the 100 page steps below begin in the middle of the
        // list rather than at its top.
        bar->setValue(bar->maximum() / 3);
        constexpr int kSteps = 100;
        scroll = MeanMs(kSteps, [&] {
            bar->setValue(bar->value() + bar->pageStep());
            // repaint paints at once, so each step's time includes the paint and not just the
            // scroll.
            main.sbxCards->viewport()->repaint();
            QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        });
    }
    const std::string reply = Bench::OpenListReply(1000);
    // Parse alone is the floor. Decode parses the same reply and then builds the items, so decode
    // / parse is the overhead of ParseTodoItems: 12 ms against 10 ms prints 1.20x.
    const double parse = MeanMs(20, [&] { benchmark::DoNotOptimize(TJson::parse(reply)); });
    const double decode = MeanMs(20, [&] {
        const TJson json = TJson::parse(reply);
        benchmark::DoNotOptimize(ParseTodoItems(JsonArray(&json, "tasks")));
    });

    std::printf("\nSeparate processes, offscreen, mean of %d runs (peak: the largest VmHWM):\n",
                kRuns);
    auto process = [](const char* what, const TMean& m) {
        std::printf("  %-46s %8.1f ms  peak %6.1f MB\n", what, m.Ms, m.PeakKb / 1024.0);
    };
    process("bare Qt window, first paint", bare);
    process("text floor: the same fonts, first paint", text);
    process("main window, 100 items, first paint", with100);
    process("main window, 1,000 items, first paint", with1000);
    process("main window, 10,000 items, first paint", with10000);

    std::printf("\n  %-56s %10s %10s %10s\n", "figure", "/ bare", "/ text", "goal");
    // Divides each figure by both floors. A 300 ms start with a 200 ms bare floor prints 1.50x.
    auto ratio = [&](const char* what, double value, double bareFloor, double textFloor,
                     const char* goal) {
        std::printf("  %-56s %9.2fx %9.2fx %10s\n", what, value / bareFloor, value / textFloor,
                    goal);
    };
    ratio("start to first painted list, 100 items", with100.Ms, bare.Ms, text.Ms, "<= 1.3x");
    ratio("start to first painted list, 1,000 items", with1000.Ms, bare.Ms, text.Ms, "<= 1.5x");
    ratio("start to first painted list, 10,000 items", with10000.Ms, bare.Ms, text.Ms, "<= 2x");
    // Memory at 1,000 items is shown for comparison only and has no goal.
    ratio("peak memory with 1,000 items", double(with1000.PeakKb), double(bare.PeakKb),
          double(text.PeakKb), "");
    ratio("peak memory with 10,000 items", double(with10000.PeakKb), double(bare.PeakKb),
          double(text.PeakKb), "<= 1.5x");
    std::printf("\n  %-56s %10s %10s\n", "figure", "measured", "goal");
    auto row = [](const char* what, double value, const char* unit, const char* goal) {
        std::printf("  %-56s %8.2f%-2s %10s\n", what, value, unit, goal);
    };
    row("one resize step with 1,000 items", resize, "ms", "<= 8 ms");
    row("one page down through 10,000 items, with the paint", scroll, "ms", "<= 8 ms");
    row("LoadList of 1,000 items less the bare request", loadList - bareRequest, "ms", "<= 30 ms");
    row("decode of a 1,000-item reply / TJson::parse alone", decode / parse, "x", "<= 1.2x");
}

} // namespace

// The platform is set before any QApplication exists, and children run this same main, so every
// process draws offscreen. A "--child" call runs one child mode and returns without running the
// benchmarks. The parent's QApplication is scoped so it is destroyed before main returns. argv[0]
// becomes the path the children are executed from.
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
