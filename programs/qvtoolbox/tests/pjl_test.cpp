// The device ID's fields, the status codes and the panel password's form
// (the PJL text rules are the connection library's, tested there).
#include <gtest/gtest.h>
#include <windows.h>

#include "core/DeviceStatus.h"
#include "core/PanelPassword.h"

namespace qvtb {
namespace {

TEST(DeviceIdTest, FieldsAreTheLastEndedSegmentOfTheirKey) {
  struct {
    const char16_t* id;
    const char16_t* key;
    bool decode;
    const char16_t* value;
  } cases[] = {
      {u"MFG:Quorvel;MDL:Printer P7410;CMD:PJL;", u"MDL:", false, u"Printer P7410"},
      {u"MFG:Quorvel;CMD:PJL;MDL:Printer P7410", u"MDL:", false, u""},  // no closing ";"
      {u"MDL:A;MDL:B;", u"MDL:", false, u"B"},
      {u"XMDL:A;", u"MDL:", false, u""},
      {u"STS:AAEZ;", u"STS:", true, u"000119"},
      {u"MDL:X;", u"STS:", true, u""},
      {u"STS:!!!!;", u"STS:", true, u""},
  };
  for (const auto& c : cases) EXPECT_EQ(DeviceIdField(c.id, c.key, c.decode), c.value) << std::string(c.id, c.id + std::char_traits<char16_t>::length(c.id));
}

TEST(DeviceStatusTest, StatusTextsAndWhatLetsAnExchangeGoOn) {
  struct {
    uint32_t code;
    UINT text;
  } texts[] = {{0x119, 7765}, {0x13E, 7783}, {0x12E, 7773}, {0x200, 7790}, {0xF3, 7772}, {0x0, 7792}};
  for (const auto& t : texts) EXPECT_EQ(StatusTextId(t.code), t.text) << std::hex << t.code;
  // A ready printer (0x119) is free for USB and ready for commands.
  EXPECT_TRUE(StatusAcceptable(STW_USB_FREE, 0x119));
  EXPECT_TRUE(StatusAcceptable(STW_READY, 0x119));
  EXPECT_FALSE(StatusAcceptable(STW_USB_FREE, 0xF6));  // printing
  EXPECT_FALSE(StatusAcceptable(STW_NOT_OFFLINE, 0x12E));
  EXPECT_FALSE(StatusAcceptable(STW_NOT_WARMING_UP, 0x157));
  EXPECT_TRUE(StatusAcceptable(STW_NOT_WARMING_UP | STW_PAPER_SIZE, 0x119));
  EXPECT_TRUE(StatusAcceptable(0x8000, 0x12F));

  uint32_t code = 0;
  EXPECT_FALSE(StatusCode(u"0000011", &code));  // shorter than the code: unreadable
  EXPECT_TRUE(StatusCode(u"00000119", &code));
  EXPECT_EQ(code, 0x119u);
  std::u16string hex(76, u'0');
  hex.replace(72, 4, u"0086");
  EXPECT_TRUE(PaperCode(hex, &code));
  EXPECT_EQ(code, 6u);
  EXPECT_FALSE(PaperCode(hex.substr(0, 75), &code));
}

TEST(PanelPasswordTest, FourDigitsAreANumberPaddedWithZeros) {
  std::string six;
  ASSERT_TRUE(PasswordDigits(u"0012", &six));
  EXPECT_EQ(six, "001200");
  ASSERT_TRUE(PasswordDigits(u"0000", &six));
  EXPECT_EQ(six, "000000");
  for (const char16_t* bad : {u"123", u"12345", u"12a4", u""}) EXPECT_FALSE(PasswordDigits(bad, &six));
  EXPECT_TRUE(EncodePanelPassword(u"12a4").empty());
  // The encoding is Base64 of the scrambled six characters: eight characters.
  EXPECT_EQ(EncodePanelPassword(u"0012").size(), 8u);
  EXPECT_NE(EncodePanelPassword(u"0012"), EncodePanelPassword(u"0013"));

  BYTE out[4];
  size_t n = 0;
  const BYTE in[3] = {1, 2, 3};
  EXPECT_EQ(ScramblePassword(nullptr, 3, out, 4, &n), -1);
  EXPECT_EQ(ScramblePassword(in, 0, out, 4, &n), -2);
  EXPECT_EQ(ScramblePassword(in, 3, out, 2, &n), -3);
  char text[8];
  EXPECT_EQ(EncodeBase64(in, 3, text, 3, &n), -3);
  ASSERT_EQ(EncodeBase64(in, 3, text, 4, &n), 0);
  EXPECT_EQ(std::string(text, n), "AQID");
}

}  // namespace
}  // namespace qvtb
