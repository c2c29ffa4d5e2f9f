#include "LicenseText.h"

#include <vector>

#include "windows.h"

namespace qvcdfront {

std::u16string LoadLicenseText(const std::u16string& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return {};
  std::vector<unsigned char> bytes;
  unsigned char chunk[4096];
  DWORD got = 0;
  while (ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0) bytes.insert(bytes.end(), chunk, chunk + got);
  CloseHandle(file);
  size_t at = 0;
  if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) at = 2;
  std::u16string text;
  text.reserve(bytes.size() / 2);
  for (; at + 1 < bytes.size(); at += 2) {
    const char16_t c = static_cast<char16_t>(bytes[at] | (bytes[at + 1] << 8));
    if (c != u'\0') text.push_back(c);
  }
  return text;
}

}  // namespace qvcdfront
