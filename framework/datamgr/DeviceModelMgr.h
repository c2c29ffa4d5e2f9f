// The device-model manager: everything one printer's settings consist of at
// run time. It owns the device models (by kind in a CDeviceModelContainer),
// one feature object per feature keyword, the ordered keyword list, the
// customised-driver flag, the TMB data, the devmode-emulation table of the
// customisation file and a constraint handler of its own. Every value,
// option-list, attribute, display-name, settings-set and font request of the
// data manager arrives here and goes to the feature object of its keyword;
// without one, a few kinds of request fall back to the core driver's model.
//
// Conventions:
// - Narrow strings are UTF-8 (feature, option and attribute keywords); wide
//   strings are UTF-16. A feature argument that is not a C-string is passed
//   to the C-string form.
// - A devmode argument is a DEVMODEW with its size in bytes; null with size 0
//   means the current settings.
// - Results are HRESULTs unless stated otherwise. Texts, lists and attribute
//   blocks handed out stay owned by the manager, its features and models.
// - The order of the virtual operations is part of the contract: 64 in
//   IDeviceModelMgr, then 33 more in CDeviceModelMgr.
#pragma once

#include <list>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <windows.h>

#include "DeviceModelContainer.h"

// The core driver's helper interfaces (declared with the core-driver
// stand-in); the manager only keeps the pointers it is given.
struct IPrintCoreHelperPS;
struct IPrintCoreHelperUni;
// Font descriptions of the device-data fields (the platform's GDI records).
struct tagLOGFONTW;
struct tagLOGFONTA;

namespace Kzpf {

class CCstHandler;
class CDDAttribute;
class CDeviceDescription_PlugIn_bin;
class CDeviceModel;
class CFeature;
class CFinalSolutionsInfo;
class CTmbInfo;
class ICstHandler;
struct DevmodeEmulationTable;

// Feature keyword -> option keyword, ordered by keyword.
using SettingsMap = std::map<std::string, std::string>;

// IsOptionAvailable's answer when the keyword has no feature object or the
// feature has no option list: distinct from every position, also from the
// first (0).
inline constexpr int kOptionListUnavailable = -1;

// The input type of a keyword without a feature object.
inline constexpr BYTE kNoInputType = 11;

// The storage kind of a manager that has not loaded settings yet.
inline constexpr int kStorageKindNotLoaded = 10;

// The process-wide core-driver kind, written by every manager's Initialize
// that makes a core model: it selects "*GPDKeywordMap:" (Unidrv) or
// "*PPDKeywordMap:" (otherwise) wherever description features are mapped
// onto core-driver keywords. All managers of a process serve the same core
// driver.
// It is the host flag of HostFlag.h, and the kinds are its values.
inline constexpr int kCoreKindUnidrv = 0;
inline constexpr int kCoreKindPscript = 1;
inline constexpr int kCoreKindUnknown = 2;  // before any manager was initialised
int GetCoreDriverKind();

class IDeviceModelMgr {
 public:
  IDeviceModelMgr() = default;
  IDeviceModelMgr(const IDeviceModelMgr&) = delete;
  IDeviceModelMgr& operator=(const IDeviceModelMgr&) = delete;

  virtual ~IDeviceModelMgr() = default;

  // ---- Wiring: the setters only store; Initialize builds ----
  virtual void SetCoreHelperPS(IPrintCoreHelperPS* helper) = 0;
  virtual void SetCoreHelperUni(IPrintCoreHelperUni* helper) = 0;
  virtual void SetDeviceDescription(CDeviceDescription_PlugIn_bin* description) = 0;
  virtual void SetPublicDevmode(DEVMODEW* devmode) = 0;
  // The plug-ins' private devmode block (32-byte header, then the feature
  // data); borrowed.
  virtual void SetPrivateDevmode(void* privateDevmode) = 0;
  // Builds models and features on the first success; later calls only hand
  // the borrowed inputs on. The two further values are not used.
  virtual HRESULT Initialize(BYTE mode, DWORD reserved1, DWORD reserved2) = 0;

  // ---- Values ----
  // The feature object's binary read; `size` is the capacity in and the
  // count written (or needed, with E_OUTOFMEMORY) out.
  virtual HRESULT GetValue(const std::string& feature, BYTE* buffer, DWORD* size) = 0;
  // The text value as UTF-16; `value` is left alone on failure.
  virtual HRESULT GetValue(const std::string& feature, std::u16string& value) = 0;
  // The text value as a signed decimal number; 0 on failure.
  virtual HRESULT GetValue(const std::string& feature, int& value) = 0;
  // The text value; emptied on failure.
  virtual HRESULT GetValue(const std::string& feature, std::string& value) = 0;
  // The text value of the current settings; `option` is null on failure.
  virtual HRESULT GetValue(const char* feature, const char** option) = 0;
  // The text value in the given devmode; `option` is null on failure.
  virtual HRESULT GetValue(const DEVMODEW* devmode, DWORD devmodeSize, const char* feature, const char** option) = 0;
  // Writes the pairs through the feature object of the first pair's feature.
  virtual HRESULT SetValueEx(DEVMODEW* devmode, DWORD devmodeSize, BOOL resolveConflicts,
                             const PRINT_FEATURE_OPTION* pairs, DWORD pairCount, DWORD* pairsWritten,
                             DWORD* result) = 0;
  virtual HRESULT SetValue(const std::string& feature, const BYTE* data, DWORD size) = 0;
  virtual HRESULT SetValue(const std::string& feature, const std::u16string& value) = 0;
  virtual HRESULT SetValue(const std::string& feature, int value) = 0;
  virtual HRESULT SetValue(const std::string& feature, const std::string& value) = 0;
  // `result`, when given, receives the conflict result word.
  virtual HRESULT SetValue(const PRINT_FEATURE_OPTION* pair, DWORD* result) = 0;
  virtual HRESULT SetValue(const char* feature, const char* option, DWORD* result) = 0;
  virtual HRESULT SetValue(DEVMODEW* devmode, DWORD devmodeSize, const char* feature, const char* option) = 0;

  // ---- Lists ----
  // Append to the caller's container.
  virtual HRESULT GetFeatureList(std::vector<std::string>& features) = 0;
  virtual HRESULT GetFeatureList(std::list<std::string>& features) = 0;
  // The manager's own keyword list (not a copy).
  virtual HRESULT GetFeatureList(const char* const** features, int* count) = 0;
  virtual HRESULT GetOptionList(const std::string& feature, std::vector<std::string>& options, int flags) = 0;
  virtual HRESULT GetOptionList(const std::string& feature, std::list<std::string>& options, int flags) = 0;
  // The feature object's available options; the array stays owned by it.
  virtual HRESULT GetOptionList(const char* feature, const char* const** options, DWORD* count, int flags) = 0;

  // ---- Attributes ----
  // A text attribute of the description's top level, macros resolved;
  // E_INVALIDARG for an attribute that is not text.
  virtual HRESULT GetGlobalAttribute(const std::string& key, std::string& value) = 0;
  virtual HRESULT GetGlobalAttribute(const char* key, DWORD* type, const BYTE** data, DWORD* size) = 0;
  // Binds `node` to the description's top-level entry of that key.
  virtual HRESULT GetDeviceAttribute(const char* key, CDDAttribute* node) = 0;
  // Appends the attribute's values (split and resolved by key).
  virtual HRESULT GetFeatureAttribute(const std::string& feature, const std::string& key,
                                      std::vector<std::string>& values) = 0;
  virtual HRESULT GetFeatureAttribute(const char* feature, const char* key, DWORD* type, const BYTE** data,
                                      DWORD* size) = 0;
  virtual HRESULT GetOptionAttribute(const std::string& feature, const std::string& option, const std::string& key,
                                     std::vector<std::string>& values) = 0;
  virtual HRESULT GetOptionAttribute(const char* feature, const char* option, const char* key, DWORD* type,
                                     const BYTE** data, DWORD* size) = 0;
  // The feature object's property code (2 printer property, 1 document); 0
  // without one.
  virtual int IsPrinterProperty(const std::string& feature) = 0;
  virtual int IsPrinterProperty(const char* feature) = 0;
  // The feature object's input type; kNoInputType without one.
  virtual BYTE GetInputType(const std::string& feature) = 0;
  virtual BYTE GetInputType(const char* feature) = 0;
  // The position of the option in the feature's option list (its first exact
  // match), the list's length when it is not listed, and
  // kOptionListUnavailable when there is no feature object or no list.
  virtual int IsOptionAvailable(const std::string& feature, const std::string& option) = 0;
  virtual int IsOptionAvailable(const char* feature, const char* option) = 0;
  // True with the name; the name is left alone on failure.
  virtual bool GetFeatureDisplayName(const std::string& feature, std::u16string& name) = 0;
  // The text stays owned by the feature's model; null on failure.
  virtual HRESULT GetFeatureDisplayName(const char* feature, const WCHAR** name) = 0;
  virtual bool GetOptionDisplayName(const std::string& feature, const std::string& option,
                                    std::u16string& name) = 0;
  virtual HRESULT GetOptionDisplayName(const char* feature, const char* option, const WCHAR** name) = 0;

  // ---- Settings sets ----
  // Every feature of the keyword list whose value reads, with its value.
  virtual std::unique_ptr<SettingsMap> GetAllSettings() = 0;
  // Writes the entries whose option differs from the current one.
  virtual void ApplySettings(const SettingsMap& settings) = 0;
  virtual bool SaveSettings(HANDLE printer, DWORD kind) = 0;
  virtual void LoadSettings(HANDLE printer, DWORD kind, bool markLoaded, bool reset) = 0;
  virtual void SetPrinterHandle(HANDLE printer) = 0;
  virtual HANDLE GetPrinterHandle() = 0;
  virtual CDeviceDescription_PlugIn_bin* GetDeviceDescription() = 0;
  virtual bool AreSettingsLoaded() = 0;

  // ---- Fonts ----
  virtual HRESULT GetFontSubstitution(const WCHAR* trueTypeFace, const WCHAR** deviceFont) = 0;
  virtual HRESULT SetFontSubstitution(const WCHAR* trueTypeFace, const WCHAR* deviceFont) = 0;
  virtual DEVMODEW* GetPublicDevmode() = 0;
  virtual HRESULT GetDeviceFontList(std::vector<std::string>& fonts) = 0;
  // The values of "*rcNameID:" under the device font's "*SubstFont:".
  virtual HRESULT GetSubstFont(const std::string& deviceFont, std::vector<std::u16string>& values) = 0;
  virtual HRESULT GetDeviceFontAttribute(const std::string& deviceFont, const std::string& key,
                                         std::vector<std::string>& values) = 0;
  virtual HRESULT GetDeviceFontAttribute(const char* deviceFont, const char* key, DWORD* type, const BYTE** data,
                                         DWORD* size) = 0;

  // ---- State ----
  virtual int GetLoadedStorageKind() = 0;
  virtual BYTE GetInitializeMode() = 0;
  // "DevmodeEmulation" is not "Off" and the emulation table turns form
  // emulation on.
  virtual bool IsDevmodeEmulationActive() = 0;
  virtual CTmbInfo* GetTmbInfo() = 0;
  virtual bool IsCustomizedDriver() = 0;
};

class CDeviceModelMgr : public IDeviceModelMgr {
 public:
  CDeviceModelMgr();
  ~CDeviceModelMgr() override;

  void SetCoreHelperPS(IPrintCoreHelperPS* helper) override;
  void SetCoreHelperUni(IPrintCoreHelperUni* helper) override;
  void SetDeviceDescription(CDeviceDescription_PlugIn_bin* description) override;
  void SetPublicDevmode(DEVMODEW* devmode) override;
  void SetPrivateDevmode(void* privateDevmode) override;
  HRESULT Initialize(BYTE mode, DWORD reserved1, DWORD reserved2) override;
  HRESULT GetValue(const std::string& feature, BYTE* buffer, DWORD* size) override;
  HRESULT GetValue(const std::string& feature, std::u16string& value) override;
  HRESULT GetValue(const std::string& feature, int& value) override;
  HRESULT GetValue(const std::string& feature, std::string& value) override;
  HRESULT GetValue(const char* feature, const char** option) override;
  HRESULT GetValue(const DEVMODEW* devmode, DWORD devmodeSize, const char* feature, const char** option) override;
  HRESULT SetValueEx(DEVMODEW* devmode, DWORD devmodeSize, BOOL resolveConflicts, const PRINT_FEATURE_OPTION* pairs,
                     DWORD pairCount, DWORD* pairsWritten, DWORD* result) override;
  HRESULT SetValue(const std::string& feature, const BYTE* data, DWORD size) override;
  HRESULT SetValue(const std::string& feature, const std::u16string& value) override;
  HRESULT SetValue(const std::string& feature, int value) override;
  HRESULT SetValue(const std::string& feature, const std::string& value) override;
  HRESULT SetValue(const PRINT_FEATURE_OPTION* pair, DWORD* result) override;
  HRESULT SetValue(const char* feature, const char* option, DWORD* result) override;
  HRESULT SetValue(DEVMODEW* devmode, DWORD devmodeSize, const char* feature, const char* option) override;
  HRESULT GetFeatureList(std::vector<std::string>& features) override;
  HRESULT GetFeatureList(std::list<std::string>& features) override;
  HRESULT GetFeatureList(const char* const** features, int* count) override;
  HRESULT GetOptionList(const std::string& feature, std::vector<std::string>& options, int flags) override;
  HRESULT GetOptionList(const std::string& feature, std::list<std::string>& options, int flags) override;
  HRESULT GetOptionList(const char* feature, const char* const** options, DWORD* count, int flags) override;
  HRESULT GetGlobalAttribute(const std::string& key, std::string& value) override;
  HRESULT GetGlobalAttribute(const char* key, DWORD* type, const BYTE** data, DWORD* size) override;
  HRESULT GetDeviceAttribute(const char* key, CDDAttribute* node) override;
  HRESULT GetFeatureAttribute(const std::string& feature, const std::string& key,
                              std::vector<std::string>& values) override;
  HRESULT GetFeatureAttribute(const char* feature, const char* key, DWORD* type, const BYTE** data,
                              DWORD* size) override;
  HRESULT GetOptionAttribute(const std::string& feature, const std::string& option, const std::string& key,
                             std::vector<std::string>& values) override;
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
  bool SaveSettings(HANDLE printer, DWORD kind) override;
  void LoadSettings(HANDLE printer, DWORD kind, bool markLoaded, bool reset) override;
  void SetPrinterHandle(HANDLE printer) override;
  HANDLE GetPrinterHandle() override;
  CDeviceDescription_PlugIn_bin* GetDeviceDescription() override;
  bool AreSettingsLoaded() override;
  HRESULT GetFontSubstitution(const WCHAR* trueTypeFace, const WCHAR** deviceFont) override;
  HRESULT SetFontSubstitution(const WCHAR* trueTypeFace, const WCHAR* deviceFont) override;
  DEVMODEW* GetPublicDevmode() override;
  HRESULT GetDeviceFontList(std::vector<std::string>& fonts) override;
  HRESULT GetSubstFont(const std::string& deviceFont, std::vector<std::u16string>& values) override;
  HRESULT GetDeviceFontAttribute(const std::string& deviceFont, const std::string& key,
                                 std::vector<std::string>& values) override;
  HRESULT GetDeviceFontAttribute(const char* deviceFont, const char* key, DWORD* type, const BYTE** data,
                                 DWORD* size) override;
  int GetLoadedStorageKind() override;
  BYTE GetInitializeMode() override;
  bool IsDevmodeEmulationActive() override;
  CTmbInfo* GetTmbInfo() override;
  bool IsCustomizedDriver() override;

  // ---- Print-time resolution, resets and refreshes (33 operations) ----
  // Hands the borrowed inputs to the models again after a first Initialize
  // (E_FAIL before one succeeded) and marks the manager initialised.
  virtual HRESULT Reinitialize(BYTE mode, DWORD reserved1, DWORD reserved2);
  // The holder of the devmode-emulation table; null when none was loaded.
  virtual DevmodeEmulationTable** GetDevmodeEmulationTable();
  virtual IPrintCoreHelperPS* GetCoreHelperPS();
  virtual IPrintCoreHelperUni* GetCoreHelperUni();
  // The device-data fields; only the manager over the device data answers
  // them (E_FAIL, nothing, 0 and false here).
  virtual HRESULT SetDdmValue(DEVMODEW* devmode, DWORD devmodeSize, WORD id, int32_t value);
  virtual HRESULT GetDdmValue(DEVMODEW* devmode, DWORD devmodeSize, WORD id, int32_t* value);
  virtual HRESULT SetDdmStringA(DEVMODEW* devmode, DWORD devmodeSize, WORD id, const char* text, unsigned length);
  virtual HRESULT GetDdmStringRef(DEVMODEW* devmode, DWORD devmodeSize, WORD id, const WCHAR** text);
  virtual HRESULT GetDdmStringA(DEVMODEW* devmode, DWORD devmodeSize, WORD id, char* buffer, unsigned* length);
  virtual HRESULT SetDdmLogFontW(WORD id, const tagLOGFONTW& font);
  virtual HRESULT SetDdmLogFontA(WORD id, const tagLOGFONTA& font);
  virtual HRESULT GetDdmLogFontW(WORD id, tagLOGFONTW* font);
  virtual HRESULT GetDdmLogFontA(WORD id, tagLOGFONTA* font);
  virtual void GetAllDdmIds(std::vector<WORD>& ids);
  // The field's size in bytes, with its interface type; 0 for no field.
  virtual int GetDdmFieldSize(WORD id, int* type);
  virtual bool GetDdmPossibleValues(WORD id, std::vector<int32_t>& values);
  // Prepares the settings of a job just before printing: loads them (kind
  // 4), corrects the output bin and the perfect-binding group and applies
  // what the rules require when printing starts ("Printing" = "START").
  // False when the description or a constraint handler cannot be had, the
  // output bin is ambiguous or the rules cannot be resolved.
  virtual bool ResolveForPrinting();
  // Makes the own constraint handler when missing and refreshes its levels.
  virtual bool PrepareConstraintHandler();
  // Whether the feature's constraint level lets it be used (below 9).
  virtual bool IsFeatureShown(const std::string& feature);
  virtual void SetAuxValues(WORD word, DWORD dword);
  virtual void GetAuxValues(WORD* word, DWORD* dword);
  // A derived manager may leave the print-time resolution out (false here).
  virtual bool SkipPrintTimeResolution();
  // Corrects the output bin and the perfect-binding group, then adds the
  // solutions of "Printing" = "START" to `solutions`.
  virtual bool CollectPrintTimeSolutions(CFinalSolutionsInfo& solutions);
  // Sets every pair in order; the results are not looked at (the pseudo
  // feature "Printing" of the solutions has no value to set). True.
  virtual bool ApplySolutions(CFinalSolutionsInfo& solutions);
  virtual void SetLoadedStorageKind(int kind);
  // Replaces a text starting with "@" by the first result of that macro;
  // false, with the text kept, when the macro gives no result.
  virtual bool ResolveMacroValue(std::string& text);
  // A plain model-kind-2 feature for every keyword of the public devmode
  // that has no feature object yet (not added to the keyword list).
  virtual void AddPublicDevmodeFeatures();
  // The features a load of that storage kind returns to their defaults:
  // kind 7 the reset table, kind 8 those of it that their store does not
  // keep (state 0 or 3), other kinds the paper reset list when `flag` is set
  // or the kind is 1, 2 or 3.
  virtual void ResetFeatureGroup(DWORD kind, bool flag);
  // ResetFeatureGroup, then, for a customised driver, the customised
  // defaults (all for kinds 7 and 8, else those of TEMPORARY features).
  virtual void ApplyPostLoadResets(DWORD kind, bool flag);
  virtual void ResetCustomizedDefaults();
  virtual void ResetTemporaryCustomizedDefaults();
  // True when the feature has a customised default and was reset to it.
  virtual bool ResetIfCustomizedDefault(const char* feature);
  // The feature object's "DefaultOption" written back; nothing without an
  // object or a readable default.
  virtual void ResetToDefault(const char* feature);

  // ---- Print time (not part of the slot contract) ----
  // Applies the rules of the print start again (the output bin, the
  // perfect-binding group, "Printing" = "START") after a setting of the job
  // was changed, so that the settings derived from it are current. The
  // stored settings are not loaded again: the change stays. False when the
  // rules cannot be had.
  bool ReapplySettings();

  // ---- What the feature factory fills (not part of the slot contract) ----
  // The feature object of the keyword (exact text), or null.
  CFeature* FindFeature(const char* feature) const;
  // Enters the object under its keyword. A keyword already present keeps its
  // object and the new one goes: false.
  bool EnterFeature(const char* feature, std::unique_ptr<CFeature> object);
  // The keyword list: description keywords first, then the core keywords.
  std::vector<const char*>& FeatureKeywords() { return featureKeywords_; }
  // The texts the core keywords of the list point into.
  std::vector<std::string>& CoreKeywordStrings() { return coreKeywords_; }
  DWORD GetFirstCoreIndex() const { return firstCoreIndex_; }
  void SetFirstCoreIndex(DWORD index) { firstCoreIndex_ = index; }
  CDeviceModelContainer* GetContainer() { return &container_; }
  // The model of that kind in the container, or null.
  CDeviceModel* GetModel(int kind);
  // The own constraint handler (made on first need), or null.
  ICstHandler* GetOwnConstraintHandler() const { return cstHandler_.get(); }
  // Takes over `handler` as the own constraint handler in place of one made
  // on first need (a plug-in that already has one, tests); the previous one
  // is deleted.
  void AdoptConstraintHandler(std::unique_ptr<ICstHandler> handler);
  // Moves the other manager's own constraint handler here and binds it to
  // this manager (a reset device context keeps the rules it has read);
  // false, with nothing moved, when the other has none of the description's.
  bool TakeOverConstraintHandler(CDeviceModelMgr& from);

 private:
  // The core model when it is the Pscript one and the manager is initialised.
  CDeviceModel* PpdCoreModel();
  // Hands the borrowed inputs to the container (Initialize on later calls,
  // Reinitialize).
  void RefreshModels();
  // Reads one text attribute through the C-string forms into `text`.
  HRESULT ReadFeatureText(const char* feature, const char* key, std::string& text);

  int loadedStorageKind_ = kStorageKindNotLoaded;
  HANDLE printer_ = nullptr;
  bool settingsLoaded_ = false;
  DEVMODEW* publicDevmode_ = nullptr;
  IPrintCoreHelperPS* coreHelperPS_ = nullptr;
  IPrintCoreHelperUni* coreHelperUni_ = nullptr;
  CDeviceDescription_PlugIn_bin* description_ = nullptr;
  void* privateDevmode_ = nullptr;
  CDeviceModelContainer container_;
  std::unordered_map<std::string, std::unique_ptr<CFeature>> features_;
  std::vector<const char*> featureKeywords_;
  std::vector<std::string> coreKeywords_;
  DWORD firstCoreIndex_ = 0;
  std::unique_ptr<ICstHandler> cstHandler_;
  WORD auxWord_ = 0;
  DWORD auxDword_ = 0;
  std::unique_ptr<CTmbInfo> tmbInfo_;
  std::unique_ptr<DevmodeEmulationTable*> emulationTable_;
  BYTE initializeMode_ = 0;
  bool initialized_ = false;
  bool customizedDriver_ = false;
};

}  // namespace Kzpf
