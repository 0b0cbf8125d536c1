// Pointers loaded from resources (WinLoadPointer): decoded once, kept until WinDestroyPointer
// or until the last anchor block of the process is released.
#include <map>

#include "core.h"
#include "frame.h"
#include "resources.h"
#include "trace.h"

namespace pm::win {
namespace {

// The handle table holds this object's raw address, so the map owns it through a unique_ptr, which
// keeps that address fixed as other entries come and go.
struct LoadedPointer {
    gfx::Pointer pointer;
};

// Callers hold core_lock() for as long as they use the map.
std::map<HPTR, std::unique_ptr<LoadedPointer>>& loaded() {
    static std::map<HPTR, std::unique_ptr<LoadedPointer>> pointers;
    return pointers;
}

}  // namespace

// The image belongs to the map's entry and the lock ends on return, so the result must not be used
// after the pointer is destroyed or released.
const gfx::Image* pointer_image(HPTR pointer) {
    std::lock_guard guard(core_lock());
    auto* loaded_pointer = static_cast<LoadedPointer*>(handle_object(pointer, HandleKind::Pointer));
    return loaded_pointer ? &loaded_pointer->pointer.image : nullptr;
}

void release_pointers_of_process() {
    std::lock_guard guard(core_lock());
    // Handles go first, while their objects still exist.
    for (auto& [handle, pointer] : loaded()) handle_release(handle);
    loaded().clear();
}

}  // namespace pm::win

using namespace pm::win;
namespace gfx = pm::gfx;

extern "C" {

HPTR APIENTRY WinLoadPointer(HWND desktop_window, HMODULE module, ULONG id) {
    trace_call("WinLoadPointer", desktop_window, id);
    // The range check keeps the USHORT cast below from wrapping: 0x10001 would otherwise look up
    // resource 1.
    if (desktop_window != HWND_DESKTOP || id == 0 || id > 0xFFFF) {
        set_error(desktop_window != HWND_DESKTOP ? PMERR_INVALID_HWND : PMERR_PARAMETER_OUT_OF_RANGE);
        return NULLHANDLE;
    }
    auto bytes = find_resource(module, RT_POINTER, USHORT(id));
    if (!bytes) return NULLHANDLE;
    auto decoded = pm::gfx::decode_pointer(*bytes);
    if (!decoded) {
        refuse_damaged_resource("pointer", id);
        return NULLHANDLE;
    }
    auto pointer = std::make_unique<LoadedPointer>();
    pointer->pointer = std::move(*decoded);
    // Decoding is already done, so the lock covers only the registration.
    std::lock_guard guard(core_lock());
    HPTR handle = handle_create(HandleKind::Pointer, pointer.get());
    loaded()[handle] = std::move(pointer);
    return handle;
}

BOOL APIENTRY WinDestroyPointer(HPTR pointer) {
    std::lock_guard guard(core_lock());
    auto it = loaded().find(pointer);
    // A second destroy of the same handle finds no entry and fails here.
    if (it == loaded().end() || !handle_object(pointer, HandleKind::Pointer)) {
        set_error(PMERR_INVALID_HPTR);
        return FALSE;
    }
    handle_release(pointer);
    loaded().erase(it);
    return TRUE;
}

}  // extern "C"
