// tamrc: the resource compiler's command line.
//
//   tamrc [-I directory]... [--depfile file] [--table name] -o output.cpp script.rc
//
// --table names the generated table NAME (and its count NAME_count) instead of the one the
// window system looks in.
// Compiles the script (see compiler.h) and writes the C++ source that binds its resources.
// On an error it prints one line, file:line:column: error: message, writes nothing and exits
// with status 1.
//
// Each output is written to a new file of its own (made with O_EXCL, readable by the user
// only) in the output's directory and then renamed over the output, so a failed write leaves
// the old output as it was, and a link planted at the output's name or at a temporary name is
// replaced, never followed.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

// Writes through a temporary file; false and `problem` when the output could not be written.
bool write_file(const std::string& path, const std::string& contents, std::string& problem) {
    std::string temporary = path + ".XXXXXX";
    int fd = ::mkostemp(temporary.data(), O_CLOEXEC);  // O_EXCL, mode 0600
    if (fd < 0) {
        problem = std::strerror(errno);
        return false;
    }
    const char* data = contents.data();
    size_t left = contents.size();
    errno = 0;
    while (left > 0) {
        ssize_t n = ::write(fd, data, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        data += n;
        left -= size_t(n);
    }
    int saved = left ? (errno ? errno : EIO) : 0;
    if (::close(fd) != 0 && !saved) saved = errno;
    if (!saved && std::rename(temporary.c_str(), path.c_str()) != 0) saved = errno;
    if (saved) {
        ::unlink(temporary.c_str());
        problem = std::strerror(saved);
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Arguments arguments;
    if (!parse_arguments(argc, argv, arguments)) {
        std::fprintf(stderr,
                     "usage: tamrc [-I directory]... [--depfile file] [--table name] -o output.cpp "
                     "script.rc\n");
        return 1;
    }
    std::string problem;
    std::optional<std::string> script = rc::read_file(arguments.script, problem);
    if (!script) {
        std::fprintf(stderr, "tamrc: cannot read '%s': %s\n", rc::Error::printable(arguments.script).c_str(),
                     problem.c_str());
        return 1;
    }
    rc::Error error;
    std::optional<rc::Compilation> compilation = rc::compile(*script, arguments.script,
                                                             {arguments.include_paths, nullptr}, error);
    if (!compilation) {
        std::fprintf(stderr, "%s\n", error.to_string().c_str());
        return 1;
    }
    const std::string* failed = nullptr;
    if (!write_file(arguments.output, rc::generated_source(*compilation, arguments.script, arguments.table),
                    problem))
        failed = &arguments.output;
    else if (!arguments.depfile.empty() &&
             !write_file(arguments.depfile,
                         rc::dependency_file(arguments.output, arguments.script, *compilation), problem))
        failed = &arguments.depfile;
    if (failed) {
        std::fprintf(stderr, "tamrc: cannot write '%s': %s\n", rc::Error::printable(*failed).c_str(),
                     problem.c_str());
        return 1;
    }
    return 0;
}
