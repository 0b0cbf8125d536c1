// Chooses the host of this process: TAMSEL_HOST=headless picks the headless desktop, anything
// else (or nothing) the SDL2 host.
#include "host/host.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "host/headless/headless_host.h"
#include "host/precise_clock.h"
#include "host/sdl/sdl_host.h"

namespace pm::host {
namespace {

// Holds the process's single host in a function-local static, built on first use. instance() fills
// it lazily and install() overwrites it, both under the `creation` mutex; slot() takes no lock
// itself, so call it only with that mutex held. When no headless host can be made, a FailedHost
// takes its place and hands the reason to whoever calls open().
std::unique_ptr<Host>& slot() {
    static std::unique_ptr<Host> host;
    return host;
}
std::mutex creation;

// A host that failed to start: every window operation is refused, time still passes.
class FailedHost final : public Host {
public:
    explicit FailedHost(std::string reason) : reason_(std::move(reason)) {}
    bool open(std::string& error) override {
        error = reason_;
        return false;
    }
    void close() override {}
    void desktop_size(int& width, int& height) override { width = 1024, height = 768; }
    HostWindowId create_window(const WindowDesc&) override { return kNoHostWindow; }
    void destroy_window(HostWindowId) override {}
    void show_window(HostWindowId, bool) override {}
    void set_title(HostWindowId, const std::string&) override {}
    void set_icon(HostWindowId, const gfx::Image&) override {}
    void move_resize(HostWindowId, int, int, int, int) override {}
    void minimize(HostWindowId) override {}
    void maximize(HostWindowId) override {}
    void restore(HostWindowId) override {}
    void raise(HostWindowId) override {}
    void present(HostWindowId, const gfx::Framebuffer&, const gfx::Rect&) override {}
    void capture_mouse(HostWindowId, bool) override {}
    bool poll_event(Event&) override { return false; }
    void wait(int) override {}
    uint64_t now_us() override { return monotonic_us(); }
    void sleep_us(uint64_t us) override { sleep_for_us(us); }
    ToneResult play_tone(uint32_t, uint32_t ms) override {
        // Sleeps the tone's full length, so 250 ms becomes 250000 us. Widening first matters: in
        // 32 bits the product would wrap above 4294967 ms.
        sleep_for_us(uint64_t(ms) * 1000);
        return ToneResult::Silent;
    }

private:
    std::string reason_;
};

}  // namespace

Host& instance() {
    std::lock_guard guard(creation);
    if (!slot()) {
        const char* choice = std::getenv("TAMSEL_HOST");
        // getenv gives null when the variable is unset, so that is tested before strcmp; the match
        // is exact and case-sensitive.
        if (choice && std::strcmp(choice, "headless") == 0) {
            slot() = make_headless_host_from_environment();
            if (!slot())
                slot() = std::make_unique<FailedHost>("the headless host could not start (see above)");
        } else {
            slot() = std::make_unique<SdlHost>();
        }
    }
    return *slot();
}

void install(std::unique_ptr<Host> host) {
    std::lock_guard guard(creation);
    // The old host is destroyed here with the mutex held, so its destructor must not call
    // instance(). A null `host` empties the slot, and the next instance() chooses afresh.
    slot() = std::move(host);
}

}  // namespace pm::host
