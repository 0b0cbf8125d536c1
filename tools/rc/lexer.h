// Tokens of resource scripts and of the C headers they include.
//
// One lexer serves both: identifiers, numbers with C suffixes, strings with C escapes and the
// few operators that constant expressions use. A '#' that begins a line opens a directive,
// which ends at the end of that line (a backslash before the newline continues it); outside
// directives newlines are only white space. Comments are C and C++ comments.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace rc {

struct Location {
    std::string file;
    int line = 1;
    int column = 1;
};

enum class TokenKind { Identifier, Number, String, Punctuator, Hash, EndOfDirective, End };

struct Token {
    TokenKind kind = TokenKind::End;
    std::string text;    // identifier, punctuator, or decoded string bytes
    int64_t number = 0;  // value of a Number
    Location location;
};

class Lexer {
public:
    Lexer(std::string_view source, std::string file_name);
    // The next token; fills `error` and returns false for a malformed one, which begins at
    // failure_location().
    bool next(Token& token, std::string& error);
    const Location& failure_location() const { return failure_location_; }

private:
    bool skip_space_and_comments(std::string& error);
    bool lex_number(Token& token, std::string& error);
    bool lex_string(Token& token, std::string& error);
    bool lex_escape(std::string& out, std::string& error);
    void lex_punctuator(Token& token);
    char peek(size_t ahead = 0) const;
    void advance();

    std::string_view source_;
    size_t position_ = 0;
    Location location_;
    Location failure_location_;
    bool at_line_start_ = true;
    bool in_directive_ = false;
};

}  // namespace rc
