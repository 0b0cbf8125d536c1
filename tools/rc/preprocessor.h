// The preprocessor of resource scripts: includes, macros and conditional sections.
//
// A script may include C headers, its own and the window system's public one, to share
// their #define'd numbers. From a header (a name ending in .h, .hh, .hpp, .hxx or .rh) only
// the directives count: the C declarations around them are skipped, so a header written for
// the C compiler serves the script unchanged. A resource script included by the script (.rc,
// .dlg) counts whole, its statements as if written in its place. Any other file is refused:
// an include of the wrong file would otherwise be read as a header and come to nothing.
// The script's own statements come out as one token list with every
// object-like macro expanded in place, as the C preprocessor would; a macro is evaluated only
// where it is used, so a header may define things that are no numbers at all.
//
// Quoted includes are searched in the including file's directory, then in the include paths;
// angle-bracket includes in the include paths only. A C system header that a header includes
// in angle brackets (<stdint.h>) and that is not found there is skipped. With an include cache
// (include_cache.h) a header already seen in the same state is not read again.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "diagnostics.h"
#include "include_cache.h"
#include "lexer.h"
#include "macros.h"

namespace rc {

// Reads a whole file, or nullopt when it cannot be read.
using FileLoader = std::function<std::optional<std::string>(const std::string& path)>;

// The directory part of a path, with its trailing slash; empty for a bare name.
std::string directory_of(const std::string& path);

class Preprocessor {
public:
    // `cache` may be null; it must outlive the preprocessor.
    Preprocessor(FileLoader loader, std::vector<std::string> include_paths, IncludeCache* cache = nullptr);

    // Says why an include that exists could not be read (empty: it does not exist, look on).
    void explain_failures_with(std::function<std::string(const std::string& path)> explain) {
        explain_ = std::move(explain);
    }

    // The script's statement tokens, ending with an End token; nullopt and `error` on failure.
    std::optional<std::vector<Token>> run(std::string_view script, const std::string& name, Error& error);
    // Every file read, the script excepted, in the order first read.
    const std::vector<std::string>& files_read() const { return files_read_; }

private:
    enum class Role { Script, Header };
    struct Conditional {
        bool enclosing_active = true;
        bool active = true;
        bool branch_taken = false;
        bool else_seen = false;
    };

    bool process(std::string_view text, const std::string& name, Role role, int depth);
    bool directive(Lexer& lexer, const Token& hash, std::vector<Conditional>& conditionals,
                   const std::string& name, Role role, int depth);
    bool read_directive_line(Lexer& lexer, std::vector<Token>& line);
    bool include(const std::vector<Token>& line, const std::string& includer, Role role, int depth);
    bool include_header(const std::string& text, const std::string& path, int depth);
    void note_read(const std::string& path);
    bool define(const std::vector<Token>& line);
    std::optional<bool> condition(const std::vector<Token>& line, size_t first);
    bool conditional(const std::string& keyword, const std::vector<Token>& line,
                     std::vector<Conditional>& conditionals);
    bool expand(const Token& token, std::vector<std::string_view>& hidden, std::vector<Token>& out,
                const Location& use);
    bool fail(const Location& location, std::string message);

    FileLoader loader_;
    std::function<std::string(const std::string& path)> explain_;
    std::vector<std::string> include_paths_;
    IncludeCache* cache_;
    MacroTable macros_;
    std::set<std::string> included_once_;
    std::vector<std::string> files_read_;
    std::vector<std::string> reads_;  // every file read, repeats included, for the cache
    std::vector<Token> output_;
    int inclusions_ = 0;
    size_t expansion_steps_ = 0;  // every token looked at by expand(), this run
    Error* error_ = nullptr;
};

}  // namespace rc
