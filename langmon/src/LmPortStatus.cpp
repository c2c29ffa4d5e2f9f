// Which printers a port serves (queues of the suite's models that use this
// port and this language monitor), one binding per such queue, and the
// printer status turned into the spooler's port status (SetPort level 3).
#include <cstring>

#include "LangMon.h"
#include "StatusMonitorTree.h"

namespace qvlm {

namespace {

// Stand-by monitor name for RefreshPortPrinters, used for one model when the port's own printer is
// gone or its driver cannot be read. It is compared as a whole, so it must match the installed
// name exactly.
constexpr const char16_t* kBuiltInMonitor = u"Status Monitor Language Monitor for Quorvel Printer P7410 PCL6";

struct PortStatusRow {
  // Index of the status word, 0 to 2, that the mask is tested against. One common bit is enough
  // for the row to match.
  int word;
  uint32_t mask;
  uint32_t status;
  uint32_t severity;
};
constexpr uint32_t E = PORT_STATUS_TYPE_ERROR, W = PORT_STATUS_TYPE_WARNING, I = PORT_STATUS_TYPE_INFO;
constexpr uint32_t UI = PORT_STATUS_USER_INTERVENTION;
// The order is the priority, since the first matching row wins. With 0x10000 and 0x4000 both set
// in word 2, the paper jam is reported and the missing toner is not. Rows with zero status and
// severity let their condition hide the rows below.
constexpr PortStatusRow kRows[] = {
    {1, 0x100, 0, 0},
    {1, 0x200, 0, 0},
    {1, 0x80, UI, E},
    {2, 0x20, 0, 0},
    {0, 0x80, UI, E},
    {2, 0x8000, PORT_STATUS_DOOR_OPEN, E},
    {2, 0x2000, UI, E},
    {0, 0x8000, UI, E},
    {1, 0x80000000u, UI, E},
    {1, 0x1000000, UI, E},
    {1, 0x4, UI, E},
    {2, 0x10000, PORT_STATUS_PAPER_JAM, E},
    {2, 0x1000000, UI, E},
    {0, 0x8, UI, E},
    {1, 0x8, PORT_STATUS_PAPER_PROBLEM, E},
    {1, 0x10, UI, E},
    {2, 0x4000, PORT_STATUS_NO_TONER, W},
    {2, 0x40000, PORT_STATUS_PAPER_PROBLEM, E},
    {2, 0x80000, UI, W},
    {2, 0x100000, PORT_STATUS_OUT_OF_MEMORY, E},
    {0, 0x1000, UI, E},
    {2, 0x200000, PORT_STATUS_OUT_OF_MEMORY, E},
    {2, 0x400000, PORT_STATUS_OUT_OF_MEMORY, E},
    {0, 0x2000, UI, E},
    {2, 0x40000000, PORT_STATUS_PAPER_OUT, E},
    {2, 0x800000, PORT_STATUS_PAPER_OUT, E},
    {2, 0x4000000, PORT_STATUS_PAPER_PROBLEM, E},
    {0, 0x10, UI, E},
    {0, 0x20, UI, E},
    {0, 0x100, UI, W},
    {2, 0x8000000, UI, E},
    {2, 0x20000, PORT_STATUS_TONER_LOW, W},
    {1, 0x40000000, PORT_STATUS_OFFLINE, E},
    {2, 0x80000, UI, W},
    {1, 0x200000, UI, W},
    {0, 0x200, UI, W},
    {0, 0x4000, UI, W},
    {2, 0x1000, PORT_STATUS_OFFLINE, E},
    {2, 0x100, 0, 0},
    {2, 0x8000000, 0, 0},
    {2, 0x10000000, 0, 0},
    {2, 0x200, 0, 0},
    {2, 0x10, PORT_STATUS_WARMING_UP, I},
    {1, 0x8000, PORT_STATUS_WARMING_UP, I},
    {2, 0x8, 0, 0},
    {1, 0x4000, UI, W},
    {2, 0x2, PORT_STATUS_TONER_LOW, W},
    {1, 0x800000, UI, W},
    {1, 0x1000000, 0, W},
    {1, 0x20000, UI, W},
    {2, 0x800, UI, W},
    {2, 0x4, 0, 0},
    {2, 0x40, 0, 0},
    {2, 0x1, 0, 0},
    {1, 0x10000, 0, 0},
};

// True for names like \\server\printer: two leading backslashes and exactly one more. Such a queue
// belongs to another machine and is passed over in the search for printers on this port.
bool ConnectionName(const char16_t* name) {
  if (!name || name[0] != u'\\' || name[1] != u'\\') return false;
  size_t slashes = 0;
  for (const char16_t* p = name + 2; *p; ++p) slashes += *p == u'\\';
  return slashes == 1;
}

// The driver's monitor name of a printer; false when it cannot be read.
bool DriverMonitor(const char16_t* printerName, char16_t* out, size_t size, char16_t* port, char16_t* processor,
                   char16_t* driver) {
  // Port, processor and driver come from the printer info and the monitor name from the driver
  // info. The first three buffers must hold 260 characters and may be filled even when the result
  // is false, because the driver is read after them.
  HANDLE h = nullptr;
  if (!OpenPrinterW(const_cast<LPWSTR>(printerName), &h, nullptr)) return false;
  bool ok = false;
  DWORD needed = 0;
  GetPrinterW(h, 2, nullptr, 0, &needed);
  BYTE* info = needed ? static_cast<BYTE*>(LmAlloc(needed)) : nullptr;
  if (info && GetPrinterW(h, 2, info, needed, &needed)) {
    const auto* p2 = reinterpret_cast<const PRINTER_INFO_2W*>(info);
    auto copy = [](char16_t* to, const char16_t* from) {
      size_t i = 0;
      for (; from && from[i] && i < 259; ++i) to[i] = from[i];
      to[i] = 0;
    };
    copy(port, p2->pPortName);
    copy(processor, p2->pPrintProcessor);
    copy(driver, p2->pDriverName);
    DWORD dneeded = 0;
    GetPrinterDriverW(h, nullptr, 3, nullptr, 0, &dneeded);
    BYTE* d = dneeded ? static_cast<BYTE*>(LmAlloc(dneeded)) : nullptr;
    if (d && GetPrinterDriverW(h, nullptr, 3, d, dneeded, &dneeded)) {
      const auto* d3 = reinterpret_cast<const DRIVER_INFO_3W*>(d);
      size_t i = 0;
      for (; d3->pMonitorName && d3->pMonitorName[i] && i + 1 < size; ++i) out[i] = d3->pMonitorName[i];
      out[i] = 0;
      ok = true;
    }
    LmFree(d);
  }
  LmFree(info);
  ClosePrinter(h);
  return ok;
}

}  // namespace

// A printer belongs to the suite when its driver name equals a registered model name, with or
// without the brand in front. The model key counts only if it also has the status variables
// subkey.
bool IsSuitePrinter(const char16_t* printerName) {
  HKEY models = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, qvstatus::kPrintersKey, 0, KEY_READ, &models) != ERROR_SUCCESS) return false;
  char16_t port[260], processor[260], driver[260] = {}, monitor[260];
  bool opened = DriverMonitor(printerName, monitor, 260, port, processor, driver);
  bool suite = false;
  for (DWORD i = 0; opened && !suite; ++i) {
    char16_t name[260];
    DWORD length = 260;
    if (RegEnumKeyExW(models, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    HKEY marker = nullptr;
    char16_t path[600] = {};
    size_t at = 0;
    for (size_t k = 0; name[k] && at < 300; ++k) path[at++] = name[k];
    path[at++] = u'\\';
    for (const char16_t* s = qvstatus::kStatusVariablesKey; *s; ++s) path[at++] = *s;
    path[at] = 0;
    if (RegOpenKeyExW(models, path, 0, KEY_READ, &marker) != ERROR_SUCCESS) continue;
    RegCloseKey(marker);
    static const char16_t kBrand[] = u"Quorvel ";
    // The 16 bytes are the 8 UTF-16 characters of the brand with its space and without the NUL, so
    // the model name starts at driver + 8. The zeroed array makes the comparison valid for short
    // names too.
    bool branded = std::memcmp(driver, kBrand, 16) == 0;
    if ((branded && WideEqual(driver + 8, name)) || WideEqual(driver, name)) suite = true;
  }
  RegCloseKey(models);
  return suite;
}

void RefreshPortPrinters(PortContext* port) {
  // One refresh at a time: the bindings found are used while it runs.
  PortLock whole(port);
  DWORD needed = 0, count = 0;
  EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 5, nullptr, 0, &needed, &count);
  BYTE* list = needed ? static_cast<BYTE*>(LmAlloc(needed)) : nullptr;
  // The list can grow between the two calls. If the second one fails, the count is set to 0 and no
  // entry is read from the buffer.
  if (needed && (!list || !EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 5, list, needed, &needed, &count))) count = 0;
  const auto* printers = reinterpret_cast<const PRINTER_INFO_5W*>(list);

  char16_t wanted[260] = {};
  char16_t ownPort[260] = {}, ownProcessor[260] = {}, ownDriver[260] = {};
  bool ownFound = false;
  for (DWORD i = 0; i < count; ++i)
    if (port->printerName && WideEqual(printers[i].pPrinterName, port->printerName)) ownFound = true;
  // The monitor of the port's own printer decides which other queues belong here. If neither it
  // nor the built-in name applies, wanted stays empty and the second search below does not run.
  if (!(ownFound && DriverMonitor(port->printerName, wanted, 260, ownPort, ownProcessor, ownDriver))) {
    wanted[0] = 0;
    if (port->driverModelBits.low == kP7410Model.low && port->driverModelBits.high == kP7410Model.high)
      for (size_t i = 0; kBuiltInMonitor[i] && i < 259; ++i) wanted[i] = kBuiltInMonitor[i];
  }

  {
    PortLock guard(port);
    // Every binding starts as unseen; take marks those still valid, and the loop at the end frees
    // the rest.
    for (PrinterBinding* b = port->printerBindings; b; b = b->next) b->seen = 0;
  }
  auto take = [&](const char16_t* name, DWORD attributes) {
    PrinterBinding* b = FindBinding(port, name);
    if (!b) b = BindPrinter(name, port, true);
    if (!b) return;
    PortLock guard(port);
    // The muted flag follows the printer's bidirectional setting on each refresh, so a change in
    // the spooler also reaches bindings that already exist.
    if (attributes & PRINTER_ATTRIBUTE_ENABLE_BIDI)
      b->flags &= ~kBindingMuted;
    else
      b->flags |= kBindingMuted;
    b->seen = 1;
  };
  for (DWORD i = 0; i < count; ++i) {
    const PRINTER_INFO_5W& p = printers[i];
    bool own = port->printerName && WideEqual(p.pPrinterName, port->printerName);
    if (own) {
      // The port's own printer is taken only if it still prints to this port and has a print
      // processor. Its monitor needs no comparison, as the wanted name came from it.
      if (ownFound && WideEqualNoCase(ownPort, port->portName) && ownProcessor[0]) take(p.pPrinterName, p.Attributes);
      break;
    }
  }
  for (DWORD i = 0; i < count && wanted[0]; ++i) {
    const PRINTER_INFO_5W& p = printers[i];
    if ((port->printerName && WideEqual(p.pPrinterName, port->printerName)) || ConnectionName(p.pPrinterName)) continue;
    if (!WideEqualNoCase(p.pPortName, port->portName)) continue;
    char16_t monitor[260] = {}, printerPort[260], processor[260] = {}, driver[260] = {};
    if (!DriverMonitor(p.pPrinterName, monitor, 260, printerPort, processor, driver)) continue;
    if (processor[0] && driver[0] && WideEqual(monitor, wanted)) take(p.pPrinterName, p.Attributes);
  }
  LmFree(list);

  // The search starts from the head after each removal, because freeing a binding changes the list
  // and a saved next pointer could be stale.
  for (;;) {
    PrinterBinding* unseen = nullptr;
    {
      PortLock guard(port);
      for (PrinterBinding* b = port->printerBindings; b && !unseen; b = b->next)
        if (!b->seen) unseen = b;
    }
    if (!unseen) break;
    FreePrinterBinding(unseen, port);
  }
  PortLock guard(port);
  // If the named printer lost its binding, the port takes the name of the first one left, so later
  // lookups by name find a binding again.
  if (port->printerBindings && !FindBinding(port, port->printerName))
    SetPrinterName(port, port->printerBindings->printerName);
}

int SetSpoolerPortStatus(PortContext* port, const uint32_t words[3]) {
  uint32_t status = 0, severity = 0;
  PrinterBinding* first = port->printerBindings;
  // Without a binding whose model fits the port, the table is skipped and zero status and severity
  // are sent, which clears what the spooler showed before.
  if (first && MasksMeet(first->modelMask, port->modelBits)) {
    for (const PortStatusRow& row : kRows)
      if (row.mask & words[row.word]) {
        status = row.status;
        severity = row.severity;
        break;
      }
  }
  port->portSeverity = severity;
  PORT_INFO_3W info{status, nullptr, severity};
  return SetPortW(nullptr, port->portName, 3, reinterpret_cast<LPBYTE>(&info)) ? 1 : 0;
}

// A null status means all zero words and so clears the port state. A binding without printer or
// manager handle gives 0, while a WSD port gives 1 with nothing sent.
int UpdateBindingPortState(PortContext* port, PrinterBinding* binding, const uint32_t* given) {
  if (!binding || !binding->spoolerPrinter || !binding->managerHandle) return 0;
  if (IsKind(port, kKindWsd)) return 1;
  uint32_t w[3] = {0, 0, 0};
  if (given) std::memcpy(w, given, sizeof w);
  if (w[0] & 0x80000) return 0;
  // Without statusCodeFlag the toner bits are swapped for others that select different rows. With
  // 0x20000 alone, word 2 becomes 0x800, and the spooler gets a user intervention warning instead
  // of low toner.
  if ((w[2] & (0x2 | 0x20000)) && !port->statusCodeFlag)
    w[2] = 0x800;
  else if ((w[2] & 0x4000) && !port->statusCodeFlag)
    w[2] = 0x80000;
  if ((w[2] & 0x4000000) && port->idleCode28Flag) w[2] = 0x800000;
  HANDLE mutex = CreateMutexW(nullptr, FALSE, u"ZEDEVIR:OpenPrinterMutex");
  if (!mutex) return 0;
  int result = 0;
  // The zero wait never blocks: if another holder has the named mutex, this update is skipped and
  // the result is 0.
  DWORD got = WaitForSingleObject(mutex, 0);
  if (got == WAIT_OBJECT_0 || got == WAIT_ABANDONED) {
    result = SetSpoolerPortStatus(port, w);
    // Keeps word 2 as sent, after the swaps above, and not as the printer reported it.
    binding->portStatusBits = w[2];
    ReleaseMutex(mutex);
  }
  CloseHandle(mutex);
  return result;
}

int UpdatePortStatus(PortContext* port) {
  uint32_t w[3];
  PortLock guard(port);
  if (!ReadWords(port, w)) return 0;
  int ok = 1;
  // A binding that fails turns the result to 0 but does not stop the loop, so the remaining
  // bindings are still updated.
  for (PrinterBinding* b = port->printerBindings; b; b = b->next)
    if (!UpdateBindingPortState(port, b, w)) ok = 0;
  return ok;
}

}  // namespace qvlm
