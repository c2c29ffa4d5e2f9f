// What the stand-in modules ask of other computers (qvplat/remote_pc.h):
// the workstation data as a null session, the shares, the shut-down.
#include "net/agent_client.h"
#include "net/remote.h"
#include "qvplat/remote_pc.h"

namespace qvplat {

bool IsOtherComputerName(const char16_t* server) { return net::IsOtherComputer(server); }

namespace {

DWORD NetError(const net::AgentAnswer& a) { return a.reached ? a.status : ERROR_BAD_NETPATH; }

void ReadShare(net::Reader& r, RemoteShareInfo* s) {
  s->name = r.Text();
  s->type = r.U32();
  s->remark = r.Text();
  s->path = r.Text();
}

}  // namespace

DWORD QueryRemoteWorkstation(const char16_t* server, RemoteWorkstation* out) {
  net::AgentAnswer a = net::CallAgentAnonymously(server ? server : u"", net::Op::kWorkstationInfo);
  if (a.status) return NetError(a);
  out->platform = a.fields.U32();
  out->major = a.fields.U32();
  out->minor = a.fields.U32();
  out->computer = a.fields.Text();
  out->domain = a.fields.Text();
  return a.fields.Ok() ? ERROR_SUCCESS : ERROR_UNEXP_NET_ERR;
}

DWORD ListRemoteShares(const char16_t* server, std::vector<RemoteShareInfo>* out) {
  net::AgentAnswer a = net::CallAgent(server ? server : u"", net::Op::kShareEnum);
  if (a.status) return NetError(a);
  const uint32_t n = a.fields.U32();
  out->clear();
  for (uint32_t i = 0; i < n && a.fields.Ok(); ++i) {
    RemoteShareInfo s;
    ReadShare(a.fields, &s);
    out->push_back(std::move(s));
  }
  return a.fields.Ok() ? ERROR_SUCCESS : ERROR_UNEXP_NET_ERR;
}

DWORD GetRemoteShare(const char16_t* server, std::u16string_view share, RemoteShareInfo* out) {
  net::AgentAnswer a = net::CallAgent(server ? server : u"", net::Op::kShareGet, net::Writer().Text(share));
  if (a.status) return NetError(a);
  ReadShare(a.fields, out);
  return a.fields.Ok() ? ERROR_SUCCESS : ERROR_UNEXP_NET_ERR;
}

DWORD RemoteShutdown(const char16_t* server, const char16_t* message, DWORD timeout, BOOL force, BOOL reboot,
                     DWORD reason) {
  net::AgentAnswer a = net::CallAgent(server ? server : u"", net::Op::kShutdown,
                                      net::Writer()
                                          .U32(reboot ? 1 : 0)
                                          .U32(force ? 1 : 0)
                                          .U32(timeout)
                                          .U32(reason)
                                          .Text(message ? message : u""));
  return NetError(a);
}

namespace net {

DWORD RemoteGetSecurity(std::u16string_view path, DWORD information, std::vector<uint8_t>* descriptor) {
  UncPath unc;
  if (!SplitUnc(path, &unc)) return ERROR_BAD_PATHNAME;
  AgentAnswer a = CallAgent(unc.server, Op::kFileSecurityGet, Writer().Text(unc.share).Text(unc.rest).U32(information));
  if (a.status) return NetError(a);
  *descriptor = a.fields.Bytes();
  return a.fields.Ok() ? ERROR_SUCCESS : ERROR_UNEXP_NET_ERR;
}

DWORD RemoteSetSecurity(std::u16string_view path, DWORD information, const std::vector<uint8_t>& descriptor) {
  UncPath unc;
  if (!SplitUnc(path, &unc)) return ERROR_BAD_PATHNAME;
  return NetError(CallAgent(unc.server, Op::kFileSecuritySet,
                            Writer().Text(unc.share).Text(unc.rest).U32(information).Bytes(descriptor)));
}

}  // namespace net

}  // namespace qvplat
