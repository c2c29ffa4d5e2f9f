// The installer dialog library's exports, its application object and its
// module-wide state. The modal pages run in the caller's thread; the two
// modeless ones (progress, remote PC) each in a thread of their own, which
// the exports talk to by messages. Every export runs behind the entry guard.
#include <cstdlib>

#include "Dialogs.h"
#include "Software.h"
#include "UXMessageBox.h"
#include "akthread.h"
#include "qvplat/guard.h"
#include "win/commctrl.h"
#include "win/ini.h"

namespace qvdlg {

// ---- The settings INI

int ReadWebPack(const CString& iniPath) {
  if (iniPath.IsEmpty()) return 0;
  WCHAR value[261] = {};
  ::GetPrivateProfileStringW(u"Setting", u"WebPack", u"", value, 260, iniPath);
  if (!value[0]) return 0;
  const CStringA narrow(value);
  return std::atoi(narrow.GetString()) > 0 ? 1 : 0;
}

CString SettingsIniPath() {
  WCHAR module[MAX_PATH + 1] = {};
  const DWORD n = ::GetModuleFileNameW(nullptr, module, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return CString();
  CString path(module);
  const int slash = path.ReverseFind(u'\\');
  return path.Left(slash + 1) + u"drvinstdll.ini";
}

// ---- The module's state

ModuleState& State() {
  static ModuleState state;
  return state;
}

void WipeRemotePassword() {
  ModuleState& state = State();
  std::lock_guard hold(state.cellLock);
  SecureZeroMemory(state.remoteCell.text[3], sizeof state.remoteCell.text[3]);
}

ModelessRun::ModelessRun() : ready(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

ModelessRun::~ModelessRun() {
  dialog.reset();
  for (auto& record : pending) SecureZeroMemory(record.get(), sizeof *record);
  if (thread) ::CloseHandle(thread);
  if (ready) ::CloseHandle(ready);
}

std::unique_ptr<RemotePCData> ModelessRun::TakePending(const RemotePCData* record) {
  std::lock_guard hold(pendingLock);
  for (auto it = pending.begin(); it != pending.end(); ++it)
    if (it->get() == record) {
      std::unique_ptr<RemotePCData> taken = std::move(*it);
      pending.erase(it);
      return taken;
    }
  return nullptr;
}

namespace {

class CInstdialogsApp : public CWinApp {
 public:
  BOOL InitInstance() override {
    CWinApp::InitInstance();
    State().webPack = ReadWebPack(SettingsIniPath());
    return TRUE;
  }
  int ExitInstance() override;
};

CInstdialogsApp theApp;

// The window of the current modeless dialog while it is up.
HWND CurrentWindow() {
  ModelessRun* run = State().current.load();
  HWND window = run ? run->window.load() : nullptr;
  return window && ::IsWindow(window) ? window : nullptr;
}

LRESULT SendToCurrent(UINT message, LPARAM lParam) {
  HWND window = CurrentWindow();
  return window ? ::SendMessageW(window, message, 0, lParam) : 0;
}

DWORD WINAPI RunModeless(LPVOID parameter) {
  auto* run = static_cast<ModelessRun*>(parameter);
  qvplat::GuardedVoid("instdialogs modeless page", [run] { run->dialog->DoModal(); });
  run->window = nullptr;
  // A page that could not be made still frees its starter.
  ::SetEvent(run->ready);
  return 0;
}

// Ends a run's page (and any question it shows) and waits for its thread.
void EndRun(ModelessRun* run) {
  if (!run || !run->thread) return;
  if (HWND window = run->window.load(); window && ::IsWindow(window)) ::SendMessageW(window, kCloseMessage, 0, 0);
  ::WaitForSingleObject(run->thread, INFINITE);
}

// Frees the runs whose threads have ended and that are not current.
void ReleaseEndedRuns() {
  ModuleState& state = State();
  std::lock_guard hold(state.runsLock);
  auto& runs = state.runs;
  for (auto it = runs.begin(); it != runs.end();) {
    ModelessRun* run = it->get();
    const bool ended = !run->thread || ::WaitForSingleObject(run->thread, 0) == WAIT_OBJECT_0;
    if (ended && state.current.load() != run) it = runs.erase(it);
    else ++it;
  }
}

template <class Page, class Record>
int StartModeless(const Record* record) {
  if (!record) return kPageException;
  ReleaseEndedRuns();
  ModuleState& state = State();
  state.status = kStatusNone;
  auto run = std::make_unique<ModelessRun>();
  if (!run->ready) return kPageException;
  run->dialog = std::make_unique<Page>(record, run.get());
  ModelessRun* raw = run.get();
  {
    std::lock_guard hold(state.runsLock);
    state.runs.push_back(std::move(run));
  }
  state.current = raw;
  raw->thread = ::CreateThread(nullptr, 0, &RunModeless, raw, 0, nullptr);
  if (!raw->thread) {
    state.current = nullptr;
    return kPageException;
  }
  // Back once the window is there (or its thread has ended), so that the
  // messages the package sends next reach it.
  const HANDLE waits[2] = {raw->ready, raw->thread};
  ::WaitForMultipleObjects(2, waits, FALSE, INFINITE);
  return raw->window.load() ? kPageForward : kPageException;
}

int CInstdialogsApp::ExitInstance() {
  ModuleState& state = State();
  state.current = nullptr;
  std::vector<std::unique_ptr<ModelessRun>> runs;
  {
    std::lock_guard hold(state.runsLock);
    runs.swap(state.runs);
  }
  for (auto& run : runs) EndRun(run.get());
  runs.clear();
  WipeRemotePassword();
  return CWinApp::ExitInstance();
}

template <class Fn>
int Guarded(const char* name, Fn fn) {
  return qvplat::Guarded(name, static_cast<int>(kPageException), fn);
}

}  // namespace
}  // namespace qvdlg

using namespace qvdlg;

QV_EXPORT BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_WIN95_CLASSES};
    ::InitCommonControlsEx(&controls);
  }
  return AfxDllMain(instance, reason);
}

// ---- Language and the plain message

QV_EXPORT int WINAPI drvinstSetIDLang(int language) {
  return Guarded("drvinstSetIDLang", [&] {
    UXStyle::UXFontState& fonts = UXStyle::UXGetFontState();
    // Added once per load of the library: the package sets the language
    // again for each part of the installation.
    if (fonts.fonts.empty()) UXStyle::UXLoadEmbeddedFonts(fonts);
    fonts.language = static_cast<LANGID>(language & 0xFFFF);
    return 0;
  });
}

QV_EXPORT int WINAPI drvinstShowMessage(const MessageBoxInfo* info) {
  return Guarded("drvinstShowMessage", [&] {
    if (info) ShowOneButtonBox(CString(), Slot(info->text[0]), Slot(info->text[1]));
    return 0;
  });
}

// ---- The modal pages

QV_EXPORT int WINAPI drvinstSoftwareDlg(const SoftwareDialogInfo* info, SoftwareSelectionInfo* result) {
  return Guarded("drvinstSoftwareDlg", [&] {
    if (!info) return static_cast<int>(kPageException);
    CSoftwareDlg page(info, State().webPack);
    return RunModalPage(page, [&] {
      if (!result) return;
      *result = page.Result();
      if (State().webPack) result->components[1] = 0;
    });
  });
}

QV_EXPORT int WINAPI drvinstSearchRetryDlg(const SearchRetryInfo* info, int32_t* out) {
  return Guarded("drvinstSearchRetryDlg", [&] {
    if (!info) return static_cast<int>(kPageException);
    CSearchRetryDlg page(info);
    return RunModalPage(page, [&] {
      if (out) *out = page.chosen;
    });
  });
}

QV_EXPORT int WINAPI drvinstSdFinish(const SdFinishInfo* info, int32_t* out) {
  return Guarded("drvinstSdFinish", [&] {
    if (!info) return static_cast<int>(kPageException);
    CSdFinishDlg page(info);
    return RunModalPage(page, [&] {
      if (out) *out = 1;
    });
  });
}

QV_EXPORT int WINAPI drvinstSdFinishRebootDlg(const SdFinishRebootInfo* info, int32_t* out) {
  return Guarded("drvinstSdFinishRebootDlg", [&] {
    if (!info) return static_cast<int>(kPageException);
    CSdFinishRebootDlg page(*info);
    return RunModalPage(page, [&] {
      if (out) *out = page.restartNow;
    });
  });
}

QV_EXPORT int WINAPI drvinstFinishPnPDlg(const FinishPnPInfo* info, void*) {
  return Guarded("drvinstFinishPnPDlg", [&] {
    if (!info) return static_cast<int>(kPageException);
    CFinishPnPDlg page(info);
    return RunModalPage(page, [] {});
  });
}

template <class Page, class Record>
static int RunChoicePage(const char* name, const Record* info, TwoAnswers* out) {
  return Guarded(name, [&] {
    if (!info) return static_cast<int>(kPageException);
    Page page(info);
    return RunModalPage(page, [&] {
      if (out) *out = page.answers;
    });
  });
}

QV_EXPORT int WINAPI drvinstPersonalOptionDlg(const PersonalOptionInfo* info, TwoAnswers* out) {
  return RunChoicePage<CPersonalOptionDlg>("drvinstPersonalOptionDlg", info, out);
}

QV_EXPORT int WINAPI drvinstNetworkOptionDlg(const NetworkOptionInfo* info, TwoAnswers* out) {
  return RunChoicePage<CNetworkOptionDlg>("drvinstNetworkOptionDlg", info, out);
}

QV_EXPORT int WINAPI drvinstLocalUpdateDlg(const LocalUpdateInfo* info, TwoAnswers* out) {
  return RunChoicePage<CLocalUpdateDlg>("drvinstLocalUpdateDlg", info, out);
}

QV_EXPORT int WINAPI drvinstPersonalUpdateDlg(const PersonalUpdateInfo* info, int32_t* out) {
  return Guarded("drvinstPersonalUpdateDlg", [&] {
    if (!info) return static_cast<int>(kPageException);
    CPersonalUpdateDlg page(info);
    return RunModalPage(page, [&] {
      if (out) *out = page.forward;
    });
  });
}

QV_EXPORT int WINAPI drvinstRemoteErrMsgDlg(const RemoteErrorInfo* info, TwoAnswers* out) {
  return Guarded("drvinstRemoteErrMsgDlg", [&] {
    if (!info) return static_cast<int>(kPageException);
    CRemoteErrMsgDlg page(info, nullptr);
    return RunModalPage(page, [&] {
      if (out) *out = page.answers;
    });
  });
}

QV_EXPORT void WINAPI showDialog4GuiTest() {
  qvplat::GuardedVoid("showDialog4GuiTest", [] {
    auto info = std::make_unique<SdFinishInfo>();
    *info = SdFinishInfo{};
    ToSlot(info->text[0], u"Quorvel Printer Easy Install");
    ToSlot(info->text[1], u"Ready to Print!");
    ToSlot(info->text[2], u"&Finish");
    ToSlot(info->text[3], u"Print Test Page");
    ToSlot(info->text[4], u"Your printer is successfully installed.");
    info->picture = 1;
    info->pictureVisible = 1;
    info->testPage = 0;
    CSdFinishDlg page(info.get());
    page.DoModal();
  });
}

// ---- The modeless pages

QV_EXPORT int WINAPI drvinstEnableProgressDlg(const ProgressDialogInfo* info) {
  return Guarded("drvinstEnableProgressDlg", [&] { return StartModeless<CProgressDlg>(info); });
}

QV_EXPORT int WINAPI drvinstRemotePCDlg(const RemotePCDialogInfo* info, int) {
  return Guarded("drvinstRemotePCDlg", [&] { return StartModeless<CRemotePCDlg>(info); });
}

QV_EXPORT int WINAPI drvinstDisableProgressDlg() {
  return Guarded("drvinstDisableProgressDlg", [] {
    // Either page closes and its thread is waited for.
    ModelessRun* run = State().current.exchange(nullptr);
    EndRun(run);
    ReleaseEndedRuns();
    return 0;
  });
}

QV_EXPORT int WINAPI drvinstProgressGetStatus() { return State().status.load(); }

QV_EXPORT int WINAPI drvinstRemotePCDlg_Status() { return State().status.load(); }

QV_EXPORT void WINAPI drvinstRemotePCDlg_RefreshStatus() { State().status = kStatusNone; }

QV_EXPORT int WINAPI drvinstProgressSetPosition(const int32_t* position) {
  return Guarded("drvinstProgressSetPosition", [&] {
    if (!position) return 0;
    ModuleState& state = State();
    state.position = *position;
    if (HWND window = CurrentWindow())
      ::PostMessageW(window, kSetPosition, 0, reinterpret_cast<LPARAM>(&state.position));
    return 0;
  });
}

QV_EXPORT int WINAPI drvinstProgressHideDlg() {
  return Guarded("drvinstProgressHideDlg", [] { return static_cast<int>(SendToCurrent(kHide, 0)); });
}

QV_EXPORT int WINAPI drvinstProgressShowDlg() {
  return Guarded("drvinstProgressShowDlg", [] { return static_cast<int>(SendToCurrent(kShow, 0)); });
}

QV_EXPORT int WINAPI drvinstSetTitleProgressDlg(const char16_t* text) {
  return Guarded("drvinstSetTitleProgressDlg", [&] {
    return static_cast<int>(SendToCurrent(kSetFlowText, reinterpret_cast<LPARAM>(text)));
  });
}

QV_EXPORT int WINAPI drvinstShowMsgProgressDlg(const ProgressMessageInfo* info) {
  return Guarded("drvinstShowMsgProgressDlg", [&] {
    return static_cast<int>(SendToCurrent(kShowMessage, reinterpret_cast<LPARAM>(info)));
  });
}

QV_EXPORT int WINAPI drvinstShowDlgErrProgressDlg(const RemoteErrorInfo* info) {
  return Guarded("drvinstShowDlgErrProgressDlg", [&] {
    return static_cast<int>(SendToCurrent(kShowError, reinterpret_cast<LPARAM>(info)));
  });
}

QV_EXPORT int WINAPI drvinstRemoteRebootDlg(const RemoteRebootInfo* info) {
  return Guarded("drvinstRemoteRebootDlg", [&] {
    return static_cast<int>(SendToCurrent(kShowReboot, reinterpret_cast<LPARAM>(info)));
  });
}

QV_EXPORT int WINAPI drvinstRemoteErrMsgDlg_GetData(TwoAnswers* out) {
  return Guarded("drvinstRemoteErrMsgDlg_GetData", [&] {
    ModuleState& state = State();
    std::lock_guard hold(state.cellLock);
    if (out) *out = state.errorCell;
    return static_cast<int>(state.errorCell.second);
  });
}

QV_EXPORT int WINAPI drvinstRemoteRebootDlg_GetData(TwoAnswers* out) {
  return Guarded("drvinstRemoteRebootDlg_GetData", [&] {
    ModuleState& state = State();
    std::lock_guard hold(state.cellLock);
    if (out) *out = state.rebootCell;
    return static_cast<int>(state.rebootCell.second);
  });
}

QV_EXPORT int WINAPI drvinstRemotePC_SendData(const RemotePCData* data) {
  return Guarded("drvinstRemotePC_SendData", [&] {
    ModelessRun* run = State().current.load();
    HWND window = CurrentWindow();
    if (!data || !run || !window) return 0;
    // The page reads its own copy when it takes the message: the caller's
    // record may change or go as soon as this returns.
    auto copy = std::make_unique<RemotePCData>(*data);
    const RemotePCData* posted = copy.get();
    {
      std::lock_guard hold(run->pendingLock);
      run->pending.push_back(std::move(copy));
    }
    if (!::PostMessageW(window, data->action == 0 ? kAddRemotePc : kSetRemotePc, 0,
                        reinterpret_cast<LPARAM>(posted))) {
      std::unique_ptr<RemotePCData> taken = run->TakePending(posted);
      if (taken) SecureZeroMemory(taken.get(), sizeof *taken);
    }
    return 0;
  });
}

QV_EXPORT int WINAPI drvinstRemotePC_GetData(RemotePCData* out) {
  return Guarded("drvinstRemotePC_GetData", [&] {
    ModuleState& state = State();
    std::lock_guard hold(state.cellLock);
    if (out) {
      *out = state.remoteCell;
      for (auto& slot : out->text) slot[259] = 0;
    }
    // The password is handed over once.
    SecureZeroMemory(state.remoteCell.text[3], sizeof state.remoteCell.text[3]);
    return 0;
  });
}

QV_EXPORT int WINAPI drvinstRemoteDlgShowMessage(const RemoteMessageInfo* info) {
  return Guarded("drvinstRemoteDlgShowMessage", [&] {
    return static_cast<int>(SendToCurrent(kRemoteMessage, reinterpret_cast<LPARAM>(info)));
  });
}
