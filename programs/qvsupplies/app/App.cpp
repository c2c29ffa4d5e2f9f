#include "App.h"

#include <ctime>
#include <memory>

#include "BrowserLauncher.h"
#include "Controls.h"
#include "ModelData.h"
#include "OrderAddress.h"
#include "OrderDialog.h"
#include "OrderSite.h"
#include "OsVersion.h"
#include "ServiceTagDialog.h"
#include "UiLanguage.h"
#include "qvplat/text.h"
#include "win/com.h"

namespace qvsupplies {

namespace {

ReorderApp* g_app = nullptr;

constexpr DWORD kFrameStyle = WS_OVERLAPPEDWINDOW, kFrameExStyle = WS_EX_TOOLWINDOW;
constexpr char16_t kDefaultRecycleSite[] = u"https://www.quorvel.example";

// The frame's class answers nothing itself: the dialog class's procedure.
bool RegisterDialogClassCopy(const char16_t* name) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  if (!GetClassInfoExW(nullptr, kMessageBoxClass, &wc)) return false;
  wc.hIcon = wc.hIconSm = nullptr;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = name;
  return RegisterClassExW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}


}  // namespace

ReorderApp& App() { return *g_app; }

// ---- Instance locks

InstanceLock::InstanceLock(const char16_t* name) : mutex_(CreateMutexW(nullptr, FALSE, name)) {}

InstanceLock::~InstanceLock() {
  Unlock();
  if (mutex_) CloseHandle(mutex_);
}

void InstanceLock::Lock() {
  if (held_ || !mutex_) return;
  // A first instance that ended while it held the lock left it abandoned:
  // this one holds it now all the same.
  const DWORD r = WaitForSingleObject(mutex_, INFINITE);
  held_ = r == WAIT_OBJECT_0 || r == WAIT_ABANDONED;
}

bool InstanceLock::Unlock() {
  if (!held_) return false;
  held_ = false;
  return ReleaseMutex(mutex_) != FALSE;
}

// ---- The application

ReorderApp::ReorderApp() : browseMutex_(CreateMutexW(nullptr, FALSE, u"QuorvelReorderMutexBrowse")) {
  InitializeCriticalSection(&browseHandleLock_);
  g_app = this;
}

ReorderApp::~ReorderApp() {
  if (browseMutex_) CloseHandle(browseMutex_);
  DeleteCriticalSection(&browseHandleLock_);
  g_app = nullptr;
}

bool ReorderApp::InitApplication() {
  return RegisterDialogClassCopy(kOrderClass) && RegisterDialogClassCopy(kServiceTagClass);
}

int ReorderApp::Warn(HWND owner, const std::u16string& text, UINT icon) const {
  return MessageBoxW(owner, text.c_str(), appName_.c_str(), icon);
}

std::u16string ReorderApp::FormatTitle(const std::u16string& name) const {
  // The library's text is no format of ours: only its first "%s" is filled.
  return FillStringArgument(Text(5), name);
}

std::u16string ReorderApp::FindModelValue(const std::u16string& key, const std::u16string& value,
                                          const std::u16string& wanted) const {
  return qvsupplies::FindModelValue(settings_.models, key, value, wanted).value_or(u"");
}

void ReorderApp::LoadServiceTagOptions(const std::u16string& serviceTag) {
  options_ = qvsupplies::LoadServiceTagOptions(serviceTag);
}

bool ReorderApp::BuildOrderUrl(std::u16string* out, const std::u16string& modelName, const std::u16string& serviceTag,
                               bool withServiceTag, const std::u16string* siteValueName) const {
  out->clear();
  const std::optional<Site> site = siteValueName ? SiteNamed(*siteValueName) : SelectedSite();
  if (!site) return false;
  OrderAddressInputs in;
  in.site = site->address;
  if (!modelName.empty()) in.modelNumber = FindModelValue(u"ModelName", modelName, u"ModelNumber");
  in.withServiceTag = withServiceTag;
  in.serviceTag = serviceTag;
  in.options = &options_;
  const std::u16string number = in.modelNumber;
  in.panelLanguage = [this, number] { return PrinterDisplayLanguage(settings_.models, number); };
  in.localeId = ChooseLocaleId(GetUserDefaultLCID(), settings_.locales, settings_.localeDefault);
  std::optional<std::u16string> address = BuildOrderAddress(in);
  if (!address) return false;
  *out = *address;
  return true;
}

std::u16string ReorderApp::RecyclePage() const {
  const std::u16string* site = GetMachineString(u"RecycleSite");
  std::u16string base = site && IsWebAddress(*site) ? *site : kDefaultRecycleSite;
  while (!base.empty() && base.back() == u'/') base.pop_back();
  return base + u"/recycle";
}

// ---- The frame

HICON ReorderApp::LoadAppIcon(UINT id, bool large) {
  HINSTANCE self = GetModuleHandleW(nullptr);
  const int cx = GetSystemMetrics(large ? SM_CXICON : SM_CXSMICON), cy = GetSystemMetrics(large ? SM_CYICON : SM_CYSMICON);
  if (HANDLE icon = LoadImageW(self, MAKEINTRESOURCEW(id), IMAGE_ICON, cx, cy, 0)) return static_cast<HICON>(icon);
  return LoadIconW(self, MAKEINTRESOURCEW(id));
}

AppIcons::AppIcons(AppIcons&& other) noexcept : large_(other.large_), small_(other.small_) {
  other.large_ = other.small_ = nullptr;
}

AppIcons& AppIcons::operator=(AppIcons&& other) noexcept {
  if (this != &other) {
    Release();
    large_ = other.large_;
    small_ = other.small_;
    other.large_ = other.small_ = nullptr;
  }
  return *this;
}

AppIcons AppIcons::Loaded() {
  AppIcons icons;
  icons.large_ = ReorderApp::LoadAppIcon(101, true);
  icons.small_ = ReorderApp::LoadAppIcon(101, false);
  return icons;
}

void AppIcons::Release() {
  if (large_) DestroyIcon(large_);
  if (small_) DestroyIcon(small_);
  large_ = small_ = nullptr;
}

void ReorderApp::SetFrameIcons() {
  if (!frame_) return;
  // The frame lets go of the old pair before it is destroyed.
  AppIcons fresh = AppIcons::Loaded();
  SendMessageW(frame_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(fresh.large()));
  SendMessageW(frame_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(fresh.little()));
  icons_ = std::move(fresh);
}

bool ReorderApp::EnsureFrameWindow(const char16_t* className, const std::u16string& title, DWORD style,
                                   DWORD exStyle) {
  if (frame_) {
    SetWindowTextW(frame_, title.c_str());
    if (style != kFrameStyle) SetWindowLongW(frame_, GWL_STYLE, static_cast<LONG>(style));
    if (exStyle != kFrameExStyle) SetWindowLongW(frame_, GWL_EXSTYLE, static_cast<LONG>(exStyle));
    return true;
  }
  frame_ = CreateWindowExW(exStyle, className, title.c_str(), style, 0, 0, 0, 0, nullptr, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
  if (!frame_) return false;
  SetFrameIcons();
  return true;
}

// ---- Finding a running instance

namespace {

struct ThreadWindowSearch {
  HWND reference;
  const char16_t* className;
  const std::u16string* title;
  bool skipChildren;
  HWND found = nullptr;
};

BOOL CALLBACK MatchThreadWindow(HWND window, LPARAM value) {
  auto* s = reinterpret_cast<ThreadWindowSearch*>(value);
  if (s->skipChildren && IsChild(s->reference, window)) return TRUE;
  if (s->className) {
    char16_t cls[260] = {};
    GetClassNameW(window, cls, 260);
    if (std::u16string(cls) != s->className) return TRUE;
  }
  if (s->title && WindowText(window) != *s->title) return TRUE;
  s->found = window;
  return FALSE;
}

}  // namespace

HWND ReorderApp::FindThreadWindow(HWND reference, const char16_t* className, const std::u16string* title,
                                  bool skipChildren) {
  if ((!className && !title) || !reference) return nullptr;
  ThreadWindowSearch search{reference, className, title, skipChildren};
  EnumThreadWindows(GetWindowThreadProcessId(reference, nullptr), &MatchThreadWindow,
                    reinterpret_cast<LPARAM>(&search));
  return search.found;
}

bool ReorderApp::ActivateOrderInstance(const std::u16string& frameTitle, const std::u16string& dialogTitle) {
  HWND frame = FindWindowW(kOrderClass, frameTitle.c_str());
  if (!frame) return false;
  HWND dialog = FindThreadWindow(frame, kOrderClass, &dialogTitle, true);
  if (dialog && IsIconic(dialog)) ShowWindow(dialog, SW_RESTORE);
  HWND box = dialog ? FindThreadWindow(dialog, kMessageBoxClass, &appName_, true)
                    : FindThreadWindow(frame, kMessageBoxClass, &appName_, false);
  HWND target = box;
  if (!target) {
    if (!dialog) return true;
    // The service-tag dialog over the order dialog has a title of its own:
    // it is found by its class.
    HWND tag = FindThreadWindow(dialog, kServiceTagClass, nullptr, true);
    target = tag ? tag : dialog;
  }
  BringToForeground(target);
  return true;
}

bool ReorderApp::ActivateServiceTagInstance(const std::u16string& frameTitle, const std::u16string& dialogTitle) {
  HWND frame = FindWindowW(kServiceTagClass, frameTitle.c_str());
  if (!frame) return false;
  HWND dialog = FindThreadWindow(frame, kServiceTagClass, &dialogTitle, true);
  if (dialog && IsIconic(dialog)) ShowWindow(dialog, SW_RESTORE);
  HWND box = dialog ? FindThreadWindow(dialog, kMessageBoxClass, &appName_, true)
                    : FindThreadWindow(frame, kMessageBoxClass, &appName_, false);
  HWND target = box ? box : dialog;
  if (target) BringToForeground(target);
  return true;
}

bool ReorderApp::ActivateOrderChild(const std::u16string& frameTitle, const std::u16string& dialogTitle,
                                    bool activate) {
  HWND frame = FindWindowW(kOrderClass, frameTitle.c_str());
  if (!frame) return false;
  HWND dialog = FindThreadWindow(frame, kOrderClass, &dialogTitle, true);
  if (!dialog) return false;
  HWND child = FindThreadWindow(dialog, kMessageBoxClass, &appName_, true);
  if (!child) child = FindThreadWindow(dialog, kServiceTagClass, nullptr, true);
  if (!child) return false;
  if (activate) SetActiveWindow(child);
  return true;
}

bool ReorderApp::ActivateServiceTagChild(const std::u16string& frameTitle, const std::u16string& dialogTitle,
                                         bool activate) {
  HWND frame = FindWindowW(kServiceTagClass, frameTitle.c_str());
  if (!frame) return false;
  HWND dialog = FindThreadWindow(frame, kServiceTagClass, &dialogTitle, true);
  if (!dialog) return false;
  HWND box = FindThreadWindow(dialog, kMessageBoxClass, &appName_, true);
  if (!box) return false;
  if (activate) SetActiveWindow(box);
  return true;
}

// ---- The browse worker

namespace {

struct BrowseRequest {
  BrowserLauncher* launcher;
  HWND notify;
  UINT message;
  HANDLE startEvent;
  std::atomic<int>* browserFound;
  HANDLE browseMutex;
  CRITICAL_SECTION* handleLock;
  HANDLE* handleSlot;
  HANDLE ownHandle;
};

void GiveUpHandle(const BrowseRequest& r) {
  EnterCriticalSection(r.handleLock);
  if (*r.handleSlot && *r.handleSlot == r.ownHandle) {
    CloseHandle(*r.handleSlot);
    *r.handleSlot = nullptr;
  }
  LeaveCriticalSection(r.handleLock);
}

DWORD WINAPI BrowseThreadProc(LPVOID parameter) {
  const BrowseRequest r = *static_cast<BrowseRequest*>(parameter);
  if (!r.launcher) return static_cast<DWORD>(-1);
  std::unique_ptr<BrowserLauncher> launcher(r.launcher);
  const bool found = launcher->HasDefaultBrowser();
  if (!found) r.browserFound->store(0);
  // The starter goes on now; the runs of every instance follow each other
  // on the shared mutex, which this worker may wait for a while.
  SetEvent(r.startEvent);
  int result = 0;
  const DWORD w = WaitForSingleObject(r.browseMutex, INFINITE);
  const bool held = w == WAIT_OBJECT_0 || w == WAIT_ABANDONED;
  if (found) result = launcher->LaunchAndWait();
  launcher.reset();
  DWORD exitCode = result == 1 ? 0 : static_cast<DWORD>(-1);
  if (r.notify && r.message) {
    if (IsWindow(r.notify)) PostMessageW(r.notify, r.message, 0, result);
    GiveUpHandle(r);
  } else if (result == 1) {
    GiveUpHandle(r);
  }
  if (held) ReleaseMutex(r.browseMutex);
  return exitCode;
}

}  // namespace

bool ReorderApp::HasDefaultBrowser() const { return BrowserLauncher(u"", 0, 0).HasDefaultBrowser(); }

bool ReorderApp::OpenInBrowser(const std::u16string& address, HWND notify, UINT message) {
  // A site is a web page: another scheme would have the browser open a
  // local file or run a program handler.
  if (!IsWebAddress(address)) return false;
  const uint32_t* startWait = settings_.MachineNumber(u"WaitBrowserTime");
  const uint32_t* endPageWait = settings_.MachineNumber(u"WaitBrowserTimeEndPage");
  if (!startWait || !endPageWait) return false;
  HANDLE startEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (!startEvent) return false;
  auto* launcher = new BrowserLauncher(address, *startWait, *endPageWait);
  if (!launcher->HasDefaultBrowser()) {
    delete launcher;
    CloseHandle(startEvent);
    return false;
  }
  std::atomic<int> found{1};
  BrowseRequest request{launcher, notify, message, startEvent, &found, browseMutex_, &browseHandleLock_,
                        &browseHandle_, nullptr};
  EnterCriticalSection(&browseHandleLock_);
  DWORD id = 0;
  HANDLE thread = CreateThread(nullptr, 0, &BrowseThreadProc, &request, CREATE_SUSPENDED, &id);
  if (!thread) {
    delete launcher;
    LeaveCriticalSection(&browseHandleLock_);
    CloseHandle(startEvent);
    return false;
  }
  HANDLE copy = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), thread, GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS) ||
      !copy) {
    // The worker ends as soon as it runs.
    browseHandle_ = nullptr;
    delete launcher;
    LeaveCriticalSection(&browseHandleLock_);
    request.launcher = nullptr;
    ResumeThread(thread);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    CloseHandle(startEvent);
    return false;
  }
  if (browseHandle_) CloseHandle(browseHandle_);
  browseHandle_ = copy;
  request.ownHandle = copy;
  LeaveCriticalSection(&browseHandleLock_);
  ResumeThread(thread);
  WaitForSingleObject(startEvent, INFINITE);
  CloseHandle(startEvent);
  const bool ok = found.load() != 0;
  if (!ok) WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  return ok;
}

void ReorderApp::WaitForBrowseWorker(bool orderMode, const std::u16string& title) {
  EnterCriticalSection(&browseHandleLock_);
  HANDLE worker = browseHandle_;
  browseHandle_ = nullptr;
  LeaveCriticalSection(&browseHandleLock_);
  if (!worker) return;
  DWORD code = 0;
  if (!GetExitCodeThread(worker, &code)) code = 0;
  while (code == STILL_ACTIVE) {
    WaitForSingleObject(worker, INFINITE);
    if (!GetExitCodeThread(worker, &code)) code = 0;
  }
  if (code == static_cast<DWORD>(-1)) ShowStartMessage(orderMode, 2, title + u" 2", title);
  CloseHandle(worker);
}

// ---- Messages of the start

void ReorderApp::ShowStartMessage(bool orderMode, uint32_t id, const std::u16string& frameTitle,
                                  const std::u16string& title) {
  InstanceLock& lock = orderMode ? orderLock_ : serviceTagLock_;
  lock.Lock();
  const bool running =
      orderMode ? ActivateOrderInstance(frameTitle, title) : ActivateServiceTagInstance(frameTitle, title);
  if (running) {
    lock.Unlock();
    return;
  }
  EnsureFrameWindow(orderMode ? kOrderClass : kServiceTagClass, frameTitle, kFrameStyle, kFrameExStyle);
  const std::u16string text = Text(id);
  lock.Unlock();
  Warn(nullptr, text);
}

void ReorderApp::BrowseFailure(const std::u16string& title) {
  const uint32_t k = HasDefaultBrowser() ? 2 : 1;
  ShowStartMessage(false, k, title + u" " + static_cast<char16_t>(u'0' + k), title);
}

int ReorderApp::InitInstance(const std::vector<std::u16string>& arguments) {
  using Kind = StartChoice::Kind;
  // Until the library is loaded the program's own title is the caption.
  appName_ = Text(6);
  optionsGiven_ = !arguments.empty();
  if (optionsGiven_) options_.ParseArguments(arguments);
  const StartChoice start = ChooseStart(options_, optionsGiven_, [](const std::u16string& printer) {
    return PrinterDriverName(printer).value_or(u"");
  });
  const Kind kind = start.kind;
  bool startError = start.startError;
  std::u16string modelName, modelNumber = start.modelNumber, driver = start.driver, serviceTag = start.serviceTag;
  orderMode_ = kind == Kind::kOrder;
  recycle_ = kind == Kind::kRecycle;

  if (!settings_.ReadMachine()) startError = true;
  if (!settings_.ReadUser(std::time(nullptr))) startError = true;
  keys_.ReplaceFrom(settings_.machineBlocks);
  if (const std::u16string* setup = GetMachineString(u"SetupDir")) setupFolder_ = *setup;
  if (!setupFolder_.empty() && setupFolder_.back() != u'\\') setupFolder_ += u'\\';
  if (const std::u16string* name = GetMachineString(u"ResourceDLLName"); name && !name->empty())
    resources_ = LoadLibraryExW((setupFolder_ + *name).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (!resources_) startError = true;

  // The interface language: the installation's choice where the system
  // matches one of the patterns, otherwise the one Windows shows.
  fallbackLanguage_ = settings_.FallbackLanguage();
  const OsVersion os = OsVersion::Query();
  const bool matches = MatchesOsPattern(os, settings_.osPatterns);
  if (const uint32_t* install = settings_.MachineNumber(u"InstallLangID")) {
    if (fallbackLanguage_ == 0) fallbackLanguage_ = 1033;
    UiLanguage language(fallbackLanguage_);
    language.Detect();
    uiLanguage_ = static_cast<uint16_t>(*install & 0xFFFF);
    if (matches) {
      language.SetUiLanguage(uiLanguage_);
      uiLanguage_ = language.Select(1);
    }
  } else {
    UiLanguage language(fallbackLanguage_);
    language.Detect();
    uiLanguage_ = language.Select(matches ? 1 : 0);
  }
  if (resources_) {
    std::u16string title;
    Loader().LoadResString(6, &title);
    if (!title.empty()) appName_ = title;
  }

  std::u16string title, frameTitle;
  if (kind == Kind::kOrder) {
    if (!modelNumber.empty()) modelName = FindModelValue(u"ModelNumber", modelNumber, u"ModelName");
    title = Text(6);
    frameTitle = title + u"FrameDefault";
  } else if (kind == Kind::kPrinter) {
    modelName = FindModelValueByDriver(settings_.models, driver, u"ModelName").value_or(u"");
    modelNumber = FindModelValueByDriver(settings_.models, driver, u"ModelNumber").value_or(u"");
    title = FormatTitle(modelName.empty() ? u"Quorvel" : modelName);
    if (modelName.empty() || modelNumber.empty()) startError = true;
    frameTitle = title + u"FrameFixed" + BuildInstanceKey(options_, u"", u"");
  }
  if (startError) frameTitle = title + u" 4";

  if (kind == Kind::kOrder) {
    bool comFailed = false;
    if (SUCCEEDED(CoInitialize(nullptr))) {
      comReady_ = true;
    } else {
      ReleaseXData();
      comFailed = true;
    }
    orderLock_.Lock();
    if (ActivateOrderInstance(frameTitle, title)) {
      orderLock_.Unlock();
      return 0;
    }
    if (startError || comFailed) {
      EnsureFrameWindow(kOrderClass, frameTitle, kFrameStyle, kFrameExStyle);
      const std::u16string text = Text(4);
      orderLock_.Unlock();
      Warn(nullptr, text);
      return 0;
    }
    if (EnsureFrameWindow(kOrderClass, frameTitle, kFrameStyle, kFrameExStyle)) {
      OrderDialog dialog(frame_, u"ModelName", modelName);
      dialog.DoModal();
    }
    orderLock_.Unlock();
    WaitForBrowseWorker(true, title);
    return 0;
  }

  // Printer and recycle starts.
  const bool browser = HasDefaultBrowser();
  if (!browser) frameTitle = title + u" 1";
  if (startError) {
    ShowStartMessage(false, 4, frameTitle, title);
    return 0;
  }
  if (!browser) {
    ShowStartMessage(false, 1, frameTitle, title);
    return 0;
  }
  if (kind == Kind::kRecycle) {
    if (!OpenInBrowser(RecyclePage(), nullptr, 0)) {
      BrowseFailure(title);
      return 0;
    }
    WaitForBrowseWorker(false, title);
    return 0;
  }
  const std::optional<Site> site = SelectedSite();
  const int siteKind = site ? SiteKind(site->valueName) : 0;
  if (siteKind == 2) {
    if (!OpenInBrowser(site->address, nullptr, 0)) {
      BrowseFailure(title);
      return 0;
    }
  } else if (siteKind == 1) {
    if (serviceTag.empty()) {
      serviceTagLock_.Lock();
      if (ActivateServiceTagInstance(frameTitle, title)) {
        serviceTagLock_.Unlock();
        return 0;
      }
      INT_PTR result = -1;
      if (EnsureFrameWindow(kServiceTagClass, frameTitle, kFrameStyle, kFrameExStyle)) {
        ServiceTagDialog dialog(frame_, u"ModelName", modelName);
        result = dialog.DoModal();
        if (result == IDOK) serviceTag = dialog.GetServiceTag();
      }
      serviceTagLock_.Unlock();
      if (result != IDOK) {
        WaitForBrowseWorker(false, title);
        return 0;
      }
    }
    std::u16string address;
    if (BuildOrderUrl(&address, modelName, serviceTag, true) && !OpenInBrowser(address, nullptr, 0)) {
      BrowseFailure(title);
      return 0;
    }
  } else {
    ShowStartMessage(false, 4, frameTitle, title);
    return 0;
  }
  WaitForBrowseWorker(false, title);
  return 0;
}

int ReorderApp::ExitInstance() {
  if (comReady_) CoUninitialize();
  comReady_ = false;
  if (frame_) DestroyWindow(frame_);
  frame_ = nullptr;
  icons_ = AppIcons();
  if (resources_) FreeLibrary(resources_);
  resources_ = nullptr;
  settings_.models.clear();
  return 0;
}

// ---- The phone-list download worker

namespace {

struct DownloadJob {
  DownloadSettings settings;
  HWND dialog;
  bool checkDue;
  std::shared_ptr<TransferStop> stop;
};

DWORD WINAPI PhoneListDownloadThreadProc(LPVOID parameter) {
  std::unique_ptr<DownloadJob> job(static_cast<DownloadJob*>(parameter));
  if (!job->checkDue) return 0;
  PostMessageW(job->dialog, kPhoneListStatus, 6, 0);
  const DownloadResult r = RefreshPhoneList(job->settings, *job->stop);
  if (r == kCancelled) return 0;
  if (r == kDownloaded)
    PostMessageW(job->dialog, kPhoneListDownloaded, 0, 0);
  else
    PostMessageW(job->dialog, kPhoneListStatus, static_cast<WPARAM>(r), 0);
  return 0;
}

}  // namespace

bool ReorderApp::StartPhoneListDownload(OrderDialog* dialog) {
  std::optional<DownloadSettings> s = ReadDownloadSettings(settings_, keys_);
  if (!s || !dialog) return false;
  auto* job = new DownloadJob{*s, dialog->hwnd(), dialog->checkDue(), dialog->transferStop()};
  DWORD id = 0;
  HANDLE thread = CreateThread(nullptr, 0, &PhoneListDownloadThreadProc, job, CREATE_SUSPENDED, &id);
  if (!thread) {
    delete job;
    return false;
  }
  HANDLE copy = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), thread, GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS) ||
      !copy) {
    downloadHandle_ = nullptr;
    job->checkDue = false;  // it ends as soon as it runs
    ResumeThread(thread);
    CloseHandle(thread);
    return false;
  }
  downloadHandle_ = copy;
  ResumeThread(thread);
  CloseHandle(thread);
  return true;
}

HANDLE ReorderApp::TakeDownloadThread() {
  HANDLE h = downloadHandle_;
  downloadHandle_ = nullptr;
  return h;
}

}  // namespace qvsupplies
