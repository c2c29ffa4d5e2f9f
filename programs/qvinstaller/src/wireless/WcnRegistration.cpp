// The Wi-Fi Protected Setup registration through Windows Connect Now: the
// discovery and connection sinks, finding the printer, reading its data and
// handing it the PC's profile with the PIN.
#include <atomic>
#include <cstring>

#include "InstallerCore.h"
#include "WirelessEngine.h"
#include "qvplat/machine.h"
#include "qvplat/text.h"
#include "win/com.h"

namespace qvinst {

// Filled by FindWcnPrinter, which resets it first so that nothing of an earlier printer remains if
// a read fails halfway.
WcnDeviceInfo g_WcnDeviceInfo;
// Milliseconds: 90 seconds for the search and, below, 180 seconds for the connection. Both pass
// through InstallerPace().Paced before they are used.
std::atomic<DWORD> g_DiscoveryWaitMs{90000};
std::atomic<DWORD> g_ConnectWaitMs{180000};

namespace {

// Number of sink objects alive, raised and lowered by Counted's constructor and destructor and
// reported by WcnObjectCount.
std::atomic<long> g_objects{0};

std::u16string Hex(unsigned long value) {
  // An unsigned long is 32 bits on Windows, so at most eight digits and the terminator are written
  // here.
  char16_t text[16];
  wsprintfW(text, u"%x", value);
  return text;
}
std::u16string HexCode(HRESULT hr) { return u"[0x" + Hex(static_cast<unsigned long>(hr)) + u"]"; }

// The volatile pointer keeps the compiler from dropping writes to memory that is not read again.
void Wipe(char* p, size_t n) {
  for (volatile char* q = p; q != p + n; ++q) *q = 0;
}

// The registration's WLAN client and the profile it read (its key in the
// clear, so wiped as soon as the device has it).
struct Registration {
  // FindWcnPrinter opens this handle and fills the fields below; ConnectWcnPrinter uses up the
  // profile, and ReleaseWcnResources gives back the handle, the interface list and any profile
  // left.
  HANDLE client = nullptr;
  PWLAN_INTERFACE_INFO_LIST interfaces = nullptr;
  GUID interfaceGuid{};
  LPWSTR profileXml = nullptr;
  char password[50] = {};
};
Registration g_reg;

// Overwrites the text up to its terminator before the memory goes back to the WLAN service's
// allocator, since freed memory keeps its contents. Clearing the pointer makes repeated calls
// harmless, which the retry loop in FindWcnPrinter relies on.
void FreeProfile() {
  if (!g_reg.profileXml) return;
  for (volatile char16_t* p = g_reg.profileXml; *p; ++p) *p = 0;
  if (g_Wlan.FreeMemory) g_Wlan.FreeMemory(g_reg.profileXml);
  g_reg.profileXml = nullptr;
}

class CWcnFdDiscoveryNotify;
class WcnConnectNotification;
// The sinks now waiting, which the canceller wakes.
CWcnFdDiscoveryNotify* g_waitingDiscovery = nullptr;
// Like g_waitingDiscovery, set only for the length of a wait and changed under g_csInstaller, so
// SignalWaitingSinksLocked does not reach a sink that has stopped waiting.
WcnConnectNotification* g_waitingConnection = nullptr;

// A COM object's count of references; the engine's objects count while
// they live.
template <class Base>
class Counted : public Base {
 public:
  Counted() { ++g_objects; }
  virtual ~Counted() { --g_objects; }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    // The count is copied first because refs_ no longer exists after delete this.
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

 private:
  // Starts at 0, not at the 1 that many COM classes use, so whoever creates an object must call
  // AddRef before handing it out. CreateSink does so.
  std::atomic<ULONG> refs_{0};
};

class WcnConnectNotification : public Counted<IWCNConnectNotify> {
 public:
  ~WcnConnectNotification() override {
    if (event_) CloseHandle(event_);
  }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IWCNConnectNotify) {
      *ppv = static_cast<IWCNConnectNotify*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT Init() {
    CSingleLock lock(&g_csInstaller, TRUE);
    if (event_) CloseHandle(event_);
    // A manual-reset event stays set, so a result that arrives before the wait begins is not lost.
    // The lock is needed because a callback or the canceller may look at event_ at the same
    // moment.
    event_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    return event_ ? S_OK : E_FAIL;
  }
  HRESULT STDMETHODCALLTYPE ConnectSucceeded() override {
    // The flag goes up before the event, so the woken thread already sees which result it was.
    succeeded_ = true;
    Signal();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ConnectFailed(HRESULT) override {
    failed_ = true;
    Signal();
    return S_OK;
  }
  // 0 when a result arrived within the time, 1 otherwise.
  int WaitForConnectionResult() {
    HANDLE event = nullptr;
    {
      CSingleLock lock(&g_csInstaller, TRUE);
      g_waitingConnection = this;
      event = event_;
    }
    // The starting values mean failure, so a missing event gives 1 without any wait.
    DWORD index = 1;
    HRESULT hr = E_FAIL;
    // CoWaitForMultipleHandles, unlike a plain wait, lets COM calls into a single-threaded
    // apartment go on being delivered, which the notifications may need in order to arrive.
    if (event) hr = CoWaitForMultipleHandles(COWAIT_WAITALL, InstallerPace().Paced(g_ConnectWaitMs), 1, &event, &index);
    CSingleLock lock(&g_csInstaller, TRUE);
    g_waitingConnection = nullptr;
    // A cancel sets the same event and therefore also gives 0 here. ConnectWcnPrinter tells the
    // cases apart by asking StopRequested first and then the two result flags.
    const int result = hr == S_OK && index == 0 ? 0 : 1;
    if (result == 0) ResetEvent(event);
    // The event serves a single wait; Init must run again before another one. Signals that come
    // later find a null handle and do nothing.
    if (event_) CloseHandle(event_);
    event_ = nullptr;
    return result;
  }
  // The caller must already hold g_csInstaller, because the handle is closed and cleared under
  // that lock.
  void SignalLocked() {
    if (event_) SetEvent(event_);
  }
  bool Succeeded() const { return succeeded_; }
  bool Failed() const { return failed_; }

 private:
  void Signal() {
    CSingleLock lock(&g_csInstaller, TRUE);
    SignalLocked();
  }
  std::atomic<bool> succeeded_{false}, failed_{false};
  HANDLE event_ = nullptr;
};

// Collects the printers that Function Discovery announces and decides whether exactly one matches.
// The order is Init, Search, WaitForAnyDiscoveryEvent, GetWCNDeviceInstance, and Close before the
// last Release. OnUpdate can run on another thread during the search, so accepted_, acceptedId_,
// several_ and event_ are touched under g_csInstaller while it runs.
class CWcnFdDiscoveryNotify : public Counted<IFunctionDiscoveryNotification> {
 public:
  ~CWcnFdDiscoveryNotify() override {
    // The query first: its search holds this sink until it has ended.
    if (query_) query_->Release();
    if (collection_) collection_->Release();
    if (accepted_) accepted_->Release();
    if (discovery_) discovery_->Release();
    if (event_) CloseHandle(event_);
  }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IFunctionDiscoveryNotification) {
      *ppv = static_cast<IFunctionDiscoveryNotification*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }

  HRESULT Init(DWORD softAp) {
    {
      CSingleLock lock(&g_csInstaller, TRUE);
      if (event_) CloseHandle(event_);
      event_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
      if (!event_) {
        Diagnostic(u"ERROR: Failed to create the search event");
        return E_FAIL;
      }
    }
    HRESULT hr = CoCreateInstance(CLSID_FunctionDiscovery, nullptr, CLSCTX_INPROC_SERVER, IID_IFunctionDiscovery,
                                  reinterpret_cast<void**>(&discovery_));
    if (FAILED(hr)) {
      Diagnostic(u"\nERROR: Failed to create instance of IFunctionDiscovery");
      return hr;
    }
    // Passing this as the notification sink makes the search report through OnUpdate, OnError and
    // OnEvent instead of only returning a collection.
    hr = discovery_->CreateInstanceCollectionQuery(FCTN_CATEGORY_WCN, nullptr, FALSE, this, nullptr, &query_);
    if (FAILED(hr)) {
      Diagnostic(u"\nFailed to create Function Discovery query.");
      return hr;
    }
    if (softAp) {
      hr = query_->AddQueryConstraint(WCN_QUERY_CONSTRAINT_SOFTAP, u"TRUE");
      if (FAILED(hr)) {
        Diagnostic(u"\nFailed to add the softap query constraint hr=" + HexCode(hr));
        return hr;
      }
    }
    return S_OK;
  }

  HRESULT Search() {
    if (!query_) {
      Diagnostic(u"\nERROR: FD Instance query is NULL.");
      return E_FAIL;
    }
    Diagnostic(u"\nINFO: Stating the Function Discovery Search...");
    const HRESULT hr = query_->Execute(&collection_);
    // E_PENDING has the failure bit set, yet here it means that the search has started and results
    // will follow. It becomes S_OK because FindWcnPrinter tests the result with FAILED.
    if (hr == E_PENDING || SUCCEEDED(hr)) return S_OK;
    Diagnostic(u"\nERROR: Function Discovery query failed to run with the following error hr =  0x" +
               Hex(static_cast<unsigned long>(hr)) + u".");
    return hr;
  }

  int WaitForAnyDiscoveryEvent(DWORD ms) {
    HANDLE event = nullptr;
    {
      CSingleLock lock(&g_csInstaller, TRUE);
      g_waitingDiscovery = this;
      event = event_;
    }
    DWORD index = 1;
    HRESULT hr = E_FAIL;
    if (event) hr = CoWaitForMultipleHandles(COWAIT_WAITALL, ms, 1, &event, &index);
    {
      CSingleLock lock(&g_csInstaller, TRUE);
      g_waitingDiscovery = nullptr;
    }
    // Seen means only that the event was set: by the search's end, by a provider error or by a
    // cancel. It does not say that a printer was found, so FindWcnPrinter ignores it and asks
    // GetWCNDeviceInstance.
    const bool seen = hr == S_OK && index == 0;
    if (seen) ResetEvent(event);
    if (discovery_) discovery_->RemoveInstance(SVF_SYSTEM, FCTN_CATEGORY_WCN, nullptr, nullptr);
    CSingleLock lock(&g_csInstaller, TRUE);
    if (event_) CloseHandle(event_);
    event_ = nullptr;
    return seen ? 1 : 0;
  }

  // 1 with the device of the one printer accepted; 0 when none was, or
  // when more than one printer of the model offered its set-up (whichever
  // got the network's key would be a guess).
  int GetWCNDeviceInstance(IWCNDevice** device) {
    *device = nullptr;
    IFunctionInstance* instance = nullptr;
    {
      // The lock covers only the choice and the extra reference. That reference keeps the instance
      // alive while QueryService, a call into COM, runs without the lock.
      CSingleLock lock(&g_csInstaller, TRUE);
      if (several_) {
        Diagnostic(u"\nERROR: More than one printer of the model offers its set-up.");
        return 0;
      }
      instance = accepted_;
      if (instance) instance->AddRef();
    }
    if (!instance) return 0;
    const HRESULT hr = instance->QueryService(SID_WcnProvider, IID_IWCNDevice, reinterpret_cast<void**>(device));
    instance->Release();
    if (SUCCEEDED(hr) && *device) return 1;
    *device = nullptr;
    Diagnostic(u"\nERROR: Failed to get IWCNDevice from the Function Instance hr=" + HexCode(hr) + u".");
    return 0;
  }

  // Ends the search: the query's search holds this sink while it runs,
  // so the query goes first, before the sink's last reference.
  void Close() {
    // The pointers are cleared after release so that the destructor does not release them twice.
    // The accepted instance and the discovery object stay until the destructor.
    if (query_) query_->Release();
    query_ = nullptr;
    if (collection_) collection_->Release();
    collection_ = nullptr;
  }

  // Asked again by ConnectWcnPrinter, because the search may still announce devices after
  // GetWCNDeviceInstance has answered.
  bool SeveralPrinters() {
    CSingleLock lock(&g_csInstaller, TRUE);
    return several_;
  }

  HRESULT STDMETHODCALLTYPE OnUpdate(QueryUpdateAction action, FDQUERYCONTEXT, IFunctionInstance* instance) override {
    // Only additions matter: a printer that is changed or removed later does not undo the choice
    // already made.
    if (action != QUA_ADD || !instance) return S_OK;
    IPropertyStore* store = nullptr;
    HRESULT hr = instance->OpenPropertyStore(STGM_READ, &store);
    if (FAILED(hr) || !store) {
      Diagnostic(u"\nERROR: Failed to open PropertyStore for FI.");
      return hr;
    }
    PROPVARIANT value;
    PropVariantInit(&value);
    hr = store->GetValue(PKEY_WCN_DeviceType_Category, &value);
    bool printer = false;
    if (FAILED(hr)) {
      Diagnostic(u"\nERROR: Failed to Get Device Type Category Value");
    } else if (value.vt == VT_UINT) {
      // The category decides first; the model name is read only for a device that reports itself
      // as a printer.
      printer = value.uintVal == WCN_VALUE_DT_CATEGORY_PRINTER;
      Diagnostic(printer ? u"\nSUCCESS: Get Device Type Category is Printer"
                         : u"\nERROR: Get Device Type Category is not Printer");
    }
    PropVariantClear(&value);
    if (printer) {
      hr = store->GetValue(PKEY_PNPX_ModelName, &value);
      if (SUCCEEDED(hr) && value.vt == VT_LPWSTR) {
        const std::u16string model = value.pwszVal ? value.pwszVal : u"";
        // The match is exact, including case. An empty name is refused outright, otherwise it
        // would match an empty ModelName.
        if (model.empty() || model != g_InstallState.ModelName) {
          Diagnostic(u"\nERROR: This printer is not supported.");
        } else {
          Diagnostic(u"\nSUCCESS: Found right printer");
          // The variant still owns the model string, which must be freed before GetValue fills it
          // again.
          PropVariantClear(&value);
          hr = store->GetValue(PKEY_PNPX_PhysicalAddress, &value);
          // The address is only logged, as two capital digits a byte, so 00 1A 2B gives 001A2B.
          // The printer is accepted even when no address can be read.
          if (SUCCEEDED(hr) && value.vt == (VT_VECTOR | VT_UI1) && value.caub.cElems <= 6) {
            std::u16string mac;
            for (ULONG i = 0; i < value.caub.cElems; ++i) {
              char16_t pair[4];
              wsprintfW(pair, u"%02X", value.caub.pElems[i]);
              mac += pair;
            }
            Diagnostic(u"Mac address is [" + mac + u"]\n");
          }
          Accept(instance);
        }
      }
      PropVariantClear(&value);
    }
    store->Release();
    return SUCCEEDED(hr) ? S_OK : hr;
  }
  HRESULT STDMETHODCALLTYPE OnError(HRESULT hr, FDQUERYCONTEXT, const WCHAR* provider) override {
    // An error from a provider also ends the wait, so the caller goes on with whatever has been
    // accepted by then.
    Signal();
    Diagnostic(u"\nERROR: Provider [" + std::u16string(provider ? provider : u"") + u"] returned error code " +
               HexCode(hr));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE OnEvent(DWORD id, FDQUERYCONTEXT, const WCHAR*) override {
    if (id == FD_EVENTID_SEARCHCOMPLETE) {
      Diagnostic(u"\nINFO: FD_EVENTID_SEARCHCOMPLETE");
      Signal();
    }
    return S_OK;
  }
  void SignalLocked() {
    if (event_) SetEvent(event_);
  }

 private:
  static std::u16string IdOf(IFunctionInstance* instance) {
    WCHAR* id = nullptr;
    std::u16string text;
    if (SUCCEEDED(instance->GetID(&id)) && id) text = id;
    // GetID hands over memory that the caller must free; CoTaskMemFree accepts null, so the
    // failing case needs no branch. An unreadable id comes back as empty text.
    CoTaskMemFree(id);
    return text;
  }
  // The first printer of the model is the one; another one makes the
  // choice ambiguous (the same device announced again changes nothing).
  // The wait goes on to the search's end, so that a second printer is
  // seen before the key goes anywhere.
  void Accept(IFunctionInstance* instance) {
    // The id is fetched before taking the lock, so no COM call is made while holding it. If A, A
    // and B are announced in turn, the first A is kept, the second changes nothing and B sets
    // several_, which is not reset afterwards.
    const std::u16string id = IdOf(instance);
    CSingleLock lock(&g_csInstaller, TRUE);
    if (!accepted_) {
      instance->AddRef();
      accepted_ = instance;
      acceptedId_ = id;
    } else if (id != acceptedId_) {
      several_ = true;
    }
  }
  void Signal() {
    CSingleLock lock(&g_csInstaller, TRUE);
    SignalLocked();
  }

  IFunctionDiscovery* discovery_ = nullptr;
  IFunctionInstanceCollectionQuery* query_ = nullptr;
  IFunctionInstanceCollection* collection_ = nullptr;
  IFunctionInstance* accepted_ = nullptr;
  // Identity is judged by this text and not by pointer, since the same device may be announced
  // through a different instance object.
  std::u16string acceptedId_;
  bool several_ = false;
  HANDLE event_ = nullptr;
};

WcnConnectNotification* g_connection = nullptr;
CWcnFdDiscoveryNotify* g_discovery = nullptr;
IWCNDevice* g_device = nullptr;

// On success the caller owns the one reference, counted from 0 to 1 here. The non-throwing new
// makes lack of memory an ordinary error code.
template <class T>
HRESULT CreateSink(T** out) {
  *out = new (std::nothrow) T;
  if (!*out) return E_OUTOFMEMORY;
  (*out)->AddRef();
  return S_OK;
}

// The size counts characters including the terminator, so 65 leaves room for 64. Assigning through
// c_str cuts the result at the first null instead of keeping the whole buffer; on failure out is
// left as it was.
HRESULT ReadString(IWCNDevice* device, WCN_ATTRIBUTE_TYPE type, DWORD size, std::u16string* out) {
  std::u16string buffer(size, u'\0');
  const HRESULT hr = device->GetStringAttribute(type, size, buffer.data());
  if (SUCCEEDED(hr)) *out = buffer.c_str();
  return hr;
}

// Stops at the first attribute that cannot be read and returns its error; fields read before that
// keep their new values.
HRESULT ReadWcnDeviceInfo(IWCNDevice* device, WcnDeviceInfo* info) {
  HRESULT hr = ReadString(device, WCN_TYPE_DEVICE_NAME, 65, &info->deviceName);
  if (FAILED(hr)) {
    Diagnostic(u"\nERROR:  Failed to get the Device Name from the IWCNDevice instance.  hr=" + HexCode(hr));
    return hr;
  }
  Diagnostic(u"\nINFO: Device Name: [" + info->deviceName + u"]");
  hr = ReadString(device, WCN_TYPE_MANUFACTURER, 129, &info->manufacturer);
  if (FAILED(hr)) {
    Diagnostic(u"\nERROR: Failed to get the device manufacturer from the ICWNDevice instance, hr=" + HexCode(hr));
    return hr;
  }
  Diagnostic(u"\nINFO: Manufacturer Name: [" + info->manufacturer + u"]");
  const struct {
    WCN_ATTRIBUTE_TYPE type;
    std::u16string* field;
    const char16_t* label;
  } strings[] = {{WCN_TYPE_MODEL_NAME, &info->modelName, u"\nINFO: Model Name: ["},
                 {WCN_TYPE_MODEL_NUMBER, &info->modelNumber, u"\nINFO: Model Number: ["},
                 {WCN_TYPE_SERIAL_NUMBER, &info->serialNumber, u"\nINFO: Serial Number: ["}};
  for (const auto& s : strings) {
    hr = ReadString(device, s.type, 129, s.field);
    if (FAILED(hr)) break;
    Diagnostic(s.label + *s.field + u"]");
  }
  // Read only when the three strings succeeded, so hr still holds the first error and one check
  // below serves all four reads.
  if (SUCCEEDED(hr)) hr = device->GetIntegerAttribute(WCN_TYPE_CONFIG_METHODS, &info->configMethods);
  if (FAILED(hr)) {
    Diagnostic(u"\nERROR: Failed to get the device model name from the ICWNDevice instance, hr=" + HexCode(hr));
    return hr;
  }
  return S_OK;
}

bool StopRequested() {
  CSingleLock lock(&g_csInstaller, TRUE);
  return g_bStopSearch != 0;
}

}  // namespace

long WcnObjectCount() { return g_objects.load(); }

// Must be called with g_csInstaller held. It only ends the waits; the woken functions learn from
// StopRequested that they should give up.
void SignalWaitingSinksLocked() {
  if (g_waitingDiscovery) g_waitingDiscovery->SignalLocked();
  if (g_waitingConnection) g_waitingConnection->SignalLocked();
}

// Returns 0 with the printer in g_device and the profile in g_reg, ready for ConnectWcnPrinter,
// and 1 in every other case. The early returns leave handles and sinks in place, so
// ReleaseWcnResources must run before the next attempt, which would otherwise overwrite them.
int FindWcnPrinter(const char* pin) {
  if (!pin || !*pin) return 1;
  if (!g_Wlan.HasRequired()) return 1;
  WcnConnectionParams& p = g_WcnParams;
  // Clearing the whole buffer and copying at most one byte less than its size keeps the PIN
  // terminated, because strncpy adds no terminator to a text that fills its limit.
  std::memset(p.pin, 0, sizeof p.pin);
  std::strncpy(p.pin, pin, sizeof p.pin - 1);
  Wipe(g_reg.password, sizeof g_reg.password);

  DWORD negotiated = 0;
  DWORD r = g_Wlan.OpenHandle(2, nullptr, &negotiated, &g_reg.client);
  if (r != ERROR_SUCCESS) {
    Diagnostic(u"\nERROR: WlanOpenHandle failed with the following error code [" +
               qvplat::FromUtf8(std::to_string(r)) + u"]");
    return 1;
  }
  r = g_Wlan.EnumInterfaces(g_reg.client, nullptr, &g_reg.interfaces);
  if (r != ERROR_SUCCESS) {
    Diagnostic(u"\nERROR: WlanEnumInterfaces failed with the following error code [0x" + Hex(r) + u"]");
    return 1;
  }
  if (!g_reg.interfaces || g_reg.interfaces->dwNumberOfItems == 0) {
    Diagnostic(u"\nERROR: No wireless network adapters on the system");
    return 1;
  }
  // The profile is the connected interface's (the check's choice); the
  // first interface only when the check chose none.
  g_reg.interfaceGuid = p.connected ? p.connectedInterface : g_reg.interfaces->InterfaceInfo[0].InterfaceGuid;
  if (!p.connected) return 1;
  DWORD flags = 0;
  bool read = false;
  for (int attempt = 1; attempt <= 20; ++attempt) {
    // WlanGetProfile uses this value both as input and output, so the request for the plain key
    // must be set anew on each attempt.
    flags = WLAN_PROFILE_GET_PLAINTEXT_KEY;
    FreeProfile();
    if (g_Wlan.GetProfile(g_reg.client, &g_reg.interfaceGuid, p.connected->strProfileName, nullptr,
                          &g_reg.profileXml, &flags, nullptr) == ERROR_SUCCESS) {
      read = true;
      break;
    }
    // No pause follows the last attempt, so twenty tries sleep nineteen times, 3.8 seconds in all
    // before pacing.
    if (attempt < 20) InstallerPace().PacedSleep(200);
  }
  if (!read) return 1;
  // On return the flags describe the profile; one set by group policy is not passed on to the
  // printer.
  if (flags & WLAN_PROFILE_GROUP_POLICY) return 1;

  HRESULT hr = CreateSink(&g_connection);
  if (FAILED(hr)) {
    Diagnostic(u"\nERROR: Creating an instance of WcnConnectNotification failed with the following error hr=" +
               HexCode(hr));
    return 1;
  }
  hr = CreateSink(&g_discovery);
  if (FAILED(hr)) {
    Diagnostic(u"\nERROR: Creating an instance of CWcnFdDiscoveryNotify failed with the following error hr=" +
               HexCode(hr));
    return 1;
  }
  // The connection's event is made before the search, so a failure here shows up before any device
  // has been contacted.
  hr = g_connection->Init();
  if (FAILED(hr)) {
    Diagnostic(u"\nERROR: Creating a connection notification event failed with the following error hr=" +
               HexCode(hr));
    return 1;
  }
  hr = g_discovery->Init(p.softApSearch);
  if (FAILED(hr)) {
    Diagnostic(u"\nERROR: Initializing Function Discovery notify failed with the following error hr=" + HexCode(hr) +
               u".");
    return 1;
  }
  hr = g_discovery->Search();
  if (FAILED(hr)) {
    Diagnostic(u"\nERROR: Function Discovery search failed to start with the following error hr=" + HexCode(hr) +
               u".");
    return 1;
  }
  g_discovery->WaitForAnyDiscoveryEvent(InstallerPace().Paced(g_DiscoveryWaitMs));
  if (StopRequested()) return 1;
  // ReleaseWcnResources leaves the device alone, so one from an earlier run may still be held and
  // must be released before the pointer is reused.
  if (g_device) g_device->Release();
  g_device = nullptr;
  if (!g_discovery->GetWCNDeviceInstance(&g_device)) {
    Diagnostic(u"\nERROR: Device was NOT found by Function Discovery.");
    return 1;
  }
  Diagnostic(u"\nINFO: The following Device was found by Function Discovery.");
  g_WcnDeviceInfo = WcnDeviceInfo();
  hr = ReadWcnDeviceInfo(g_device, &g_WcnDeviceInfo);
  if (FAILED(hr)) {
    Diagnostic(u"\nERROR: Failed to get the Device information from the IWCNDevice Instance, hr=" + HexCode(hr));
    return 1;
  }
  BYTE mac[6] = {};
  DWORD used = 0;
  // A missing address is not an error: MacAddress then keeps its earlier value. Six bytes give
  // twelve lower-case digits, which fit in the sixteen characters with the terminator.
  if (SUCCEEDED(g_device->GetAttribute(WCN_TYPE_MAC_ADDRESS, sizeof mac, mac, &used)) && used == 6) {
    char16_t text[16];
    wsprintfW(text, u"%02x%02x%02x%02x%02x%02x", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
    g_InstallState.MacAddress = text;
  }
  return 0;
}

// Hands over the profile, then the PIN, then starts the connection and waits for its result. The
// profile is freed on the way, so a further try needs FindWcnPrinter again; without it profileXml
// is null and the call ends with E_POINTER.
int ConnectWcnPrinter() {
  if (!g_device || !g_connection) return 1;
  // A second printer of the model that came forward since it was found:
  // the key goes to neither.
  if (g_discovery && g_discovery->SeveralPrinters()) {
    Diagnostic(u"\nERROR: More than one printer of the model offers its set-up.");
    FreeProfile();
    return 1;
  }
  const HRESULT set = g_reg.profileXml ? g_device->SetNetworkProfile(g_reg.profileXml) : E_POINTER;
  // The profile holds the key in the clear: gone as soon as the device has it.
  FreeProfile();
  if (FAILED(set)) {
    Diagnostic(u"\nERROR: IWCNDevice::SetNetworkProfile failed with error code " + HexCode(set));
    return 1;
  }
  Diagnostic(u"\nINFO: IWCNDevice::SetNetworkProfile() succeeded with result " + HexCode(set));
  if (!g_WcnParams.pin[0]) {
    Diagnostic(u"\nERROR: Pin must not be 0 when doing a pin configuration");
    return 1;
  }
  // At most one byte short of the buffer, so the password always ends.
  const size_t pinLength = strnlen(g_WcnParams.pin, sizeof g_reg.password - 1);
  // An eight-digit PIN fills bytes 0 to 7 and the next line clears bytes 8 to 49. SetPassword is
  // then given the length 8, without the terminator.
  std::memcpy(g_reg.password, g_WcnParams.pin, pinLength);
  std::memset(g_reg.password + pinLength, 0, sizeof g_reg.password - pinLength);
  HRESULT hr = g_device->SetPassword(static_cast<WCN_PASSWORD_TYPE>(g_WcnParams.passwordType),
                                     static_cast<DWORD>(std::strlen(g_reg.password)),
                                     reinterpret_cast<const BYTE*>(g_reg.password));
  // Wiped before the result is examined, so the copy is gone on failure as well as on success.
  Wipe(g_reg.password, sizeof g_reg.password);
  if (FAILED(hr)) {
    Diagnostic(u"\nERROR: IWCNDevice::SetPassword failed with error code " + HexCode(hr));
    return 1;
  }
  Diagnostic(u"\nINFO: IWCNDevice::SetPassword succeeded with result " + HexCode(hr));
  hr = g_device->Connect(g_connection);
  if (FAILED(hr)) {
    Diagnostic(u"\nERROR: IWCNDevice::Connect failed with error code " + HexCode(hr));
    return 1;
  }
  Diagnostic(u"\nINFO: IWCNDevice::Connect succeeded with result " + HexCode(hr));
  const int waited = g_connection->WaitForConnectionResult();
  if (waited != 0) {
    Diagnostic(u"ERROR: WaitforconnectionResult returned the following error [0x" + Hex(waited) + u"]");
    return 1;
  }
  // Checked before the result flags, because a cancelled wait also returns 0 and would otherwise
  // be taken for an answer.
  if (StopRequested()) return 1;
  if (g_connection->Succeeded()) {
    Diagnostic(u"\nINFO: IWCNConnectNotify::ConnectSucceeded was invoked");
  } else {
    if (g_connection->Failed()) Diagnostic(u"\nERROR: IWCNConnectNotify::ConnectFailed was invoked");
    return 1;
  }
  Diagnostic(u"\nINFO: Profile SSID Used: [" +
             std::u16string(g_WcnParams.connected ? g_WcnParams.connected->strProfileName : u"") + u"]");
  return 0;
}

void ReleaseWcnResources() {
  // The calls below go through function pointers in g_Wlan. FindWcnPrinter makes the same check
  // before it opens anything, so without them there is nothing of its making to release.
  if (!g_Wlan.HasRequired()) return;
  if (g_connection) g_connection->Release();
  g_connection = nullptr;
  if (g_discovery) {
    // The running query holds a reference to the sink, so releasing the sink alone would not
    // destroy it; the query has to go first.
    g_discovery->Close();
    g_discovery->Release();
  }
  g_discovery = nullptr;
  FreeProfile();
  if (g_reg.client) g_Wlan.CloseHandle(g_reg.client, nullptr);
  g_reg.client = nullptr;
  if (g_reg.interfaces) g_Wlan.FreeMemory(g_reg.interfaces);
  g_reg.interfaces = nullptr;
}

// The final clean-up: besides the resources of one attempt it drops g_device, which otherwise
// stays held until FindWcnPrinter replaces it.
void EndWcnEngine() {
  ReleaseWcnResources();
  if (g_device) g_device->Release();
  g_device = nullptr;
}

}  // namespace qvinst
