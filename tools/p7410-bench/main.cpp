// p7410-bench: how much the description cache saves. Installs the P7410
// driver into a temporary machine, then loads the queue's description through
// the driver's loader again and again: with the cache file removed before
// each load (a fresh parse) and with it in place (a cached load). Prints the
// median time of each and their ratio. With --preferences it times the
// printing preferences instead: from the print system's call to the sheet's
// first paint, and each tab's first showing. With --capabilities it times
// DeviceCapabilitiesW computed against answered from the capabilities cache.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <iterator>
#include <vector>

#include <windows.h>

#include "qvcoredrv/UiHost.h"
#include "qvdrvinst/DriverInstall.h"
#include "DriverInfo.h"
#include "DxdFileInfo.h"
#include "DxdImage.h"
#include "DxdSingleton.h"
#include "UserRegistry.h"
#include "win/devicecaps.h"
#include "qvplat/machine.h"
#include "qvplat/text.h"
#include "qvplat/windows.h"
#include "win/commctrl.h"
#include "win/prsht.h"
#include "win/winspool.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// What the two timings are measured against: a cached load at least this
// many times faster than a parse, and the printing preferences painted
// within this many milliseconds of the call.
constexpr double kCacheGoal = 20;
constexpr double kFirstPaintGoalMs = 100;

// The UI plug-in and the resource libraries.
std::vector<const char*> Modules() {
  std::vector<const char*> modules(std::begin(qvdrvinst::kResourceModules), std::end(qvdrvinst::kResourceModules));
  modules.push_back("kzdrvui.so");
  return modules;
}

fs::path ProgramDir() {
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::current_path(ec) : self.parent_path();
}

double Median(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

// One load through the driver's loader, in milliseconds.
double TimedLoad(HANDLE printer, Kzpf::DescriptionOrigin expected, Kzpf::DescriptionLoadInfo* info) {
  auto start = Clock::now();
  auto description = Kzpf::LoadDescription(printer, info);
  double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  if (info->origin != expected) throw std::runtime_error("the load did not come from where it was meant to");
  return ms;
}

// A machine of the bench's own with the P7410 installed, removed at the end.
class BenchMachine {
 public:
  BenchMachine() : root_(qvplat::CreateFreshMachine("p7410-bench")) {
    if (root_.empty()) throw std::runtime_error("cannot create a machine folder in the temporary folder");
    qvdrvinst::InstallOptions options;
    options.dataDir = qvdrvinst::FindShippedData(ProgramDir());
    std::error_code ec;
    for (const char* module : Modules())
      if (fs::is_regular_file(qvplat::ModuleOutputDir() / module, ec))
        options.modules.push_back(qvplat::ModuleOutputDir() / module);
    printerName_ = qvdrvinst::InstallP7410(options).printerName;
  }
  // QV_KEEP_MACHINE keeps it, as the tests keep theirs (a profile of the
  // run then still finds the modules it loaded from there).
  ~BenchMachine() {
    std::error_code ec;
    if (!std::getenv("QV_KEEP_MACHINE")) fs::remove_all(root_, ec);
  }
  BenchMachine(const BenchMachine&) = delete;
  BenchMachine& operator=(const BenchMachine&) = delete;
  const std::u16string& PrinterName() const { return printerName_; }

 private:
  fs::path root_;
  std::u16string printerName_;
};

int Run(int rounds) {
  const BenchMachine machine;
  std::u16string name = machine.PrinterName();
  PRINTER_DEFAULTSW access{nullptr, nullptr, PRINTER_ALL_ACCESS};
  HANDLE printer = nullptr;
  if (!OpenPrinterW(name.data(), &printer, &access)) throw std::runtime_error("cannot open the installed queue");

  // One load of each kind first, so that both are timed warm. The install
  // may have compiled the cache already: the first load only names its file.
  Kzpf::DescriptionLoadInfo info;
  Kzpf::LoadDescription(printer, &info);
  const std::u16string cacheFile = info.cacheFile;
  if (cacheFile.empty()) throw std::runtime_error("the loader wrote no cache file");
  DeleteFileW(cacheFile.c_str());
  TimedLoad(printer, Kzpf::DescriptionOrigin::kParsed, &info);
  TimedLoad(printer, Kzpf::DescriptionOrigin::kCache, &info);

  std::vector<double> parsed, cached;
  for (int i = 0; i < rounds; ++i) {
    DeleteFileW(cacheFile.c_str());
    parsed.push_back(TimedLoad(printer, Kzpf::DescriptionOrigin::kParsed, &info));
    cached.push_back(TimedLoad(printer, Kzpf::DescriptionOrigin::kCache, &info));
  }

  // The cached load's steps one by one, as LoadDescription takes them.
  std::vector<double> record, fingerprint, image;
  for (int i = 0; i < rounds; ++i) {
    auto start = Clock::now();
    const Kzpf::CDxdFileInfo files(printer);
    auto step = Clock::now();
    record.push_back(std::chrono::duration<double, std::milli>(step - start).count());
    std::u16string customization;
    for (const std::u16string& file : files.DependentFiles())
      if (Kzpf::HasFileExtension(file, u".cfg")) {
        customization = file;
        break;
      }
    start = Clock::now();
    const DWORD hash = Kzpf::HashDxdFiles(files, customization);
    step = Clock::now();
    fingerprint.push_back(std::chrono::duration<double, std::milli>(step - start).count());
    start = Clock::now();
    const auto read = Kzpf::DxdBinaryImage::ReadFromFile(files.GetCacheFilePath(0).c_str());
    step = Clock::now();
    image.push_back(std::chrono::duration<double, std::milli>(step - start).count());
    if (read->IsEmpty() || read->Fingerprint() != hash) throw std::runtime_error("the cache file does not match");
  }
  ClosePrinter(printer);

  const double parse = Median(parsed), cache = Median(cached);
  std::printf("fresh parse:  %8.3f ms (median of %d)\n", parse, rounds);
  std::printf("cached load:  %8.3f ms (median of %d)\n", cache, rounds);
  std::printf("  driver record and files: %8.3f ms\n", Median(record));
  std::printf("  fingerprint:             %8.3f ms\n", Median(fingerprint));
  std::printf("  cache file read, checked:%8.3f ms\n", Median(image));
  std::printf("ratio:        %8.1f x (goal: at least %.0f x)\n", parse / cache, kCacheGoal);
  return 0;
}

// The printer's long-lived paper answer as the printer's initialisation
// wrote it, kept so that each round can put it back after removing it.
class PrinterPaperEntry {
 public:
  explicit PrinterPaperEntry(HANDLE admin) : admin_(admin) {
    for (const char16_t* value : kValues) {
      DWORD type = 0, needed = 0;
      GetPrinterDataExW(admin_, kKey, value, &type, nullptr, 0, &needed);
      std::vector<BYTE> data(needed);
      if (needed == 0 || GetPrinterDataExW(admin_, kKey, value, &type, data.data(), needed, &needed) != ERROR_SUCCESS)
        throw std::runtime_error("the printer's initialisation cached no paper list");
      values_.push_back({value, type, std::move(data)});
    }
  }
  void Restore() const {
    for (const Value& v : values_)
      if (SetPrinterDataExW(admin_, kKey, v.name, v.type, const_cast<BYTE*>(v.data.data()),
                            static_cast<DWORD>(v.data.size())) != ERROR_SUCCESS)
        throw std::runtime_error("the printer's paper entry cannot be put back");
  }

 private:
  static constexpr const char16_t* kKey = u"DriverSettings\\Capabilities\\DC_PAPERS_LONGTIME";
  static constexpr const char16_t* kValues[] = {u"Data", u"Result", u"UpdateTime"};
  struct Value {
    const char16_t* name;
    DWORD type;
    std::vector<BYTE> data;
  };
  HANDLE admin_;
  std::vector<Value> values_;
};

// DeviceCapabilities of the paper list: computed (no answer kept anywhere,
// neither the user's copy nor the printer's entry, so the plug-in loads the
// call's settings and walks the description) against answered from the
// cache (the printer's entry back as its initialisation wrote it and the
// user's copy taken from it by one untimed call before).
int RunCapabilities(int rounds) {
  const fs::path machine = qvplat::CreateFreshMachine("p7410-bench");
  if (machine.empty()) throw std::runtime_error("cannot create a machine folder in the temporary folder");
  struct Remove {
    fs::path root;
    ~Remove() {
      std::error_code ec;
      fs::remove_all(root, ec);
    }
  } remove{machine};
  qvdrvinst::InstallOptions options;
  options.dataDir = qvdrvinst::FindShippedData(ProgramDir());
  std::error_code ec;
  for (const char* module : Modules())
    if (fs::is_regular_file(qvplat::ModuleOutputDir() / module, ec)) options.modules.push_back(qvplat::ModuleOutputDir() / module);
  const qvdrvinst::InstallResult installed = qvdrvinst::InstallP7410(options);
  std::u16string name = installed.printerName;
  HANDLE printer = nullptr;
  if (!OpenPrinterW(name.data(), &printer, nullptr)) throw std::runtime_error("cannot open the installed queue");
  HANDLE admin = nullptr;
  PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
  if (!OpenPrinterW(name.data(), &admin, &all)) throw std::runtime_error("cannot open the installed queue to administer it");
  std::u16string key;
  if (!Kzpf::GetPrinterRegKeyPath(printer, Kzpf::GetDriverRegKeyPath(printer), &key))
    throw std::runtime_error("the queue has no key in the user's store");
  // The user's key of the printer, as the user's first printing preferences make it.
  HKEY userKey = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &userKey, nullptr) !=
      ERROR_SUCCESS)
    throw std::runtime_error("the user's key of the printer cannot be made");
  RegCloseKey(userKey);
  const std::u16string cached = key + u"\\DriverSettings\\Capabilities";
  const PrinterPaperEntry printerEntry(admin);
  const int count = DeviceCapabilitiesW(name.c_str(), nullptr, DC_PAPERS, nullptr, nullptr);
  if (count <= 0) throw std::runtime_error("the driver answers no papers");
  std::vector<WORD> papers(static_cast<size_t>(count));
  auto timed = [&] {
    const auto start = Clock::now();
    if (DeviceCapabilitiesW(name.c_str(), nullptr, DC_PAPERS, reinterpret_cast<LPWSTR>(papers.data()), nullptr) != count)
      throw std::runtime_error("the paper list changed its length");
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  };
  auto forget = [&] {
    RegDeleteTreeW(HKEY_CURRENT_USER, cached.c_str());
    if (DeletePrinterKeyW(admin, u"DriverSettings\\Capabilities") != ERROR_SUCCESS)
      throw std::runtime_error("the printer's cached answers cannot be removed");
  };
  // A question computed in a process that has asked other questions
  // before: a queue of its own each round (a copy of the installed one,
  // nothing cached for it), whose session is made by a question of another
  // index first, untimed.
  auto copyOfQueue = [&](int round) {
    DWORD needed = 0;
    GetPrinterW(admin, 2, nullptr, 0, &needed);
    std::vector<BYTE> info(needed);
    if (needed == 0 || !GetPrinterW(admin, 2, info.data(), needed, &needed))
      throw std::runtime_error("the installed queue cannot be read");
    auto* record = reinterpret_cast<PRINTER_INFO_2W*>(info.data());
    std::u16string copy = name + u" " + qvplat::FromAnsi(std::to_string(round));
    record->pPrinterName = copy.data();
    record->pShareName = nullptr;
    record->Attributes &= ~static_cast<DWORD>(PRINTER_ATTRIBUTE_SHARED);
    HANDLE added = AddPrinterW(nullptr, 2, info.data());
    if (added == nullptr) throw std::runtime_error("a copy of the installed queue cannot be added");
    ClosePrinter(added);
    if (DeviceCapabilitiesW(copy.c_str(), nullptr, DC_BINS, nullptr, nullptr) <= 0)
      throw std::runtime_error("the copy of the queue answers no bins");
    return copy;
  };
  std::vector<double> computed, fromCache;
  for (int i = 0; i < rounds; ++i) {
    const std::u16string copy = copyOfQueue(i);
    const auto start = Clock::now();
    if (DeviceCapabilitiesW(copy.c_str(), nullptr, DC_PAPERS, reinterpret_cast<LPWSTR>(papers.data()), nullptr) != count)
      throw std::runtime_error("the copy's paper list has another length");
    computed.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  timed();
  for (int i = 0; i < rounds; ++i) fromCache.push_back(timed());
  const double compute = Median(computed), cache = Median(fromCache);
  std::printf("DC_PAPERS computed:   %8.3f ms (median of %d)\n", compute, rounds);
  std::printf("DC_PAPERS from cache: %8.3f ms (median of %d)\n", cache, rounds);
  std::printf("ratio:                %8.1f x\n", compute / cache);

  // The plug-in's own part, which the cache is there to save: the first
  // answer of a plug-in object that has computed nothing yet (as in each
  // new process that asks), with the queue's DEVMODE already read (what
  // every call of the print system's DeviceCapabilities spends in the
  // spooler first, cached or not, is left out). The plug-in keeps what it
  // computed for the rest of its life, so each round loads it anew.
  const std::vector<BYTE> driverInfo = [&] {
    DWORD needed = 0;
    GetPrinterDriverW(printer, nullptr, 2, nullptr, 0, &needed);
    std::vector<BYTE> info(needed);
    if (needed == 0 || !GetPrinterDriverW(printer, nullptr, 2, info.data(), needed, &needed)) info.clear();
    return info;
  }();
  if (driverInfo.empty()) throw std::runtime_error("the queue's driver cannot be read");
  qvcoredrv::CoreDriverInstance core(reinterpret_cast<const DRIVER_INFO_2W*>(driverInfo.data())->pDataFile, name);
  if (!core.Ok()) throw std::runtime_error("the core driver cannot start");
  std::vector<BYTE> devmode = qvcoredrv::QueueDevmode(printer);
  auto answered = [&] {
    std::string why;
    std::unique_ptr<qvcoredrv::UiPlugin> plugin = qvcoredrv::UiPlugin::Load(printer, core, &why);
    if (plugin == nullptr) throw std::runtime_error("the UI plug-in cannot be loaded: " + why);
    DWORD result = 0;
    const auto start = Clock::now();
    plugin->DeviceCapabilities(DC_PAPERS, papers.data(),
                               devmode.empty() ? nullptr : reinterpret_cast<DEVMODEW*>(devmode.data()), &result);
    const double took = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (result != static_cast<DWORD>(count)) throw std::runtime_error("the plug-in's paper list changed its length");
    return took;
  };
  std::vector<double> pluginComputed, pluginCached;
  for (int i = 0; i < rounds; ++i) {
    forget();
    pluginComputed.push_back(answered());
    printerEntry.Restore();
    answered();
    pluginCached.push_back(answered());
  }
  ClosePrinter(admin);
  ClosePrinter(printer);
  const double ownCompute = Median(pluginComputed), ownCache = Median(pluginCached);
  std::printf("plug-in computed:     %8.3f ms (median of %d)\n", ownCompute, rounds);
  std::printf("plug-in from cache:   %8.3f ms (median of %d)\n", ownCache, rounds);
  std::printf("ratio:                %8.1f x\n", ownCompute / ownCache);
  return 0;
}

// The sheet's timings: taken on its own thread by a timer of its message
// loop, which ticks once the sheet shows.
struct SheetTimes {
  Clock::time_point start;
  double firstPaint = -1;
  std::vector<std::pair<std::u16string, double>> tabs;
};
SheetTimes* g_times = nullptr;

void CALLBACK TimeSheet(HWND, UINT, UINT_PTR id, DWORD) {
  HWND sheet = nullptr;
  for (HWND w = GetTopWindow(nullptr); w != nullptr; w = GetWindow(w, GW_HWNDNEXT))
    if (IsWindowVisible(w) && PropSheet_GetTabControl(w) != nullptr) sheet = w;
  if (sheet == nullptr || g_times == nullptr) return;
  KillTimer(nullptr, id);
  UpdateWindow(sheet);
  g_times->firstPaint = std::chrono::duration<double, std::milli>(Clock::now() - g_times->start).count();
  HWND tab = PropSheet_GetTabControl(sheet);
  const int count = TabCtrl_GetItemCount(tab);
  for (int i = 1; i < count; ++i) {
    const auto shown = Clock::now();
    PropSheet_SetCurSel(sheet, nullptr, i);
    UpdateWindow(sheet);
    qvplat::PumpMessages();
    WCHAR text[128] = {};
    TCITEMW item{};
    item.mask = TCIF_TEXT;
    item.pszText = text;
    item.cchTextMax = 128;
    SendMessageW(tab, TCM_GETITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
    g_times->tabs.push_back({text, std::chrono::duration<double, std::milli>(Clock::now() - shown).count()});
  }
  PropSheet_PressButton(sheet, PSBTN_CANCEL);
}

int RunPreferences(int rounds) {
  const BenchMachine machine;
  std::u16string name = machine.PrinterName();
  HANDLE printer = nullptr;
  if (!OpenPrinterW(name.data(), &printer, nullptr)) throw std::runtime_error("cannot open the installed queue");
  InitCommonControls();
  const LONG size = DocumentPropertiesW(nullptr, printer, name.data(), nullptr, nullptr, 0);
  if (size <= 0) throw std::runtime_error("the driver does not size its DEVMODE");
  std::vector<BYTE> in(static_cast<size_t>(size)), out(static_cast<size_t>(size));
  DocumentPropertiesW(nullptr, printer, name.data(), reinterpret_cast<DEVMODEW*>(in.data()), nullptr, DM_OUT_BUFFER);
  std::vector<double> paints;
  double firstCall = -1;
  std::vector<std::vector<double>> perTab;
  std::vector<std::u16string> tabNames;
  // The first round is the one an application's user waits for: the
  // plug-in loaded and the description read in this process for the first
  // time. It is shown on its own; the later rounds find what the print
  // system and the plug-in keep.
  for (int round = 0; round <= rounds; ++round) {
    SheetTimes times;
    g_times = &times;
    times.start = Clock::now();
    SetTimer(nullptr, 0, 1, TimeSheet);
    DocumentPropertiesW(nullptr, printer, name.data(), reinterpret_cast<DEVMODEW*>(out.data()),
                        reinterpret_cast<DEVMODEW*>(in.data()), DM_IN_BUFFER | DM_IN_PROMPT | DM_OUT_BUFFER);
    g_times = nullptr;
    if (times.firstPaint < 0) throw std::runtime_error("the printing preferences did not show");
    if (round == 0) {
      firstCall = times.firstPaint;
      continue;
    }
    paints.push_back(times.firstPaint);
    perTab.resize(times.tabs.size());
    tabNames.resize(times.tabs.size());
    for (size_t i = 0; i < times.tabs.size(); ++i) {
      tabNames[i] = times.tabs[i].first;
      perTab[i].push_back(times.tabs[i].second);
    }
  }
  ClosePrinter(printer);
  std::printf("printing preferences, first paint, first call of the process: %8.3f ms (goal: under %.0f ms)\n",
              firstCall, kFirstPaintGoalMs);
  std::printf("printing preferences, first paint, later calls:              %8.3f ms (median of %d)\n",
              Median(paints), rounds);
  for (size_t i = 0; i < perTab.size(); ++i)
    std::printf("  tab %-28s %8.3f ms\n", ("\"" + qvplat::ToUtf8(tabNames[i]) + "\" first shown:").c_str(), Median(perTab[i]));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 50;
  bool preferences = false;
  bool capabilities = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::printf(
          "usage: p7410-bench [--rounds N] [--preferences | --capabilities]\n\n"
          "Installs the P7410 driver into a temporary machine and times loads of its\n"
          "queue's description: fresh parses (the cache file removed first) against\n"
          "cached loads, in this one process. Prints the median of each and the ratio.\n"
          "With --preferences it times the queue's printing preferences instead: from\n"
          "the DocumentPropertiesW call to the sheet's first paint, and each further\n"
          "tab's first showing (the sheet closed with Cancel each round).\n"
          "With --capabilities it times DeviceCapabilitiesW's paper list computed (the\n"
          "user's cached answers removed first) against answered from the cache.\n");
      return 0;
    }
    if (arg == "--capabilities") {
      capabilities = true;
      continue;
    }
    if (arg == "--preferences") {
      preferences = true;
      continue;
    }
    if (arg == "--rounds" && i + 1 < argc && std::atoi(argv[i + 1]) > 0) {
      rounds = std::atoi(argv[++i]);
      continue;
    }
    std::fprintf(stderr, "p7410-bench: unknown argument %s\n", argv[i]);
    return 2;
  }
  try {
    if (capabilities) return RunCapabilities(rounds);
    return preferences ? RunPreferences(rounds) : Run(rounds);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "p7410-bench: %s\n", e.what());
    return 1;
  }
}
