// The paper-size features: the common base of every paper-size feature and
// "PaperSize" itself in its Unidrv and Pscript forms. The factory makes them
// by keyword.
//
// "PaperSize" takes its options from the description, but lists only those
// whose form the printer's spooler knows, together with the user's custom
// forms (common forms of the spooler's form database and the user's local
// forms) and the free size "SpecifySize". It keeps one FormRecord per listed
// form, answers the per-option attributes the user interface and the print
// path ask for (form id, form type, form name, display names, paper
// dimension, imageable area), finds the option a devmode stands for and
// writes a chosen size back in the form the core driver expects.
//
// Lengths in the records are micrometres. The description's custom sizes
// and the public devmode's PaperLength/PaperWidth are tenths of a
// millimetre, PostScript custom sizes points, GPD values master units.
//
// Option lists handed out point into the records and stay valid until the
// next list is built.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <windows.h>

#include "CustomizeRecords.h"
#include "Feature.h"

namespace Kzpf {

class CForm;

// Option-list kinds of "PaperSize" (a kind of 0 means all of 0x1F).
inline constexpr int kPaperKindFixed = 0x01;        // forms of description options
inline constexpr int kPaperKindFreeSize = 0x02;     // "SpecifySize"
inline constexpr int kPaperKindCommon = 0x04;       // custom common forms
inline constexpr int kPaperKindLocal = 0x08;        // local forms
inline constexpr int kPaperKindEmulation = 0x10;    // other spooler forms under devmode emulation
inline constexpr int kPaperKindNoMacro = 0x20;      // skip the @CM_PaperSize filter
inline constexpr int kPaperKindAll = 0x1F;

inline constexpr const char* kSpecifySize = "SpecifySize";

// DMPAPER_USER and DMPAPER_CUSTOMSIZE.
inline constexpr int kDmPaperUser = 256;
inline constexpr int kDmPaperCustomSize = 0x7FFF;

// Master units assumed when the description names none.
inline constexpr DWORD kDefaultMasterUnits = 1200;

// The limits of the free size, micrometres: "*MaxValue:" and "*MinValue:" of
// "CustomPageLength" and "CustomPageWidth" (first value, decimal) times 100.
// False as soon as one cannot be read (or is not a number that fits).
bool GetCustomSizeLimits(IDeviceModelMgr* manager, int32_t* maxWidth, int32_t* minWidth, int32_t* maxLength,
                         int32_t* minLength);

// The option list of "PaperSize" of the given kind, copied. The flags reach
// the paper-size object itself; a manager whose "PaperSize" is not one gets
// its plain option list. E_FAIL when there is no list.
HRESULT GetPaperSizeOptions(IDeviceModelMgr* manager, int kind, std::vector<std::string>* options);

// "(x,y)": x between the first '(' and the first ',' after it, y between
// that comma and the next ')', both decimal. False for any other form.
bool ParsePair(const char* text, int32_t* x, int32_t* y);

// Every paper-size feature; made by itself for "BookletOutputPaperSize",
// "SPPaperSize" and "SPPaperSize2nd". The default option follows the
// user's country.
class CFeature_PaperSize_Common : public CFeature_PlugIn {
 public:
  using CFeature_PlugIn::CFeature_PlugIn;

 protected:
  // "DefaultOption": GetRegionalDefaultOption as narrow text; everything else
  // as CFeature_PlugIn.
  HRESULT DoGetAttribute(const char* name, DWORD* type, const BYTE** data, DWORD* size) override;

 public:
  // "Letter" in the Letter countries (country codes 1-2, 50-54, 56-59,
  // 500-592, 594-599 of the user default locale), else "A4", also when the
  // country cannot be read.
  virtual const char* GetRegionalDefaultOption();
};

// "PaperSize": the form lists and everything that does not depend on the
// core driver.
class CFeature_PaperSize : public CFeature_PaperSize_Common {
 public:
  CFeature_PaperSize(IDeviceModelMgr* manager, CDeviceModelContainer* container, const char* keyword,
                     const DxdNodeKey& node, BYTE needOptionUpdate);
  ~CFeature_PaperSize() override;

  // The list of kind 0x1F.
  HRESULT GetOptionList(const char* const** options, DWORD* count) override;
  HRESULT GetOptionAttribute(const char* option, const char* name, DWORD* type, const BYTE** data,
                             DWORD* size) override;

 protected:
  HRESULT DoGetValue(const char** option) override;
  HRESULT DoGetValue(const DEVMODEW* devmode, DWORD devmodeSize, const char** option) override;
  HRESULT DoSetValue(DEVMODEW* devmode, DWORD devmodeSize, BOOL resolveConflicts, const PRINT_FEATURE_OPTION* pairs,
                     DWORD pairCount, DWORD* pairsWritten, DWORD* result) override;
  HRESULT DoSetValue(const char* option, DWORD* result) override;

 public:
  // Writes the free size (micrometres) in the core driver's form.
  virtual HRESULT SetCustomPaperSize(DEVMODEW* devmode, DWORD devmodeSize, int32_t width, int32_t length) = 0;
  // The size of a description option, micrometres.
  virtual bool LookupPaperDimension(const char* option, int32_t* width, int32_t* length) = 0;
  // The spooler form name of a description option.
  virtual bool LookupFormName(const char* option, std::u16string* name) = 0;
  // "*dmPaperSize:" of the option; 0 when absent.
  virtual int GetDmPaperSizeOf(const char* option);
  // The index of the option's spooler form among `forms`; `count` for none.
  virtual DWORD FindSpoolerForm(const char* option, const FORM_INFO_1W* forms, DWORD count);
  // The record of the form the settings name ("SelectedFormName"); null.
  virtual const FormRecord* FindSelectedForm(const DEVMODEW* devmode, DWORD devmodeSize);
  virtual std::u16string GetSelectedFormName(const DEVMODEW* devmode, DWORD devmodeSize);
  virtual bool IsSelectedFormLocal();
  // The CFeature_PlugIn reading of the value.
  virtual HRESULT GetDevmodeOptionBase(const DEVMODEW* devmode, DWORD devmodeSize, const char** option);
  // Swaps the second and fourth value of a rectangle.
  virtual void ExchangeTopBottom(int32_t* rect);
  // "DisplayOversizedPaper" reads "Off".
  virtual bool IsOversizedPaperHidden();
  // value * 10 / divisor, then to points (1/72 inch) from tenths of a
  // millimetre; 0 when the divisor is 0.
  virtual int32_t ToPoints(int32_t value, int32_t divisor, bool rounding);
  virtual int32_t FromPoints(int32_t points, int32_t factor, bool rounding);
  // The public devmode model's "dmPaperSize" (0 when unreadable),
  // "PaperLength" and "PaperWidth" (E_FAIL when unreadable).
  virtual int GetDevmodePaperSize(const DEVMODEW* devmode, DWORD devmodeSize);
  virtual HRESULT GetDevmodePaperLength(const DEVMODEW* devmode, DWORD devmodeSize, int32_t* length);
  virtual HRESULT GetDevmodePaperWidth(const DEVMODEW* devmode, DWORD devmodeSize, int32_t* width);
  // "dmFormName" of the current public devmode; E_INVALIDARG for a name
  // longer than 255 characters.
  virtual HRESULT GetDevmodeFormName(std::u16string* name);
  // LoadCustomDimensions, then LoadCustomImageableArea.
  virtual bool UpdateCustomSize();
  virtual bool LoadCustomDimensions();
  virtual bool LoadCustomImageableArea() = 0;
  // Adjust a record's imageable area before it is answered; the base
  // changes nothing.
  virtual bool ApplyUserFormArea(FormRecord& record);
  virtual bool ApplyFixedFormArea(FormRecord& record);
  virtual bool ApplyNoMargins(FormRecord& record);
  virtual bool ApplySpecifiedMargins(FormRecord& record);
  virtual bool LoadCustomDimensionsFromDevmode(int32_t* width, int32_t* length);
  virtual bool LoadCustomDimensionsFromFeatures(int32_t* width, int32_t* length);
  // dmPaperSize 256 with the size in tenths of a millimetre. E_FAIL without
  // a public devmode model or when a write fails; E_INVALIDARG for a size
  // that the devmode's 16-bit fields cannot hold (nothing written).
  virtual HRESULT SetDevmodeUserSize(DEVMODEW* devmode, DWORD devmodeSize, int32_t width, int32_t length);
  virtual int GetUserPaperSizeId();
  virtual int GetCustomPaperSizeId() = 0;

  // ---- Not part of the slot contract ----
  // The option list of a kind (0 means 0x1F). S_OK also when a step found
  // nothing to add.
  HRESULT GetOptionList(const char* const** options, DWORD* count, int kind);
  // Sets or clears `mask` in the devmode's "DMFields".
  HRESULT UpdateDevmodeFields(DEVMODEW* devmode, DWORD devmodeSize, DWORD mask, bool set);
  // The records found by keyword (spooler list, then custom list) and by
  // form name.
  const FormRecord* FindRecordByKeyword(const std::string& keyword);
  const FormRecord* FindRecordByFormName(const std::u16string& name, bool isLocal);
  const FormRecord* FindRecordForDevmode(const DEVMODEW* devmode, DWORD devmodeSize);
  bool RecordMatchesDevmode(const DEVMODEW* devmode, DWORD devmodeSize, const FormRecord& record);
  const std::vector<FormRecord>& SpoolerForms();
  const std::vector<FormRecord>& CustomForms();
  bool IsFormSelected() const { return formSelected_; }
  // The custom forms come from this object instead of the process-wide one
  // (borrowed; null goes back to the process-wide one).
  void SetCustomFormsSource(CForm* forms) { forms_ = forms; }

 protected:
  CForm* Forms();
  void EnsureSpoolerForms();
  void EnsureCustomForms(bool force);
  // The other spooler forms under devmode emulation.
  std::vector<FormRecord> OtherSpoolerForms();
  HRESULT AddFixedForms(int kind);
  HRESULT AddFormsOfType(const std::vector<FormRecord>& records, int32_t formType, bool useLimits,
                         bool amongOthers);
  HRESULT StoreSelectedForm(const FormRecord& record);
  // A current value of this object's manager, empty when unreadable.
  bool ReadValue(const char* feature, std::string* value);
  bool ReadIntValue(const char* feature, int32_t* value);
  CDeviceModel* PublicModel() const;
  CDeviceModel* CoreModel() const;

  bool formSelected_ = false;
  int32_t customSize_[2] = {0, 0};  // width, length
  int32_t customArea_[4] = {0, 0, 0, 0};
  std::vector<FormRecord> customForms_;
  std::vector<FormRecord> spoolerForms_;
  bool spoolerFormsLoaded_ = false;

 private:
  void LoadSpoolerForms();
  FormRecord MakeSpoolerFormRecord(const char* option, const FORM_INFO_1W& form, DWORD index);
  FormRecord MakeCustomSizeRecord();
  void MergeEmulationForms();
  FormRecord* FindMutableRecord(const std::string& keyword);
  // A text that stays valid for the object's life.
  const char* Keep(const std::string& text);

  CForm* forms_ = nullptr;  // borrowed
  std::set<std::string> keptTexts_;
};

// "PaperSize" under Pscript: sizes, names and printable areas from the PPD
// data of the core model; the free size goes to "%CustomPageSize".
class CFeature_PaperSize_PS : public CFeature_PaperSize {
 public:
  using CFeature_PaperSize::CFeature_PaperSize;

  HRESULT SetCustomPaperSize(DEVMODEW* devmode, DWORD devmodeSize, int32_t width, int32_t length) override;
  bool LookupPaperDimension(const char* option, int32_t* width, int32_t* length) override;
  bool LookupFormName(const char* option, std::u16string* name) override;
  // Every form in order, by name (no "*dmPaperSize:" shortcut).
  DWORD FindSpoolerForm(const char* option, const FORM_INFO_1W* forms, DWORD count) override;
  bool LoadCustomImageableArea() override;
  bool ApplyUserFormArea(FormRecord& record) override;
  bool ApplyFixedFormArea(FormRecord& record) override;
  int GetCustomPaperSizeId() override;

 private:
  // The four numbers of "HWMargins" of "SpecifySize".
  bool ReadHardwareMargins(int32_t* margins);
};

// "PaperSize" under Unidrv: sizes, names and printable areas from the
// description in master units; the free size goes to the public devmode.
class CFeature_PaperSize_Uni : public CFeature_PaperSize {
 public:
  using CFeature_PaperSize::CFeature_PaperSize;

  HRESULT SetCustomPaperSize(DEVMODEW* devmode, DWORD devmodeSize, int32_t width, int32_t length) override;
  bool LookupPaperDimension(const char* option, int32_t* width, int32_t* length) override;
  bool LookupFormName(const char* option, std::u16string* name) override;
  // "SpecifySize" when the devmode's dmPaperSize is 256.
  HRESULT GetDevmodeOptionBase(const DEVMODEW* devmode, DWORD devmodeSize, const char** option) override;
  bool LoadCustomImageableArea() override;
  bool ApplyUserFormArea(FormRecord& record) override;
  bool ApplyFixedFormArea(FormRecord& record) override;
  bool ApplyNoMargins(FormRecord& record) override;
  bool ApplySpecifiedMargins(FormRecord& record) override;
  int GetCustomPaperSizeId() override;
  virtual DWORD GetCustPrintableOriginX();
  virtual DWORD GetCustPrintableOriginY();
  virtual DWORD GetMaxPrintableWidth();
  // The option attribute of "SpecifySize" in micrometres; 0 when absent or
  // when it cannot be worked out.
  virtual DWORD GetSpecifySizeMicrons(const char* attribute);
  // "Margins", or "MarginsEntry<n>" of the entry that remembers margins for
  // the record's paper.
  virtual std::string GetMarginsEntryKey(const FormRecord& record);

  // ---- Not part of the slot contract ----
  // "*MasterUnits:" (first number), read once; 1200 when it cannot be read.
  DWORD GetMasterUnits();
  // v * 254 / (master units / 100); false when the master units are below
  // 100 (the conversion cannot be worked out) or the result does not fit.
  bool ToMicrons(DWORD value, DWORD* microns);

 private:
  // The free-size area from the three "SpecifySize" attributes; false when
  // one is missing or cannot be converted.
  bool CustomArea(int32_t width, int32_t length, int32_t* area);

  DWORD masterUnits_ = 0;  // 0: not read yet
};

}  // namespace Kzpf
