/*
 * Answers the device-data field requests, which the base manager refuses, by passing each one to
 * the adapter registered for its field id. The first LoadSettings builds the adapters, after the
 * base class has loaded the settings, because the choice of adapters depends on the "*ModelID:"
 * attribute and the "PDLKind" value. One list owns the adapters in registration order, and an
 * index of borrowed pointers maps ids to them. Until that first load the index is empty, so
 * lookups find nothing and the requests fail as they do in the base class.
 */
#include "DeviceModelMgrDdm.h"

#include <string>

#include "DdmAdapter.h"
#include "DdmAdapters.h"
#include "DdmFeature.h"
#include "KzText.h"

namespace Kzpf {
namespace {

// The model groups whose tray-module field has fixed codes.
bool UsesFixedTrayModuleCodes(DWORD group) {
  // The caller has already cleared the low four bits, so each constant stands for sixteen model
  // numbers: 0x07B0 covers 0x07B0 to 0x07BF.
  return group == 0x07B0 || group == 0x07C0 || group == 0x07D0 || group == 0x0860;
}

}  // namespace

CDeviceModelMgrDdm::CDeviceModelMgrDdm() = default;

CDeviceModelMgrDdm::~CDeviceModelMgrDdm() {
  catalogue_.reset();
  // A vector does not promise the order in which clear() destroys its elements, so the adapters
  // are deleted one by one first.
  for (auto& adapter : adapters_) adapter.reset();  // in registration order
  adapters_.clear();
  index_.clear();
}

// The caller's reset request is not passed on: the base class always gets false. The adapters come
// second because choosing them reads a setting.
void CDeviceModelMgrDdm::LoadSettings(HANDLE printer, DWORD kind, bool markLoaded, bool /*reset*/) {
  CDeviceModelMgr::LoadSettings(printer, kind, markLoaded, false);
  EnsureAdapters();
}

// Runs its body once per manager, since a second pass would append every adapter again. The set
// therefore stays as first chosen, even if a later load changes "PDLKind".
void CDeviceModelMgrDdm::EnsureAdapters() {
  if (registered_) return;
  // Must exist before RegisterAdapters, which hands the raw pointer to the first adapter.
  if (!catalogue_) catalogue_ = std::make_unique<CDdmFeature>(this);
  RegisterAdapters();
  registered_ = true;
}

// The returned pointer is borrowed; null means that no registered adapter claimed the id.
CDdmAdapter* CDeviceModelMgrDdm::FindAdapter(WORD id) const {
  auto it = index_.find(id);
  return it == index_.end() ? nullptr : it->second;
}

// Takes ownership of the adapter and ignores null. An adapter whose ids were all claimed earlier
// is still kept in the list, but no lookup by id reaches it.
void CDeviceModelMgrDdm::RegisterAdapter(CDdmAdapter* adapter) {
  if (adapter == nullptr) return;
  adapters_.emplace_back(adapter);
  std::vector<WORD> ids;
  adapter->GetIds(ids);
  for (WORD id : ids) {
    if (id != 0) index_.emplace(id, adapter);  // the adapter registered first keeps an id
  }
}

// The order of the calls is a precedence order, because the first claim on an id wins. Moving a
// line can change which adapter serves a shared id.
void CDeviceModelMgrDdm::RegisterAdapters() {
  std::string modelText;
  // An unreadable attribute gives model 0, which falls in none of the fixed-code groups and so
  // selects the general tray-module adapter.
  const DWORD model = SUCCEEDED(GetGlobalAttribute(std::string("*ModelID:"), modelText))
                          ? StringToNumber(modelText.c_str())
                          : 0;
  // Keeps bits 4 to 15 only: 0x07C5 becomes 0x07C0, which UsesFixedTrayModuleCodes accepts.
  const DWORD group = model & 0xFFF0;

  RegisterAdapter(new CDdmAdapter_SimpleMap(this, catalogue_.get()));
  RegisterAdapter(new CDdmAdpt_OffsetCatch(this));
  RegisterAdapter(new CDdmAdpt_WatermarkOptions(this));
  RegisterAdapter(new CDdmAdpt_EnableJBA(this));
  RegisterAdapter(new CDdmAdpt_NupType(this));
  RegisterAdapter(new CDdmAdpt_DMFields(this));
  RegisterAdapter(new CDdmAdpt_FormName(this));
  RegisterAdapter(new CDdmAdpt_PunchHoleSetting(this));
  RegisterAdapter(new CDdmAdpt_FoldingType(this));
  RegisterAdapter(new CDdmAdpt_ResolutionPQYR(this));
  RegisterAdapter(new CDdmAdpt_PrintQuality(this));
  RegisterAdapter(new CDdmAdpt_PaperWidthLength(this));
  RegisterAdapter(new CDdmAdpt_DriverVersion(this));
  RegisterAdapter(new CDdmAdpt_DMDriverVersion(this));
  RegisterAdapter(new CDdmAdpt_DMStructVersion(this));
  RegisterAdapter(new CDdmAdpt_ModelName(this));
  RegisterAdapter(new CDdmAdpt_StampNameList(this));
  RegisterAdapter(new CDdmAdpt_StampColor(this));
  RegisterAdapter(new CDdmAdpt_MixStaple(this));
  RegisterAdapter(new CDdmAdpt_MixPunch(this));
  RegisterAdapter(new CDdmAdpt_Password(this));
  RegisterAdapter(new CDdmAdpt_NetworkAddress(this));
  RegisterAdapter(new CDdmAdpt_ModelID(this));
  RegisterAdapter(new CDdmAdpt_DelayedPrintTime(this));
  RegisterAdapter(new CDdmAdpt_UseTabCoatPaper(this));
  RegisterAdapter(new CDdmAdpt_DeviceName(this));
  RegisterAdapter(new CDdmAdpt_SpecVersion(this));
  RegisterAdapter(new CDdmAdpt_PunchEdge(this));
  RegisterAdapter(new CDdmAdpt_StapleEdge(this));
  RegisterAdapter(new CDdmAdpt_MarginEdge(this));
  RegisterAdapter(new CDdmAdpt_KnowledgeBoxNo(this));
  RegisterAdapter(new CDdmAdpt_PasswordWithEncrypting(this));
  RegisterAdapter(new CDdmAdpt_ConfigEnableBidi(this));
  RegisterAdapter(new CDdmAdpt_TonerSave(this));
  RegisterAdapter(new CDdmAdpt_ColorTemperature(this));
  RegisterAdapter(new CDdmAdpt_GammaCorrection(this));
  if (UsesFixedTrayModuleCodes(group)) {
    RegisterAdapter(new CDdmAdpt_TrayModuleSelect_Kisyu(this));
  } else {
    RegisterAdapter(new CDdmAdpt_TrayModuleSelect(this));
  }
  RegisterAdapter(new CDdmAdpt_PaperInDevice(this));
  RegisterAdapter(new CDdmAdpt_FixedQuality(this));
  RegisterAdapter(new CDdmAdpt_CustomPaperSize(this));
  RegisterAdapter(new CDdmAdpt_CustomPaperName(this));
  RegisterAdapter(new CDdmAdpt_StampScale(this));
  RegisterAdapter(new CDdmAdpt_PageComposeType(this));
  RegisterAdapter(new CDdmAdpt_MixPageOrientation(this));
  RegisterAdapter(new CDdmAdpt_PaperSize_PerfectBinding(this));

  const char* kindText = nullptr;
  // The null test is needed because a std::string must not be built from a null pointer. The text
  // is copied, so the later comparisons do not depend on the feature's own storage.
  const std::string kind = SUCCEEDED(GetValue("PDLKind", &kindText)) && kindText != nullptr ? kindText : "";
  // The tests from here on are exact, case-sensitive and not exclusive. "PCL" passes this one and
  // the separator test below, "PS" passes the separator test and its own block, and "KOVA" passes
  // this one and the ICM test.
  if (kind != "PS") {
    RegisterAdapter(new CDdmAdpt_OutputPaperSize(this));
    RegisterAdapter(new CDdmAdpt_ProfileInputImage(this));
    RegisterAdapter(new CDdmAdpt_FewColorPrint(this));
    RegisterAdapter(new CDdmAdpt_PrintType(this));
    RegisterAdapter(new CDdmAdpt_AdjustObject(this));
    RegisterAdapter(new CDdmAdpt_DefaultFontSize(this));
    RegisterAdapter(new CDdmAdpt_HeaderLFHeight(this));
    RegisterAdapter(new CDdmAdpt_MemorySelect(this));
    RegisterAdapter(new CDdmAdpt_GradationEnhance(this));
    RegisterAdapter(new CDdmAdpt_MFNaviPaperSize(this));
  }
  if (kind == "PS" || kind == "PCL" || kind == "RHDL") {
    RegisterAdapter(new CDdmAdpt_SeparatorOptions(this));
    RegisterAdapter(new CDdmAdpt_CenterMargin(this));
  }
  if (kind == "PS") {
    // Registered only for "PS", where CDdmAdpt_OutputPaperSize was left out above, so the two
    // never occur together.
    RegisterAdapter(new CDdmAdpt_OutputPaperSize_PS(this));
    RegisterAdapter(new CDdmAdpt_NegativeImage(this));
  }
  if (kind == "KOVA") RegisterAdapter(new CDdmAdpt_ICMMode(this));
  if (kind != "PS") {
    // Held by a unique_ptr until its ids are known: without any it is deleted here, otherwise
    // release() passes it to the list. Being last, it gets only ids that no earlier adapter
    // claimed.
    auto requisite = std::make_unique<CDdmAdpt_RequisiteFeatures>(this);
    if (requisite->HasIds()) RegisterAdapter(requisite.release());
  }
}

// Like the other forwarding methods below, it hands its arguments on unchanged and returns the
// adapter's own result. E_FAIL can thus mean an unclaimed id or a failure reported by the adapter.
HRESULT CDeviceModelMgrDdm::SetDdmValue(DEVMODEW* devmode, DWORD devmodeSize, WORD id, int32_t value) {
  CDdmAdapter* adapter = FindAdapter(id);
  return adapter == nullptr ? E_FAIL : adapter->SetValue(devmode, devmodeSize, id, value);
}

HRESULT CDeviceModelMgrDdm::GetDdmValue(DEVMODEW* devmode, DWORD devmodeSize, WORD id, int32_t* value) {
  CDdmAdapter* adapter = FindAdapter(id);
  return adapter == nullptr ? E_FAIL : adapter->GetValue(devmode, devmodeSize, id, value);
}

HRESULT CDeviceModelMgrDdm::SetDdmStringA(DEVMODEW* devmode, DWORD devmodeSize, WORD id, const char* text,
                                          unsigned length) {
  CDdmAdapter* adapter = FindAdapter(id);
  return adapter == nullptr ? E_FAIL : adapter->SetStringA(devmode, devmodeSize, id, text, length);
}

HRESULT CDeviceModelMgrDdm::GetDdmStringRef(DEVMODEW* devmode, DWORD devmodeSize, WORD id, const WCHAR** text) {
  CDdmAdapter* adapter = FindAdapter(id);
  return adapter == nullptr ? E_FAIL : adapter->GetStringRef(devmode, devmodeSize, id, text);
}

HRESULT CDeviceModelMgrDdm::GetDdmStringA(DEVMODEW* devmode, DWORD devmodeSize, WORD id, char* buffer,
                                          unsigned* length) {
  CDdmAdapter* adapter = FindAdapter(id);
  return adapter == nullptr ? E_FAIL : adapter->GetStringA(devmode, devmodeSize, id, buffer, length);
}

HRESULT CDeviceModelMgrDdm::SetDdmLogFontW(WORD id, const tagLOGFONTW& font) {
  CDdmAdapter* adapter = FindAdapter(id);
  return adapter == nullptr ? E_FAIL : adapter->SetLogFontW(id, font);
}

HRESULT CDeviceModelMgrDdm::SetDdmLogFontA(WORD id, const tagLOGFONTA& font) {
  CDdmAdapter* adapter = FindAdapter(id);
  return adapter == nullptr ? E_FAIL : adapter->SetLogFontA(id, font);
}

HRESULT CDeviceModelMgrDdm::GetDdmLogFontW(WORD id, tagLOGFONTW* font) {
  CDdmAdapter* adapter = FindAdapter(id);
  return adapter == nullptr ? E_FAIL : adapter->GetLogFontW(id, font);
}

HRESULT CDeviceModelMgrDdm::GetDdmLogFontA(WORD id, tagLOGFONTA* font) {
  CDdmAdapter* adapter = FindAdapter(id);
  return adapter == nullptr ? E_FAIL : adapter->GetLogFontA(id, font);
}

// Asks the adapters themselves instead of reading the index, so the filtering done at registration
// does not apply: an id reported by two adapters is requested from both. The caller's vector is
// not cleared here.
void CDeviceModelMgrDdm::GetAllDdmIds(std::vector<WORD>& ids) {
  for (const auto& adapter : adapters_) adapter->GetIds(ids);
}

int CDeviceModelMgrDdm::GetDdmFieldSize(WORD id, int* type) {
  CDdmAdapter* adapter = FindAdapter(id);
  // For an unclaimed id `type` is not written, so callers should test for 0 before using it.
  return adapter == nullptr ? 0 : adapter->GetFieldSize(id, type);
}

bool CDeviceModelMgrDdm::GetDdmPossibleValues(WORD id, std::vector<int32_t>& values) {
  // Cleared before the lookup, so an unclaimed id leaves an empty list and not the caller's old
  // values.
  values.clear();
  CDdmAdapter* adapter = FindAdapter(id);
  return adapter != nullptr && adapter->GetPossibleValues(id, values);
}

}  // namespace Kzpf
