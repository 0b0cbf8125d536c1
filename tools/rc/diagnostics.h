// The one error that stops a compilation, and where in which file it was found.
#pragma once

#include <string>

#include "lexer.h"

namespace rc {

struct Error {
    Location location;
    std::string message;

    // "file:line:column: error: message", the form editors and build logs understand.
    std::string to_string() const {
        return location.file + ":" + std::to_string(location.line) + ":" +
               std::to_string(location.column) + ": error: " + message;
    }
};

}  // namespace rc
