// The back end through which the driver asks a printer what is installed in
// it: the maker's device-configuration library ("ADC", exports prefixed
// KZZADC_), named by the description ("*DriverADCDLL:") and loaded from the
// driver's folder. Codes: 0 success, 8 counted as success by every caller,
// anything else a failure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <windows.h>

namespace Kzpf {

class IDeviceModelMgr;

inline constexpr DWORD kAdcOk = 0;
inline constexpr DWORD kAdcFailed = 1;
inline constexpr DWORD kAdcPartly = 8;
inline bool AdcSucceeded(DWORD code) { return code == kAdcOk || code == kAdcPartly; }

// One input tray as the library fills it (shared with the outside library,
// so byte-exact). The caller's buffer is at least 576 bytes.
struct InputTrayInfo {
  uint32_t kind;  // 5: the tray read from the "MSI" section
  uint32_t reserved;
  uint32_t width;   // in the unit of the first value of the papers' PaperDimension
  uint32_t length;
  BYTE unread[408];
  char paperType[64];   // NUL-terminated device paper-type name
  char paperColor[64];  // NUL-terminated device paper-colour name
  uint32_t mediumSize;  // extended form only; 0 when none
  BYTE room[20];
};
static_assert(offsetof(InputTrayInfo, width) == 8 && offsetof(InputTrayInfo, length) == 12);
static_assert(offsetof(InputTrayInfo, paperType) == 424 && offsetof(InputTrayInfo, paperColor) == 488);
static_assert(offsetof(InputTrayInfo, mediumSize) == 552 && sizeof(InputTrayInfo) == 576);

class CADCInterface {
 public:
  virtual ~CADCInterface() = default;
  virtual DWORD OpenLibrary(const std::string& path) = 0;  // nonzero when the library can be used
  virtual void* OpenDevice(const std::string& addResoDll, const std::string& deviceDll, DWORD reserved) = 0;
  virtual DWORD CloseDevice(void* handle) = 0;
  virtual DWORD SelectDevice(void* handle, HWND owner, const std::string& port, const std::string& driver,
                             const std::string& sysObjectId) = 0;
  virtual DWORD SetAttribute(void* handle, const char* name, const void* value) = 0;
  virtual DWORD GetValueBoolean(void* handle, const char* name, WORD index, WORD* flag) = 0;
  virtual DWORD GetValueInteger(void* handle, const char* name, WORD index, LONG* value) = 0;
  virtual DWORD GetValueUInteger(void* handle, const char* name, WORD index, DWORD* value) = 0;
  // The text within `size` bytes, always terminated.
  virtual DWORD GetValueString(void* handle, const char* name, WORD index, char* buffer, DWORD size) = 0;
  virtual DWORD GetNumberOfInputTrayInfo(void* handle, WORD* count) = 0;
  virtual DWORD GetNumberOfInputTrayInfoEx(void* handle, WORD* count) = 0;
  virtual DWORD GetInputTrayInfo(void* handle, WORD index, InputTrayInfo* info) = 0;
  virtual DWORD GetInputTrayInfoEx(void* handle, WORD index, InputTrayInfo* info) = 0;
};

// The process's ADC library path: the first retrieval fixes it. True when
// `path` is stored now or equals the stored one. A path that is not absolute
// or does not fit 259 characters is refused (never cut and loaded).
bool SetAdcDllPath(const std::string& path);
std::string AdcDllPath();

// The back end over the ADC library. The library is loaded when a device
// is opened and stays loaded until that device is closed: the device handle
// is the library's, and its code must be there for every call with it.
class CADCIFNet final : public CADCInterface {
 public:
  CADCIFNet() = default;
  ~CADCIFNet();
  CADCIFNet(const CADCIFNet&) = delete;
  CADCIFNet& operator=(const CADCIFNet&) = delete;

  DWORD OpenLibrary(const std::string& path) override;
  void* OpenDevice(const std::string& addResoDll, const std::string& deviceDll, DWORD reserved) override;
  DWORD CloseDevice(void* handle) override;
  DWORD SelectDevice(void* handle, HWND owner, const std::string& port, const std::string& driver,
                     const std::string& sysObjectId) override;
  DWORD SetAttribute(void* handle, const char* name, const void* value) override;
  DWORD GetValueBoolean(void* handle, const char* name, WORD index, WORD* flag) override;
  DWORD GetValueInteger(void* handle, const char* name, WORD index, LONG* value) override;
  DWORD GetValueUInteger(void* handle, const char* name, WORD index, DWORD* value) override;
  DWORD GetValueString(void* handle, const char* name, WORD index, char* buffer, DWORD size) override;
  DWORD GetNumberOfInputTrayInfo(void* handle, WORD* count) override;
  DWORD GetNumberOfInputTrayInfoEx(void* handle, WORD* count) override;
  DWORD GetInputTrayInfo(void* handle, WORD index, InputTrayInfo* info) override;
  DWORD GetInputTrayInfoEx(void* handle, WORD index, InputTrayInfo* info) override;

 private:
  // The export `name` of the loaded library, or null.
  FARPROC Export(const char* name) const;
  DWORD TrayInfo(const char* exportName, void* handle, WORD index, InputTrayInfo* info);
  void Unload();

  HMODULE module_ = nullptr;
  void* device_ = nullptr;  // the one device open through this back end
};

// The back end of a printer on a local port (a parallel port or USB): the
// maker's printer-information library ("PiI", "*DriverLocalADCDLL:") finds
// the printer among its targets by the port's number and the model of its
// device ID, and answers from the printer's status values; the description's
// "LocalADCTraySize" and "LocalADCTrayType" turn the trays' codes into sizes
// and paper names. The library stays loaded from OpenLibrary to CloseDevice.
class CADCIFLocal final : public CADCInterface {
 public:
  CADCIFLocal(IDeviceModelMgr* manager, HANDLE printer) : manager_(manager), printer_(printer) {}
  ~CADCIFLocal() override;
  CADCIFLocal(const CADCIFLocal&) = delete;
  CADCIFLocal& operator=(const CADCIFLocal&) = delete;

  DWORD OpenLibrary(const std::string& path) override;
  void* OpenDevice(const std::string&, const std::string&, DWORD) override;
  DWORD CloseDevice(void* handle) override;
  DWORD SelectDevice(void* handle, HWND owner, const std::string& port, const std::string& driver,
                     const std::string& sysObjectId) override;
  DWORD SetAttribute(void*, const char*, const void*) override { return kAdcOk; }
  DWORD GetValueBoolean(void* handle, const char* name, WORD index, WORD* flag) override;
  DWORD GetValueInteger(void* handle, const char* name, WORD index, LONG* value) override;
  DWORD GetValueUInteger(void* handle, const char* name, WORD index, DWORD* value) override;
  // Writes nothing: the caller's buffer keeps the empty text it starts with.
  DWORD GetValueString(void*, const char*, WORD, char*, DWORD) override { return kAdcOk; }
  DWORD GetNumberOfInputTrayInfo(void* handle, WORD* count) override;
  DWORD GetNumberOfInputTrayInfoEx(void*, WORD*) override { return kAdcFailed; }
  DWORD GetInputTrayInfo(void* handle, WORD index, InputTrayInfo* info) override;
  DWORD GetInputTrayInfoEx(void*, WORD, InputTrayInfo*) override { return kAdcFailed; }

 private:
  struct Tray {
    uint32_t kind = 0;
    uint32_t feed = 0, scan = 0;
    std::string paperType;
  };
  DWORD Lookup(const char* name, DWORD* value);
  bool BuildTrays(std::vector<Tray>* trays);
  void Unload();

  using SetXmlDirFn = BOOL (*)(const WCHAR*);
  using EnumTargetFn = BOOL (*)(WCHAR*, DWORD);
  using SetTargetFn = BOOL (*)(const WCHAR*);
  using PortNumberFn = BOOL (*)(DWORD*);
  using StatusFn = BOOL (*)(const WCHAR*, const WCHAR*, DWORD*);
  using DataStringFn = BOOL (*)(const WCHAR*, WCHAR*, DWORD);

  IDeviceModelMgr* manager_;
  HANDLE printer_;
  HMODULE module_ = nullptr;
  SetXmlDirFn setXmlDir_ = nullptr;
  EnumTargetFn enumFirst_ = nullptr, enumNext_ = nullptr;
  SetTargetFn setTarget_ = nullptr;
  PortNumberFn portNumber_ = nullptr;
  StatusFn status_ = nullptr;
  DataStringFn dataString_ = nullptr;
};

}  // namespace Kzpf
