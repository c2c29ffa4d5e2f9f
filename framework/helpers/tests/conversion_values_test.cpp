// The device-data value conversions: field type sizes, paper-size codes both
// ways over a manager with fixed, common and local forms, the model number
// of a description, the inverted-flag models, the form-name checksum, the
// description's code page, byte-length shortening and tagged texts.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "DeviceDescription.h"
#include "DxdImage.h"
#include "DxdTree.h"
#include "KzFile.h"
#include "ValueConversions.h"
#include "featurestate_fake_manager.h"
#include "fresh_machine.h"
#include "qvplat/machine.h"

namespace Kzpf {
namespace {

using helperstest::FakeManager;

TEST(DdmTypeSize, CountsElementsOfEachType) {
  struct Case {
    const char* type;
    size_t expected;
  };
  const Case cases[] = {
      {"DWORD(4)", 16}, {"WORD", 2},     {"STR(32)", 64},   {"BOOL(0)", 0},    {"QWORD", 0},
      {"DWORD(4", 4},   {"BYTE", 1},     {"BOOL", 1},       {"CHAR(10)", 10},  {"SHORT(3)", 6},
      {"LONG", 4},      {"FLOAT(2)", 8}, {"DOUBLE(2)", 16}, {"STRING(8)", 16}, {"dword", 0},
      {"", 0},          {"DWORD)(2", 4},  // a ")" before the "(" is no count
  };
  for (const auto& c : cases) EXPECT_EQ(GetDdmTypeSize(c.type), c.expected) << c.type;
  EXPECT_EQ(GetDdmTypeSize(nullptr), 0u);
}

TEST(DdmTypeSize, RefusesCountsAndTextsThatCannotBeAField) {
  // A negative count must not turn into a size of almost 2^64 bytes, nor an
  // overflowing one into anything.
  EXPECT_EQ(GetDdmTypeSize("BYTE(-1)"), 0u);
  EXPECT_EQ(GetDdmTypeSize("DWORD(-4)"), 0u);
  EXPECT_EQ(GetDdmTypeSize("DWORD(99999999999999999999)"), 0u);
  // The longest type text fits; one character more is refused, not cut.
  std::string longest = "DWORD(4)" + std::string(kMaxDdmTypeText - 8, ' ');
  ASSERT_EQ(longest.size(), kMaxDdmTypeText);
  EXPECT_EQ(GetDdmTypeSize(longest.c_str()), 16u);
  EXPECT_EQ(GetDdmTypeSize((longest + " ").c_str()), 0u);
  EXPECT_EQ(GetDdmTypeSize(("DWORD" + std::string(200, 'x')).c_str()), 0u);
}

// Fixed sizes A4 (9), Custom26 (0x1A), Big (20000) and NoMap (no code); two
// common and three local forms. An option of no list without a code is
// "256"; a fixed size without one is "0".
class PaperCodes : public ::testing::Test {
 protected:
  void SetUp() override {
    mgr.optionLists[{"PaperSize", kPaperListFixed}] = {"A4", "Custom26", "Big", "NoMap"};
    mgr.optionLists[{"PaperSize", kPaperListCommon}] = {"KZC_1", "KZC_2"};
    mgr.optionLists[{"PaperSize", kPaperListLocal}] = {"KZL_1", "KZL_2", "KZL_3"};
    mgr.SetOptionAttribute("PaperSize", "A4", "*DdmMap:", {"9"});
    mgr.SetOptionAttribute("PaperSize", "Custom26", "*DdmMap:", {"0x1A"});
    mgr.SetOptionAttribute("PaperSize", "Big", "*DdmMap:", {"20000"});
    mgr.SetOptionAttribute("PaperSize", "Hidden", "*DdmMap:", {"70"});
  }
  FakeManager mgr;
};

TEST_F(PaperCodes, OptionsGiveTheirCodes) {
  struct Case {
    const char* option;
    const char* code;
  };
  const Case cases[] = {
      {"NotDefined", "0"}, {"A4", "9"},         {"Custom26", "26"}, {"KZC_1", "20000"}, {"KZC_2", "20001"},
      {"KZL_1", "10000"},  {"KZL_3", "10002"},  {"NoMap", "0"},     {"Hidden", "70"},   {"Unknown", "256"},
  };
  for (const auto& c : cases) EXPECT_EQ(PaperSizeOptionToDdmValue(&mgr, c.option), c.code) << c.option;
}

TEST_F(PaperCodes, CodesGiveTheirOptions) {
  struct Case {
    const char* code;
    const char* option;
  };
  const Case cases[] = {
      {"10002", "KZL_3"}, {"10000", "KZL_1"},     {"20001", "KZC_2"},      {"9", "A4"},
      {"26", "Custom26"}, {"0", "NotDefined"},    {"abc", "NotDefined"},   {"-9", "NotDefined"},
      {"", "NotDefined"}, {"77", "NotDefined"},   {"10003", "NotDefined"},  // past the local list
  };
  for (const auto& c : cases) EXPECT_EQ(DdmValueToPaperSizeOption(&mgr, c.code), c.option) << c.code;
}

TEST_F(PaperCodes, CustomCodesPastTheirListSearchTheDescriptionSizes) {
  mgr.optionLists[{"PaperSize", kPaperListCommon}] = {};
  EXPECT_EQ(DdmValueToPaperSizeOption(&mgr, "20000"), "Big");
  mgr.optionLists.erase({"PaperSize", kPaperListCommon});
  // A list that cannot be read ends the search at once.
  EXPECT_EQ(DdmValueToPaperSizeOption(&mgr, "20000"), "NotDefined");
}

TEST_F(PaperCodes, UnreadableListsGiveNoPaper) {
  FakeManager empty;
  EXPECT_EQ(PaperSizeOptionToDdmValue(&empty, "A4"), "0");
  EXPECT_EQ(DdmValueToPaperSizeOption(&empty, "9"), "NotDefined");
  EXPECT_EQ(PaperSizeOptionToDdmValue(nullptr, "A4"), "0");
  EXPECT_EQ(DdmValueToPaperSizeOption(nullptr, "9"), "NotDefined");
  // Without the local list, an option in none of the others gives "0".
  mgr.optionLists.erase({"PaperSize", kPaperListLocal});
  EXPECT_EQ(PaperSizeOptionToDdmValue(&mgr, "KZL_1"), "0");
  EXPECT_EQ(PaperSizeOptionToDdmValue(&mgr, "KZC_1"), "20000");
}

class ModelId : public qvtest::FreshMachine {
 protected:
  std::unique_ptr<CDeviceDescription_PlugIn_bin> Describe(const std::string& text) {
    const std::u16string path = qvplat::TempDir() + u"\\model.dxd";
    CKzFile file;
    EXPECT_TRUE(file.Open(path.c_str(), CKzFile::kWrite));
    EXPECT_EQ(file.Write(text.data(), static_cast<DWORD>(text.size())), text.size());
    file.Close();
    CDxdTree tree(path);
    return std::make_unique<CDeviceDescription_PlugIn_bin>(DxdBinaryImage::Compile(tree));
  }
};

TEST_F(ModelId, IsTheModelIdWithoutItsLowFourBits) {
  struct Case {
    const char* text;
    WORD expected;
  };
  const Case cases[] = {
      {"*ModelID: 0x0A47\n", 0x0A40},
      {"*ModelID: 2000\n", 0x07D0},
      {"*ModelID: 0x7B1\n", 0x07B0},
      {"*ModelID: junk\n", 0},
      {"*Feature: ModelID\n{\n  *Option: X\n}\n", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(GetDxdModelId(Describe(c.text).get()), c.expected) << c.text;
  EXPECT_EQ(GetDxdModelId(nullptr), 0);
}

TEST(InvertedDdmFlags, HoldForTheTenModelsOnly) {
  for (WORD model : {0x7B0, 0x7C0, 0x7D0, 0x800, 0x810, 0x820, 0x830, 0x840, 0x850, 0x860}) {
    EXPECT_TRUE(UsesInvertedDdmFlags(model)) << std::hex << model;
  }
  for (WORD model : {0x7E0, 0x7F0, 0x7B1, 0x870, 0x000, 0xA40}) {
    EXPECT_FALSE(UsesInvertedDdmFlags(model)) << std::hex << model;
  }
}

TEST(Crc16, EntersEachByteBitReversed) {
  const BYTE abc[] = {'a', 'b', 'c'};
  EXPECT_EQ(ComputeCrc16(abc, 3), 0xB788);
  EXPECT_EQ(ComputeCrc16(abc, 0), 0);
  EXPECT_EQ(ComputeCrc16(nullptr, 5), 0);
  const BYTE zero[] = {0};
  EXPECT_EQ(ComputeCrc16(zero, 1), 0);
}

TEST(DxdCodePage, IsTheFeatureSetsCodePageElseTheAnsiOne) {
  FakeManager mgr;
  EXPECT_EQ(GetDxdCodePage(&mgr), GetACP());  // no feature set
  mgr.values["pfsst_FeatureSet"] = "KZ";
  EXPECT_EQ(GetDxdCodePage(&mgr), GetACP());  // no code page
  mgr.SetOptionAttribute("pfsst_FeatureSet", "KZ", "*CodePage:", {"932"});
  EXPECT_EQ(GetDxdCodePage(&mgr), 932u);
  mgr.values["pfsst_FeatureSet"] = "RV";
  EXPECT_EQ(GetDxdCodePage(&mgr), GetACP());
  EXPECT_EQ(GetDxdCodePage(nullptr), GetACP());
}

TEST(TruncateToByteLength, RemovesCharactersUntilTheBytesFit) {
  struct Case {
    std::u16string text;
    UINT codePage;
    DWORD limit;
    std::u16string expected;
    bool removed;
  };
  const Case cases[] = {
      {u"abc", CP_UTF8, 0, u"", true},
      {u"", CP_UTF8, 0, u"", false},
      {u"abc", CP_UTF8, 3, u"abc", false},
      {u"\u00E4bc", CP_UTF8, 3, u"\u00E4b", true},       // ä takes two bytes
      {u"\u00E4bc", 1252, 3, u"\u00E4bc", false},         // one in 1252
      {u"\u65E5\u672C\u8A9E", 932, 4, u"\u65E5\u672C", true},
      {u"a\U0001F600", CP_UTF8, 4, u"a", true},           // the pair goes whole
      {u"a\U0001F600", CP_UTF8, 5, u"a\U0001F600", false},
      {u"abc", 12345, 1, u"abc", false},                  // a code page the conversion refuses
  };
  for (const auto& c : cases) {
    std::u16string text = c.text;
    EXPECT_EQ(TruncateToByteLength(&text, c.codePage, c.limit), c.removed)
        << "cp " << c.codePage << " limit " << c.limit;
    EXPECT_EQ(text, c.expected) << "cp " << c.codePage << " limit " << c.limit;
  }
  EXPECT_FALSE(TruncateToByteLength(nullptr, CP_UTF8, 0));
}

TEST(SelectTaggedText, PicksTheTaggedVariantElseTheDefaultElseTheHead) {
  struct Case {
    const char* tag;
    std::u16string text;
    std::u16string expected;
  };
  const Case cases[] = {
      {"x", u"plain", u"plain"},
      {"x", u"A\rx\rB", u"B"},
      {"y", u"A\rx\rB", u"A"},
      {"y", u"A\r\rDefault\rx\rB", u"Defaul"},  // a default followed by a variant loses a character
      {"", u"A\r\rDefault\rx\rB", u"Default"},
      {"x", u"A\r\rDefault\rx\rB", u"B"},
      {"y", u"A\rx\rB\r\rLast", u"Last"},
      {"y", u"A\r\rFirst\r\rSecond", u"Second"},  // a later default replaces an earlier one
      {"y", u"A\r\r\rx\rB", u"A"},                // an empty default leaves the head
      {"edit1", u"Head\redit1\rFor edit\rcombo\rFor combo", u"For edit"},
      // Texts that stop inside a variant end the walk.
      {"x", u"A\r", u"A"},
      {"x", u"A\rx", u"A"},
      {"x", u"A\rx\r", u""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SelectTaggedText(c.tag, c.text), c.expected) << "tag '" << c.tag << "'";
  }
}

}  // namespace
}  // namespace Kzpf
