// The value side of the storages: lazy loading from the load target, the
// storage and cell states, secrets kept scrambled, the document-property
// file (only in the user's temporary folder) and the masked packages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DocPropFile.h"
#include "Preservation.h"
#include "PreservationStorages.h"
#include "storage_fixture.h"

using namespace Kzpf;
using storagetest::PickOne;
using storagetest::Read;
using storagetest::Value;

namespace {

// Follows single values through a storage: into a cell, out to the printer's data, a favorite or a
// document-property file, and back. Bind compiles a description, initializes the storage and
// attaches a zeroed buffer, which the fixture keeps alive. Reload only chooses where values come
// from, and the next read of a feature fetches it, so the order of reload, read and state check
// matters in these tests. What was stored is also read with plain registry or profile calls, to
// show its kept form rather than the decoded one.
class StorageValues : public storagetest::StorageTest {
 protected:
  // A non-devmode storage of the printer with its own zeroed buffer.
  void Bind(CPreservation& storage, const std::string& text, const char* kind = "OEMDM") {
    // Describe gives a new description object on each call, so two storages bound to the same text
    // share nothing but the printer and its stores.
    ASSERT_TRUE(storage.Initialize(Describe(text), printer(), kind, nullptr, nullptr, true));
    buffers_.emplace_back(storage.GetDataSize() + 1, 0);  // never empty
    ASSERT_TRUE(storage.AttachBuffer(buffers_.back().data(), storage.GetDataSize()));
  }
  std::vector<std::vector<BYTE>> buffers_;
};

// The states are checked after each step because a read changes them: Reload alone loads nothing,
// and the first read moves both the cell and the storage on.
TEST_F(StorageValues, ACellLoadsOnceFromTheLoadTargetAndStatesFollow) {
  CPreservation_NonDev storage;
  Bind(storage, PickOne("Units", "OEMDM", {"Millimeter", "Inches"}) + Value("Count", "OEMDM", "DWORD", "5"));
  ASSERT_TRUE(SetPrinterDataString(printer(), kNonDevSection, u"Units", u"Inches"));

  // Target 7: the buffer is the value; the cell stays not loaded.
  EXPECT_EQ(Read(storage, "Units"), "Millimeter");
  EXPECT_EQ(storage.GetFeatureState("Units"), kCellNotLoaded);

  ASSERT_TRUE(storage.Reload(printer(), kTargetPrinterData, 8));
  EXPECT_EQ(storage.GetState(), kStorageNotLoaded);
  // The buffer still meant "Millimeter" a moment ago, so "Inches" shows that this read fetched the
  // printer's value.
  EXPECT_EQ(Read(storage, "Units"), "Inches");
  EXPECT_EQ(storage.GetState(), kStorageLoaded) << "the value came from its place";
  EXPECT_EQ(storage.GetFeatureState("Units"), kCellLoaded);
  // No "Count" was ever stored, so the read takes the description's 5, and the state of the whole
  // storage changes although "Units" was really loaded.
  EXPECT_EQ(Read(storage, "Count"), "5");
  EXPECT_EQ(storage.GetState(), kStorageUsedDefault) << "a missing value fell back to its default";

  // A load of the same target again keeps what is loaded; a favorite always
  // loads afresh.
  ASSERT_EQ(storage.UpdateFeature(nullptr, "Units", "Millimeter"), S_OK);
  EXPECT_EQ(storage.GetFeatureState("Units"), kCellWritten);
  // The update was never saved and the printer still holds "Inches". A fresh load would bring that
  // back; "Millimeter" shows the written cell was kept.
  storage.Reload(printer(), kTargetPrinterData, 0);
  EXPECT_EQ(Read(storage, "Units"), "Millimeter");
  storage.SetProperty(u"SettingName", u"Mine");
  storage.Reload(printer(), kTargetFavorite, 0);
  storage.UpdateFeature(nullptr, "Units", "Millimeter");
  storage.Reload(printer(), kTargetFavorite, 0);
  // The target is the same as in the previous load, yet the written cell is forgotten. Favorites
  // with different names share one target, so equal targets do not mean equal values.
  EXPECT_EQ(storage.GetFeatureState("Units"), kCellNotLoaded);

  EXPECT_EQ(storage.GetFeatureState("NoSuchFeature"), kCellNotLoaded);
  EXPECT_EQ(storage.UpdateFeature(nullptr, "Units", "Yards"), E_FAIL) << "a text the cell refuses";
  EXPECT_EQ(storage.UpdateFeature(nullptr, "NoSuchFeature", "1"), E_FAIL);
}

// Scrambling happens on the way to the store and is undone on the way back, for features whose
// description says "*Security: Encrypt". The feature's readers and writers handle only clear text.
TEST_F(StorageValues, SecretsAreStoredScrambledAndReadInClear) {
  CPreservation_NonDev storage;
  Bind(storage, Value("Passcode", "OEMDM", "STR(33)", "\"\"", "  *Security: Encrypt\n"));
  ASSERT_EQ(storage.UpdateFeature(nullptr, "Passcode", "s3cret"), S_OK);
  ASSERT_TRUE(storage.SaveAllFeatures(printer(), kTargetPrinterData));
  const std::u16string stored = PrinterString(kNonDevSection, u"Passcode");
  EXPECT_NE(stored, u"s3cret");
  EXPECT_EQ(DecodeScrambledText(WideToUtf8(stored)), "s3cret");

  // A second storage with its own buffer is needed: the first still holds the typed text and would
  // answer without decoding anything.
  CPreservation_NonDev again;
  Bind(again, Value("Passcode", "OEMDM", "STR(33)", "\"\"", "  *Security: Encrypt\n"));
  again.Reload(printer(), kTargetPrinterData, 8);
  EXPECT_EQ(Read(again, "Passcode"), "s3cret");
}

// An application's temporary document-property file and a favourite keep
// a secret as they keep it in the printer's data: never as typed.
TEST_F(StorageValues, SecretsAreScrambledInDocumentPropertyFilesAndFavourites) {
  CPreservation_NonDev storage;
  Bind(storage, Value("Passcode", "OEMDM", "STR(33)", "\"\"", "  *Security: Encrypt\n"));
  ASSERT_EQ(storage.UpdateFeature(nullptr, "Passcode", "s3cret"), S_OK);
  // The file has to lie directly in the temporary folder, or the storage would refuse the path.
  const std::u16string file = qvplat::TempDir() + u"\\kzsecret.tmp";
  storage.SetProperty(u"DocPropFileName", file);
  ASSERT_TRUE(storage.SaveAllFeatures(printer(), kTargetDocPropFile));
  WCHAR kept[128] = {};
  // Key names in the file are the hexadecimal form of the feature's name, and text values are
  // hexadecimal too.
  GetPrivateProfileStringW(kNonDevSection, WideToHex(u"Passcode").c_str(), u"", kept, 128, file.c_str());
  // Checked first, because an empty result would also differ from the typed text and let the next
  // check pass for nothing.
  ASSERT_NE(std::u16string(kept), u"");
  EXPECT_NE(HexToWide(kept), u"s3cret");
  // Two layers come off in order: the file's hexadecimal form, then the scrambling.
  EXPECT_EQ(DecodeScrambledText(WideToUtf8(HexToWide(kept))), "s3cret");

  storage.SetProperty(u"SettingName", u"Night shift");
  ASSERT_TRUE(storage.SaveAllFeatures(printer(), kTargetFavorite));
  const std::u16string favourite = UserString(GetFavoriteSubKey(u"Night shift"), u"Passcode");
  ASSERT_NE(favourite, u"");
  EXPECT_NE(favourite, u"s3cret");
  EXPECT_EQ(DecodeScrambledText(WideToUtf8(favourite)), "s3cret");
}

// The three possible answers for "Count" differ, so each result names its source: 7 is the
// per-user value, 9 the file's and 5 the description's default.
TEST_F(StorageValues, TheDocumentPropertyFileIsReadOnlyInTheUsersTemporaryFolder) {
  CPreservation_NonDev storage;
  Bind(storage, Value("Count", "OEMDM", "DWORD", "5") + Value("Bytes", "OEMDM", "BYTE(2)", "0000"));
  ASSERT_TRUE(WriteUserPrinterString(printer(), DriverKey(), kNonDevSection, u"Count", u"7"));
  const std::u16string file = qvplat::TempDir() + u"\\docprop.ini";
  auto writeKey = [&](const char16_t* key, const std::u16string& value, const std::u16string& path) {
    ASSERT_TRUE(WritePrivateProfileStringW(kNonDevSection, WideToHex(key).c_str(), value.c_str(), path.c_str()));
  };
  std::u16string value;

  storage.SetProperty(u"DocPropFileName", file);
  // An unrelated key makes the file and its section exist, so the first read tests an absent key
  // rather than an absent file.
  writeKey(u"Other", u"0031", file);
  // Lets the fallback use the per-user store, where the 7 was put.
  storage.SetProperty(u"PrinterPreference", u"True");
  ASSERT_TRUE(storage.ReadDocPropFileValue(kNonDevSection, u"Count", &value));
  EXPECT_EQ(value, u"7") << "the file lacks the key: the per-user value";
  writeKey(u"Count", u"NoData", file);
  ASSERT_TRUE(storage.ReadDocPropFileValue(kNonDevSection, u"Count", &value));
  EXPECT_EQ(value, u"7") << "\"NoData\" is no value either";
  writeKey(u"Count", WideToHex(u"9"), file);
  writeKey(u"Bytes", u"0a0b", file);
  ASSERT_TRUE(storage.ReadDocPropFileValue(kNonDevSection, u"Count", &value));
  EXPECT_EQ(value, u"9");
  ASSERT_TRUE(storage.ReadDocPropFileValue(kNonDevSection, u"Bytes", &value));
  EXPECT_EQ(value, u"0a0b") << "a byte array's hexadecimal text is kept as it is";

  // The path comes inside DEVMODEs: anything outside the temporary folder
  // itself is neither read nor written.
  const std::u16string outside = qvplat::WindowsDir() + u"\\docprop.ini";
  // The file outside really holds a value; answering 7 and not 13 proves it was not opened for
  // reading.
  writeKey(u"Count", WideToHex(u"13"), outside);
  // The paths cover another folder, climbing out with "..", a bare file name, a subfolder, and a
  // stream name appended to an otherwise accepted file. Each is turned into an empty path, so
  // reads fall back and writes fail.
  for (const std::u16string& path : {outside, qvplat::TempDir() + u"\\..\\docprop.ini", std::u16string(u"docprop.ini"),
                                     qvplat::TempDir() + u"\\sub\\docprop.ini", file + u":stream"}) {
    storage.SetProperty(u"DocPropFileName", path);
    EXPECT_EQ(CheckedDocPropFilePath(path), u"") << WideToUtf8(path);
    ASSERT_TRUE(storage.ReadDocPropFileValue(kNonDevSection, u"Count", &value));
    EXPECT_EQ(value, u"7") << WideToUtf8(path);
    EXPECT_FALSE(storage.WriteDocPropFileValue(kNonDevSection, u"Count", u"1")) << WideToUtf8(path);
  }
  WCHAR kept[16] = {};
  GetPrivateProfileStringW(kNonDevSection, WideToHex(u"Count").c_str(), u"", kept, 16, outside.c_str());
  // Still 13, so the refused write of 1 did not reach the file.
  EXPECT_EQ(std::u16string(kept), WideToHex(u"13"));
}

// Packages are stored with every byte combined with a mask, and a reader must ask for exactly the
// stored length. A shorter or longer request fails as a whole instead of giving part of the data.
TEST_F(StorageValues, AMaskedValueIsTakenOnlyAtItsExactLength) {
  CPreservation storage;
  Bind(storage, Value("Count", "OEMDM", "DWORD", "5"));
  std::vector<BYTE> bytes(100, 0x11);
  ASSERT_TRUE(storage.WriteMaskedPrinterData(u"Section", u"Package", bytes.data(), 100));
  std::vector<BYTE> raw;
  ASSERT_TRUE(GetPrinterDataBinary(printer(), u"Section", u"Package", &raw));
  // Reads the raw bytes past the storage class, since its own reader would remove the mask again.
  EXPECT_EQ(raw[0], 0x11 ^ kPackageMask);
  // One byte more than the package, so that the request for 101 bytes has a buffer of that length.
  std::vector<BYTE> out(101, 0);
  EXPECT_FALSE(storage.ReadMaskedPrinterData(u"Section", u"Package", 99, out.data()));
  EXPECT_FALSE(storage.ReadMaskedPrinterData(u"Section", u"Package", 101, out.data()));
  EXPECT_EQ(out[0], 0) << "nothing copied";
  ASSERT_TRUE(storage.ReadMaskedPrinterData(u"Section", u"Package", 100, out.data()));
  EXPECT_EQ(out[99], 0x11);
  // An empty package is refused when writing.
  EXPECT_FALSE(storage.WriteMaskedPrinterData(u"Section", u"Empty", bytes.data(), 0));
}

}  // namespace
