// The device model of the description data (kind 0): features, options and
// attributes come from the compiled driver description, setting values from
// the settings store, texts and bitmap references through the resource
// libraries that the description names (the options of the pseudo-feature
// "RESDLL").
//
// Attribute blocks that the model works out (display names, resolved
// resource strings, bitmap references, the fixed custom-page values) are made
// once and kept in the model's text cache; a second request gets the same
// block. Blocks read straight from the description point into it. Either way
// they stay valid while the model lives. The wide texts that
// ReadWideAttribute, GetAttributeWideText, GetOptionAttributeWideText and
// GetDeviceFontWideAttribute give belong to the caller.
//
// One thread at a time; the description serialises its own lookups.
#pragma once

#include <list>
#include <memory>
#include <string>
#include <vector>

#include <windows.h>

#include "DDAttribute.h"
#include "DataCache.h"
#include "DeviceDescription.h"
#include "DeviceModel.h"
#include "PrinterDriverSettings.h"
#include "ResourceHandler.h"

namespace Kzpf {

class CDeviceModel_PlugIn : public CDeviceModel {
 public:
  // Throws std::invalid_argument("CDeviceModel_PlugIn") without a
  // description. `privateDevmode` is the private devmode block or null
  // (borrowed); the creator hands it over again with SetPrivateDevmode.
  CDeviceModel_PlugIn(CDeviceDescription_PlugIn* description, void* privateDevmode, HANDLE printer);

  // Releases the kept texts and cached blocks and the settings store; the
  // description is only forgotten.
  ~CDeviceModel_PlugIn() override;

  // ---- The base operations ----
  // Features in description order.
  HRESULT EnumFeatureNodes(std::vector<DxdNodeKey>* nodes) override;
  // E_INVALIDARG for null out-pointers, E_FAIL when the lookup fails.
  HRESULT GetFeatureList(const char* const** features, DWORD* count) override;
  // E_FAIL for null out-pointers.
  HRESULT GetOptionListOfNode(const DxdNodeKey* feature, const char* const** options, DWORD* count) override;
  // E_FAIL for a null keyword or a feature that is not there.
  HRESULT GetOptionList(const char* feature, const char* const** options, DWORD* count) override;
  HRESULT GetBinaryValue(const char* feature, BYTE* buffer, DWORD* size) override;
  HRESULT GetValue(const char* feature, const char** value) override;
  HRESULT GetValueFromDevmode(const DEVMODEW* devmode, DWORD devmodeSize, const char* feature,
                              const char** value) override;
  HRESULT SetBinaryValue(const char* feature, const BYTE* data, DWORD size) override;
  HRESULT SetValue(const PRINT_FEATURE_OPTION* pair, DWORD* result) override;
  HRESULT SetValueInDevmode(DEVMODEW* devmode, DWORD devmodeSize, const PRINT_FEATURE_OPTION* pair,
                            DWORD* result) override;
  // Only the first pair is stored; with resolveConflicts the count must be 1.
  HRESULT SetValues(DEVMODEW* devmode, DWORD devmodeSize, BOOL resolveConflicts, const PRINT_FEATURE_OPTION* pairs,
                    DWORD pairCount, DWORD* written, DWORD* result) override;
  HRESULT GetFeatureAttributeOfNode(const DxdNodeKey* feature, const char* attribute, DWORD* type, const BYTE** data,
                                    DWORD* size) override;
  HRESULT GetFeatureAttribute(const char* feature, const char* attribute, DWORD* type, const BYTE** data,
                              DWORD* size) override;
  HRESULT GetGlobalAttribute(const char* attribute, DWORD* type, const BYTE** data, DWORD* size) override;
  HRESULT GetOptionAttributeOfNode(const DxdNodeKey* feature, const char* option, const char* attribute,
                                   DWORD* type, const BYTE** data, DWORD* size) override;
  HRESULT GetOptionAttribute(const char* feature, const char* option, const char* attribute, DWORD* type,
                             const BYTE** data, DWORD* size) override;
  HRESULT GetGlobalAttributeNode(const char* attribute, CDDAttribute* out) override;
  HRESULT GetFeatureAttributeNodeOfNode(const DxdNodeKey* feature, const char* attribute,
                                        CDDAttribute* out) override;
  HRESULT GetFeatureAttributeNode(const char* feature, const char* attribute, CDDAttribute* out) override;
  HRESULT GetOptionAttributeNodeOfNode(const DxdNodeKey* feature, const char* option, const char* attribute,
                                       CDDAttribute* out) override;
  HRESULT GetOptionAttributeNode(const char* feature, const char* option, const char* attribute,
                                 CDDAttribute* out) override;
  // The settings store's result.
  bool SaveSettings(HANDLE printer, DWORD kind) override;
  void LoadSettings(HANDLE printer, DWORD kind) override;
  void SetPrivateDevmode(void* privateDevmode) override;
  HRESULT GetDeviceFontList(const char* const** fonts, DWORD* count) override;
  HRESULT GetDeviceFontAttribute(const char* font, const char* attribute, DWORD* type, const BYTE** data,
                                 DWORD* size) override;
  HRESULT GetDeviceFontAttributeNode(const char* font, const char* attribute, CDDAttribute* out) override;
  DWORD GetStorageState(DWORD index, const char* feature) override;

  // ---- The description model's own operations ----
  // An option attribute of the watermark list "WaterMarkDefaultList": names,
  // texts, bitmaps and face names as wide text (cached), anything else as
  // read.
  virtual HRESULT GetWatermarkListAttribute(const char* feature, const DxdNodeKey* option, const char* optionName,
                                            const char* attribute, DWORD* type, const BYTE** data, DWORD* size);
  // A top-level entry's value, with resource references resolved.
  virtual HRESULT GetRootAttributeText(const char* key, const char** text);
  // The value of the node's first child with this key, as wide text (caller's
  // copy), or narrow (owned by the model).
  virtual HRESULT GetAttributeWideText(const DxdNodeKey* node, const char* key, std::u16string* text);
  virtual HRESULT GetAttributeText(const DxdNodeKey* node, const char* key, const char** text);
  // The value of an option's first child with this key.
  virtual HRESULT GetOptionAttributeWideText(const char* feature, const char* option, const char* key,
                                             std::u16string* text);
  virtual HRESULT GetOptionAttributeTextOfNode(const DxdNodeKey* feature, const char* option, const char* key,
                                               const char** text);
  virtual HRESULT GetOptionAttributeText(const char* feature, const char* option, const char* key,
                                         const char** text);
  // The value as a boolean byte: 0 for exactly "FALSE" or "False", else 1.
  virtual HRESULT GetBooleanAttribute(const DxdNodeKey* node, const char* key, DWORD* type, const BYTE** data,
                                      DWORD* size);
  // The value as binary data: the text without its terminator.
  virtual HRESULT GetBinaryTextAttribute(const DxdNodeKey* node, const char* key, DWORD* type, const BYTE** data,
                                         DWORD* size);
  // Display names never fail: "unknown" is the last resort.
  virtual HRESULT GetFeatureDisplayName(const DxdNodeKey* feature, const char* keyword, DWORD* type,
                                        const BYTE** data, DWORD* size);
  virtual HRESULT GetOptionDisplayName(const DxdNodeKey* feature, const char* keyword, const char* option,
                                       DWORD* type, const BYTE** data, DWORD* size);
  virtual HRESULT GetOptionRegisterName(const DxdNodeKey* feature, const char* keyword, const char* option,
                                        DWORD* type, const BYTE** data, DWORD* size);
  // "*DefaultOption:", else the first option.
  virtual HRESULT GetFeatureDefaultOption(const DxdNodeKey* feature, DWORD* type, const BYTE** data, DWORD* size);
  // The fixed custom-page and media values of "PageSize" (micrometres).
  virtual HRESULT GetCustomPageImageableArea(const char* option, DWORD* type, const BYTE** data, DWORD* size);
  virtual HRESULT GetCustomPagePaperDimension(const char* option, DWORD* type, const BYTE** data, DWORD* size);
  virtual HRESULT GetHWMargins(const char* option, DWORD* type, const BYTE** data, DWORD* size);
  virtual HRESULT GetMaxMediaHeight(const char* option, DWORD* type, const BYTE** data, DWORD* size);
  virtual HRESULT GetMaxMediaWidth(const char* option, DWORD* type, const BYTE** data, DWORD* size);
  // A bitmap reference as "<library file>=<id>" (type 5).
  virtual HRESULT GetFeatureBitmap(const DxdNodeKey* feature, const char* keyword, const char* attribute,
                                   DWORD* type, const BYTE** data, DWORD* size);
  virtual HRESULT GetOptionBitmap(const DxdNodeKey* feature, const char* keyword, const char* option,
                                  const char* attribute, DWORD* type, const BYTE** data, DWORD* size);
  // Binds `out` to the node's first child with this key.
  virtual HRESULT AttachAttributeNode(const DxdNodeKey* node, const char* key, CDDAttribute* out);
  // The node's first child with this key as a new wide block (type 6, size
  // in bytes with the terminator) that the caller owns; resource references
  // are replaced by their strings.
  virtual HRESULT ReadWideAttribute(const DxdNodeKey* node, const char* key, DWORD* type,
                                    std::unique_ptr<BYTE[]>* data, DWORD* size);
  // The node's first child with this key (type 5, size with the
  // terminator); a resource reference gives its string, loaded once.
  virtual HRESULT ReadAttribute(const DxdNodeKey* node, const char* key, DWORD* type, const BYTE** data,
                                DWORD* size);
  // The uncached work of the getters above: new blocks for the caller.
  virtual HRESULT LoadFeatureDisplayName(const DxdNodeKey* feature, DWORD* type, std::unique_ptr<BYTE[]>* data,
                                         DWORD* size);
  virtual HRESULT LoadOptionDisplayName(const DxdNodeKey* option, DWORD* type, std::unique_ptr<BYTE[]>* data,
                                        DWORD* size);
  virtual HRESULT LoadOptionRegisterName(const DxdNodeKey* option, DWORD* type, std::unique_ptr<BYTE[]>* data,
                                         DWORD* size);
  virtual HRESULT LoadFeatureBitmap(const DxdNodeKey* feature, const char* attribute, DWORD* type,
                                    std::unique_ptr<BYTE[]>* data, DWORD* size);
  virtual HRESULT LoadOptionBitmap(const DxdNodeKey* option, const char* attribute, DWORD* type,
                                   std::unique_ptr<BYTE[]>* data, DWORD* size);
  // "*" + name + ":"; empty for null.
  virtual std::string MakeAttributeKey(const char* name);
  // "*%*" then each part followed by "*%*" (a null part adds only its
  // separator).
  virtual std::string MakeCacheKey(const char* first, const char* second, const char* third);
  // A "RESDLL.<option>.<id>" reference in the text: the option's library
  // file name and the id.
  virtual bool ResolveResDllReference(const char* text, std::u16string* library, DWORD* id);
  // Any attribute of the device font as wide text (caller's copy).
  virtual HRESULT GetDeviceFontWideAttribute(const char* font, const char* attribute, std::u16string* text);
  virtual HRESULT LoadDeviceFontDisplayName(const DxdNodeKey* font, DWORD* type, std::unique_ptr<BYTE[]>* data,
                                            DWORD* size);
  // The text as UTF-16, kept once in the model; the pointer stays valid
  // while the model lives.
  virtual const WCHAR* KeepWideText(const char* text);

 private:
  // The feature, option or device-font entry; the description's failure
  // code when it is not there.
  HRESULT FindFeature(const char* keyword, DxdNodeKey* out);
  HRESULT FindOption(const DxdNodeKey* feature, const char* option, DxdNodeKey* out);
  HRESULT FindDeviceFont(const char* font, DxdNodeKey* out);
  // The feature keyword of a feature node (empty when it has none).
  std::string KeywordOf(const DxdNodeKey* feature);
  // The cached block of `key`, else the loader's new block, cached.
  template <typename Loader>
  HRESULT Cached(const std::string& key, DWORD* type, const BYTE** data, DWORD* size, Loader load);
  // The block of the wide text "unknown" (cached).
  HRESULT Unknown(DWORD* type, const BYTE** data, DWORD* size);
  // A new wide block of the first key of the node that reads.
  HRESULT ReadWideName(const DxdNodeKey* node, const char* key1, const char* key2, DWORD* type,
                       std::unique_ptr<BYTE[]>* data, DWORD* size);
  // The library string of a "RESDLL." reference; false when it cannot load.
  bool LoadReferencedString(const std::string& reference, std::u16string* out);

  CDeviceDescription_PlugIn* description_;  // not owned
  std::unique_ptr<CPrinterDriverSettings> settings_;
  std::unique_ptr<CResourceHandler> resources_;
  CDataCache cache_;
  std::list<std::u16string> keptTexts_;
};

}  // namespace Kzpf
