// COM basics: per-thread initialisation, in-process class creation through
// the registry, the task allocator.
#include <atomic>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "builtin_classes.h"
#include "win/com.h"
#include "win/modules.h"
#include "win/registry.h"
#include "win/sync.h"
#include "win/time.h"
#include "win/user.h"

namespace {

thread_local int t_initCount = 0;
// The apartment the thread's first successful initialisation chose.
thread_local bool t_singleThreaded = false;

// The server modules COM loaded, one reference each, until
// CoFreeUnusedLibraries finds them idle.
std::mutex g_serversLock;
std::map<HMODULE, LPFNCANUNLOADNOW>& Servers() {
  static std::map<HMODULE, LPFNCANUNLOADNOW> servers;
  return servers;
}

// The registered module path of a class: the default value of
// HKEY_CLASSES_ROOT\CLSID\{clsid}\InprocServer32.
bool InprocServerPath(REFCLSID clsid, std::u16string* path) {
  WCHAR text[39];
  StringFromGUID2(clsid, text, 39);
  std::u16string key = u"CLSID\\";
  key += text;
  key += u"\\InprocServer32";
  const DWORD flags = RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ;
  DWORD cb = 0;
  if (RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), nullptr, flags, nullptr, nullptr, &cb) != ERROR_SUCCESS)
    return false;
  std::vector<WCHAR> buf(cb / sizeof(WCHAR) + 1, 0);
  cb = static_cast<DWORD>(buf.size() * sizeof(WCHAR));
  if (RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), nullptr, flags, nullptr, buf.data(), &cb) != ERROR_SUCCESS)
    return false;
  path->assign(buf.data());
  return !path->empty();
}

HRESULT LoadServer(const std::u16string& path, LPFNGETCLASSOBJECT* getClassObject) {
  HMODULE module = LoadLibraryW(path.c_str());
  if (!module) return CO_E_DLLNOTFOUND;
  auto get = reinterpret_cast<LPFNGETCLASSOBJECT>(GetProcAddress(module, "DllGetClassObject"));
  if (!get) {
    FreeLibrary(module);
    return CO_E_ERRORINDLL;
  }
  {
    std::lock_guard<std::mutex> lock(g_serversLock);
    auto [it, added] = Servers().try_emplace(module, nullptr);
    if (added) {
      it->second = reinterpret_cast<LPFNCANUNLOADNOW>(GetProcAddress(module, "DllCanUnloadNow"));
    } else {
      FreeLibrary(module);  // the module stays loaded on the reference COM holds
    }
  }
  *getClassObject = get;
  return S_OK;
}

}  // namespace

extern "C" {

HRESULT WINAPI CoInitialize(LPVOID pvReserved) { return CoInitializeEx(pvReserved, COINIT_APARTMENTTHREADED); }

HRESULT WINAPI CoInitializeEx(LPVOID, DWORD dwCoInit) {
  if (t_initCount++ > 0) return S_FALSE;
  t_singleThreaded = (dwCoInit & COINIT_APARTMENTTHREADED) != 0;
  return S_OK;
}

HRESULT WINAPI CoWaitForMultipleHandles(DWORD dwFlags, DWORD dwTimeout, ULONG cHandles, LPHANDLE pHandles,
                                        LPDWORD lpdwindex) {
  if (!lpdwindex) return E_INVALIDARG;
  *lpdwindex = 0;
  if (!pHandles || cHandles == 0 || cHandles > MAXIMUM_WAIT_OBJECTS) return E_INVALIDARG;
  const BOOL all = (dwFlags & COWAIT_WAITALL) != 0;
  DWORD r;
  if (!t_singleThreaded || t_initCount == 0) {
    r = WaitForMultipleObjects(cHandles, pHandles, all, dwTimeout);
  } else {
    // A single-threaded apartment keeps taking the messages sent to its
    // windows while it waits, so that a sender on another thread is never
    // blocked by the wait; posted input stays queued.
    const ULONGLONG deadline = dwTimeout == INFINITE ? 0 : GetTickCount64() + dwTimeout;
    for (;;) {
      DWORD left = INFINITE;
      if (dwTimeout != INFINITE) {
        const ULONGLONG now = GetTickCount64();
        left = now >= deadline ? 0 : static_cast<DWORD>(deadline - now);
      }
      r = MsgWaitForMultipleObjects(cHandles, pHandles, all, left, QS_SENDMESSAGE);
      if (r != WAIT_OBJECT_0 + cHandles) break;
      MSG msg;
      PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
    }
  }
  if (r == WAIT_TIMEOUT) return RPC_S_CALLPENDING;
  if (r < WAIT_OBJECT_0 + cHandles) {  // WAIT_OBJECT_0 is 0
    *lpdwindex = r - WAIT_OBJECT_0;
    return S_OK;
  }
  if (r >= WAIT_ABANDONED_0 && r < WAIT_ABANDONED_0 + cHandles) {
    *lpdwindex = r - WAIT_ABANDONED_0;
    return S_OK;
  }
  return HRESULT_FROM_WIN32(GetLastError());
}

void WINAPI CoUninitialize() {
  if (t_initCount > 0) --t_initCount;
}

HRESULT WINAPI CoGetClassObject(REFCLSID rclsid, DWORD dwClsContext, LPVOID, REFIID riid, LPVOID* ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (t_initCount == 0) return CO_E_NOTINITIALIZED;
  // The system's own classes (the XML DOM, WMI) come with the layer; they run
  // in process whatever context is asked.
  if (IClassFactory* builtIn = qvplat::ole::BuiltInClass(rclsid)) {
    HRESULT hr = builtIn->QueryInterface(riid, ppv);
    builtIn->Release();
    return hr;
  }
  if (!(dwClsContext & CLSCTX_INPROC)) return REGDB_E_CLASSNOTREG;
  std::u16string path;
  if (!InprocServerPath(rclsid, &path)) return REGDB_E_CLASSNOTREG;
  LPFNGETCLASSOBJECT get = nullptr;
  HRESULT hr = LoadServer(path, &get);
  if (FAILED(hr)) return hr;
  hr = get(rclsid, riid, ppv);
  if (FAILED(hr)) *ppv = nullptr;
  return hr;
}

HRESULT WINAPI CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext, REFIID riid,
                                LPVOID* ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  void* factoryPtr = nullptr;
  HRESULT hr = CoGetClassObject(rclsid, dwClsContext, nullptr, IID_IClassFactory, &factoryPtr);
  if (FAILED(hr)) return hr;
  auto* factory = static_cast<IClassFactory*>(factoryPtr);
  hr = factory->CreateInstance(pUnkOuter, riid, ppv);
  factory->Release();
  if (FAILED(hr)) *ppv = nullptr;
  return hr;
}

HRESULT WINAPI CoInitializeSecurity(void*, LONG, void*, void*, DWORD, DWORD, void*, DWORD, void*) {
  static std::atomic<bool> taken{false};
  return taken.exchange(true) ? RPC_E_TOO_LATE : S_OK;
}

HRESULT WINAPI CoSetProxyBlanket(IUnknown* pProxy, DWORD, DWORD, OLECHAR*, DWORD, DWORD, void*, DWORD) {
  return pProxy ? S_OK : E_INVALIDARG;
}

void WINAPI CoFreeUnusedLibraries() {
  std::vector<HMODULE> idle;
  {
    std::lock_guard<std::mutex> lock(g_serversLock);
    for (auto it = Servers().begin(); it != Servers().end();) {
      // A server without DllCanUnloadNow cannot say it is idle: it stays.
      if (it->second && it->second() == S_OK) {
        idle.push_back(it->first);
        it = Servers().erase(it);
      } else {
        ++it;
      }
    }
  }
  for (HMODULE m : idle) FreeLibrary(m);
}

LPVOID WINAPI CoTaskMemAlloc(SIZE_T cb) { return std::malloc(cb ? cb : 1); }

LPVOID WINAPI CoTaskMemRealloc(LPVOID pv, SIZE_T cb) {
  if (!pv) return CoTaskMemAlloc(cb);
  if (cb == 0) {
    std::free(pv);
    return nullptr;
  }
  return std::realloc(pv, cb);
}

void WINAPI CoTaskMemFree(LPVOID pv) { std::free(pv); }

}  // extern "C"
