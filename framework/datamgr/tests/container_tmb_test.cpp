// TMB data in the printer data, the per-user store and the document-property
// file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <windows.h>

#include "KzFile.h"
#include "KzText.h"
#include "PrinterData.h"
#include "TmbInfo.h"
#include "DxdSingleton.h"
#include "UserRegistry.h"
#include "container_fake_manager.h"
#include "driver_test_util.h"
#include "qvplat/machine.h"

namespace {

using Kzpf::CTmbInfo;
using Bytes = std::vector<BYTE>;

class TmbTest : public desctest::DriverTest {
 protected:
  void SetUp() override {
    desctest::DriverTest::SetUp();
    // A description holds at least one feature: one without any is a file
    // cut short, which every load refuses.
    printer_ = Install(u"Tmb Model", {{u"m.dxd", "*RegSubKey: \"Quorvel\\Tmb Test\"\n"
                                                  "*Feature: Unused\n{\n  *DefaultOption: Off\n  *Option: Off\n}\n"}});
    ASSERT_NE(printer_, nullptr);
    temp_ = qvplat::TempDir() + u"\\";
  }

  // A document-property file in the temporary folder with these lines.
  std::u16string DocPropFile(const std::string& lines, const std::u16string& name = u"docprop.ini") {
    const std::u16string path = temp_ + name;
    WriteFile(path, "[UserInfo]\r\nx=1\r\n" + lines);
    return path;
  }

  void UseDocPropFile(const std::u16string& path) { manager_.values["DocPropFileName"] = Kzpf::WideToUtf8(path); }

  static std::u16string Hex(const std::u16string& text) { return Kzpf::WideToHex(text); }

  Bytes Read(int kind, bool expected = true) {
    CTmbInfo info(&manager_);
    EXPECT_EQ(info.Read(printer_, kind), expected) << kind;
    EXPECT_EQ(info.GetSize(), info.GetData().size());
    return info.GetData();
  }

  bool Write(int kind, const Bytes& data) {
    CTmbInfo info(&manager_);
    info.SetData(data);
    return info.Write(printer_, kind);
  }

  HANDLE printer_ = nullptr;
  std::u16string temp_;
  containertest::ProgrammedManager manager_;
};

TEST_F(TmbTest, PrinterDataAndUserStoreRoundTrip) {
  ASSERT_TRUE(Write(CTmbInfo::kStorePrinterData, {1, 2, 3}));
  DWORD size = 0;
  ASSERT_TRUE(Kzpf::GetPrinterDataDword(printer_, u"TMBInfo", u"TMBInfoSize", &size));
  EXPECT_EQ(size, 3u);
  Bytes stored;
  ASSERT_TRUE(Kzpf::GetPrinterDataBinary(printer_, u"TMBInfo", u"TMBInfo", &stored));
  EXPECT_EQ(stored, (Bytes{1, 2, 3}));
  EXPECT_EQ(Read(CTmbInfo::kStorePrinterData), (Bytes{1, 2, 3}));

  // The per-user store falls back to the printer data until it has its own.
  EXPECT_EQ(Read(CTmbInfo::kStoreUser), (Bytes{1, 2, 3}));
  ASSERT_TRUE(Write(CTmbInfo::kStoreUser, {9, 8}));
  ASSERT_TRUE(Kzpf::ReadUserPrinterDword(printer_, Kzpf::GetDriverRegKeyPath(printer_), u"TMBInfo", u"TMBInfoSize", &size));
  EXPECT_EQ(size, 2u);
  EXPECT_EQ(Read(CTmbInfo::kStoreUser), (Bytes{9, 8}));
  EXPECT_EQ(Read(CTmbInfo::kStorePrinterData), (Bytes{1, 2, 3}));
}

TEST_F(TmbTest, OnlyDataThatWereSetAreWritten) {
  CTmbInfo info(&manager_);
  EXPECT_TRUE(info.Write(printer_, CTmbInfo::kStorePrinterData));
  EXPECT_TRUE(Read(CTmbInfo::kStorePrinterData, false).empty());
  // A read does not make the data written.
  ASSERT_TRUE(Write(CTmbInfo::kStorePrinterData, {5}));
  CTmbInfo reader(&manager_);
  ASSERT_TRUE(reader.Read(printer_, CTmbInfo::kStorePrinterData));
  EXPECT_FALSE(reader.IsDataSet());
  EXPECT_TRUE(reader.Write(printer_, CTmbInfo::kStoreUser));
  DWORD size = 0;
  EXPECT_FALSE(Kzpf::ReadUserPrinterDword(printer_, Kzpf::GetDriverRegKeyPath(printer_), u"TMBInfo", u"TMBInfoSize", &size));
}

TEST_F(TmbTest, OtherKindsReadAndWriteNothing) {
  const std::u16string file = DocPropFile("");
  UseDocPropFile(file);
  const std::string before = ReadFile(file);
  for (int kind : {0, 4, 5, 9, -1}) {
    EXPECT_TRUE(Write(kind, {1})) << kind;
  }
  EXPECT_TRUE(Read(CTmbInfo::kStorePrinterData, false).empty());
  EXPECT_TRUE(Read(CTmbInfo::kStoreUser, false).empty());
  EXPECT_EQ(ReadFile(file), before);
  EXPECT_TRUE(Read(7).empty());
}

TEST_F(TmbTest, TheDocumentPropertyFileRoundTrips) {
  const std::u16string path = DocPropFile("");
  UseDocPropFile(path);
  ASSERT_TRUE(Write(CTmbInfo::kStoreDocProp, {0xAB, 0x00, 0x10}));
  WCHAR text[64] = {};
  GetPrivateProfileStringW(u"TMBInfo", Hex(u"TMBInfoSize").c_str(), u"", text, 64, path.c_str());
  EXPECT_EQ(std::u16string(text), Hex(u"3"));
  GetPrivateProfileStringW(u"TMBInfo", Hex(u"TMBInfo").c_str(), u"", text, 64, path.c_str());
  EXPECT_EQ(std::u16string(text), u"AB0010BB");
  EXPECT_EQ(Read(CTmbInfo::kStoreDocProp), (Bytes{0xAB, 0x00, 0x10}));
  EXPECT_EQ(Read(CTmbInfo::kStoreDocPropReadOnly), (Bytes{0xAB, 0x00, 0x10}));
}

TEST_F(TmbTest, TheFileFallsBackToTheOtherStores) {
  ASSERT_TRUE(Write(CTmbInfo::kStorePrinterData, {1}));
  // No file name: the per-user store, and without it the printer data.
  EXPECT_EQ(Read(CTmbInfo::kStoreDocProp), (Bytes{1}));
  EXPECT_FALSE(Write(CTmbInfo::kStoreDocProp, {2}));
  ASSERT_TRUE(Write(CTmbInfo::kStoreUser, {2}));
  EXPECT_EQ(Read(CTmbInfo::kStoreDocProp), (Bytes{2}));
  // A file without the size entry.
  UseDocPropFile(DocPropFile(""));
  EXPECT_EQ(Read(CTmbInfo::kStoreDocProp), (Bytes{2}));
  // An empty file.
  UseDocPropFile(temp_ + u"empty.ini");
  WriteFile(temp_ + u"empty.ini", "");
  EXPECT_EQ(Read(CTmbInfo::kStoreDocProp), (Bytes{2}));
}

TEST_F(TmbTest, ADamagedFileEntryIsRefused) {
  ASSERT_TRUE(Write(CTmbInfo::kStoreUser, {7, 7}));
  const std::string sizeKey = Kzpf::WideToUtf8(Hex(u"TMBInfoSize"));
  const std::string dataKey = Kzpf::WideToUtf8(Hex(u"TMBInfo"));
  const std::string cases[] = {
      // A size far beyond what the file can hold.
      "[TMBInfo]\r\n" + sizeKey + "=" + Kzpf::WideToUtf8(Hex(u"4000000000")) + "\r\n" + dataKey + "=0000\r\n",
      // A size that is no number.
      "[TMBInfo]\r\n" + sizeKey + "=" + Kzpf::WideToUtf8(Hex(u"3x")) + "\r\n" + dataKey + "=01020306\r\n",
      // A size that is not hex-encoded text.
      "[TMBInfo]\r\n" + sizeKey + "=zz\r\n" + dataKey + "=01020306\r\n",
      // Bytes that do not match the size.
      "[TMBInfo]\r\n" + sizeKey + "=" + Kzpf::WideToUtf8(Hex(u"3")) + "\r\n" + dataKey + "=0102\r\n",
      // A wrong checksum.
      "[TMBInfo]\r\n" + sizeKey + "=" + Kzpf::WideToUtf8(Hex(u"3")) + "\r\n" + dataKey + "=01020307\r\n",
  };
  for (const std::string& lines : cases) {
    UseDocPropFile(DocPropFile(lines));
    EXPECT_EQ(Read(CTmbInfo::kStoreDocProp), (Bytes{7, 7})) << lines;
  }
}

TEST_F(TmbTest, AStoredSizeThatDisagreesWithTheBytesIsRefused) {
  ASSERT_TRUE(Kzpf::SetPrinterDataDword(printer_, u"TMBInfo", u"TMBInfoSize", 10));
  const BYTE three[] = {1, 2, 3};
  ASSERT_TRUE(Kzpf::SetPrinterDataBinary(printer_, u"TMBInfo", u"TMBInfo", three, 3));
  EXPECT_TRUE(Read(CTmbInfo::kStorePrinterData, false).empty());

  // A damaged per-user pair gives way to the printer data.
  ASSERT_TRUE(Kzpf::SetPrinterDataDword(printer_, u"TMBInfo", u"TMBInfoSize", 3));
  ASSERT_TRUE(Kzpf::WriteUserPrinterDword(printer_, Kzpf::GetDriverRegKeyPath(printer_), u"TMBInfo", u"TMBInfoSize", 1));
  ASSERT_TRUE(Kzpf::WriteUserPrinterBinary(printer_, Kzpf::GetDriverRegKeyPath(printer_), u"TMBInfo", u"TMBInfo", Bytes{4, 4}));
  EXPECT_EQ(Read(CTmbInfo::kStoreUser), (Bytes{1, 2, 3}));
}

TEST_F(TmbTest, TheWrittenSizeIsTheDataLength) {
  CTmbInfo info(&manager_);
  info.SetData({1, 2, 3, 4});
  info.GetData().resize(1);  // callers may change the data in place
  ASSERT_TRUE(info.Write(printer_, CTmbInfo::kStorePrinterData));
  EXPECT_EQ(Read(CTmbInfo::kStorePrinterData), (Bytes{1}));
}

TEST_F(TmbTest, TheFileNameCannotLeaveTheTemporaryFolder) {
  ASSERT_TRUE(Write(CTmbInfo::kStoreUser, {2}));
  const std::u16string outside = qvplat::TempDir() + u"\\..\\outside.ini";
  const std::string planted = "[TMBInfo]\r\n" + Kzpf::WideToUtf8(Hex(u"TMBInfoSize")) + "=" +
                              Kzpf::WideToUtf8(Hex(u"1")) + "\r\n" + Kzpf::WideToUtf8(Hex(u"TMBInfo")) +
                              "=0909\r\n";
  WriteFile(outside, planted);
  const std::u16string names[] = {
      outside,
      qvplat::TempDir() + u"/../outside.ini",
      u"outside.ini",                       // a bare name: the Windows folder
      u"C:\\Windows\\win.ini",
      qvplat::TempDir() + u"\\sub\\x.ini",  // below the folder, not in it
      qvplat::TempDir() + u"\\docprop.ini:stream",
      u"\\\\server\\share\\docprop.ini",
  };
  for (const std::u16string& name : names) {
    UseDocPropFile(name);
    EXPECT_FALSE(Write(CTmbInfo::kStoreDocProp, {1})) << qvplat::ToUtf8(name);
    EXPECT_EQ(Read(CTmbInfo::kStoreDocProp), (Bytes{2})) << qvplat::ToUtf8(name);
  }
  EXPECT_EQ(ReadFile(outside), planted);
  EXPECT_EQ(GetFileAttributesW(u"C:\\Windows\\outside.ini"), INVALID_FILE_ATTRIBUTES);
  // The temporary files the UI makes are used, by any spelling of the folder.
  CreateDirectoryW((qvplat::TempDir() + u"\\sub").c_str(), nullptr);
  UseDocPropFile(qvplat::TempDir() + u"\\sub\\..\\DXD1.tmp");
  EXPECT_TRUE(Write(CTmbInfo::kStoreDocProp, {3}));
  EXPECT_EQ(Read(CTmbInfo::kStoreDocProp), (Bytes{3}));
}

}  // namespace
