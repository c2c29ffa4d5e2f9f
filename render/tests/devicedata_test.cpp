// The device data files: opening, texts, records by kind, the mapping of
// device parameters to records, reads that stay within the file, and the
// font substitution table built from them.
#include <gtest/gtest.h>

#include <fstream>

#include "DeviceData.h"
#include "DeviceDataSet.h"
#include "DeviceDataWriter.h"
#include "Support.h"
#include "fresh_machine.h"
#include "render_fixture.h"
#include "qvplat/machine.h"

namespace kzrtest {
namespace {

// Builds device data files in memory, writes them under C:\data and checks what the reader makes
// of them. A test opens the definition and its companion as a pair of streams, looks records up by
// parameter, id or index, and gives back both the records and the streams. Cut and inverted bytes
// test the reader's bounds, and the font records are turned into a substitution table. The later
// tests work with a printer and its driver folder, and compare the shipped files with the bytes
// their definition produces.
void Put(const std::u16string& path, const Bytes& bytes) {
  bool ok = false;
  // Binary mode keeps newline bytes as they are. Truncation matters because tests rewrite the same
  // file name: a shorter file must not keep the tail of a longer one.
  std::ofstream out(qvplat::ToHostPath(path, &ok), std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Writes both files as C:\data\<name>.ddd and .cdd; the definition path.
std::u16string Write(const std::pair<Bytes, Bytes>& files, const std::u16string& name = u"model",
                     const std::u16string& extension = u".ddd") {
  // The result is not looked at, since the folder already exists when a test writes a second time.
  CreateDirectoryW(u"C:\\data", nullptr);
  const std::u16string base = u"C:\\data\\" + name;
  Put(base + extension, files.first);
  // The companion gets .cdd whatever the extension argument says, so passing .DDD or .dd varies
  // the definition's name alone.
  Put(base + u".cdd", files.second);
  return base + extension;
}

class DeviceDataTest : public qvtest::FreshMachine {
 protected:
  // Runs even when an ASSERT has left the test body early, so the member streams are closed on
  // that path too. Tests that use only local streams also come here, with these two never opened.
  void TearDown() override {
    kzr::CloseDeviceDataStream(&companion_);
    kzr::CloseDeviceDataStream(&definition_);
    qvtest::FreshMachine::TearDown();
  }
  kzr::DeviceDataStream definition_, companion_;
};

TEST_F(DeviceDataTest, OpensByTheDefinitionExtensionInAnyCase) {
  const std::u16string path = Write(P7410DeviceData(), u"P7410", u".DDD");
  EXPECT_EQ(kzr::OpenDeviceDataFiles(path.c_str(), &definition_, &companion_), kzr::kDataOk);
  EXPECT_EQ(definition_.version, 0x01000003u);
  EXPECT_EQ(definition_.baseName, u"P7410.DDD");
  // Both files are complete here, so the extension .dd is the only reason for the refusal.
  kzr::DeviceDataStream a, b;
  EXPECT_EQ(kzr::OpenDeviceDataFiles(Write(P7410DeviceData(), u"other", u".dd").c_str(), &a, &b), kzr::kDataBad);
  // A missing companion fails the whole open.
  DeleteFileW(u"C:\\data\\P7410.cdd");
  // The definition is still in place and readable; its stream must nevertheless not stay marked as
  // loaded once the companion cannot be opened.
  kzr::DeviceDataStream c, d;
  EXPECT_NE(kzr::OpenDeviceDataFiles(path.c_str(), &c, &d), kzr::kDataOk);
  EXPECT_FALSE(c.loaded);
}

TEST_F(DeviceDataTest, PapersItemsAndTheModelNameByParameter) {
  ASSERT_EQ(kzr::OpenDeviceDataFiles(Write(P7410DeviceData()).c_str(), &definition_, &companion_), kzr::kDataOk);
  int kind = 0;
  kzr::DeviceDataRecord* record = nullptr;
  ASSERT_EQ(kzr::GetParamItem(&definition_, &companion_, 0x0103, nullptr, &kind, &record), kzr::kDataOk);
  EXPECT_EQ(kind, 1);
  EXPECT_EQ(record->name, u"Quorvel P7410");
  // A kind of -1 releases a record of whichever kind the lookup returned; a real kind is compared
  // with the record's own, as the call with 11 below shows.
  kzr::FreeDeviceDataRecord(&record, -1);
  // The user-defined paper by its selector and value, with its ranges.
  const uint32_t user = 262;
  ASSERT_EQ(kzr::GetParamItem(&definition_, &companion_, 0x8001, &user, &kind, &record), kzr::kDataOk);
  EXPECT_EQ(kind, 10);
  EXPECT_EQ(record->name, u"User Defined Size");
  kzr::RangePairs margins;
  ASSERT_TRUE(kzr::GetRangeRefs(record, &margins));
  EXPECT_EQ(margins.first[0], 42);
  EXPECT_EQ(record->ranges[0].second[1], 3556);
  // The stored word is 0xFFFF, which is -1 only when read as signed.
  EXPECT_EQ(static_cast<int16_t>(record->values16[3]), -1);
  // Not a font: the mismatch is reported, and the record is freed all the
  // same (the sanitizer build sees a leak otherwise).
  EXPECT_EQ(kzr::FreeDeviceDataRecord(&record, 11), kzr::kDataBad);
  // The caller's pointer is cleared even though the call reported a mismatch, so the variable can
  // be used again for the next lookup.
  EXPECT_EQ(record, nullptr);
  // The resolution item with the value record of 1200.
  const uint32_t dpi = 1200;
  ASSERT_EQ(kzr::GetParamItem(&definition_, &companion_, 0x0014, &dpi, &kind, &record), kzr::kDataOk);
  EXPECT_EQ(kind, 14);
  EXPECT_EQ(record->name, u"1200 dpi");
  kzr::FreeDeviceDataRecord(&record, -1);
  const uint32_t none = 300;
  // The value has to match a record exactly: 300 is not replaced by the 1200 dpi record found
  // above.
  EXPECT_EQ(kzr::GetParamItem(&definition_, &companion_, 0x0014, &none, &kind, &record), kzr::kDataNotFound);
  // The paper sources by their bin codes, each with the PCL XL media source
  // its pages ask for, feeding paper for two-sided printing.
  const struct {
    uint32_t bin;
    const char16_t* name;
    uint16_t mediaSource;
  } trays[] = {{7, u"Auto Select", 1}, {1, u"Tray 1", 4}, {3, u"Tray 2", 5}, {2, u"Tray 3", 7},
               {4, u"Multi-Purpose Tray", 3}};
  // Bin codes do not follow the tray numbers: bin 3 is Tray 2 with media source 5, while bin 2 is
  // Tray 3 with media source 7.
  for (const auto& t : trays) {
    ASSERT_EQ(kzr::GetParamItem(&definition_, &companion_, 0x8002, &t.bin, &kind, &record), kzr::kDataOk) << t.bin;
    EXPECT_EQ(kind, 5);
    EXPECT_EQ(record->name, t.name);
    ASSERT_GE(record->values16.size(), 2u);
    EXPECT_EQ(record->values16[1], t.mediaSource) << t.bin;
    // Comparing whole vectors checks the length too: exactly one byte, with the value 1.
    EXPECT_EQ(record->bytes8, std::vector<uint8_t>{1}) << t.bin;
    kzr::FreeDeviceDataRecord(&record, -1);
  }
}

// Several parameters can share one record: 0x0112, 0x0113 and 0x0115 all lead to id 0x0112, and
// 0x0118 leads to 0x0116. The kind has to be right as well, because lookups take kind and id
// together.
TEST_F(DeviceDataTest, ParametersMapToTheirRecords) {
  struct Case {
    uint16_t number;
    int kind;
    uint16_t id;
  } cases[] = {{0x0112, 4, 0x0112}, {0x0113, 4, 0x0112}, {0x0115, 4, 0x0112}, {0x0118, 4, 0x0116},
               {0x110C, 4, 0x110C}, {0x1021, 4, 0x1021}, {0x1050, 3, 0x1050}, {0x0103, 1, 0x0103}};
  for (const Case& c : cases) {
    int kind = 0;
    uint16_t id = 0;
    kzr::MapParamToRecord(c.number, nullptr, &kind, &id);
    EXPECT_EQ(kind, c.kind) << c.number;
    EXPECT_EQ(id, c.id) << c.number;
  }
}

TEST_F(DeviceDataTest, RecordKindsNeedTheirFormatLevel) {
  for (uint32_t level : {4096u, 8192u}) {
    DeviceDataWriter w;
    w.SetFormatLevel(level);
    w.Add(25, 1, Body{}.Text("name").Text("second"));
    kzr::DeviceDataStream d, c;
    // The file opens at both levels. At 4096 the refusal comes only when the record of kind 25 is
    // asked for.
    ASSERT_EQ(kzr::OpenDeviceDataFiles(Write(w.Build()).c_str(), &d, &c), kzr::kDataOk);
    kzr::DeviceDataRecord* record = nullptr;
    EXPECT_EQ(kzr::FindRecordById(&d, &c, 25, 1, &record), level >= 8192 ? kzr::kDataOk : kzr::kDataBad) << level;
    kzr::FreeDeviceDataRecord(&record, -1);
    kzr::CloseDeviceDataStream(&c);
    kzr::CloseDeviceDataStream(&d);
  }
}

// Cut or damaged files: every read stays within the bytes it was given
// (the sanitizer build watches) and reports a status.
TEST_F(DeviceDataTest, CutAndDamagedFilesAreRefusedWithoutReadingPastThem) {
  const auto files = P7410DeviceData();
  // Steps of 7 keep the number of files down and still reach every alignment: 0, 7, 14 and 21 are
  // 0, 3, 2 and 1 modulo 4. The first pass gives an empty file.
  for (size_t cut = 0; cut < files.first.size(); cut += 7) {
    Bytes shorter(files.first.begin(), files.first.begin() + static_cast<ptrdiff_t>(cut));
    Bytes damaged = files.first;
    // Inverting all bits guarantees a changed byte, for example 0x03 becomes 0xFC.
    damaged[cut] = static_cast<uint8_t>(~damaged[cut]);
    for (const Bytes* bytes : {&shorter, &damaged}) {
      kzr::DeviceDataStream d, c;
      // Refusal at opening is an acceptable outcome. A file that does open goes on to the lookups,
      // with an intact companion beside it.
      if (kzr::OpenDeviceDataFiles(Write({*bytes, files.second}).c_str(), &d, &c) != kzr::kDataOk) continue;
      for (int kind : {3, 4, 10, 11, 13, 14, 17}) {
        // Indexes start at 1. The limit of 64 ends the walk even if damage makes lookups keep
        // succeeding.
        for (uint32_t index = 1; index < 64; ++index) {
          kzr::DeviceDataRecord* record = nullptr;
          const uint16_t status = kzr::FindRecordByIndex(&d, &c, kind, index, &record);
          // Freed before the status is examined, so leaving the loop on a failure cannot skip the
          // release.
          kzr::FreeDeviceDataRecord(&record, -1);
          if (status != kzr::kDataOk) break;
        }
      }
      std::u16string text;
      // Neither status nor text is checked, since damage may change both; the call is made for the
      // reads it performs.
      kzr::GetHeaderFieldText(&d, 35, 0, &text);
      kzr::CloseDeviceDataStream(&c);
      kzr::CloseDeviceDataStream(&d);
    }
  }
}

TEST_F(DeviceDataTest, FontSubstitutionTableFromTheFontRecords) {
  auto set = std::make_unique<kzr::DeviceDataSet>();
  ASSERT_EQ(kzr::OpenDeviceDataFiles(Write(P7410DeviceData()).c_str(), &set->primary, &set->companion), kzr::kDataOk);
  WCHAR* table = kzr::BuildFontSubstTable(set.get());
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(std::u16string(kzr::FindFontSubst(table, u"Arial")), u"Helvetica");
  EXPECT_EQ(std::u16string(kzr::FindFontSubst(table, u"Times New Roman")), u"Times Rm");
  // Face names are matched with regard to case, so "arial" misses the entry that "Arial" finds.
  EXPECT_EQ(kzr::FindFontSubst(table, u"arial"), nullptr);
  GlobalFree(table);
  kzr::CloseDeviceDataStream(&set->companion);
  kzr::CloseDeviceDataStream(&set->primary);
  // A model without font records: a table of a single NUL.
  DeviceDataWriter w;
  // A record of another kind gives the file some content but no font (kind 11), so building the
  // table must succeed with nothing to put in it.
  w.Add(17, 1, RangeBody(0, 0, 0, 0));
  auto empty = std::make_unique<kzr::DeviceDataSet>();
  ASSERT_EQ(kzr::OpenDeviceDataFiles(Write(w.Build(), u"empty").c_str(), &empty->primary, &empty->companion),
            kzr::kDataOk);
  table = kzr::BuildFontSubstTable(empty.get());
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table[0], 0);
  EXPECT_EQ(kzr::FindFontSubst(table, u"Arial"), nullptr);
  GlobalFree(table);
  kzr::CloseDeviceDataStream(&empty->companion);
  kzr::CloseDeviceDataStream(&empty->primary);
}

class InstalledDeviceDataTest : public RenderTest {};

TEST_F(InstalledDeviceDataTest, TextsAreComplementedOrResourceReferences) {
  kzr::DeviceDataStream definition_, companion_;
  DeviceDataWriter w;
  w.SetHeaderTexts(35, {"kzp7410s.dll"});
  w.Add(19, 1, Body{}.Text("A4").U8(0).Text(""));
  w.Add(19, 2, Body{}.TextRef(1, 20110).U8(0).Text(""));
  // A reference to an absent string still yields a readable record: the lookup below returns
  // kDataOk with an empty name.
  w.Add(19, 3, Body{}.TextRef(1, 9).U8(0).Text(""));  // no such string
  ASSERT_EQ(kzr::OpenDeviceDataFiles(Write(w.Build()).c_str(), &definition_, &companion_), kzr::kDataOk);
  // The resource-text library lies in the renderer's folder, the driver's.
  HMODULE renderer = LoadLibraryExW((DriverFolder() + u"kzp7410s.dll").c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(renderer, nullptr);
  // Must precede the lookups, because the text reference of record 2 is resolved through this
  // module's folder.
  kzr::SetRendererModule(renderer);
  const std::u16string expected[] = {u"A4", u"P7410 Custom Paper 1", u""};
  for (uint16_t id = 1; id <= 3; ++id) {
    kzr::DeviceDataRecord* record = nullptr;
    ASSERT_EQ(kzr::FindRecordById(&definition_, &companion_, 19, id, &record), kzr::kDataOk);
    EXPECT_EQ(record->name, expected[id - 1]) << id;
    kzr::FreeDeviceDataRecord(&record, -1);
  }
  // Cleared before the library is freed, so the reader does not keep a handle to an unloaded
  // module.
  kzr::SetRendererModule(nullptr);
  FreeLibrary(renderer);
  kzr::CloseDeviceDataStream(&companion_);
  kzr::CloseDeviceDataStream(&definition_);
}

// The shipped files are what their definition makes (tools/kzddgen writes
// them): a change to one without the other is caught here.
TEST(ShippedDeviceData, FilesAreTheirDefinitionByteForByte) {
  const std::pair<Bytes, Bytes> made = P7410DeviceData();
  const std::filesystem::path folder = qvdrvinst::FindShippedData(ProgramDir());
  for (const auto& [name, bytes] : {std::pair{"P7410.ddd", &made.first}, std::pair{"P7410.cdd", &made.second}}) {
    std::ifstream in(folder / name, std::ios::binary);
    ASSERT_TRUE(in) << (folder / name);
    // The extra parentheses around the first iterator stop the line from being parsed as a
    // function declaration.
    const Bytes shipped((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(shipped == *bytes) << name << " differs from its definition: run kzddgen data/P7410";
  }
}

TEST_F(InstalledDeviceDataTest, TheDriversDeviceDataFileIsFoundAndLoaded) {
  const std::u16string file = kzr::FindDeviceDataFile(printer());
  ASSERT_FALSE(file.empty());
  // Ten characters are the backslash, the five of P7410 and the four of .ddd, so the whole file
  // name is compared.
  EXPECT_EQ(file.substr(file.size() - 10), u"\\P7410.ddd");
  kzr::DeviceDataSet* set = kzr::LoadDeviceData(printer());
  ASSERT_NE(set, nullptr);
  EXPECT_TRUE(set->companion.loaded);
  EXPECT_EQ(kzr::FreeDeviceData(set), 1);
  // The printer's own table wins; a count of 0 leaves it to the device data.
  std::u16string sizeName = u"FontSubTableSize", tableName = u"FontSubTable";
  // The NUL is added by hand because building a string from a literal stops at the first one. The
  // value has 5 + 1 + 7 = 13 characters, stored as 26 bytes with no closing NUL, which the reader
  // has to cope with.
  const std::u16string mine = std::u16string(u"Arial") + u'\0' + u"Univers";  // without its ends
  DWORD bytes = static_cast<DWORD>(mine.size() * sizeof(WCHAR));
  ASSERT_EQ(SetPrinterDataW(printer(), tableName.data(), REG_BINARY,
                            reinterpret_cast<LPBYTE>(const_cast<char16_t*>(mine.data())), bytes), ERROR_SUCCESS);
  ASSERT_EQ(SetPrinterDataW(printer(), sizeName.data(), REG_DWORD, reinterpret_cast<LPBYTE>(&bytes), 4), ERROR_SUCCESS);
  WCHAR* table = kzr::GetFontSubstTable(printer());
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(std::u16string(kzr::FindFontSubst(table, u"Arial")), u"Univers");
  // The printer's table replaces the one from the device data and is not merged with it: Courier
  // New has no entry here, yet finds Courier once the size is 0.
  EXPECT_EQ(kzr::FindFontSubst(table, u"Courier New"), nullptr);
  GlobalFree(table);
  DWORD zero = 0;
  // Only the size changes and the table value stays stored, so the size alone decides which source
  // is used.
  ASSERT_EQ(SetPrinterDataW(printer(), sizeName.data(), REG_DWORD, reinterpret_cast<LPBYTE>(&zero), 4), ERROR_SUCCESS);
  table = kzr::GetFontSubstTable(printer());
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(std::u16string(kzr::FindFontSubst(table, u"Courier New")), u"Courier");
  GlobalFree(table);
  // DriverFolder() is joined directly to a file name above, so the directory must come back with
  // its closing separator.
  EXPECT_EQ(kzr::GetDriverDirectory(printer()), DriverFolder());
}

}  // namespace
}  // namespace kzrtest
