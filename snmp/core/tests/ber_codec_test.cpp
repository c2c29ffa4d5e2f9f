/*
 * Checks the SNMP message codec from both sides: PDUs are encoded and compared with exact BER
 * bytes, and hand-built datagrams are decoded and compared with the expected values, codes and log
 * lines. Calls go through the shared translator registry, whose selected translator is
 * process-wide state that the fixture sets before each test. The fixture helpers wrap a PDU, a
 * community target and a byte buffer around one encode or decode call. The last group feeds
 * truncated, altered and random datagrams, where the main point is that decoding returns without
 * reading outside the buffer.
 */
#include <random>

#include "test_support.h"

namespace {

// Outcome of one encode call. The count starts at -1, which no real number of bindings equals, and
// bytes stays empty unless the code is PMC_S_OK.
struct Encoded {
  long code = 0;
  int count = -1;
  Bytes bytes;
};

// Sits between the tests and the registry so that each test states only the PDU, value or bytes it
// is about.
class BerCodec : public ::testing::Test {
 protected:
  // The selection outlives a test, and one test below clears it. Selecting again here keeps the
  // tests independent of their order and of an earlier one that stopped halfway.
  void SetUp() override { ASSERT_EQ(registry()->select("TransStream"), PMC_S_OK); }

  static IPmsTranslatorRegistry* registry() { return pms_translator_registry(); }

  // Built through the concrete class because the community is set there; the returned smart
  // pointer then owns the target through its interface.
  static CPmcAutoPtr<IPmsSnmpTarget> target(int version = PMS_VERSION_1, int max_size = 1400, const char* community = "public") {
    CPmsCommunityTarget* t = pms_create_community_target_object(nullptr);
    t->set_version(version);
    t->set_max_size(max_size);
    t->set_community(community);
    return CPmcAutoPtr<IPmsSnmpTarget>(t);
  }

  // The bytes are fetched only after success, since a failed encode sets no message start in the
  // buffer. The count is kept in both cases: after PMS_E_MSGTOOBIG it tells how many bindings
  // fitted.
  static Encoded encode(IPmsPdu* pdu, IPmsSnmpTarget* to) {
    Encoded out;
    CPmcAutoPtr<IPmsByteBuffer> buffer(pms_create_byte_buffer(nullptr));
    out.code = registry()->encode(pdu, to, buffer.get(), &out.count);
    if (out.code == PMC_S_OK) out.bytes = sent_bytes(buffer.get());
    return out;
  }

  // The temporary target lives until the end of the full expression, so its raw pointer remains
  // valid during the inner call.
  static Encoded encode(IPmsPdu* pdu, int max_size = 1400) { return encode(pdu, target(PMS_VERSION_1, max_size).get()); }

  // A GetRequest of one binding sysDescr.0 with `value` (Null when null).
  static CPmcAutoPtr<IPmsPdu> request(IPmsValue* value = nullptr, int id = 1) {
    CPmcAutoPtr<IPmsPdu> pdu(pms_create_pdu(nullptr));
    pdu->set_type(PMS_PDU_GET);
    pdu->set_request_id(id);
    pdu->set_error_status(0);
    pdu->set_error_index(0);
    // The PDU takes over the name and the value; callers do not release them. EXPECT is used
    // because a failing ASSERT returns without a value, which does not compile in a function that
    // returns one.
    EXPECT_EQ(pdu->add(make_oid("1.3.6.1.2.1.1.1.0"), value), PMC_S_OK);
    return pdu;
  }

  // Without a target the version and community of the message are checked but handed to nobody;
  // tests that look at them pass one.
  static long decode(const Bytes& bytes, IPmsPdu* pdu, IPmsSnmpTarget* to = nullptr) {
    CPmcAutoPtr<IPmsByteBuffer> buffer(buffer_of(bytes));
    return registry()->decode(buffer.get(), pdu, to, PMS_TARGET_COMMUNITY);
  }

  // With one binding the value is the last element of the message, so the final n bytes are its
  // encoding. Input that is too short gives an empty result, which makes the comparison fail
  // instead of reading before the start.
  static Bytes tail(const Bytes& bytes, size_t n) { return bytes.size() >= n ? Bytes(bytes.end() - n, bytes.end()) : Bytes(); }
};

TEST_F(BerCodec, EncodesAGetRequestByteForByte) {
  CPmcAutoPtr<IPmsPdu> pdu = request();
  const Encoded e = encode(pdu.get());
  ASSERT_EQ(e.code, PMC_S_OK);
  EXPECT_EQ(e.count, 1);
  // The lengths nest from the inside out. A name of 10 bytes and a Null of 2 make 0x0C, the
  // binding with its header makes 0x0E, and three integers of 3 bytes plus the list of 16 make
  // 0x19. Version 3, community 8 and PDU 27 then make 0x26, or 38. The name starts with 0x2B
  // because BER joins the first two arcs as 40 * 1 + 3.
  const Bytes expected = {0x30, 0x26, 0x02, 0x01, 0x00, 0x04, 0x06, 'p', 'u', 'b', 'l', 'i', 'c', 0xA0, 0x19,
                          0x02, 0x01, 0x01, 0x02, 0x01, 0x00, 0x02, 0x01, 0x00, 0x30, 0x0E, 0x30, 0x0C, 0x06, 0x08,
                          0x2B, 0x06, 0x01, 0x02, 0x01, 0x01, 0x01, 0x00, 0x05, 0x00};
  EXPECT_EQ(e.bytes, expected);
}

TEST_F(BerCodec, WritesTheRequestIdThePduCarries) {
  // Sessions choose the ids (a random start, then counting); the codec must
  // carry any 32-bit id unchanged.
  for (int id : {0, 127, 128, -1, 0x7FFFFFFF, static_cast<int>(0x80000000u), 0x5A3C1E0F}) {
    // The ids lie on the edges of the integer encoding: 127 still fits one byte, 128 needs a
    // leading zero byte, -1 is a single 0xFF, and the two extremes take four bytes.
    CPmcAutoPtr<IPmsPdu> pdu = request(nullptr, id);
    const Encoded e = encode(pdu.get());
    ASSERT_EQ(e.code, PMC_S_OK);
    int status = -1, got = 0;
    CPmcAutoPtr<IPmsByteBuffer> buffer(buffer_of(e.bytes));
    // peek() picks status and id out of the message without filling a PDU. The status starts at -1
    // so that the expected 0 must have been written by the call.
    ASSERT_EQ(registry()->peek(buffer.get(), &status, &got, PMS_TARGET_COMMUNITY), PMC_S_OK);
    EXPECT_EQ(got, id);
    EXPECT_EQ(status, 0);
  }
}

// One value with its expected encoding. The value comes from a function, not a ready object,
// because the PDU of each case takes ownership of a newly made one.
struct ValueCase {
  const char* name;
  IPmsValue* (*make)();
  Bytes tlv;
};

TEST_F(BerCodec, EncodesValuesAsMinimalBer) {
  // Minimal means the fewest bytes that keep the sign. 128 is 00 80 since 80 alone would read as
  // -128, and -129 is FF 7F. Unsigned kinds follow the same rule, so the largest gauge takes five
  // bytes with a leading 0. Arcs are written in groups of seven bits, with the top bit set on all
  // but the last: 4294967295 becomes 8F FF FF FF 7F.
  const ValueCase cases[] = {
      {"int 0", [] { return pms_create_value_from_int(0, PMS_ASN_INTEGER, nullptr); }, {0x02, 0x01, 0x00}},
      {"int 127", [] { return pms_create_value_from_int(127, PMS_ASN_INTEGER, nullptr); }, {0x02, 0x01, 0x7F}},
      {"int 128", [] { return pms_create_value_from_int(128, PMS_ASN_INTEGER, nullptr); }, {0x02, 0x02, 0x00, 0x80}},
      {"int -1", [] { return pms_create_value_from_int(-1, PMS_ASN_INTEGER, nullptr); }, {0x02, 0x01, 0xFF}},
      {"int -129", [] { return pms_create_value_from_int(-129, PMS_ASN_INTEGER, nullptr); }, {0x02, 0x02, 0xFF, 0x7F}},
      {"int min", [] { return pms_create_value_from_int(static_cast<int>(0x80000000u), PMS_ASN_INTEGER, nullptr); },
       {0x02, 0x04, 0x80, 0x00, 0x00, 0x00}},
      {"gauge max", [] { return pms_create_value_from_uint(4294967295u, PMS_ASN_GAUGE, nullptr); },
       {0x42, 0x05, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"counter 0", [] { return pms_create_value_from_uint(0, PMS_ASN_COUNTER, nullptr); }, {0x41, 0x01, 0x00}},
      {"ticks", [] { return pms_create_value_from_uint(300, PMS_ASN_TIMETICKS, nullptr); }, {0x43, 0x02, 0x01, 0x2C}},
      {"c64 2^32", [] { return pms_create_counter64(1, 0, nullptr); }, {0x46, 0x05, 0x01, 0x00, 0x00, 0x00, 0x00}},
      {"c64 2^31", [] { return pms_create_counter64(0, 0x80000000u, nullptr); }, {0x46, 0x05, 0x00, 0x80, 0x00, 0x00, 0x00}},
      {"oid", [] { return pms_create_oid("1.3.6.1", nullptr); }, {0x06, 0x03, 0x2B, 0x06, 0x01}},
      {"empty oid", [] { return pms_create_oid("", nullptr); }, {0x06, 0x00}},
      {"big arc", [] { return pms_create_oid("1.3.4294967295", nullptr); }, {0x06, 0x06, 0x2B, 0x8F, 0xFF, 0xFF, 0xFF, 0x7F}},
      {"octets", [] { return pms_create_value_from_text("abc", PMS_ASN_OCTET_STRING, nullptr); }, {0x04, 0x03, 'a', 'b', 'c'}},
      {"opaque", [] { return pms_create_value_from_text("x", PMS_ASN_OPAQUE, nullptr); }, {0x44, 0x01, 'x'}},
      {"ip", [] { return pms_create_value_from_text("10.0.0.255", PMS_ASN_IPADDRESS, nullptr); }, {0x40, 0x04, 10, 0, 0, 255}},
      {"null", [] { return pms_create_value(PMS_ASN_NULL, nullptr); }, {0x05, 0x00}},
      {"endOfMibView", [] { return pms_create_value(PMS_ASN_ENDOFMIBVIEW, nullptr); }, {0x82, 0x00}},
  };
  for (const ValueCase& c : cases) {
    SCOPED_TRACE(c.name);
    CPmcAutoPtr<IPmsPdu> pdu = request(c.make());
    const Encoded e = encode(pdu.get());
    ASSERT_EQ(e.code, PMC_S_OK);
    // Looks at the value alone; the header around it is covered by the byte-for-byte test.
    EXPECT_EQ(tail(e.bytes, c.tlv.size()), c.tlv);
    // And back: the decoded value equals the encoded one.
    CPmcAutoPtr<IPmsPdu> back(pms_create_pdu(nullptr));
    ASSERT_EQ(decode(e.bytes, back.get()), PMC_S_OK);
    // An ASSERT, because at(0) on the next line relies on the binding being there.
    ASSERT_EQ(back->bindings()->count(), 1u);
    EXPECT_TRUE(back->bindings()->at(0)->value()->equals(pdu->bindings()->at(0)->value()));
  }
}

TEST_F(BerCodec, DecodesValueContents) {
  // The first OID byte holds two arcs. From 80 upwards the first arc is 2 and the rest is the
  // second, so 0x7F, which is 127, gives 2.47, and 81 00, which is 128, gives 2.48. Numbers
  // without content read as 0. A five-byte INTEGER with a leading 0 is taken as 32 bits, so 00 FF
  // FF FF FF becomes -1, while the same content in a gauge is 4294967295.
  struct Case {
    Bytes tlv;
    int type;
    const char* text;
  } cases[] = {
      {{0x06, 0x01, 0x7F}, PMS_ASN_OID, "2.47"},
      {{0x06, 0x01, 0x00}, PMS_ASN_OID, "0.0"},
      {{0x06, 0x02, 0x81, 0x00}, PMS_ASN_OID, "2.48"},
      {{0x02, 0x00}, PMS_ASN_INTEGER, "0"},
      {{0x02, 0x01, 0x80}, PMS_ASN_INTEGER, "-128"},
      {{0x02, 0x05, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}, PMS_ASN_INTEGER, "-1"},
      {{0x42, 0x05, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}, PMS_ASN_GAUGE, "4294967295"},
      {{0x46, 0x09, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, PMS_ASN_COUNTER64, "18446744073709551615"},
      {{0x46, 0x00}, PMS_ASN_COUNTER64, "0"},
      {{0x04, 0x00}, PMS_ASN_OCTET_STRING, ""},
      {{0x40, 0x04, 192, 168, 0, 10}, PMS_ASN_IPADDRESS, "192.168.0.10"},
      {{0x80, 0x00}, PMS_ASN_NOSUCHOBJECT, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.tlv));
    CPmcAutoPtr<IPmsPdu> pdu(pms_create_pdu(nullptr));
    ASSERT_EQ(decode(response({c.tlv}), pdu.get()), PMC_S_OK);
    IPmsValue* value = pdu->bindings()->at(0)->value();
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->type(), c.type);
    EXPECT_EQ(text_of(value), c.text);
  }
  // An octet string keeps embedded 0 bytes and is terminated after them.
  CPmcAutoPtr<IPmsPdu> pdu(pms_create_pdu(nullptr));
  ASSERT_EQ(decode(response({{0x04, 0x03, 'a', 0x00, 'b'}}), pdu.get()), PMC_S_OK);
  unsigned length = 0;
  const unsigned char* bytes = pdu->bindings()->at(0)->value()->get_bytes(&length, nullptr);
  ASSERT_EQ(length, 3u);
  // Compares four bytes although the length is 3, so the terminator behind the content is checked
  // as well. A string comparison would already stop at the embedded 0.
  EXPECT_EQ(std::memcmp(bytes, "a\0b\0", 4), 0);
}

TEST_F(BerCodec, RefusesMalformedValues) {
  // The sub-identifier 90 80 80 80 00 is 0x10 shifted left by 28 bits, which is 2^32, one more
  // than the largest allowed. In the last case the five length bytes add up to just 1, so it is
  // the number of length bytes that is refused, not the length itself.
  const Bytes cases[] = {
      {0x42, 0x05, 0x01, 0xFF, 0xFF, 0xFF, 0xFF},              // five bytes without a leading 0
      {0x02, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01},        // longer than any 32-bit value
      {0x06, 0x06, 0x2B, 0x90, 0x80, 0x80, 0x80, 0x00},        // sub-identifier beyond 32 bits
      {0x06, 0x02, 0x2B, 0x86},                                // sub-identifier runs out of the element
      {0x40, 0x03, 10, 0, 1},                                  // IpAddress shorter than 4 bytes
      {0x40, 0x05, 10, 0, 0, 1, 2},                            // and longer
      {0x05, 0x01, 0x00},                                      // NULL with content
      {0x81, 0x01, 0x00},                                      // exception with content
      {0x46, 0x0A, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1},              // Counter64 beyond 9 bytes
      {0x46, 0x09, 1, 0, 0, 0, 0, 0, 0, 0, 0},                 // 9 bytes without a leading 0
      {0x30, 0x00},                                            // a constructed element as a value
      {0x48, 0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},  // IPv6 is not a wire type
      {0x04, 0x80},                                            // indefinite length
      {0x04, 0x85, 0, 0, 0, 0, 1, 0},                          // five length bytes
  };
  for (const Bytes& value : cases) {
    SCOPED_TRACE(testing::PrintToString(value));
    CPmcAutoPtr<IPmsPdu> pdu(pms_create_pdu(nullptr));
    // Each value sits in an otherwise well-formed response, so the refusal can only stem from the
    // value.
    EXPECT_EQ(decode(response({value}), pdu.get()), PMS_E_DECODE);
  }
}

TEST_F(BerCodec, OidsLongerThan128SubidentifiersAreRefused) {
  // This one byte already stands for the two arcs 1.3, which is why 126 further bytes reach the
  // limit of 128.
  Bytes arcs = {0x2B};
  for (int i = 0; i < 126; ++i) arcs.push_back(0x01);  // 1.3 + 126 = 128 arcs
  CPmcAutoPtr<IPmsPdu> pdu(pms_create_pdu(nullptr));
  EXPECT_EQ(decode(response({tlv(0x06, arcs)}), pdu.get()), PMC_S_OK);
  // The 129th arc is the only difference from the message accepted just before, which pins the
  // limit from both sides.
  arcs.push_back(0x01);
  EXPECT_EQ(decode(response({tlv(0x06, arcs)}), pdu.get()), PMS_E_DECODE);
}

TEST_F(BerCodec, LongLengthsUseTheLongForm) {
  CPmcAutoPtr<IPmsPdu> pdu = request(pms_create_value_from_text(std::string(200, 'x').c_str(), PMS_ASN_OCTET_STRING, nullptr));
  const Encoded e = encode(pdu.get());
  ASSERT_EQ(e.code, PMC_S_OK);
  // 203 is the header of 3 bytes plus the 200 characters. A length above 127 does not fit the
  // short form, so 0x81 announces one length byte and 0xC8 is 200.
  const Bytes value = tail(e.bytes, 203);
  EXPECT_EQ(Bytes(value.begin(), value.begin() + 3), (Bytes{0x04, 0x81, 0xC8}));
  EXPECT_EQ(e.bytes[0], 0x30);
  // The outer length passes 127 too. The content comes to 242 bytes: 3 for the version, 8 for the
  // community and 231 for the PDU.
  EXPECT_EQ(e.bytes[1], 0x81);
  CPmcAutoPtr<IPmsPdu> back(pms_create_pdu(nullptr));
  ASSERT_EQ(decode(e.bytes, back.get()), PMC_S_OK);
  EXPECT_EQ(text_of(back->bindings()->at(0)->value()), std::string(200, 'x'));
}

TEST_F(BerCodec, OidOfOneArcIsRefusedWithALogLine) {
  // The capture has to exist before the call whose log line is checked.
  LogCapture log("snmp");
  IPmsValue* one = pms_create_value(PMS_ASN_OID, nullptr);
  // The text goes in through set_text(), which stores it unchecked, so the encoder itself is what
  // meets the single arc. BER has no form for it, because the first byte always combines two arcs;
  // an empty OID, by contrast, is encoded with no content.
  one->set_text("1");
  CPmcAutoPtr<IPmsPdu> pdu = request(one);
  EXPECT_EQ(encode(pdu.get()).code, PMC_E_INVALIDARG);
  EXPECT_TRUE(log.contains("encode error:oid size is 1."));
}

TEST_F(BerCodec, OidsThatCannotRoundTripAreNotEncoded) {
  // Encoding these by plain arithmetic would lose information: 1.40 gives 40 + 40 = 80, which
  // reads back as 2.0, and 0.99 reads back as 2.19. The text 1.3.06 would return as 1.3.6, 1..3
  // has an empty component, and 4294967296 needs 33 bits.
  for (const char* text : {"3.1", "1.40", "0.99", "1.3.06", "1..3", "1.3.4294967296"}) {
    SCOPED_TRACE(text);
    IPmsValue* oid = pms_create_value(PMS_ASN_OID, nullptr);
    oid->set_text(text);
    CPmcAutoPtr<IPmsPdu> pdu = request(oid);
    EXPECT_EQ(encode(pdu.get()).code, PMC_E_INVALIDARG);
  }
}

TEST_F(BerCodec, SurplusBytesAfterTheMessageAreCutOff) {
  LogCapture log("snmp");
  Bytes bytes = response({{0x04, 0x01, 'z'}});
  // The extra bytes lie behind the end given by the outer length, which stays unchanged. The
  // decoder goes by that length, so the message remains valid and only a log line tells of the
  // rest.
  bytes.insert(bytes.end(), {0xDE, 0xAD, 0xBE});
  CPmcAutoPtr<IPmsPdu> pdu(pms_create_pdu(nullptr));
  EXPECT_EQ(decode(bytes, pdu.get()), PMC_S_OK);
  EXPECT_EQ(text_of(pdu->bindings()->at(0)->value()), "z");
  EXPECT_TRUE(log.contains("Info , received packet is redundancy. be cut down."));
}

TEST_F(BerCodec, MessageLongerThanTheDatagramIsRefused) {
  LogCapture log("snmp");
  Bytes bytes = response({{0x04, 0x01, 'z'}});
  // Byte 1 is the outer length, in short form for so small a message. Raised by one, it claims a
  // byte that the datagram does not have.
  bytes[1] += 1;
  CPmcAutoPtr<IPmsPdu> pdu(pms_create_pdu(nullptr));
  EXPECT_EQ(decode(bytes, pdu.get()), PMS_E_DECODE);
  EXPECT_TRUE(log.contains("decode error: lack of received packet. can't go on decoding any more."));
}

TEST_F(BerCodec, OnlyVersionsOneAndTwoCAreAccepted) {
  LogCapture log("snmp");
  Bytes v2c = response({{0x05, 0x00}});
  // Index 4 is the version's content, after the outer tag and length and the integer's tag and
  // length. On the wire SNMPv1 is 0 and SNMPv2c is 1.
  v2c[4] = 1;
  CPmcAutoPtr<IPmsPdu> pdu(pms_create_pdu(nullptr));
  CPmcAutoPtr<IPmsSnmpTarget> from(pms_create_community_target(nullptr));
  EXPECT_EQ(decode(v2c, pdu.get(), from.get()), PMC_S_OK);
  EXPECT_EQ(from->version(), PMS_VERSION_2C);
  Bytes v3 = v2c;
  // Any number other than 0 and 1 is refused; the rest of the message is the one just accepted.
  v3[4] = 2;
  EXPECT_EQ(decode(v3, pdu.get()), PMS_E_DECODE);
  EXPECT_TRUE(log.contains("decode error: unsupported snmp version."));
}

TEST_F(BerCodec, ReplyCommunityIsStoredAsBoundedText) {
  CPmcAutoPtr<IPmsPdu> pdu(pms_create_pdu(nullptr));
  // The concrete pointer is kept beside the owner because community() is read from the concrete
  // class; owner alone releases the object.
  CPmsCommunityTarget* from = pms_create_community_target_object(nullptr);
  CPmcAutoPtr<IPmsSnmpTarget> owner(from);
  ASSERT_EQ(decode(message(0, tlv(0xA2, cat({{0x02, 0x01, 0x01, 0x02, 0x01, 0x00, 0x02, 0x01, 0x00}, tlv(0x30, {})})),
                           std::string("pri\0vate", 8)),
                   pdu.get(), owner.get()),
            PMC_S_OK);
  // The community on the wire has 8 bytes with a 0 in the middle, so the explicit length given to
  // std::string is needed to build it. Read as text, it ends at that 0.
  EXPECT_STREQ(from->community(), "pri");
}

TEST_F(BerCodec, ReplyBindingsReplaceTheRequestBindings) {
  CPmcAutoPtr<IPmsPdu> pdu(pms_create_pdu(nullptr));
  // These start with another name and a larger count than the reply, so anything left over would
  // show in the checks on count and name.
  for (int i = 0; i < 3; ++i) pdu->add(make_oid("1.3.6.1.2.1.1.5.0"), nullptr);
  ASSERT_EQ(decode(response({{0x04, 0x01, 'a'}}), pdu.get()), PMC_S_OK);
  ASSERT_EQ(pdu->bindings()->count(), 1u);
  EXPECT_EQ(oid_text(pdu->bindings()->at(0)->oid()), "1.3.6.1.2.1.1.1.0");
  EXPECT_EQ(pdu->type(), PMS_PDU_RESPONSE);
  // Decodes into the same PDU again: 3 bindings, not 4, shows that the earlier reply was replaced
  // and not extended.
  ASSERT_EQ(decode(response({{0x04, 0x01, 'a'}, {0x02, 0x01, 0x07}, {0x05, 0x00}}), pdu.get()), PMC_S_OK);
  ASSERT_EQ(pdu->bindings()->count(), 3u);
  EXPECT_EQ(pdu->bindings()->at(1)->value()->to_int(nullptr), 7);
}

TEST_F(BerCodec, ErrorStatusMarksTheBindings) {
  CPmcAutoPtr<IPmsPdu> pdu(pms_create_pdu(nullptr));
  const Bytes n = {0x05, 0x00};
  // Status 2 with index 3. The index counts from 1, so the third binding, at(2), receives the
  // status itself and the others receive 100, meaning that the request failed but not because of
  // them.
  ASSERT_EQ(decode(response({n, n, n, n}, 2, 3), pdu.get()), PMC_S_OK);
  std::vector<int> statuses;
  for (unsigned i = 0; i < 4; ++i) statuses.push_back(pdu->bindings()->at(i)->status());
  EXPECT_EQ(statuses, (std::vector<int>{100, 100, 2, 100}));
  EXPECT_EQ(pdu->error_status(), 2);
  EXPECT_EQ(pdu->error_index(), 3);
  // An index outside the list marks every binding with 100 and nothing else.
  ASSERT_EQ(decode(response({n, n}, 5, 200), pdu.get()), PMC_S_OK);
  EXPECT_EQ(pdu->bindings()->at(0)->status(), 100);
  EXPECT_EQ(pdu->bindings()->at(1)->status(), 100);
  // Reuses the PDU that carried an error, so the status of 0 must come from this reply.
  ASSERT_EQ(decode(response({n, n}), pdu.get()), PMC_S_OK);
  EXPECT_EQ(pdu->bindings()->at(0)->status(), 0);
  LogCapture log("snmp");
  // The error statuses defined for SNMP end at 18, so 19 is the first one above the range.
  EXPECT_EQ(decode(response({n}, 19, 1), pdu.get()), PMS_E_DECODE);
  EXPECT_TRUE(log.contains("decode error: error_status's value is wrong."));
}

Bytes trap_pdu(const Bytes& enterprise, int generic, int specific) {
  return tlv(0xA4, cat({tlv(0x06, enterprise), {0x40, 0x04, 0, 0, 0, 0}, {0x02, 0x01, static_cast<uint8_t>(generic)},
                        {0x02, 0x01, static_cast<uint8_t>(specific)}, {0x43, 0x01, 0x05}, tlv(0x30, {})}));
}

TEST_F(BerCodec, Version1TrapsMapToTrapOidsAndBack) {
  // The arc 32473 takes three bytes: 1 * 16384 + 125 * 128 + 89, written as 81 FD 59.
  const Bytes private_enterprise = {0x2B, 0x06, 0x01, 0x04, 0x01, 0x81, 0xFD, 0x59, 0x01};  // 1.3.6.1.4.1.32473.1
  const Bytes snmp_traps = {0x2B, 0x06, 0x01, 0x06, 0x03, 0x01, 0x01, 0x05};                // 1.3.6.1.6.3.1.1.5
  // Two mappings are covered. A generic trap becomes the snmpTraps OID with 0 and the generic
  // number plus one, so 2 ends in .0.3. Generic number 6 stands for an enterprise trap, which
  // becomes the enterprise with 0 and the specific number, so 5 ends in .0.5.
  struct Case {
    Bytes enterprise;
    int generic, specific;
    const char* trap_oid;
  } cases[] = {
      {snmp_traps, 2, 0, "1.3.6.1.6.3.1.1.5.0.3"},
      {private_enterprise, 6, 5, "1.3.6.1.4.1.32473.1.0.5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.trap_oid);
    const Bytes bytes = message(0, trap_pdu(c.enterprise, c.generic, c.specific));
    CPmcAutoPtr<IPmsPdu> pdu(pms_create_pdu(nullptr));
    ASSERT_EQ(decode(bytes, pdu.get()), PMC_S_OK);
    EXPECT_EQ(pdu->type(), PMS_PDU_TRAP);
    // After decoding, enterprise() holds the complete trap OID, not the enterprise field as it was
    // sent.
    EXPECT_EQ(oid_text(pdu->enterprise()), c.trap_oid);
    EXPECT_EQ(pdu->time_stamp()->to_uint(nullptr), 5u);
    const Encoded e = encode(pdu.get());
    ASSERT_EQ(e.code, PMC_S_OK);
    // The trap OID has to split back into the same enterprise, generic and specific numbers. The
    // match also depends on message() using the same community by default as target().
    EXPECT_EQ(e.bytes, bytes);
  }
}

TEST_F(BerCodec, TrapEncodingNeedsATrapOidOfTheFramework) {
  CPmcAutoPtr<IPmsPdu> pdu(pms_create_pdu(nullptr));
  pdu->set_type(PMS_PDU_TRAP);
  EXPECT_EQ(encode(pdu.get()).code, PMC_E_INVALIDARG);  // neither time stamp nor trap OID
  // From here on the time stamp is present, so the refusals that follow are due to the trap OID.
  pdu->set_time_stamp(pms_create_value(PMS_ASN_TIMETICKS, nullptr));
  pdu->set_enterprise(pms_create_oid("1.3.6.1.4.1.32473.1.5", nullptr));
  EXPECT_EQ(encode(pdu.get()).code, PMC_E_INVALIDARG);  // no 0 arc before the last
  // The last arc is the generic number plus one, so 9 would mean generic trap 8; the 1 tried next
  // means generic trap 0 and is accepted.
  pdu->set_enterprise(pms_create_oid("1.3.6.1.6.3.1.1.5.0.9", nullptr));
  EXPECT_EQ(encode(pdu.get()).code, PMC_E_INVALIDARG);  // no generic trap 8
  pdu->set_enterprise(pms_create_oid("1.3.6.1.6.3.1.1.5.0.1", nullptr));
  EXPECT_EQ(encode(pdu.get()).code, PMC_S_OK);
  // SNMPv2 traps are not written by this codec, and not read either.
  EXPECT_EQ(encode(pdu.get(), target(PMS_VERSION_2C).get()).code, PMC_E_NOTSUPPORTED);
  // Well formed except that a version 1 trap is sent under version 2c. The answer is
  // PMC_E_NOTSUPPORTED, which callers can tell from the PMS_E_DECODE of a damaged message.
  Bytes v2 = message(1, trap_pdu({0x2B, 0x06}, 6, 1));
  CPmcAutoPtr<IPmsPdu> back(pms_create_pdu(nullptr));
  EXPECT_EQ(decode(v2, back.get()), PMC_E_NOTSUPPORTED);
}

TEST_F(BerCodec, UnknownGenericTrapIsRefused) {
  LogCapture log("snmp");
  CPmcAutoPtr<IPmsPdu> pdu(pms_create_pdu(nullptr));
  // 6 is the highest generic number, so 7 is the nearest one outside the range.
  EXPECT_EQ(decode(message(0, trap_pdu({0x2B, 0x06}, 7, 0)), pdu.get()), PMS_E_DECODE);
  EXPECT_TRUE(log.contains("decode error: generic trap No. > 6. "));
}

TEST_F(BerCodec, MessageBeyondTheMaximumSizeReportsWhatFitted) {
  CPmcAutoPtr<IPmsPdu> pdu(pms_create_pdu(nullptr));
  pdu->set_type(PMS_PDU_GET);
  for (int i = 0; i < 5; ++i) pdu->add(make_oid("1.3.6.1.2.1.1.1.0"), nullptr);  // 14 bytes each
  const Encoded whole = encode(pdu.get());
  ASSERT_EQ(whole.code, PMC_S_OK);
  EXPECT_EQ(whole.count, 5);
  // The limit is inclusive: a message of exactly the maximum size is still encoded.
  EXPECT_EQ(encode(pdu.get(), static_cast<int>(whole.bytes.size())).code, PMC_S_OK);
  // Messages are written from the end towards the front, so the last bindings go in first. Two
  // take 28 bytes, and a third would need 42 of the 40 available.
  const Encoded small = encode(pdu.get(), 40);
  EXPECT_EQ(small.code, PMS_E_MSGTOOBIG);
  EXPECT_EQ(small.count, 2);  // 40 bytes hold two bindings counted from the end
  // The whole message has 96 bytes: 70 of bindings and 26 of headers and fields. With 95 all five
  // bindings fit and only the front does not, so a full count alone does not mean success; the
  // code has to be checked first.
  const Encoded all_but_header = encode(pdu.get(), static_cast<int>(whole.bytes.size()) - 1);
  EXPECT_EQ(all_but_header.code, PMS_E_MSGTOOBIG);
  EXPECT_EQ(all_but_header.count, 5);
  EXPECT_EQ(encode(pdu.get(), 0).code, PMS_E_MSGTOOBIG);
}

TEST_F(BerCodec, FailingBindingListProducesNoMessage) {
  // A UDP address is a value kind of the library but has no encoding in an SNMP message, so the
  // failure arises inside the binding list, before any header is written.
  CPmcAutoPtr<IPmsPdu> pdu = request(pms_create_value(PMS_ASN_UDPADDRESS, nullptr));
  CPmcAutoPtr<IPmsByteBuffer> buffer(pms_create_byte_buffer(nullptr));
  CPmcAutoPtr<IPmsSnmpTarget> to = target();
  // The count is optional; null is passed because only the code and the buffer matter here.
  EXPECT_EQ(registry()->encode(pdu.get(), to.get(), buffer.get(), nullptr), PMC_E_NOTSUPPORTED);
  EXPECT_EQ(buffer->position(), buffer->data());  // no message start was set
  // PDUs of no type, and USM targets, are not encoded either.
  CPmcAutoPtr<IPmsPdu> untyped(pms_create_pdu(nullptr));
  EXPECT_EQ(encode(untyped.get()).code, PMC_E_INVALIDARG);
  CPmcAutoPtr<IPmsSnmpTarget> usm(pms_create_usm_target(nullptr));
  // Set so that the refusal below is due to the kind of target and not to a maximum size that is
  // too small.
  usm->set_max_size(1400);
  CPmcAutoPtr<IPmsPdu> ok = request();
  EXPECT_EQ(encode(ok.get(), usm.get()).code, PMC_E_NOTSUPPORTED);
}

TEST_F(BerCodec, GetBulkCarriesItsRepetitionFields) {
  CPmcAutoPtr<IPmsPdu> pdu = request();
  pdu->set_type(PMS_PDU_GETBULK);
  // GetBulk uses the two error fields for other numbers: the status position carries the
  // non-repeaters and the index position the maximum repetitions, here 10.
  pdu->set_error_status(0);
  pdu->set_error_index(10);
  const Encoded e = encode(pdu.get(), target(PMS_VERSION_2C).get());
  ASSERT_EQ(e.code, PMC_S_OK);
  // Offset 13 skips the outer header of 2, the version of 3 and the community of 8 bytes. The 11
  // bytes that follow are the PDU header and its three integers, the last of which is the 10.
  EXPECT_EQ(Bytes(e.bytes.begin() + 13, e.bytes.begin() + 24),
            (Bytes{0xA5, 0x19, 0x02, 0x01, 0x01, 0x02, 0x01, 0x00, 0x02, 0x01, 0x0A}));
}

TEST_F(BerCodec, RegistryNeedsASelectedTranslator) {
  EXPECT_STREQ(registry()->selected_name(), "TransStream");
  // An unknown name is refused and leaves the current selection in place, as the next line checks.
  EXPECT_EQ(registry()->select("Other"), PMC_E_INVALIDARG);
  EXPECT_STREQ(registry()->selected_name(), "TransStream");
  // Null is a valid argument that clears the selection. From here to the next select() the
  // registry has no translator, and encode and peek say so with a code of their own.
  ASSERT_EQ(registry()->select(nullptr), PMC_S_OK);
  EXPECT_EQ(registry()->selected_name(), nullptr);
  CPmcAutoPtr<IPmsPdu> pdu = request();
  EXPECT_EQ(encode(pdu.get()).code, PMC_E_NOTRANSLATOR);
  int status = 0, id = 0;
  CPmcAutoPtr<IPmsByteBuffer> buffer(buffer_of(response({{0x05, 0x00}})));
  EXPECT_EQ(registry()->peek(buffer.get(), &status, &id, 0), PMC_E_NOTRANSLATOR);
  // Needed before the argument checks, which would otherwise meet PMC_E_NOTRANSLATOR instead of
  // the code for a null argument. It also leaves the registry usable for later tests.
  ASSERT_EQ(registry()->select("TransStream"), PMC_S_OK);
  EXPECT_EQ(registry()->peek(buffer.get(), &status, nullptr, 0), PMC_E_INVALIDARG);
  EXPECT_EQ(registry()->encode(static_cast<IPmsSnmpPacket*>(nullptr), buffer.get(), nullptr), PMC_E_INVALIDARG);
}

TEST_F(BerCodec, DecodingNeedsAKnownTargetKind) {
  LogCapture log("snmp");
  CPmcAutoPtr<IPmsByteBuffer> buffer(buffer_of(response({{0x05, 0x00}})));
  CPmcAutoPtr<IPmsSnmpPacket> packet(pms_create_snmp_packet(nullptr));
  // The packet form has no target passed in, so the kind argument alone decides what is created; a
  // number without a known kind is refused.
  EXPECT_EQ(registry()->decode(buffer.get(), packet.get(), -1), PMC_E_INVALIDARG);
  EXPECT_TRUE(log.contains("decode error: unknown translate type."));
  EXPECT_EQ(registry()->decode(buffer.get(), packet.get(), PMS_TARGET_USM), PMC_E_INVALIDARG);
  // The same buffer is used after two refusals, which shows that they did not consume or alter it.
  ASSERT_EQ(registry()->decode(buffer.get(), packet.get(), PMS_TARGET_COMMUNITY), PMC_S_OK);
  ASSERT_NE(packet->target(), nullptr);
  EXPECT_EQ(packet->target()->kind(), PMS_TARGET_COMMUNITY);
  EXPECT_EQ(packet->pdu()->bindings()->count(), 1u);
}

// ---- hostile input ------------------------------------------------------------

const Bytes& valid_reply() {
  // Built on the first call and then shared, so the reference stays valid for the whole run and
  // callers copy it before changing bytes. It mixes several value kinds to give the alterations
  // below different decoders to hit.
  static const Bytes reply =
      response({{0x04, 0x03, 'a', 'b', 'c'}, {0x06, 0x03, 0x2B, 0x06, 0x01}, {0x46, 0x05, 0x01, 0, 0, 0, 0},
                {0x40, 0x04, 1, 2, 3, 4}, {0x43, 0x02, 0x01, 0x00}, {0x81, 0x00}});
  return reply;
}

long decode_any(const Bytes& bytes) {
  CPmcAutoPtr<IPmsPdu> pdu(pms_create_pdu(nullptr));
  CPmcAutoPtr<IPmsByteBuffer> buffer(buffer_of(bytes));
  // The decode code is what the caller gets; peek() runs afterwards on the same buffer with its
  // result ignored, so both readers meet every hostile datagram.
  const long code = pms_translator_registry()->decode(buffer.get(), pdu.get(), nullptr, PMS_TARGET_COMMUNITY);
  int status = 0, id = 0;
  pms_translator_registry()->peek(buffer.get(), &status, &id, PMS_TARGET_COMMUNITY);
  return code;
}

TEST_F(BerCodec, EveryTruncationFailsCleanly) {
  const Bytes& reply = valid_reply();
  // Without this check the loop would prove nothing, since a reply that never decoded would fail
  // at every length too.
  ASSERT_EQ(decode_any(reply), PMC_S_OK);
  // Runs from the empty datagram to the one missing a single byte. Each time the outer length
  // promises more than is there.
  for (size_t n = 0; n < reply.size(); ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(decode_any(Bytes(reply.begin(), reply.begin() + static_cast<long>(n))), PMS_E_DECODE);
  }
}

TEST_F(BerCodec, EveryTruncatedElementFailsCleanly) {
  // The datagram is whole but one inner length claims one byte less or more
  // than its content: every container check must notice.
  const Bytes& reply = valid_reply();
  // Starts behind the outer tag and alters every later byte in turn, so tags and contents are hit
  // as well as lengths.
  for (size_t i = 1; i < reply.size(); ++i) {
    for (int delta : {-1, +1}) {
      Bytes bad = reply;
      // The cast wraps at the ends of the byte: 0 - 1 becomes 0xFF, which turns a zero length into
      // a long-form one.
      bad[i] = static_cast<uint8_t>(bad[i] + delta);
      decode_any(bad);  // must not crash or read outside; the result may be anything
    }
  }
}

TEST_F(BerCodec, HostileLengthsAreRefused) {
  // The first case claims 4294967295 bytes, a length that would wrap if it were added to a 32-bit
  // offset. The second spends eight length bytes on the small number 16. In the later ones the
  // outer lengths are right and an inner element reaches beyond its container, so checking against
  // the end of the datagram alone would not be enough.
  const Bytes cases[] = {
      {0x30, 0x84, 0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0x01, 0x00},
      {0x30, 0x88, 0, 0, 0, 0, 0, 0, 0, 0x10},
      {0x30, 0x80, 0x02, 0x01, 0x00, 0x00, 0x00},
      message(0, {0xA2, 0x84, 0x7F, 0xFF, 0xFF, 0xFF}),
      message(0, tlv(0xA2, cat({{0x02, 0x01, 0x01, 0x02, 0x01, 0x00, 0x02, 0x01, 0x00}, {0x30, 0x83, 0xFF, 0xFF, 0xFF}}))),
      // A binding that claims more than its list holds.
      message(0, tlv(0xA2, cat({{0x02, 0x01, 0x01, 0x02, 0x01, 0x00, 0x02, 0x01, 0x00},
                                tlv(0x30, {0x30, 0x7F, 0x06, 0x01, 0x2B, 0x05, 0x00})}))),
      // A name that runs past its binding into the next one.
      message(0, tlv(0xA2, cat({{0x02, 0x01, 0x01, 0x02, 0x01, 0x00, 0x02, 0x01, 0x00},
                                tlv(0x30, {0x30, 0x03, 0x06, 0x05, 0x2B, 0x30, 0x03, 0x06, 0x01, 0x2B})}))),
      // Nested constructed elements where a value belongs.
      response({tlv(0x30, tlv(0x30, tlv(0x30, tlv(0x30, {0x05, 0x00}))))}),
      {0xA2, 0x03, 0x02, 0x01, 0x00},
      {},
  };
  for (const Bytes& bytes : cases) {
    SCOPED_TRACE(testing::PrintToString(bytes));
    // Any failure code will do, as the cases are refused at different places.
    EXPECT_NE(decode_any(bytes), PMC_S_OK);
  }
}

TEST_F(BerCodec, RandomDatagramsNeverEscapeTheBuffer) {
  // A fixed seed gives the same datagrams in every run, so a failing round can be repeated.
  std::mt19937 random(7410);
  const Bytes& reply = valid_reply();
  for (int round = 0; round < 4000; ++round) {
    Bytes bytes;
    // Even rounds use 0 to 79 random bytes, with the first set to 0x30 so that the decoder gets
    // past the outer tag. Odd rounds change up to three bytes of a valid reply, fewer when the
    // same position is drawn twice, and so reach deeper into the structure.
    if (round % 2 == 0) {
      bytes.resize(random() % 80);
      for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
      if (!bytes.empty()) bytes[0] = 0x30;
    } else {
      bytes = reply;
      for (int k = 0; k < 3; ++k) bytes[random() % bytes.size()] = static_cast<uint8_t>(random());
    }
    // Nothing is asserted about the code, since an altered reply may still be valid. The test
    // passes when every call returns; a memory checker makes a stray read visible.
    decode_any(bytes);
  }
}

}  // namespace
