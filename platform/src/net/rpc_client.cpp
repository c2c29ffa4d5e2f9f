/*
 * Carries RPC calls over named pipes that stay bound between calls, kept in one process-wide map
 * by server, pipe name and logon. CallOnce takes a binding from Bind, which reuses a working one
 * or opens and negotiates a new one, and Exchange then writes the request's fragments and reads
 * fragments until the answer is whole. A failed write or read, or an answer out of protocol, marks
 * the binding broken for good, and the next Bind replaces it. g_bindingLock guards the map, while
 * a binding's own lock keeps its calls one after another.
 */
#include "net/rpc_client.h"

#include <map>
#include <tuple>

#include "net/call_bound.h"
#include "net/remote.h"
#include "win/winnetwk.h"

namespace qvplat::net::rpc {
namespace {

// The error of a pipe that could not be opened or bound.
DWORD OpenError(DWORD pipeError) {
  // A refused logon and a refused pipe look the same to callers, and what is not listed counts as
  // a computer that does not answer: ERROR_BAD_NETPATH gives 1722.
  switch (pipeError) {
    case ERROR_OPERATION_ABORTED: return kCallCancelled;
    case ERROR_ACCESS_DENIED:
    case ERROR_LOGON_FAILURE: return ERROR_ACCESS_DENIED;
    default: return kServerUnavailable;
  }
}

// The error of a call whose exchange failed.
DWORD ExchangeError(DWORD pipeError) { return pipeError == ERROR_OPERATION_ABORTED ? kCallCancelled : kCallFailed; }

using BindingKey = std::tuple<std::u16string, std::u16string, bool>;
std::mutex g_bindingLock;
std::map<BindingKey, std::shared_ptr<Binding>>& Bindings() {
  static auto* bindings = new std::map<BindingKey, std::shared_ptr<Binding>>();  // outlives static destructors
  return *bindings;
}

// One whole fragment from the pipe.
DWORD ReadFragment(RemotePipe& pipe, std::vector<uint8_t>* fragment) {
  fragment->assign(kHeaderBytes, 0);
  if (DWORD e = pipe.ReadExact(fragment->data(), kHeaderBytes)) return e;
  Header h;
  if (!ParseHeader(fragment->data(), kHeaderBytes, &h)) return ERROR_INVALID_DATA;
  fragment->resize(h.fragmentLength);
  // ParseHeader has made sure that the length covers at least the header, so the resize keeps the
  // bytes already read and the subtraction cannot wrap.
  if (h.fragmentLength > kHeaderBytes)
    if (DWORD e = pipe.ReadExact(fragment->data() + kHeaderBytes, h.fragmentLength - kHeaderBytes)) return e;
  return ERROR_SUCCESS;
}

}  // namespace

const Interface& Winreg() {
  static const Interface i{u"winreg", MakeSyntax("338cd001-2244-31f1-aaaa-900038001003", 1)};
  return i;
}
const Interface& Svcctl() {
  static const Interface i{u"svcctl", MakeSyntax("367abb81-9844-35f1-ad32-98f038001003", 2)};
  return i;
}
const Interface& Spoolss() {
  static const Interface i{u"spoolss", MakeSyntax("12345678-1234-abcd-ef00-0123456789ab", 1)};
  return i;
}
const Interface& Srvsvc() {
  static const Interface i{u"srvsvc", MakeSyntax("4b324fc8-1670-01d3-1278-5a47bf6ee188", 3)};
  return i;
}
const Interface& Lsarpc() {
  static const Interface i{u"lsarpc", MakeSyntax("12345778-1234-abcd-ef00-0123456789ab", 0)};
  return i;
}
const Interface& Wkssvc() {
  static const Interface i{u"wkssvc", MakeSyntax("6bffd098-a112-3610-9833-46c3f87e345a", 1)};
  return i;
}

// Defined here rather than in the header, where RemotePipe is only declared and unique_ptr could
// not delete it.
Binding::~Binding() = default;

bool Binding::Broken() const {
  std::lock_guard guard(lock_);
  return broken_;
}

// Makes no second attempt: handles opened through this binding would mean nothing on a fresh one.
DWORD Binding::Call(uint16_t opnum, const std::vector<uint8_t>& stub, std::vector<uint8_t>* answer) {
  bool sentNothing = false;
  return Exchange(opnum, stub, answer, &sentNothing);
}

DWORD Binding::Exchange(uint16_t opnum, const std::vector<uint8_t>& stub, std::vector<uint8_t>* answer,
                        bool* sentNothing) {
  // Held for the whole exchange, so that two calls cannot mix their fragments on the pipe.
  // Broken() therefore waits for a running call.
  std::lock_guard guard(lock_);
  *sentNothing = true;
  // *sentNothing is still true here, so CallOnce may try again when another thread broke the
  // binding after Bind returned it.
  if (broken_ || !pipe_) return kCallFailed;
  PendingCall pending(address_, Clock::now() + CallBound());
  const uint32_t callId = nextCall_++;
  bool first = true;
  for (const auto& fragment : RequestFragments(callId, 0, opnum, stub, maxSend_)) {
    if (DWORD e = pipe_->Write(fragment.data(), fragment.size())) {
      broken_ = true;
      // Only a connection found broken may be tried again: a call ended by
      // its bound or by a cancel is over.
      if (e != ERROR_UNEXP_NET_ERR) *sentNothing = false;
      return ExchangeError(e);
    }
    // The computer now has at least part of the request, so a later failure must not lead to a
    // repeat. A failed write of the second fragment leaves this false.
    if (first) *sentNothing = false;
    first = false;
  }
  Assembly assembly(PduType::kResponse);
  for (;;) {
    std::vector<uint8_t> fragment;
    if (DWORD e = ReadFragment(*pipe_, &fragment)) {
      broken_ = true;
      return e == ERROR_INVALID_DATA ? static_cast<DWORD>(1728) /* RPC_S_PROTOCOL_ERROR */ : ExchangeError(e);
    }
    Header h;
    ParseHeader(fragment.data(), fragment.size(), &h);
    // An answer to another call means that the pipe is out of step, and no later answer on it
    // could be matched.
    if (h.callId != callId) {
      broken_ = true;
      return 1728;
    }
    const Assembly::State state = assembly.Add(fragment);
    if (state == Assembly::State::kBroken) {
      broken_ = true;
      return 1728;
    }
    if (state == Assembly::State::kDone) break;
  }
  // A fault is a complete answer, so the binding stays usable. *answer is left as it was.
  if (assembly.IsFault()) return FaultToError(assembly.FaultStatus());
  *answer = assembly.TakeStub();
  return ERROR_SUCCESS;
}

std::shared_ptr<Binding> Bind(std::u16string_view server, const Interface& interface, bool anonymous, DWORD* error) {
  // The logon is part of the key, so a null session and the process's own connection do not share
  // a pipe.
  const BindingKey key{ServerKey(server), interface.pipe, anonymous};
  {
    std::lock_guard guard(g_bindingLock);
    auto it = Bindings().find(key);
    // Broken() takes the binding's lock while the map's lock is held. Code that holds a binding's
    // lock must not take g_bindingLock, or the two could deadlock.
    if (it != Bindings().end() && !it->second->Broken()) {
      *error = ERROR_SUCCESS;
      return it->second;
    }
  }
  std::shared_ptr<Binding> b(new Binding());
  b->server_ = ServerKey(server);
  b->address_ = ResolveServer(server);
  if (b->address_.empty()) {
    *error = kServerUnavailable;
    return nullptr;
  }
  {
    PendingCall pending(b->address_, Clock::now() + CallBound());
    DWORD pipeError = 0;
    b->pipe_ = RemotePipe::Open(server, interface.pipe, anonymous, &pipeError);
    if (!b->pipe_) {
      *error = OpenError(pipeError);
      return nullptr;
    }
    const std::vector<uint8_t> bind = BindPdu(0, interface.syntax, kPipeFragment, kPipeFragment);
    std::vector<uint8_t> answer;
    DWORD e = b->pipe_->Write(bind.data(), bind.size());
    if (!e) e = ReadFragment(*b->pipe_, &answer);
    // A cancel keeps its meaning; other failures at this stage are reported as kServerUnavailable.
    if (e) {
      *error = OpenError(e == ERROR_OPERATION_ABORTED ? e : ERROR_BAD_NETPATH);
      return nullptr;
    }
    BindAck ack;
    // ParseBindAck succeeds only with at least one result, so results[0] exists; it answers the
    // one context offered.
    if (!ParseBindAck(answer, &ack) || ack.results[0].result != BindResult::kAccepted) {
      *error = 1717;  // RPC_S_UNKNOWN_IF: the pipe serves another interface
      return nullptr;
    }
    if (ack.maxReceive < kLeastFragment) {
      *error = 1728;
      return nullptr;
    }
    b->maxSend_ = std::min<uint16_t>(kPipeFragment, ack.maxReceive);
  }
  // The map was unlocked while connecting, so two threads may bind the same key. The later one
  // takes the place in the map, and the earlier caller keeps its own through its shared_ptr.
  std::lock_guard guard(g_bindingLock);
  Bindings()[key] = b;
  *error = ERROR_SUCCESS;
  return b;
}

DWORD CallOnce(std::u16string_view server, const Interface& interface, bool anonymous, uint16_t opnum,
               const std::vector<uint8_t>& stub, std::vector<uint8_t>* answer, std::shared_ptr<Binding>* used) {
  for (int attempt = 0;; ++attempt) {
    DWORD error = 0;
    std::shared_ptr<Binding> b = Bind(server, interface, anonymous, &error);
    if (!b) return error;
    bool sentNothing = false;
    error = b->Exchange(opnum, stub, answer, &sentNothing);
    // The failed binding is marked broken, so Bind opens a new one on the second round. A second
    // failure is returned as it is.
    if (error == kCallFailed && sentNothing && attempt == 0) continue;  // a kept pipe its computer closed
    if (used) *used = b;
    return error;
  }
}

void CloseBindings(std::u16string_view server) {
  const std::u16string key = ServerKey(server);
  // Declared before the guard and so destroyed after it: pipes close once the map is unlocked. A
  // call still running holds its own shared_ptr and keeps its pipe until it ends.
  std::vector<std::shared_ptr<Binding>> gone;  // closed outside the lock
  std::lock_guard guard(g_bindingLock);
  for (auto it = Bindings().begin(); it != Bindings().end();) {
    if (std::get<0>(it->first) == key) {
      gone.push_back(it->second);
      it = Bindings().erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace qvplat::net::rpc
