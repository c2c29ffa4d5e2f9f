// "kzfax.dll": the stand-in of the maker's fax library, which the printer
// driver asks at print time for a fax job's destinations and cover sheet,
// and whose address book a button of the device settings opens.
//
// Where the library would show its dialogs, the user's answers are read from
// the current user's key "Software\Brenlow\Quillsuite\Client\DFax" (a test
// machine's script of what the user does there):
//   "Answer"        DWORD: 1 the user sends, 0 cancels; unset, the dialog
//                   shows the numbers and the comment and the user's Send
//                   or Cancel answers
//   "Destinations"  REG_MULTI_SZ: the numbers dialled, in order
//   "CoverSheet"    DWORD: 1 a cover sheet is wanted
//   "CoverPaper"    DWORD: 0 A4, 1 Letter
//   "CoverForm"     DWORD: 1 the numbers listed, 2 "DestinationText" shown
//   "DestinationText", "Comment", "Sender1", "Sender2", "Sender3",
//   "SenderFax", "SenderPhone"  REG_SZ: the cover sheet's texts
//   "FillWholeBuffer" DWORD: 1 the library writes its whole text buffer
//                   without a terminator (a faulty library)
// What the driver handed over is written back under the same key, so that
// the user's view of the dialog can be checked: "LastCall" (the entry),
// "LastFlags", "LastText" (the text the buffer held), "HelpFile",
// "PhonebookText", "PhonebookAddress" (what the address callback answered).
//
// The destinations come back as PJL lines, one per number:
//   @PJL SET JOBATTR="@DEST=<number>"
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include <windows.h>

namespace {

constexpr const char16_t* kScriptKey = u"Software\\Brenlow\\Quillsuite\\Client\\DFax";
constexpr size_t kTextBufferBytes = 25712;

// The cover-sheet record the driver hands to "StartDocFaxEx" for the
// library to fill (72 bytes; the texts are the library's until
// "FreeAllocatedMemory_Fax").
struct CoverRecord {
  uint32_t coverSheet;
  uint8_t paper;
  uint8_t destinationForm;
  uint8_t senderShown;
  uint8_t unused;
  char16_t* destinationList;
  char16_t* destinationText;
  char16_t* comment;
  char16_t* sender1;
  char16_t* sender2;
  char16_t* labelledB;
  char16_t* labelledA;
  char16_t* sender3;
};
static_assert(sizeof(CoverRecord) == 72);
static_assert(offsetof(CoverRecord, destinationList) == 8 && offsetof(CoverRecord, sender3) == 64);

using AddressCallback = BOOL (*)(WORD* flag, WCHAR* text);

std::mutex& Lock() {
  static std::mutex lock;
  return lock;
}
AddressCallback& Callback() {
  static AddressCallback callback = nullptr;
  return callback;
}

class ScriptKey {
 public:
  ScriptKey() {
    if (RegCreateKeyExW(HKEY_CURRENT_USER, kScriptKey, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &key_, nullptr) !=
        ERROR_SUCCESS)
      key_ = nullptr;
  }
  ~ScriptKey() {
    if (key_ != nullptr) RegCloseKey(key_);
  }
  ScriptKey(const ScriptKey&) = delete;
  ScriptKey& operator=(const ScriptKey&) = delete;

  DWORD Dword(const char16_t* name, DWORD fallback) const {
    DWORD value = 0, type = 0, size = sizeof(value);
    if (key_ == nullptr ||
        RegQueryValueExW(key_, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS ||
        type != REG_DWORD)
      return fallback;
    return value;
  }
  // The text, or nothing when the value is not set.
  bool Text(const char16_t* name, std::u16string* out) const {
    DWORD type = 0, size = 0;
    if (key_ == nullptr || RegQueryValueExW(key_, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_MULTI_SZ))
      return false;
    std::u16string text(size / 2 + 1, u'\0');
    if (RegQueryValueExW(key_, name, nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &size) != ERROR_SUCCESS)
      return false;
    text.resize(size / 2);
    if (type == REG_SZ) text.resize(std::char_traits<char16_t>::length(text.c_str()));
    *out = std::move(text);
    return true;
  }
  std::vector<std::u16string> List(const char16_t* name) const {
    std::u16string text;
    std::vector<std::u16string> entries;
    if (!Text(name, &text)) return entries;
    for (size_t at = 0; at < text.size();) {
      const size_t end = text.find(u'\0', at);
      const std::u16string entry = text.substr(at, end == std::u16string::npos ? std::u16string::npos : end - at);
      if (entry.empty()) break;
      entries.push_back(entry);
      if (end == std::u16string::npos) break;
      at = end + 1;
    }
    return entries;
  }
  void Set(const char16_t* name, const std::u16string& text) const {
    if (key_ != nullptr)
      RegSetValueExW(key_, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                     static_cast<DWORD>((text.size() + 1) * 2));
  }
  void Set(const char16_t* name, DWORD value) const {
    if (key_ != nullptr) RegSetValueExW(key_, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
  }

 private:
  HKEY key_ = nullptr;
};

// The UTF-16 text the driver put at the start of the buffer.
std::u16string BufferText(const void* buffer) {
  const auto* text = static_cast<const char16_t*>(buffer);
  size_t length = 0;
  while (length < kTextBufferBytes / 2 && text[length] != 0) ++length;
  return std::u16string(text, length);
}

bool IsDialable(const std::u16string& number) {
  if (number.empty() || number.size() > 64) return false;
  for (char16_t c : number)
    if (!((c >= u'0' && c <= u'9') || c == u'*' || c == u'#' || c == u'+' || c == u'-' || c == u',')) return false;
  return true;
}

HMODULE OwnModule() {
  HMODULE module = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&OwnModule), &module);
  return module;
}

struct DialogTexts {
  std::vector<std::u16string> numbers;
  std::u16string comment;
};

INT_PTR CALLBACK FaxDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    const auto* texts = reinterpret_cast<const DialogTexts*>(lParam);
    for (const std::u16string& number : texts->numbers)
      SendDlgItemMessageW(dialog, 102, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(number.c_str()));
    SetDlgItemTextW(dialog, 104, texts->comment.c_str());
    return TRUE;
  }
  if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
    EndDialog(dialog, LOWORD(wParam) == IDOK ? 1 : 0);
    return TRUE;
  }
  return FALSE;
}

// The user's answer: scripted, or given in the dialog.
DWORD AskUser(const ScriptKey& script, HWND owner) {
  const DWORD scripted = script.Dword(u"Answer", 2);
  if (scripted != 2) return scripted;
  DialogTexts texts{script.List(u"Destinations"), {}};
  script.Text(u"Comment", &texts.comment);
  const INT_PTR answer = DialogBoxParamW(OwnModule(), MAKEINTRESOURCEW(100), owner, &FaxDialogProc,
                                         reinterpret_cast<LPARAM>(&texts));
  return answer == 1 ? 1 : 0;
}

// The dialog: what the user chose, recorded with what the driver handed
// over. 1 sent, 0 cancelled; the destinations' lines in the buffer.
int RunFaxDialog(const char16_t* entry, HWND owner, void* buffer, DWORD flags, bool withFlags) {
  if (buffer == nullptr) return -1;
  const ScriptKey script;
  script.Set(u"LastCall", std::u16string(entry));
  script.Set(u"LastText", BufferText(buffer));
  if (withFlags) script.Set(u"LastFlags", flags);
  std::memset(buffer, 0, kTextBufferBytes);
  if (AskUser(script, owner) != 1) return 0;
  auto* out = static_cast<char*>(buffer);
  if (script.Dword(u"FillWholeBuffer", 0) == 1) {
    std::memset(out, 'A', kTextBufferBytes);
    return 1;
  }
  std::string lines;
  for (const std::u16string& number : script.List(u"Destinations")) {
    if (!IsDialable(number)) continue;  // the dialog takes dialling characters only
    lines += "@PJL SET JOBATTR=\"@DEST=" + std::string(number.begin(), number.end()) + "\"\n";
  }
  if (lines.size() >= kTextBufferBytes) return -1;
  std::memcpy(out, lines.data(), lines.size());
  return 1;
}

char16_t* Copy(const std::u16string& text) {
  auto* copy = new char16_t[text.size() + 1];
  std::memcpy(copy, text.data(), text.size() * 2);
  copy[text.size()] = 0;
  return copy;
}

char16_t* CopyIfSet(const ScriptKey& script, const char16_t* name) {
  std::u16string text;
  return script.Text(name, &text) ? Copy(text) : nullptr;
}

void FillCoverRecord(CoverRecord* record) {
  const ScriptKey script;
  *record = CoverRecord{};
  record->coverSheet = script.Dword(u"CoverSheet", 0);
  if (record->coverSheet == 0) return;
  record->paper = static_cast<uint8_t>(script.Dword(u"CoverPaper", 0));
  record->destinationForm = static_cast<uint8_t>(script.Dword(u"CoverForm", 1));
  record->senderShown = 1;
  std::u16string list;
  for (const std::u16string& number : script.List(u"Destinations")) list += number + u'\0';
  list += u'\0';
  record->destinationList = new char16_t[list.size()];
  std::memcpy(record->destinationList, list.data(), list.size() * 2);
  record->destinationText = CopyIfSet(script, u"DestinationText");
  record->comment = CopyIfSet(script, u"Comment");
  record->sender1 = CopyIfSet(script, u"Sender1");
  record->sender2 = CopyIfSet(script, u"Sender2");
  record->sender3 = CopyIfSet(script, u"Sender3");
  record->labelledA = CopyIfSet(script, u"SenderFax");
  record->labelledB = CopyIfSet(script, u"SenderPhone");
}

}  // namespace

QV_EXPORT int SetHelpFax(const WCHAR* path) {
  if (path == nullptr || path[0] == 0) return 0;
  ScriptKey().Set(u"HelpFile", std::u16string(path));
  return 1;
}

QV_EXPORT int StartDocFax(int, HWND owner, void* buffer, DWORD flags) {
  return RunFaxDialog(u"StartDocFax", owner, buffer, flags, true);
}

QV_EXPORT int StartDocFaxEx(int, HWND owner, void* buffer, DWORD flags, HANDLE printer, void* record) {
  if (printer == nullptr || record == nullptr) return -1;
  const int result = RunFaxDialog(u"StartDocFaxEx", owner, buffer, flags, true);
  auto* cover = static_cast<CoverRecord*>(record);
  *cover = CoverRecord{};
  if (result == 1) FillCoverRecord(cover);
  return result;
}

QV_EXPORT int StartDocFaxAio(int, HWND owner, void* buffer) {
  return RunFaxDialog(u"StartDocFaxAio", owner, buffer, 0, false);
}

QV_EXPORT void FreeAllocatedMemory_Fax(void* record) {
  if (record == nullptr) return;
  auto* cover = static_cast<CoverRecord*>(record);
  for (char16_t* text : {cover->destinationList, cover->destinationText, cover->comment, cover->sender1,
                         cover->sender2, cover->labelledB, cover->labelledA, cover->sender3})
    delete[] text;
  *cover = CoverRecord{};
}

QV_EXPORT int SetupGDPCallbackAio(AddressCallback callback) {
  if (callback == nullptr) return 0;
  std::lock_guard<std::mutex> hold(Lock());
  Callback() = callback;
  return 1;
}

// The address book of the printer named by `text` (the registry key of the
// address-book folder, or the model's key); the library asks the driver for
// the printer's address first when it was given the callback.
QV_EXPORT int uiPhonebook(HWND, const WCHAR* text) {
  if (text == nullptr || text[0] == 0) return 0;
  const ScriptKey script;
  script.Set(u"PhonebookText", std::u16string(text));
  AddressCallback callback = nullptr;
  {
    std::lock_guard<std::mutex> hold(Lock());
    callback = Callback();
  }
  if (callback != nullptr) {
    WORD flag = 0;
    WCHAR address[256] = {};
    if (callback(&flag, address)) {
      address[255] = 0;
      script.Set(u"PhonebookAddress", std::u16string(address));
      script.Set(u"PhonebookFlag", DWORD{flag});
    }
  }
  return 1;
}
