// Session start of the property sheets: the first page that gets a window
// binds the session to it, loads the settings and repairs what cannot stand
// for this session before the user sees a page.
#include <algorithm>
#include <array>
#include <memory>
#include <vector>

#include "AdcRetrieval.h"
#include "CstDialogMessages.h"
#include "CstMessageCreator.h"
#include "CustomizeRecords.h"
#include "DeviceModelMgr.h"
#include "DriverInfo.h"
#include "DriverCustomizeInfo.h"
#include "DspBase.h"
#include "Form.h"
#include "JobTypeCheck.h"
#include "ModifyDevmode.h"
#include "PaperInfo.h"
#include "PreConfigInfo.h"
#include "SessionChecks.h"
#include "TmbInfo.h"
#include "win/winspool.h"
#include "win/locale.h"

namespace Kzpf {

namespace {

// The public DEVMODE fields an application may hand in, as features.
constexpr std::array<const char*, 12> kPublicFeatures = {
    "PaperSize", "PaperType", "Resolution", "Duplex",  "Collate",  "Orientation",
    "ColorMode", "InputBin",  "AppZoomValue", "TTOption", "ICMMethod", "ICMIntent"};

// A value that cannot be read comes back empty, so a test such as == "On" simply fails; callers
// cannot tell it from a value that is really empty.
std::string Read(IDataMgr& data, const std::string& feature) {
  std::string value;
  if (FAILED(data.GetValue(feature, value))) value.clear();
  return value;
}

void WriteAll(IDataMgr& data, const CFinalSolutionsInfo& solutions) {
  for (const CstFeatureOption& pair : solutions.GetSolutions()) data.SetValue(pair.feature, pair.option);
}

bool IsCustomizedDriver(IDataMgr& data) {
  return CDriverCustomizeInfo(data.GetDeviceModelMgr(), data.GetPrinterHandle()).IsCustomized(nullptr);
}

// Empty when the model gives no default. The callers check for that and leave the setting as it
// is.
std::string FirstDefault(IDataMgr& data, const std::string& feature) {
  StringVector defaults;
  if (FAILED(data.GetFeatureAttribute(feature, "DefaultOption", defaults)) || defaults.empty()) return {};
  return defaults.front();
}

// A feature the user sets only in the printer's properties (the model's
// identity and its PDL excepted).
bool IsDeviceFeature(IDataMgr& data, const std::string& feature) {
  // rfind from position 0 can match only at the start, so this is a prefix test.
  if (feature.rfind("pfsst_", 0) == 0 || feature == "PDLKind") return false;
  StringVector type;
  return SUCCEEDED(data.GetFeatureAttribute(feature, "*Featuretype:", type)) && !type.empty() &&
         type.front() == "PRINTER_PROPERTY";
}

// The change is refused because of a setting of the printer's properties.
bool ConflictsWithDevice(IDataMgr& data, const std::string& feature, const std::string& option) {
  CWhyCstInfo why;
  // Both the reasons for the refusal and the switches offered are searched; one device feature in
  // either list is enough.
  data.CheckChangeWithSwitches(nullptr, 0, feature, option, why);
  for (const CstFeatureOptionList* list : {&why.GetReasons(), &why.GetSwitches()}) {
    for (const CstFeatureOption& reason : *list)
      if (IsDeviceFeature(data, reason.feature)) return true;
  }
  return false;
}

SessionStartChecks& RegisteredChecks() {
  // Built on first use, so a module may register from its own static initialiser whatever the
  // order of initialisation. Until then posterCheck is null and the step is skipped.
  static SessionStartChecks checks;
  return checks;
}

}  // namespace

void RegisterSessionStartChecks(const SessionStartChecks& checks) { RegisteredChecks() = checks; }

// The owner and the source must be known before the settings are loaded. The printer's state and
// the forms are brought up to date next, because the rules that follow judge the settings. With
// onlyIfNotLoaded set, a later page returns at once and keeps what the user has changed since.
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
  // What the printer has installed and loaded, before the pages show it.
  if (CanUseBidi(data)) {
    CADCInfomationControl retrieval(parent_, data);
    std::string address;
    retrieval.Retrieve(3, &address);
  }
  // The forms the user or another program added since the process started.
  if (CForm* forms = CForm::GetInstance(data.GetDeviceModelMgr())) forms->Reload();
  // Only a document's settings go through this. The public fields are copied into the features
  // first, and those in conflict are then taken back one by one before the whole set is resolved.
  if (source == kInvokedDocumentSettings) {
    if (IDeviceModelMgr* manager = data.GetDeviceModelMgr()) CModifyDevmode(manager).SyncFeaturesFromPublicFields();
    RevertConstrainedPublicFeatures();
  }
  ResolveOpenConstraints();
  ApplyHeaderFooterLock();
  ApplyDecimalSeparator();
}

// The printer's own DEVMODE, when there is one, is the only source: a feature missing there gives
// false and does not fall back to the model's default. The size passed covers the public part and
// the driver's private part behind it.
bool CDspBase::SessionDefault(const std::string& feature, const DEVMODEW* printerDevmode, std::string& value) {
  IDataMgr& data = *data_;
  if (printerDevmode != nullptr) {
    const char* option = nullptr;
    if (FAILED(data.GetValue(printerDevmode, printerDevmode->dmSize + printerDevmode->dmDriverExtra, feature.c_str(),
                             &option)) ||
        option == nullptr)
      return false;
    value = option;
    return true;
  }
  StringVector defaults;
  if (FAILED(data.GetFeatureAttribute(feature, "DefaultOption", defaults)) || defaults.empty()) return false;
  value = defaults.front();
  return true;
}

void CDspBase::RevertConstrainedPublicFeatures() {
  IDataMgr& data = *data_;
  // The printer's record once for all the features: each read of it asks the
  // spooler's store for the whole queue.
  PrinterInfoBuffer printer(data.GetPrinterHandle(), 2);
  // Points into the buffer of printer, which must therefore live as long as the loop below. If the
  // record cannot be loaded the pointer is null, and SessionDefault uses the model's defaults.
  const DEVMODEW* printerDevmode =
      printer.Load() ? reinterpret_cast<const PRINTER_INFO_2W*>(printer.Buffer())->pDevMode : nullptr;
  bool messageDue = false;
  for (const char* feature : kPublicFeatures) {
    std::string current;
    if (FAILED(data.GetValue(std::string(feature), current))) continue;
    std::string fallback;
    if (!SessionDefault(feature, printerDevmode, fallback)) fallback.clear();
    if (fallback == current) continue;
    CWhyCstInfo why;
    data.CheckChange(nullptr, 0, feature, current, why);
    if (why.GetReasons().empty()) continue;
    // The fallback goes in first, then the refused value is tried again against it. Say the
    // document asks for A3, the fallback is A4 and A3 is refused: A4 is set, and if A3 can be
    // resolved the solutions are written over it; otherwise A4 stands.
    data.SetValue(std::string(feature), fallback);
    CFinalSolutionsInfo solutions;
    if (data.ResolveChange(nullptr, 0, feature, current, solutions))
      WriteAll(data, solutions);
    else if (solutions.GetLockedFeatureFlag() && IsCustomizedDriver(data))
      messageDue = true;
  }
  // One message for the whole loop, however many features were refused, and only where a
  // customised driver's lock was the cause.
  if (!messageDue) return;
  std::u16string libraries;
  data.GetResourceDllName("String", libraries);
  CCstMessage_113(&data, libraries, parent_).Show();
}

// The first pass, "AllProp", serves both kinds of sheet; everything after it is for document
// properties only.
void CDspBase::ResolveOpenConstraints() {
  IDataMgr& data = *data_;
  CFinalSolutionsInfo solutions;
  data.ResolveChange(nullptr, 0, "AllProp", "OPEN", solutions);
  WriteAll(data, solutions);
  if (session_->System().SessionKind() != kSessionDocumentProperties) return;
  std::u16string libraries;
  data.GetResourceDllName("String", libraries);
  QueueJobTypeMessage(libraries);
  // Posted, not sent: the call returns at once, and the owner handles it when its thread next
  // takes messages from its queue.
  PostMessageW(session_->System().Owner(), WM_APP_SHOWCSTMESSAGES, 0, 0);
  ApplyEcoOutputSizeRule();
  const std::string pdl = Read(data, "PDLKind");
  if (pdl != "PS" && session_->GetInvocationSource() == static_cast<DWORD>(kInvokedDocumentSettings) &&
      Read(data, "PaperTraySelectionMethod") == "Application" && Read(data, "DefaultSource") == "FormSource")
    data.SetValue(std::string("InputBin"), std::string("Auto"));
  // Three ways out. A success, or a failure without a locked feature, writes the solutions. A
  // failure with a lock that traces back to the printer's properties shows the message, withdraws
  // the change permission and skips the remaining rules. A lock without such a conflict writes
  // nothing, but the remaining rules still run.
  if (data.ResolveChange(nullptr, 0, "DocProp", "OPEN", solutions) || !solutions.GetLockedFeatureFlag()) {
    WriteAll(data, solutions);
  } else if (ConflictsWithLockedDevice(solutions)) {
    // The document cannot take settings the printer's configuration
    // forbids: the user sees them, and changes nothing.
    CCstMessage_114(&data, libraries, parent_).Show();
    session_->WithdrawChangePermission();
    return;
  }
  ApplyPasscodeRule();
  if (pdl != "PS") ApplyMarginEntriesRule();
  // Last, so that it sees the values the rules above have settled.
  if (RegisteredChecks().posterCheck != nullptr) RegisteredChecks().posterCheck(data, parent_);
}

bool CDspBase::ConflictsWithLockedDevice(const CFinalSolutionsInfo& solutions) {
  IDataMgr& data = *data_;
  CCustomizeInfo customize(data.GetDeviceModelMgr());
  const bool customized = IsCustomizedDriver(data);
  for (const CstFeatureOption& pair : solutions.GetSolutions()) {
    // Only features locked by customisation are tested, and with their current value, not with the
    // option the solution offers. On a driver that is not customised the loop passes over every
    // pair, and the final question about the whole document decides.
    if (!customized || !customize.IsNotChange(pair.feature.c_str())) continue;
    std::string current;
    if (FAILED(data.GetValue(pair.feature, current))) continue;
    if (ConflictsWithDevice(data, pair.feature, current)) return true;
  }
  return ConflictsWithDevice(data, "DocProp", "OPEN");
}

// Two checks while DarurOdureVirer is on. An output size outside the allowed list goes back to its
// default and switches DarurOdureVirer off. "SameAsPaperSize" leaves the choice to PaperSize, so
// that value is checked against the refused list instead, and DarurOdureVirer stays on. If a macro
// cannot be evaluated, its check changes nothing.
void CDspBase::ApplyEcoOutputSizeRule() {
  IDataMgr& data = *data_;
  std::string output;
  if (Read(data, "PDLKind") != "KOVA" || Read(data, "DarurOdureVirer") != "On" ||
      FAILED(data.GetValue(std::string("OutputPaperSize"), output)))
    return;
  StringVector allowed;
  if (!data.EvaluateMacro("@CM_OutputPaperSize_CanSelectPaperSize", "OutputPaperSize", allowed)) return;
  if (std::find(allowed.begin(), allowed.end(), output) == allowed.end()) {
    const std::string fallback = FirstDefault(data, "OutputPaperSize");
    if (!fallback.empty()) data.SetValue(std::string("OutputPaperSize"), fallback);
    data.SetValue(std::string("DarurOdureVirer"), std::string("Off"));
    return;
  }
  if (output != "SameAsPaperSize") return;
  StringVector refused;
  if (!data.EvaluateMacro("@CM_PaperSize_ForcePaperType_CannotSelectBy_BypassPaperType", "PaperSize", refused)) return;
  const std::string paper = Read(data, "PaperSize");
  if (std::find(refused.begin(), refused.end(), paper) == refused.end()) return;
  const std::string fallback = FirstDefault(data, "PaperSize");
  if (!fallback.empty()) data.SetValue(std::string("PaperSize"), fallback);
}

// A secure job whose passcode is too short prints as a normal job, unless
// the administrator's customisation file enforces the job type.
void CDspBase::ApplyPasscodeRule() {
  IDataMgr& data = *data_;
  if (Read(data, "JobType") != "SecurePrint") return;
  std::u16string passcode;
  data.GetValue(std::string("SecurePrintPasscode"), passcode);
  // A passcode that cannot be read stays empty and counts as length 0. With a minimum of 4, "1234"
  // returns here, while "123" goes on to the enforcement check and may become a normal job.
  if (passcode.size() >= static_cast<size_t>(GetMinDigitPasscode(data))) return;
  std::string enforced;
  if (CPreConfigInfo(data.GetPrinterHandle(), nullptr).GetEnforcedValue("JobType", &enforced)) return;
  data.SetValue(std::string("JobType"), std::string("NormalPrint"));
}

// Margins of a paper entry that leave nothing of the paper go back to their
// defaults (margins in tenths of a millimetre, papers in thousandths).
void CDspBase::ApplyMarginEntriesRule() {
  IDataMgr& data = *data_;
  static constexpr const char* kSides[] = {"_Left", "_Right", "_Top", "_Bottom"};
  for (int entry = 1; entry <= 6; ++entry) {
    const std::string prefix = "MarginsEntry" + std::to_string(entry);
    std::string paper;
    if (FAILED(data.GetValue(prefix + "_PaperSize", paper)) || paper == "NotDefined") continue;
    int margins[4] = {};
    bool read = true;
    // The call stands before && read, so all four sides are read even after one fails; an entry
    // with an unreadable side is then left alone.
    for (int side = 0; side < 4; ++side) read = SUCCEEDED(data.GetValue(prefix + kSides[side], margins[side])) && read;
    if (!read) continue;
    const std::unique_ptr<CPaperInfo> info = CPaperInfo::Create(data.GetDeviceModelMgr(), paper);
    if (info == nullptr || info->PaperWidth() <= 0 || info->PaperLength() <= 0) continue;
    // Adding 50 before dividing by 100 rounds thousandths to the nearest tenth. A width of 210000
    // gives 2100: margins of 1000 and 1099 pass, 1000 and 1100 leave nothing and fail. If either
    // direction fails, all four sides go back to their defaults.
    if (margins[0] + margins[1] < (info->PaperWidth() + 50) / 100 &&
        margins[2] + margins[3] < (info->PaperLength() + 50) / 100)
      continue;
    for (const char* side : kSides) {
      const std::string fallback = FirstDefault(data, prefix + side);
      if (!fallback.empty()) data.SetValue(prefix + side, fallback);
    }
  }
}

void CDspBase::QueueJobTypeMessage(const std::u16string& libraries) {
  IDataMgr& data = *data_;
  const std::string pdl = Read(data, "PDLKind");
  const std::string jobType = Read(data, "JobType");
  CCustomizeInfo customize(data.GetDeviceModelMgr());
  // A job type the administrator fixed is not the user's to correct.
  if (IsCustomizedDriver(data) && customize.IsNotChange("JobType")) return;
  if (pdl != "KOVA") return;
  // A sample print of a single copy is one ground for the message; a job type that needs a user ID
  // but has none is the other.
  const bool sample = jobType == "SamplePrint" && Read(data, "Copies") == "1";
  // The administrator chose the job type: its missing user goes unmentioned.
  auto chosen = [&] {
    const CPreConfigInfo preConfig(data.GetPrinterHandle(), nullptr);
    for (const char* type : {"SamplePrint", "SecurePrint"}) {
      if (customize.IsLockedTo("JobType", type) || customize.IsCurrentCustomizedDefault("JobType", type) ||
          IsPreConfigDefaultCurrent(preConfig, "JobType", type, &data) || preConfig.IsEnforced("JobType", type, &data))
        return true;
    }
    return false;
  };
  // chosen() stands last, so the administrator's records are searched only when a user ID is
  // really missing.
  const bool noUser = (jobType == "SamplePrint" || jobType == "SecurePrint") &&
                      Read(data, "SecurePrintUserID").empty() && !chosen();
  if (!sample && !noUser) return;
  // Both grounds together still queue a single message. It carries JobType = NormalPrint and is
  // only queued here; ResolveOpenConstraints asks the owner to show what is pending.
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
  // The first call has no buffer and is expected to fail; it only reports the size needed for the
  // second.
  GetPrinterW(printer, 1, nullptr, 0, &needed);
  if (needed != 0) {
    std::vector<BYTE> info(needed);
    if (GetPrinterW(printer, 1, info.data(), needed, &needed)) {
      auto* level1 = reinterpret_cast<PRINTER_INFO_1W*>(info.data());
      PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
      HANDLE probe = nullptr;
      // Opening the printer again by name with full access is the test of the user's rights, and
      // the new handle is closed at once. If a step on the way fails, administers stays false.
      if (level1->pName != nullptr && OpenPrinterW(level1->pName, &probe, &all)) {
        ClosePrinter(probe);
        administers = true;
      }
    }
  }
  // For a document's settings the user's rights do not matter; for the other sources the value is
  // set only for a user who failed the test above.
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
  // The character is stored only if its first UTF-8 byte is no lead byte in the system's ANSI code
  // page. A comma is the single byte 0x2C and passes.
  if (IsDBCSLeadByte(static_cast<BYTE>(narrow[0]))) return;
  data_->SetValue(std::string("DecimalComma"), text);
}

}  // namespace Kzpf
