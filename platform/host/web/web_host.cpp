// The browser host; see web_host.h. Every call goes to `Module.tamselHost` (web/host.js).
#include "host/web/web_host.h"

#include <emscripten.h>

#include <cstdio>
#include <memory>

#include "gfx/gfx.h"

namespace {

// clang-format off
EM_JS(int, js_open, (), { return Module.tamselHost.open() ? 1 : 0; });
EM_JS(int, js_desktop_width, (), { return Module.tamselHost.desktopWidth(); });
EM_JS(int, js_desktop_height, (), { return Module.tamselHost.desktopHeight(); });
EM_JS(double, js_scale, (), { return Module.tamselHost.scale(); });
EM_JS(void, js_create, (int id, int x, int y, int w, int h, int popup, int taskbar, const char* title), {
    Module.tamselHost.createWindow(id, x, y, w, h, popup != 0, taskbar != 0, UTF8ToString(title));
});
EM_JS(void, js_destroy, (int id), { Module.tamselHost.destroyWindow(id); });
EM_JS(void, js_show, (int id, int visible), { Module.tamselHost.showWindow(id, visible != 0); });
EM_JS(void, js_title, (int id, const char* title), { Module.tamselHost.setTitle(id, UTF8ToString(title)); });
EM_JS(void, js_icon, (int id, const void* pixels, int w, int h), { Module.tamselHost.setIcon(id, pixels, w, h); });
EM_JS(void, js_move, (int id, int x, int y, int w, int h), { Module.tamselHost.moveResize(id, x, y, w, h); });
EM_JS(void, js_minimize, (int id), { Module.tamselHost.minimize(id); });
EM_JS(void, js_restore, (int id), { Module.tamselHost.restore(id); });
EM_JS(void, js_raise, (int id), { Module.tamselHost.raise(id); });
EM_JS(void, js_resizable, (int id, int resizable, int w, int h), { Module.tamselHost.setSizeLimits(id, resizable != 0, w, h); });
EM_JS(void, js_present, (int id, const void* rgba, int w, int h, int x, int y, int cw, int ch), {
    Module.tamselHost.present(id, rgba, w, h, x, y, cw, ch);
});
EM_JS(void, js_capture, (int id, int on), { Module.tamselHost.captureMouse(id, on != 0); });
EM_JS(int, js_next_event, (int* out), { return Module.tamselHost.nextEvent(out) ? 1 : 0; });
EM_ASYNC_JS(double, js_tone, (int frequency, int ms), { return await Module.tamselHost.playTone(frequency, ms); });
EM_JS(double, js_sound_end, (), { return Module.tamselHost.soundEnd(); });
EM_JS(double, js_now, (), { return performance.now(); });
EM_JS(double, js_heard, (), { return Module.tamselHost.heardNow(); });
EM_JS(void, js_closed, (), { Module.tamselHost.close(); });
EM_ASYNC_JS(void, js_wait_event, (), { await Module.tamselHost.waitForEvent(); });
EM_ASYNC_JS(void, js_wait_event_until, (double when), { await Module.tamselHost.waitForEvent(when); });
EM_ASYNC_JS(void, js_sleep_until, (double when), { await Module.tamselHost.sleepUntil(when); });
// clang-format on

}  // namespace

namespace pm::host {

bool WebHost::open(std::string& error) {
    if (!open_ && !js_open()) {
        error = "this page has no desktop element to show the program in";
        return false;
    }
    open_ = true;
    return true;
}

void WebHost::close() {
    if (!open_) return;
    open_ = false;
    js_closed();
}

void WebHost::desktop_size(int& width, int& height) {
    width = js_desktop_width();
    height = js_desktop_height();
}

double WebHost::scale_factor() {
    return js_scale();
}

HostWindowId WebHost::create_window(const WindowDesc& desc) {
    HostWindowId id = next_id_++;
    js_create(int(id), desc.x, desc.y, desc.width, desc.height, desc.role == WindowRole::Popup,
              desc.taskbar == TaskbarEntry::Shown, desc.title.c_str());
    return id;
}

void WebHost::destroy_window(HostWindowId id) {
    js_destroy(int(id));
}

void WebHost::show_window(HostWindowId id, bool visible) {
    js_show(int(id), visible);
}

void WebHost::set_title(HostWindowId id, const std::string& utf8_title) {
    js_title(int(id), utf8_title.c_str());
}

void WebHost::set_icon(HostWindowId id, const gfx::Image& icon) {
    if (icon.width <= 0 || icon.height <= 0 || icon.pixels.size() != size_t(icon.width) * icon.height) return;
    js_icon(int(id), icon.pixels.data(), icon.width, icon.height);
}

void WebHost::move_resize(HostWindowId id, int x, int y, int width, int height) {
    js_move(int(id), x, y, width, height);
}

void WebHost::minimize(HostWindowId id) {
    js_minimize(int(id));
}
// The window system gives the window the desktop's size itself; there is no page manager to tell.
void WebHost::maximize(HostWindowId) {}
void WebHost::restore(HostWindowId id) {
    js_restore(int(id));
}
void WebHost::raise(HostWindowId id) {
    js_raise(int(id));
}

void WebHost::set_size_limits(HostWindowId id, bool resizable, int min_width, int min_height) {
    js_resizable(int(id), resizable, min_width, min_height);
}

void WebHost::present(HostWindowId id, const gfx::Framebuffer& pixels, const gfx::Rect& changed) {
    gfx::Rect area = changed.intersected({0, 0, pixels.width(), pixels.height()});
    if (area.empty()) return;
    // 0xAARRGGBB words (in memory B, G, R, A) become R, G, B, A, opaque. Done here, in compiled
    // code, rather than in the page's script, which runs it slowly the first times: the first
    // frame waits for it.
    size_t words = size_t(area.width) * size_t(area.height);
    if (words > canvas_capacity_) {
        canvas_pixels_.reset(new uint32_t[words]);
        canvas_capacity_ = words;
    }
    uint32_t* out = canvas_pixels_.get();
    for (int row = 0; row < area.height; ++row) {
        const uint32_t* in = pixels.data() + size_t(area.y + row) * size_t(pixels.width()) + size_t(area.x);
        for (int column = 0; column < area.width; ++column) {
            uint32_t p = in[column];
            *out++ = 0xFF000000u | ((p & 0xFFu) << 16) | (p & 0xFF00u) | ((p >> 16) & 0xFFu);
        }
    }
    js_present(int(id), canvas_pixels_.get(), pixels.width(), pixels.height(), area.x, area.y, area.width,
               area.height);
}

void WebHost::capture_mouse(HostWindowId id, bool capture) {
    js_capture(int(id), capture);
}

namespace {
WebHost::RequestHandler request_handler = nullptr;
constexpr int32_t kRequestEvent = 100;  // host.js: a request of the page, not input
}  // namespace

void WebHost::set_request_handler(RequestHandler handler) {
    request_handler = handler;
}

bool WebHost::poll_event(Event& event) {
    int32_t fields[12] = {};
    for (;;) {
        if (!js_next_event(fields)) return false;
        if (fields[0] != kRequestEvent) break;
        if (request_handler) request_handler(fields + 1);
    }
    event = Event{};
    event.type = static_cast<EventType>(fields[0]);
    event.window = HostWindowId(fields[1]);
    event.key = static_cast<Key>(fields[2]);
    event.character = uint32_t(fields[3]);
    event.modifiers = uint8_t(fields[4]);
    event.button = fields[5];
    event.clicks = fields[6];
    event.x = fields[7];
    event.y = fields[8];
    event.width = fields[9];
    event.height = fields[10];
    event.time_us = now_us();
    return true;
}

// No other thread exists to post to us, so only the page's input can end the wait.
void WebHost::wait(int) {
    js_wait_event();
}
// Or the page's clock reaches the program's next timer (now_us is that clock's).
void WebHost::wait_until(int, uint64_t deadline_us) {
    js_wait_event_until(double(deadline_us) / 1000.0);
}

uint64_t WebHost::now_us() {
    return uint64_t(js_now() * 1000.0);
}

// DosBeep returns before its tone ends (play_tone): what is heard comes later than now. Before
// the first tone the two are the same (and the start-up's many trace records ask only the clock).
uint64_t WebHost::heard_us() {
    return uint64_t((played_ ? js_heard() : js_now()) * 1000.0);
}

void WebHost::sleep_us(uint64_t microseconds) {
    js_sleep_until(js_now() + double(microseconds) / 1000.0);
}

// The tone is scheduled on the audio clock right after the one before; the call returns a
// little before it ends (host_sound.js decides how much), so that the next tone is scheduled in
// time and consecutive tones join without a gap.
ToneResult WebHost::play_tone(uint32_t frequency_hz, uint32_t duration_ms) {
    played_ = true;
    double return_at = js_tone(int(frequency_hz), int(duration_ms));
    js_sleep_until(return_at);
    return ToneResult::Played;
}

// What follows the sound (a title, a picture) waits kHeardMarginMs past its end as the page
// reckons it: that reckoning of the audio clock moves by a fraction of a millisecond from one
// reading to the next, the page's clock counts whole milliseconds in some browsers (firefox),
// and the title must never come before the sound has ended. The end itself is what a pause
// counts from.
uint64_t WebHost::wait_until_heard() {
    constexpr double kHeardMarginMs = 2.0;
    const double end = js_sound_end();
    const double now = js_now();
    if (end <= now) return uint64_t(now * 1000.0);
    js_sleep_until(end + kHeardMarginMs);
    return uint64_t(end * 1000.0);
}

}  // namespace pm::host
