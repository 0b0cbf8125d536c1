// The handle table: every anchor block, queue, window and pointer handed to a program.
//
// A handle is [kind: 4 bits][generation: 12 bits][slot: 16 bits]. Releasing a slot bumps its
// generation, so an old handle no longer matches and resolves to nothing. The small values
// HWND_DESKTOP, HWND_TOP and HWND_BOTTOM have kind 0 and never collide with a table handle.
//
// A stale handle must never come back to life, however long a program runs: a slot whose
// 4095 generations are spent is retired for good instead of starting again at 1. A program
// would have to make some 268 million handles before the table ran out that way. Freed slots
// are reused first, oldest first (so a slot comes round again only after every other free
// slot), and a slot never used is taken only when none is free: the part of the table a
// program touches follows the most handles it holds at once, not how many it has ever made,
// so opening and closing menus for hours, each pull-down a window, costs no memory.
//
// Lookups are on every message's path, so they take no lock: each slot publishes the handle
// it currently holds in an atomic word, and a lookup reads the object between two reads of
// that word. Creating and releasing handles are rare and serialise on a mutex.
//
// When every slot is taken, handle_create fails with PMERR_HANDLE_TABLE_FULL, and the window
// system says so once on stderr: a program that leaks handles learns why its calls fail.
#include <array>
#include <cstdio>
#include <deque>
#include <mutex>

#include "core.h"
#include "host/program_name.h"

namespace pm::win {
namespace {

constexpr size_t kSlots = 0x10000;
constexpr uint16_t kLastGeneration = 0x0FFF;

struct Slot {
    std::atomic<uint32_t> handle{0};  // the handle it holds; 0 when free
    std::atomic<void*> object{nullptr};
    std::atomic<const void*> owner{nullptr};  // a window's queue: tells "ours" without a lock
};

Slot slots[kSlots];               // slot 0 is never used
uint16_t generations[kSlots];     // under `table_lock`
std::deque<uint16_t> free_slots;  // under `table_lock`, oldest first
size_t next_unused = 1;           // under `table_lock`
std::atomic<size_t> live{0};
std::mutex table_lock;

constexpr uint32_t make_handle(HandleKind kind, uint16_t generation, uint16_t slot) {
    return (uint32_t(kind) << 28) | (uint32_t(generation & 0x0FFF) << 16) | slot;
}

}  // namespace

std::recursive_mutex& core_lock() {
    static std::recursive_mutex lock;
    return lock;
}

uint32_t handle_create(HandleKind kind, void* object, const void* owner) {
    std::lock_guard guard(table_lock);
    uint16_t index;
    if (!free_slots.empty()) {
        index = free_slots.front();
        free_slots.pop_front();
    } else if (next_unused < kSlots) {
        index = uint16_t(next_unused++);
    } else {
        set_error(PMERR_HANDLE_TABLE_FULL);
        static std::once_flag said;
        std::call_once(said, [] {
            std::fprintf(stderr,
                         "%s: the window system's handle table is full (%zu handles in use); "
                         "new windows, queues and pointers cannot be made\n",
                         host::program_name(), kSlots - 1);
        });
        return 0;
    }
    if (generations[index] == 0) generations[index] = 1;
    uint32_t handle = make_handle(kind, generations[index], index);
    slots[index].object.store(object, std::memory_order_relaxed);
    slots[index].owner.store(owner, std::memory_order_relaxed);
    slots[index].handle.store(handle, std::memory_order_release);
    live.fetch_add(1, std::memory_order_relaxed);
    return handle;
}

void handle_release(uint32_t handle) {
    std::lock_guard guard(table_lock);
    uint16_t index = handle & 0xFFFF;
    if (index == 0 || slots[index].handle.load(std::memory_order_relaxed) != handle) return;
    slots[index].handle.store(0, std::memory_order_release);
    slots[index].object.store(nullptr, std::memory_order_relaxed);
    live.fetch_sub(1, std::memory_order_relaxed);
    if (generations[index] == kLastGeneration) return;  // retired: its handles stay stale
    ++generations[index];
    free_slots.push_back(index);
}

void* handle_object(uint32_t handle, HandleKind kind) {
    uint16_t index = handle & 0xFFFF;
    if (index == 0 || (handle >> 28) != uint32_t(kind)) return nullptr;
    const Slot& slot = slots[index];
    if (slot.handle.load(std::memory_order_acquire) != handle) return nullptr;
    void* object = slot.object.load(std::memory_order_acquire);
    if (slot.handle.load(std::memory_order_acquire) != handle) return nullptr;  // released meanwhile
    return object;
}

const void* handle_owner(uint32_t handle) {
    uint16_t index = handle & 0xFFFF;
    if (index == 0) return nullptr;
    const Slot& slot = slots[index];
    if (slot.handle.load(std::memory_order_acquire) != handle) return nullptr;
    const void* owner = slot.owner.load(std::memory_order_acquire);
    return slot.handle.load(std::memory_order_acquire) == handle ? owner : nullptr;
}

size_t handle_live_count() {
    return live.load(std::memory_order_relaxed);
}

}  // namespace pm::win
