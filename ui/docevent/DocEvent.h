// The per-DC document-event handler of the UI plug-in: one for each
// application printer DC, from DOCUMENTEVENT_CREATEDCPRE to
// DOCUMENTEVENT_DELETEDC. It keeps its own copy of the DC's DEVMODE and its
// own settings over that copy, so that at print time it reads every setting
// of the job without the property sheets. At STARTDOC it tells the
// rendering plug-in a job with UI data is coming (DPE_START_DOC), fetches
// the DC's DEVMODE from it, decides the job type and runs the print-time
// checks; at STARTDOCPOST it completes the job attribute table and hands it
// and the device settings to the renderer as one render-data stream
// (DPE_RENDER_DATA). The device-data interface (escape 4608) is its
// DOCUMENTEVENT_ESCAPE.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <windows.h>

#include "FaxJob.h"
#include "JobAttributeTable.h"
#include "UserDetails.h"
#include "win/winddiui.h"

struct IPrintCoreHelper;

namespace Kzpf {

class CDocEventDdm;
class CPrintDecoration;
class CSettingsSession;
class CDeviceDescription_PlugIn_bin;
class CRenderSendData;

// The mutexes a program holds while it creates a DC for the interface.
inline constexpr const char* kDdmMutexPscript = "Local\\Mutex for DDM IF";
inline constexpr const char* kDdmMutexUnidrv = "Local\\Mutex for UniDrv DDM IF";

// The host kinds: which core driver the plug-in runs under.
inline constexpr int kDocEventHostPscript = 1;
inline constexpr int kDocEventHostUnidrv = 3;
inline constexpr int kDocEventHostNone = 5;  // answers nothing

// DOCUMENTEVENT_QUERYFILTER for a host: the events 1, 4, 5, 10, 13 and 14,
// 6 under Pscript, 7 and 8 under Unidrv, and 11 while the mutex of the host
// exists (probed, never held), in ascending order. False when the filter
// has no room for them; cElementsNeeded says how many.
bool QueryDocumentEventFilter(bool postScript, DOCEVENT_FILTER* filter);

// A fax tool's one-time file: a regular "DFax<letters, digits, _ or ->.tmp"
// directly inside `folder`, owned by the calling user.
bool IsFaxOneTimeFileName(const std::u16string& name);
bool IsFaxOneTimeFile(const std::u16string& path, const std::u16string& folder);

// Whether the machine has the server feature `id` (WMI's Win32_ServerFeature
// of ROOT\CIMV2): S_OK with the answer, or the failure of COM or the query.
HRESULT QueryServerFeature(DWORD id, bool* present);

// The printer is shared and on another machine (PRINTER_ATTRIBUTE_SHARED and
// PRINTER_ATTRIBUTE_NETWORK): its server renders its jobs later, and keeps
// what a job leaves for later pages (a form job's form file) to itself.
bool IsSharedNetworkPrinter(HANDLE printer);

// The print state of a handler's job (what the renderer said of it).
enum class PrintState : BYTE { kNone = 0, kAnnounced = 1, kRenderedNow = 2, kRenderedLater = 3 };

class CDocEvent {
 public:
  explicit CDocEvent(HANDLE printer, int hostKind = kDocEventHostUnidrv);
  CDocEvent(const CDocEvent&) = delete;
  CDocEvent& operator=(const CDocEvent&) = delete;
  // Releases and frees the device-data interface object.
  virtual ~CDocEvent();

  // One event of the DC: its result (1, 0 or -1).
  int HandleEvent(int event, HDC hdc, ULONG inBytes, PVOID in, ULONG outBytes, PVOID out,
                  IPrintCoreHelper* coreHelper);

  // DOCUMENTEVENT_ESCAPE with the core driver's helper of this event: 1 when
  // the escape was handled, else 0.
  int OnEscape(IPrintCoreHelper* coreHelper, const DOCEVENT_ESCAPE* escape, bool postScript);

  CDocEventDdm* Ddm() const { return ddm_.get(); }
  HANDLE Printer() const { return printer_; }
  PrintState State() const { return printState_; }
  DWORD JobId() const { return jobId_; }
  const JobAttributeTable& JobAttributes() const { return table_; }
  // The cover sheet the fax dialog filled for the current document.
  const FaxJobBlock& FaxJob() const { return faxJob_; }
  // The DEVMODE copy (null before one arrived) and the plug-ins' block in it.
  const DEVMODEW* Devmode() const {
    return devmode_.empty() ? nullptr : reinterpret_cast<const DEVMODEW*>(devmode_.data());
  }
  const void* PrivateBlock() const { return private_; }
  // The copy replaced by `devmode` (dmSize + dmDriverExtra bytes of it, which
  // the caller holds `held` of): with `keepPrivate`, and a copy of the same
  // driver-extra size before it, the old private settings stay over the new
  // ones. The private block is looked for again in the new copy whatever the
  // flag (its three sizes checked). The size taken, 0 when refused.
  DWORD UpdateDevmodeCopy(const DEVMODEW* devmode, DWORD held, bool keepPrivate);

 protected:
  virtual int OnCreateDCPre(ULONG inBytes, PVOID in);
  virtual int OnResetDCPost();
  virtual int OnStartDoc();
  virtual int OnStartDocPost(ULONG inBytes, PVOID in);
  virtual int OnStartPage();
  virtual int OnEndPage();
  virtual int OnEndDoc();

 private:
  // The settings over the DEVMODE copy, wired again after it changed;
  // 1, or -1 when the manager refuses its parts.
  int SetupDeviceModel();
  // The DEVMODE the renderer holds for the DC (DPE_QUERY 3 or 4).
  void RefreshDevmode(bool keepPrivate);
  // An escape on the DC of the latest event: the renderer's answer.
  int Escape(DWORD code, const void* in, DWORD inBytes, void* out = nullptr, DWORD outBytes = 0);
  int Query(DWORD selector, void* out = nullptr, DWORD outBytes = 0);
  bool ReadText(const char* feature, std::string* value);
  bool Is(const char* feature, const char* value);
  // The feature's text passes the description's character rules for it.
  bool IsFeatureTextValid(const char* feature);
  // The DEVMODE is a helper job's (DocEventCreateJobType not 0).
  bool IsHelperJob();

  // Print-time decisions: the job type into entry 17, then the checks.
  void StoreJobType();
  int PromptJobAttributes();
  int CheckJobSettings();
  // A fax job's destinations (and cover sheet): 1, or -1 when the user
  // cancelled or the fax library could not be asked.
  int PromptFax(HWND owner);
  bool ReadFaxOneTimeFile();
  bool PromptFaxDestinations(HWND owner, bool* cancelled);
  void AddFaxCoverSheetItem(CRenderSendData& builder);
  bool FinishJobAttributes(DWORD jobId);
  // A form job that a shared network printer renders later: its form file
  // would be kept on the server. CheckFormJob asks (messages 44 and 104)
  // and switches the file off; false refuses the job.
  bool IsFormJobOnSharedPrinter();
  bool CheckFormJob();
  // Entry 11 (where the job comes out, as the document monitor shows it)
  // and, for a printer with mailboxes, entry 25 from the user's default.
  void SetOutputDestinationText();
  void ReadPrinterOutputMethod();
  // The manual-duplex prompt program of "*MDupPopupEXE:": 1 started, 255
  // when no program path could be formed.
  BYTE LaunchManualDuplexPrompt();
  // Accounting at print time: the user details of "UseTool" and "Standard"
  // (1, or -1 with ERROR_PRINT_CANCELLED where the user cancelled), the
  // check of the stored account values, the entered details into the
  // accounting record (before and after collecting), and the accounting
  // web page.
  int PromptAccounting();
  int CheckAccountSettings();
  void MarkUserDetailsEntered();
  void StoreUserDetails();
  bool OpenAccountingWebPage();
  // The job attribute block and the device settings to the renderer: 1, or
  // -1 when a protected job's data did not reach it.
  int SendRenderData();
  // The stream to the renderer: by DPE_RENDER_DATA, or, for a job rendered
  // later from the print bridge, in the job-information file or by a helper
  // job. True when one of them took it.
  bool DeliverRenderData(uint32_t size, const BYTE* blob);
  // The handler runs in the print system's 32-bit application bridge.
  bool IsEmfDespoolCase();
  bool CanUseJobInfoFile();
  bool WriteJobInfoFile(uint32_t size, const BYTE* blob);
  bool CollectDeviceSettings(std::vector<BYTE>* list);
  // The Unidrv host's page decoration (watermark, header and footer),
  // made with the first document.
  CPrintDecoration& Decoration();
  // The decoration's strings of the driver's string library, per document.
  void LoadDecorationStrings();

  HANDLE printer_;
  int hostKind_;
  HDC hdc_ = nullptr;
  IPrintCoreHelper* coreHelper_ = nullptr;
  std::vector<BYTE> devmode_;
  void* private_ = nullptr;  // inside devmode_
  CDeviceDescription_PlugIn_bin* description_ = nullptr;
  std::unique_ptr<CSettingsSession> session_;
  bool sessionWired_ = false;
  bool jobStarted_ = false;
  bool rendererQueried_ = false;
  bool resetPending_ = false;
  bool jobTypeFixed_ = false;
  bool stateQueried_ = false;
  int emfDespoolCase_ = 0;  // 0 not asked yet, 1 no, 2 yes
  PrintState printState_ = PrintState::kNone;
  DWORD jobId_ = 0;
  JobAttributeTable table_;
  FaxJobBlock faxJob_;
  UserDetails userDetails_{};
  bool userDetailsEntered_ = false;
  std::unique_ptr<CDocEventDdm> ddm_;
  std::unique_ptr<CPrintDecoration> decoration_;
};

}  // namespace Kzpf
