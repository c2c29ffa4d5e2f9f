// The BER writer, reader, encoder and decoder behind the "TransStream"
// translator. The encoder writes backwards from the end of the output area,
// so every length is known when its header is written. The decoder checks
// every length against what is left of its container before it reads.
#pragma once

#include <cstddef>
#include <cstdint>

#include "CPmsSnmpTarget.h"
#include "PmsBer.h"

// Fills an area it does not own from the end towards the start, so the area must outlive the
// writer. Bytes from pos_ up to the end are written, and those between start_ and pos_ are still
// free.
class CPmsBerWriter {
 public:
  CPmsBerWriter(unsigned char* start, size_t size) : start_(start), pos_(start + size) {}

  // Writing below the start sets the overflow flag and writes nothing.
  void byte(unsigned char b);
  // The block keeps its own byte order and goes in whole or not at all. With n of 0 the pointer is
  // not read, so it may be null.
  void bytes(const unsigned char* data, size_t n);
  // Returns how many bytes the length field takes, counted even when they did not fit: 300 goes
  // out as 82 01 2C and gives 3.
  size_t length(size_t n);
  size_t subid(uint32_t v);

  unsigned char* position() const { return pos_; }
  // The mark must be an earlier position(); since writing moves downwards it lies at or above
  // pos_, and the difference is the size of what was written in between.
  size_t since(const unsigned char* mark) const { return static_cast<size_t>(mark - pos_); }
  bool overflow() const { return overflow_; }

 private:
  unsigned char* start_;
  unsigned char* pos_;
  // Stays set once raised, so a caller can make several writes and test it once at the end.
  bool overflow_ = false;
};

// A cursor over received bytes it does not own. Pointers handed out by bytes() lead into that data
// and last no longer than it does.
class CPmsBerReader {
 public:
  CPmsBerReader(const unsigned char* start, const unsigned char* end) : start_(start), cur_(start), end_(end) {}

  long byte(unsigned char& b);
  long peek(unsigned char& b) const;
  long length(size_t& n);
  // Tag and length; the length is not compared with what remains.
  long expect(unsigned char tag, size_t& n);
  // Tag and a length that fits in what remains.
  long expect_within(unsigned char tag, size_t& n);
  // A two's complement INTEGER content of n bytes (at most 5; a fifth byte
  // only as a leading 0); the last 32 bits are kept.
  long integer(size_t n, uint32_t& out);
  long bytes(size_t n, const unsigned char*& out);
  long skip(size_t n);

  const unsigned char* start() const { return start_; }
  const unsigned char* current() const { return cur_; }
  const unsigned char* end() const { return end_; }
  // Narrows or restores the limit for a nested element. Nothing is checked here: an end below cur_
  // would make remaining() wrap to a huge number.
  void set_end(const unsigned char* end) { end_ = end; }
  size_t remaining() const { return static_cast<size_t>(end_ - cur_); }
  bool exhausted() const { return exhausted_; }

 private:
  const unsigned char* start_;
  const unsigned char* cur_;
  const unsigned char* end_;
  // Raised when byte() or bytes() runs out of data; a failed peek() or a length refused by
  // expect_within() leaves it alone.
  bool exhausted_ = false;
};

// Both a target visitor and a value visitor: accept() on a target or a value leads back to the
// method here that writes that kind.
class CPmsBerEncoder final : public IPmsMessageEncoder, public IPmsValueVisitor {
 public:
  ~CPmsBerEncoder() override;

  long visit_community(CPmsCommunityTarget* target) override;
  long visit_usm(CPmsUsmTarget* target) override;
  void release() override { delete this; }
  long packet(IPmsSnmpPacket* packet) override;
  long pdu(IPmsPdu* pdu) override;
  long var_bind_list(IPmsVarBindList* list) override;
  long var_bind(IPmsVarBind* binding) override;
  long request_header(IPmsPdu* pdu) override;
  long trap_v1_header(IPmsPdu* pdu) override;
  long trap_v2_header(IPmsPdu* pdu) override;
  void set_buffer(IPmsByteBuffer* buffer) override { buffer_ = buffer; }
  int var_bind_count() override { return count_; }

  long visit_oid(IPmsValue* value) override;
  long visit_octets(IPmsValue* value) override;
  long visit_integer(IPmsValue* value) override;
  long visit_null(IPmsValue* value) override;
  // These three kinds have the same content form and differ in the tag, which write_unsigned()
  // takes from the value's type.
  long visit_counter(IPmsValue* value) override { return write_unsigned(value); }
  long visit_gauge(IPmsValue* value) override { return write_unsigned(value); }
  long visit_timeticks(IPmsValue* value) override { return write_unsigned(value); }
  long visit_counter64(IPmsValue* value) override;
  long visit_ip_address(IPmsValue* value) override { return visit_octets(value); }
  long visit_ipv6_address(IPmsValue* value) override { return visit_octets(value); }
  long visit_udp_address(IPmsValue*) override { return PMC_E_NOTSUPPORTED; }
  long visit_ipx_address(IPmsValue*) override { return PMC_E_NOTSUPPORTED; }
  long visit_exception(IPmsValue* value) override;

 private:
  long write_unsigned(IPmsValue* value);
  void write_integer(int value);
  void write_unsigned(unsigned char tag, uint32_t value);
  long finish(const unsigned char* mark, unsigned char tag);

  IPmsByteBuffer* buffer_ = nullptr;
  // Taken from the target at the start of packet(), because pdu() needs it to choose the trap
  // header before the target itself is visited.
  int version_ = PMS_VERSION_UNSET;
  // Restarted by var_bind_list() and kept when that fails, so the caller can learn how many
  // bindings fitted.
  int count_ = 0;
  // Owned, and replaced by each packet() call. It is null before the first one, which makes the
  // other writing methods return PMC_E_INVALIDARG.
  CPmsBerWriter* writer_ = nullptr;
};

// The mirror of the encoder: the visit methods fill the visited object from the reader instead of
// writing it out.
class CPmsBerDecoder final : public IPmsMessageDecoder, public IPmsValueVisitor {
 public:
  ~CPmsBerDecoder() override;

  long visit_community(CPmsCommunityTarget* target) override;
  long visit_usm(CPmsUsmTarget* target) override;
  void release() override { delete this; }
  long packet(IPmsSnmpPacket* packet) override;
  long pdu(IPmsPdu* pdu) override;
  long var_bind_list(IPmsVarBindList* list) override;
  long var_bind(IPmsVarBind* binding) override;
  long request_header(IPmsPdu* pdu) override;
  long trap_v1_header(IPmsPdu* pdu) override;
  long trap_v2_header(IPmsPdu* pdu) override;
  void set_buffer(IPmsByteBuffer* buffer) override { buffer_ = buffer; }
  void set_translate_type(int type) override { translate_type_ = type; }
  void set_peek(bool peek) override { peek_ = peek; }

  long visit_oid(IPmsValue* value) override;
  long visit_octets(IPmsValue* value) override;
  long visit_integer(IPmsValue* value) override;
  long visit_null(IPmsValue* value) override { return read_empty(value); }
  long visit_counter(IPmsValue* value) override { return read_unsigned(value); }
  long visit_gauge(IPmsValue* value) override { return read_unsigned(value); }
  long visit_timeticks(IPmsValue* value) override { return read_unsigned(value); }
  long visit_counter64(IPmsValue* value) override;
  long visit_ip_address(IPmsValue* value) override { return visit_octets(value); }
  long visit_ipv6_address(IPmsValue* value) override { return visit_octets(value); }
  long visit_udp_address(IPmsValue*) override { return PMC_E_NOTSUPPORTED; }
  long visit_ipx_address(IPmsValue*) override { return PMC_E_NOTSUPPORTED; }
  // Like a null, an exception has no content; its tag is all the information there is.
  long visit_exception(IPmsValue* value) override { return read_empty(value); }

 private:
  long read_integer(int& out);
  long read_unsigned(IPmsValue* value);
  long read_empty(IPmsValue* value);

  IPmsByteBuffer* buffer_ = nullptr;
  // Set by visit_community() from the received message; pdu() reads it to choose the trap layout.
  int version_ = PMS_VERSION_UNSET;
  int translate_type_ = -1;
  bool peek_ = false;
  // Owned, and made anew by each packet() call, so cursor and limit never carry over from an
  // earlier message.
  CPmsBerReader* reader_ = nullptr;
};

// Longest OBJECT IDENTIFIER accepted from the network, in sub-identifiers.
constexpr size_t PMS_BER_MAX_SUBIDS = 128;
