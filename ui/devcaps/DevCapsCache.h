// Where DeviceCapabilities answers are kept: below the printer's key of the
// user's store ("DriverSettings\Capabilities\<name>": "Data", "Result" and
// "UpdateTime"), short-lived entries trusted for ten seconds of the same
// UTC hour and the user's copies of long-lived ones; and below the printer's
// data (PrinterDriverData, the same layout), the long-lived entries stamped
// with the time their writer was made. A user's copy is valid while it
// carries the printer entry's stamp.
#pragma once

#include <string>
#include <vector>

#include <windows.h>

namespace Kzpf {

class CDevCapsCache {
 public:
  CDevCapsCache(HANDLE printer, bool stampPrinterEntries);
  virtual ~CDevCapsCache() = default;

  // `data` may be null (a single value); a stamp marks the answer as new.
  virtual bool WriteUserEntry(const std::u16string& name, const void* data, DWORD size, DWORD result, bool stamp);
  // The entry's data (when `data` is not null) and result.
  virtual bool ReadUserEntry(const std::u16string& name, std::vector<BYTE>* data, DWORD* result);
  virtual bool WritePrinterEntry(const std::u16string& name, const void* data, DWORD size, DWORD result);
  virtual bool ReadPrinterEntry(const std::u16string& name, std::vector<BYTE>* data, DWORD* result);
  // A short-lived entry stamped 0 to 10 seconds ago within this UTC hour.
  virtual bool IsUserEntryRecent(const std::u16string& name);
  // The user's copy carries the printer entry's stamp (kept for
  // StampUserEntry); with `checkForms`, it was also computed with the forms
  // database as it is now (the time seen otherwise kept for
  // WriteUserFormDBTime).
  virtual bool IsLongTimeEntryValid(const std::u16string& name, bool checkForms = false);
  // The printer's paper entries were computed with the forms database as it is now.
  virtual bool IsPrinterFormDBCurrent();
  // The forms database's time as the printer's, or (the one a failed check
  // saw) as the user's.
  virtual bool WritePrinterFormDBTime();
  virtual void WriteUserFormDBTime();
  // The printer is a queue of this machine (PRINTER_ATTRIBUTE_LOCAL), asked
  // once.
  virtual bool IsLocalPrinter();
  // A forms check found a database written at or after now.
  bool IsFormCheckPending() const { return formsCheckPending_; }
  virtual bool StampPrinterEntry(const std::u16string& name);
  virtual bool StampUserEntry(const std::u16string& name);
  // Whether the user's store has the printer's key: without it nothing is
  // kept for the user, and long-lived entries are read from the printer.
  // Once seen it is taken as there for reads (a question answered from the
  // cache asks the store once); a write looks again.
  virtual bool HasUserPrinterKey();

 private:
  std::u16string Subkey(const std::u16string& name) const { return u"DriverSettings\\Capabilities\\" + name; }
  // The user's printer key below HKEY_CURRENT_USER, worked out once: the
  // printer's identity does not change while the cache lives. Empty when the
  // printer has none.
  const std::u16string& UserPrinterKey();
  // An entry's key of the user's side.
  std::u16string UserEntryKey(const std::u16string& name) { return UserPrinterKey() + u"\\" + Subkey(name); }
  // Whether the key is there now (and remembered when it is).
  bool LookForUserPrinterKey();

  HANDLE printer_;
  bool formsCheckPending_ = false;
  int local_ = -1;  // not asked yet
  bool stampPrinterEntries_;
  FILETIME formsTimeSeen_{};
  FILETIME printerStampSeen_{};
  FILETIME created_{};
  std::u16string driverKey_;
  std::u16string userKey_;
  bool userKeyResolved_ = false;
  bool userKeySeen_ = false;
};

}  // namespace Kzpf
