/*
 * These tests drive COM activation, handle waits, GUID text, task memory and the system version
 * queries through the Win32 calls, and compare results and error codes. For activation, a class id
 * is registered with the path of the counter server, and creating an object then loads that
 * module. The server logs its loads and unloads in the environment variable QVCOMFIX_EVENTS, which
 * the tests read back as one growing string. That log and the COM count of the test thread are
 * shared state, so the fixture resets both around a test. The version tests change the "winver"
 * machine setting and query again in the same process.
 */
#include <unistd.h>

#include <bitset>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "com_fixture/comfix.h"
#include "fresh_machine.h"
#include "qvplat/machine.h"
#include "win/com.h"
#include "win/modules.h"
#include "win/registry.h"
#include "win/sysinfo.h"
#include "win/sync.h"
#include "win/window.h"

namespace {

// Turns each byte into one UTF-16 unit without decoding UTF-8, so the text passed in has to be
// ASCII.
std::u16string Widen(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// An unset variable reads as an empty log. The null check is needed because a std::string cannot
// be built from a null pointer.
std::string Events() {
  const char* e = std::getenv("QVCOMFIX_EVENTS");
  return e ? e : "";
}

// The text form is 38 characters, braces and dashes included, and the returned count of 39 takes
// in the terminator.
std::u16string GuidText(REFGUID g) {
  WCHAR buf[39];
  EXPECT_EQ(StringFromGUID2(g, buf, 39), 39);
  return buf;
}

// {6B1D3F2F-...}: a class the server does not serve.
constexpr CLSID kOtherClass = {0x6B1D3F2F, 0x4C5A, 0x4E8B, {0x9A, 0x71, 0x0C, 0x2D, 0x3E, 0x4F, 0x5A, 0x61}};

}  // namespace

// Gives a test an initialised COM thread and an empty server log. Classes are not registered here:
// each test calls Register for the ids it needs.
class ComTest : public qvtest::FreshMachine {
 protected:
  // The log is cleared before COM starts, so events of an earlier test cannot show up in this one.
  // S_OK, rather than S_FALSE, also proves that no earlier test left this thread initialised.
  void SetUp() override {
    FreshMachine::SetUp();
    unsetenv("QVCOMFIX_EVENTS");
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
  }
  // Freeing the libraries may still append "detach;" for a server that a test left idle. That
  // comes after the test's own checks, and the next SetUp clears the log.
  void TearDown() override {
    CoUninitialize();
    CoFreeUnusedLibraries();
    FreshMachine::TearDown();
  }
  // Writes the default value (null name) of the class's InprocServer32 key, where activation looks
  // for the module. The size is in bytes and counts the terminator: a 10-character path gives (10
  // + 1) * 2 = 22.
  static void Register(REFCLSID clsid, const std::u16string& module) {
    std::u16string key = u"CLSID\\" + GuidText(clsid) + u"\\InprocServer32";
    ASSERT_EQ(RegSetKeyValueW(HKEY_CLASSES_ROOT, key.c_str(), nullptr, REG_SZ, module.c_str(),
                              static_cast<DWORD>((module.size() + 1) * sizeof(WCHAR))),
              ERROR_SUCCESS);
  }
  static std::u16string ServerPath() { return Widen(QVCOMFIX_MODULE); }
};

TEST_F(ComTest, CreatesRegisteredObjectAndUnloadsIdleServer) {
  Register(CLSID_QvCounter, ServerPath());
  ICounter* counter = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_QvCounter, nullptr, CLSCTX_INPROC_SERVER, IID_ICounter,
                             reinterpret_cast<void**>(&counter)),
            S_OK);
  ASSERT_NE(counter, nullptr);
  EXPECT_EQ(Events(), "attach;");
  ASSERT_EQ(counter->Add(5), S_OK);
  ASSERT_EQ(counter->Add(3), S_OK);
  LONG value = 0;
  ASSERT_EQ(counter->Get(&value), S_OK);
  EXPECT_EQ(value, 8);

  IUnknown* unknown = nullptr;
  ASSERT_EQ(counter->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
  // COM identity: the counter answers both ids with the same pointer, so the two must compare
  // equal.
  EXPECT_EQ(static_cast<IUnknown*>(counter), unknown);
  // The object starts with one reference and QueryInterface made it two, so this release leaves
  // the one that counter still holds.
  EXPECT_EQ(unknown->Release(), 1u);

  // A second object from the same server: the module is loaded once.
  ICounter* second = nullptr;
  // CLSCTX_ALL includes the in-process context, so the same registration serves this call too.
  ASSERT_EQ(CoCreateInstance(CLSID_QvCounter, nullptr, CLSCTX_ALL, IID_ICounter, reinterpret_cast<void**>(&second)),
            S_OK);
  ASSERT_EQ(second->Get(&value), S_OK);
  // The sum belongs to the object, not to the module: the first counter is at 8 while the new one
  // starts at 0.
  EXPECT_EQ(value, 0);
  EXPECT_EQ(second->Release(), 0u);

  // Live object: the server stays, and its code still runs.
  CoFreeUnusedLibraries();
  EXPECT_EQ(Events(), "attach;");
  ASSERT_EQ(counter->Add(1), S_OK);
  // Zero means the object deleted itself. The module is merely idle now; the unload is left to the
  // CoFreeUnusedLibraries call that follows.
  EXPECT_EQ(counter->Release(), 0u);

  CoFreeUnusedLibraries();
  EXPECT_EQ(Events(), "attach;detach;");

  // The next creation loads it again.
  ASSERT_EQ(CoCreateInstance(CLSID_QvCounter, nullptr, CLSCTX_INPROC_SERVER, IID_ICounter,
                             reinterpret_cast<void**>(&counter)),
            S_OK);
  EXPECT_EQ(Events(), "attach;detach;attach;");
  counter->Release();
}

// Follows a lock on the server from LockServer(TRUE) to LockServer(FALSE), with one object made
// and released in between.
TEST_F(ComTest, ServerLockKeepsModuleLoaded) {
  Register(CLSID_QvCounter, ServerPath());
  IClassFactory* factory = nullptr;
  ASSERT_EQ(CoGetClassObject(CLSID_QvCounter, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                             reinterpret_cast<void**>(&factory)),
            S_OK);
  ASSERT_EQ(factory->LockServer(TRUE), S_OK);
  // No counter has been created yet, so there is no live ICounter to hold the module while the
  // lock is on.
  CoFreeUnusedLibraries();
  EXPECT_EQ(Events(), "attach;");
  ICounter* counter = nullptr;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_ICounter, reinterpret_cast<void**>(&counter)), S_OK);
  counter->Release();
  // The unlock goes through the factory, so it has to come before the factory's own release. With
  // both gone, the next free pass can unload the module.
  ASSERT_EQ(factory->LockServer(FALSE), S_OK);
  factory->Release();
  CoFreeUnusedLibraries();
  EXPECT_EQ(Events(), "attach;detach;");
}

// Makes creation fail at different stages: finding the registration, loading the module, asking it
// for the class, and making the object. The other class id is registered with the real server, so
// that module loads and then refuses the id itself.
TEST_F(ComTest, CreationErrors) {
  Register(CLSID_QvCounter, ServerPath());
  Register(kOtherClass, ServerPath());
  CLSID missingModule = CLSID_QvCounter;
  // A changed first field is enough to make a different class id; the remaining fields stay those
  // of the counter.
  missingModule.Data1 = 0x11111111;
  Register(missingModule, u"C:\\Windows\\System32\\nosuchserver.dll");
  CLSID unregistered = CLSID_QvCounter;
  unregistered.Data1 = 0x22222222;
  int outerDummy = 0;  // the server refuses an outer object before touching it

  struct Case {
    const char* what;
    CLSID clsid;
    IID iid;
    bool aggregate;
    DWORD context;
    HRESULT expected;
  };
  // The counter answers for IUnknown and ICounter, so IClassFactory gets E_NOINTERFACE. The
  // aggregation row asks for IUnknown, which the counter does serve, so the refusal comes from the
  // outer object. The last row finds no class because Register writes an InprocServer32 key and no
  // entry for a local server.
  const Case cases[] = {
      {"not registered", unregistered, IID_ICounter, false, CLSCTX_INPROC_SERVER, REGDB_E_CLASSNOTREG},
      {"server lacks the class", kOtherClass, IID_ICounter, false, CLSCTX_INPROC_SERVER,
       CLASS_E_CLASSNOTAVAILABLE},
      {"module missing", missingModule, IID_ICounter, false, CLSCTX_INPROC_SERVER, CO_E_DLLNOTFOUND},
      {"interface not served", CLSID_QvCounter, IID_IClassFactory, false, CLSCTX_INPROC_SERVER, E_NOINTERFACE},
      {"aggregation refused", CLSID_QvCounter, IID_IUnknown, true, CLSCTX_INPROC_SERVER, CLASS_E_NOAGGREGATION},
      {"out-of-process only", CLSID_QvCounter, IID_ICounter, false, CLSCTX_LOCAL_SERVER, REGDB_E_CLASSNOTREG},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Starts as a non-null junk pointer, so the null seen afterwards proves that the failing call
    // cleared it.
    void* out = reinterpret_cast<void*>(0x1);
    IUnknown* outer = c.aggregate ? reinterpret_cast<IUnknown*>(&outerDummy) : nullptr;
    EXPECT_EQ(CoCreateInstance(c.clsid, outer, c.context, c.iid, &out), c.expected);
    EXPECT_EQ(out, nullptr);
  }
  EXPECT_EQ(CoCreateInstance(CLSID_QvCounter, nullptr, CLSCTX_INPROC_SERVER, IID_ICounter, nullptr), E_POINTER);
}

TEST_F(ComTest, InitialisationIsCountedPerThread) {
  Register(CLSID_QvCounter, ServerPath());
  // SetUp has already initialised this thread, so the answer is S_FALSE. The call is still counted
  // and needs its own CoUninitialize.
  EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
  CoUninitialize();

  // Another thread has not initialised COM, whatever this one did.
  std::thread([] {
    void* out = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_QvCounter, nullptr, CLSCTX_INPROC_SERVER, IID_ICounter, &out),
              CO_E_NOTINITIALIZED);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    ASSERT_EQ(CoCreateInstance(CLSID_QvCounter, nullptr, CLSCTX_INPROC_SERVER, IID_ICounter, &out), S_OK);
    static_cast<ICounter*>(out)->Release();
    CoUninitialize();
  }).join();

  // Balanced calls leave this thread uninitialised.
  CoUninitialize();
  void* out = nullptr;
  EXPECT_EQ(CoCreateInstance(CLSID_QvCounter, nullptr, CLSCTX_INPROC_SERVER, IID_ICounter, &out),
            CO_E_NOTINITIALIZED);
  EXPECT_EQ(CoGetClassObject(CLSID_QvCounter, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory, &out),
            CO_E_NOTINITIALIZED);
  // TearDown calls CoUninitialize once more, so the count has to be back at 1 by then.
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);  // for TearDown
}

// The wait ends with the handle that was signalled, at the time limit, or
// on arguments it cannot take; a single-threaded apartment's window still
// hears what another thread sends it while the wait lasts.
TEST(ComWaitTest, EndsOnTheSignalledHandleOrTheTimeLimit) {
  // Both events are manual-reset and start clear. Once set they stay set, which the later wait for
  // both relies on.
  HANDLE events[2] = {CreateEventW(nullptr, TRUE, FALSE, nullptr), CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  // 99 is no valid index for two handles, so a value left unwritten would show.
  DWORD index = 99;
  EXPECT_EQ(CoWaitForMultipleHandles(0, 20, 2, events, &index), RPC_S_CALLPENDING);
  std::thread([&] {
    Sleep(20);
    SetEvent(events[1]);
  }).detach();
  // The 5000 ms are a ceiling: the event is set after about 20 ms, and index 1 names the second
  // handle.
  EXPECT_EQ(CoWaitForMultipleHandles(0, 5000, 2, events, &index), S_OK);
  EXPECT_EQ(index, 1u);
  // With COWAIT_WAITALL one signalled handle is not enough. The second event is still set from
  // before, so setting the first completes the pair.
  EXPECT_EQ(CoWaitForMultipleHandles(COWAIT_WAITALL, 20, 2, events, &index), RPC_S_CALLPENDING)
      << "the first is still clear";
  SetEvent(events[0]);
  EXPECT_EQ(CoWaitForMultipleHandles(COWAIT_WAITALL, 20, 2, events, &index), S_OK);
  EXPECT_EQ(index, 0u);
  // No handles, a null handle array and a null index pointer are each refused as arguments, not
  // reported as a timeout.
  EXPECT_EQ(CoWaitForMultipleHandles(0, 0, 0, events, &index), E_INVALIDARG);
  EXPECT_EQ(CoWaitForMultipleHandles(0, 0, 1, nullptr, &index), E_INVALIDARG);
  EXPECT_EQ(CoWaitForMultipleHandles(0, 0, 1, events, nullptr), E_INVALIDARG);

  // Runs on a thread of its own because the apartment belongs to the thread that enters it, and
  // the window must be created, served and destroyed there.
  std::thread([] {
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpszClassName = u"QvComWaitTarget";
    wc.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
      return m == WM_USER + 7 ? 42 : DefWindowProcW(h, m, w, l);
    };
    RegisterClassExW(&wc);
    HWND target = CreateWindowExW(0, wc.lpszClassName, u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    LRESULT heard = 0;
    std::thread sender([&] {
      // SendMessageW blocks until the window's thread has answered, and the event is set after
      // that. If the wait did not deliver sent messages, neither side could go on and the wait
      // would run into its limit.
      heard = SendMessageW(target, WM_USER + 7, 0, 0);
      SetEvent(done);
    });
    DWORD which = 99;
    EXPECT_EQ(CoWaitForMultipleHandles(0, 5000, 1, &done, &which), S_OK) << "the send was answered inside the wait";
    // Joining first makes the write to heard visible here. 42 can come only from the window
    // procedure's own branch.
    sender.join();
    EXPECT_EQ(heard, 42);
    DestroyWindow(target);
    CloseHandle(done);
    CoUninitialize();
  }).join();
  for (HANDLE e : events) CloseHandle(e);
}

TEST(ComGuidTest, TextRoundTrip) {
  // The bytes all differ, so a swapped or misplaced one would change the text. The first two bytes
  // of the last field stand before the final dash: C8D9, then EAFB0C1D2E3F.
  const GUID g = {0x0123ABCD, 0x4E5F, 0xA6B7, {0xC8, 0xD9, 0xEA, 0xFB, 0x0C, 0x1D, 0x2E, 0x3F}};
  EXPECT_EQ(GuidText(g), u"{0123ABCD-4E5F-A6B7-C8D9-EAFB0C1D2E3F}");
  EXPECT_EQ(GuidText(IID_IUnknown), u"{00000000-0000-0000-C000-000000000046}");
  EXPECT_EQ(GuidText(IID_IClassFactory), u"{00000001-0000-0000-C000-000000000046}");

  CLSID parsed{};
  // Lower-case digits are accepted on input, though the output is in upper case.
  ASSERT_EQ(CLSIDFromString(u"{0123abcd-4e5f-a6b7-c8d9-eafb0c1d2e3f}", &parsed), S_OK);
  EXPECT_TRUE(IsEqualGUID(parsed, g));
  IID iid{};
  ASSERT_EQ(IIDFromString(GuidText(IID_IClassFactory).c_str(), &iid), S_OK);
  EXPECT_TRUE(iid == IID_IClassFactory);
  EXPECT_FALSE(iid == IID_IUnknown);

  LPOLESTR text = nullptr;
  ASSERT_EQ(StringFromCLSID(g, &text), S_OK);
  EXPECT_EQ(std::u16string(text), GuidText(g));
  // StringFromCLSID allocates the text with the task allocator, and the caller has to free it.
  CoTaskMemFree(text);

  // 38 units hold the braces, digits and dashes but not the terminator, so the call answers 0.
  WCHAR small[38];
  EXPECT_EQ(StringFromGUID2(g, small, 38), 0);
}

TEST(ComGuidTest, BadTextIsRefused) {
  // Several entries keep the right length of 38, such as the misplaced dash, so a check of the
  // length alone would not refuse them.
  const char16_t* bad[] = {
      u"",
      u"0123ABCD-4E5F-A6B7-C8D9-EAFB0C1D2E3F",      // no braces
      u"{0123ABCD-4E5F-A6B7-C8D9-EAFB0C1D2E3}",     // one digit short
      u"{0123ABCD-4E5F-A6B7-C8D9-EAFB0C1D2E3F0}",   // one digit over
      u"{0123ABCD-4E5F-A6B7-C8D9-EAFB0C1D2E3F} ",   // trailing text
      u"{0123ABCG-4E5F-A6B7-C8D9-EAFB0C1D2E3F}",    // not hex
      u"{0123ABCD-4E5F-A6B7-C8D9-EAFB0C1D2E+F}",    // not hex in the last group
      u"{0123ABCD4-E5F-A6B7-C8D9-EAFB0C1D2E3F}",    // dash misplaced
      u"{0123ABCD-4E5F-A6B7-C8D9EAFB0C1D2E3F0}",    // dash missing
      u"(0123ABCD-4E5F-A6B7-C8D9-EAFB0C1D2E3F)",    // wrong brackets
      u"{",
  };
  for (const char16_t* text : bad) {
    SCOPED_TRACE(std::string(text, text + std::char_traits<char16_t>::length(text)));
    // Starts as a real id, so the null id afterwards shows that a refused text clears the output.
    CLSID clsid = IID_IClassFactory;
    EXPECT_EQ(CLSIDFromString(text, &clsid), CO_E_CLASSSTRING);
    EXPECT_TRUE(clsid == GUID_NULL);
    IID iid{};
    EXPECT_EQ(IIDFromString(text, &iid), CO_E_CLASSSTRING);
  }
}

TEST(ComMemoryTest, TaskAllocatorKeepsContentOnRealloc) {
  auto* p = static_cast<char*>(CoTaskMemAlloc(8));
  ASSERT_NE(p, nullptr);
  // Eight bytes are the seven letters and their terminator, which fills the block exactly.
  std::memcpy(p, "abcdefg", 8);
  p = static_cast<char*>(CoTaskMemRealloc(p, 4096));
  ASSERT_NE(p, nullptr);
  EXPECT_STREQ(p, "abcdefg");
  CoTaskMemFree(p);
  // Freeing null does nothing, and reallocating null below acts as a plain allocation.
  CoTaskMemFree(nullptr);
  void* fresh = CoTaskMemRealloc(nullptr, 16);
  EXPECT_NE(fresh, nullptr);
  CoTaskMemFree(fresh);
}

class SysInfoTest : public qvtest::FreshMachine {};

TEST_F(SysInfoTest, ReportsX64ProcessorFromHost) {
  for (auto* query : {&GetSystemInfo, &GetNativeSystemInfo}) {
    SYSTEM_INFO si;
    // The fill makes a field that the query leaves untouched stand out, such as the reserved word
    // that must be 0.
    std::memset(&si, 0xAB, sizeof(si));
    query(&si);
    EXPECT_EQ(si.wProcessorArchitecture, PROCESSOR_ARCHITECTURE_AMD64);
    EXPECT_EQ(si.wReserved, 0);
    EXPECT_EQ(si.dwPageSize, 4096u);
    EXPECT_EQ(si.dwAllocationGranularity, 65536u);
    long host = sysconf(_SC_NPROCESSORS_ONLN);
    // The processor mask has 64 bits, so the count stops there: a host with 96 processors reports
    // 64. The number of bits set in the mask must match the count.
    EXPECT_EQ(si.dwNumberOfProcessors, static_cast<DWORD>(host > 64 ? 64 : host));
    EXPECT_EQ(std::bitset<64>(si.dwActiveProcessorMask).count(), si.dwNumberOfProcessors);
    EXPECT_LT(si.lpMinimumApplicationAddress, si.lpMaximumApplicationAddress);
  }
}

TEST_F(SysInfoTest, VersionFollowsMachineSetting) {
  OSVERSIONINFOEXW ex;
  std::memset(&ex, 0xAB, sizeof(ex));
  ex.dwOSVersionInfoSize = sizeof(ex);
  ASSERT_TRUE(GetVersionExW(reinterpret_cast<LPOSVERSIONINFOW>(&ex)));
  EXPECT_EQ(ex.dwMajorVersion, 6u);
  EXPECT_EQ(ex.dwMinorVersion, 2u);
  EXPECT_EQ(ex.dwBuildNumber, 9200u);
  EXPECT_EQ(ex.dwPlatformId, static_cast<DWORD>(VER_PLATFORM_WIN32_NT));
  EXPECT_EQ(ex.szCSDVersion[0], 0);
  EXPECT_EQ(ex.wProductType, VER_NT_WORKSTATION);
  // The low byte is the major version 6, the next byte the minor 2, and the high word the build:
  // 9200 is 0x23F0.
  EXPECT_EQ(GetVersion(), 0x23F00206u);

  qvplat::SetMachineSetting("winver", "10.0.19045");
  OSVERSIONINFOW v{};
  v.dwOSVersionInfoSize = sizeof(v);
  ASSERT_TRUE(GetVersionExW(&v));
  EXPECT_EQ(v.dwMajorVersion, 10u);
  EXPECT_EQ(v.dwMinorVersion, 0u);
  EXPECT_EQ(v.dwBuildNumber, 19045u);
  EXPECT_EQ(GetVersion(), (19045u << 16) | 10u);

  // A setting that does not read as a version keeps the default.
  qvplat::SetMachineSetting("winver", "ten");
  ASSERT_TRUE(GetVersionExW(&v));
  EXPECT_EQ(v.dwMajorVersion, 6u);
  EXPECT_EQ(v.dwBuildNumber, 9200u);

  // A size four bytes short matches no known record, so the call fails. The last error is cleared
  // first so that the code read belongs to this call.
  v.dwOSVersionInfoSize = sizeof(v) - 4;
  SetLastError(0);
  EXPECT_FALSE(GetVersionExW(&v));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
}

TEST_F(SysInfoTest, AnsiVersionHasBothRecordSizes) {
  OSVERSIONINFOEXA ex;
  std::memset(&ex, 0xAB, sizeof(ex));
  ex.dwOSVersionInfoSize = sizeof(ex);
  ASSERT_TRUE(GetVersionExA(reinterpret_cast<LPOSVERSIONINFOA>(&ex)));
  EXPECT_EQ(ex.dwMajorVersion, 6u);
  EXPECT_EQ(ex.dwMinorVersion, 2u);
  EXPECT_EQ(ex.dwPlatformId, static_cast<DWORD>(VER_PLATFORM_WIN32_NT));
  EXPECT_EQ(ex.szCSDVersion[0], 0);
  EXPECT_EQ(ex.wServicePackMajor, 0);
  EXPECT_EQ(ex.wProductType, VER_NT_WORKSTATION);

  OSVERSIONINFOA basic{};
  // The ANSI record is five DWORDs and 128 characters: 20 + 128 = 148. The wide one is 20 + 256 =
  // 276, which is neither this size nor that of the extended ANSI record.
  basic.dwOSVersionInfoSize = 148;
  EXPECT_TRUE(GetVersionExA(&basic));
  EXPECT_EQ(basic.dwBuildNumber, 9200u);
  basic.dwOSVersionInfoSize = sizeof(OSVERSIONINFOW);  // the wide record's size is not an ANSI one
  EXPECT_FALSE(GetVersionExA(&basic));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
}

TEST_F(SysInfoTest, VerifyVersionComparesMajorMinorAndServicePackAsOneVersion) {
  struct Case {
    const char* winver;
    DWORD major, minor;
    WORD spMajor;
    DWORD typeMask;
    BYTE condition;
    bool expect;
  };
  const DWORD kMajMin = VER_MAJORVERSION | VER_MINORVERSION;
  // The first field that differs decides. Version 6.2 without a service pack fails "at least 6.2
  // sp 1" because 0 is below 1, but passes "at least 6.1 sp 1" because minor 2 has already settled
  // it.
  const Case cases[] = {
      {"6.2.9200", 6, 2, 0, kMajMin, VER_GREATER_EQUAL, true},   // the same version is at least itself
      {"6.2.9200", 6, 3, 0, kMajMin, VER_GREATER_EQUAL, false},
      {"6.2.9200", 5, 9, 0, kMajMin, VER_GREATER_EQUAL, true},   // 6.2 is past 5.9: minor 2 < 9 does not matter
      {"10.0.19045", 6, 1, 0, kMajMin, VER_GREATER_EQUAL, true},
      {"6.2.9200", 6, 0, 0, VER_MAJORVERSION, VER_EQUAL, true},  // minor not asked for
      {"6.2.9200", 6, 2, 0, kMajMin, VER_GREATER, false},
      {"6.2.9200", 6, 3, 0, kMajMin, VER_LESS, true},
      {"6.2.9200", 6, 2, 1, kMajMin | VER_SERVICEPACKMAJOR, VER_GREATER_EQUAL, false},  // no service pack
      {"6.2.9200", 6, 1, 1, kMajMin | VER_SERVICEPACKMAJOR, VER_GREATER_EQUAL, true},
  };
  for (const Case& c : cases) {
    qvplat::SetMachineSetting("winver", c.winver);
    OSVERSIONINFOEXW want{};
    want.dwOSVersionInfoSize = sizeof(want);
    want.dwMajorVersion = c.major;
    want.dwMinorVersion = c.minor;
    want.wServicePackMajor = c.spMajor;
    const ULONGLONG mask = VerSetConditionMask(0, c.typeMask, c.condition);
    SetLastError(0);
    EXPECT_EQ(VerifyVersionInfoW(&want, c.typeMask, mask) != FALSE, c.expect)
        << c.winver << " against " << c.major << "." << c.minor << " sp " << c.spMajor << " condition " << int(c.condition);
    // A version that does not match has its own code, apart from the ERROR_BAD_ARGUMENTS that a
    // malformed request gets.
    if (!c.expect) {
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_OLD_WIN_VERSION));
    }
  }

  qvplat::SetMachineSetting("winver", "6.2.9200");
  OSVERSIONINFOEXW want{};
  want.dwOSVersionInfoSize = sizeof(want);
  want.dwBuildNumber = 9000;
  want.dwPlatformId = VER_PLATFORM_WIN32_NT;
  // Each field keeps its own comparison.
  ULONGLONG mask = VerSetConditionMask(VerSetConditionMask(0, VER_BUILDNUMBER, VER_GREATER), VER_PLATFORMID, VER_EQUAL);
  // The machine's value stands on the left of the comparison: 9200 is greater than 9000, and the
  // platform is equal. With VER_LESS the same build fails.
  EXPECT_TRUE(VerifyVersionInfoW(&want, VER_BUILDNUMBER | VER_PLATFORMID, mask));
  mask = VerSetConditionMask(mask, VER_BUILDNUMBER, VER_LESS);  // set again: replaces the first
  EXPECT_FALSE(VerifyVersionInfoW(&want, VER_BUILDNUMBER | VER_PLATFORMID, mask));

  // Bad requests: nothing asked, or a field asked without a comparison.
  EXPECT_FALSE(VerifyVersionInfoW(&want, 0, mask));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_ARGUMENTS));
  EXPECT_FALSE(VerifyVersionInfoW(&want, VER_MAJORVERSION, VerSetConditionMask(0, VER_MINORVERSION, VER_EQUAL)));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_ARGUMENTS));
}

TEST_F(SysInfoTest, ProcessIsNotWow64) {
  // Starts TRUE, so the FALSE read below must have been written by the call.
  BOOL wow = TRUE;
  ASSERT_TRUE(IsWow64Process(GetCurrentProcess(), &wow));
  EXPECT_FALSE(wow);
}
