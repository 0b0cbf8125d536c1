// The handle table: every anchor block, queue, window and pointer handed to a program.
//
// A handle is [kind: 4 bits][generation: 12 bits][slot: 16 bits]. Releasing a slot bumps its
// generation, so an old handle no longer matches and resolves to nothing. The small values
// HWND_DESKTOP, HWND_TOP and HWND_BOTTOM have kind 0 and never collide with a table handle.
#include <vector>

#include "core.h"

namespace pm::win {
namespace {

struct Slot {
    HandleKind kind{};
    uint16_t generation = 1;
    void* object = nullptr;
};

std::vector<Slot>& slots() {
    static std::vector<Slot> table(1);  // slot 0 is never used
    return table;
}
std::vector<uint16_t>& free_slots() {
    static std::vector<uint16_t> list;
    return list;
}
size_t live = 0;

constexpr uint32_t make_handle(HandleKind kind, uint16_t generation, uint16_t slot) {
    return (uint32_t(kind) << 28) | (uint32_t(generation & 0x0FFF) << 16) | slot;
}

}  // namespace

std::recursive_mutex& core_lock() {
    static std::recursive_mutex lock;
    return lock;
}

uint32_t handle_create(HandleKind kind, void* object) {
    std::lock_guard guard(core_lock());
    uint16_t index;
    if (!free_slots().empty()) {
        index = free_slots().back();
        free_slots().pop_back();
    } else {
        if (slots().size() > 0xFFFF) return 0;
        index = uint16_t(slots().size());
        slots().push_back({});
    }
    Slot& slot = slots()[index];
    slot.kind = kind;
    slot.object = object;
    ++live;
    return make_handle(kind, slot.generation, index);
}

void handle_release(uint32_t handle) {
    std::lock_guard guard(core_lock());
    uint16_t index = handle & 0xFFFF;
    if (!handle_object(handle, HandleKind(handle >> 28))) return;
    Slot& slot = slots()[index];
    slot.object = nullptr;
    slot.generation = uint16_t((slot.generation + 1) & 0x0FFF);
    if (slot.generation == 0) slot.generation = 1;
    free_slots().push_back(index);
    --live;
}

void* handle_object(uint32_t handle, HandleKind kind) {
    std::lock_guard guard(core_lock());
    uint16_t index = handle & 0xFFFF;
    if (index == 0 || index >= slots().size()) return nullptr;
    const Slot& slot = slots()[index];
    if (!slot.object || slot.kind != kind) return nullptr;
    if (handle != make_handle(kind, slot.generation, index)) return nullptr;
    return slot.object;
}

size_t handle_live_count() {
    std::lock_guard guard(core_lock());
    return live;
}

ThreadState& this_thread() {
    thread_local ThreadState state;
    return state;
}

void set_error(ERRORID code) {
    this_thread().error = code ? ((ERRORID(SEVERITY_ERROR) << 16) | code) : 0;
}

ERRORID last_error() { return this_thread().error; }

}  // namespace pm::win
