// Registry text files: one key tree as lines of text (the key's own values,
// then "[relative\path]" and the values of each key below it, depth first),
// written by the set-up disk tool and read back by the disk's installer.
//
// A value line is "@=" or "\"name\"=" (backslash and double quote escaped,
// double-byte characters whole), then "dword:%08x", or the bytes as
// comma-separated lower-case hex pairs after "hex:" (REG_BINARY), nothing
// (REG_SZ, its terminator included) or "hex(%x):" (any other type); a line
// longer than 76 characters goes on after a backslash on the next line.
#pragma once

#include <string>
#include <vector>

#include "windows.h"

class CRegTextFile {
 public:
  CRegTextFile() = default;
  void SetExcludedValues(const char* const* names, int count);
  DWORD GetLastError() const { return lastError_; }
  // The tree below root\subkey into the file, which is written anew.
  int ExportKey(HKEY root, const char* subkey, const char* file);
  // The file's lines into root\subkey (made when missing); a section's key
  // that exists already is made anew.
  int ImportKey(HKEY root, const char* subkey, const char* file);
  int GetFileSize(const char* file, unsigned long* size);

  // The text of a tree, and the tree from a text (for the file forms above).
  int ExportToText(HKEY root, const char* subkey, std::string* text);
  int ImportFromText(HKEY root, const char* subkey, const std::string& text);

 private:
  bool WriteTree(HKEY key, const std::string& path, std::string* out);
  bool WriteValues(HKEY key, std::string* out);
  void WriteValueLine(DWORD type, const std::string& name, const BYTE* bytes, DWORD count, std::string* out) const;
  bool Excluded(const std::string& name) const;

  DWORD lastError_ = 0;
  std::vector<std::string> excluded_;
};
