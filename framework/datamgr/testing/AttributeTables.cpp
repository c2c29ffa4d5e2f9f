/*
 * Looks up the question's key in one of the struct's maps and copies the stored answer to the
 * caller. The text and list answers give E_FAIL for an absent key and leave the output as it was.
 * A list answer is appended to what the vector already holds, whereas a global text replaces the
 * old value.
 */
#include "AttributeTables.h"

#include <cstring>

namespace kzfwtest {

HRESULT AttributeTables::AnswerGlobal(const std::string& key, std::string& value) const {
  const auto found = globals.find(key);
  if (found == globals.end()) return E_FAIL;
  value = found->second;
  return S_OK;
}

HRESULT AttributeTables::AnswerFeatureAttribute(const std::string& feature, const std::string& key,
                                          std::vector<std::string>& out) const {
  const auto found = featureAttributes.find({feature, key});
  if (found == featureAttributes.end()) return E_FAIL;
  out.insert(out.end(), found->second.begin(), found->second.end());
  return S_OK;
}

HRESULT AttributeTables::AnswerOptionAttribute(const std::string& feature, const std::string& option,
                                         const std::string& key, std::vector<std::string>& out) const {
  const auto found = optionAttributes.find({feature, option, key});
  if (found == optionAttributes.end()) return E_FAIL;
  out.insert(out.end(), found->second.begin(), found->second.end());
  return S_OK;
}

HRESULT AttributeTables::AnswerBinary(const std::string& feature, BYTE* buffer, DWORD* size) const {
  const auto found = binaries.find(feature);
  if (found == binaries.end() || size == nullptr) return E_FAIL;
  const DWORD stored = static_cast<DWORD>(found->second.size());
  // With 4 bytes stored, a *size of 2 becomes 4 and nothing is copied; a *size of 8 copies 4 bytes
  // and becomes 4.
  if (buffer == nullptr || *size < stored) {
    *size = stored;
    return E_OUTOFMEMORY;
  }
  std::memcpy(buffer, found->second.data(), stored);
  *size = stored;
  return S_OK;
}

}  // namespace kzfwtest
