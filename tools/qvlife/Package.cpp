#include "Package.h"

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <thread>

#include "StepTools.h"
#include "ui_driver.h"
#include "qvinst/DiscoveryHost.h"
#include "qvinst/LinstExports.h"
#include "qvplat/text.h"
#include "windows.h"
#include "win/commctrl.h"
#include "win/listview.h"

namespace qvlife {

namespace {

constexpr int kListPage = qvinst::kDiscoveryListPage, kSettingsPage = qvinst::kDiscoverySettingsPage,
              kUsbPage = qvinst::kDiscoveryUsbPage;
constexpr int kInstallControl = 1032;  // the USB page's Install
constexpr int kNameControl = 1022;  // the settings page's queue name

// The discovery module loaded from the media, hosted as the package hosts
// it; an export it lacks stops the life.
class DiscoveryModule : public qvinst::DiscoveryHost {
 public:
  DiscoveryModule()
      : DiscoveryHost([](const char* name) {
          throw std::runtime_error(std::string("the discovery module has no ") + name);
        }) {}
  bool Load(std::string* why) {
    if (!DiscoveryHost::Load((std::u16string(kSetupFolder) + u"qvdiscover.dll").c_str()))
      *why = "the media's discovery module does not load (" + std::to_string(GetLastError()) + ")";
    return module() != nullptr;
  }
  bool Init(int language, std::string* why) {
    const int result = DiscoveryHost::Init(language);
    if (result != -100) {
      *why = "InitDiscoveryDlg answered " + std::to_string(result);
      return false;
    }
    if (!frame()) *why = "the discovery thread shows no frame";
    return frame() != nullptr;
  }
};

// The rows of the page's list (at any depth: it sits in the frame of its
// skinned scroll bars); -1 without one.
int ListRows(HWND page) {
  HWND list = qvtest::ui::FindByClass(page, u"SysListView32");
  return list ? static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0)) : -1;
}

// What shows when a step goes wrong, for the developer chasing it.
void ShotOfWhatShows(Life& life, const std::string& name) {
  int n = 0;
  for (HWND w : DiscoveryModule::Shown()) {
    RECT r{};
    GetWindowRect(w, &r);
    // The module's own helpers (a dimming layer over the screen) are no
    // window a user reads.
    if (GetParent(w) || r.right - r.left > 2048 || r.bottom - r.top > 2048) continue;
    life.Shot(w, name + "-" + std::to_string(n++));
  }
}

// The package takes the user's choices: GetDiscoveryPrinterInfo's records,
// then the dialog ended.
bool HandOver(Life& life, DiscoveryModule& module, Handed* handed, std::string* why) {
  qvinst::DiscoveryHanded records;
  if (module.Handed(&records) != 1) {
    *why = "GetDiscoveryPrinterInfo handed nothing over";
    return false;
  }
  handed->found.insert(handed->found.end(), records.found.begin(), records.found.end());
  handed->queues.insert(handed->queues.end(), records.queues.begin(), records.queues.end());
  module.Exit();
  for (const auto& f : handed->found)
    life.Say("   found " + Text(f.displayName) + " on " + Text(f.portName) + " (" + Text(f.ipAddress) + ")" +
             (f.selected ? ", ticked" : ""));
  for (const auto& q : handed->queues)
    life.Say("   queue " + Text(q.queueName) + (q.install ? " to make" : " left out"));
  return true;
}

// The threads of this process.
size_t ThreadCount() {
  size_t n = 0;
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator("/proc/self/task", ec); !ec && it != decltype(it)(); it.increment(ec))
    ++n;
  return n;
}

}  // namespace

bool RunDiscovery(Life& life, DiscoveryKind kind, Handed* handed, std::string* why) {
  DiscoveryModule module;
  if (!module.Load(why) || !module.Init(1033, why)) return false;
  module.Call<void>("SetDiscoveryDlgInfo", kModelIni);
  // The PC's queues of the model, taken before the search: the search's
  // port check matches a printer to the port of one of them.
  if (kind == DiscoveryKind::kThisPc)
    life.Say("   GetPrinterWorkList() = " + std::to_string(module.Call("GetPrinterWorkList")));
  module.Call<void>("SetDiscoveryDlg", kListPage, static_cast<int>(kind), 1, 0);
  module.Call<void>("ShowDiscoveryDlg", 1);
  // The notice before the first search (the family's message box: its
  // text 2000 and detail 2002), answered as the user answers it.
  auto messageBox = [] { return DiscoveryModule::ShownMessageBox(); };
  if (module.UiWait([&] { return messageBox() != nullptr; }, std::chrono::seconds(30))) {
    module.OnUi([&] {
      HWND box = messageBox();
      life.Shot(box, "discovery-notice");
      MouseClick(GetDlgItem(box, IDOK));
    });
  }
  // The search done: the list holds what it found (the network printer and
  // the USB one; not the other model's agent), or nothing once the search's
  // wait has come and gone.
  int rows = 0;
  bool searched = false;
  if (!module.UiWait(
          [&] {
            if (DiscoveryModule::ShownWith(qvinst::kDiscoveryWaitControl)) {
              searched = true;
              return false;
            }
            int shown = -1;
            HWND page = DiscoveryModule::ShownPage(&shown);
            if (!page || shown != kListPage) return false;
            rows = ListRows(page);
            return rows > 0 || (searched && rows == 0);
          },
          std::chrono::seconds(90))) {
    module.OnUi([&] { ShotOfWhatShows(life, "discovery-no-list"); });
    *why = "the discovery's list page never listed a printer";
    return false;
  }
  module.OnUi([&] { life.Shot(GetParent(DiscoveryModule::ShownPage()) ? GetAncestor(DiscoveryModule::ShownPage(), GA_ROOT) : DiscoveryModule::ShownPage(), "discovery-list"); });
  if (rows == 0) {
    // Nothing new to install: the user closes the dialog (its close box).
    auto closed = std::async(std::launch::async, [&] { return module.Call("WaitDiscoveryDlg"); });
    module.OnUi([&] {
      // The page stands over the main dialog, its owner, whose close it is.
      HWND page = DiscoveryModule::ShownPage();
      PostMessageW(GetParent(page) ? GetParent(page) : page, WM_CLOSE, 0, 0);
    });
    const bool ended = closed.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    module.Exit();  // which ends the package's wait too
    const int result = closed.get();
    if (!ended || result != 2) {
      *why = "the discovery listed no printer, and its close ended it with " + std::to_string(result) + ", not Cancel";
      return false;
    }
    life.Say("   the discovery lists no printer to install: closed");
    return true;
  }
  bool onSettings = false;
  for (int tries = 0; tries < 12 && !onSettings; ++tries) {
    module.OnUi([&] {
      int shown = -1;
      HWND page = DiscoveryModule::ShownPage(&shown);
      HWND next = page && shown == kListPage ? GetDlgItem(page, IDOK) : nullptr;
      if (next && IsWindowVisible(next) && IsWindowEnabled(next)) MouseClick(next);
    });
    onSettings = module.WaitForPage(kSettingsPage, std::chrono::seconds(5));
  }
  if (!onSettings) {
    module.OnUi([&] { ShotOfWhatShows(life, "discovery-no-settings"); });
    *why = "Next on the list page did not lead to the printer settings page";
    return false;
  }
  module.OnUi([&] { life.Shot(GetAncestor(DiscoveryModule::ShownPage(), GA_ROOT), "discovery-settings"); });
  // Next once it shows enabled; a user whose click went unanswered (the
  // page still busy) clicks again.
  auto waiting = std::async(std::launch::async, [&] { return module.Call("WaitDiscoveryDlg"); });
  std::vector<std::u16string> renames;
  bool renamed = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  while (waiting.wait_for(std::chrono::seconds(0)) != std::future_status::ready &&
         std::chrono::steady_clock::now() < deadline) {
    module.OnUi([&] {
      // A question the page asks (the name of a queue that exists, say) is
      // read and answered with its default, as a user answers it.
      if (HWND box = messageBox()) {
        life.Shot(box, "discovery-question");
        life.Say("   the discovery asks: " + qvplat::ToUtf8(TextOf(GetDlgItem(box, 2000))) + " " +
                 qvplat::ToUtf8(TextOf(GetDlgItem(box, 2002))));
        MouseClick(GetDlgItem(box, IDOK));
        // The proposed name is a queue's of this PC already (a life
        // started again): the user names the new queue.
        if (TextOf(GetDlgItem(box, 2002)).find(u"already exists") != std::u16string::npos ||
            TextOf(GetDlgItem(box, 2000)).find(u"already exists") != std::u16string::npos)
          renames.push_back(u"Quorvel P7410 (" + qvplat::FromUtf8(std::to_string(renames.size() + 2)) + u")");
        return;
      }
      if (!renames.empty() && !renamed) {
        SetDlgItemTextW(DiscoveryModule::ShownPage(), kNameControl, renames.back().c_str());
        life.Say("   named the queue " + qvplat::ToUtf8(renames.back()));
        renamed = true;
        return;
      }
      renamed = false;
      HWND page = DiscoveryModule::ShownPage();
      HWND next = page ? GetDlgItem(page, IDOK) : nullptr;
      if (next && IsWindowVisible(next) && IsWindowEnabled(next)) MouseClick(next);
    });
    waiting.wait_for(std::chrono::seconds(5));
  }
  if (waiting.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
    module.OnUi([&] { ShotOfWhatShows(life, "discovery-not-ended"); });
    module.Exit();  // which ends the package's wait too
    waiting.wait();
    *why = "the discovery dialog did not end after Next on its settings page";
    return false;
  }
  const int result = waiting.get();
  if (result != 1) {
    *why = "the discovery dialog ended with " + std::to_string(result) + ", not Next";
    return false;
  }
  return HandOver(life, module, handed, why);
}

bool RunUsbDiscovery(Life& life, Handed* handed, std::string* why) {
  // The Plug and Play install prepared: the media's INF in the driver
  // store, the media's INFs held until the driver install frees them.
  handed->linst = LoadLibraryA(qvinst::kLinstLibrary);
  if (!handed->linst) {
    *why = "the driver install library does not load";
    return false;
  }
  const auto copy = reinterpret_cast<qvinst::CopyDriverFilePnPFn>(GetProcAddress(handed->linst, "CopyDriverFile_PnP"));
  if (!copy) throw std::runtime_error("the driver install library has no CopyDriverFile_PnP");
  if (copy(kLinstIni) != 1) {
    *why = std::string("CopyDriverFile_PnP(") + kLinstIni + ") failed";
    return false;
  }
  DiscoveryModule module;
  if (!module.Load(why) || !module.Init(1033, why)) return false;
  module.Call<void>("SetDiscoveryDlgInfo", kModelIni);
  const int mode = module.Call("GetPnPInstallMode");
  life.Say("   CopyDriverFile_PnP() = 1, GetPnPInstallMode() = " + std::to_string(mode));
  if (mode == 1) {
    *why = "the discovery sees no P7410 on USB (GetPnPInstallMode answered 1)";
    return false;
  }
  if (mode == 3) {
    // Installed already (a life started again): its queue, as the system
    // made it, is the one the package takes on.
    if (module.Call("GetPnPPrinterList", 500, 3) != 1) {
      *why = "the USB printer is installed, but GetPnPPrinterList found no queue of it";
      return false;
    }
    return HandOver(life, module, handed, why);
  }
  // Plugged in, not installed: the USB page (kind 3), whose Install has
  // the system look at its devices; the page ends the dialog once the
  // printer's queue is there.
  module.Call<void>("SetDiscoveryDlg", kUsbPage, 3, 1, 0);
  module.Call<void>("ShowDiscoveryDlg", 1);
  if (!module.WaitForPage(kUsbPage, std::chrono::seconds(30))) {
    module.OnUi([&] { ShotOfWhatShows(life, "discovery-no-usb-page"); });
    *why = "the discovery showed no USB page";
    return false;
  }
  module.OnUi([&] { life.Shot(GetAncestor(DiscoveryModule::ShownPage(), GA_ROOT), "discovery-usb"); });
  // The click once the package waits (its wait counts the model's queues
  // first, then watches them on a thread of its own).
  const size_t threads = ThreadCount();
  auto waiting = std::async(std::launch::async, [&] { return module.Call("WaitDiscoveryDlg"); });
  WaitUntil([&] { return ThreadCount() >= threads + 2; }, std::chrono::seconds(20));
  module.OnUi([&] {
    HWND page = DiscoveryModule::ShownPage();
    if (HWND install = page ? GetDlgItem(page, kInstallControl) : nullptr) MouseClick(install);
  });
  if (waiting.wait_for(std::chrono::seconds(90)) != std::future_status::ready) {
    module.OnUi([&] { ShotOfWhatShows(life, "discovery-usb-not-ended"); });
    module.Exit();
    waiting.wait();
    *why = "the USB page did not end after Install (the system made no queue it saw)";
    return false;
  }
  if (const int result = waiting.get(); result != 1) {
    *why = "the discovery dialog ended with " + std::to_string(result) + ", not Next";
    return false;
  }
  return HandOver(life, module, handed, why);
}

bool RunDriverInstall(Life& life, Handed& handed, bool testPage, std::vector<int>* created, std::string* why) {
  HMODULE linst = LoadLibraryA(qvinst::kLinstLibrary);
  if (!linst) {
    *why = "the driver install library does not load";
    return false;
  }
  auto bind = [&](auto* slot, const char* name) {
    *slot = reinterpret_cast<std::remove_pointer_t<decltype(slot)>>(GetProcAddress(linst, name));
    if (!*slot) throw std::runtime_error(std::string("the driver install library has no ") + name);
  };
  qvinst::InitializePrinterInfoFn initialize;
  qvinst::SetSetupModeFn setupMode;
  qvinst::SetDefaultDuplexModeFn duplex;
  qvinst::GetInstallNumberFn installNumber;
  qvinst::InstallPrinterDriverFn installDriver;
  qvinst::CreatePrinterFn createPrinter;
  qvinst::PrintTestPageFn printTestPage;
  qvinst::FreeINFFileFn freeInf;
  bind(&initialize, "InitializePrinterInfo");
  bind(&setupMode, "SetSetupMode");
  bind(&duplex, "SetDefaultDuplexMode");
  bind(&installNumber, "GetInstallNumber");
  bind(&installDriver, "InstallPrinterDriver");
  bind(&createPrinter, "CreatePrinter");
  bind(&printTestPage, "PrintTestPage");
  bind(&freeInf, "FreeINFFile");
  auto vectorOf = [](auto& records) {
    auto* first = records.empty() ? nullptr : records.data();
    return qvinst::RecordVector{0, first, first + records.size(), first + records.size()};
  };
  qvinst::RecordVector models = vectorOf(handed.found), printers = vectorOf(handed.queues);
  const qvinst::RecordVector* m = &models;
  const qvinst::RecordVector* p = &printers;
  bool ok = true;
  if (initialize(&m, &p, kLinstIni, 0) != 1) {
    *why = std::string("InitializePrinterInfo refused the records with ") + kLinstIni;
    ok = false;
  }
  if (ok) {
    setupMode(1);
    duplex(0);
    const int count = installNumber();
    const int installed = installDriver();
    life.Say("   InstallPrinterDriver() = " + std::to_string(installed) + ", " + std::to_string(count) + " to make");
    if (installed < 0) {
      *why = "InstallPrinterDriver failed with " + std::to_string(installed);
      ok = false;
    }
    for (int i = 0; ok && i < count; ++i) {
      created->push_back(createPrinter(i));
      life.Say("   CreatePrinter(" + std::to_string(i) + ") = " + std::to_string(created->back()));
    }
    if (ok && testPage) life.Say("   PrintTestPage() = " + std::to_string(printTestPage()));
    freeInf();
  }
  FreeLibrary(linst);
  return ok;
}

}  // namespace qvlife
