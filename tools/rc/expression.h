// Integer constant expressions, as C headers and resource scripts write them.
//
// Operands are numbers and parenthesised expressions; macros have already been expanded by
// the preprocessor, so a name that is left over is an undefined symbol. A parenthesised type
// name in front of an operand, such as `(ULONG)` or `(PCSZ)(uintptr_t)`, is a cast and is
// ignored: values are 64-bit and each field checks its own range. Operators follow C, with
// its precedence: unary - + ~ !, * / %, + -, << >>, relations, & ^ |, && ||.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "diagnostics.h"
#include "lexer.h"

namespace rc {

// A read position in a token list that ends with an End or EndOfDirective token.
class TokenCursor {
public:
    explicit TokenCursor(const std::vector<Token>& tokens) : tokens_(tokens) {}
    const Token& peek(size_t ahead = 0) const;
    const Token& take();
    bool at_punctuator(const char* text, size_t ahead = 0) const;

private:
    const std::vector<Token>& tokens_;
    size_t position_ = 0;
};

// True when the token can begin an operand.
bool starts_operand(const Token& token);

// Parses one expression at the cursor and leaves the cursor behind it.
std::optional<int64_t> parse_expression(TokenCursor& cursor, Error& error);

}  // namespace rc
