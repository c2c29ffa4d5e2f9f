/*
 * Checks a pointer list, a byte string and a text class by running short sequences of calls and
 * comparing state after each. Ownership is made visible as a number: list elements raise a counter
 * held by the test when they are released, so a pop, a clear or an erase can be told apart by the
 * count. Iterators are made by a list and given back to that same list. In the string and text
 * tests one object is edited step by step, so an expectation depends on the edits above it and the
 * order must stay.
 */
#include <string>

#include <windows.h>

#include "fresh_machine.h"
#include "test_support.h"

namespace {

// An element that counts its releases.
struct Counted {
  explicit Counted(int* releases) : releases_(releases) {}
  // The counter belongs to the test, so it can still be read once the element is gone. Elements
  // must come from new, and a second release would touch freed memory.
  void release() {
    ++*releases_;
    delete this;
  }
  int* releases_;
};

using List = CPmcPtrList<Counted>;

// A null from get() marks the end of the list, which is unambiguous because push_back() refuses
// null. The returned pointers are borrowed: the list still owns the elements.
std::vector<Counted*> walk(IPmcPtrList<Counted>& list) {
  std::vector<Counted*> seen;
  IPmcPtrListIterator* it = list.create_iterator(nullptr);
  for (Counted* e; (e = list.get(it)) != nullptr; list.next(it)) seen.push_back(e);
  list.release_iterator(it);
  return seen;
}

TEST(PmcPtrList, KeepsOrderAndOwnsItsElements) {
  int releases = 0;
  auto* list = new List;
  Counted* a = new Counted(&releases);
  Counted* b = new Counted(&releases);
  Counted* c = new Counted(&releases);
  EXPECT_EQ(list->push_back(b), PMC_S_OK);
  EXPECT_EQ(list->push_back(c), PMC_S_OK);
  EXPECT_EQ(list->push_front(a), PMC_S_OK);
  EXPECT_EQ(list->push_back(nullptr), PMC_E_INVALIDARG);
  EXPECT_EQ(list->size(), 3u);
  EXPECT_EQ(walk(*list), (std::vector<Counted*>{a, b, c}));
  // Nothing has been released up to here, so the count going from 0 to 3 comes from destroy()
  // alone.
  list->destroy();
  EXPECT_EQ(releases, 3);
}

TEST(PmcPtrList, PopsReleaseAndEmptyListsAreHarmless) {
  int releases = 0;
  List list;
  EXPECT_EQ(list.pop_front(), PMC_S_OK);
  EXPECT_EQ(list.pop_back(), PMC_S_OK);
  EXPECT_EQ(list.size(), 0u);
  long code = -1;
  IPmcPtrListIterator* it = list.create_iterator(&code);
  EXPECT_EQ(code, PMC_S_OK);
  EXPECT_EQ(list.get(it), nullptr);
  // At the end of the list, erase and next have nothing to act on and must leave the iterator
  // where it is.
  list.erase(it);
  list.next(it);
  EXPECT_EQ(list.get(it), nullptr);
  list.release_iterator(it);
  Counted* a = new Counted(&releases);
  Counted* b = new Counted(&releases);
  list.push_back(a);
  list.push_back(b);
  // Removes and releases b, giving a count of 1; clear() below then releases a, giving 2.
  list.pop_back();
  EXPECT_EQ(releases, 1);
  EXPECT_EQ(walk(list), (std::vector<Counted*>{a}));
  list.clear();
  EXPECT_EQ(releases, 2);
  EXPECT_EQ(list.get(nullptr), nullptr);
  list.rewind(nullptr);
  list.release_iterator(nullptr);
}

TEST(PmcPtrList, EraseHandsTheElementOver) {
  int releases = 0;
  List list;
  Counted* a = new Counted(&releases);
  Counted* b = new Counted(&releases);
  list.push_back(a);
  list.push_back(b);
  IPmcPtrListIterator* it = list.create_iterator(nullptr);
  list.next(it);
  Counted* taken = list.get(it);
  list.erase(it);  // the last element: the iterator is at the end afterwards
  EXPECT_EQ(taken, b);
  EXPECT_EQ(list.get(it), nullptr);
  EXPECT_EQ(list.size(), 1u);
  // Unlike a pop, erase unlinks b without releasing it. The pointer must therefore be fetched with
  // get() before the erase, and the caller has to release it.
  EXPECT_EQ(releases, 0);
  list.rewind(it);
  EXPECT_EQ(list.get(it), a);
  list.release_iterator(it);
  taken->release();
  EXPECT_EQ(releases, 1);
}

TEST(PmcPtrList, FactoriesMakeEmptyLists) {
  long code = -1;
  CPmcAutoPtr<IPmcPtrList<IPmsPdu>> pdus(pms_create_pdu_list(&code));
  ASSERT_TRUE(pdus);
  EXPECT_EQ(code, PMC_S_OK);
  EXPECT_EQ(pdus->size(), 0u);
  pdus->push_back(pms_create_pdu(nullptr));
  pdus->push_back(pms_create_pdu(nullptr));
  EXPECT_EQ(pdus->size(), 2u);
  CPmcAutoPtr<IPmsSnmpPacketList> packets(pms_create_snmp_packet_list(nullptr));
  packets->push_back(pms_create_snmp_packet(nullptr));
  CPmcAutoPtr<IPmcPtrList<IPmcNetworkAddress>> addresses(pmc_create_network_address_list(nullptr));
  addresses->push_back(new FakeAddress("10.0.0.1", 1, 161));
  EXPECT_EQ(addresses->size(), 1u);
}

TEST(PmcString, HoldsBytesWithATerminator) {
  CPmcAutoPtr<IPmcString> s(pmc_create_string(nullptr));
  EXPECT_EQ(s->data(), nullptr);
  // With length 0 the bytes passed in are not compared, so "x" matches an empty string.
  EXPECT_TRUE(s->equals("x", 0));
  EXPECT_FALSE(s->equals_text(nullptr));
  // The explicit length keeps the embedded zero: 3 bytes are stored and the terminator sits at
  // index 3.
  ASSERT_EQ(s->assign("a\0b", 3), PMC_S_OK);
  EXPECT_EQ(s->length(), 3u);
  EXPECT_EQ(s->data()[3], 0);
  EXPECT_FALSE(s->equals("x", 0));
  EXPECT_TRUE(s->equals("a\0b", 3));
  ASSERT_EQ(s->append_text("cd"), PMC_S_OK);
  // Appending nothing, or a null string, succeeds and changes nothing, so the length is 3 + 2 = 5.
  ASSERT_EQ(s->append("", 0), PMC_S_OK);
  ASSERT_EQ(s->append_string(nullptr), PMC_S_OK);
  EXPECT_EQ(s->length(), 5u);
  // The buffer holds a, 0, b, c, d, so offset 3 gives "cd". The source must be copied before the
  // old buffer is overwritten or freed.
  ASSERT_EQ(s->assign(s->data() + 3, 2), PMC_S_OK);  // from its own bytes
  EXPECT_STREQ(s->c_str(), "cd");
  IPmcString* copy = nullptr;
  ASSERT_EQ(s->clone(&copy), PMC_S_OK);
  EXPECT_TRUE(copy->equals_string(s.get()));
  copy->release();
  // Null text brings back the state of a new string, with a null data pointer rather than an empty
  // buffer.
  ASSERT_EQ(s->assign_text(nullptr), PMC_S_OK);
  EXPECT_EQ(s->data(), nullptr);
  EXPECT_EQ(s->clone(nullptr), PMC_E_INVALIDARG);
}

TEST(PmcText, GrowsInSteps) {
  CPmcText text(std::string(63, 'a').c_str());
  EXPECT_EQ(text.capacity(), 64u);
  // 63 characters and a terminator just fill 64 bytes; the 64th character needs 65, so the
  // capacity doubles.
  text.append('b');
  EXPECT_EQ(text.length(), 64);
  EXPECT_EQ(text.capacity(), 128u);
  text.assign(std::string(1000, 'c').c_str());
  EXPECT_EQ(text.capacity(), 1024u);
  // A text this long gets exactly its 2000 characters plus terminator, not the next doubling of
  // 2048.
  text.assign(std::string(2000, 'c').c_str());
  EXPECT_EQ(text.capacity(), 2001u);
  // Capacity drops to 0, yet data() must still point at a readable terminator.
  text.assign("");
  EXPECT_EQ(text.capacity(), 0u);
  EXPECT_NE(text.data(), nullptr);
  EXPECT_STREQ(text.data(), "");
}

TEST(PmcText, SearchesEditsAndComparisons) {
  CPmcText text("1.3.6.1.3");
  EXPECT_EQ(text.find("3"), 2);
  EXPECT_EQ(text.find("3", 3), 8);
  EXPECT_EQ(text.find('.', 4), 5);
  EXPECT_EQ(text.find('\0'), -1);
  EXPECT_EQ(text.find("x"), -1);
  EXPECT_EQ(text.rfind("3"), 8);
  // The second argument bounds the search from the right: with 7, the "3" at offset 8 is out of
  // reach and the one at 2 is found.
  EXPECT_EQ(text.rfind("3", 7), 2);
  EXPECT_EQ(text.rfind('.'), 7);
  EXPECT_EQ(text.rfind('.', 2), 1);
  CPmcText part;
  text.copy_range(part, 2, 3);
  EXPECT_EQ(part, "3.6");
  text.copy_range(part, 99, 1);
  EXPECT_TRUE(part.is_empty());
  // Takes out ".3.6", offsets 1 to 4, which joins "1" and ".1.3". Without a count, as in the next
  // erase, the rest of the text goes.
  text.erase(1, 4);
  EXPECT_EQ(text, "1.1.3");
  text.erase(2);
  EXPECT_EQ(text, "1.");
  // Source and target are the same object, so growing the buffer must not lose the bytes still to
  // be copied.
  text.append(text);
  EXPECT_EQ(text, "1.1.");
  text.erase(0, text.length());
  EXPECT_EQ(text.capacity(), 0u);
  EXPECT_TRUE(CPmcText("abc") < "abd");
  EXPECT_TRUE(CPmcText("ab") < CPmcText("abc"));
  EXPECT_TRUE("\xE9" > CPmcText("z"));  // bytes compare unsigned
  EXPECT_TRUE(CPmcText("x") >= "x");
  EXPECT_TRUE(CPmcText("x") != CPmcText("y"));
  CPmcText same("q");
  same.assign(same.data(), same.length());
  EXPECT_EQ(same, "q");
}

class PmcTextDbcs : public qvtest::FreshMachine {};

TEST_F(PmcTextDbcs, SearchesKeepToCharacterBoundaries) {
  qvplat::SetMachineSetting("acp", "932");
  if (GetACP() != 932) GTEST_SKIP() << "the platform keeps the ANSI code page it started with";
  // 0x83 0x5C is one double-byte character whose second byte is '\'.
  CPmcText text("\x83\x5C\\\x83\x83\x83");
  // The characters start at offsets 0, 2, 3 and 5. The 0x5C at offset 1 is a trail byte, so both
  // search directions must pass over it and stop at 2.
  EXPECT_EQ(text.find('\\'), 2);
  EXPECT_EQ(text.rfind('\\'), 2);
  EXPECT_EQ(text.find("\x5C"), 2);
  EXPECT_TRUE(text.is_lead_byte(0));
  EXPECT_FALSE(text.is_lead_byte(1));
  EXPECT_TRUE(text.is_lead_byte(3));
  EXPECT_FALSE(text.is_lead_byte(4));  // the second byte of 83 83
  // A lead byte at the very end, with no second byte after it, still counts as one.
  EXPECT_TRUE(text.is_lead_byte(5));
}

}  // namespace
