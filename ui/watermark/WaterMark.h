// The two watermark stores and the watermark list that joins them, each one
// object per process: the predefined watermarks of the description list
// "WaterMarkDefaultList" and the user's own watermarks in the per-user
// registry store (key "WaterMark" under the driver's per-user key path).
// Each is made on its first use, once, from any thread, and registers its
// destruction with the exit list at that moment; the list is made after the
// stores and so is destroyed before them.
//
// Provisional: the catalogue reading, the registry operations and the list's
// editing come with the watermark code; until then the objects hold their
// members and free them.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace Kzpf {

class IDataMgr;

class CWaterMarkPreDef {
 public:
  // The process-wide catalogue, built for `dataMgr` on the first call; later
  // calls ignore their argument.
  static CWaterMarkPreDef* GetInstance(IDataMgr* dataMgr);

  explicit CWaterMarkPreDef(IDataMgr* dataMgr);
  CWaterMarkPreDef(const CWaterMarkPreDef&) = delete;
  CWaterMarkPreDef& operator=(const CWaterMarkPreDef&) = delete;

  // Frees the entries, the lookup map and the texts.
  virtual ~CWaterMarkPreDef();

  const std::string& GetListFeature() const { return listFeature_; }

 private:
  std::string listFeature_ = "WaterMarkDefaultList";
  // Display names in option order, without duplicates.
  std::vector<std::u16string> names_;
  // Display name -> option keyword.
  std::map<std::u16string, std::string> optionByName_;
  // Attribute key -> the setting it falls back to.
  std::map<std::string, std::string> fallbackSettings_;
};

class CWaterMarkUserDef {
 public:
  // The process-wide store, built for `dataMgr` with the subkey "WaterMark"
  // on the first call; later calls ignore their argument.
  static CWaterMarkUserDef* GetInstance(IDataMgr* dataMgr);

  // The key path: the driver's per-user key path of the data manager's
  // printer, "\" and `subkey` (empty without a data manager or a driver key).
  CWaterMarkUserDef(IDataMgr* dataMgr, const char16_t* subkey);
  CWaterMarkUserDef(const CWaterMarkUserDef&) = delete;
  CWaterMarkUserDef& operator=(const CWaterMarkUserDef&) = delete;

  // Frees the key path.
  virtual ~CWaterMarkUserDef();

  const std::u16string& GetKeyPath() const { return keyPath_; }

 private:
  IDataMgr* dataMgr_;  // kept; the operations take the data manager to use
  std::u16string keyPath_;
};

class CWaterMarkList {
 public:
  // The process-wide list. The first call builds both stores for `dataMgr`
  // (unless another user built them first) and then the list; later calls
  // ignore their argument and return the same list.
  static CWaterMarkList* GetInstance(IDataMgr* dataMgr);

  CWaterMarkList(const CWaterMarkList&) = delete;
  CWaterMarkList& operator=(const CWaterMarkList&) = delete;

  // Nothing to free: the stores are destroyed on their own.
  virtual ~CWaterMarkList();

  CWaterMarkPreDef* GetPredefined() const { return predefined_; }
  CWaterMarkUserDef* GetUserDefined() const { return userDefined_; }

 private:
  CWaterMarkList(CWaterMarkPreDef* predefined, CWaterMarkUserDef* userDefined)
      : predefined_(predefined), userDefined_(userDefined) {}

  CWaterMarkPreDef* predefined_;
  CWaterMarkUserDef* userDefined_;
};

}  // namespace Kzpf
