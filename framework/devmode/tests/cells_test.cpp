// The value cells of the stored features: the typed and text forms of each
// value type, the option numbers of pick-one features, and that a cell never
// touches bytes outside the buffer it is handed.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "FeatureOnDevmode.h"
#include "buffer_calls.h"
#include "storage_fixture.h"

using namespace Kzpf;

namespace {

FeatureDefinition Definition(const char* type, WORD count, WORD offset = 0, BYTE flags = 0) {
  FeatureDefinition d;
  BYTE code = 0, size = 0;
  EXPECT_TRUE(LookupFeatureType(type, &code, &size)) << type;
  d.count = count;
  d.offset = offset;
  d.elementSize = size;
  d.typeAndFlags = static_cast<BYTE>(code | flags);
  return d;
}

std::string Text(CFeatureOnDevmode& cell, const FeatureBuffer& buffer) {
  const char* text = nullptr;
  return cell.GetText(buffer, &text) ? std::string(text) : "<failed>";
}

TEST(FeatureCells, EachTypeConvertsBetweenBytesAndText) {
  struct Case {
    const char* type;
    WORD count;
    const char* written;
    std::vector<BYTE> bytes;  // the value's bytes afterwards
    const char* read;
  };
  const Case cases[] = {
      {"SHORT", 1, "-2", {0xFE, 0xFF}, "-2"},
      {"WORD", 1, "65534", {0xFE, 0xFF}, "65534"},
      {"LONG", 1, "-70000", {0x90, 0xEE, 0xFE, 0xFF}, "-70000"},
      {"DWORD", 1, "4294967295", {0xFF, 0xFF, 0xFF, 0xFF}, "4294967295"},
      {"BOOL", 1, "false", {1}, "True"},  // only the exact "False" is false
      {"BOOL", 1, "False", {0}, "False"},
      {"BYTE", 1, "300", {44}, "44"},  // the low byte is kept
      {"FLOAT", 1, "0.1", {0xCD, 0xCC, 0xCC, 0x3D}, "0.100000"},
      {"BYTE", 4, "0a0b", {0x0A, 0x0B, 0, 0}, "0a0b0000"},
      {"CHAR", 4, "abcdef", {'a', 'b', 'c', 'd'}, "abcd"},
      {"STR", 4, "abcdef", {'a', 0, 'b', 0, 'c', 0, 0, 0}, "abc"},
  };
  for (const Case& c : cases) {
    CFeatureOnDevmode_any cell(nullptr, Definition(c.type, c.count, 2));
    std::vector<BYTE> bytes = qvtest::Prefilled(2 + cell.GetByteSize() + 2);
    FeatureBuffer buffer{bytes.data(), static_cast<DWORD>(bytes.size())};
    ASSERT_TRUE(cell.SetText(buffer, c.written)) << c.type << " " << c.written;
    EXPECT_EQ(std::vector<BYTE>(bytes.begin() + 2, bytes.end() - 2), c.bytes) << c.type << " " << c.written;
    EXPECT_TRUE(qvtest::Untouched(bytes, 0, 2)) << "bytes before the value";
    EXPECT_TRUE(qvtest::Untouched(bytes, bytes.size() - 2)) << "bytes after the value";
    EXPECT_EQ(Text(cell, buffer), c.read) << c.type;
  }

  // The typed forms keep their own rules.
  CFeatureOnDevmode_any shortCell(nullptr, Definition("SHORT", 1));
  CFeatureOnDevmode_any charCell(nullptr, Definition("CHAR", 1));
  BYTE raw[4] = {0xFE, 0xFF, 0, 0};
  FeatureBuffer buffer{raw, sizeof(raw)};
  int32_t i = 0;
  ASSERT_TRUE(shortCell.GetInt(buffer, &i));
  EXPECT_EQ(i, -2);
  DWORD d = 0;
  EXPECT_FALSE(shortCell.GetDword(buffer, &d)) << "the unsigned form is not that of a signed type";
  ASSERT_TRUE(charCell.SetInt(buffer, 300));
  EXPECT_EQ(raw[0], 44);
  double f = 0;
  CFeatureOnDevmode_any floatCell(nullptr, Definition("FLOAT", 1));
  ASSERT_TRUE(floatCell.SetDouble(buffer, 0.1));
  ASSERT_TRUE(floatCell.GetDouble(buffer, &f));
  EXPECT_EQ(f, static_cast<double>(0.1f));

  // The text of a value that is not a number is refused, and a BIT has no room.
  CFeatureOnDevmode_any wordCell(nullptr, Definition("WORD", 1));
  EXPECT_FALSE(wordCell.SetText(buffer, "12x"));
  EXPECT_FALSE(wordCell.SetText(buffer, "-1"));
  CFeatureOnDevmode_any bitCell(nullptr, Definition("BIT", 1));
  EXPECT_EQ(bitCell.GetByteSize(), 0u);
  EXPECT_FALSE(bitCell.SetText(buffer, "1"));
  EXPECT_EQ(Text(bitCell, buffer), "<failed>");
  CFeatureOnDevmode_any bytes(nullptr, Definition("BYTE", 2));
  EXPECT_FALSE(bytes.SetText(buffer, "0a0b0c")) << "longer than the value";
  EXPECT_FALSE(bytes.SetText(buffer, "zz"));
}

TEST(FeatureCells, AValueOutsideItsBufferIsNeverTouched) {
  // A definition from a damaged cache or an older layout may point past the
  // buffer it is used with.
  std::vector<BYTE> bytes(8, 0x11);
  FeatureBuffer buffer{bytes.data(), 6};  // the last two bytes are not the storage's
  CFeatureOnDevmode_any dword(nullptr, Definition("DWORD", 1, 4));
  EXPECT_FALSE(dword.SetText(buffer, "0"));
  EXPECT_FALSE(dword.SetDword(buffer, 0));
  EXPECT_EQ(Text(dword, buffer), "<failed>");
  BYTE out[4] = {1, 2, 3, 4};
  EXPECT_FALSE(dword.ReadRaw(buffer, out, sizeof(out)));
  EXPECT_EQ(out[0], 0) << "the caller's bytes are cleared, nothing copied";
  EXPECT_EQ(bytes, std::vector<BYTE>(8, 0x11));
  CFeatureOnDevmode_any inside(nullptr, Definition("WORD", 1, 4));
  EXPECT_TRUE(inside.SetText(buffer, "0"));
  EXPECT_EQ(Text(dword, FeatureBuffer{nullptr, 100}), "<failed>");
}

class PickOneCells : public storagetest::StorageTest {};

TEST_F(PickOneCells, OptionsWithoutAValueCountOnFromTheLast) {
  auto* description = Describe(storagetest::Feature(
      "Tray", "  *InputType: PickOne\n  *DefaultOption: B\n  *Option: A\n  *Option: B\n  {\n    *Value: 5\n  }\n"
              "  *Option: C\n  *Option: D\n  {\n    *Value: 6\n  }\n"));
  DxdNodeKey feature;
  ASSERT_EQ(description->FindEntry(nullptr, &feature, "*Feature:", "Tray"), S_OK);
  FeatureDefinition d = Definition("WORD", 1, 0, kFlagPickOne);
  d.node = feature.index;
  d.defaultPosition = 1;  // "*DefaultOption:" is the second child
  CFeatureOnDevmode_pickOne cell(description, d);
  EXPECT_EQ(cell.OptionNumbers(),
            (std::map<int64_t, std::string>{{1, "A"}, {5, "B"}, {6, "C"}}))
      << "C counts on to 6 and wins it over D's own 6";
  BYTE raw[2] = {2, 0};
  FeatureBuffer buffer{raw, 2};
  EXPECT_EQ(Text(cell, buffer), "<failed>") << "no option has the number 2";
  ASSERT_TRUE(cell.SetText(buffer, "C"));
  EXPECT_EQ(raw[0], 6);
  EXPECT_FALSE(cell.SetText(buffer, "c")) << "keywords compare exactly";
  EXPECT_EQ(raw[0], 6);
  EXPECT_EQ(Text(cell, buffer), "C");
  std::string fallback;
  cell.GetDefaultText(&fallback);
  EXPECT_EQ(fallback, "B");
}

}  // namespace
