// Lightweight access to feature values in a printer's DEVMODE (its public
// fields, the plug-in's private block and the core driver's part), in the
// printer data and in the description, without a device-model manager.
// Devmode handling keeps one per devmode handler to carry a devmode into the
// features and to apply a customised driver's locked defaults; the document
// events make one for a single change.
//
// The DEVMODE and the private block come from applications and from stored
// data and are not trusted: a private block is used only when its signature
// is right and its size lies inside the DEVMODE that holds it, and a value is
// read or written only when its offset and width lie inside the block's data.
// The feature-data caches of the printer data are checked the same way before
// their entries are used; a cache that does not fit the description is not
// used and the records come from the description instead.
//
// No lock of its own: the owner serialises the calls.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "DeviceDescription.h"

struct IPrintCoreHelper;

namespace Kzpf {

// One feature of one of the three lists.
struct DevmodeFeatureRecord {
  std::string order;  // "*DMOrder:" (empty when absent or from a cache)
  std::string keyword;
  DxdNodeKey node;   // the feature's "*Feature:" entry
  DWORD size = 0;    // bytes of the value
  DWORD offset = 0;  // in the private block's data (private-block list only)
};

// The signature of the plug-in's private block (offset 4): "KZPF".
inline constexpr DWORD kPrivateBlockSignature = 0x4B5A5046u;
// The block's header; the feature data follow it.
inline constexpr DWORD kPrivateBlockHeaderBytes = 32;

class CDMLiteAccess {
 public:
  // `privateBlock` points at the private block inside `devmode` (its 32-byte
  // header first); `coreHelper` may be null.
  CDMLiteAccess(HANDLE printer, CDeviceDescription_PlugIn* description, DEVMODEW* devmode, void* privateBlock,
                IPrintCoreHelper* coreHelper);
  CDMLiteAccess(const CDMLiteAccess&) = delete;
  CDMLiteAccess& operator=(const CDMLiteAccess&) = delete;

  virtual ~CDMLiteAccess();
  // Builds the three lists (from the feature-data caches when they are good,
  // else from the description). Always true.
  virtual bool Load(bool withUserStores);
  virtual HRESULT GetIntValue(const char* keyword, int* out);
  virtual HRESULT GetValue(const char* keyword, std::string* out);
  // S_FALSE: refused, the feature is locked to another customised default.
  virtual HRESULT SetIntValue(const char* keyword, int value);
  virtual HRESULT SetValue(const char* keyword, const char* value);
  // The list is emptied first.
  virtual HRESULT GetOptionList(const char* keyword, std::vector<std::string>* out);
  virtual HRESULT GetFeatureAttribute(const char* keyword, const char* key, std::vector<std::string>* out);
  virtual HRESULT GetOptionAttribute(const char* keyword, const char* option, const char* key,
                                     std::vector<std::string>* out);
  virtual HRESULT GetGlobalAttribute(const char* key, std::string* out);
  virtual DEVMODEW* GetPublicDevmode();
  virtual bool IsCustomizedDriver();
  virtual HRESULT GetRawFeatureAttribute(const char* keyword, const char* key, std::vector<std::string>* out);

  // The owner rebinds these between calls; the lists stay as loaded.
  void SetPublicDevmode(DEVMODEW* devmode) { devmode_ = devmode; }
  void SetPrivateBlock(void* privateBlock) { privateBlock_ = static_cast<BYTE*>(privateBlock); }
  void SetCoreHelper(IPrintCoreHelper* coreHelper) { coreHelper_ = coreHelper; }

  const std::vector<DevmodeFeatureRecord>& PrivateRecords() const { return privateRecords_; }
  const std::vector<DevmodeFeatureRecord>& PrinterDataRecords() const { return printerDataRecords_; }
  const std::vector<DevmodeFeatureRecord>& PublicRecords() const { return publicRecords_; }

  // Bytes of a value of this "*DataType:" text (null counts as "DWORD").
  static DWORD DataTypeSize(const char* dataType);

 private:
  bool ReadCache(const WCHAR* valueName, DWORD id, std::vector<DevmodeFeatureRecord>* out);
  // The private block's feature data and their length, when the block is
  // sound; null otherwise.
  BYTE* PrivateData(DWORD* length) const;
  // The locked customised default of a feature; false when it has none.
  bool GetLockedDefault(const char* keyword, std::string* out);
  // A customised driver locks the feature to another value.
  bool IsRefused(const char* keyword, const char* value);
  // The feature's core-driver keyword (first value of its keyword map).
  bool CoreKeyword(const DxdNodeKey* node, std::string* out);
  bool FindFeature(const char* keyword, DxdNodeKey* out);
  static const DevmodeFeatureRecord* Find(const std::vector<DevmodeFeatureRecord>& list, const char* keyword);

  CDeviceDescription_PlugIn* description_;  // borrowed
  HANDLE printer_;
  DEVMODEW* devmode_;             // borrowed
  BYTE* privateBlock_;            // borrowed, inside devmode_
  IPrintCoreHelper* coreHelper_;  // borrowed
  std::vector<DevmodeFeatureRecord> privateRecords_;
  std::vector<DevmodeFeatureRecord> printerDataRecords_;
  std::vector<DevmodeFeatureRecord> publicRecords_;
  bool customized_ = false;
  bool customizedKnown_ = false;
};

}  // namespace Kzpf
