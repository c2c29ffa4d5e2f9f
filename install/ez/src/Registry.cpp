// Registry values, the spooler's printer and driver keys, and the per-printer
// user keys of the driver families.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "internal.h"
#include "qvez/helpers.h"
#include "windows.h"

namespace {

constexpr const char* kPrintersKey = "System\\CurrentControlSet\\control\\Print\\Printers";
// KZEz_OpenRegDriver fills in the environment and driver version part.
constexpr const char* kEnvironmentsKey = "System\\CurrentControlSet\\control\\Print\\Environments\\%s";

// Opens or creates, with full access, `subkey` below `root`; the last-error
// code of a failure survives the closing of what was opened before.
bool OpenFull(HKEY root, const char* subkey, HKEY* key, bool create) {
  *key = nullptr;
  LSTATUS rc = create ? RegCreateKeyExA(root, subkey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                                        key, nullptr)
                      : RegOpenKeyExA(root, subkey, 0, KEY_ALL_ACCESS, key);
  if (rc != ERROR_SUCCESS) {
    *key = nullptr;
    // Registry calls return their error instead of setting the last error, so it is stored here
    // for callers that ask GetLastError.
    SetLastError(static_cast<DWORD>(rc));
    return false;
  }
  return true;
}

// Two steps, the first key closed again whatever the second gave.
bool OpenBelow(HKEY root, const char* first, const char* second, HKEY* key, bool create) {
  *key = nullptr;
  HKEY parent = nullptr;
  if (!OpenFull(root, first, &parent, create)) return false;
  const bool ok = OpenFull(parent, second, key, create);
  const DWORD error = GetLastError();
  RegCloseKey(parent);
  SetLastError(error);
  return ok;
}

// The spooler's key name of a printer: every backslash a comma.
std::string PrinterKeyName(const char* printerName) {
  // \\server\queue becomes ,,server,queue, since a backslash would be taken as a separator between
  // registry keys. A null name is treated as an empty one.
  std::string name = printerName ? printerName : "";
  for (size_t i = 0; i < name.size(); ++i) {
    // Steps over both bytes of a double-byte character, whose second byte can equal the backslash
    // and must not become a comma.
    if (qvez::IsLeadByte(static_cast<unsigned char>(name[i]))) {
      ++i;
      continue;
    }
    if (name[i] == '\\') name[i] = ',';
  }
  return name;
}

// A value of the printer's PrinterDriverData: *found false (and true
// returned) when the key or the value is missing or empty; false when the
// read failed.
bool ReadPrinterDataValue(const char* printerName, const char* valueName, std::vector<BYTE>* bytes, DWORD* type,
                          bool* found) {
  *found = false;
  bytes->clear();
  HKEY key = nullptr;
  // A key that cannot be opened counts as not found whatever the reason, so callers see a failure
  // only when a value that is there cannot be read.
  if (!KZEz_OpenRegPrinterDriverData(printerName, &key)) return true;
  DWORD size = 0;
  // The first query asks for the size alone. If the value grows before the second, that one fails
  // and the function returns false; if it shrinks, the last resize drops the surplus bytes.
  LSTATUS rc = RegQueryValueExA(key, valueName, nullptr, type, nullptr, &size);
  if (rc != ERROR_SUCCESS || size == 0) {
    RegCloseKey(key);
    return true;
  }
  bytes->resize(size);
  rc = RegQueryValueExA(key, valueName, nullptr, type, bytes->data(), &size);
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS) return false;
  bytes->resize(size);
  *found = true;
  return true;
}

// A text value's characters up to its terminator (none stored is accepted).
std::string TextOf(const std::vector<BYTE>& bytes) {
  const char* begin = reinterpret_cast<const char*>(bytes.data());
  // The search for the terminator stops at the end of the stored bytes, so a value kept without
  // one is not read past its end.
  return std::string(begin, strnlen(begin, bytes.size()));
}

// The buffer behind out must hold MAX_PATH characters. A longer text is cut to MAX_PATH - 1 and
// still terminated.
void CopyOut(char* out, const std::string& text) { std::snprintf(out, MAX_PATH, "%s", text.c_str()); }

}  // namespace

int KZEz_IsExistReg(HKEY root, const char* subkey) {
  // An empty subkey would otherwise open the root itself and be reported as existing.
  if (!root || !subkey || !*subkey) return 0;
  return KZEz_IsExistRegKey(root, subkey);
}

int KZEz_IsExistRegKey(HKEY root, const char* subkey) {
  HKEY key = nullptr;
  // A key that exists but may not be read is reported as missing too.
  if (RegOpenKeyExA(root, subkey, 0, KEY_READ, &key) != ERROR_SUCCESS) return 0;
  RegCloseKey(key);
  return 1;
}

int KZEz_IsExistRegValue(HKEY root, const char* subkey, const char* valueName) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(root, subkey, 0, KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return 0;
  int found = 0;
  for (DWORD i = 0; !found; ++i) {
    char name[MAX_PATH] = {};
    DWORD length = MAX_PATH;
    if (RegEnumValueA(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    // Compared without regard to case, as the registry treats value names. A null name looks for
    // the default value, whose name is empty.
    found = lstrcmpiA(name, valueName ? valueName : "") == 0;
  }
  RegCloseKey(key);
  return found;
}

int KZEz_GetRegString(HKEY root, const char* subkey, const char* valueName, char* out, unsigned long size) {
  if (!out || size == 0) return 0;
  HKEY key = nullptr;
  if (RegOpenKeyExA(root, subkey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return 0;
  DWORD type = 0, bytes = 0;
  LSTATUS rc = RegQueryValueExA(key, valueName, nullptr, &type, nullptr, &bytes);
  // The extra byte keeps the buffer from being empty when the value is missing or has no data.
  std::vector<BYTE> data(bytes + 1);
  if (rc == ERROR_SUCCESS) rc = RegQueryValueExA(key, valueName, nullptr, &type, data.data(), &bytes);
  RegCloseKey(key);
  // Only a text, and only one that fits with its terminator: a binary or
  // number value, or a stored text without a terminator, never reaches the
  // caller as an unterminated string.
  if (rc != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return 0;
  data.resize(bytes);
  const std::string text = TextOf(data);
  // The size counts the terminator: "abc" needs at least 4. A text that does not fit is refused
  // rather than cut, and out is left unchanged.
  if (text.size() + 1 > size) return 0;
  std::memcpy(out, text.c_str(), text.size() + 1);
  return 1;
}

int KZEz_GetRegDword(HKEY root, const char* subkey, const char* valueName, unsigned long* value) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(root, subkey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return 0;
  DWORD number = 0, size = sizeof number;
  // The type is not checked: any value of up to four bytes is taken, and a longer one fails for
  // lack of room. *value is written only on success.
  const LSTATUS rc = RegQueryValueExA(key, valueName, nullptr, nullptr, reinterpret_cast<BYTE*>(&number), &size);
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS) return 0;
  *value = number;
  return 1;
}

namespace {

// Shared by the KZEz_SetReg functions. A missing subkey is created along with its parents; without
// a subkey the value goes into root itself.
int SetValue(HKEY root, const char* subkey, const char* valueName, DWORD type, const BYTE* bytes, DWORD length) {
  HKEY key = root;
  if (subkey && *subkey) {
    if (RegCreateKeyExA(root, subkey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
      return 0;
  }
  const LSTATUS rc = RegSetValueExA(key, valueName, 0, type, bytes, length);
  // When root itself was used, the handle belongs to the caller and must stay open.
  if (key != root) RegCloseKey(key);
  return rc == ERROR_SUCCESS;
}

}  // namespace

int KZEz_SetRegData(HKEY root, const char* subkey, const char* valueName, const void* bytes, unsigned long length) {
  return SetValue(root, subkey, valueName, REG_BINARY, static_cast<const BYTE*>(bytes), static_cast<DWORD>(length));
}

int KZEz_SetRegString(HKEY root, const char* subkey, const char* valueName, const char* text) {
  // A null text is stored as an empty string. The length below includes the terminator, so even
  // that takes one byte.
  if (!text) text = "";
  return SetValue(root, subkey, valueName, REG_SZ, reinterpret_cast<const BYTE*>(text),
                  static_cast<DWORD>(std::strlen(text) + 1));
}

int KZEz_SetRegDword(HKEY root, const char* subkey, const char* valueName, unsigned long value) {
  const DWORD number = static_cast<DWORD>(value);
  return SetValue(root, subkey, valueName, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number);
}

int KZEz_DelRegValue(HKEY root, const char* subkey, const char* valueName) {
  // A value that is already gone counts as deleted, so repeating the call is harmless.
  if (!KZEz_IsExistRegValue(root, subkey, valueName)) return 1;
  HKEY key = nullptr;
  if (RegOpenKeyExA(root, subkey, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return 0;
  const LSTATUS rc = RegDeleteValueA(key, valueName);
  RegCloseKey(key);
  return rc == ERROR_SUCCESS;
}

// Works from the bottom up, because RegDeleteKeyA refuses a key that still has subkeys. A missing
// key counts as deleted. If a child cannot be removed the call stops with 0, and the siblings
// deleted before it stay deleted.
int KZEz_DelRegKey(HKEY root, const char* subkey) {
  if (!KZEz_IsExistRegKey(root, subkey)) return 1;
  HKEY key = nullptr;
  if (RegOpenKeyExA(root, subkey, 0, KEY_ENUMERATE_SUB_KEYS, &key) != ERROR_SUCCESS) return 0;
  // Every name first: deleting while enumerating would skip keys.
  std::vector<std::string> children;
  for (DWORD i = 0;; ++i) {
    char name[MAX_PATH] = {};
    DWORD length = MAX_PATH;
    if (RegEnumKeyExA(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    children.emplace_back(name, length);
  }
  for (const std::string& child : children)
    if (!KZEz_DelRegKey(key, child.c_str())) {
      RegCloseKey(key);
      return 0;
    }
  // Closed before the deletion, since a key marked for deletion stays until its last handle is
  // closed.
  RegCloseKey(key);
  return RegDeleteKeyA(root, subkey) == ERROR_SUCCESS;
}

// The system picks the branch: NT 4 leads to Environments\Windows NT x86\Drivers\Version-2, and
// systems that are neither NT 4 nor of the 9x kind to Windows x64\Drivers\Version-3. Nothing is
// created, so a driver that is not installed gives 0 and a null key.
int KZEz_OpenRegDriver(const char* driverName, HKEY* key, int) {
  const int os = KZEz_GetOS();
  const char* environment = KZEz_Is9xKind(os)   ? "Windows 4.0\\Drivers"
                            : os == kKzEzOsNt4 ? "Windows NT x86\\Drivers\\Version-2"
                                               : "Windows x64\\Drivers\\Version-3";
  char path[MAX_PATH];
  std::snprintf(path, sizeof path, kEnvironmentsKey, environment);
  return OpenBelow(HKEY_LOCAL_MACHINE, path, driverName ? driverName : "", key, false);
}

int KZEz_OpenRegCurrentPrinter(HKEY* key) {
  return OpenFull(HKEY_CURRENT_USER, "Printers\\DevModePerUser", key, false);
}

int KZEz_OpenRegKZDriver(HKEY root, const char* name, HKEY* key) {
  const std::string path = std::string("Software\\Quorvel\\") + (name ? name : "");
  if (path.size() >= MAX_PATH) {
    *key = nullptr;
    return 0;
  }
  // Creates the key when it is missing, unlike the calls that open the spooler's own keys.
  return OpenFull(root, path.c_str(), key, true);
}

int KZEz_OpenRegQTL2Driver(const char* driverName, HKEY* key) {
  return OpenBelow(HKEY_LOCAL_MACHINE, "SOFTWARE\\Quorvel\\KZ QTL2 Printer Driver", driverName ? driverName : "",
                   key, true);
}

int KZEz_OpenRegUser_iDPF(HKEY* key) {
  return OpenFull(HKEY_CURRENT_USER, "Software\\Quorvel\\Quorvel Print Driver Data\\", key, true);
}

int KZEz_OpenRegPrinter(const char* printerName, HKEY* key) {
  // Opens without creating, so asking about an unknown printer does not leave an empty key among
  // the spooler's.
  return OpenBelow(HKEY_LOCAL_MACHINE, kPrintersKey, PrinterKeyName(printerName).c_str(), key, false);
}

int KZEz_OpenRegPrinterDriverData(const char* printerName, HKEY* key) {
  HKEY printer = nullptr;
  if (!KZEz_OpenRegPrinter(printerName, &printer)) {
    *key = nullptr;
    return 0;
  }
  const bool ok = OpenFull(printer, "PrinterDriverData", key, false);
  // Saved around RegCloseKey so that the caller sees the error of the open.
  const DWORD error = GetLastError();
  RegCloseKey(printer);
  SetLastError(error);
  return ok;
}

// The out buffer needs MAX_PATH characters. A printer without an identity gives 1 and an empty
// text, so callers must test the text as well; 0 means the read failed or the hex form was too
// long.
int KZEz_GetPrnID(const char* printerName, char* out) {
  out[0] = '\0';
  std::vector<BYTE> bytes;
  DWORD type = 0;
  bool found = false;
  if (!ReadPrinterDataValue(printerName, "PrnID", &bytes, &type, &found)) return 0;
  if (!found) return 1;
  // The one value read by its type: the driver keeps the identity as its
  // text, older drivers kept the bytes.
  if (type == REG_SZ || type == REG_EXPAND_SZ) {
    CopyOut(out, TextOf(bytes));
    return 1;
  }
  std::string hex;
  // Two hex digits for each byte: 1A 2B becomes "1A2B". With MAX_PATH at 260, 129 bytes still fit
  // (258 digits) and 130 do not.
  for (BYTE b : bytes) {
    char two[3];
    std::snprintf(two, sizeof two, "%02X", b);
    hex += two;
  }
  if (hex.size() >= MAX_PATH) return 0;
  CopyOut(out, hex);
  return 1;
}

int KZEz_GetPrnIDReg(const char* printerName, char* out) {
  out[0] = '\0';
  std::vector<BYTE> bytes;
  DWORD type = 0;
  bool found = false;
  if (!ReadPrinterDataValue(printerName, "UserEntrySubPath", &bytes, &type, &found)) return 0;
  if (!found) return 1;
  const std::string text = TextOf(bytes);
  // A path that is too long is refused, as a shortened one would name a different key.
  if (text.size() >= MAX_PATH) return 0;
  CopyOut(out, text);
  return 1;
}

int KZEz_OpenRegPrnID(const char* printerName, HKEY* key) {
  *key = nullptr;
  char id[MAX_PATH];
  // With no identity to go by this returns 1 and leaves *key null, so a caller must check the key
  // before using it.
  if (!KZEz_GetPrnID(printerName, id) || !id[0]) return 1;
  const std::string path = std::string("Software\\Quorvel\\Quorvel Printer Driver Data\\") + id;
  if (path.size() >= MAX_PATH) return 1;
  return OpenFull(HKEY_CURRENT_USER, path.c_str(), key, true);
}

int KZEz_OpenRegPrnID_iDPF(const char* printerName, HKEY* key) {
  *key = nullptr;
  char path[MAX_PATH];
  if (!KZEz_GetPrnIDReg(printerName, path) || !path[0]) return 1;
  // The stored text is the whole path below HKEY_CURRENT_USER, with no prefix added as in
  // KZEz_OpenRegPrnID. The key is created on first use.
  return OpenFull(HKEY_CURRENT_USER, path, key, true);
}
