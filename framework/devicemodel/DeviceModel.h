// The device model: one source of answers about a printer's features,
// options, attributes and current settings. Three kinds share this contract:
// 0 the description data (CDeviceModel_PlugIn), 1 the core driver
// (CDeviceModel_Gpd, CDeviceModel_Ppd) and 2 the public DEVMODE
// (CDeviceModel_public). The device-model manager and the feature objects
// call a model only through these virtual operations; their order is part of
// the contract.
//
// The base answers every question with "nothing here": S_OK with nothing
// written for the reads and writes, E_FAIL for the attribute-node binders and
// the device-font queries, 3 ("not kept") for the storage state, and false
// from SaveSettings. A model overrides what its source can answer.
//
// Conventions of every kind:
// - Results are HRESULT values unless stated otherwise.
// - A node handle is an entry of the compiled description; a null node means
//   the description's top level.
// - A devmode argument is a DEVMODEW with its size in bytes; null with size 0
//   means the model's current settings.
// - Texts, lists and attribute blocks handed out stay owned by the model (or
//   the description, or the core driver) and stay valid while the model
//   lives; callers never free them.
// - Attribute answers are a data type (kAttrType* below), a data pointer and
//   a size in bytes.
// - The private devmode block is the plug-ins' own part of the DEVMODE's
//   private bytes: a 32-byte header, then the feature data. It is borrowed.
#pragma once

#include <string>
#include <vector>

#include <windows.h>

#include "DDAttribute.h"
#include "DeviceDescription.h"

// The core driver's helper interfaces (declared with the core-driver
// stand-in); a model only keeps the pointer it is given.
struct IPrintCoreHelperPS;
struct IPrintCoreHelperUni;

namespace Kzpf {

// The print system's attribute data types, as the models answer them.
inline constexpr DWORD kAttrTypeBoolean = 1;     // one byte, 0 or 1
inline constexpr DWORD kAttrTypeInt = 2;         // 32-bit integer
inline constexpr DWORD kAttrTypeDword = 4;       // 32-bit unsigned
inline constexpr DWORD kAttrTypeString = 5;      // narrow text, terminator counted in the size
inline constexpr DWORD kAttrTypeWideString = 6;  // UTF-16 text, terminator counted in the size
inline constexpr DWORD kAttrTypeBinary = 7;      // bytes; a narrow text without its terminator
inline constexpr DWORD kAttrTypeSize = 8;        // two 32-bit integers: width, height
inline constexpr DWORD kAttrTypeRect = 9;        // four 32-bit integers: left, top, right, bottom

// Feature attributes every feature answers, and those of the paper sizes.
inline constexpr char kAttrDefaultOption[] = "DefaultOption";
inline constexpr char kAttrDisplayName[] = "DisplayName";
inline constexpr char kAttrDisplayNameBase[] = "DisplayNameBase";
inline constexpr char kAttrPaperDimension[] = "PaperDimension";
inline constexpr char kAttrImageableArea[] = "ImageableArea";
inline constexpr char kAttrFormId[] = "FormID";
inline constexpr char kAttrFormType[] = "FormType";
inline constexpr char kAttrFormName[] = "FormName";

// GetStorageState's answer when the store does not keep the feature.
inline constexpr DWORD kStorageStateNotKept = 3;

class CDeviceModel {
 public:
  CDeviceModel() = default;
  CDeviceModel(const CDeviceModel&) = delete;
  CDeviceModel& operator=(const CDeviceModel&) = delete;

  virtual ~CDeviceModel() = default;

  // ---- Features, options, lists ----
  // Appends the handle of every feature entry.
  virtual HRESULT EnumFeatureNodes(std::vector<DxdNodeKey>* /*nodes*/) { return S_OK; }
  // The feature keywords as an array with its count.
  virtual HRESULT GetFeatureList(const char* const** /*features*/, DWORD* /*count*/) { return S_OK; }
  // The option names of one feature, by node or by keyword.
  virtual HRESULT GetOptionListOfNode(const DxdNodeKey* /*feature*/, const char* const** /*options*/,
                                      DWORD* /*count*/) {
    return S_OK;
  }
  virtual HRESULT GetOptionList(const char* /*feature*/, const char* const** /*options*/, DWORD* /*count*/) {
    return S_OK;
  }
  // The device font that stands in for a TrueType face.
  virtual HRESULT GetFontSubstitution(const WCHAR* /*trueTypeFace*/, const WCHAR** /*deviceFont*/) { return S_OK; }

  // ---- Values ----
  // The feature's value decoded from its hex text into the caller's buffer;
  // `size` is the buffer's byte count in and the count written (or needed)
  // out.
  virtual HRESULT GetBinaryValue(const char* /*feature*/, BYTE* /*buffer*/, DWORD* /*size*/) { return S_OK; }
  // The current value text of the feature.
  virtual HRESULT GetValue(const char* /*feature*/, const char** /*value*/) { return S_OK; }
  // The value text of the feature in the given devmode.
  virtual HRESULT GetValueFromDevmode(const DEVMODEW* /*devmode*/, DWORD /*devmodeSize*/, const char* /*feature*/,
                                      const char** /*value*/) {
    return S_OK;
  }
  virtual HRESULT SetFontSubstitution(const WCHAR* /*trueTypeFace*/, const WCHAR* /*deviceFont*/) { return S_OK; }
  // Stores the bytes as the feature's value.
  virtual HRESULT SetBinaryValue(const char* /*feature*/, const BYTE* /*data*/, DWORD /*size*/) { return S_OK; }
  // Stores the pair's option as the value of the pair's feature; `result`,
  // when given, receives the core driver's result word (0: set).
  virtual HRESULT SetValue(const PRINT_FEATURE_OPTION* /*pair*/, DWORD* /*result*/) { return S_OK; }
  virtual HRESULT SetValueInDevmode(DEVMODEW* /*devmode*/, DWORD /*devmodeSize*/, const PRINT_FEATURE_OPTION* /*pair*/,
                                    DWORD* /*result*/) {
    return S_OK;
  }
  // Stores pairs in the given devmode; `written` and `result`, each when
  // given, receive the count of pairs written and the result word.
  virtual HRESULT SetValues(DEVMODEW* /*devmode*/, DWORD /*devmodeSize*/, BOOL /*resolveConflicts*/,
                            const PRINT_FEATURE_OPTION* /*pairs*/, DWORD /*pairCount*/, DWORD* /*written*/,
                            DWORD* /*result*/) {
    return S_OK;
  }

  // ---- Attributes ----
  virtual HRESULT GetFeatureAttributeOfNode(const DxdNodeKey* /*feature*/, const char* /*attribute*/, DWORD* /*type*/,
                                            const BYTE** /*data*/, DWORD* /*size*/) {
    return S_OK;
  }
  virtual HRESULT GetFeatureAttribute(const char* /*feature*/, const char* /*attribute*/, DWORD* /*type*/,
                                      const BYTE** /*data*/, DWORD* /*size*/) {
    return S_OK;
  }
  virtual HRESULT GetGlobalAttribute(const char* /*attribute*/, DWORD* /*type*/, const BYTE** /*data*/,
                                     DWORD* /*size*/) {
    return S_OK;
  }
  virtual HRESULT GetOptionAttributeOfNode(const DxdNodeKey* /*feature*/, const char* /*option*/,
                                           const char* /*attribute*/, DWORD* /*type*/, const BYTE** /*data*/,
                                           DWORD* /*size*/) {
    return S_OK;
  }
  virtual HRESULT GetOptionAttribute(const char* /*feature*/, const char* /*option*/, const char* /*attribute*/,
                                     DWORD* /*type*/, const BYTE** /*data*/, DWORD* /*size*/) {
    return S_OK;
  }

  // ---- Attribute nodes: bind `out` to the entry of the attribute ----
  virtual HRESULT GetGlobalAttributeNode(const char* /*attribute*/, CDDAttribute* /*out*/) { return E_FAIL; }
  virtual HRESULT GetFeatureAttributeNodeOfNode(const DxdNodeKey* /*feature*/, const char* /*attribute*/,
                                                CDDAttribute* /*out*/) {
    return E_FAIL;
  }
  virtual HRESULT GetFeatureAttributeNode(const char* /*feature*/, const char* /*attribute*/, CDDAttribute* /*out*/) {
    return E_FAIL;
  }
  virtual HRESULT GetOptionAttributeNodeOfNode(const DxdNodeKey* /*feature*/, const char* /*option*/,
                                               const char* /*attribute*/, CDDAttribute* /*out*/) {
    return E_FAIL;
  }
  virtual HRESULT GetOptionAttributeNode(const char* /*feature*/, const char* /*option*/, const char* /*attribute*/,
                                         CDDAttribute* /*out*/) {
    return E_FAIL;
  }

  // ---- Settings sets and bindings ----
  // Saves the settings of the storage kind for the printer; true when the
  // model's store took part.
  virtual bool SaveSettings(HANDLE /*printer*/, DWORD /*kind*/) { return false; }
  virtual void LoadSettings(HANDLE /*printer*/, DWORD /*kind*/) {}
  virtual void SetPublicDevmode(DEVMODEW* /*devmode*/) {}
  // `privateDevmode` is the plug-ins' private devmode block (borrowed).
  virtual void SetPrivateDevmode(void* /*privateDevmode*/) {}
  virtual void SetCoreHelperPS(IPrintCoreHelperPS* /*helper*/) {}
  virtual void SetCoreHelperUni(IPrintCoreHelperUni* /*helper*/) {}
  // Named settings (favorites) in the per-user store.
  virtual void SaveToFavorite(HANDLE /*printer*/, std::u16string /*name*/) {}
  virtual void LoadFromFavorite(HANDLE /*printer*/, std::u16string /*name*/) {}

  // ---- Device fonts ----
  virtual HRESULT GetDeviceFontList(const char* const** /*fonts*/, DWORD* /*count*/) { return E_FAIL; }
  virtual HRESULT GetDeviceFontAttribute(const char* /*font*/, const char* /*attribute*/, DWORD* /*type*/,
                                         const BYTE** /*data*/, DWORD* /*size*/) {
    return E_FAIL;
  }
  virtual HRESULT GetDeviceFontAttributeNode(const char* /*font*/, const char* /*attribute*/,
                                             CDDAttribute* /*out*/) {
    return E_FAIL;
  }

  // The state of the feature's record in storage `index` of the settings
  // store; kStorageStateNotKept when the store does not keep it.
  virtual DWORD GetStorageState(DWORD /*index*/, const char* /*feature*/) { return kStorageStateNotKept; }
};

}  // namespace Kzpf
