// The library's 30 exports, its application object and the module-wide
// state: the user-interface thread, the wait mode, the two record vectors,
// the installed-printer watcher, the fonts of ChangeFontSize and the
// caller-window hook. Every export runs behind the entry guard.
#include <cstring>
#include <map>
#include <mutex>

#include "Discovery.h"
#include "OsInfo.h"
#include "PnpDevices.h"
#include "Settings.h"
#include "qvplat/guard.h"
#include "qvplat/text.h"

namespace qvdui {
namespace {

// Work the exports hand to the user-interface thread; a message names it by
// a token, so nothing from outside can make that thread call an address.
struct HookRecord {
  // Null when UIHook was given no window: the record then exists but there is nothing to restore,
  // so the code that unhooks tests this field first.
  HWND window = nullptr;
  // The window's own procedure. HookProc passes on what it does not answer itself, and unhooking
  // puts this one back.
  WNDPROC previous = nullptr;
  // A stock brush, so it is shared with the system and not deleted with the record.
  HBRUSH white = nullptr;
};

// Declared ahead because ExitInstance compares a window's present procedure with this address.
LRESULT CALLBACK HookProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

class CDiscoveryApp : public CWinApp {
 public:
  // The body runs before the members are destroyed, so the queue records are still there to be
  // wiped.
  ~CDiscoveryApp() override { WipeVectors(); }
  // Loaded: nothing runs yet; InitDiscoveryDlg makes the thread.
  BOOL InitInstance() override { return TRUE; }
  // Stops the watcher first, then sees the thread out, and only after that wipes the records and
  // lets go of the hook.
  int ExitInstance() override {
    watcher.Stop();
    if (thread && thread->m_hThread) {
      // A thread still running at unload is asked to end and waited for.
      if (::WaitForSingleObject(thread->m_hThread, 0) == WAIT_TIMEOUT) {
        ::PostThreadMessageW(thread->m_nThreadID, kThreadEnd, 0, 0);
        ::WaitForSingleObject(thread->m_hThread, qvdisc::Paced(10000));
      }
    }
    WipeVectors();
    // A window still hooked gets its own procedure back: ours leaves with
    // the library, and its next message would run code no longer there.
    if (hook && hook->window && ::IsWindow(hook->window) &&
        ::GetWindowLongPtrW(hook->window, GWLP_WNDPROC) == reinterpret_cast<LONG_PTR>(&HookProc))
      ::SetWindowLongPtrW(hook->window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(hook->previous));
    hook.reset();
    return 0;
  }
  // Overwrites the two password fields of each queue record and leaves the rest, and the vector's
  // size, as they are. SecureZeroMemory is used because a plain memset on memory about to be
  // released may be optimised away.
  void WipeVectors() {
    for (LogicalPrinterInfo& q : queues) {
      SecureZeroMemory(q.colourPassword, sizeof q.colourPassword);
      SecureZeroMemory(q.complementedPassword, sizeof q.complementedPassword);
    }
  }

  // Set once by InitDiscoveryDlg and not cleared when the thread ends, so non-null means "was
  // started", not "is running". LiveThread makes the second test.
  CDiscovery* thread = nullptr;
  // The `kind` last given to SetDiscoveryDlg. The value 2 keeps WaitForResult from running the
  // watcher.
  int waitMode = 0;
  // The library's own copies of the model's lists. They must outlive the export that fills them,
  // since the caller goes on reading them through the two RecordVectors below.
  std::vector<DiscoveredPrinterInfo> found;
  std::vector<LogicalPrinterInfo> queues;
  // The pointers in these two lead into `found` and `queues`. Changing either of those without
  // going through CopyInto would leave them pointing at old storage.
  qvinst::RecordVector foundVector{};
  qvinst::RecordVector queueVector{};
  qvdisc::CPrinterWatcher watcher;
  // WM_SETFONT does not hand a font over to the control, so the fonts are kept here for as long as
  // the controls may draw with them.
  CFont bigFont, boldFont;
  std::unique_ptr<HookRecord> hook;
  // Guards `runs` and `nextRun`. It is held for the look-up alone and not while the work runs.
  std::mutex runLock;
  // Each pointer leads to a function object in a waiting RunOnThread call, so an entry is good
  // just until that call returns.
  std::map<WPARAM, std::function<void()>*> runs;
  WPARAM nextRun = 1;
};

CDiscoveryApp theApp;

// The thread while it runs and has its main dialog; null once it has ended.
CDiscovery* LiveThread() {
  // The tests go from cheap to costly, and m_ready is read before m_dialog because the dialog may
  // be used only once that flag is set. The exit code then rules out a thread that has ended but
  // whose object is still kept.
  CDiscovery* t = theApp.thread;
  if (!t || !t->m_ready || !t->m_dialog || !t->m_hThread) return nullptr;
  DWORD code = 0;
  if (!::GetExitCodeThread(t->m_hThread, &code) || code != STILL_ACTIVE) return nullptr;
  return t;
}

CDiscoveryDialog* LiveDialog() {
  CDiscovery* t = LiveThread();
  return t ? t->m_dialog : nullptr;
}

// Runs `work` on the user-interface thread and waits for it.
void RunOnThread(CDiscovery* thread, std::function<void()> work) {
  // Without a frame window there is nobody to send to. The work is then dropped and the caller is
  // not told.
  if (!thread || !thread->m_frame || !thread->m_frame->m_hWnd) return;
  WPARAM token = 0;
  {
    // The lock ends with this block, before the message is sent. RunQueuedWork takes the same lock
    // on the other thread, so holding it across SendMessageW would leave both threads waiting for
    // each other.
    std::lock_guard hold(theApp.runLock);
    token = theApp.nextRun++;
    // The address of the parameter is enough, because SendMessageW returns only after the frame
    // has dealt with the message.
    theApp.runs[token] = &work;
  }
  ::SendMessageW(thread->m_frame->m_hWnd, kRunOnThread, token, 0);
  std::lock_guard hold(theApp.runLock);
  theApp.runs.erase(token);
}

template <class Record>
void CopyInto(const std::vector<Record>& from, std::vector<Record>* storage, qvinst::RecordVector* vector) {
  // This may move the storage, so pointers handed out by an earlier copy are no longer good
  // afterwards.
  storage->assign(from.begin(), from.end());
  // A vector that never held anything gives three null pointers. One emptied after use may keep
  // its capacity, and then first equals last without being null.
  if (storage->capacity() == 0) {
    *vector = {};
    return;
  }
  // The three pointers mark the start, the end of the records and the end of the storage. Two
  // records in storage for three give data, data + 2 and data + 3.
  vector->first = storage->data();
  vector->last = storage->data() + storage->size();
  vector->capacityEnd = storage->data() + storage->capacity();
}

LRESULT CALLBACK HookProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  HookRecord* hook = theApp.hook.get();
  if (!hook) return 0;
  // The brush returned for a colour message is what the system paints the background with, so the
  // dialog turns white without any drawing here.
  if (message == WM_CTLCOLORDLG) return reinterpret_cast<LRESULT>(hook->white);
  if (message == WM_CTLCOLORSTATIC) {
    HDC dc = reinterpret_cast<HDC>(wParam);
    // Control 50, the one ChangeFontSize enlarges threefold, gets grey text on no background of
    // its own. The null brush leaves what lies behind it in view; the other static controls get
    // black on white.
    if (::GetDlgCtrlID(reinterpret_cast<HWND>(lParam)) == 50) {
      ::SetTextColor(dc, 0x909090);
      ::SetBkMode(dc, TRANSPARENT);
      return reinterpret_cast<LRESULT>(::GetStockObject(NULL_BRUSH));
    }
    ::SetTextColor(dc, RGB(0, 0, 0));
    ::SetBkColor(dc, RGB(255, 255, 255));
    return reinterpret_cast<LRESULT>(hook->white);
  }
  // The previous procedure has to be called through CallWindowProcW, since the value may be a
  // handle and not a plain function address.
  return ::CallWindowProcW(hook->previous, hwnd, message, wParam, lParam);
}

// Blocks the caller until the thread leaves a result or ends, looking about once per paced second.
// InitDiscoveryDlg and WaitDiscoveryDlg both return what this finds.
int WaitForResult() {
  CDiscovery* t = theApp.thread;
  if (!t || !t->m_hThread) return kResultEnded;
  const int code = qvdisc::GetOsCode();
  const bool watch = theApp.waitMode != 2 && code != 1 && code != 12;
  // The watcher runs only while a caller waits here, and is stopped again on the way out.
  if (watch) theApp.watcher.Start(t->m_infoAnsi);
  int result = 0;
  for (;;) {
    // The exit code is read before the result on purpose. A result left just before the thread
    // ended is thus still returned, and kResultEnded comes only when none is left.
    DWORD exit = 0;
    if (!::GetExitCodeThread(t->m_hThread, &exit)) {
      result = kResultEnded;
      break;
    }
    if (watch && exit == STILL_ACTIVE && t->m_ready) {
      CDiscoveryDialog* dialog = t->m_dialog;
      const int page = dialog ? dialog->CurrentPage() : -1;
      // The page test comes first, so on the other pages a change is not taken here and can still
      // be seen once the list or USB page is back.
      if ((page == kPageList || page == kPageUsb) && theApp.watcher.TakeChange() > 0)
        dialog->SendToPage(kPageSelectOrPnp, 0, 0);
    }
    // The exchange takes the result and clears it in one step, so one button press is reported
    // once. Zero means that nothing has happened yet.
    if ((result = t->m_result.exchange(0)) != 0) break;
    qvdisc::PacedSleep(1000);
    if (exit != STILL_ACTIVE) {
      result = kResultEnded;
      break;
    }
  }
  if (watch) theApp.watcher.Stop();
  return result;
}

// Runs `work` on a worker thread and waits for it: up to `limitSeconds`
// polling once a second, and then until it ends (a search always ends; it
// is never left running behind the caller).
void RunWorker(const std::function<void()>& work, int limitSeconds) {
  std::atomic<bool> done{false};
  std::thread worker([&] {
    work();
    done = true;
  });
  // Ends early once the work is done; the flag is atomic because the worker sets it from its own
  // thread.
  for (int i = 0; i < limitSeconds && !done; ++i) qvdisc::PacedSleep(1000);
  // The join is needed in either case: destroying a std::thread that is still joinable ends the
  // process, and the worker uses `work` and `done` by reference.
  worker.join();
}

// Building a std::string from a null pointer is undefined, so a null argument is read as empty
// text.
std::string Text(const char* text) { return text ? std::string(text) : std::string(); }

}  // namespace

// The frame's side of RunOnThread.
LRESULT RunQueuedWork(WPARAM token) {
  std::function<void()>* work = nullptr;
  {
    // Only the look-up is locked. The work itself runs unlocked, so it may queue further work
    // without blocking on this mutex.
    std::lock_guard hold(theApp.runLock);
    auto it = theApp.runs.find(token);
    // A token not in the map is ignored, which is what makes a message from elsewhere harmless to
    // this thread.
    if (it == theApp.runs.end()) return 0;
    work = it->second;
  }
  (*work)();
  return 1;
}

}  // namespace qvdui

using namespace qvdui;

QV_EXPORT BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  // Done before AfxDllMain, so the module for the texts is known by the time the application
  // object starts.
  if (reason == DLL_PROCESS_ATTACH) qvdisc::SetTextModule(instance);
  return AfxDllMain(instance, reason);
}

// ---- Life cycle

QV_EXPORT int WINAPI InitDiscoveryDlg(int language) {
  return qvplat::Guarded("InitDiscoveryDlg", static_cast<int>(kResultEnded), [&]() -> int {
    // The pointer stays set after the thread has ended, so a second call fails even then.
    if (theApp.thread) return kResultEnded;  // once per load
    // Created suspended so that the fields below are set before InitInstance can read them.
    // Resuming earlier would race with it.
    auto* thread = static_cast<CDiscovery*>(
        AfxBeginThread(RUNTIME_CLASS(CDiscovery), THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED));
    if (!thread) return kResultEnded;
    thread->m_bAutoDelete = FALSE;  // the library reads its exit code and frees it
    theApp.thread = thread;
    // A language identifier is the low 16 bits: 0x10409 gives 0x0409.
    thread->m_language = static_cast<LANGID>(language & 0xFFFF);
    thread->ResumeThread();
    return WaitForResult();
  });
}

QV_EXPORT int WINAPI WaitDiscoveryDlg() {
  return qvplat::Guarded("WaitDiscoveryDlg", static_cast<int>(kResultEnded), [] { return WaitForResult(); });
}

QV_EXPORT int WINAPI ExitDiscoveryDlg() {
  // Returns 1 once the thread's exit code could be read, even if the thread is still running after
  // the last poll, and 0 when there was no thread or the code could not be read.
  return qvplat::Guarded("ExitDiscoveryDlg", 0, [] {
    CDiscovery* t = theApp.thread;
    if (!t || !t->m_hThread) return 0;
    ::PostThreadMessageW(t->m_nThreadID, kThreadEnd, 0, 0);
    int read = 0;
    for (int i = 0; i < 10; ++i) {
      DWORD code = 0;
      if (!::GetExitCodeThread(t->m_hThread, &code)) return 0;
      read = 1;
      if (code != STILL_ACTIVE) break;
      qvdisc::PacedSleep(1000);
    }
    // A thread still running after its ten polls is left to end on its
    // own, so a hung one cannot hang the package; the library stays loaded
    // for it (pinned), so the package's unload cannot take the code it runs.
    if (::WaitForSingleObject(t->m_hThread, 0) == WAIT_TIMEOUT) {
      // The address of this very function tells the system which module to pin.
      HMODULE self = nullptr;
      ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                           reinterpret_cast<LPCWSTR>(&ExitDiscoveryDlg), &self);
    }
    return read;
  });
}

QV_EXPORT void WINAPI ShowDiscoveryDlg(int show) {
  qvplat::GuardedVoid("ShowDiscoveryDlg", [&] {
    CDiscovery* t = LiveThread();
    if (!t) return;
    // Window calls are made on the thread that owns the windows. The frame is minimised and not
    // restored when showing, as the dialog is the window the user works with.
    RunOnThread(t, [t, show] {
      t->m_frame->ActivateFrame(show ? SW_MINIMIZE : SW_HIDE);
      if (show) {
        t->m_dialog->ShowWindow(SW_SHOW);
        t->m_dialog->SetForegroundWindow();
        t->m_dialog->RefreshPage();
      } else {
        t->m_dialog->ShowWindow(SW_HIDE);
      }
    });
  });
}

QV_EXPORT void WINAPI SuspendDiscoveryDlg() {
  qvplat::GuardedVoid("SuspendDiscoveryDlg", [] {
    CDiscovery* t = LiveThread();
    if (!t) return;
    // Disables the dialog; ResumeDiscoveryDlg must follow before it takes input again.
    RunOnThread(t, [t] {
      t->m_frame->ActivateFrame(SW_HIDE);
      t->m_dialog->EnableWindow(FALSE);
    });
  });
}

QV_EXPORT void WINAPI ResumeDiscoveryDlg() {
  qvplat::GuardedVoid("ResumeDiscoveryDlg", [] {
    CDiscovery* t = LiveThread();
    if (!t) return;
    // The dialog is enabled again here, and the page refresh is then posted, so this export
    // returns without waiting for the refresh.
    RunOnThread(t, [t] {
      t->m_frame->ActivateFrame(SW_MINIMIZE);
      t->m_dialog->SetForegroundWindow();
      t->m_dialog->EnableWindow(TRUE);
    });
    ::PostThreadMessageW(t->m_nThreadID, kThreadRefreshPage, 0, 0);
  });
}

// ---- Set-up of the dialogs

QV_EXPORT int WINAPI SetSupportDirectory(const char* directory) {
  return qvplat::Guarded("SetSupportDirectory", 0, [&] {
    CDiscoveryDialog* d = LiveDialog();
    if (!d) return 0;
    const std::string text = Text(directory);
    qvdisc::SetField(d->m_supportDirectory, text);
    // Read back from the fixed buffer and not from `text`, so that the buffer, the wide copy and
    // the model agree on the same directory.
    d->m_supportDir = CString(qvplat::FromAnsi(qvdisc::Field(d->m_supportDirectory)).c_str());
    d->Model().SetBaseDirectory(qvdisc::Field(d->m_supportDirectory));
    return 1;
  });
}

QV_EXPORT void WINAPI SetDiscoveryDlgInfo(const char* iniPath) {
  qvplat::GuardedVoid("SetDiscoveryDlgInfo", [&] {
    CDiscovery* t = LiveThread();
    if (!t) return;
    // WaitForResult hands this path to the watcher when it next starts, so a change made here does
    // not reach a wait already under way.
    t->m_infoAnsi = Text(iniPath);
    t->m_info = CString(qvplat::FromAnsi(t->m_infoAnsi).c_str());
    t->m_dialog->Model().LoadModelSettings(t->m_infoAnsi);
  });
}

QV_EXPORT int WINAPI SetVendorPrinterName(const char* printerName) {
  return qvplat::Guarded("SetVendorPrinterName", 0, [&] {
    CDiscoveryDialog* d = LiveDialog();
    // The queue list is rebuilt only after the printer was added. How many queues the rebuild
    // gives does not affect the return value.
    if (!d || !d->Model().AddVendorPrinter(Text(printerName))) return 0;
    d->Model().BuildQueueList(7, 0, 1, true, true);
    return 1;
  });
}

QV_EXPORT void WINAPI SetConnectNetwork(int flag) {
  qvplat::GuardedVoid("SetConnectNetwork", [&] {
    if (CDiscoveryDialog* d = LiveDialog()) d->m_connectNetwork = flag;
  });
}

QV_EXPORT void WINAPI SetDiscoveryDlg(int startPage, int kind, int backAllowed, int launcher) {
  qvplat::GuardedVoid("SetDiscoveryDlg", [&] {
    // Stored before the thread is looked for, so the mode counts for later waits even if there is
    // no live dialog.
    theApp.waitMode = kind;
    CDiscovery* t = LiveThread();
    if (!t) return;
    CDiscoveryDialog* d = t->m_dialog;
    d->m_startPage = startPage;
    d->m_kind = kind;
    d->m_backAllowed = backAllowed;
    d->m_launcher = launcher;
    static constexpr int kFlags[] = {0, 0x15, 0x05, 0x02, 0x26};
    // The kind is the index into the table: 1 gives 0x15 and 4 gives 0x26, while 0, 5 or a
    // negative kind gives no flags and never reaches the table.
    d->m_searchFlags = kind >= 1 && kind <= 4 ? kFlags[kind] : 0;
    // The page history is reset before the switch, so that the start page is entered afresh.
    RunOnThread(t, [d, startPage] {
      d->ResetPages();
      d->SwitchTo(startPage);
    });
  });
}

QV_EXPORT int WINAPI SetDialogBitmap(HWND control, const char* bitmapFile) {
  return qvplat::Guarded("SetDialogBitmap", 0, [&] {
    const std::u16string path = qvplat::FromAnsi(Text(bitmapFile));
    // With both sizes zero and no default-size flag, the bitmap keeps the size it has in the file.
    auto bitmap = static_cast<HBITMAP>(::LoadImageW(nullptr, path.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE));
    if (!bitmap) return 0;
    ::SendMessageW(control, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap));
    return 1;
  });
}

QV_EXPORT void WINAPI ChangeFontSize(HWND dialog) {
  qvplat::GuardedVoid("ChangeFontSize", [&] {
    // Builds on the font the control has now: a height of -11 taken three times becomes -33, the
    // sign being kept because it tells how the height is measured. A control the dialog lacks is
    // skipped.
    auto scaled = [dialog](int id, int times, int weight, CFont* out) {
      HWND control = ::GetDlgItem(dialog, id);
      if (!control) return;
      LOGFONTW lf{};
      // A control still using the system font answers null, and the default GUI font then serves
      // as the base.
      HFONT current = reinterpret_cast<HFONT>(::SendMessageW(control, WM_GETFONT, 0, 0));
      ::GetObjectW(current ? static_cast<HGDIOBJ>(current) : ::GetStockObject(DEFAULT_GUI_FONT), sizeof lf, &lf);
      lf.lfHeight *= times;
      // Zero lets the system choose a width to suit the new height; the old width would squeeze
      // the letters.
      lf.lfWidth = 0;
      lf.lfWeight = weight;
      lstrcpynW(lf.lfFaceName, u"Tahoma", LF_FACESIZE);
      out->DeleteObject();
      if (out->CreateFontIndirect(&lf)) ::SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(out->m_hObject), TRUE);
    };
    scaled(50, 3, FW_NORMAL, &theApp.bigFont);
    scaled(2000, 2, FW_BOLD, &theApp.boldFont);
  });
}

QV_EXPORT int WINAPI UIUnhook() {
  return qvplat::Guarded("UIUnhook", 1, [] {
    if (HookRecord* hook = theApp.hook.get()) {
      if (hook->window && ::IsWindow(hook->window))
        ::SetWindowLongPtrW(hook->window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(hook->previous));
      // The record goes last. Until the old procedure is back, HookProc needs it to pass messages
      // on.
      theApp.hook.reset();
    }
    return 1;
  });
}

QV_EXPORT int WINAPI UIHook(HWND window) {
  return qvplat::Guarded("UIHook", 0, [&] {
    // There is one record for the whole library, so an earlier window gets its procedure back
    // before the record is replaced.
    if (theApp.hook) UIUnhook();
    // Made before the window is changed, because HookProc can be called from then on and answers 0
    // without a record.
    theApp.hook = std::make_unique<HookRecord>();
    theApp.hook->white = static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH));
    if (!window) return 0;
    theApp.hook->window = window;
    theApp.hook->previous =
        reinterpret_cast<WNDPROC>(::SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&HookProc)));
    return theApp.hook->previous ? 1 : 0;
  });
}

// ---- Use of the dialogs and results

QV_EXPORT void WINAPI SearchDiscoveryDlg() {
  qvplat::GuardedVoid("SearchDiscoveryDlg", [] {
    // The search belongs to the list page; on another page the call does nothing.
    CDiscoveryDialog* d = LiveDialog();
    if (d && d->CurrentPage() == kPageList) d->SendToPage(kPageSearch, 0, 0);
  });
}

QV_EXPORT int WINAPI GetDiscoveryPrinterInfo(int* found, int* queues) {
  return qvplat::Guarded("GetDiscoveryPrinterInfo", 0, [&] {
    CDiscoveryDialog* d = LiveDialog();
    if (!d) return 0;
    // The old passwords are wiped before the copy, since the assignment may release their storage
    // with the contents still in it.
    theApp.WipeVectors();
    CopyInto(d->Model().FoundList(), &theApp.found, &theApp.foundVector);
    CopyInto(d->Model().QueueList(), &theApp.queues, &theApp.queueVector);
    // The out arguments take the vectors' addresses (pointer-sized here).
    const void* foundAt = &theApp.foundVector;
    const void* queuesAt = &theApp.queueVector;
    // What is written is the address of the RecordVector, so the caller must leave room for a
    // whole pointer, 8 bytes in a 64-bit process. The records stay the library's, and the next
    // call replaces them.
    if (found) std::memcpy(found, &foundAt, sizeof foundAt);
    if (queues) std::memcpy(queues, &queuesAt, sizeof queuesAt);
    return 1;
  });
}

QV_EXPORT int WINAPI GetSetupMode() {
  return qvplat::Guarded("GetSetupMode", 0, [] {
    CDiscoveryDialog* d = LiveDialog();
    return d && d->Model().serverSetup() ? 1 : 0;
  });
}

QV_EXPORT int WINAPI GetInstallPrinterNumber() {
  return qvplat::Guarded("GetInstallPrinterNumber", 0, [] {
    CDiscoveryDialog* d = LiveDialog();
    return d ? d->Model().CountQueuesToInstall() : 0;
  });
}

QV_EXPORT int WINAPI ReCheckLogicalPrinterList() {
  return qvplat::Guarded("ReCheckLogicalPrinterList", 0, [] {
    CDiscoveryDialog* d = LiveDialog();
    return d ? d->Model().RecheckQueueList() : 0;
  });
}

QV_EXPORT int WINAPI IsAdobePSDriver() {
  return qvplat::Guarded("IsAdobePSDriver", 0, [] {
    CDiscoveryDialog* d = LiveDialog();
    return d && d->Model().IsPostScriptToInstall() ? 1 : 0;
  });
}

QV_EXPORT void WINAPI UncheckAdobePSDriver() {
  qvplat::GuardedVoid("UncheckAdobePSDriver", [] {
    if (CDiscoveryDialog* d = LiveDialog()) d->Model().UncheckPostScriptQueues();
  });
}

QV_EXPORT int WINAPI GetPrinterWorkList() {
  return qvplat::Guarded("GetPrinterWorkList", 0, [] {
    CDiscoveryDialog* d = LiveDialog();
    return d ? d->Model().RefreshWorkList() : 0;
  });
}

QV_EXPORT void WINAPI GetDriverNameFromPrinter(const char* printerName, char* out) {
  qvplat::GuardedVoid("GetDriverNameFromPrinter", [&] {
    if (!out) return;
    // Emptied first, so that each early return leaves a valid empty text.
    out[0] = 0;
    CDiscoveryDialog* d = LiveDialog();
    if (!d) return;
    // The limit leaves one byte for the terminator, so the caller's buffer needs MAX_PATH bytes.
    const std::string driver = qvdisc::CutOnCharacter(d->Model().GetDriverOfInstalledPrinter(Text(printerName)), MAX_PATH - 1);
    std::memcpy(out, driver.c_str(), driver.size() + 1);
  });
}

QV_EXPORT int WINAPI GetIPAddressForAIO(char* out) {
  return qvplat::Guarded("GetIPAddressForAIO", 0, [&] {
    // The buffer is optional: with null the call only tells whether a single selected address
    // exists.
    if (out) out[0] = 0;
    CDiscoveryDialog* d = LiveDialog();
    std::string address;
    if (!d || !d->Model().GetSingleSelectedAddress(&address)) return 0;
    const std::string cut = qvdisc::CutOnCharacter(address, qvinst::kAddressChars - 1);
    if (out) std::memcpy(out, cut.c_str(), cut.size() + 1);
    return 1;
  });
}

QV_EXPORT int WINAPI ChangePrinterName(const char* name) {
  return qvplat::Guarded("ChangePrinterName", 0, [&] {
    CDiscoveryDialog* d = LiveDialog();
    if (!d) return 0;
    CPrinterListModel& model = d->Model();
    LogicalPrinterInfo q{};
    if (!model.GetQueueEntry(0, &q)) return 0;
    const std::string text = Text(name);
    qvdisc::SetField(q.queueName, text);
    if (!model.SetQueueEntry(0, q)) return 0;
    // The queues stand in a fixed order: the main one at 0, then PostScript if there is one, then
    // fax. Fax is therefore at 2 with a PostScript driver and at 1 without, as in the settings
    // page's FaxIndex.
    int next = 1;
    if (model.HasPostScriptDriver() && model.GetQueueEntry(next, &q)) {
      // Both derived names are made from the caller's text and not from the field, which has a
      // fixed size.
      qvdisc::SetField(q.queueName, model.MakePostScriptQueueName(text));
      model.SetQueueEntry(next++, q);
    }
    if (model.HasFaxDriver() && model.GetQueueEntry(next, &q)) {
      qvdisc::SetField(q.queueName, model.MakeFaxQueueName(text));
      model.SetQueueEntry(next, q);
    }
    return 1;
  });
}

QV_EXPORT int WINAPI SelectPrinterMacAddress(const char* mac, char* out) {
  return qvplat::Guarded("SelectPrinterMacAddress", 0, [&] {
    CDiscoveryDialog* d = LiveDialog();
    if (!d) return 0;
    CPrinterListModel& model = d->Model();
    const bool wsd = model.osCode() == 18;
    const uint32_t timeout = model.modelSettings().model().wsdSearchTimeout;
    // Milliseconds become seconds, with a minute added: a timeout of 90000 gives 150, and an unset
    // one counts as 60000 and gives 120.
    const int limit = static_cast<int>((timeout ? timeout : 60000) / 1000 + 60);
    RunWorker([&model, wsd] { model.Refresh(wsd ? 0xA0 : 0x91); }, limit);
    const std::string wanted = Text(mac);
    bool matched = false;
    const int count = model.GetFoundCount();
    for (int i = 0; i < count; ++i) {
      DiscoveredPrinterInfo r{};
      if (!model.GetFoundEntry(i, &r)) break;
      // Only the first record with the address matches, and an empty wanted address matches none,
      // even a record whose own text is empty.
      const bool match = !matched && !wanted.empty() && qvdisc::EqualNoCaseAnsi(qvdisc::Field(r.macText), wanted);
      // Records that do not match are deselected, so the queue list built below rests on this one
      // printer.
      r.selected = match ? 1 : 0;
      if (match) {
        matched = true;
        if (out) {
          const std::string address = qvdisc::Field(r.ipAddress);
          std::memcpy(out, address.c_str(), address.size() + 1);
        }
      }
      // `r` is a copy, so the new selection counts only once it is written back.
      model.SetFoundEntry(i, r);
    }
    // Without a match the selection has already been cleared, but the queue list is left as it
    // was.
    if (!matched) return 0;
    // These printers are installed before the queue list is built from the selection.
    if (wsd) RunWorker([&model] { model.InstallWsdPrinters(); }, limit);
    return model.BuildQueueList(7, 0, 1, true, true) > 0 ? 1 : 0;
  });
}

QV_EXPORT int WINAPI PnPDevice() {
  return qvplat::Guarded("PnPDevice", 0, [] {
    CDiscoveryDialog* d = LiveDialog();
    if (!d) return 0;
    d->Model().RunPnpDetection();
    return 1;
  });
}

QV_EXPORT int WINAPI GetPnPPrinterList(int milliseconds, int tries) {
  return qvplat::Guarded("GetPnPPrinterList", 0, [&] {
    CDiscoveryDialog* d = LiveDialog();
    if (!d) return 0;
    CPrinterListModel& model = d->Model();
    // At least one try is made, even for zero or a negative count, and a pause comes before each
    // try, the first included. With 500 and 3 that is up to three pauses of 500.
    for (int i = 0; i < std::max(tries, 1); ++i) {
      qvdisc::PacedSleep(static_cast<DWORD>(std::max(milliseconds, 0)));
      // The queue list is built only when the refresh found something; a try counts as a success
      // only if both give more than zero.
      if (model.Refresh(qvdisc::kRefreshPnp) > 0 && model.BuildQueueList(7, 0, 1, true, true) > 0) return 1;
    }
    return 0;
  });
}

QV_EXPORT int WINAPI GetPnPInstallMode() {
  return qvplat::Guarded("GetPnPInstallMode", 0, [] {
    CDiscoveryDialog* d = LiveDialog();
    if (!d) return 0;
    const int usb = d->Model().CountConnectedUsbPrinters();
    if (usb == 0) return 1;
    // Compares printers that have a driver with those connected: of two connected, one with a
    // driver gives 2 and both give 3. No connected printer gives 1, and 0 is kept for a missing
    // dialog.
    return d->Model().CountPnpPrintersWithDriver() >= usb ? 3 : 2;
  });
}
