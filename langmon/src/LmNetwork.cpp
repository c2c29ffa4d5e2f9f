// Network ports: SNMP through the 64-bit SNMP engine (qvsnmpeng64.dll), the
// small TCP client of the monitor's raw PJL exchanges on port 9100, and the
// printer's address behind a standard TCP/IP or WSD port.
#include "win/winsock2.h"
#include "win/ws2tcpip.h"

#include <atomic>
#include <cstring>
#include <new>

#include "LangMon.h"
#include "PSWSettings.h"
#include "win/setupapi.h"

namespace qvlm {

namespace {

// Pass phrases and communities are wiped before their memory goes.
void Wipe(void* p, size_t n) {
  // Writing through a volatile pointer keeps the compiler from dropping stores to memory that is
  // about to be freed or go out of scope, as it may do with a plain memset.
  volatile unsigned char* b = static_cast<volatile unsigned char*>(p);
  while (n--) *b++ = 0;
}

// The SNMP version that answered last, for every port of the process: -1
// not yet known, 0 SNMPv1 with the community, 2 SNMPv3 with the user. Read
// and written whole by any thread.
std::atomic<int> g_snmpVersion{-1};

// This limit holds for one address, not for the whole connect: a host name that resolves to three
// addresses, none of which answers, can take three such waits.
constexpr DWORD kConnectTimeoutMs = 10000;
// A pause in a reply that flows longer than this ends it.
constexpr DWORD kReplyGapMs = 500;

// The SNMPv3 user: the SNMP library's setting of its default user, whose
// factory values are the user the printer's firmware knows.
void FillUser(SnmpEngineSession* s) {
  // This local copy holds both pass phrases in plain text, so it is wiped as soon as its strings
  // and protocol settings are in the session.
  PSWUsmParams user = psw_default_user();
  CopyBounded(s->userName, sizeof s->userName, user.userName);
  CopyBounded(s->authPassphrase, sizeof s->authPassphrase, user.authPassphrase);
  CopyBounded(s->privPassphrase, sizeof s->privPassphrase, user.privPassphrase);
  s->user.securityLevel = user.securityLevel;
  s->user.authProtocol = user.authProtocol;
  s->user.privProtocol = user.privProtocol;
  Wipe(&user, sizeof user);
  // The user structure points into the session's own buffers. A session must therefore stay where
  // it was allocated: a byte copy of it would still point at the strings of the old one.
  s->user.userName = s->userName;
  s->user.authPassphrase = s->authPassphrase;
  s->user.privPassphrase = s->privPassphrase;
  s->user.contextName = "";
}

// The version and community a request goes with: the version that
// answered last, and on the retry the other one; a port set up for SNMPv3
// asks in SNMPv3 both times, never in SNMPv1.
int ChooseVersion(SnmpEngineSession* s, IPmcGetData64* request, bool retry) {
  // A port set up for SNMPv3 neither reads nor changes the shared version, so it cannot steer the
  // requests of other ports.
  if (s->v3Only) return 2;
  if (!retry) {
    // Not known yet: SNMPv1 first, so that the retry asks in SNMPv3 (a
    // printer that answers only that is found by the first request).
    int unknown = -1;
    // Only the value -1 is replaced here, so an answer recorded by another thread is kept.
    // Example: -1 becomes 0 and the first request goes out as SNMPv1; if that fails, the retry
    // reads 0 and returns 2; if that succeeds, the caller stores 2 and later requests start with
    // SNMPv3.
    g_snmpVersion.compare_exchange_strong(unknown, 0);
    const int choice = g_snmpVersion.load();
    if (choice != 2) request->set_community(s->community);
    return choice;
  }
  // The retry takes the opposite of the recorded version: 0 gives 2, anything else gives 0. The
  // community is set for SNMPv1 only, since SNMPv3 goes with the user instead.
  const int choice = g_snmpVersion.load();
  if (choice == 0) return 2;
  request->set_community(s->community);
  return 0;
}

// How long a request waits for the agent's answer (one retry follows).
int32_t AgentTimeout() { return static_cast<int32_t>(PacedAnswerWait(3000)); }

// Tells the engine which address family to use, 4 for IPv6 and 1 for everything else, including a
// name that does not resolve. The lookup overwrites its argument with the numeric address, so it
// works on a copy and the session's text stays as it is.
IPmcNetworkAddress::EProtocol KindOf(const char* address) {
  char copy[256];
  CopyBounded(copy, sizeof copy, address);
  return ResolveAddressFamily(copy, sizeof copy) == AF_INET6 ? static_cast<IPmcNetworkAddress::EProtocol>(4)
                                                             : static_cast<IPmcNetworkAddress::EProtocol>(1);
}

// Makes one attempt at reading a single object, as text when text is given and otherwise as an
// integer. The caller's output is written only on success, so a failed first attempt leaves
// nothing behind for the retry to clean up.
int GetOnce(SnmpEngineSession* s, char* text, int32_t* integer, const char* oid, bool retry) {
  long code = 0;
  IPmcGetData64* request = s->createGetData(&code);
  if (!request) return 0;
  const int version = ChooseVersion(s, request, retry);
  if (request->init(s->address, KindOf(s->address), 161, version, &s->user, AgentTimeout(), 1, 0) != 0 ||
      request->add_oid_string(oid, false) != 0) {
    // The request belongs to this function from its creation on, so each way out after that point
    // has to release it.
    request->release();
    return 0;
  }
  long rc;
  if (text) {
    char buffer[256] = {};
    rc = request->get_value_string(buffer);
    // The copy takes up to 255 characters and a terminator, so the caller's text buffer must hold
    // 256 bytes.
    if (rc == 0) CopyBounded(text, 256, buffer, 255);
  } else {
    int value = 0;
    rc = request->get_value_integer(&value);
    if (rc == 0) *integer = value;
  }
  request->release();
  // The version is recorded only after a real answer. A time-out therefore never changes which
  // version the next request tries first.
  if (rc == 0 && !s->v3Only) g_snmpVersion.store(version);
  return rc == 0 ? 1 : 0;
}

// The text of an OID object of the library (it gives its text only by
// handing over its components, which the caller no longer needs).
void OidText(IPmsOid* oid, char* out, size_t size) {
  // The output is made empty first, so that a missing object or a failed conversion leaves a valid
  // empty string.
  out[0] = '\0';
  if (!oid) return;
  long err = 0;
  IPmcString* text = oid->split_prefix_text(0xFFFFFFFFu, &err);
  if (!text) return;
  CopyBounded(out, size, reinterpret_cast<const char*>(text->data()), text->length());
  text->release();
}

// Makes one attempt at a walk and appends a record to the session's result list for each PDU that
// has a binding. Results are taken out later, one at a time, by SnmpNextResult, so the engine's
// own list can be destroyed before this returns.
int WalkOnce(SnmpEngineSession* s, const char* oid, bool retry) {
  long code = 0;
  IPmcGetData64* request = s->createGetData(&code);
  if (!request) return 0;
  const int version = ChooseVersion(s, request, retry);
  if (request->init(s->address, KindOf(s->address), 161, version, &s->user, AgentTimeout(), 1, 0) != 0 ||
      request->add_oid_string(oid, false) != 0) {
    request->release();
    return 0;
  }
  IPmcPtrList<IPmsPdu>* list = s->createPduList(&code);
  if (!list) {
    request->release();
    return 0;
  }
  long rc = request->get_data(list, oid);
  int result = 0;
  if (rc == 0) {
    if (!s->v3Only) g_snmpVersion.store(version);
    result = 1;
    // New records go behind those still waiting from an earlier walk, so results come out in the
    // order in which they arrived.
    SnmpWalkResult** tail = &s->results;
    while (*tail) tail = &(*tail)->next;
    IPmcPtrListIterator* it = list->create_iterator(&code);
    for (IPmsPdu* pdu; it && (pdu = list->get(it)) != nullptr; list->next(it)) {
      IPmsVarBindList* bindings = pdu->bindings();
      IPmsVarBind* first = bindings ? bindings->at(0) : nullptr;
      // A PDU without a binding is passed over; the loop's own step still moves the iterator on.
      // Only the first binding of a PDU is used.
      if (!first) continue;
      auto* r = static_cast<SnmpWalkResult*>(LmAlloc(sizeof(SnmpWalkResult)));
      if (!r) {
        result = 0;
        break;
      }
      // The next pointer of the record is not set here, so the end of the chain depends on LmAlloc
      // handing out zeroed memory.
      OidText(first->oid(), r->oid, sizeof r->oid);
      if (IPmsValue* value = first->value()) {
        long err = 0;
        r->integer = value->to_int(&err);
        // The unsigned reading is kept with its bits unchanged in a signed field: 4294967295 is
        // stored as -1, and a reader has to cast it back to get the large value.
        r->second = static_cast<int32_t>(value->to_uint(&err));
        if (IPmcString* text = value->to_text_string(&err)) {
          CopyBounded(r->value, sizeof r->value, reinterpret_cast<const char*>(text->data()), text->length());
          text->release();
        }
      }
      *tail = r;
      tail = &r->next;
    }
    if (it) list->release_iterator(it);
    // When memory runs out, the partial walk is thrown away, together with any older results still
    // waiting, so that the retry in SnmpWalk cannot add the same objects twice.
    if (!result) SnmpClearResults(s);
  }
  list->destroy();
  request->release();
  return result;
}

}  // namespace

int SnmpVersionChoice() { return g_snmpVersion.load(); }
void SetSnmpVersionChoice(int version) { g_snmpVersion.store(version); }

// Reads the setting from the registry key that the Standard TCP/IP port monitor keeps for the
// port. A missing key, a missing value or a value of another type counts as not SNMPv3 only.
bool PortIsSnmpV3Only(const char16_t* portName) {
  char16_t path[400] = u"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\Standard TCP/IP Port\\Ports\\";
  size_t at = WideLength(path);
  // The bound keeps one element free for the terminator; a longer port name is cut, and the key is
  // then simply looked up under the cut name.
  for (size_t i = 0; portName && portName[i] && at + 1 < 400; ++i) path[at++] = portName[i];
  path[at] = 0;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  DWORD value = 0, type = 0, size = 4;
  LONG rc = RegQueryValueExW(key, u"SNMP Version", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
  RegCloseKey(key);
  return rc == ERROR_SUCCESS && type == REG_DWORD && value == 3;
}

// Replaces a host name with the numeric form of its first resolved address and returns the family
// of that address. If Winsock cannot start or the name does not resolve, the text stays unchanged
// and the answer is AF_INET. Winsock counts its startups, so the matching cleanup does not disturb
// other users in the process.
int ResolveAddressFamily(char* address, size_t size) {
  WSADATA data;
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return AF_INET;
  int family = AF_INET;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  addrinfo* list = nullptr;
  if (getaddrinfo(address, nullptr, &hints, &list) == 0 && list) {
    family = list->ai_family;
    char host[NI_MAXHOST] = {};
    if (getnameinfo(list->ai_addr, static_cast<socklen_t>(list->ai_addrlen), host, sizeof host, nullptr, 0,
                    NI_NUMERICHOST) == 0)
      CopyBounded(address, std::min<size_t>(size, 257), host);
    freeaddrinfo(list);
  }
  WSACleanup();
  return family;
}

// Builds a session around the engine library loaded from the x64 printer driver folder. It returns
// null unless the library, both entry points and a non-empty address are there; a session that is
// returned must go back through SnmpClose.
SnmpEngineSession* SnmpOpen(const char* address, const char* community, const char* engineFile, bool v3Only) {
  auto* s = static_cast<SnmpEngineSession*>(LmAlloc(sizeof(SnmpEngineSession)));
  if (!s) return nullptr;
  FillUser(s);
  s->v3Only = v3Only ? 1 : 0;
  char16_t path[MAX_PATH * 2] = {};
  GetSystemDirectoryW(path, MAX_PATH);
  size_t at = WideLength(path);
  const char16_t* folder = u"\\spool\\drivers\\x64\\3\\";
  for (size_t i = 0; folder[i]; ++i) path[at++] = folder[i];
  for (size_t i = 0; engineFile && engineFile[i] && at + 1 < MAX_PATH * 2; ++i)
    path[at++] = static_cast<char16_t>(static_cast<unsigned char>(engineFile[i]));
  path[at] = 0;
  s->module = LoadLibraryW(path);
  if (s->module) {
    s->createPduList =
        reinterpret_cast<PFN_pms_create_pdu_list>(GetProcAddress(s->module, QVSNMPENG64_CREATE_PDU_LIST));
    // The library may export this function under either of two names; the second is tried only
    // when the first is not found.
    if (!s->createPduList)
      s->createPduList =
          reinterpret_cast<PFN_pms_create_pdu_list>(GetProcAddress(s->module, QVSNMPENG64_CREATE_PDU_LIST_PLAIN));
    s->createGetData =
        reinterpret_cast<PFN_pmc_create_get_data>(GetProcAddress(s->module, QVSNMPENG64_CREATE_GET_DATA));
  }
  if (!s->module || !s->createPduList || !s->createGetData || !address || !*address) {
    if (s->module) FreeLibrary(s->module);
    // The pass phrases are already in the session at this point, so a failed open wipes it just as
    // a normal close does.
    Wipe(s, sizeof *s);
    LmFree(s);
    return nullptr;
  }
  CopyBounded(s->address, 256, address);
  // The name is resolved once here, so that later requests normally work with a numeric address.
  // If the lookup fails, the name itself stays in the session and is tried again with each
  // request.
  ResolveAddressFamily(s->address, 256);
  CopyBounded(s->community, sizeof s->community, community ? community : "public");
  return s;
}

void SnmpClose(SnmpEngineSession* s) {
  if (!s) return;
  // The results must go first: wiping the session clears the head of their list, and without it
  // the records could no longer be freed.
  SnmpClearResults(s);
  if (s->module) FreeLibrary(s->module);
  Wipe(s, sizeof *s);
  LmFree(s);
}

int SnmpGet(SnmpEngineSession* s, char* text, int32_t* integer, const char* oid) {
  // Exactly one of text and integer must be given. The comparison is true both when the two are
  // null and when the two are set, and either case is refused.
  if (!s || (!text == !integer) || !oid) return 0;
  if (GetOnce(s, text, integer, oid, false)) return 1;
  return GetOnce(s, text, integer, oid, true);
}

int SnmpWalk(SnmpEngineSession* s, const char* oid) {
  if (!s || !oid) return 0;
  if (WalkOnce(s, oid, false)) return 1;
  return WalkOnce(s, oid, true);
}

// Takes the oldest waiting record off the list and frees it. Null outputs are skipped, but their
// values are lost with the record. The text and oid buffers must hold 256 bytes each; a result of
// 0 means that nothing is waiting.
int SnmpNextResult(SnmpEngineSession* s, char* text, int32_t* integer, int32_t* second, char* oid) {
  if (!s || !s->results) return 0;
  SnmpWalkResult* r = s->results;
  s->results = r->next;
  if (text) CopyBounded(text, 256, r->value, 255);
  if (integer) *integer = r->integer;
  if (second) *second = r->second;
  if (oid) CopyBounded(oid, 256, r->oid, 255);
  LmFree(r);
  return 1;
}

void SnmpClearResults(SnmpEngineSession* s) {
  while (s && s->results) {
    SnmpWalkResult* r = s->results;
    s->results = r->next;
    LmFree(r);
  }
}

// ---- The TCP 9100 client ----------------------------------------------------------------
PjlSocketClient::PjlSocketClient(bool blocking, bool readLoop)
    : socket_(INVALID_SOCKET), blocking_(blocking), readLoop_(readLoop) {
  HKEY key = nullptr;
  DWORD value = 0;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Quorvel\\Status Monitor\\Printers", 0, KEY_READ, &key) ==
      ERROR_SUCCESS) {
    DWORD type = 0, size = 4;
    if (RegQueryValueExW(key, u"ConnectTime", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) !=
            ERROR_SUCCESS ||
        type != REG_DWORD)
      value = 0;
    RegCloseKey(key);
  }
  // The value is kept between 1 and 1000, with 5 when the registry gives nothing usable: 0 becomes
  // 5 and 5000 becomes 1000. Receive divides by it, so it must never be 0.
  connectTime = value == 0 ? 5 : value > 1000 ? 1000 : value;
  WSADATA data;
  WSAStartup(MAKEWORD(2, 2), &data);
}

// Winsock is released last, because closing the socket still needs it; this balances the startup
// in the constructor.
PjlSocketClient::~PjlSocketClient() {
  if (addresses_) freeaddrinfo(static_cast<addrinfo*>(addresses_));
  if (socket_ != INVALID_SOCKET) {
    u_long blockingMode = 0;
    ioctlsocket(socket_, FIONBIO, &blockingMode);
    closesocket(socket_);
  }
  WSACleanup();
}

// Tries the resolved addresses in turn and keeps the first socket that connects. It returns 1 when
// connected, 0 when no address could be used and -1 when the name did not resolve, so callers must
// compare with 1 and not just test for non-zero.
int PjlSocketClient::Connect(const char* address) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  addrinfo* list = nullptr;
  if (int rc = getaddrinfo(address, "9100", &hints, &list)) {
    lastError = rc;
    WSASetLastError(rc);
    return -1;
  }
  if (addresses_) freeaddrinfo(static_cast<addrinfo*>(addresses_));
  // The client owns this list until the next successful lookup or its destructor.
  addresses_ = list;
  for (addrinfo* a = list; a; a = a->ai_next) {
    SOCKET s = socket(a->ai_family, a->ai_socktype, a->ai_protocol);
    if (s == INVALID_SOCKET) continue;
    u_long mode = 1;
    ioctlsocket(s, FIONBIO, &mode);  // connect with a time-out, in either mode
    int rc = connect(s, a->ai_addr, static_cast<int>(a->ai_addrlen));
    bool connected = rc == 0;
    if (!connected && WSAGetLastError() == WSAEWOULDBLOCK) {
      fd_set writable, failed;
      FD_ZERO(&writable);
      FD_SET(s, &writable);
      FD_ZERO(&failed);
      // Winsock reports a refused connection in the exception set, not in the writable one.
      // Watching both ends the wait at once on a refusal instead of letting the time-out run out.
      FD_SET(s, &failed);
      const DWORD wait = PacedAnswerWait(kConnectTimeoutMs);
      // The wait is split into seconds and microseconds: 2500 ms becomes 2 s and 500000 µs.
      timeval tv{static_cast<long>(wait / 1000), static_cast<long>(wait % 1000) * 1000};
      if (select(0, nullptr, &writable, &failed, &tv) > 0 && FD_ISSET(s, &writable)) {
        int error = 0, len = sizeof(error);
        getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &len);
        connected = error == 0;
      }
    }
    if (!connected) {
      lastError = WSAGetLastError();
      closesocket(s);
      continue;
    }
    if (blocking_) {
      DWORD timeout = PacedAnswerWait(10000);
      // A blocking socket without a receive time-out could wait for ever on a silent printer, so
      // an address whose socket refuses the option is given up.
      if (setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout) != 0) {
        closesocket(s);
        continue;
      }
      mode = 0;
      ioctlsocket(s, FIONBIO, &mode);
    }
    socket_ = s;
    return 1;
  }
  return 0;
}

int PjlSocketClient::Send(const void* data, size_t length) {
  if (socket_ == INVALID_SOCKET) return 0;
  int sent = send(socket_, static_cast<const char*>(data), static_cast<int>(length), 0);
  if (sent < 0) {
    lastError = WSAGetLastError();
    return 0;
  }
  return 1;
}

// Appends to the buffer behind the *received bytes already there, so the caller must set the count
// before the first call. One byte is always kept for the terminator: with a size of 256, at most
// 255 bytes of reply are stored.
int PjlSocketClient::Receive(char* buffer, size_t size, size_t* received) {
  if (socket_ == INVALID_SOCKET || size == 0) return 0;
  if (blocking_) {
    // The first bytes are waited for with the socket's time-out; once the
    // reply flows, a pause in it ends the reply. A printer keeps its PJL
    // connection open, so waiting for its close held every request (and
    // the port) for the whole time-out.
    const DWORD gap = PacedAnswerWait(kReplyGapMs);
    bool shortened = false;
    int result = 1;
    for (;;) {
      if (*received + 1 >= size) break;
      int n = recv(socket_, buffer + *received, static_cast<int>(size - 1 - *received), 0);
      if (n == 0) break;
      if (n < 0) {
        int error = WSAGetLastError();
        // A time-out is a normal end only after the first bytes have come and the short wait is in
        // force. Before that it means that the printer did not answer, and the call fails.
        bool pause = shortened && (error == WSAETIMEDOUT || error == WSAEWOULDBLOCK);
        if (!pause) {
          lastError = error;
          result = 0;
        }
        break;
      }
      *received += static_cast<size_t>(n);
      buffer[*received] = '\0';
      if (!shortened) {
        shortened = setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&gap), sizeof gap) == 0;
        if (!shortened) break;  // no shorter wait to be had: the reply as it came
      }
    }
    // The long wait is put back so that the next call on this connection again gives the printer
    // its full time for the first bytes.
    if (shortened) {
      DWORD timeout = PacedAnswerWait(10000);
      setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);
    }
    return result;
  }
  int result = 0;
  // In non-blocking mode the socket is polled, five times at most with readLoop_ and once without
  // it. Having no data yet is not an error and leaves the result as it is; a close or a real error
  // ends the loop.
  for (int pass = 0; pass < 5; ++pass) {
    bool end = false;
    if (*received + 1 < size) {
      int n = recv(socket_, buffer + *received, static_cast<int>(size - 1 - *received), 0);
      if (n > 0) {
        *received += static_cast<size_t>(n);
        buffer[*received] = '\0';
        result = 1;
      } else if (n == 0) {
        end = true;
      } else if (WSAGetLastError() != WSAEWOULDBLOCK) {
        lastError = WSAGetLastError();
        result = 0;
        end = true;
      }
    }
    if (end || !readLoop_) break;
    // The count runs on across calls. With a connectTime of 5 the keep-alive goes out when passes
    // is 5, 10 and so on, never at 0. Its 24 bytes are two universal exits of 9 around the 6 of an
    // empty PJL command, without the string's terminator.
    if (passes != 0 && passes % connectTime == 0) {
      static const char kKeepAlive[] = "\x1b%-12345X@PJL\r\n\x1b%-12345X";
      send(socket_, kKeepAlive, 24, 0);
    }
    AnswerPause(1000);
    ++passes;
  }
  if (lastError == WSAEWOULDBLOCK) lastError = 0;
  return result;
}

// A connection closed by the printer also counts as readable, so true does not promise data: the
// Receive that follows may find none.
bool PjlSocketClient::WaitReadable(DWORD ms) {
  if (socket_ == INVALID_SOCKET) return false;
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(static_cast<SOCKET>(socket_), &readable);
  timeval tv{static_cast<long>(ms / 1000), static_cast<long>(ms % 1000) * 1000};
  return select(0, &readable, nullptr, nullptr, &tv) > 0;
}

// Runs a whole request: connect, send, then up to three tries at the reply. The tries end at the
// first bytes or at a failed Receive; another one follows only when Receive succeeded with
// nothing. A result of 0 can therefore come with *received still at 0.
int PjlSocketClient::Exchange(const char* address, const void* data, size_t length, char* reply, size_t size,
                              size_t* received) {
  *received = 0;
  if (Connect(address) != 1) return 0;
  if (!Send(data, length)) return 0;
  int ok = 0;
  for (int i = 0; i < 3; ++i) {
    AnswerPause(1000);
    ok = Receive(reply, size, received);
    if (*received > 0 || !ok) break;
  }
  return ok;
}

// ---- Addresses ---------------------------------------------------------------------------
char* GetTcpIpPortAddress(const char16_t* portName) {
  if (IsVistaOrLater()) {
    char16_t name[400] = u",XcvPort ";
    size_t at = WideLength(name);
    for (size_t i = 0; portName[i] && at + 1 < 400; ++i) name[at++] = portName[i];
    name[at] = 0;
    HANDLE xcv = nullptr;
    PRINTER_DEFAULTSW defaults{nullptr, nullptr, SERVER_ACCESS_ADMINISTER};
    char16_t address[130] = {};
    if (OpenPrinterW(name, &xcv, &defaults)) {
      // Both answers have to be checked: the return value tells whether the call reached the port
      // monitor, the status whether the monitor carried it out.
      DWORD needed = 0, status = 0;
      if (!XcvDataW(xcv, u"IPAddress", nullptr, 0, reinterpret_cast<PBYTE>(address), 260, &needed, &status) ||
          status != ERROR_SUCCESS)
        address[0] = 0;
      ClosePrinter(xcv);
    }
    address[129] = 0;
    return WideToAnsi(address);
  }
  char16_t path[400] = u"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\Standard TCP/IP Port\\Ports\\";
  size_t at = WideLength(path);
  for (size_t i = 0; portName[i] && at + 1 < 400; ++i) path[at++] = portName[i];
  path[at] = 0;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return nullptr;
  auto read = [&](const char16_t* value) -> char* {
    char16_t text[130] = {};
    // The size given is 256 bytes of a zeroed buffer of 260, so the text stays terminated even if
    // the registry value has no terminator of its own.
    DWORD type = 0, size = 256;
    if (RegQueryValueExW(key, value, nullptr, &type, reinterpret_cast<BYTE*>(text), &size) != ERROR_SUCCESS)
      return nullptr;
    return text[0] ? WideToAnsi(text) : nullptr;
  };
  char* result = read(u"IPAddress");
  // An empty IPAddress counts as missing, so a port set up by name falls through to HostName.
  if (!result) result = read(u"HostName");
  RegCloseKey(key);
  return result;
}

int ExtractHost(const char* location, const char* scheme, char* output, size_t size) {
  const char* found = std::strstr(location, scheme);
  if (!found) return 0;
  const char* host = found + std::strlen(scheme);
  size_t length;
  if (*host == '[') {
    // A bracketed IPv6 address, with or without a port behind it.
    const char* close = std::strchr(host, ']');
    if (!close) return 0;
    ++host;
    length = static_cast<size_t>(close - host);
  } else {
    length = std::strcspn(host, ":/");
  }
  if (length == 0) return 0;
  CopyBounded(output, size, host, length);
  return 1;
}

namespace {

// The two interface classes under which a WSD printer's device is listed.
constexpr GUID kWsdPrinterClass = {0xC30ECEA0, 0x11EF, 0x4EF9, {0xB0, 0x2E, 0x6A, 0xF8, 0x1E, 0x6E, 0x65, 0xC0}};
constexpr GUID kWsdDeviceClass = {0xF8580555, 0x8CDF, 0x4396, {0xBA, 0xEA, 0xA9, 0x37, 0xCF, 0xF9, 0x4D, 0x5A}};

void LowerInPlace(char16_t* text) {
  if (text && *text) CharLowerW(text);
}

}  // namespace

// The WSD port's device ID (its Xcv "DeviceID"): with *size too small (or
// no output) the size needed goes to *size and the result is 0.
int GetWsdDeviceId(const char16_t* portName, char16_t* output, DWORD* size) {
  char16_t name[400] = u",XcvPort ";
  size_t at = WideLength(name);
  for (size_t i = 0; portName[i] && at + 1 < 400; ++i) name[at++] = portName[i];
  name[at] = 0;
  HANDLE xcv = nullptr;
  if (!OpenPrinterW(name, &xcv, nullptr)) return 0;
  DWORD needed = 0, status = 0;
  int result = 0;
  if (XcvDataW(xcv, u"DeviceID", nullptr, 0, nullptr, 0, &needed, &status) && needed != 0) {
    // The first call only asks for the size, which is in bytes and not in characters. The ID is
    // then read into a block of its own, so the caller's output is touched only after a successful
    // read.
    if (!output || *size < needed) {
      *size = needed;
    } else if (BYTE* id = static_cast<BYTE*>(LmAlloc(needed + 2))) {
      DWORD got = 0;
      if (XcvDataW(xcv, u"DeviceID", nullptr, 0, id, needed, &got, &status) && status == ERROR_SUCCESS) {
        std::memcpy(output, id, needed);
        output[needed / 2 - 1] = 0;  // terminated whatever the monitor gave
        result = 1;
      }
      LmFree(id);
    }
  }
  ClosePrinter(xcv);
  return result;
}

// The host in the location of the first present device interface whose
// device path holds `pattern` (lower case), of the WSD printer class or, when
// that class lists none, of the WSD device class.
int FindWsdLocation(const char16_t* pattern, char* output, size_t size) {
  HDEVINFO set = SetupDiGetClassDevsW(&kWsdPrinterClass, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  const GUID* cls = &kWsdPrinterClass;
  SP_DEVICE_INTERFACE_DATA item{};
  item.cbSize = sizeof item;
  // Item 0 is asked for only to see whether the class is empty. The fallback is taken on that one
  // error alone, and the first set is destroyed before its handle is replaced.
  if (set != INVALID_HANDLE_VALUE && !SetupDiEnumDeviceInterfaces(set, nullptr, cls, 0, &item) &&
      GetLastError() == ERROR_NO_MORE_ITEMS) {
    SetupDiDestroyDeviceInfoList(set);
    cls = &kWsdDeviceClass;
    set = SetupDiGetClassDevsW(cls, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  }
  if (set == INVALID_HANDLE_VALUE) return 0;
  int result = 0;
  for (DWORD index = 0;; ++index) {
    item.cbSize = sizeof item;
    if (!SetupDiEnumDeviceInterfaces(set, nullptr, cls, index, &item)) break;
    DWORD needed = 0;
    // This call is expected to fail; it is made for the size it reports, which differs with the
    // length of each device path.
    SetupDiGetDeviceInterfaceDetailW(set, &item, nullptr, 0, &needed, nullptr);
    if (needed < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W)) continue;
    auto* detail = static_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(LmAlloc(needed + 2));
    if (!detail) break;
    // SetupAPI wants the size of the fixed structure here, not that of the allocated block, and
    // refuses the call otherwise.
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    bool read = SetupDiGetDeviceInterfaceDetailW(set, &item, detail, needed, nullptr, &device);
    // The pattern is already in lower case, so the path has to be lowered as well for the search
    // to ignore case.
    if (read) LowerInPlace(detail->DevicePath);
    bool matches = read && WideContains(detail->DevicePath, pattern);
    LmFree(detail);
    if (!matches) continue;
    // The first matching device decides: its location names the host, or
    // the search ends without one.
    char16_t location[1024] = {};
    // The last element of the zeroed buffer is held back from the call, so the location is
    // terminated in any case.
    if (SetupDiGetDeviceRegistryPropertyW(set, &device, SPDRP_LOCATION_INFORMATION, nullptr,
                                          reinterpret_cast<BYTE*>(location), sizeof location - 2, nullptr)) {
      LowerInPlace(location);
      char* text = WideToAnsi(location);
      result = text && (ExtractHost(text, "http://", output, size) || ExtractHost(text, "https://", output, size));
      FreeText(text);
    }
    break;
  }
  SetupDiDestroyDeviceInfoList(set);
  return result;
}

// Goes from the port name to its device ID and from there to the location of the matching device.
// The maximum does not count the terminator, so the output needs room for maximum + 1 bytes; it is
// written only on success.
int GetWsdAddress(const char16_t* portName, char* output, size_t maximum) {
  DWORD size = 0;
  // The result is 0 by design here, as no output is given; size stays 0 when the port has no
  // device ID.
  GetWsdDeviceId(portName, nullptr, &size);
  if (size == 0) return 0;
  auto* id = static_cast<char16_t*>(LmAlloc(size + 2));
  if (!id) return 0;
  int result = 0;
  if (GetWsdDeviceId(portName, id, &size)) {
    LowerInPlace(id);
    char host[261] = {};
    if (FindWsdLocation(id, host, sizeof host)) {
      CopyBounded(output, maximum + 1, host);
      result = 1;
    }
  }
  LmFree(id);
  return result;
}

char* GetPrinterAddress(const char16_t* portName, uint32_t portKind) {
  // The TCP/IP bit is tested first and its answer is final: a port that carries both bits is not
  // looked up as WSD when this gives null.
  if (portKind & kKindTcpIp) return GetTcpIpPortAddress(portName);
  if (portKind & kKindWsd) {
    char address[261] = {};
    if (GetWsdAddress(portName, address, 260)) return DupText(address);
  }
  return nullptr;
}

}  // namespace qvlm
