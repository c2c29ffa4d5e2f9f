// The spooler's ANSI forms on a double-byte code page (932), where an ANSI
// answer is not the wide one halved: every record an A call gives holds
// what the W call gives, converted; what an A call is given reaches the W
// side converted; a DEVMODEA and a DEVMODEW match field for field.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "buffer_calls.h"
#include "fresh_machine.h"
#include "qvplat/machine.h"
#include "qvplat/text.h"
#include "win/devicecaps.h"
#include "win/devmode.h"
#include "win/icm.h"
#include "win/modules.h"
#include "win/registry.h"
#include "win/winspool.h"

namespace {

using qvtest::Fetch;

const std::string kNihon = "\x93\xfa\x96\x7b";  // the two characters U+65E5 U+672C in code page 932
const std::u16string kNihonW = u"\u65E5\u672C";

std::string A(const char* s) { return s ? std::string(s) : std::string("(null)"); }
std::string W(const WCHAR* s) { return s ? qvplat::ToAnsi(s) : std::string("(null)"); }

std::vector<std::string> MultiA(const char* p) {
  std::vector<std::string> out;
  for (; p && *p; p += std::strlen(p) + 1) out.emplace_back(p);
  return out;
}
std::vector<std::string> MultiW(const WCHAR* p) {
  std::vector<std::string> out;
  for (; p && *p; p += std::char_traits<char16_t>::length(p) + 1) out.push_back(qvplat::ToAnsi(p));
  return out;
}

// An Enum call through the size protocol, with its count.
template <class Call>
std::vector<BYTE> FetchAll(const Call& call, DWORD* count) {
  return Fetch([&](LPBYTE b, DWORD n, LPDWORD needed) { return call(b, n, needed, count); });
}

class SpoolAnsiTest : public qvtest::FreshMachine {
 protected:
  void SetUp() override {
    FreshMachine::SetUp();
    qvplat::SetMachineSetting("acp", "932");
    auto dir = Fetch([](LPBYTE b, DWORD n, LPDWORD needed) {
      return GetPrinterDriverDirectoryW(nullptr, nullptr, 1, b, n, needed);
    });
    const std::u16string folder = reinterpret_cast<const WCHAR*>(dir.data());
    for (const std::u16string& file : {std::u16string(u"render.dll"), std::u16string(u"ui.dll"),
                                       std::u16string(u"main.dxd"), kNihonW + u".dxi"})
      std::ofstream(qvplat::ToHostPath(folder + u"\\" + file), std::ios::binary) << "driver file";
    driver_ = kNihon + " Driver";
    std::string env = "Windows x64", render = "render.dll", ui = "ui.dll", data = "main.dxd";
    std::string deps = std::string("main.dxd\0", 9) + kNihon + std::string(".dxi\0\0", 6);
    DRIVER_INFO_3A info{};
    info.cVersion = 3;
    info.pName = driver_.data();
    info.pEnvironment = env.data();
    info.pDriverPath = render.data();
    info.pDataFile = data.data();
    info.pConfigFile = ui.data();
    info.pDependentFiles = deps.data();
    ASSERT_TRUE(AddPrinterDriverA(nullptr, 3, reinterpret_cast<LPBYTE>(&info))) << GetLastError();

    printerName_ = kNihon + " Office";
    std::string port = "LPT1:", processor = "winprint", comment = "On the " + kNihon + " floor";
    PRINTER_INFO_2A pi{};
    pi.pPrinterName = printerName_.data();
    pi.pPortName = port.data();
    pi.pDriverName = driver_.data();
    pi.pPrintProcessor = processor.data();
    pi.pComment = comment.data();
    printer_ = AddPrinterA(nullptr, 2, reinterpret_cast<LPBYTE>(&pi));
    ASSERT_NE(printer_, nullptr) << GetLastError();
  }
  void TearDown() override {
    if (printer_) ClosePrinter(printer_);
    FreshMachine::TearDown();
  }

  std::string driver_, printerName_;
  HANDLE printer_ = nullptr;
};

TEST_F(SpoolAnsiTest, PrinterRecordsOfEveryLevelHoldTheWideOnesConverted) {
  const DWORD levels[] = {1, 2, 4, 5};
  for (DWORD level : levels) {
    SCOPED_TRACE("level " + std::to_string(level));
    DWORD countA = 0, countW = 0;
    auto a = FetchAll([&](LPBYTE b, DWORD n, LPDWORD needed, LPDWORD c) {
      return EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, level, b, n, needed, c);
    }, &countA);
    auto w = FetchAll([&](LPBYTE b, DWORD n, LPDWORD needed, LPDWORD c) {
      return EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, level, b, n, needed, c);
    }, &countW);
    ASSERT_EQ(countA, 1u);
    ASSERT_EQ(countW, 1u);
    EXPECT_LT(a.size(), w.size());  // two bytes a character in neither name
    auto one = Fetch([&](LPBYTE b, DWORD n, LPDWORD needed) { return GetPrinterA(printer_, level, b, n, needed); });
    EXPECT_EQ(one.size(), a.size());
    switch (level) {
      case 1: {
        auto* ra = reinterpret_cast<PRINTER_INFO_1A*>(a.data());
        auto* rw = reinterpret_cast<PRINTER_INFO_1W*>(w.data());
        EXPECT_EQ(A(ra->pName), printerName_);
        EXPECT_EQ(A(ra->pDescription), W(rw->pDescription));
        EXPECT_EQ(A(ra->pComment), "On the " + kNihon + " floor");
        EXPECT_EQ(ra->Flags, rw->Flags);
        break;
      }
      case 2: {
        auto* ra = reinterpret_cast<PRINTER_INFO_2A*>(one.data());
        auto* rw = reinterpret_cast<PRINTER_INFO_2W*>(w.data());
        EXPECT_EQ(A(ra->pPrinterName), printerName_);
        EXPECT_EQ(A(ra->pDriverName), driver_);
        for (auto [got, want] : {std::pair{ra->pServerName, rw->pServerName}, {ra->pShareName, rw->pShareName},
                                 {ra->pPortName, rw->pPortName}, {ra->pLocation, rw->pLocation},
                                 {ra->pSepFile, rw->pSepFile}, {ra->pPrintProcessor, rw->pPrintProcessor},
                                 {ra->pDatatype, rw->pDatatype}, {ra->pParameters, rw->pParameters}})
          EXPECT_EQ(A(got), W(want));
        EXPECT_EQ(ra->pDevMode == nullptr, rw->pDevMode == nullptr);
        EXPECT_EQ(std::memcmp(&ra->Attributes, &rw->Attributes, sizeof(DWORD) * 8), 0);
        break;
      }
      case 4: {
        auto* ra = reinterpret_cast<PRINTER_INFO_4A*>(a.data());
        EXPECT_EQ(A(ra->pPrinterName), printerName_);
        EXPECT_EQ(ra->pServerName, nullptr);
        EXPECT_EQ(ra->Attributes, reinterpret_cast<PRINTER_INFO_4W*>(w.data())->Attributes);
        break;
      }
      case 5: {
        auto* ra = reinterpret_cast<PRINTER_INFO_5A*>(a.data());
        auto* rw = reinterpret_cast<PRINTER_INFO_5W*>(w.data());
        EXPECT_EQ(A(ra->pPrinterName), printerName_);
        EXPECT_EQ(A(ra->pPortName), "LPT1:");
        EXPECT_EQ(ra->TransmissionRetryTimeout, rw->TransmissionRetryTimeout);
        break;
      }
    }
  }

  // The printer by its ANSI name; a change through the A form is seen wide.
  HANDLE again = nullptr;
  PRINTER_DEFAULTSA admin{nullptr, nullptr, PRINTER_ALL_ACCESS};
  ASSERT_TRUE(OpenPrinterA(printerName_.data(), &again, &admin)) << GetLastError();
  auto record = Fetch([&](LPBYTE b, DWORD n, LPDWORD needed) { return GetPrinterA(again, 2, b, n, needed); });
  std::string comment = kNihon;
  reinterpret_cast<PRINTER_INFO_2A*>(record.data())->pComment = comment.data();
  ASSERT_TRUE(SetPrinterA(again, 2, record.data(), 0)) << GetLastError();
  auto wide = Fetch([&](LPBYTE b, DWORD n, LPDWORD needed) { return GetPrinterW(again, 2, b, n, needed); });
  EXPECT_EQ(std::u16string(reinterpret_cast<PRINTER_INFO_2W*>(wide.data())->pComment), kNihonW);
  EXPECT_EQ(std::u16string(reinterpret_cast<PRINTER_INFO_2W*>(wide.data())->pPrinterName), kNihonW + u" Office");
  ClosePrinter(again);

  // The W form's rules stand: an unknown printer, an unknown level.
  std::string unknown = "Nowhere";
  EXPECT_FALSE(OpenPrinterA(unknown.data(), &again, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PRINTER_NAME));
  DWORD needed = 0;
  EXPECT_FALSE(GetPrinterA(printer_, 7, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_LEVEL));
  DWORD count = 5;
  EXPECT_FALSE(EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &needed, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_FALSE(EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 16, &needed, &count));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_USER_BUFFER));
  EXPECT_EQ(count, 0u);
}

TEST_F(SpoolAnsiTest, DriverPortAndMonitorRecordsHoldTheWideOnesConverted) {
  DWORD count = 0;
  auto drivers = FetchAll([&](LPBYTE b, DWORD n, LPDWORD needed, LPDWORD c) {
    return EnumPrinterDriversA(nullptr, nullptr, 3, b, n, needed, c);
  }, &count);
  ASSERT_EQ(count, 1u);
  auto wide = Fetch([&](LPBYTE b, DWORD n, LPDWORD needed) {
    return GetPrinterDriverW(printer_, nullptr, 3, b, n, needed);
  });
  auto* da = reinterpret_cast<DRIVER_INFO_3A*>(drivers.data());
  auto* dw = reinterpret_cast<DRIVER_INFO_3W*>(wide.data());
  EXPECT_EQ(A(da->pName), driver_);
  EXPECT_EQ(da->cVersion, dw->cVersion);
  for (auto [got, want] : {std::pair{da->pEnvironment, dw->pEnvironment}, {da->pDriverPath, dw->pDriverPath},
                           {da->pDataFile, dw->pDataFile}, {da->pConfigFile, dw->pConfigFile},
                           {da->pHelpFile, dw->pHelpFile}, {da->pMonitorName, dw->pMonitorName},
                           {da->pDefaultDataType, dw->pDefaultDataType}})
    EXPECT_EQ(A(got), W(want));
  const auto deps = MultiA(da->pDependentFiles);
  EXPECT_EQ(deps, MultiW(dw->pDependentFiles));
  ASSERT_EQ(deps.size(), 2u);
  EXPECT_NE(deps[1].find(kNihon + ".dxi"), std::string::npos);
  auto one = Fetch([&](LPBYTE b, DWORD n, LPDWORD needed) {
    return GetPrinterDriverA(printer_, nullptr, 1, b, n, needed);
  });
  EXPECT_EQ(A(reinterpret_cast<DRIVER_INFO_1A*>(one.data())->pName), driver_);

  // The driver folder is a bare ANSI string.
  auto folderA = Fetch([](LPBYTE b, DWORD n, LPDWORD needed) {
    return GetPrinterDriverDirectoryA(nullptr, nullptr, 1, b, n, needed);
  });
  auto folderW = Fetch([](LPBYTE b, DWORD n, LPDWORD needed) {
    return GetPrinterDriverDirectoryW(nullptr, nullptr, 1, b, n, needed);
  });
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(folderA.data())), W(reinterpret_cast<WCHAR*>(folderW.data())));
  EXPECT_EQ(folderA.size(), std::strlen(reinterpret_cast<const char*>(folderA.data())) + 1);
  std::string unknownEnv = "Windows 4.0 Alpha";
  DWORD needed = 0;
  EXPECT_FALSE(GetPrinterDriverDirectoryA(nullptr, unknownEnv.data(), 1, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_ENVIRONMENT));

  // Ports, both levels.
  for (DWORD level : {1u, 2u}) {
    DWORD countA = 0, countW = 0;
    auto a = FetchAll([&](LPBYTE b, DWORD n, LPDWORD nd, LPDWORD c) { return EnumPortsA(nullptr, level, b, n, nd, c); },
                      &countA);
    auto w = FetchAll([&](LPBYTE b, DWORD n, LPDWORD nd, LPDWORD c) { return EnumPortsW(nullptr, level, b, n, nd, c); },
                      &countW);
    ASSERT_EQ(countA, countW);
    ASSERT_GT(countA, 0u);
    for (DWORD i = 0; i < countA; ++i) {
      if (level == 1) {
        EXPECT_EQ(A(reinterpret_cast<PORT_INFO_1A*>(a.data())[i].pName),
                  W(reinterpret_cast<PORT_INFO_1W*>(w.data())[i].pName));
      } else {
        auto& pa = reinterpret_cast<PORT_INFO_2A*>(a.data())[i];
        auto& pw = reinterpret_cast<PORT_INFO_2W*>(w.data())[i];
        EXPECT_EQ(A(pa.pPortName), W(pw.pPortName));
        EXPECT_EQ(A(pa.pMonitorName), W(pw.pMonitorName));
        EXPECT_EQ(A(pa.pDescription), W(pw.pDescription));
        EXPECT_EQ(pa.fPortType, pw.fPortType);
      }
    }
  }

  // A monitor added, listed and removed through the A forms; taken twice is refused.
  std::string monitor = "QV TCP/IP DPU Port", module = "testmon.dll";
  MONITOR_INFO_2A mi{monitor.data(), nullptr, module.data()};
  ASSERT_TRUE(AddMonitorA(nullptr, 2, reinterpret_cast<LPBYTE>(&mi))) << GetLastError();
  EXPECT_FALSE(AddMonitorA(nullptr, 2, reinterpret_cast<LPBYTE>(&mi)));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PRINT_MONITOR_ALREADY_INSTALLED));
  auto monitors = FetchAll([&](LPBYTE b, DWORD n, LPDWORD nd, LPDWORD c) {
    return EnumMonitorsA(nullptr, 2, b, n, nd, c);
  }, &count);
  bool listed = false;
  for (DWORD i = 0; i < count; ++i) {
    auto& m = reinterpret_cast<MONITOR_INFO_2A*>(monitors.data())[i];
    if (A(m.pName) == monitor) listed = A(m.pDLLName) == module;
  }
  EXPECT_TRUE(listed);
  EXPECT_TRUE(DeleteMonitorA(nullptr, nullptr, monitor.data()));
  EXPECT_FALSE(DeleteMonitorA(nullptr, nullptr, monitor.data()));

  // The driver goes once no printer uses it.
  EXPECT_FALSE(DeletePrinterDriverA(nullptr, nullptr, driver_.data()));
  ASSERT_TRUE(DeletePrinter(printer_));
  EXPECT_TRUE(DeletePrinterDriverA(nullptr, nullptr, driver_.data())) << GetLastError();
}

TEST_F(SpoolAnsiTest, FormsAndPrinterDataInTheCodePage) {
  std::string name = kNihon + " Card";
  FORM_INFO_1A form{FORM_USER, name.data(), {90000, 55000}, {0, 0, 90000, 55000}};
  ASSERT_TRUE(AddFormA(printer_, 1, reinterpret_cast<LPBYTE>(&form))) << GetLastError();
  auto got = Fetch([&](LPBYTE b, DWORD n, LPDWORD needed) { return GetFormA(printer_, name.data(), 1, b, n, needed); });
  EXPECT_EQ(A(reinterpret_cast<FORM_INFO_1A*>(got.data())->pName), name);
  form.Size = {91000, 56000};
  form.ImageableArea = {0, 0, 91000, 56000};
  ASSERT_TRUE(SetFormA(printer_, name.data(), 1, reinterpret_cast<LPBYTE>(&form)));
  std::u16string wideName = kNihonW + u" Card";
  auto wide = Fetch([&](LPBYTE b, DWORD n, LPDWORD needed) {
    return GetFormW(printer_, wideName.data(), 1, b, n, needed);
  });
  EXPECT_EQ(reinterpret_cast<FORM_INFO_1W*>(wide.data())->Size.cx, 91000);
  DWORD count = 0;
  auto all = FetchAll([&](LPBYTE b, DWORD n, LPDWORD nd, LPDWORD c) { return EnumFormsA(printer_, 1, b, n, nd, c); },
                      &count);
  ASSERT_GT(count, 1u);
  EXPECT_EQ(A(reinterpret_cast<FORM_INFO_1A*>(all.data())[count - 1].pName), name);  // added forms come last
  ASSERT_TRUE(DeleteFormA(printer_, name.data()));
  DWORD needed = 0;
  EXPECT_FALSE(GetFormA(printer_, name.data(), 1, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FORM_NAME));

  // Text data in the code page, other types as given.
  struct Case {
    const char* value;
    DWORD type;
    std::string ansi;
    std::vector<BYTE> wide;
  };
  const Case cases[] = {
      {"HardwareID", REG_SZ, kNihon + std::string(1, '\0'), {0xE5, 0x65, 0x2C, 0x67, 0, 0}},
      {"Models", REG_MULTI_SZ, std::string("a\0", 2) + kNihon.substr(0, 2) + std::string("\0\0", 2),
       {'a', 0, 0, 0, 0xE5, 0x65, 0, 0, 0, 0}},
      {"Flags", REG_DWORD, std::string("\x05\0\0\0", 4), {5, 0, 0, 0}},
      {"Blob", REG_BINARY, kNihon.substr(0, 2), {0x93, 0xfa}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    ASSERT_EQ(SetPrinterDataExA(printer_, "PrinterDriverData", c.value, c.type,
                                reinterpret_cast<LPBYTE>(const_cast<char*>(c.ansi.data())),
                                static_cast<DWORD>(c.ansi.size())),
              static_cast<DWORD>(ERROR_SUCCESS));
    std::vector<BYTE> stored(64);
    DWORD type = 0;
    const std::u16string valueW = qvplat::FromAnsi(c.value);
    ASSERT_EQ(GetPrinterDataExW(printer_, u"PrinterDriverData", valueW.c_str(), &type, stored.data(),
                                static_cast<DWORD>(stored.size()), &needed),
              static_cast<DWORD>(ERROR_SUCCESS));
    stored.resize(needed);
    EXPECT_EQ(stored, c.wide);
    std::string value = c.value;
    EXPECT_EQ(GetPrinterDataA(printer_, value.data(), nullptr, nullptr, 0, &needed), static_cast<DWORD>(ERROR_MORE_DATA));
    EXPECT_EQ(needed, c.ansi.size());
    std::string back(needed, '\xCC');
    ASSERT_EQ(GetPrinterDataA(printer_, value.data(), &type, reinterpret_cast<LPBYTE>(back.data()), needed, &needed),
              static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(back, c.ansi);
  }
  std::string missing = "Missing";
  EXPECT_EQ(GetPrinterDataA(printer_, missing.data(), nullptr, nullptr, 0, &needed),
            static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

// ---- DEVMODE ---------------------------------------------------------------------------------------

// An ANSI DEVMODE of `size` public bytes and `extra` private ones, its fields
// marked so that a byte moved to the wrong place shows.
std::vector<BYTE> AnsiDevmode(WORD size, WORD extra, const std::string& device, const std::string& form) {
  std::vector<BYTE> bytes(size_t{size} + extra, 0);
  for (size_t i = CCHDEVICENAME; i < bytes.size(); ++i) bytes[i] = static_cast<BYTE>(i * 7 + 1);
  auto* dm = reinterpret_cast<DEVMODEA*>(bytes.data());
  std::memset(dm->dmDeviceName, 0, CCHDEVICENAME);
  std::memcpy(dm->dmDeviceName, device.data(), device.size());
  dm->dmSize = size;
  dm->dmDriverExtra = extra;
  if (size >= offsetof(DEVMODEA, dmLogPixels)) {
    std::memset(dm->dmFormName, 0, CCHFORMNAME);
    std::memcpy(dm->dmFormName, form.data(), form.size());
  }
  return bytes;
}

TEST_F(SpoolAnsiTest, DevmodeAnsiAndWideMatchFieldForField) {
  struct Case {
    const char* what;
    WORD size, extra;
    std::string device, form;
    WORD wideSize;  // 0: refused
    std::u16string wideDevice, wideForm;
  };
  const std::string full32(32, 'N');
  const Case cases[] = {
      {"a whole record with private bytes", 156, 12, kNihon + " P7410", "A4", 220, kNihonW + u" P7410", u"A4"},
      {"names of all 32 bytes, unterminated", 156, 0, full32, full32, 220, std::u16string(32, u'N'),
       std::u16string(32, u'N')},
      {"an older record ending before the form name", 70, 8, "Old", "", 102, u"Old", u""},
      {"a record ending inside the form name", 80, 0, "Cut", "", 0, u"", u""},
      {"too short to hold its fields", 40, 0, "Short", "", 0, u"", u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<BYTE> ansi = AnsiDevmode(c.size, c.extra, c.device, c.form);
    PRINTER_INFO_9A info{reinterpret_cast<LPDEVMODEA>(ansi.data())};
    if (!c.wideSize) {
      EXPECT_FALSE(SetPrinterA(printer_, 9, reinterpret_cast<LPBYTE>(&info), 0));
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
      continue;
    }
    ASSERT_TRUE(SetPrinterA(printer_, 9, reinterpret_cast<LPBYTE>(&info), 0)) << GetLastError();
    auto wide = Fetch([&](LPBYTE b, DWORD n, LPDWORD needed) { return GetPrinterW(printer_, 9, b, n, needed); });
    const BYTE* w = reinterpret_cast<const BYTE*>(reinterpret_cast<PRINTER_INFO_9W*>(wide.data())->pDevMode);
    ASSERT_NE(w, nullptr);
    const auto* dmW = reinterpret_cast<const DEVMODEW*>(w);
    EXPECT_EQ(dmW->dmSize, c.wideSize);
    EXPECT_EQ(dmW->dmDriverExtra, c.extra);
    EXPECT_EQ(std::u16string(dmW->dmDeviceName, std::char_traits<char16_t>::length(dmW->dmDeviceName) < 32
                                                     ? std::char_traits<char16_t>::length(dmW->dmDeviceName)
                                                     : 32),
              c.wideDevice);
    // The fields between the names (dmSize aside), after the form name, and
    // the private bytes, unchanged.
    const size_t middle = (c.size >= 102 ? 70 : c.size) - 32;
    EXPECT_EQ(std::memcmp(w + 64, ansi.data() + 32, 4), 0);
    EXPECT_EQ(std::memcmp(w + 70, ansi.data() + 38, middle - 6), 0);
    if (c.size >= 102) {
      size_t formChars = 0;
      while (formChars < 32 && dmW->dmFormName[formChars]) ++formChars;
      EXPECT_EQ(std::u16string(dmW->dmFormName, formChars), c.wideForm);
      EXPECT_EQ(std::memcmp(w + 166, ansi.data() + 102, c.size - 102 + c.extra), 0);
    } else {
      EXPECT_EQ(std::memcmp(w + c.wideSize, ansi.data() + c.size, c.extra), 0);
    }
    // And back: the ANSI record as it was given.
    auto back = Fetch([&](LPBYTE b, DWORD n, LPDWORD needed) { return GetPrinterA(printer_, 9, b, n, needed); });
    const BYTE* a = reinterpret_cast<const BYTE*>(reinterpret_cast<PRINTER_INFO_9A*>(back.data())->pDevMode);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(std::vector<BYTE>(a, a + ansi.size()), ansi);
  }

  // A wide name too long for 32 bytes of the code page is cut before the
  // character that would not fit, never inside one.
  std::vector<BYTE> wide(sizeof(DEVMODEW), 0);
  auto* dmW = reinterpret_cast<DEVMODEW*>(wide.data());
  for (int i = 0; i < 17; ++i) dmW->dmDeviceName[i] = u'\u65E5';
  dmW->dmSize = sizeof(DEVMODEW);
  PRINTER_INFO_9W infoW{dmW};
  ASSERT_TRUE(SetPrinterW(printer_, 9, reinterpret_cast<LPBYTE>(&infoW), 0));
  auto back = Fetch([&](LPBYTE b, DWORD n, LPDWORD needed) { return GetPrinterA(printer_, 9, b, n, needed); });
  const auto* dmA = reinterpret_cast<PRINTER_INFO_9A*>(back.data())->pDevMode;
  std::string sixteen;
  for (int i = 0; i < 16; ++i) sixteen += "\x93\xfa";
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(dmA->dmDeviceName), 32), sixteen);
  EXPECT_EQ(dmA->dmSize, sizeof(DEVMODEA));

  // OpenPrinterA hands its DEVMODEA on converted; a broken one is refused.
  std::vector<BYTE> broken = AnsiDevmode(80, 0, "Cut", "");
  PRINTER_DEFAULTSA defaults{nullptr, reinterpret_cast<LPDEVMODEA>(broken.data()), PRINTER_ACCESS_USE};
  HANDLE h = nullptr;
  EXPECT_FALSE(OpenPrinterA(printerName_.data(), &h, &defaults));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // So does DeviceCapabilitiesA, before it asks the driver anything.
  SetLastError(0);
  EXPECT_EQ(DeviceCapabilitiesA(printerName_.c_str(), nullptr, DC_PAPERS, nullptr,
                                reinterpret_cast<const DEVMODEA*>(broken.data())),
            -1);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

// What installers bind by name from the spooler's and the colour library's
// modules: names and paths in the code page, sizes in its bytes.
TEST_F(SpoolAnsiTest, SetupCallsBoundByNameTakeAndGiveTheCodePage) {
  HMODULE spooler = LoadLibraryW(u"WinSpool.drv");
  HMODULE colour = LoadLibraryW(u"MSCMS.DLL");
  ASSERT_TRUE(spooler && colour);
  auto setDefault = reinterpret_cast<BOOL(WINAPI*)(LPCSTR)>(GetProcAddress(spooler, "SetDefaultPrinterA"));
  auto deleteDriver = reinterpret_cast<BOOL(WINAPI*)(LPSTR, LPSTR, LPSTR, DWORD, DWORD)>(
      GetProcAddress(spooler, "DeletePrinterDriverExA"));
  auto colourFolder = reinterpret_cast<BOOL(WINAPI*)(LPCSTR, LPSTR, PDWORD)>(GetProcAddress(colour, "GetColorDirectoryA"));
  ASSERT_TRUE(setDefault && deleteDriver && colourFolder);

  ASSERT_TRUE(setDefault(printerName_.c_str()));
  DWORD size = 0;
  EXPECT_FALSE(GetDefaultPrinterA(nullptr, &size));
  EXPECT_EQ(size, printerName_.size() + 1);  // bytes of the code page, not characters
  std::string name(size, '\0');
  ASSERT_TRUE(GetDefaultPrinterA(name.data(), &size));
  EXPECT_EQ(name.c_str(), printerName_);

  char folder[MAX_PATH] = {};
  size = sizeof(folder);
  ASSERT_TRUE(colourFolder(nullptr, folder, &size));
  EXPECT_STREQ(folder, "C:\\Windows\\System32\\spool\\drivers\\color");
  EXPECT_EQ(size, std::strlen(folder) + 1);

  const std::string port = "C:\\" + kNihon + ".prn";
  ASSERT_TRUE(qvplat::AddLocalPort((u"C:\\" + kNihonW + u".prn").c_str()));
  EXPECT_TRUE(DeletePortA(nullptr, nullptr, const_cast<LPSTR>(port.c_str())));
  EXPECT_FALSE(DeletePortA(nullptr, nullptr, const_cast<LPSTR>(port.c_str())));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_UNKNOWN_PORT));
  EXPECT_FALSE(AddPortA(nullptr, nullptr, const_cast<LPSTR>("Standard TCP/IP Port")));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
  qvplat::ShutdownSpoolerMonitors();  // loaded for this machine only

  EXPECT_FALSE(deleteDriver(nullptr, nullptr, driver_.data(), DPD_DELETE_UNUSED_FILES, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PRINTER_DRIVER_IN_USE));
  ASSERT_TRUE(DeletePrinter(printer_));
  const std::string dxi = "C:\\Windows\\System32\\spool\\drivers\\x64\\3\\" + kNihon + ".dxi";
  ASSERT_TRUE(std::filesystem::exists(qvplat::ToHostPath(qvplat::FromAnsi(dxi))));
  EXPECT_TRUE(deleteDriver(nullptr, nullptr, driver_.data(), DPD_DELETE_UNUSED_FILES, 0));
  EXPECT_FALSE(std::filesystem::exists(qvplat::ToHostPath(qvplat::FromAnsi(dxi))));

  // A package whose folder has a double-byte name.
  const std::u16string setup = u"C:\\" + kNihonW;
  std::filesystem::create_directories(qvplat::ToHostPath(setup));
  std::ofstream(qvplat::ToHostPath(setup + u"\\p.inf")) << "[Version]\nClass=Printer\n";
  const std::string inf = "C:\\" + kNihon + "\\p.inf";
  char dest[MAX_PATH] = {};
  ULONG chars = 5;
  EXPECT_EQ(UploadPrinterDriverPackageA(nullptr, inf.c_str(), nullptr, 0, nullptr, dest, &chars),
            HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER));
  ASSERT_GT(chars, 5u);
  ASSERT_EQ(UploadPrinterDriverPackageA(nullptr, inf.c_str(), nullptr, 0, nullptr, dest, &chars), S_OK);
  EXPECT_EQ(chars, std::strlen(dest) + 1);
  EXPECT_TRUE(std::filesystem::exists(qvplat::ToHostPath(qvplat::FromAnsi(dest))));
  EXPECT_EQ(InstallPrinterDriverFromPackageA(nullptr, dest, "QV P7410", nullptr, 0),
            HRESULT_FROM_WIN32(ERROR_UNKNOWN_PRINTER_DRIVER));
  EXPECT_EQ(DeletePrinterDriverPackageA(nullptr, dest, nullptr), S_OK);
  EXPECT_FALSE(std::filesystem::exists(qvplat::ToHostPath(qvplat::FromAnsi(dest))));
  FreeLibrary(colour);
  FreeLibrary(spooler);
}

}  // namespace
