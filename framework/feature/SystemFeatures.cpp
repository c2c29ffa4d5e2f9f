// The system pseudo-features and the core driver's features.
#include "SystemFeatures.h"

#include <cstring>

#include "DeviceModelContainer.h"
#include "SystemEnv.h"

namespace Kzpf {

namespace {

constexpr const char* kOSTypeOptions[] = {"Windows2000", "WindowsXP", "Windows2003", "WindowsVista",
                                          "Windows10OrLater"};
constexpr const char* kCPUTypeOptions[] = {"Intelx86", "AMD64"};
constexpr const char* kPluginTypeOptions[] = {"PScript", "UniDrv"};

template <size_t N>
HRESULT ConstantList(const char* const (&list)[N], const char* const** options, DWORD* count) {
  if (!options || !count) return E_INVALIDARG;
  *options = list;
  *count = static_cast<DWORD>(N);
  return S_OK;
}

}  // namespace

// ---- CFeature_System ------------------------------------------------------------

CFeature_System::CFeature_System(IDeviceModelMgr* manager, CDeviceModelContainer* container, const char* keyword,
                                 int modelKind, BYTE needOptionUpdate)
    : CFeature(manager, container, keyword, modelKind, needOptionUpdate) {}

CFeature_System::~CFeature_System() = default;

HRESULT CFeature_System::GetAttributeNode(const char* /*name*/, CDDAttribute* /*out*/) { return E_FAIL; }

HRESULT CFeature_System::GetOptionAttribute(const char* /*option*/, const char* /*name*/, DWORD* /*type*/,
                                            const BYTE** /*data*/, DWORD* /*size*/) {
  return E_FAIL;
}

HRESULT CFeature_System::GetOptionAttributeNode(const char* /*option*/, const char* /*name*/,
                                                CDDAttribute* /*out*/) {
  return E_FAIL;
}

HRESULT CFeature_System::DoGetAttribute(const char* /*name*/, DWORD* /*type*/, const BYTE** /*data*/,
                                        DWORD* /*size*/) {
  return E_FAIL;
}

HRESULT CFeature_System::DoGetValue(BYTE* /*buffer*/, DWORD* /*size*/) { return E_FAIL; }

HRESULT CFeature_System::DoGetValue(const char** option) { return DoGetValue(nullptr, 0, option); }

HRESULT CFeature_System::DoSetValue(DEVMODEW* /*devmode*/, DWORD /*devmodeSize*/, BOOL /*resolveConflicts*/,
                                    const PRINT_FEATURE_OPTION* /*pairs*/, DWORD /*pairCount*/,
                                    DWORD* /*pairsWritten*/, DWORD* /*result*/) {
  return E_FAIL;
}

HRESULT CFeature_System::DoSetValue(const BYTE* /*data*/, DWORD /*size*/) { return E_FAIL; }

HRESULT CFeature_System::DoSetValue(const char* /*option*/, DWORD* /*result*/) { return E_FAIL; }

// ---- CFeature_OSType ------------------------------------------------------------

CFeature_OSType::CFeature_OSType(IDeviceModelMgr* manager, CDeviceModelContainer* container, const char* keyword,
                                 int modelKind, BYTE needOptionUpdate)
    : CFeature_System(manager, container, keyword, modelKind, needOptionUpdate) {}

CFeature_OSType::~CFeature_OSType() = default;

HRESULT CFeature_OSType::DoGetValue(const DEVMODEW* /*devmode*/, DWORD /*devmodeSize*/, const char** option) {
  if (!option) return E_INVALIDARG;
  *option = nullptr;
  int kind = GetWindowsVersionKind();
  if (kind < 1 || kind > 5) return E_FAIL;
  *option = kOSTypeOptions[kind - 1];
  return S_OK;
}

HRESULT CFeature_OSType::GetAllOptions(const char* const** options, DWORD* count) {
  return ConstantList(kOSTypeOptions, options, count);
}

// ---- CFeature_CPUType -----------------------------------------------------------

CFeature_CPUType::CFeature_CPUType(IDeviceModelMgr* manager, CDeviceModelContainer* container, const char* keyword,
                                   int modelKind, BYTE needOptionUpdate)
    : CFeature_System(manager, container, keyword, modelKind, needOptionUpdate) {}

CFeature_CPUType::~CFeature_CPUType() = default;

// The native architecture, so that a 32-bit process on 64-bit Windows
// reports "AMD64"; GetSystemInfo where the native query is missing.
HRESULT CFeature_CPUType::DoGetValue(const DEVMODEW* /*devmode*/, DWORD /*devmodeSize*/, const char** option) {
  if (!option) return E_INVALIDARG;
  *option = nullptr;
  HMODULE kernel = LoadLibraryW(u"Kernel32.dll");
  if (!kernel) return E_FAIL;
  using Proc = void(WINAPI*)(LPSYSTEM_INFO);
  auto native = reinterpret_cast<Proc>(GetProcAddress(kernel, "GetNativeSystemInfo"));
  SYSTEM_INFO info{};
  if (native) native(&info);
  else GetSystemInfo(&info);
  FreeLibrary(kernel);
  switch (info.wProcessorArchitecture) {
    case PROCESSOR_ARCHITECTURE_INTEL:
      *option = kCPUTypeOptions[0];
      return S_OK;
    case PROCESSOR_ARCHITECTURE_AMD64:
      *option = kCPUTypeOptions[1];
      return S_OK;
    default:
      return E_FAIL;
  }
}

HRESULT CFeature_CPUType::GetAllOptions(const char* const** options, DWORD* count) {
  return ConstantList(kCPUTypeOptions, options, count);
}

// ---- CFeature_PluginType --------------------------------------------------------

CFeature_PluginType::CFeature_PluginType(IDeviceModelMgr* manager, CDeviceModelContainer* container,
                                         const char* keyword, int modelKind, BYTE needOptionUpdate)
    : CFeature_System(manager, container, keyword, modelKind, needOptionUpdate) {}

CFeature_PluginType::~CFeature_PluginType() = default;

HRESULT CFeature_PluginType::GetOptionList(const char* const** options, DWORD* count) {
  return ConstantList(kPluginTypeOptions, options, count);
}

HRESULT CFeature_PluginType::DoGetValue(const DEVMODEW* /*devmode*/, DWORD /*devmodeSize*/, const char** option) {
  if (!option) return E_INVALIDARG;
  *option = container_ && container_->IsUnidrvCore() ? kPluginTypeOptions[1] : kPluginTypeOptions[0];
  return S_OK;
}

// ---- CFeature_GpdPpd ------------------------------------------------------------

CFeature_GpdPpd::CFeature_GpdPpd(IDeviceModelMgr* manager, CDeviceModelContainer* container, const char* keyword,
                                 int modelKind, BYTE needOptionUpdate)
    : CFeature(manager, container, keyword, modelKind, needOptionUpdate) {}

CFeature_GpdPpd::~CFeature_GpdPpd() = default;

int CFeature_GpdPpd::IsPrinterProperty() {
  const char* group = nullptr;
  if (GetAttributeText("OpenGroupType", &group) == S_OK && group && std::strcmp(group, "InstallableOptions") == 0)
    return 2;
  return 1;
}

BYTE CFeature_GpdPpd::GetInputType() { return kInputTypeComboBox; }

}  // namespace Kzpf
