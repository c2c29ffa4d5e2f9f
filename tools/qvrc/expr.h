// C-style integer expressions over tokens, for #if lines and for the values
// of the script (ids, styles, coordinates).
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "common.h"

namespace qvrc {

class ExprReader {
 public:
  // Gives the value of an identifier that is left after macro expansion.
  using Resolver = std::function<int64_t(const Token&)>;

  ExprReader(const std::vector<Token>& tokens, size_t& pos, Resolver resolver)
      : tokens_(tokens), pos_(pos), resolver_(std::move(resolver)) {}

  // A whole expression (|| down to unary operators).
  int64_t Full() { return Binary(0); }
  // An expression without the operators || && and | (a term of a style,
  // where | and NOT are handled by the caller).
  int64_t Term() { return Binary(3); }

  // Whether a token can start an expression.
  static bool Starts(const Token& t);

 private:
  int64_t Binary(int level);
  int64_t Unary();
  const Token& Peek() const;
  const Token& Next();

  const std::vector<Token>& tokens_;
  size_t& pos_;
  Resolver resolver_;
};

}  // namespace qvrc
