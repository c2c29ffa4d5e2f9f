// Session start of the property sheets: the first page that gets a window
// binds the session to it, loads the settings and repairs what cannot stand
// for this session before the user sees a page.
#include <array>
#include <memory>
#include <vector>

#include "CstMessageCreator.h"
#include "DeviceModelMgr.h"
#include "DspBase.h"
#include "Form.h"
#include "JobTypeCheck.h"
#include "ModifyDevmode.h"
#include "TmbInfo.h"
#include "win/winspool.h"
#include "win/locale.h"

namespace Kzpf {

namespace {

// The public DEVMODE fields an application may hand in, as features.
constexpr std::array<const char*, 12> kPublicFeatures = {
    "PaperSize", "PaperType", "Resolution", "Duplex",  "Collate",  "Orientation",
    "ColorMode", "InputBin",  "AppZoomValue", "TTOption", "ICMMethod", "ICMIntent"};

std::string Read(IDataMgr& data, const std::string& feature) {
  std::string value;
  if (FAILED(data.GetValue(feature, value))) value.clear();
  return value;
}

void WriteAll(IDataMgr& data, const CFinalSolutionsInfo& solutions) {
  for (const CstFeatureOption& pair : solutions.GetSolutions()) data.SetValue(pair.feature, pair.option);
}

}  // namespace

void CDspBase::SetupSession(bool onlyIfNotLoaded, HWND owner) {
  IDataMgr& data = *data_;
  if (onlyIfNotLoaded && data.AreSettingsLoaded()) return;
  CSystemUIInfo& system = session_->System();
  system.SetOwner(owner);
  const int source = system.GetInvocationSource(owner);
  session_->SetInvocationSource(static_cast<DWORD>(source));
  HANDLE printer = data.GetPrinterHandle();
  CDocPropFile(printer).Cleanup();
  data.LoadSettings(printer, static_cast<DWORD>(source), true, false);
  if (IDeviceModelMgr* manager = data.GetDeviceModelMgr()) {
    if (CTmbInfo* tmb = manager->GetTmbInfo()) tmb->Read(printer, source);
  }
  // The forms the user or another program added since the process started.
  if (CForm* forms = CForm::GetInstance(data.GetDeviceModelMgr())) forms->Reload();
  if (source == kInvokedDocumentSettings) {
    if (IDeviceModelMgr* manager = data.GetDeviceModelMgr()) CModifyDevmode(manager).SyncFeaturesFromPublicFields();
    RevertConstrainedPublicFeatures();
  }
  ResolveOpenConstraints();
  ApplyHeaderFooterLock();
  ApplyDecimalSeparator();
}

bool CDspBase::SessionDefault(const std::string& feature, std::string& value) {
  IDataMgr& data = *data_;
  DWORD needed = 0;
  HANDLE printer = data.GetPrinterHandle();
  GetPrinterW(printer, 2, nullptr, 0, &needed);
  if (needed != 0) {
    std::vector<BYTE> info(needed);
    if (GetPrinterW(printer, 2, info.data(), needed, &needed)) {
      const auto* level2 = reinterpret_cast<const PRINTER_INFO_2W*>(info.data());
      if (level2->pDevMode != nullptr) {
        const char* option = nullptr;
        if (FAILED(data.GetValue(level2->pDevMode, level2->pDevMode->dmSize + level2->pDevMode->dmDriverExtra,
                                 feature.c_str(), &option)) ||
            option == nullptr)
          return false;
        value = option;
        return true;
      }
    }
  }
  StringVector defaults;
  if (FAILED(data.GetFeatureAttribute(feature, "DefaultOption", defaults)) || defaults.empty()) return false;
  value = defaults.front();
  return true;
}

void CDspBase::RevertConstrainedPublicFeatures() {
  IDataMgr& data = *data_;
  for (const char* feature : kPublicFeatures) {
    std::string current;
    if (FAILED(data.GetValue(std::string(feature), current))) continue;
    std::string fallback;
    if (!SessionDefault(feature, fallback)) fallback.clear();
    if (fallback == current) continue;
    CWhyCstInfo why;
    data.CheckChange(nullptr, 0, feature, current, why);
    if (why.GetReasons().empty()) continue;
    data.SetValue(std::string(feature), fallback);
    CFinalSolutionsInfo solutions;
    if (data.ResolveChange(nullptr, 0, feature, current, solutions)) WriteAll(data, solutions);
  }
}

void CDspBase::ResolveOpenConstraints() {
  IDataMgr& data = *data_;
  CFinalSolutionsInfo solutions;
  data.ResolveChange(nullptr, 0, "AllProp", "OPEN", solutions);
  WriteAll(data, solutions);
  if (session_->System().SessionKind() != kSessionDocumentProperties) return;
  std::u16string libraries;
  data.GetResourceDllName("String", libraries);
  QueueJobTypeMessage(libraries);
  PostMessageW(session_->System().Owner(), WM_APP_SHOWCSTMESSAGES, 0, 0);
  const std::string pdl = Read(data, "PDLKind");
  if (pdl != "PS" && session_->GetInvocationSource() == static_cast<DWORD>(kInvokedDocumentSettings) &&
      Read(data, "PaperTraySelectionMethod") == "Application" && Read(data, "DefaultSource") == "FormSource")
    data.SetValue(std::string("InputBin"), std::string("Auto"));
  solutions.Clear();
  if (data.ResolveChange(nullptr, 0, "DocProp", "OPEN", solutions)) WriteAll(data, solutions);
  // The passcode rule: a secure job whose passcode is too short prints as
  // a normal job.
  if (Read(data, "JobType") == "SecurePrint") {
    std::u16string passcode;
    data.GetValue(std::string("SecurePrintPasscode"), passcode);
    if (passcode.size() < static_cast<size_t>(GetMinDigitPasscode(data)))
      data.SetValue(std::string("JobType"), std::string("NormalPrint"));
  }
}

void CDspBase::QueueJobTypeMessage(const std::u16string& libraries) {
  IDataMgr& data = *data_;
  const std::string pdl = Read(data, "PDLKind");
  const std::string jobType = Read(data, "JobType");
  if (pdl != "KOVA") return;
  const bool sample = jobType == "SamplePrint" && Read(data, "Copies") == "1";
  const bool noUser = (jobType == "SamplePrint" || jobType == "SecurePrint") && Read(data, "SecurePrintUserID").empty();
  if (!sample && !noUser) return;
  auto message = std::make_unique<CCstMessage_16>(&data, libraries, parent_);
  message->pairs.push_back({"JobType", "NormalPrint"});
  pending_.push_back(std::move(message));
}

void CDspBase::ApplyHeaderFooterLock() {
  IDataMgr& data = *data_;
  if (Read(data, "PDLKind") == "PS") return;
  bool administers = false;
  HANDLE printer = data.GetPrinterHandle();
  DWORD needed = 0;
  GetPrinterW(printer, 1, nullptr, 0, &needed);
  if (needed != 0) {
    std::vector<BYTE> info(needed);
    if (GetPrinterW(printer, 1, info.data(), needed, &needed)) {
      auto* level1 = reinterpret_cast<PRINTER_INFO_1W*>(info.data());
      PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
      HANDLE probe = nullptr;
      if (level1->pName != nullptr && OpenPrinterW(level1->pName, &probe, &all)) {
        ClosePrinter(probe);
        administers = true;
      }
    }
  }
  if ((session_->GetInvocationSource() == static_cast<DWORD>(kInvokedDocumentSettings) || !administers) &&
      Read(data, "HeaderFooterLimit") == "On")
    data.SetValue(std::string("IsEnableChangeHF"), std::string("True"));
}

void CDspBase::ApplyDecimalSeparator() {
  WCHAR separator[8] = {};
  const int length = GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, separator, 8);
  // The length counts the terminating zero.
  if (length != 2) return;
  const std::u16string text(separator, 1);
  char narrow[8] = {};
  if (WideCharToMultiByte(CP_UTF8, 0, separator, 1, narrow, sizeof narrow, nullptr, nullptr) <= 0) return;
  if (IsDBCSLeadByte(static_cast<BYTE>(narrow[0]))) return;
  data_->SetValue(std::string("DecimalComma"), text);
}

}  // namespace Kzpf
