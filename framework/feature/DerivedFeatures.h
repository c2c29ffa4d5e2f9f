// Description features whose values are derived from, or kept in step with,
// other settings: the core driver's input slot, the public DEVMODE's paper
// source, the system's "don't show this dialog again" store, the finishing
// features, the fit-to-paper zoom and the customisation file; and one
// feature that the customisation lock does not hold. None caches a value:
// every read computes or fetches it afresh. The factory makes them by
// keyword.
#pragma once

#include <cstring>
#include <string>

#include "Feature.h"

namespace Kzpf {

// "InputBin". Under Pscript it keeps the core driver's "InputSlot" in step:
// a write pushes the mapped option to "InputSlot", and a read that finds the
// two disagreeing takes the first description option (in key order) mapped
// onto the current "InputSlot" that the macro
// "@CM_InputBin_CannotSelectWhen_HCFTray" does not exclude. A failed
// "InputSlot" read or write never fails the "InputBin" operation. Under
// Unidrv it behaves as CFeature_PlugIn. Its option map is built even without
// a core keyword, so that MapOptionToCore translates its options.
class CFeature_InputBin : public CFeature_PlugIn {
 public:
  using CFeature_PlugIn::CFeature_PlugIn;
  ~CFeature_InputBin() override;

 protected:
  HRESULT DoGetValue(const char** option) override;
  HRESULT DoGetValue(const DEVMODEW* devmode, DWORD devmodeSize, const char** option) override;
  HRESULT DoSetValue(DEVMODEW* devmode, DWORD devmodeSize, BOOL resolveConflicts, const PRINT_FEATURE_OPTION* pairs,
                     DWORD pairCount, DWORD* pairsWritten, DWORD* result) override;
  HRESULT DoSetValue(const char* option, DWORD* result) override;
  using CFeature_PlugIn::DoGetValue;
  using CFeature_PlugIn::DoSetValue;

 private:
  bool KeepsInputSlotInStep() const;
  // Writes the core option of `option` to "InputSlot" (in the devmode when
  // `inDevmode`); the result is not used.
  void PushToInputSlot(const char* option, bool inDevmode, DEVMODEW* devmode, DWORD devmodeSize);
  // The first description option mapped onto `slot` that the macro allows.
  const std::string* FindOptionForSlot(const char* slot);

  std::string value_;  // the text a read hands out, safe from the writes it makes
};

// "DefaultSource": "FormSource" whenever the DEVMODE read from (the given
// one, else the manager's public DEVMODE) has the paper source
// DMBIN_FORMSOURCE. The factory sets that text, kept in a 16-byte buffer.
class CFeature_DefaultSource : public CFeature_PlugIn {
 public:
  using CFeature_PlugIn::CFeature_PlugIn;
  ~CFeature_DefaultSource() override;

  static constexpr size_t kFormSourceSize = 16;

  // False, leaving the text as it was, for a null text or one that does not
  // fit the buffer with its terminator.
  bool SetFormSource(const char* text) {
    if (!text) return false;
    size_t length = strnlen(text, kFormSourceSize);
    if (length >= kFormSourceSize) return false;
    std::memcpy(formSource_, text, length + 1);
    return true;
  }
  const char* FormSource() const { return formSource_; }

 protected:
  HRESULT DoGetValue(const char** option) override;
  HRESULT DoGetValue(const DEVMODEW* devmode, DWORD devmodeSize, const char** option) override;
  using CFeature_PlugIn::DoGetValue;

  // Whether the block holds the paper source field and it is
  // DMBIN_FORMSOURCE; `size` 0 takes the block's own dmSize.
  static bool IsFormSource(const DEVMODEW* devmode, DWORD size);

  char formSource_[kFormSourceSize] = {};
};

// "WarningDisplaying": kept under HKEY_CURRENT_USER
// "...\Explorer\DontShowMeThisDialogAgain" in two values named by the
// printer's identity I: I (present: the warning is not shown) and
// I + "IsInitialized" (present: the user has chosen). Options "Show" and
// "NotShow". Without an identity both directions give E_FAIL. The devmode
// forms behave as the text forms.
class CFeature_WarningDisplaying : public CFeature_PlugIn {
 public:
  using CFeature_PlugIn::CFeature_PlugIn;
  ~CFeature_WarningDisplaying() override;

 protected:
  HRESULT DoGetValue(const char** option) override;
  HRESULT DoGetValue(const DEVMODEW* devmode, DWORD devmodeSize, const char** option) override;
  HRESULT DoSetValue(DEVMODEW* devmode, DWORD devmodeSize, BOOL resolveConflicts, const PRINT_FEATURE_OPTION* pairs,
                     DWORD pairCount, DWORD* pairsWritten, DWORD* result) override;
  HRESULT DoSetValue(const char* option, DWORD* result) override;
  using CFeature_PlugIn::DoGetValue;
  using CFeature_PlugIn::DoSetValue;

 private:
  std::string default_;  // the default option a read hands out
};

// "FunctionSettings": the text read is derived from the finishing features
// ("FS_Offset", "FS_Punch", "FS_Staple", ..., "FS_Default"); always S_OK.
class CFeature_FunctionSettings : public CFeature_PlugIn {
 public:
  using CFeature_PlugIn::CFeature_PlugIn;
  ~CFeature_FunctionSettings() override;

 protected:
  HRESULT DoGetValue(const char** option) override;
  using CFeature_PlugIn::DoGetValue;
};

// "SpecifyZoomValue": while "ApplicationZoom" is "Off", the percentage that
// fits "PaperSize" onto "OutputPaperSize", as decimal text of at most four
// digits. E_FAIL when either paper cannot be read or the percentage cannot
// be worked out.
class CFeature_SpecifyZoomValue : public CFeature_PlugIn {
 public:
  using CFeature_PlugIn::CFeature_PlugIn;
  ~CFeature_SpecifyZoomValue() override;

  static constexpr size_t kZoomTextSize = 16;

 protected:
  HRESULT DoGetValue(const char** option) override;
  HRESULT DoGetValue(const DEVMODEW* devmode, DWORD devmodeSize, const char** option) override;
  using CFeature_PlugIn::DoGetValue;

 private:
  // The computed value; S_FALSE when "ApplicationZoom" is not "Off" and the
  // stored value answers.
  HRESULT Compute(const DEVMODEW* devmode, DWORD devmodeSize, bool fromDevmode, const char** option);

  char zoomText_[kZoomTextSize] = {};
};

// "IndependentScaling": the stored value only when the customisation file
// shows the feature ("SHOW"); "Off" otherwise, also without a file.
class CFeature_IndependentScaling : public CFeature_PlugIn {
 public:
  using CFeature_PlugIn::CFeature_PlugIn;
  ~CFeature_IndependentScaling() override;

 protected:
  HRESULT DoGetValue(const char** option) override;
  HRESULT DoGetValue(const DEVMODEW* devmode, DWORD devmodeSize, const char** option) override;
  using CFeature_PlugIn::DoGetValue;
};

// "MarginShiftPosition": its text read and write bypass the customisation
// lock; the devmode and binary forms keep it.
class CFeature_MarginShiftPosition : public CFeature_PlugIn {
 public:
  using CFeature_PlugIn::CFeature_PlugIn;
  ~CFeature_MarginShiftPosition() override;

  HRESULT GetValue(const char** option) override;
  HRESULT SetValue(const char* option, DWORD* result) override;
  using CFeature_PlugIn::GetValue;
  using CFeature_PlugIn::SetValue;
};

}  // namespace Kzpf
