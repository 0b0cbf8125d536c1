// The program's name, as every line the window system writes on stderr begins.
//
// "tamsel11: no sound device (...): tones will be silent": the user sees which program
// speaks, whichever layer the line comes from. It is the name the program was started as,
// without its folder, so a renamed or copied program speaks under its own name; "tamsel" when
// the process has none. The host gives its windows the same name as their class.
#pragma once

#include <cerrno>

namespace pm::host {

inline const char* program_name() {
    const char* name = program_invocation_short_name;
    return name && *name ? name : "tamsel";
}

}  // namespace pm::host
