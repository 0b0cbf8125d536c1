// Nothing seen runs ahead of what is heard, on a host whose DosBeep returns before its tone
// ends (as the SDL host's and the page's do, so that the next tone is queued in time): a
// window shown, a title set or a frame presented after a tone comes once the tone has been
// heard to its end, and a pause after a tone counts from that end. The window system keeps
// this itself, whatever the host does with the calls.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "window_fixture.h"

namespace pm::test {
namespace {

// The headless desktop with tones that return kLead before their end, in virtual time. What
// it is asked to show is noted with the time it was asked.
class EarlyToneHost : public host::HeadlessHost {
public:
    static constexpr uint64_t kLead = 100'000;

    struct Seen {
        std::string what;
        uint64_t time_us;
    };
    std::vector<Seen> seen;

    host::ToneResult play_tone(uint32_t, uint32_t duration_ms) override {
        const uint64_t now = now_us();
        heard_end_ = std::max(heard_end_, now) + uint64_t{duration_ms} * 1000;
        if (heard_end_ > now + kLead) HeadlessHost::sleep_us(heard_end_ - kLead - now);
        return host::ToneResult::Played;
    }
    uint64_t wait_until_heard() override {
        const uint64_t now = now_us();
        if (heard_end_ <= now) return now;
        HeadlessHost::sleep_us(heard_end_ - now);
        return heard_end_;
    }
    void show_window(host::HostWindowId id, bool visible) override {
        if (visible) seen.push_back({"show", now_us()});
        HeadlessHost::show_window(id, visible);
    }
    void set_title(host::HostWindowId id, const std::string& title) override {
        seen.push_back({"title " + title, now_us()});
        HeadlessHost::set_title(id, title);
    }
    void present(host::HostWindowId id, const gfx::Framebuffer& pixels, const gfx::Rect& changed) override {
        seen.push_back({"present", now_us()});
        HeadlessHost::present(id, pixels, changed);
    }

private:
    uint64_t heard_end_ = 0;
};

class HeardBeforeSeen : public ::testing::Test {
protected:
    void SetUp() override {
        auto owned = std::make_unique<EarlyToneHost>();
        desktop = owned.get();
        host::install(std::move(owned));
        hab = WinInitialize(0);
        ASSERT_NE(hab, NULLHANDLE);
        hmq = WinCreateMsgQueue(hab, 0);
        ASSERT_NE(hmq, NULLHANDLE);
        ULONG flags = FCF_TITLEBAR | FCF_SYSMENU | FCF_BORDER;
        frame = WinCreateStdWindow(HWND_DESKTOP, 0, &flags, nullptr, "Before", 0, NULLHANDLE, 0, &client);
        ASSERT_NE(frame, NULLHANDLE);
        WinSetWindowPos(frame, HWND_TOP, 20, 20, 240, 160, SWP_MOVE | SWP_SIZE);
    }
    void TearDown() override {
        if (hmq) WinDestroyMsgQueue(hmq);
        if (hab) WinTerminate(hab);
    }

    EarlyToneHost* desktop = nullptr;
    HAB hab = NULLHANDLE;
    HMQ hmq = NULLHANDLE;
    HWND frame = NULLHANDLE, client = NULLHANDLE;
};

TEST_F(HeardBeforeSeen, WhatIsShownAfterAToneComesOnceTheToneHasEnded) {
    struct Case {
        const char* name;
        const char* expected;  // one of what the host is asked to show
        std::function<void()> action;
    };
    // In this order: the frame is shown first, then retitled, then repainted.
    const Case cases[] = {
        {"a window shown", "show", [&] { WinShowWindow(frame, TRUE); }},
        {"a title set", "title After", [&] { WinSetWindowText(frame, "After"); }},
        {"a window repainted", "present",
         [&] {
             WinInvalidateRect(client, nullptr, FALSE);
             WinUpdateWindow(frame);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        desktop->seen.clear();
        const uint64_t tone_end = desktop->now_us() + 300'000;
        DosBeep(440, 300);
        ASSERT_LT(desktop->now_us(), tone_end) << "the tone returns before its end";
        c.action();
        ASSERT_TRUE(std::any_of(desktop->seen.begin(), desktop->seen.end(),
                                [&](const EarlyToneHost::Seen& seen) { return seen.what == c.expected; }));
        for (const EarlyToneHost::Seen& seen : desktop->seen) EXPECT_GE(seen.time_us, tone_end) << seen.what;
    }
}

TEST_F(HeardBeforeSeen, APauseAfterAToneCountsFromTheTonesEnd) {
    struct Case {
        ULONG tone_ms;  // 0: no tone before the pause
        ULONG pause_ms;
        uint64_t ends_after_us;
    };
    const Case cases[] = {
        {300, 500, 800'000},
        {300, 0, 300'000},
        {50, 500, 550'000},  // the whole tone within the lead
        {0, 500, 500'000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.tone_ms << " ms tone, " << c.pause_ms << " ms pause");
        const uint64_t start = desktop->now_us();
        if (c.tone_ms) DosBeep(440, c.tone_ms);
        DosSleep(c.pause_ms);
        EXPECT_EQ(desktop->now_us() - start, c.ends_after_us);
    }
}

}  // namespace
}  // namespace pm::test
