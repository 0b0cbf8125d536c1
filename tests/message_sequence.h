// The message recorder and the one format of expected message sequences for the window
// system's tests.
//
// A test records what the trace hook sees, picks the records it speaks about, and compares
// them with a table of steps, one step a row:
//
//     EXPECT_TRUE(sequence_matches(recorder.records(), {sent(WM_PING).at(1),
//                                                       sent(WM_PONG).at(2),
//                                                       def_window(WM_PONG).optional(),
//                                                       returned(WM_PONG).at(2),
//                                                       returned(WM_PING).at(1)}));
//
// A row says who saw the message: the window procedure (`sent`, `posted`, `dispatched`, and
// `returned` when it came back) or a default procedure (`def_window` for WinDefWindowProc,
// `def_dialog` for WinDefDlgProc); `call` is a program call the recorder notes (a resource
// loaded, a window destroyed). A row may be marked `optional()`: the comparison goes on with
// the next row when it is not there. `at(depth)` checks the nesting of sends, `to(hwnd)` the
// window, `with(mp1)` and `with(mp1, mp2)` the message's parameters; a row without them takes
// any.
//
// On a difference the whole of both sequences is printed side by side, with message names,
// the rows that differ marked "=>".
#pragma once

#include <gtest/gtest.h>
#include <pm.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <iomanip>
#include <mutex>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "pmwin/trace.h"

namespace pm::test {

// Everything the trace hook saw, in order, from construction to destruction.
class Recorder {
public:
    Recorder() { win::set_trace_hook(&Recorder::hook, this); }
    ~Recorder() { win::set_trace_hook(nullptr, nullptr); }
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;
    std::vector<win::TraceRecord> records() {
        std::lock_guard guard(lock_);
        return records_;
    }
    void clear() {
        std::lock_guard guard(lock_);
        records_.clear();
    }

private:
    static void hook(const win::TraceRecord& record, void* context) {
        auto* self = static_cast<Recorder*>(context);
        std::lock_guard guard(self->lock_);
        self->records_.push_back(record);
    }
    std::mutex lock_;
    std::vector<win::TraceRecord> records_;
};

// The records that `keep` accepts, in order.
inline std::vector<win::TraceRecord> records_where(const std::vector<win::TraceRecord>& records,
                                                   const std::function<bool(const win::TraceRecord&)>& keep) {
    std::vector<win::TraceRecord> kept;
    for (const auto& record : records)
        if (keep(record)) kept.push_back(record);
    return kept;
}

constexpr int kAnyDepth = -1000;

// One row of an expected sequence.
struct Step {
    win::TraceKind kind{};
    ULONG msg = 0;               // the message; for a call, the value it was made with
    const char* call = nullptr;  // a call's name
    int depth = kAnyDepth;       // nesting of sends; kAnyDepth: any
    bool is_optional = false;    // may be missing
    bool checks_mp1 = false, checks_mp2 = false;
    MPARAM mp1 = nullptr, mp2 = nullptr;
    HWND hwnd = NULLHANDLE;  // the window it reached; NULLHANDLE: any

    Step at(int nesting) const {
        Step step = *this;
        step.depth = nesting;
        return step;
    }
    Step with(MPARAM first) const {
        Step step = *this;
        step.checks_mp1 = true;
        step.mp1 = first;
        return step;
    }
    Step with(MPARAM first, MPARAM second) const {
        Step step = with(first);
        step.checks_mp2 = true;
        step.mp2 = second;
        return step;
    }
    Step to(HWND window) const {
        Step step = *this;
        step.hwnd = window;
        return step;
    }
    Step optional() const {
        Step step = *this;
        step.is_optional = true;
        return step;
    }
};

// Seen by the window procedure: entered for a sent, posted or other dispatched message, and
// its return.
inline Step sent(ULONG msg) {
    return {win::TraceKind::Sent, msg};
}
inline Step posted(ULONG msg) {
    return {win::TraceKind::Posted, msg};
}
inline Step dispatched(ULONG msg) {
    return {win::TraceKind::Dispatched, msg};
}
inline Step returned(ULONG msg) {
    return {win::TraceKind::Returned, msg};
}
// Seen by a default procedure: the procedure handed the message on.
inline Step def_window(ULONG msg) {
    return {win::TraceKind::DefWindow, msg};
}
inline Step def_dialog(ULONG msg) {
    return {win::TraceKind::DefDialog, msg};
}
// A call the recorder notes, with the value it was made with (a resource ID, or 0).
inline Step call(const char* name, ULONG value = 0) {
    return {win::TraceKind::Call, value, name};
}

inline const char* kind_name(win::TraceKind kind) {
    switch (kind) {
        case win::TraceKind::Sent: return "sent";
        case win::TraceKind::Posted: return "posted";
        case win::TraceKind::Dispatched: return "dispatched";
        case win::TraceKind::Returned: return "returned";
        case win::TraceKind::DefWindow: return "default window";
        case win::TraceKind::DefDialog: return "default dialog";
        case win::TraceKind::Call: return "call";
    }
    return "?";
}

namespace sequence_detail {

inline std::string describe(win::TraceKind kind, ULONG msg, const char* call, int depth, HWND hwnd,
                            bool shows_mp1, MPARAM mp1, bool shows_mp2, MPARAM mp2) {
    std::ostringstream text;
    if (depth != kAnyDepth) text << std::string(size_t(std::clamp(depth, 0, 20)) * 2, ' ');
    text << kind_name(kind) << ' ';
    if (kind == win::TraceKind::Call)
        text << (call ? call : "?") << ' ' << msg;
    else
        text << win::message_name(msg);
    if (shows_mp1) text << " (" << SHORT1FROMMP(mp1) << ", " << SHORT2FROMMP(mp1) << ')';
    if (shows_mp2) text << " (" << SHORT1FROMMP(mp2) << ", " << SHORT2FROMMP(mp2) << ')';
    if (hwnd) text << " to " << win::window_name(hwnd) << " 0x" << std::hex << hwnd << std::dec;
    if (depth != kAnyDepth) text << " @" << depth;
    return text.str();
}

inline bool matches(const Step& step, const win::TraceRecord& record, int depth_base) {
    if (step.kind != record.kind || step.msg != record.msg) return false;
    if (step.kind == win::TraceKind::Call &&
        (!record.call || !step.call || std::strcmp(step.call, record.call) != 0))
        return false;
    if (step.depth != kAnyDepth && step.depth != record.depth - depth_base) return false;
    if (step.hwnd && step.hwnd != record.hwnd) return false;
    return (!step.checks_mp1 || step.mp1 == record.mp1) && (!step.checks_mp2 || step.mp2 == record.mp2);
}

}  // namespace sequence_detail

// Whether `record` is what `step` expects, its depth counted from `depth_base`.
inline bool fits(const Step& step, const win::TraceRecord& record, int depth_base = 0) {
    return sequence_detail::matches(step, record, depth_base);
}

// Compares `actual` with `expected` row by row; optional rows may be missing. Depths are
// counted from `depth_base`. On a difference, the failure prints both sequences whole.
inline ::testing::AssertionResult sequence_matches(const std::vector<win::TraceRecord>& actual,
                                                   std::span<const Step> expected, int depth_base = 0) {
    using sequence_detail::describe;
    using sequence_detail::matches;
    const size_t rows = expected.size(), records = actual.size();
    // fits[i][j]: expected rows from i on match the records from j on exactly.
    std::vector<std::vector<char>> fits(rows + 1, std::vector<char>(records + 1, 0));
    fits[rows][records] = 1;
    for (size_t i = rows + 1; i-- > 0;)
        for (size_t j = records + 1; j-- > 0;) {
            if (i == rows) {
                fits[i][j] = j == records;
                continue;
            }
            bool fit = expected[i].is_optional && fits[i + 1][j];
            if (!fit && j < records && matches(expected[i], actual[j], depth_base)) fit = fits[i + 1][j + 1];
            fits[i][j] = fit;
        }
    if (fits[0][0]) return ::testing::AssertionSuccess();

    // Side by side: a row and a record that match share a line; an optional row that was not
    // seen stands alone; elsewhere the next row and the next record are put together, marked.
    auto want = [&](size_t i) {
        const Step& s = expected[i];
        return describe(s.kind, s.msg, s.call, s.depth, s.hwnd, s.checks_mp1, s.mp1, s.checks_mp2, s.mp2) +
               (s.is_optional ? " (optional)" : "");
    };
    auto got = [&](size_t j, const Step* as) {
        const win::TraceRecord& r = actual[j];
        bool shows_mp1 = as && as->checks_mp1, shows_mp2 = as && as->checks_mp2;
        return describe(r.kind, r.msg, r.call, r.depth - depth_base, as && as->hwnd ? r.hwnd : NULLHANDLE,
                        shows_mp1, r.mp1, shows_mp2, r.mp2);
    };
    std::ostringstream table;
    auto line = [&table](bool differs, const std::string& left, const std::string& right) {
        table << (differs ? "=> " : "   ") << std::left << std::setw(44) << left << ' ' << right << '\n';
    };
    size_t i = 0, j = 0;
    while (i < rows || j < records) {
        if (i < rows && j < records && matches(expected[i], actual[j], depth_base)) {
            line(false, want(i), got(j, &expected[i]));
            ++i, ++j;
        } else if (i < rows && expected[i].is_optional) {
            line(false, want(i), "-");
            ++i;
        } else {
            line(true, i < rows ? want(i) : "-",
                 j < records ? got(j, i < rows ? &expected[i] : nullptr) : "-");
            if (i < rows) ++i;
            if (j < records) ++j;
        }
    }
    std::ostringstream heading;
    heading << "the message sequence differs\n   " << std::left << std::setw(44) << "expected"
            << " actual\n";
    return ::testing::AssertionFailure() << heading.str() << table.str();
}

inline ::testing::AssertionResult sequence_matches(const std::vector<win::TraceRecord>& actual,
                                                   std::initializer_list<Step> expected, int depth_base = 0) {
    return sequence_matches(actual, std::span<const Step>(expected.begin(), expected.size()), depth_base);
}

}  // namespace pm::test
