#include "qvinst/DiscoveryHost.h"

#include <future>
#include <memory>
#include <thread>

namespace qvinst {

namespace {

// The frame's timer procedure: the posted work, taken over and run.
void CALLBACK RunPosted(HWND, UINT, UINT_PTR work, DWORD) {
  std::unique_ptr<std::function<void()>> taken(reinterpret_cast<std::function<void()>*>(work));
  (*taken)();
}

}  // namespace

DiscoveryHost::~DiscoveryHost() { Unload(); }

bool DiscoveryHost::Load(const char16_t* path) {
  module_ = LoadLibraryW(path);
  return module_ != nullptr;
}

int DiscoveryHost::Init(int language) {
  const int result = Call("InitDiscoveryDlg", language);
  if (result != -100) return result;
  // The frame: the top-level window of this process that no other owns, on
  // a thread not the caller's.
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
  return result;
}

int DiscoveryHost::Exit() {
  if (!module_ || !frame_) return 0;
  const int read = Call("ExitDiscoveryDlg");
  frame_ = nullptr;
  return read;
}

void DiscoveryHost::Unload() {
  Exit();
  if (module_) FreeLibrary(module_);
  module_ = nullptr;
}

bool DiscoveryHost::PostUi(std::function<void()> work) {
  if (!frame_) return false;
  auto* posted = new std::function<void()>(std::move(work));
  if (!PostMessageW(frame_, WM_TIMER, reinterpret_cast<WPARAM>(posted), reinterpret_cast<LPARAM>(&RunPosted))) {
    delete posted;
    return false;
  }
  return true;
}

bool DiscoveryHost::OnUi(const std::function<void()>& work) {
  std::promise<void> done;
  if (!PostUi([&] {
        work();
        done.set_value();
      }))
    return false;
  done.get_future().wait();
  return true;
}

bool DiscoveryHost::UiWait(const std::function<bool()>& ready, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    bool done = false;
    OnUi([&] { done = ready(); });
    if (done) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

bool DiscoveryHost::WaitForPage(int index, std::chrono::milliseconds limit) {
  return UiWait(
      [index] {
        int shown = -1;
        return ShownPage(&shown) && shown == index && !ShownWith(kDiscoveryWaitControl);
      },
      limit);
}

int DiscoveryHost::Handed(DiscoveryHanded* handed) const {
  void* found = nullptr;
  void* queues = nullptr;
  const int answer =
      Call("GetDiscoveryPrinterInfo", reinterpret_cast<int*>(&found), reinterpret_cast<int*>(&queues));
  if (found)
    for (const auto& r : RecordsOf<DiscoveredPrinterInfo>(*static_cast<RecordVector*>(found)))
      handed->found.push_back(r);
  if (queues)
    for (const auto& r : RecordsOf<LogicalPrinterInfo>(*static_cast<RecordVector*>(queues)))
      handed->queues.push_back(r);
  return answer;
}

std::vector<HWND> DiscoveryHost::Shown() {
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

HWND DiscoveryHost::ShownPage(int* index) {
  for (HWND w : Shown())
    for (int i = 0; i < static_cast<int>(std::size(kDiscoveryPageControl)); ++i)
      if (GetDlgItem(w, kDiscoveryPageControl[i])) {
        if (index) *index = i;
        return w;
      }
  return nullptr;
}

HWND DiscoveryHost::ShownWith(int id) {
  for (HWND w : Shown())
    if (GetDlgItem(w, id)) return w;
  return nullptr;
}

HWND DiscoveryHost::ShownMessageBox() {
  for (HWND w : Shown())
    if (GetDlgItem(w, kDiscoveryBoxMessage) && GetDlgItem(w, kDiscoveryBoxDetail)) return w;
  return nullptr;
}

}  // namespace qvinst
