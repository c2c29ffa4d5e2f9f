/*
 * Evaluates integer expressions directly from a token list by recursive descent, without building
 * a tree. Control enters Binary at a precedence level, climbs level by level down to Unary, and
 * comes back through Full for a parenthesis. The read position is the caller's own variable, held
 * by reference, so after a successful call it stands on the first token that does not belong to
 * the expression. Faults are thrown as CompileError with the place of a token.
 */
#include "expr.h"

#include <array>
#include <string>

namespace qvrc {
namespace {

// Binary operators by precedence level, lowest first.
const std::array<std::vector<std::string>, 10> kLevels = {{
    {"||"},
    {"&&"},
    {"|"},
    {"^"},
    {"&"},
    {"==", "!="},
    {"<", ">", "<=", ">="},
    {"<<", ">>"},
    {"+", "-"},
    {"*", "/", "%"},
}};

}  // namespace

// Must accept the same tokens as Unary, or a caller that asks first would stop too early or run
// into an error.
bool ExprReader::Starts(const Token& t) {
  if (t.kind == TokenKind::Number || t.kind == TokenKind::Identifier) return true;
  return t.kind == TokenKind::Punct &&
         (t.text == "(" || t.text == "-" || t.text == "+" || t.text == "~" || t.text == "!");
}

// Past the end this gives the last token again, so the list must not be empty: size() - 1 would
// wrap around.
const Token& ExprReader::Peek() const { return tokens_[pos_ < tokens_.size() ? pos_ : tokens_.size() - 1]; }

// The position stops at the last token, so a list that ends with an End token keeps giving End.
const Token& ExprReader::Next() {
  const Token& t = Peek();
  if (pos_ < tokens_.size() - 1) ++pos_;
  return t;
}

// The loop makes operators of one level group from the left: for 10 - 3 - 2, left goes 10, 7, 5.
// The right operand is read one level higher, so 1 + 2 * 3 multiplies first.
int64_t ExprReader::Binary(int level) {
  if (level >= static_cast<int>(kLevels.size())) return Unary();
  int64_t left = Binary(level + 1);
  for (;;) {
    const Token& t = Peek();
    if (t.kind != TokenKind::Punct) return left;
    bool found = false;
    for (auto& op : kLevels[level]) found = found || t.text == op;
    if (!found) return left;
    Token op = Next();
    int64_t right = Binary(level + 1);
    const std::string& o = op.text;
    if (o == "||")
      left = (left || right) ? 1 : 0;
    else if (o == "&&")
      left = (left && right) ? 1 : 0;
    else if (o == "|")
      left |= right;
    else if (o == "^")
      left ^= right;
    else if (o == "&")
      left &= right;
    else if (o == "==")
      left = left == right;
    else if (o == "!=")
      left = left != right;
    else if (o == "<")
      left = left < right;
    else if (o == ">")
      left = left > right;
    else if (o == "<=")
      left = left <= right;
    else if (o == ">=")
      left = left >= right;
    else if (o == "<<")
      left = right >= 0 && right < 63 ? static_cast<int64_t>(static_cast<uint64_t>(left) << right) : 0;
    else if (o == ">>")
      left = right >= 0 && right < 63 ? left >> right : 0;
    // Wrapping arithmetic: the users cut values to 16 or 32 bits anyway.
    else if (o == "+")
      left = static_cast<int64_t>(static_cast<uint64_t>(left) + static_cast<uint64_t>(right));
    else if (o == "-")
      left = static_cast<int64_t>(static_cast<uint64_t>(left) - static_cast<uint64_t>(right));
    else if (o == "*")
      left = static_cast<int64_t>(static_cast<uint64_t>(left) * static_cast<uint64_t>(right));
    else {
      if (right == 0) throw CompileError(op.where, "division by zero");
      // Dividing the smallest int64_t by -1 overflows, so the quotient is a wrapping negation: 7 /
      // -1 gives -7. For % the factor 0 makes the result 0.
      if (right == -1)
        left = static_cast<int64_t>(0 - static_cast<uint64_t>(left)) * (o == "/" ? 1 : 0);
      else
        left = o == "/" ? left / right : left % right;
    }
  }
}

// Prefix operators apply from the inside out: -~1 takes ~1 = -2 first and then gives 2.
int64_t ExprReader::Unary() {
  const Token& t = Peek();
  if (t.kind == TokenKind::Punct) {
    if (t.text == "-" || t.text == "+" || t.text == "~" || t.text == "!") {
      std::string op = Next().text;
      int64_t v = Unary();
      if (op == "-") return static_cast<int64_t>(0 - static_cast<uint64_t>(v));
      if (op == "~") return ~v;
      if (op == "!") return v == 0;
      return v;
    }
    if (t.text == "(") {
      Next();
      // Parentheses start again at the lowest level, so even Term evaluates (1 | 2) to 3.
      int64_t v = Full();
      const Token& close = Next();
      if (!close.IsPunct(")")) throw CompileError(close.where, "')' expected in an expression");
      return v;
    }
  }
  if (t.kind == TokenKind::Number) return Next().value;
  if (t.kind == TokenKind::Identifier) return resolver_(Next());
  throw CompileError(t.where, t.kind == TokenKind::End ? "an expression is missing at the end of the line"
                                                       : "a number is expected, not '" + t.text + "'");
}

}  // namespace qvrc
