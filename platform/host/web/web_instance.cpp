// The host of a page is always the browser host.
#include <memory>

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

void install(std::unique_ptr<Host> host) {
    slot() = std::move(host);
}

}  // namespace pm::host
