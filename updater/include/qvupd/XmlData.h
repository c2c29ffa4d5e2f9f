// The update description: the index document (the models a server serves and
// where each model's own document lies) and a model document (its update
// modules with their versions, sizes, hashes, locations and the installed
// versions each may or may not replace), read through the XML DOM.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "qvupd/Versions.h"

namespace qvupd {

// Module kinds.
enum ModuleKind : int { kModuleDriver = 1, kModuleSoftware = 2, kModuleFirmware = 3, kModuleVqa = 4, kModuleZhl = 5 };
// Text slots of a module and of an index record.
enum ModuleText : unsigned {
  kTextFile = 0, kTextHttp = 1, kTextFtpServer = 2, kTextFtpDir = 3, kTextFtpUser = 4, kTextFtpPassword = 5,
  kTextDriverName = 6
};

// The load results.
enum LoadResult : int {
  kLoaded = 0, kLoadUnreadable = 3, kLoadModelNotListed = 5, kLoadBadHeader = 6, kLoadFailed = -1
};

// One version-list entry: the value in the group its list kind stores it in.
struct VersionListEntry {
  Version4 groupA, groupB;
  uint32_t target1 = 0, target2 = 0;
  Version4 groupC, groupD;
  uint32_t excluded1 = 0, excluded2 = 0;
};

struct ModuleEntry {
  std::optional<std::u16string> text[7];
  int kind = 0;
  Version4 versionA, versionB;
  int32_t valueA = 0, valueB = 0;
  int32_t language = 0;
  int firmwareForm = 0;
  int64_t size = 0;
  // The package's SHA-256 as 64 hexadecimal digits, when the module gives it.
  std::optional<std::u16string> sha256;
  std::vector<VersionListEntry> list;
  int flags = 0;  // bit 0: a target entry, bit 1: an excluded entry
};

class CModuleInfo {
 public:
  virtual ~CModuleInfo() = default;
  void Clear() { modules_.clear(); }
  size_t Count() const { return modules_.size(); }
  const ModuleEntry* At(int m) const;
  void Append(ModuleEntry entry) { modules_.push_back(std::move(entry)); }
  std::vector<ModuleEntry>& Entries() { return modules_; }

 private:
  std::vector<ModuleEntry> modules_;
};

class CXmlData {
 public:
  CXmlData() = default;
  virtual ~CXmlData() { Clear(); }

  // An index document; adds its models and records (does not empty first).
  int Load(const std::u16string& path, bool scrambled);
  // A model document listing `model`; its body replaces the modules.
  int LoadModules(const std::u16string& path, const std::u16string& model, bool scrambled);
  // The same from the text itself (the description as parsed).
  int LoadText(const std::string& utf8);
  int LoadModulesText(const std::string& utf8, const std::u16string& model);
  void Clear();

  bool HasModel(const std::u16string& name) const;
  // 0 the slot's text copied, 7 the slot is absent, 5 no record of the
  // model, -1 a slot of 7 or more.
  int GetServerField(const std::u16string& model, std::u16string* text, unsigned slot) const;

  int GetModuleCount() const { return static_cast<int>(modules_.Count()); }
  int GetModuleKind(int m) const;
  int GetModuleLanguage(int m) const;
  int GetFirmwareForm(int m) const;
  int64_t GetModuleSize(int m) const;
  int GetModuleString(std::u16string* text, unsigned slot, int m) const;
  // The module's hash; false when the module has none or does not exist.
  bool GetModuleHash(std::u16string* hex, int m) const;
  int GetModuleVersion(Version4* v, int selector, int m) const;
  int GetModuleValue(int32_t* value, int selector, int m) const;
  int GetModuleVersionCount(int m) const;
  int GetModuleFlags(int m) const;
  int GetListVersion(Version4* v, int kind, int m, int e) const;
  int GetListNumber(uint32_t* value, int kind, int m, int e) const;
  int IsTargetVersion(const Version4& v, int kind, int m) const { return ListHasVersion(v, kind, m); }
  int IsExcludedVersion(const Version4& v, int kind, int m) const { return ListHasVersion(v, kind, m); }
  int IsTargetNumber(uint32_t n, int kind, int m) const { return ListHasNumber(n, kind, m); }
  int IsExcludedNumber(uint32_t n, int kind, int m) const { return ListHasNumber(n, kind, m); }
  int IsTargetNumberPair(uint32_t high, uint32_t low, int kindHigh, int kindLow, int m) const {
    return ListHasPair(high, low, kindHigh, kindLow, m);
  }
  int IsExcludedNumberPair(uint32_t high, uint32_t low, int kindHigh, int kindLow, int m) const {
    return ListHasPair(high, low, kindHigh, kindLow, m);
  }

  const std::vector<std::u16string>& Models() const { return models_; }
  CModuleInfo& Modules() { return modules_; }

 private:
  struct Record {
    std::u16string key;
    std::optional<std::u16string> slot[7];
  };
  int ListHasVersion(const Version4& v, int kind, int m) const;
  int ListHasNumber(uint32_t n, int kind, int m) const;
  int ListHasPair(uint32_t high, uint32_t low, int kindHigh, int kindLow, int m) const;
  int Parse(const std::string& utf8, const std::u16string* model);

  CModuleInfo modules_;
  std::vector<std::u16string> models_;
  // The models' names again, to find one in constant time.
  std::unordered_set<std::u16string> modelSet_;
  std::vector<Record> records_;
  friend class XmlReader;
};

// The model key of an index: blanks written as "_".
std::u16string ModelKey(const std::u16string& model);

}  // namespace qvupd
