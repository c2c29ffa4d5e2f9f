/*
 * Runs the plug-in's part of a printer property sheet. Callback turns each reason of the protocol
 * into a virtual step: INIT starts COM and builds the tabs, SET_RESULT settles and saves the
 * settings, DESTROY drops the tabs and then COM. The steps share the data manager, which holds the
 * settings, and two lists that own the tabs. The document sheet extends INIT and DESTROY to record
 * the kind of process and to hold a per-user count of open driver UIs, kept in the registry and
 * changed under a named mutex.
 */
#include "PropSheet.h"

#include "CstHandlerOverride.h"
#include "DevCaps.h"
#include "DevCapsCache.h"
#include "DspCreator.h"
#include "DxdSingleton.h"
#include "HostFlag.h"
#include "KzText.h"
#include "NamedMutexHold.h"
#include "ModifyDevmode.h"
#include "SystemEnv.h"
#include "TmbInfo.h"
#include "UserRegistry.h"
#include "win/com.h"

namespace Kzpf {

// session_ is built from system_, so system_ must stay declared before it in the class: members
// are initialised in declaration order, whatever the order here.
CPropSheet::CPropSheet(HANDLE comPropSheet, OEMUIPSPARAM* param, PFNCOMPROPSHEET function, int sessionKind,
                       IDataMgr* data)
    : system_(comPropSheet, param, function, sessionKind), session_(system_), data_(data) {}

// COM belongs to the sheet's thread: a sheet destroyed without DESTROY (on
// whatever thread releases the plug-in) leaves it alone.
CPropSheet::~CPropSheet() {
  // Left to themselves, the members would go in reverse declaration order, tree tabs first.
  // Clearing them here keeps the order of OnDestroy while session_ and system_ still exist; after
  // a DESTROY both lists are already empty.
  pages_.clear();
  treePages_.clear();
}

LONG CPropSheet::OnInit() {
  const HRESULT hr = CoInitialize(nullptr);
  // S_FALSE means that the thread already had COM, but it still adds a reference that needs its
  // own CoUninitialize. A failure such as RPC_E_CHANGED_MODE adds none; the tabs are built all the
  // same.
  comInitialized_ = hr == S_OK || hr == S_FALSE;
  return CreatePages();
}

LONG CPropSheet::CreatePages() {
  const char* level = system_.SessionKind() == kSessionDocumentProperties ? "DOCPROP" : "DEVPROP";
  StringList tabs;
  if (!data_->EnumTabs(level, tabs)) return 0;
  CDspCreator creator;
  for (const std::string& name : tabs) {
    std::unique_ptr<CDspBase> tab = creator.CreateSheetTab(session_, *data_, session_.HasChangePermission(), name);
    if (tab == nullptr) continue;
    tab->CreatePage();
    // The creator returns the base type, so the cast decides which list owns the tab. release()
    // gives up ownership without deleting, which keeps dialogPage valid for its new owner.
    if (auto* dialogPage = dynamic_cast<CDspTab*>(tab.get())) {
      tab.release();
      pages_.emplace_back(dialogPage);
    } else {
      treePages_.push_back(std::move(tab));
    }
  }
  return 0;
}

namespace {

// The printer's capability answers are stale: a change flag of the
// configuration is on, or the paper answers were computed with other forms.
bool IsDevCapsRefreshNeeded(HANDLE printer, IDeviceModelMgr* manager) {
  for (const char* flag : {"CapsOtherChanged", "CapsInputBinsChanged", "CapsExtentChanged", "CapsPapersChanged"}) {
    std::string value;
    // A flag that cannot be read counts as off. The forms are compared only when none of the four
    // flags is on.
    if (SUCCEEDED(manager->GetValue(std::string(flag), value)) && value == "On") return true;
  }
  return !CDevCapsCache(printer, false).IsPrinterFormDBCurrent();
}

// The capability answers that follow what the sheet stored: the printer's
// (device properties, printing preferences) or the user's (the user's
// defaults set from another program).
void RefreshCapabilities(int source, bool mayChange, HANDLE printer, IDeviceModelMgr* manager) {
  if (manager == nullptr) return;
  const bool postScript = GetPscriptHostFlag() == kHostPscript;
  // Stays empty for other sources, a document's settings among them, and then nothing is
  // refreshed. Device properties refresh only stale answers; the preferences and the user's
  // defaults refresh without that test.
  std::unique_ptr<CDevCaps_Handler> handler;
  int mode = 1;
  if (source == kInvokedDeviceProperties) {
    if (mayChange && IsDevCapsRefreshNeeded(printer, manager))
      handler = std::make_unique<CDevCaps_Handler>(manager, postScript, printer, true);
  } else if (source == kInvokedPrintingPreferences) {
    handler = std::make_unique<CDevCaps_Handler>(manager, postScript, printer, false);
  } else if (source == kInvokedUserDefaults) {
    handler = std::make_unique<CDevCaps_Handler>(manager, postScript, printer, true);
    mode = 2;
  }
  if (handler != nullptr) handler->UpdateLongTimeCaches(kDevCapsRefreshChanged, std::size(kDevCapsRefreshChanged), mode, false);
}

}  // namespace

size_t ApplyOutputBinSolutions(IDataMgr& data, const CFinalSolutionsInfo& solutions) {
  const CstFeatureOptionList& list = solutions.GetSolutions();
  if (!list.empty()) data.SetValue(list.front().feature, list.front().option);
  return list.size();
}

// The order matters: the file name, the preference mark and the output bin are settled first, then
// the public fields are synchronised, and only then does SaveSettings store the result. The
// capability answers come last because they follow what was stored.
LONG CPropSheet::OnSetResult(PPROPSHEETUI_INFO, LPARAM) {
  const int source = system_.GetInvocationSource(system_.Owner());
  HANDLE printer = system_.SheetParam() != nullptr ? system_.SheetParam()->hPrinter : data_->GetPrinterHandle();
  if (source == kInvokedDocumentSettings) {
    // A model without the value keeps no such file: none is made for it.
    std::u16string file;
    const bool kept = SUCCEEDED(data_->GetValue(std::string("DocPropFileName"), file));
    // An empty name, or one whose file can no longer be found, gets a new temporary file; a name
    // whose file exists is kept.
    if (kept && (file.empty() || GetFileAttributesW(file.c_str()) == INVALID_FILE_ATTRIBUTES)) {
      std::u16string path;
      CDocPropFile(printer).CreateTempFile(&path, system_.Owner());
      data_->SetValue(std::string("DocPropFileName"), WideToUtf8(path));
    }
  } else if (source == kInvokedUserDefaults) {
    data_->SetValue(std::string("PrinterPreference"), std::string("True"));
  }
  IDeviceModelMgr* manager = data_->GetDeviceModelMgr();
  if (data_->GetCstHandler() != nullptr && manager != nullptr) {
    CCstHandler_OutputBin bins(data_->GetCstHandler(), manager);
    CFinalSolutionsInfo solutions;
    bins.ResolveChange(nullptr, 0, std::string(), std::string(), solutions);
    ApplyOutputBinSolutions(*data_, solutions);
  }
  // The public fields carry the user's choices to the application and the
  // spooler.
  if (manager != nullptr) CModifyDevmode(manager).SyncPublicFieldsFromFeatures();
  data_->SaveSettings(printer, static_cast<DWORD>(source));
  if (manager != nullptr) {
    if (CTmbInfo* tmb = manager->GetTmbInfo()) tmb->Write(printer, source);
  }
  RefreshCapabilities(source, session_.HasChangePermission(), printer, manager);
  return 0;
}

LONG CPropSheet::OnDestroy() {
  // The tabs go while COM is still up, so that whatever they hold of it can be released. Clearing
  // the flag afterwards keeps a second DESTROY from giving COM back twice.
  pages_.clear();
  treePages_.clear();
  if (comInitialized_) CoUninitialize();
  comInitialized_ = false;
  return 0;
}

LONG CPropSheet::Callback(PPROPSHEETUI_INFO info, LPARAM lParam) {
  if (info == nullptr || info->Version != PROPSHEETUI_INFO_VERSION) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  LONG result = 0;
  switch (info->Reason) {
    case PROPSHEETUI_REASON_INIT: result = OnInit(); break;
    case PROPSHEETUI_REASON_GET_INFO_HEADER: {
      auto* header = reinterpret_cast<PPROPSHEETUI_INFO_HEADER>(lParam);
      // The header takes a pointer, not a copy, so the title must outlive this call, as a string
      // literal does.
      if (header != nullptr) header->pTitle = const_cast<LPWSTR>(u"OEM UI Page");
      break;
    }
    case PROPSHEETUI_REASON_DESTROY: result = OnDestroy(); break;
    case PROPSHEETUI_REASON_SET_RESULT: result = OnSetResult(info, lParam); break;
    default: break;
  }
  info->Result = result;
  return result;
}

std::u16string CUiReferenceCount::KeyPath(HANDLE printer) {
  std::u16string path;
  // An empty path stands for "no key"; the constructor, the destructor and Read all take it as
  // nothing to count.
  if (printer == nullptr || !GetPrinterRegKeyPath(printer, GetDriverRegKeyPath(printer), &path)) return {};
  return path + u"\\Printer Bidi";
}

DWORD CUiReferenceCount::Read(HANDLE printer) {
  DWORD count = 0;
  const std::u16string path = KeyPath(printer);
  if (path.empty() || !ReadHkcuDword(path, u"ReferenceCounter", &count)) return 0;
  return count;
}

namespace {

// The count is read and written again by every driver UI of the user on the
// printer, in any process: one at a time, under a mutex named by the user
// and the printer's key.
std::u16string ReferenceCountMutexName(const std::u16string& path) {
  // 257 is the longest Windows user name, 256 characters, and its terminating zero. If the name
  // cannot be had, the printer's path alone tells the mutexes apart.
  WCHAR user[257] = {};
  DWORD size = 257;
  if (!GetUserNameW(user, &size)) user[0] = 0;
  std::u16string name = u"KzUiReferenceCounter_" + std::u16string(user) + u"_" + path;
  // A kernel object name may hold no backslash after its namespace prefix, so those of the path
  // are replaced before "Local\" is put in front.
  for (char16_t& c : name)
    if (c == u'\\') c = u'_';
  return u"Local\\" + name;
}
constexpr DWORD kReferenceCountWaitMs = 5000;

}  // namespace


// The path is kept so that the destructor lowers the same value without needing the printer handle
// again. A missing value counts as 0, so the first UI writes 1.
CUiReferenceCount::CUiReferenceCount(HANDLE printer) : path_(KeyPath(printer)) {
  if (path_.empty()) return;
  const CNamedMutexHold lock(ReferenceCountMutexName(path_), kReferenceCountWaitMs);
  DWORD count = 0;
  if (!ReadHkcuDword(path_, u"ReferenceCounter", &count)) count = 0;
  WriteHkcuDword(path_, u"ReferenceCounter", count + 1);
}

CUiReferenceCount::~CUiReferenceCount() {
  if (path_.empty()) return;
  const CNamedMutexHold lock(ReferenceCountMutexName(path_), kReferenceCountWaitMs);
  DWORD count = 0;
  if (!ReadHkcuDword(path_, u"ReferenceCounter", &count)) return;
  // Two open UIs go 2, 1, 0. A stored 0 stays 0, since subtracting from an unsigned 0 would wrap
  // to the largest DWORD.
  WriteHkcuDword(path_, u"ReferenceCounter", count > 0 ? count - 1 : 0);
}

LONG CDocumentPropSheet::OnDestroy() {
  // A sheet deleted without DESTROY still lowers the count, through the destructor of references_.
  references_.reset();
  return CPropSheet::OnDestroy();
}

LONG CDocumentPropSheet::OnInit() {
  if (IsProtectedModeProcess()) {
    Data()->SetValue(std::string("IsIEProtectedProcess"), std::string("True"));
    HANDLE printer = Data()->GetPrinterHandle();
    const std::u16string key = GetDriverRegKeyPath(printer);
    ResetDontShowAgainState(printer, key);
    DeleteUserWatermarkKey(key);
    DeleteUserCustomFormsKey(key);
  } else {
    Data()->SetValue(std::string("IsIEProtectedProcess"), std::string("False"));
  }
  // Taken before the base class builds the tabs; a repeated INIT keeps the count it already holds.
  if (references_ == nullptr) references_ = std::make_unique<CUiReferenceCount>(Data()->GetPrinterHandle());
  return CPropSheet::OnInit();
}

}  // namespace Kzpf
