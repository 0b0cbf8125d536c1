// The table of bound resources, as the source that tamrc generates sees it in an installed SDK.
//
// tamrc writes a C++ source that defines the table a program's resources are bound in; that
// source includes "resources.h". Inside the window system the header of that name holds the
// resource parsers as well; a program built against the installed SDK needs only the table's
// entry, which is this, and must stay the window system's own layout field for field (the SDK
// test builds and runs a program through it, and a program whose table does not match finds
// none of its resources).
#pragma once

#include <cstdint>

extern "C" {
struct PmBoundResource {
    uint16_t type;
    uint16_t id;
    uint16_t memory_flags;
    uint16_t reserved;
    const uint8_t* data;
    uint32_t size;
};
extern const PmBoundResource pm_bound_resources[];
extern const uint32_t pm_bound_resource_count;
}
