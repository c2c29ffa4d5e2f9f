#include "installer_machine.h"

#include "Screens.h"
#include "UXMessageBox.h"
#include "test_window.h"

namespace qvinst_test {

namespace {
ScreenScript* g_script = nullptr;
}  // namespace

ScreenScript::ScreenScript() { g_script = this; }

ScreenScript::~ScreenScript() {
  if (timer_) KillTimer(nullptr, timer_);
  if (g_script == this) g_script = nullptr;
}

ScreenScript& ScreenScript::Then(UINT templateId, const std::string& shot, Action act) {
  steps_.push_back({templateId, shot, std::move(act), nullptr});
  return *this;
}

ScreenScript& ScreenScript::ThenWhen(UINT templateId, std::function<bool(HWND)> ready, const std::string& shot,
                                    Action act) {
  steps_.push_back({templateId, shot, std::move(act), std::move(ready)});
  return *this;
}

ScreenScript& ScreenScript::ThenBox(const std::string& shot, Action act) { return Then(0, shot, std::move(act)); }

void ScreenScript::Start(DWORD deadlineMs) {
  deadlineMs_ = deadlineMs;
  since_ = GetTickCount();
  timer_ = SetTimer(nullptr, 0, 15, &ScreenScript::Tick);
}

void CALLBACK ScreenScript::Tick(HWND, UINT, UINT_PTR, DWORD) {
  if (g_script) g_script->OnTick();
}

namespace {

bool Ours(CWnd* object) {
  return dynamic_cast<qvinst::CTemplateDlg*>(object) || dynamic_cast<UXStyle::CUXMessageBox*>(object) ||
         dynamic_cast<qvinst::CSplashDlg*>(object);
}

}  // namespace

void ScreenScript::OnTick() {
  HWND active = GetActiveWindow();
  CWnd* object = active ? CWnd::FromHandlePermanent(active) : nullptr;
  // Nothing active (a box without owner just closed): the uppermost of
  // the screens that show.
  if (!Ours(object))
    for (HWND w = GetTopWindow(nullptr); w; w = GetWindow(w, GW_HWNDNEXT))
      if (IsWindowVisible(w) && Ours(CWnd::FromHandlePermanent(w))) {
        active = w;
        object = CWnd::FromHandlePermanent(w);
        break;
      }
  auto* screen = dynamic_cast<qvinst::CTemplateDlg*>(object);
  const bool box = dynamic_cast<UXStyle::CUXMessageBox*>(object) != nullptr;
  const bool splash = dynamic_cast<qvinst::CSplashDlg*>(object) != nullptr;
  const UINT id = screen ? screen->TemplateId() : splash ? IDD_SPLASH : 0;
  const bool known = screen || box || splash;
  bool settled = false;
  if (known && IsWindowVisible(active)) {
    if (active != lastSeen_) {
      lastSeen_ = active;
      seen_.push_back(id);
    } else {
      settled = true;  // shown since the tick before: what it posted itself is done
    }
  }
  if (Finished()) {
    // The run should have ended or be ending: a screen that stays is a run
    // gone where the script did not expect, ended as below.
    if (!known || !failure_.empty() || GetTickCount() - since_ < deadlineMs_) return;
    failure_ = "after the script the run went on to template " + std::to_string(id);
    EndRun(box ? active : nullptr);
    return;
  }
  const Step& step = steps_[next_];
  if (settled && id == step.templateId && (!step.ready || step.ready(active))) {
    since_ = GetTickCount();
    ++next_;
    if (!step.shot.empty()) qvtest::Screenshot(active, step.shot + ".png");
    if (step.act) step.act(active, screen);
    return;
  }
  // The screen the step waits for has just shown (on a loaded machine its
  // first tick can come after the deadline): it settles by the next tick.
  if (known && id == step.templateId && !settled && IsWindowVisible(active)) return;
  if (GetTickCount() - since_ < deadlineMs_) return;
  failure_ = "step " + std::to_string(next_) + " (" + step.shot + ", template " + std::to_string(step.templateId) +
             ") never came; the active window is " + (known ? "template " + std::to_string(id) : "none of ours");
  next_ = steps_.size();
  EndRun(box ? active : nullptr);
}

void ScreenScript::EndRun(HWND box) {
  // Every screen ends as when the configuration tool ends the installer;
  // a box in the way is answered first.
  if (box) PostMessageW(box, WM_COMMAND, IDOK, 0);
  for (HWND w = GetTopWindow(nullptr); w; w = GetWindow(w, GW_HWNDNEXT))
    if (dynamic_cast<qvinst::CTemplateDlg*>(CWnd::FromHandlePermanent(w))) PostMessageW(w, qvinst::WM_PEER_EXIT, 0, 0);
}

std::u16string ItemText(HWND window, int control) {
  HWND item = GetDlgItem(window, control);
  if (!item) return u"<none>";
  char16_t text[2048] = {};
  GetWindowTextW(item, text, 2048);
  return text;
}

void Press(HWND window, int control) {
  PostMessageW(window, WM_COMMAND, MAKEWPARAM(control, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(window, control)));
}

}  // namespace qvinst_test
