// Includes, macros and conditional sections of resource scripts: see preprocessor.h.
#include "preprocessor.h"

#include <algorithm>
#include <cctype>

#include "expression.h"

namespace rc {

namespace {

// Include chains this deep are a cycle, not a design.
constexpr int kMaxIncludeDepth = 32;
// And this many inclusions in all mean a header that includes itself without a guard.
constexpr int kMaxInclusions = 2000;
// Caps on macro expansion: on the tokens it produces, so that nested doubling macros cannot
// exhaust memory, and on the work it does, so that macros that double and come to nothing
// cannot run for ever either. Each use of a macro, and each token of a macro's body, is one
// step.
constexpr size_t kMaxTokens = 1'000'000;
// Twenty-one macros, the first one empty and each other naming the one before it twice, take about
// two million steps for one use of the last and yield no token at all, so only this cap stops
// them.
constexpr size_t kMaxExpansionSteps = 500'000;
// expand() recurses once for each macro it is inside, so this also bounds its stack depth.
constexpr size_t kMaxMacroNesting = 256;

// The kind is compared too, so a string whose text is "(" or ">" does not pass for the punctuator.
bool is_punctuator(const Token& token, std::string_view text) {
    return token.kind == TokenKind::Punctuator && token.text == text;
}

// The comparison of sizes is strict: a file called just ".h" has no name before the suffix and
// does not count.
bool ends_with(const std::string& name, std::string_view suffix) {
    return name.size() > suffix.size() &&
           name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

enum class IncludeKind { Header, Script, Neither };

// What a file is, by its name as the C and resource tools name them. A name without a suffix,
// included in angle brackets by a header, is a C++ library header (<cstdint>).
IncludeKind include_kind(const std::string& path, bool angle_brackets, bool from_header) {
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, so a bare name is kept whole.
    std::string name = path.substr(path.rfind('/') + 1);
    // Lower case makes DIALOGS.H a header like dialogs.h. The cast matters because tolower is
    // undefined for negative char values.
    for (char& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
    for (std::string_view suffix : {".h", ".hh", ".hpp", ".hxx", ".rh"})
        if (ends_with(name, suffix)) return IncludeKind::Header;
    for (std::string_view suffix : {".rc", ".dlg"})
        if (ends_with(name, suffix)) return IncludeKind::Script;
    if (angle_brackets && from_header && name.find('.') == std::string::npos) return IncludeKind::Header;
    return IncludeKind::Neither;
}

}  // namespace

// Keeping the slash lets include() simply append: "a/b.rc" gives "a/", so "c.h" becomes "a/c.h",
// and for "b.rc" the prefix is empty and "c.h" stays as it is.
std::string directory_of(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

Preprocessor::Preprocessor(FileLoader loader, std::vector<std::string> include_paths, IncludeCache* cache)
    : loader_(std::move(loader)), include_paths_(std::move(include_paths)), cache_(cache) {}

// Always returns false, so a bool method can report and leave in one statement. It writes through
// error_, which run() must have set first.
bool Preprocessor::fail(const Location& location, std::string message) {
    *error_ = {location, std::move(message)};
    return false;
}

std::optional<std::vector<Token>> Preprocessor::run(std::string_view script, const std::string& name,
                                                    Error& error) {
    error_ = &error;
    output_.clear();
    expansion_steps_ = 0;
    if (!process(script, name, Role::Script, 0)) return std::nullopt;
    return std::move(output_);
}

// Reads one file to its end, calling itself through include() for nested ones. The stack of
// conditionals is local, so each #if must be closed in the file that opened it, and an #else
// cannot reach an #if of the including file.
bool Preprocessor::process(std::string_view text, const std::string& name, Role role, int depth) {
    Lexer lexer(text, name);
    std::vector<Conditional> conditionals;
    std::string message;
    while (true) {
        Token token;
        if (!lexer.next(token, message)) return fail(lexer.failure_location(), message);
        if (token.kind == TokenKind::End) {
            if (!conditionals.empty()) return fail(token.location, "#if without #endif");
            // Only the outermost script adds the End token; one from an included script would end
            // the statement list in the middle.
            if (role == Role::Script && depth == 0) output_.push_back(token);
            return true;
        }
        if (token.kind == TokenKind::Hash) {
            if (!directive(lexer, token, conditionals, name, role, depth)) return false;
            continue;
        }
        // Tokens of headers and of skipped sections are still lexed, which is how the next
        // directive is found, and then dropped here.
        bool active = conditionals.empty() || conditionals.back().active;
        if (role == Role::Script && active) {
            std::vector<std::string_view> hidden;
            if (!expand(token, hidden, output_, token.location)) return false;
        }
    }
}

// Succeeds only once EndOfDirective has been appended. The other methods lean on that sentinel:
// loops over a line need no size check, and line[1] exists whenever line[0] is a name.
bool Preprocessor::read_directive_line(Lexer& lexer, std::vector<Token>& line) {
    std::string message;
    while (true) {
        Token token;
        if (!lexer.next(token, message)) return fail(lexer.failure_location(), message);
        line.push_back(token);
        if (token.kind == TokenKind::EndOfDirective) return true;
    }
}

bool Preprocessor::directive(Lexer& lexer, const Token& hash, std::vector<Conditional>& conditionals,
                             const std::string& name, Role role, int depth) {
    std::vector<Token> line;
    if (!read_directive_line(lexer, line)) return false;
    if (line.front().kind == TokenKind::EndOfDirective) return true;  // a lone '#'
    if (line.front().kind != TokenKind::Identifier)
        return fail(line.front().location, "expected a directive name after '#'");
    const std::string& keyword = line.front().text;
    // Conditionals are handled before the test for a skipped section, since a nested #if and its
    // #endif must be counted there too. Every other directive in a skipped section is ignored,
    // unknown names included.
    if (keyword == "if" || keyword == "ifdef" || keyword == "ifndef" || keyword == "elif" ||
        keyword == "else" || keyword == "endif")
        return conditional(keyword, line, conditionals);
    if (!conditionals.empty() && !conditionals.back().active) return true;
    if (keyword == "include") return include(line, name, role, depth);
    if (keyword == "define") return define(line);
    if (keyword == "undef") {
        if (line[1].kind != TokenKind::Identifier)
            return fail(line[1].location, "expected a name after #undef");
        macros_.undefine(line[1].text);
        return true;
    }
    if (keyword == "pragma") {
        // The name stored is the path this file was opened by, the same string include() later
        // looks up among its candidates.
        if (line[1].kind == TokenKind::Identifier && line[1].text == "once") included_once_.insert(name);
        return true;
    }
    if (keyword == "error") return fail(hash.location, "#error in the input");
    if (keyword == "line" || keyword == "warning") return true;
    return fail(line.front().location, "unknown directive '#" + keyword + "'");
}

bool Preprocessor::include(const std::vector<Token>& line, const std::string& includer, Role role,
                           int depth) {
    std::string file;
    bool quoted = line[1].kind == TokenKind::String;
    if (quoted) {
        file = line[1].text;
    } else if (is_punctuator(line[1], "<")) {
        // The name arrives as separate tokens, whose texts are joined again; white space between
        // them is lost.
        size_t i = 2;
        for (; line[i].kind != TokenKind::EndOfDirective && !is_punctuator(line[i], ">"); ++i)
            file += line[i].text;
        if (!is_punctuator(line[i], ">")) return fail(line[1].location, "expected '>'");
    }
    // Catches three cases at once: neither form of name, an empty string, and <>.
    if (file.empty()) return fail(line[1].location, "expected \"file\" or <file> after #include");
    if (depth >= kMaxIncludeDepth || ++inclusions_ > kMaxInclusions)
        return fail(line[1].location,
                    "includes nested too deeply, or a header without a guard "
                    "that includes itself");

    std::vector<std::string> candidates;
    if (!file.empty() && file[0] == '/') {
        candidates.push_back(file);
    } else {
        if (quoted) candidates.push_back(directory_of(includer) + file);
        for (const std::string& path : include_paths_) candidates.push_back(path + "/" + file);
    }
    for (const std::string& candidate : candidates) {
        // Tested before loading, so a header marked once is not even read again, and the search
        // ends here instead of going on to a namesake in a later directory.
        if (included_once_.count(candidate)) return true;
        std::optional<std::string> text = loader_(candidate);
        if (!text) {
            std::string problem = explain_ ? explain_(candidate) : std::string();
            if (!problem.empty())
                return fail(line[1].location, "cannot read include file '" + candidate + "': " + problem);
            continue;
        }
        IncludeKind kind = include_kind(candidate, !quoted, role == Role::Header);
        if (kind == IncludeKind::Neither)
            return fail(line[1].location, "'" + candidate +
                                              "' is not a resource script or header: an include names a C "
                                              "header (.h) or a resource script (.rc, .dlg)");
        // Recorded only after the kind is accepted, and before the contents are processed, so a
        // file comes ahead of those it includes.
        note_read(candidate);
        // An included script's statements count as the script's own; a header's do not.
        if (kind == IncludeKind::Script && role == Role::Script)
            return process(*text, candidate, Role::Script, depth + 1);
        // Also reached for a .rc or .dlg file that a header includes: it is read in the header
        // role, and its statements do not count.
        return include_header(*text, candidate, depth + 1);
    }
    if (!quoted && role == Role::Header) return true;  // a C system header
    return fail(line[1].location, "cannot find include file '" + file + "'");
}

void Preprocessor::note_read(const std::string& path) {
    // The repeat goes into reads_ all the same. A cache entry made from files_read_ would lack a
    // file that had been read earlier, and replaying it in another run would lose that file.
    reads_.push_back(path);
    if (std::find(files_read_.begin(), files_read_.end(), path) == files_read_.end())
        files_read_.push_back(path);
}

// Processes a header, or replays what the cache remembers of the same inclusion.
bool Preprocessor::include_header(const std::string& text, const std::string& path, int depth) {
    // The cache is keyed by a frozen macro state. After a #define or #undef since the last freeze
    // there is none to look up, so the header is processed directly.
    if (!cache_ || !macros_.is_frozen()) return process(text, path, Role::Header, depth);
    MacroSnapshot macros = macros_.snapshot();
    const IncludeCache::After* after = cache_->find(macros, included_once_, depth, path, text);
    // Near the limit of inclusions the header is read again, so the error comes where it would.
    if (after && inclusions_ + after->inclusions <= kMaxInclusions) {
        // A replay must leave everything process() would have changed: macros, once marks, files
        // read and the inclusion count.
        macros_.restore(after->macros);
        included_once_ = after->included_once;
        for (const std::string& read : after->files_read) note_read(read);
        inclusions_ += after->inclusions;
        return true;
    }
    IncludeCache::Before before{macros, included_once_, depth, path, text};
    // include() has already recorded and counted this header itself, so the differences taken
    // below cover only what it includes in turn. That matches the replay, where include() has done
    // the same.
    size_t reads_before = reads_.size();
    int inclusions_before = inclusions_;
    if (!process(text, path, Role::Header, depth)) return false;
    std::vector<std::string> reads(reads_.begin() + static_cast<ptrdiff_t>(reads_before), reads_.end());
    // Only a header that succeeded is remembered. The snapshot also leaves the table frozen, so
    // the next header can use the cache.
    cache_->remember(std::move(before),
                     {macros_.snapshot(), included_once_, std::move(reads), inclusions_ - inclusions_before});
    return true;
}

bool Preprocessor::define(const std::vector<Token>& line) {
    const Token& name = line[1];
    if (name.kind != TokenKind::Identifier) return fail(name.location, "expected a name after #define");
    Macro macro;
    size_t body = 2;
    const Token& after = line[2];
    // A parenthesis right behind the name, without a space, makes a macro with arguments.
    if (is_punctuator(after, "(") && after.location.line == name.location.line &&
        after.location.column == name.location.column + static_cast<int>(name.text.size())) {
        macro.takes_arguments = true;
    }
    // For a macro with arguments the parameter list lands in the body too. It does no harm, as
    // expand() refuses such a macro before looking at its body.
    for (size_t i = body; line[i].kind != TokenKind::EndOfDirective; ++i) macro.body.push_back(line[i]);
    macros_.define(name.text, std::move(macro));
    return true;
}

bool Preprocessor::conditional(const std::string& keyword, const std::vector<Token>& line,
                               std::vector<Conditional>& conditionals) {
    bool enclosing = conditionals.empty() || conditionals.back().active;
    if (keyword == "if" || keyword == "ifdef" || keyword == "ifndef") {
        // Inside a skipped section the entry is pushed with everything false and the condition is
        // not evaluated; it exists so that the matching #endif has something to pop.
        Conditional entry{enclosing, false, false, false};
        if (enclosing) {
            std::optional<bool> value;
            if (keyword == "if") {
                value = condition(line, 1);
            } else if (line[1].kind != TokenKind::Identifier) {
                return fail(line[1].location, "expected a name after #" + keyword);
            } else {
                // For #ifndef the right side is false, so the comparison holds exactly when the
                // name is not defined.
                value = macros_.contains(line[1].text) == (keyword == "ifdef");
            }
            if (!value) return false;
            entry.active = entry.branch_taken = *value;
        }
        conditionals.push_back(entry);
        return true;
    }
    if (conditionals.empty()) return fail(line.front().location, "#" + keyword + " without a matching #if");
    Conditional& entry = conditionals.back();
    if (keyword == "endif") {
        conditionals.pop_back();
        return true;
    }
    if (entry.else_seen) return fail(line.front().location, "#" + keyword + " after #else");
    // At most one branch of a group is taken. With #if 0, #elif 1, #else, the #elif sets
    // branch_taken and the #else then gets false. An #elif that cannot be taken is not evaluated,
    // so errors in its expression go unreported.
    bool take = entry.enclosing_active && !entry.branch_taken;
    if (keyword == "elif" && take) {
        std::optional<bool> value = condition(line, 1);
        if (!value) return false;
        take = *value;
    }
    entry.else_seen = keyword == "else";
    entry.active = take;
    entry.branch_taken = entry.branch_taken || take;
    return true;
}

// The value of an #if expression: `defined` resolved, macros expanded, other names 0.
std::optional<bool> Preprocessor::condition(const std::vector<Token>& line, size_t first) {
    std::vector<Token> tokens;
    for (size_t i = first; line[i].kind != TokenKind::EndOfDirective; ++i) {
        // Resolved on the raw line, before expansion; otherwise defined(X) would test what X
        // stands for instead of X.
        if (line[i].kind == TokenKind::Identifier && line[i].text == "defined") {
            bool parenthesised = is_punctuator(line[i + 1], "(");
            const Token& name = line[i + (parenthesised ? 2 : 1)];
            // The order of the tests keeps the indexing in range: line[i + 3] is looked at only
            // when line[i + 2] is a name and so not the sentinel.
            if (name.kind != TokenKind::Identifier || (parenthesised && !is_punctuator(line[i + 3], ")"))) {
                // fail() must not be returned directly here: its false would become an optional
                // holding false, a valid condition that is not met, and the error would be passed
                // over.
                fail(line[i].location, "expected a name after 'defined'");
                return std::nullopt;
            }
            Token value = name;
            value.kind = TokenKind::Number;
            value.number = macros_.contains(name.text) ? 1 : 0;
            tokens.push_back(value);
            // Moves to the last token of the form, and the loop's ++i steps past it: defined(X) is
            // four tokens, defined X two.
            i += parenthesised ? 3 : 1;
            continue;
        }
        std::vector<std::string_view> hidden;
        if (!expand(line[i], hidden, tokens, line[i].location)) return std::nullopt;
    }
    for (Token& token : tokens) {
        if (token.kind == TokenKind::Identifier) {
            token.kind = TokenKind::Number;
            token.number = 0;
        }
    }
    // The loop above stops short of the line's own sentinel, so the parser gets a new one, placed
    // at the end of the line for error messages.
    Token end;
    end.kind = TokenKind::EndOfDirective;
    end.location = line.back().location;
    tokens.push_back(end);
    TokenCursor cursor(tokens);
    std::optional<int64_t> value = parse_expression(cursor, *error_);
    if (!value) return std::nullopt;
    // The parser stops after one complete expression, so a line such as "#if 1 2" is caught here.
    if (cursor.peek().kind != TokenKind::EndOfDirective) {
        fail(cursor.peek().location, "unexpected '" + cursor.peek().text + "' in #if");
        return std::nullopt;
    }
    return *value != 0;
}

// Appends the token, or what its macro stands for, with the location of the use.
bool Preprocessor::expand(const Token& token, std::vector<std::string_view>& hidden, std::vector<Token>& out,
                          const Location& use) {
    const Macro* macro = token.kind == TokenKind::Identifier ? macros_.find(token.text) : nullptr;
    // Plain tokens outside any macro cost no step. The count runs on through all statements and
    // #if lines of a run.
    if ((macro || !hidden.empty()) && ++expansion_steps_ > kMaxExpansionSteps)
        return fail(use,
                    "macro expansion takes too long (macros that expand to many tokens, or to "
                    "nothing many times over)");
    // A name already being expanded stays as it is, which ends cycles: with A defined as B and B
    // as A, a use of A yields the token A.
    if (!macro || std::find(hidden.begin(), hidden.end(), token.text) != hidden.end()) {
        if (out.size() >= kMaxTokens) return fail(use, "too many tokens (more than a million)");
        out.push_back(token);
        out.back().location = use;
        return true;
    }
    if (hidden.size() >= kMaxMacroNesting) return fail(use, "macros nested too deeply");
    if (macro->takes_arguments)
        return fail(use, "'" + token.text + "' is a macro with arguments, which cannot be used here");
    // The names being expanded, innermost last: a few at a time, so a list beats a set.
    hidden.push_back(token.text);
    // The views in hidden and the macro pointer refer to text in the macro table, so nothing may
    // change the table during this loop.
    for (const Token& body_token : macro->body)
        if (!expand(body_token, hidden, out, use)) return false;
    // Once popped the name may expand again beside this use, as in a body that names the same
    // macro twice.
    hidden.pop_back();
    return true;
}

}  // namespace rc
