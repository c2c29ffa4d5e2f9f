// One INI file beside the program. Every value buffer is as long as the
// file, so no value is ever cut short.
#pragma once

#include <string>
#include <vector>

#include "windows.h"

namespace qvcdfront {

class CIniFile {
 public:
  // Takes the file's size; on failure the path is kept and the size is 0.
  BOOL Open(const std::u16string& folder, const std::u16string& fileName);

  // A value that is missing, empty or exactly "error" reads as missing (the
  // buffer is then empty).
  BOOL GetString(const std::u16string& section, const std::u16string& key, std::u16string& value) const;
  // The section's keys in file order.
  BOOL GetFirstKey(const std::u16string& section, std::u16string& key);
  BOOL GetNextKey(std::u16string& key);
  UINT GetInt(const std::u16string& section, const std::u16string& key, int fallback) const;

  const std::u16string& Path() const { return m_path; }
  DWORD Size() const { return m_size; }

 private:
  std::u16string m_path;
  DWORD m_size = 0;
  std::vector<char16_t> m_keys;
  size_t m_position = 0;
};

}  // namespace qvcdfront
