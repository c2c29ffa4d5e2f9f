// The data manager: the one facade through which the rest of the driver
// reads, changes, checks and stores printer settings (property-sheet pages and
// their controls, the constraint messages, forms, watermarks, favorites, the
// document-event and device-capability code, the renderer).
//
// CDataMgr owns nothing. It holds four services, wired by its owner through
// the setters before the first call, and forwards every operation to one of
// them: the device-model manager (values, options, attributes, display
// names, settings sets, fonts), the constraint handler (constrained features
// and options, checks, solutions, macros), the layout handler (resource
// libraries, sheets, tabs and layout items) and the resource handler (library
// modules and texts). On top of that it adds the pseudo-feature
// "UsedPSMemory" (written to the core PostScript driver), the splitting and
// macro resolution of bitmap and icon attributes, option changes through
// constraint actions with user messages, and the choice of the string
// libraries for texts.
//
// Every forwarding operation fetches its target through the virtual getters,
// so a subclass that overrides a getter redirects the whole group. The
// operations' order is the interface table's order, which derived classes
// and callers rely on. Narrow texts are UTF-8. Results: S_OK, E_FAIL when
// nothing answers, E_INVALIDARG for a null out-pointer or a value that does
// not fit, E_OUTOFMEMORY when the caller's buffer is too small.
//
// A data manager and its services are used by one thread at a time.
#pragma once

#include <list>
#include <memory>
#include <string>
#include <vector>

#include <windows.h>

#include "CstRecords.h"
#include "DDAttribute.h"
#include "DeviceDescription.h"
#include "DeviceModelMgr.h"
#include "ResourceHandler.h"

#ifndef QV_HWND_DECLARED
#define QV_HWND_DECLARED
struct HWND__;
typedef HWND__* HWND;
#endif

namespace Kzpf {

class ILayoutHandler;
class ICstHandler;
class CCstMessageCreator;

using StringVector = std::vector<std::string>;
using StringList = std::list<std::string>;

class IDataMgr {
 public:
  virtual ~IDataMgr() {}
  virtual void SetDeviceModelMgr(IDeviceModelMgr* manager) = 0;
  virtual void SetLayoutHandler(ILayoutHandler* handler) = 0;
  virtual void SetCstHandler(ICstHandler* handler) = 0;
  virtual void SetResourceHandler(IResourceHandler* handler) = 0;
  virtual void SetCoreHelperPS(IPrintCoreHelperPS* helper) = 0;
  virtual void SetCoreUI(IPrintCoreUI2* coreUI, POEMUIOBJ object) = 0;
  virtual void SetCoreHelperUni(IPrintCoreHelperUni* helper) = 0;
  virtual void SetDeviceDescription(CDeviceDescription_PlugIn_bin* description) = 0;
  virtual void SetPublicDevmode(DEVMODEW* devmode) = 0;
  virtual void SetPrivateDevmode(void* privateDevmode) = 0;

  // `size`: in, the buffer's capacity; out, the bytes written or needed.
  virtual HRESULT GetValue(const std::string& feature, BYTE* buffer, DWORD* size) = 0;
  virtual HRESULT GetValue(const std::string& feature, std::u16string& value) = 0;
  virtual HRESULT GetValue(const std::string& feature, int& value) = 0;
  virtual HRESULT GetValue(const std::string& feature, std::string& value) = 0;
  // The option in the given devmode (null, 0: the current settings); the
  // text stays owned by the model.
  virtual HRESULT GetValue(const DEVMODEW* devmode, DWORD devmodeSize, const char* feature, const char** option) = 0;
  virtual HRESULT SetValueEx(DEVMODEW* devmode, DWORD devmodeSize, BOOL resolveConflicts,
                             const PRINT_FEATURE_OPTION* pairs, DWORD count, DWORD* written, DWORD* result) = 0;
  virtual HRESULT SetValue(const std::string& feature, const BYTE* data, DWORD size) = 0;
  virtual HRESULT SetValue(const std::string& feature, const std::u16string& value) = 0;
  virtual HRESULT SetValue(const std::string& feature, int value) = 0;
  virtual HRESULT SetValue(const std::string& feature, const std::string& value) = 0;
  virtual HRESULT SetValue(const PRINT_FEATURE_OPTION* pair, DWORD* result) = 0;
  virtual HRESULT SetValue(const char* feature, const char* option, DWORD* result) = 0;

  // Changes the feature through the given handler's constraint action; the
  // forms with a window show the action's messages over that window. True
  // when the change was made.
  virtual bool ChangeOption(const std::string& feature, int option, ICstHandler* handler, HWND owner) = 0;
  virtual bool ChangeOption(const std::string& feature, int option, ICstHandler* handler,
                            CCstMessageCreator* creator) = 0;
  virtual bool ChangeOption(const std::string& feature, const std::string& option, ICstHandler* handler,
                            HWND owner) = 0;
  virtual bool ChangeOption(const std::string& feature, const std::string& option, ICstHandler* handler,
                            CCstMessageCreator* creator) = 0;
  virtual bool ChangeOptionSilently(const std::string& feature, const std::string& option,
                                    ICstHandler* handler) = 0;

  virtual HRESULT GetFeatureList(StringVector& features) = 0;
  virtual HRESULT GetFeatureList(StringList& features) = 0;
  virtual HRESULT GetFeatureList(const char* const** features, int* count) = 0;
  virtual HRESULT GetOptionList(const std::string& feature, StringVector& options, int flags) = 0;
  virtual HRESULT GetOptionList(const std::string& feature, StringList& options, int flags) = 0;
  virtual HRESULT GetGlobalAttribute(const std::string& key, std::string& value) = 0;
  virtual HRESULT GetGlobalAttribute(const char* key, DWORD* type, const BYTE** data, DWORD* size) = 0;
  virtual HRESULT GetDeviceAttribute(const char* key, CDDAttribute* node) = 0;
  virtual HRESULT GetFeatureAttribute(const std::string& feature, const std::string& key, StringVector& values) = 0;
  virtual HRESULT GetFeatureAttribute(const char* feature, const char* key, DWORD* type, const BYTE** data,
                                      DWORD* size) = 0;
  virtual HRESULT GetOptionAttribute(const std::string& feature, const std::string& option, const std::string& key,
                                     StringVector& values) = 0;
  virtual HRESULT GetOptionAttribute(const char* feature, const char* option, const char* key, DWORD* type,
                                     const BYTE** data, DWORD* size) = 0;
  virtual int IsPrinterProperty(const std::string& feature) = 0;
  virtual int IsPrinterProperty(const char* feature) = 0;
  virtual BYTE GetInputType(const std::string& feature) = 0;
  virtual BYTE GetInputType(const char* feature) = 0;
  // The option's position in the feature's list, the list's length when it
  // is not listed, kOptionListUnavailable when there is no list.
  virtual int IsOptionAvailable(const std::string& feature, const std::string& option) = 0;
  virtual int IsOptionAvailable(const char* feature, const char* option) = 0;
  virtual bool GetFeatureDisplayName(const std::string& feature, std::u16string& name) = 0;
  virtual HRESULT GetFeatureDisplayName(const char* feature, const WCHAR** name) = 0;
  virtual bool GetOptionDisplayName(const std::string& feature, const std::string& option, std::u16string& name) = 0;
  virtual HRESULT GetOptionDisplayName(const char* feature, const char* option, const WCHAR** name) = 0;
  // A new map of every readable feature's option, the caller's.
  virtual std::unique_ptr<SettingsMap> GetAllSettings() = 0;
  virtual void ApplySettings(const SettingsMap& settings) = 0;
  virtual bool SaveSettings(HANDLE printer, DWORD storageKind) = 0;
  virtual void LoadSettings(HANDLE printer, DWORD storageKind, bool markLoaded, bool reset) = 0;
  virtual void SetPrinterHandle(HANDLE printer) = 0;
  virtual HANDLE GetPrinterHandle() = 0;
  virtual bool AreSettingsLoaded() = 0;
  virtual HRESULT GetFontSubstitution(const WCHAR* trueTypeFace, const WCHAR** deviceFont) = 0;
  virtual HRESULT SetFontSubstitution(const WCHAR* trueTypeFace, const WCHAR* deviceFont) = 0;
  virtual DEVMODEW* GetPublicDevmode() = 0;
  virtual HRESULT GetDeviceFontList(StringVector& fonts) = 0;
  // The texts of the device font's substitution entry ("*rcNameID:").
  virtual HRESULT GetSubstFont(const std::string& deviceFont, std::vector<std::u16string>& values) = 0;
  virtual HRESULT GetDeviceFontAttribute(const std::string& deviceFont, const std::string& key,
                                         StringVector& values) = 0;
  virtual HRESULT GetDeviceFontAttribute(const char* deviceFont, const char* key, DWORD* type, const BYTE** data,
                                         DWORD* size) = 0;

  virtual bool EnumResourceDlls(StringList& names) = 0;
  // The libraries of a kind ("String" or "Layout") as a comma-separated list.
  virtual bool GetResourceDllName(const std::string& kind, std::u16string& names) = 0;
  virtual bool EnumTopLevels(const std::string& sheet, StringList& names) = 0;
  virtual bool EnumTabs(const std::string& sheet, StringList& names) = 0;
  virtual bool GetLayoutEntries(const std::string& name, StringList& names, bool sort) = 0;
  virtual bool EnumLayout(const std::string& name, StringList& names, bool fileOrder) = 0;
  virtual bool GetLayoutResource(const std::string& name, const std::string& attribute, std::u16string& library,
                                 DWORD& id) = 0;
  virtual bool GetLayoutFeature(const std::string& name, std::string& feature) = 0;
  virtual bool GetLayoutFeatures(const std::string& name, StringVector& features) = 0;
  virtual DWORD GetLayoutTypeID(const std::string& name) = 0;
  virtual std::string GetLayoutAttrID(std::string& text, const std::string& key, const std::string& name) = 0;
  virtual int GetLayoutLevel(const std::string& name) = 0;

  virtual bool GetConstrainedFeatures(const DEVMODEW* devmode, DWORD devmodeSize, CCstFeaturesInfo& features) = 0;
  virtual bool GetConstrainedOptions(const DEVMODEW* devmode, DWORD devmodeSize, const std::string& feature,
                                     CCstOptionsInfo& options) = 0;
  // The handler's short check (trial values cleared afterwards).
  virtual bool CheckChange(const DEVMODEW* devmode, DWORD devmodeSize, const std::string& feature,
                           const std::string& option, CWhyCstInfo& why) = 0;
  virtual bool CheckChangeWithSwitches(const DEVMODEW* devmode, DWORD devmodeSize, const std::string& feature,
                                       const std::string& option, CWhyCstInfo& why) = 0;
  // The handler's resolution with the customised-driver follow-up.
  virtual bool ResolveChange(const DEVMODEW* devmode, DWORD devmodeSize, const std::string& feature,
                             const std::string& option, CFinalSolutionsInfo& solutions) = 0;
  virtual void UpdateConstraintLevels() = 0;
  virtual int32_t GetConstraintLevel(const std::string& feature) = 0;
  virtual bool EvaluateMacro(const std::string& macro, const std::string& argument, StringVector& results) = 0;

  virtual HMODULE LoadModule(const std::u16string& libraries, DWORD id, const WCHAR* type, DWORD unused) = 0;
  virtual void SetResourceFolder(const std::u16string& folder) = 0;
  // String `id` of the printer's default string libraries.
  virtual bool LoadString(UINT id, std::u16string& text) = 0;
  virtual bool LoadString(CDeviceDescription_PlugIn* description, UINT id, std::u16string& text) = 0;
  virtual bool LoadString(const std::u16string& libraries, UINT id, std::u16string& text) = 0;

  virtual IDeviceModelMgr* GetDeviceModelMgr() = 0;
  virtual ICstHandler* GetCstHandler() = 0;
  virtual ILayoutHandler* GetLayoutHandler() = 0;
  virtual IResourceHandler* GetResourceHandler() = 0;
};

class CDataMgr : public IDataMgr {
 public:
  // The longest "UsedPSMemory" value that the core driver's option buffer
  // takes.
  static constexpr size_t kMaxPSMemoryValue = 52;

  CDataMgr() = default;
  CDataMgr(const CDataMgr&) = delete;
  CDataMgr& operator=(const CDataMgr&) = delete;

  ~CDataMgr() override;
  void SetDeviceModelMgr(IDeviceModelMgr* manager) override;
  void SetLayoutHandler(ILayoutHandler* handler) override;
  void SetCstHandler(ICstHandler* handler) override;
  void SetResourceHandler(IResourceHandler* handler) override;
  void SetCoreHelperPS(IPrintCoreHelperPS* helper) override;
  void SetCoreUI(IPrintCoreUI2* coreUI, POEMUIOBJ object) override;
  void SetCoreHelperUni(IPrintCoreHelperUni* helper) override;
  void SetDeviceDescription(CDeviceDescription_PlugIn_bin* description) override;
  void SetPublicDevmode(DEVMODEW* devmode) override;
  void SetPrivateDevmode(void* privateDevmode) override;

  HRESULT GetValue(const std::string& feature, BYTE* buffer, DWORD* size) override;
  HRESULT GetValue(const std::string& feature, std::u16string& value) override;
  HRESULT GetValue(const std::string& feature, int& value) override;
  HRESULT GetValue(const std::string& feature, std::string& value) override;
  HRESULT GetValue(const DEVMODEW* devmode, DWORD devmodeSize, const char* feature, const char** option) override;
  HRESULT SetValueEx(DEVMODEW* devmode, DWORD devmodeSize, BOOL resolveConflicts, const PRINT_FEATURE_OPTION* pairs,
                     DWORD count, DWORD* written, DWORD* result) override;
  HRESULT SetValue(const std::string& feature, const BYTE* data, DWORD size) override;
  HRESULT SetValue(const std::string& feature, const std::u16string& value) override;
  HRESULT SetValue(const std::string& feature, int value) override;
  HRESULT SetValue(const std::string& feature, const std::string& value) override;
  HRESULT SetValue(const PRINT_FEATURE_OPTION* pair, DWORD* result) override;
  HRESULT SetValue(const char* feature, const char* option, DWORD* result) override;

  bool ChangeOption(const std::string& feature, int option, ICstHandler* handler, HWND owner) override;
  bool ChangeOption(const std::string& feature, int option, ICstHandler* handler,
                    CCstMessageCreator* creator) override;
  bool ChangeOption(const std::string& feature, const std::string& option, ICstHandler* handler,
                    HWND owner) override;
  bool ChangeOption(const std::string& feature, const std::string& option, ICstHandler* handler,
                    CCstMessageCreator* creator) override;
  bool ChangeOptionSilently(const std::string& feature, const std::string& option, ICstHandler* handler) override;

  HRESULT GetFeatureList(StringVector& features) override;
  HRESULT GetFeatureList(StringList& features) override;
  HRESULT GetFeatureList(const char* const** features, int* count) override;
  HRESULT GetOptionList(const std::string& feature, StringVector& options, int flags) override;
  HRESULT GetOptionList(const std::string& feature, StringList& options, int flags) override;
  HRESULT GetGlobalAttribute(const std::string& key, std::string& value) override;
  HRESULT GetGlobalAttribute(const char* key, DWORD* type, const BYTE** data, DWORD* size) override;
  HRESULT GetDeviceAttribute(const char* key, CDDAttribute* node) override;
  HRESULT GetFeatureAttribute(const std::string& feature, const std::string& key, StringVector& values) override;
  HRESULT GetFeatureAttribute(const char* feature, const char* key, DWORD* type, const BYTE** data,
                              DWORD* size) override;
  HRESULT GetOptionAttribute(const std::string& feature, const std::string& option, const std::string& key,
                             StringVector& values) override;
  HRESULT GetOptionAttribute(const char* feature, const char* option, const char* key, DWORD* type,
                             const BYTE** data, DWORD* size) override;
  int IsPrinterProperty(const std::string& feature) override;
  int IsPrinterProperty(const char* feature) override;
  BYTE GetInputType(const std::string& feature) override;
  BYTE GetInputType(const char* feature) override;
  int IsOptionAvailable(const std::string& feature, const std::string& option) override;
  int IsOptionAvailable(const char* feature, const char* option) override;
  bool GetFeatureDisplayName(const std::string& feature, std::u16string& name) override;
  HRESULT GetFeatureDisplayName(const char* feature, const WCHAR** name) override;
  bool GetOptionDisplayName(const std::string& feature, const std::string& option, std::u16string& name) override;
  HRESULT GetOptionDisplayName(const char* feature, const char* option, const WCHAR** name) override;
  std::unique_ptr<SettingsMap> GetAllSettings() override;
  void ApplySettings(const SettingsMap& settings) override;
  bool SaveSettings(HANDLE printer, DWORD storageKind) override;
  void LoadSettings(HANDLE printer, DWORD storageKind, bool markLoaded, bool reset) override;
  void SetPrinterHandle(HANDLE printer) override;
  HANDLE GetPrinterHandle() override;
  bool AreSettingsLoaded() override;
  HRESULT GetFontSubstitution(const WCHAR* trueTypeFace, const WCHAR** deviceFont) override;
  HRESULT SetFontSubstitution(const WCHAR* trueTypeFace, const WCHAR* deviceFont) override;
  DEVMODEW* GetPublicDevmode() override;
  HRESULT GetDeviceFontList(StringVector& fonts) override;
  HRESULT GetSubstFont(const std::string& deviceFont, std::vector<std::u16string>& values) override;
  HRESULT GetDeviceFontAttribute(const std::string& deviceFont, const std::string& key,
                                 StringVector& values) override;
  HRESULT GetDeviceFontAttribute(const char* deviceFont, const char* key, DWORD* type, const BYTE** data,
                                 DWORD* size) override;

  bool EnumResourceDlls(StringList& names) override;
  bool GetResourceDllName(const std::string& kind, std::u16string& names) override;
  bool EnumTopLevels(const std::string& sheet, StringList& names) override;
  bool EnumTabs(const std::string& sheet, StringList& names) override;
  bool GetLayoutEntries(const std::string& name, StringList& names, bool sort) override;
  bool EnumLayout(const std::string& name, StringList& names, bool fileOrder) override;
  bool GetLayoutResource(const std::string& name, const std::string& attribute, std::u16string& library,
                         DWORD& id) override;
  bool GetLayoutFeature(const std::string& name, std::string& feature) override;
  bool GetLayoutFeatures(const std::string& name, StringVector& features) override;
  DWORD GetLayoutTypeID(const std::string& name) override;
  std::string GetLayoutAttrID(std::string& text, const std::string& key, const std::string& name) override;
  int GetLayoutLevel(const std::string& name) override;

  bool GetConstrainedFeatures(const DEVMODEW* devmode, DWORD devmodeSize, CCstFeaturesInfo& features) override;
  bool GetConstrainedOptions(const DEVMODEW* devmode, DWORD devmodeSize, const std::string& feature,
                             CCstOptionsInfo& options) override;
  bool CheckChange(const DEVMODEW* devmode, DWORD devmodeSize, const std::string& feature, const std::string& option,
                   CWhyCstInfo& why) override;
  bool CheckChangeWithSwitches(const DEVMODEW* devmode, DWORD devmodeSize, const std::string& feature,
                               const std::string& option, CWhyCstInfo& why) override;
  bool ResolveChange(const DEVMODEW* devmode, DWORD devmodeSize, const std::string& feature, const std::string& option,
                     CFinalSolutionsInfo& solutions) override;
  void UpdateConstraintLevels() override;
  int32_t GetConstraintLevel(const std::string& feature) override;
  bool EvaluateMacro(const std::string& macro, const std::string& argument, StringVector& results) override;

  HMODULE LoadModule(const std::u16string& libraries, DWORD id, const WCHAR* type, DWORD unused) override;
  void SetResourceFolder(const std::u16string& folder) override;
  bool LoadString(UINT id, std::u16string& text) override;
  bool LoadString(CDeviceDescription_PlugIn* description, UINT id, std::u16string& text) override;
  bool LoadString(const std::u16string& libraries, UINT id, std::u16string& text) override;

  IDeviceModelMgr* GetDeviceModelMgr() override;
  ICstHandler* GetCstHandler() override;
  ILayoutHandler* GetLayoutHandler() override;
  IResourceHandler* GetResourceHandler() override;

  // A feature's "*Bitmap:" or "*Bitmap2:": the picture name, then its
  // selector, a selector macro ("@...") replaced by its first result. The
  // attribute read's error unchanged; E_FAIL when it gives no name and
  // selector or the macro gives no result. On failure the list is left as it
  // was.
  virtual HRESULT GetFeatureBitmap(const std::string& feature, const std::string& key, StringVector& values);
  // The same for an option's "*Bitmap:", "*Bitmap2:" or "*Icon:", whose one
  // text "name=selector" is split here (without "=" both are the whole
  // text); E_FAIL unless the attribute is exactly one text.
  virtual HRESULT GetOptionBitmap(const std::string& feature, const std::string& option, const std::string& key,
                                  StringVector& values);
  // Writes the core PostScript driver's "%PSMemory" option. E_INVALIDARG,
  // with nothing sent, for a value longer than kMaxPSMemoryValue.
  virtual HRESULT SetPSMemory(const std::string& value, DWORD* result);

 private:
  // The selector itself, or the first result of the macro it names; false
  // when a macro yields nothing.
  bool ResolveSelector(std::string& selector);

  IDeviceModelMgr* manager_ = nullptr;      // not owned
  ICstHandler* cstHandler_ = nullptr;       // not owned
  ILayoutHandler* layoutHandler_ = nullptr;  // not owned
  IResourceHandler* resourceHandler_ = nullptr;  // not owned
  IPrintCoreUI2* coreUI_ = nullptr;         // not owned
  POEMUIOBJ coreObject_ = nullptr;
};

}  // namespace Kzpf
