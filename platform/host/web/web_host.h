// The browser host: the window system inside a web page.
//
// Host windows are canvases on one desktop element of the page; input comes from the page's
// keyboard, mouse and touch events; tones are scheduled on the page's audio clock. The
// program runs on the page's one thread: where it blocks (waiting for input, DosSleep,
// DosBeep, the wait until a tone has been heard) the build's asynchronous unwinding
// hands the thread back to the browser until the wait is over, so an idle page runs nothing.
// The JavaScript half is web/host.js (its sound in web/host_sound.js); this half forwards,
// and hands over the pixels in the canvas's byte order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "host/host.h"

namespace pm::host {

class WebHost final : public Host {
public:
    bool open(std::string& error) override;
    void close() override;
    void desktop_size(int& width, int& height) override;
    double scale_factor() override;

    HostWindowId create_window(const WindowDesc& desc) override;
    void destroy_window(HostWindowId id) override;
    void show_window(HostWindowId id, bool visible) override;
    void set_title(HostWindowId id, const std::string& utf8_title) override;
    void set_icon(HostWindowId id, const gfx::Image& icon) override;
    void move_resize(HostWindowId id, int x, int y, int width, int height) override;
    void minimize(HostWindowId id) override;
    void maximize(HostWindowId id) override;
    void restore(HostWindowId id) override;
    void raise(HostWindowId id) override;
    void set_size_limits(HostWindowId id, bool resizable, int min_width, int min_height) override;
    void present(HostWindowId id, const gfx::Framebuffer& pixels, const gfx::Rect& changed) override;
    void capture_mouse(HostWindowId id, bool capture) override;

    bool poll_event(Event& event) override;
    void wait(int wake_fd) override;
    void wait_until(int wake_fd, uint64_t deadline_us) override;

    uint64_t now_us() override;
    uint64_t heard_us() override;
    uint64_t wait_until_heard() override;
    void sleep_us(uint64_t microseconds) override;
    ToneResult play_tone(uint32_t frequency_hz, uint32_t duration_ms) override;

    // Who handles what the page asks of the program (a message sent or posted by hand): it
    // comes among the input, and poll_event hands it over on the program's thread. The fields
    // are the page's (web/host.js, request()).
    using RequestHandler = void (*)(const int32_t* fields);
    static void set_request_handler(RequestHandler handler);

private:
    bool open_ = false;
    bool played_ = false;  // a tone has been played
    HostWindowId next_id_ = 1;
    // The changed area of the last present, in the canvas's byte order (R, G, B, A): the page
    // hands these bytes to the canvas as they are. Left uninitialised when it grows, as every
    // word is written before the page reads it (zeroing it first took 2 ms of the first frame).
    std::unique_ptr<uint32_t[]> canvas_pixels_;
    size_t canvas_capacity_ = 0;
};

}  // namespace pm::host
