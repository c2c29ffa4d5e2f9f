// Description features with derived or mirrored values.
#include "FeatureText.h"
#include "DerivedFeatures.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <initializer_list>
#include <vector>

#include "CstHandler.h"
#include "DeviceModel.h"
#include "DeviceModelContainer.h"
#include "DeviceModelMgr.h"
#include "DxdSingleton.h"
#include "PaperInfo.h"
#include "PreConfigInfo.h"
#include "PrinterData.h"
#include "UserRegistry.h"

namespace Kzpf {

namespace {

// The core driver's slot feature. InputBin is compared with it on reads and copied to it on
// writes, so both directions must use this one keyword.
constexpr const char kInputSlot[] = "InputSlot";
constexpr const char kHcfTrayMacro[] = "@CM_InputBin_CannotSelectWhen_HCFTray";

using featuretext::Equal;

// The feature's current value through the manager, from the devmode when
// `fromDevmode`; null when the read fails.
const char* Read(IDeviceModelMgr* manager, const char* feature, bool fromDevmode, const DEVMODEW* devmode,
                 DWORD devmodeSize) {
  // The returned text is borrowed from the manager. Callers that go on to another read or write
  // copy it first, because that call may replace the text. Results other than S_OK, S_FALSE
  // included, count as no value.
  if (!manager) return nullptr;
  const char* value = nullptr;
  HRESULT hr =
      fromDevmode ? manager->GetValue(devmode, devmodeSize, feature, &value) : manager->GetValue(feature, &value);
  return hr == S_OK ? value : nullptr;
}

bool ReadsAs(IDeviceModelMgr* manager, const char* feature, const char* text) {
  return Equal(Read(manager, feature, false, nullptr, 0), text);
}

// This is not the negation of ReadsAs: a failed read gives false here. A model without
// "StapleInMenu", for example, is not taken to be stapling merely because its value is not "Off".
bool ReadsNot(IDeviceModelMgr* manager, const char* feature, const char* text) {
  const char* value = Read(manager, feature, false, nullptr, 0);
  return value && !Equal(value, text);
}

}  // namespace

// ---- CFeature_InputBin ------------------------------------------------------------

CFeature_InputBin::~CFeature_InputBin() = default;

// PushToInputSlot and FindOptionForSlot use manager_ without a check of their own, so callers must
// have passed this test first. Under the Unidrv core the feature behaves as a plain
// CFeature_PlugIn.
bool CFeature_InputBin::KeepsInputSlotInStep() const { return container_ && !container_->IsUnidrvCore() && manager_; }

// Translates the InputBin option through the option map and writes the result to InputSlot, in the
// devmode or in the current settings. An option without a core counterpart leaves InputSlot as it
// is, and the outcome of the write is not passed back.
void CFeature_InputBin::PushToInputSlot(const char* option, bool inDevmode, DEVMODEW* devmode, DWORD devmodeSize) {
  std::string core;
  if (!option || !MapOptionToCore(option, &core)) return;
  if (inDevmode) {
    manager_->SetValue(devmode, devmodeSize, kInputSlot, core.c_str());
  } else {
    DWORD result = 0;
    manager_->SetValue(kInputSlot, core.c_str(), &result);
  }
}

// The reverse of MapOptionToCore. Several InputBin options may map to one slot, so the first in
// map order that the macro does not exclude is taken: if A and B both map to the slot and A is
// excluded, the answer is B. The pointer refers into optionMap_ and holds while that map is
// unchanged; null means no usable option.
const std::string* CFeature_InputBin::FindOptionForSlot(const char* slot) {
  std::vector<std::string> excluded;
  // When the macro cannot be evaluated, whatever it had collected is dropped, so that a partial
  // list does not hide options.
  if (!EvaluateConstraintMacro(manager_->GetDeviceDescription(), manager_, kHcfTrayMacro, "InputBin", excluded))
    excluded.clear();
  for (const auto& [own, core] : optionMap_) {
    if (core != slot) continue;
    if (std::find(excluded.begin(), excluded.end(), own) != excluded.end()) continue;
    return &own;
  }
  return nullptr;
}

// The base write comes first, and InputSlot follows only when that returned S_OK; a refused option
// therefore does not move the slot.
HRESULT CFeature_InputBin::DoSetValue(const char* option, DWORD* result) {
  HRESULT hr = CFeature_PlugIn::DoSetValue(option, result);
  if (hr != S_OK || !KeepsInputSlotInStep()) return hr;
  PushToInputSlot(option, false, nullptr, 0);
  return S_OK;
}

HRESULT CFeature_InputBin::DoSetValue(DEVMODEW* devmode, DWORD devmodeSize, BOOL resolveConflicts,
                                      const PRINT_FEATURE_OPTION* pairs, DWORD pairCount, DWORD* pairsWritten,
                                      DWORD* result) {
  HRESULT hr = CFeature_PlugIn::DoSetValue(devmode, devmodeSize, resolveConflicts, pairs, pairCount, pairsWritten,
                                           result);
  // Only the first pair is mirrored, as it is taken to be this feature's own; the base class has
  // already been handed the full list.
  if (hr != S_OK || !KeepsInputSlotInStep() || !pairs || pairCount == 0) return hr;
  PushToInputSlot(pairs[0].pszOption, true, devmode, devmodeSize);
  return S_OK;
}

// A read also reconciles the two features. If the mapped option and InputSlot disagree, InputSlot
// wins as long as some option maps back to it. Say the value X maps to slot A, but InputSlot reads
// B and Y maps to B: the answer is Y, and Y is stored. If nothing maps to B, the answer stays X
// and InputSlot is set back to A.
HRESULT CFeature_InputBin::DoGetValue(const char** option) {
  HRESULT hr = CFeature_PlugIn::DoGetValue(option);
  if (hr != S_OK || !KeepsInputSlotInStep()) return hr;
  // The writes below may replace the text the read pointed at.
  value_ = *option;
  *option = value_.c_str();

  const char* slot = Read(manager_, kInputSlot, false, nullptr, 0);
  std::string core;
  if (!slot || !MapOptionToCore(value_, &core) || core == slot) return S_OK;

  slot = Read(manager_, kInputSlot, false, nullptr, 0);
  if (!slot) return S_OK;
  // Copied because the search below evaluates a macro through the manager, which may replace the
  // borrowed text.
  std::string current = slot;
  if (const std::string* own = FindOptionForSlot(current.c_str())) {
    *option = own->c_str();
    DWORD result = 0;
    // Goes through this class's own setter, so the new option is stored and InputSlot written from
    // it in one step. The answer above does not depend on whether this succeeds.
    DoSetValue(own->c_str(), &result);
  } else {
    // No InputBin option can express the slot, so the slot is brought back to the stored option
    // instead.
    PushToInputSlot(value_.c_str(), false, nullptr, 0);
  }
  return S_OK;
}

// The same reconciliation as the plain read, but both features are read from and corrected in the
// given devmode, leaving the current settings out of it.
HRESULT CFeature_InputBin::DoGetValue(const DEVMODEW* devmode, DWORD devmodeSize, const char** option) {
  HRESULT hr = CFeature_PlugIn::DoGetValue(devmode, devmodeSize, option);
  if (hr != S_OK || !KeepsInputSlotInStep()) return hr;
  value_ = *option;
  *option = value_.c_str();

  const char* slot = Read(manager_, kInputSlot, true, devmode, devmodeSize);
  std::string core;
  if (!slot || !MapOptionToCore(value_, &core) || core == slot) return S_OK;

  slot = Read(manager_, kInputSlot, true, devmode, devmodeSize);
  if (!slot) return S_OK;
  std::string current = slot;
  // The read keeps the devmode in step, as the core driver's own reads of a
  // devmode do: the block is the caller's to change.
  DEVMODEW* target = const_cast<DEVMODEW*>(devmode);
  if (const std::string* own = FindOptionForSlot(current.c_str())) {
    // A single pair under this feature's own keyword, so the devmode setter mirrors exactly this
    // option to InputSlot. Conflict resolution is not requested.
    PRINT_FEATURE_OPTION pair{keyword_, own->c_str()};
    DWORD written = 0, result = 0;
    DoSetValue(target, devmodeSize, FALSE, &pair, 1, &written, &result);
  } else {
    PushToInputSlot(value_.c_str(), true, target, devmodeSize);
  }
  return S_OK;
}

// ---- CFeature_DefaultSource -------------------------------------------------------

CFeature_DefaultSource::~CFeature_DefaultSource() = default;

// True when the devmode asks for the paper source to be picked by form. A size of 0 means the
// caller does not know the block's length, and then dmSize alone is the limit.
bool CFeature_DefaultSource::IsFormSource(const DEVMODEW* devmode, DWORD size) {
  if (!devmode) return false;
  // With the Windows layout the field ends at byte 90, and dmSize itself at byte 70.
  constexpr DWORD kNeeded = offsetof(DEVMODEW, dmDefaultSource) + sizeof(devmode->dmDefaultSource);
  // dmSize itself must be inside the block before it can be trusted.
  if (size != 0 && size < offsetof(DEVMODEW, dmSize) + sizeof(devmode->dmSize)) return false;
  DWORD held = devmode->dmSize;
  // The smaller of the two lengths counts: a block of 80 bytes whose dmSize claims 220 holds 80,
  // which is below 90, so the field is not read.
  if (size != 0) held = std::min<DWORD>(held, size);
  if (held < kNeeded) return false;
  return devmode->dmDefaultSource == DMBIN_FORMSOURCE;
}

HRESULT CFeature_DefaultSource::DoGetValue(const char** option) {
  if (!option) return E_INVALIDARG;
  // The form source in the public devmode overrides the stored option. Without a public devmode
  // IsFormSource answers false and the ordinary read follows.
  if (manager_ && IsFormSource(manager_->GetPublicDevmode(), 0)) {
    *option = formSource_;
    return S_OK;
  }
  return CFeature_PlugIn::DoGetValue(option);
}

HRESULT CFeature_DefaultSource::DoGetValue(const DEVMODEW* devmode, DWORD devmodeSize, const char** option) {
  if (!option) return E_INVALIDARG;
  // A devmode that is passed in decides alone, even when the public one says otherwise; the public
  // devmode is consulted only for a null argument.
  bool form = devmode ? IsFormSource(devmode, devmodeSize)
                      : (manager_ && IsFormSource(manager_->GetPublicDevmode(), 0));
  if (form) {
    *option = formSource_;
    return S_OK;
  }
  return CFeature_PlugIn::DoGetValue(devmode, devmodeSize, option);
}

// ---- CFeature_WarningDisplaying ---------------------------------------------------

CFeature_WarningDisplaying::~CFeature_WarningDisplaying() = default;

// The setting lives in the current user's registry under the printer's id, not in the devmode. A
// value named by the id means "NotShow", whatever its text; its absence means "Show", but only
// once the "IsInitialized" marker exists. Without the marker the user has not chosen yet, and the
// "DefaultOption" attribute answers.
HRESULT CFeature_WarningDisplaying::DoGetValue(const char** option) {
  if (!option) return E_INVALIDARG;
  *option = nullptr;
  std::u16string id;
  if (!manager_ || !GetPrinterId(manager_->GetPrinterHandle(), &id) || id.empty()) return E_FAIL;
  CCurrentUserRegAccess store(kDontShowAgainKey);
  std::u16string text;
  if (store.ReadString((id + u"IsInitialized").c_str(), &text)) {
    const char* value = store.ReadString(id.c_str(), &text) ? "NotShow" : "Show";
    // The stored setting follows the user's choice.
    DWORD result = 0;
    // Calls CFeature directly to bring the feature's value in line with the registry. This class's
    // own setter would write the registry again from within a read.
    CFeature::DoSetValue(value, &result);
    *option = value;
    return S_OK;
  }
  DWORD type = 0, size = 0;
  const BYTE* data = nullptr;
  if (GetAttribute("DefaultOption", &type, &data, &size) != S_OK || !data ||
      (type != kAttrTypeString && type != kAttrTypeBinary))
    return E_FAIL;  // no default: nothing to answer
  const char* text8 = reinterpret_cast<const char*>(data);
  // The attribute's text need not be terminated within its size, so the length is bounded before
  // copying. The copy in default_ keeps the returned pointer valid after this call.
  default_.assign(text8, type == kAttrTypeString ? strnlen(text8, size) : size);
  *option = default_.c_str();
  return S_OK;
}

HRESULT CFeature_WarningDisplaying::DoGetValue(const DEVMODEW* /*devmode*/, DWORD /*devmodeSize*/,
                                               const char** option) {
  return DoGetValue(option);
}

// Stores the choice in the form DoGetValue reads back: "Show" deletes the value named by the id,
// and any other option writes it. The registry is touched only if the printer's key exists for the
// current user; the feature's own value is set either way.
HRESULT CFeature_WarningDisplaying::DoSetValue(const char* option, DWORD* result) {
  if (!option) return E_INVALIDARG;
  std::u16string id;
  HANDLE printer = manager_ ? manager_->GetPrinterHandle() : nullptr;
  if (!manager_ || !GetPrinterId(printer, &id) || id.empty()) return E_FAIL;
  std::u16string printerKey;
  if (GetPrinterRegKeyPath(printer, GetDriverRegKeyPath(printer), &printerKey) && CCurrentUserRegAccess(printerKey).KeyExists()) {
    CCurrentUserRegAccess store(kDontShowAgainKey);
    if (Equal(option, "Show"))
      store.DeleteValue(id.c_str());
    else
      store.WriteString(id.c_str(), u"no");
    std::u16string initialized;
    std::u16string name = id + u"IsInitialized";
    // The marker is what tells a deliberate "Show", which leaves no value behind, from a setting
    // never made. It is rewritten only when it is not already "On".
    if (!store.ReadString(name.c_str(), &initialized) || initialized != u"On") store.WriteString(name.c_str(), u"On");
  }
  return CFeature::DoSetValue(option, result);
}

HRESULT CFeature_WarningDisplaying::DoSetValue(DEVMODEW* /*devmode*/, DWORD /*devmodeSize*/, BOOL /*resolveConflicts*/,
                                               const PRINT_FEATURE_OPTION* pairs, DWORD pairCount, DWORD* pairsWritten,
                                               DWORD* result) {
  // Only the first pair is used, and the devmode is left alone. The written count becomes 1 on
  // S_OK and is otherwise not touched.
  if (!pairs || pairCount == 0) return E_INVALIDARG;
  HRESULT hr = DoSetValue(pairs[0].pszOption, result);
  if (hr == S_OK && pairsWritten) *pairsWritten = 1;
  return hr;
}

// ---- CFeature_FunctionSettings ----------------------------------------------------

CFeature_FunctionSettings::~CFeature_FunctionSettings() = default;

// Sums up the finishing features as one option, worked out afresh from their current values. The
// tests run in order of priority and the first match wins: with offset stacking and stapling both
// on, the answer is "FS_Offset" and the staple does not show. Moving a branch changes the answer
// for such combinations.
HRESULT CFeature_FunctionSettings::DoGetValue(const char** option) {
  if (!option) return E_INVALIDARG;
  IDeviceModelMgr* m = manager_;
  auto is = [m](const char* feature, std::initializer_list<const char*> texts) {
    const char* value = Read(m, feature, false, nullptr, 0);
    for (const char* t : texts)
      if (Equal(value, t)) return true;
    return false;
  };
  // Both are read before the chain because offset and punch together have an option of their own.
  bool offset = ReadsNot(m, "OffsetStacking", "None");
  bool punch = ReadsNot(m, "PunchHoleInMenu", "None");
  if (offset) {
    *option = punch ? "FS_Punch_Offset" : "FS_Offset";
  } else if (punch) {
    *option = "FS_Punch";
  } else if (ReadsNot(m, "StapleInMenu", "Off")) {
    *option = "FS_Staple";
  } else if (is("FoldingType", {"BiFoldAndStapleMultiple"})) {
    *option = "FS_SaddleStaple";
  } else if (is("FoldingType", {"BiFoldSingleInside", "BiFoldSingleOutside", "BiFoldMutiple"})) {
    *option = "FS_BiFold";
  } else if (is("FoldingType", {"CTriFoldSingleInside", "CTriFoldSingleOutside"})) {
    *option = "FS_CFold";
  } else if (is("FoldingType", {"ZTriFoldSingleInside", "ZTriFoldSingleOutside"})) {
    *option = "FS_ZFold";
  } else if ((ReadsAs(m, "AddFrontCover", "On") && ReadsAs(m, "FrontCoverTray", "Interposer")) ||
             (ReadsAs(m, "AddBackCover", "On") && ReadsAs(m, "BackCoverTray", "Interposer")) ||
             (ReadsAs(m, "InsertSeparators", "True") && ReadsAs(m, "SeparatorTray", "Interposer"))) {
    *option = "FS_Interposer";
  } else if (ReadsNot(m, "Stacker", "False")) {
    *option = "FS_HCStacker";
  } else {
    *option = "FS_Default";
  }
  return S_OK;
}

// ---- CFeature_SpecifyZoomValue ----------------------------------------------------

CFeature_SpecifyZoomValue::~CFeature_SpecifyZoomValue() = default;

// Returns S_FALSE when "ApplicationZoom" does not read "Off", telling the callers to use the
// stored value. S_OK means the zoom was computed from the two paper sizes, and a failure code
// means it should have been but could not be.
HRESULT CFeature_SpecifyZoomValue::Compute(const DEVMODEW* devmode, DWORD devmodeSize, bool fromDevmode,
                                           const char** option) {
  if (!Equal(Read(manager_, "ApplicationZoom", fromDevmode, devmode, devmodeSize), "Off")) return S_FALSE;
  const char* paper = Read(manager_, "PaperSize", fromDevmode, devmode, devmodeSize);
  if (!paper) return E_FAIL;
  // Copied before the next read, which may replace the borrowed text.
  std::string documentPaper = paper;
  const char* output = Read(manager_, "OutputPaperSize", fromDevmode, devmode, devmodeSize);
  if (!output) return E_FAIL;
  int32_t percent = ComputeFitScalePercent(manager_, documentPaper, output);
  // 0 is the answer for papers whose areas cannot be worked out; the text
  // holds at most four digits, and a cut number would be another zoom.
  if (percent <= 0 || percent > 9999) return E_FAIL;
  // The text sits in the object, so a later computation overwrites what an earlier answer points
  // at. A result of 71 is answered as "71"; 10000 has already been refused above.
  std::snprintf(zoomText_, sizeof(zoomText_), "%d", static_cast<int>(percent));
  *option = zoomText_;
  return S_OK;
}

HRESULT CFeature_SpecifyZoomValue::DoGetValue(const char** option) {
  if (!option) return E_INVALIDARG;
  HRESULT hr = Compute(nullptr, 0, false, option);
  // S_FALSE is a success code, so it is compared explicitly; FAILED alone would not single it out.
  // A failed computation is reported with a null option and does not fall back to the stored
  // value.
  if (hr != S_FALSE) {
    if (FAILED(hr)) *option = nullptr;
    return hr;
  }
  return CFeature_PlugIn::DoGetValue(option);
}

HRESULT CFeature_SpecifyZoomValue::DoGetValue(const DEVMODEW* devmode, DWORD devmodeSize, const char** option) {
  if (!option) return E_INVALIDARG;
  HRESULT hr = Compute(devmode, devmodeSize, true, option);
  if (hr != S_FALSE) {
    if (FAILED(hr)) *option = nullptr;
    return hr;
  }
  return CFeature_PlugIn::DoGetValue(devmode, devmodeSize, option);
}

// ---- CFeature_IndependentScaling --------------------------------------------------

CFeature_IndependentScaling::~CFeature_IndependentScaling() = default;

// Shares the devmode overload with a null devmode, so the display check is made in one place.
HRESULT CFeature_IndependentScaling::DoGetValue(const char** option) { return DoGetValue(nullptr, 0, option); }

HRESULT CFeature_IndependentScaling::DoGetValue(const DEVMODEW* devmode, DWORD devmodeSize, const char** option) {
  if (!option) return E_INVALIDARG;
  CPreConfigInfo info(manager_ ? manager_->GetPrinterHandle() : nullptr, nullptr);
  // A feature that is not displayed reads "Off" whatever is stored. The stored value is not
  // changed, so it is read again once the feature is displayed.
  if (info.IsDisplayed(keyword_)) return CFeature_PlugIn::DoGetValue(devmode, devmodeSize, option);
  *option = "Off";
  return S_OK;
}

// ---- CFeature_MarginShiftPosition -------------------------------------------------

CFeature_MarginShiftPosition::~CFeature_MarginShiftPosition() = default;

// Goes straight to the virtual DoGetValue after the null check, with no further step in between;
// SetValue below does the same with DoSetValue.
HRESULT CFeature_MarginShiftPosition::GetValue(const char** option) {
  if (!option) return E_INVALIDARG;
  return DoGetValue(option);
}

HRESULT CFeature_MarginShiftPosition::SetValue(const char* option, DWORD* result) {
  if (!option) return E_INVALIDARG;
  return DoSetValue(option, result);
}

}  // namespace Kzpf
