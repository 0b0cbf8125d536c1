// The SDL2 host: real windows on the user's desktop, real input, real sound.
//
// Every window is a borderless SDL window whose surface is a plain software framebuffer
// (framebuffer acceleration off: no GL is loaded, start-up is quick and memory small). Menus
// are popup-menu windows, so they can reach past their frame. Waiting for input watches the X
// connection and the caller's eventfd together, so an idle program sleeps in the kernel.
//
// For start-up measurements, TAMSEL_FIRST_FRAME_FD=N makes the first present of a shown window
// write the monotonic time (nanoseconds, as a decimal line) to descriptor N, once; with
// TAMSEL_EXIT_AFTER_FIRST_FRAME=1 as well the process then ends at once, so a launcher's wait4
// gives the peak memory of start-up alone. Unset, it costs one comparison per present.
#pragma once

#include <bitset>
#include <deque>
#include <map>
#include <memory>
#include <set>

#include "host/host.h"
#include "host/sdl/tone_device.h"

struct SDL_Window;
struct SDL_Surface;
union SDL_Event;

namespace pm::host {

class SdlHost final : public Host {
public:
    SdlHost() = default;
    ~SdlHost() override;

    bool open(std::string& error) override;
    void close() override;
    void desktop_size(int& width, int& height) override;
    double scale_factor() override;

    HostWindowId create_window(const WindowDesc& desc) override;
    void destroy_window(HostWindowId id) override;
    void show_window(HostWindowId id, bool visible) override;
    void set_title(HostWindowId id, const std::string& utf8_title) override;
    void set_icon(HostWindowId id, const gfx::Image& icon) override;
    void set_clipboard_text(const std::string& utf8) override;
    std::string clipboard_text() override;
    void move_resize(HostWindowId id, int x, int y, int width, int height) override;
    void minimize(HostWindowId id) override;
    void maximize(HostWindowId id) override;
    void restore(HostWindowId id) override;
    void raise(HostWindowId id) override;
    void set_size_limits(HostWindowId id, bool resizable, int min_width, int min_height) override;
    bool window_manager_decides(HostWindowId id) override;
    bool query_geometry(HostWindowId id, int& x, int& y, int& width, int& height) override;
    void present(HostWindowId id, const gfx::Framebuffer& pixels, const gfx::Rect& changed) override;
    void capture_mouse(HostWindowId id, bool capture) override;

    bool poll_event(Event& event) override;
    void wait(int wake_fd) override;
    void wait_until(int wake_fd, uint64_t deadline_us) override;

    uint64_t now_us() override;
    uint64_t wait_until_heard() override;
    void sleep_us(uint64_t microseconds) override;
    ToneResult play_tone(uint32_t frequency_hz, uint32_t duration_ms) override;

private:
    SDL_Window* find(HostWindowId id) const;
    int connection_fd();

    bool video_open_ = false;
    int x_fd_ = -1;
    void* display_ = nullptr;  // SDL's X connection (a Display*), known once a window exists
    int first_frame_fd_ = -1;  // where the first frame is reported, -1 when nobody asked
    bool popup_has_keyboard(HostWindowId id);
    void return_focus_from_popup(bool had_keyboard);
    void report_first_frame();
    static int filter_event(void* self, SDL_Event* event);
    bool keep_event(SDL_Event& e);
    void note_pointer_event(int x_type, unsigned long x_window, int x, int y);
    void place_pointer_event(SDL_Event& e) const;
    bool translate_window_event(const SDL_Event& e, Event& event);
    bool position_on_screen(HostWindowId id, int& x, int& y);

    std::map<HostWindowId, SDL_Window*> windows_;
    std::map<HostWindowId, WindowRole> roles_;
    // The SDL surface each window was last presented through: a new one (SDL makes one when
    // the window's size changes) holds nothing yet and takes the whole frame.
    std::map<HostWindowId, SDL_Surface*> presented_surfaces_;
    HostWindowId last_top_level_ = kNoHostWindow;  // the one the keyboard goes back to
    // Keys by X key code. `keys_pressed_` were pressed while one of our windows had the
    // keyboard (their presses were delivered); `keys_held_unseen_` were already down when the
    // keyboard came to us: their presses, repeats and releases are not the user's doing here.
    std::bitset<256> keys_pressed_;
    std::bitset<256> keys_held_unseen_;
    // The X key event SDL is turning into a key event right now: 0 when none (SDL makes key
    // events of its own on a focus change), else KeyPress or KeyRelease, with its key code.
    int raw_key_type_ = 0;
    unsigned raw_key_code_ = 0;
    bool raw_key_is_users_ = false;  // its press was seen, or it was pressed after we had the keyboard
    // The X pointer event SDL is turning into a mouse event right now (type 0 when none), and
    // our windows by their X window, so that the mouse event can carry the X server's own
    // window and position instead of SDL's reckoning of them.
    struct RawPointer {
        int type = 0;
        HostWindowId window = kNoHostWindow;
        int x = 0, y = 0;
    } raw_pointer_;
    std::map<unsigned long, HostWindowId> x_windows_;
    // The window manager's state of each top-level window as last reported (from WM_STATE and
    // _NET_WM_STATE), the windows whose state properties changed since, and the events
    // translated but not yet handed out: a new state goes out before the size that comes with
    // it, so that the window system keeps the size before a maximise as the one to restore.
    struct WmState {
        bool minimized = false;
        bool maximized = false;
        bool operator==(const WmState&) const = default;
    };
    std::map<HostWindowId, WmState> reported_states_;
    std::set<HostWindowId> states_changed_;
    std::deque<Event> pending_;
    void report_state(HostWindowId id);
    void report_changed_states();
    bool window_manager_running();
    void send_net_wm_state(HostWindowId id, bool add, const char* first, const char* second);
    ToneDevice tones_;
};

}  // namespace pm::host
