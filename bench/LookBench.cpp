// Painting one card of each kind, and HeightFor over 10,000 items.
#include "ItemCard.h"
#include "Samples.h"
#include "Theme.h"

#include <QApplication>
#include <QImage>
#include <benchmark/benchmark.h>

using namespace Vorla;

namespace {

// Each index from 0 to 9 selects one gallery entry, whose name becomes the label. The card is 424
// wide and as tall as HeightFor gives, the target image matches that size, and only render is
// timed.
void PaintCard(benchmark::State& state) {
    const auto gallery = Test::CardGallery();
    const auto& [name, item] = gallery[static_cast<size_t>(state.range(0))];
    state.SetLabel(name);
    Test::TNullHost host;
    TItemCard card(nullptr, &host, item);
    card.resize(424, TItemCard::HeightFor(item));
    QImage target(card.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state)
        card.render(&target);
}
BENCHMARK(PaintCard)->DenseRange(0, 9)->Unit(benchmark::kMicrosecond);

// The 10,000 items cycle through the gallery. The heights are summed into a value passed to
// DoNotOptimize, so no call can be dropped.
void HeightFor10000(benchmark::State& state) {
    std::vector<TTodoItem> items;
    const auto gallery = Test::CardGallery();
    for (int i = 0; i < 10000; ++i)
        items.push_back(gallery[static_cast<size_t>(i) % gallery.size()].second);
    for (auto _ : state) {
        int total = 0;
        for (const auto& i : items)
            total += TItemCard::HeightFor(i);
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(HeightFor10000)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    // This must be set before QApplication is built, since that is when the platform is chosen.
    // Offscreen lets the benchmarks run without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    InstallFontSubstitutes();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
