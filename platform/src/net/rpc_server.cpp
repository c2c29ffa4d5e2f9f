/*
 * Answers a pipe client's DCE/RPC calls from operations registered beforehand with Serve.
 * ServeConnection first reads who the client is and replies to that, then gathers the pipe's
 * messages into a byte stream and hands whole fragments to a PipeConnection. There a bind must
 * pick an interface by the pipe's name before request fragments are assembled, run and answered.
 * The table of interfaces is shared by all connections under g_servedLock; the binding, the
 * handles and a half-received request belong to one connection and end with it.
 */
#include "net/rpc_server.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <chrono>
#include <cstring>
#include <memory>

#include "net/logon.h"
#include "qvplat/accounts.h"
#include "qvplat/machine.h"
#include "qvplat/text.h"

namespace qvplat::net::rpc {
namespace {

constexpr char kMagic[4] = {'N', 'P', 'A', 'M'};
constexpr uint32_t kCallerLevel = 7;
constexpr size_t kMostDescriptionBytes = 64 * 1024;
constexpr uint16_t kFileTypeMessagePipe = 2;
constexpr uint16_t kDeviceStateMessagePipe = 0x05ff;  // message type and read mode, unlimited instances

struct Served {
  Interface interface;
  Operations operations;
};
std::mutex g_servedLock;
// The caller must hold g_servedLock, which is not taken here. The vector is never deleted, so a
// thread still serving while the process exits does not find it destroyed.
std::vector<Served>& ServedTable() {
  static auto* served = new std::vector<Served>();
  return *served;
}

// A string of 8-bit characters: room, offset, length with its zero, the bytes.
std::string ByteString(ndr::Reader& r) {
  const uint32_t room = r.U32(), offset = r.U32(), length = r.U32();
  // The length is held against the bytes left before the string is made, so a false one fails the
  // reader instead of allocating.
  if (!r.Ok() || offset || length > room || length > r.Left()) {
    r.Fail();
    return {};
  }
  std::string s(length, '\0');
  r.Raw(s.data(), length);
  while (!s.empty() && s.back() == '\0') s.pop_back();
  return s;
}

// The last field of the description is the name the client logged on
// with: a string that ends the request.
std::string LastString(const std::vector<uint8_t>& b) {
  // Tries each length, closing zero counted, until the twelve bytes before the text read as room,
  // offset 0 and that same length. For "bob" the length is 4: in a request of 200 bytes, at is
  // 184, the words there are 4, 0, 4, and the last 4 bytes are the text.
  for (size_t length = 1; length <= 256 && length + 12 <= b.size(); ++length) {
    const size_t at = b.size() - length - 12;
    auto word = [&](size_t o) {
      return static_cast<uint32_t>(b[o]) | static_cast<uint32_t>(b[o + 1]) << 8 |
             static_cast<uint32_t>(b[o + 2]) << 16 | static_cast<uint32_t>(b[o + 3]) << 24;
    };
    if (at % 4 == 0 && word(at) == length && word(at + 4) == 0 && word(at + 8) == length && b.back() == 0)
      return std::string(reinterpret_cast<const char*>(b.data() + at + 12), length - 1);
  }
  return {};
}

bool WaitReadable(int fd, int ms) {
  pollfd p{fd, POLLIN, 0};
  for (;;) {
    const int r = ::poll(&p, 1, ms);
    if (r < 0 && errno == EINTR) continue;
    return r == 1;
  }
}

// The limit holds for each wait for more bytes, not for the whole read; a negative one blocks in
// recv. A stream that ends part way through is a failure.
bool ReadAll(int fd, void* data, size_t size, int limitMs) {
  auto* p = static_cast<uint8_t*>(data);
  while (size) {
    if (limitMs >= 0 && !WaitReadable(fd, limitMs)) return false;
    const ssize_t n = ::recv(fd, p, size, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool WriteAll(int fd, const void* data, size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  while (size) {
    // MSG_NOSIGNAL makes a write to a closed socket an error; SIGPIPE would by default end the
    // process.
    const ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// One message of the pipe: its 16-bit little-endian length, its bytes.
bool SendMessage(int fd, const std::vector<uint8_t>& message) {
  // Low byte first: 4280 is 0x10B8 and goes out as B8 10. A message over 65535 bytes is refused
  // before anything is written.
  const uint8_t head[2] = {static_cast<uint8_t>(message.size()), static_cast<uint8_t>(message.size() >> 8)};
  return message.size() <= 0xFFFF && WriteAll(fd, head, 2) && WriteAll(fd, message.data(), message.size());
}

// The connection's state between its fragments.
class PipeConnection {
 public:
  PipeConnection(int fd, std::u16string pipe, Caller caller) : fd_(fd), pipe_(std::move(pipe)), caller_(std::move(caller)) {}
  // One whole fragment from the client; false ends the connection.
  bool Take(const std::vector<uint8_t>& fragment, const std::function<void()>& afterCall);

 private:
  bool Answer(const std::vector<uint8_t>& fragment, bool alter);
  bool Send(const std::vector<std::vector<uint8_t>>& fragments);
  int fd_;
  std::u16string pipe_;
  Caller caller_;
  Handles handles_;
  Operations operations_;
  uint16_t context_ = 0;
  bool bound_ = false;
  uint16_t maxSend_ = kPipeFragment;
  // Holds a request whose last fragment has not come; null between calls.
  std::unique_ptr<Assembly> assembly_;
};

// Judges each offered context by itself, so a bind whose contexts are all rejected still gets an
// acknowledgement and leaves the connection open but unbound.
bool PipeConnection::Answer(const std::vector<uint8_t>& fragment, bool alter) {
  BindRequest bind;
  Header h;
  ParseHeader(fragment.data(), fragment.size(), &h);
  if (!ParseBind(fragment, &bind)) {
    SendMessage(fd_, BindNakPdu(h.callId, 0));
    return false;
  }
  Operations found;
  SyntaxId served{};
  {
    // The lock covers just the lookup. The operations are copied, so neither the reply nor later
    // calls hold it.
    std::lock_guard guard(g_servedLock);
    for (const Served& s : ServedTable())
      if (pipe_ == s.interface.pipe) {
        found = s.operations;
        served = s.interface.syntax;
      }
  }
  std::vector<BindAnswer> answers;
  for (const BindRequest::Context& c : bind.contexts) {
    BindAnswer a;
    if (!found || !(c.interface == served)) {
      a.result = BindResult::kProviderRejection;
      a.reason = RejectReason::kAbstractSyntax;
    } else if (!c.ndr) {
      a.result = BindResult::kProviderRejection;
      a.reason = RejectReason::kTransferSyntaxes;
    } else if (!bound_ || c.id == context_) {
      // The first accepted context fixes the id that calls must carry; a later alter context
      // replaces the operations only under that same id.
      bound_ = true;
      context_ = c.id;
      operations_ = found;
    }
    answers.push_back(a);
  }
  // Keeps the client's figure within 1432 to 4280: an offer of 5840 gives 4280, one of 1000 gives
  // 1432. An alter context leaves the size as it was.
  if (!alter) maxSend_ = std::max<uint16_t>(kLeastFragment, std::min<uint16_t>(kPipeFragment, bind.maxReceive));
  const std::string address = "\\PIPE\\" + ToUtf8(pipe_);
  return SendMessage(fd_, BindAckPdu(h.callId, maxSend_, kPipeFragment, bind.group ? bind.group : 0x5351,
                                     alter ? "" : address.c_str(), answers, alter));
}

bool PipeConnection::Send(const std::vector<std::vector<uint8_t>>& fragments) {
  for (const auto& f : fragments)
    if (!SendMessage(fd_, f)) return false;
  return true;
}

bool PipeConnection::Take(const std::vector<uint8_t>& fragment, const std::function<void()>& afterCall) {
  Header h;
  if (!ParseHeader(fragment.data(), fragment.size(), &h) || h.authLength) return false;
  switch (h.type) {
    // Once a context is accepted, a second bind ends the connection; changes must come as an alter
    // context.
    case PduType::kBind: return !bound_ && Answer(fragment, false);
    case PduType::kAlterContext: return Answer(fragment, true);
    case PduType::kRequest: break;
    case PduType::kCancel:
    case PduType::kOrphaned: return true;  // every call is answered whole
    default: return false;
  }
  if (!bound_) {
    Send({FaultPdu(h.callId, 0, kFaultProtocolError)});
    return false;
  }
  if (!assembly_) assembly_ = std::make_unique<Assembly>(PduType::kRequest);
  const Assembly::State state = assembly_->Add(fragment);
  if (state == Assembly::State::kBroken) {
    Send({FaultPdu(h.callId, context_, kFaultProtocolError)});
    return false;
  }
  if (state == Assembly::State::kMore) return true;
  // Taken out of the member first, so however this call ends, the next request starts with a fresh
  // assembly.
  std::unique_ptr<Assembly> done = std::move(assembly_);
  if (done->Context() != context_) return Send({FaultPdu(h.callId, done->Context(), kFaultUnknownInterface)});
  ndr::Reader in(done->TakeStub());
  ndr::Writer out;
  uint32_t fault = 0;
  {
    // The PC's work for the client runs as its account.
    std::unique_ptr<RunAs> as;
    // The account is held for this block only, so it is given up before the reply is sent and
    // afterCall runs.
    if (!caller_.anonymous && !caller_.account.empty()) as = std::make_unique<RunAs>(caller_.account);
    Call call{caller_, handles_};
    fault = operations_(done->Opnum(), in, out, call);
  }
  const bool sent = fault ? Send({FaultPdu(done->CallId(), context_, fault)})
                          : Send(ResponseFragments(done->CallId(), context_, out.Data(), maxSend_));
  if (afterCall) afterCall();
  return sent;
}

}  // namespace

// Reads the fields in the order of their NDR layout: a pointer says only whether its part is
// present, and the part itself follows later. Fields without a use here are still read, to move
// the reader on. Nothing is written to out unless the checks pass.
bool ParseCallerDescription(const std::vector<uint8_t>& request, Caller* out) {
  // Its length (big-endian), "NPAM", the level twice (as the union's arm).
  if (request.size() < 16 || std::memcmp(request.data() + 4, kMagic, 4) != 0) return false;
  ndr::Reader r(request);
  r.U32();
  r.U32();
  if (r.U32() != kCallerLevel || r.U32() != kCallerLevel) return false;
  r.U16();  // the transport
  const bool clientName = r.Pointer(), clientAddress = r.Pointer();
  r.U16();
  const bool serverName = r.Pointer(), serverAddress = r.Pointer();
  r.U16();
  const bool session = r.Pointer();
  for (bool present : {clientName, clientAddress, serverName, serverAddress})
    if (present) ByteString(r);
  if (!r.Ok() || !session) return false;
  // The session: its description and its token's groups.
  const bool info = r.Pointer();
  r.ConformantBytes();  // no credentials are handed on
  if (!info) return false;
  const bool token = r.Pointer(), unixToken = r.Pointer();
  r.Pointer();  // the user's details
  r.Pointer();  // the host account's name
  r.Pointer();
  const uint32_t keyBytes = r.U32();
  // A count over 64 leaves the buffer empty and fails below, so it never sets the size of an
  // allocation.
  std::vector<uint8_t> key(keyBytes <= 64 ? keyBytes : 0);
  if (keyBytes > 64 || !r.Raw(key.data(), key.size())) return false;
  std::fill(key.begin(), key.end(), 0);
  r.Pointer();
  uint8_t unique[16];
  r.Raw(unique, 16);
  bool anonymous = false;
  if (token) {
    r.Align(8);
    r.U32();
    const uint32_t sids = r.U32();
    if (sids > 1024) return false;
    for (uint32_t i = 0; i < sids && r.Ok(); ++i) {
      r.Align(4);
      // S-1-5-7 comes as 01 01, 00 00 00 00 00 05, 07 00 00 00: revision 1, one part, authority 5
      // in the last of six bytes, then the part 7.
      const uint8_t revision = r.U8(), count = r.U8();
      uint8_t authority[6] = {};
      r.Raw(authority, 6);
      if (revision != 1 || count > 15) return false;
      std::vector<uint32_t> parts;
      for (uint8_t k = 0; k < count; ++k) parts.push_back(r.U32());
      // S-1-5-7, the anonymous logon.
      if (authority[5] == 5 && count == 1 && parts[0] == 7) anonymous = true;
    }
    r.U64();
    r.U32();
  }
  if (!unixToken) return false;
  r.U32();
  const uint64_t uid = r.U64();
  if (!r.Ok()) return false;
  out->anonymous = anonymous;
  out->uid = static_cast<uint32_t>(uid);
  out->account = anonymous ? std::u16string() : FromUtf8(LastString(request));
  return true;
}

std::vector<uint8_t> CallerAnswer() {
  ndr::Writer w;
  w.U32(0).Raw(kMagic, 4).U32(kCallerLevel).U32(kCallerLevel);
  w.U16(kFileTypeMessagePipe).U16(kDeviceStateMessagePipe).U64(4096).U32(0);  // allocation size; NT status 0
  std::vector<uint8_t> answer = w.Take();
  // The length leaves out its own four bytes and is big-endian: 32 would go as 00 00 00 20.
  const uint32_t length = static_cast<uint32_t>(answer.size() - 4);
  for (int i = 0; i < 4; ++i) answer[i] = static_cast<uint8_t>(length >> (8 * (3 - i)));
  return answer;
}

// Closers run under the lock here, so they must not call back into this object.
Handles::~Handles() {
  std::lock_guard guard(lock_);
  for (auto& [id, e] : entries_) e.closer(e.value);
}

// From here the table owns the value, and its closer runs once, in Release or in the destructor.
// Numbers start at 1, so a handle of zeros is not found.
ndr::Handle Handles::Keep(uintptr_t value, std::function<void(uintptr_t)> closer) {
  std::lock_guard guard(lock_);
  const uint64_t id = ++next_;
  entries_[id] = Entry{value, std::move(closer)};
  ndr::Handle h;
  // Attributes 0, then the number in the handle's identifier, the rest a
  // mark that tells these handles from zeros.
  std::memcpy(h.bytes + 4, &id, sizeof id);
  const uint8_t mark[8] = {'q', 'v', 'p', 'c', 'h', 'n', 'd', 'l'};
  std::memcpy(h.bytes + 12, mark, 8);
  return h;
}

bool Handles::Find(const ndr::Handle& h, uintptr_t* value) const {
  uint64_t id = 0;
  std::memcpy(&id, h.bytes + 4, sizeof id);
  std::lock_guard guard(lock_);
  auto it = entries_.find(id);
  if (it == entries_.end()) return false;
  *value = it->second.value;
  return true;
}

bool Handles::Release(const ndr::Handle& h) {
  uint64_t id = 0;
  std::memcpy(&id, h.bytes + 4, sizeof id);
  Entry e;
  {
    std::lock_guard guard(lock_);
    auto it = entries_.find(id);
    if (it == entries_.end()) return false;
    // The entry leaves the table under the lock, so of two releases of one handle only one runs
    // the closer, which then runs unlocked.
    e = std::move(it->second);
    entries_.erase(it);
  }
  e.closer(e.value);
  return true;
}

// Must come before a client binds: contexts offered on a pipe not yet in the table are rejected.
void Serve(const Interface& interface, Operations operations) {
  std::lock_guard guard(g_servedLock);
  ServedTable().push_back({interface, std::move(operations)});
}

std::vector<std::u16string> ServedPipes() {
  std::lock_guard guard(g_servedLock);
  std::vector<std::u16string> pipes;
  for (const Served& s : ServedTable()) pipes.emplace_back(s.interface.pipe);
  return pipes;
}

void ServeConnection(int fd, const std::u16string& pipe, const std::function<void()>& afterCall) {
  // smbd tells the client first, at once.
  uint8_t head[4];
  if (!ReadAll(fd, head, 4, 10000)) return;
  const uint32_t length = static_cast<uint32_t>(head[0]) << 24 | static_cast<uint32_t>(head[1]) << 16 |
                          static_cast<uint32_t>(head[2]) << 8 | head[3];
  // 12 bytes and the four of the length make the 16 that ParseCallerDescription needs at least.
  if (length < 12 || length > kMostDescriptionBytes) return;
  std::vector<uint8_t> request(4 + length);
  std::memcpy(request.data(), head, 4);
  if (!ReadAll(fd, request.data() + 4, length, 10000)) return;
  Caller caller;
  const bool described = ParseCallerDescription(request, &caller);
  std::fill(request.begin(), request.end(), 0);
  if (!described) {
    std::fprintf(stderr, "qvpcagent: a client of \\PIPE\\%s came without a description smbd gives\n",
                 ToUtf8(pipe).c_str());
    return;
  }
  const std::vector<uint8_t> answer = CallerAnswer();
  if (!WriteAll(fd, answer.data(), answer.size())) return;
  // Each return below destroys this, which closes the handles the client left open.
  PipeConnection connection(fd, pipe, caller);
  // The pipe's bytes, message by message; fragments are taken from them
  // whole, wherever the messages cut them.
  std::vector<uint8_t> stream;
  for (;;) {
    uint8_t size[2];
    // A client may stay idle between messages without limit, but once a length has come, each wait
    // for its bytes is 30 seconds at most.
    if (!ReadAll(fd, size, 2, -1)) return;
    const size_t n = static_cast<size_t>(size[0] | size[1] << 8);
    const size_t at = stream.size();
    stream.resize(at + n);
    if (n && !ReadAll(fd, stream.data() + at, n, 30000)) return;
    for (;;) {
      Header h;
      if (stream.size() < kHeaderBytes) break;
      if (!ParseHeader(stream.data(), stream.size(), &h)) return;
      // An incomplete fragment waits for more messages. If the first fragment has 120 bytes and
      // messages of 100 and 60 come, it is taken after the second, and 40 bytes stay for the next.
      if (stream.size() < h.fragmentLength) break;
      std::vector<uint8_t> fragment(stream.begin(), stream.begin() + h.fragmentLength);
      stream.erase(stream.begin(), stream.begin() + h.fragmentLength);
      if (!connection.Take(fragment, afterCall)) return;
    }
  }
}

}  // namespace qvplat::net::rpc
