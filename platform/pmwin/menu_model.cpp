// The menu's items and its keyboard navigation; see menu_model.h for the rules.
#include "menu_model.h"

#include <charconv>
#include <cstdlib>
#include <utility>

namespace pm::win {

namespace {

// Changes only ASCII letters ('F' becomes 'f'); code page 437 bytes above 0x7F pass through as
// they are. Stored mnemonics and pressed keys both go through here, so the two can be compared
// with ==.
char fold_case(char c) {
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

// "#1001" -> 1001. Anything else (no digits, other characters, above 65535) names no bitmap.
std::optional<uint16_t> parse_bitmap_id(const std::string& text) {
    // The size test comes first: it keeps text[0] off an empty string and also turns away a lone
    // "#".
    if (text.size() < 2 || text[0] != '#') return std::nullopt;
    unsigned value = 0;
    const char* end = text.data() + text.size();
    auto [stop, error] = std::from_chars(text.data() + 1, end, value);
    // from_chars stops quietly at the first non-digit, so "#12a" yields 12 without an error and
    // only `stop != end` rejects it. "#65536" parses whole and fails on the range test, which must
    // precede the narrowing cast.
    if (error != std::errc() || stop != end || value > 0xFFFF) return std::nullopt;
    return uint16_t(value);
}

// "~Open\tCtrl+O" gives "~Open" and "Ctrl+O" with LeftInColumn; the mark itself goes to neither
// part and the tilde stays. Without a mark, the second part and its alignment are left untouched,
// so the caller must have reset them.
void split_parts(MenuItem& item) {
    size_t mark = item.text.find_first_of("\t\b");
    if (mark == std::string::npos) {
        item.first_part = item.text;
        return;
    }
    item.first_part = item.text.substr(0, mark);
    item.second_part = item.text.substr(mark + 1);
    item.second_alignment = item.text[mark] == '\t' ? SecondPartAlignment::LeftInColumn
                                                    : SecondPartAlignment::RightAtEdge;
}

// What the style word and the text make of an item: its parts, mnemonic and bitmap ID.
void derive_from_text(MenuItem& item) {
    // Remembered so that an image already supplied survives a change of text or style that leaves
    // the ID the same.
    std::optional<uint16_t> old_bitmap = item.bitmap_id;
    // This discards the stored text itself: taking MIS_SEPARATOR off again with set_style does not
    // bring it back.
    if (item.is_separator()) item.text.clear();
    item.first_part.clear();
    item.second_part.clear();
    item.second_alignment = SecondPartAlignment::None;
    item.mnemonic = 0;
    item.bitmap_id = (item.style & MIS_BITMAP) ? parse_bitmap_id(item.text) : std::nullopt;
    if (item.bitmap_id != old_bitmap) item.bitmap = nullptr;
    // is_bitmap() asks for a parsed ID, not for the style bit, so a MIS_BITMAP item whose text is
    // no valid "#number" is split and given a mnemonic like a text item.
    if (!item.is_bitmap()) {
        split_parts(item);
        gfx::MnemonicText stripped = gfx::strip_mnemonic(item.text);
        if (stripped.mnemonic_index >= 0)
            item.mnemonic = fold_case(stripped.text[size_t(stripped.mnemonic_index)]);
    }
}

MenuItem make_item(const MenuItemSpec& spec) {
    MenuItem item;
    item.style = spec.style;
    item.attribute = spec.attribute;
    item.id = spec.id;
    item.text = spec.text;
    derive_from_text(item);
    // The flag decides, not the list: an item with has_submenu and an empty list still gets an
    // empty model. The MenuModel constructor calls make_item again for each nested spec, which
    // builds the whole tree.
    if (spec.has_submenu) item.submenu = std::make_unique<MenuModel>(spec.submenu);
    return item;
}

bool starts_column(const MenuItem& item) {
    return (item.style & (MIS_BREAK | MIS_BREAKSEPARATOR)) != 0;
}

}  // namespace

bool MenuItem::selectable() const {
    return !is_separator() && !(style & MIS_STATIC) && !(attribute & MIA_DISABLED);
}

MenuModel::MenuModel(const std::vector<MenuItemSpec>& items) {
    items_.reserve(items.size());
    for (const MenuItemSpec& spec : items) items_.push_back(make_item(spec));
    number_columns();
}

// Columns are renumbered from scratch because one inserted, removed or restyled item can shift
// those of all later items. A break on item 0 is ignored, so numbering starts at 0: breaks on
// items 0 and 2 of four give 0, 0, 1, 1. The numbers never decrease, and column_count() relies on
// that when it reads the last one.
void MenuModel::number_columns() {
    columns_.clear();
    int column = 0;
    for (size_t index = 0; index < items_.size(); ++index) {
        if (index > 0 && starts_column(items_[index])) ++column;
        columns_.push_back(column);
    }
}

// A `submenu` passed in replaces the one make_item built from the spec. Inserting moves items
// within the vector, so references to MenuItem held from before must not be used afterwards;
// submenu models live on the heap and keep their addresses.
size_t MenuModel::insert(int position, const MenuItemSpec& spec, std::unique_ptr<MenuModel> submenu) {
    size_t index = position < 0 || size_t(position) > items_.size() ? items_.size() : size_t(position);
    MenuItem item = make_item(spec);
    if (submenu) item.submenu = std::move(submenu);
    items_.insert(items_.begin() + std::ptrdiff_t(index), std::move(item));
    number_columns();
    return index;
}

// `index` must be below size(). Later items move down by one, so indexes a caller has kept, such
// as the highlighted one, need adjusting.
MenuItem MenuModel::remove(size_t index) {
    MenuItem item = std::move(items_[index]);
    items_.erase(items_.begin() + std::ptrdiff_t(index));
    number_columns();
    return item;
}

// No renumbering here, since columns depend on the style word alone; set_style has to do both.
void MenuModel::set_text(size_t index, std::string text) {
    items_[index].text = std::move(text);
    derive_from_text(items_[index]);
}

void MenuModel::set_style(size_t index, uint16_t style) {
    items_[index].style = style;
    derive_from_text(items_[index]);
    number_columns();
}

// The returned pointer owns the old submenu, so ignoring it destroys that model and everything
// below it. A null `submenu` turns the item into a plain one.
std::unique_ptr<MenuModel> MenuModel::set_submenu(size_t index, std::unique_ptr<MenuModel> submenu) {
    return std::exchange(items_[index].submenu, std::move(submenu));
}

int MenuModel::index_of_id(uint16_t id) const {
    for (size_t index = 0; index < items_.size(); ++index)
        if (items_[index].id == id) return int(index);
    return -1;
}

bool MenuModel::set_attribute(size_t index, uint16_t mask, uint16_t value) {
    if (index >= items_.size()) return false;
    uint16_t& attribute = items_[index].attribute;
    // Bits outside `mask` survive and stray bits of `value` are dropped: 0x0005 with mask 0x0003
    // and value 0x0002 becomes 0x0004 | 0x0002 = 0x0006.
    attribute = uint16_t((attribute & ~mask) | (value & mask));
    return true;
}

void MenuModel::resolve_bitmaps(const BitmapLookup& lookup) {
    for (MenuItem& item : items_) {
        if (item.bitmap_id) item.bitmap = lookup(*item.bitmap_id);
        if (item.submenu) item.submenu->resolve_bitmaps(lookup);
    }
}

// ---- Finding items by ID ------------------------------------------------------------------

namespace {

// Checks the whole level before going below it, so an item here wins over one with the same ID in
// an earlier item's submenu. Each step down is pushed before the recursion and popped when it
// fails, so a failed search leaves `path` as it was on entry.
bool descend_to_id(MenuModel& model, uint16_t id, SubmenuSearch search, std::vector<MenuItemPlace>& path) {
    int here = model.index_of_id(id);
    if (here >= 0) {
        path.push_back({&model, here});
        return true;
    }
    if (search == SubmenuSearch::ThisLevel) return false;
    for (size_t index = 0; index < model.size(); ++index) {
        MenuModel* below = model.item(index).submenu.get();
        if (!below) continue;
        path.push_back({&model, int(index)});
        if (descend_to_id(*below, id, search, path)) return true;
        path.pop_back();
    }
    return false;
}

}  // namespace

std::vector<MenuItemPlace> path_to_id(MenuModel& model, uint16_t id, SubmenuSearch search) {
    std::vector<MenuItemPlace> path;
    descend_to_id(model, id, search, path);
    return path;
}

MenuItemPlace find_id(MenuModel& model, uint16_t id, SubmenuSearch search) {
    std::vector<MenuItemPlace> path = path_to_id(model, id, search);
    return path.empty() ? MenuItemPlace{} : path.back();
}

void for_each_level(const MenuModel& model, const std::function<void(const MenuModel&)>& visit) {
    visit(model);
    for (const MenuItem& item : model.items())
        if (item.submenu) for_each_level(*item.submenu, visit);
}

// ---- Navigation ---------------------------------------------------------------------------

int first_selectable(const MenuModel& model) {
    return step_selectable(model, -1, StepDirection::Forward);
}

int step_selectable(const MenuModel& model, int current, StepDirection direction) {
    int count = int(model.size());
    if (count == 0) return -1;
    // Stepping back by count - 1 equals stepping by -1 modulo count, without negative remainders:
    // with 5 items, from 1 backward, (1 + 4) % 5 = 0, then (1 + 8) % 5 = 4.
    int step = direction == StepDirection::Forward ? 1 : count - 1;
    // With no current item, the start lies one step before the wanted end, so the first probe
    // lands on item 0 going forward or on the last item going backward.
    int start = current >= 0 && current < count       ? current
                : direction == StepDirection::Forward ? count - 1
                                                      : 0;
    // Running n up to count tries the current item last, so a sole selectable item answers with
    // itself instead of -1.
    for (int n = 1; n <= count; ++n) {
        int index = (start + n * step) % count;
        if (model.item(size_t(index)).selectable()) return index;
    }
    return -1;
}

namespace {

MenuMove select(int item) {
    return item < 0 ? MenuMove{} : MenuMove{MenuAction::Select, item};
}

// Selectability is tested again because an item's attributes can change after it was highlighted.
bool valid_selection(const MenuModel& model, int current) {
    return current >= 0 && size_t(current) < model.size() && model.item(size_t(current)).selectable();
}

// The item at `position` from the top of `column`, or the selectable one nearest to it
// (downwards first on a tie); -1 when the column has none.
int nearest_in_column(const MenuModel& model, int column, int position) {
    std::vector<int> members;
    for (size_t index = 0; index < model.size(); ++index)
        if (model.column_of(index) == column) members.push_back(int(index));
    int best = -1, best_distance = 0;
    for (int slot = 0; slot < int(members.size()); ++slot) {
        if (!model.item(size_t(members[size_t(slot)])).selectable()) continue;
        // Doubling leaves room for the tie-break: for position 2, slot 3 scores 2, slot 1 scores 3
        // and slot 4 scores 4. When the column is shorter than `position`, its lowest selectable
        // item wins.
        int distance = std::abs(slot - position) * 2 + (slot < position ? 1 : 0);
        if (best < 0 || distance < best_distance) best = members[size_t(slot)], best_distance = distance;
    }
    return best;
}

// Left or Right inside a pull-down: the nearest column in that direction with something to
// highlight, or -1.
int across_columns(const MenuModel& model, int current, StepDirection direction) {
    if (current < 0) return -1;
    int column = model.column_of(size_t(current));
    int position = 0;
    // Counts every item above in the column, separators and disabled ones included, as
    // nearest_in_column counts its slots the same way.
    for (int index = current - 1; index >= 0 && model.column_of(size_t(index)) == column; --index) ++position;
    int step = direction == StepDirection::Forward ? 1 : -1;
    // Columns with nothing selectable are skipped, and the search stops at the outer columns
    // instead of wrapping, which lets the caller answer with a Leave action.
    for (int target = column + step; target >= 0 && target < model.column_count(); target += step) {
        int found = nearest_in_column(model, target, position);
        if (found >= 0) return found;
    }
    return -1;
}

MenuMove navigate_bar(const MenuModel& model, int current, MenuKey key) {
    switch (key) {
        case MenuKey::Left: return select(step_selectable(model, current, StepDirection::Backward));
        case MenuKey::Right: return select(step_selectable(model, current, StepDirection::Forward));
        case MenuKey::Up:
        case MenuKey::Down:
            if (valid_selection(model, current) && model.item(size_t(current)).has_submenu())
                return {MenuAction::OpenSubmenu, current};
            return {};
    }
    return {};
}

MenuMove navigate_pull_down(const MenuModel& model, int current, MenuKey key) {
    switch (key) {
        case MenuKey::Up: return select(step_selectable(model, current, StepDirection::Backward));
        case MenuKey::Down: return select(step_selectable(model, current, StepDirection::Forward));
        case MenuKey::Left: {
            int target = across_columns(model, current, StepDirection::Backward);
            return target >= 0 ? select(target) : MenuMove{MenuAction::LeaveBackward, current};
        }
        case MenuKey::Right: {
            // Another column takes precedence over the submenu: Right on a cascade item moves
            // across when a column to the right has a selectable item, and opens the cascade only
            // when none has.
            int target = across_columns(model, current, StepDirection::Forward);
            if (target >= 0) return select(target);
            if (valid_selection(model, current) && model.item(size_t(current)).has_submenu())
                return {MenuAction::OpenSubmenu, current};
            return {MenuAction::LeaveForward, current};
        }
    }
    return {};
}

}  // namespace

MenuMove navigate(const MenuModel& model, MenuKind kind, int current, MenuKey key) {
    // An index left over from a longer menu counts as no highlight. This must come before the
    // helpers, because column_of() does not check its index.
    if (current >= int(model.size())) current = -1;
    return kind == MenuKind::Bar ? navigate_bar(model, current, key)
                                 : navigate_pull_down(model, current, key);
}

std::vector<int> mnemonic_matches(const MenuModel& model, char key) {
    std::vector<int> matches;
    char wanted = fold_case(key);
    // Items without a mnemonic store 0, so a zero key would otherwise match all selectable ones
    // among them.
    if (wanted == 0) return matches;
    for (size_t index = 0; index < model.size(); ++index) {
        const MenuItem& item = model.item(index);
        if (item.selectable() && item.mnemonic == wanted) matches.push_back(int(index));
    }
    return matches;
}

MenuMove press_mnemonic(const MenuModel& model, int current, char key) {
    std::vector<int> matches = mnemonic_matches(model, key);
    if (matches.empty()) return {};
    if (matches.size() == 1) return {MenuAction::Choose, matches.front()};
    // Matches are in ascending order, so the first one beyond `current` is the next in the cycle:
    // with matches 1, 4 and 6, current 4 gives 6, and current 6 falls through to 1.
    for (int match : matches)
        if (match > current) return select(match);
    return select(matches.front());
}

}  // namespace pm::win
