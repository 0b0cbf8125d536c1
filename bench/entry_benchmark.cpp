// What an entry field's operations cost as its text grows: setting the text, a key that moves
// the cursor across all of it (End, then Home), and typing a character with the cursor at the
// end; and a static text set and drawn. Each should grow no faster than the text: the fitted
// complexity is printed beside the times.
//
// On the headless host, with the field in a frame of the usual size, so no display is needed;
// the text is drawn too (WinUpdateWindow after each operation), as a user would see it.
#include <pm.h>

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "host/headless/headless_host.h"
#include "host/host.h"

namespace {

HAB anchor = NULLHANDLE;
HWND frame = NULLHANDLE;

HWND make_field(size_t limit) {
    HWND field = WinCreateWindow(frame, WC_ENTRYFIELD, "", WS_VISIBLE, 10, 10, 200, 24, frame, HWND_TOP, 7,
                                 nullptr, nullptr);
    WinSendMsg(field, EM_SETTEXTLIMIT, MPFROMSHORT(USHORT(limit)), nullptr);
    WinSetFocus(HWND_DESKTOP, field);
    return field;
}

void key(HWND field, USHORT vk) {
    WinSendMsg(field, WM_CHAR, MPFROMSH2CH(KC_VIRTUALKEY, 1, 0), MPFROM2SHORT(0, vk));
    WinUpdateWindow(field);
}

void EntrySetText(benchmark::State& state) {
    size_t length = size_t(state.range(0));
    HWND field = make_field(length);
    std::string text(length, 'W');
    for (auto _ : state) {
        text[0] = text[0] == 'W' ? 'M' : 'W';  // a change each time
        WinSetWindowText(field, text.c_str());
        WinUpdateWindow(field);
    }
    state.SetComplexityN(state.range(0));
    WinDestroyWindow(field);
}

void EntryEndAndHome(benchmark::State& state) {
    size_t length = size_t(state.range(0));
    HWND field = make_field(length);
    WinSetWindowText(field, std::string(length, 'W').c_str());
    for (auto _ : state) {
        key(field, VK_END);
        key(field, VK_HOME);
    }
    state.SetComplexityN(state.range(0));
    WinDestroyWindow(field);
}

void EntryTypeAtTheEnd(benchmark::State& state) {
    size_t length = size_t(state.range(0));
    HWND field = make_field(length + 1);
    std::string text(length, 'W');
    WinSetWindowText(field, text.c_str());
    for (auto _ : state) {
        key(field, VK_END);
        WinSendMsg(field, WM_CHAR, MPFROMSH2CH(KC_CHAR, 1, 0), MPFROM2SHORT('x', 0));
        WinUpdateWindow(field);
        key(field, VK_BACKSPACE);
    }
    state.SetComplexityN(state.range(0));
    WinDestroyWindow(field);
}

// A static text of words on one line, set and drawn.
void StaticSetText(benchmark::State& state) {
    size_t length = size_t(state.range(0));
    HWND text = WinCreateWindow(frame, WC_STATIC, "", WS_VISIBLE | SS_TEXT, 10, 40, 200, 24, frame, HWND_TOP,
                                8, nullptr, nullptr);
    std::string words;
    while (words.size() < length) words += "word ";
    words.resize(length);
    for (auto _ : state) {
        words[0] = words[0] == 'w' ? 'W' : 'w';
        WinSetWindowText(text, words.c_str());
        WinUpdateWindow(text);
    }
    state.SetComplexityN(state.range(0));
    WinDestroyWindow(text);
}

BENCHMARK(StaticSetText)->RangeMultiplier(4)->Range(512, 65536)->Complexity();
BENCHMARK(EntrySetText)->RangeMultiplier(4)->Range(512, 32767)->Complexity();
BENCHMARK(EntryEndAndHome)->RangeMultiplier(4)->Range(512, 32767)->Complexity();
BENCHMARK(EntryTypeAtTheEnd)->RangeMultiplier(4)->Range(512, 32766)->Complexity();

}  // namespace

int main(int argc, char** argv) {
    pm::host::install(std::make_unique<pm::host::HeadlessHost>(1024, 768));
    anchor = WinInitialize(0);
    WinCreateMsgQueue(anchor, 0);
    ULONG flags = FCF_TITLEBAR | FCF_SIZEBORDER;
    frame = WinCreateStdWindow(HWND_DESKTOP, WS_VISIBLE, &flags, nullptr, "Entry", 0, NULLHANDLE, 0, nullptr);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    WinDestroyWindow(frame);
    WinTerminate(anchor);
    return 0;
}
