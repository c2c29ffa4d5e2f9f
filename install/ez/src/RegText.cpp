// Registry text files and the iDPF driver's properties kept in them: the
// per-user watermarks, forms, settings, favourites and non-device data, and
// the printer's own settings and non-device data.
#include "qvez/regtext.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "datafiles.h"
#include "qvez/helpers.h"
#include "qvez/inst.h"
#include "windows.h"

namespace {

// Export ends its lines this way. Import splits at the line feed and drops a carriage return
// before it, so text with bare line feeds reads back too.
constexpr const char* kLineEnd = "\r\n";

bool LeadByte(unsigned char c) { return IsDBCSLeadByte(c) != FALSE; }

// Takes the whole file in one read. Files of 64 MiB (1 << 26 bytes) or more are refused, so the
// size fits the DWORD that ReadFile takes. A short read counts as a failure, and an empty file
// succeeds with an empty text.
bool ReadWhole(const char* path, std::string* text, DWORD* error) {
  HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return *error = ::GetLastError(), false;
  LARGE_INTEGER size{};
  bool ok = GetFileSizeEx(file, &size) && size.QuadPart < (1 << 26);
  text->assign(ok ? static_cast<size_t>(size.QuadPart) : 0, '\0');
  DWORD read = 0;
  if (ok && !text->empty()) ok = ReadFile(file, text->data(), static_cast<DWORD>(text->size()), &read, nullptr) &&
                                 read == text->size();
  // The code is fetched before CloseHandle, which could replace it.
  if (!ok) *error = ::GetLastError();
  CloseHandle(file);
  return ok;
}

// Share mode 0 keeps other openers out while the file is half written. A write that stores fewer
// bytes than asked counts as a failure, and an empty text leaves an empty file.
bool WriteWhole(const char* path, const std::string& text, DWORD* error) {
  HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return *error = ::GetLastError(), false;
  DWORD written = 0;
  const bool ok = text.empty() || (WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
                                   written == text.size());
  if (!ok) *error = ::GetLastError();
  CloseHandle(file);
  return ok;
}

// Gives the left side of a value line. The key's default value has an empty name and becomes @=,
// while a"b\c becomes "a\"b\\c"= with the quote and backslash escaped. ParseValueLine undoes this,
// so the two must change together.
std::string QuotedName(const std::string& name) {
  if (name.empty()) return "@=";
  std::string out = "\"";
  for (size_t i = 0; i < name.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    // In a double-byte code page the second byte of a character can equal the backslash. The pair
    // is copied whole, because an escape put inside it would split the character.
    if (LeadByte(c) && i + 1 < name.size()) {
      out += name[i];
      out += name[++i];
      continue;
    }
    if (c == '\\' || c == '"') out += '\\';
    out += name[i];
  }
  return out + "\"=";
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The bytes of a data text: pairs of hex digits, each followed by a comma
// to go on.
void HexBytes(const std::string& text, std::vector<BYTE>* out) {
  // Stops without an error at the first thing that is not a pair of digits, keeping the bytes read
  // so far. "01,ff" gives 01 and ff; "01,0" gives 01 alone. A trailing comma, as left at the end
  // of a folded line, does no harm.
  for (size_t i = 0; i + 1 < text.size();) {
    const int high = HexDigit(text[i]), low = HexDigit(text[i + 1]);
    if (high < 0 || low < 0) break;
    out->push_back(static_cast<BYTE>(high * 16 + low));
    i += 2;
    if (i >= text.size() || text[i] != ',') break;
    ++i;
  }
}

std::string TrimmedLeft(const std::string& s) {
  const size_t first = s.find_first_not_of(" \t");
  return first == std::string::npos ? std::string() : s.substr(first);
}

std::string Trimmed(const std::string& s) {
  const std::string left = TrimmedLeft(s);
  // The carriage return goes too, so a folding backslash in front of it becomes the last
  // character, where the import looks for it.
  const size_t last = left.find_last_not_of(" \t\r");
  return last == std::string::npos ? std::string() : left.substr(0, last + 1);
}

// A value line's name and data text; false for another line.
bool ParseValueLine(const std::string& line, std::string* name, std::string* data) {
  // An empty name stands for the key's default value, matching what QuotedName writes for it.
  if (line.compare(0, 2, "@=") == 0) {
    name->clear();
    *data = line.substr(2);
    return true;
  }
  if (line.empty() || line[0] != '"') return false;
  name->clear();
  size_t i = 1;
  for (; i < line.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(line[i]);
    if (LeadByte(c) && i + 1 < line.size()) {
      *name += line[i];
      *name += line[++i];
    } else if (c == '\\' && i + 1 < line.size()) {
      *name += line[++i];
    } else if (c == '"') {
      // Leaves i on the closing quote. If no such quote comes, i runs to the end of the line and
      // the check below rejects it.
      break;
    } else {
      *name += line[i];
    }
  }
  // An equals sign must follow the quote directly. Nothing need follow that sign: "a"= is accepted
  // with an empty data text.
  if (i >= line.size() || i + 1 >= line.size() || line[i + 1] != '=') return false;
  *data = line.substr(i + 2);
  return true;
}

// The type a data text names by its start, and where its data begins.
DWORD DataType(const std::string& data, size_t* start) {
  *start = 0;
  if (data.compare(0, 6, "dword:") == 0) return *start = 6, REG_DWORD;
  if (data.compare(0, 4, "hex:") == 0) return *start = 4, REG_BINARY;
  // The number in the brackets is the registry type in hex: "hex(7):" gives type 7 with data from
  // position 7, and "hex(1a):" gives 26 with data from 8.
  if (data.compare(0, 4, "hex(") == 0) {
    const size_t close = data.find("):", 4);
    if (close != std::string::npos && close > 4) {
      DWORD type = 0;
      bool digits = true;
      for (size_t i = 4; i < close; ++i) {
        const int d = HexDigit(data[i]);
        if (d < 0) digits = false;
        else type = type * 16 + static_cast<DWORD>(d);
      }
      if (digits) return *start = close + 2, type;
    }
  }
  // A text without a known prefix is a string value, starting at 0. This is the counterpart of
  // WriteValueLine, which puts no prefix before a string's bytes.
  return REG_SZ;
}

}  // namespace

// Replaces the earlier list; null names just empty it. The names are copied, so the caller's array
// need not outlive the call, but none of its entries may be null.
void CRegTextFile::SetExcludedValues(const char* const* names, int count) {
  excluded_.clear();
  for (int i = 0; names && i < count; ++i) excluded_.emplace_back(names[i]);
}

bool CRegTextFile::Excluded(const std::string& name) const {
  for (const std::string& e : excluded_)
    if (e == name) return true;
  return false;
}

// Writes one value in the form ParseValueLine and DataType read back. Strings are written as hex
// bytes as well, so the text "Ab" with its terminator becomes 41,62,00 after the equals sign, and
// quotes or line breaks in the data need no escaping.
void CRegTextFile::WriteValueLine(DWORD type, const std::string& name, const BYTE* bytes, DWORD count,
                                  std::string* out) const {
  std::string line = QuotedName(name);
  if (type == REG_DWORD) {
    DWORD value = 0;
    // Copies at most four bytes, and a shorter value leaves the rest of the number zero. The bytes
    // 0a 00 00 00 come out as dword:0000000a.
    std::memcpy(&value, bytes, std::min<DWORD>(count, 4));
    char text[16];
    std::snprintf(text, sizeof text, "dword:%08x", value);
    *out += line + text + kLineEnd;
    return;
  }
  char prefix[24] = "";
  if (type == REG_BINARY) std::snprintf(prefix, sizeof prefix, "hex:");
  else if (type != REG_SZ) std::snprintf(prefix, sizeof prefix, "hex(%x):", static_cast<unsigned>(type));
  line += prefix;
  size_t column = line.size();
  for (DWORD i = 0; i < count; ++i) {
    char pair[4];
    std::snprintf(pair, sizeof pair, "%02x", bytes[i]);
    line += pair;
    // Leaving before the comma and the fold means the last line of a value never ends in a
    // backslash, which would make the import swallow the next value's line.
    if (i + 1 == count) break;
    line += ',';
    column += 3;
    // Folds long data with a backslash and a two-space indent. After a start of 11 characters such
    // as "Name"=hex: the first line takes 22 pairs (11 + 66 = 77), and each full line after it 25
    // (2 + 75 = 77).
    if (column > 76) {
      line += "\\\r\n  ";
      column = 2;
    }
  }
  *out += line + kLineEnd;
}

bool CRegTextFile::WriteValues(HKEY key, std::string* out) {
  for (DWORD index = 0;; ++index) {
    char name[261] = {};
    DWORD nameLength = sizeof name, type = 0;
    std::vector<BYTE> data(261);
    DWORD size = static_cast<DWORD>(data.size());
    LONG rc = RegEnumValueA(key, index, name, &nameLength, nullptr, &type, data.data(), &size);
    if (rc == ERROR_NO_MORE_ITEMS) return true;
    // Data larger than the first buffer is fetched again with the size the call reported. The name
    // length is both input and output, so it has to be set back to the full buffer first.
    if (rc == ERROR_MORE_DATA) {
      data.assign(size + 1, 0);
      nameLength = sizeof name;
      rc = RegEnumValueA(key, index, name, &nameLength, nullptr, &type, data.data(), &size);
    }
    if (rc != ERROR_SUCCESS) return lastError_ = static_cast<DWORD>(rc), false;
    const std::string valueName(name, nameLength);
    // WriteTree calls this for each key it visits, so an excluded name is left out at every depth,
    // not just at the top.
    if (Excluded(valueName)) continue;
    WriteValueLine(type, valueName, data.data(), size, out);
  }
}

// Writes a key's values and then its subkeys, each under a heading with its path from the exported
// key. That key itself has an empty path and no heading, so its values open the text and the
// import puts them into its own top key.
bool CRegTextFile::WriteTree(HKEY key, const std::string& path, std::string* out) {
  if (!path.empty()) *out += "[" + path + "]" + kLineEnd;
  if (!WriteValues(key, out)) return false;
  for (DWORD index = 0;; ++index) {
    char name[261] = {};
    DWORD length = sizeof name;
    const LONG rc = RegEnumKeyExA(key, index, name, &length, nullptr, nullptr, nullptr, nullptr);
    if (rc == ERROR_NO_MORE_ITEMS) return true;
    if (rc != ERROR_SUCCESS) return lastError_ = static_cast<DWORD>(rc), false;
    HKEY sub = nullptr;
    const LONG opened = RegOpenKeyExA(key, name, 0, KEY_READ, &sub);
    if (opened != ERROR_SUCCESS) return lastError_ = static_cast<DWORD>(opened), false;
    // A subkey B of A gets the heading [A\B]. Parents come before their children, which the import
    // needs: it replaces keys it finds existing, and a child read first would already have created
    // its parent.
    const bool ok = WriteTree(sub, path.empty() ? std::string(name) : path + "\\" + name, out);
    RegCloseKey(sub);
    if (!ok) return false;
  }
}

// Appends to *text rather than replacing it. After a failure the text may hold part of the tree,
// so it should be used only when the result is 1.
int CRegTextFile::ExportToText(HKEY root, const char* subkey, std::string* text) {
  HKEY key = nullptr;
  const LONG rc = RegOpenKeyExA(root, subkey, 0, KEY_READ, &key);
  if (rc != ERROR_SUCCESS) return lastError_ = static_cast<DWORD>(rc), 0;
  const bool ok = WriteTree(key, "", text);
  RegCloseKey(key);
  return ok;
}

int CRegTextFile::ExportKey(HKEY root, const char* subkey, const char* file) {
  std::string text;
  // The tree is gathered in memory first, so an export that fails leaves an existing file
  // untouched.
  if (!ExportToText(root, subkey, &text)) return 0;
  // The file holds this tree alone: an older export's lines would be read
  // back into the new printer's keys too.
  return WriteWhole(file, text, &lastError_);
}

// Reads the text line by line: a heading selects the key for the values after it, and values
// before the first heading go into the top key, which is created if missing. The first bad line or
// failed call ends the import, and what was set before it stays in the registry.
int CRegTextFile::ImportFromText(HKEY root, const char* subkey, const std::string& text) {
  HKEY top = nullptr;
  LONG rc = RegCreateKeyExA(root, subkey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &top, nullptr);
  if (rc != ERROR_SUCCESS) return lastError_ = static_cast<DWORD>(rc), 0;
  HKEY current = top;
  // Closes the key of the last heading and falls back to the top key, which stays open until the
  // end because the heading paths are relative to it.
  auto closeCurrent = [&] {
    if (current != top) RegCloseKey(current);
    current = top;
  };
  auto set = [&](const std::string& name, DWORD type, const BYTE* bytes, DWORD size) {
    rc = RegSetValueExA(current, name.c_str(), 0, type, bytes, size);
    lastError_ = static_cast<DWORD>(rc);
    return rc == ERROR_SUCCESS;
  };
  bool ok = true;
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size();) {
    // The last line may lack its line feed: find then gives npos, which min turns into the end of
    // the text.
    const size_t end = std::min(text.find('\n', at), text.size());
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  for (size_t n = 0; ok && n < lines.size(); ++n) {
    std::string line = TrimmedLeft(lines[n]);
    while (!line.empty() && (line.back() == '\r')) line.pop_back();
    if (Trimmed(line).empty()) continue;
    const std::string whole = Trimmed(line);
    if (whole.size() >= 2 && whole.front() == '[' && whole.back() == ']') {
      const std::string path = Trimmed(whole.substr(1, whole.size() - 2));
      closeCurrent();
      HKEY key = nullptr;
      DWORD disposition = 0;
      rc = RegCreateKeyExA(top, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &key,
                           &disposition);
      // A key without subkeys that was already there is deleted and made anew, so no value absent
      // from the text lingers in it. Its handle is closed first, since a deleted key does not go
      // away while it is open. A heading repeated in the text likewise drops the values set under
      // its first occurrence.
      if (rc == ERROR_SUCCESS && disposition == REG_OPENED_EXISTING_KEY) {
        RegCloseKey(key);
        RegDeleteKeyA(top, path.c_str());
        rc = RegCreateKeyExA(top, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &key,
                             nullptr);
      }
      if (rc != ERROR_SUCCESS) {
        lastError_ = static_cast<DWORD>(rc);
        ok = false;
        break;
      }
      current = key;
      continue;
    }
    std::string name, data;
    // A line that is neither blank, a heading nor a value is an error, so the text has no room for
    // comment lines.
    if (!ParseValueLine(line, &name, &data)) {
      lastError_ = ERROR_INVALID_DATA;
      ok = false;
      break;
    }
    size_t start = 0;
    const DWORD type = DataType(data, &start);
    if (type == REG_DWORD) {
      unsigned value = 0;
      std::sscanf(data.c_str() + start, "%x", &value);
      const DWORD v = value;
      ok = set(name, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v);
      continue;
    }
    std::vector<BYTE> bytes;
    std::string rest = Trimmed(data.substr(start));
    // Joins folded data: while a line ends in a backslash, the next one is read as more bytes.
    // Moving n here keeps the outer loop from taking the continuation lines for values of their
    // own.
    for (;;) {
      const bool continued = !rest.empty() && rest.back() == '\\';
      if (continued) rest.pop_back();
      HexBytes(rest, &bytes);
      if (!continued || n + 1 >= lines.size()) break;
      rest = Trimmed(lines[++n]);
    }
    ok = set(name, type, bytes.data(), static_cast<DWORD>(bytes.size()));
  }
  closeCurrent();
  RegCloseKey(top);
  return ok;
}

int CRegTextFile::ImportKey(HKEY root, const char* subkey, const char* file) {
  std::string text;
  // The file is read before a key is opened, so an unreadable one leaves the registry as it was.
  if (!ReadWhole(file, &text, &lastError_)) return 0;
  return ImportFromText(root, subkey, text);
}

int CRegTextFile::GetFileSize(const char* file, unsigned long* size) {
  HANDLE h = CreateFileA(file, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  // The :: is needed here, as the class has a GetLastError of its own that returns lastError_.
  if (h == INVALID_HANDLE_VALUE) return lastError_ = ::GetLastError(), 0;
  LARGE_INTEGER s{};
  const bool ok = GetFileSizeEx(h, &s);
  if (!ok) lastError_ = ::GetLastError();
  CloseHandle(h);
  if (ok) *size = static_cast<unsigned long>(s.QuadPart);
  return ok;
}

// ---- The installer's key trees ------------------------------------------------------------------

int CKZEzInst::SaveRegKey(HKEY root, const char* file, const char* subkey, unsigned long* size,
                          const char* const* names, int count) {
  // A missing key is no failure: there is nothing to save, no file is written, and *size keeps
  // what the caller put in it.
  if (!KZEz_IsExistReg(root, subkey)) return 1;
  CRegTextFile text;
  if (count > 0 && names) text.SetExcludedValues(names, count);
  if (!text.ExportKey(root, subkey, file) || !text.GetFileSize(file, size)) {
    // The box names what went wrong, not the code of a later call.
    SetLastError(text.GetLastError());
    SilentMessageBox(-1, nullptr);
    return 0;
  }
  return 1;
}

int CKZEzInst::LoadRegKey(HKEY root, const char* file, const char* subkey, unsigned long size) {
  // Size 0 means nothing was saved, so this returns 0 without a message box. The size serves only
  // as this mark and is not compared with the file.
  if (size == 0) return 0;
  CRegTextFile text;
  if (!text.ImportKey(root, subkey, file)) {
    SetLastError(text.GetLastError());
    SilentMessageBox(-1, nullptr);
    return 0;
  }
  return 1;
}

namespace {

// Ties a registry subkey to the data kind that gives its file path and its slot in fileSizes_. The
// excluded names matter when saving; loading takes what the file holds.
struct PropertyFile {
  const qvez::DataKind* kind;
  const char* subkey;
  std::vector<const char*> excluded;
};

enum Root { kUserStore, kPrinterUser, kPrinterData };

// Saving and loading walk the same lists, so a file goes back to the subkey it came from. An entry
// added here is handled in both directions.
const std::vector<PropertyFile>& PropertyFiles(Root root) {
  static const std::vector<PropertyFile> user = {{&qvez::kStamps, "WaterMark", {}},
                                                 {&qvez::kCustomForms, "CustomForms", {}}};
  static const std::vector<PropertyFile> printerUser = {
      {&qvez::kDriverSettingsUser, "DriverSettings", {}},
      {&qvez::kFavorite, "Favorite", {"RetrieveDocName", "RetrieveDocType", "MailboxNumber", "MailboxPassword"}},
      {&qvez::kNonDevUser, "NonDev", {"RetrieveDocName", "MailboxPassword"}}};
  static const std::vector<PropertyFile> printer = {
      {&qvez::kDriverSettings,
       "DriverSettings",
       {"AccountID_Admin", "AccountIDSelection", "AccountingSystem", "AccountMode", "BillingID_Admin",
        "BillingIDPassword_Admin", "JobOwnerName_Admin", "JobOwnerNamePassword_Admin", "AccountPopup_Admin",
        "DisplayPreviousAccountSettings_Admin", "HideAccountID_Admin", "HideJobOwnerName_Admin",
        "SpecifyJobOwnerName_Admin"}},
      {&qvez::kNonDev, "NonDev", {"RetrieveDocName", "MailboxPassword"}}};
  switch (root) {
    case kUserStore: return user;
    case kPrinterUser: return printerUser;
    default: return printer;
  }
}

// Both the result and the key are tested, because KZEz_OpenRegPrnID_iDPF reports success with a
// null key when the printer has no user path.
bool OpenRoot(Root root, const char* printer, HKEY* key) {
  *key = nullptr;
  switch (root) {
    case kUserStore: return KZEz_OpenRegUser_iDPF(key) && *key;
    case kPrinterUser: return KZEz_OpenRegPrnID_iDPF(printer, key) && *key;
    default: return KZEz_OpenRegPrinterDriverData(printer, key) && *key;
  }
}

}  // namespace

int CKZEzInst::SaveiDPFProperties(const char* printer, const char* folder) {
  // A file that could not be written fails the save (its call has said
  // why): a disk without it would install the printer without those
  // settings and still report the disk made.
  for (Root root : {kUserStore, kPrinterUser, kPrinterData}) {
    HKEY key = nullptr;
    if (!OpenRoot(root, printer, &key)) continue;  // nothing of that kind kept
    bool saved = true;
    for (const PropertyFile& f : PropertyFiles(root)) {
      // Cleared before the save, so a missing key or a failed export leaves 0 and loading passes
      // over this entry.
      fileSizes_[f.kind->slot] = 0;
      const std::string path = DataFilePath(*f.kind, folder);
      unsigned long size = 0;
      saved = !path.empty() && SaveRegKey(key, path.c_str(), f.subkey, &size, f.excluded.data(),
                                          static_cast<int>(f.excluded.size()));
      if (!saved) break;
      fileSizes_[f.kind->slot] = static_cast<uint32_t>(size);
    }
    // The inner loop breaks instead of returning, so the key is closed on failure as well.
    RegCloseKey(key);
    if (!saved) return 0;
  }
  // Each step runs only if the one before it succeeded, and the first failure makes the whole save
  // fail.
  return SaveCommonCustomForms(printer, folder) && SavePrinterData(printer, folder) &&
         SaveFontSubTable_95(printer, folder);
}

// Unlike saving, loading goes on past failures: one file that cannot be read does not hold back
// the others, and the result is 1 in every case.
int CKZEzInst::LoadiDPFProperties_iDPF(const char* printer, const char* folder) {
  for (Root root : {kUserStore, kPrinterUser, kPrinterData}) {
    HKEY key = nullptr;
    if (!OpenRoot(root, printer, &key)) continue;
    for (const PropertyFile& f : PropertyFiles(root)) {
      const uint32_t size = fileSizes_[f.kind->slot];
      if (!size) continue;
      LoadRegKey(key, DataFilePath(*f.kind, folder).c_str(), f.subkey, size);
    }
    RegCloseKey(key);
  }
  LoadCommonCustomForms(printer, folder);
  LoadPrinterData(printer, folder);
  LoadFontSubTable_95(printer, folder);
  return 1;
}
