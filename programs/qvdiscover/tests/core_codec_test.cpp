// The search's SNMPv1 messages: the request as it goes out, and the refusal
// rules of the decoder, each shown by one datagram that breaks it.
#include <gtest/gtest.h>

#include <vector>

#include "SnmpClient.h"
#include "SnmpCodec.h"

namespace {

using qvdisc::Refusal;

std::vector<uint8_t> Bytes(std::initializer_list<int> list) {
  std::vector<uint8_t> v;
  for (int b : list) v.push_back(static_cast<uint8_t>(b));
  return v;
}

// One element: its tag, its length (short, 0x81 or 0x82 form) and content.
std::vector<uint8_t> Tlv(uint8_t tag, const std::vector<uint8_t>& content) {
  std::vector<uint8_t> v = {tag};
  const size_t n = content.size();
  if (n < 128) {
    v.push_back(static_cast<uint8_t>(n));
  } else if (n < 256) {
    v.insert(v.end(), {0x81, static_cast<uint8_t>(n)});
  } else {
    v.insert(v.end(), {0x82, static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)});
  }
  v.insert(v.end(), content.begin(), content.end());
  return v;
}

std::vector<uint8_t> Cat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> v;
  for (const auto& p : parts) v.insert(v.end(), p.begin(), p.end());
  return v;
}

const std::vector<uint8_t> kSysObjectId = Tlv(0x06, Bytes({0x2B, 0x06, 0x01, 0x02, 0x01, 0x01, 0x02, 0x00}));

std::vector<uint8_t> Message(const std::vector<uint8_t>& bindings, int id = 0x1234,
                             std::vector<uint8_t> community = {'p', 'u', 'b', 'l', 'i', 'c'}) {
  const auto pdu = Tlv(0xA2, Cat({Tlv(0x02, Bytes({id >> 8, id & 0xFF})), Tlv(0x02, {0}), Tlv(0x02, {0}),
                                  Tlv(0x30, bindings)}));
  return Tlv(0x30, Cat({Tlv(0x02, {0}), Tlv(0x04, community), pdu}));
}

// A GetResponse of one binding of sysObjectID.0 = `value` (tag and content).
std::vector<uint8_t> Response(const std::vector<uint8_t>& value, int id = 0x1234,
                              std::vector<uint8_t> community = {'p', 'u', 'b', 'l', 'i', 'c'}) {
  return Message(Tlv(0x30, Cat({kSysObjectId, value})), id, std::move(community));
}

Refusal Decode(const std::vector<uint8_t>& bytes, qvdisc::SnmpPdu* pdu = nullptr) {
  static qvdisc::SnmpPdu scratch;
  return qvdisc::DecodeMessage(bytes.data(), bytes.size(), pdu ? pdu : &scratch);
}

TEST(SnmpCodec, TheRequestCarriesItsOidCommunityAndIdAsTheAgentsReadThem) {
  uint8_t out[256];
  const size_t n = qvdisc::EncodeGetRequest("public", 0x01020304, "1.3.6.1.2.1.1.2.0", qvdisc::kTagOid, out, sizeof out);
  const std::vector<uint8_t> got(out, out + n);
  const std::vector<uint8_t> want = Bytes({0x30, 0x2A, 0x02, 0x01, 0x00, 0x04, 0x06, 'p', 'u', 'b', 'l', 'i', 'c',
                                           0xA0, 0x1D, 0x02, 0x04, 0x01, 0x02, 0x03, 0x04, 0x02, 0x01, 0x00, 0x02,
                                           0x01, 0x00, 0x30, 0x0F, 0x30, 0x0D, 0x06, 0x08, 0x2B, 0x06, 0x01, 0x02,
                                           0x01, 0x01, 0x02, 0x00, 0x06, 0x01, 0x00});
  EXPECT_EQ(got, want);
  // A sub-identifier past 127 takes base-128 groups; an INTEGER is the
  // shortest two's complement.
  const size_t m = qvdisc::EncodeGetRequest("public", 128, "1.3.6.1.4.1.32473.0", qvdisc::kTagInteger, out, sizeof out);
  const std::vector<uint8_t> second(out, out + m);
  const std::vector<uint8_t> oid = Bytes({0x06, 0x09, 0x2B, 0x06, 0x01, 0x04, 0x01, 0x81, 0xFD, 0x59, 0x00});
  EXPECT_NE(std::search(second.begin(), second.end(), oid.begin(), oid.end()), second.end());
  const std::vector<uint8_t> id = Bytes({0x02, 0x02, 0x00, 0x80});
  EXPECT_NE(std::search(second.begin(), second.end(), id.begin(), id.end()), second.end());
  qvdisc::SnmpPdu pdu;
  // What we send decodes as a request, not as an answer.
  EXPECT_EQ(Decode(got, &pdu), Refusal::kUnknownPdu);
}

TEST(SnmpCodec, AnAnswerDecodesWithItsValue) {
  qvdisc::SnmpPdu pdu;
  ASSERT_EQ(Decode(Response(Bytes({0x06, 0x03, 0x2B, 0x06, 0x01})), &pdu), Refusal::kNone);
  EXPECT_EQ(pdu.requestId, 0x1234);
  ASSERT_EQ(pdu.bindingCount, 1u);
  EXPECT_EQ(qvdisc::OidText(pdu.bindings[0].subIds, pdu.bindings[0].length), "1.3.6.1");
  ASSERT_EQ(Decode(Response(Bytes({0x02, 0x02, 0x00, 0x80})), &pdu), Refusal::kNone);
  EXPECT_EQ(pdu.bindings[0].integer, 128);
  ASSERT_EQ(Decode(Response(Bytes({0x02, 0x02, 0xFF, 0x80})), &pdu), Refusal::kNone);
  EXPECT_EQ(pdu.bindings[0].integer, -128);
  // A community of exactly 32 bytes is kept whole, with its length.
  std::vector<uint8_t> community(32, 'c');
  ASSERT_EQ(Decode(Response(Bytes({0x05, 0x00}), 7, community), &pdu), Refusal::kNone);
  EXPECT_EQ(pdu.communityLength, 32u);
  EXPECT_EQ(pdu.community[31], 'c');
}

TEST(SnmpCodec, EveryRefusalRuleHasItsDatagram) {
  auto trailing = Response(Bytes({0x05, 0x00}));
  trailing.push_back(0x00);
  auto shortened = Response(Bytes({0x05, 0x00}));
  shortened.pop_back();
  // The message's length in a three-byte form.
  auto longLength = Response(Bytes({0x05, 0x00}));
  longLength.insert(longLength.begin() + 1, {0x83, 0x00, 0x00});
  std::vector<uint8_t> nullBindings;
  for (int i = 0; i < 31; ++i) nullBindings = Cat({nullBindings, Tlv(0x30, Cat({kSysObjectId, Tlv(0x05, {})}))});
  const auto longOid = Tlv(0x06, std::vector<uint8_t>(60, 0x01));
  // A binding whose declared length is one more than its contents use.
  auto loose = Message(Cat({Tlv(0x30, Cat({kSysObjectId, Tlv(0x05, {}), Bytes({0x05, 0x00})}))}));
  const auto trap = Tlv(0x30, Cat({Tlv(0x02, {0}), Tlv(0x04, {}),
                                   Tlv(0xA4, Cat({Tlv(0x06, {0x2B}), Tlv(0x40, {10, 0, 0}), Tlv(0x02, {0}),
                                                  Tlv(0x02, {0}), Tlv(0x43, {0}), Tlv(0x30, {})}))}));

  struct Case {
    const char* what;
    std::vector<uint8_t> datagram;
    Refusal refusal;
  } cases[] = {
      {"one byte after the message", trailing, Refusal::kTrailingBytes},
      {"the message cut short", shortened, Refusal::kTruncated},
      {"a three-byte length", longLength, Refusal::kLongLength},
      {"a multi-byte tag", Response(Bytes({0x1F, 0x01, 0x00})), Refusal::kLongTag},
      {"a community of 33 bytes", Response(Bytes({0x05, 0x00}), 1, std::vector<uint8_t>(33, 'c')), Refusal::kCommunityTooLong},
      {"an INTEGER of 5 bytes", Response(Bytes({0x02, 0x05, 0x00, 0x01, 0x02, 0x03, 0x04})), Refusal::kIntegerTooLong},
      {"an INTEGER of no bytes", Response(Bytes({0x02, 0x00})), Refusal::kIntegerTooLong},
      {"an OCTET STRING of 1025 bytes", Response(Tlv(0x04, std::vector<uint8_t>(1025, 'x'))), Refusal::kOctetsTooLong},
      {"61 sub-identifiers", Response(longOid), Refusal::kOidTooLong},
      {"a sub-identifier past 32 bits", Response(Bytes({0x06, 0x06, 0x2B, 0x90, 0x80, 0x80, 0x80, 0x00})), Refusal::kOidTooLong},
      {"an OID whose last byte says more follows", Response(Bytes({0x06, 0x02, 0x2B, 0x81})), Refusal::kOidUnfinished},
      {"a NULL with content", Response(Bytes({0x05, 0x01, 0x00})), Refusal::kNullWithContent},
      {"an unknown value tag", Response(Bytes({0x80, 0x00})), Refusal::kUnknownValueTag},
      {"31 bindings", Message(nullBindings), Refusal::kTooManyBindings},
      {"a binding with an element after its value", loose, Refusal::kLengthMismatch},
      {"a Trap's agent address of 3 bytes", trap, Refusal::kTrapAgentAddress},
      {"a GetRequest", Tlv(0x30, Cat({Tlv(0x02, {0}), Tlv(0x04, {}), Tlv(0xA0, {})})), Refusal::kUnknownPdu},
  };
  for (const Case& c : cases) EXPECT_EQ(Decode(c.datagram), c.refusal) << c.what << ": " << qvdisc::RefusalName(Decode(c.datagram));
}

TEST(SnmpCodec, RequestIdsDifferBetweenExchanges) {
  const int32_t a = qvdisc::NewRequestId(), b = qvdisc::NewRequestId(), c = qvdisc::NewRequestId();
  EXPECT_TRUE(a != b || b != c);
  EXPECT_GT(a, 0);
}

TEST(SnmpCodec, AnswersAreOrderedByTheBytesOfTheirAddresses) {
  std::vector<qvdisc::SnmpReply> replies = {{"192.168.0.9", "", 0}, {"192.168.0.10", "", 0}, {"10.0.0.1", "", 0}};
  qvdisc::SortByAddress(&replies);
  EXPECT_EQ(replies[0].address, "10.0.0.1");
  EXPECT_EQ(replies[1].address, "192.168.0.10");
  EXPECT_EQ(replies[2].address, "192.168.0.9");
}

}  // namespace
