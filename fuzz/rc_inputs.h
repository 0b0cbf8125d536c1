// The files a fuzzed resource script may include or name, served from memory.
//
// The window system's public header and the programs' headers, pointer and bitmaps are read
// once from the source tree, so that a script can reach the statements behind them while
// nothing on disk is ever opened for it. The script is compiled as "script.rc": its quoted
// includes and data files are looked up by bare name, and <pm.h> through the include path
// "include".
#pragma once

#include "compiler.h"

namespace fuzz {

inline constexpr const char* kScriptName = "script.rc";

// Options that load from the files above; `cache` may be null.
rc::CompileOptions rc_options(rc::IncludeCache* cache);

}  // namespace fuzz
