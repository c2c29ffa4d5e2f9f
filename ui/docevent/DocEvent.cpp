#include "DocEvent.h"

#include <cstring>

#include "CstDialogMessages.h"
#include "DataMgr.h"
#include "DocEventDdm.h"
#include "DocMonitor.h"
#include "DxdSingleton.h"
#include "PrintDecoration.h"
#include "JclText.h"
#include "PrivateDevmode.h"
#include "PrivateEscapes.h"
#include "RenderData.h"
#include "CstHandler.h"
#include "SettingsSession.h"
#include "SystemEnv.h"
#include "win/printcore.h"

namespace Kzpf {

namespace {

// Which events each host asks for, by event code (1 to 14); the escape event
// (11) goes by the mutex probe instead.
constexpr bool kPscriptEvents[15] = {false, true, false, false, true, true, true, false,
                                     false, false, true, false, false, true, true};
constexpr bool kUnidrvEvents[15] = {false, true, false, false, true, true, false, true,
                                    true, false, true, false, false, true, true};

}  // namespace

bool QueryDocumentEventFilter(bool postScript, DOCEVENT_FILTER* filter) {
  if (filter == nullptr) return false;
  HANDLE probe = CreateMutexA(nullptr, TRUE, postScript ? kDdmMutexPscript : kDdmMutexUnidrv);
  const bool existed = probe != nullptr && GetLastError() == ERROR_ALREADY_EXISTS;
  if (probe != nullptr) CloseHandle(probe);
  const bool* table = postScript ? kPscriptEvents : kUnidrvEvents;
  DWORD events[15] = {};
  UINT count = 0;
  for (DWORD code = DOCUMENTEVENT_FIRST; code <= DOCUMENTEVENT_QUERYFILTER; ++code)
    if (code == DOCUMENTEVENT_ESCAPE ? existed : table[code]) events[count++] = code;
  filter->cElementsNeeded = count;
  if (filter->cElementsAllocated < count) {
    filter->cElementsReturned = 0;
    return false;
  }
  DWORD* calls = &filter->aDocEventCall[0];  // the caller allocated cElementsAllocated of them
  for (UINT i = 0; i < count; ++i) calls[i] = events[i];
  filter->cElementsReturned = count;
  return true;
}

CDocEvent::CDocEvent(HANDLE printer, int hostKind) : printer_(printer), hostKind_(hostKind) {}

CDocEvent::~CDocEvent() {
  if (ddm_ != nullptr) ddm_->Release();
}

int CDocEvent::HandleEvent(int event, HDC hdc, ULONG inBytes, PVOID in, ULONG, PVOID, IPrintCoreHelper* coreHelper) {
  hdc_ = hdc;
  if (coreHelper != coreHelper_) {
    coreHelper_ = coreHelper;
    sessionWired_ = false;
    SetupDeviceModel();
  }
  switch (event) {
    case DOCUMENTEVENT_CREATEDCPRE: return OnCreateDCPre(inBytes, in);
    case DOCUMENTEVENT_CREATEDCPOST: return DOCUMENTEVENT_SUCCESS;
    case DOCUMENTEVENT_RESETDCPOST: return OnResetDCPost();
    case DOCUMENTEVENT_STARTDOC: {
      const int result = OnStartDoc();
      // The document's name comes as a pointer to its DOCINFO.
      const DOCINFOW* info = inBytes >= sizeof(const DOCINFOW*) && in != nullptr ? *static_cast<const DOCINFOW* const*>(in)
                                                                                  : nullptr;
      if (hostKind_ == kDocEventHostUnidrv) {
        LoadDecorationStrings();
        Decoration().StartDocument(hdc_, info);
      }
      if (hostKind_ == kDocEventHostPscript) Decoration().StartPostScriptDocument();
      return result;
    }
    case DOCUMENTEVENT_STARTDOCPOST:
      if (hostKind_ == kDocEventHostUnidrv) Decoration().ReadJobBytes(hdc_);
      return OnStartDocPost(inBytes, in);
    case DOCUMENTEVENT_STARTPAGE: return OnStartPage();
    case DOCUMENTEVENT_ENDPAGE: return OnEndPage();
    case DOCUMENTEVENT_ENDDOC: return OnEndDoc();
    case DOCUMENTEVENT_ESCAPE:
      return OnEscape(coreHelper, static_cast<const DOCEVENT_ESCAPE*>(in), hostKind_ == kDocEventHostPscript);
    default: return DOCUMENTEVENT_UNSUPPORTED;
  }
}

int CDocEvent::OnEscape(IPrintCoreHelper* coreHelper, const DOCEVENT_ESCAPE* escape, bool postScript) {
  if (escape == nullptr || escape->cjInput < 0) return 0;
  coreHelper_ = coreHelper;
  auto* record = static_cast<BYTE*>(escape->pvInData);
  const DWORD bytes = record != nullptr ? static_cast<DWORD>(escape->cjInput) : 0;
  if (ddm_ == nullptr) {
    ddm_ = CDocEventDdm::HandleDdmEscape(printer_, coreHelper_, escape->iEscape, record, bytes);
    return ddm_ != nullptr ? 1 : 0;
  }
  return ddm_->OnDdmEscape(coreHelper_, escape->iEscape, record, bytes, postScript) ? 1 : 0;
}

DWORD CDocEvent::UpdateDevmodeCopy(const DEVMODEW* devmode, DWORD held, bool keepPrivate) {
  if (devmode == nullptr || held < offsetof(DEVMODEW, dmFields) || devmode->dmSize < offsetof(DEVMODEW, dmFields))
    return 0;
  const DWORD size = DWORD{devmode->dmSize} + devmode->dmDriverExtra;
  if (size > held) return 0;  // the DEVMODE claims more than the caller holds
  const auto* bytes = reinterpret_cast<const BYTE*>(devmode);
  std::vector<BYTE> copy(bytes, bytes + size);
  const DEVMODEW* old = Devmode();
  if (keepPrivate && old != nullptr && private_ != nullptr && old->dmDriverExtra == devmode->dmDriverExtra &&
      old->dmSize == devmode->dmSize) {
    // The plug-in keeps its own private settings and takes the public part.
    std::memcpy(copy.data() + devmode->dmSize, devmode_.data() + old->dmSize, devmode->dmDriverExtra);
  }
  devmode_ = std::move(copy);
  // The block is found again in the new copy: a pointer into the old one
  // would read freed memory, and the new copy's sizes are checked anew.
  private_ = LocatePrivateDevmodeBlock(reinterpret_cast<DEVMODEW*>(devmode_.data()),
                                       static_cast<DWORD>(devmode_.size()), hostKind_ == kDocEventHostPscript ? 1 : 0);
  sessionWired_ = false;
  return size;
}

int CDocEvent::SetupDeviceModel() {
  if (devmode_.empty() || private_ == nullptr) return 1;
  if (sessionWired_) return 1;
  if (description_ == nullptr) description_ = CDXDSingleton::GetInstance()->GetDeviceDescription(printer_);
  if (description_ == nullptr) return -1;
  if (session_ == nullptr) session_ = std::make_unique<CSettingsSession>();
  SettingsParts parts;
  parts.printer = printer_;
  parts.description = description_;
  if (hostKind_ == kDocEventHostPscript)
    parts.corePS = static_cast<IPrintCoreHelperPS*>(coreHelper_);
  else
    parts.coreUni = static_cast<IPrintCoreHelperUni*>(coreHelper_);
  parts.publicDevmode = reinterpret_cast<DEVMODEW*>(devmode_.data());
  parts.privateDevmode = private_;
  parts.initializeMode = 1;
  // The print-time settings over the copy, with the layout and resource
  // libraries the messages of the checks need.
  std::string error;
  if (!session_->Open(parts, nullptr, nullptr, SettingsKind::kPrintTime, &error)) return -1;
  sessionWired_ = true;
  table_.SetDataSource(&session_->Manager());
  return 1;
}

int CDocEvent::Escape(DWORD code, const void* in, DWORD inBytes, void* out, DWORD outBytes) {
  if (hdc_ == nullptr) return 0;
  return ExtEscape(hdc_, static_cast<int>(code), static_cast<int>(inBytes), static_cast<LPCSTR>(in),
                   static_cast<int>(outBytes), static_cast<LPSTR>(out));
}

int CDocEvent::Query(DWORD selector, void* out, DWORD outBytes) {
  const DWORD input[2] = {selector, 0};
  return Escape(kDpeQuery, input, sizeof(input), out, outBytes);
}

void CDocEvent::RefreshDevmode(bool keepPrivate) {
  const DWORD selector = hostKind_ == kDocEventHostPscript ? 4 : 3;
  const int size = Query(selector);
  if (size < static_cast<int>(sizeof(DEVMODEW))) return;
  std::vector<BYTE> fetched(static_cast<size_t>(size));
  if (Query(selector, fetched.data(), static_cast<DWORD>(fetched.size())) != size) return;
  UpdateDevmodeCopy(reinterpret_cast<const DEVMODEW*>(fetched.data()), static_cast<DWORD>(size), keepPrivate);
}

bool CDocEvent::ReadText(const char* feature, std::string* value) {
  if (session_ == nullptr || !sessionWired_) return false;
  value->clear();
  return SUCCEEDED(session_->Manager().GetValue(std::string(feature), *value));
}

bool CDocEvent::IsHelperJob() {
  // Only a helper job's own DEVMODE carries the value; a description
  // without the setting has no helper jobs, as the renderer reads it.
  int helper = 0;
  return session_ != nullptr && SUCCEEDED(session_->Manager().GetValue(std::string("DocEventCreateJobType"), helper)) &&
         helper != 0;
}

bool CDocEvent::Is(const char* feature, const char* value) {
  std::string text;
  return ReadText(feature, &text) && text == value;
}

int CDocEvent::OnCreateDCPre(ULONG inBytes, PVOID in) {
  const auto* pre = static_cast<const DOCEVENT_CREATEDCPRE*>(in);
  if (pre == nullptr || inBytes < sizeof(DOCEVENT_CREATEDCPRE) || pre->pdm == nullptr) return DOCUMENTEVENT_SUCCESS;
  if (pre->pdm->dmDriverExtra != 0)
    UpdateDevmodeCopy(pre->pdm, DWORD{pre->pdm->dmSize} + pre->pdm->dmDriverExtra, true);
  return DOCUMENTEVENT_SUCCESS;
}

int CDocEvent::OnResetDCPost() {
  int result = 1;
  if (rendererQueried_) {
    resetPending_ = true;
  } else {
    DWORD answer[2] = {};
    const bool begun = Query(6, answer, sizeof(answer)) == 8 && answer[0] == 1;
    if (begun) {
      rendererQueried_ = true;
      printState_ = PrintState::kRenderedLater;
    }
    RefreshDevmode(!begun);
    SetupDeviceModel();
  }
  if (!jobStarted_) return result;
  if (printState_ == PrintState::kRenderedLater && !IsEmfDespoolCase() && session_ != nullptr && !IsHelperJob() &&
      SendRenderData() == -1)
    return -1;
  // A reset DC has a renderer that must be told the header and footer again.
  if (decoration_ != nullptr && !decoration_->ResendRecord(hdc_)) return -1;
  // The reset DC's renderer is told again that a form job's file is off.
  std::string language;
  if (ReadText("PDLKind", &language) && language != "PCL" && IsFormJobOnSharedPrinter()) {
    const DWORD off = 1;
    if (Escape(kKovaDisableFormFile, &off, sizeof(off)) < 1) result = -1;
  }
  return result;
}

int CDocEvent::OnStartDoc() {
  jobStarted_ = stateQueried_ = resetPending_ = false;
  rendererQueried_ = true;
  // Each document starts from the defaults: a second document on the DC
  // does not inherit the first one's mail address, fax destinations, user
  // ID, passcode or flags.
  JobAttributeTableReset(&table_);
  faxJob_.Reset();
  userDetails_ = {};
  userDetailsEntered_ = false;
  const DWORD start[2] = {1, 0};
  Escape(kDpeStartDoc, start, sizeof(start));
  printState_ = PrintState::kAnnounced;
  RefreshDevmode(false);
  int result = SetupDeviceModel();
  if (result < 0) return result;
  if (session_ == nullptr || IsHelperJob()) return result;
  StoreJobType();
  result = PromptJobAttributes();
  if (result == 1) result = CheckJobSettings();
  return result;
}

int CDocEvent::OnStartDocPost(ULONG inBytes, PVOID in) {
  DWORD answer[2] = {};
  printState_ = Query(2, answer, sizeof(answer)) == 8 && answer[0] == 2 ? PrintState::kRenderedLater
                                                                         : PrintState::kRenderedNow;
  if (inBytes >= 4 && in != nullptr) std::memcpy(&jobId_, in, 4);
  // Where the printer asks for them, the user-management and owner names
  // must be texts the printer can take: a job refused for them is neither
  // registered with the document monitor nor handed its data.
  if (Is("pfsst_RQ4520", "On") && (!IsFeatureTextValid("TLUMName") || !IsFeatureTextValid("PWODName"))) return -1;
  if (session_ != nullptr && !IsHelperJob()) {
    if (!CheckFormJob()) return -1;
    FinishJobAttributes(jobId_);
    // The job key the monitor hands out goes into the job header with the
    // render data.
    RegisterWithDocumentMonitor(&table_, &session_->Manager());
    if (Is("pfsst_ManualDuplex", "True")) LaunchManualDuplexPrompt();
    if (SendRenderData() == -1) return -1;
    if (Is("LaunchWebBrowser", "On")) OpenAccountingWebPage();
  }
  jobStarted_ = true;
  // Pages despooled as EMF through the 32-bit host are past the decoration:
  // such a job with a watermark or header and footer is refused and the
  // user told why, when there is a desktop to tell them on.
  if (hostKind_ == kDocEventHostUnidrv && session_ != nullptr && !IsHelperJob() &&
      Decoration().IsDecorationRefused(&session_->Manager(), IsEmfDespoolCase(),
                                       printState_ == PrintState::kRenderedLater)) {
    if (HasVisibleDesktop()) {
      IDataMgr& data = session_->Data();
      std::u16string libraries;
      data.GetResourceDllName("String", libraries);
      CCstMessage_111(&data, libraries, GetActiveWindow()).Show();
    } else {
      OutputDebugStringA("The job's watermark or header and footer cannot be printed by EMF despooling.");
    }
    return -1;
  }
  return 1;
}

bool CDocEvent::IsFeatureTextValid(const char* feature) {
  if (session_ == nullptr || !sessionWired_) return false;
  std::u16string value;
  if (FAILED(session_->Manager().GetValue(std::string(feature), value))) return false;
  return CCheckStringCode(&session_->Manager(), feature).CheckString(value, false);
}

int CDocEvent::OnStartPage() {
  if (hostKind_ != kDocEventHostPscript) return 0;
  if (resetPending_) {
    RefreshDevmode(false);
    SetupDeviceModel();
    resetPending_ = false;
  }
  // The watermark goes to the PostScript core as text for its injection
  // points, page by page.
  if (jobStarted_ && session_ != nullptr && !IsHelperJob())
    Decoration().DecoratePostScriptPage(&session_->Manager(), hdc_, Devmode());
  return 1;
}

int CDocEvent::OnEndPage() {
  if (resetPending_) {
    RefreshDevmode(false);
    SetupDeviceModel();
    resetPending_ = false;
  }
  // The renderer says what the page is due: the watermark, the header and
  // footer, drawn on the application's DC before the page goes.
  if (hostKind_ != kDocEventHostUnidrv || !jobStarted_ || session_ == nullptr || IsHelperJob()) return 1;
  return Decoration().DecoratePage(&session_->Manager(), hdc_, Devmode(), false);
}

int CDocEvent::OnEndDoc() {
  if (hostKind_ != kDocEventHostUnidrv || !jobStarted_ || session_ == nullptr || IsHelperJob()) return 1;
  return Decoration().DecoratePage(&session_->Manager(), hdc_, Devmode(), true);
}

void CDocEvent::LoadDecorationStrings() {
  if (session_ != nullptr && sessionWired_) Decoration().LoadStrings(session_->Data());
}

CPrintDecoration& CDocEvent::Decoration() {
  if (decoration_ == nullptr) decoration_ = std::make_unique<CPrintDecoration>(printer_);
  return *decoration_;
}

}  // namespace Kzpf
