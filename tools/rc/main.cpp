// tamrc: the resource compiler's command line.
//
//   tamrc [-I directory]... [--depfile file] [--table name] -o output.cpp script.rc
//
// --table names the generated table NAME (and its count NAME_count) instead of the one the
// window system looks in.
// Compiles the script (see compiler.h) and writes the C++ source that binds its resources.
// On an error it prints one line, file:line:column: error: message, writes nothing and exits
// with status 1.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "compiler.h"
#include "output.h"

namespace {

struct Arguments {
    std::vector<std::string> include_paths;
    std::string output, depfile, table, script;
};

bool parse_arguments(int argc, char** argv, Arguments& arguments) {
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        bool has_value = i + 1 < argc;
        if (argument == "-I" && has_value) {
            arguments.include_paths.push_back(argv[++i]);
        } else if (argument.size() > 2 && argument.rfind("-I", 0) == 0) {
            arguments.include_paths.push_back(argument.substr(2));
        } else if (argument == "-o" && has_value) {
            arguments.output = argv[++i];
        } else if (argument == "--table" && has_value) {
            arguments.table = argv[++i];
            if (!rc::is_identifier(arguments.table)) return false;
        } else if (argument == "--depfile" && has_value) {
            arguments.depfile = argv[++i];
        } else if (argument.empty() || argument[0] == '-' || !arguments.script.empty()) {
            return false;
        } else {
            arguments.script = argument;
        }
    }
    return !arguments.output.empty() && !arguments.script.empty();
}

// Writes through a temporary file, so that a failed write leaves no half-written output.
bool write_file(const std::string& path, const std::string& contents) {
    std::string temporary = path + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << contents;
        if (!out.flush()) return false;
    }
    return std::rename(temporary.c_str(), path.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    Arguments arguments;
    if (!parse_arguments(argc, argv, arguments)) {
        std::fprintf(stderr, "usage: tamrc [-I directory]... [--depfile file] [--table name] -o output.cpp "
                             "script.rc\n");
        return 1;
    }
    std::optional<std::string> script = rc::read_file(arguments.script);
    if (!script) {
        std::fprintf(stderr, "tamrc: cannot read '%s'\n", arguments.script.c_str());
        return 1;
    }
    rc::Error error;
    std::optional<rc::Compilation> compilation =
        rc::compile(*script, arguments.script, {arguments.include_paths, nullptr}, error);
    if (!compilation) {
        std::fprintf(stderr, "%s\n", error.to_string().c_str());
        return 1;
    }
    if (!write_file(arguments.output, rc::generated_source(*compilation, arguments.script, arguments.table)) ||
        (!arguments.depfile.empty() &&
         !write_file(arguments.depfile,
                     rc::dependency_file(arguments.output, arguments.script, *compilation)))) {
        std::fprintf(stderr, "tamrc: cannot write '%s'\n", arguments.output.c_str());
        return 1;
    }
    return 0;
}
