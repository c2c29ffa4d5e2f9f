// The spooler of another computer, as Windows reaches it: the W calls given
// a server name ("\\pc") of another computer, or a printer handle opened
// there, are that computer's print spooler interface (spoolss) over its
// named pipe (net/rpc_client.h). The records go as spoolss carries them
// (internal/spool_wire.h). The PC's side, which a simulated PC's agent
// serves as its own spooler's calls, is at the end.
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
#include "internal/spool_wire.h"
#include "net/ndr.h"
#include "net/remote.h"
#include "net/rpc_client.h"
#include "net/rpc_server.h"
#include "qvplat/machine.h"
#include "qvplat/text.h"
#include "win/devmode.h"
#include "win/security.h"
#include "win/sysinfo.h"
#include "win/winsvc.h"

namespace qvplat::spool {
namespace {

namespace ndr = net::ndr;

// The operations of the spooler's interface.
enum Opnum : uint16_t {
  // These values travel as the operation number of a request, and ServeSpoolss switches on the
  // same ones. Their order and gaps belong to the interface, so a number may not be changed to
  // close a gap.
  kEnumPrinters = 0,
  kDeletePrinter = 6,
  kSetPrinter = 7,
  kGetPrinter = 8,
  kEnumPrinterDrivers = 10,
  kGetPrinterDriverDirectory = 12,
  kStartDocPrinter = 17,
  kWritePrinter = 19,
  kEndDocPrinter = 23,
  kClosePrinter = 29,
  kEnumPorts = 35,
  kEnumMonitors = 36,
  kAddMonitor = 46,
  kGetPrinterDriver2 = 53,
  kOpenPrinterEx = 69,
  kAddPrinterEx = 70,
  kAddPrinterDriverEx = 89,
};

// The client's word for an answer that arrived but did not read. The serving side reports an
// unreadable request as an RPC fault, kFaultBadStub, instead.
constexpr DWORD kBadStub = 1783;  // RPC_X_BAD_STUB_DATA
// The most a buffer call answers in one piece.
constexpr uint32_t kMostAnswerBytes = 16u << 20;

// The FALSE it returns also serves as the job number 0 in RemoteStartDoc and as false in
// PutContainer, so a check can set the error and leave in one statement.
BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

// The server field of a request. A null name is treated as an empty one. CallServer still gets the
// caller's own spelling; only the text inside the request is built here.
std::u16string ServerName(const char16_t* server) { return u"\\\\" + net::ServerKey(server ? server : u""); }

// ---- The client ------------------------------------------------------------------------------

// A printer opened on another computer: the binding and the handle it gave.
class RemotePrinter : public KernelObject {
 public:
  // A context handle has meaning only to the binding it was given on, so the two are stored
  // together and neither can be replaced later.
  RemotePrinter(std::shared_ptr<net::rpc::Binding> binding, const ndr::Handle& handle)
      : binding(std::move(binding)), handle(handle) {}
  // Tells the other computer to free its printer once the last shared_ptr is gone. Each client
  // function holds one while it works, so a handle closed meanwhile on another thread is not
  // closed there in the middle of a call. A broken binding cannot carry the request, and the
  // answer is dropped because nobody is left to hear of a failure.
  ~RemotePrinter() override {
    if (binding->Broken()) return;
    ndr::Writer w;
    w.Context(handle);
    std::vector<uint8_t> answer;
    binding->Call(kClosePrinter, w.Data(), &answer);
  }
  const std::shared_ptr<net::rpc::Binding> binding;
  const ndr::Handle handle;
};

// Null for a handle that is none or is of another kind, as the dynamic cast then fails. The last
// error is put back because IsRemotePrinter uses this as a mere question, which must not disturb
// what the thread had set.
std::shared_ptr<RemotePrinter> RemotePrinterOf(HANDLE h) {
  const DWORD kept = GetLastError();
  auto printer = std::dynamic_pointer_cast<RemotePrinter>(ResolveHandle(h));
  SetLastError(kept);
  return printer;
}

// The status that ends an answer, or kBadStub when the answer did not read.
DWORD Ending(ndr::Reader& r) {
  // Call it last, after the answer's other fields have been read: the status must be the final
  // four bytes. With eight bytes left, even a first word of 0 gives kBadStub, since the answer has
  // a different shape than expected.
  const DWORD status = r.U32();
  return r.Ok() && r.Left() == 0 ? status : kBadStub;
}

// A buffer the caller offers for a flat answer: its pointer, its bytes
// (zeros), its size.
void OfferBuffer(ndr::Writer& w, uint32_t room) {
  // With no room, a null pointer and a size of 0 are all that goes. Otherwise the request carries
  // as many zero bytes as the answer may use, and the size follows once more as a plain number.
  w.Pointer(room > 0);
  if (room) {
    const std::vector<uint8_t> zeros(room, 0);
    w.ConformantBytes(zeros.data(), room);
  }
  w.U32(room);
}

// A buffer call: asked with no room first, then with the room the answer
// needs (ERROR_INSUFFICIENT_BUFFER). `call` makes the exchange with the
// room given and reads the answer up to the buffer and its size needed,
// leaving the rest of the answer's fields in the reader.
template <class Exchange>
DWORD BufferCall(const Exchange& exchange, std::vector<uint8_t>* flat, ndr::Reader* rest) {
  // Traced for a 600-byte answer: the first exchange offers 0 and gets ERROR_INSUFFICIENT_BUFFER
  // with 600 needed, the second offers 600 and gets the data. The further attempts are for lists
  // that grow between two calls.
  uint32_t room = 0;
  for (int attempt = 0; attempt < 4; ++attempt) {
    ndr::Reader r;
    // An error here means the exchange itself failed. What the spooler thought of the request is
    // the status inside the answer, read below.
    if (DWORD e = exchange(room, &r)) return e;
    std::vector<uint8_t> buffer;
    if (r.Pointer()) buffer = r.ConformantBytes();
    const uint32_t needed = r.U32();
    // The answer's other fields and its status end it.
    ndr::Reader tail = r;
    // Read from a copy, so that r stays just behind the needed size, where the caller picks up its
    // own fields. The words are count and status for an enumeration, two version numbers and the
    // status for a driver, and the status alone for a printer.
    std::vector<uint32_t> words;
    while (tail.Ok() && tail.Left() >= 4) words.push_back(tail.U32());
    // There must be at least a status, and the tail must divide into whole words. One to three
    // bytes left over make the answer unreadable.
    if (!r.Ok() || words.empty() || tail.Left()) return kBadStub;
    const DWORD status = words.back();
    // A retry must offer more than the last one did, or the loop would repeat the same request. A
    // need above the 16 MB limit is not followed either: it falls through and the caller gets
    // ERROR_INSUFFICIENT_BUFFER, which bounds what an answer can make this side allocate.
    if (status == ERROR_INSUFFICIENT_BUFFER && needed > room && needed <= kMostAnswerBytes) {
      room = needed;
      continue;
    }
    if (status) return status;
    *flat = std::move(buffer);
    *rest = r;
    return ERROR_SUCCESS;
  }
  // Reached when the need grew on each of the four attempts.
  return ERROR_INSUFFICIENT_BUFFER;
}

// The DEVMODE container: its size and its bytes, none without one.
void PutDevmode(ndr::Writer& w, const std::optional<std::vector<BYTE>>& devmode) {
  // The size and the pointer come first and the bytes after them, where their count is written
  // again. GetDevmode on the other side compares the two numbers.
  w.U32(devmode ? static_cast<uint32_t>(devmode->size()) : 0).Pointer(devmode.has_value());
  if (devmode) w.ConformantBytes(devmode->data(), devmode->size());
}

// The client's description: this computer, this user, its Windows.
void PutClientInfo(ndr::Writer& w) {
  WCHAR computer[64] = {};
  DWORD size = 64;
  GetComputerNameW(computer, &size);
  const std::u16string machine = u"\\\\" + std::u16string(computer, size);
  const std::u16string user = CurrentUserName();
  OSVERSIONINFOW v{};
  v.dwOSVersionInfoSize = sizeof v;
  GetVersionExW(&v);
  // Level 1, the same number again as the union's arm, then a pointer to the structure. The
  // structure's own pointers stand in front of its numbers, but the two strings follow the whole
  // structure, as NDR puts off what embedded pointers refer to. SkipClientInfo reads in this same
  // order.
  w.U32(1).U32(1).Pointer(true);
  w.U32(28).Pointer(true).Pointer(true).U32(v.dwBuildNumber).U32(v.dwMajorVersion).U32(v.dwMinorVersion);
  w.U16(9);  // PROCESSOR_ARCHITECTURE_AMD64
  w.String(machine).String(user);
}

// Finishes both calls that open a printer. The handle comes before the status in the answer, so it
// is read first even if the status then refuses. On a refusal no RemotePrinter is made, and so no
// close is sent for a handle that was not given.
HANDLE NewPrinter(std::shared_ptr<net::rpc::Binding> binding, ndr::Reader& r) {
  const ndr::Handle h = r.Context();
  if (const DWORD status = Ending(r)) {
    SetLastError(status);
    return nullptr;
  }
  return RegisterHandle(std::make_shared<RemotePrinter>(std::move(binding), h));
}

// For calls on an open printer, which must use the binding its handle came from. The return value
// tells only whether the exchange worked; the spooler's own status is still unread in r.
DWORD CallOn(const RemotePrinter& p, uint16_t opnum, const ndr::Writer& w, ndr::Reader* r) {
  std::vector<uint8_t> bytes;
  if (DWORD e = p.binding->Call(opnum, w.Data(), &bytes)) return e;
  *r = ndr::Reader(std::move(bytes));
  return ERROR_SUCCESS;
}

// For calls that name a server and need no open printer. The opening calls pass `used` to get the
// binding back, because the handle in their answer lives on it.
DWORD CallServer(const char16_t* server, uint16_t opnum, const ndr::Writer& w, ndr::Reader* r,
                 std::shared_ptr<net::rpc::Binding>* used = nullptr) {
  std::vector<uint8_t> bytes;
  if (DWORD e = net::rpc::CallOnce(server, net::rpc::Spoolss(), false, opnum, w.Data(), &bytes, used)) return e;
  *r = ndr::Reader(std::move(bytes));
  return ERROR_SUCCESS;
}

// A record the caller hands in, in its container: its level, the pointer
// to it and the structure. False (ERROR_INVALID_LEVEL or _PARAMETER set)
// when there is none to send.
bool PutContainer(ndr::Writer& w, Record what, DWORD level, LPBYTE info, WireRecord* record) {
  // The level goes out twice, as the container's level and as the union's arm, and GetContainer
  // refuses a pair that differs. The record is handed back to the caller because a printer's
  // DEVMODE travels in a container of its own, behind this one.
  if (!info) return Fail(ERROR_INVALID_PARAMETER);
  if (!HasRpcLayout(what, level)) return Fail(ERROR_INVALID_LEVEL);
  *record = FromRecord(ShapeOf(what, level), info);
  w.U32(level).U32(level).Pointer(true);
  PutRpcRecord(w, what, level, *record);
  return true;
}

}  // namespace

// The tests run in this order so that a null name or a one-letter name is not read past its end. A
// name without the two leading backslashes does not count as another computer's here, whatever it
// says.
bool IsRemoteServer(const char16_t* name) {
  return name && name[0] == u'\\' && name[1] == u'\\' && net::IsOtherComputer(name);
}

bool IsRemotePrinter(HANDLE printer) { return RemotePrinterOf(printer) != nullptr; }

// The caller's cbBuf is not what the server is offered. BufferCall fetches the whole flat answer
// at its own size, the records are decoded from it, and PackWireRecords then lays them out for the
// caller and settles the size reported in pcbNeeded.
BOOL RemoteEnum(uint32_t what, const char16_t* server, DWORD flags, const char16_t* environment, DWORD level,
                LPBYTE out, DWORD cbBuf, LPDWORD pcbNeeded, LPDWORD pcReturned) {
  if (!pcReturned) return Fail(ERROR_INVALID_PARAMETER);
  *pcReturned = 0;
  if (!CheckBufferArgs(out, cbBuf, pcbNeeded)) return FALSE;
  const Record kind = static_cast<Record>(what);
  if (!HasFlatLayout(kind, level)) return Fail(ERROR_INVALID_LEVEL);
  const std::u16string name = ServerName(server);
  std::vector<uint8_t> flat;
  ndr::Reader rest;
  const DWORD e = BufferCall(
      [&](uint32_t room, ndr::Reader* r) {
        ndr::Writer w;
        uint16_t opnum = kEnumPrinters;
        // The flags go out for printers only and the environment for drivers only. ServeSpoolss
        // reads the same fields under the same conditions.
        switch (kind) {
          case Record::kPrinter: w.U32(flags).UniqueString(name.c_str()).U32(level); break;
          case Record::kDriver:
            opnum = kEnumPrinterDrivers;
            w.UniqueString(name.c_str()).UniqueString(environment).U32(level);
            break;
          case Record::kPort:
          case Record::kMonitor:
            opnum = kind == Record::kPort ? kEnumPorts : kEnumMonitors;
            w.UniqueString(name.c_str()).U32(level);
            break;
        }
        OfferBuffer(w, room);
        return CallServer(server, opnum, w, r);
      },
      &flat, &rest);
  if (e) return Fail(e);
  // The reader stands just behind the needed size, so its next word is the count. FromFlat needs
  // it because the flat bytes are passed without a count of their own.
  const uint32_t count = rest.U32();
  std::vector<WireRecord> records;
  if (!FromFlat(kind, level, flat, count, &records)) return Fail(ERROR_INVALID_DATA);
  // The count is set only after this succeeds. With too small a buffer the caller sees FALSE and a
  // count of 0.
  if (!PackWireRecords(ShapeOf(kind, level), records, out, cbBuf, pcbNeeded)) return FALSE;
  *pcReturned = count;
  return TRUE;
}

BOOL RemoteDriverDirectory(const char16_t* server, const char16_t* environment, DWORD level, LPBYTE out, DWORD cbBuf,
                           LPDWORD pcbNeeded) {
  // This answer's buffer holds one text rather than records, and only the status follows it. That
  // is why the level goes to the server unchecked and `rest` is not used.
  if (!CheckBufferArgs(out, cbBuf, pcbNeeded)) return FALSE;
  const std::u16string name = ServerName(server);
  std::vector<uint8_t> flat;
  ndr::Reader rest;
  const DWORD e = BufferCall(
      [&](uint32_t room, ndr::Reader* r) {
        ndr::Writer w;
        w.UniqueString(name.c_str()).UniqueString(environment).U32(level);
        OfferBuffer(w, room);
        return CallServer(server, kGetPrinterDriverDirectory, w, r);
      },
      &flat, &rest);
  if (e) return Fail(e);
  std::u16string folder;
  // Joins byte pairs with the low byte first: 0x43 0x00 becomes 'C'. Comparing i + 1 with the size
  // skips an odd last byte and also holds for an empty buffer, where size() - 1 would wrap round.
  // A null character ends the text early.
  for (size_t i = 0; i + 1 < flat.size(); i += 2) {
    const char16_t c = static_cast<char16_t>(flat[i] | flat[i + 1] << 8);
    if (!c) break;
    folder += c;
  }
  return PackRecords(0, out, cbBuf, pcbNeeded, [&](Packer& p) { p.String(folder); });
}

// No buffer is offered here, so one exchange does it, and the answer is a status alone.
BOOL RemoteAddMonitor(const char16_t* server, DWORD level, LPBYTE info) {
  ndr::Writer w;
  const std::u16string name = ServerName(server);
  w.UniqueString(name.c_str());
  WireRecord record;
  if (!PutContainer(w, Record::kMonitor, level, info, &record)) return FALSE;
  ndr::Reader r;
  if (DWORD e = CallServer(server, kAddMonitor, w, &r)) return Fail(e);
  const DWORD status = Ending(r);
  return status ? Fail(status) : TRUE;
}

BOOL RemoteAddDriver(const char16_t* server, DWORD level, LPBYTE info, DWORD copyFlags) {
  ndr::Writer w;
  const std::u16string name = ServerName(server);
  w.UniqueString(name.c_str());
  WireRecord record;
  if (!PutContainer(w, Record::kDriver, level, info, &record)) return FALSE;
  // The flags belong behind the whole container, strings included; the serving side reads them
  // only once it has read the record.
  w.U32(copyFlags);
  ndr::Reader r;
  if (DWORD e = CallServer(server, kAddPrinterDriverEx, w, &r)) return Fail(e);
  const DWORD status = Ending(r);
  return status ? Fail(status) : TRUE;
}

HANDLE RemoteAddPrinter(const char16_t* server, DWORD level, LPBYTE info) {
  ndr::Writer w;
  const std::u16string name = ServerName(server);
  w.UniqueString(name.c_str());
  WireRecord record;
  if (!PutContainer(w, Record::kPrinter, level, info, &record)) return nullptr;
  // The DEVMODE is taken from the record and sent in its own container. The serving side puts it
  // back into the record before it calls AddPrinterW. A record without one sends size 0 and a null
  // pointer.
  auto* devmode = DevmodePart(Record::kPrinter, level, &record);
  PutDevmode(w, devmode ? *devmode : std::nullopt);
  w.U32(0).Pointer(false);  // no security descriptor: the spooler's default
  PutClientInfo(w);
  ndr::Reader r;
  // Kept past the call: NewPrinter stores it beside the handle, and later calls on the printer go
  // through it.
  std::shared_ptr<net::rpc::Binding> binding;
  if (DWORD e = CallServer(server, kAddPrinterEx, w, &r, &binding)) {
    SetLastError(e);
    return nullptr;
  }
  return NewPrinter(binding, r);
}

BOOL RemoteSetPrinter(HANDLE printer, DWORD level, LPBYTE info, DWORD command) {
  auto p = RemotePrinterOf(printer);
  if (!p) return Fail(ERROR_INVALID_HANDLE);
  ndr::Writer w;
  w.Context(p->handle);
  WireRecord record;
  std::optional<std::vector<BYTE>> devmode;
  // Level 0 is a bare command, so the container goes empty and a record passed along is ignored.
  // Other levels need a record, except 9: level 8 with null ends as ERROR_INVALID_PARAMETER, while
  // level 9 with null goes on to the next branch.
  if (level == 0 || (!info && level != 9)) {
    if (level != 0 && !info) return Fail(ERROR_INVALID_PARAMETER);
    w.U32(0).U32(0).Pointer(false);
  } else if (!info) {  // level 9 without a record: the user's own default removed
    w.U32(9).U32(9).Pointer(true).U32(0);
  } else {
    if (!PutContainer(w, Record::kPrinter, level, info, &record)) return FALSE;
    if (auto* part = DevmodePart(Record::kPrinter, level, &record)) devmode = *part;
  }
  // The order after the record is fixed: the DEVMODE, an empty security descriptor, then the
  // command. The first two are sent even when empty, or the other side would take the command for
  // one of their sizes.
  PutDevmode(w, devmode);
  w.U32(0).Pointer(false);
  w.U32(command);
  ndr::Reader r;
  if (DWORD e = CallOn(*p, kSetPrinter, w, &r)) return Fail(e);
  const DWORD status = Ending(r);
  return status ? Fail(status) : TRUE;
}

// Works as RemoteEnum does, but on one record. This answer has no count field, so FromFlat is told
// 1.
BOOL RemoteGetPrinter(HANDLE printer, DWORD level, LPBYTE out, DWORD cbBuf, LPDWORD pcbNeeded) {
  auto p = RemotePrinterOf(printer);
  if (!p) return Fail(ERROR_INVALID_HANDLE);
  if (!CheckBufferArgs(out, cbBuf, pcbNeeded)) return FALSE;
  if (!HasFlatLayout(Record::kPrinter, level)) return Fail(ERROR_INVALID_LEVEL);
  std::vector<uint8_t> flat;
  ndr::Reader rest;
  const DWORD e = BufferCall(
      [&](uint32_t room, ndr::Reader* r) {
        ndr::Writer w;
        w.Context(p->handle).U32(level);
        OfferBuffer(w, room);
        return CallOn(*p, kGetPrinter, w, r);
      },
      &flat, &rest);
  if (e) return Fail(e);
  std::vector<WireRecord> one;
  if (!FromFlat(Record::kPrinter, level, flat, 1, &one)) return Fail(ERROR_INVALID_DATA);
  return PackWireRecords(ShapeOf(Record::kPrinter, level), one, out, cbBuf, pcbNeeded);
}

// The two version numbers follow the buffer in the request, and two more come back before the
// status. BufferCall reads past those, and this function does not use them.
BOOL RemoteGetDriver(HANDLE printer, const char16_t* environment, DWORD level, LPBYTE out, DWORD cbBuf,
                     LPDWORD pcbNeeded) {
  auto p = RemotePrinterOf(printer);
  if (!p) return Fail(ERROR_INVALID_HANDLE);
  if (!CheckBufferArgs(out, cbBuf, pcbNeeded)) return FALSE;
  if (!HasFlatLayout(Record::kDriver, level)) return Fail(ERROR_INVALID_LEVEL);
  std::vector<uint8_t> flat;
  ndr::Reader rest;
  const DWORD e = BufferCall(
      [&](uint32_t room, ndr::Reader* r) {
        ndr::Writer w;
        w.Context(p->handle).UniqueString(environment).U32(level);
        OfferBuffer(w, room);
        w.U32(3).U32(0);  // a client of driver version 3
        return CallOn(*p, kGetPrinterDriver2, w, r);
      },
      &flat, &rest);
  if (e) return Fail(e);
  std::vector<WireRecord> one;
  if (!FromFlat(Record::kDriver, level, flat, 1, &one)) return Fail(ERROR_INVALID_DATA);
  return PackWireRecords(ShapeOf(Record::kDriver, level), one, out, cbBuf, pcbNeeded);
}

HANDLE RemoteOpenPrinter(const char16_t* server, const char16_t* printer, ACCESS_MASK access) {
  ndr::Writer w;
  // The full name, such as \\pc\Office. LocalPrinterName on the other side cuts it back to Office.
  // No data type and no DEVMODE are sent, so the printer opens with its own defaults.
  const std::u16string name = ServerName(server) + u"\\" + printer;
  w.UniqueString(name.c_str()).UniqueString(nullptr);
  PutDevmode(w, std::nullopt);
  w.U32(access);
  PutClientInfo(w);
  ndr::Reader r;
  std::shared_ptr<net::rpc::Binding> binding;
  if (DWORD e = CallServer(server, kOpenPrinterEx, w, &r, &binding)) {
    SetLastError(e);
    return nullptr;
  }
  return NewPrinter(binding, r);
}

// The handle stays registered after this, whether the deletion worked or not; the caller still has
// to close it.
BOOL RemoteDeletePrinter(HANDLE printer) {
  auto p = RemotePrinterOf(printer);
  if (!p) return Fail(ERROR_INVALID_HANDLE);
  ndr::Writer w;
  w.Context(p->handle);
  ndr::Reader r;
  if (DWORD e = CallOn(*p, kDeletePrinter, w, &r)) return Fail(e);
  const DWORD status = Ending(r);
  return status ? Fail(status) : TRUE;
}

// Returns the job number the other spooler gave, or 0 with the last error set.
DWORD RemoteStartDoc(HANDLE printer, DWORD level, LPBYTE info) {
  auto p = RemotePrinterOf(printer);
  if (!p) return Fail(ERROR_INVALID_HANDLE);
  if (level != 1) return Fail(ERROR_INVALID_LEVEL);
  if (!info) return Fail(ERROR_INVALID_PARAMETER);
  const auto* doc = reinterpret_cast<const DOC_INFO_1W*>(info);
  // A file the document goes to is the caller's, on this computer: the
  // other computer's spooler cannot write it.
  if (doc->pOutputFile && *doc->pOutputFile) return Fail(ERROR_INVALID_PARAMETER);
  ndr::Writer w;
  w.Context(p->handle).U32(1).U32(1).Pointer(true);
  // The pointers stand for the document name, the output file and the data type, in that order,
  // and the strings follow in the same order. The name goes out even when the caller gave none, as
  // an empty string; the output file is null.
  w.Pointer(true).Pointer(false).Pointer(doc->pDatatype != nullptr);
  w.String(doc->pDocName ? doc->pDocName : u"");
  if (doc->pDatatype) w.String(doc->pDatatype);
  ndr::Reader r;
  if (DWORD e = CallOn(*p, kStartDocPrinter, w, &r)) return Fail(e);
  const DWORD job = r.U32();
  const DWORD status = Ending(r);
  return status ? Fail(status) : job;
}

// Data goes in pieces of at most 256 KB: 600 KB makes two full pieces and one of 88 KB. A size of
// 0 sends nothing and succeeds. After a failure `*written` still tells how much the other computer
// had accepted in full pieces.
BOOL RemoteWriteDoc(HANDLE printer, const void* data, DWORD size, LPDWORD written) {
  auto p = RemotePrinterOf(printer);
  if (!p) return Fail(ERROR_INVALID_HANDLE);
  if (!written || (!data && size)) return Fail(ERROR_INVALID_PARAMETER);
  *written = 0;
  constexpr DWORD kPiece = 256u << 10;
  const auto* bytes = static_cast<const uint8_t*>(data);
  for (DWORD done = 0; done < size;) {
    const DWORD n = std::min(kPiece, size - done);
    ndr::Writer w;
    w.Context(p->handle).ConformantBytes(bytes + done, n).U32(n);
    ndr::Reader r;
    if (DWORD e = CallOn(*p, kWritePrinter, w, &r)) return Fail(e);
    const DWORD took = r.U32();
    if (const DWORD status = Ending(r)) return Fail(status);
    // A piece taken only in part counts as a failure. None of it is added to `*written`, so that
    // number stays on a piece's boundary until the end.
    if (took != n) return Fail(ERROR_INVALID_DATA);
    done += n;
    *written = done;
  }
  return TRUE;
}

BOOL RemoteEndDoc(HANDLE printer) {
  auto p = RemotePrinterOf(printer);
  if (!p) return Fail(ERROR_INVALID_HANDLE);
  ndr::Writer w;
  w.Context(p->handle);
  ndr::Reader r;
  if (DWORD e = CallOn(*p, kEndDocPrinter, w, &r)) return Fail(e);
  const DWORD status = Ending(r);
  return status ? Fail(status) : TRUE;
}

// Sends nothing itself. Once the handle table and any running calls have let go of the object,
// ~RemotePrinter sends the close. A refusal there therefore does not show in this TRUE.
BOOL RemoteClosePrinter(HANDLE printer) {
  if (!RemotePrinterOf(printer)) return Fail(ERROR_INVALID_HANDLE);
  UnregisterHandle(printer);
  return TRUE;
}

// ---- The PC's side ----------------------------------------------------------------------------
namespace {

using net::rpc::kFaultBadStub;
using net::rpc::kFaultOperationRange;

std::u16string OwnName() {
  WCHAR name[64] = {};
  DWORD size = 64;
  return GetComputerNameW(name, &size) ? std::u16string(name, size) : std::u16string();
}

// Gives a number other than 0 even if the failed call left none, because a status of 0 in an
// answer would tell the client that the call had worked.
DWORD LastError() { return GetLastError() ? GetLastError() : ERROR_GEN_FAILURE; }

// The handle table keeps plain integers together with a function to end them; this turns the
// integer back into a printer handle.
void ClosePrinterValue(uintptr_t h) { ClosePrinter(reinterpret_cast<HANDLE>(h)); }

// The parts run parallel to shape.pointers, so the field's offset finds the part to replace. The
// terminating null is stored too: "PC" takes 6 bytes. An offset the shape does not list changes
// nothing.
void SetText(const Shape& shape, WireRecord* w, size_t offset, const std::u16string& text) {
  for (size_t k = 0; k < shape.pointers.size(); ++k)
    if (shape.pointers[k].offset == offset) {
      const auto* bytes = reinterpret_cast<const BYTE*>(text.c_str());
      w->parts[k] = std::vector<BYTE>(bytes, bytes + (text.size() + 1) * 2);
    }
}

// A null pointer and an offset the shape does not list both give an empty text. The part is read
// up to its null character, so it must hold one.
std::u16string TextOf(const Shape& shape, const WireRecord& w, size_t offset) {
  for (size_t k = 0; k < shape.pointers.size(); ++k)
    if (shape.pointers[k].offset == offset && w.parts[k])
      return std::u16string(reinterpret_cast<const char16_t*>(w.parts[k]->data()));
  return {};
}

// The caller's buffer of a buffer call: whether it sent one, its room.
struct Offered {
  bool present = false;
  uint32_t room = 0;
  // The bytes are read only to get past them to the size; their contents do not matter. Answer and
  // Refuse must later mirror whether a buffer was present, and how large.
  void Read(ndr::Reader& in) {
    present = in.Pointer();
    if (present) in.ConformantBytes();
    room = in.U32();
  }
  // The answer's buffer: the data when it fits (else nothing but the size
  // needed and ERROR_INSUFFICIENT_BUFFER), then the trailing fields.
  DWORD Answer(ndr::Writer& out, const std::vector<uint8_t>& data) const {
    // A buffer that was sent comes back at its full size. For 600 bytes of data, a room of 1000
    // returns them with 400 zeros behind, and a room of 400 returns 400 zeros. Both report 600 as
    // the size needed, the second with ERROR_INSUFFICIENT_BUFFER.
    const bool fits = data.size() <= room;
    out.Pointer(present);
    if (present) {
      std::vector<uint8_t> sent = fits ? data : std::vector<uint8_t>();
      sent.resize(room, 0);
      out.ConformantBytes(sent.data(), sent.size());
    }
    out.U32(static_cast<uint32_t>(data.size()));
    return fits ? ERROR_SUCCESS : ERROR_INSUFFICIENT_BUFFER;
  }
  // Keeps the answer's shape on a failure, so that the client can still read on to the status. The
  // size needed is 0, which gives BufferCall no reason to ask again.
  void Refuse(ndr::Writer& out) const {
    out.Pointer(present);
    if (present) {
      const std::vector<uint8_t> zeros(room, 0);
      out.ConformantBytes(zeros.data(), zeros.size());
    }
    out.U32(0);
  }
};

// The PC's own records, named as another computer sees them: a printer by
// "\\PC\name", its server "\\PC".
DWORD EnumRecords(Record what, DWORD flags, const std::optional<std::u16string>& environment, DWORD level,
                  std::vector<uint8_t>* flat, DWORD* count) {
  const Shape shape = ShapeOf(what, level);
  if (!HasFlatLayout(what, level)) return ERROR_INVALID_LEVEL;
  // The W calls take writable text, hence the copy. An environment that was not sent stays a null
  // pointer rather than an empty text, because Windows takes null as its own environment.
  std::u16string env = environment.value_or(u"");
  LPWSTR envText = environment ? env.data() : nullptr;
  auto all = FetchWide(
      [&](LPBYTE b, DWORD n, LPDWORD needed, LPDWORD got) -> BOOL {
        switch (what) {
          case Record::kPrinter:
            // Whatever flags came, only this PC's own printers are listed. Of the caller's flags
            // just PRINTER_ENUM_SHARED is kept, so a request cannot send this PC on to ask further
            // servers.
            return EnumPrintersW(PRINTER_ENUM_LOCAL | (flags & PRINTER_ENUM_SHARED), nullptr, level, b, n, needed, got);
          case Record::kDriver: return EnumPrinterDriversW(nullptr, envText, level, b, n, needed, got);
          case Record::kPort: return EnumPortsW(nullptr, level, b, n, needed, got);
          case Record::kMonitor: return EnumMonitorsW(nullptr, level, b, n, needed, got);
        }
        return FALSE;
      },
      count);
  if (!all) return LastError();
  const std::u16string server = u"\\\\" + OwnName();
  std::vector<WireRecord> records;
  for (DWORD i = 0; i < *count; ++i) {
    WireRecord r = FromRecord(shape, all->data() + i * shape.size);
    if (what == Record::kPrinter) {
      // The printer's name sits at a different offset at each level. Levels 8 and 9 hold only a
      // DEVMODE, so their name is left empty below and the offset chosen here goes unused.
      const size_t nameAt = level == 1   ? offsetof(PRINTER_INFO_1W, pName)
                            : level == 2 ? offsetof(PRINTER_INFO_2W, pPrinterName)
                            : level == 4 ? offsetof(PRINTER_INFO_4W, pPrinterName)
                                         : offsetof(PRINTER_INFO_5W, pPrinterName);
      const std::u16string name = level == 8 || level == 9 ? std::u16string() : TextOf(shape, r, nameAt);
      // On a PC named PC, Office becomes \\PC\Office. A name that already begins with a backslash
      // carries its server and is left alone.
      if (!name.empty() && name[0] != u'\\') SetText(shape, &r, nameAt, server + u"\\" + name);
      if (level == 2) SetText(shape, &r, offsetof(PRINTER_INFO_2W, pServerName), server);
      if (level == 4) SetText(shape, &r, offsetof(PRINTER_INFO_4W, pServerName), server);
    }
    records.push_back(std::move(r));
  }
  *flat = ToFlat(what, level, records);
  return ERROR_SUCCESS;
}

// A record of a container: its level and the structure (none: a null
// pointer). A level without a structure here ends the reading.
enum class Contained { kRead, kUnknownLevel, kBroken };
// A null pointer is a proper reading and leaves the record empty, whatever the level; a level 0
// command comes in that way. At an unknown level the reader stands before a structure it cannot
// measure, so the caller must answer at once and read no further field.
Contained GetContainer(ndr::Reader& in, Record what, DWORD* level, std::optional<WireRecord>* record) {
  *level = in.U32();
  const uint32_t arm = in.U32();
  if (!in.Ok() || arm != *level) return Contained::kBroken;
  const bool present = in.Pointer();
  if (!present) return in.Ok() ? Contained::kRead : Contained::kBroken;
  if (!HasRpcLayout(what, *level)) return Contained::kUnknownLevel;
  WireRecord r;
  if (!GetRpcRecord(in, what, *level, &r)) return Contained::kBroken;
  *record = std::move(r);
  return Contained::kRead;
}

bool GetDevmode(ndr::Reader& in, std::optional<std::vector<BYTE>>* devmode) {
  const uint32_t size = in.U32();
  if (in.Pointer()) {
    std::vector<BYTE> bytes = in.ConformantBytes();
    // The declared size must match the bytes that came, and the bytes must pass as a DEVMODE,
    // since they are later handed to the spooler as a DEVMODEW whose own size fields it follows.
    if (bytes.size() != size || !SoundPart(Kind::DevMode, bytes)) return false;
    *devmode = std::move(bytes);
  }
  return in.Ok();
}

// Takes the place of the security descriptor, which is read past and dropped: the printer gets or
// keeps what this PC's spooler gives it.
void SkipContainerBytes(ndr::Reader& in) {
  in.U32();
  if (in.Pointer()) in.ConformantBytes();
}

// Only level 1 has a layout known here. At another level the reader is made to fail, and the
// caller's next Ok test turns that into a fault. A null pointer means there is nothing to skip.
void SkipClientInfo(ndr::Reader& in) {
  const uint32_t level = in.U32();
  in.U32();
  if (!in.Pointer()) return;
  if (level != 1) {
    in.Fail();
    return;
  }
  in.U32();
  // Both pointers are read before either string because the strings come after the whole
  // structure. The two declarations on this line run from left to right, which keeps machine
  // before user.
  const bool machine = in.Pointer(), user = in.Pointer();
  in.U32();
  in.U32();
  in.U32();
  in.U16();
  if (machine) in.String();
  if (user) in.String();
}

// A printer name as another computer gives it ("\\PC\Office"): the PC's own.
std::u16string LocalPrinterName(const std::u16string& name) {
  // \\PC\Office gives Office: the search starts behind the two leading backslashes and finds the
  // one at index 4. \\PC alone gives an empty name, which kOpenPrinterEx refuses. A name without
  // the leading backslashes is taken as it stands, and the server part is not compared with this
  // PC's name.
  if (name.size() < 2 || name[0] != u'\\' || name[1] != u'\\') return name;
  const size_t at = name.find(u'\\', 2);
  return at == std::u16string::npos ? std::u16string() : name.substr(at + 1);
}

uint32_t ServeSpoolss(uint16_t opnum, ndr::Reader& in, ndr::Writer& out, net::rpc::Call& call) {
  // The spooler is the PC's logged-on callers'.
  const bool refused = call.caller.anonymous;
  // A return of 0 means that `out` holds an answer, whose status may still be a refusal; other
  // returns are RPC faults for requests that could not be read or are not served. The calls here
  // need no open printer. Those that do are in the second switch, and since the handles they look
  // up are made by the two opening cases, the anonymous test stands here alone.
  switch (opnum) {
    case kEnumPrinters:
    case kEnumPrinterDrivers:
    case kEnumPorts:
    case kEnumMonitors: {
      const DWORD flags = opnum == kEnumPrinters ? in.U32() : 0;
      in.UniqueString();
      const std::optional<std::u16string> environment =
          opnum == kEnumPrinterDrivers ? in.UniqueString() : std::nullopt;
      const DWORD level = in.U32();
      Offered buffer;
      buffer.Read(in);
      // The request is read to its end before the caller is judged, so a malformed one is a fault
      // for everybody and Refuse knows the buffer it has to mirror.
      if (!in.Ok()) return kFaultBadStub;
      const Record what = opnum == kEnumPrinters        ? Record::kPrinter
                          : opnum == kEnumPrinterDrivers ? Record::kDriver
                          : opnum == kEnumPorts          ? Record::kPort
                                                         : Record::kMonitor;
      std::vector<uint8_t> flat;
      DWORD count = 0;
      DWORD status = refused ? ERROR_ACCESS_DENIED : EnumRecords(what, flags, environment, level, &flat, &count);
      if (status) {
        buffer.Refuse(out);
        out.U32(0).U32(status);
        return 0;
      }
      status = buffer.Answer(out, flat);
      // When the data did not fit, the count goes out as 0 beside the size needed; the client asks
      // again with more room.
      out.U32(status ? 0 : count).U32(status);
      return 0;
    }
    case kGetPrinterDriverDirectory: {
      const auto server = in.UniqueString();
      const auto environment = in.UniqueString();
      const DWORD level = in.U32();
      Offered buffer;
      buffer.Read(in);
      if (!in.Ok()) return kFaultBadStub;
      // Another computer stages drivers through the PC's print$ share: the
      // folder is named as that share reaches it.
      std::u16string asked = net::ServerKey(server.value_or(OwnName()));
      // The array starts zeroed and the call is told of two bytes fewer than it has, so the text
      // read from it below ends in a null character.
      WCHAR folder[MAX_PATH] = {};
      DWORD needed = 0;
      std::u16string env = environment.value_or(u"");
      DWORD status = refused ? ERROR_ACCESS_DENIED : ERROR_SUCCESS;
      if (!status && !GetPrinterDriverDirectoryW(nullptr, environment ? env.data() : nullptr, level,
                                                 reinterpret_cast<LPBYTE>(folder), sizeof folder - 2, &needed))
        status = LastError();
      const std::u16string local = folder, root = SystemDir() + u"\\spool\\drivers";
      // The folder must lie below the root. Otherwise cutting off root.size() characters would
      // leave a wrong tail, or throw for a shorter path.
      if (!status && (local.size() <= root.size() || !EqualNoCase(local.substr(0, root.size()), root)))
        status = ERROR_PATH_NOT_FOUND;
      if (status) {
        buffer.Refuse(out);
        out.U32(status);
        return 0;
      }
      // With a root of C:\Windows\System32\spool\drivers, the folder x64 below it becomes
      // \\PC\print$\x64. The server is written as the client asked for it, so the path works under
      // the name the client already uses.
      const std::u16string unc = u"\\\\" + asked + u"\\print$" + local.substr(root.size());
      // One character more than the text, left at zero, ends the string; it counts in the size
      // needed.
      std::vector<uint8_t> bytes((unc.size() + 1) * 2, 0);
      std::memcpy(bytes.data(), unc.data(), unc.size() * 2);
      out.U32(buffer.Answer(out, bytes));
      return 0;
    }
    case kAddMonitor:
    case kAddPrinterDriverEx: {
      in.UniqueString();
      DWORD level = 0;
      std::optional<WireRecord> record;
      const Record what = opnum == kAddMonitor ? Record::kMonitor : Record::kDriver;
      const Contained got = GetContainer(in, what, &level, &record);
      if (got == Contained::kBroken) return kFaultBadStub;
      if (got == Contained::kUnknownLevel) {
        out.U32(ERROR_INVALID_LEVEL);
        return 0;
      }
      const DWORD copyFlags = opnum == kAddPrinterDriverEx ? in.U32() : 0;
      if (!in.Ok()) return kFaultBadStub;
      // The order decides which error is told: an anonymous caller hears ERROR_ACCESS_DENIED even
      // when its record is missing as well.
      DWORD status = refused ? ERROR_ACCESS_DENIED : record ? ERROR_SUCCESS : ERROR_INVALID_PARAMETER;
      if (!status) {
        std::vector<BYTE> block = Unpacked(ShapeOf(what, level), *record);
        const BOOL ok = what == Record::kMonitor ? AddMonitorW(nullptr, level, block.data())
                                                 : AddPrinterDriverExW(nullptr, level, block.data(), copyFlags);
        status = ok ? ERROR_SUCCESS : LastError();
      }
      out.U32(status);
      return 0;
    }
    case kAddPrinterEx: {
      in.UniqueString();
      DWORD level = 0;
      std::optional<WireRecord> record;
      std::optional<std::vector<BYTE>> devmode;
      const Contained got = GetContainer(in, Record::kPrinter, &level, &record);
      // The DEVMODE is read only if the container was read to its end. After an unknown level the
      // reader is not at a field's start, and the answer below needs nothing more from the
      // request.
      if (got == Contained::kBroken || (got == Contained::kRead && !GetDevmode(in, &devmode))) return kFaultBadStub;
      if (got == Contained::kUnknownLevel) {
        // The handle goes out even on a refusal, as a null one, because NewPrinter reads a handle
        // before it reads the status.
        out.Context(ndr::Handle()).U32(ERROR_INVALID_LEVEL);
        return 0;
      }
      SkipContainerBytes(in);
      SkipClientInfo(in);
      if (!in.Ok()) return kFaultBadStub;
      DWORD status = refused ? ERROR_ACCESS_DENIED : record && level == 2 ? ERROR_SUCCESS : ERROR_INVALID_LEVEL;
      HANDLE printer = nullptr;
      if (!status) {
        // The DEVMODE from its own container replaces whatever the record held, also when none was
        // sent, so the block built next carries that one or none.
        if (auto* part = DevmodePart(Record::kPrinter, level, &*record)) *part = devmode;
        std::vector<BYTE> block = Unpacked(ShapeOf(Record::kPrinter, level), *record);
        printer = AddPrinterW(nullptr, level, block.data());
        if (!printer) status = LastError();
      }
      // From here the caller's handle table owns the printer, and ClosePrinterValue ends it. The
      // client gets the table's handle, not this process's own HANDLE value.
      out.Context(printer ? call.handles.Keep(reinterpret_cast<uintptr_t>(printer), ClosePrinterValue) : ndr::Handle());
      out.U32(status);
      return 0;
    }
    case kOpenPrinterEx: {
      const auto name = in.UniqueString();
      const auto datatype = in.UniqueString();
      std::optional<std::vector<BYTE>> devmode;
      if (!GetDevmode(in, &devmode)) return kFaultBadStub;
      const DWORD access = in.U32();
      SkipClientInfo(in);
      if (!in.Ok()) return kFaultBadStub;
      std::u16string local = LocalPrinterName(name.value_or(u""));
      std::u16string type = datatype.value_or(u"");
      DWORD status = refused ? ERROR_ACCESS_DENIED : local.empty() ? ERROR_INVALID_PRINTER_NAME : ERROR_SUCCESS;
      HANDLE printer = nullptr;
      if (!status) {
        // The access asked for is passed on, so this PC's spooler decides whether to grant it. The
        // pointers lead into locals of this case and need to last only for the call.
        PRINTER_DEFAULTSW defaults{datatype ? type.data() : nullptr,
                                   devmode ? reinterpret_cast<LPDEVMODEW>(devmode->data()) : nullptr, access};
        if (!OpenPrinterW(local.data(), &printer, &defaults)) status = LastError();
      }
      out.Context(printer ? call.handles.Keep(reinterpret_cast<uintptr_t>(printer), ClosePrinterValue) : ndr::Handle());
      out.U32(status);
      return 0;
    }
    default: break;
  }
  // The calls on an open printer.
  const ndr::Handle h = in.Context();
  if (!in.Ok()) return kFaultBadStub;
  uintptr_t value = 0;
  // An unknown handle leaves the value 0. The cases below test `known` before they touch the
  // printer, so no spooler call is made with it.
  const bool known = call.handles.Find(h, &value);
  const HANDLE printer = reinterpret_cast<HANDLE>(value);
  // The argument is worked out first, so the last error is still that of the spooler call just
  // made. Put nothing between the two that could set it.
  auto result = [&](BOOL ok) -> DWORD { return !known ? ERROR_INVALID_HANDLE : ok ? ERROR_SUCCESS : LastError(); };
  switch (opnum) {
    case kClosePrinter: {
      const bool released = call.handles.Release(h);
      // A released handle goes back as a null one, which tells the client that it is spent. An
      // unknown one is returned unchanged with ERROR_INVALID_HANDLE.
      out.Context(released ? ndr::Handle() : h).U32(released ? ERROR_SUCCESS : ERROR_INVALID_HANDLE);
      return 0;
    }
    case kDeletePrinter: out.U32(result(known && DeletePrinter(printer))); return 0;
    case kEndDocPrinter: out.U32(result(known && EndDocPrinter(printer))); return 0;
    case kStartDocPrinter: {
      const DWORD level = in.U32(), arm = in.U32();
      if (arm != level || level != 1) return kFaultBadStub;
      std::u16string document, output, datatype;
      bool hasDatatype = false;
      if (in.Pointer()) {
        const bool d = in.Pointer(), o = in.Pointer();
        hasDatatype = in.Pointer();
        if (d) document = in.String();
        if (o) output = in.String();
        if (hasDatatype) datatype = in.String();
      }
      if (!in.Ok()) return kFaultBadStub;
      // A document printed from another computer is spooled here and sent
      // by this PC's spooler, to the port its queue has here.
      DOC_INFO_1W doc{document.data(), nullptr, hasDatatype ? datatype.data() : nullptr};
      // A named output file is refused without starting a job, as the client side does too. An
      // unknown handle is reported before that, and LastError is asked only if the spooler itself
      // was called and gave no job.
      const DWORD job = known && output.empty() ? StartDocPrinterW(printer, 1, reinterpret_cast<LPBYTE>(&doc)) : 0;
      out.U32(job).U32(!known ? ERROR_INVALID_HANDLE : !output.empty() ? ERROR_INVALID_PARAMETER
                                                       : job           ? ERROR_SUCCESS
                                                                       : LastError());
      return 0;
    }
    case kWritePrinter: {
      std::vector<uint8_t> bytes = in.ConformantBytes();
      const uint32_t size = in.U32();
      // The size comes twice, and WritePrinter is told the second one. Were it larger than the
      // bytes received, the call would read past the vector.
      if (!in.Ok() || size != bytes.size()) return kFaultBadStub;
      DWORD written = 0;
      const DWORD status = result(known && WritePrinter(printer, bytes.data(), size, &written));
      out.U32(written).U32(status);
      return 0;
    }
    case kGetPrinter:
    case kGetPrinterDriver2: {
      const std::optional<std::u16string> environment =
          opnum == kGetPrinterDriver2 ? in.UniqueString() : std::nullopt;
      const DWORD level = in.U32();
      Offered buffer;
      buffer.Read(in);
      // The client's version numbers have no effect on the answer, but reading them lets the Ok
      // test below catch a request cut short.
      if (opnum == kGetPrinterDriver2) {
        in.U32();
        in.U32();
      }
      if (!in.Ok()) return kFaultBadStub;
      const Record what = opnum == kGetPrinter ? Record::kPrinter : Record::kDriver;
      DWORD status = !known ? ERROR_INVALID_HANDLE : HasFlatLayout(what, level) ? ERROR_SUCCESS : ERROR_INVALID_LEVEL;
      std::vector<uint8_t> flat;
      if (!status) {
        std::u16string env = environment.value_or(u"");
        DWORD count = 0;
        auto record = FetchWide(
            [&](LPBYTE b, DWORD n, LPDWORD needed, LPDWORD) {
              return what == Record::kPrinter
                         ? GetPrinterW(printer, level, b, n, needed)
                         : GetPrinterDriverW(printer, environment ? env.data() : nullptr, level, b, n, needed);
            },
            &count);
        if (!record) status = LastError();
        else flat = ToFlat(what, level, {FromRecord(ShapeOf(what, level), record->data())});
      }
      if (status) buffer.Refuse(out);
      else status = buffer.Answer(out, flat);
      // Sent on a failure as well, since the client expects two words between the size needed and
      // the status.
      if (opnum == kGetPrinterDriver2) out.U32(3).U32(0);
      out.U32(status);
      return 0;
    }
    case kSetPrinter: {
      DWORD level = 0;
      std::optional<WireRecord> record;
      std::optional<std::vector<BYTE>> devmode;
      const Contained got = GetContainer(in, Record::kPrinter, &level, &record);
      if (got == Contained::kBroken || (got == Contained::kRead && !GetDevmode(in, &devmode))) return kFaultBadStub;
      if (got == Contained::kUnknownLevel) {
        out.U32(ERROR_INVALID_LEVEL);
        return 0;
      }
      SkipContainerBytes(in);
      const DWORD command = in.U32();
      if (!in.Ok()) return kFaultBadStub;
      DWORD status = known ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
      if (!status) {
        BOOL ok = FALSE;
        if (level == 0) {
          ok = SetPrinterW(printer, 0, nullptr, command);
        } else if ((level == 8 || level == 9) && !devmode) {
          // Levels 8 and 9 hold a DEVMODE pointer and nothing else, so without a DEVMODE the
          // record is rebuilt with a null one, whatever the container said. The level 9 removal
          // that RemoteSetPrinter sends ends up here.
          PRINTER_INFO_9W none{nullptr};
          ok = SetPrinterW(printer, level, reinterpret_cast<LPBYTE>(&none), command);
        } else if (record) {
          if (auto* part = DevmodePart(Record::kPrinter, level, &*record)) *part = devmode;
          std::vector<BYTE> block = Unpacked(ShapeOf(Record::kPrinter, level), *record);
          ok = SetPrinterW(printer, level, block.data(), command);
        } else {
          // No spooler call is made for a missing record, so the error is set by hand for the line
          // below to pick up as the status.
          SetLastError(ERROR_INVALID_PARAMETER);
        }
        status = ok ? ERROR_SUCCESS : LastError();
      }
      out.U32(status);
      return 0;
    }
    default: return kFaultOperationRange;
  }
}

// The agent of a PC serves its spooler's interface beside the net wing's own.
const bool g_served = [] {
  // Runs while the program's static objects are set up, before main. The bool only gives the call
  // a place to happen; its value is not read.
  net::rpc::Serve(net::rpc::Spoolss(), ServeSpoolss);
  return true;
}();

}  // namespace
}  // namespace qvplat::spool
