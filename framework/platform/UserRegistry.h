// The driver's per-user registry store under HKEY_CURRENT_USER. Layout:
//   driver key    "Software\" + the description's "*RegSubKey:" value
//                 ("Software\Undefined\Print Driver Data" without one); the
//                 description library works it out (DriverRegKeyPathOf,
//                 GetDriverRegKeyPath) and callers pass it in
//     "WaterMark", "CustomForms"          watermarks, custom paper forms
//     printer key   the printer identity ("PRNID"): one key per queue, whose
//                   unnamed default value (REG_BINARY, 4 bytes, little-endian)
//                   holds the printer's Attributes word when the key was made
//       "Favorite\<WideToHex of the name>"  one key per favorite
//       other subkeys of the settings code
// plus two REG_SZ values per printer identity under
// "Software\Microsoft\Windows\CurrentVersion\Explorer\DontShowMeThisDialogAgain"
// (named by the identity, and by the identity + "IsInitialized").
//
// Both driver plug-ins and the driver start-up tool use this tree from many
// processes at once; the registry is the only shared state, and every call
// opens, uses and closes its key. Failures show as false, null or empty
// results; nothing throws.
#pragma once

#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <windows.h>

#include "PrinterData.h"

namespace Kzpf {

inline constexpr const char16_t* kDontShowAgainKey =
    u"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\DontShowMeThisDialogAgain";

// One key of HKEY_CURRENT_USER, named by its path. A null value name is the
// key's unnamed default value.
class CCurrentUserRegAccess {
 public:
  explicit CCurrentUserRegAccess(const std::u16string& keyPath) : keyPath_(keyPath) {}
  virtual ~CCurrentUserRegAccess() = default;

  // The writers create the key (and its missing parents) as needed.
  // REG_MULTI_SZ: every entry with its terminator, then one more NUL.
  virtual bool WriteMultiSz(const WCHAR* name, const WideList& entries);
  virtual bool WriteDword(const WCHAR* name, DWORD value);
  virtual bool WriteBinary(const WCHAR* name, const void* buffer, DWORD size);
  virtual bool WriteString(const WCHAR* name, const std::u16string& text);
  // The readers fail on a missing key and on a value of another type.
  // REG_MULTI_SZ of at least one byte; the entries up to the first empty one
  // (the list is emptied first).
  virtual bool ReadMultiSz(const WCHAR* name, WideList* out);
  // A value of at most 4 bytes, of any type.
  virtual bool ReadDword(const WCHAR* name, DWORD* out);
  // REG_BINARY. With a null buffer, *size becomes the value's size. With a
  // buffer, the value is read when it fits *size, and *size becomes the bytes
  // read; when it does not fit, false with *size set to the size needed.
  virtual bool ReadBinary(const WCHAR* name, void* buffer, DWORD* size);
  // REG_SZ; the characters up to the first NUL (an empty value gives "").
  virtual bool ReadString(const WCHAR* name, std::u16string* out);
  // Deletes a subkey of this key that has no subkeys of its own.
  virtual bool DeleteKey(const WCHAR* subkey);
  virtual bool DeleteValue(const WCHAR* name);
  // The enumerations are false only when the key does not open; each ends at
  // the first name (or, for EnumValues, data) that does not fit its buffer.
  virtual bool EnumKeys(WideList* out);
  // Every named value as text (its data read as UTF-16 up to the first NUL).
  virtual bool EnumValues(std::map<std::u16string, std::u16string>* out);
  // The default value, when set, is listed as an empty name.
  virtual bool EnumValueNames(WideList* out);
  virtual bool KeyExists();

  const std::u16string& KeyPath() const { return keyPath_; }

 private:
  std::u16string keyPath_;
};

// ---- Key paths ----------------------------------------------------------------------------
// Every call below that takes `driverKey` fails on an empty one (a printer
// whose description could not be loaded names no driver key).
// Driver key + "\" + identity; the identity is made when the printer has none.
bool GetPrinterRegKeyPath(HANDLE printer, const std::u16string& driverKey, std::u16string* out);

// ---- Per-printer values -----------------------------------------------------------------
// Each addresses printer key + "\" + subkey (the printer key itself for a
// null or empty subkey). Writers first make the printer key.
bool ReadUserPrinterString(HANDLE printer, const std::u16string& driverKey, const WCHAR* subkey, const WCHAR* name, std::u16string* out);
bool ReadUserPrinterDword(HANDLE printer, const std::u16string& driverKey, const WCHAR* subkey, const WCHAR* name, DWORD* out);
bool ReadUserPrinterBinary(HANDLE printer, const std::u16string& driverKey, const WCHAR* subkey, const WCHAR* name, std::vector<BYTE>* out);
// A copy of a REG_BINARY value and its size; null when missing or empty.
std::unique_ptr<BYTE[]> ReadUserPrinterBinaryAlloc(HANDLE printer, const std::u16string& driverKey, const WCHAR* subkey, const WCHAR* name,
                                                   DWORD* size);
bool ReadUserPrinterMultiSz(HANDLE printer, const std::u16string& driverKey, const WCHAR* subkey, const WCHAR* name, WideList* out);
bool WriteUserPrinterString(HANDLE printer, const std::u16string& driverKey, const WCHAR* subkey, const WCHAR* name, const std::u16string& text);
bool WriteUserPrinterDword(HANDLE printer, const std::u16string& driverKey, const WCHAR* subkey, const WCHAR* name, DWORD value);
// The bytes are taken over: the vector is empty afterwards.
bool WriteUserPrinterBinary(HANDLE printer, const std::u16string& driverKey, const WCHAR* subkey, const WCHAR* name, std::vector<BYTE>&& bytes);
bool WriteUserPrinterData(HANDLE printer, const std::u16string& driverKey, const WCHAR* subkey, const WCHAR* name, const void* buffer, DWORD size);
bool WriteUserPrinterMultiSz(HANDLE printer, const std::u16string& driverKey, const WCHAR* subkey, const WCHAR* name, const WideList& entries);
bool DeleteUserPrinterValue(HANDLE printer, const std::u16string& driverKey, const WCHAR* subkey, const WCHAR* name);

// ---- Printer keys and their clean-up --------------------------------------------------
// Makes the printer key when it is missing: first removes the keys of local
// printers that no longer exist, then creates the key with the printer's
// attributes as its default value. True when the key was there or made whole.
bool EnsureUserPrinterKey(HANDLE printer, const std::u16string& driverKey, const std::u16string& printerKeyPath);
// The subkey names of the driver key; empty when it is missing.
WideList EnumUserPrinterKeys(const std::u16string& driverKey);
// Removes, with all their subkeys, those of the named keys whose default value
// marks a local printer. Keys without that value are left alone; a key of a
// printer connection is left and makes the result false.
bool DeleteLocalPrinterKeys(const std::u16string& driverKey, const WideList& names);
// Removes the keys of local printers that are gone. Nothing is removed unless
// every printer of the machine could be listed, opened and its identity read,
// and at least one identity was read (an empty answer is taken for a passing
// one, never for "every printer is gone"): the result is false when the
// clean-up stopped for one of these reasons.
bool DeleteOrphanPrinterKeys(const std::u16string& driverKey);
// When a printer is deleted: removes its key (when it was local) and its two
// values under the "don't show again" key. False when it has no identity.
bool ResetDontShowAgainState(HANDLE printer, const std::u16string& driverKey);
// Remove "WaterMark" or "CustomForms" below the driver key, whole.
bool DeleteUserWatermarkKey(const std::u16string& driverKey);
bool DeleteUserCustomFormsKey(const std::u16string& driverKey);

// A DWORD on an explicit HKEY_CURRENT_USER path.
bool WriteHkcuDword(const std::u16string& keyPath, const WCHAR* name, DWORD value);
bool ReadHkcuDword(const std::u16string& keyPath, const WCHAR* name, DWORD* out);

// ---- Favorites ------------------------------------------------------------------------------
// "Favorite\" + WideToHex(name): the subkey to pass to the per-printer calls.
std::u16string GetFavoriteSubKey(const std::u16string& favoriteName);
// Driver key + "\" + identity + "\Favorite"; empty when there is no identity.
std::u16string GetFavoriteRegKeyPath(HANDLE printer, const std::u16string& driverKey);

// The favorites of one printer, by name, in registry enumeration order.
class CFavoriteRegInfo {
 public:
  CFavoriteRegInfo(HANDLE printer, const std::u16string& driverKey);
  CFavoriteRegInfo(const CFavoriteRegInfo&) = delete;
  CFavoriteRegInfo& operator=(const CFavoriteRegInfo&) = delete;

  virtual ~CFavoriteRegInfo() = default;
  // The position of the first name equal to `name` (case matters).
  virtual bool FindIndex(const std::u16string& name, size_t* index) const;
  virtual size_t GetCount() const;
  // Deletes the favorite's key (which must have no subkeys) and reloads the
  // names; false only when the favorites key does not open.
  virtual bool Delete(const std::u16string& name);

  const std::u16string& KeyPath() const { return keyPath_; }
  const WideList& Names() const { return names_; }

 private:
  WideList names_;
  std::u16string keyPath_;
};

// The favorites' names: the subkeys of the info's key, decoded from hex.
WideList EnumFavoriteKeyNames(const CFavoriteRegInfo& info);

}  // namespace Kzpf
