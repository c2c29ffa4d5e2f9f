// The escapes of the printer DC as the renderer answers them: the query
// form, the standard escapes, the job-generation escapes with the sizes
// they insist on, and the private escapes behind their gate.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Escape.h"
#include "fakes.h"
#include "fresh_machine.h"

namespace kzrtest {
namespace {

using namespace kzr;

// An escape's failure answer, -1 read as unsigned. The tests keep it apart from 0, for an escape
// not supported or not open, and from small negative codes such as -4 that name a reason.
constexpr ULONG kFail = 0xFFFFFFFFu;

// Runs the escapes against a context built on a fake device, with no job or page behind it. Tests
// steer the device's answers through manager_ and set or inspect the renderer's state directly in
// context_; Query and Call are the two ways in.
class EscapeTest : public qvtest::FreshMachine {
 protected:
  void SetUp() override {
    qvtest::FreshMachine::SetUp();
    manager_.globals["pfsst_FeatureSet"] = "KZ";
    manager_.globals["PDLKind"] = "KOVA";
    context_->escapeStatus.level = 0x02000000;
    context_->escapeStatus.gateOpen = 0;
    // -1 marks a request that was not made. ApplyEscapeRequests leaves the parameter of such a
    // request alone, so a test that applies requests has to start from this state.
    for (int16_t& r : context_->escapeStatus.requests) r = -1;
  }
  // The support query carries the code asked about as its two-byte input and has no output; the
  // answer is the return value alone.
  ULONG Query(uint16_t code) {
    return RendererEscapeOn(context_.get(), kEscQuerySupport, 2, &code, 0, nullptr);
  }
  // Passes the vectors' sizes as the escape's sizes, so a test picks an output size by sizing
  // `out` beforehand. Empty vectors become null pointers with size 0.
  ULONG Call(ULONG escape, const std::vector<uint8_t>& in, std::vector<uint8_t>* out = nullptr) {
    return RendererEscapeOn(context_.get(), escape, static_cast<ULONG>(in.size()), in.empty() ? nullptr : in.data(),
                            out != nullptr ? static_cast<ULONG>(out->size()) : 0,
                            out != nullptr && !out->empty() ? out->data() : nullptr);
  }
  void OpenGate() {
    // The message is low byte first: a four-byte size of 8, the command word 1 for open, and the
    // word 0x1101. Other tests send command 2 to close the gate and 3 to ask for a capability.
    const std::vector<uint8_t> open = Bytes({8, 0, 0, 0, 1, 0, 0x01, 0x11});
    ASSERT_EQ(Call(kPescPrivateGate, open), 1u);
  }
  // Adds the terminating zero, which counts as part of the input; a test of unterminated text has
  // to pass raw bytes instead.
  static std::vector<uint8_t> Text(const std::string& text) {
    std::vector<uint8_t> b(text.begin(), text.end());
    b.push_back(0);
    return b;
  }
  // Reads up to the first zero byte, so an empty result shows that a field starts with zero, not
  // that the whole field was wiped.
  std::string Field(uint32_t offset) { return reinterpret_cast<const char*>(context_->jobOwnerInfo + offset); }

  // The declaration order matters: the device points to the manager and the context to the device,
  // and members are destroyed in reverse.
  DdmManager manager_;
  FakePdev pdev_{&manager_};
  TestContext context_{&pdev_};
};

TEST_F(EscapeTest, QueryFormAnswersPerCode) {
  struct Case {
    uint16_t code;
    ULONG answer;
  };
  // Support is not a plain yes: the technology query answers 0x1071 and the copy count its
  // maximum, 999. Two private codes answer 0 like the unknown 0x7777 until the gate is open, while
  // the gate itself has to be visible from the start.
  for (const Case& c : {Case{kEscGetTechnology, 0x1071}, Case{kEscSetCopyCount, 999}, Case{kKovaGetPageInfo, 1},
                        Case{kKovaSetJobOwnerInfo, 1}, Case{kKovaGetJobId, 1}, Case{kPescPrivateGate, 1},
                        Case{kPescDirectBlt, 0}, Case{kPescJobOwner, 0}, Case{0x7777, 0}})
    EXPECT_EQ(Query(c.code), c.answer) << std::hex << c.code;
  OpenGate();
  EXPECT_EQ(Query(kPescDirectBlt), 1u);
  EXPECT_EQ(Query(kPescJobOwner), 1u);
  // The code asked about needs its two bytes.
  uint16_t code = kEscGetTechnology;
  // A missing or short code is an error, not an unsupported escape, hence kFail and not 0.
  EXPECT_EQ(RendererEscapeOn(context_.get(), kEscQuerySupport, 0, &code, 0, nullptr), kFail);
  EXPECT_EQ(RendererEscapeOn(context_.get(), kEscQuerySupport, 1, &code, 0, nullptr), kFail);
  EXPECT_EQ(RendererEscapeOn(context_.get(), kEscQuerySupport, 2, nullptr, 0, nullptr), kFail);
}

TEST_F(EscapeTest, CopyCountIsRefusedWhenTheDeviceSaysSo) {
  // With this parameter set the device takes no copy count: the query denies support, and a direct
  // call fails even though its input has the right size.
  manager_.values[0x0535] = 1;
  EXPECT_EQ(Query(kEscSetCopyCount), 0u);
  EXPECT_EQ(Call(kEscSetCopyCount, Bytes({5, 0, 0, 0})), kFail);
}

TEST_F(EscapeTest, TechnologyByTheLowSixteenBits) {
  std::vector<uint8_t> out(5, 0xAA);
  // The upper half of the escape number is ignored: 0x10014 is handled as 0x0014.
  EXPECT_EQ(Call(0x10014, Bytes({0}), &out), 1u);
  // The length of 5 brings the terminating zero into the comparison; a plain string literal would
  // stop before it.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out.data()), 5), std::string("PCL6\0", 5));
  // Four bytes cannot hold the name with its terminator. The escape answers 0 with a last error
  // and must leave the buffer alone, which the 0xAA filling shows.
  std::vector<uint8_t> small(4, 0xAA);
  SetLastError(0);
  EXPECT_EQ(Call(kEscGetTechnology, Bytes({0}), &small), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(small, std::vector<uint8_t>(4, 0xAA));
}

TEST_F(EscapeTest, DirectFormNeedsAValidContext) {
  // A cleared end tag makes the context invalid. The call is then turned away with 0 and a last
  // error, before the escape itself is looked at.
  context_->endTag = 0;
  SetLastError(0);
  EXPECT_EQ(Call(kKovaGetJobId, {}), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // Restores the tag so that the context is whole again before the fixture is torn down.
  context_->endTag = kContextTag;
}

TEST_F(EscapeTest, SetCopyCountKeepsWithinTheMaximum) {
  manager_.attributes["Copies|*MaxValue:"] = "999";
  struct Case {
    uint32_t asked, set;
  };
  // The request is clamped, not refused: 0 becomes 1 and 5000 becomes the 999 of the device's
  // attribute. The count used is written to the output and to the context alike.
  for (const Case& c : {Case{0, 1}, Case{500, 500}, Case{5000, 999}}) {
    std::vector<uint8_t> in(4), out(4);
    std::memcpy(in.data(), &c.asked, 4);
    EXPECT_EQ(Call(kEscSetCopyCount, in, &out), 1u);
    uint32_t got = 0;
    std::memcpy(&got, out.data(), 4);
    EXPECT_EQ(got, c.set) << c.asked;
    EXPECT_EQ(context_->copies, c.set);
  }
  // One byte short of the four-byte count.
  EXPECT_EQ(Call(kEscSetCopyCount, Bytes({1, 0, 0})), kFail);
}

// Each sized escape refuses any other size before it reads or writes a byte.
TEST_F(EscapeTest, SizedEscapesRefuseOtherSizes) {
  struct Case {
    uint16_t code;
    size_t in, out;
  };
  // The sizes lie next to the accepted ones: page information takes 44 bytes, so 43 and 45 fail,
  // and the owner block takes 850. In the pair 1/850 the output is right and the two-byte selector
  // is too short.
  for (const Case& c : {Case{kKovaGetPageInfo, 0, 43}, Case{kKovaGetPageInfo, 0, 45},
                        Case{kKovaSetJobOwnerInfo, 849, 0}, Case{kKovaSetJobOwnerInfo, 851, 0},
                        Case{kKovaGetJobOwnerInfo, 2, 849}, Case{kKovaGetJobOwnerInfo, 1, 850},
                        Case{kKovaGetPescStatus, 0, 11}, Case{kKovaSetPescStatus, 13, 0},
                        Case{kKovaSetHeaderFooter, 767, 0}, Case{kKovaGetHeaderFooter, 0, 769},
                        Case{kKovaGetTmbData, 1, 4}, Case{kKovaDisableFormFile, 3, 0}, Case{kKovaDisableFormFile, 0, 0}}) {
    std::vector<uint8_t> in(c.in, 0), out(c.out, 0xAA);
    // Selector 1 asks for the data itself. Left at 0 the call would ask for the size instead, and
    // the output size under test would not be the one that matters.
    if (c.in >= 2) in[0] = 1;
    EXPECT_EQ(Call(c.code, in, &out), kFail) << std::hex << c.code << " " << std::dec << c.in << "/" << c.out;
    // The untouched filling shows that the size is checked before the output is written.
    EXPECT_EQ(out, std::vector<uint8_t>(c.out, 0xAA)) << std::hex << c.code;
  }
}

TEST_F(EscapeTest, PageInfoBeforeTheFirstPageIsAllZero) {
  std::vector<uint8_t> out(44, 0xAA);
  // Having no page yet is not an error: the escape succeeds and clears the caller's 44 bytes, so
  // no old contents pass for page data.
  EXPECT_EQ(Call(kKovaGetPageInfo, {}, &out), 1u);
  EXPECT_EQ(out, std::vector<uint8_t>(44, 0));
}

TEST_F(EscapeTest, PaperOffsetOfTheWrongSizeChangesNothing) {
  // Unlike the sized escapes above, this one answers 1 to an input of the wrong size.
  EXPECT_EQ(Call(kKovaSetPaperOffset, Bytes({1, 0, 0, 0})), 1u);
}

TEST_F(EscapeTest, JobOwnerInfoComesBackWithoutPasswords) {
  std::vector<uint8_t> info(kJobOwnerInfoSize, 0);
  // The first byte holds flags for the fields in use: 0x0B is 0x01 for the owner, 0x02 for the
  // owner's password and 0x08 for the billing password.
  info[0] = 0x0B;
  std::memcpy(info.data() + kJobOwnerOffset, "owner", 5);
  std::memcpy(info.data() + kJobOwnerPasswordOffset, "secret", 6);
  std::memcpy(info.data() + kBillingPasswordOffset, "hidden", 6);
  ASSERT_EQ(Call(kKovaSetJobOwnerInfo, info), 1u);
  std::vector<uint8_t> size(4);
  // Selector 0 returns the block's size in four bytes, low byte first: 0x0352 is 850. Selector 1,
  // below, returns the block.
  EXPECT_EQ(Call(kKovaGetJobOwnerInfo, Bytes({0, 0}), &size), 1u);
  EXPECT_EQ(size, Bytes({0x52, 0x03, 0, 0}));
  std::vector<uint8_t> out(kJobOwnerInfoSize, 0xAA);
  ASSERT_EQ(Call(kKovaGetJobOwnerInfo, Bytes({1, 0}), &out), 1u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out.data() + kJobOwnerOffset)), "owner");
  // Compares the full 65 bytes of the password field, since a check of the first character would
  // miss text left behind a zero.
  EXPECT_EQ(std::vector<uint8_t>(out.begin() + kJobOwnerPasswordOffset, out.begin() + kJobOwnerPasswordOffset + 65),
            std::vector<uint8_t>(65, 0));
  EXPECT_EQ(std::vector<uint8_t>(out.begin() + kBillingPasswordOffset, out.begin() + kBillingPasswordOffset + 65),
            std::vector<uint8_t>(65, 0));
  // The job's end wipes them from the renderer as well.
  EndJobEscapes(context_.get());
  EXPECT_EQ(Field(kJobOwnerPasswordOffset), "");
  EXPECT_EQ(Field(kBillingPasswordOffset), "");
  EXPECT_EQ(Field(kJobOwnerOffset), "owner");
  // The flags go with the wiped fields: 0x0B without 0x02 and 0x08 leaves 0x01, and the owner's
  // name stays.
  EXPECT_EQ(context_->jobOwnerInfo[0], 0x01);
}

// What the UI plug-in reads back (the passwords wiped) returns with the
// job's render data: the renderer keeps its passwords; a block that brings
// passwords of its own replaces them.
TEST_F(EscapeTest, JobOwnerInfoKeepsItsPasswordsAcrossTheRoundTrip) {
  std::vector<uint8_t> info(kJobOwnerInfoSize, 0);
  std::memcpy(info.data() + kJobOwnerOffset, "owner", 5);
  std::memcpy(info.data() + kJobOwnerPasswordOffset, "secret", 6);
  std::memcpy(info.data() + kBillingPasswordOffset, "hidden", 6);
  ASSERT_EQ(Call(kKovaSetJobOwnerInfo, info), 1u);
  std::vector<uint8_t> read(kJobOwnerInfoSize, 0);
  ASSERT_EQ(Call(kKovaGetJobOwnerInfo, Bytes({1, 0}), &read), 1u);
  // Both names have five letters, so the copy replaces the old one completely.
  std::memcpy(read.data() + kJobOwnerOffset, "other", 5);
  // The block now has empty password fields. They must count as not given; taken literally they
  // would erase the passwords the renderer holds.
  ASSERT_EQ(Call(kKovaSetJobOwnerInfo, read), 1u);
  EXPECT_EQ(Field(kJobOwnerOffset), "other");
  EXPECT_EQ(Field(kJobOwnerPasswordOffset), "secret");
  EXPECT_EQ(Field(kBillingPasswordOffset), "hidden");
  // The original block is reused with a new owner's password; this time the field is filled, so it
  // replaces the stored one.
  std::memcpy(info.data() + kJobOwnerPasswordOffset, "newer!", 6);
  ASSERT_EQ(Call(kKovaSetJobOwnerInfo, info), 1u);
  EXPECT_EQ(Field(kJobOwnerPasswordOffset), "newer!");
}

TEST_F(EscapeTest, HeaderFooterTextsRoundTrip) {
  std::vector<uint8_t> block(kHeaderFooterBlockSize, 0);
  const char16_t user[] = u"Ann";
  // The copy takes the array's full size, terminator included, into the user name's place at byte
  // 16.
  std::memcpy(block.data() + 16, user, sizeof(user));
  // The date begins at byte 734; its first word is 0x07E6, low byte first.
  block[734] = 0xE6;
  block[735] = 0x07;
  std::vector<uint8_t> out(kHeaderFooterBlockSize);
  EXPECT_EQ(Call(kKovaGetHeaderFooter, {}, &out), kFail);  // nothing set yet
  ASSERT_EQ(Call(kKovaSetHeaderFooter, block), 1u);
  ASSERT_EQ(Call(kKovaGetHeaderFooter, {}, &out), 1u);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(out.data() + 16)), u"Ann");
  EXPECT_EQ(out[734], 0xE6);
  EXPECT_EQ(out[144], 0);  // no user id given
  EndJobEscapes(context_.get());
  // The texts belong to the job: ending it clears the pointer, so a later job cannot read them
  // back.
  EXPECT_EQ(context_->headerFooterTexts, nullptr);
}

// The block read back names the items asked for and their places; an item
// at 0xFFFF is not printed, and its text is left out.
TEST_F(EscapeTest, HeaderFooterItemsComeBackWithTheirPositions) {
  std::vector<uint8_t> block(kHeaderFooterBlockSize, 0);
  const char16_t user[] = u"Ann", id[] = u"a17";
  std::memcpy(block.data() + 16, user, sizeof(user));
  std::memcpy(block.data() + 144, id, sizeof(id));
  block[734] = 0xE6;
  block[756] = 0x0C;
  ASSERT_EQ(Call(kKovaSetHeaderFooter, block), 1u);
  const char16_t document[] = u"report.txt";
  std::memcpy(context_->jobSettings.documentName, document, sizeof(document));
  // Counts sides already ended, so between sides the page number is 3, and 4 while the next side
  // is open.
  context_->counters.sideCounter = 3;
  EvaluatedJob& job = context_->jobSettings.evaluated;
  job.itemsRequested = 1;
  // One position per item; -1 is stored as 0xFFFF and means not printed. Entry 0 is the user name,
  // 1 the user id, 2 the document name and 4 the date.
  const int16_t positions[6] = {2, -1, 0, 5, -1, 1};  // user id and date not printed
  std::memcpy(job.itemPositions, positions, sizeof(positions));
  std::vector<uint8_t> out(kHeaderFooterBlockSize, 0xAA);
  ASSERT_EQ(Call(kKovaGetHeaderFooter, {}, &out), 1u);
  // Joins two bytes, low byte first. It refers to `out` itself, so it reads the result of
  // whichever call filled the buffer last.
  auto word = [&](size_t at) { return static_cast<uint16_t>(out[at] | out[at + 1] << 8); };
  EXPECT_EQ(out[0], 1);
  // The positions start at byte 4, two bytes apiece; the sixth ends at byte 15, just before the
  // user name at 16.
  for (int item = 0; item < 6; ++item) EXPECT_EQ(word(4 + 2 * item), static_cast<uint16_t>(positions[item])) << item;
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(out.data() + 16)), u"Ann");
  EXPECT_EQ(word(144), 0) << "user id not printed";
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(out.data() + 210)), u"report.txt");
  EXPECT_EQ(word(730), 0);
  EXPECT_EQ(word(732), 3) << "the page number: three sides ended";
  // While a side is open its header numbers it: the fourth page.
  const uint32_t state = context_->jobState;
  context_->jobState |= kJobStarted | kJobBegun | kSideOpen;
  ASSERT_EQ(Call(kKovaGetHeaderFooter, {}, &out), 1u);
  EXPECT_EQ(word(732), 4);
  std::vector<uint8_t> number(4, 0);
  // The separate page number escape has to agree with the block, here in four bytes.
  ASSERT_EQ(Call(kKovaGetHeaderFooterPageNum, {}, &number), 1u);
  EXPECT_EQ(number, Bytes({4, 0, 0, 0}));
  context_->jobState = state;
  // The block that was set does have a date, 0xE6 at byte 734; it is cleared on the way out
  // because its item is not printed. Byte 756 comes back unchanged.
  EXPECT_EQ(word(734), 0) << "date not printed";
  EXPECT_EQ(out[756], 0x0C);
  // The document name left out as well.
  job.itemPositions[2] = -1;
  ASSERT_EQ(Call(kKovaGetHeaderFooter, {}, &out), 1u);
  EXPECT_EQ(word(210), 0);
}

TEST_F(EscapeTest, PrivateEscapesWaitForTheGate) {
  // With the gate closed a private escape answers 0, as an unsupported one would, and stores
  // nothing.
  EXPECT_EQ(Call(kPescJobOwner, Text("me")), 0u);
  EXPECT_EQ(Field(kJobOwnerOffset), "");
  // Trust-marking data goes through the same gate.
  EXPECT_EQ(Call(kPescTmbInteraction, Bytes({4, 0, 0, 0, 1, 2, 3, 4})), 0u);
  OpenGate();
  EXPECT_EQ(Call(kPescJobOwner, Text("me")), 1u);
  EXPECT_EQ(Field(kJobOwnerOffset), "me");
  // Behind the open gate an empty name is an error, so this escape cannot be used to clear the
  // owner.
  EXPECT_EQ(Call(kPescJobOwner, Text("")), kFail);
  // Closing it again.
  EXPECT_EQ(Call(kPescPrivateGate, Bytes({8, 0, 0, 0, 2, 0, 0, 0})), 1u);
  EXPECT_EQ(Query(kPescJobOwner), 0u);
  // Three different refusals: a declared size of 7 gives -4, the unknown command 9 gives -2, and
  // an input that ends after its size field gives kFail.
  EXPECT_EQ(Call(kPescPrivateGate, Bytes({7, 0, 0, 0, 1, 0, 0, 0})), static_cast<ULONG>(-4));
  EXPECT_EQ(Call(kPescPrivateGate, Bytes({8, 0, 0, 0, 9, 0, 0, 0})), static_cast<ULONG>(-2));
  EXPECT_EQ(Call(kPescPrivateGate, Bytes({8, 0, 0, 0})), kFail);
}

TEST_F(EscapeTest, TextEscapesKeepToTheirFieldSizes) {
  // The owner's length limit comes from the device's attribute: 70 characters are cut to 20 and
  // still accepted. The billing id below keeps 8 of its 10.
  manager_.attributes["PJLInfo|JOAU|*MaxLength:"] = "20";
  manager_.globals["pfsst_DeviceType"] = "Printer";
  OpenGate();
  const std::string seventy(70, 'x');
  EXPECT_EQ(Call(kPescJobOwner, Text(seventy)), 1u);
  EXPECT_EQ(Field(kJobOwnerOffset), std::string(20, 'x'));
  EXPECT_EQ(Call(kPescBillingId, Text("1234567890")), 1u);
  EXPECT_EQ(Field(kBillingIdOffset), "12345678");
  // A text without its terminator stops at the input's end.
  EXPECT_EQ(Call(kPescAccountId, Bytes({'a', 'b'})), 1u);
  EXPECT_EQ(Field(kAccountIdOffset), "ab");
  // One flag is set for each of the three texts stored: 0x01, 0x04 and 0x10.
  EXPECT_EQ(context_->jobOwnerInfo[0], 0x0001 | 0x0004 | 0x0010);
  EXPECT_EQ(Call(kPescJobOwnerPassword, Text("pass")), 1u);
  EXPECT_EQ(context_->jobOwnerInfo[0] & 0x02, 0x02);
  EXPECT_NE(Field(kJobOwnerPasswordOffset), "pass");  // kept encoded only
}

TEST_F(EscapeTest, LayoutAndPageColourRequests) {
  context_->escapeStatus.layoutAllowed = 1;
  context_->escapeStatus.colourSwitchAllowed = 1;
  OpenGate();
  // After the size come the code 0x1304 and the value 4. The one call fills two requests: the
  // number of pages in entry 0 and an order, 3, in entry 1.
  EXPECT_EQ(Call(kPescLayout, Bytes({8, 0, 0, 0, 0x04, 0x13, 4, 0})), 1u);
  EXPECT_EQ(context_->escapeStatus.requests[0], 4);
  EXPECT_EQ(context_->escapeStatus.requests[1], 3);
  // A known code with a value it does not take gives -5; an unknown code, as in the next call,
  // gives -3.
  EXPECT_EQ(Call(kPescLayout, Bytes({8, 0, 0, 0, 0x04, 0x13, 3, 0})), static_cast<ULONG>(-5));
  EXPECT_EQ(Call(kPescLayout, Bytes({8, 0, 0, 0, 0x99, 0x13, 0, 0})), static_cast<ULONG>(-3));
  context_->escapeStatus.level = 0x02010000;
  // 0x1203 is refused with -6 until 0x1201 has been sent; the same bytes are accepted two lines
  // further down. The order of these calls is what the test is about.
  EXPECT_EQ(Call(kPescSetPageColorMode, Bytes({0x03, 0x12})), static_cast<ULONG>(-6));
  EXPECT_EQ(Call(kPescSetPageColorMode, Bytes({0x01, 0x12})), 1u);
  EXPECT_EQ(Call(kPescSetPageColorMode, Bytes({0x03, 0x12})), 1u);
  EXPECT_EQ(context_->escapeStatus.pageColourMode, 1);
  EXPECT_EQ(Call(kPescSetPageColorMode, Bytes({0x06, 0x12})), static_cast<ULONG>(-3));
}

TEST_F(EscapeTest, TrustMarkingDataIsCheckedAgainstItsInput) {
  context_->escapeStatus.level = 0x02000000;
  OpenGate();
  // The declared size must lie within what was given.
  EXPECT_EQ(Call(kPescTmbInteraction, Bytes({9, 0, 0, 0, 1, 2, 3, 4})), static_cast<ULONG>(-4));
  // The declared size counts the data after the size field, so 4 matches the four bytes that
  // follow, whereas 9 reached beyond them.
  EXPECT_EQ(Call(kPescTmbInteraction, Bytes({4, 0, 0, 0, 1, 2, 3, 4})), 1u);
  std::vector<uint8_t> size(4);
  // Selector 0 gives the stored size, with which the caller sizes its buffer for selector 1.
  EXPECT_EQ(Call(kKovaGetTmbData, Bytes({0, 0}), &size), 1u);
  EXPECT_EQ(size, Bytes({4, 0, 0, 0}));
  std::vector<uint8_t> data(4);
  EXPECT_EQ(Call(kKovaGetTmbData, Bytes({1, 0}), &data), 1u);
  EXPECT_EQ(data, Bytes({1, 2, 3, 4}));
  // This data agrees with its declared size of 2 but is refused all the same, and the next entry
  // stays without data.
  EXPECT_EQ(Call(kPescTmbInteraction, Bytes({2, 0, 0, 0, 1, 2})), kFail);
  EXPECT_EQ(context_->trustMarkingData[1].data, nullptr);
}

TEST_F(EscapeTest, CapabilityTableByLevelAndConditions) {
  DirectCapability row{};
  // The same capability, 0x1102, depends on the level: 0 at 0x02000000 and 0x10 at 0x02010000.
  context_->escapeStatus.level = 0x02000000;
  ASSERT_EQ(QueryDirectCapability(context_.get(), 0x1102, &row), 0);
  EXPECT_EQ(row.values[0], 0u);
  context_->escapeStatus.level = 0x02010000;
  ASSERT_EQ(QueryDirectCapability(context_.get(), 0x1102, &row), 0);
  EXPECT_EQ(row.values[0], 0x10u);
  context_->escapeStatus.layoutAllowed = 0;
  ASSERT_EQ(QueryDirectCapability(context_.get(), 0x1104, &row), 0);
  EXPECT_EQ(row.values[0], 0x313u);
  EXPECT_EQ(QueryDirectCapability(context_.get(), 0x1109, &row), -1);
  // The parameter that refuses copy counts also withdraws this capability: the answer changes from
  // 0x10 to -1.
  manager_.values[0x0535] = 1;
  EXPECT_EQ(QueryDirectCapability(context_.get(), 0x1102, &row), -1);
  // The capability answer through the gate escape.
  OpenGate();
  std::vector<uint8_t> out(18, 0);
  EXPECT_EQ(Call(kPescPrivateGate, Bytes({8, 0, 0, 0, 3, 0, 0x01, 0x11}), &out), 1u);
  // Bytes 4 and 5 form 0x1071, low byte first, the same answer the technology query gives.
  EXPECT_EQ(out[4], 0x71);
  EXPECT_EQ(out[5], 0x10);
  EXPECT_EQ(out[6], 0x8F);
  // The answer needs 18 bytes; one fewer gives -4.
  std::vector<uint8_t> small(17, 0);
  EXPECT_EQ(Call(kPescPrivateGate, Bytes({8, 0, 0, 0, 3, 0, 0x01, 0x11}), &small), static_cast<ULONG>(-4));
}

// The requests the private escapes stored are written to their parameters
// when the job's settings are evaluated, the values before them kept; a
// layout feature the description marks "NotChange" keeps its value.
TEST_F(EscapeTest, RequestsAreAppliedToTheJobsParameters) {
  struct Case {
    bool fixedNup;
    int32_t nup, order, orientation;
  } cases[] = {{false, 4, 3, 1}, {true, 1, 3, 1}};
  for (const Case& c : cases) {
    // The parameters are set up afresh for each case because applying the requests overwrites
    // them.
    manager_.values = {{0x0010, 1}, {0x0127, 1}, {0x0108, 0}, {0x0126, 2}, {0x0141, 0},
                       {0x0128, 0}, {0x010E, 1}, {0x0006, 0x1000}};
    manager_.attributes.clear();
    if (c.fixedNup) manager_.attributes["MultipleUp|*CustomizeFlag:"] = "NotChange";
    for (int16_t& r : context_->escapeStatus.requests) r = -1;
    context_->escapeStatus.layoutAllowed = 1;
    OpenGate();
    manager_.attributes.clear();  // the request itself is taken; its application asks again
    EXPECT_EQ(Call(kPescLayout, Bytes({8, 0, 0, 0, 0x04, 0x13, 4, 0})), 1u);
    EXPECT_EQ(Call(kPescLayout, Bytes({8, 0, 0, 0, 0x02, 0x13, 0x12, 0x13})), 1u);
    if (c.fixedNup) manager_.attributes["MultipleUp|*CustomizeFlag:"] = "NotChange";
    ASSERT_EQ(ApplyEscapeRequests(context_.get(), &context_->escapeStatus), 0);
    // With the layout feature fixed the page count stays 1, although 4 was requested. The order is
    // still applied, so a fixed feature holds back its own parameter and not the others.
    EXPECT_EQ(manager_.values[0x0127], c.nup) << c.fixedNup;
    EXPECT_EQ(manager_.values[0x0108], c.order);
    EXPECT_EQ(manager_.values[0x0126], c.orientation);
    EXPECT_EQ(manager_.values[0x0128], 0);
    EXPECT_EQ(manager_.values[0x0141], 0);  // never requested
    EXPECT_EQ(manager_.values[0x0010], 2);
    // The values from before the change: entry 2 holds the 2 that parameter 0x0126 had before it
    // became 1. They are the same in both cases, so the fixed feature's value is saved too.
    const int16_t saved[7] = {1, 0, 2, 0, 0, 1, 1};
    EXPECT_TRUE(std::equal(saved, saved + 7, context_->escapeStatus.saved));
    EXPECT_EQ(context_->escapeStatus.applied, 1u);
  }
  // Without a status to read from, the call fails instead of falling back on the context's own.
  EXPECT_EQ(ApplyEscapeRequests(context_.get(), nullptr), -1);
}

// With colour switching on, the page colour parameter becomes the job's
// dual-colour code (blue: 6); without it the parameter stays.
TEST_F(EscapeTest, ColourSwitchingSetsTheDualColourCode) {
  context_->escapeStatus.level = 0x02010000;
  context_->escapeStatus.colourSwitchAllowed = 1;
  context_->jobSettings.evaluated.dualColour = 2;
  manager_.values[0x010E] = 1;
  OpenGate();
  // Applied once before any switching request: the parameter has to stay at 1.
  ASSERT_EQ(ApplyEscapeRequests(context_.get(), &context_->escapeStatus), 0);
  EXPECT_EQ(manager_.values[0x010E], 1);
  EXPECT_EQ(Call(kPescSetPageColorMode, Bytes({0x01, 0x12})), 1u);
  EXPECT_EQ(context_->escapeStatus.pageColourMode, 6);
  ASSERT_EQ(ApplyEscapeRequests(context_.get(), &context_->escapeStatus), 0);
  EXPECT_EQ(manager_.values[0x010E], 6);
  // The saved value is the parameter's own 1, not the 6 just written over it.
  EXPECT_EQ(context_->escapeStatus.saved[6], 1);
}

// The header, footer and items flags of the page information follow the
// job's stamping settings.
TEST_F(EscapeTest, PageInfoFlagsFollowTheStampSettings) {
  struct Case {
    const char* what;
    uint32_t header, footer, items, firstOnly;
    uint16_t perSide, pages, sides;
    bool current, drawing;
    uint32_t flags[3];
  } cases[] = {
      {"footer, next page", 0, 1, 0, 0, 1, 0, 0, false, true, {0, 1, 0}},
      {"header with items, next page", 1, 0, 1, 0, 1, 0, 0, false, true, {1, 0, 1}},
      {"header on the first side only, second side", 1, 0, 1, 1, 1, 1, 1, false, true, {0, 0, 1}},
      {"footer on the first page only, second page", 0, 1, 0, 1, 1, 1, 1, false, true, {0, 0, 0}},
      {"header, current page within its side", 1, 1, 0, 0, 2, 1, 0, true, true, {1, 0, 0}},
      {"header, nothing drawn yet", 1, 0, 1, 0, 1, 0, 0, false, false, {0, 0, 0}},
      {"no stamping", 0, 0, 0, 0, 1, 0, 0, false, true, {0, 0, 0}},
  };
  // The expected flags are header, footer and items. A first-only setting turns header or footer
  // off once a side or page has been counted, but the items flag stays. On the first of two pages
  // on a side the header is due and the footer is not.
  for (const Case& c : cases) {
    JobSettings& s = context_->jobSettings;
    s.headerStamping = c.header;
    s.footerStamping = c.footer;
    s.stampItems = c.items;
    s.evaluated.firstPageOnly = c.firstOnly;
    s.pagesPerSide = c.perSide;
    context_->counters.logicalPageCounter = c.pages;
    context_->counters.sideCounter = c.sides;
    // The drawing bit is the one part of the state that varies: without it the three flags are
    // expected to be 0, even with a header set.
    context_->jobState = kJobStarted | kJobBegun | kSideOpen | kLogicalPageOpen | (c.drawing ? kDrawingBegun : 0);
    std::vector<uint8_t> out(44, 0xAA);
    // The first input byte chooses the page asked about: 1 for the current one, 0 for the next.
    const std::vector<uint8_t> which = Bytes({c.current ? uint8_t{1} : uint8_t{0}, 0, 0, 0});
    ASSERT_EQ(Call(kKovaGetPageInfo, which, &out), 1u) << c.what;
    uint32_t flags[3];
    std::memcpy(flags, out.data(), 12);
    EXPECT_EQ(std::vector<uint32_t>(flags, flags + 3), std::vector<uint32_t>(c.flags, c.flags + 3)) << c.what;
  }
}

// Stamp mode for the footers of several pages a side (or of a booklet)
// clips to the logical page and keeps the page's placement for them; plain
// footers leave the clip as it is.
TEST_F(EscapeTest, FootersOfSeveralPagesASideAreClippedToTheLogicalPage) {
  context_.WriteToFile(u"C:\\stamp.bin");
  struct Case {
    uint16_t perSide;
    uint32_t booklet;
    uint8_t clipState;
    int32_t clip[4];
  } cases[] = {{2, 0, 1, {0, 0, 4960, 7015}}, {1, 1, 1, {0, 0, 4960, 7015}}, {1, 0, 4, {0, 0, 0, 0}}};
  for (const Case& c : cases) {
    JobSettings& s = context_->jobSettings;
    s.footerStamping = 1;
    s.pagesPerSide = c.perSide;
    s.bookletMode = c.booklet;
    context_->layout.logicalRecord.width = 2100;  // A4, tenths of a millimetre
    // At 600 dots per inch 210 mm are 4960.6 pixels and 297 mm are 7015.7; the clip expects both
    // rounded down, to 4960 and 7015.
    context_->layout.logicalRecord.height = 2970;
    context_->layout.resolution = 600;
    context_->jobState = kJobStarted | kJobBegun | kSideOpen;
    context_->stampMode = 0;
    // A clipped case has to change this 4 to 1, while plain footers keep it. The rectangle is
    // cleared as well, so that the result of the previous case cannot pass for this one's.
    context_->graphicsStateCache.clipState = 4;  // some clip of the page's drawing
    std::memset(context_->graphicsStateCache.clipRect, 0, sizeof(context_->graphicsStateCache.clipRect));
    // The input value 1 turns stamp mode on, which the context records in all three cases, clipped
    // or not.
    EXPECT_EQ(Call(kKovaGetSetStampMode, Bytes({1, 0, 0, 0})), 1u) << c.perSide << c.booklet;
    EXPECT_EQ(context_->stampMode, 1);
    EXPECT_EQ(context_->graphicsStateCache.clipState, c.clipState);
    EXPECT_TRUE(std::equal(c.clip, c.clip + 4, context_->graphicsStateCache.clipRect)) << c.perSide << c.booklet;
  }
}

// The output paper's rectangle of the page information: as the paper lies,
// or turned when the side's drawing stands in landscape on the sheet.
TEST_F(EscapeTest, PageInfoTurnsTheOutputPaperForALandscapeSide) {
  // The resolution for the conversion. The paper is measured in units of 18432 to the inch, so a
  // sixth of an inch is 3072 units, or 100 pixels.
  manager_.values[0x0014] = 600;
  context_->outputPaper.left = 18432 / 6;   // 1/6 inch: 100 pixels
  context_->outputPaper.top = 18432 / 3;    // 200 pixels
  context_->outputPaper.right = 18432 * 8;  // 4800 pixels
  context_->outputPaper.bottom = 18432 * 11;
  context_->jobSettings.pagesPerSide = 1;
  context_->layout.evaluated.nup = 1;
  context_->jobState = kJobStarted | kJobBegun | kSideOpen;
  for (const uint32_t landscape : {0u, 1u}) {
    context_->layout.evaluated.paperOrientation = landscape;
    std::vector<uint8_t> out(44, 0);
    ASSERT_EQ(Call(kKovaGetPageInfo, {}, &out), 1u);
    float output[4];
    // The output paper's rectangle is four floats at bytes 28 to 43, the end of the 44-byte block.
    std::memcpy(output, out.data() + 28, 16);
    // Turning swaps the axes pairwise: left 100 and top 200 become 200 and 100, and right 4800 and
    // bottom 6600 become 6600 and 4800.
    const std::vector<float> expected = landscape ? std::vector<float>{200, 100, 6600, 4800}
                                                  : std::vector<float>{100, 200, 4800, 6600};
    EXPECT_EQ(std::vector<float>(output, output + 4), expected) << landscape;
  }
}

}  // namespace
}  // namespace kzrtest
