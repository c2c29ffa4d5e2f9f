// The discovery module as the installation package has it: copied into the
// set-up's folder, loaded by its name, its exports bound by plain name, and
// its user-interface thread driven as a user would. Test code reaches that
// thread through a hook on the thread's hidden frame window: the ui_driver
// works on the calling thread's windows only, and cross-thread activation is
// not what a user does.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <elf.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "discovery_machine.h"
#include "qvinst/DiscoveryHost.h"
#include "qvinst/discovery_records.h"
#include "qvplat/machine.h"
#include "pace_setting.h"
#include "qvplat/windows.h"
#include "test_window.h"
#include "ui_driver.h"
#include "win/registry.h"
#include "win/winspool.h"

namespace qvdisctest {

inline constexpr char16_t kModulePath[] = u"C:\\Setup\\qvdiscover.dll";

// The names a package binds, in the byte order of the names.
inline const std::vector<std::string>& ExportNames() {
  static const std::vector<std::string> names = {
      "ChangeFontSize", "ChangePrinterName", "ExitDiscoveryDlg", "GetDiscoveryPrinterInfo",
      "GetDriverNameFromPrinter", "GetIPAddressForAIO", "GetInstallPrinterNumber", "GetPnPInstallMode",
      "GetPnPPrinterList", "GetPrinterWorkList", "GetSetupMode", "InitDiscoveryDlg", "IsAdobePSDriver",
      "PnPDevice", "ReCheckLogicalPrinterList", "ResumeDiscoveryDlg", "SearchDiscoveryDlg",
      "SelectPrinterMacAddress", "SetConnectNetwork", "SetDialogBitmap", "SetDiscoveryDlg",
      "SetDiscoveryDlgInfo", "SetSupportDirectory", "SetVendorPrinterName", "ShowDiscoveryDlg",
      "SuspendDiscoveryDlg", "UIHook", "UIUnhook", "UncheckAdobePSDriver", "WaitDiscoveryDlg"};
  return names;
}

// The plain (unmangled) functions a shared object's dynamic symbol table
// exports: defined, global, not weak.
inline std::set<std::string> PlainExportedFunctions(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::set<std::string> names;
  if (bytes.size() < sizeof(Elf64_Ehdr)) return names;
  Elf64_Ehdr header;
  std::memcpy(&header, bytes.data(), sizeof header);
  auto section = [&](size_t i) {
    Elf64_Shdr s{};
    const size_t at = header.e_shoff + i * sizeof(Elf64_Shdr);
    if (at + sizeof s <= bytes.size()) std::memcpy(&s, bytes.data() + at, sizeof s);
    return s;
  };
  for (size_t i = 0; i < header.e_shnum; ++i) {
    const Elf64_Shdr symbols = section(i);
    if (symbols.sh_type != SHT_DYNSYM) continue;
    const Elf64_Shdr strings = section(symbols.sh_link);
    for (size_t at = symbols.sh_offset; at + sizeof(Elf64_Sym) <= symbols.sh_offset + symbols.sh_size;
         at += sizeof(Elf64_Sym)) {
      Elf64_Sym sym;
      std::memcpy(&sym, bytes.data() + at, sizeof sym);
      if (sym.st_shndx == SHN_UNDEF || ELF64_ST_TYPE(sym.st_info) != STT_FUNC ||
          ELF64_ST_BIND(sym.st_info) != STB_GLOBAL)
        continue;
      const std::string name(bytes.data() + strings.sh_offset + sym.st_name);
      if (name.rfind("_Z", 0) != 0) names.insert(name);
    }
  }
  return names;
}

// Threads of this process now.
inline size_t ThreadCount() {
  size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

// The count a test compares with after the module is gone: the spooler lives
// in every process of the layer, and the thread that watches for its stop
// starts with the first port monitor a process loads; so the monitors are
// loaded first and only the module's own threads are counted.
inline size_t ThreadCountWithTheSpoolerUp() {
  std::u16string monitor = u",XcvMonitor Standard TCP/IP Port";
  PRINTER_DEFAULTSW access{nullptr, nullptr, SERVER_ACCESS_ADMINISTER};
  HANDLE xcv = nullptr;
  if (OpenPrinterW(monitor.data(), &xcv, &access)) ClosePrinter(xcv);
  return ThreadCount();
}

// The names of the process's threads, for a failure's message.
inline std::string ThreadNames() {
  std::string names;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream in(entry.path() / "comm");
    std::string name;
    std::getline(in, name);
    names += (names.empty() ? "" : ", ") + name;
  }
  return names;
}

// Whether the process is back to at most `n` threads within the limit: a
// joined thread's task leaves /proc a moment after the join returns, and a
// thread counted in `n` may end meanwhile (the reaper of a program an
// earlier test started).
inline bool ThreadsBackTo(size_t n, std::chrono::seconds limit = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (ThreadCount() > n) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// The package's host of the module (qvinst::DiscoveryHost) with a test's
// checks: the module copied into the set-up's folder and loaded at a tenth
// of its pace, a missing export or a thread that cannot be reached a
// failure of the test.
class ModuleHost : public qvinst::DiscoveryHost {
 public:
  ModuleHost() : DiscoveryHost([](const char* name) { ADD_FAILURE() << "the module has no export " << name; }) {}

  // Copies the built module to the set-up's folder and loads it from there,
  // at a tenth of its pace.
  bool Load(std::string* why) {
    bool ok = false;
    const std::filesystem::path host = qvplat::ToHostPathForWriting(kModulePath, &ok);
    std::error_code ec;
    std::filesystem::create_directories(host.parent_path(), ec);
    std::filesystem::copy_file(qvplat::ModuleOutputDir() / "qvdiscover.so", host,
                               std::filesystem::copy_options::overwrite_existing, ec);
    if (!ok || ec) {
      *why = "copying the module: " + ec.message();
      return false;
    }
    file_ = host;
    qvtest::SetPacePercent(u"SOFTWARE\\Quorvel\\Discovery", 10);
    if (!DiscoveryHost::Load(kModulePath)) *why = "LoadLibraryW: " + std::to_string(GetLastError());
    return module() != nullptr;
  }
  const std::filesystem::path& file() const { return file_; }

  // InitDiscoveryDlg(language), and the thread's frame found.
  int Init(int language) {
    const int result = DiscoveryHost::Init(language);
    if (result == -100) EXPECT_NE(frame(), nullptr) << "the thread's frame window";
    return result;
  }
  void OnUi(const std::function<void()>& work) {
    EXPECT_TRUE(DiscoveryHost::OnUi(work)) << "work for the user-interface thread not handed over";
  }
  void PostUi(std::function<void()> work) {
    EXPECT_TRUE(DiscoveryHost::PostUi(std::move(work))) << "work for the user-interface thread not handed over";
  }
  bool UiWait(const std::function<bool()>& ready, std::chrono::seconds limit = std::chrono::seconds(10)) {
    return DiscoveryHost::UiWait(ready, limit);
  }

  // ---- On the user-interface thread

  // The window showing a control of the class (the selector's tree).
  static HWND ShownWithClass(const std::u16string& className) {
    for (HWND w : Shown())
      if (qvtest::ui::FindByClass(w, className)) return w;
    return nullptr;
  }
  static std::u16string Text(HWND dialog, int id) { return qvtest::ui::TextOf(GetDlgItem(dialog, id)); }

 private:
  std::filesystem::path file_;
};

// The records a package reads through GetDiscoveryPrinterInfo's two
// out-arguments: each the address of a vector object.
inline qvinst::DiscoveryHanded ReadHandedRecords(const ModuleHost& host) {
  qvinst::DiscoveryHanded out;
  EXPECT_EQ(host.Handed(&out), 1);
  return out;
}

}  // namespace qvdisctest
