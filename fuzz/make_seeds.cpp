// Writes the fuzzers' seed corpora from the programs' real resources.
//
//   make_seeds SOURCE_DIR OUTPUT_DIR
//
// Compiles both programs' resource scripts as the build does and writes every bound
// resource into OUTPUT_DIR/<menu|dialog|bitmap|pointer>/, named by its ID, and the scripts
// themselves into OUTPUT_DIR/rc/. The binary seeds are then exactly the bytes the programs
// bind, and they follow any change to the scripts or data files.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "compiler.h"

namespace {

const char* corpus_of(uint16_t type) {
    switch (type) {
        case rc::kMenu: return "menu";
        case rc::kDialog: return "dialog";
        case rc::kBitmap: return "bitmap";
        default: return "pointer";
    }
}

bool write(const std::filesystem::path& path, const void* data, size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    return bool(out.flush());
}

bool seed_from_script(const std::string& source_dir, const std::string& program,
                      const std::filesystem::path& output) {
    std::string script_path = source_dir + "/" + program + "/" + program + ".rc";
    std::optional<std::string> script = rc::read_file(script_path);
    if (!script) {
        std::fprintf(stderr, "make_seeds: cannot read %s\n", script_path.c_str());
        return false;
    }
    rc::Error error;
    auto compilation = rc::compile(*script, script_path, {{source_dir + "/platform/include"}, nullptr},
                                   error);
    if (!compilation) {
        std::fprintf(stderr, "%s\n", error.to_string().c_str());
        return false;
    }
    bool written = write(output / "rc" / (program + ".rc"), script->data(), script->size());
    for (const rc::Resource& resource : compilation->resources) {
        std::string name = program + "_" + std::to_string(resource.id);
        written = written &&
                  write(output / corpus_of(resource.type) / name, resource.data.data(), resource.data.size());
    }
    if (!written) std::fprintf(stderr, "make_seeds: cannot write into %s\n", output.c_str());
    return written;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_seeds SOURCE_DIR OUTPUT_DIR\n");
        return 1;
    }
    std::filesystem::path output = argv[2];
    std::error_code ignored;
    for (const char* corpus : {"menu", "dialog", "bitmap", "pointer", "rc"})
        std::filesystem::create_directories(output / corpus, ignored);
    bool ok = seed_from_script(argv[1], "tamsel11", output) && seed_from_script(argv[1], "tamsel12", output);
    return ok ? 0 : 1;
}
