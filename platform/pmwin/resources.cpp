// Lookup of bound resources by type and ID: see resources.h.
//
// The table is the one that the resource compiler generated for this executable, a weak
// symbol that is null when the executable binds no resources, unless a test has installed
// a table of its own. Lookups are linear: a program binds a handful of resources.
#include "resources.h"

#include <mutex>

namespace pm::res {

namespace {

struct Table {
    const PmBoundResource* entries = nullptr;
    uint32_t count = 0;
};

std::mutex table_mutex;
Table override_entries;
bool overridden = false;

Table current_table() {
    std::lock_guard lock(table_mutex);
    if (overridden) return override_entries;
    if (pm_bound_resources == nullptr || &pm_bound_resource_count == nullptr) return {};
    return {pm_bound_resources, pm_bound_resource_count};
}

}  // namespace

std::optional<std::span<const uint8_t>> find(uint32_t module, uint16_t type, uint16_t id) {
    if (module != 0) return std::nullopt;  // this executable is the only module there is
    Table table = current_table();
    for (uint32_t i = 0; i < table.count; ++i) {
        const PmBoundResource& entry = table.entries[i];
        if (entry.type != type || entry.id != id) continue;
        if (entry.data == nullptr && entry.size != 0) return std::nullopt;
        return std::span<const uint8_t>(entry.data, entry.size);
    }
    return std::nullopt;
}

void override_table(const PmBoundResource* table, uint32_t count) {
    std::lock_guard lock(table_mutex);
    overridden = table != nullptr;
    override_entries = overridden ? Table{table, count} : Table{};
}

}  // namespace pm::res
