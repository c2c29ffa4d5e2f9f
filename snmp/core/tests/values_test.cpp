/*
 * Checks the typed SNMP values: creation by type number, conversion from and to text, numbers and
 * bytes, and their form as table-index components of an OID. Objects are held in a Value, which
 * releases them, and the helpers value, from_text and index_of supply fresh, parsed and
 * index-encoded ones. An OID is a value with a second interface from as_oid that belongs to the
 * same object, so the owning Value must live as long as that interface is used.
 */
#include "test_support.h"

namespace {

using Value = CPmcAutoPtr<IPmsValue>;

// An unknown type gives an empty pointer, and using that stops the process with the assertion of
// CPmcAutoPtr.
Value value(int type) { return Value(pms_create_value(type, nullptr)); }

// A refused text is reported but the value is still returned, so the calling test goes on with
// whatever it holds.
Value from_text(const char* text, int type) {
  Value v(pms_create_value(type, nullptr));
  EXPECT_EQ(v->set_text(text), PMC_S_OK) << text;
  return v;
}

TEST(PmsValue, FactoryKnowsExactlyTheTableTypes) {
  for (int type : {2, 4, 5, 6, 64, 65, 66, 67, 68, 70, 72, 65282, 65283, 128, 129, 130}) {
    long code = -99;
    Value v(pms_create_value(type, &code));
    ASSERT_TRUE(v) << type;
    EXPECT_EQ(code, PMC_S_OK);
    EXPECT_EQ(v->type(), type);
  }
  // These numbers lie before, between and after known ones, so a lookup that accepted whole ranges
  // would be caught.
  for (int type : {0, 1, 3, 7, 69, 71, 127, 131, 65281}) {
    long code = 0;
    EXPECT_EQ(pms_create_value(type, &code), nullptr) << type;
    EXPECT_EQ(code, PMC_E_INVALIDARG);
  }
  // A null result pointer is allowed everywhere.
  Value v(pms_create_value(PMS_ASN_INTEGER, nullptr));
  EXPECT_TRUE(v);
  // Without a result pointer, the null return is the only sign of failure.
  EXPECT_EQ(pms_create_value(3, nullptr), nullptr);
  EXPECT_EQ(pms_create_oid("1..3", nullptr), nullptr);
}

TEST(PmsValue, TextFormsRoundTrip) {
  // The numeric texts are the limits of their types: the lowest signed 32-bit number and the
  // highest unsigned 32-bit and 64-bit ones.
  struct Case {
    int type;
    const char* text;
  } cases[] = {
      {PMS_ASN_INTEGER, "-2147483648"},
      {PMS_ASN_GAUGE, "4294967295"},
      {PMS_ASN_IPADDRESS, "192.168.0.10"},
      {PMS_ASN_IPV6ADDRESS, "fe80:0:0:0:1:2:3:ffff"},
      {PMS_ASN_UDPADDRESS, "192.168.0.10/161"},
      {PMS_ASN_IPXADDRESS, "0000000a:00aabbccddee/1f"},
      {PMS_ASN_OID, "1.3.6.1.2.1.1.1.0"},
      {PMS_ASN_OCTET_STRING, "any text"},
      {PMS_ASN_COUNTER64, "18446744073709551615"},
  };
  // The comparison is by characters, so each text must be written just as the value prints it,
  // such as the IPv6 address with its eight groups and no shortened zeros.
  for (const Case& c : cases) {
    Value v = from_text(c.text, c.type);
    EXPECT_EQ(text_of(v.get()), c.text);
    Value copy(v->clone(nullptr));
    ASSERT_TRUE(copy);
    EXPECT_TRUE(copy->equals(v.get())) << c.text;
  }
}

TEST(PmsValue, BadTextsAreRefused) {
  // The texts break one rule at a time: 256 exceeds a byte, 65536 a 16-bit port and 10000 four hex
  // digits, "ff02::1" uses the short form, and 18446744073709551616 is one more than 64 bits hold.
  // PMS_ASN_NULL accepts no text.
  struct Case {
    int type;
    const char* text;
  } cases[] = {
      {PMS_ASN_IPADDRESS, "256.1.1.1"},  {PMS_ASN_IPADDRESS, "1.2.3"},       {PMS_ASN_IPADDRESS, "1.2.3.4x"},
      {PMS_ASN_IPV6ADDRESS, "ff02::1"},  {PMS_ASN_IPV6ADDRESS, "1:2:3:4:5:6:7:10000"},
      {PMS_ASN_UDPADDRESS, "1.2.3.4/65536"}, {PMS_ASN_UDPADDRESS, "1.2.3.4"},
      {PMS_ASN_IPXADDRESS, "0000000a:00aabbccdd/1"}, {PMS_ASN_IPXADDRESS, "0000000a:00aabbccddee/10000"},
      {PMS_ASN_COUNTER64, "12a"},        {PMS_ASN_COUNTER64, ""},            {PMS_ASN_COUNTER64, "18446744073709551616"},
      {PMS_ASN_NULL, "0"},
  };
  for (const Case& c : cases) {
    // Created without from_text, because that helper expects set_text to succeed.
    Value v(pms_create_value(c.type, nullptr));
    EXPECT_NE(v->set_text(c.text), PMC_S_OK) << c.text;
  }
  // The address is cleared before parsing, so a bad text leaves 0.0.0.0.
  Value ip = from_text("10.1.2.3", PMS_ASN_IPADDRESS);
  EXPECT_EQ(ip->set_text("256.1.1.1"), PMC_E_INVALIDARG);
  EXPECT_EQ(text_of(ip.get()), "0.0.0.0");
  long code = 0;
  // Creation from a bad text gives no object at all, unlike set_text, which leaves a cleared one
  // behind.
  EXPECT_EQ(pms_create_value_from_text("300.0.0.1", PMS_ASN_IPADDRESS, &code), nullptr);
  EXPECT_EQ(code, PMC_E_INVALIDARG);
}

TEST(PmsValue, NumbersParseLikeTheClibrary) {
  // Leading blanks are skipped and parsing stops at the first character that is no digit. A text
  // without digits gives 0, not an error.
  EXPECT_EQ(from_text("  -42abc", PMS_ASN_INTEGER)->to_int(nullptr), -42);
  EXPECT_EQ(from_text("+7", PMS_ASN_INTEGER)->to_int(nullptr), 7);
  EXPECT_EQ(from_text("x", PMS_ASN_INTEGER)->to_int(nullptr), 0);
  // A negative text wraps around for unsigned kinds: -1 becomes 2^32 - 1.
  EXPECT_EQ(from_text("-1", PMS_ASN_GAUGE)->to_uint(nullptr), 0xFFFFFFFFu);
  EXPECT_EQ(from_text("4294967296", PMS_ASN_COUNTER)->to_uint(nullptr), 0u);  // overflow is not reported
  // The arguments are the high and the low half: 1 * 2^32 + 0 = 4294967296. to_uint returns the
  // low half, hence 0.
  Value c64(pms_create_counter64(1, 0, nullptr));
  EXPECT_EQ(text_of(c64.get()), "4294967296");
  EXPECT_EQ(c64->to_uint(nullptr), 0u);
  EXPECT_EQ(c64->high32(nullptr), 1u);
}

TEST(PmsValue, KindsAnswerOnlyTheirOwnOperations) {
  long err = 0;
  Value octets = value(PMS_ASN_OCTET_STRING);
  // The returned -1 could also be a real number, so a caller has to look at err to tell a failure.
  EXPECT_EQ(octets->to_int(&err), -1);
  EXPECT_EQ(err, PMC_E_NOTSUPPORTED);
  EXPECT_EQ(octets->set_uint(1), PMC_E_NOTSUPPORTED);
  Value integer = value(PMS_ASN_INTEGER);
  integer->to_uint(&err);
  EXPECT_EQ(err, PMC_E_NOTSUPPORTED);
  // Without a text form, the text string is empty and the code -5.
  Value null = value(PMS_ASN_NULL);
  // Even on failure a text object is returned, and the caller has to release it.
  CPmcAutoPtr<IPmcString> text(null->to_text_string(&err));
  ASSERT_TRUE(text);
  EXPECT_EQ(err, PMC_E_NOTSUPPORTED);
  EXPECT_EQ(text->length(), 0u);
  EXPECT_EQ(null->write_text(nullptr), PMC_E_INVALIDARG);
  unsigned length = 0;
  // The length pointer is checked before the kind, so the same integer answers PMC_E_INVALIDARG
  // without it and PMC_E_NOTSUPPORTED with it.
  EXPECT_EQ(integer->get_bytes(nullptr, &err), nullptr);
  EXPECT_EQ(err, PMC_E_INVALIDARG);
  EXPECT_EQ(integer->get_bytes(&length, &err), nullptr);
  EXPECT_EQ(err, PMC_E_NOTSUPPORTED);
  EXPECT_EQ(integer->assign(octets.get()), PMC_E_INVALIDARG);
  EXPECT_EQ(integer->assign(nullptr), PMC_E_INVALIDARG);
  EXPECT_FALSE(integer->equals(value(PMS_ASN_GAUGE).get()));
}

TEST(PmsValue, FixedSizeKindsNeedTheirExactSize) {
  Value ip = value(PMS_ASN_IPADDRESS);
  // Four address bytes followed by the port, high byte first: 0 * 256 + 161 = 161. The IP address
  // uses just the first four.
  const unsigned char bytes[6] = {1, 2, 3, 4, 0, 161};
  EXPECT_EQ(ip->set_bytes(bytes, 3), PMC_E_INVALIDARG);
  EXPECT_EQ(ip->set_bytes(nullptr, 4), PMC_E_INVALIDARG);
  EXPECT_EQ(text_of(ip.get()), "0.0.0.0");
  ASSERT_EQ(ip->set_bytes(bytes, 4), PMC_S_OK);
  EXPECT_EQ(ip->to_uint(nullptr), 0x01020304u);
  Value udp = value(PMS_ASN_UDPADDRESS);
  ASSERT_EQ(udp->set_bytes(bytes, 6), PMC_S_OK);
  EXPECT_EQ(udp->to_uint16(nullptr), 161);
  EXPECT_EQ(udp->count(), 6u);
  Value octets = value(PMS_ASN_OCTET_STRING);
  ASSERT_EQ(octets->set_bytes(bytes, 6), PMC_S_OK);
  // For an octet string a null pointer means empty, whatever length is given, whereas the IP
  // address above refuses it.
  EXPECT_EQ(octets->set_bytes(nullptr, 6), PMC_S_OK);
  EXPECT_EQ(octets->count(), 0u);
}

TEST(PmsValue, ViewsByIdentity) {
  Value ip = value(PMS_ASN_IPADDRESS);
  // A non-null dummy, so that a call that wrote nothing would not be taken for one that wrote
  // null.
  void* view = reinterpret_cast<void*>(1);
  for (unsigned identity : {0xF0000040u, 0xF0000004u, 0xFF00u, 0xF000FF00u}) {
    ip->get_interface(identity, &view);
    EXPECT_NE(view, nullptr) << std::hex << identity;
  }
  // An identity the value does not answer overwrites the earlier view with null.
  ip->get_interface(0xF0000042u, &view);
  EXPECT_EQ(view, nullptr);
  ip->get_interface(0xFF00u, &view);
  EXPECT_EQ(view, static_cast<void*>(ip.get()));
  // A null output has to be tolerated; the test only needs this call to return.
  ip->get_interface(0xFF00u, nullptr);
  // Time ticks answer the identity that the IP address has just refused.
  Value ticks = value(PMS_ASN_TIMETICKS);
  ticks->get_interface(0xF0000042u, &view);
  EXPECT_NE(view, nullptr);
  Value oid(pms_create_oid("1.3", nullptr));
  // Both identities lead to the same interface that as_oid returns.
  for (unsigned identity : {6u, 0xF0000006u}) {
    oid->get_interface(identity, &view);
    EXPECT_EQ(view, static_cast<void*>(oid->as_oid()));
  }
  Value ex = value(PMS_ASN_NOSUCHINSTANCE);
  ex->get_interface(0xF000FF01u, &view);
  EXPECT_NE(view, nullptr);
  EXPECT_EQ(ex->type(), PMS_ASN_NOSUCHINSTANCE);
  EXPECT_EQ(value(PMS_ASN_INTEGER)->as_oid(), nullptr);
  // An OID's two interfaces belong to one object.
  EXPECT_EQ(pms_oid_value(oid->as_oid()), oid.get());
}

// ---- table indexes -------------------------------------------------------------

std::string index_of(IPmsValue* v, int implied) {
  // Starting from an empty OID, the text shows exactly what append_index wrote.
  Value oid(pms_create_oid("", nullptr));
  EXPECT_EQ(v->append_index(oid->as_oid(), implied), PMC_S_OK);
  return text_of(oid.get());
}

TEST(PmsValue, IndexForms) {
  // The form is a leading 1, the length 6, four address bytes and two port bytes, 161 being 0.161.
  // With implied set, only the length is left out and the 1 stays. The temporary value lives until
  // the end of the full expression, so passing its raw pointer is fine.
  EXPECT_EQ(index_of(from_text("192.168.0.10/161", PMS_ASN_UDPADDRESS).get(), 0), "1.6.192.168.0.10.0.161");
  EXPECT_EQ(index_of(from_text("192.168.0.10/161", PMS_ASN_UDPADDRESS).get(), 1), "1.192.168.0.10.0.161");
  // The length comes first, then one component per character: 'a' is 97. The implied form drops
  // the length.
  EXPECT_EQ(index_of(from_text("abc", PMS_ASN_OCTET_STRING).get(), 0), "3.97.98.99");
  EXPECT_EQ(index_of(from_text("abc", PMS_ASN_OCTET_STRING).get(), 1), "97.98.99");
  EXPECT_EQ(index_of(from_text("10.0.0.1", PMS_ASN_IPADDRESS).get(), 0), "4.10.0.0.1");
  EXPECT_EQ(index_of(from_text("0000000a:00aabbccddee/1f", PMS_ASN_IPXADDRESS).get(), 0),
            "5.12.0.0.0.10.0.170.187.204.221.238.0.31");
  // Index components are unsigned, so -1 appears as 2^32 - 1.
  EXPECT_EQ(index_of(from_text("-1", PMS_ASN_INTEGER).get(), 0), "4294967295");
  // An OID is prefixed with its number of components, here 3.
  EXPECT_EQ(index_of(from_text("1.3.6", PMS_ASN_OID).get(), 0), "3.1.3.6");
  EXPECT_EQ(index_of(from_text("1.3.6", PMS_ASN_OID).get(), 1), "1.3.6");
  Value oid(pms_create_oid("", nullptr));
  EXPECT_EQ(value(PMS_ASN_COUNTER64)->append_index(oid->as_oid(), 0), PMC_E_NOTSUPPORTED);
  // The null OID is reported first, although PMS_ASN_NULL has a kind problem of its own to report,
  // if at all.
  EXPECT_EQ(value(PMS_ASN_NULL)->append_index(nullptr, 0), PMC_E_INVALIDARG);
  // One length component and three characters make 4. The implied UDP address has the leading 1
  // and six bytes, so 7.
  EXPECT_EQ(from_text("abc", PMS_ASN_OCTET_STRING)->index_length(0), 4);
  EXPECT_EQ(value(PMS_ASN_UDPADDRESS)->index_length(1), 7);
}

TEST(PmsValue, IndexesThatDoNotFitTheKindAreRefused) {
  // The cases without a note fail for lack of components: the IPX address needs 12 bytes, the
  // integer has nothing to read, and "4.1.3" announces four components where two follow.
  struct Case {
    int type;
    int implied;
    const char* oid;
  } cases[] = {
      {PMS_ASN_IPADDRESS, 0, "5.1.2.3.4"},       // declared length is not 4
      {PMS_ASN_IPADDRESS, 1, "1.2.3"},           // fewer than 4
      {PMS_ASN_IPADDRESS, 1, "1.2.300.4"},       // not a byte
      {PMS_ASN_OCTET_STRING, 0, "9.97.98"},      // length beyond what remains
      {PMS_ASN_UDPADDRESS, 0, "2.6.1.2.3.4.0.1"},  // wrong prefix
      {PMS_ASN_IPXADDRESS, 1, "1.0.0.0.10"},
      {PMS_ASN_INTEGER, 0, ""},
      {PMS_ASN_OID, 0, "4.1.3"},
  };
  for (const Case& c : cases) {
    Value v(pms_create_value(c.type, nullptr));
    Value oid(pms_create_oid(c.oid, nullptr));
    EXPECT_EQ(v->from_index(oid->as_oid(), c.implied, -1), PMC_E_BADINDEX) << c.oid;
  }
}

TEST(PmsOid, TakesIndexValuesFromTheFront) {
  Value oid(pms_create_oid("1.6.192.168.0.10.0.161.3.97.98.99.7", nullptr));
  IPmsOid* o = oid->as_oid();
  long err = 0;
  Value udp(o->take_index_value(PMS_ASN_UDPADDRESS, 0, -1, &err));
  ASSERT_TRUE(udp);
  EXPECT_EQ(text_of(udp.get()), "192.168.0.10/161");
  Value octets(o->take_index_value(PMS_ASN_OCTET_STRING, 0, -1, &err));
  ASSERT_TRUE(octets);
  EXPECT_EQ(text_of(octets.get()), "abc");
  EXPECT_EQ(oid_text(o), "7");
  // index_value reads in the same way as take_index_value but leaves the OID as it is.
  Value number(o->index_value(PMS_ASN_INTEGER, 0, &err));
  EXPECT_EQ(number->to_int(nullptr), 7);
  EXPECT_EQ(oid_text(o), "7");
  Value rest(pms_create_oid("97.98", nullptr));
  // An implied string has no length of its own, so the limit of 1 makes it stop after 97 and leave
  // 98. The calls with -1 set no such limit.
  Value implied(rest->as_oid()->take_index_value(PMS_ASN_OCTET_STRING, 1, 1, &err));
  EXPECT_EQ(text_of(implied.get()), "a");
  EXPECT_EQ(oid_text(rest->as_oid()), "98");
  EXPECT_EQ(rest->as_oid()->take_index_value(PMS_ASN_IPADDRESS, 1, -1, &err), nullptr);
  EXPECT_EQ(err, PMC_E_BADINDEX);
  EXPECT_EQ(oid_text(rest->as_oid()), "98");  // nothing consumed on failure
  Value target(pms_create_oid("9.9", nullptr));
  // assign_index replaces the content, so nothing of 9.9 is left, whereas append_index adds to the
  // end.
  EXPECT_EQ(target->as_oid()->assign_index(from_text("ab", PMS_ASN_OCTET_STRING).get(), 0), PMC_S_OK);
  EXPECT_EQ(text_of(target.get()), "2.97.98");
}

// ---- object identifiers ------------------------------------------------------------

TEST(PmsOid, RelationsFollowTheTextOrder) {
  struct Case {
    const char* a;
    const char* b;
    int relation;
  } cases[] = {
      {"1.3.6.1.2.1.1.1.0", "1.3.6.1.2.1.1", PMS_OID_THIS_BELOW},
      {"1.3.6.1.2.1.1", "1.3.6.1.2.1.1.1.0", PMS_OID_OTHER_BELOW},
      {"1.3.6.1.2.1.2", "1.3.6.1.2.1.10", PMS_OID_AFTER},
      {"1.3.6.1.10", "1.3.6.1.2", PMS_OID_BEFORE},
      {"1.3.6.1", "1.3.6.1", PMS_OID_EQUAL},
      {"1.3.6.1", "1.3.6.10", PMS_OID_BEFORE},
      {"1.3.6.10", "1.3.6.1", PMS_OID_AFTER},
  };
  for (const Case& c : cases) {
    Value a(pms_create_oid(c.a, nullptr));
    Value b(pms_create_oid(c.b, nullptr));
    long err = -1;
    // compare_text and compare must give the same relation for the same pair.
    EXPECT_EQ(a->as_oid()->compare_text(c.b, &err), c.relation) << c.a << " vs " << c.b;
    EXPECT_EQ(err, PMC_S_OK);
    EXPECT_EQ(a->as_oid()->compare(b->as_oid(), nullptr), c.relation);
  }
  Value a(pms_create_oid("1", nullptr));
  long err = 0;
  EXPECT_EQ(a->as_oid()->compare_text(nullptr, &err), -1);
  EXPECT_EQ(err, PMC_E_INVALIDARG);
}

TEST(PmsOid, Validity) {
  // Only the written form counts: the empty OID is valid, and the first component may exceed 2, as
  // 10.0.20 shows.
  for (const char* text : {"", "0", "1.3.6.1", "2.999.0", "10.0.20"}) EXPECT_TRUE(from_text(text, PMS_ASN_OID)->is_valid()) << text;
  // set_text stores an OID text without checking it, and from_text relies on that success here, so
  // the bad form shows only in is_valid. pms_create_oid refuses such a text outright.
  for (const char* text : {"1.3.06.1", "1..3", ".1", "1.", "1.a", "1 .3", "01", "-1"})
    EXPECT_FALSE(from_text(text, PMS_ASN_OID)->is_valid()) << text;
  long code = 0;
  EXPECT_EQ(pms_create_oid("1.3.06.1", &code), nullptr);
  EXPECT_EQ(code, PMC_E_INVALIDARG);
}

TEST(PmsOid, ElementsAndCounts) {
  Value oid(pms_create_oid("1.3.6.4294967295", nullptr));
  long err = 0;
  EXPECT_EQ(oid->count(), 4u);
  EXPECT_EQ(oid->element(3, &err), 4294967295L);
  // Positions count from 0, so 4 is one past the end of four components. An empty OID answers with
  // a different code than a position past the end.
  EXPECT_EQ(oid->element(4, &err), -1);
  EXPECT_EQ(err, PMC_E_NOVARBIND);
  Value empty(pms_create_oid("", nullptr));
  EXPECT_EQ(empty->count(), 0u);
  EXPECT_EQ(empty->element(0, &err), -1);
  EXPECT_EQ(err, PMC_E_NOTRANSLATOR);
  // to_uint gives the first component, and set_uint replaces the whole OID with a single one.
  EXPECT_EQ(oid->to_uint(nullptr), 1u);
  ASSERT_EQ(oid->set_uint(42), PMC_S_OK);
  EXPECT_EQ(text_of(oid.get()), "42");
  EXPECT_EQ(oid->count(), 1u);
}

TEST(PmsOid, EditsComponents) {
  // The steps below share this OID, and each expected text depends on the one before it, so a step
  // cannot be moved or dropped alone.
  Value v(pms_create_oid("1.3.6.1.2.1.1.1.0", nullptr));
  IPmsOid* oid = v->as_oid();
  // A prefix that does not match is refused and removes nothing, which the next call relies on.
  EXPECT_EQ(oid->remove_prefix_text("1.3.6.1.2.2"), PMC_E_INVALIDARG);
  EXPECT_EQ(oid->remove_prefix_text("1.3.6.1.2"), PMC_S_OK);
  EXPECT_EQ(oid_text(oid), "1.1.1.0");
  EXPECT_EQ(oid->remove(1, 2), PMC_S_OK);
  EXPECT_EQ(oid_text(oid), "1.0");
  EXPECT_EQ(oid->remove(2, 1), PMC_E_INVALIDARG);
  EXPECT_EQ(oid->append_number(17), PMC_S_OK);
  EXPECT_EQ(oid->append_text(""), PMC_S_OK);
  // Appending an OID to itself must add its old content exactly once: 1.0.17 doubles.
  EXPECT_EQ(oid->append_oid(oid), PMC_S_OK);
  EXPECT_EQ(oid_text(oid), "1.0.17.1.0.17");
  long err = 0;
  // pop_number takes from the front, leaving 0.17.1.0.17, from which the split then cuts 0.17.
  EXPECT_EQ(oid->pop_number(&err), 1);
  CPmcAutoPtr<IPmcString> head(oid->split_prefix_text(2, &err));
  EXPECT_STREQ(head->c_str(), "0.17");
  EXPECT_EQ(oid_text(oid), "1.0.17");
  // Asking for more components than there are moves them all and leaves an empty OID, without
  // failing.
  IPmsOid* front = oid->split_prefix(10, &err);
  EXPECT_EQ(oid_text(front), "1.0.17");
  EXPECT_EQ(oid_text(oid), "");
  pms_release_oid(front);
  EXPECT_EQ(oid->pop_number(&err), -1);
  EXPECT_EQ(oid->append_number(5), PMC_S_OK);
  EXPECT_EQ(oid_text(oid), "5");
  // A count of -1 removes everything from the position to the end.
  EXPECT_EQ(oid->remove(0, -1), PMC_S_OK);
  EXPECT_EQ(v->count(), 0u);
  // The text is first parsed as the given type and then appended as an index, so a text that type
  // refuses fails here too.
  EXPECT_EQ(oid->append_index_text("ab", PMS_ASN_OCTET_STRING, 0), PMC_S_OK);
  EXPECT_EQ(oid_text(oid), "2.97.98");
  EXPECT_EQ(oid->append_index_text("999.1.1.1", PMS_ASN_IPADDRESS, 0), PMC_E_INVALIDARG);
  Value into(pms_create_oid("", nullptr));
  // The prefix goes into a value the caller already owns, and that value must itself be an OID.
  EXPECT_EQ(oid->split_prefix_into(into.get(), 1), PMC_S_OK);
  EXPECT_EQ(text_of(into.get()), "2");
  EXPECT_EQ(oid->split_prefix_into(value(PMS_ASN_INTEGER).get(), 1), PMC_E_INVALIDARG);
}

}  // namespace
