// The common dialogs' shared part: CommDlgExtendedError, the scripted
// answers of the process (qvplat/commdlg.h), in-memory templates and the
// run of one dialog.
#include <algorithm>
#include <deque>
#include <mutex>

#include "commdlg_run.h"
#include "user/desktop.h"

namespace qvplat {

// Held by shared_ptr from the script object, the global list and each Run that picked it, so a
// script destroyed while its dialog is open leaves that dialog a valid state. The lock guards the
// other three fields.
struct ScriptedCommonDialogs::State {
  mutable std::mutex lock;
  std::deque<CommonDialogAnswer> answers;
  Answerer answerer;
  std::vector<CommonDialogShown> shown;
};

namespace {

// One error per thread, as CommDlgExtendedError reads it: a dialog failing on one thread leaves
// the others' codes alone.
thread_local DWORD t_error = 0;

// Allocated once and never freed, like the list below, so a script destroyed late in process exit
// still finds both.
std::mutex& ScriptsLock() {
  static auto* lock = new std::mutex;
  return *lock;
}
std::vector<std::shared_ptr<ScriptedCommonDialogs::State>>& Scripts() {
  static auto* scripts = new std::vector<std::shared_ptr<ScriptedCommonDialogs::State>>;
  return *scripts;
}

// The newest living script answers; when it goes, the one before it takes over again. Null when
// there is none.
std::shared_ptr<ScriptedCommonDialogs::State> CurrentScript() {
  std::lock_guard guard(ScriptsLock());
  return Scripts().empty() ? nullptr : Scripts().back();
}

// An answerer that answers the same way every time would keep a dialog
// that refuses it open for ever: after this many answers it is cancelled.
constexpr int kMaxAnswers = 8;

}  // namespace

ScriptedCommonDialogs::ScriptedCommonDialogs() : state_(std::make_shared<State>()) {
  std::lock_guard guard(ScriptsLock());
  Scripts().push_back(state_);
}

// Removed by identity, not popped, so scripts may end in any order.
ScriptedCommonDialogs::~ScriptedCommonDialogs() {
  std::lock_guard guard(ScriptsLock());
  auto& scripts = Scripts();
  scripts.erase(std::remove(scripts.begin(), scripts.end(), state_), scripts.end());
}

void ScriptedCommonDialogs::Answer(CommonDialogAnswer answer) {
  std::lock_guard guard(state_->lock);
  state_->answers.push_back(std::move(answer));
}

void ScriptedCommonDialogs::Choose(std::u16string fileName) {
  CommonDialogAnswer a;
  a.fileName = std::move(fileName);
  Answer(std::move(a));
}

void ScriptedCommonDialogs::Cancel() {
  CommonDialogAnswer a;
  a.cancel = true;
  Answer(std::move(a));
}

void ScriptedCommonDialogs::SetAnswerer(Answerer answerer) {
  std::lock_guard guard(state_->lock);
  state_->answerer = std::move(answerer);
}

std::vector<CommonDialogShown> ScriptedCommonDialogs::Shown() const {
  std::lock_guard guard(state_->lock);
  return state_->shown;
}

size_t ScriptedCommonDialogs::Pending() const {
  std::lock_guard guard(state_->lock);
  return state_->answers.size();
}

namespace comctl::commdlg {

void SetError(DWORD code) { t_error = code; }

// Writes the header of an extended dialog template: version 1, signature 0xFFFF, help id, then the
// styles. DS_SETFONT is forced because the font block at the end is always written. The item count
// is not known yet, so countAt_ (16 here) marks a zero that Get fills in.
TemplateWriter::TemplateWriter(DWORD style, DWORD exStyle, short cx, short cy, const std::u16string& title) {
  U16(1), U16(0xFFFF), U32(0), U32(exStyle), U32(style | DS_SETFONT);
  countAt_ = bytes_.size();
  U16(0);
  U16(0), U16(0), U16(static_cast<uint16_t>(cx)), U16(static_cast<uint16_t>(cy));
  U16(0), U16(0), Str(title);
  U16(8), U16(FW_NORMAL), bytes_.push_back(0), bytes_.push_back(DEFAULT_CHARSET), Str(u"MS Shell Dlg");
}

void TemplateWriter::Item(const char16_t* cls, const std::u16string& text, DWORD id, DWORD style, short x, short y,
                          short cx, short cy, DWORD exStyle) {
  // The format wants each item on a 4-byte boundary, and the strings before it can end off one.
  Align();
  U32(0), U32(exStyle), U32(style | WS_CHILD);
  U16(static_cast<uint16_t>(x)), U16(static_cast<uint16_t>(y)), U16(static_cast<uint16_t>(cx)),
      U16(static_cast<uint16_t>(cy));
  U32(id);
  Str(cls);
  Str(text);
  U16(0);
  ++count_;
}

// Patches in the count low byte first. The pointer leads into bytes_, so it holds only while the
// writer lives and gets no further Item.
LPCDLGTEMPLATEW TemplateWriter::Get() {
  bytes_[countAt_] = static_cast<uint8_t>(count_);
  bytes_[countAt_ + 1] = static_cast<uint8_t>(count_ >> 8);
  return reinterpret_cast<LPCDLGTEMPLATEW>(bytes_.data());
}

void TemplateWriter::U16(uint16_t v) {
  bytes_.push_back(static_cast<uint8_t>(v));
  bytes_.push_back(static_cast<uint8_t>(v >> 8));
}
void TemplateWriter::U32(uint32_t v) {
  U16(static_cast<uint16_t>(v));
  U16(static_cast<uint16_t>(v >> 16));
}
void TemplateWriter::Str(const std::u16string& s) {
  for (char16_t c : s) U16(c);
  U16(0);
}
void TemplateWriter::Align() {
  while (bytes_.size() % 4) bytes_.push_back(0);
}

// The script is picked once, here; one created later does not affect this dialog. Clearing the
// error keeps an earlier dialog's code from being read as this one's.
Run::Run(CommonDialogKind kind, HWND owner) : script_(CurrentScript()) {
  shown_.kind = kind;
  shown_.owner = owner;
  SetError(0);
}

Run::~Run() {
  // A dialog that came up is recorded however it ended; a refused record showed none.
  if (script_ && up_ && !finished_) Finish(false, u"");
}

bool Run::CanShow() const {
  if (script_ || user::ThreadHasWindowSystem()) return true;
  // Nobody could answer a window on this thread: as without a desktop.
  SetLastError(ERROR_REQUIRES_INTERACTIVE_WINDOWSTATION);
  SetError(CDERR_DIALOGFAILURE);
  return false;
}

UINT Run::ApplyMessage() {
  static const UINT message = RegisterWindowMessageW(u"qv.commdlg.answer");
  return message;
}

// Posted, not sent, so the answer is applied from the dialog's message loop after its set-up has
// returned.
void Run::Schedule(HWND dialog) {
  if (!script_) return;
  up_ = true;
  PostMessageW(dialog, ApplyMessage(), 0, 0);
}

// Tries the queued answers, then the answerer, then one default. The ninth call gets nothing,
// whatever is left. The answer stays in current_, where Ask looks up its confirm value.
std::optional<CommonDialogAnswer> Run::Next(const CommonDialogShown& shown) {
  current_.reset();
  if (!script_ || ++attempts_ > kMaxAnswers) return std::nullopt;
  ScriptedCommonDialogs::Answerer answerer;
  {
    std::lock_guard guard(script_->lock);
    if (!script_->answers.empty()) {
      current_ = std::move(script_->answers.front());
      script_->answers.pop_front();
      return current_;
    }
    answerer = script_->answerer;
  }
  // The answerer runs outside the lock: it may look at other dialogs.
  if (answerer) {
    current_ = answerer(shown);
    return current_;
  }
  // A dialog no one answered: Enter on what it offers, once. A dialog that
  // refused its answers, or is still open after that, is cancelled.
  if (defaulted_ || attempts_ > 1) return std::nullopt;
  defaulted_ = true;
  current_ = CommonDialogAnswer{};
  return current_;
}

// Records the text, and with a script answers without opening a message box. A confirm of IDNO
// gives IDNO for MB_YESNO but IDCANCEL for MB_OKCANCEL; a type with neither gives IDOK.
int Run::Ask(HWND dialog, const std::u16string& text, const std::u16string& caption, UINT type) {
  shown_.messages.push_back(text);
  if (!script_) return MessageBoxW(dialog, text.c_str(), caption.c_str(), type);
  const int confirm = current_ ? current_->confirm : IDYES;
  switch (type & MB_TYPEMASK) {
    case MB_YESNO: return confirm == IDNO ? IDNO : IDYES;
    case MB_OKCANCEL: return confirm == IDCANCEL || confirm == IDNO ? IDCANCEL : IDOK;
    default: return IDOK;
  }
}

// The first call wins: after an accepted finish, the destructor adds no second record.
void Run::Finish(bool accepted, const std::u16string& result) {
  if (!script_ || finished_) return;
  finished_ = true;
  shown_.accepted = accepted;
  shown_.result = result;
  std::lock_guard guard(script_->lock);
  script_->shown.push_back(shown_);
}

// The buffer has room for the terminator, and the string is then cut to what was really copied.
std::u16string TextOf(HWND hwnd) {
  const int n = GetWindowTextLengthW(hwnd);
  std::u16string s(static_cast<size_t>(std::max(n, 0)) + 1, u'\0');
  const int got = GetWindowTextW(hwnd, s.data(), n + 1);
  s.resize(static_cast<size_t>(std::max(got, 0)));
  return s;
}

}  // namespace comctl::commdlg
}  // namespace qvplat

extern "C" DWORD WINAPI CommDlgExtendedError() { return qvplat::t_error; }
