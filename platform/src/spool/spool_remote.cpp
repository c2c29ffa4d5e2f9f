// The spooler of another computer: the W calls given a server name
// ("\\pc") of another computer, or a printer handle opened there, are
// carried out by that computer's agent (net/agent_client.h) as its own
// spooler's calls; the agent's side is at the end. Records cross the wire
// by their shapes (internal/spool_shapes.h): the fixed part's 32-bit words
// besides its pointers, then each text, list or DEVMODE the pointers reach.
#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "internal/kobject.h"
#include "internal/spool.h"
#include "internal/spool_remote.h"
#include "internal/spool_shapes.h"
#include "net/agent_client.h"
#include "net/agent_server.h"
#include "net/remote.h"
#include "qvplat/machine.h"
#include "qvplat/text.h"
#include "win/devmode.h"
#include "win/security.h"
#include "win/winsvc.h"

namespace qvplat::spool {
namespace {

// The spooler's operations within the wire's range for them.
enum class SpoolOp : uint16_t {
  kEnum = 40,             // {u32 what, u32 flags, opt text environment, u32 level} -> {u32 n, n x record}
  kDriverDirectory = 41,  // {text server, opt text environment, u32 level} -> {text folder}
  kAddMonitor = 42,       // {u32 level, record} -> {}
  kAddDriver = 43,        // {u32 level, u32 copy flags, record} -> {}
  kAddPrinter = 44,       // {u32 level, record} -> {u64 printer}
  kSetPrinter = 45,       // {u64 printer, u32 level, u32 command, u32 has record, [record]} -> {}
  kGetPrinter = 46,       // {u64 printer, u32 level} -> {record}
  kClosePrinter = 47,     // {u64 printer} -> {}
  kOpenPrinter = 48,      // {text printer, u32 access} -> {u64 printer}
  kDeletePrinter = 49,    // {u64 printer} -> {}
  kStartDoc = 50,         // {u64 printer, text document, opt text datatype} -> {u32 job}
  kWriteDoc = 51,         // {u64 printer, bytes} -> {u32 written}
  kEndDoc = 52,           // {u64 printer} -> {}
  kGetDriver = 53,        // {u64 printer, opt text environment, u32 level} -> {record}
};
static_assert(static_cast<uint16_t>(SpoolOp::kGetDriver) <= static_cast<uint16_t>(net::Op::kSpoolLast));

net::Op Wire(SpoolOp op) { return static_cast<net::Op>(static_cast<uint16_t>(op)); }

enum What : uint32_t { kPrinters = kRemotePrinters, kDrivers = kRemoteDrivers, kPorts = kRemotePorts, kMonitors = kRemoteMonitors };

Shape ShapeOf(uint32_t what, DWORD level) {
  switch (what) {
    case kPrinters: return PrinterShape(level);
    case kDrivers: return DriverShape(level);
    case kPorts: return PortShape(level);
    case kMonitors: return MonitorShape(level);
    default: return {};
  }
}

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

// ---- Records on the wire ---------------------------------------------------------------------
// A record apart: its fixed bytes (pointers zero) and each pointer's bytes.
struct WireRecord {
  std::vector<BYTE> fixed;
  std::vector<std::optional<std::vector<BYTE>>> parts;  // in the shape's order of pointers
};

bool InPointer(const Shape& shape, size_t offset) {
  for (const Pointer& p : shape.pointers)
    if (offset >= p.offset && offset < p.offset + sizeof(void*)) return true;
  for (size_t o : shape.opaque)
    if (offset >= o && offset < o + sizeof(void*)) return true;
  return false;
}

size_t DevmodeBytes(const BYTE* devmode) {
  WORD size = 0, extra = 0;
  std::memcpy(&size, devmode + offsetof(DEVMODEW, dmSize), 2);
  std::memcpy(&extra, devmode + offsetof(DEVMODEW, dmDriverExtra), 2);
  return size_t{size} + extra;
}

WireRecord FromRecord(const Shape& shape, const BYTE* record) {
  WireRecord w;
  w.fixed.assign(record, record + shape.size);
  for (const Pointer& p : shape.pointers) SetPointerAt(w.fixed.data(), p.offset, nullptr);
  for (size_t o : shape.opaque) SetPointerAt(w.fixed.data(), o, nullptr);
  for (const Pointer& p : shape.pointers) {
    const BYTE* at = PointerAt<const BYTE>(record, p.offset);
    if (!at) {
      w.parts.emplace_back();
      continue;
    }
    const auto* text = reinterpret_cast<const char16_t*>(at);
    const size_t bytes = p.kind == Kind::Text        ? (std::char_traits<char16_t>::length(text) + 1) * 2
                         : p.kind == Kind::MultiText ? MultiLength(text) * 2
                                                     : DevmodeBytes(at);
    w.parts.emplace_back(std::vector<BYTE>(at, at + bytes));
  }
  return w;
}

void Put(net::Writer& out, const Shape& shape, const WireRecord& w) {
  for (size_t off = 0; off + 4 <= shape.size; off += 4) {
    if (InPointer(shape, off)) continue;
    uint32_t word;
    std::memcpy(&word, w.fixed.data() + off, 4);
    out.U32(word);
  }
  for (const auto& part : w.parts) {
    out.U32(part ? 1 : 0);
    if (part) out.Bytes(part->data(), part->size());
  }
}

// A part as its pointer's kind must be: zero-terminated UTF-16, or a
// DEVMODE whose own sizes tell its length.
bool SoundPart(Kind kind, const std::vector<BYTE>& b) {
  if (kind == Kind::DevMode)
    return b.size() >= offsetof(DEVMODEW, dmFields) + sizeof(DWORD) && DevmodeBytes(b.data()) == b.size();
  if (b.size() < 2 || b.size() % 2 || b[b.size() - 1] || b[b.size() - 2]) return false;
  return kind == Kind::Text || b.size() == 2 || (b.size() >= 4 && !b[b.size() - 3] && !b[b.size() - 4]);
}

bool Get(net::Reader& in, const Shape& shape, WireRecord* w) {
  w->fixed.assign(shape.size, 0);
  w->parts.clear();
  for (size_t off = 0; off + 4 <= shape.size; off += 4) {
    if (InPointer(shape, off)) continue;
    const uint32_t word = in.U32();
    std::memcpy(w->fixed.data() + off, &word, 4);
  }
  for (const Pointer& p : shape.pointers) {
    if (!in.U32()) {
      w->parts.emplace_back();
      continue;
    }
    std::vector<uint8_t> bytes = in.Bytes();
    if (!in.Ok() || !SoundPart(p.kind, bytes)) return false;
    w->parts.emplace_back(std::move(bytes));
  }
  return in.Ok();
}

// The records laid out by the size protocol.
BOOL Pack(const Shape& shape, const std::vector<WireRecord>& records, LPBYTE out, DWORD cbBuf, LPDWORD pcbNeeded) {
  return PackRecords(shape.size * records.size(), out, cbBuf, pcbNeeded, [&](Packer& packer) {
    for (size_t i = 0; i < records.size(); ++i) {
      BYTE* slot = packer.Slot<BYTE>(i * shape.size);
      std::memcpy(slot, records[i].fixed.data(), shape.size);
      for (size_t k = 0; k < shape.pointers.size(); ++k) {
        const auto& part = records[i].parts[k];
        const size_t align = shape.pointers[k].kind == Kind::DevMode ? 8 : 2;
        SetPointerAt(slot, shape.pointers[k].offset, part ? packer.Block(part->data(), part->size(), align) : nullptr);
      }
    }
  });
}

// One record in a block of its own, for a call that takes a record.
std::vector<BYTE> Unpacked(const Shape& shape, const WireRecord& record) {
  std::vector<WireRecord> one{record};
  DWORD needed = 0;
  Pack(shape, one, nullptr, 0, &needed);
  std::vector<BYTE> block(needed);
  Pack(shape, one, block.data(), needed, &needed);
  return block;
}

void SetText(const Shape& shape, WireRecord* w, size_t offset, const std::u16string& text) {
  for (size_t k = 0; k < shape.pointers.size(); ++k)
    if (shape.pointers[k].offset == offset) {
      const auto* bytes = reinterpret_cast<const BYTE*>(text.c_str());
      w->parts[k] = std::vector<BYTE>(bytes, bytes + (text.size() + 1) * 2);
    }
}

std::u16string TextOf(const Shape& shape, const WireRecord& w, size_t offset) {
  for (size_t k = 0; k < shape.pointers.size(); ++k)
    if (shape.pointers[k].offset == offset && w.parts[k])
      return std::u16string(reinterpret_cast<const char16_t*>(w.parts[k]->data()));
  return {};
}

// ---- The client ------------------------------------------------------------------------------
// A spooler call that could not reach the computer fails as its RPC does.
DWORD Error(const net::AgentAnswer& a) { return a.reached ? a.status : RPC_S_SERVER_UNAVAILABLE; }

// A printer opened on another computer: its server and the agent's number for it.
class RemotePrinter : public KernelObject {
 public:
  RemotePrinter(std::u16string server, uint64_t id) : server(std::move(server)), id(id) {}
  ~RemotePrinter() override {
    net::CallAgent(server, Wire(SpoolOp::kClosePrinter), net::Writer().U64(id));
  }
  const std::u16string server;
  const uint64_t id;
};

std::shared_ptr<RemotePrinter> RemotePrinterOf(HANDLE h) {
  const DWORD kept = GetLastError();
  auto printer = std::dynamic_pointer_cast<RemotePrinter>(ResolveHandle(h));
  SetLastError(kept);
  return printer;
}

// A record the caller hands over, on the wire; false (ERROR_INVALID_PARAMETER
// set) without one.
bool PutGiven(net::Writer& out, const Shape& shape, LPBYTE record) {
  if (!record || !shape.size) {
    SetLastError(record ? ERROR_INVALID_LEVEL : ERROR_INVALID_PARAMETER);
    return false;
  }
  Put(out, shape, FromRecord(shape, record));
  return true;
}

}  // namespace

bool IsRemoteServer(const char16_t* name) {
  return name && name[0] == u'\\' && name[1] == u'\\' && net::IsOtherComputer(name);
}

bool IsRemotePrinter(HANDLE printer) { return RemotePrinterOf(printer) != nullptr; }

BOOL RemoteEnum(uint32_t what, const char16_t* server, DWORD flags, const char16_t* environment, DWORD level,
                LPBYTE out, DWORD cbBuf, LPDWORD pcbNeeded, LPDWORD pcReturned) {
  if (!pcReturned) return Fail(ERROR_INVALID_PARAMETER);
  *pcReturned = 0;
  if (!CheckBufferArgs(out, cbBuf, pcbNeeded)) return FALSE;
  const Shape shape = ShapeOf(what, level);
  if (!shape.size) return Fail(ERROR_INVALID_LEVEL);
  net::AgentAnswer a =
      net::CallAgent(server, Wire(SpoolOp::kEnum), net::Writer().U32(what).U32(flags).OptText(environment).U32(level));
  if (a.status) return Fail(Error(a));
  const uint32_t n = a.fields.U32();
  if (n > 65536) return Fail(ERROR_INVALID_DATA);
  std::vector<WireRecord> records(n);
  for (auto& r : records)
    if (!Get(a.fields, shape, &r)) return Fail(ERROR_INVALID_DATA);
  if (!Pack(shape, records, out, cbBuf, pcbNeeded)) return FALSE;
  *pcReturned = n;
  return TRUE;
}

BOOL RemoteDriverDirectory(const char16_t* server, const char16_t* environment, DWORD level, LPBYTE out, DWORD cbBuf,
                           LPDWORD pcbNeeded) {
  if (!CheckBufferArgs(out, cbBuf, pcbNeeded)) return FALSE;
  net::AgentAnswer a = net::CallAgent(server, Wire(SpoolOp::kDriverDirectory),
                                      net::Writer().Text(net::ServerKey(server)).OptText(environment).U32(level));
  if (a.status) return Fail(Error(a));
  const std::u16string folder = a.fields.Text();
  if (!a.fields.Ok()) return Fail(ERROR_INVALID_DATA);
  return PackRecords(0, out, cbBuf, pcbNeeded, [&](Packer& p) { p.String(folder); });
}

BOOL RemoteAddMonitor(const char16_t* server, DWORD level, LPBYTE info) {
  net::Writer w;
  w.U32(level);
  if (!PutGiven(w, MonitorShape(level), info)) return FALSE;
  net::AgentAnswer a = net::CallAgent(server, Wire(SpoolOp::kAddMonitor), w);
  return a.status ? Fail(Error(a)) : TRUE;
}

BOOL RemoteAddDriver(const char16_t* server, DWORD level, LPBYTE info, DWORD copyFlags) {
  net::Writer w;
  w.U32(level).U32(copyFlags);
  if (!PutGiven(w, DriverShape(level), info)) return FALSE;
  net::AgentAnswer a = net::CallAgent(server, Wire(SpoolOp::kAddDriver), w);
  return a.status ? Fail(Error(a)) : TRUE;
}

HANDLE RemoteAddPrinter(const char16_t* server, DWORD level, LPBYTE info) {
  net::Writer w;
  w.U32(level);
  if (!PutGiven(w, PrinterShape(level), info)) return nullptr;
  net::AgentAnswer a = net::CallAgent(server, Wire(SpoolOp::kAddPrinter), w);
  if (a.status) {
    SetLastError(Error(a));
    return nullptr;
  }
  const uint64_t id = a.fields.U64();
  return RegisterHandle(std::make_shared<RemotePrinter>(net::ServerKey(server), id));
}

BOOL RemoteSetPrinter(HANDLE printer, DWORD level, LPBYTE info, DWORD command) {
  auto p = RemotePrinterOf(printer);
  if (!p) return Fail(ERROR_INVALID_HANDLE);
  net::Writer w;
  w.U64(p->id).U32(level).U32(command).U32(info && level ? 1 : 0);
  if (info && level && !PutGiven(w, PrinterShape(level), info)) return FALSE;
  net::AgentAnswer a = net::CallAgent(p->server, Wire(SpoolOp::kSetPrinter), w);
  return a.status ? Fail(Error(a)) : TRUE;
}

BOOL RemoteGetPrinter(HANDLE printer, DWORD level, LPBYTE out, DWORD cbBuf, LPDWORD pcbNeeded) {
  auto p = RemotePrinterOf(printer);
  if (!p) return Fail(ERROR_INVALID_HANDLE);
  if (!CheckBufferArgs(out, cbBuf, pcbNeeded)) return FALSE;
  const Shape shape = PrinterShape(level);
  if (!shape.size) return Fail(ERROR_INVALID_LEVEL);
  net::AgentAnswer a = net::CallAgent(p->server, Wire(SpoolOp::kGetPrinter), net::Writer().U64(p->id).U32(level));
  if (a.status) return Fail(Error(a));
  std::vector<WireRecord> one(1);
  if (!Get(a.fields, shape, &one[0])) return Fail(ERROR_INVALID_DATA);
  return Pack(shape, one, out, cbBuf, pcbNeeded);
}

BOOL RemoteGetDriver(HANDLE printer, const char16_t* environment, DWORD level, LPBYTE out, DWORD cbBuf,
                     LPDWORD pcbNeeded) {
  auto p = RemotePrinterOf(printer);
  if (!p) return Fail(ERROR_INVALID_HANDLE);
  if (!CheckBufferArgs(out, cbBuf, pcbNeeded)) return FALSE;
  const Shape shape = DriverShape(level);
  if (!shape.size) return Fail(ERROR_INVALID_LEVEL);
  net::AgentAnswer a = net::CallAgent(p->server, Wire(SpoolOp::kGetDriver),
                                      net::Writer().U64(p->id).OptText(environment).U32(level));
  if (a.status) return Fail(Error(a));
  std::vector<WireRecord> one(1);
  if (!Get(a.fields, shape, &one[0])) return Fail(ERROR_INVALID_DATA);
  return Pack(shape, one, out, cbBuf, pcbNeeded);
}

HANDLE RemoteOpenPrinter(const char16_t* server, const char16_t* printer, ACCESS_MASK access) {
  net::AgentAnswer a = net::CallAgent(server, Wire(SpoolOp::kOpenPrinter), net::Writer().Text(printer).U32(access));
  if (a.status) {
    SetLastError(Error(a));
    return nullptr;
  }
  const uint64_t id = a.fields.U64();
  if (!a.fields.Ok()) {
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  return RegisterHandle(std::make_shared<RemotePrinter>(net::ServerKey(server), id));
}

BOOL RemoteDeletePrinter(HANDLE printer) {
  auto p = RemotePrinterOf(printer);
  if (!p) return Fail(ERROR_INVALID_HANDLE);
  net::AgentAnswer a = net::CallAgent(p->server, Wire(SpoolOp::kDeletePrinter), net::Writer().U64(p->id));
  return a.status ? Fail(Error(a)) : TRUE;
}

DWORD RemoteStartDoc(HANDLE printer, DWORD level, LPBYTE info) {
  auto p = RemotePrinterOf(printer);
  if (!p) return Fail(ERROR_INVALID_HANDLE);
  if (level != 1) return Fail(ERROR_INVALID_LEVEL);
  if (!info) return Fail(ERROR_INVALID_PARAMETER);
  const auto* doc = reinterpret_cast<const DOC_INFO_1W*>(info);
  // A file the document goes to is the caller's, on this computer: the
  // other computer's spooler cannot write it.
  if (doc->pOutputFile && *doc->pOutputFile) return Fail(ERROR_INVALID_PARAMETER);
  net::AgentAnswer a = net::CallAgent(
      p->server, Wire(SpoolOp::kStartDoc),
      net::Writer().U64(p->id).Text(doc->pDocName ? doc->pDocName : u"").OptText(doc->pDatatype));
  if (a.status) return Fail(Error(a));
  const DWORD job = a.fields.U32();
  return a.fields.Ok() ? job : Fail(ERROR_INVALID_DATA);
}

BOOL RemoteWriteDoc(HANDLE printer, const void* data, DWORD size, LPDWORD written) {
  auto p = RemotePrinterOf(printer);
  if (!p) return Fail(ERROR_INVALID_HANDLE);
  if (!written || (!data && size)) return Fail(ERROR_INVALID_PARAMETER);
  *written = 0;
  // In pieces well below the wire's frame.
  constexpr DWORD kPiece = 1u << 20;
  const auto* bytes = static_cast<const uint8_t*>(data);
  for (DWORD done = 0; done < size;) {
    const DWORD n = std::min(kPiece, size - done);
    net::AgentAnswer a = net::CallAgent(p->server, Wire(SpoolOp::kWriteDoc), net::Writer().U64(p->id).Bytes(bytes + done, n));
    if (a.status) return Fail(Error(a));
    const DWORD took = a.fields.U32();
    if (!a.fields.Ok() || took != n) return Fail(ERROR_INVALID_DATA);
    done += n;
    *written = done;
  }
  return TRUE;
}

BOOL RemoteEndDoc(HANDLE printer) {
  auto p = RemotePrinterOf(printer);
  if (!p) return Fail(ERROR_INVALID_HANDLE);
  net::AgentAnswer a = net::CallAgent(p->server, Wire(SpoolOp::kEndDoc), net::Writer().U64(p->id));
  return a.status ? Fail(Error(a)) : TRUE;
}

BOOL RemoteClosePrinter(HANDLE printer) {
  if (!RemotePrinterOf(printer)) return Fail(ERROR_INVALID_HANDLE);
  UnregisterHandle(printer);
  return TRUE;
}

// ---- The agent's side ------------------------------------------------------------------------
namespace {

std::u16string OwnName() {
  WCHAR name[64] = {};
  DWORD size = 64;
  return GetComputerNameW(name, &size) ? std::u16string(name, size) : std::u16string();
}

DWORD LastError() { return GetLastError() ? GetLastError() : ERROR_GEN_FAILURE; }

// The PC's own records, named as another computer sees them: a printer
// by "\\PC\name", its server "\\PC".
DWORD ServeEnum(net::Reader& in, net::Writer& out) {
  const uint32_t what = in.U32(), flags = in.U32();
  std::optional<std::u16string> environment = in.OptText();
  const DWORD level = in.U32();
  if (!in.Ok()) return ERROR_INVALID_PARAMETER;
  const Shape shape = ShapeOf(what, level);
  if (!shape.size) return ERROR_INVALID_LEVEL;
  LPWSTR env = environment ? environment->data() : nullptr;
  DWORD count = 0;
  auto all = FetchWide(
      [&](LPBYTE b, DWORD n, LPDWORD needed, LPDWORD got) -> BOOL {
        switch (what) {
          case kPrinters: return EnumPrintersW(PRINTER_ENUM_LOCAL | (flags & PRINTER_ENUM_SHARED), nullptr, level, b, n, needed, got);
          case kDrivers: return EnumPrinterDriversW(nullptr, env, level, b, n, needed, got);
          case kPorts: return EnumPortsW(nullptr, level, b, n, needed, got);
          default: return EnumMonitorsW(nullptr, level, b, n, needed, got);
        }
      },
      &count);
  if (!all) return LastError();
  const std::u16string server = u"\\\\" + OwnName();
  out.U32(count);
  for (DWORD i = 0; i < count; ++i) {
    WireRecord r = FromRecord(shape, all->data() + i * shape.size);
    if (what == kPrinters) {
      const size_t nameAt = level == 1   ? offsetof(PRINTER_INFO_1W, pName)
                            : level == 2 ? offsetof(PRINTER_INFO_2W, pPrinterName)
                            : level == 4 ? offsetof(PRINTER_INFO_4W, pPrinterName)
                                         : offsetof(PRINTER_INFO_5W, pPrinterName);
      const std::u16string name = TextOf(shape, r, nameAt);
      if (!name.empty() && name[0] != u'\\') SetText(shape, &r, nameAt, server + u"\\" + name);
      if (level == 2) SetText(shape, &r, offsetof(PRINTER_INFO_2W, pServerName), server);
      if (level == 4) SetText(shape, &r, offsetof(PRINTER_INFO_4W, pServerName), server);
    }
    Put(out, shape, r);
  }
  return ERROR_SUCCESS;
}

// Another computer stages drivers through the PC's print$ share: the folder
// is named as that share reaches it.
DWORD ServeDriverDirectory(net::Reader& in, net::Writer& out) {
  const std::u16string asked = in.Text();
  std::optional<std::u16string> environment = in.OptText();
  const DWORD level = in.U32();
  if (!in.Ok() || asked.empty()) return ERROR_INVALID_PARAMETER;
  WCHAR folder[MAX_PATH] = {};
  DWORD needed = 0;
  if (!GetPrinterDriverDirectoryW(nullptr, environment ? environment->data() : nullptr, level,
                                  reinterpret_cast<LPBYTE>(folder), sizeof folder - 2, &needed))
    return LastError();
  const std::u16string local = folder, root = SystemDir() + u"\\spool\\drivers";
  if (local.size() <= root.size() || !EqualNoCase(local.substr(0, root.size()), root)) return ERROR_PATH_NOT_FOUND;
  out.Text(u"\\\\" + asked + u"\\print$" + local.substr(root.size()));
  return ERROR_SUCCESS;
}

DWORD ServeRecordCall(SpoolOp op, net::Reader& in, net::Writer& out, net::SessionHandles& handles) {
  const DWORD level = in.U32();
  const DWORD flags = op == SpoolOp::kAddDriver ? in.U32() : 0;
  const Shape shape = op == SpoolOp::kAddMonitor ? MonitorShape(level)
                      : op == SpoolOp::kAddDriver ? DriverShape(level)
                                                  : PrinterShape(level);
  if (!shape.size) return ERROR_INVALID_LEVEL;
  WireRecord r;
  if (!Get(in, shape, &r)) return ERROR_INVALID_PARAMETER;
  std::vector<BYTE> record = Unpacked(shape, r);
  switch (op) {
    case SpoolOp::kAddMonitor: return AddMonitorW(nullptr, level, record.data()) ? ERROR_SUCCESS : LastError();
    case SpoolOp::kAddDriver:
      return AddPrinterDriverExW(nullptr, level, record.data(), flags) ? ERROR_SUCCESS : LastError();
    default: {
      HANDLE printer = AddPrinterW(nullptr, level, record.data());
      if (!printer) return LastError();
      out.U64(handles.Keep(reinterpret_cast<uintptr_t>(printer),
                           [](uintptr_t h) { ClosePrinter(reinterpret_cast<HANDLE>(h)); }));
      return ERROR_SUCCESS;
    }
  }
}

// A printer of the PC by its own name; the access is the PC spooler's to grant.
DWORD ServeOpenPrinter(net::Reader& in, net::Writer& out, net::SessionHandles& handles) {
  std::u16string name = in.Text();
  const DWORD access = in.U32();
  if (!in.Ok() || name.empty() || name[0] == u'\\') return ERROR_INVALID_PRINTER_NAME;
  PRINTER_DEFAULTSW defaults{nullptr, nullptr, access};
  HANDLE printer = nullptr;
  if (!OpenPrinterW(name.data(), &printer, &defaults)) return LastError();
  out.U64(handles.Keep(reinterpret_cast<uintptr_t>(printer),
                       [](uintptr_t h) { ClosePrinter(reinterpret_cast<HANDLE>(h)); }));
  return ERROR_SUCCESS;
}

DWORD ServePrinterCall(SpoolOp op, net::Reader& in, net::Writer& out, net::SessionHandles& handles) {
  const uint64_t id = in.U64();
  uintptr_t value = 0;
  if (!in.Ok()) return ERROR_INVALID_PARAMETER;
  if (op == SpoolOp::kClosePrinter) return handles.Release(id) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
  if (!handles.Find(id, &value)) return ERROR_INVALID_HANDLE;
  HANDLE printer = reinterpret_cast<HANDLE>(value);
  if (op == SpoolOp::kDeletePrinter) return DeletePrinter(printer) ? ERROR_SUCCESS : LastError();
  // A document printed from another computer is spooled here and sent by
  // this PC's spooler, to the port its queue has here.
  if (op == SpoolOp::kStartDoc) {
    std::u16string document = in.Text();
    std::optional<std::u16string> datatype = in.OptText();
    if (!in.Ok()) return ERROR_INVALID_PARAMETER;
    DOC_INFO_1W doc{document.data(), nullptr, datatype ? datatype->data() : nullptr};
    const DWORD job = StartDocPrinterW(printer, 1, reinterpret_cast<LPBYTE>(&doc));
    if (!job) return LastError();
    out.U32(job);
    return ERROR_SUCCESS;
  }
  if (op == SpoolOp::kWriteDoc) {
    std::vector<uint8_t> bytes = in.Bytes();
    if (!in.Ok()) return ERROR_INVALID_PARAMETER;
    DWORD written = 0;
    if (!WritePrinter(printer, bytes.data(), static_cast<DWORD>(bytes.size()), &written)) return LastError();
    out.U32(written);
    return ERROR_SUCCESS;
  }
  if (op == SpoolOp::kEndDoc) return EndDocPrinter(printer) ? ERROR_SUCCESS : LastError();
  if (op == SpoolOp::kGetDriver) {
    std::optional<std::u16string> environment = in.OptText();
    const DWORD level = in.U32();
    if (!in.Ok()) return ERROR_INVALID_PARAMETER;
    const Shape shape = DriverShape(level);
    if (!shape.size) return ERROR_INVALID_LEVEL;
    LPWSTR env = environment ? environment->data() : nullptr;
    DWORD count = 0;
    auto record = FetchWide(
        [&](LPBYTE b, DWORD n, LPDWORD needed, LPDWORD) { return GetPrinterDriverW(printer, env, level, b, n, needed); },
        &count);
    if (!record) return LastError();
    Put(out, shape, FromRecord(shape, record->data()));
    return ERROR_SUCCESS;
  }
  const DWORD level = in.U32();
  const Shape shape = PrinterShape(level);
  if (op == SpoolOp::kGetPrinter) {
    if (!shape.size) return ERROR_INVALID_LEVEL;
    DWORD count = 0;
    auto record = FetchWide([&](LPBYTE b, DWORD n, LPDWORD needed, LPDWORD) { return GetPrinterW(printer, level, b, n, needed); },
                            &count);
    if (!record) return LastError();
    Put(out, shape, FromRecord(shape, record->data()));
    return ERROR_SUCCESS;
  }
  const DWORD command = in.U32();
  const bool hasRecord = in.U32() != 0;
  std::vector<BYTE> record;
  if (hasRecord) {
    if (!shape.size) return ERROR_INVALID_LEVEL;
    WireRecord r;
    if (!Get(in, shape, &r)) return ERROR_INVALID_PARAMETER;
    record = Unpacked(shape, r);
  }
  if (!in.Ok()) return ERROR_INVALID_PARAMETER;
  return SetPrinterW(printer, level, hasRecord ? record.data() : nullptr, command) ? ERROR_SUCCESS : LastError();
}

DWORD Serve(net::Op wire, net::Reader& in, net::Writer& out, net::SessionHandles& handles) {
  const auto op = static_cast<SpoolOp>(static_cast<uint16_t>(wire));
  switch (op) {
    case SpoolOp::kEnum: return ServeEnum(in, out);
    case SpoolOp::kDriverDirectory: return ServeDriverDirectory(in, out);
    case SpoolOp::kAddMonitor:
    case SpoolOp::kAddDriver:
    case SpoolOp::kAddPrinter: return ServeRecordCall(op, in, out, handles);
    case SpoolOp::kOpenPrinter: return ServeOpenPrinter(in, out, handles);
    case SpoolOp::kSetPrinter:
    case SpoolOp::kGetPrinter:
    case SpoolOp::kDeletePrinter:
    case SpoolOp::kStartDoc:
    case SpoolOp::kWriteDoc:
    case SpoolOp::kEndDoc:
    case SpoolOp::kGetDriver:
    case SpoolOp::kClosePrinter: return ServePrinterCall(op, in, out, handles);
  }
  return ERROR_NOT_SUPPORTED;
}

// The agent of a PC serves its spooler's operations beside the net wing's own.
const bool g_served = [] {
  net::RegisterAgentHandler(net::Op::kSpoolFirst, net::Op::kSpoolLast, Serve);
  return true;
}();

}  // namespace
}  // namespace qvplat::spool
