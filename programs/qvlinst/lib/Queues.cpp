// Ports and printer queues (CreatePrinter): the port the found printer
// needs, the queue with its share state and colour profile, and its settings
// after creation.
#include <cstring>

#include "FieldText.h"
#include "TargetPrinter.h"
#include "qvinst/Ports.h"
#include "qvinst/SystemKind.h"
#include "win/user.h"
#include "win/winspool.h"

namespace qvlinst {
namespace {

// Creates the printer queues the engine has accepted and prepares the port each one prints
// through. CreatePrinter drives the work for one accepted record: it either renames a queue that
// is already there, or makes the port and then the queue. It then notes the queue's final name and
// hands over to FinishQueue for the default printer, device options and share state. The steps
// share a local copy of the record, so a name made unique in AddQueue reaches the later ones. The
// accepted list has to be built first, because CreatePrinter refuses an index outside it.
bool In(int code, std::initializer_list<int> codes) {
  for (int c : codes)
    if (c == code) return true;
  return false;
}

// The host name wins; the IP address is used only when the host name field is empty.
std::string Address(const DiscoveredPrinterInfo& model) {
  const std::string host = Field(model.hostName, qvinst::kAddressChars);
  return host.empty() ? Field(model.ipAddress, qvinst::kAddressChars) : host;
}

// A queue opened with full access for the length of one step.
class Queue {
 public:
  // OpenPrinterA takes a writable string, hence the zero-terminated copy. A failed open leaves the
  // handle null, so users test get() before going on.
  explicit Queue(const std::string& name) {
    std::vector<char> n(name.begin(), name.end());
    n.push_back('\0');
    PRINTER_DEFAULTSA defaults{nullptr, nullptr, PRINTER_ALL_ACCESS};
    if (!OpenPrinterA(n.data(), &handle_, &defaults)) handle_ = nullptr;
  }
  ~Queue() {
    if (handle_) ClosePrinter(handle_);
  }
  // A copy would close the same handle a second time.
  Queue(const Queue&) = delete;
  Queue& operator=(const Queue&) = delete;
  HANDLE get() const { return handle_; }
  // Asks for the size first, then reads. The string pointers in the returned PRINTER_INFO_2A point
  // into this same buffer, so it must stay alive while they are used. An empty result means the
  // read failed.
  std::vector<BYTE> Info2() const {
    DWORD needed = 0;
    GetPrinterA(handle_, 2, nullptr, 0, &needed);
    std::vector<BYTE> info(needed);
    if (!needed || !GetPrinterA(handle_, 2, info.data(), needed, &needed)) info.clear();
    return info;
  }

 private:
  HANDLE handle_ = nullptr;
};

}  // namespace

// ---- Ports ----------------------------------------------------------------------------------
std::string CTargetPrinter::DpuMediaFolder() const {
  // The entry's key is the environment kind written as a number. Only the text before the first
  // comma is the folder: "mon,abc" gives "mon".
  std::string value = Ini(qvinst::kDpuMonitor, std::to_string(environmentKind_));
  if (const size_t comma = value.find(','); comma != std::string::npos) value.resize(comma);
  return MediaPath(value);
}

bool CTargetPrinter::WritePortWithSpoolerStopped(const DiscoveredPrinterInfo& model) {
  const std::string port = Field(model.portName, qvinst::kNameChars);
  // The port is written inside the callback, and the callback's result tells whether the write
  // worked.
  return qvinst::WithSpoolerStopped(Timings(), [&] {
    // NT 4 must be tested before the general TCP/IP case below, which would otherwise take it and
    // write the other type of port.
    if (model.source == qvinst::kSourceTcpIp && environmentKind_ == qvinst::kEnvNt4) {
      qvinst::LprPortSettings lpr;
      lpr.serverName = Address(model);
      return qvinst::WriteLprPort(port, lpr);
    }
    if (model.source == qvinst::kSourceTcpIp)
      return qvinst::WriteTcpIpPort(port, qvinst::LprTcpIpPort(Field(model.hostName, qvinst::kAddressChars),
                                                               Field(model.ipAddress, qvinst::kAddressChars),
                                                               qvinst::UsesDriverPackages(osCode_)));
    // Network path and parallel ports both end here as plain local ports.
    return qvinst::WriteLocalPortNt(port);
  });
}

// Picks the way to make the port from how the printer was found and which Windows family runs. An
// unknown source fails. TCP/IP and parallel ports are looked up again after the write, while a
// network path returns the result of its write directly.
bool CTargetPrinter::MakePort(const DiscoveredPrinterInfo& model) {
  const std::string port = Field(model.portName, qvinst::kNameChars);
  const bool nt = environmentKind_ == qvinst::kEnvNt4 || environmentKind_ == qvinst::kEnvX86 ||
                  environmentKind_ == qvinst::kEnvX64;
  bool made;
  switch (model.source) {
    case qvinst::kSourceTcpIp:
      // An environment that is neither 9x nor one of the three NT kinds gets no TCP/IP port here,
      // and that counts as success.
      if (environmentKind_ == qvinst::kEnv9x) made = qvinst::AddDpuPort9x(port, Address(model), 3);
      else if (nt) made = WritePortWithSpoolerStopped(model);
      else return true;
      break;
    case qvinst::kSourceNetworkPath:
      // The port name itself has to be a share path, since it is what gets written as the port.
      if (!qvinst::IsSharePath(port)) return false;
      return nt ? WritePortWithSpoolerStopped(model) : qvinst::WriteLocalPort9x(port);
    case qvinst::kSourceParallel:
      made = nt ? WritePortWithSpoolerStopped(model) : qvinst::WriteLocalPort9x(port);
      break;
    default:
      return false;
  }
  // The monitor lists the port once the spooler has read it again.
  return made && (qvinst::PortExists(port) || qvinst::PortExists(port));
}

int CTargetPrinter::CreatePrinterPort(const DiscoveredPrinterInfo& model) {
  // On 9x and NT 4 the monitor is set up even when the printer already has its port. The checks
  // run in order and stop at the first failure: media folder, monitor, monitor keys.
  if (environmentKind_ == qvinst::kEnv9x || environmentKind_ == qvinst::kEnvNt4) {
    const std::string media = DpuMediaFolder();
    if (media.empty() || !qvinst::EnsureDpuMonitor(media, environmentKind_, Timings()) ||
        !qvinst::EnsureDpuMonitorKeys())
      return kDpuFailed;
  }
  if (model.hasPort) return 0;
  return MakePort(model) ? 0 : kPortFailed;
}

// ---- Names --------------------------------------------------------------------------------
// The first of name, "name (1)" ... "name (97)" (or "name.1" ...) that is
// neither a printer's name nor its share name; a base too long for the
// suffix is cut so that the name fits `longest` characters (a printer's
// name the spooler's 220: cut to 259, a name taken near that limit made a
// name the spooler refused, and the queue failed).
bool CTargetPrinter::MakeUniqueName(std::string* name, const char* format, size_t longest) const {
  // Printer and share names go into one list, read once before the loop, so a candidate has to
  // differ from both sorts.
  std::vector<std::string> taken;
  DWORD needed = 0, count = 0;
  EnumPrintersA(PRINTER_ENUM_LOCAL | PRINTER_ENUM_NAME, nullptr, 2, nullptr, 0, &needed, &count);
  std::vector<BYTE> buffer(needed);
  if (needed && EnumPrintersA(PRINTER_ENUM_LOCAL | PRINTER_ENUM_NAME, nullptr, 2, buffer.data(), needed, &needed, &count)) {
    const auto* info = reinterpret_cast<const PRINTER_INFO_2A*>(buffer.data());
    for (DWORD i = 0; i < count; ++i) {
      if (info[i].pPrinterName) taken.emplace_back(info[i].pPrinterName);
      if (info[i].pShareName) taken.emplace_back(info[i].pShareName);
    }
  }
  auto isFree = [&](const std::string& candidate) {
    for (const std::string& t : taken)
      if (t == candidate) return false;
    return true;
  };
  // Round 0 tries the name as it is, so there are 98 candidates in all. When none is free, the
  // caller's name stays unchanged and the result is false.
  for (int n = 0; n <= 97; ++n) {
    std::string candidate = *name;
    if (n > 0) {
      char suffix[16];
      std::snprintf(suffix, sizeof suffix, format, n);
      // With a longest of 220 and the suffix " (12)", which has 5 characters, 215 characters of
      // the base are kept. A suffix as long as the limit leaves no room for the base.
      const size_t room = longest > std::strlen(suffix) ? longest - std::strlen(suffix) : 0;
      candidate = name->substr(0, std::min(name->size(), room)) + suffix;
    }
    if (isFree(candidate)) {
      *name = candidate;
      return true;
    }
  }
  return false;
}

// Looks at local queues only. No printers and a failed enumeration both give false.
bool CTargetPrinter::QueueExists(const std::string& name) const {
  DWORD needed = 0, count = 0;
  EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &needed, &count);
  if (!needed) return false;
  std::vector<BYTE> buffer(needed);
  if (!EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 2, buffer.data(), needed, &needed, &count)) return false;
  const auto* info = reinterpret_cast<const PRINTER_INFO_2A*>(buffer.data());
  for (DWORD i = 0; i < count; ++i)
    if (info[i].pPrinterName && name == info[i].pPrinterName) return true;
  return false;
}

// ---- Queues ---------------------------------------------------------------------------------
int CTargetPrinter::CreatePrinter(int index) {
  // The index counts in the accepted list, and the record's foundIndex in the list of models. Both
  // are checked before either list is read.
  if (index < 0 || static_cast<size_t>(index) >= accepted_.size()) return kQueueFailed;
  // A copy: the unique names AddQueue writes into it do not reach accepted_, which is why the
  // final name is kept apart in createdNames_.
  LogicalPrinterInfo printer = accepted_[static_cast<size_t>(index)];
  if (printer.foundIndex < 0 || static_cast<size_t>(printer.foundIndex) >= models_.size()) return kQueueFailed;
  const DiscoveredPrinterInfo model = models_[static_cast<size_t>(printer.foundIndex)];
  int result = 0;
  if (printer.existingQueue) {
    // The rename comes first because the check below opens the queue by its wanted name.
    RenameExistingPrinter(model, printer);
    if (environmentKind_ == qvinst::kEnv9x && !CanReadDefaultDevMode(Field(printer.queueName, qvinst::kNameChars)))
      result = kDevModeUnreadable;
  } else {
    // Other driver kinds skip the port step, yet AddQueue still puts the queue on the model's
    // port, so for them that port must already be there.
    if (printer.driverKind == qvinst::kDriverMain || printer.driverKind == qvinst::kDriverHostBased) {
      result = CreatePrinterPort(model);
      if (result < 0) return result;
    }
    // A negative code stays negative through the OR, so the test below still sees a failure, while
    // other codes add up as bits.
    result |= AddQueue(model, &printer);
    if (result < 0) return result;
    // Only new queues on the listed systems get these values, and a failure to write them does not
    // change the result.
    if (In(osCode_, {20, 21, 22, 111, 112, 115, 116})) WritePnPData(printer);
  }
  // The name the queue has now: the test page and the fax steps use it.
  createdNames_.resize(accepted_.size());
  createdNames_[static_cast<size_t>(index)] = Field(printer.queueName, qvinst::kNameChars);
  if (!FinishQueue(model, printer)) result |= kSettingFailed;
  return result;
}

// Makes the queue, sets its share state, then installs the colour profile. A negative code means
// no usable queue came of it; the bits collected at the end mark steps that failed on a queue that
// exists.
int CTargetPrinter::AddQueue(const DiscoveredPrinterInfo& model, LogicalPrinterInfo* printer) {
  std::string name = Field(printer->queueName, qvinst::kNameChars);
  MakeUniqueName(&name, " (%d)", kLongestPrinterName);
  // Written back to the record because the later steps open the queue by this name.
  SetField(printer->queueName, qvinst::kNameChars, name);
  std::string share = Field(printer->shareName, qvinst::kNameChars);
  if (printer->share) {
    // The share name is made unique only when the queue is to be shared; otherwise it is not used.
    MakeUniqueName(&share, ".%d", qvinst::kMaxPathChars);
    SetField(printer->shareName, qvinst::kNameChars, share);
  }
  std::string port = Field(model.portName, qvinst::kNameChars);
  if (In(osCode_, {22, 115, 116})) {
    // Windows 8 makes a port in its own time: asked now, then after each wait.
    bool there = qvinst::PortExists(port);
    // Up to 20 looks with 19 waits between them. At 3000 ms each that is 57 seconds, before Paced
    // has its say on the length.
    for (int i = 0; i < 19 && !there; ++i) {
      Sleep(Timings().pace->Paced(3000));
      there = qvinst::PortExists(port);
    }
    if (!there) return kPortLate;
  }
  std::string driver = Field(printer->driverName, qvinst::kNameChars), processor = "winprint", datatype = "RAW";
  // PRINTER_INFO_2A holds writable string pointers, so each text gets its own zero-terminated
  // buffer, which must live until AddPrinterA returns.
  std::vector<char> n(name.begin(), name.end()), p(port.begin(), port.end()), d(driver.begin(), driver.end()),
      pp(processor.begin(), processor.end()), dt(datatype.begin(), datatype.end());
  for (auto* v : {&n, &p, &d, &pp, &dt}) v->push_back('\0');
  PRINTER_INFO_2A info{};
  info.pPrinterName = n.data();
  info.pPortName = p.data();
  info.pDriverName = d.data();
  info.pPrintProcessor = pp.data();
  info.pDatatype = dt.data();
  if (environmentKind_ == qvinst::kEnvX86 || environmentKind_ == qvinst::kEnvX64) {
    info.Attributes = PRINTER_ATTRIBUTE_DO_COMPLETE_FIRST;
    // Two-way communication is asked for on every source but a network path.
    if (model.source != qvinst::kSourceNetworkPath) info.Attributes |= PRINTER_ATTRIBUTE_ENABLE_BIDI;
  }
  HANDLE queue = AddPrinterA(nullptr, 2, reinterpret_cast<LPBYTE>(&info));
  if (!queue) return kQueueFailed;
  // The share state on the new queue.
  DWORD needed = 0;
  // SetPrinterA at level 2 writes the whole structure, so the queue's current values are read back
  // first and only the share fields are changed.
  GetPrinterA(queue, 2, nullptr, 0, &needed);
  std::vector<BYTE> current(needed);
  // From here on this tells whether the share step worked, not whether the queue is shared.
  bool shared = needed && GetPrinterA(queue, 2, current.data(), needed, &needed);
  if (shared) {
    auto* p2 = reinterpret_cast<PRINTER_INFO_2A*>(current.data());
    std::vector<char> s(share.begin(), share.end());
    s.push_back('\0');
    if (printer->share) {
      p2->Attributes |= PRINTER_ATTRIBUTE_SHARED;
      p2->pShareName = s.data();
    } else {
      p2->Attributes &= ~static_cast<DWORD>(PRINTER_ATTRIBUTE_SHARED);
      p2->pShareName = nullptr;
    }
    // With a null descriptor SetPrinterA leaves the queue's security as it is.
    p2->pSecurityDescriptor = nullptr;
    shared = SetPrinterA(queue, 2, current.data(), 0) != FALSE;
  }
  ClosePrinter(queue);
  if (!shared) return kQueueFailed;

  int result = 0;
  // Windows 95 and NT 4 end here, without a colour profile.
  if (osCode_ == qvinst::kOsWin95 || osCode_ == qvinst::kOsNt4) {
    if (environmentKind_ == qvinst::kEnv9x && !CanReadDefaultDevMode(name)) result |= kDevModeUnreadable;
    return result;
  }
  const char* profileKey = printer->driverKind == qvinst::kDriverMain || printer->driverKind == qvinst::kDriverHostBased
                               ? "PrnICMName"
                               : printer->driverKind == qvinst::kDriverFax ? "FaxICMName" : nullptr;
  // Kinds without a key have no profile step. An empty entry is reported as missing, while
  // "NoICCProfile" in any case is a deliberate choice of none and counts as success.
  if (profileKey) {
    const std::string profile = Ini("ICC Profile", profileKey);
    if (profile.empty()) result |= kNoProfileEntry;
    else if (!SameText(profile, "NoICCProfile") && !InstallColorProfileForQueue(profile, name)) result |= kProfileFailed;
  }
  if (environmentKind_ == qvinst::kEnv9x && !CanReadDefaultDevMode(name)) result |= kDevModeUnreadable;
  return result;
}

// Runs for new and existing queues alike. The first step that fails ends the rest; only the result
// of UpdateDeviceOptions is left out of account.
bool CTargetPrinter::FinishQueue(const DiscoveredPrinterInfo& model, const LogicalPrinterInfo& printer) {
  const std::string name = Field(printer.queueName, qvinst::kNameChars);
  if (printer.isDefault && !SetDefaultPrinter(name)) return false;
  UpdateDeviceOptions(model, printer);
  const auto kind = printer.driverKind;
  if ((kind == qvinst::kDriverMain || kind == qvinst::kDriverFax || kind == qvinst::kDriverHostBased) &&
      (printer.colourMode == 2 || printer.colourMode == 3) && !WriteInitialDeviceData(printer))
    return false;
  if (kind != qvinst::kDriverFax && !ApplyDefaultDuplex(printer)) return false;
  // This also reaches existing queues, which never pass through AddQueue and its share step.
  if (!printer.share && In(osCode_, {14, 17, 18, 21, 22, 103, 108, 112, 115, 116}) && !UnsharePrinter(printer))
    return false;
  // A new queue got its share name in AddQueue; an existing one gets it here.
  if (printer.existingQueue && printer.share && !ReshareExistingPrinter(printer)) return false;
  return true;
}

// Gives the queue found under the model's display name the name the record wants. It returns
// nothing, so a queue that cannot be opened, read or renamed goes unreported to CreatePrinter.
void CTargetPrinter::RenameExistingPrinter(const DiscoveredPrinterInfo& model, const LogicalPrinterInfo& printer) {
  const std::string current = Field(model.displayName, qvinst::kNameChars);
  std::string wanted = Field(printer.queueName, qvinst::kNameChars);
  if (current == wanted) return;
  Queue queue(current);
  if (!queue.get()) return;
  std::vector<BYTE> info = queue.Info2();
  if (info.empty()) return;
  std::vector<char> n(wanted.begin(), wanted.end());
  n.push_back('\0');
  auto* p2 = reinterpret_cast<PRINTER_INFO_2A*>(info.data());
  p2->pPrinterName = n.data();
  p2->pSecurityDescriptor = nullptr;
  SetPrinterA(queue.get(), 2, info.data(), 0);
}

bool CTargetPrinter::SetDefaultPrinter(const std::string& name) {
  if (environmentKind_ == qvinst::kEnvX86 || environmentKind_ == qvinst::kEnvX64)
    return SetDefaultPrinterA(name.c_str()) != FALSE;
  std::string device = name;
  // NT 4 wants the driver and port after the name, and the "devices" section holds them: "QV" with
  // the value "winspool,LPT1:" becomes "QV,winspool,LPT1:".
  if (environmentKind_ == qvinst::kEnvNt4) {
    char value[MAX_PATH] = {};
    GetProfileStringA("devices", name.c_str(), "", value, sizeof value);
    device += std::string(",") + value;
  }
  if (!WriteProfileStringA("windows", "device", device.c_str())) return false;
  DWORD_PTR answer = 0;
  // Tells running programs that the default changed. The timeout and the abort flag keep a hung
  // window from holding up the installation, and the answer is not used.
  SendMessageTimeoutW(HWND_BROADCAST, WM_WININICHANGE, 0, reinterpret_cast<LPARAM>(u"windows"), SMTO_ABORTIFHUNG,
                      1000, &answer);
  return true;
}

void CTargetPrinter::WritePnPData(const LogicalPrinterInfo& printer) {
  const std::string id = Ini("Device Stage", "HardwareID"), maker = Ini("Device Stage", "Manufacturer");
  if (id.empty() && maker.empty()) return;
  // Opened by the name in the record, so this has to run after AddQueue has settled that name.
  Queue queue(Field(printer.queueName, qvinst::kNameChars));
  if (!queue.get()) return;
  for (auto [value, text] : {std::pair{"HardwareID", &id}, std::pair{"Manufacturer", &maker}}) {
    if (text->empty()) continue;
    if (SetPrinterDataExA(queue.get(), "PnPData", value, REG_SZ, reinterpret_cast<BYTE*>(const_cast<char*>(text->c_str())),
                          static_cast<DWORD>(text->size())) != ERROR_SUCCESS)
      return;
  }
}

bool CTargetPrinter::UnsharePrinter(const LogicalPrinterInfo& printer) {
  Queue queue(Field(printer.queueName, qvinst::kNameChars));
  std::vector<BYTE> info = queue.get() ? queue.Info2() : std::vector<BYTE>();
  if (info.empty()) return false;
  auto* p2 = reinterpret_cast<PRINTER_INFO_2A*>(info.data());
  // No share name means there is nothing to undo, which counts as success.
  if (!p2->pShareName || !*p2->pShareName) return true;
  p2->Attributes &= ~static_cast<DWORD>(PRINTER_ATTRIBUTE_SHARED);
  p2->pSecurityDescriptor = nullptr;
  return SetPrinterA(queue.get(), 2, info.data(), 0) != FALSE;
}

bool CTargetPrinter::ReshareExistingPrinter(const LogicalPrinterInfo& printer) {
  Queue queue(Field(printer.queueName, qvinst::kNameChars));
  std::vector<BYTE> info = queue.get() ? queue.Info2() : std::vector<BYTE>();
  if (info.empty()) return false;
  auto* p2 = reinterpret_cast<PRINTER_INFO_2A*>(info.data());
  // Only a queue that already has a share name is given the new one; any other is left alone and
  // reported as success.
  if (!p2->pShareName || !*p2->pShareName) return true;
  std::string share = Field(printer.shareName, qvinst::kNameChars);
  std::vector<char> s(share.begin(), share.end());
  s.push_back('\0');
  p2->Attributes |= PRINTER_ATTRIBUTE_SHARED;
  // The pointer refers to the local buffer, which has to outlive the SetPrinterA call.
  p2->pShareName = s.data();
  p2->pSecurityDescriptor = nullptr;
  return SetPrinterA(queue.get(), 2, info.data(), 0) != FALSE;
}

// Has the driver fill in its default settings, and so shows whether the queue's driver can be used
// at all.
bool CTargetPrinter::CanReadDefaultDevMode(const std::string& name) {
  Queue queue(name);
  if (!queue.get()) return false;
  std::vector<char> n(name.begin(), name.end());
  n.push_back('\0');
  // With no mode flags the call returns the size needed. That includes the driver's private data,
  // so the size of DEVMODEA alone would be too small.
  const LONG size = DocumentPropertiesA(nullptr, queue.get(), n.data(), nullptr, nullptr, 0);
  if (size <= 0) return false;
  std::vector<BYTE> devmode(static_cast<size_t>(size));
  return DocumentPropertiesA(nullptr, queue.get(), n.data(), reinterpret_cast<PDEVMODEA>(devmode.data()), nullptr,
                             DM_OUT_BUFFER) == IDOK;
}

}  // namespace qvlinst
