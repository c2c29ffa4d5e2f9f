// The preprocessor of resource scripts: comments, #include (of scripts and of
// headers of ids), #define of object-like macros, #undef, the conditionals
// (#if, #ifdef, #ifndef, #elif, #else, #endif), #pragma once / code_page,
// #error. It turns a script into one list of tokens, macros expanded.
//
// As for the resource compiler of Windows, a header included by a script
// (a file ending in .h, .hh, .hpp or .c) contributes only its directives: C
// or C++ code in it is skipped, so the same header of ids serves the program
// and the script. The Windows style and id names (WS_CHILD, BS_PUSHBUTTON,
// IDOK, LANG_GERMAN, ...) are built in, so a script needs no system header;
// including one of the usual system resource headers that no include folder
// holds (windows.h, winres.h, commctrl.h, ...) is accepted and adds nothing.
#pragma once

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common.h"

namespace qvrc {

struct Options {
  std::vector<std::filesystem::path> includeDirs;
  std::vector<std::pair<std::string, std::string>> defines;  // -D name=value
};

class Preprocessor {
 public:
  explicit Preprocessor(Options options);

  // Every token of the script and the files it includes, ending with one
  // TokenKind::End token.
  std::vector<Token> Run(const std::filesystem::path& script);

  // A file that the script names (a picture, an icon, raw data): beside the
  // file that names it, then in the include folders. Its bytes are read and
  // it becomes a dependency of the output.
  std::string ReadNamedFile(const std::string& name, const Location& from);

  // Every file read, the script first.
  const std::vector<std::filesystem::path>& Dependencies() const { return deps_; }

 private:
  struct Macro {
    std::vector<Token> body;
    bool functionLike = false;
  };
  struct Conditional {
    bool active;  // lines are taken
    bool taken;   // one branch has been taken
    bool parentActive;
    bool seenElse;
    Location where;
  };

  void ProcessFile(const std::filesystem::path& file, const Location& from, int depth);
  void Directive(const std::string& line, const Location& where, const std::filesystem::path& file,
                 std::vector<Conditional>& conditions, int depth);
  void Define(const std::string& rest, const Location& where);
  bool EvaluateCondition(const std::string& text, const Location& where);
  void Expand(const std::vector<Token>& in, std::vector<Token>& out, std::set<std::string>& active,
              const Location* site);
  std::filesystem::path Find(const std::string& name, const std::filesystem::path& fromDir) const;
  std::string ReadSource(const std::filesystem::path& file, const Location& from);

  Options options_;
  std::map<std::string, Macro> macros_;
  std::set<std::filesystem::path> onceFiles_;
  std::vector<std::filesystem::path> deps_;
  std::vector<Token> out_;
};

// Splits one line of a script into tokens (strings, numbers, identifiers,
// operators); a character that is none of these becomes a one-character
// operator token, which the parser refuses where it matters.
std::vector<Token> Tokenize(const std::string& line, const Location& where);

}  // namespace qvrc
