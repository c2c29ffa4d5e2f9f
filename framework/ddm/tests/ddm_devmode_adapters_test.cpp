// The fields of the public DEVMODE and the identity and version fields.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "DdmAdapters.h"
#include "ddm_fake_manager.h"
#include "fresh_machine.h"
#include "qvplat/machine.h"
#include "win/winspool.h"

namespace {

using ddmtest::FakeDdm;

// The fixture keeps one DEVMODE in plain memory and a fake manager that is not told about it.
// Tests therefore choose, per call, whether the adapters see dm_ or get a null DEVMODE, since
// publicDevmode stays null until a test sets it.
class DdmDevmodeFields : public testing::Test {
 protected:
  void SetUp() override {
    std::memset(&dm_, 0, sizeof dm_);
    dm_.dmSize = sizeof(DEVMODEW);
    dm_.dmSpecVersion = 0x0401;
    dm_.dmDriverVersion = 0x0602;
    // The 12 characters are copied without a NUL; the memset above supplies the terminator, so it
    // has to come first.
    std::char_traits<char16_t>::copy(dm_.dmDeviceName, u"Office P7410", 12);
    m_.values["PDLKind"] = "PCL";
    m_.globals["*ModelID:"] = "0x7B1";
    m_.Build();
  }
  // A null DEVMODE is passed with size 0, and value starts at 0, so a call expected to fail
  // returns 0. The HRESULT is checked here, which lets callers compare just the number.
  int32_t Get(WORD id, DEVMODEW* dm, HRESULT expected = S_OK) {
    int32_t value = 0;
    EXPECT_EQ(m_.GetDdmValue(dm, dm ? sizeof(DEVMODEW) : 0, id, &value), expected) << std::hex << id;
    return value;
  }
  HRESULT Set(WORD id, DEVMODEW* dm, int32_t value) {
    return m_.SetDdmValue(dm, dm ? sizeof(DEVMODEW) : 0, id, value);
  }
  // length goes in as the room in buffer, in bytes. A failed read becomes a marker text, so it
  // cannot be mistaken for an empty name.
  std::string Text(WORD id, DEVMODEW* dm) {
    char buffer[64] = {};
    unsigned length = sizeof buffer;
    const HRESULT hr = m_.GetDdmStringA(dm, dm ? sizeof(DEVMODEW) : 0, id, buffer, &length);
    return hr == S_OK ? buffer : "<failed>";
  }
  DEVMODEW dm_;
  FakeDdm m_;
};

TEST_F(DdmDevmodeFields, QualityAndResolutionAreSignExtendedAndWrittenByHalves) {
  dm_.dmPrintQuality = -3;
  dm_.dmYResolution = 0;
  // Field 0x000E joins both numbers, quality in the high half and Y resolution in the low half: -3
  // * 65536 + 0 = -196608. Field 0x0014 gives the quality alone, and its 16-bit -3 must stay -3
  // rather than become 65533.
  EXPECT_EQ(Get(0x000E, &dm_), -196608);
  EXPECT_EQ(Get(0x0014, &dm_), -3);
  dm_.dmYResolution = 600;
  EXPECT_EQ(Set(0x000E, &dm_, 500 * 65536 + 600), S_OK);
  EXPECT_EQ(dm_.dmPrintQuality, 500);
  EXPECT_EQ(dm_.dmYResolution, 600);
  // The member is 16 bits wide, so only the low half of the value is kept: 0x12345 becomes 0x2345.
  EXPECT_EQ(Set(0x0015, &dm_, 0x12345), S_OK);
  EXPECT_EQ(dm_.dmYResolution, 0x2345);
  dm_.dmPaperLength = 2970;
  EXPECT_EQ(Get(0x0009, &dm_), 2970);
  EXPECT_EQ(Set(0x000A, &dm_, 2100), S_OK);
  EXPECT_EQ(dm_.dmPaperWidth, 2100);
  EXPECT_EQ(Set(0x0006, &dm_, 0x0F0F), S_OK);
  EXPECT_EQ(dm_.dmFields, 0x0F0Fu);
  EXPECT_EQ(Get(0x0002, &dm_), 0x0401);
  EXPECT_EQ(Get(0x0003, &dm_), 0x0602);
}

TEST_F(DdmDevmodeFields, WithoutAnyDevmodeOrWithOneTooShortNothingIsTouched) {
  Get(0x0006, nullptr, E_FAIL);
  EXPECT_EQ(Set(0x0014, nullptr, 1), E_FAIL);
  EXPECT_EQ(Text(0x0001, nullptr), "<failed>");
  // The manager's own public DEVMODE serves when the call gives none.
  m_.publicDevmode = &dm_;
  EXPECT_EQ(Text(0x0001, nullptr), "Office P7410");
  // A DEVMODE whose public part ends before the field is not read past.
  DEVMODEW shortOne = dm_;
  // The form name starts at byte 102 of a DEVMODEW, beyond these 80 bytes. The size passed with
  // the call is still the full one, so dmSize has to be checked as well.
  shortOne.dmSize = 80;
  EXPECT_EQ(Text(0x0013, &shortOne), "<failed>");
  EXPECT_EQ(m_.GetDdmValue(&dm_, 60, 0x0006, nullptr), E_FAIL);
}

TEST_F(DdmDevmodeFields, FormNamesFitTheFieldOrAreRefused) {
  EXPECT_EQ(m_.SetDdmStringA(&dm_, sizeof dm_, 0x0013, "A4 Plain", 9), S_OK);
  EXPECT_EQ(Text(0x0013, &dm_), "A4 Plain");
  // 32 characters leave no room for the NUL: refused, the old name stays.
  const std::string name32(32, 'x');
  // Both calls carry 32 characters; only the second also reserves the NUL. It is the length of the
  // text that is refused, since a reservation of 32 is accepted below for 31 characters.
  EXPECT_EQ(m_.SetDdmStringA(&dm_, sizeof dm_, 0x0013, name32.c_str(), 32), E_FAIL);
  EXPECT_EQ(m_.SetDdmStringA(&dm_, sizeof dm_, 0x0013, name32.c_str(), 33), E_FAIL);
  EXPECT_EQ(Text(0x0013, &dm_), "A4 Plain");
  const std::string name31(31, 'y');
  EXPECT_EQ(m_.SetDdmStringA(&dm_, sizeof dm_, 0x0013, name31.c_str(), 32), S_OK);
  EXPECT_EQ(Text(0x0013, &dm_), name31);
  // A device name without its NUL is read within its field.
  std::fill(std::begin(dm_.dmDeviceName), std::end(dm_.dmDeviceName), u'd');
  char buffer[40] = {};
  unsigned length = sizeof buffer;
  // dmSpecVersion follows the name directly and is not zero, so a read running past the field
  // would return extra characters.
  ASSERT_EQ(m_.GetDdmStringA(&dm_, sizeof dm_, 0x0001, buffer, &length), S_OK);
  EXPECT_EQ(std::string(buffer), std::string(32, 'd'));
}

TEST_F(DdmDevmodeFields, VersionAndIdentityFieldsAreReadOnly) {
  // The packed number is 6 * 4096 + 7 * 64 + 2 = 25026, or 0x61C2. The four version fields below
  // answer the same number, not the 0x0602 held in dmDriverVersion.
  EXPECT_EQ(Kzpf::PackDriverVersion("6.7.2.2"), 0x61C2);
  EXPECT_EQ(Kzpf::PackDriverVersion("6.7.2"), 0x61C0);  // a last part without "." is 0
  for (WORD id : {0x0102, 0x0101, 0x200C, 0x0701}) EXPECT_EQ(Get(id, &dm_), 25026) << std::hex << id;
  // Hexadecimal and decimal texts are both accepted: 7 * 256 + 11 * 16 + 1 = 1969.
  EXPECT_EQ(Get(0x1411, nullptr), 1969);  // "0x7B1"
  m_.globals["*ModelID:"] = "1969";
  EXPECT_EQ(Get(0x1411, nullptr), 1969);
  const DEVMODEW before = dm_;
  // A write to these fields reports success but is dropped, so the HRESULT alone proves nothing.
  // The comparison of the whole structure with its earlier copy shows that no byte of dm_ changed.
  for (WORD id : {0x0002, 0x0003, 0x0101, 0x0102, 0x0701, 0x1411, 0x200C}) {
    EXPECT_EQ(Set(id, &dm_, 77), S_OK) << std::hex << id;
  }
  EXPECT_EQ(m_.SetDdmStringA(&dm_, sizeof dm_, 0x0001, "other", 6), S_OK);
  EXPECT_EQ(std::memcmp(&before, &dm_, sizeof dm_), 0);
  EXPECT_EQ(Get(0x1406, nullptr), 516);
  EXPECT_EQ(Get(0x1421, nullptr), 0);  // PCL
  // The setting changes after Build and the answer follows it, so the field has to look up PDLKind
  // when it is read, not when the adapters are built.
  m_.values["PDLKind"] = "KOVA";
  EXPECT_EQ(Get(0x1421, nullptr), 1);
}

class DdmModelName : public qvtest::FreshMachine {};

// The name is reached through a real printer handle, so each round installs a driver, adds a queue
// that uses it and gives that queue's handle to a new manager.
TEST_F(DdmModelName, TheDriversNameUpTo32Characters) {
  // A driver and a queue of it, for each length of name.
  for (size_t length : {size_t{32}, size_t{33}}) {
    SCOPED_TRACE(length);
    std::u16string driver(length, u'D');
    std::u16string file = u"ui.dll";
    std::u16string env = u"Windows x64";
    WCHAR folder[MAX_PATH] = {};
    DWORD needed = 0;
    ASSERT_TRUE(GetPrinterDriverDirectoryW(nullptr, nullptr, 1, reinterpret_cast<LPBYTE>(folder), sizeof folder,
                                           &needed));
    // The spooler expects a driver's files in its driver directory before the driver is added, so
    // a dummy file is put there first. It serves as driver, data and configuration file alike.
    std::ofstream(qvplat::ToHostPath(std::u16string(folder) + u"\\ui.dll")) << "x";
    DRIVER_INFO_3W info{};
    info.cVersion = 3;
    info.pName = driver.data();
    info.pEnvironment = env.data();
    info.pDriverPath = file.data();
    info.pDataFile = file.data();
    info.pConfigFile = file.data();
    ASSERT_TRUE(AddPrinterDriverExW(nullptr, 3, reinterpret_cast<LPBYTE>(&info), APD_COPY_NEW_FILES))
        << GetLastError();
    // The last digit of the length keeps the queues apart, Queue2 for 32 and Queue3 for 33,
    // because the first one is not deleted before the second is added.
    std::u16string name = u"Queue" + std::u16string(1, static_cast<char16_t>(u'0' + length % 10));
    std::u16string port = u"LPT1:", processor = u"winprint";
    PRINTER_INFO_2W queue{};
    queue.pPrinterName = name.data();
    queue.pPortName = port.data();
    queue.pDriverName = driver.data();
    queue.pPrintProcessor = processor.data();
    HANDLE printer = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&queue));
    ASSERT_NE(printer, nullptr) << GetLastError();
    FakeDdm m;
    m.values["PDLKind"] = "PCL";
    m.SetPrinterHandle(printer);
    m.Build();
    const WCHAR* text = nullptr;
    const HRESULT hr = m.GetDdmStringRef(nullptr, 0, 0x0103, &text);
    // A name of 33 characters is refused as a whole, not cut to 32.
    if (length == 32) {
      ASSERT_EQ(hr, S_OK);
      EXPECT_EQ(std::u16string(text), driver);
    } else {
      EXPECT_EQ(hr, E_FAIL);
    }
    ClosePrinter(printer);
  }
}

}  // namespace
