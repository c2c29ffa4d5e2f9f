// Resident fonts as device fonts: the widths of a record, the metrics and
// kerning pairs GDI sees, and records that claim more than they hold.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "DeviceDataSet.h"
#include "DeviceDataWriter.h"
#include "DeviceFonts.h"
#include "Drawing.h"
#include "FontSubst.h"
#include "TextMath.h"
#include "RendererContext.h"
#include "fresh_machine.h"
#include "qvplat/engine.h"
#include "qvplat/machine.h"

namespace kzrtest {
namespace {

using namespace kzr;

class Record {
 public:
  Record() : bytes_(6 + 0x200, 0) {}
  void Put8(uint32_t at, uint8_t v) { bytes_[6 + at] = v; }
  void Put16(uint32_t at, uint16_t v) {
    Put8(at, static_cast<uint8_t>(v));
    Put8(at + 1, static_cast<uint8_t>(v >> 8));
  }
  void Put32(uint32_t at, uint32_t v) {
    Put16(at, static_cast<uint16_t>(v));
    Put16(at + 2, static_cast<uint16_t>(v >> 16));
  }
  void Text(uint32_t at, const std::string& t) { std::memcpy(&bytes_[6 + at], t.c_str(), t.size() + 1); }
  const uint8_t* body() const { return bytes_.data() + 6; }
  uint32_t bodySize() const { return static_cast<uint32_t>(bytes_.size() - 6); }
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

// A fixed-pitch font of two single-byte codes (0x20, 0x21) with a kerning
// pair, a range and a one-entry pair table in its extended widths.
Record Courier() {
  Record r;
  r.Put16(0x04, 600), r.Put16(0x06, 600);
  r.Put16(0x08, 750), r.Put16(0x0A, 700), r.Put16(0x0C, 800);
  r.Put16(0x11, 0);
  r.Put8(0x18, 0x21);
  r.Put16(0x1B, 600);
  r.Put8(0x1D, 0x20), r.Put8(0x1E, 0x21);
  r.Put32(0x27, 0x80);
  r.Text(0x80, "Courier");
  r.Text(0x88, "Courier");
  r.Put32(0x35, 0x90);
  r.Put16(0x90 + 18, 1000);  // strike-out base
  r.Put32(0x39, 0xD0);
  r.Put16(0xD0, 500), r.Put16(0xD2, 501);
  r.Put32(0x41, 0xE0);
  r.Put16(0xE0, 1);
  r.Put8(0xE2, 'A'), r.Put8(0xE3, 'V'), r.Put16(0xE4, static_cast<uint16_t>(-50));
  r.Put32(0x49, 0xF0);
  r.Text(0xF0, "1A2B");
  r.Put16(0x4D, 0x100);
  r.Put16(0x106, 0x120), r.Put16(0x10A, 0x130), r.Put16(0x10E, 0x140);
  r.Put16(0x120, 1), r.Put16(0x122, 0x100), r.Put16(0x124, 0x1FF), r.Put16(0x126, 777);
  r.Put16(0x134, 0);
  r.Put16(0x140, 1), r.Put16(0x142, 0x3000), r.Put16(0x144, 999);
  return r;
}

TEST(DeviceFontTest, WidthsFromTheirTables) {
  const Record r = Courier();
  DeviceFontWidths widths{};
  ASSERT_EQ(OpenDeviceFontWidths(r.body(), &widths, r.bodySize()), 0);
  EXPECT_EQ(GetDeviceFontWidth(&widths, 0x20), 500);
  EXPECT_EQ(GetDeviceFontWidth(&widths, 0x21), 501);
  EXPECT_EQ(GetDeviceFontWidth(&widths, 0x3000), 999);  // a one-entry pair table
  EXPECT_EQ(GetDeviceFontWidth(&widths, 0x150), 777);
  EXPECT_EQ(GetDeviceFontWidth(&widths, 0x2000), 0xFFFF);
  EXPECT_EQ(widths.valid, 1);
  // Inside the single-byte range without a simple array: no width, even
  // where the pair table has one.
  Record bare = Courier();
  bare.Put32(0x39, 0);
  bare.Put16(0x142, 0x21);
  ASSERT_EQ(OpenDeviceFontWidths(bare.body(), &widths, bare.bodySize()), 0);
  EXPECT_EQ(GetDeviceFontWidth(&widths, 0x21), 0xFFFF);
  // Tables beyond the body read as nothing.
  Record far = Courier();
  far.Put16(0x10E, 0x1FE);
  far.Put16(0x1FE, 40);
  ASSERT_EQ(OpenDeviceFontWidths(far.body(), &widths, far.bodySize()), 0);
  EXPECT_EQ(GetDeviceFontWidth(&widths, 0x3000), 0xFFFF);
  EXPECT_EQ(widths.valid, 0);
}

TEST(DeviceFontTest, DescriptorCarriesTheMetricsGdiSees) {
  const Record r = Courier();
  const std::vector<uint8_t> d = BuildDeviceFontDescriptor(r.bytes().data(), static_cast<uint32_t>(r.bytes().size()));
  ASSERT_FALSE(d.empty());
  const IFIMETRICS* ifi = DescriptorMetrics(d);
  ASSERT_NE(ifi, nullptr);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(reinterpret_cast<const uint8_t*>(ifi) + ifi->dpwszFaceName)),
            u"Courier");
  EXPECT_EQ(ifi->jWinPitchAndFamily, 0x22);  // low nibble 1: variable pitch
  EXPECT_EQ(ifi->usWinWeight, 400);
  EXPECT_EQ(ifi->panose.bWeight, 5);
  EXPECT_EQ(ifi->fwdStrikeoutPosition, 250);
  EXPECT_EQ(ifi->fwdAveCharWidth, 501);  // (500 + 501 + 1) / 2
  EXPECT_EQ(ifi->fwdWinDescender, 950);
  EXPECT_EQ(ifi->fwdTypoLineGap, 100);
  EXPECT_EQ(ifi->cKerningPairs, 1u);
  EXPECT_EQ(ifi->cjThis, static_cast<ULONG>(ifi->dpFontSim + 72));
  uint32_t count = 0;
  const FD_KERNINGPAIR* pairs = DescriptorKerning(d, &count);
  ASSERT_EQ(count, 1u);
  EXPECT_EQ(pairs[0].wcFirst, u'A');
  EXPECT_EQ(pairs[0].wcSecond, u'V');
  EXPECT_EQ(pairs[0].fwdKern, -50);
  EXPECT_EQ(DescriptorWidths(d)[0x21], 501);
  // The record is attached behind the pairs and their zero entry.
  EXPECT_EQ(std::vector<uint8_t>(d.end() - static_cast<ptrdiff_t>(r.bytes().size()), d.end()), r.bytes());

  Record fixed = Courier();
  fixed.Put8(0x18, 0x30);
  fixed.Put32(0x41, 0);
  const std::vector<uint8_t> f =
      BuildDeviceFontDescriptor(fixed.bytes().data(), static_cast<uint32_t>(fixed.bytes().size()));
  ASSERT_FALSE(f.empty());
  EXPECT_EQ(DescriptorMetrics(f)->jWinPitchAndFamily, 0x31);
  EXPECT_EQ(DescriptorMetrics(f)->panose.bProportion, 3);
  EXPECT_NE(DescriptorMetrics(f)->flInfo & 0x400000, 0u);
  EXPECT_EQ(DescriptorKerning(f, &count), nullptr);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(f.size(), d.size() - 12);
}

TEST(DeviceFontTest, RecordsThatClaimMoreThanTheyHoldAreRefused) {
  struct Case {
    uint32_t at, value;
  };
  for (const Case& c : {Case{0x27, 0x1FE}, Case{0x35, 0x1F0}, Case{0x49, 0x300}}) {
    Record r = Courier();
    r.Put8(0x1FF, 'x');  // no terminator at the end
    r.Put8(0x1FE, 'x');
    r.Put32(c.at, c.value);
    EXPECT_TRUE(BuildDeviceFontDescriptor(r.bytes().data(), static_cast<uint32_t>(r.bytes().size())).empty())
        << std::hex << c.at;
  }
  Record many = Courier();
  many.Put16(0xE0, 500);  // more kerning pairs than the record holds
  EXPECT_TRUE(BuildDeviceFontDescriptor(many.bytes().data(), static_cast<uint32_t>(many.bytes().size())).empty());
  EXPECT_TRUE(BuildDeviceFontDescriptor(many.bytes().data(), 40).empty());
}

TEST(DeviceFontTest, NameTableRows) {
  const ResidentFontName* row = FindDeviceFontRow("Times Bd It");
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(std::u16string(row->face), u"Times BdIt");
  EXPECT_EQ(std::u16string(row->family), u"Times Roman");
  EXPECT_EQ(FindDeviceFontRow("Nothing"), nullptr);
}

TEST(DeviceFontTest, TrueTypeFacesAreCountedThenCollected) {
  LOGFONTW arial{}, tahoma{}, raster{};
  std::memcpy(arial.lfFaceName, u"Arial", 12);
  std::memcpy(tahoma.lfFaceName, u"Tahoma", 14);
  std::memcpy(raster.lfFaceName, u"System", 14);
  TrueTypeFaceCollector count{nullptr, 0, 0};
  for (auto* f : {&arial, &raster, &tahoma})
    EXPECT_EQ(CollectTrueTypeFace(f, nullptr, f == &raster ? 0x0001 : TRUETYPE_FONTTYPE, reinterpret_cast<LPARAM>(&count)), 1);
  EXPECT_EQ(count.length, 13u);
  std::vector<WCHAR> buffer(count.length, 0xFFFF);
  TrueTypeFaceCollector fill{buffer.data(), buffer.size(), 0};
  for (auto* f : {&arial, &tahoma}) CollectTrueTypeFace(f, nullptr, TRUETYPE_FONTTYPE, reinterpret_cast<LPARAM>(&fill));
  EXPECT_EQ(std::u16string(buffer.begin(), buffer.end()), std::u16string(u"Arial\0Tahoma\0", 13));
}

TEST(DeviceFontTest, OneOfferPerFamilyAndNoneForInstalledFaces) {
  const std::vector<ResidentFontRecord> records = {
      {1, "Courier", u"Courier"}, {2, "Courier", u"Courier Bd"}, {3, "Arial", u"Arial"}, {4, "Univers", u"Univers"}};
  std::vector<uint16_t> offered, all;
  const std::vector<std::u16string> installed = {u"Arial"};
  SelectDeviceFonts(records, &installed, &offered, &all);
  EXPECT_EQ(offered, (std::vector<uint16_t>{1, 4}));
  EXPECT_EQ(all, (std::vector<uint16_t>{1, 2, 3, 4}));
  SelectDeviceFonts(records, nullptr, &offered, &all);
  EXPECT_EQ(offered, (std::vector<uint16_t>{1, 3, 4}));
}

// The device-font tables of a context over device data of its own.
class DeviceFontTableTest : public qvtest::FreshMachine {
 protected:
  void SetUp() override {
    qvtest::FreshMachine::SetUp();
    heap_ = HeapCreate(0, 8192, 0);
    context_ = static_cast<RendererContext*>(HeapAlloc(heap_, HEAP_ZERO_MEMORY, sizeof(RendererContext)));
    context_->heap = heap_;
    context_->startTag = context_->endTag = kContextTag;
  }
  void TearDown() override {
    CloseDeviceDataStream(&set_.companion);
    CloseDeviceDataStream(&set_.primary);
    HeapDestroy(heap_);
    qvtest::FreshMachine::TearDown();
  }
  // Loads the device fonts of data with these font records.
  int Load(const std::vector<Body>& fonts) {
    DeviceDataWriter w;
    uint16_t number = 1;
    for (const Body& f : fonts) w.Add(11, number++, f, true);
    const auto [definition, companion] = w.Build();
    CreateDirectoryW(u"C:\\data", nullptr);
    for (const auto& [name, bytes] : {std::pair{u"C:\\data\\m.ddd", &definition}, {u"C:\\data\\m.cdd", &companion}}) {
      bool ok = false;
      std::ofstream out(qvplat::ToHostPath(name, &ok), std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
    }
    EXPECT_EQ(OpenDeviceDataFiles(u"C:\\data\\m.ddd", &set_.primary, &set_.companion), kDataOk);
    context_->definitionPart = &set_.primary;
    context_->companionPart = &set_.companion;
    return LoadDeviceFonts(context_);
  }
  static Body Font(const ResidentFace& f, bool attributes = true) {
    return FontBody(f.key, {}, ResidentFontData(f), attributes ? f.pclName : std::string(), f.symbolSet);
  }
  DeviceDataSet set_;
  HANDLE heap_ = nullptr;
  RendererContext* context_ = nullptr;
};

TEST_F(DeviceFontTableTest, NoResidentFontRecordsMeanNoDeviceFonts) {
  EXPECT_EQ(Load({}), 0);
  EXPECT_EQ(context_->offeredDeviceFonts, 0u);
  EXPECT_EQ(context_->deviceFontTableCount, 0u);
}

TEST_F(DeviceFontTableTest, ADamagedRecordLeavesTheDeviceWithoutFonts) {
  ResidentFace face = P7410ResidentFaces()[4];
  Bytes data = ResidentFontData(face);
  data.resize(data.size() - 40);  // the identifier's text and widths cut off
  EXPECT_EQ(Load({FontBody(face.key, {}, data, face.pclName, 590)}), 0);
  EXPECT_EQ(context_->offeredDeviceFonts, 0u);
  EXPECT_EQ(context_->deviceFontTableCount, 0u);
  EXPECT_EQ(context_->deviceFontDescriptors, nullptr);
}

TEST_F(DeviceFontTableTest, ARecordWithoutANameTakesThePreviousOne) {
  // Courier is an installed TrueType family here, so only CourierPS is offered.
  const ResidentFace& courier = P7410ResidentFaces()[0];
  const ResidentFace& ps = P7410ResidentFaces()[4];
  ASSERT_EQ(ps.key, "CourierPS");
  ASSERT_EQ(Load({Font(courier), Font(ps, false)}), 1);
  EXPECT_EQ(context_->deviceFontTableCount, 2u);
  EXPECT_EQ(context_->offeredDeviceFonts, 1u);
  const DeviceFontEntry* second = DeviceFontEntryAt(context_, 1);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(std::u16string(second->faceName), u"CourierPS");
  EXPECT_EQ(std::string(second->pclName), "Courier         ");
  EXPECT_EQ(second->symbolSet, 590);
  EXPECT_EQ(second->id, ps.id);
  EXPECT_EQ(DescriptorIdentifier(DeviceFontDescriptorOf(context_, 1)), ps.id);
  EXPECT_NE(DescriptorWidthReader(DeviceFontDescriptorOf(context_, 1)), nullptr);
  EXPECT_EQ(GetGlyphWidth(context_, 1, 'A'), 600);
  EXPECT_EQ(GetGlyphWidth(context_, 1, 0x81), -1);  // a code the face has no glyph for
}

// A glyph set resource: runs of handles, checked against its size.
TEST(DeviceFontTest, GlyphSetResourcesAreCheckedAndCopied) {
  std::vector<uint8_t> r;
  auto put32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) r.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  put32(0), put32(0), put32(3), put32(2);                          // header: 3 glyphs in 2 runs
  put32(0x0041 | (2u << 16)), put32(0), put32(0x3042 | (1u << 16)), put32(0);  // runs
  put32(10), put32(11), put32(12);                                 // handles
  FD_GLYPHSET* set = GlyphSetFromResource(r.data(), static_cast<uint32_t>(r.size()));
  ASSERT_NE(set, nullptr);
  ASSERT_EQ(set->cRuns, 2u);
  EXPECT_EQ(set->awcrun[0].wcLow, 0x41);
  EXPECT_EQ(set->awcrun[0].phg[1], 11u);
  EXPECT_EQ(set->awcrun[1].wcLow, 0x3042);
  EXPECT_EQ(set->awcrun[1].phg[0], 12u);
  EngFreeMem(set);
  // Handles the resource does not hold, or more runs than it has room for.
  EXPECT_EQ(GlyphSetFromResource(r.data(), static_cast<uint32_t>(r.size() - 4)), nullptr);
  r[12] = 200;
  EXPECT_EQ(GlyphSetFromResource(r.data(), static_cast<uint32_t>(r.size())), nullptr);
}

// Choosing the resident font for a TrueType face: by the substitution
// table's pair, then by likeness.
class FontSubstitutionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    font_ = qvplat::engine::CreateFont(u"Arial", 50, 400, false, 600);
    ASSERT_NE(font_, nullptr);
  }
  void TearDown() override { qvplat::engine::DeleteFont(font_); }
  struct Candidate {
    std::u16string name;
    uint8_t charset = 0, pitch = 0x21, style = 0;
    uint16_t weight = 400;
  };
  // The result and the chosen candidate.
  std::pair<uint16_t, uint16_t> Choose(bool similarity, const std::u16string& face, std::vector<Candidate> candidates) {
    std::vector<DeviceFontEntry> entries(candidates.size());
    std::vector<DeviceFontEntry*> pointers;
    for (size_t i = 0; i < candidates.size(); ++i) {
      entries[i].faceName = candidates[i].name.data();
      entries[i].charset = candidates[i].charset;
      entries[i].pitchFamily = candidates[i].pitch;
      entries[i].style = candidates[i].style;
      entries[i].weight = candidates[i].weight;
      pointers.push_back(&entries[i]);
    }
    static const char16_t kTable[] = u"Arial\0Helvetica\0Courier New\0Courier\0";
    WCHAR* table = const_cast<WCHAR*>(kTable);
    uint16_t index = 0xFFFF;
    const uint16_t result =
        (similarity ? SubstituteBySimilarity : SubstituteByTable)(&table, font_, face.c_str(), nullptr, nullptr,
                                                                   static_cast<uint32_t>(pointers.size()),
                                                                   pointers.data(), &index);
    return {result, index};
  }
  FONTOBJ* font_ = nullptr;
};

TEST_F(FontSubstitutionTest, TheTablesPairWinsForItsCharacterSet) {
  // Arial (Western, regular 400) has the pair Arial -> Helvetica.
  EXPECT_EQ(Choose(false, u"Arial", {{u"Courier", 0, 0x30}, {u"Helvetica Bd", 0, 0x21, 0, 700}, {u"Helvetica"}}),
            std::make_pair(kSubstFound, uint16_t{2}));
  // Of two fonts of the pair's name, weight decides: 57 + 30 + 10 against 57 - 3 + 10.
  EXPECT_EQ(Choose(false, u"Arial", {{u"Helvetica", 0, 0x21, 0, 700}, {u"Helvetica", 0, 0x21, 0, 400}}),
            std::make_pair(kSubstFound, uint16_t{1}));
  // A resident font of another character-set class is no substitute.
  EXPECT_EQ(Choose(false, u"Arial", {{u"Helvetica", SHIFTJIS_CHARSET}}).first, kSubstNone);
  // No pair for the face, no resident font of the pair's name, no candidates.
  EXPECT_EQ(Choose(false, u"Verdana", {{u"Helvetica"}}).first, kSubstNone);
  EXPECT_EQ(Choose(false, u"Arial", {{u"Univers"}}).first, kSubstNone);
  EXPECT_EQ(Choose(false, u"Arial", {}).first, kSubstNone);
  EXPECT_EQ(Choose(false, u"Arial", {{u""}}).first, kSubstFailed);
}

TEST_F(FontSubstitutionTest, LikenessFindsAFamilyMember) {
  // No pair: the members of the face's family group beat the rest.
  EXPECT_EQ(Choose(true, u"TimesNewRomanPS", {{u"Courier", 0, 0x30}, {u"Univers"}, {u"Times"}, {u"Marigold"}}),
            std::make_pair(kSubstFound, uint16_t{2}));
  // A vertical face gains nothing from upright names, its own kind wins.
  EXPECT_EQ(Choose(true, u"@ＭＳ 明朝", {{u"ＭＳ 明朝"}, {u"@ＭＳ 明朝"}}), std::make_pair(kSubstFound, uint16_t{1}));
  // Pitch and class decide between strangers: a proportional sans for Arial's metrics.
  EXPECT_EQ(Choose(true, u"Verdana", {{u"Courier", 0, 0x30}, {u"Univers", 0, 0x21}}),
            std::make_pair(kSubstFound, uint16_t{1}));
  // The table's pair is taken first.
  EXPECT_EQ(Choose(true, u"Courier New", {{u"Helvetica"}, {u"Courier", 0, 0x30}}),
            std::make_pair(kSubstFound, uint16_t{1}));
}

TEST(FamilyGroupTest, NamesCompareOverTheShorterLength) {
  EXPECT_EQ(NamePrefixEqual(u"times", u"TimesNewRomanPS"), 0);
  EXPECT_NE(NamePrefixEqual(u"Times New Roman", u"TimesNewRomanPS"), 0);
  EXPECT_EQ(InFamilyGroup(u"Helv", 8), 1);
  EXPECT_EQ(InFamilyGroup(u"Courier", 8), 0);
  int count = 0;
  ASSERT_EQ(GetFamilyGroup(1, 0, 0, &count, nullptr), 1);
  EXPECT_EQ(count, 15);
  WCHAR* name = nullptr;
  ASSERT_EQ(GetFamilyGroup(2, 9, 1, nullptr, &name), 1);
  EXPECT_EQ(std::u16string(name), u"CS Courier");
  delete[] name;
  EXPECT_EQ(GetFamilyGroup(2, 9, 3, nullptr, &name), 0);  // the group has three names
  EXPECT_EQ(GetFamilyGroup(2, 15, 0, nullptr, &name), 0);
}

}  // namespace
}  // namespace kzrtest
