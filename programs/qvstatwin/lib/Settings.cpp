// What the window keeps outside its windows: the per-user and per-printer
// values, the language, the help and troubleshooting paths of the model's
// key, and the alert sounds.
#include <chrono>
#include <cstring>

#include "Internal.h"
#include "StatusMonitorTree.h"
#include "qvplat/text.h"

namespace qvstatwin {

namespace {

constexpr const char16_t* kUserTree = u"Software\\Quorvel\\Status Monitor";
constexpr const char16_t* kUserPsw = u"Software\\Quorvel\\Status Monitor\\PSW";

// Creates the key when it is absent, so even a read through here leaves an empty PSW key behind.
// The caller owns the returned handle and must close it; null means the key could be neither
// opened nor created.
HKEY OpenPrinterPsw(const std::u16string& printer, REGSAM access) {
  std::u16string path = std::u16string(kUserTree) + u"\\" + PrinterKey(printer) + u"\\PSW";
  HKEY key = nullptr;
  std::u16string cls = u"REG_DWORD";
  if (RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, cls.data(), REG_OPTION_NON_VOLATILE, access, nullptr, &key,
                      nullptr) != ERROR_SUCCESS)
    return nullptr;
  return key;
}

// Opens without creating. A value of another type or size counts as missing, and *out is written
// only on success, so callers can tell a stored 0 from no value and supply their own default.
bool ReadDword(HKEY root, const char16_t* path, const char16_t* name, DWORD* out) {
  DWORD size = 4, type = 0;
  DWORD value = 0;
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  LONG rc = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS || type != REG_DWORD || size != 4) return false;
  *out = value;
  return true;
}

std::u16string ModelKey(const std::string& driver) {
  return std::u16string(qvstatus::kPrintersKey) + u"\\" + qvplat::FromAnsi(driver);
}

std::u16string ReadText(HKEY root, const std::u16string& path, const char16_t* name, DWORD maxBytes) {
  // One unit more than the registry call may fill, so the zero written below always has a place. A
  // text longer than maxBytes makes the call fail and gives an empty result, not a shortened one;
  // 520 bytes are 260 units with the terminator.
  std::vector<char16_t> buffer(maxBytes / 2 + 1, 0);
  DWORD size = maxBytes;
  if (RegGetValueW(root, path.c_str(), name, RRF_RT_REG_SZ, nullptr, buffer.data(), &size) != ERROR_SUCCESS)
    return {};
  buffer.back() = 0;
  return buffer.data();
}

// Really opens the file, so a missing file, a folder or a lack of read access all give false.
// Sharing is for reading only, so a file that another program holds open for writing fails as
// well.
bool Readable(const std::u16string& path) {
  HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return false;
  CloseHandle(f);
  return true;
}

// The stem names the help file and the folder holds the troubleshooting pages. The table is also
// the list of languages ChooseLanguage accepts, so a new entry needs both names to be right.
struct HelpLanguage {
  LANGID language;
  const char16_t* stem;
  const char16_t* folder;
};
constexpr HelpLanguage kHelpLanguages[] = {
    {1033, u"QVSTATHLPE", u"htm_en"},  {1036, u"QVSTATHLPF", u"htm_fr"},    {1040, u"QVSTATHLPI", u"htm_it"},
    {1031, u"QVSTATHLPG", u"htm_de"},  {3082, u"QVSTATHLPS", u"htm_es"},    {1030, u"QVSTATHLPDA", u"htm_da"},
    {1043, u"QVSTATHLPNL", u"htm_nl"}, {1044, u"QVSTATHLPNO", u"htm_no"},   {1053, u"QVSTATHLPSV", u"htm_sv"},
    {2052, u"QVSTATHLPSC", u"htm_zh-CN"}, {1041, u"QVSTATHLPJA", u"htm_ja"},
};
const HelpLanguage* HelpOf(LANGID language) {
  for (const HelpLanguage& h : kHelpLanguages)
    if (h.language == language) return &h;
  return nullptr;
}

// Only the low 16 bits are compared, so 0x00010409 passes as 1033; callers must cut the value down
// in the same way.
bool Supported(DWORD value) {
  LANGID l = static_cast<LANGID>(value & 0xFFFF);
  for (const HelpLanguage& h : kHelpLanguages)
    if (h.language == l) return true;
  return false;
}

}  // namespace

// Ignores case because registry key names do: a printer called "psw" would share the key "PSW".
bool IsReservedUserKey(const std::u16string& name) {
  for (const char16_t* own : {u"PSW", u"PSP", u"PWD", u"Community", u"Printers"})
    if (CompareStringOrdinal(name.c_str(), -1, own, -1, TRUE) == CSTR_EQUAL) return true;
  return false;
}

// A backslash separates registry keys, so the name of a shared printer would otherwise spread over
// several levels: \\srv\p becomes ,,srv,p.
std::u16string PrinterKey(const std::u16string& printer) {
  std::u16string key = printer;
  for (char16_t& c : key)
    if (c == u'\\') c = u',';
  return key;
}

// On failure *value is 0, which callers may use as the default without looking at the result.
bool ReadPrinterDword(const std::u16string& printer, const char16_t* name, DWORD* value) {
  *value = 0;
  HKEY key = OpenPrinterPsw(printer, KEY_READ);
  if (!key) return false;
  DWORD size = 4, type = 0, v = 0;
  LONG rc = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&v), &size);
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS || type != REG_DWORD || size != 4) return false;
  *value = v;
  return true;
}

bool WritePrinterDword(const std::u16string& printer, const char16_t* name, DWORD value) {
  HKEY key = OpenPrinterPsw(printer, KEY_WRITE);
  if (!key) return false;
  LONG rc = RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4);
  RegCloseKey(key);
  return rc == ERROR_SUCCESS;
}

// Both coordinates must be there, else both become -1. Negative positions survive the trip through
// DWORD: -8 is stored as 0xFFFFFFF8 and reads back as -8.
void ReadWindowPlace(Context* c) {
  DWORD x = 0, y = 0;
  if (ReadPrinterDword(c->printer, u"PSWPosX", &x) && ReadPrinterDword(c->printer, u"PSWPosY", &y)) {
    c->left = static_cast<int>(x);
    c->top = static_cast<int>(y);
  } else {
    c->left = c->top = -1;
  }
}

void WriteWindowPlace(Context* c) {
  WritePrinterDword(c->printer, u"PSWPosX", static_cast<DWORD>(c->left));
  WritePrinterDword(c->printer, u"PSWPosY", static_cast<DWORD>(c->top));
}

// These settings belong to the user, not to one printer. The defaults show the window for the
// user's own jobs during an error (4) and never for other users' jobs (8).
void ReadPopUpSettings(Context* c) {
  if (!ReadDword(HKEY_CURRENT_USER, kUserPsw, u"PopUpCondition", &c->popUp)) c->popUp = 4;
  if (!ReadDword(HKEY_CURRENT_USER, kUserPsw, u"PopUpConditionEx", &c->popUpEx)) c->popUpEx = 8;
}

void ReadSoundSettings(Context* c) {
  DWORD s = 0;
  if (!ReadDword(HKEY_CURRENT_USER, kUserPsw, u"SoundSetting", &s)) s = 0;
  c->jobSound = s & 1;
  c->errorSound = s & 2;
}

// The model's own LangID comes first, then the one of the common key, then the user's interface
// language. The search ends at the first value found: if that language is not in the help table,
// the result is 1033 and the next source is not tried. A missing common key also gives 1033.
LANGID ChooseLanguage(const std::string& driver, bool driverKnown) {
  if (!driverKnown) return 1033;
  DWORD value = 0;
  std::u16string model = ModelKey(driver);
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, model.c_str(), 0, KEY_READ, &key) == ERROR_SUCCESS) {
    bool read = ReadDword(HKEY_LOCAL_MACHINE, model.c_str(), u"LangID", &value);
    RegCloseKey(key);
    if (read) return Supported(value) ? static_cast<LANGID>(value & 0xFFFF) : 1033;
  }
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, qvstatus::kTreeKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return 1033;
  RegCloseKey(key);
  if (!ReadDword(HKEY_LOCAL_MACHINE, qvstatus::kTreeKey, u"LangID", &value)) value = GetUserDefaultUILanguage();
  return Supported(value) ? static_cast<LANGID>(value & 0xFFFF) : 1033;
}

bool FindHelpFile(Context* c) {
  c->helpFile.clear();
  std::u16string folder = ReadText(HKEY_LOCAL_MACHINE, ModelKey(c->driver), u"HELPPATH", 520);
  const HelpLanguage* h = HelpOf(c->language);
  if (folder.empty() || !h) return false;
  for (const char16_t* ext : {u".CHM", u".HLP"}) {
    std::u16string path = folder + h->stem + ext;
    if (Readable(path)) {
      c->helpFile = path;
      return true;
    }
  }
  return false;
}

// Takes two lookups: the model's key gives the PrinterModel name, and that name selects the
// guide's key. An empty name stops here, since the path would then lead to the parent key.
bool FindUsersGuide(Context* c) {
  c->guide.clear();
  std::u16string model = ReadText(HKEY_LOCAL_MACHINE, ModelKey(c->driver), u"PrinterModel", 520);
  if (model.empty()) return false;
  std::u16string path =
      ReadText(HKEY_LOCAL_MACHINE, u"Software\\Quorvel\\Users Guide\\" + model, u"GUIDE_PATH", 520);
  if (path.empty() || !Readable(path)) return false;
  c->guide = path;
  return true;
}

// Only builds the paths; whether the file or the folder exists is not checked. On failure both
// fields keep what they held.
bool FindTroubleshootingPaths(Context* c) {
  std::u16string folder = ReadText(HKEY_LOCAL_MACHINE, ModelKey(c->driver), u"HELPPATH", 520);
  const HelpLanguage* h = HelpOf(c->language);
  if (!h || folder.empty()) return false;
  c->troubleFile = folder + u"QVSTATWIN.INI";
  c->troubleFolder = folder + h->folder + u"\\";
  return true;
}

// c->printer must already be the new name. The reminder is read before the old key is deleted, and
// the new values are written last, so they survive even when both names lead to the same key.
void MovePrinterSettings(Context* c, const std::u16string& oldPrinter) {
  // The reminder goes with the printer: the old name's, else the new one's.
  DWORD toner = 0;
  if (!ReadPrinterDword(oldPrinter, u"CraRemainToner", &toner)) ReadPrinterDword(c->printer, u"CraRemainToner", &toner);
  std::u16string oldKey = std::u16string(kUserTree) + u"\\" + PrinterKey(oldPrinter);
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, oldKey.c_str(), 0, KEY_READ | KEY_CREATE_SUB_KEY | KEY_SET_VALUE, &key) ==
      ERROR_SUCCESS) {
    // The reminder lookup above creates a missing PSW key, so this also removes one made only by
    // that read. The count of subkeys below must come after the deletion, or PSW itself would make
    // the key look used.
    bool gone = RegDeleteKeyW(key, u"PSW") == ERROR_SUCCESS;
    // The printer's key goes only when it is the printer's alone: a printer
    // named as one of the tree's own keys ("PSW", the console's pop-up
    // settings) leaves that key and what it holds.
    DWORD subkeys = 0, values = 0;
    const bool empty = RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr,
                                        nullptr, nullptr, nullptr) == ERROR_SUCCESS &&
                       subkeys == 0 && values == 0;
    RegCloseKey(key);
    if (gone && empty && !IsReservedUserKey(PrinterKey(oldPrinter))) RegDeleteKeyW(HKEY_CURRENT_USER, oldKey.c_str());
  }
  WriteWindowPlace(c);
  WritePrinterDword(c->printer, u"CraRemainToner", toner);
}

// There is a single pending slot, so a newer request replaces one not yet started. After Stop() a
// request is ignored, which keeps the thread from being started again.
void SoundWorker::Play(int mode) {
  std::lock_guard guard(lock_);
  if (stop_) return;
  // The beeping of the sound before ends before the next starts.
  beeping_ = mode == 2;
  pending_ = mode;
  // The thread starts with the first sound, so a window that never plays one has no worker.
  if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
  wake_.notify_one();
}

void SoundWorker::Stop() {
  {
    std::lock_guard guard(lock_);
    stop_ = true;
    beeping_ = false;
  }
  wake_.notify_one();
  // Joined after the lock is released, because Run() needs that lock to see stop_ and leave. A
  // second Stop() finds nothing to join.
  if (thread_.joinable()) thread_.join();
}

void SoundWorker::Run() {
  std::unique_lock guard(lock_);
  for (;;) {
    // The condition is checked before waiting, so a request made before the thread got here is not
    // lost. Stopping comes before a pending sound.
    wake_.wait(guard, [this] { return stop_ || pending_ != 0; });
    if (stop_) return;
    int mode = pending_;
    pending_ = 0;
    // Released while sounding, so that Play() and Stop() need not wait for the beeps to end.
    guard.unlock();
    if (mode == 1) {
      MessageBeep(0xFFFFFFFFu);
    } else {
      for (int i = 0; i < 5 && beeping_; ++i) {
        MessageBeep(0xFFFFFFFFu);
        // The pause ends early when the beeping is stopped.
        std::unique_lock pause(lock_);
        // Waiting gives up the lock, so Play() or Stop() can get in and cut the pause short. The
        // inner lock ends with each round; still held at guard.lock() below, it would block the
        // thread on itself.
        wake_.wait_for(pause, std::chrono::milliseconds(200), [this] { return stop_ || pending_ != 0; });
        if (stop_ || pending_ != 0) break;
      }
    }
    guard.lock();
  }
}

// Settings are read anew for each alert, so a change applies at once. Kind 1 needs the user's
// total to have just fallen to zero (before 2, now 0), so it must be called before the counts take
// another reading or advance.
void PlayAlertSound(Context* c, int kind) {
  ReadSoundSettings(c);
  uint16_t severity = kStatusRows[c->current].severity;
  if (kind == 1 && c->jobSound) {
    if (c->jobs.userTotal.before > 0 && c->jobs.userTotal.now == 0 && severity != kSeverityError) c->sounds.Play(1);
  } else if (kind == 2 && c->errorSound) {
    if (severity == kSeverityError && (c->jobs.userPrinter.now > 0 || c->jobs.userSpooler.now > 0))
      c->sounds.Play(2);
  }
}

}  // namespace qvstatwin
