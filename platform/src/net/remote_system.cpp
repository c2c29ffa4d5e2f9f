// What the stand-in modules ask of other computers (qvplat/remote_pc.h), as
// Windows asks it: the workstation's data of its workstation service
// (wkssvc) as a null session, its shares of its server service (srvsvc),
// its shut-down through its remote registry (winreg).
#include "net/ndr.h"
#include "net/remote.h"
#include "net/rpc_client.h"
#include "qvplat/remote_pc.h"

namespace qvplat {

bool IsOtherComputerName(const char16_t* server) { return net::IsOtherComputer(server); }

namespace {

constexpr DWORD kBadStub = 1783;  // RPC_X_BAD_STUB_DATA

// A computer that does not answer is a network path that is not there.
DWORD NetError(DWORD e) { return e == net::rpc::kServerUnavailable ? ERROR_BAD_NETPATH : e; }

// A null server becomes an empty name before ServerKey sees it. Callers keep the result in a
// local, because the writer is given its c_str().
std::u16string ServerName(const char16_t* server) { return u"\\\\" + net::ServerKey(server ? server : u""); }

// Which pointers of a share's fixed part were not null. NDR sends the texts later and leaves out
// those of null pointers, so these flags decide what ReadShareTexts may read.
struct ShareFixed {
  bool name = false, remark = false, path = false, password = false;
};

// SHARE_INFO_2's fixed part; its texts follow all fixed parts.
ShareFixed ReadShare2(net::ndr::Reader& r, RemoteShareInfo* s) {
  ShareFixed f;
  f.name = r.Pointer();
  s->type = r.U32();
  f.remark = r.Pointer();
  // Permissions, the limit of uses and the current uses are read just to move past them.
  r.U32();
  r.U32();
  r.U32();
  f.path = r.Pointer();
  f.password = r.Pointer();
  return f;
}

void ReadShareTexts(net::ndr::Reader& r, const ShareFixed& f, RemoteShareInfo* s) {
  if (f.name) s->name = r.String();
  if (f.remark) s->remark = r.String();
  if (f.path) s->path = r.String();
  // The password is dropped, but has to be read so that the reader stands at whatever follows it.
  if (f.password) r.String();
}

}  // namespace

// Sends opnum 0 at level 100 over a null session. *out is filled before the status is known, so
// its fields count only when 0 is returned.
DWORD QueryRemoteWorkstation(const char16_t* server, RemoteWorkstation* out) {
  net::ndr::Writer w;
  const std::u16string name = ServerName(server);
  w.UniqueString(name.c_str()).U32(100);
  std::vector<uint8_t> bytes;
  if (DWORD e = net::rpc::CallOnce(server ? server : u"", net::rpc::Wkssvc(), true, 0, w.Data(), &bytes))
    return NetError(e);
  net::ndr::Reader r(std::move(bytes));
  r.U32();  // the level
  const bool info = r.Pointer();
  bool computer = false, domain = false;
  if (info) {
    out->platform = r.U32();
    computer = r.Pointer();
    domain = r.Pointer();
    out->major = r.U32();
    out->minor = r.U32();
    if (computer) out->computer = r.String();
    if (domain) out->domain = r.String();
  }
  const DWORD status = r.U32();
  if (!r.Ok() || r.Left()) return kBadStub;
  // The computer's own error goes first; a status of 0 without the data counts as a bad stub.
  return status ? status : info ? ERROR_SUCCESS : kBadStub;
}

DWORD ListRemoteShares(const char16_t* server, std::vector<RemoteShareInfo>* out) {
  net::ndr::Writer w;
  const std::u16string name = ServerName(server);
  w.UniqueString(name.c_str());
  w.U32(2).U32(2).Pointer(true).U32(0).Pointer(false);  // level 2, an empty container
  w.U32(0xFFFFFFFF).Pointer(true).U32(0);               // all at once, from the first
  std::vector<uint8_t> bytes;
  if (DWORD e = net::rpc::CallOnce(server ? server : u"", net::rpc::Srvsvc(), false, 15, w.Data(), &bytes))
    return NetError(e);
  net::ndr::Reader r(std::move(bytes));
  r.U32();
  r.U32();
  out->clear();
  if (r.Pointer()) {
    const uint32_t n = r.U32();
    if (r.Pointer()) {
      // The array repeats its count, and both must agree. The cap of 4096 is checked before the
      // resize, so that a wrong count cannot ask for a huge list.
      if (r.U32() != n || n > 4096) return kBadStub;
      std::vector<ShareFixed> fixed;
      out->resize(n);
      // The fixed parts all come before the first text: two shares arrive as fixed 0, fixed 1,
      // texts 0, texts 1, hence two passes.
      for (auto& s : *out) fixed.push_back(ReadShare2(r, &s));
      for (uint32_t i = 0; i < n && r.Ok(); ++i) ReadShareTexts(r, fixed[i], &(*out)[i]);
    }
  }
  r.U32();  // the total
  if (r.Pointer()) r.U32();
  const DWORD status = r.U32();
  if (!r.Ok() || r.Left()) return kBadStub;
  // A failing status empties the list even if shares came with it, so the caller gets no partial
  // list.
  if (status) out->clear();
  return status;
}

DWORD GetRemoteShare(const char16_t* server, std::u16string_view share, RemoteShareInfo* out) {
  net::ndr::Writer w;
  const std::u16string name = ServerName(server);
  w.UniqueString(name.c_str()).String(share).U32(2);
  std::vector<uint8_t> bytes;
  if (DWORD e = net::rpc::CallOnce(server ? server : u"", net::rpc::Srvsvc(), false, 16, w.Data(), &bytes))
    return NetError(e);
  net::ndr::Reader r(std::move(bytes));
  r.U32();
  if (r.Pointer()) {
    const ShareFixed f = ReadShare2(r, out);
    ReadShareTexts(r, f, out);
  }
  const DWORD status = r.U32();
  if (!r.Ok() || r.Left()) return kBadStub;
  return status;
}

DWORD RemoteShutdown(const char16_t* server, const char16_t* message, DWORD timeout, BOOL force, BOOL reboot,
                     DWORD reason) {
  net::ndr::Writer w;
  w.Pointer(false);
  // An empty message is sent like a null one, as a null pointer with no text. A given message
  // follows its pointer directly, before the timeout.
  const bool said = message && *message;
  w.Pointer(said);
  if (said) w.CountedString(message);
  w.U32(timeout).U8(force ? 1 : 0).U8(reboot ? 1 : 0).U32(reason);
  std::vector<uint8_t> bytes;
  // CallOnce repeats a call only if nothing of it was sent, so its retry cannot ask for the
  // shut-down twice.
  if (DWORD e = net::rpc::CallOnce(server ? server : u"", net::rpc::Winreg(), false, 30, w.Data(), &bytes))
    return NetError(e);
  net::ndr::Reader r(std::move(bytes));
  const DWORD status = r.U32();
  return r.Ok() && !r.Left() ? status : kBadStub;
}

}  // namespace qvplat
