#include "AdcInterface.h"

#include <cstring>
#include <mutex>
#include <vector>

#include "win/modules.h"

namespace Kzpf {

namespace {

constexpr size_t kMaxPath = 260;  // with its terminator

struct AdcPath {
  std::mutex lock;
  std::string path;
};
AdcPath& ThePath() {
  static AdcPath* path = new AdcPath;  // outlives static destructors
  return *path;
}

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

bool SetAdcDllPath(const std::string& path) {
  if (path.empty() || path.size() >= kMaxPath || path.find('\0') != std::string::npos || !IsAbsolute(path))
    return false;
  AdcPath& stored = ThePath();
  std::lock_guard<std::mutex> hold(stored.lock);
  if (!stored.path.empty()) return stored.path == path;
  stored.path = path;
  return true;
}

std::string AdcDllPath() {
  AdcPath& stored = ThePath();
  std::lock_guard<std::mutex> hold(stored.lock);
  return stored.path;
}

CADCIFNet::~CADCIFNet() {
  if (device_ != nullptr) CloseDevice(device_);
  Unload();
}

DWORD CADCIFNet::OpenLibrary(const std::string& path) { return SetAdcDllPath(path) ? 1 : 0; }

void CADCIFNet::Unload() {
  if (module_ != nullptr) FreeLibrary(module_);
  module_ = nullptr;
}

FARPROC CADCIFNet::Export(const char* name) const {
  return module_ != nullptr ? GetProcAddress(module_, name) : nullptr;
}

void* CADCIFNet::OpenDevice(const std::string& addResoDll, const std::string& deviceDll, DWORD reserved) {
  if (device_ != nullptr || module_ != nullptr) return nullptr;  // one device at a time
  const std::string path = AdcDllPath();
  if (path.empty()) return nullptr;
  module_ = LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  auto open = reinterpret_cast<OpenDeviceFn>(Export("KZZADC_OpenDevice"));
  if (open != nullptr) device_ = open(addResoDll.c_str(), deviceDll.c_str(), reserved);
  if (device_ == nullptr) Unload();
  return device_;
}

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

DWORD CADCIFNet::GetValueString(void* handle, const char* name, WORD index, char* buffer, DWORD size) {
  auto call = reinterpret_cast<StringFn>(Export("KZZADC_GetValueString"));
  if (call == nullptr || handle != device_ || buffer == nullptr || size == 0) return kAdcFailed;
  std::vector<char> scratch(kStringScratch, '\0');
  const DWORD rc = call(handle, name, index, scratch.data());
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

}  // namespace Kzpf
