// The handler of the plug-in's private DEVMODE block, in the least form the
// renderer needs until the driver framework's own handler is part of the
// build: a block of its 32-byte header alone (its size, the signature
// "KZPF" and the packed driver version), made as the default, converted and
// merged by taking the header over when it is one of ours.
#pragma once

#include <windows.h>

struct IPrintCoreHelper;

namespace Kzpf {

class IDeviceModelMgr;

inline constexpr DWORD kPrivateDevmodeSignature = 0x4B5A5046u;  // "KZPF" as a four-character constant
inline constexpr DWORD kPrivateDevmodeVersion = 0x67020002;    // "6.7.2.2"

struct PrivateDevmodeBlock {
  DWORD dwSize;
  DWORD dwSignature;
  DWORD dwVersion;
  BYTE reserved[20];
};
static_assert(sizeof(PrivateDevmodeBlock) == 32);

class CDevmodeHandler {
 public:
  static constexpr DWORD kRenderPlugIn = 1;
  static constexpr DWORD kUiPlugIn = 2;

  CDevmodeHandler(HANDLE printer, DWORD plugInKind) : printer_(printer), kind_(plugInKind) {}
  virtual ~CDevmodeHandler() = default;
  CDevmodeHandler(const CDevmodeHandler&) = delete;
  CDevmodeHandler& operator=(const CDevmodeHandler&) = delete;

  virtual DWORD GetSize(const OEMDMPARAM* param);
  virtual HRESULT CopyDefault(OEMDMPARAM* param, bool checkLocale);
  virtual HRESULT BuildDefault(OEMDMPARAM* param, IDeviceModelMgr* manager);
  virtual HRESULT Convert(OEMDMPARAM* param);
  virtual HRESULT Merge(OEMDMPARAM* param);
  virtual HRESULT ApplyDmeCustomization(OEMDMPARAM* param);
  virtual bool ApplyDriverCustomization(DEVMODEW* devmode, PrivateDevmodeBlock* block, IPrintCoreHelper* helper);

  HANDLE Printer() const { return printer_; }

 private:
  HRESULT WriteBlock(OEMDMPARAM* param, const PrivateDevmodeBlock& block);
  HANDLE printer_;
  DWORD kind_;
  bool cached_ = false;
};

// Whether a block starts with the header of the current version.
bool IsCurrentPrivateBlock(const void* block, DWORD size);

}  // namespace Kzpf
