// The port monitors' exports and the entries of their tables stop an
// exception that is thrown inside them (here by the spooler's registry
// callbacks) and answer failure instead of unwinding into the spooler.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "fresh_machine.h"
#include "qvplat/guard.h"
#include "win/modules.h"
#include "win/winspool.h"
#include "win/winsplp.h"

namespace {

// Read by OpenKey and QueryValue on each call, so a test can let the module start normally and
// make the registry fail later.
bool g_throw = false;
int g_dummyKey = 0;

LONG WINAPI OpenKey(HANDLE, LPCWSTR, REGSAM, PHANDLE key, HANDLE) {
  if (g_throw) throw std::runtime_error("registry gone");
  *key = &g_dummyKey;
  return ERROR_SUCCESS;
}
// Does not look at g_throw, so a key or port can still be closed while the other two callbacks
// throw.
LONG WINAPI CloseKey(HANDLE, HANDLE) { return ERROR_SUCCESS; }
LONG WINAPI QueryValue(HANDLE, LPCWSTR, PDWORD, PBYTE, PDWORD, HANDLE) {
  if (g_throw) throw std::runtime_error("registry gone");
  // With g_throw off each value is reported missing, so a monitor has to run on its defaults;
  // usbmon, for one, keeps its 3000 ms answer time.
  return ERROR_FILE_NOT_FOUND;
}

// The callbacks not set here stay null, so the monitors under test may call only these three.
MONITORREG MakeRegistry() {
  MONITORREG reg{};
  reg.cbSize = sizeof(reg);
  reg.fpOpenKey = OpenKey;
  reg.fpCloseKey = CloseKey;
  reg.fpQueryValue = QueryValue;
  return reg;
}
MONITORREG g_registry = MakeRegistry();
// Only its address is used: the root must not be null, or usbmon's initialisation answers
// ERROR_INVALID_PARAMETER.
int g_root = 0;

struct MonitorCase {
  const char16_t* module;
  // Decides whether a throwing registry can make InitializePrintMonitor2 fail at all.
  bool readsRegistryAtStart;
  const char16_t* xcvData;  // a data name its XcvDataPort reads from the port's key; null without Xcv
};

class MonitorGuard : public qvtest::FreshMachine, public ::testing::WithParamInterface<MonitorCase> {
 protected:
  void SetUp() override {
    FreshMachine::SetUp();
    g_throw = false;
    module_ = LoadLibraryW(GetParam().module);
    ASSERT_NE(module_, nullptr);
    initialize_ = reinterpret_cast<PFN_INITIALIZEPRINTMONITOR2>(GetProcAddress(module_, "InitializePrintMonitor2"));
    ASSERT_NE(initialize_, nullptr);
    init_.cbSize = sizeof(init_);
    init_.hckRegistryRoot = &g_root;
    init_.pMonitorReg = &g_registry;
  }
  void TearDown() override {
    // Cleared before the module goes, so no registry callback throws during the unloading.
    // TearDown also runs when an assertion in SetUp failed, hence the null check.
    g_throw = false;
    if (module_ != nullptr) FreeLibrary(module_);
    FreshMachine::TearDown();
  }

  HMODULE module_ = nullptr;
  PFN_INITIALIZEPRINTMONITOR2 initialize_ = nullptr;
  MONITORINIT init_{};
};

TEST_P(MonitorGuard, ItsEntriesAnswerFailureForAnException) {
  HANDLE monitor = nullptr;
  MONITOR2* table = initialize_(&init_, &monitor);
  ASSERT_NE(table, nullptr);
  ASSERT_NE(table->pfnOpenPort, nullptr);
  // Switched on only now: usbmon opens its monitor key during initialisation and would have
  // returned no table.
  g_throw = true;
  HANDLE port = nullptr;
  // Clears the last error, so the code checked below must come from this call.
  SetLastError(0);
  EXPECT_FALSE(table->pfnOpenPort(monitor, const_cast<LPWSTR>(u"PORT1"), &port));
  EXPECT_EQ(GetLastError(), qvplat::kGuardInternalError);
  EXPECT_EQ(port, nullptr);
  if (GetParam().xcvData != nullptr) {
    // An error-code entry answers an error, never ERROR_SUCCESS.
    g_throw = false;
    // The Xcv handle is opened with the registry working, so the failure that follows belongs to
    // XcvDataPort alone.
    HANDLE xcv = nullptr;
    ASSERT_TRUE(table->pfnXcvOpenPort(monitor, u"PORT1", SERVER_ACCESS_ADMINISTER, &xcv));
    g_throw = true;
    BYTE out[64];
    DWORD needed = 0;
    EXPECT_EQ(table->pfnXcvDataPort(xcv, GetParam().xcvData, nullptr, 0, out, sizeof out, &needed),
              qvplat::kGuardInternalError);
    g_throw = false;
    EXPECT_TRUE(table->pfnXcvClosePort(xcv));
  }
}

TEST_P(MonitorGuard, ItsInitialisationAnswersNullForAnException) {
  g_throw = true;
  HANDLE monitor = nullptr;
  SetLastError(0);
  MONITOR2* table = initialize_(&init_, &monitor);
  // Without a registry read at start the exception is never raised, so the table must come back as
  // usual.
  if (!GetParam().readsRegistryAtStart) {
    EXPECT_NE(table, nullptr) << "nothing was thrown";
    return;
  }
  EXPECT_EQ(table, nullptr);
  EXPECT_EQ(GetLastError(), qvplat::kGuardInternalError);
}

INSTANTIATE_TEST_SUITE_P(PortMonitors, MonitorGuard,
                         ::testing::Values(MonitorCase{u"tcpmon.dll", true, u"IPAddress"},
                                           MonitorCase{u"usbmon.dll", true, nullptr},
                                           MonitorCase{u"wsdmon.dll", false, u"DeviceID"}),
                         [](const ::testing::TestParamInfo<MonitorCase>& info) {
                           // Test names may not contain a dot, so the name ends before it:
                           // "tcpmon.dll" gives "tcpmon".
                           std::u16string name = info.param.module;
                           return std::string(name.begin(), name.begin() + static_cast<long>(name.find(u'.')));
                         });

}  // namespace
