// The proxy of the maker's fax library (the description's "*DFaxDLL:"): it
// loads the library from the driver's folder, where the plug-in lies, binds its entries and
// makes its calls with the texts and flags the library expects: the fax
// dialog at print time (destinations, with or without a cover sheet, or the
// all-in-one form) and the address book of the device settings.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <windows.h>

#include "FaxJob.h"

namespace Kzpf {

class IDataMgr;
class IDeviceModelMgr;

// The text buffer of the start calls: a UTF-16 text in, the library's
// narrow destination lines out.
inline constexpr size_t kFaxTextBufferBytes = 25712;
// The address callback's text buffer, in characters with the NUL.
inline constexpr size_t kFaxAddressChars = 256;

// The fax flags of the start calls.
inline constexpr DWORD kFaxFlagPostScript = 0x10, kFaxFlagBase = 0x20, kFaxFlagPhonebookExpansion = 0x2,
                       kFaxFlagReentry = 0x10000, kFaxFlagRestrictMultiaddress = 0x20000, kFaxFlagSpeeddial = 0x40000,
                       kFaxFlagAddressbook = 0x80000, kFaxFlagAlways = 0x100000, kFaxExFlagAlways = 0x4,
                       kFaxExFlagLetter = 0x8;

class CDFaxHandlerProxy {
 public:
  // `printer` and `data` are borrowed. `folder` is where the library is
  // looked for (the printer driver's folder when empty), ending in "\".
  CDFaxHandlerProxy(HANDLE printer, IDataMgr* data, std::u16string folder = {});
  virtual ~CDFaxHandlerProxy();
  CDFaxHandlerProxy(const CDFaxHandlerProxy&) = delete;
  CDFaxHandlerProxy& operator=(const CDFaxHandlerProxy&) = delete;

  bool IsLoaded() const;
  // The library's answer to the driver's help file; 0 when it cannot be asked.
  int SetHelpFile();
  // The library's result (1 sent, 0 cancelled, other a failure; 0 when it
  // cannot be called). On 1 `text` holds the destination lines, on 0
  // `cancelled` is set.
  int StartFax(HWND owner, std::string* text, bool* cancelled);
  // The same with the cover sheet, whose record becomes `job` on 1.
  int StartFaxWithCoverSheet(HWND owner, std::string* text, FaxJobBlock* job, bool* cancelled);
  int StartFaxAio(HWND owner, std::string* text, bool* cancelled);
  int RunAddressBook(HWND owner);
  // The library takes the address callback; the proxy's data manager is then
  // the one the callback asks through.
  bool HasAddressCallbackSetup() const;
  bool RegisterAddressCallback();

  DWORD GetFaxFlags();
  DWORD GetFaxExFlags();
  // The per-user key whose default value is the address-book folder
  // (created when missing); empty when either fails.
  std::u16string GetAddressBookKey();
  std::u16string GetModelAddressBookKey();

 protected:
  // The driver's help file; virtual so that a test names its own.
  virtual std::u16string HelpFilePath();

 private:
  struct Binding;
  bool Is(const char* feature, const char* value);
  int FinishStart(int result, const char* buffer, std::string* text, bool* cancelled);

  HANDLE printer_;
  IDataMgr* data_;
  std::unique_ptr<Binding> binding_;
};

// Whether `name` is a bare file name: no folder, drive or stream part, no
// control character; the only form of a library name that loads beside the
// plug-in and nowhere else.
bool IsBareFileName(const std::u16string& name);

}  // namespace Kzpf
