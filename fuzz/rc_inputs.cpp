// The in-memory files of fuzzed resource scripts: see rc_inputs.h.
#include "rc_inputs.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

namespace fuzz {

namespace {

using FileMap = std::map<std::string, std::string>;

// The map is built on the first call and shared by later ones, so the files are read once per
// process. Keys are the exact names the loader looks up; values are file contents, not paths.
const FileMap& files() {
    static const FileMap map = [] {
        const std::string root = TAMSEL_SOURCE_DIR;
        const std::pair<const char*, const char*> sources[] = {
            {"include/pm.h", "/platform/include/pm.h"},
            {"include/pm_windows.h", "/platform/include/pm_windows.h"},
            {"include/pm_drawing.h", "/platform/include/pm_drawing.h"},
            {"tamsel11.h", "/tamsel11/tamsel11.h"},
            {"tamsel12.h", "/tamsel12/tamsel12.h"},
            {"tick.ptr", "/tamsel12/tick.ptr"},
            {"paper.bmp", "/tamsel12/paper.bmp"},
            {"folder.bmp", "/tamsel12/folder.bmp"},
            // A resource script to include, and a file that is neither script nor header.
            {"x.dlg", "/tests/data/fuzz/rc/usual-statements.rc"},
            {"x.txt", "/tests/data/fuzz/rc/usual-statements.rc"},
        };
        FileMap loaded;
        for (const auto& [name, path] : sources) {
            std::optional<std::string> text = rc::read_file(root + path);
            // Stopping here keeps a wrong source root from showing up only as includes that
            // scripts cannot find.
            if (!text) {
                std::fprintf(stderr, "cannot read %s%s\n", root.c_str(), path);
                std::abort();
            }
            loaded[name] = std::move(*text);
        }
        return loaded;
    }();
    return map;
}

}  // namespace

rc::CompileOptions rc_options(rc::IncludeCache* cache) {
    const FileMap& map = files();
    rc::CompileOptions options;
    options.include_paths = {"include"};
    // The map is a static, so the reference stays valid in copies of the options that outlive this
    // call. Names must match a key exactly: "include/pm.h" is found, plain "pm.h" is not, and the
    // disk is never tried.
    options.loader = [&map](const std::string& path) -> std::optional<std::string> {
        auto found = map.find(path);
        if (found == map.end()) return std::nullopt;
        return found->second;
    };
    options.include_cache = cache;
    return options;
}

}  // namespace fuzz
