// Paper-size features derived from "PaperSize": the output (fit-to) size,
// the margin entries that remember user margins per paper size, the paper
// of the watermark preview and of the paper navigator, and the two numbers
// of the free size. Each takes its options and option attributes from
// "PaperSize" through the device-model manager and adds its own rules. The
// factory makes them by keyword.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include <windows.h>

#include "Feature.h"
#include "PaperInfo.h"
#include "PaperSizeFeatures.h"

namespace Kzpf {

inline constexpr const char* kMarginsNotDefined = "NotDefined";

// String ids of the default string library.
inline constexpr DWORD kSameAsPaperSizeNameId = 23052;
inline constexpr DWORD kNotDefinedNameId = 35409;

// The device-data code of a common form: CRC-16 of its display name up to
// the last '(' (UTF-16 with one zero character), 20000 added to a CRC below
// 20000. 0 when the name cannot be read or has no '(' after its first
// character.
WORD CommonFormDdmCode(IDeviceModelMgr* manager, const char* option);

// "CustomPageWidth", "CustomPageLength": the limits of the free size.
class CFeature_CustomSize : public CFeature_PlugIn {
 public:
  using CFeature_PlugIn::CFeature_PlugIn;

 protected:
  // "*MaxValue:" and "*MinValue:" from the description (Unidrv, or a
  // description of version 1.2 or later) or from the PPD's custom page size
  // parameters; every other attribute as CFeature_PlugIn.
  HRESULT DoGetAttribute(const char* name, DWORD* type, const BYTE** data, DWORD* size) override;

 private:
  HRESULT LoadLimitsFromDescription();
  HRESULT LoadLimitsFromCoreParams();

  std::string minText_;
  std::string maxText_;
};

// "OutputPaperSize": "SameAsPaperSize", the fixed sizes and the custom
// forms within the free-size limits.
class CFeature_OutputPaperSize : public CFeature_PaperSize_Common {
 public:
  using CFeature_PaperSize_Common::CFeature_PaperSize_Common;

  HRESULT GetOptionList(const char* const** options, DWORD* count) override;
  HRESULT GetOptionAttribute(const char* option, const char* name, DWORD* type, const BYTE** data,
                             DWORD* size) override;

 protected:
  HRESULT DoGetAttribute(const char* name, DWORD* type, const BYTE** data, DWORD* size) override;
  HRESULT DoGetValue(const char** option) override;
  HRESULT DoSetValue(DEVMODEW* devmode, DWORD devmodeSize, BOOL resolveConflicts, const PRINT_FEATURE_OPTION* pairs,
                     DWORD pairCount, DWORD* pairsWritten, DWORD* result) override;
  HRESULT DoSetValue(const char* option, DWORD* result) override;

 private:
  void InheritInitialValue();
  // The CRC of the option's "FormName" attribute; false when it has none.
  bool FormNameCrc(const char* option, WORD* crc);
  void ResetIfFormChanged(const char** value);
  void StoreSelectedOutputFormCrc(const char* option);
  void StoreSelectedLocalFormSize(const char* option);
  bool GetLocalFormSize();

  std::u16string sameAsName_;
  int32_t localSize_[2] = {0, 0};
  std::set<std::string> optionTexts_;  // the texts the option lists point into
};

// "MarginsEntry1_PaperSize" to "MarginsEntry6_PaperSize": the stored value
// is a device-data code, not an option keyword.
class CFeature_MarginsPaperSize : public CFeature_PaperSize_Common {
 public:
  using CFeature_PaperSize_Common::CFeature_PaperSize_Common;

  HRESULT GetOptionList(const char* const** options, DWORD* count) override;
  HRESULT GetOptionAttribute(const char* option, const char* name, DWORD* type, const BYTE** data,
                             DWORD* size) override;

 protected:
  HRESULT DoGetAttribute(const char* name, DWORD* type, const BYTE** data, DWORD* size) override;
  HRESULT DoGetValue(const char** option) override;
  HRESULT DoSetValue(DEVMODEW* devmode, DWORD devmodeSize, BOOL resolveConflicts, const PRINT_FEATURE_OPTION* pairs,
                     DWORD pairCount, DWORD* pairsWritten, DWORD* result) override;
  HRESULT DoSetValue(const char* option, DWORD* result) override;

 public:
  // The device-data code of an option, as decimal text.
  std::string OptionToDdmCode(const char* option);

 private:
  HRESULT AddMarginsPaperSizes(std::vector<std::string>* options);
  HRESULT AddCommonFormsWithinLimits(std::vector<std::string>* options);
  void StoreEntrySelectedFormName(const char* option);

  std::u16string notDefinedName_;
  std::set<std::string> optionTexts_;
};

// "wmPreviewPaperSize": the paper sizes without the long papers and without
// the free size.
class CFeature_wmPreviewPaperSize : public CFeature_PaperSize_Common {
 public:
  using CFeature_PaperSize_Common::CFeature_PaperSize_Common;

  HRESULT GetOptionList(const char* const** options, DWORD* count) override;
  HRESULT GetOptionAttribute(const char* option, const char* name, DWORD* type, const BYTE** data,
                             DWORD* size) override;

 private:
  std::set<std::string> optionTexts_;
};

// "MFNaviPaperSize": the same list as the preview paper.
class CFeature_MFNaviPaperSize : public CFeature_PaperSize_Common {
 public:
  using CFeature_PaperSize_Common::CFeature_PaperSize_Common;

  HRESULT GetOptionList(const char* const** options, DWORD* count) override;
  HRESULT GetOptionAttribute(const char* option, const char* name, DWORD* type, const BYTE** data,
                             DWORD* size) override;

 private:
  std::set<std::string> optionTexts_;
};

}  // namespace Kzpf
