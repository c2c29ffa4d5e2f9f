// Function Discovery with Windows Connect Now's provider, over the machine's
// simulated Wi-Fi (qvplat/wifi.h): a query of FCTN_CATEGORY_WCN that asks for
// soft access points announces each device of SoftAccessPoints to its
// notification, then the search's end, on a thread of its own; the
// instance's IWCNDevice registers the device through its endpoint socket.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "builtin_classes.h"
#include "com_object.h"
#include "qvplat/usbhost.h"
#include "qvplat/wifi.h"
#include "win/functiondiscovery.h"
#include "win/wcndevice.h"
#include "win/wlanapi.h"

namespace qvplat::ole {
namespace {

namespace wifi = qvplat::wifi;

constexpr char16_t kProviderName[] = u"Microsoft.Networking.WCN";
// How long a registration waits for the device's answer before it tells
// its notification that it failed; a release of the device ends it sooner.
constexpr uint32_t kRegistrationLimitMs = 120000;
// The waiting loops look at their stop flag about once per slice or more often, which bounds how
// long FdWorker::Finish blocks in its join when nothing else holds the thread.
constexpr uint32_t kSliceMs = 100;

// A thread that its owner ends with itself: joined, or let go when the owner
// goes away on that very thread (its last reference was released there).
class FdWorker {
 public:
  FdWorker() = default;
  ~FdWorker() { Finish(); }
  FdWorker(const FdWorker&) = delete;
  FdWorker& operator=(const FdWorker&) = delete;
  // Ends the earlier run first, since assigning to a thread that is still joinable terminates the
  // program. Each run gets a new flag, so a detached earlier run still sees its own stop. The
  // closure shares ownership of the flag, which therefore outlives the FdWorker if the thread is
  // let go.
  template <class F>
  void Start(F&& body) {
    Finish();
    stop_ = std::make_shared<std::atomic<bool>>(false);
    thread_ = std::thread([stop = stop_, body = std::forward<F>(body)]() mutable { body(*stop); });
  }
  // Sets the flag, then waits for the body to return. A caller must not hold a lock that the body
  // takes, or the join never ends. On the worker's own thread a join would wait for itself, so the
  // thread is detached, and the body must not touch its owner after the call that released it.
  void Finish() {
    if (stop_) stop_->store(true);
    if (!thread_.joinable()) return;
    if (thread_.get_id() == std::this_thread::get_id())
      thread_.detach();
    else
      thread_.join();
  }

 private:
  std::shared_ptr<std::atomic<bool>> stop_;
  std::thread thread_;
};

// The copy includes the terminator and belongs to the caller, who frees it with CoTaskMemFree.
// Null means that memory ran out.
WCHAR* FdCoText(const std::u16string& text) {
  auto* p = static_cast<WCHAR*>(CoTaskMemAlloc((text.size() + 1) * sizeof(WCHAR)));
  if (p) std::memcpy(p, text.c_str(), (text.size() + 1) * sizeof(WCHAR));
  return p;
}

// Makes a deep copy, so the caller can clear its value independently of the store. Strings and
// byte vectors get their own memory; the last branch copies the eight-byte union member, which
// covers plain numbers such as the VT_UINT category.
HRESULT FdCopyValue(const PROPVARIANT& from, PROPVARIANT* to) {
  PropVariantInit(to);
  to->vt = from.vt;
  if (from.vt == VT_LPWSTR) {
    to->pwszVal = FdCoText(from.pwszVal ? from.pwszVal : u"");
    if (!to->pwszVal) return E_OUTOFMEMORY;
  } else if (from.vt == (VT_VECTOR | VT_UI1)) {
    to->caub.cElems = from.caub.cElems;
    // At least one byte is requested, so an empty vector still gets a pointer and null means only
    // that memory ran out.
    to->caub.pElems = static_cast<UCHAR*>(CoTaskMemAlloc(from.caub.cElems ? from.caub.cElems : 1));
    if (!to->caub.pElems) return E_OUTOFMEMORY;
    if (from.caub.cElems) std::memcpy(to->caub.pElems, from.caub.pElems, from.caub.cElems);
  } else {
    to->uhVal = from.uhVal;
  }
  return S_OK;
}

// An instance's properties, read only.
class FdPropertyStore : public Counted<IPropertyStore> {
 public:
  ~FdPropertyStore() override {
    // The store owns the memory behind its values; GetValue hands out copies, so nothing a caller
    // holds points in here.
    for (auto& [key, value] : values_) PropVariantClear(&value);
  }
  // Takes over the memory behind the value: the struct is copied as it is, and the caller must not
  // clear its own copy afterwards.
  void Add(const PROPERTYKEY& key, const PROPVARIANT& value) { values_.push_back({key, value}); }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IPropertyStore) {
      AddRef();
      *ppv = static_cast<IPropertyStore*>(this);
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT STDMETHODCALLTYPE GetCount(DWORD* count) override {
    if (!count) return E_POINTER;
    *count = static_cast<DWORD>(values_.size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetAt(DWORD index, PROPERTYKEY* key) override {
    if (!key) return E_POINTER;
    if (index >= values_.size()) return E_INVALIDARG;
    *key = values_[index].first;
    return S_OK;
  }
  // A property the instance does not have reads as VT_EMPTY.
  HRESULT STDMETHODCALLTYPE GetValue(REFPROPERTYKEY key, PROPVARIANT* pv) override {
    if (!pv) return E_POINTER;
    PropVariantInit(pv);
    for (const auto& [k, value] : values_)
      if (k == key) return FdCopyValue(value, pv);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetValue(REFPROPERTYKEY, REFPROPVARIANT) override { return STG_E_ACCESSDENIED; }
  HRESULT STDMETHODCALLTYPE Commit() override { return STG_E_ACCESSDENIED; }

 private:
  std::vector<std::pair<PROPERTYKEY, PROPVARIANT>> values_;
};

std::string FdUtf8(const std::u16string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t c = text[i];
    // A surrogate pair is joined into one code point and uses up two units. For D83D DE00 this is
    // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, which the last branch writes as F0 9F 98 80.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000)
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | c >> 6);
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | c >> 12);
      out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | c >> 18);
      out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
      out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

void FdWipe(std::string& bytes) {
  // The writes go through a volatile pointer because the compiler may drop plain stores to a
  // buffer that is not read again. It covers the current size, so it must run before the string is
  // cleared or reassigned.
  for (volatile char* p = bytes.data(); p != bytes.data() + bytes.size(); ++p) *p = 0;
  bytes.clear();
}

void FdWipe(std::u16string& text) {
  for (volatile char16_t* p = text.data(); p != text.data() + text.size(); ++p) *p = 0;
  text.clear();
}

// Lowest byte first, whatever the machine's own order: 300 is written as 2C 01 00 00.
void FdPutU32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>(v >> (8 * i));
}

// One registration: the request to the device's endpoint and its answer.
// S_OK when the device joined the network.
HRESULT WcnRegister(const std::u16string& endpoint, const std::string& pin, const std::string& profile,
                 const std::atomic<bool>& stop) {
  const int fd = usbhost::Open(FdUtf8(endpoint));
  if (fd < 0) return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
  // The payload is the PIN and the profile, each behind its four-byte length. The request puts a
  // command byte and the payload's length in front. An 8-byte PIN and a 300-byte profile give a
  // payload of 4 + 8 + 4 + 300 = 316 bytes and a request of 321.
  std::string payload;
  FdPutU32(payload, static_cast<uint32_t>(pin.size()));
  payload += pin;
  FdPutU32(payload, static_cast<uint32_t>(profile.size()));
  payload += profile;
  std::string request(1, static_cast<char>(wifi::kRegister));
  FdPutU32(request, static_cast<uint32_t>(payload.size()));
  request += payload;
  FdWipe(payload);
  const bool sent = usbhost::SendAll(fd, request.data(), request.size(), 10000);
  FdWipe(request);
  // Timeout is the result unless an answer replaces it, so a wait ended by the stop flag returns
  // it too. The caller checks the flag before it reports anything.
  HRESULT hr = HRESULT_FROM_WIN32(ERROR_TIMEOUT);
  if (!sent) {
    hr = HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
  } else {
    // The limit is counted in slices, at most 120000 / 100 = 1200 attempts, with the stop flag
    // read before each one.
    for (uint32_t waited = 0; waited < kRegistrationLimitMs && !stop; waited += kSliceMs) {
      uint8_t status = 0;
      if (usbhost::ReceiveAll(fd, &status, 1, kSliceMs)) {
        // The device answers with a single status byte. Whatever is neither joined nor a wrong PIN
        // is reported as a bad profile.
        hr = status == wifi::kJoined      ? S_OK
             : status == wifi::kWrongPin  ? HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED)
                                          : HRESULT_FROM_WIN32(ERROR_BAD_PROFILE);
        break;
      }
    }
  }
  usbhost::Close(fd);
  return hr;
}

// A registration with one device. The caller sets a profile and a password in either order, then
// Connect hands copies of both to the worker. lock_ guards the profile, the password and the two
// flags, which the caller's threads and the worker share; ap_ is const and is read without it.
class WcnDevice : public Counted<IWCNDevice> {
 public:
  explicit WcnDevice(wifi::SoftAccessPoint ap) : ap_(std::move(ap)) {}
  ~WcnDevice() override {
    // The worker takes lock_ and reads advised_, so it has to end before this thread takes the
    // lock and wipes the fields.
    worker_.Finish();
    std::lock_guard guard(lock_);
    FdWipe(profile_);
    FdWipe(password_);
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IWCNDevice) {
      AddRef();
      *ppv = static_cast<IWCNDevice*>(this);
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }

  HRESULT STDMETHODCALLTYPE SetPassword(WCN_PASSWORD_TYPE type, DWORD length, const BYTE password[]) override {
    if (type != WCN_PASSWORD_TYPE_PIN && type != WCN_PASSWORD_TYPE_PUSH_BUTTON) return E_INVALIDARG;
    if (type == WCN_PASSWORD_TYPE_PIN && (!password || length == 0)) return E_INVALIDARG;
    std::lock_guard guard(lock_);
    // The old password is wiped before the new one is stored. A push button needs none, so it
    // leaves the text empty, and passwordSet_ is what tells Connect that a choice was made. A PIN
    // is taken by its length, without looking for a terminator.
    FdWipe(password_);
    if (type == WCN_PASSWORD_TYPE_PIN) password_.assign(reinterpret_cast<const char*>(password), length);
    passwordSet_ = true;
    return S_OK;
  }

  // A profile and a password first; then the registration runs on its own
  // thread and its end reaches `notify` there.
  HRESULT STDMETHODCALLTYPE Connect(IWCNConnectNotify* notify) override {
    std::string pin, profile;
    {
      // The lock covers only the checks and the copying. It must be free before worker_.Start,
      // which may join an earlier registration that needs the same lock to finish.
      std::lock_guard guard(lock_);
      if (profile_.empty() || !passwordSet_) return E_UNEXPECTED;
      pin = password_;
      profile = profile_;
      advised_ = notify != nullptr;
    }
    // The caller may drop its reference as soon as Connect returns, so the thread holds one of its
    // own until its last step.
    if (notify) notify->AddRef();
    worker_.Start([this, notify, endpoint = ap_.endpoint, pin = std::move(pin), profile = std::move(profile)](
                      const std::atomic<bool>& stop) mutable {
      const HRESULT hr = WcnRegister(endpoint, pin, profile, stop);
      FdWipe(pin);
      FdWipe(profile);
      if (!notify) return;
      bool tell = false;
      {
        std::lock_guard guard(lock_);
        // Decided under the lock, so an Unadvise that came first is respected. A registration
        // ended by the device's release is not reported as a failure.
        tell = advised_ && !stop;
      }
      // The notification is called without the lock, so it may call back into the device. It may
      // also release the device's last reference here, so from this point on the body uses only
      // its own captures and no members.
      if (tell) {
        if (SUCCEEDED(hr))
          notify->ConnectSucceeded();
        else
          notify->ConnectFailed(hr);
      }
      notify->Release();
    });
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE GetAttribute(WCN_ATTRIBUTE_TYPE type, DWORD size, BYTE buffer[], DWORD* used) override {
    if (!used) return E_POINTER;
    std::string bytes;
    if (type == WCN_TYPE_MAC_ADDRESS) {
      bytes = ap_.macAddress;
    } else if (const std::u16string* text = Text(type)) {
      bytes = FdUtf8(*text);
    }
    // An unknown type and an attribute whose value is empty both count as not found, and *used is
    // left alone.
    if (bytes.empty()) return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
    *used = static_cast<DWORD>(bytes.size());
    // *used is already set here, so a caller can pass a null buffer to learn the size and then
    // call again. The bytes carry no terminator.
    if (!buffer || size < bytes.size()) return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
    std::memcpy(buffer, bytes.data(), bytes.size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetIntegerAttribute(WCN_ATTRIBUTE_TYPE type, UINT* value) override {
    if (!value) return E_POINTER;
    if (type != WCN_TYPE_CONFIG_METHODS) return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
    *value = ap_.configMethods;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetStringAttribute(WCN_ATTRIBUTE_TYPE type, DWORD count, WCHAR text[]) override {
    if (!text) return E_POINTER;
    const std::u16string* value = Text(type);
    if (!value) return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
    // count is in characters and includes the terminator: an eight-character name needs 9. Unlike
    // GetAttribute, an empty value succeeds and gives an empty string.
    if (count < value->size() + 1) return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
    std::memcpy(text, value->c_str(), (value->size() + 1) * sizeof(WCHAR));
    return S_OK;
  }
  // The registrar gives profiles here; it takes none from the device.
  HRESULT STDMETHODCALLTYPE GetNetworkProfile(DWORD, LPWSTR) override { return HRESULT_FROM_WIN32(ERROR_NOT_FOUND); }
  HRESULT STDMETHODCALLTYPE SetNetworkProfile(LPCWSTR xml) override {
    if (!xml) return E_POINTER;
    // Works on a copy of its own, wiped on both paths because a profile can carry the network key.
    // A rejected profile leaves the earlier one in force, and an accepted one serves each later
    // Connect until it is replaced.
    std::u16string text = xml;
    if (!qvplat::wifi::IsNetworkProfile(text)) {
      FdWipe(text);
      return HRESULT_FROM_WIN32(ERROR_BAD_PROFILE);
    }
    std::lock_guard guard(lock_);
    FdWipe(profile_);
    profile_ = FdUtf8(text);
    FdWipe(text);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetVendorExtension(const WCN_VENDOR_EXTENSION_SPEC*, DWORD, BYTE*, DWORD*) override {
    return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
  }
  HRESULT STDMETHODCALLTYPE SetVendorExtension(const WCN_VENDOR_EXTENSION_SPEC*, DWORD, const BYTE*) override {
    return E_NOTIMPL;
  }
  // Only silences the notification: the registration itself runs on, and the worker reads the flag
  // when it has a result.
  HRESULT STDMETHODCALLTYPE Unadvise() override {
    std::lock_guard guard(lock_);
    advised_ = false;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetNFCPasswordParams(WCN_PASSWORD_TYPE, DWORD, DWORD, const BYTE*, DWORD, const BYTE*,
                                                 DWORD, const BYTE*) override {
    return E_NOTIMPL;
  }

 private:
  // Serves both GetAttribute and GetStringAttribute. The pointer leads into ap_, which is const,
  // so it stays valid as long as the device does.
  const std::u16string* Text(WCN_ATTRIBUTE_TYPE type) const {
    switch (type) {
      case WCN_TYPE_DEVICE_NAME: return &ap_.deviceName;
      case WCN_TYPE_MANUFACTURER: return &ap_.manufacturer;
      case WCN_TYPE_MODEL_NAME: return &ap_.modelName;
      case WCN_TYPE_MODEL_NUMBER: return &ap_.modelNumber;
      case WCN_TYPE_SERIAL_NUMBER: return &ap_.serialNumber;
      default: return nullptr;
    }
  }

  const wifi::SoftAccessPoint ap_;
  std::mutex lock_;
  std::string profile_, password_;  // the profile in UTF-8, its key in the clear
  bool passwordSet_ = false;
  bool advised_ = false;
  FdWorker worker_;  // last: ends before the fields it reads
};

// One discovered device as the client sees it: its identity, its properties, and the way to an
// IWCNDevice. It holds its own copy of the access point's data, so it stays usable after the
// search that found it.
class FdInstance : public Counted<IFunctionInstance> {
 public:
  explicit FdInstance(wifi::SoftAccessPoint ap) : ap_(std::move(ap)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IServiceProvider || riid == IID_IFunctionInstance) {
      AddRef();
      *ppv = static_cast<IFunctionInstance*>(this);
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  // SID_WcnProvider's IWCNDevice: a new device object of this instance.
  HRESULT STDMETHODCALLTYPE QueryService(REFGUID service, REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (service != SID_WcnProvider) return E_NOINTERFACE;
    // Each call makes a separate device with its own password, profile and registration.
    // QueryInterface adds the caller's reference and Release drops the creator's, so a refused
    // interface also destroys the object.
    auto* device = new WcnDevice(ap_);
    const HRESULT hr = device->QueryInterface(riid, ppv);
    device->Release();
    return hr;
  }
  // The id is built from the access point's name, for example WCN\Printer, and FdCollection::Get
  // compares against this text. The caller frees it with CoTaskMemFree.
  HRESULT STDMETHODCALLTYPE GetID(WCHAR** id) override {
    if (!id) return E_POINTER;
    *id = FdCoText(u"WCN\\" + ap_.name);
    return *id ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT STDMETHODCALLTYPE GetProviderInstanceID(WCHAR** id) override { return GetID(id); }
  HRESULT STDMETHODCALLTYPE OpenPropertyStore(DWORD access, IPropertyStore** store) override {
    if (!store) return E_POINTER;
    *store = nullptr;
    if (access != STGM_READ) return STG_E_ACCESSDENIED;
    // Each call builds a new store, and its first reference goes to the caller.
    auto* properties = new FdPropertyStore;
    PROPVARIANT v;
    PropVariantInit(&v);
    v.vt = VT_UINT;
    v.uintVal = ap_.category;
    properties->Add(PKEY_WCN_DeviceType_Category, v);
    // The variant is reset with PropVariantInit and not cleared, because Add has taken over
    // whatever it points at; clearing it would free memory that the store still uses.
    PropVariantInit(&v);
    v.vt = VT_LPWSTR;
    v.pwszVal = FdCoText(ap_.modelName);
    properties->Add(PKEY_PNPX_ModelName, v);
    // A device without an address gets no such property, so GetValue reads it as VT_EMPTY.
    if (!ap_.macAddress.empty()) {
      PropVariantInit(&v);
      v.vt = VT_VECTOR | VT_UI1;
      v.caub.cElems = static_cast<ULONG>(ap_.macAddress.size());
      v.caub.pElems = static_cast<UCHAR*>(CoTaskMemAlloc(ap_.macAddress.size()));
      if (v.caub.pElems) std::memcpy(v.caub.pElems, ap_.macAddress.data(), ap_.macAddress.size());
      properties->Add(PKEY_PNPX_PhysicalAddress, v);
    }
    *store = properties;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetCategory(WCHAR** category, WCHAR** subCategory) override {
    if (!category || !subCategory) return E_POINTER;
    *category = FdCoText(FCTN_CATEGORY_WCN);
    *subCategory = nullptr;
    return *category ? S_OK : E_OUTOFMEMORY;
  }

 private:
  const wifi::SoftAccessPoint ap_;
};

// A list of instances that holds one counted reference for each entry. Add takes a reference,
// Delete and DeleteAll give it up, and Remove passes it on to the caller.
class FdCollection : public Counted<IFunctionInstanceCollection> {
 public:
  ~FdCollection() override { DeleteAll(); }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IFunctionInstanceCollection) {
      AddRef();
      *ppv = static_cast<IFunctionInstanceCollection*>(this);
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT STDMETHODCALLTYPE GetCount(DWORD* count) override {
    if (!count) return E_POINTER;
    *count = static_cast<DWORD>(items_.size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Get(const WCHAR* identity, DWORD* index, IFunctionInstance** instance) override {
    if (!identity || !index || !instance) return E_POINTER;
    *instance = nullptr;
    for (DWORD i = 0; i < items_.size(); ++i) {
      WCHAR* id = nullptr;
      if (FAILED(items_[i]->GetID(&id))) continue;
      // The comparison is exact and case-sensitive, and the first match wins. Item then adds the
      // caller's reference.
      const bool same = std::u16string(id) == identity;
      CoTaskMemFree(id);
      if (same) {
        *index = i;
        return Item(i, instance);
      }
    }
    return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
  }
  HRESULT STDMETHODCALLTYPE Item(DWORD index, IFunctionInstance** instance) override {
    if (!instance) return E_POINTER;
    *instance = nullptr;
    if (index >= items_.size()) return E_INVALIDARG;
    items_[index]->AddRef();
    *instance = items_[index];
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Add(IFunctionInstance* instance) override {
    if (!instance) return E_POINTER;
    instance->AddRef();
    items_.push_back(instance);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Remove(DWORD index, IFunctionInstance** instance) override {
    if (!instance) return E_POINTER;
    if (index >= items_.size()) return E_INVALIDARG;
    *instance = items_[index];
    // No Release here: the list's reference goes to the caller together with the pointer. Later
    // entries move down by one, so indexes held from before no longer fit.
    items_.erase(items_.begin() + index);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Delete(DWORD index) override {
    if (index >= items_.size()) return E_INVALIDARG;
    items_[index]->Release();
    items_.erase(items_.begin() + index);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DeleteAll() override {
    for (IFunctionInstance* i : items_) i->Release();
    items_.clear();
    return S_OK;
  }

 private:
  std::vector<IFunctionInstance*> items_;
};

// Runs a search in one of two ways. Without a notification Execute returns a filled collection at
// once; with one it starts a thread that announces devices as they appear. Another Execute ends
// the running search first, and so does releasing the query.
class FdQuery : public Counted<IFunctionInstanceCollectionQuery> {
 public:
  FdQuery(IFunctionDiscoveryNotification* notify, FDQUERYCONTEXT context) : notify_(notify), context_(context) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IFunctionInstanceCollectionQuery) {
      AddRef();
      *ppv = static_cast<IFunctionInstanceCollectionQuery*>(this);
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT STDMETHODCALLTYPE AddQueryConstraint(const WCHAR* name, const WCHAR* value) override {
    if (!name || !value) return E_INVALIDARG;
    // Other constraints are accepted without effect. The value must be exactly TRUE in capitals;
    // anything else switches the search for soft access points off again.
    if (std::u16string(name) == WCN_QUERY_CONSTRAINT_SOFTAP) softAp_ = std::u16string(value) == u"TRUE";
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE AddPropertyConstraint(REFPROPERTYKEY, const PROPVARIANT*, PropertyConstraint) override {
    return E_NOTIMPL;
  }
  // The devices are the soft access points of the moment (none unless the
  // query asks for them). With a notification the search goes on: the
  // collection comes back empty with E_PENDING and each device, then the
  // search's end, reach the notification on the query's own thread, which
  // holds a reference to the notification (not to the query) meanwhile.
  HRESULT STDMETHODCALLTYPE Execute(IFunctionInstanceCollection** result) override {
    if (!result) return E_POINTER;
    *result = nullptr;
    std::vector<wifi::SoftAccessPoint> found;
    if (softAp_) found = wifi::SoftAccessPoints();
    auto* collection = new FdCollection;
    if (!notify_) {
      for (auto& ap : found) {
        auto* instance = new FdInstance(std::move(ap));
        // The collection takes its own reference, so the creator's is dropped and the instance
        // lives as long as the collection or a client holds it.
        collection->Add(instance);
        instance->Release();
      }
      *result = collection;
      return S_OK;
    }
    *result = collection;
    // The reference is taken before the thread starts, since the client may let go of the
    // notification once Execute has returned.
    IFunctionDiscoveryNotification* notify = notify_;
    notify->AddRef();
    DWORD scan = 0;
    wifi::EnvKey(wifi::kEnvironmentKey).Number(u"ScanMilliseconds", &scan);
    const bool softAp = softAp_;
    // The body captures values and not the query itself, so it can finish after the query is gone,
    // which happens when a callback releases the query on this thread. Callbacks may arrive before
    // Execute has returned.
    worker_.Start([notify, context = context_, found = std::move(found), scan, softAp](
                      const std::atomic<bool>& stop) mutable {
      std::vector<std::u16string> announced;
      auto announce = [&](std::vector<wifi::SoftAccessPoint>& aps) {
        for (auto& ap : aps) {
          if (stop) return;
          // Each poll lists the devices again, so those already announced in this search are
          // skipped by name.
          if (std::find(announced.begin(), announced.end(), ap.name) != announced.end()) continue;
          // The name is recorded before the move below, which takes the access point's strings
          // away.
          announced.push_back(ap.name);
          auto* instance = new FdInstance(std::move(ap));
          notify->OnUpdate(QUA_ADD, context, instance);
          instance->Release();
        }
      };
      announce(found);
      // A scan of some length (the environment's) finds devices that start
      // offering their set-up meanwhile.
      const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(scan);
      // A scan of 0 skips the loop. With 1000 ms and sleeps of 50 ms there are at most about 20
      // polls, each announcing only new names.
      while (!stop && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(kSliceMs / 2));
        if (!softAp) continue;
        auto now = wifi::SoftAccessPoints();
        announce(now);
      }
      // A search that was stopped does not report its end.
      if (!stop) notify->OnEvent(FD_EVENTID_SEARCHCOMPLETE, context, kProviderName);
      // This may be the last reference, and the notification may hold the query. The query's
      // destructor then runs on this thread and FdWorker lets the thread go, so nothing of the
      // query may be used after this.
      notify->Release();
    });
    // E_PENDING is a failure code by its value, yet *result holds a collection that the caller
    // owns and must release.
    return E_PENDING;
  }

 private:
  IFunctionDiscoveryNotification* notify_;  // the creator's; not counted (it holds the query)
  FDQUERYCONTEXT context_;
  bool softAp_ = false;
  FdWorker worker_;
};

// The entry object that clients create by class id. Its one working search path is
// CreateInstanceCollectionQuery, which hands the notification and the context on to an FdQuery.
class FdDiscovery : public Counted<IFunctionDiscovery> {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IFunctionDiscovery) {
      AddRef();
      *ppv = static_cast<IFunctionDiscovery*>(this);
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT STDMETHODCALLTYPE GetInstanceCollection(const WCHAR*, const WCHAR*, BOOL,
                                                  IFunctionInstanceCollection**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetInstance(const WCHAR*, IFunctionInstance**) override { return E_NOTIMPL; }
  // Windows Connect Now's category only.
  HRESULT STDMETHODCALLTYPE CreateInstanceCollectionQuery(const WCHAR* category, const WCHAR*, BOOL,
                                                          IFunctionDiscoveryNotification* notify,
                                                          FDQUERYCONTEXT* context,
                                                          IFunctionInstanceCollectionQuery** query) override {
    if (!query) return E_POINTER;
    *query = nullptr;
    // Subcategory and the BOOL are ignored. The context is copied by value and comes back with
    // each callback; without one it is 0.
    if (!category || std::u16string(category) != FCTN_CATEGORY_WCN) return E_INVALIDARG;
    *query = new FdQuery(notify, context ? *context : 0);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CreateInstanceQuery(const WCHAR*, IFunctionDiscoveryNotification*, FDQUERYCONTEXT*,
                                                IFunctionInstanceQuery**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE AddInstance(SystemVisibilityFlags, const WCHAR*, const WCHAR*, const WCHAR*,
                                        IFunctionInstance**) override {
    return E_NOTIMPL;
  }
  // The provider keeps no instances of its own between searches.
  HRESULT STDMETHODCALLTYPE RemoveInstance(SystemVisibilityFlags, const WCHAR* category, const WCHAR*,
                                           const WCHAR*) override {
    return category ? S_OK : E_INVALIDARG;
  }
};

// The function that Factory is given to make an object. The creator's reference is dropped after
// QueryInterface, so only the caller's remains, and an unsupported interface destroys the object.
HRESULT MakeDiscovery(REFIID riid, void** ppv) {
  auto* discovery = new FdDiscovery;
  const HRESULT hr = discovery->QueryInterface(riid, ppv);
  discovery->Release();
  return hr;
}

}  // namespace

// Null means that the class is not this provider's. Otherwise the caller owns the new factory.
IClassFactory* DiscoveryClass(REFCLSID clsid) {
  if (clsid == CLSID_FunctionDiscovery) return new Factory(MakeDiscovery);
  return nullptr;
}

}  // namespace qvplat::ole
