// One registry key of the reorder program (a root and a path), opened
// lazily with the access a call needs. Writes under HKLM go through the
// status manager, which writes for users without that right.
#pragma once

#include <windows.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace qvsupplies {

class RegAccess {
 public:
  RegAccess(HKEY root, std::u16string subkey) : root_(root), subkey_(std::move(subkey)) {}
  ~RegAccess() { Close(); }
  RegAccess(const RegAccess&) = delete;
  RegAccess& operator=(const RegAccess&) = delete;

  // KEY_WRITE creates the key when it is missing; the open key is reused
  // while the access stays the same.
  bool Open(REGSAM access);
  void Close();

  // Up to 4 bytes of any type; 0 on failure.
  bool ReadDword(const std::u16string& name, uint32_t* out);
  // The text up to its first terminator, whatever the type; empty on failure.
  bool ReadString(const std::u16string& name, std::u16string* out);
  // Fails on an empty value.
  bool ReadBinary(const std::u16string& name, std::vector<uint8_t>* out);

  bool EnumSubKeys(std::vector<std::u16string>* out);
  // Only values of the type asked for; a text of more than 520 bytes is left out.
  bool EnumStringValues(std::map<std::u16string, std::u16string>* out);
  bool EnumDwordValues(std::map<std::u16string, uint32_t>* out);
  bool EnumBinaryValues(std::map<std::u16string, std::vector<uint8_t>>* out);

  // Under HKLM a key or value name that is no single-byte text of at most
  // 255 bytes, or a text of more than 255 characters, fails rather than
  // being cut.
  bool WriteString(const std::u16string& name, const std::u16string& text);
  bool WriteDword(const std::u16string& name, uint32_t value);
  bool CreateKey();

 private:
  bool WriteThroughManager(const std::u16string& name, DWORD type, const std::u16string* text, uint32_t number);

  HKEY root_;
  std::u16string subkey_;
  HKEY key_ = nullptr;
  REGSAM access_ = 0;
};

}  // namespace qvsupplies
