// The layout side of the storages: which features a storage keeps, how their
// definitions are read and laid out, the cached layout in the printer's data
// and when it is trusted, and the cells of a previous layout.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "FeatureDataCache.h"
#include "Preservation.h"
#include "PreservationStorages.h"
#include "storage_fixture.h"

using namespace Kzpf;
using storagetest::Feature;
using storagetest::Value;

namespace {

// Each test describes a model in text, binds a storage to it and looks at the result from outside:
// cell offsets by keyword, or the raw bytes the storage left in the printer's data. The helpers
// keep those two views short, so a test can change the stored bytes or the recorded identity
// between two bindings.
class StorageLayout : public storagetest::StorageTest {
 protected:
  // Keyword -> offset of the storage's cells.
  static std::map<std::string, DWORD> Offsets(const CPreservation& storage) {
    // The map sorts by keyword, so a comparison checks the offsets and the set of features, not
    // the order in which the storage holds its cells.
    std::map<std::string, DWORD> out;
    for (const auto& [keyword, cell] : storage.Cells()) out[keyword] = cell->GetOffset();
    return out;
  }
  // Writes the four raw bytes that a later binding compares with its description's identity. A
  // failed ASSERT leaves only this helper; the calling test goes on.
  void RecordIdentity(DWORD identity) {
    ASSERT_TRUE(SetPrinterDataBinaryRaw(printer(), kFeatureDataCacheId, &identity, sizeof(identity)));
  }
  // The read's result is not checked here, so the first use asserts the size before it indexes
  // into the bytes.
  std::vector<BYTE> CachedBlock(const char16_t* name) {
    std::vector<BYTE> bytes;
    GetPrinterDataBinary(printer(), nullptr, name, &bytes);
    return bytes;
  }
};

TEST_F(StorageLayout, AFeatureBelongsToTheStorageOfItsKindUnlessTheCoreDriverKeepsIt) {
  // The features differ in one attribute at a time. BothMapped, NoKind and Odd appear in no
  // expected list: the first is mapped for either host, the second names no kind, and the third
  // shows that kinds compare with their case.
  const std::string text = Value("GpdMapped", "OEMDM", "DWORD", "1", "  *GPDKeywordMap: Gpd\n") +
                           Value("BothMapped", "OEMDM", "DWORD", "1",
                                 "  *GPDKeywordMap: Gpd\n  *PPDKeywordMap: Ppd\n") +
                           Value("Plain", "OEMDM", "DWORD", "1") +
                           Value("TempMapped", "TEMPORARY", "DWORD", "1", "  *GPDKeywordMap: Gpd\n") +
                           Value("Ext", "EXTERNAL", "DWORD", "1") +
                           Value("ExtPrinter", "EXTERNAL", "DWORD", "1", "  *Featuretype: PRINTER_PROPERTY\n") +
                           Value("Device", "EXTERNAL_PRINTERDATA", "DWORD", "1") +
                           Value("Comm", "EXTERNAL_PRINTERDATA", "DWORD", "1",
                                 "  *FeatureProperty: DEVICE_COMMUNICATION\n") +
                           Value("NoKind", "", "DWORD", "1") + Value("Odd", "oemdm", "DWORD", "1");
  // One call of SelectStorageFeatures with the host it runs under. The expected keywords are a
  // vector, so their order counts as well.
  struct Case {
    int host;
    const char* dataType;
    const char* featureType;
    const char* featureProperty;
    std::vector<std::string> kept;
  };
  // The first two rows differ only in the host: GpdMapped is left to Unidrv but kept under
  // Pscript. TempMapped carries the same mapping and is still kept, so the mapping does not keep a
  // TEMPORARY feature out. Ext and Device state no type or property and are found under
  // DOC_PROPERTY and DEVICE_OPTIONS, while the ones that state another value are found only under
  // that.
  const Case cases[] = {
      {kHostUnidrv, "OEMDM", nullptr, nullptr, {"Plain"}},
      {kHostPscript, "OEMDM", nullptr, nullptr, {"GpdMapped", "Plain"}},
      {kHostUnidrv, "TEMPORARY", nullptr, nullptr, {"TempMapped"}},
      {kHostUnidrv, "EXTERNAL", "DOC_PROPERTY", nullptr, {"Ext"}},
      {kHostUnidrv, "EXTERNAL", "PRINTER_PROPERTY", nullptr, {"ExtPrinter"}},
      {kHostUnidrv, "EXTERNAL_PRINTERDATA", nullptr, "DEVICE_OPTIONS", {"Device"}},
      {kHostUnidrv, "EXTERNAL_PRINTERDATA", nullptr, "DEVICE_COMMUNICATION", {"Comm"}},
  };
  for (const Case& c : cases) {
    // The host is set outside the storage and stays set until the next call, so each case sets it
    // before it describes and selects.
    SetPscriptHostFlag(c.host);
    auto* description = Describe(text);
    CPreservation storage;
    std::vector<DxdNodeKey> entries;
    ASSERT_TRUE(storage.SelectStorageFeatures(description, c.dataType, c.featureType, c.featureProperty, &entries));
    std::vector<std::string> kept;
    for (const DxdNodeKey& e : entries) kept.emplace_back(description->GetText(&e));
    EXPECT_EQ(kept, c.kept) << c.dataType << " host " << c.host;
  }
}

TEST_F(StorageLayout, DefinitionsAreReadFromTheDescriptionAndLaidOutWithoutGaps) {
  auto* description = Describe(Value("Number", "OEMDM", "DWORD", "1") + Value("Name", "OEMDM", "STR(64)", "x") +
                               Value("Flag", "OEMDM", "BOOL", "True") + Value("Wrong", "OEMDM", "QUAD", "1") +
                               Value("Counted", "OEMDM", "LONG(x)", "1") +
                               Feature("Untyped", "  *OEMDataType: OEMDM\n  *Option: A\n") +
                               Feature("NoOption", "  *OEMDataType: OEMDM\n  *DataType: BYTE\n"));
  CPreservation_NonDev storage;
  ASSERT_TRUE(storage.Initialize(description, printer(), "OEMDM", nullptr, nullptr, true));
  // Offsets are running sums without alignment: Number takes 4 bytes, Name 64 two-byte characters
  // (4 + 128 = 132), Flag one byte, so Counted starts at the odd offset 133 and Untyped at 133 + 4
  // = 137. Code that reads a cell cannot assume an aligned address.
  EXPECT_EQ(Offsets(storage), (std::map<std::string, DWORD>{
                                  {"Number", 0}, {"Name", 4}, {"Flag", 132}, {"Counted", 133}, {"Untyped", 137}}))
      << "a type outside the table or a feature without options is left out";
  // The last cell starts at 137 and takes 4 bytes. Wrong and NoOption add nothing to the size.
  EXPECT_EQ(storage.GetDataSize(), 141u);
  EXPECT_EQ(storage.FindFeatureStore("Name")->GetCount(), 64u);
  EXPECT_EQ(storage.FindFeatureStore("Counted")->GetCount(), 1u) << "a count that is no number is 1";
  // A feature that states no data type is kept as a DWORD.
  EXPECT_EQ(storage.FindFeatureStore("Untyped")->GetTypeCode(), kTypeDword);
}

TEST_F(StorageLayout, TheDevmodeBlockFollowsTheOrderTexts) {
  // The features are declared out of order on purpose, and None is a WORD while the others are
  // bytes, so its place at the front shows as the 2 that One starts at.
  auto* description = Describe(Value("Two", "OEMDM_MUST", "BYTE", "1", "  *DMOrder: 2\n") +
                               Value("Ten", "OEMDM_MUST", "BYTE", "1", "  *DMOrder: 10\n") +
                               Value("One", "OEMDM_MUST", "BYTE", "1", "  *DMOrder: 1\n") +
                               Value("None", "OEMDM_MUST", "WORD", "1"));
  CPreservation_Devmode storage;
  ASSERT_TRUE(storage.Initialize(description, printer(), "OEMDM_MUST", nullptr, nullptr, false));
  // Texts compare byte by byte: "10" before "2"; no text before any.
  EXPECT_EQ(Offsets(storage), (std::map<std::string, DWORD>{{"None", 0}, {"One", 2}, {"Ten", 3}, {"Two", 4}}));
  EXPECT_FALSE(HasPrinterValue(nullptr, u"FeatureDataCache_Devmode")) << "the handler's binding caches nothing";
}

TEST_F(StorageLayout, FieldsThatDoNotFitTheirWidthsRefuseTheFeature) {
  // The default names O1, only the second option, but its line stands behind 300 options, further
  // down the feature than the 255 a byte can count to.
  std::string manyOptions = "  *OEMDataType: OEMDM\n  *DataType: BYTE\n";
  for (int i = 0; i < 300; ++i) manyOptions += "  *Option: O" + std::to_string(i) + "\n";
  manyOptions += "  *DefaultOption: O1\n";
  // 70000 is above 65535, the most 16 bits hold. The two blocks of 40000 bytes put After at 80000,
  // also above it, while Big2 at 40000 still fits, although it ends beyond 64 KB.
  auto* description = Describe(Value("Huge", "OEMDM", "STR(70000)", "x") + Feature("Deep", manyOptions) +
                               Value("Big1", "OEMDM", "BYTE(40000)", "00") + Value("Big2", "OEMDM", "BYTE(40000)", "00") +
                               Value("After", "OEMDM", "BYTE", "1"));
  CPreservation_NonDev storage;
  ASSERT_TRUE(storage.Initialize(description, printer(), "OEMDM", nullptr, nullptr, false));
  // A count beyond 16 bits, a default beyond a byte's reach and an offset
  // beyond a WORD are refused, not wrapped.
  EXPECT_EQ(Offsets(storage), (std::map<std::string, DWORD>{{"Big1", 0}, {"Big2", 40000}}));
  // The numbers are the feature's own size and the offset it would have had. Huge and Deep get no
  // cell either, but they are not listed here.
  EXPECT_EQ(storage.Refused(), (std::vector<RefusedFeature>{{"After", 1, 80000}})) << "named with the sizes";

  // In the devmode block the end of a cell has to fit too. Big2 would run from 40000 to 80000 and
  // is refused, which the storage above allowed. It takes no room, so After moves up to 40000.
  auto* devmode = Describe(Value("Big1", "OEMDM_MUST", "BYTE(40000)", "00") +
                           Value("Big2", "OEMDM_MUST", "BYTE(40000)", "00") + Value("After", "OEMDM_MUST", "BYTE", "1"));
  CPreservation_Devmode block;
  ASSERT_TRUE(block.Initialize(devmode, printer(), "OEMDM_MUST", nullptr, nullptr, false));
  EXPECT_EQ(Offsets(block), (std::map<std::string, DWORD>{{"After", 40000}, {"Big1", 0}}))
      << "the private block holds at most 64 KB";
  EXPECT_EQ(block.Refused(), (std::vector<RefusedFeature>{{"Big2", 40000, 40000}}));
}

TEST_F(StorageLayout, TheCachedLayoutServesOnlyTheDescriptionItWasWrittenFor) {
  const std::string text = Value("A", "OEMDM", "DWORD", "1") + Value("B", "OEMDM", "WORD", "1");
  auto* description = Describe(text, 0x1234);
  {
    CPreservation_NonDev first;
    ASSERT_TRUE(first.Initialize(description, printer(), "OEMDM", nullptr, nullptr, true));
  }
  std::vector<BYTE> block = CachedBlock(u"FeatureDataCache_NonDev");
  // An 8-byte header and one 12-byte record per feature give the 32 bytes that are written back
  // below.
  ASSERT_EQ(block.size(), 8u + 2 * 12);
  // The header shows nothing of the identity 0x1234, so whether the block belongs to a description
  // has to be told from the identity recorded beside it.
  EXPECT_EQ(std::vector<BYTE>(block.begin(), block.begin() + 8), (std::vector<BYTE>{0, 0, 0, 0, 1, 0, 8, 0}));

  // A cache it finds is used as it stands: swap the two offsets to see it.
  block[8 + 6] = 2;
  // Byte 6 of a record is the low byte of its offset. B now takes bytes 0 to 1 and A bytes 2 to 5,
  // a layout that building from the description would not give, so the offsets tell which source
  // was used.
  block[8 + 12 + 6] = 0;
  ASSERT_TRUE(SetPrinterDataBinaryRaw(printer(), u"FeatureDataCache_NonDev", block.data(), 32));
  // Each call binds a new storage, so only the printer's data carries over from one to the next.
  // The lambda returns a value, which rules out ASSERT_TRUE inside it.
  auto bind = [&](CDeviceDescription_PlugIn* d) {
    CPreservation_NonDev storage;
    EXPECT_TRUE(storage.Initialize(d, printer(), "OEMDM", nullptr, nullptr, true));
    return Offsets(storage);
  };
  EXPECT_EQ(bind(description), (std::map<std::string, DWORD>{{"A", 0}, {"B", 4}}))
      << "without a recorded identity only identity 0 takes the cache";  // rebuilt and cached again
  // The rebuild has overwritten the swapped offsets, so they are swapped once more before the
  // matching identity is recorded.
  block = CachedBlock(u"FeatureDataCache_NonDev");
  block[8 + 6] = 2;
  block[8 + 12 + 6] = 0;
  ASSERT_TRUE(SetPrinterDataBinaryRaw(printer(), u"FeatureDataCache_NonDev", block.data(), 32));
  RecordIdentity(0x1234);
  EXPECT_EQ(bind(description), (std::map<std::string, DWORD>{{"A", 2}, {"B", 0}}));
  auto* other = Describe(text, 0x9999);
  // The text is the same as before; only the identity 0x9999 differs from the recorded 0x1234, and
  // that alone makes the storage build its layout again.
  EXPECT_EQ(bind(other), (std::map<std::string, DWORD>{{"A", 0}, {"B", 4}})) << "other description files rebuild";

  // A record that names no feature of the description is not trusted.
  RecordIdentity(0x9999);
  block = CachedBlock(u"FeatureDataCache_NonDev");
  // This is the first byte of A's record. The identity matches by now, so the damaged record is
  // the only reason left to rebuild.
  block[8] = 0xFF;
  ASSERT_TRUE(SetPrinterDataBinaryRaw(printer(), u"FeatureDataCache_NonDev", block.data(), 32));
  EXPECT_EQ(bind(other), (std::map<std::string, DWORD>{{"A", 0}, {"B", 4}}));

  // A storage without features caches the header alone.
  auto* empty = Describe(Value("A", "OEMDM", "DWORD", "1"));
  // The one feature is of another kind, so the selection is empty. Binding still succeeds, with a
  // data size of 0.
  CPreservation_Temp none;
  ASSERT_TRUE(none.Initialize(empty, printer(), "TEMPORARY", nullptr, nullptr, true));
  EXPECT_EQ(none.GetDataSize(), 0u);
  EXPECT_EQ(CachedBlock(u"FeatureDataCache_Temp").size(), 8u);
}

TEST_F(StorageLayout, ThePreviousLayoutIsRebuiltFromItsKeywordsAndRecords) {
  auto* description = Describe(Value("A", "OEMDM", "DWORD", "1") + Value("C", "OEMDM", "WORD", "1"));
  // 12-byte records after the header: (count, offset, size, type) per keyword.
  auto narrow = [](std::vector<std::array<DWORD, 4>> records) {
    std::vector<BYTE> block = {0, 0, 0, 0, 1, 0, 8, 0};
    for (const auto& r : records) {
      BYTE rec[12] = {};
      rec[4] = static_cast<BYTE>(r[0]);
      rec[6] = static_cast<BYTE>(r[1]);
      rec[10] = static_cast<BYTE>(r[2]);
      rec[11] = static_cast<BYTE>(r[3]);
      block.insert(block.end(), rec, rec + 12);
    }
    return block;
  };
  // The keyword list is handed over in its stored form, each name encoded first and then widened.
  auto scrambled = [](std::vector<std::string> keywords) {
    WideList list;
    for (const auto& k : keywords) list.push_back(Utf8ToWide(EncodeScrambledText(k)));
    return list;
  };
  CPreservation storage;
  ASSERT_TRUE(storage.Initialize(description, printer(), "OEMDM", nullptr, nullptr, false));

  std::vector<BYTE> two = narrow({{1, 0, 4, kTypeDword}, {1, 4, 2, kTypeWord}});
  EXPECT_FALSE(storage.BuildPreviousLayoutStores(description, scrambled({"A", "B", "C"}), two.data(),
                                                 static_cast<DWORD>(two.size())))
      << "three keywords, two records";
  // An empty keyword list is refused as well, even though the records themselves are well formed.
  EXPECT_FALSE(storage.BuildPreviousLayoutStores(description, {}, two.data(), static_cast<DWORD>(two.size())));

  std::vector<BYTE> three = narrow({{1, 0, 4, kTypeDword}, {1, 4, 2, kTypeWord}, {1, 6, 2, kTypeWord}});
  ASSERT_TRUE(storage.BuildPreviousLayoutStores(description, scrambled({"A", "Gone", "C"}), three.data(),
                                                static_cast<DWORD>(three.size())));
  // The size is 4 + 2 + 2, so the two bytes of Gone still count: it describes the old block as it
  // was stored.
  EXPECT_EQ(storage.GetPreviousDataSize(), 8u);
  std::vector<std::u16string> kept;
  for (const auto& entry : storage.PreviousCells()) kept.push_back(entry.first);
  EXPECT_EQ(kept, (std::vector<std::u16string>{u"A", u"C"})) << "a feature that is gone is skipped";
  // C keeps its old offset 6, behind the bytes of Gone. In the current layout it would follow A at
  // 4, and reading old data there would give the bytes of Gone.
  EXPECT_EQ(storage.PreviousCells().at(u"C")->GetOffset(), 6u);

  // Older versions wrote wide 32-byte records without a header; numbers that
  // do not fit the narrow fields make no cell.
  std::vector<BYTE> wide(64, 0);
  // In a wide record the type is at byte 12, and the size, count and offset are DWORDs at 16, 20
  // and 24.
  auto put = [&](size_t at, DWORD v) { std::memcpy(wide.data() + at, &v, 4); };
  wide[12] = kTypeWord;
  put(16, 2), put(20, 1), put(24, 10);
  wide[32 + 12] = kTypeDword;
  // The count 0x10000 is one more than 16 bits hold; cut down to them it would become 0.
  put(32 + 16, 4), put(32 + 20, 0x10000), put(32 + 24, 0);
  // The list names C before A, unlike the description, so records follow the list's order. A's
  // record is dropped without failing the call.
  ASSERT_TRUE(storage.BuildPreviousLayoutStores(description, scrambled({"C", "A"}), wide.data(), 64));
  ASSERT_EQ(storage.PreviousCells().size(), 1u);
  EXPECT_EQ(storage.PreviousCells().at(u"C")->GetOffset(), 10u);
}

}  // namespace
