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
#include "qvinst/discovery_records.h"
#include "qvplat/machine.h"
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

class ModuleHost {
 public:
  ModuleHost() = default;
  ModuleHost(const ModuleHost&) = delete;
  ModuleHost& operator=(const ModuleHost&) = delete;
  ~ModuleHost() { Unload(); }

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
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Quorvel\\Discovery", 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                        nullptr) == ERROR_SUCCESS) {
      const DWORD percent = 10;
      RegSetValueExW(key, u"PacePercent", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&percent), sizeof percent);
      RegCloseKey(key);
    }
    module_ = LoadLibraryW(kModulePath);
    if (!module_) *why = "LoadLibraryW: " + std::to_string(GetLastError());
    return module_ != nullptr;
  }
  const std::filesystem::path& file() const { return file_; }
  HMODULE module() const { return module_; }

  template <class Fn>
  Fn Get(const char* name) const {
    return reinterpret_cast<Fn>(::GetProcAddress(module_, name));
  }
  // A call of an export by its name, as the package binds it.
  template <class R = int, class... Args>
  R Call(const char* name, Args... args) const {
    auto fn = Get<R(WINAPI*)(Args...)>(name);
    EXPECT_NE(fn, nullptr) << name;
    if (!fn) return R();
    return fn(args...);
  }

  // InitDiscoveryDlg(language), and the thread's frame found.
  int Init(int language) {
    const int result = Call("InitDiscoveryDlg", language);
    if (result != -100) return result;
    struct Search {
      DWORD self;
      HWND frame;
    } search{GetCurrentThreadId(), nullptr};
    EnumWindows(
        [](HWND w, LPARAM p) -> BOOL {
          auto* s = reinterpret_cast<Search*>(p);
          DWORD process = 0;
          const DWORD thread = GetWindowThreadProcessId(w, &process);
          if (process != GetCurrentProcessId() || thread == s->self || GetWindow(w, GW_OWNER)) return TRUE;
          s->frame = w;
          return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    frame_ = search.frame;
    EXPECT_NE(frame_, nullptr) << "the thread's frame window";
    return result;
  }

  // Runs `work` on the user-interface thread and waits for it.
  void OnUi(const std::function<void()>& work) {
    std::promise<void> done;
    PostUi([&] {
      work();
      done.set_value();
    });
    done.get_future().wait();
  }
  // Starts `work` there and returns at once: work that opens a modal window.
  void PostUi(std::function<void()> work) {
    ASSERT_NE(frame_, nullptr);
    auto* posted = new std::function<void()>(std::move(work));
    ASSERT_TRUE(PostMessageW(frame_, WM_TIMER, reinterpret_cast<WPARAM>(posted), reinterpret_cast<LPARAM>(&Run)));
  }
  // Waits until `ready`, asked on the user-interface thread, holds.
  bool UiWait(const std::function<bool()>& ready, std::chrono::seconds limit = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      bool done = false;
      OnUi([&] { done = ready(); });
      if (done) return true;
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  // Ends the thread the way the package does; the result of ExitDiscoveryDlg.
  int Exit() {
    if (!module_ || !frame_) return 0;
    const int read = Call("ExitDiscoveryDlg");
    frame_ = nullptr;
    return read;
  }
  void Unload() {
    Exit();
    if (module_) FreeLibrary(module_);
    module_ = nullptr;
  }

  // ---- On the user-interface thread

  // The thread's visible top-level windows.
  static std::vector<HWND> Shown() {
    std::vector<HWND> shown;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND w, LPARAM p) -> BOOL {
          if (IsWindowVisible(w)) reinterpret_cast<std::vector<HWND>*>(p)->push_back(w);
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&shown));
    return shown;
  }
  // The page on the screen and its index (0 list, 1 add, 2 settings, 3
  // USB), told apart by a control only that page has; null while none is.
  static HWND ShownPage(int* index = nullptr) {
    static constexpr int kOwnControl[] = {1134, 1007, 1022, 1032};
    for (HWND w : Shown())
      for (int i = 0; i < 4; ++i)
        if (GetDlgItem(w, kOwnControl[i])) {
          if (index) *index = i;
          return w;
        }
    return nullptr;
  }
  // The family's message box (its message 2000 and detail 2002).
  static HWND ShownMessageBox() {
    for (HWND w : Shown())
      if (GetDlgItem(w, 2000) && GetDlgItem(w, 2002)) return w;
    return nullptr;
  }
  // The window showing a control with `id` and none of the pages' own.
  static HWND ShownWith(int id) {
    for (HWND w : Shown())
      if (GetDlgItem(w, id)) return w;
    return nullptr;
  }
  // The window showing a control of the class (the selector's tree).
  static HWND ShownWithClass(const std::u16string& className) {
    for (HWND w : Shown())
      if (qvtest::ui::FindByClass(w, className)) return w;
    return nullptr;
  }
  static std::u16string Text(HWND dialog, int id) { return qvtest::ui::TextOf(GetDlgItem(dialog, id)); }

 private:
  static void CALLBACK Run(HWND, UINT, UINT_PTR work, DWORD) {
    std::unique_ptr<std::function<void()>> taken(reinterpret_cast<std::function<void()>*>(work));
    (*taken)();
  }

  std::filesystem::path file_;
  HMODULE module_ = nullptr;
  HWND frame_ = nullptr;
};

// The records a package reads through GetDiscoveryPrinterInfo's two
// out-arguments: each the address of a vector object.
struct HandedRecords {
  std::vector<qvinst::DiscoveredPrinterInfo> found;
  std::vector<qvinst::LogicalPrinterInfo> queues;
};
inline HandedRecords ReadHandedRecords(const ModuleHost& host) {
  HandedRecords out;
  void* found = nullptr;
  void* queues = nullptr;
  EXPECT_EQ(host.Call("GetDiscoveryPrinterInfo", reinterpret_cast<int*>(&found), reinterpret_cast<int*>(&queues)), 1);
  if (found)
    for (const auto& r : qvinst::RecordsOf<qvinst::DiscoveredPrinterInfo>(*static_cast<qvinst::RecordVector*>(found)))
      out.found.push_back(r);
  if (queues)
    for (const auto& r : qvinst::RecordsOf<qvinst::LogicalPrinterInfo>(*static_cast<qvinst::RecordVector*>(queues)))
      out.queues.push_back(r);
  return out;
}

}  // namespace qvdisctest
