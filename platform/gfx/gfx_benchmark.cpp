// Costs of drawing: the fills and text that a pull-down menu is made of, and the decoders.
//
// A pull-down of about a dozen items, 160 x 200 pixels, must draw in well under a millisecond;
// BM_PullDown draws one in full, the others isolate its parts.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "gfx.h"

namespace {

using namespace pm::gfx;

std::unique_ptr<Font> system_font() {
    std::string error;
    auto font = Font::open_system(13, error);
    if (!font) std::abort();
    return font;
}

void BM_FillRect(benchmark::State& state) {
    Framebuffer framebuffer(640, 480);
    Painter painter(framebuffer);
    int side = int(state.range(0));
    for (auto _ : state) {
        painter.fill_rect({10, 10, side, side}, rgb(204, 204, 204));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * side * side);
}
BENCHMARK(BM_FillRect)->Arg(16)->Arg(200);

void BM_TextLine(benchmark::State& state) {
    auto font = system_font();
    Framebuffer framebuffer(640, 480);
    Painter painter(framebuffer);
    for (auto _ : state) {
        painter.mnemonic_text(*font, 10, 20, "~Send message", rgb(0, 0, 0));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_TextLine);

void BM_PullDown(benchmark::State& state) {
    auto font = system_font();
    Framebuffer framebuffer(640, 480);
    Painter painter(framebuffer);
    for (auto _ : state) {
        Painter menu = painter.sub({100, 30, 160, 200});
        menu.fill_rect({0, 0, 160, 200}, rgb(204, 204, 204));
        menu.bevel({0, 0, 160, 200}, Painter::Bevel::Raised, rgb(255, 255, 255), rgb(128, 128, 128), 2);
        for (int item = 0; item < 12; ++item) {
            int top = 4 + item * 16;
            if (item == 3) menu.fill_rect({2, top, 156, 16}, rgb(0, 0, 128));
            menu.mnemonic_text(*font, 8, top + 12, "Item ~81\x09*", rgb(0, 0, 0));
            if (item % 4 == 0) menu.arrow_right(145, top + 4, 7, rgb(0, 0, 0));
        }
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PullDown);

}  // namespace

BENCHMARK_MAIN();
