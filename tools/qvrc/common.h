// Pieces shared by the resource compiler's stages: source locations, the
// error every stage throws, and the tokens the preprocessor hands on.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace qvrc {

struct Location {
  std::string file;
  int line = 0;
};

// A fault in the script (or a file it names); reported as "file:line: error: ...".
class CompileError : public std::runtime_error {
 public:
  CompileError(Location where, const std::string& message) : std::runtime_error(message), where_(std::move(where)) {}
  const Location& where() const { return where_; }

 private:
  Location where_;
};

enum class TokenKind { End, Identifier, Number, String, Punct };

struct Token {
  TokenKind kind = TokenKind::End;
  // Identifier: its name. Punct: the operator ("|", "&&", ...). String: the
  // text between the quotes as written (escapes are decoded by the user,
  // which knows whether it is a text or a file name).
  std::string text;
  int64_t value = 0;        // Number
  bool longSuffix = false;  // Number written with L (a DWORD in raw data)
  bool wide = false;        // String written as L"..."
  Location where;

  bool Is(TokenKind k, const char* t) const { return kind == k && text == t; }
  bool IsPunct(const char* p) const { return Is(TokenKind::Punct, p); }
};

}  // namespace qvrc
