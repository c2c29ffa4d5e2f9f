// Feature objects: one object per feature keyword of the printer. The
// device-model manager keeps them in its keyword map and hands every
// per-feature read, write and attribute question to the object of the
// keyword. An object holds no setting of its own: it forwards to the device
// models of the manager's container (kind 0 the description data, 1 the core
// driver, 2 the public DEVMODE), and adds the driver-customisation overlay (a
// customised default and a lock from the feature's own description entries),
// the option list filtered by the feature's constraint macro, and a few
// derived attributes.
//
// CFeature serves the fields of the public DEVMODE (model kind 2) and is the
// base of everything else; CFeature_PlugIn is a feature of the driver
// description (model kind 0), optionally mapped onto a feature of the core
// driver, and the base of every special feature class.
//
// Conventions:
// - Keywords are narrow UTF-8 texts compared byte for byte.
// - A devmode argument is a DEVMODEW with its size in bytes; null means the
//   current settings.
// - Attribute answers are a data type (kAttrType*, DeviceModel.h), a data
//   pointer and a size in bytes (a narrow text counts its terminator). The
//   data stays owned by the object or the model that answered.
// - Results: S_OK; S_FALSE when a locked feature refused a different value;
//   E_FAIL when nothing answers; E_INVALIDARG for a missing out-argument.
// - The virtual operations keep this order; subclasses override the
//   protected Do* forms rather than the public reads and writes.
#pragma once

#include <map>
#include <string>
#include <vector>

#include <windows.h>

#include "CustomizeRecords.h"
#include "DeviceDescription.h"

namespace Kzpf {

class CDDAttribute;
class CDeviceModel;
class CDeviceModelContainer;
class IDeviceModelMgr;

// The customisation of one feature, read once when the feature is made.
class CFeatureCustomizeInfo {
 public:
  CFeatureCustomizeInfo() = default;
  CFeatureCustomizeInfo(const CFeatureCustomizeInfo&) = delete;
  CFeatureCustomizeInfo& operator=(const CFeatureCustomizeInfo&) = delete;
  virtual ~CFeatureCustomizeInfo() = default;

  CCustomizeState state;          // flags: kCustomizeNone, kCustomizeDefault, kCustomizeLocked
  std::string flagText;           // the text of the feature's "*CustomizeFlag:" entry
  std::string customizedDefault;  // the customised default option
};

// Input-type codes of GetInputType: the item types of the common property
// sheet UI; kInputTypeNone for features without an input control.
inline constexpr BYTE kInputTypeUpDown = 2;
inline constexpr BYTE kInputTypeComboBox = 6;
inline constexpr BYTE kInputTypeEditBox = 7;
inline constexpr BYTE kInputTypePushButton = 8;
inline constexpr BYTE kInputTypeNone = 11;

class CFeature {
 public:
  // Stores the arguments and reads the feature's customisation. `keyword`
  // is borrowed and must outlive the object.
  CFeature(IDeviceModelMgr* manager, CDeviceModelContainer* container, const char* keyword, int modelKind,
           BYTE needOptionUpdate);
  CFeature(const CFeature&) = delete;
  CFeature& operator=(const CFeature&) = delete;

  virtual ~CFeature();

  // The option list filtered by the feature's constraint macro ("@CM_" +
  // keyword); built at the first call and kept (an empty list is built
  // again at the next call). E_INVALIDARG for a null out-argument.
  virtual HRESULT GetOptionList(const char* const** options, DWORD* count);
  // Binary value into the caller's buffer; `size` in: its byte count, out:
  // the count written or needed.
  virtual HRESULT GetValue(BYTE* buffer, DWORD* size);
  // The current option; a locked feature reads its customised default.
  virtual HRESULT GetValue(const char** option);
  virtual HRESULT GetValue(const DEVMODEW* devmode, DWORD devmodeSize, const char** option);
  // A locked feature refuses a first pair whose option differs from the
  // customised default with S_FALSE and writes nothing.
  virtual HRESULT SetValue(DEVMODEW* devmode, DWORD devmodeSize, BOOL resolveConflicts,
                           const PRINT_FEATURE_OPTION* pairs, DWORD pairCount, DWORD* pairsWritten, DWORD* result);
  // A locked feature refuses every binary write with E_FAIL.
  virtual HRESULT SetValue(const BYTE* data, DWORD size);
  virtual HRESULT SetValue(const char* option, DWORD* result);
  // The attribute with the customisation overlay: "DefaultOption" gives the
  // customised default where there is one, "*CustomizeFlag:" the flag text,
  // "*FactoryDefault:" the description's own default.
  virtual HRESULT GetAttribute(const char* name, DWORD* type, const BYTE** data, DWORD* size);
  virtual HRESULT GetAttributeNode(const char* name, CDDAttribute* out);
  virtual HRESULT GetOptionAttribute(const char* option, const char* name, DWORD* type, const BYTE** data,
                                     DWORD* size);
  virtual HRESULT GetOptionAttributeNode(const char* option, const char* name, CDDAttribute* out);
  // 0 no property sheet; a description feature answers 2 for a printer
  // property and 1 for a document property.
  virtual int IsPrinterProperty();
  virtual BYTE GetInputType();
  virtual const char* GetKeyword();

 protected:
  // The attribute without the customisation overlay.
  virtual HRESULT DoGetAttribute(const char* name, DWORD* type, const BYTE** data, DWORD* size);
  virtual HRESULT DoGetValue(BYTE* buffer, DWORD* size);
  virtual HRESULT DoGetValue(const char** option);
  virtual HRESULT DoGetValue(const DEVMODEW* devmode, DWORD devmodeSize, const char** option);
  virtual HRESULT DoSetValue(DEVMODEW* devmode, DWORD devmodeSize, BOOL resolveConflicts,
                             const PRINT_FEATURE_OPTION* pairs, DWORD pairCount, DWORD* pairsWritten, DWORD* result);
  virtual HRESULT DoSetValue(const BYTE* data, DWORD size);
  virtual HRESULT DoSetValue(const char* option, DWORD* result);

 public:
  // The attribute "NeedOptionUpdate": one boolean byte.
  virtual HRESULT GetSelectedOptions(DWORD* type, const BYTE** data, DWORD* size);
  // DoGetAttribute with the type and size dropped.
  virtual HRESULT GetAttributeText(const char* name, const char** text);
  // The unfiltered options, from the model of the feature's kind.
  virtual HRESULT GetAllOptions(const char* const** options, DWORD* count);
  // Removes from `options` (order kept) what the macro "@CM_" + name does
  // not allow; leaves them alone when the macro does not apply. S_OK.
  virtual HRESULT IsOptionEnabledByMacro(const char* name, std::vector<const char*>* options);
  // `out` becomes the options that the macro "@CM_" + keyword allows, in
  // input order; all of them when the macro does not apply. S_OK.
  virtual HRESULT FilterOptionsByMacro(const char* const* options, DWORD count, std::vector<const char*>* out);
  // Whether the devmode's public field mask ("DMFields" of the public
  // model) shares a bit with `mask`.
  virtual bool TestDMFields(const DEVMODEW* devmode, DWORD devmodeSize, DWORD mask);

  // Non-virtual helpers for the classes built on this one.
  WORD CustomizeFlags() const { return customize_.state.flags; }
  bool IsLocked() const { return (customize_.state.flags & kCustomizeLocked) != 0; }
  const std::string& CustomizedDefault() const { return customize_.customizedDefault; }
  int ModelKind() const { return modelKind_; }
  IDeviceModelMgr* Manager() const { return manager_; }
  CDeviceModelContainer* Container() const { return container_; }

 protected:
  // The container's model of a kind, or null.
  CDeviceModel* Model(int kind) const;
  // The model of the feature's own kind, or null.
  CDeviceModel* OwnModel() const { return Model(modelKind_); }

  CDeviceModelContainer* container_;  // not owned
  const char* keyword_;               // not owned
  int modelKind_;
  IDeviceModelMgr* manager_;  // not owned
  std::vector<const char*> optionList_;
  BYTE needOptionUpdate_;
  CFeatureCustomizeInfo customize_;
  DWORD customizedDefaultType_ = 0;
  DWORD customizedDefaultSize_ = 0;
  std::string noCustomizeText_;

 private:
  void LoadCustomization();
  // Evaluates "@CM_" + name; true with the allowed options when it applies.
  bool EvaluateOptionMacro(const char* name, std::vector<std::string>* allowed);
};

class CFeature_PlugIn : public CFeature {
 public:
  // A feature of the description node `node` (model kind 0). Reads the
  // feature's core-driver keyword ("*GPDKeywordMap:" under Unidrv,
  // "*PPDKeywordMap:" under Pscript) and, when it has one, builds the
  // option map.
  CFeature_PlugIn(IDeviceModelMgr* manager, CDeviceModelContainer* container, const char* keyword,
                  const DxdNodeKey& node, BYTE needOptionUpdate);

  ~CFeature_PlugIn() override;
  HRESULT GetAttributeNode(const char* name, CDDAttribute* out) override;
  HRESULT GetOptionAttribute(const char* option, const char* name, DWORD* type, const BYTE** data,
                             DWORD* size) override;
  HRESULT GetOptionAttributeNode(const char* option, const char* name, CDDAttribute* out) override;
  int IsPrinterProperty() override;
  BYTE GetInputType() override;

 protected:
  HRESULT DoGetAttribute(const char* name, DWORD* type, const BYTE** data, DWORD* size) override;
  HRESULT DoGetValue(BYTE* buffer, DWORD* size) override;
  HRESULT DoGetValue(const char** option) override;
  HRESULT DoGetValue(const DEVMODEW* devmode, DWORD devmodeSize, const char** option) override;
  HRESULT DoSetValue(DEVMODEW* devmode, DWORD devmodeSize, BOOL resolveConflicts, const PRINT_FEATURE_OPTION* pairs,
                     DWORD pairCount, DWORD* pairsWritten, DWORD* result) override;
  HRESULT DoSetValue(const BYTE* data, DWORD size) override;
  HRESULT DoSetValue(const char* option, DWORD* result) override;

 public:
  HRESULT GetAllOptions(const char* const** options, DWORD* count) override;

  // `coreOption` becomes `option`, or its core option when the option map
  // names it (then true).
  virtual bool MapOptionToCore(const std::string& option, std::string* coreOption);
  // The core driver's keyword of this feature; empty when not mapped.
  virtual std::string GetMappedKeyword();
  // Fills the option map from the "*GPDKeywordMap:"/"*PPDKeywordMap:"
  // entries of the description options (the first entry of an option wins).
  virtual HRESULT BuildOptionMap(CDeviceModelContainer* container);
  // The description options whose core option the core driver lists (all
  // core options when the description lists none).
  virtual HRESULT GetMappedOptions(const char* const** options, DWORD* count);
  // The description's own "*Option:" entries of the feature.
  virtual HRESULT GetOwnOptions(const char* const** options, DWORD* count);

  // Replaces `option` by the first description option (in key order) whose
  // core option equals it; false (option untouched) when none does.
  bool MapOptionFromCore(const char** option);

  const DxdNodeKey& Node() const { return node_; }

 protected:
  // The map entry key of the running core driver.
  const char* KeywordMapKey() const;
  bool IsMapped() const { return !coreKeyword_.empty(); }

  std::map<std::string, std::string> optionMap_;  // description option -> core option
  std::string coreKeyword_;
  std::vector<const char*> allOptions_;
  DxdNodeKey node_;

 private:
  // The base write across the models, for the Unidrv fallback.
  HRESULT BaseSetValue(DEVMODEW* devmode, DWORD devmodeSize, BOOL resolveConflicts, const PRINT_FEATURE_OPTION* pairs,
                       DWORD pairCount, DWORD* pairsWritten, DWORD* result);
};

}  // namespace Kzpf
