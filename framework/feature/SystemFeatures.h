// Features that describe the running system rather than a setting, and the
// features of the core driver. The system pseudo-features answer constant
// option texts, ignore any devmode, refuse every write with E_FAIL and have
// no attributes of their own; their option lists still pass the features'
// constraint macros ("@CM_OSType", "@CM_CPUType"), except "PluginType".
#pragma once

#include "Feature.h"

namespace Kzpf {

class CFeature_System : public CFeature {
 public:
  CFeature_System(IDeviceModelMgr* manager, CDeviceModelContainer* container, const char* keyword, int modelKind,
                  BYTE needOptionUpdate);
  ~CFeature_System() override;

  HRESULT GetAttributeNode(const char* name, CDDAttribute* out) override;
  HRESULT GetOptionAttribute(const char* option, const char* name, DWORD* type, const BYTE** data,
                             DWORD* size) override;
  HRESULT GetOptionAttributeNode(const char* option, const char* name, CDDAttribute* out) override;

 protected:
  HRESULT DoGetAttribute(const char* name, DWORD* type, const BYTE** data, DWORD* size) override;
  HRESULT DoGetValue(BYTE* buffer, DWORD* size) override;
  // The devmode form with no devmode.
  HRESULT DoGetValue(const char** option) override;
  HRESULT DoGetValue(const DEVMODEW* devmode, DWORD devmodeSize, const char** option) override = 0;
  HRESULT DoSetValue(DEVMODEW* devmode, DWORD devmodeSize, BOOL resolveConflicts, const PRINT_FEATURE_OPTION* pairs,
                     DWORD pairCount, DWORD* pairsWritten, DWORD* result) override;
  HRESULT DoSetValue(const BYTE* data, DWORD size) override;
  HRESULT DoSetValue(const char* option, DWORD* result) override;
};

// "OSType": the Windows generation (GetWindowsVersionKind): "Windows2000",
// "WindowsXP", "Windows2003", "WindowsVista", "Windows10OrLater"; E_FAIL on
// an older or unknown version.
class CFeature_OSType : public CFeature_System {
 public:
  CFeature_OSType(IDeviceModelMgr* manager, CDeviceModelContainer* container, const char* keyword, int modelKind,
                  BYTE needOptionUpdate);
  ~CFeature_OSType() override;

 protected:
  HRESULT DoGetValue(const DEVMODEW* devmode, DWORD devmodeSize, const char** option) override;
  using CFeature_System::DoGetValue;

 public:
  HRESULT GetAllOptions(const char* const** options, DWORD* count) override;
};

// "CPUType": the machine's processor architecture: "Intelx86" or "AMD64"
// (also for a 32-bit process on 64-bit Windows); E_FAIL for any other.
class CFeature_CPUType : public CFeature_System {
 public:
  CFeature_CPUType(IDeviceModelMgr* manager, CDeviceModelContainer* container, const char* keyword, int modelKind,
                   BYTE needOptionUpdate);
  ~CFeature_CPUType() override;

 protected:
  HRESULT DoGetValue(const DEVMODEW* devmode, DWORD devmodeSize, const char** option) override;
  using CFeature_System::DoGetValue;

 public:
  HRESULT GetAllOptions(const char* const** options, DWORD* count) override;
};

// "PluginType": "UniDrv" under the Unidrv core, else "PScript". Its option
// list is the two texts, unfiltered.
class CFeature_PluginType : public CFeature_System {
 public:
  CFeature_PluginType(IDeviceModelMgr* manager, CDeviceModelContainer* container, const char* keyword, int modelKind,
                      BYTE needOptionUpdate);
  ~CFeature_PluginType() override;

  HRESULT GetOptionList(const char* const** options, DWORD* count) override;

 protected:
  HRESULT DoGetValue(const DEVMODEW* devmode, DWORD devmodeSize, const char** option) override;
  using CFeature_System::DoGetValue;
};

// A feature of the core driver (model kind 1) that no description feature
// takes over.
class CFeature_GpdPpd : public CFeature {
 public:
  CFeature_GpdPpd(IDeviceModelMgr* manager, CDeviceModelContainer* container, const char* keyword, int modelKind,
                  BYTE needOptionUpdate);
  ~CFeature_GpdPpd() override;

  // 2 when the core driver puts the feature among the installable options
  // ("OpenGroupType" "InstallableOptions"), else 1.
  int IsPrinterProperty() override;
  BYTE GetInputType() override;
};

}  // namespace Kzpf
