// Constant expression evaluation by precedence climbing: see expression.h.
#include "expression.h"

#include <limits>
#include <string_view>

namespace rc {

// Looking past the end yields the last token, so lookahead as in cast_length needs no bounds
// check. The list must hold at least its end marker, because back() on an empty vector is
// undefined.
const Token& TokenCursor::peek(size_t ahead) const {
    size_t index = position_ + ahead;
    return index < tokens_.size() ? tokens_[index] : tokens_.back();
}

// The cursor stops on the last token instead of passing it, so the end marker can be taken again
// and again. The reference points into the token list, so it stays usable after later calls.
const Token& TokenCursor::take() {
    const Token& token = peek();
    if (position_ + 1 < tokens_.size()) ++position_;
    return token;
}

// The kind is compared as well as the text, so a quoted string that holds a parenthesis does not
// pass for one.
bool TokenCursor::at_punctuator(const char* text, size_t ahead) const {
    const Token& token = peek(ahead);
    return token.kind == TokenKind::Punctuator && token.text == text;
}

// A '*' does not begin an operand, so cast_length does not take (NAME) * 2 for a cast, and primary
// then reports NAME as undefined.
bool starts_operand(const Token& token) {
    if (token.kind == TokenKind::Number || token.kind == TokenKind::Identifier) return true;
    if (token.kind != TokenKind::Punctuator) return false;
    return token.text == "(" || token.text == "-" || token.text == "+" || token.text == "~" ||
           token.text == "!";
}

namespace {

// Deep enough for any header; shallow enough that hostile input cannot exhaust the stack.
constexpr int kMaxNesting = 200;

struct BinaryOperator {
    std::string_view text;
    int precedence;  // higher binds tighter
};

constexpr BinaryOperator kBinaryOperators[] = {
    {"||", 1}, {"&&", 2}, {"|", 3},  {"^", 4},  {"&", 5}, {"==", 6}, {"!=", 6}, {"<", 7},  {">", 7},
    {"<=", 7}, {">=", 7}, {"<<", 8}, {">>", 8}, {"+", 9}, {"-", 9},  {"*", 10}, {"/", 10}, {"%", 10},
};

// Zero means that the token is no binary operator, which ends the loop in binary; the precedences
// in the table start at 1 for this reason.
int precedence_of(const Token& token) {
    if (token.kind != TokenKind::Punctuator) return 0;
    for (const BinaryOperator& op : kBinaryOperators)
        if (op.text == token.text) return op.precedence;
    return 0;
}

class Evaluator {
public:
    Evaluator(TokenCursor& cursor, Error& error) : cursor_(cursor), error_(error) {}
    std::optional<int64_t> binary(int min_precedence, int depth);

private:
    std::optional<int64_t> unary(int depth);
    std::optional<int64_t> primary(int depth);
    size_t cast_length() const;
    std::optional<int64_t> apply(const Token& op, int64_t left, int64_t right);
    std::optional<int64_t> fail(const Token& at, std::string message) {
        error_ = {at.location, std::move(message)};
        return std::nullopt;
    }

    TokenCursor& cursor_;
    Error& error_;
};

// Reads an operand, then folds in operators of at least min_precedence from left to right. The
// right side is read one level tighter, so equal operators group to the left: in 10 - 4 - 3 the
// inner call stops at the second '-', since 9 is below 10, and the loop computes 6 and then 3. In
// 1 + 2 * 3 the inner call accepts '*' and returns 6 before the addition.
std::optional<int64_t> Evaluator::binary(int min_precedence, int depth) {
    std::optional<int64_t> left = unary(depth);
    while (left) {
        const Token& op = cursor_.peek();
        int precedence = precedence_of(op);
        if (precedence == 0 || precedence < min_precedence) break;
        Token op_copy = cursor_.take();
        std::optional<int64_t> right = binary(precedence + 1, depth + 1);
        if (!right) return std::nullopt;
        left = apply(op_copy, *left, *right);
    }
    return left;
}

std::optional<int64_t> Evaluator::unary(int depth) {
    // Every recursion through binary, unary and primary comes by here with a larger depth, so this
    // one test bounds them all.
    if (depth > kMaxNesting) return fail(cursor_.peek(), "expression is nested too deeply");
    const Token& token = cursor_.peek();
    if (token.kind == TokenKind::Punctuator &&
        (token.text == "-" || token.text == "+" || token.text == "~" || token.text == "!")) {
        char op = cursor_.take().text[0];
        std::optional<int64_t> value = unary(depth + 1);
        if (!value) return std::nullopt;
        uint64_t bits = static_cast<uint64_t>(*value);
        switch (op) {
            case '-':
                // The lowest 64-bit value has no positive counterpart. It can arise from a
                // computation such as ~0x7FFFFFFFFFFFFFFF.
                if (*value == std::numeric_limits<int64_t>::min())
                    return fail(token, "the value of '-' does not fit in 64 bits");
                return static_cast<int64_t>(0 - bits);
            case '~': return static_cast<int64_t>(~bits);
            case '!': return *value == 0 ? 1 : 0;
            default: return value;
        }
    }
    // The cast's tokens are dropped and unary runs again, so casts may follow each other:
    // (PCSZ)(uintptr_t)5 loses three tokens twice and yields 5.
    if (size_t length = cast_length()) {
        for (size_t i = 0; i < length; ++i) cursor_.take();
        return unary(depth + 1);
    }
    return primary(depth);
}

// The number of tokens of a cast at the cursor: '(' names... '*'... ')' before an operand.
size_t Evaluator::cast_length() const {
    if (!cursor_.at_punctuator("(") || cursor_.peek(1).kind != TokenKind::Identifier) return 0;
    size_t ahead = 1;
    while (cursor_.peek(ahead).kind == TokenKind::Identifier) ++ahead;
    while (cursor_.at_punctuator("*", ahead)) ++ahead;
    // In (const char *) 0 the names end before index 3 and the star before index 4, where the ')'
    // stands, so the cast is 5 tokens long. A parenthesis that fails either test is left to
    // primary.
    if (!cursor_.at_punctuator(")", ahead)) return 0;
    return starts_operand(cursor_.peek(ahead + 1)) ? ahead + 1 : 0;
}

std::optional<int64_t> Evaluator::primary(int depth) {
    const Token& token = cursor_.peek();
    if (token.kind == TokenKind::Number) return cursor_.take().number;
    if (token.kind == TokenKind::Identifier) return fail(token, "undefined symbol '" + token.text + "'");
    if (!cursor_.at_punctuator("(")) {
        if (token.kind == TokenKind::End || token.kind == TokenKind::EndOfDirective)
            return fail(token, "expected a number at the end of the input");
        return fail(token, "expected a number, found '" + token.text + "'");
    }
    cursor_.take();
    std::optional<int64_t> value = binary(1, depth + 1);
    if (!value) return std::nullopt;
    if (!cursor_.at_punctuator(")")) return fail(cursor_.peek(), "expected ')'");
    cursor_.take();
    return value;
}

std::optional<int64_t> Evaluator::apply(const Token& op, int64_t left, int64_t right) {
    uint64_t a = static_cast<uint64_t>(left), b = static_cast<uint64_t>(right);
    const std::string& o = op.text;
    if ((o == "/" || o == "%") && right == 0) return fail(op, "division by zero");
    // C++ leaves a shift by a negative count or by 64 and more undefined, so these are refused
    // before the shifts below can run.
    if ((o == "<<" || o == ">>") && (right < 0 || right > 63)) return fail(op, "shift count out of range");
    if (o == "||") return (left != 0 || right != 0) ? 1 : 0;
    if (o == "&&") return (left != 0 && right != 0) ? 1 : 0;
    if (o == "|") return static_cast<int64_t>(a | b);
    if (o == "^") return static_cast<int64_t>(a ^ b);
    if (o == "&") return static_cast<int64_t>(a & b);
    if (o == "==") return left == right ? 1 : 0;
    if (o == "!=") return left != right ? 1 : 0;
    if (o == "<") return left < right ? 1 : 0;
    if (o == ">") return left > right ? 1 : 0;
    if (o == "<=") return left <= right ? 1 : 0;
    if (o == ">=") return left >= right ? 1 : 0;
    // A result that does not fit 64 bits is an error, not a silently wrapped number that may
    // then pass a range check.
    int64_t result = 0;
    bool overflow = false;
    if (o == "<<") {
        result = static_cast<int64_t>(a << right);
        // 1 << 63 gives the lowest value, which shifts back to -1 and not to 1, so it is refused;
        // -1 << 63 shifts back to -1 and passes.
        overflow = (result >> right) != left;  // bits other than copies of the sign shifted out
    } else if (o == ">>") {
        return left >> right;
    } else if (o == "+") {
        overflow = __builtin_add_overflow(left, right, &result);
    } else if (o == "-") {
        overflow = __builtin_sub_overflow(left, right, &result);
    } else if (o == "*") {
        overflow = __builtin_mul_overflow(left, right, &result);
    } else if (right == -1) {  // INT64_MIN / -1 is the one quotient that does not fit
        overflow = o == "/" && left == std::numeric_limits<int64_t>::min();
        // The quotient is formed in unsigned arithmetic, where the overflowing case wraps instead
        // of being undefined. A remainder by -1 is 0 for every left operand, so it needs no
        // division.
        result = o == "/" ? static_cast<int64_t>(0 - a) : 0;
    } else {
        result = o == "/" ? left / right : left % right;
    }
    if (overflow) return fail(op, "the value of '" + o + "' does not fit in 64 bits");
    return result;
}

}  // namespace

// Precedence 1 admits every binary operator. Nullopt comes with the error filled in; on success
// the error is left as it was.
std::optional<int64_t> parse_expression(TokenCursor& cursor, Error& error) {
    Evaluator evaluator(cursor, error);
    return evaluator.binary(1, 0);
}

}  // namespace rc
