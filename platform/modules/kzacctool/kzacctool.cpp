// "kzacctool.dll": the stand-in of the maker's accounting tool. One class,
// {96BB824E-DAFC-4321-AFC5-0EC834C22FBA}, made in process for the tool's
// interface {DE241A1A-38F1-4B41-A6B9-AAB0F926E478}, whose methods after
// IUnknown are: the language of its dialogs; one the driver does not call;
// the input rules of one field (a double-NUL list of texts); and the
// user-details dialog, which fills the caller's buffer with a double-NUL list
// of "field=value" texts and answers 0 entered, 1 cancelled, 2 failed.
//
// Its user is the test: what the dialog "shows" and what the user "types"
// are in the registry (AccountingToolScript.h); what the tool was told is
// written back there for the test to read.
#include <atomic>
#include <cstring>
#include <string>

#include <windows.h>

#include "AccountingToolScript.h"

namespace {

constexpr IID kToolInterface = {0xDE241A1A, 0x38F1, 0x4B41, {0xA6, 0xB9, 0xAA, 0xB0, 0xF9, 0x26, 0xE4, 0x78}};
constexpr size_t kMostRules = 3072;

std::atomic<LONG> g_live{0};

HKEY OpenKey(const char* path) {
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
    return nullptr;
  return key;
}

void Receive(const char* name, DWORD type, const void* data, size_t size) {
  if (HKEY key = OpenKey(kzacctool::kReceivedKey)) {
    RegSetValueExA(key, name, 0, type, static_cast<const BYTE*>(data), static_cast<DWORD>(size));
    RegCloseKey(key);
  }
}

void ReceiveText(const char* name, const std::string& text) { Receive(name, REG_SZ, text.c_str(), text.size() + 1); }

// The methods in the order they were called, for the test.
void Called(const char* method) {
  std::string calls = kzacctool::Received("Calls");
  calls += method;
  calls += ';';
  ReceiveText("Calls", calls);
}

// A value of the script key: its bytes up to the first NUL; false when absent.
bool Script(const char* name, std::string* text) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, kzacctool::kScriptKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  DWORD type = 0, size = 0;
  bool found = RegQueryValueExA(key, name, nullptr, &type, nullptr, &size) == ERROR_SUCCESS;
  std::string bytes(size, '\0');
  if (found && size > 0)
    found = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(bytes.data()), &size) == ERROR_SUCCESS;
  RegCloseKey(key);
  if (!found) return false;
  bytes.resize(std::min<size_t>(size, bytes.size()));
  *text = bytes.substr(0, bytes.find('\0'));
  return true;
}

// The length of a double-NUL list with its closing NUL, at most `most`
// bytes read; 0 when it does not end within them.
size_t ListLength(const char* list, size_t most) {
  for (size_t i = 0; i + 1 < most; ++i)
    if (list[i] == 0 && (i == 0 || list[i + 1] == 0)) return i == 0 ? 1 : i + 2;
  return 0;
}

class Tool final : public IUnknown {
 public:
  Tool() { ++g_live; }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    if (riid == IID_IUnknown || riid == kToolInterface) {
      *ppv = this;
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++refs_); }
  ULONG STDMETHODCALLTYPE Release() override {
    const LONG left = --refs_;
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
  }

  virtual int STDMETHODCALLTYPE SetLanguage(int language) {
    Called("SetLanguage");
    const DWORD value = static_cast<DWORD>(language);
    Receive("Language", REG_DWORD, &value, sizeof value);
    return 0;
  }
  virtual int STDMETHODCALLTYPE Reserved() {
    Called("Reserved");
    return 0;
  }
  virtual int STDMETHODCALLTYPE SetFieldRules(const char* field, const char* rules) {
    Called("SetFieldRules");
    if (field == nullptr || rules == nullptr) return 1;
    const size_t length = ListLength(rules, kMostRules);
    if (length == 0) return 1;
    Receive(("Rules." + std::string(field)).c_str(), REG_BINARY, rules, length);
    std::string refused;
    return Script("RefuseRules", &refused) && refused == field ? 1 : 0;
  }
  virtual int STDMETHODCALLTYPE ShowUserDetailsDialog(HWND owner, const char* field, char* buffer, int size) {
    (void)owner;
    Called("ShowUserDetailsDialog");
    ReceiveText("DialogField", field != nullptr ? field : "");
    const DWORD bytes = static_cast<DWORD>(size);
    Receive("DialogSize", REG_DWORD, &bytes, sizeof bytes);
    if (buffer == nullptr || size < 2) return 2;
    std::string answer;
    if (!Script("Answer", &answer)) answer = "Cancel";
    if (answer == "Fail") return 2;
    if (answer != "OK") return 1;
    std::string list;
    for (const char* name : {"UserID", "Password", "AccountID"}) {
      std::string value;
      if (Script(name, &value)) list += std::string(name) + "=" + value + '\0';
    }
    list += '\0';
    if (list.size() == 1) list += '\0';
    if (list.size() > static_cast<size_t>(size)) return 2;
    std::memcpy(buffer, list.data(), list.size());
    return 0;
  }

 private:
  ~Tool() { --g_live; }
  std::atomic<LONG> refs_{1};
};

class Factory final : public IClassFactory {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IClassFactory) {
      *ppv = static_cast<IClassFactory*>(this);
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    Tool* tool = new Tool();
    const HRESULT hr = tool->QueryInterface(riid, ppv);
    tool->Release();
    return hr;
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
    if (lock)
      ++g_live;
    else
      --g_live;
    return S_OK;
  }
};

}  // namespace

QV_EXPORT HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) {
  static Factory factory;
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (!(rclsid == kzacctool::kToolClass)) return CLASS_E_CLASSNOTAVAILABLE;
  return factory.QueryInterface(riid, ppv);
}

QV_EXPORT HRESULT DllCanUnloadNow() { return g_live.load() == 0 ? S_OK : S_FALSE; }
