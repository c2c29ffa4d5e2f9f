/*
 * Puts two back ends behind one interface for asking a printer what is installed. CADCIFNet
 * forwards each query to an export looked up by name at the moment of the call, and only for the
 * handle it has open. CADCIFLocal binds its entry points together in OpenLibrary and works out the
 * answers itself from status values and the description. The order differs too: the first only
 * records a path in OpenLibrary, in a store shared by the process, and loads it in OpenDevice; the
 * second loads in OpenLibrary and needs SelectDevice to set the target printer before values are
 * read.
 */
#include "AdcInterface.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "DeviceModelMgr.h"
#include "qvplat/text.h"
#include "win/modules.h"

namespace Kzpf {

namespace {

constexpr size_t kMaxPath = 260;  // with its terminator

// An empty path means none has been accepted yet; once set it does not change for the life of the
// process.
struct AdcPath {
  std::mutex lock;
  std::string path;
};
AdcPath& ThePath() {
  static AdcPath* path = new AdcPath;  // outlives static destructors
  return *path;
}

// Accepts a drive letter with a separator, a share, or a leading slash. "C:x.dll" fails because it
// depends on the drive's current folder. Or-ing 0x20 folds case, so 'C' (0x43) tests as 'c'
// (0x63).
bool IsAbsolute(const std::string& path) {
  const bool drive = path.size() >= 3 && ((path[0] | 0x20) >= 'a' && (path[0] | 0x20) <= 'z') && path[1] == ':' &&
                     (path[2] == '\\' || path[2] == '/');
  const bool share = path.size() >= 3 && path[0] == '\\' && path[1] == '\\';
  return drive || share || (!path.empty() && path[0] == '/');
}

using OpenDeviceFn = void*(WINAPI*)(const char*, const char*, DWORD);
using CloseDeviceFn = DWORD(WINAPI*)(void*);
using SelectDeviceFn = DWORD(WINAPI*)(void*, HWND, const char*, const char*, const char*);
using SetAttributeFn = DWORD(WINAPI*)(void*, const char*, const void*);
using BooleanFn = DWORD(WINAPI*)(void*, const char*, WORD, WORD*);
using IntegerFn = DWORD(WINAPI*)(void*, const char*, WORD, LONG*);
using UIntegerFn = DWORD(WINAPI*)(void*, const char*, WORD, DWORD*);
using StringFn = DWORD(WINAPI*)(void*, const char*, WORD, char*);
using TrayCountFn = DWORD(WINAPI*)(void*, WORD*);
using TrayInfoFn = DWORD(WINAPI*)(void*, WORD, InputTrayInfo*);

// The library writes a text into a buffer it is given no size of: it gets
// one larger than any text it is asked for, and the caller's own buffer
// gets at most what fits, terminated.
constexpr size_t kStringScratch = 1024;

}  // namespace

// A library path that loads exactly the file it names.
bool IsWholeAbsolutePath(const std::string& path) {
  // At most 259 characters, leaving room for the terminator. An embedded NUL is refused because
  // c_str() would end there and name another file.
  return !path.empty() && path.size() < kMaxPath && path.find('\0') == std::string::npos && IsAbsolute(path);
}

// The test and the store happen under one lock, so two threads cannot both be first. The
// comparison is byte for byte: with "C:\a\x.dll" stored, the same text gives true, but
// "c:\a\x.dll" gives false.
bool SetAdcDllPath(const std::string& path) {
  if (!IsWholeAbsolutePath(path)) return false;
  AdcPath& stored = ThePath();
  std::lock_guard<std::mutex> hold(stored.lock);
  if (!stored.path.empty()) return stored.path == path;
  stored.path = path;
  return true;
}

// Returns a copy made under the lock, so the caller holds no reference into the shared string.
std::string AdcDllPath() {
  AdcPath& stored = ThePath();
  std::lock_guard<std::mutex> hold(stored.lock);
  return stored.path;
}

// The device is closed while its library is still loaded. CloseDevice already unloads, and the
// second Unload then finds module_ null and does nothing.
CADCIFNet::~CADCIFNet() {
  if (device_ != nullptr) CloseDevice(device_);
  Unload();
}

// Success means only that the path was accepted; a file that is missing or does not load shows up
// in OpenDevice.
DWORD CADCIFNet::OpenLibrary(const std::string& path) { return SetAdcDllPath(path) ? 1 : 0; }

void CADCIFNet::Unload() {
  if (module_ != nullptr) FreeLibrary(module_);
  module_ = nullptr;
}

// Null stands both for no library and for a missing export, so the callers need a single test.
FARPROC CADCIFNet::Export(const char* name) const {
  return module_ != nullptr ? GetProcAddress(module_, name) : nullptr;
}

void* CADCIFNet::OpenDevice(const std::string& addResoDll, const std::string& deviceDll, DWORD reserved) {
  if (device_ != nullptr || module_ != nullptr) return nullptr;  // one device at a time
  const std::string path = AdcDllPath();
  if (path.empty()) return nullptr;
  // With this flag the library's own dependencies are looked for in its folder, which requires the
  // absolute path that SetAdcDllPath insists on.
  module_ = LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  auto open = reinterpret_cast<OpenDeviceFn>(Export("KZZADC_OpenDevice"));
  if (open != nullptr) device_ = open(addResoDll.c_str(), deviceDll.c_str(), reserved);
  // Covers a failed load, a missing export and a refused open alike. Afterwards module_ and
  // device_ are either both set or both null, and a later OpenDevice can try again.
  if (device_ == nullptr) Unload();
  return device_;
}

// A null handle needs its own test, since device_ is also null when nothing is open. The handle is
// finished whatever code the library returns: the library is unloaded even when its close fails or
// is not exported.
DWORD CADCIFNet::CloseDevice(void* handle) {
  if (handle == nullptr || handle != device_) return kAdcFailed;
  auto close = reinterpret_cast<CloseDeviceFn>(Export("KZZADC_CloseDevice"));
  const DWORD rc = close != nullptr ? close(handle) : kAdcFailed;
  device_ = nullptr;
  Unload();
  return rc;
}

DWORD CADCIFNet::SelectDevice(void* handle, HWND owner, const std::string& port, const std::string& driver,
                              const std::string& sysObjectId) {
  // With no device open the library is not loaded either, so call is null and a null handle fails
  // here although it equals device_. The other forwarding methods rely on the same rule.
  auto call = reinterpret_cast<SelectDeviceFn>(Export("KZZADC_SelectDevice"));
  if (call == nullptr || handle != device_) return kAdcFailed;
  return call(handle, owner, port.c_str(), driver.c_str(), sysObjectId.c_str());
}

DWORD CADCIFNet::SetAttribute(void* handle, const char* name, const void* value) {
  auto call = reinterpret_cast<SetAttributeFn>(Export("KZZADC_SetAttribute"));
  return call != nullptr && handle == device_ ? call(handle, name, value) : kAdcFailed;
}

DWORD CADCIFNet::GetValueBoolean(void* handle, const char* name, WORD index, WORD* flag) {
  auto call = reinterpret_cast<BooleanFn>(Export("KZZADC_GetValueBoolean"));
  return call != nullptr && handle == device_ ? call(handle, name, index, flag) : kAdcFailed;
}

DWORD CADCIFNet::GetValueInteger(void* handle, const char* name, WORD index, LONG* value) {
  auto call = reinterpret_cast<IntegerFn>(Export("KZZADC_GetValueInteger"));
  return call != nullptr && handle == device_ ? call(handle, name, index, value) : kAdcFailed;
}

DWORD CADCIFNet::GetValueUInteger(void* handle, const char* name, WORD index, DWORD* value) {
  auto call = reinterpret_cast<UIntegerFn>(Export("KZZADC_GetValueUInteger"));
  return call != nullptr && handle == device_ ? call(handle, name, index, value) : kAdcFailed;
}

// A text that is too long is cut without changing the code: "Plain Paper" with size 8 gives "Plain
// P". Once the library has been called, the buffer is written even if it reports failure; an
// earlier refusal leaves it untouched.
DWORD CADCIFNet::GetValueString(void* handle, const char* name, WORD index, char* buffer, DWORD size) {
  auto call = reinterpret_cast<StringFn>(Export("KZZADC_GetValueString"));
  if (call == nullptr || handle != device_ || buffer == nullptr || size == 0) return kAdcFailed;
  std::vector<char> scratch(kStringScratch, '\0');
  const DWORD rc = call(handle, name, index, scratch.data());
  // Keeps strlen inside the scratch buffer if the library filled it to the last byte.
  scratch.back() = '\0';
  const size_t n = std::min<size_t>(std::strlen(scratch.data()), size - 1);
  std::memcpy(buffer, scratch.data(), n);
  buffer[n] = '\0';
  return rc;
}

DWORD CADCIFNet::GetNumberOfInputTrayInfo(void* handle, WORD* count) {
  auto call = reinterpret_cast<TrayCountFn>(Export("KZZADC_GetNumberOfInputTrayInfo"));
  return call != nullptr && handle == device_ ? call(handle, count) : kAdcFailed;
}

DWORD CADCIFNet::GetNumberOfInputTrayInfoEx(void* handle, WORD* count) {
  auto call = reinterpret_cast<TrayCountFn>(Export("KZZADC_GetNumberOfInputTrayInfoEx"));
  return call != nullptr && handle == device_ ? call(handle, count) : kAdcFailed;
}

// Shared by the plain and extended queries, whose exports take the same arguments. The name fields
// are terminated whatever code comes back.
DWORD CADCIFNet::TrayInfo(const char* exportName, void* handle, WORD index, InputTrayInfo* info) {
  auto call = reinterpret_cast<TrayInfoFn>(Export(exportName));
  if (call == nullptr || handle != device_ || info == nullptr) return kAdcFailed;
  const DWORD rc = call(handle, index, info);
  // The names are read as texts: each ends within its field.
  info->paperType[sizeof info->paperType - 1] = '\0';
  info->paperColor[sizeof info->paperColor - 1] = '\0';
  return rc;
}

DWORD CADCIFNet::GetInputTrayInfo(void* handle, WORD index, InputTrayInfo* info) {
  return TrayInfo("KZZADC_GetInputTrayInfo", handle, index, info);
}

DWORD CADCIFNet::GetInputTrayInfoEx(void* handle, WORD index, InputTrayInfo* info) {
  return TrayInfo("KZZADC_GetInputTrayInfoEx", handle, index, info);
}

// ---- The local back end ----------------------------------------------------------

namespace {

constexpr size_t kTargetChars = 260;
constexpr size_t kModelChars = 33;  // with its terminator
// A fixed non-null token, so a null test on OpenDevice's result sees success. It points at nothing
// and must not be dereferenced; the local methods ignore the handle they get.
void* const kLocalHandle = reinterpret_cast<void*>(1);

// The local values: value name, status section, status key.
struct LocalValue {
  const char* name;
  const char16_t* section;
  const char16_t* key;
};
constexpr LocalValue kLocalValues[] = {
    {"HardDisk", u"Option", u"HDD"},   {"RamDisk", u"Option", u"RAM Disk"}, {"DuplexModule", u"Option", u"Duplex"},
    {"MemorySizeInMByte", u"Memory", u""}, {"FAXUnit", u"Option", u"FAX"},
};
// Position matters: BuildTrays fills trays[i] from entry i. Entry 0 is not queried, as the first
// tray gets fixed values.
constexpr const char16_t* kTraySections[] = {u"MSI", u"Tray 1", u"Tray 2", u"Tray 3", u"Tray 4", u"Tray 5"};

// A wide text from a buffer of `size` characters the library wrote, read no
// further than the buffer even when the library left it unterminated.
std::u16string BoundedWide(const WCHAR* buffer, size_t size) {
  size_t n = 0;
  while (n < size && buffer[n] != 0) ++n;
  return std::u16string(buffer, n);
}

// A failed query and an empty list both give an empty text, which LeadingNumber turns into 0.
std::string FirstOptionAttribute(IDeviceModelMgr& manager, const std::string& feature, const std::string& option,
                                 const char* key) {
  std::vector<std::string> values;
  if (FAILED(manager.GetOptionAttribute(feature, option, std::string(key), values)) || values.empty()) return {};
  return values.front();
}

// The decimal number a text begins with; 0 when none.
uint32_t LeadingNumber(const std::string& text) {
  // Stops after nine digits, so the result, at most 999999999, fits 32 bits. "210 mm" gives 210.
  uint64_t number = 0;
  size_t i = 0;
  while (i < text.size() && i < 9 && text[i] >= '0' && text[i] <= '9') number = number * 10 + (text[i++] - '0');
  return static_cast<uint32_t>(number);
}

}  // namespace

CADCIFLocal::~CADCIFLocal() { Unload(); }

// The pointers are cleared with the module because Lookup and BuildTrays test status_ to learn
// whether the library is there; a stale one would call into unloaded code.
void CADCIFLocal::Unload() {
  if (module_ != nullptr) FreeLibrary(module_);
  module_ = nullptr;
  setXmlDir_ = nullptr;
  enumFirst_ = enumNext_ = nullptr;
  setTarget_ = nullptr;
  portNumber_ = nullptr;
  status_ = nullptr;
  dataString_ = nullptr;
}

DWORD CADCIFLocal::OpenLibrary(const std::string& path) {
  // Only a whole absolute path is loaded: a cut one would name another file.
  if (module_ != nullptr || !IsWholeAbsolutePath(path)) return 0;
  const std::u16string wide = qvplat::FromAnsi(path);
  module_ = LoadLibraryExW(wide.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (module_ == nullptr) return 0;
  setXmlDir_ = reinterpret_cast<SetXmlDirFn>(GetProcAddress(module_, "PiISetXMLDir"));
  enumFirst_ = reinterpret_cast<EnumTargetFn>(GetProcAddress(module_, "PiIEnumTargetFirst"));
  enumNext_ = reinterpret_cast<EnumTargetFn>(GetProcAddress(module_, "PiIEnumTargetNext"));
  setTarget_ = reinterpret_cast<SetTargetFn>(GetProcAddress(module_, "PiISetTarget"));
  portNumber_ = reinterpret_cast<PortNumberFn>(GetProcAddress(module_, "PiIGetPortNumber"));
  status_ = reinterpret_cast<StatusFn>(GetProcAddress(module_, "PiIGetSTSData"));
  dataString_ = reinterpret_cast<DataStringFn>(GetProcAddress(module_, "PiIGetDataString"));
  // All or nothing: SelectDevice and BuildTrays call these pointers without testing each one.
  if (setXmlDir_ == nullptr || enumFirst_ == nullptr || enumNext_ == nullptr || setTarget_ == nullptr ||
      portNumber_ == nullptr || status_ == nullptr || dataString_ == nullptr) {
    Unload();
    return 0;
  }
  // The trailing separator stays: "C:\drv\pii.dll" gives "C:\drv\".
  const size_t slash = wide.find_last_of(u"\\/");
  const std::u16string folder = slash == std::u16string::npos ? std::u16string() : wide.substr(0, slash + 1);
  setXmlDir_(folder.c_str());
  return 1;
}

// Succeeds even with no library loaded; that failure appears in SelectDevice.
void* CADCIFLocal::OpenDevice(const std::string&, const std::string&, DWORD) { return kLocalHandle; }

// OpenLibrary must be called again before further use, unlike CADCIFNet, whose recorded path
// survives a close.
DWORD CADCIFLocal::CloseDevice(void*) {
  Unload();
  return kAdcOk;
}

DWORD CADCIFLocal::SelectDevice(void*, HWND, const std::string& port, const std::string& driver,
                                const std::string&) {
  if (module_ == nullptr) return kAdcFailed;
  const size_t n = std::min<size_t>(port.size(), 7);
  // Guards the unsigned n - 3 below, which would wrap round for a shorter name.
  if (n < 3) return kAdcFailed;
  DWORD wanted = 0;
  // Reads digits from the third character before the end of the first seven: "USB001" starts at
  // index 3 and "USB001:" at index 4, and both give 1. The limit on wanted keeps it below 1000000,
  // so it cannot overflow.
  for (size_t i = n - 3; i < port.size() && port[i] >= '0' && port[i] <= '9' && wanted < 100000; ++i)
    wanted = wanted * 10 + static_cast<DWORD>(port[i] - '0');
  WCHAR target[kTargetChars] = {};
  for (BOOL more = enumFirst_(target, kTargetChars); more; more = enumNext_(target, kTargetChars)) {
    target[kTargetChars - 1] = 0;
    // The port number and model calls name no target, so they must follow this one. On a match the
    // function returns at once, leaving that printer set for the status reads.
    setTarget_(target);
    // Reset each round, so a call that writes nothing cannot pass on the previous target's number.
    DWORD number = 0;
    portNumber_(&number);
    if (number != wanted) continue;
    WCHAR model[kModelChars] = {};
    dataString_(u"MDL", model, kModelChars);
    std::string text = qvplat::ToAnsi(BoundedWide(model, kModelChars - 1));
    // Conversion can yield more bytes than characters in a multi-byte code page, so the limit of
    // 32 is applied again.
    if (text.size() > kModelChars - 1) text.resize(kModelChars - 1);
    // A printer that names no model is no match: every driver name holds
    // the empty text.
    if (!text.empty() && driver.find(text) != std::string::npos) return kAdcOk;
  }
  return kAdcFailed;
}

DWORD CADCIFLocal::Lookup(const char* name, DWORD* value) {
  if (name == nullptr || status_ == nullptr) return kAdcFailed;
  // The library answers nonzero for success, while the codes here use 0 for it, hence the swap. A
  // name outside the table fails.
  for (const LocalValue& row : kLocalValues)
    if (std::strcmp(name, row.name) == 0) return status_(row.section, row.key, value) != 0 ? kAdcOk : kAdcFailed;
  return kAdcFailed;
}

DWORD CADCIFLocal::GetValueBoolean(void*, const char* name, WORD, WORD* flag) {
  DWORD value = 0;
  const DWORD rc = Lookup(name, &value);
  // Any nonzero status, such as a type code, becomes 1; on failure the caller's flag is left
  // alone.
  if (rc == kAdcOk && flag != nullptr) *flag = value != 0 ? 1 : 0;
  return rc;
}

DWORD CADCIFLocal::GetValueUInteger(void*, const char* name, WORD, DWORD* value) {
  DWORD status = 0;
  // Success implies a non-null name, so the comparison below is valid. A memory status of 16 comes
  // out as 512.
  const DWORD rc = Lookup(name, &status);
  // The library counts the memory in units of 32 MB.
  if (rc == kAdcOk && value != nullptr) *value = std::strcmp(name, "MemorySizeInMByte") == 0 ? status * 32 : status;
  return rc;
}

DWORD CADCIFLocal::GetValueInteger(void* handle, const char* name, WORD index, LONG* value) {
  DWORD unsignedValue = 0;
  // Goes through the unsigned form so that the memory size is scaled here too.
  const DWORD rc = GetValueUInteger(handle, name, index, &unsignedValue);
  if (rc == kAdcOk && value != nullptr) *value = static_cast<LONG>(unsignedValue);
  return rc;
}

// Nothing is cached: the status is read afresh for each count or tray query. With Tray 1 and Tray
// 2 reporting a nonzero type, count is 3 and the valid indexes are 0 to 2.
bool CADCIFLocal::BuildTrays(std::vector<Tray>* trays) {
  if (status_ == nullptr) return false;
  size_t count = 1;
  for (size_t i = 1; i < std::size(kTraySections); ++i) {
    DWORD type = 0;
    if (status_(kTraySections[i], u"TrayType", &type) != 0 && type != 0) ++count;
  }
  trays->assign(count, Tray());
  (*trays)[0].kind = 5;
  (*trays)[0].paperType = "Anything";
  std::vector<std::string> sizes, types;
  // Without a manager both lists stay empty, so the loops that dereference manager_ do not run,
  // and the trays keep zero sizes and "Anything".
  if (manager_ != nullptr) {
    manager_->GetOptionList(std::string("LocalADCTraySize"), sizes, 0);
    manager_->GetOptionList(std::string("LocalADCTrayType"), types, 0);
  }
  for (size_t i = 1; i < count; ++i) {
    Tray& tray = (*trays)[i];
    tray.kind = 3;
    tray.paperType = "Anything";
    DWORD size = 0, media = 0;
    status_(kTraySections[i], u"PaperSize", &size);
    status_(kTraySections[i], u"MediaType", &media);
    // Sizes are compared as numbers, so an option "09" matches code 9; the types below are
    // compared as text, where it would not.
    for (const std::string& option : sizes)
      if (!option.empty() && option.find_first_not_of("0123456789") == std::string::npos &&
          LeadingNumber(option) == size) {
        tray.feed = LeadingNumber(FirstOptionAttribute(*manager_, "LocalADCTraySize", option, "*Feed:"));
        tray.scan = LeadingNumber(FirstOptionAttribute(*manager_, "LocalADCTraySize", option, "*Scan:"));
        break;
      }
    for (const std::string& option : types)
      if (option == std::to_string(media)) {
        // An option without a name keeps "Anything". The cut at 63 leaves room for the terminator
        // in the 64-byte field.
        if (std::string name = FirstOptionAttribute(*manager_, "LocalADCTrayType", option, "*VantorName:");
            !name.empty())
          tray.paperType = name.substr(0, 63);
        break;
      }
  }
  return true;
}

DWORD CADCIFLocal::GetNumberOfInputTrayInfo(void*, WORD* count) {
  std::vector<Tray> trays;
  if (count == nullptr || !BuildTrays(&trays)) return kAdcFailed;
  *count = static_cast<WORD>(trays.size());
  return kAdcOk;
}

DWORD CADCIFLocal::GetInputTrayInfo(void*, WORD index, InputTrayInfo* info) {
  std::vector<Tray> trays;
  if (info == nullptr || !BuildTrays(&trays) || index >= trays.size()) return kAdcFailed;
  // Clears the first 552 bytes only; mediumSize and the room after it keep what the caller had
  // there.
  std::memset(info, 0, offsetof(InputTrayInfo, mediumSize));
  const Tray& tray = trays[index];
  info->kind = tray.kind;
  info->width = tray.scan * 100;
  info->length = tray.feed * 100;
  // At most 63 bytes are copied, so the zeros written above end the text.
  std::memcpy(info->paperType, tray.paperType.data(), std::min<size_t>(tray.paperType.size(), 63));
  return kAdcOk;
}

}  // namespace Kzpf
