// The agent protocol between this layer and the agent of a simulated PC
// (our own, not Windows'): length-framed messages over TCP, each field fixed
// width and little-endian, texts as UTF-16 code units with their count.
// A request is the operation's number and its fields; an answer is a
// Windows error code (0 for success) and its fields.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "win/base.h"

namespace qvplat::net {

inline constexpr uint32_t kProtocolVersion = 1;
inline constexpr uint32_t kMostFrameBytes = 64u << 20;  // no answer of ours is larger

// The operations. The null session (no account) may ask only kHello and
// kWorkstationInfo.
enum class Op : uint16_t {
  kHello = 1,  // {u32 version, text account} -> {bytes salt, u32 rounds, bytes challenge} (account "": null session)
  kLogon = 2,  // {bytes response} -> {}
  kWorkstationInfo = 10,  // {} -> {u32 platform, u32 major, u32 minor, text computer, text domain}
  kShareEnum = 11,        // {} -> {u32 n, n x share}
  kShareGet = 12,         // {text name} -> {share}
  kShutdown = 13,         // {u32 reboot, u32 force, u32 timeout, u32 reason, text message} -> {}
  kFileSecurityGet = 14,  // {text share, text path in it, u32 information} -> {bytes self-relative descriptor}
  kFileSecuritySet = 15,  // {text share, text path in it, u32 information, bytes self-relative descriptor} -> {}
  kRegOpen = 20,          // {u64 parent, text subkey, u32 access} -> {u64 key}
  kRegCreate = 21,        // {u64 parent, text subkey, u32 options, u32 access} -> {u64 key, u32 disposition}
  kRegClose = 22,         // {u64 key} -> {}
  kRegQuery = 23,         // {u64 key, opt text name} -> {u32 type, bytes data}
  kRegSet = 24,           // {u64 key, opt text name, u32 type, bytes data} -> {}
  kRegEnumKey = 25,       // {u64 key, u32 index} -> {text name, u64 time}
  kRegEnumValue = 26,     // {u64 key, u32 index} -> {text name, u32 type, bytes data}
  kRegDeleteValue = 27,   // {u64 key, opt text name} -> {}
  kRegDeleteKey = 28,     // {u64 key, text subkey} -> {}
  kRegQueryInfo = 29,     // {u64 key} -> {u32 subkeys, u32 max subkey, u32 values, u32 max name, u32 max data}
  kScOpenManager = 30,    // {opt text database, u32 access} -> {u64 manager}
  kScOpenService = 31,    // {u64 manager, text name, u32 access} -> {u64 service}
  kScClose = 32,          // {u64 handle} -> {}
  kScQuery = 33,          // {u64 service} -> {status}
  kScControl = 34,        // {u64 service, u32 control} -> {status} (the status also with a failure)
  kScStart = 35,          // {u64 service} -> {}
  kScDependents = 36,     // {u64 service, u32 state} -> {u32 n, n x {text name, text display, status}}
  kSpoolFirst = 40,       // the spooler's operations (spool wing), up to kSpoolLast
  kSpoolLast = 59,
};

// Handles of the registry's hives as the wire names them.
inline constexpr uint64_t kWireHklm = 0x80000002u;
inline constexpr uint64_t kWireHku = 0x80000003u;

class Writer {
 public:
  Writer& U32(uint32_t v);
  Writer& U64(uint64_t v);
  Writer& Text(std::u16string_view s);
  Writer& OptText(const char16_t* s);  // null kept apart from ""
  Writer& Bytes(const void* data, size_t size);
  Writer& Bytes(const std::vector<uint8_t>& b) { return Bytes(b.data(), b.size()); }
  const std::vector<uint8_t>& Data() const { return data_; }

 private:
  std::vector<uint8_t> data_;
};

// Reads fields in order; a field that runs past the end fails the reader,
// and every later read of it answers its empty value.
class Reader {
 public:
  Reader() = default;
  explicit Reader(std::vector<uint8_t> data) : data_(std::move(data)) {}
  uint32_t U32();
  uint64_t U64();
  std::u16string Text();
  std::optional<std::u16string> OptText();
  std::vector<uint8_t> Bytes();
  bool Ok() const { return ok_; }
  bool AtEnd() const { return ok_ && pos_ == data_.size(); }

 private:
  bool Take(size_t n, const uint8_t** at);
  std::vector<uint8_t> data_;
  size_t pos_ = 0;
  bool ok_ = true;
};

// One frame on a connected socket (blocking, with a limit in ms per frame;
// 0 waits without one). False when the peer is gone, the time ran out or
// the frame is larger than kMostFrameBytes.
bool SendFrame(int fd, const std::vector<uint8_t>& body);
bool ReceiveFrame(int fd, std::vector<uint8_t>* body, DWORD limitMs);

// A request's body and an answer's body.
std::vector<uint8_t> RequestBody(Op op, const Writer& fields);
std::vector<uint8_t> AnswerBody(DWORD status, const Writer& fields);

}  // namespace qvplat::net
