// Texts with a mnemonic marker, as menus and title bars show them.
//
// A tilde marks the next character as the mnemonic: it is not drawn, and the character is
// underlined. A doubled tilde is one literal tilde, and a tilde at the very end marks nothing
// and is dropped. Only the first marker counts; later ones are removed all the same.
#include "gfx.h"

#include <climits>

namespace pm::gfx {

MnemonicText strip_mnemonic(std::string_view cp437) {
    MnemonicText result;
    result.text.reserve(cp437.size());
    for (size_t at = 0; at < cp437.size(); ++at) {
        if (cp437[at] != '~') {
            result.text += cp437[at];
        } else if (at + 1 < cp437.size() && cp437[at + 1] == '~') {
            result.text += '~';
            ++at;
        } else if (at + 1 < cp437.size() && result.mnemonic_index < 0) {
            result.mnemonic_index = int(result.text.size());
        }
    }
    return result;
}

int measure_mnemonic_text(const Font& font, std::string_view cp437_with_tilde) {
    return font.measure(strip_mnemonic(cp437_with_tilde).text);
}

void Painter::text(const Font& font, int x, int baseline_y, std::string_view cp437, Color color) {
    font.draw(*this, x, baseline_y, cp437, color);
}

// The underline spans the mnemonic's advance and sits one pixel below the baseline, clear of
// the letter itself.
void Painter::mnemonic_text(const Font& font, int x, int baseline_y, std::string_view cp437_with_tilde,
                            Color color, bool underline_mnemonic) {
    MnemonicText stripped = strip_mnemonic(cp437_with_tilde);
    font.draw(*this, x, baseline_y, stripped.text, color);
    if (!underline_mnemonic || stripped.mnemonic_index < 0) return;
    std::string_view text = stripped.text;
    size_t index = size_t(stripped.mnemonic_index);
    long long start = static_cast<long long>(x) + font.measure(text.substr(0, index));
    int width = font.measure(text.substr(index, 1));
    if (start < INT_MIN || start > INT_MAX || baseline_y == INT_MAX) return;
    hline(int(start), baseline_y + 1, width, color);
}

}  // namespace pm::gfx
