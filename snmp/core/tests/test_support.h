// Shared helpers of the framework tests: byte buffers from byte lists, a
// minimal BER element builder, a capturing log sink and a stand-in address.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "CPmcAutoPtr.h"
#include "CPmcString.h"
#include "CPmcText.h"
#include "CPmsSnmpTarget.h"
#include "IPmcNetworkAddress.h"
#include "IPmcPtrList.h"
#include "IPmcString.h"
#include "IPmsPdu.h"
#include "IPmsSnmpTarget.h"
#include "IPmsValue.h"
#include "PmcLog.h"
#include "PmcResult.h"
#include "PmsBer.h"

using Bytes = std::vector<uint8_t>;

// A tag-length-value element, lengths in the short or long form.
inline Bytes tlv(uint8_t tag, const Bytes& content) {
  Bytes out{tag};
  const size_t n = content.size();
  // Lengths up to 127 fit in a single byte. From 128 on, the first byte has its top bit set and
  // gives the number of length bytes that follow.
  if (n < 128) {
    out.push_back(static_cast<uint8_t>(n));
  } else {
    Bytes len;
    // Takes the lowest byte first and inserts it at the front, which gives big-endian order
    // without leading zeros. For 300 (0x012C) len becomes 01 2C and the element's length field 82
    // 01 2C.
    for (size_t v = n; v != 0; v >>= 8) len.insert(len.begin(), static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(0x80 | len.size()));
    out.insert(out.end(), len.begin(), len.end());
  }
  out.insert(out.end(), content.begin(), content.end());
  return out;
}

inline Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// sysDescr.0 as encoded: 06 08 2B 06 01 02 01 01 01 00
inline Bytes sys_descr_oid() { return {0x06, 0x08, 0x2B, 0x06, 0x01, 0x02, 0x01, 0x01, 0x01, 0x00}; }

// A community message of `version` around a PDU element.
inline Bytes message(int version, const Bytes& pdu, const std::string& community = "public") {
  // The version is written as a one-byte integer, so it must stay within 0 to 127. The PDU has to
  // be a complete element already, since it is appended unchanged.
  return tlv(0x30, cat({{0x02, 0x01, static_cast<uint8_t>(version)},
                        tlv(0x04, Bytes(community.begin(), community.end())), pdu}));
}

// A response (request id 1, error status/index as given) with one binding
// per value element, each named sysDescr.0.
inline Bytes response(const std::vector<Bytes>& values, int status = 0, int index = 0) {
  Bytes list;
  for (const Bytes& v : values) {
    Bytes b = tlv(0x30, cat({sys_descr_oid(), v}));
    list.insert(list.end(), b.begin(), b.end());
  }
  // Status and index also take one byte each: status 2 and index 1 add 02 01 02 and 02 01 01 after
  // the request id. With no values the binding list is an empty sequence.
  return message(0, tlv(0xA2, cat({{0x02, 0x01, 0x01}, {0x02, 0x01, static_cast<uint8_t>(status)},
                                   {0x02, 0x01, static_cast<uint8_t>(index)}, tlv(0x30, list)})));
}

inline IPmsByteBuffer* buffer_of(const Bytes& bytes) {
  IPmsByteBuffer* buffer = pms_create_byte_buffer(nullptr);
  // The spare byte keeps the array non-empty even for empty input; the length passed to attach
  // leaves it out.
  unsigned char* data = new unsigned char[bytes.size() + 1];
  // data() of an empty vector may be null, which memcpy does not allow even for zero bytes.
  if (!bytes.empty()) std::memcpy(data, bytes.data(), bytes.size());
  buffer->attach(data, static_cast<unsigned>(bytes.size()), IPmsByteBuffer::OWNER_LIBRARY);
  return buffer;
}

inline Bytes sent_bytes(IPmsByteBuffer* buffer) {
  // Covers only the part from the current position on, so bytes already read are not included.
  return Bytes(buffer->position(), buffer->position() + buffer->remaining());
}

inline std::string text_of(IPmsValue* value) {
  // The text is a new object that the auto pointer releases. Its length is passed on explicitly so
  // that embedded zero characters survive, and a null result becomes an empty string.
  CPmcAutoPtr<IPmcString> text(value->to_text_string(nullptr));
  return text ? std::string(text->c_str(), text->length()) : std::string();
}

inline std::string oid_text(IPmsOid* oid) { return text_of(pms_oid_value(oid)); }

inline IPmsOid* make_oid(const char* text) {
  IPmsValue* value = pms_create_oid(text, nullptr);
  // The OID interface belongs to the object just created, so the caller has to release it with
  // pms_release_oid or hand it on. A refused text gives null.
  return value != nullptr ? value->as_oid() : nullptr;
}

// Keeps every line written to it.
class CaptureSink final : public IPmcLogSink {
 public:
  explicit CaptureSink(const char* name = "capture") : name_(name) {}
  long query(const char* iid, void** out) override {
    // Both arguments are checked before out is written. An unknown interface name then sets it to
    // null.
    if (iid == nullptr || out == nullptr) return PMC_E_INVALIDARG;
    *out = std::strcmp(iid, PMC_IID_LOG_SINK) == 0 || std::strcmp(iid, PMC_IID_LOG_OBJECT) == 0 ? this : nullptr;
    return *out != nullptr ? PMC_S_OK : PMC_E_NOINTERFACE;
  }
  long query_again(const char* iid, void** out) override { return query(iid, out); }
  long not_supported() override { return PMC_E_NOTSUPPORTED; }
  // The sink is owned by the test, for instance as a member of LogCapture, so releasing it must
  // not delete it.
  void release() override {}
  const char* kind_name() override { return "capture"; }
  const char* instance_name() override { return name_.c_str(); }
  long write(const char* line) override {
    // Stores a copy, so the caller's text need not outlive the call.
    lines.emplace_back(line);
    return result;
  }
  std::vector<std::string> lines;
  // The code that write answers with. A test can change it to play a failing sink; the line is
  // kept all the same.
  long result = PMC_S_OK;

 private:
  std::string name_;
};

// Every test that turns logging on resets the registry afterwards, so that
// the library's channels are back to mask 0 and no sink.
class LogCapture {
 public:
  explicit LogCapture(const char* channel, unsigned mask = PMC_LOG_ALL) {
    IPmcLogChannel* target = pmc_log_registry(nullptr)->get_or_create_channel(channel, nullptr);
    // The sink is attached before the mask turns the channel on, so no enabled message passes
    // before it can be captured.
    target->add_sink(&sink);
    target->set_mask(mask);
  }
  // The destructor body runs before the members are destroyed, so the registry lets go of the sink
  // while it still exists.
  ~LogCapture() { pmc_log_registry(nullptr)->reset(); }
  // The text has to occur within one line; a match across two lines is not found.
  bool contains(const std::string& text) const {
    for (const std::string& line : sink.lines)
      if (line.find(text) != std::string::npos) return true;
    return false;
  }
  CaptureSink sink;
};

// A plain address object: the framework's targets only clone, compare and
// release addresses.
class FakeAddress final : public IPmcNetworkAddress {
 public:
  FakeAddress(const char* text, int kind, unsigned short port)
      : text_(pmc_create_string(nullptr)), kind_(static_cast<EProtocol>(kind)), port_(port) {
    text_->assign_text(text);
  }
  ~FakeAddress() { text_->release(); }
  // Valid only for objects made with new, such as those from clone. One on the stack must not be
  // released.
  void release() override { delete this; }
  long set_text(const char* text) override { return text_->assign_text(text); }
  long set(const char* text, EProtocol kind, unsigned short port) override {
    text_->assign_text(text);
    // A zero kind or port leaves the present one unchanged, while the text is replaced in either
    // case.
    if (kind != 0) kind_ = kind;
    if (port != 0) port_ = port;
    return PMC_S_OK;
  }
  IPmcString* text() override { return text_; }
  long get(IPmcString** copy, EProtocol* kind, unsigned short* port) override {
    // The text output is required, kind and port are optional. The caller gets a clone of the
    // text.
    if (copy == nullptr) return PMC_E_INVALIDARG;
    if (kind) *kind = kind_;
    if (port) *port = port_;
    return text_->clone(copy);
  }
  long set_kind(EProtocol kind) override { kind_ = kind; return PMC_S_OK; }
  long set_port(unsigned short port) override { port_ = port; return PMC_S_OK; }
  EProtocol kind() override { return kind_; }
  unsigned short port() override { return port_; }
  bool equals(IPmcNetworkAddress* other) override {
    return other != nullptr && text_->equals_string(other->text()) && kind_ == other->kind();
  }
  long clone(IPmcNetworkAddress** copy) override {
    if (copy == nullptr) return PMC_E_INVALIDARG;
    if (fail_clone) return PMC_E_OUTOFMEMORY;
    *copy = new FakeAddress(text_->c_str(), kind_, port_);
    return PMC_S_OK;
  }
  bool is_valid() override { return true; }
  long normalise() override { return PMC_S_OK; }
  const char* text_data() override { return text_->c_str(); }
  // When true, clone answers PMC_E_OUTOFMEMORY and leaves its output untouched, so a test can
  // reach the failure path of set_address.
  bool fail_clone = false;

 private:
  IPmcString* text_;
  EProtocol kind_;
  unsigned short port_;
};
