// The description answers a table-driven test manager gives: global,
// feature and option attributes and binary values, each from its map.
// Anything not in a map cannot be read. The managers that derive from it add
// their own settings tables and answer the manager's calls through these.
#pragma once

#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <windows.h>

namespace kzfwtest {

struct AttributeTables {
  HRESULT AnswerGlobal(const std::string& key, std::string& value) const;
  HRESULT AnswerFeatureAttribute(const std::string& feature, const std::string& key,
                                 std::vector<std::string>& out) const;
  HRESULT AnswerOptionAttribute(const std::string& feature, const std::string& option, const std::string& key,
                                std::vector<std::string>& out) const;
  // The two-call size protocol: too small a buffer (or none) gives the size
  // and E_OUTOFMEMORY.
  HRESULT AnswerBinary(const std::string& feature, BYTE* buffer, DWORD* size) const;

  std::map<std::string, std::string> globals;
  std::map<std::pair<std::string, std::string>, std::vector<std::string>> featureAttributes;
  std::map<std::tuple<std::string, std::string, std::string>, std::vector<std::string>> optionAttributes;
  std::map<std::string, std::vector<BYTE>> binaries;
};

}  // namespace kzfwtest
