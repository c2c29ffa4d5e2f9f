// An INF file read as SetupAPI reads it: sections of lines, each line an
// optional key and its fields, with comments, quotes and line continuations
// taken off and %strings% of [Strings] put in. Also the decompressing copy of
// a media file that INF installs make.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "win/base.h"

namespace qvplat::spool {

struct InfLine {
  bool hasKey = false;
  std::u16string key;                 // resolved
  std::vector<std::u16string> fields;  // resolved, without the key
  size_t number = 0;                   // the file's line number
};

struct InfSection {
  std::u16string name;
  std::vector<InfLine> lines;
};

class InfText {
 public:
  // Reads and parses the file (a UTF-16 file with its BOM, UTF-8 with its
  // BOM, else the ANSI code page); false with *error (ERROR_FILE_NOT_FOUND,
  // ERROR_GENERAL_SYNTAX with *errorLine) otherwise.
  bool Load(const std::u16string& path, DWORD* error, UINT* errorLine);
  bool Parse(std::u16string_view text, DWORD* error, UINT* errorLine);

  const std::u16string& Path() const { return path_; }
  // Sections of the same name are one, in the order they first appear.
  const std::vector<InfSection>& Sections() const { return sections_; }
  const InfSection* Find(std::u16string_view section) const;
  // The first field of the first line keyed `key` in `section`, or none.
  std::optional<std::u16string> Value(std::u16string_view section, std::u16string_view key) const;
  // [Version] has a "Signature" (INF_STYLE_WIN4) or not (INF_STYLE_OLDNT).
  DWORD Style() const;

 private:
  std::u16string Resolve(std::u16string_view text) const;
  std::u16string path_;
  std::vector<InfSection> sections_;
  std::vector<std::pair<std::u16string, std::u16string>> strings_;  // raw [Strings]
};

// Copies `source` to `target` through the machine's file calls, expanded
// when it is compressed (SZDD), with its last-write time; a missing source
// is looked for under its compressed name. ERROR_SUCCESS or the error; *was
// (when given) says whether the source was compressed.
DWORD CopyMediaFile(const std::u16string& source, const std::u16string& target, bool* wasCompressed = nullptr);
// The file name with its last character replaced by '_'.
std::u16string CompressedFileName(std::u16string_view name);

}  // namespace qvplat::spool
