// The host of a page is always the browser host; the page asks it where windows are hit.
#include <emscripten.h>

#include "host/host.h"
#include "host/web/web_host.h"

namespace pm::host {
namespace {

std::unique_ptr<Host>& slot() {
    static std::unique_ptr<Host> host;
    return host;
}

}  // namespace

Host& instance() {
    if (!slot()) slot() = std::make_unique<WebHost>();
    return *slot();
}

void install(std::unique_ptr<Host> host) { slot() = std::move(host); }

}  // namespace pm::host

// Which part of a host window a point is on (a HitArea number); host.js moves a window by its
// title bar with it.
extern "C" EMSCRIPTEN_KEEPALIVE int tamsel_web_hit_test(int window, int x, int y) {
    auto* web = dynamic_cast<pm::host::WebHost*>(&pm::host::instance());
    return web ? web->hit_test(pm::host::HostWindowId(window), x, y) : 0;
}
