/*
 * Binds the entries of a fax library named by the device description and wraps them in calls that
 * prepare their inputs. The constructor loads the library and the destructor frees it. In between,
 * the start calls and the address book check their entry, hand over the help file, build a
 * registry key text, make the call and pass its result back. Settings, strings and folders come
 * from the borrowed data manager. The address callback has no context argument, so a process-wide
 * pointer under a lock leads it to the data manager of the proxy that registered last.
 */
#include "FaxProxy.h"

#include <cstring>
#include <mutex>
#include <vector>

#include "AdcRetrieval.h"
#include "DataMgr.h"
#include "DefaultFolder.h"
#include "KzText.h"
#include "SystemUIInfo.h"
#include "UserRegistry.h"

namespace Kzpf {

namespace {

constexpr DWORD kPathChars = 260;
constexpr UINT kAddressBookFolderString = 26107, kAddressBookKeyString = 20835, kModelKeyString = 20846;

using SetHelpFaxFn = int (*)(const WCHAR*);
using PhonebookFn = int (*)(HWND, const WCHAR*);
using StartDocFaxFn = int (*)(int, HWND, void*, DWORD);
using StartDocFaxExFn = int (*)(int, HWND, void*, DWORD, HANDLE, void*);
using StartDocFaxAioFn = int (*)(int, HWND, void*);
using FreeFaxFn = void (*)(void*);
using AddressCallbackFn = BOOL (*)(WORD*, WCHAR*);
using SetupCallbackFn = int (*)(AddressCallbackFn);

// The folder of the printer driver's files, where the plug-in lies, ending
// in "\": the driver's own path is a whole path.
std::u16string DriverFolder(HANDLE printer) {
  if (printer == nullptr) return {};
  DWORD needed = 0;
  // The call without a buffer is expected to fail; it serves only to report the byte count that
  // the second call needs.
  GetPrinterDriverW(printer, nullptr, 3, nullptr, 0, &needed);
  std::vector<BYTE> info(needed);
  if (needed == 0 || !GetPrinterDriverW(printer, nullptr, 3, info.data(), needed, &needed)) return {};
  const auto* driver = reinterpret_cast<const DRIVER_INFO_3W*>(info.data());
  if (driver->pDriverPath == nullptr) return {};
  const std::u16string path = driver->pDriverPath;
  const size_t slash = path.rfind(u'\\');
  // The + 1 keeps the backslash, because the library name is appended directly: "C:\dir\drv.dll"
  // gives "C:\dir\".
  return slash == std::u16string::npos ? std::u16string() : path.substr(0, slash + 1);
}

// The shortest folder that passes is a drive root such as "C:\". A network path fails, since its
// second character is a backslash and not a colon.
bool IsAbsoluteFolder(const std::u16string& folder) {
  return folder.size() >= 3 && folder[1] == u':' && folder[2] == u'\\' && folder.back() == u'\\';
}

// The data manager the library's address callback asks through: one for
// the process, replaced by each proxy that registers the callback.
std::mutex& CallbackLock() {
  static std::mutex lock;
  return lock;
}
// Returned by reference so that callers can read or replace the pointer; they hold CallbackLock
// while they do.
IDataMgr*& CallbackData() {
  static IDataMgr* data = nullptr;
  return data;
}

// The library asks for the printer's network address (its buffer holds
// kFaxAddressChars characters): flag 0 when the printer is reached through
// the local library, which finds it itself; else flag 1 and the address.
BOOL FaxAddressCallback(WORD* flag, WCHAR* text) {
  if (flag == nullptr || text == nullptr) return FALSE;
  IDataMgr* data = nullptr;
  {
    std::lock_guard<std::mutex> hold(CallbackLock());
    data = CallbackData();
  }
  if (data == nullptr || data->GetDeviceModelMgr() == nullptr) return FALSE;
  CADCInfomationControl retrieval(nullptr, data->GetDeviceModelMgr());
  if (retrieval.UsesLocalAdc()) {
    *flag = 0;
    return TRUE;
  }
  std::string address;
  const DWORD rc = retrieval.Retrieve(2, &address);
  if (rc != 0 && rc != 8) return FALSE;
  const std::u16string wide = Utf8ToWide(address);
  // At most 255 characters are copied, which leaves the last of the 256 for the NUL; a longer
  // address is cut.
  const size_t length = std::min(wide.size(), kFaxAddressChars - 1);
  std::memcpy(text, wide.data(), length * 2);
  text[length] = 0;
  *flag = 1;
  return TRUE;
}

// Every folder of the path made, the parts that exist kept.
bool CreateFolders(const std::u16string& path) {
  // The search starts at index 3 to step over the root "C:\". For "C:\a\b" the parts are "C:\a"
  // and then, when no further backslash is found, the whole path, which ends the loop.
  for (size_t at = path.find(u'\\', 3);; at = path.find(u'\\', at + 1)) {
    const std::u16string part = path.substr(0, at);
    if (!CreateDirectoryW(part.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) return false;
    if (at == std::u16string::npos) return true;
  }
}

}  // namespace

bool IsBareFileName(const std::u16string& name) {
  if (name.empty() || name == u"." || name == u"..") return false;
  for (char16_t c : name)
    if (c == u'\\' || c == u'/' || c == u':' || c < 0x20) return false;
  return true;
}

// An entry the library does not export stays null here, so each caller tests its pointer before
// the call.
struct CDFaxHandlerProxy::Binding {
  HMODULE module = nullptr;
  uint32_t loaded = 0;
  SetHelpFaxFn setHelpFax = nullptr;
  PhonebookFn phonebook = nullptr;
  StartDocFaxFn startDocFax = nullptr;
  StartDocFaxExFn startDocFaxEx = nullptr;
  StartDocFaxAioFn startDocFaxAio = nullptr;
  FreeFaxFn freeMemory = nullptr;
  SetupCallbackFn setupCallback = nullptr;
};

// The binding is allocated before anything can fail, so an early return leaves a usable proxy with
// loaded at 0, whose library calls answer 0 or false.
CDFaxHandlerProxy::CDFaxHandlerProxy(HANDLE printer, IDataMgr* data, std::u16string folder)
    : printer_(printer), data_(data), binding_(std::make_unique<Binding>()) {
  IDeviceModelMgr* manager = data_ != nullptr ? data_->GetDeviceModelMgr() : nullptr;
  std::string value;
  if (manager == nullptr || FAILED(manager->GetGlobalAttribute(std::string("*DFaxDLL:"), value))) return;
  if (folder.empty()) folder = DriverFolder(printer_);
  const std::u16string name = Utf8ToWide(value);
  // Only a library beside the plug-in, by its whole path: a name with a
  // folder of its own, or a path the buffer would cut, loads nothing.
  if (!IsBareFileName(name) || !IsAbsoluteFolder(folder) || folder.size() + name.size() >= kPathChars) return;
  const std::u16string path = folder + name;
  // With a whole path, this flag makes Windows look for the library's own dependencies in the
  // library's folder instead of the application's.
  HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (module == nullptr) return;
  Binding& b = *binding_;
  b.module = module;
  b.setHelpFax = reinterpret_cast<SetHelpFaxFn>(GetProcAddress(module, "SetHelpFax"));
  b.phonebook = reinterpret_cast<PhonebookFn>(GetProcAddress(module, "uiPhonebook"));
  b.startDocFax = reinterpret_cast<StartDocFaxFn>(GetProcAddress(module, "StartDocFax"));
  b.startDocFaxEx = reinterpret_cast<StartDocFaxExFn>(GetProcAddress(module, "StartDocFaxEx"));
  b.startDocFaxAio = reinterpret_cast<StartDocFaxAioFn>(GetProcAddress(module, "StartDocFaxAio"));
  b.freeMemory = reinterpret_cast<FreeFaxFn>(GetProcAddress(module, "FreeAllocatedMemory_Fax"));
  b.setupCallback = reinterpret_cast<SetupCallbackFn>(GetProcAddress(module, "SetupGDPCallbackAio"));
  b.loaded = 1;
}

CDFaxHandlerProxy::~CDFaxHandlerProxy() {
  {
    // The callback asks through no data manager that is gone.
    std::lock_guard<std::mutex> hold(CallbackLock());
    // Cleared only while it still points to this proxy's data manager: a proxy with another one
    // may have registered since, and its callback must keep working.
    if (CallbackData() == data_) CallbackData() = nullptr;
  }
  if (binding_->loaded != 0 && binding_->module != nullptr) FreeLibrary(binding_->module);
}

bool CDFaxHandlerProxy::IsLoaded() const { return binding_->loaded != 0; }

bool CDFaxHandlerProxy::Is(const char* feature, const char* value) {
  std::string text;
  // A failed lookup counts as no match, so an unknown feature leaves its flag off.
  return data_ != nullptr && SUCCEEDED(data_->GetValue(std::string(feature), text)) && text == value;
}

std::u16string CDFaxHandlerProxy::HelpFilePath() {
  std::u16string path;
  CPrintingUIInfo session(printer_);
  if (!session.GetHelpFilePath(&path)) path.clear();
  return path;
}

// The start calls and the address book run this first and stop on 0, so no dialog opens without a
// help file the library accepted.
int CDFaxHandlerProxy::SetHelpFile() {
  if (!IsLoaded() || binding_->setHelpFax == nullptr) return 0;
  const std::u16string path = HelpFilePath();
  if (path.empty()) return 0;
  return binding_->setHelpFax(path.c_str());
}

DWORD CDFaxHandlerProxy::GetFaxFlags() {
  // The two fixed bits give 0x100020; a PDLKind of "PS" makes it 0x100030. Speeddial and
  // Addressbook are values of one setting, so at most one of their bits is set.
  DWORD flags = kFaxFlagBase | kFaxFlagAlways;
  if (Is("PDLKind", "PS")) flags |= kFaxFlagPostScript;
  if (Is("PhonebookExpansion", "True")) flags |= kFaxFlagPhonebookExpansion;
  if (Is("ReentryFaxAddress", "On")) flags |= kFaxFlagReentry;
  if (Is("RestrictMultiaddressSend", "On")) flags |= kFaxFlagRestrictMultiaddress;
  if (Is("AddressSpecifyingMethod", "Speeddial")) flags |= kFaxFlagSpeeddial;
  if (Is("AddressSpecifyingMethod", "Addressbook")) flags |= kFaxFlagAddressbook;
  return flags;
}

DWORD CDFaxHandlerProxy::GetFaxExFlags() {
  // With no optional flag this is 0x100024, and 0x10002C when the first default paper size is
  // "Letter".
  DWORD flags = GetFaxFlags() | kFaxExFlagAlways;
  std::vector<std::string> defaults;
  if (data_ != nullptr && SUCCEEDED(data_->GetFeatureAttribute(std::string("PaperSize"), "DefaultOption", defaults)) &&
      !defaults.empty() && defaults[0] == "Letter")
    flags |= kFaxExFlagLetter;
  return flags;
}

std::u16string CDFaxHandlerProxy::GetAddressBookKey() {
  IDeviceModelMgr* manager = data_ != nullptr ? data_->GetDeviceModelMgr() : nullptr;
  if (manager == nullptr || manager->GetDeviceDescription() == nullptr) return {};
  const std::u16string folder = DefaultFolderPath(manager->GetDeviceDescription(), kAddressBookFolderString).GetPath();
  // The folder must exist before the key names it, so a failure here leaves the registry
  // untouched.
  if (folder.size() < 3 || !CreateFolders(folder)) return {};
  std::u16string key;
  if (!data_->LoadString(kAddressBookKeyString, key) || key.empty()) return {};
  // The null name selects the key's default value. It is written before the key is returned,
  // because the library is handed the key and not the folder.
  if (!CCurrentUserRegAccess(key).WriteString(nullptr, folder)) return {};
  return key;
}

// Only builds the text, for example prefix, backslash, model; unlike GetAddressBookKey it creates
// no folder and writes nothing to the registry.
std::u16string CDFaxHandlerProxy::GetModelAddressBookKey() {
  IDeviceModelMgr* manager = data_ != nullptr ? data_->GetDeviceModelMgr() : nullptr;
  std::string model;
  std::u16string prefix;
  if (manager == nullptr || FAILED(manager->GetGlobalAttribute(std::string("*ModelNameForAdressBook:"), model)) ||
      !data_->LoadString(kModelKeyString, prefix))
    return {};
  return prefix + u"\\" + Utf8ToWide(model);
}

// The text in the buffer, padded with zeros.
static std::vector<char> TextBuffer(const std::u16string& text) {
  std::vector<char> buffer(kFaxTextBufferBytes, 0);
  // Lengths are in bytes, two per character. The copy stops two bytes short of the end, so a cut
  // text still ends in a UTF-16 NUL.
  std::memcpy(buffer.data(), text.data(), std::min(text.size() * 2, kFaxTextBufferBytes - 2));
  return buffer;
}

// `cancelled` is only ever set here, not cleared, so the caller initialises it. The start calls
// return 0 early without coming here, which lets a caller tell a call that was not made from one
// the user cancelled.
int CDFaxHandlerProxy::FinishStart(int result, const char* buffer, std::string* text, bool* cancelled) {
  if (result == 1 && text != nullptr) {
    // The library's text ends at its terminator, or at the buffer's end: a
    // library that fills it wholly gives its text cut to the buffer.
    size_t length = 0;
    while (length < kFaxTextBufferBytes - 1 && buffer[length] != 0) ++length;
    text->assign(buffer, length);
  }
  if (result == 0 && cancelled != nullptr) *cancelled = true;
  return result;
}

int CDFaxHandlerProxy::StartFax(HWND owner, std::string* text, bool* cancelled) {
  if (!IsLoaded() || binding_->startDocFax == nullptr || SetHelpFile() == 0) return 0;
  // An empty key does not stop this call, unlike the other two start calls; the library then gets
  // a buffer of zeros.
  std::vector<char> buffer = TextBuffer(GetAddressBookKey());
  const int result = binding_->startDocFax(0, owner, buffer.data(), GetFaxFlags());
  return FinishStart(result, buffer.data(), text, cancelled);
}

int CDFaxHandlerProxy::StartFaxWithCoverSheet(HWND owner, std::string* text, FaxJobBlock* job, bool* cancelled) {
  if (!IsLoaded() || binding_->startDocFaxEx == nullptr || SetHelpFile() == 0) return 0;
  const std::u16string key = GetAddressBookKey();
  if (key.empty()) return 0;
  std::vector<char> buffer = TextBuffer(key);
  FaxJobRecord record{};
  const int result = binding_->startDocFaxEx(0, owner, buffer.data(), GetFaxExFlags(), printer_, &record);
  if (result == 1) {
    // The copy is taken before the record goes to the library's free entry, after which its
    // contents must not be read.
    if (job != nullptr) *job = FaxJobBlock::CopyOf(record);
    if (binding_->freeMemory != nullptr) binding_->freeMemory(&record);
  }
  return FinishStart(result, buffer.data(), text, cancelled);
}

// This form takes no flags and uses the model's key instead of the folder's key.
int CDFaxHandlerProxy::StartFaxAio(HWND owner, std::string* text, bool* cancelled) {
  if (!IsLoaded() || binding_->startDocFaxAio == nullptr || SetHelpFile() == 0) return 0;
  const std::u16string key = GetModelAddressBookKey();
  if (key.empty()) return 0;
  std::vector<char> buffer = TextBuffer(key);
  const int result = binding_->startDocFaxAio(0, owner, buffer.data());
  return FinishStart(result, buffer.data(), text, cancelled);
}

bool CDFaxHandlerProxy::HasAddressCallbackSetup() const { return IsLoaded() && binding_->setupCallback != nullptr; }

bool CDFaxHandlerProxy::RegisterAddressCallback() {
  if (!HasAddressCallbackSetup()) return false;
  {
    std::lock_guard<std::mutex> hold(CallbackLock());
    // Set before the library is given the callback, which it may call at once. The lock is
    // released first, because FaxAddressCallback takes the same non-recursive mutex and would
    // deadlock on this thread.
    CallbackData() = data_;
  }
  return binding_->setupCallback(&FaxAddressCallback) != 0;
}

int CDFaxHandlerProxy::RunAddressBook(HWND owner) {
  if (!IsLoaded()) return 0;
  const bool morvane = Is("pfsst_DevicePF", "Morvane");
  // For this device value the callback must be in place before the address book opens, so a failed
  // registration ends the call; other devices skip it and use the folder's key.
  if (morvane && !RegisterAddressCallback()) return 0;
  if (SetHelpFile() == 0 || binding_->phonebook == nullptr) return 0;
  const std::u16string text = morvane ? GetModelAddressBookKey() : GetAddressBookKey();
  if (text.empty()) return 0;
  return binding_->phonebook(owner, text.c_str());
}

}  // namespace Kzpf
