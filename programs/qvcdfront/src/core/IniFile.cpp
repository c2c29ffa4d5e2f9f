#include "IniFile.h"

namespace qvcdfront {

namespace {
constexpr const char16_t* kMissing = u"error";
}

BOOL CIniFile::Open(const std::u16string& folder, const std::u16string& fileName) {
  m_path = folder + fileName;
  m_size = 0;
  HANDLE file = CreateFileW(m_path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return FALSE;
  const DWORD size = GetFileSize(file, nullptr);
  CloseHandle(file);
  if (size == INVALID_FILE_SIZE) return FALSE;
  m_size = size;
  return TRUE;
}

BOOL CIniFile::GetString(const std::u16string& section, const std::u16string& key, std::u16string& value) const {
  std::vector<char16_t> buffer(m_size + 1, u'\0');
  const DWORD n = GetPrivateProfileStringW(section.c_str(), key.c_str(), kMissing, buffer.data(),
                                           static_cast<DWORD>(buffer.size()), m_path.c_str());
  value.assign(buffer.data(), n);
  if (n == 0 || value == kMissing) {
    value.clear();
    return FALSE;
  }
  return TRUE;
}

BOOL CIniFile::GetFirstKey(const std::u16string& section, std::u16string& key) {
  m_keys.assign(m_size + 2, u'\0');
  const DWORD n = GetPrivateProfileStringW(section.c_str(), nullptr, kMissing, m_keys.data(),
                                           static_cast<DWORD>(m_keys.size()), m_path.c_str());
  if (n == 0 || std::u16string(m_keys.data()) == kMissing) {
    m_keys.clear();
    key.clear();
    return FALSE;
  }
  m_position = 0;
  return GetNextKey(key);
}

BOOL CIniFile::GetNextKey(std::u16string& key) {
  key.clear();
  if (m_position >= m_keys.size() || m_keys[m_position] == u'\0') return FALSE;
  key = m_keys.data() + m_position;
  m_position += key.size() + 1;
  return TRUE;
}

UINT CIniFile::GetInt(const std::u16string& section, const std::u16string& key, int fallback) const {
  return GetPrivateProfileIntW(section.c_str(), key.c_str(), fallback, m_path.c_str());
}

}  // namespace qvcdfront
