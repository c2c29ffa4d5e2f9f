// Message boxes: MessageBoxW, MessageBoxExW and SHMessageBoxCheckW. A box is
// answered by the newest scripted answers of the process (qvplat/msgbox.h),
// else by the window system's own box on a thread where the window system
// is up (internal/msgbox.h), else as in a process without an interactive
// desktop.
#include "qvplat/msgbox.h"

#include <algorithm>
#include <cstdio>
#include <atomic>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "internal/msgbox.h"
#include "qvplat/machine.h"
#include "win/registry.h"
#include "win/shlwapi.h"

namespace qvplat {

struct ScriptedMessageBoxes::State {
  mutable std::mutex lock;
  std::deque<MessageBoxPress> presses;
  Answerer answerer;
  std::vector<MessageBoxShown> shown;
};

namespace {

// The scripts of the process, oldest first; the last one answers.
std::mutex& ScriptsLock() {
  static auto* lock = new std::mutex;
  return *lock;
}
std::vector<std::shared_ptr<ScriptedMessageBoxes::State>>& Scripts() {
  static auto* scripts = new std::vector<std::shared_ptr<ScriptedMessageBoxes::State>>;
  return *scripts;
}

std::atomic<internal::DesktopMessageBox> g_desktopBox{nullptr};
std::atomic<internal::DesktopIsUp> g_desktopIsUp{nullptr};

// Where a ticked "do not show again" box is remembered, one value per box.
constexpr char16_t kSuppressedKey[] = u"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\DontShowMeThisDialogAgain";
constexpr char16_t kSuppressedData[] = u"NO";
// The longest value name the registry takes, terminator included.
constexpr size_t kMaxValueName = 256;

// The buttons of a box type, left to right; an unknown type shows OK alone.
std::vector<int> ButtonsOf(UINT type) {
  std::vector<int> buttons;
  switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL: buttons = {IDOK, IDCANCEL}; break;
    case MB_ABORTRETRYIGNORE: buttons = {IDABORT, IDRETRY, IDIGNORE}; break;
    case MB_YESNOCANCEL: buttons = {IDYES, IDNO, IDCANCEL}; break;
    case MB_YESNO: buttons = {IDYES, IDNO}; break;
    case MB_RETRYCANCEL: buttons = {IDRETRY, IDCANCEL}; break;
    case MB_CANCELTRYCONTINUE: buttons = {IDCANCEL, IDTRYAGAIN, IDCONTINUE}; break;
    default: buttons = {IDOK}; break;
  }
  if (type & MB_HELP) buttons.push_back(IDHELP);
  return buttons;
}

// The default button: the n-th of MB_DEFBUTTONn, the first when the box has
// fewer buttons.
int DefaultButtonOf(const std::vector<int>& buttons, UINT type) {
  const size_t index = (type & MB_DEFMASK) >> 8;
  return index < buttons.size() ? buttons[index] : buttons.front();
}

// What pressing `button` answers: the button itself when the box has it;
// otherwise the box is closed (Esc or the close box), which answers Cancel,
// OK for a lone OK, and nothing on a box that cannot be closed, whose
// default button then stands.
int AnswerOf(const MessageBoxShown& box, int button) {
  const auto has = [&](int id) { return std::find(box.buttons.begin(), box.buttons.end(), id) != box.buttons.end(); };
  if (button == 0) return box.defaultButton;
  if (button != IDHELP && has(button)) return button;
  if (has(IDCANCEL)) return IDCANCEL;
  if (box.buttons.size() == 1 || (box.buttons.size() == 2 && has(IDHELP))) return IDOK;
  return box.defaultButton;
}

std::shared_ptr<ScriptedMessageBoxes::State> CurrentScript() {
  std::lock_guard guard(ScriptsLock());
  return Scripts().empty() ? nullptr : Scripts().back();
}

// Answers the box from the script: the next queued press, else the
// answerer, else the default button. Records the box with its answer.
int AnswerFromScript(ScriptedMessageBoxes::State& state, MessageBoxShown box, bool* checked) {
  MessageBoxPress press;
  ScriptedMessageBoxes::Answerer answerer;
  bool queued = false;
  {
    std::lock_guard guard(state.lock);
    if (!state.presses.empty()) {
      press = state.presses.front();
      state.presses.pop_front();
      queued = true;
    } else {
      answerer = state.answerer;
    }
  }
  // The answerer runs outside the lock: it may show boxes of its own.
  if (!queued && answerer) press = answerer(box);
  box.answer = AnswerOf(box, press.button);
  box.checked = box.checkBox && press.tickCheckBox;
  if (checked != nullptr) *checked = box.checked;
  const int answer = box.answer;
  std::lock_guard guard(state.lock);
  state.shown.push_back(std::move(box));
  return answer;
}

// One box: owner checked, then the script, the window system or no desktop.
// `checked` is null for a box without a check box.
int ShowBox(HWND owner, const char16_t* text, const std::u16string& caption, UINT type, WORD language,
            const char16_t* valueName, bool* checked) {
  if (owner != nullptr && !IsWindow(owner)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  MessageBoxShown box;
  box.owner = owner;
  box.caption = caption;
  box.text = text != nullptr ? text : u"";
  box.type = type;
  box.icon = type & MB_ICONMASK;
  box.buttons = ButtonsOf(type);
  box.defaultButton = DefaultButtonOf(box.buttons, type);
  box.language = language;
  box.checkBox = checked != nullptr;
  if (valueName != nullptr) box.checkValueName = valueName;

  if (std::shared_ptr<ScriptedMessageBoxes::State> script = CurrentScript()) {
    return AnswerFromScript(*script, std::move(box), checked);
  }
  internal::DesktopMessageBox desktop = g_desktopBox.load();
  internal::DesktopIsUp isUp = g_desktopIsUp.load();
  if (desktop != nullptr && isUp != nullptr && isUp()) {
    internal::DesktopMessageBoxRequest request;
    request.owner = owner;
    request.text = box.text;
    request.caption = box.caption;
    request.type = type;
    request.language = language;
    request.withCheckBox = checked != nullptr;
    bool ticked = false;
    const int answer = desktop(request, &ticked);
    if (checked != nullptr) *checked = ticked;
    return answer;
  }
  // Nobody can see it: what it said goes to the standard error, so that a
  // program refusing to start from a terminal is not silent.
  std::fprintf(stderr, "%s: %s\n", ToUtf8(box.caption).c_str(), ToUtf8(box.text).c_str());
  SetLastError(ERROR_REQUIRES_INTERACTIVE_WINDOWSTATION);
  return 0;
}

bool IsSuppressed(const char16_t* valueName) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kSuppressedKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return false;
  DWORD type = 0;
  const bool found = RegQueryValueExW(key, valueName, nullptr, &type, nullptr, nullptr) == ERROR_SUCCESS;
  RegCloseKey(key);
  return found;
}

void Suppress(const char16_t* valueName) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, kSuppressedKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) !=
      ERROR_SUCCESS) {
    return;
  }
  RegSetValueExW(key, valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(kSuppressedData), sizeof(kSuppressedData));
  RegCloseKey(key);
}

}  // namespace

ScriptedMessageBoxes::ScriptedMessageBoxes() : state_(std::make_shared<State>()) {
  std::lock_guard guard(ScriptsLock());
  Scripts().push_back(state_);
}

ScriptedMessageBoxes::~ScriptedMessageBoxes() {
  std::lock_guard guard(ScriptsLock());
  auto& scripts = Scripts();
  scripts.erase(std::remove(scripts.begin(), scripts.end(), state_), scripts.end());
}

void ScriptedMessageBoxes::Press(int button, bool tickCheckBox) {
  std::lock_guard guard(state_->lock);
  state_->presses.push_back({button, tickCheckBox});
}

void ScriptedMessageBoxes::SetAnswerer(Answerer answerer) {
  std::lock_guard guard(state_->lock);
  state_->answerer = std::move(answerer);
}

std::vector<MessageBoxShown> ScriptedMessageBoxes::Shown() const {
  std::lock_guard guard(state_->lock);
  return state_->shown;
}

size_t ScriptedMessageBoxes::Pending() const {
  std::lock_guard guard(state_->lock);
  return state_->presses.size();
}

namespace internal {

void SetDesktopMessageBox(DesktopMessageBox box, DesktopIsUp isUp) {
  g_desktopIsUp.store(isUp);
  g_desktopBox.store(box);
}

}  // namespace internal

}  // namespace qvplat

extern "C" {

int WINAPI MessageBoxExW(HWND hWnd, LPCWSTR lpText, LPCWSTR lpCaption, UINT uType, WORD wLanguageId) {
  const std::u16string caption = lpCaption != nullptr ? lpCaption : u"Error";
  return qvplat::ShowBox(hWnd, lpText, caption, uType, wLanguageId, nullptr, nullptr);
}

int WINAPI MessageBoxW(HWND hWnd, LPCWSTR lpText, LPCWSTR lpCaption, UINT uType) {
  return MessageBoxExW(hWnd, lpText, lpCaption, uType, 0);
}

int WINAPI SHMessageBoxCheckW(HWND hwnd, LPCWSTR pszText, LPCWSTR pszCaption, UINT uType, int iDefault,
                              LPCWSTR pszRegVal) {
  // The value name keys the user's choice: without a usable one there is
  // nothing to remember it by.
  if (pszRegVal == nullptr || pszRegVal[0] == 0 ||
      std::char_traits<char16_t>::length(pszRegVal) >= qvplat::kMaxValueName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  if (qvplat::IsSuppressed(pszRegVal)) return iDefault;
  const std::u16string caption = pszCaption != nullptr ? pszCaption : u"Error!";
  bool checked = false;
  const int answer = qvplat::ShowBox(hwnd, pszText, caption, uType, 0, pszRegVal, &checked);
  if (answer == 0) return -1;  // not shown
  // Cancel withdraws the whole box, the tick included.
  if (checked && answer != IDCANCEL) qvplat::Suppress(pszRegVal);
  return answer;
}

}  // extern "C"
