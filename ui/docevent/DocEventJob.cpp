// What the per-DC handler decides and sends for an ordinary job: the job
// type, the print-time checks with their messages, the completed job
// attribute table and the render-data stream.
#include <cstddef>
#include <cstring>

#include "CstDialogMessages.h"
#include "CustomizeRecords.h"
#include "DataMgr.h"
#include "DocEvent.h"
#include "DriverInfo.h"
#include "FeatureState.h"
#include "KzText.h"
#include "PreConfigInfo.h"
#include "PrivateEscapes.h"
#include "PrintDecoration.h"
#include "RenderData.h"
#include "SettingsSession.h"

namespace Kzpf {

namespace {

bool OneOf(const std::string& value, std::initializer_list<const char*> texts) {
  for (const char* text : texts)
    if (value == text) return true;
  return false;
}

// Job types whose pages the printer keeps back for a person at the panel:
// printed as an ordinary job they would come out at once for anyone.
bool IsProtectedJobType(const std::string& type) {
  return OneOf(type, {"SecurePrint", "SamplePrint", "PrivateMailBox", "PublicMailBox", "DelayedPrint",
                      "SaveToMailBox"});
}

// The "MinDigitPasscode" number, 0 to 12; 0 for anything else.
int MinimumPasscode(const std::string& text) {
  if (text.empty() || text.size() > 2 || text.find_first_not_of("0123456789") != std::string::npos) return 0;
  const int digits = std::stoi(text);
  return digits <= 12 ? digits : 0;
}

}  // namespace

void CDocEvent::StoreJobType() {
  jobTypeFixed_ = false;
  std::string type;
  // A job type the administrator enforced in the customisation file, or
  // locked to its customised default, is fixed: the checks refuse such a
  // job rather than turn it into another kind.
  if (CPreConfigInfo(printer_, nullptr).GetEnforcedValue("JobType", &type)) {
    jobTypeFixed_ = true;
    JobAttributeTableSetText(&table_, kJobAttrJobType, type);
    return;
  }
  if (!ReadText("JobType", &type)) {
    JobAttributeTableSetText(&table_, kJobAttrJobType, kNormalPrint);
    return;
  }
  if (CCustomizeInfo(&session_->Manager()).IsNotChange("JobType")) {
    jobTypeFixed_ = true;
    JobAttributeTableSetText(&table_, kJobAttrJobType, type);
    return;
  }
  // A model that declares its storage (or fax) options keeps back only what
  // its installed options can keep; one that declares none (the P7410 keeps
  // jobs in its memory) keeps the job type as chosen.
  std::string unused;
  const bool storageDeclared = ReadText("HardDisk", &unused) || ReadText("RamDisk", &unused);
  const bool faxDeclared = ReadText("FaxModule", &unused) || ReadText("FaxKit2", &unused);
  const bool hardDisk = Is("HardDisk", "True");
  if (type == "SaveToMailBox") {
    if (storageDeclared && !hardDisk) type = kNormalPrint;
  } else if (OneOf(type, {"PrivateMailBox", "PublicMailBox", "DelayedPrint", "SamplePrint", "SecurePrint"})) {
    if (storageDeclared && !hardDisk && !Is("CheckNotRamDiskJobType", "True") && !Is("RamDisk", "True"))
      type = kNormalPrint;
  } else if (type == "Fax") {
    if (faxDeclared && !Is("FaxModule", "True") && !Is("FaxKit2", "True")) type = kNormalPrint;
  }
  JobAttributeTableSetText(&table_, kJobAttrJobType, type);
}

int CDocEvent::PromptJobAttributes() {
  const std::string type = GetJobAttributeText(&table_, kJobAttrJobType);
  IDataMgr& data = session_->Data();
  std::u16string libraries;
  data.GetResourceDllName("String", libraries);
  HWND owner = GetActiveWindow();
  if (PromptFax(owner) != 1) return -1;
  if (OneOf(type, {"SecurePrint", "SamplePrint", "PrivateMailBox", "PublicMailBox"})) {
    std::string user;
    if (!ReadText("SecurePrintUserID", &user)) return -1;
    if (user.empty()) {
      CCstMessage_107(&data, libraries, owner).Show();
      return -1;
    }
  }
  if (OneOf(type, {"SecurePrint", "PrivateMailBox"})) {
    std::string passcode, minimum;
    if (!ReadText("SecurePrintPasscode", &passcode)) return -1;
    ReadText("MinDigitPasscode", &minimum);
    if (static_cast<int>(passcode.size()) < MinimumPasscode(minimum)) {
      if (jobTypeFixed_) {
        CCstMessage_79(&data, libraries, owner).Show();
        return -1;
      }
      if (CCstMessage_78(&data, libraries, owner).Show() != IDOK) {
        SetLastError(ERROR_PRINT_CANCELLED);
        return -1;
      }
      JobAttributeTableSetText(&table_, kJobAttrJobType, kNormalPrint);
    }
  }
  return PromptAccounting();
}

int CDocEvent::CheckJobSettings() {
  const std::string type = GetJobAttributeText(&table_, kJobAttrJobType);
  IDataMgr& data = session_->Data();
  std::u16string libraries;
  data.GetResourceDllName("String", libraries);
  HWND owner = GetActiveWindow();
  if (type == "SaveToMailBox") {
    if (Is("MailboxNumber", "0")) {
      CCstMessage_108(&data, libraries, owner).Show();
      return -1;
    }
    std::string name;
    if (Is("RetrieveDocType", "Manual") && ReadText("RetrieveDocName", &name) && name.empty()) {
      CCstMessage_109(&data, libraries, owner).Show();
      return -1;
    }
  } else if (type == "Form" && jobTypeFixed_) {
    std::string name;
    if (ReadText("FormName", &name) && name.empty()) {
      CCstMessage_110(&data, libraries, owner).Show();
      return -1;
    }
  }
  return CheckAccountSettings();
}

bool IsSharedNetworkPrinter(HANDLE printer) {
  PrinterInfoBuffer info(printer, 5);
  constexpr DWORD kShared = PRINTER_ATTRIBUTE_SHARED | PRINTER_ATTRIBUTE_NETWORK;
  return info.Load() && info.Info5() != nullptr && (info.Info5()->Attributes & kShared) == kShared;
}

bool CDocEvent::IsFormJobOnSharedPrinter() {
  return GetJobAttributeText(&table_, kJobAttrJobType) == "Form" && printState_ == PrintState::kRenderedLater &&
         IsSharedNetworkPrinter(printer_);
}

bool CDocEvent::CheckFormJob() {
  if (!IsFormJobOnSharedPrinter()) return true;
  std::string language;
  if (!ReadText("PDLKind", &language)) return false;
  IDataMgr& data = session_->Data();
  std::u16string libraries;
  data.GetResourceDllName("String", libraries);
  // The form file would be written on the print server, where no one uses
  // it: a PCL form job cannot print there at all; another language's job
  // prints with the form in the job when the user agrees.
  if (language == "PCL") {
    CCstMessage_104(&data, libraries, GetActiveWindow()).Show();
    return false;
  }
  if (CCstMessage_44(&data, libraries, GetActiveWindow()).Show() == IDCANCEL) {
    SetLastError(ERROR_PRINT_CANCELLED);
    return false;
  }
  const DWORD off = 1;
  return Escape(kKovaDisableFormFile, &off, sizeof(off)) > 0;
}

void CDocEvent::ReadPrinterOutputMethod() {
  IDeviceModelMgr& manager = session_->Manager();
  DWORD needed = 0;
  GetPrinterW(manager.GetPrinterHandle(), 9, nullptr, 0, &needed);
  if (needed < sizeof(PRINTER_INFO_9W)) return;
  std::vector<BYTE> record(needed);
  if (!GetPrinterW(manager.GetPrinterHandle(), 9, record.data(), needed, &needed)) return;
  const auto* source = reinterpret_cast<const BYTE*>(reinterpret_cast<const PRINTER_INFO_9W*>(record.data())->pDevMode);
  // The user's DEVMODE is taken only as far as it lies within the record.
  if (source == nullptr || source < record.data() + sizeof(PRINTER_INFO_9W) ||
      static_cast<size_t>(record.data() + record.size() - source) < offsetof(DEVMODEW, dmFields))
    return;
  const auto* header = reinterpret_cast<const DEVMODEW*>(source);
  const DWORD size = DWORD{header->dmSize} + header->dmDriverExtra;
  if (size > static_cast<size_t>(record.data() + record.size() - source)) return;
  std::vector<BYTE> copy(source, source + size);
  const char* method = nullptr;
  if (FAILED(manager.GetValue(reinterpret_cast<const DEVMODEW*>(copy.data()), size, "OutputMethod", &method)) ||
      method == nullptr)
    return;
  JobAttributeTableSetText(&table_, kJobAttrMailboxOutputBin, method);
  ApplyMailboxOutputBin(&manager, method);
}

void CDocEvent::SetOutputDestinationText() {
  IDeviceModelMgr& manager = session_->Manager();
  const std::string type = GetJobAttributeText(&table_, kJobAttrJobType);
  auto optionName = [&](const char* feature) {
    std::string option;
    std::u16string name;
    if (SUCCEEDED(manager.GetValue(std::string(feature), option))) manager.GetOptionDisplayName(feature, option, name);
    return name;
  };
  std::u16string text;
  if (type == "SaveToMailBox") {
    std::u16string number, name, joint;
    manager.GetValue(std::string("MailboxNumber"), number);
    if (manager.GetFeatureDisplayName(std::string("MailboxNumber"), name)) {
      session_->Data().LoadString(26100, joint);
      text = RemoveMnemonics(name) + joint + number;
    } else {
      text = number;
    }
  } else if (type == "Form") {
    manager.GetValue(std::string("FormName"), text);
  } else if (hostKind_ == kDocEventHostPscript) {
    text = optionName("OutputMethod");
  } else {
    if (Is("MailboxTray", "True")) ReadPrinterOutputMethod();
    text = optionName("OutputBin");
  }
  JobAttributeTableSetAnsiText(&table_, kJobAttrDestination, text);
}

bool CDocEvent::FinishJobAttributes(DWORD jobId) {
  MarkUserDetailsEntered();
  SetOutputDestinationText();
  JobAttributeTableSetLong(&table_, kJobAttrJobId, jobId);
  JobAttributeTableFillIdentity(&table_, printer_);
  StoreUserDetails();
  return true;
}

bool CDocEvent::CollectDeviceSettings(std::vector<BYTE>* list) {
  list->clear();
  if (session_ == nullptr || !sessionWired_) return false;
  IDeviceModelMgr& manager = session_->Manager();
  std::vector<std::string> features;
  if (FAILED(manager.GetFeatureList(features))) return false;
  bool any = false;
  for (const std::string& feature : features) {
    std::vector<std::string> kind, property;
    if (FAILED(manager.GetFeatureAttribute(feature, "OEMDataType", kind)) || kind.empty()) continue;
    const bool selected =
        kind[0] == "OEMDM" || (kind[0] == "EXTERNAL_PRINTERDATA" &&
                               SUCCEEDED(manager.GetFeatureAttribute(feature, "FeatureProperty", property)) &&
                               !property.empty() && property[0] == "DEVICE_OPTIONS");
    std::string value;
    if (!selected || FAILED(manager.GetValue(feature, value))) continue;
    list->insert(list->end(), feature.begin(), feature.end());
    list->push_back(0);
    list->insert(list->end(), value.begin(), value.end());
    list->push_back(0);
    any = true;
  }
  if (any) list->push_back(0);
  return any;
}

int CDocEvent::SendRenderData() {
  CRenderSendData builder;
  std::vector<BYTE> block(JobAttributeBlockSize(&table_));
  const size_t blockSize = SerializeJobAttributeBlock(&table_, block.data(), block.size());
  builder.AddItem(kItemJobAttributes, static_cast<uint32_t>(blockSize), block.data());
  std::vector<BYTE> settings;
  if (CollectDeviceSettings(&settings))
    builder.AddItem(kItemDeviceSettings, static_cast<uint32_t>(settings.size()), settings.data());
  AddFaxCoverSheetItem(builder);
  // The page decoration's record, the escape status and the job owner.
  bool cancelled = false;
  if (hostKind_ == kDocEventHostUnidrv) {
    for (const DecorationRenderItem& item : Decoration().RenderItems(&session_->Manager(), hdc_))
      builder.AddItem(item.tag, static_cast<uint32_t>(item.data.size()), item.data.data());
    cancelled = Decoration().TrustMarkingCancels(&session_->Manager());
  }
  uint32_t size = 0;
  const BYTE* stream = nullptr;
  if (builder.Serialize(&size, &stream) == 0) return 1;
  // A job the printer is to keep back prints at once as an ordinary job
  // when its data (the user ID, the passcode) reached the renderer by no
  // path: such a job is refused instead.
  if (!DeliverRenderData(size, stream) && IsProtectedJobType(GetJobAttributeText(&table_, kJobAttrJobType))) return -1;
  // The data reach the renderer either way; trust marking then ends the job.
  if (cancelled) {
    SetLastError(ERROR_PRINT_CANCELLED);
    return -1;
  }
  return 1;
}

}  // namespace Kzpf
