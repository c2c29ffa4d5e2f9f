/*
 * Watches how many local printers use a model's drivers, makes Windows look again for matching
 * plug-and-play devices, and talks PJL to USB printers. CPrinterWatcher takes a baseline in Start,
 * compares against it on a polling thread and hands the net change over through TakeChange; the
 * lock guards that sum. Its ScanNodes is separate from the polling and works from the texts given
 * to SetDeviceTexts. CUsbDeviceList fills its records with one of two listing calls, moves through
 * them with First and Next, and sends a command to the current record or to a given path.
 */
#include "PnpDevices.h"

#include <cstring>

#include "OsInfo.h"
#include "Settings.h"
#include "qvplat/text.h"
#include "win/cfgmgr32.h"
#include "win/devio.h"
#include "win/mmsystem.h"

namespace qvdisc {
namespace {

constexpr size_t kRecordText = 260;

// The names of every local printer's driver.
std::vector<std::string> LocalPrinterDrivers() {
  std::vector<std::string> drivers;
  DWORD needed = 0, count = 0;
  EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &needed, &count);
  if (needed == 0) return drivers;
  std::vector<BYTE> buffer(needed);
  if (!EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 2, buffer.data(), needed, &needed, &count)) return drivers;
  const auto* list = reinterpret_cast<const PRINTER_INFO_2A*>(buffer.data());
  for (DWORD i = 0; i < count; ++i) drivers.emplace_back(list[i].pDriverName ? list[i].pDriverName : "");
  return drivers;
}

// A device's registry property as ANSI text: its size first, then the text;
// empty when it has none or it does not fit a record's field.
std::string DeviceProperty(HDEVINFO set, SP_DEVINFO_DATA* device, DWORD property, bool* present = nullptr) {
  DWORD type = 0, size = 0;
  SetupDiGetDeviceRegistryPropertyW(set, device, property, &type, nullptr, 0, &size);
  if (present) *present = size != 0;
  if (size == 0) return {};
  // The two extra zero bytes guarantee a terminated UTF-16 text even if the stored property has no
  // terminator of its own.
  std::vector<BYTE> buffer(size + 2, 0);
  if (!SetupDiGetDeviceRegistryPropertyW(set, device, property, &type, buffer.data(), size, &size)) return {};
  std::string text = qvplat::ToAnsi(reinterpret_cast<const char16_t*>(buffer.data()));
  return text.size() < kRecordText ? text : std::string();
}

std::string InstanceId(HDEVINFO set, SP_DEVINFO_DATA* device) {
  char id[kRecordText] = {};
  DWORD needed = 0;
  // An id too long for the buffer makes the call fail, and the empty result makes ScanNodes pass
  // over the node.
  if (!SetupDiGetDeviceInstanceIdA(set, device, id, sizeof id, &needed)) return {};
  return id;
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace

std::vector<std::string> ModelDriverNames(const std::string& modelIni) {
  std::vector<std::string> names;
  char keys[260] = {};
  GetPrivateProfileStringA("Setting", "Printer", "", keys, sizeof keys, modelIni.c_str());
  std::vector<std::string> models;
  std::string list = keys;
  for (size_t from = 0;;) {
    const size_t comma = list.find(',', from);
    const std::string key = list.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
    // An empty entry ends the list, so "A,,B" yields only A, and a trailing comma does no harm.
    if (key.empty()) break;
    char model[260] = {};
    GetPrivateProfileStringA("Setting", key.c_str(), "", model, sizeof model, modelIni.c_str());
    // A key without its model makes no drivers at all.
    if (model[0] == '\0') return {};
    models.emplace_back(model);
    if (comma == std::string::npos) break;
    from = comma + 1;
  }
  for (const std::string& model : models) {
    char driver[260] = {};
    GetPrivateProfileStringA(model.c_str(), "PCL", "", driver, sizeof driver, modelIni.c_str());
    // A model without a PCL driver is left out, so the result can be shorter than the list of
    // models.
    if (driver[0]) names.emplace_back(driver);
  }
  return names;
}

// ---- CPrinterWatcher --------------------------------------------------------------------

CPrinterWatcher::~CPrinterWatcher() {
  // The thread uses this object's members and must have ended before they are destroyed.
  Stop();
  if (devices_ != INVALID_HANDLE_VALUE) SetupDiDestroyDeviceInfoList(devices_);
}

// The result runs parallel to drivers_: with drivers_ holding A and B and local printers using A,
// B and A, it is {2, 1}. Callers rely on equal indexes.
std::vector<int> CPrinterWatcher::CountNow() const {
  const std::vector<std::string> drivers = LocalPrinterDrivers();
  std::vector<int> counts;
  for (const DriverCount& d : drivers_) {
    int n = 0;
    for (const std::string& name : drivers) n += name == d.name ? 1 : 0;
    counts.push_back(n);
  }
  return counts;
}

bool CPrinterWatcher::Start(const std::string& modelIni) {
  // The old thread has to be gone before drivers_ is rebuilt, because CountNow reads that vector
  // without taking the lock.
  Stop();
  drivers_.clear();
  for (const std::string& name : ModelDriverNames(modelIni)) drivers_.push_back({name, 0});
  const std::vector<int> counts = CountNow();
  // Printers already installed become the baseline, so only later additions and removals are
  // reported.
  for (size_t i = 0; i < drivers_.size(); ++i) drivers_[i].count = counts[i];
  {
    std::lock_guard guard(lock_);
    change_ = 0;
  }
  // The event resets itself after releasing one wait, which is enough because the polling thread
  // is the only one waiting on it.
  if (!wake_) wake_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (!wake_) return false;
  running_ = true;
  try {
    // std::thread reports a failed start by an exception, which is turned into false here with
    // running_ set back.
    poll_ = std::thread([this] { Poll(); });
  } catch (...) {
    running_ = false;
    return false;
  }
  // The system's foreground lock time-out is left as the user has it: the
  // pages come to the front by their own activation.
  return true;
}

void CPrinterWatcher::Poll() {
  while (running_) {
    // Only a full time-out leads to a count. A signal from Stop goes back to the loop condition,
    // which then sees running_ cleared.
    if (WaitForSingleObject(wake_, Paced(2000)) != WAIT_TIMEOUT) continue;
    // Counting happens before the lock is taken, so TakeChange does not have to wait for the
    // printer enumeration.
    const std::vector<int> counts = CountNow();
    std::lock_guard guard(lock_);
    for (size_t i = 0; i < drivers_.size() && i < counts.size(); ++i) {
      if (counts[i] == drivers_[i].count) continue;
      // The sum is a net figure: going from 1 printer to 3 adds 2, and dropping to 2 then takes 1
      // away, leaving 1. An addition and a removal between two calls of TakeChange cancel out.
      change_ += counts[i] - drivers_[i].count;
      drivers_[i].count = counts[i];
    }
  }
}

int CPrinterWatcher::TakeChange() {
  std::lock_guard guard(lock_);
  const int change = change_;
  change_ = 0;
  return change;
}

void CPrinterWatcher::Stop() {
  if (!poll_.joinable()) return;
  // The flag is cleared before the event is set. The other way round, the thread could use up the
  // signal while running_ is still true and wait out another period. The handle is closed only
  // after the join, since the thread waits on it.
  running_ = false;
  SetEvent(wake_);
  poll_.join();
  CloseHandle(wake_);
  wake_ = nullptr;
}

// These texts are substrings looked for in device instance ids. They have to be set before
// ScanNodes, which otherwise selects only its fixed ids.
void CPrinterWatcher::SetDeviceTexts(const std::string& pnpKey, const std::string& pnpName,
                                     const std::string& printerVidPid, const std::string& scannerVidPid) {
  pnpKey_ = pnpKey;
  pnpName_ = pnpName;
  printerVidPid_ = printerVidPid;
  scannerVidPid_ = scannerVidPid;
}

void CPrinterWatcher::BuildDeviceList() {
  if (devices_ != INVALID_HANDLE_VALUE) SetupDiDestroyDeviceInfoList(devices_);
  // The entries of nodes_ belong to the device set just destroyed and would be useless with the
  // new one, so both are replaced together.
  nodes_.clear();
  devices_ = SetupDiGetClassDevsW(nullptr, nullptr, nullptr, DIGCF_ALLCLASSES | DIGCF_PRESENT);
  if (devices_ == INVALID_HANDLE_VALUE) return;
  for (DWORD i = 0;; ++i) {
    SP_DEVINFO_DATA node{};
    node.cbSize = sizeof node;
    if (!SetupDiEnumDeviceInfo(devices_, i, &node)) break;
    ULONG status = 0, problem = 0;
    // Nodes whose status cannot be read are not kept.
    if (CM_Get_DevNode_Status(&status, &problem, node.DevInst, 0) == CR_SUCCESS) nodes_.push_back(node);
  }
}

void CPrinterWatcher::RemoveClasslessNodes(const std::string& text) {
  // An empty text is part of every id: it would take every node with it.
  if (text.empty()) return;
  for (SP_DEVINFO_DATA& node : nodes_) {
    if (!Contains(InstanceId(devices_, &node), text)) continue;
    bool hasClass = false;
    // Only the presence of the class matters here; the returned text is ignored.
    DeviceProperty(devices_, &node, SPDRP_CLASS, &hasClass);
    if (hasClass) continue;
    // The CD-audio device is opened and closed first, as the system's own
    // clean-up of such nodes does.
    MCI_OPEN_PARMSA open{};
    // With MCI_OPEN_TYPE_ID this pointer field carries a numeric device type, hence the cast
    // instead of a string.
    open.lpstrDeviceType = reinterpret_cast<LPCSTR>(static_cast<uintptr_t>(MCI_DEVTYPE_CD_AUDIO));
    open.lpstrElementName = "M:";
    if (mciSendCommandA(0, MCI_OPEN, MCI_OPEN_TYPE | MCI_OPEN_TYPE_ID, reinterpret_cast<DWORD_PTR>(&open)) == 0)
      mciSendCommandA(open.wDeviceID, MCI_CLOSE, MCI_WAIT, 0);
    // The removed node stays in nodes_, so the list has to be built again before it is used
    // further.
    SetupDiRemoveDevice(devices_, &node);
  }
}

void CPrinterWatcher::ScanNodes() {
  const int code = GetOsCodeNodes();
  // OsCodeNodesOf gives 12 for NT 4 and also for 5.x above 5.2; on those and on code 1 nothing is
  // scanned.
  if (code == 1 || code == 12) return;
  BuildDeviceList();
  // By the node codes these are 5.0 (13, 14) and 6.1 or later (109 to 112). Other systems go
  // straight to the re-enumeration without removing anything.
  if (code == 13 || code == 14 || (code >= 109 && code <= 112)) {
    RemoveClasslessNodes(pnpName_);
    RemoveClasslessNodes(scannerVidPid_);
    BuildDeviceList();
  }
  for (SP_DEVINFO_DATA& node : nodes_) {
    const std::string id = InstanceId(devices_, &node);
    if (id.empty()) continue;
    // The two ROOT ids are compared whole and without regard to case, while the other texts may
    // stand anywhere in the id but must match in case.
    bool wanted = qvplat::EqualNoCase(std::string_view(id), "ROOT\\PARALLELCLASS\\0000") ||
                  qvplat::EqualNoCase(std::string_view(id), "ROOT\\SYSTEM\\0000") || Contains(id, "PNP0400") ||
                  Contains(id, "PNP0401");
    // Empty device texts would select every node of the machine.
    for (const std::string* text : {&pnpName_, &pnpKey_, &printerVidPid_})
      if (!text->empty() && Contains(id, *text)) wanted = true;
    if (!wanted) continue;
    CM_Reenumerate_DevNode(node.DevInst, CM_REENUMERATE_NORMAL);
    // The second request asks for installation to be retried on devices that were not completely
    // installed, which the normal one does not do.
    CM_Reenumerate_DevNode(node.DevInst, CM_REENUMERATE_RETRY_INSTALLATION);
  }
}

// ---- CUsbDeviceList ---------------------------------------------------------------------

CUsbDeviceList::~CUsbDeviceList() { Release(); }

void CUsbDeviceList::Release() {
  if (set_ != INVALID_HANDLE_VALUE) SetupDiDestroyDeviceInfoList(set_);
  // Resetting the handle makes a repeated Release harmless, as when a listing call is followed by
  // the destructor.
  set_ = INVALID_HANDLE_VALUE;
}

bool CUsbDeviceList::ListUsbPrinters() {
  Release();
  records_.clear();
  position_ = 0;
  set_ = SetupDiGetClassDevsW(&GUID_DEVINTERFACE_USBPRINT, nullptr, nullptr, DIGCF_DEVICEINTERFACE | DIGCF_PRESENT);
  if (set_ == INVALID_HANDLE_VALUE) return false;
  for (DWORD i = 0;; ++i) {
    SP_DEVICE_INTERFACE_DATA item{};
    item.cbSize = sizeof item;
    if (!SetupDiEnumDeviceInterfaces(set_, nullptr, &GUID_DEVINTERFACE_USBPRINT, i, &item)) break;
    DWORD size = 0;
    // The first call only asks for the size, because the device path at the end of the structure
    // varies in length.
    SetupDiGetDeviceInterfaceDetailW(set_, &item, nullptr, 0, &size, nullptr);
    if (size == 0) continue;
    std::vector<BYTE> buffer(size);
    auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(buffer.data());
    // cbSize is the size of the fixed structure, not of the buffer; SetupAPI rejects the call
    // otherwise.
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    if (!SetupDiGetDeviceInterfaceDetailW(set_, &item, detail, size, &size, &device)) continue;
    if (DeviceProperty(set_, &device, SPDRP_SERVICE) != "usbprint") continue;
    UsbDeviceRecord r;
    r.text = DeviceProperty(set_, &device, SPDRP_LOCATION_INFORMATION);
    const std::string path = qvplat::ToAnsi(detail->DevicePath);
    // A path that is too long leaves the field empty, and Exchange then returns false for that
    // record.
    if (path.size() < kRecordText) r.path = path;
    HKEY key = SetupDiOpenDeviceInterfaceRegKey(set_, &item, 0, KEY_READ);
    // This function signals failure with INVALID_HANDLE_VALUE, not with a null key.
    if (key != reinterpret_cast<HKEY>(INVALID_HANDLE_VALUE)) {
      DWORD value = 0, bytes = sizeof value, type = 0;
      if (RegQueryValueExW(key, u"Port Number", nullptr, &type, reinterpret_cast<BYTE*>(&value), &bytes) ==
              ERROR_SUCCESS &&
          type == REG_DWORD)
        r.portNumber = value;
      RegCloseKey(key);
    }
    records_.push_back(std::move(r));
  }
  // True means that the device set could be opened; the list may still be empty.
  return true;
}

bool CUsbDeviceList::ListPrinterDevices() {
  Release();
  records_.clear();
  position_ = 0;
  set_ = SetupDiGetClassDevsW(&GUID_DEVCLASS_PRINTER, nullptr, nullptr, DIGCF_PRESENT);
  if (set_ == INVALID_HANDLE_VALUE) return false;
  for (DWORD i = 0;; ++i) {
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    if (!SetupDiEnumDeviceInfo(set_, i, &device)) break;
    // Only the description is filled in, so Exchange needs an explicit path after this listing.
    records_.push_back({DeviceProperty(set_, &device, SPDRP_DEVICEDESC), {}, 0});
  }
  return true;
}

bool CUsbDeviceList::First(std::string* text) {
  position_ = 0;
  if (records_.empty()) return false;
  *text = records_[0].text;
  return true;
}

bool CUsbDeviceList::Next(std::string* text) {
  // At the end the position stays on the last record. With two records, First selects 0, Next
  // selects 1, and a further Next returns false with 1 still current for Exchange.
  if (position_ + 1 >= records_.size()) return false;
  *text = records_[++position_].text;
  return true;
}

bool CUsbDeviceList::Exchange(const char* path, const std::string& command) {
  // A path that is given but empty does not fall back to the current record; the call returns
  // false.
  std::string device = path ? path : position_ < records_.size() ? records_[position_].path : std::string();
  if (device.empty()) return false;
  HANDLE h = CreateFileW(qvplat::FromAnsi(device).c_str(), GENERIC_READ | GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  job_.SetCommand(command);
  const std::string& job = job_.BuildJob();
  DWORD written = 0;
  bool answered = false;
  if (WriteFile(h, job.data(), static_cast<DWORD>(job.size()), &written, nullptr)) {
    // The job is written once and the reply is read up to three times. Each attempt starts with an
    // empty buffer, so an answer that does not begin with this command is dropped.
    for (int attempt = 0; attempt < 3 && !answered; ++attempt) {
      std::string reply;
      bool read = false;
      char block[1024];
      DWORD n = 0;
      // The limit is tested before a block is read, so the text can exceed it by up to 1023 bytes;
      // SetReply cuts the excess.
      while (reply.size() < kMaxPjlReply && ReadFile(h, block, sizeof block, &n, nullptr) && n > 0) {
        read = true;
        reply.append(block, n);
        if (std::memchr(block, '\f', n)) break;
      }
      job_.SetReply(reply);
      if (read && job_.IsEchoed()) {
        job_.CutBody();
        answered = true;
      } else {
        PacedSleep(1000);
      }
    }
  }
  CloseHandle(h);
  return answered;
}

}  // namespace qvdisc
