// The discovery library ("qvdiscover.dll") as the installation package hosts
// it: loaded by name, its exports bound by plain name, its user-interface
// thread's hidden frame found after InitDiscoveryDlg, and the records it hands
// over read in place. Whoever plays the package (the life, the module's tests)
// reaches that thread through the frame's timer: the work is posted as a
// timer message whose procedure runs it, since the windows a user sees belong
// to that thread and are worked there only.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "qvinst/discovery_records.h"
#include "windows.h"

namespace qvinst {

// The dialog's pages as SetDiscoveryDlg numbers them, each told apart on the
// screen by a control only it has.
enum DiscoveryPage : int { kDiscoveryListPage = 0, kDiscoveryAddPage = 1, kDiscoverySettingsPage = 2,
                           kDiscoveryUsbPage = 3 };
inline constexpr int kDiscoveryPageControl[] = {1134, 1007, 1022, 1032};
inline constexpr int kDiscoveryWaitControl = 1039;  // the search's wait dialog
// The family's message box: its message and its detail.
inline constexpr int kDiscoveryBoxMessage = 2000, kDiscoveryBoxDetail = 2002;

// What GetDiscoveryPrinterInfo hands over: the found printers and the queues.
struct DiscoveryHanded {
  std::vector<DiscoveredPrinterInfo> found;
  std::vector<LogicalPrinterInfo> queues;
};

class DiscoveryHost {
 public:
  // `missing` is what an export the library lacks is to its host: a test's
  // failure, the life's stop. (A plain class: the install routines' library
  // is linked into programs and the modules they load alike, and a virtual
  // table would stand in both.)
  explicit DiscoveryHost(std::function<void(const char* name)> missing = {}) : missing_(std::move(missing)) {}
  DiscoveryHost(const DiscoveryHost&) = delete;
  DiscoveryHost& operator=(const DiscoveryHost&) = delete;
  // Ends the thread and frees the library, as the package does on its way out.
  ~DiscoveryHost();

  // False with GetLastError's code set when the library does not load.
  bool Load(const char16_t* path);
  HMODULE module() const { return module_; }
  HWND frame() const { return frame_; }

  template <class Fn>
  Fn Export(const char* name) const {
    return module_ ? reinterpret_cast<Fn>(::GetProcAddress(module_, name)) : nullptr;
  }
  // A call of an export by its name, as the package binds it; an export the
  // library lacks is the host's Missing, and answers R().
  template <class R = int, class... Args>
  R Call(const char* name, Args... args) const {
    auto fn = Export<R(WINAPI*)(Args...)>(name);
    if (!fn) {
      if (missing_) missing_(name);
      return R();
    }
    return fn(args...);
  }

  // InitDiscoveryDlg(language); on its -100 (the thread started) the thread's
  // frame is looked for: frame() stays null when none shows.
  int Init(int language);
  // ExitDiscoveryDlg once a thread runs; 0 when none does.
  int Exit();
  // Exit, then the library freed.
  void Unload();

  // Starts `work` on the user-interface thread and returns at once (work that
  // opens a modal window); false when it could not be handed over.
  bool PostUi(std::function<void()> work);
  // Runs `work` there and waits for it; false (and `work` not run) when it
  // could not be handed over.
  bool OnUi(const std::function<void()>& work);
  // Waits until `ready`, asked on the user-interface thread, holds.
  bool UiWait(const std::function<bool()>& ready, std::chrono::milliseconds limit);
  // Waits until page `index` shows with no search's wait dialog over it.
  bool WaitForPage(int index, std::chrono::milliseconds limit);

  // GetDiscoveryPrinterInfo's answer; the records its two out-arguments
  // point to are added to `handed`.
  int Handed(DiscoveryHanded* handed) const;

  // ---- On the user-interface thread
  // The thread's visible top-level windows.
  static std::vector<HWND> Shown();
  // The page on the screen and its DiscoveryPage; null while none is.
  static HWND ShownPage(int* index = nullptr);
  // The window showing a control with `id`.
  static HWND ShownWith(int id);
  // The family's message box; null while none shows.
  static HWND ShownMessageBox();

 private:
  std::function<void(const char*)> missing_;
  HMODULE module_ = nullptr;
  HWND frame_ = nullptr;
};

}  // namespace qvinst
