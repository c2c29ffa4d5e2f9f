// What the renderer reaches through the per-PDEV object: feature values,
// description keywords, job texts, the string library's name, the job
// identity, fonts, the render-data reader and the direct-fax records. A
// value that does not fit the caller's buffer fails and leaves it as it was.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "DriverInfo.h"
#include "DxdSingleton.h"
#include "KzText.h"
#include "PdevJob.h"
#include "PrinterData.h"
#include "TableModelMgr.h"
#include "fake_settings.h"
#include "installed_p7410.h"
#include "qvplat/machine.h"
#include "test_pdev.h"

namespace {

using namespace Kzpf;
using jobtest::FakeSettings;
using jobtest::TestPdev;

class Accessors : public qvtest::FreshMachine {
 protected:
  FakeSettings settings_;
};

TEST_F(Accessors, ValuesAndKeywordsInFixedBuffers) {
  settings_.values["OutputColor"] = "Gray";
  settings_.globals["*RMColorDevice:"] = "False";
  // Two values for one keyword; the accessor returns the first.
  settings_.featureAttributes[{"Copies", "*MaxValue:"}] = {"999", "ignored"};
  TestPdev pdev(&settings_);
  char buffer[8];
  // The filler makes a write visible: after a failed call the first byte must still be an x.
  std::memset(buffer, 'x', sizeof buffer);
  EXPECT_EQ(PdevGetFeatureValue(&pdev, "OutputColor", sizeof buffer, buffer), 1);
  EXPECT_STREQ(buffer, "Gray");
  std::memset(buffer, 'x', sizeof buffer);
  EXPECT_EQ(PdevGetFeatureValue(&pdev, "NoSuchFeature", sizeof buffer, buffer), 0);
  // Gray has four characters and needs five bytes with its terminator, so a size of 4 fails
  // instead of giving a cut text.
  EXPECT_EQ(PdevGetFeatureValue(&pdev, "OutputColor", 4, buffer), 0) << "no room for the terminator";
  EXPECT_EQ(buffer[0], 'x');
  EXPECT_EQ(PdevGetDeviceValue(&pdev, "*RMColorDevice:", sizeof buffer, buffer), 1);
  EXPECT_STREQ(buffer, "False");
  EXPECT_EQ(PdevGetFeatureKeywordValue(&pdev, "Copies", "*MaxValue:", sizeof buffer, buffer), 1);
  EXPECT_STREQ(buffer, "999");
  // The feature is known but has no such keyword, which fails just like an unknown feature.
  EXPECT_EQ(PdevGetFeatureKeywordValue(&pdev, "Copies", "*MinValue:", sizeof buffer, buffer), 0);

  // Without a device model manager the calls return 0 rather than reaching through the null
  // pointer.
  TestPdev noManager(nullptr);
  EXPECT_EQ(PdevGetFeatureValue(&noManager, "OutputColor", sizeof buffer, buffer), 0);
  EXPECT_EQ(PdevGetDeviceValue(&noManager, "*RMColorDevice:", sizeof buffer, buffer), 0);
  EXPECT_EQ(PdevPaperTypeAllowsDuplex(&noManager, "Plain"), 0);
  // No description to evaluate the macro over: no paper type allows duplex.
  EXPECT_EQ(PdevPaperTypeAllowsDuplex(&pdev, "Plain"), 0);
}

TEST_F(Accessors, PaperTypesThatAllowDuplex) {
  // The macro names the paper types that may be printed on both sides, so Recycled is allowed and
  // Label, which is not in its list, is not.
  auto macros = cstfake::CompileDescriptionText(
      cstfake::MacroText({{"CM_PaperType_CanSelectWhen_Duplex", "LIST(Plain,Recycled)"}}));
  ASSERT_NE(macros, nullptr);
  settings_.SetDeviceDescription(macros.get());
  TestPdev pdev(&settings_);
  EXPECT_EQ(PdevPaperTypeAllowsDuplex(&pdev, "Recycled"), 1);
  EXPECT_EQ(PdevPaperTypeAllowsDuplex(&pdev, "Label"), 0);
  // The settings belong to the fixture and outlive the local description, so their pointer is
  // taken back before the description is destroyed.
  settings_.SetDeviceDescription(nullptr);
}

TEST_F(Accessors, JobTextsAndLengths) {
  settings_.OptionAttribute("PJLInfo", "LUNA", "*MaxLength:", {"20"});
  TestPdev pdev(&settings_);
  int length = -1;
  EXPECT_EQ(PdevGetJobInfoMaxLength(&pdev, "LUNA", &length), 1);
  EXPECT_EQ(length, 20);
  // Set back to -1, so that the next call can show it leaves the output alone when no maximum is
  // described.
  length = -1;
  EXPECT_EQ(PdevGetJobInfoMaxLength(&pdev, "JOBNAME", &length), 0);
  EXPECT_EQ(length, -1);

  JobAttributeTable* table = pdev.GetDocumentInfo()->JobAttributes();
  JobAttributeTableSetText(table, kJobAttrJobType, "SecurePrint");
  // The call is given no buffer size, so it is up to the caller to bring an array that is large
  // enough.
  char type[256] = {};
  EXPECT_EQ(PdevGetJobType(type, pdev.GetDocumentInfo()), 1);
  EXPECT_STREQ(type, "SecurePrint");

  JobAttributeTableSetText(table, kJobAttrComputerName, "PC7");
  JobAttributeTableSetText(table, kJobAttrDocumentName, "Report");
  JobAttributeTableSetText(table, kJobAttrTrustMarkId, "10.0.0.7");
  JobAttributeTableSetText(table, kJobAttrUserName, "ann");
  JobAttributeTableSetText(table, kJobAttrPrinterName, "P7410");
  // Zeroed first, so a text that is not filled in reads as an empty string.
  JobIdentityRecord record{};
  EXPECT_EQ(PdevGetJobIdentity(&pdev, &record), 1);
  EXPECT_EQ(std::u16string(record.computerName), u"PC7");
  EXPECT_EQ(std::u16string(record.documentName), u"Report");
  EXPECT_EQ(std::u16string(record.userName), u"ann");
  EXPECT_EQ(std::u16string(record.printerName), u"P7410");
  EXPECT_EQ(std::u16string(record.trustMarkId), u"") << "only with trust marking on";
  // The mark was in the table all along; this setting alone decides whether it reaches the record.
  settings_.values["TrustMarking"] = "On";
  EXPECT_EQ(PdevGetJobIdentity(&pdev, &record), 1);
  EXPECT_EQ(std::u16string(record.trustMarkId), u"10.0.0.7");
  // The texts live in the document information, so there is no identity to give after the document
  // has ended.
  pdev.EndDocument();
  EXPECT_EQ(PdevGetJobIdentity(&pdev, &record), 0);
}

TEST_F(Accessors, EncodedPasswordFitsItsSeventeenBytes) {
  // Room for 16 encoded characters and the terminator, which the first password fills exactly.
  char buffer[17];
  PdevEncodePassword("123456789012", buffer);  // 16 characters encoded
  EXPECT_STREQ(buffer, EncodeKeyForPrinter("123456789012").c_str());
  // The result would need 21 bytes with its terminator. The buffer becomes an empty string, since
  // a shortened key would be a different key.
  PdevEncodePassword("1234567890123", buffer);  // 20 would not fit: never cut
  EXPECT_STREQ(buffer, "");
}

TEST_F(Accessors, DeviceFontsByFaceName) {
  // Three entries of 96 characters, the face name at 64, and the end entry.
  std::vector<WCHAR> table(96 * 4, 0);
  const std::u16string faces[] = {u"Courier", u"\x660E\x671D", u"Letter Gothic"};
  // Entry i starts at 96 * i and its name 64 characters later, so the third name is at 256. The
  // zeros around the names end them, and the untouched fourth entry is the end of the table.
  for (size_t i = 0; i < 3; ++i) std::copy(faces[i].begin(), faces[i].end(), table.begin() + 96 * i + 64);
  // The result points to the start of the entry, not to the name inside it; for the third face
  // that is offset 192.
  EXPECT_EQ(FindDeviceFontEntry(table.data(), "Courier"), table.data());
  // The wanted name comes as multibyte text and is converted before comparing: these four bytes
  // are the two characters of the second face.
  EXPECT_EQ(FindDeviceFontEntry(table.data(), "\x96\xBE\x92\xA9"), table.data() + 96);  // code page 932
  EXPECT_EQ(FindDeviceFontEntry(table.data(), "Letter Gothic"), table.data() + 192);
  // Upper and lower case count, so this name finds no entry.
  EXPECT_EQ(FindDeviceFontEntry(table.data(), "courier"), nullptr);
  // Bytes that are no valid text in that code page match nothing, and in particular not the empty
  // name of the end entry.
  EXPECT_EQ(FindDeviceFontEntry(table.data(), "\xFF\xFE"), nullptr);
  EXPECT_EQ(FindDeviceFontEntry(nullptr, "Courier"), nullptr);
}

TEST_F(Accessors, RenderDataReaderAndDirectFax) {
  // The block comes from malloc and the test never frees it, since clearing the reader takes care
  // of it.
  RenderDataReader reader{1, 2, 3, 4, static_cast<BYTE*>(std::malloc(16)), 5, nullptr};
  // The read position points into the copy and is no allocation of its own, so there is just one
  // block to release.
  reader.next = reader.copy;
  ClearRenderDataReader(&reader);
  EXPECT_EQ(reader.copy, nullptr);
  EXPECT_EQ(reader.itemCount, 0u);
  ClearRenderDataReader(&reader);  // holds no copy: only zeroes

  std::vector<BYTE> block(kDirectFaxHeaderSize + 2 * kDirectFaxRecordSize, 0);
  // Byte 16 of the header holds the number of records.
  block[16] = 2;
  block[kDirectFaxHeaderSize] = 0xA1;
  block[kDirectFaxHeaderSize + kDirectFaxRecordSize] = 0xB2;
  std::vector<BYTE> record(kDirectFaxRecordSize, 0x55);
  // Records count from 0, so index 1 is the second one and starts one record size behind the
  // header.
  EXPECT_EQ(GetDirectFaxRecord(block.data(), block.size(), 1, record.data()), 1);
  EXPECT_EQ(record[0], 0xB2);
  EXPECT_EQ(GetDirectFaxRecord(block.data(), block.size(), 0, record.data()), 1);
  EXPECT_EQ(record[0], 0xA1);
  // Index 2 equals the count and is refused; the buffer keeps the 0xA1 of the call before.
  EXPECT_EQ(GetDirectFaxRecord(block.data(), block.size(), 2, record.data()), 0);
  EXPECT_EQ(record[0], 0xA1);
  // A count that claims more records than the block holds reads nothing past it.
  block[16] = 9;
  // Index 5 is below the claimed 9 but outside a block with room for two, so the block size has to
  // be checked along with the count.
  EXPECT_EQ(GetDirectFaxRecord(block.data(), block.size(), 5, record.data()), 0);
}

TEST_F(Accessors, StringModuleAndLocks) {
  EXPECT_EQ(GetStringResourceModule(), nullptr);
  // Entering and leaving a lock that was not set up does nothing.
  EnterRendererLock(1);
  LeaveRendererLock(1);
  InitializeRendererLocks();
  // One thread enters the same lock twice, so the lock must allow nesting, or this line would wait
  // for ever. Each entry needs its own leave.
  EnterRendererLock(1);
  EnterRendererLock(1);
  LeaveRendererLock(1);
  LeaveRendererLock(1);
  TestPdev pdev(&settings_);
  EXPECT_FALSE(LoadStringResourceModule(&pdev)) << "no printer, no description: no library";
  // Freeing is allowed after a failed load, when there is no library to release.
  FreeStringResourceModule();
  EXPECT_EQ(GetStringResourceModule(), nullptr);
}

class InstalledAccessors : public kzfwtest::InstalledP7410 {};

TEST_F(InstalledAccessors, StringLibraryNameIsLookedUpOnceAndStored) {
  kzfwtest::InstalledManager made;
  // A fatal failure inside Start only leaves Start itself; the macro ends this test too, before
  // the manager is used.
  ASSERT_NO_FATAL_FAILURE(made.Start(printer(), description(), "P7410.gpd", u"P7410", 1));
  TestPdev pdev(made.manager.get(), printer(), description());
  std::u16string stored;
  // Nothing may be stored yet, or the first call below would not show the lookup.
  ASSERT_FALSE(GetPrinterDataString(printer(), nullptr, u"ResourseStringdll", &stored));
  WCHAR name[260] = {};
  ASSERT_EQ(PdevGetStringResourceDllName(&pdev, name), 1);
  EXPECT_EQ(std::u16string(name), u"kzp7410s.dll");
  // The first call wrote the name it found into the printer data. The key has to be spelled
  // exactly like this to be found again.
  ASSERT_TRUE(GetPrinterDataString(printer(), nullptr, u"ResourseStringdll", &stored));
  EXPECT_EQ(stored, u"kzp7410s.dll");
  // Once stored, the printer data answers.
  ASSERT_TRUE(SetPrinterDataString(printer(), nullptr, u"ResourseStringdll", u"other.dll"));
  // Returning the changed name shows that no second lookup took place, as that would have given
  // the old name again.
  ASSERT_EQ(PdevGetStringResourceDllName(&pdev, name), 1);
  EXPECT_EQ(std::u16string(name), u"other.dll");
  // A manager alone is not enough: without the printer there is nowhere to read the name from.
  TestPdev bare(made.manager.get());
  EXPECT_EQ(PdevGetStringResourceDllName(&bare, name), 0);
}

TEST_F(InstalledAccessors, PreConfiguredOutputColor) {
  EXPECT_EQ(PdevHasPreConfigOutputColor(u"P7410"), 0);
  const std::u16string cfg = FindDependentFile(printer(), u".cfg");
  ASSERT_FALSE(cfg.empty());
  // Appending keeps the existing lines, and binary mode keeps the CR LF as written. The temporary
  // stream closes at the end of the statement, so the text is in the file before the next call
  // reads it.
  std::ofstream(qvplat::ToHostPath(cfg), std::ios::app | std::ios::binary) << "ColorMode.enforced=GRAY\r\n";
  EXPECT_EQ(PdevHasPreConfigOutputColor(u"P7410"), 1);
  EXPECT_EQ(PdevHasPreConfigOutputColor(u"No such printer"), 0);
}

}  // namespace
