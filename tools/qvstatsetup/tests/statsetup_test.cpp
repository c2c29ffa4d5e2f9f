// The set-up for running the status programs by hand, run as a person runs
// it: what it leaves on the machine is what the programs look for.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "StatusMonitorTree.h"
#include "fresh_machine.h"
#include "qvplat/machine.h"
#include "qvplat/text.h"
#include "windows.h"

namespace fs = std::filesystem;

namespace {

int RunTool(const std::string& args, std::string* output) {
  std::string command = std::string(QVSTATSETUP_TOOL) + " " + args + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return -1;
  char chunk[512];
  while (size_t n = fread(chunk, 1, sizeof(chunk), pipe)) output->append(chunk, n);
  const int status = pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::u16string Text(const std::u16string& key, const char16_t* name) {
  WCHAR value[520] = {};
  DWORD size = sizeof value;
  if (RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), name, RRF_RT_REG_SZ, nullptr, value, &size) != ERROR_SUCCESS)
    return u"(none)";
  return value;
}

class StatusSetUp : public qvtest::FreshMachine {};

TEST_F(StatusSetUp, LaysOutTheQueueTheTreeTheProgramsAndTheServices) {
  const fs::path machine = root() / "by-hand";
  std::string out;
  ASSERT_EQ(RunTool("--machine '" + machine.string() + "' --port IP_127.0.0.77", &out), 0) << out;
  EXPECT_NE(out.find("printer: P7410 on IP_127.0.0.77\n"), std::string::npos) << out;

  qvplat::UseMachine(machine);
  HANDLE h = nullptr;
  ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(u"P7410"), &h, nullptr));
  DWORD needed = 0;
  GetPrinterW(h, 2, nullptr, 0, &needed);
  std::vector<BYTE> info(needed);
  ASSERT_TRUE(GetPrinterW(h, 2, info.data(), needed, &needed));
  const auto* p2 = reinterpret_cast<const PRINTER_INFO_2W*>(info.data());
  EXPECT_TRUE(p2->Attributes & PRINTER_ATTRIBUTE_ENABLE_BIDI) << "the monitor reads the printer's status";
  ClosePrinter(h);

  const std::u16string folder = u"C:\\Program Files\\Quorvel\\Status Monitor\\";
  EXPECT_EQ(Text(qvstatus::kTreeKey, u"DIRPATH"), folder);
  EXPECT_EQ(Text(qvstatus::kTreeKey, u"QVSTATPROV"), folder + u"QVSTATPROV.EXE");
  const std::u16string model = std::u16string(qvstatus::kPrintersKey) + u"\\Quorvel Printer P7410 PCL6";
  EXPECT_EQ(Text(model, u"PSW"), folder + u"qvstatwin.dll");
  HKEY variables = nullptr;
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, (model + u"\\Status Variables").c_str(), 0, KEY_READ, &variables),
            ERROR_SUCCESS);
  if (variables) RegCloseKey(variables);
  for (const char16_t* file : {u"QVSTATPROV.EXE", u"QVPRNLIST.EXE", u"QVTOOLBOX.EXE", u"qvstatwin.dll", u"qvstandin.exe"})
    EXPECT_NE(GetFileAttributesW((folder + file).c_str()), INVALID_FILE_ATTRIBUTES) << qvplat::ToUtf8(file);
  EXPECT_NE(GetFileAttributesW((qvplat::SpoolDriversDir() + u"\\qvsnmpeng64.dll").c_str()), INVALID_FILE_ATTRIBUTES);
  // The window library loads from where the model key names it.
  HMODULE window = LoadLibraryW((folder + u"qvstatwin.dll").c_str());
  EXPECT_NE(window, nullptr);
  EXPECT_NE(GetProcAddress(window, "InitializeStatusWindowEx"), nullptr);
  if (window) FreeLibrary(window);
  SC_HANDLE scm = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  ASSERT_NE(scm, nullptr);
  for (const char16_t* service : {u"QVSDB", u"QVPWD"}) {
    SC_HANDLE s = OpenServiceW(scm, service, SERVICE_QUERY_STATUS);
    EXPECT_NE(s, nullptr) << qvplat::ToUtf8(service);
    if (s) CloseServiceHandle(s);
  }
  CloseServiceHandle(scm);

  // Laid out again over itself, it answers as before; the services it
  // started hold none of its output (the run above ended at the tool's end).
  // A program holding the window library keeps its own pages of it: held
  // here as the loader holds a module, a private mapping with a page of it
  // written (the loader's relocations, the library's initialised tables).
  bool mapped = false;
  const fs::path library = qvplat::ToHostPathForWriting(folder + u"qvstatwin.dll", &mapped);
  ASSERT_TRUE(mapped);
  const int fd = open(library.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  void* view = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE, fd, 0);
  close(fd);
  ASSERT_NE(view, MAP_FAILED);
  static_cast<char*>(view)[0] = 'Q';
  out.clear();
  EXPECT_EQ(RunTool("--machine '" + machine.string() + "' --port IP_127.0.0.77", &out), 0) << out;
  EXPECT_EQ(static_cast<char*>(view)[0], 'Q') << "the loaded library was rewritten in place";
  munmap(view, 4096);

  // The services stop when asked, and no program of the run is left behind.
  scm = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  ASSERT_NE(scm, nullptr);
  for (const char16_t* service : {u"QVPWD", u"QVSDB"}) {
    SC_HANDLE s = OpenServiceW(scm, service, SERVICE_STOP | SERVICE_QUERY_STATUS);
    ASSERT_NE(s, nullptr) << qvplat::ToUtf8(service);
    SERVICE_STATUS status{};
    EXPECT_TRUE(ControlService(s, SERVICE_CONTROL_STOP, &status)) << qvplat::ToUtf8(service);
    for (int i = 0; i < 500 && QueryServiceStatus(s, &status) && status.dwCurrentState != SERVICE_STOPPED; ++i)
      Sleep(20);
    EXPECT_EQ(status.dwCurrentState, static_cast<DWORD>(SERVICE_STOPPED)) << qvplat::ToUtf8(service);
    CloseServiceHandle(s);
  }
  CloseServiceHandle(scm);
}

TEST_F(StatusSetUp, WrongArgumentsAndAFailedStepSayWhy) {
  std::string out;
  EXPECT_EQ(RunTool("--colour blue", &out), 2);
  EXPECT_NE(out.find("unknown argument --colour"), std::string::npos) << out;
  out.clear();
  EXPECT_EQ(RunTool("--machine '" + (root() / "m").string() + "' --port NOSUCH:", &out), 1);
  EXPECT_NE(out.find("qvstatsetup: "), std::string::npos) << out;
}

}  // namespace
