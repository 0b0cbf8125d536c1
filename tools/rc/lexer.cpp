// Lexer for resource scripts and headers: see lexer.h.
#include "lexer.h"

#include <cctype>
#include <limits>

namespace rc {

namespace {

bool is_identifier_start(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
}

// Dots belong to words so that a bare data file name such as tick.ptr reads as one token.
bool is_identifier_char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.';
}

// 99 is above both bases and 10, so a character that is no digit, or the zero that peek returns at
// the end, stops the digit loops.
int digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 99;
}

}  // namespace

Lexer::Lexer(std::string_view source, std::string file_name) : source_(source) {
    location_.file = std::move(file_name);
    // A UTF-8 byte-order mark, as some editors write, is no part of the text.
    if (source_.starts_with("\xEF\xBB\xBF")) position_ = 3;
}

// Past the end this returns zero, as it does for a zero byte in the text; code that must tell the
// two apart compares position_ as well.
char Lexer::peek(size_t ahead) const {
    return position_ + ahead < source_.size() ? source_[position_ + ahead] : '\0';
}

// Only the newline starts a new line, so CR LF counts as one line end. Columns count bytes, not
// characters.
void Lexer::advance() {
    if (position_ >= source_.size()) return;
    if (source_[position_++] == '\n') {
        ++location_.line;
        location_.column = 1;
    } else {
        ++location_.column;
    }
}

// Skips white space and comments, stopping at the newline that ends a directive.
bool Lexer::skip_space_and_comments(std::string& error) {
    while (position_ < source_.size()) {
        char c = peek();
        // A backslash before the line end joins two lines. in_directive_ is left alone, so a
        // directive runs on into the next line.
        if (c == '\\' && (peek(1) == '\n' || (peek(1) == '\r' && peek(2) == '\n'))) {
            advance();
            if (peek() == '\r') advance();
            advance();
        } else if (c == '\n') {
            // The newline stays unread so that next sees it and issues EndOfDirective; the
            // following call consumes it and marks the start of a line.
            if (in_directive_) return true;
            at_line_start_ = true;
            advance();
        } else if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
            advance();
        } else if (c == '/' && peek(1) == '/') {
            while (position_ < source_.size() && peek() != '\n') advance();
        } else if (c == '/' && peek(1) == '*') {
            // An unclosed comment runs to the end of the text, so its opening is kept as the place
            // to report.
            Location start = location_;
            advance();
            advance();
            while (position_ < source_.size() && !(peek() == '*' && peek(1) == '/')) advance();
            if (position_ >= source_.size()) {
                error = "comment is never closed";
                failure_location_ = start;
                return false;
            }
            advance();
            advance();
        } else {
            return true;
        }
    }
    return true;
}

// Returns false with the reason in error and the place in failure_location_. A '#' that comes
// first on its line opens a directive, whose tokens end with EndOfDirective; elsewhere it is an
// ordinary punctuator.
bool Lexer::next(Token& token, std::string& error) {
    if (!skip_space_and_comments(error)) return false;
    token = Token{};
    token.location = location_;
    if (position_ >= source_.size() || (in_directive_ && peek() == '\n')) {
        // A directive on a last line without a newline still gets its EndOfDirective; the call
        // after that returns End.
        token.kind = in_directive_ ? TokenKind::EndOfDirective : TokenKind::End;
        in_directive_ = false;
        return true;
    }
    bool line_start = at_line_start_;
    at_line_start_ = false;
    char c = peek();
    if (c == '#' && line_start) {
        advance();
        token.kind = TokenKind::Hash;
        in_directive_ = true;
        return true;
    }
    if (is_identifier_start(c)) {
        token.kind = TokenKind::Identifier;
        while (is_identifier_char(peek())) {
            token.text += peek();
            advance();
        }
        return true;
    }
    // The end of the text was handled above, so this zero is a real byte of the input.
    if (c == '\0') {
        error = "a zero byte: this is not a text file";
        failure_location_ = token.location;
        return false;
    }
    bool lexed = true;
    if (std::isdigit(static_cast<unsigned char>(c))) {
        lexed = lex_number(token, error);
    } else if (c == '"') {
        lexed = lex_string(token, error);
    } else {
        lex_punctuator(token);
    }
    if (!lexed) failure_location_ = token.location;
    return lexed;
}

// Decimal, octal (leading 0) or hexadecimal, with any of C's U and L suffixes.
bool Lexer::lex_number(Token& token, std::string& error) {
    token.kind = TokenKind::Number;
    int base = 10;
    if (peek() == '0' && (peek(1) == 'x' || peek(1) == 'X')) {
        base = 16;
        advance();
        advance();
        if (digit_value(peek()) >= 16) {
            error = "hexadecimal number without digits";
            return false;
        }
    } else if (peek() == '0') {
        // The leading 0 is not skipped but read as the first octal digit, so a lone 0 has a digit
        // and the value 0.
        base = 8;
    }
    uint64_t value = 0;
    bool overflow = false;
    while (digit_value(peek()) < base) {
        uint64_t digit = static_cast<uint64_t>(digit_value(peek()));
        // The test comes before the multiplication because unsigned arithmetic would wrap unseen.
        // The loop reads on after an overflow, so the whole number is consumed and its suffix
        // still checked.
        if (value > (std::numeric_limits<uint64_t>::max() - digit) / static_cast<uint64_t>(base))
            overflow = true;
        value = value * static_cast<uint64_t>(base) + digit;
        advance();
    }
    std::string suffix;
    // Letters, digits and dots that follow all join the suffix, so 08, 1.5 and 12abc are each one
    // malformed number instead of two tokens.
    while (is_identifier_char(peek()) || std::isdigit(static_cast<unsigned char>(peek()))) {
        suffix += static_cast<char>(std::toupper(static_cast<unsigned char>(peek())));
        advance();
    }
    static const char* const valid_suffixes[] = {"", "U", "L", "UL", "LU", "LL", "ULL", "LLU"};
    bool valid = false;
    for (const char* valid_suffix : valid_suffixes) valid = valid || suffix == valid_suffix;
    if (!valid) {
        error = "malformed number";
        return false;
    }
    // The token holds a signed number, so 0x7FFFFFFFFFFFFFFF is the largest literal accepted.
    if (overflow || value > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
        error = "number too large";
        return false;
    }
    token.number = static_cast<int64_t>(value);
    return true;
}

bool Lexer::lex_string(Token& token, std::string& error) {
    token.kind = TokenKind::String;
    advance();
    while (true) {
        char c = peek();
        // The position is tested because peek alone cannot tell the end of the text from a zero
        // byte inside the string.
        if (position_ >= source_.size() || c == '\n') {
            error = "string is not terminated on its line";
            return false;
        }
        advance();
        if (c == '"') return true;
        if (c != '\\') {
            token.text += c;
        } else if (!lex_escape(token.text, error)) {
            return false;
        }
    }
}

// The escapes of C: \t, \b, \", \\, \xNN, octal \NNN and the other single-letter ones.
bool Lexer::lex_escape(std::string& out, std::string& error) {
    char c = peek();
    static const std::string_view letters = "abfnrtv\"'\\?";
    static const std::string_view values = "\a\b\f\n\r\t\v\"'\\?";
    // Both tables have the same order, so the index of the letter finds its value.
    if (size_t index = letters.find(c); c != '\0' && index != std::string_view::npos) {
        out += values[index];
        advance();
        return true;
    }
    // \x41 and \101 both give 65. In \x414 the last 4 is ordinary text, since two hexadecimal
    // digits are the most that are read.
    int base = c == 'x' ? 16 : 8;
    int max_digits = c == 'x' ? 2 : 3;
    if (c == 'x') advance();
    int value = 0, digits = 0;
    while (digits < max_digits && digit_value(peek()) < base) {
        value = value * base + digit_value(peek());
        advance();
        ++digits;
    }
    // No digits means an unknown letter, as in \q, or an \x with nothing behind it. Three octal
    // digits can exceed a byte: \400 is 256 and is refused.
    if (digits == 0 || value > 0xFF) {
        error = "unknown escape sequence in string";
        return false;
    }
    out += static_cast<char>(value);
    return true;
}

void Lexer::lex_punctuator(Token& token) {
    token.kind = TokenKind::Punctuator;
    // Pairs are tried first, or << would come out as two separate < tokens. Any other byte becomes
    // a token of one character, without a check here that the grammar has a use for it.
    static const char* const pairs[] = {"<<", ">>", "&&", "||", "==", "!=", "<=", ">="};
    for (const char* pair : pairs) {
        if (peek() == pair[0] && peek(1) == pair[1]) {
            token.text = pair;
            advance();
            advance();
            return;
        }
    }
    token.text = std::string(1, peek());
    advance();
}

}  // namespace rc
