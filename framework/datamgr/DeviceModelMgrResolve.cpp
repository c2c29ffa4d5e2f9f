// The device-model manager's own operations behind the interface: the
// refresh of the models after the first initialisation, the preparation of a
// job's settings just before printing, the resets that follow loading a
// settings set, the macro resolution of attribute texts and the device-data
// slots that only the manager over the device data serves.
#include <exception>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "CstHandler.h"
#include "CstHandlerOverride.h"
#include "CustomizeRecords.h"
#include "DataMgr.h"
#include "DeviceModel.h"
#include "DeviceModelMgr.h"
#include "DxdSingleton.h"
#include "Feature.h"
#include "FeatureState.h"
#include "Form.h"
#include "LayoutHandler.h"

namespace Kzpf {

namespace {

// Features a load resets to their defaults, with the index of the settings
// store whose record decides it for storage kind 8.
struct ResetRow {
  const char* feature;
  DWORD storeIndex;
};

constexpr ResetRow kResetTable[] = {
    {"AccountingSystem", 1},       // printer-data store
    {"wmLogfont", 5},              // OEMDM store
    {"FormFolder", 5},             // OEMDM store
    {"RegionalPaperSetting", 7},   // device-options store
    {"SwitchPaperSize", 7},        // device-options store
};

// The paper settings of special pages, watermark preview and units: reset by
// the loads of the user interface's own sheets and on request.
constexpr const char* kPaperResetList[] = {"SPPaperSize", "SPPaperSize2nd", "wmPreviewPaperSize", "Units"};

// Store states that mean "no stored value of its own": reset the feature.
bool IsResettableState(DWORD state) { return state == 0 || state == kStorageStateNotKept; }

// The features of the perfect-binding group whose current options are
// checked before a job, in this order, and the layout group that holds them.
constexpr const char* kPerfectBindingSizes[] = {"FinishingSize", "BodyPaperSize", "CoverPaperSize"};
constexpr const char* kPerfectBindingLayout = "TAB_T018_PerfectBinding";

// The pseudo change that the rules resolve when a job starts printing.
constexpr const char* kPrintingFeature = "Printing";
constexpr const char* kPrintingStart = "START";

constexpr DWORD kStorageKindPrintTime = 4;

}  // namespace

// ---- Refresh ----

HRESULT CDeviceModelMgr::Reinitialize(BYTE mode, DWORD /*reserved1*/, DWORD /*reserved2*/) {
  initialized_ = false;
  initializeMode_ = mode;
  if (featureKeywords_.empty()) return E_FAIL;  // no Initialize has succeeded
  RefreshModels();
  initialized_ = true;
  return S_OK;
}

DevmodeEmulationTable** CDeviceModelMgr::GetDevmodeEmulationTable() { return emulationTable_.get(); }
IPrintCoreHelperPS* CDeviceModelMgr::GetCoreHelperPS() { return coreHelperPS_; }
IPrintCoreHelperUni* CDeviceModelMgr::GetCoreHelperUni() { return coreHelperUni_; }

// ---- Device-data fields: served by the manager over the device data ----

HRESULT CDeviceModelMgr::SetDdmValue(DEVMODEW*, DWORD, WORD, int32_t) { return E_FAIL; }
HRESULT CDeviceModelMgr::GetDdmValue(DEVMODEW*, DWORD, WORD, int32_t*) { return E_FAIL; }
HRESULT CDeviceModelMgr::SetDdmStringA(DEVMODEW*, DWORD, WORD, const char*, unsigned) { return E_FAIL; }
HRESULT CDeviceModelMgr::GetDdmStringRef(DEVMODEW*, DWORD, WORD, const WCHAR**) { return E_FAIL; }
HRESULT CDeviceModelMgr::GetDdmStringA(DEVMODEW*, DWORD, WORD, char*, unsigned*) { return E_FAIL; }
HRESULT CDeviceModelMgr::SetDdmLogFontW(WORD, const tagLOGFONTW&) { return E_FAIL; }
HRESULT CDeviceModelMgr::SetDdmLogFontA(WORD, const tagLOGFONTA&) { return E_FAIL; }
HRESULT CDeviceModelMgr::GetDdmLogFontW(WORD, tagLOGFONTW*) { return E_FAIL; }
HRESULT CDeviceModelMgr::GetDdmLogFontA(WORD, tagLOGFONTA*) { return E_FAIL; }
void CDeviceModelMgr::GetAllDdmIds(std::vector<WORD>&) {}
int CDeviceModelMgr::GetDdmFieldSize(WORD, int*) { return 0; }
bool CDeviceModelMgr::GetDdmPossibleValues(WORD, std::vector<int32_t>&) { return false; }

// ---- Print-time resolution ----

bool CDeviceModelMgr::ResolveForPrinting() {
  LoadSettings(printer_, kStorageKindPrintTime, false, false);
  if (SkipPrintTimeResolution()) return false;
  CFinalSolutionsInfo solutions;
  if (!CollectPrintTimeSolutions(solutions)) return false;
  return ApplySolutions(solutions);
}

bool CDeviceModelMgr::ReapplySettings() {
  CFinalSolutionsInfo solutions;
  if (!CollectPrintTimeSolutions(solutions)) return false;
  return ApplySolutions(solutions);
}

bool CDeviceModelMgr::PrepareConstraintHandler() {
  if (!cstHandler_) cstHandler_ = CCstHandler::Create(description_, this);
  if (!cstHandler_) return false;
  cstHandler_->UpdateConstraintLevels();
  return true;
}

bool CDeviceModelMgr::IsFeatureShown(const std::string& feature) {
  if (!PrepareConstraintHandler()) return true;
  return cstHandler_->GetConstraintLevel(feature) < kCstDimout;
}

void CDeviceModelMgr::SetAuxValues(WORD word, DWORD dword) {
  auxWord_ = word;
  auxDword_ = dword;
}

void CDeviceModelMgr::GetAuxValues(WORD* word, DWORD* dword) {
  if (word != nullptr) *word = auxWord_;
  if (dword != nullptr) *dword = auxDword_;
}

bool CDeviceModelMgr::SkipPrintTimeResolution() { return false; }

bool CDeviceModelMgr::CollectPrintTimeSolutions(CFinalSolutionsInfo& solutions) {
  // This runs in the rendering plug-in's start of a document: a description
  // or layout that the loader or the layout handler refuses with an
  // exception is a job whose settings cannot be prepared, never a crash of
  // the printing process.
  try {
    CDeviceDescription_PlugIn_bin* description = CDXDSingleton::GetInstance()->GetDeviceDescription(printer_);
    if (description == nullptr) return false;

    if (!cstHandler_) cstHandler_ = CCstHandler::Create(description, this);
    if (!cstHandler_) return false;

    // The output bin that fits the installed trays and finishers.
    {
      CCstHandler_OutputBin outputBin(cstHandler_.get(), this);
      CFinalSolutionsInfo bin;
      outputBin.ResolveChange(nullptr, 0, std::string(), std::string(), bin);
      const CstFeatureOptionList& pairs = bin.GetSolutions();
      if (pairs.size() > 1) return false;  // ambiguous: nothing is written
      if (pairs.size() == 1) SetValue(pairs.front().feature, pairs.front().option);
    }

    // The perfect-binding group goes back to its defaults when one of its
    // sizes is no longer offered or is marked by the rules.
    std::string perfectBinding;
    if (SUCCEEDED(GetValue(std::string("EnablePerfectBinding"), perfectBinding)) && perfectBinding == "True") {
      CLayoutHandler layout;
      layout.Initialize(description, this);
      CDataMgr dataMgr;
      dataMgr.SetDeviceModelMgr(this);
      dataMgr.SetCstHandler(cstHandler_.get());
      dataMgr.SetLayoutHandler(&layout);
      if (CForm* forms = CForm::GetInstance(this)) forms->Reload();

      bool reset = false;
      for (const char* feature : kPerfectBindingSizes) {
        if (!IsCurrentOptionListed(&dataMgr, feature)) {
          reset = true;
          break;
        }
      }
      if (!reset) {
        for (const char* feature : kPerfectBindingSizes) {
          if (IsCurrentOptionConstrained(&dataMgr, feature)) {
            reset = true;
            break;
          }
        }
      }
      if (reset) {
        StringList entries;
        dataMgr.GetLayoutEntries(kPerfectBindingLayout, entries, false);
        for (const std::string& entry : entries) ResetGroupToDefaults(&dataMgr, entry);
      }
    }

    // What the rules require when printing starts. A resolution that fails
    // leaves the job's settings unresolved: that is reported, not applied.
    return cstHandler_->ResolveChange(nullptr, 0, kPrintingFeature, kPrintingStart, solutions);
  } catch (const std::exception&) {
    return false;
  }
}

bool CDeviceModelMgr::ApplySolutions(CFinalSolutionsInfo& solutions) {
  for (const CstFeatureOption& pair : solutions.GetSolutions()) SetValue(pair.feature, pair.option);
  return true;
}

void CDeviceModelMgr::SetLoadedStorageKind(int kind) { loadedStorageKind_ = kind; }

bool CDeviceModelMgr::ResolveMacroValue(std::string& text) {
  if (text.empty() || text[0] != '@') return true;
  std::vector<std::string> results;
  if (!EvaluateConstraintMacro(description_, this, text, std::string(), results)) return false;
  // A macro that evaluates to nothing keeps its text: callers expect a value.
  if (results.empty()) return false;
  text = results.front();
  return true;
}

void CDeviceModelMgr::AddPublicDevmodeFeatures() {
  CDeviceModel* model = container_.GetModel(kModelKindPublic);
  if (model == nullptr) return;
  const char* const* keywords = nullptr;
  DWORD count = 0;
  if (FAILED(model->GetFeatureList(&keywords, &count)) || keywords == nullptr) return;
  for (DWORD i = 0; i < count; ++i) {
    const char* keyword = keywords[i];
    if (keyword == nullptr || FindFeature(keyword) != nullptr) continue;
    EnterFeature(keyword, std::make_unique<CFeature>(this, &container_, keyword, kModelKindPublic, 0));
  }
}

// ---- Resets after a load ----

void CDeviceModelMgr::ResetFeatureGroup(DWORD kind, bool flag) {
  if (kind == 7) {
    for (const ResetRow& row : kResetTable) ResetToDefault(row.feature);
    return;
  }
  if (kind == 8) {
    CDeviceModel* model = container_.GetModel(kModelKindPlugIn);
    if (model == nullptr) return;  // no store to ask
    for (const ResetRow& row : kResetTable) {
      if (IsResettableState(model->GetStorageState(row.storeIndex, row.feature))) ResetToDefault(row.feature);
    }
    return;
  }
  if (flag || kind == 1 || kind == 2 || kind == 3) {
    for (const char* feature : kPaperResetList) ResetToDefault(feature);
  }
}

void CDeviceModelMgr::ApplyPostLoadResets(DWORD kind, bool flag) {
  ResetFeatureGroup(kind, flag);
  if (!IsCustomizedDriver()) return;
  if (kind == 7 || kind == 8) {
    ResetCustomizedDefaults();
  } else {
    ResetTemporaryCustomizedDefaults();
  }
}

void CDeviceModelMgr::ResetCustomizedDefaults() {
  for (const auto& entry : features_) ResetIfCustomizedDefault(entry.first.c_str());
}

void CDeviceModelMgr::ResetTemporaryCustomizedDefaults() {
  for (const auto& entry : features_) {
    std::vector<std::string> values;
    if (FAILED(GetFeatureAttribute(entry.first, std::string("*OEMDataType:"), values)) || values.empty()) continue;
    // The attribute's first value names the store ("TEMPORARY", or a store
    // with its property).
    std::string kind = values.front();
    std::vector<std::string> items;
    if (description_ != nullptr && description_->SplitList(kind.c_str(), &items) && !items.empty()) {
      kind = items.front();
    }
    if (kind == "TEMPORARY") ResetIfCustomizedDefault(entry.first.c_str());
  }
}

bool CDeviceModelMgr::ResetIfCustomizedDefault(const char* feature) {
  if (feature == nullptr) return false;
  CCustomizeInfo customize(this);
  if (!customize.HasCustomizedDefault(feature)) return false;
  ResetToDefault(feature);
  return true;
}

void CDeviceModelMgr::ResetToDefault(const char* feature) {
  if (FindFeature(feature) == nullptr) return;
  std::vector<std::string> defaults;
  if (FAILED(GetFeatureAttribute(std::string(feature), std::string("DefaultOption"), defaults)) ||
      defaults.empty()) {
    return;  // no readable default: the value stays
  }
  SetValue(std::string(feature), defaults.front());
}

// ---- Wiring outside the slot contract ----

void CDeviceModelMgr::AdoptConstraintHandler(std::unique_ptr<ICstHandler> handler) {
  cstHandler_ = std::move(handler);
}

bool CDeviceModelMgr::TakeOverConstraintHandler(CDeviceModelMgr& from) {
  // Only the description's own handler can be pointed at this manager; a
  // handler left on the old manager would read settings that go with it.
  auto* handler = dynamic_cast<CCstHandler*>(from.cstHandler_.get());
  if (handler == nullptr || &from == this) return false;
  handler->ResetTrialValues(this);
  cstHandler_ = std::move(from.cstHandler_);
  return true;
}

}  // namespace Kzpf
