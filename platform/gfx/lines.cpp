// Texts broken into lines to fit a width, as static texts and message boxes show them.
#include "gfx.h"

namespace pm::gfx {

// Greedy: a word joins the current line while the joined text fits. With 10-pixel characters and
// width 50, "ab cd ef" gives "ab cd", exactly 50, then "ef".
std::vector<std::string> break_lines(const Font& font, std::string_view text, int width, bool mnemonic) {
    auto measure = [&](const std::string& line) {
        return mnemonic ? measure_mnemonic_text(font, line) : font.measure(line);
    };
    std::vector<std::string> lines;
    std::string line;
    size_t at = 0;
    while (at <= text.size()) {
        size_t end = text.find_first_of(" \n", at);
        if (end == std::string_view::npos) end = text.size();
        std::string word(text.substr(at, end - at));
        std::string candidate = line.empty() ? word : line + " " + word;
        // An empty line takes its word unmeasured; otherwise an overlong word would push an empty
        // line ahead of itself.
        if (!line.empty() && measure(candidate) > width) {
            lines.push_back(line);
            line = word;
        } else {
            line = candidate;
        }
        if (end < text.size() && text[end] == '\n') {
            lines.push_back(line);
            line.clear();
        }
        at = end + 1;
    }
    // Pushed even when empty, so empty text yields one empty line and "a\n" yields two lines.
    lines.push_back(line);
    return lines;
}

}  // namespace pm::gfx
