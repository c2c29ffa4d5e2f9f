// The two watermark stores and the watermark list that joins them, each one
// object per process: the predefined watermarks of the description list
// "WaterMarkDefaultList" and the user's own watermarks in the per-user
// registry store (key "WaterMark" under the driver's per-user key path).
// Each is made on its first use, once, from any thread, and registers its
// destruction with the exit list at that moment; the list is made after the
// stores and so is destroyed before them.
//
// The catalogue lists the predefined watermarks by display name and copies
// one into the current settings; the user store moves whole watermarks
// between the current settings and its keys (one per watermark, named by the
// hex form of the display name, with "Order" and the fourteen settings other
// than the name). The watermark list's own editing comes with the watermark
// user interface.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <windows.h>

#include "win/gdi.h"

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

  virtual bool Exists(const std::u16string& name) const;
  // Sets the fifteen settings from the named watermark's attributes (each
  // missing one from the "DefaultOption" of its setting), without
  // constraint resolution; E_FAIL, nothing set, for a name not listed.
  virtual HRESULT Apply(IDataMgr* dataMgr, const std::u16string& name);
  virtual uint32_t GetCount() const { return static_cast<uint32_t>(names_.size()); }
  virtual const std::vector<std::u16string>& GetNameList() const { return names_; }
  // The fourteen font attributes of `option` into `font` (zeroed first).
  virtual void ReadLogFont(IDataMgr* dataMgr, const std::string& option, LOGFONTW* font);
  // The OR of the parts of `text` between vertical bars.
  static int32_t ParseFlags(const std::string& text);
  // A GDI constant's value, else the text read as a decimal number.
  static int32_t LookupConstant(const std::string& text);
  // An option attribute's first text, else the "DefaultOption" of the
  // setting the key falls back to, else empty.
  virtual std::string GetStringAttribute(IDataMgr* dataMgr, const std::string& option, const std::string& key);
  virtual std::u16string GetWideStringAttribute(IDataMgr* dataMgr, const std::string& option, const std::string& key);
  virtual bool GetBoolAttribute(IDataMgr* dataMgr, const std::string& option, const std::string& key);
  virtual int32_t GetIntAttribute(IDataMgr* dataMgr, const std::string& option, const std::string& key);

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

  virtual bool Exists(const std::u16string& name);
  // Whether the current settings differ from the stored watermark of the
  // current "wmName": true at the first of the fourteen values that differs,
  // for a watermark not stored, and for a value stored on one side only.
  virtual bool IsModified(IDataMgr* dataMgr);
  // The current settings written under the current "wmName", or with `load`
  // that stored watermark loaded into them.
  virtual void SaveOrLoadCurrent(IDataMgr* dataMgr, bool load);
  // Every user watermark removed; S_OK for an empty store.
  virtual HRESULT DeleteAll();
  // Removes the watermark and closes the gap in "Order"; E_FAIL for a name
  // not stored.
  virtual HRESULT Delete(const std::u16string& name);
  // The current settings under `name`: a new name gets the next "Order"
  // (refused once the store holds GetMaxCount watermarks), a stored one
  // keeps its place. Single values that fail to write are passed over.
  virtual HRESULT Write(IDataMgr* dataMgr, const std::u16string& name);
  // The stored watermark into the current settings, "wmName" included.
  virtual HRESULT Load(IDataMgr* dataMgr, const std::u16string& name);
  virtual uint32_t GetCount();
  // The options of "Watermark" less one; -1 (no limit) without options.
  virtual int32_t GetMaxCount(IDataMgr* dataMgr);
  // The names in "Order" order (S_OK and empty without a store).
  virtual HRESULT Enumerate(std::vector<std::u16string>* names);
  // The watermark's key; with an empty name the whole store.
  virtual HRESULT DeleteKey(const std::u16string& name);

  const std::u16string& GetKeyPath() const { return keyPath_; }

 private:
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
