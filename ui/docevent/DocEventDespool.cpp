// How the job data reach a renderer that renders the job later, from the
// print system's 32-bit application bridge: in the job-information file
// both plug-ins name after the job, or, where that file cannot be used
// (a shared network printer whose spooler renders on the server), by a
// small helper job on the same printer that the spooler despools first and
// whose renderer writes the file itself.
#include <cstring>
#include <string>
#include <vector>

#include "DMLiteAccess.h"
#include "DocEvent.h"
#include "DriverInfo.h"
#include "DxdSingleton.h"
#include "FeatureState.h"
#include "JobInfoFile.h"
#include "PrinterData.h"
#include "PrivateDevmode.h"
#include "PrivateEscapes.h"
#include "SystemEnv.h"
#include "win/wbemcli.h"

namespace Kzpf {

namespace {

// COM released when the holder goes.
template <class T>
struct ComHeld {
  T* p = nullptr;
  ~ComHeld() {
    if (p != nullptr) p->Release();
  }
};

// What an escape on the helper DC answered: at least 1 is taken.
bool EscapeTaken(HDC dc, DWORD code, const void* in, size_t bytes) {
  return ExtEscape(dc, static_cast<int>(code), static_cast<int>(bytes), static_cast<LPCSTR>(in), 0, nullptr) >= 1;
}

bool JobInfoFileNameOf(HANDLE printer, DWORD jobId, std::u16string* name) {
  JobInfoHolder job(printer, jobId, 1);
  if (!job.Query() || job.Info1() == nullptr) return false;
  *name = JobInfoFileName(*job.Info1());
  return true;
}

// The copy's helper-job mark (DocEventCreateJobType 1): 0, or the failure.
HRESULT MarkHelperJobDevmode(HANDLE printer, std::vector<BYTE>* copy, int hostKind) {
  auto* devmode = reinterpret_cast<DEVMODEW*>(copy->data());
  void* block = LocatePrivateDevmodeBlock(devmode, static_cast<DWORD>(copy->size()),
                                          hostKind == kDocEventHostPscript ? 1 : 0);
  if (block == nullptr) return E_FAIL;
  CDeviceDescription_PlugIn_bin* description = CDXDSingleton::GetInstance()->GetDeviceDescription(printer);
  if (description == nullptr) return E_FAIL;
  CDMLiteAccess access(printer, description, devmode, block, nullptr);
  if (!access.Load(false)) return E_FAIL;
  const HRESULT hr = access.SetIntValue("DocEventCreateJobType", 1);
  return hr == S_OK ? S_OK : E_FAIL;
}

// The helper job begun on its own DC and page; null when any step fails.
HDC StartHelperJob(HANDLE printer, const DEVMODEW* devmode, int hostKind) {
  if (devmode == nullptr) return nullptr;
  const auto* bytes = reinterpret_cast<const BYTE*>(devmode);
  std::vector<BYTE> copy(bytes, bytes + devmode->dmSize + devmode->dmDriverExtra);
  if (MarkHelperJobDevmode(printer, &copy, hostKind) != S_OK) return nullptr;
  PrinterInfoBuffer info(printer, 4);
  if (!info.Load() || info.Info4() == nullptr || info.Info4()->pPrinterName == nullptr) return nullptr;
  const std::u16string name = info.Info4()->pPrinterName;
  HDC dc = CreateDCW(u"WINSPOOL", name.c_str(), nullptr, reinterpret_cast<const DEVMODEW*>(copy.data()));
  if (dc == nullptr) return nullptr;
  DOCINFOW doc{sizeof(DOCINFOW), name.c_str(), nullptr, u"emf", 0};
  const int job = StartDocW(dc, &doc);
  if (job < 1 || StartPage(dc) < 1) {
    DeleteDC(dc);
    return nullptr;
  }
  // The spooler takes the helper job before the application's, whose file
  // its renderer writes.
  JobInfoHolder record(printer, static_cast<DWORD>(job), 1);
  if (record.Query() && record.Info1() != nullptr) {
    JOB_INFO_1W changed = *record.Info1();
    changed.Priority = MAX_PRIORITY;
    changed.Position = 0;  // JOB_POSITION_UNSPECIFIED
    SetJobW(printer, static_cast<DWORD>(job), 1, reinterpret_cast<LPBYTE>(&changed), 0);
  }
  return dc;
}

HRESULT SendRenderDataByHelperJob(HANDLE printer, int hostKind, DWORD jobId, const DEVMODEW* devmode, uint32_t size,
                                  const BYTE* blob) {
  if (blob == nullptr || size == 0) return E_FAIL;
  HDC dc = StartHelperJob(printer, devmode, hostKind);
  if (dc == nullptr) return E_FAIL;
  HRESULT hr = E_FAIL;
  std::u16string name;
  if (JobInfoFileNameOf(printer, jobId, &name) &&
      EscapeTaken(dc, kDpeJobInfoFile, name.c_str(), (name.size() + 1) * sizeof(char16_t)) &&
      EscapeTaken(dc, kDpeRenderData, blob, size))
    hr = S_OK;
  // A helper job whose escapes failed still ends.
  const bool ended = EndPage(dc) >= 1;
  const bool done = EndDoc(dc) >= 1;
  const bool deleted = DeleteDC(dc) != FALSE;
  return ended && done && deleted ? hr : E_FAIL;
}

}  // namespace

HRESULT QueryServerFeature(DWORD id, bool* present) {
  if (present == nullptr) return E_POINTER;
  *present = false;
  const HRESULT init = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  // A thread already in the other apartment kind still asks; only a
  // successful initialisation is ended here.
  if (FAILED(init) && init != RPC_E_CHANGED_MODE) return init;
  HRESULT hr;
  {
    ComHeld<IWbemLocator> locator;
    ComHeld<IWbemServices> services;
    ComHeld<IEnumWbemClassObject> found;
    hr = CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                          reinterpret_cast<void**>(&locator.p));
    BSTR space = SysAllocString(u"ROOT\\CIMV2");
    std::u16string text = u"SELECT * FROM Win32_ServerFeature WHERE ID=";
    for (char digit : std::to_string(id)) text.push_back(static_cast<char16_t>(digit));
    BSTR language = SysAllocString(u"WQL");
    BSTR query = SysAllocString(text.c_str());
    if (SUCCEEDED(hr)) hr = locator.p->ConnectServer(space, nullptr, nullptr, nullptr, 0, nullptr, nullptr, &services.p);
    if (SUCCEEDED(hr))
      hr = services.p->ExecQuery(language, query, WBEM_FLAG_FORWARD_ONLY | WBEM_FLAG_RETURN_IMMEDIATELY, nullptr,
                                 &found.p);
    if (SUCCEEDED(hr)) {
      IWbemClassObject* object = nullptr;
      ULONG returned = 0;
      if (found.p->Next(static_cast<LONG>(WBEM_INFINITE), 1, &object, &returned) == S_OK && returned == 1) {
        *present = true;
        object->Release();
      }
      hr = S_OK;
    }
    SysFreeString(space);
    SysFreeString(language);
    SysFreeString(query);
  }
  if (SUCCEEDED(init)) CoUninitialize();
  return hr;
}

bool CDocEvent::IsEmfDespoolCase() {
  if (emfDespoolCase_ == 0) emfDespoolCase_ = IsSplwow64Process() ? 2 : 1;
  return emfDespoolCase_ == 2;
}

bool CDocEvent::CanUseJobInfoFile() {
  if (printState_ != PrintState::kRenderedLater) return true;
  // A local printer's jobs are rendered on this machine, where the file is.
  PrinterInfoBuffer info(printer_, 5);
  if (info.Load() && info.Info5() != nullptr &&
      ((info.Info5()->Attributes & PRINTER_ATTRIBUTE_SHARED) == 0 ||
       (info.Info5()->Attributes & PRINTER_ATTRIBUTE_NETWORK) == 0))
    return true;
  if (!IsVistaOrLater()) return false;
  DWORD setting = 0;
  if (GetPrinterDataDword(printer_, u"PrinterDriverData", u"EMFDespoolingSetting", &setting) && setting != 0)
    return false;
  // A print server (server feature 130) renders the shared printer's jobs
  // itself, away from this machine's temporary folder.
  bool server = false;
  if (QueryServerFeature(130, &server) != S_OK) {
    OutputDebugStringA("WMI interface called failed.");
    return false;
  }
  return !server;
}

bool CDocEvent::WriteJobInfoFile(uint32_t size, const BYTE* blob) {
  std::u16string name, folder;
  if (blob == nullptr || !JobInfoFileNameOf(printer_, jobId_, &name) || !GetTempFolderForUser(&folder)) return false;
  const std::u16string path = folder + name;
  HANDLE file = CreateJobInfoFile(path);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const bool whole = WriteFile(file, blob, size, &written, nullptr) && written == size;
  CloseHandle(file);
  // A part of the data is no job data: the helper job carries them instead.
  if (!whole) DeleteFileW(path.c_str());
  return whole;
}

bool CDocEvent::DeliverRenderData(uint32_t size, const BYTE* blob) {
  if (IsEmfDespoolCase() && printState_ == PrintState::kRenderedLater) {
    if (CanUseJobInfoFile() && WriteJobInfoFile(size, blob)) return true;
    return SUCCEEDED(SendRenderDataByHelperJob(printer_, hostKind_, jobId_, Devmode(), size, blob));
  }
  return Escape(kDpeRenderData, blob, size) >= 1;
}

}  // namespace Kzpf
