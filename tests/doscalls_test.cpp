// Kernel services: argument checks of DosBeep, and that both calls hand the work to the host.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "host/host.h"
#include "pm.h"

namespace {

using pm::host::Host;

// The tests install a host that keeps a record, call DosBeep and DosSleep as a program would, and
// then compare what reached the host with what was asked for. The fixture owns the two records and
// the host writes to them through pointers, so they can still be read after the host has been
// given away. Each test compares the return code as well as the recorded calls, because a refused
// call must leave no trace at the host.
struct Tone {
    uint32_t frequency_hz;
    uint32_t duration_ms;
    // Lets EXPECT_EQ compare whole vectors of tones, so order and number are checked along with
    // the values.
    bool operator==(const Tone&) const = default;
};

// A host that only records the tones and pauses asked of it.
class RecordingHost : public Host {
public:
    std::vector<Tone>* tones;
    std::vector<uint64_t>* sleeps;
    // Takes references but stores their addresses: the vectors stay the caller's and must outlive
    // the use of this host.
    RecordingHost(std::vector<Tone>& t, std::vector<uint64_t>& s) : tones(&t), sleeps(&s) {}

    bool open(std::string&) override { return true; }
    void close() override {}
    void desktop_size(int& width, int& height) override { width = 640, height = 480; }
    pm::host::HostWindowId create_window(const pm::host::WindowDesc&) override { return 1; }
    void destroy_window(pm::host::HostWindowId) override {}
    void show_window(pm::host::HostWindowId, bool) override {}
    void set_title(pm::host::HostWindowId, const std::string&) override {}
    void set_icon(pm::host::HostWindowId, const pm::gfx::Image&) override {}
    void move_resize(pm::host::HostWindowId, int, int, int, int) override {}
    void minimize(pm::host::HostWindowId) override {}
    void maximize(pm::host::HostWindowId) override {}
    void restore(pm::host::HostWindowId) override {}
    void raise(pm::host::HostWindowId) override {}
    void present(pm::host::HostWindowId, const pm::gfx::Framebuffer&, const pm::gfx::Rect&) override {}
    void capture_mouse(pm::host::HostWindowId, bool) override {}
    bool poll_event(pm::host::Event&) override { return false; }
    void wait(int) override {}
    uint64_t now_us() override { return 0; }
    void sleep_us(uint64_t microseconds) override { sleeps->push_back(microseconds); }
    pm::host::ToneResult play_tone(uint32_t frequency_hz, uint32_t duration_ms) override {
        tones->push_back({frequency_hz, duration_ms});
        return pm::host::ToneResult::Played;
    }
};

class DosCalls : public ::testing::Test {
protected:
    // Runs before each test on a new fixture, so both records start empty.
    void SetUp() override { pm::host::install(std::make_unique<RecordingHost>(tones, sleeps)); }
    std::vector<Tone> tones;
    std::vector<uint64_t> sleeps;
};

TEST_F(DosCalls, BeepChecksItsFrequencyAndPlaysTheRest) {
    struct Case {
        ULONG frequency;
        ULONG duration;
        APIRET result;
        bool plays;
    };
    // The frequency is checked before the duration: 0 Hz for 0 ms is an error, while 440 Hz for 0
    // ms succeeds without a tone. The accepted range is tested at both ends, 1 and 32767.
    const Case cases[] = {
        {0, 10, ERROR_INVALID_FREQUENCY, false},
        {1, 10, NO_ERROR, true},
        {10, 10, NO_ERROR, true},  // the sweep's first tone
        {3000, 100, NO_ERROR, true},
        {32767, 10, NO_ERROR, true},
        {32768, 10, ERROR_INVALID_FREQUENCY, false},
        {0xFFFFFFFF, 10, ERROR_INVALID_FREQUENCY, false},
        {440, 0, NO_ERROR, false},  // nothing to hear
        {0, 0, ERROR_INVALID_FREQUENCY, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.frequency << " Hz, " << c.duration << " ms");
        // The cases share one fixture, so an earlier tone would otherwise count against this case.
        tones.clear();
        EXPECT_EQ(DosBeep(c.frequency, c.duration), c.result);
        const std::vector<Tone> expected = c.plays ? std::vector<Tone>{{c.frequency, c.duration}}
                                                   : std::vector<Tone>{};
        EXPECT_EQ(tones, expected);
    }
}

TEST_F(DosCalls, SleepHandsTheWholePauseToTheHost) {
    EXPECT_EQ(DosSleep(500), NO_ERROR);
    EXPECT_EQ(DosSleep(0), NO_ERROR);
    EXPECT_EQ(DosSleep(0xFFFFFFFF), NO_ERROR);
    // Milliseconds become microseconds, and a pause of 0 is handed on too. The longest gives
    // 4294967295000, which does not fit in 32 bits, so the product has to be formed in 64.
    EXPECT_EQ(sleeps, (std::vector<uint64_t>{500'000, 0, 0xFFFFFFFFull * 1000}));
    EXPECT_TRUE(tones.empty());
}

}  // namespace
