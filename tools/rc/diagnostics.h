// The one error that stops a compilation, and where in which file it was found.
#pragma once

#include <string>

#include "lexer.h"

namespace rc {

struct Error {
    Location location;
    std::string message;

    // "file:line:column: error: message", the form editors and build logs understand. Bytes
    // of the input that a terminal would act on (control characters, a zero byte) are shown
    // as \xNN, so the line arrives whole and as written.
    std::string to_string() const {
        return printable(location.file) + ":" + std::to_string(location.line) + ":" +
               std::to_string(location.column) + ": error: " + printable(message);
    }

    static std::string printable(const std::string& text) {
        static const char digits[] = "0123456789ABCDEF";
        std::string shown;
        for (size_t i = 0; i < text.size(); ++i) {
            auto byte = static_cast<unsigned char>(text[i]);
            // C1 controls (U+0080 to U+009F) are two bytes in UTF-8; both are shown.
            bool c1 = byte == 0xC2 && i + 1 < text.size() &&
                      (static_cast<unsigned char>(text[i + 1]) & 0xE0) == 0x80;
            if ((byte >= 0x20 && byte != 0x7F && !c1)) {
                shown += text[i];
                continue;
            }
            for (size_t j = i; j <= i + (c1 ? 1 : 0); ++j) {
                auto shown_byte = static_cast<unsigned char>(text[j]);
                shown += "\\x";
                shown += digits[shown_byte >> 4];
                shown += digits[shown_byte & 15];
            }
            if (c1) ++i;
        }
        return shown;
    }
};

}  // namespace rc
