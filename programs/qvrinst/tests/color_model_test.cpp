// The colour models' driver data on a remote PC: the installed options and
// the colour access control written into the driver's private data (read
// and written back in its pieces), and the driver settings values of the
// newest models with the password's scrambled form.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ColorModelData.h"
#include "RemoteAccess.h"
#include "ScrambledText.h"
#include "remote_pcs.h"
#include "win/devmode.h"
#include "windows.h"

namespace qvrinst {
namespace {

// Exercises how a colour model's row decides what is written for a print queue: bits and bytes
// inside a driver data buffer, named values in a settings key, or fields of the queue's DEVMODE.
// The first test works on plain buffers in memory. The fixture tests connect to a started PC, seed
// its registry or spooler, call the function under test by the PC's name, then read the result
// back from that PC and disconnect. One record is carried through the steps of the registry test,
// so each step depends on the mode and password left by the one before.
ColorModelTable Table() {
  std::vector<std::string> names;
  for (int row = 1; row <= kColorModelRows; ++row) names.push_back("Colour Model " + std::to_string(row));
  return ColorModelTable(names);
}

// Copies four bytes in the host's byte order, so the offset need not be aligned. The caller makes
// sure that at + 4 lies within the data.
uint32_t Dword(const std::vector<uint8_t>& d, size_t at) {
  uint32_t v = 0;
  std::memcpy(&v, d.data() + at, 4);
  return v;
}

TEST(ColorModelMappings, OptionsAndTrayCodesByRow) {
  const ColorModelTable table = Table();
  // Rows count from 1 and the match ignores case. 0 means the name is in no row, which is also the
  // answer for an empty name.
  EXPECT_EQ(table.RowOf("colour model 12"), 12);
  EXPECT_EQ(table.RowOf("Quorvel Printer P7410 PCL6"), 0);
  EXPECT_EQ(table.RowOf(""), 0);
  struct Case {
    int row;
    uint32_t options;
    uint8_t tray;  // 0xEE: left as it was
    // Masks for the 32-bit value at offset 8: bits that must be on and bits that must be off
    // afterwards. A zero mask checks nothing.
    uint32_t dw8Set, dw8Clear;
  } cases[] = {
      {12, 0x30002, 3, 0x4000000 | 0x80000000u, 0x4},  // M8 by value
      {5, 0x60000, 3, 0x80000000u, 0x4000000},         // M4: 0x20000 is not listed, 0x40000 is
      {13, 0x60000, 0xEE, 0x80000000u, 0},             // M9: 0x60000 is none of its values
      {1, 0x200011, 6, 0x40 | 0x20000000, 0x4000000},  // M1
  };
  for (const Case& c : cases) {
    // 5000 bytes reach past the highest offset looked at here, 4436. The tray byte starts at 0xEE
    // so that a mapping which leaves it alone can be told from one that writes a code.
    std::vector<uint8_t> data(5000, 0);
    data[3050] = 0xEE;
    data[8] = 0x4;  // a bit the options clear
    ASSERT_TRUE(ApplyOptionsMapping(OptionsMappingOf(c.row), c.options, &data)) << c.row;
    EXPECT_EQ(data[3050], c.tray) << c.row;
    EXPECT_EQ(Dword(data, 8) & c.dw8Set, c.dw8Set) << c.row;
    // Row 12 has to clear the 0x4 planted above. For rows 5 and 1 the bit 0x4000000 started at
    // zero and must not have been turned on.
    EXPECT_EQ(Dword(data, 8) & c.dw8Clear, 0u) << c.row;
  }
  // Filled with 0xFF so that a written zero shows. The 8 passed next is a mapping number, not a
  // row: row 8 itself has mapping 0, as the loop below checks.
  std::vector<uint8_t> m8(5000, 0xFF);
  ASSERT_TRUE(ApplyOptionsMapping(8, 0x30002, &m8));
  EXPECT_EQ(m8[4436], 0);
  EXPECT_EQ(m8[4429], 0);
  for (int row : {8, 17, 21, 22}) EXPECT_EQ(OptionsMappingOf(row), 0) << row;
  std::vector<uint8_t> small(100, 0);
  EXPECT_FALSE(ApplyOptionsMapping(1, 0x1, &small)) << "data too short for the mapping's offsets";
  // The refusal comes before any write, so a buffer that is too short is left exactly as it was.
  EXPECT_EQ(small, std::vector<uint8_t>(100, 0));
}

class ColorModelTest : public qvtest::RemotePcTest {
 protected:
  // The driver data of a queue on the PC: its total size and its pieces.
  void PutDriverData(qvtest::RemotePc* pc, DWORD total, const std::vector<std::vector<uint8_t>>& pieces) {
    pc->OnMachine([&] {
      HKEY key = nullptr;
      ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, PrinterDriverDataKey("Colour").c_str(), 0, nullptr, 0,
                                KEY_ALL_ACCESS, nullptr, &key, nullptr),
                ERROR_SUCCESS);
      // The total is stored as given and not summed from the pieces, which lets a test state a
      // total that disagrees with them.
      RegSetValueExA(key, "PrinterDataSize", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&total), 4);
      // Piece names count from 1. A higher-numbered piece from an earlier call stays in the key,
      // since nothing is deleted here.
      for (size_t i = 0; i < pieces.size(); ++i)
        RegSetValueExA(key, ("PrinterData" + std::to_string(i + 1)).c_str(), 0, REG_BINARY, pieces[i].data(),
                       static_cast<DWORD>(pieces[i].size()));
      RegCloseKey(key);
    });
  }
  // Joins the pieces in number order up to the first number that cannot be read. Sizes are
  // appended, so a caller that reuses its vector clears it first. A missing key gives empty data.
  std::vector<uint8_t> DriverData(qvtest::RemotePc* pc, std::vector<size_t>* sizes) {
    std::vector<uint8_t> all;
    pc->OnMachine([&] {
      HKEY key = nullptr;
      if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, PrinterDriverDataKey("Colour").c_str(), 0, KEY_READ, &key)) return;
      for (int i = 1;; ++i) {
        BYTE piece[4096];
        // Set again for each piece, because the query replaces it with the length it read.
        DWORD size = sizeof piece;
        if (RegQueryValueExA(key, ("PrinterData" + std::to_string(i)).c_str(), nullptr, nullptr, piece, &size)) break;
        all.insert(all.end(), piece, piece + size);
        sizes->push_back(size);
      }
      RegCloseKey(key);
    });
    return all;
  }
  std::string Setting(qvtest::RemotePc* pc, const char* name) {
    // Stays in place when the key or the value is missing, which keeps that case apart from a
    // value that exists but is empty.
    std::string value = "(none)";
    pc->OnMachine([&] {
      char text[64] = {};
      // One byte is held back so that the zeroed buffer still ends the text if the stored value
      // has no terminator.
      DWORD size = sizeof text - 1;
      HKEY key = nullptr;
      if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, (PrinterDriverDataKey("Colour") + "\\DriverSettings").c_str(), 0,
                        KEY_READ, &key) != ERROR_SUCCESS)
        return;
      if (RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size) == ERROR_SUCCESS)
        value = text;
      RegCloseKey(key);
    });
    return value;
  }
};

TEST_F(ColorModelTest, DriverDataIsReadAndWrittenInItsPiecesOnThePc) {
  qvtest::RemotePc* pc = StartPc(qvtest::PcDescription());
  ASSERT_TRUE(pc);
  ASSERT_EQ(ConnectAdminShare("\\\\PC-A", "Admin-A1", "Administrator"), static_cast<DWORD>(NO_ERROR));
  const ColorModelTable table = Table();
  // The suite's own model and a row without options: nothing is read.
  EXPECT_EQ(ApplyModelOptions("\\\\PC-A", "Colour", 0x1, "Quorvel Printer P7410 PCL6", table), 1);
  // 1 also means there was nothing to do: row 8 has no mapping, so the absent driver data does not
  // matter. Row 12 has one, and the same absence gives 0.
  EXPECT_EQ(ApplyModelOptions("\\\\PC-A", "Colour", 0x1, "Colour Model 8", table), 1);
  EXPECT_EQ(ApplyModelOptions("\\\\PC-A", "Colour", 0x1, "Colour Model 12", table), 0) << "no driver data";

  // 2048 + 2048 + 1904 = 6000. Offset 8 falls in the first piece, 3050 in the second, and the
  // colour access offsets from 4444 on in the third, so the writes below land in all three.
  PutDriverData(pc, 6000, {std::vector<uint8_t>(2048, 0), std::vector<uint8_t>(2048, 0), std::vector<uint8_t>(1904, 0)});
  ASSERT_EQ(ApplyModelOptions("\\\\PC-A", "Colour", 0x30002, "Colour Model 12", table), 1);
  std::vector<size_t> sizes;
  std::vector<uint8_t> data = DriverData(pc, &sizes);
  EXPECT_EQ(sizes, (std::vector<size_t>{2048, 2048, 1904})) << "the pieces keep their sizes";
  ASSERT_EQ(data.size(), 6000u);
  // Compared whole, not by mask: the value started at zero, so it must hold 0x4000000 and
  // 0x80000000 and no other bit.
  EXPECT_EQ(Dword(data, 8), 0x84000000u);
  EXPECT_EQ(data[3050], 3);

  // Colour access without a password on a row-9 model; then with one.
  qvinst::LogicalPrinterInfo record{};
  record.colourMode = 2;
  // Bytes 0xA0 to 0xBB, none of them zero, so a block copied without need would show at offset
  // 5400.
  for (size_t i = 0; i < 28; ++i) record.complementedPassword[i] = static_cast<uint8_t>(0xA0 + i);
  ASSERT_EQ(WriteColorAccessData("\\\\PC-A", "Colour", record, "Colour Model 9", table), 1);
  sizes.clear();
  data = DriverData(pc, &sizes);
  EXPECT_EQ(Dword(data, 4444) & 0x1000, 0x1000u);
  EXPECT_EQ(data[5397], 1);
  EXPECT_EQ(data[5398], 0);
  EXPECT_EQ(data[5400], 0) << "the block only with a password";
  record.colourMode = qvinst::kColourWithPassword;
  ASSERT_EQ(WriteColorAccessData("\\\\PC-A", "Colour", record, "Colour Model 9", table), 1);
  sizes.clear();
  data = DriverData(pc, &sizes);
  EXPECT_EQ(data[5398], 1);
  EXPECT_EQ(std::memcmp(data.data() + 5400, record.complementedPassword, 28), 0);
  // An unlisted model is a failure here, while ApplyModelOptions above answers 1 for the same
  // name.
  EXPECT_EQ(WriteColorAccessData("\\\\PC-A", "Colour", record, "Quorvel Printer P7410 PCL6", table), 0);

  // Pieces that run past the total size are refused, nothing written.
  PutDriverData(pc, 4000, {std::vector<uint8_t>(2048, 7), std::vector<uint8_t>(2048, 7)});
  // The second piece ends at 4096, past the stated 4000.
  EXPECT_EQ(ApplyModelOptions("\\\\PC-A", "Colour", 0x30002, "Colour Model 12", table), 0);
  sizes.clear();
  data = DriverData(pc, &sizes);
  // Row 12 with these options clears 0x4, so a write would have turned this 7 into 3.
  EXPECT_EQ(data[8], 7);

  // The newest models keep driver settings values, the password in its
  // scrambled form within the value's 26 bytes.
  std::strcpy(record.colourPassword, "Colour-1");
  // The record still asks for a password. Row 21 takes the plain colourPassword and stores it
  // encoded, as the comparison with EncodeScrambledText shows.
  ASSERT_EQ(WriteColorAccessData("\\\\PC-A", "Colour", record, "Colour Model 21", table), 1);
  EXPECT_EQ(Setting(pc, "EnableFewColorPrint"), "Off");
  EXPECT_EQ(Setting(pc, "CACMode"), "True");
  EXPECT_EQ(Setting(pc, "CACVisible"), "True");
  std::string expected;
  ASSERT_EQ(EncodeScrambledText("Colour-1", &expected), 1);
  EXPECT_EQ(Setting(pc, "CACPassword"), expected);
  EXPECT_EQ(pc->Logs().find("Colour-1"), std::string::npos) << "the password reaches no log";

  std::memset(record.colourPassword, 0, sizeof record.colourPassword);
  std::strcpy(record.colourPassword, "nineteen-bytes-long");  // its scrambled form takes 28 bytes
  // Goes to a queue name not used before, so a settings key found there could only come from this
  // call.
  EXPECT_EQ(WriteColorAccessSettings("\\\\PC-A", "Other", record), 0) << "refused, not cut";
  std::string other = "(none)";
  pc->OnMachine([&] {
    HKEY key = nullptr;
    // Opening the key is test enough: a refused password must not even leave an empty key behind.
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, (PrinterDriverDataKey("Other") + "\\DriverSettings").c_str(), 0, KEY_READ,
                      &key) == ERROR_SUCCESS) {
      other = "written";
      RegCloseKey(key);
    }
  });
  EXPECT_EQ(other, "(none)") << "nothing written";
  // Without a password the overlong text still in the record is no obstacle, and the value stored
  // earlier is overwritten with an empty one.
  record.colourMode = 2;
  ASSERT_EQ(WriteColorAccessSettings("\\\\PC-A", "Colour", record), 1);
  EXPECT_EQ(Setting(pc, "CACVisible"), "False");
  EXPECT_EQ(Setting(pc, "CACPassword"), "");
  EXPECT_EQ(DisconnectAdminShare("\\\\PC-A"), static_cast<DWORD>(NO_ERROR));
}

// The global DEVMODE of a queue on another PC, whole.
std::vector<uint8_t> GlobalDevmode(const char* printer) {
  HANDLE h = nullptr;
  if (!OpenPrinterA(const_cast<LPSTR>(printer), &h, nullptr)) return {};
  DWORD needed = 0;
  // The first call has no buffer and is expected to fail; it only reports the size needed.
  GetPrinterW(h, 8, nullptr, 0, &needed);
  std::vector<BYTE> buffer(needed ? needed : 1);
  std::vector<uint8_t> devmode;
  if (needed && GetPrinterW(h, 8, buffer.data(), needed, &needed))
    if (const DEVMODEW* dm = reinterpret_cast<PRINTER_INFO_8W*>(buffer.data())->pDevMode)
      devmode.assign(reinterpret_cast<const uint8_t*>(dm),
                     reinterpret_cast<const uint8_t*>(dm) + dm->dmSize + dm->dmDriverExtra);
  ClosePrinter(h);
  return devmode;
}

TEST_F(ColorModelTest, ColourAccessQueueDefaultsThroughThePcsSpooler) {
  qvtest::RemotePc* pc = StartPc(qvtest::PcDescription());
  ASSERT_TRUE(pc);
  ASSERT_EQ(ConnectAdminShare("\\\\PC-A", "Admin-A1", "Administrator"), static_cast<DWORD>(NO_ERROR));
  const std::filesystem::path root = pc->HostPath(u"C:\\Windows\\System32\\spool\\drivers\\x64");
  std::filesystem::create_directories(root);
  // The driver's files must be in the spooler's folder before the driver is added, since adding it
  // does not bring them there.
  for (const char* name : {"colour.dll", "colour.gpd", "colourui.dll"}) std::ofstream(root / name) << name;
  DRIVER_INFO_3A driver{};
  driver.cVersion = 3;
  driver.pName = const_cast<LPSTR>("Colour Driver");
  driver.pEnvironment = const_cast<LPSTR>("Windows x64");
  driver.pDriverPath = const_cast<LPSTR>("colour.dll");
  driver.pDataFile = const_cast<LPSTR>("colour.gpd");
  driver.pConfigFile = const_cast<LPSTR>("colourui.dll");
  ASSERT_TRUE(AddPrinterDriverA(const_cast<LPSTR>("\\\\PC-A"), 3, reinterpret_cast<LPBYTE>(&driver)));
  const ColorModelTable table = Table();
  for (auto [name, model] : {std::pair{"Newest", "Colour Model 21"}, std::pair{"Older", "Colour Model 12"}}) {
    PRINTER_INFO_2A info{};
    info.pPrinterName = const_cast<LPSTR>(name);
    info.pPortName = const_cast<LPSTR>("FILE:");
    info.pDriverName = driver.pName;
    info.pPrintProcessor = const_cast<LPSTR>("WinPrint");
    info.pDatatype = const_cast<LPSTR>("RAW");
    HANDLE h = AddPrinterA(const_cast<LPSTR>("\\\\PC-A"), 2, reinterpret_cast<LPBYTE>(&info));
    ASSERT_TRUE(h) << GetLastError();
    // The settings the colour model's driver gives its queue.
    std::vector<uint8_t> given(sizeof(DEVMODEW) + 1400, 0x11);
    auto* dm = reinterpret_cast<DEVMODEW*>(given.data());
    std::memset(dm, 0, sizeof(DEVMODEW));
    dm->dmSpecVersion = DM_SPECVERSION;
    dm->dmSize = sizeof(DEVMODEW);
    dm->dmDriverExtra = 1400;
    // Starts as colour, with the print quality left at 0, so the monochrome and 600 found later
    // must come from SetColorAccessDefaults.
    dm->dmColor = DMCOLOR_COLOR;
    PRINTER_INFO_8W global{dm};
    ASSERT_TRUE(SetPrinterW(h, 8, reinterpret_cast<LPBYTE>(&global), 0));
    ClosePrinter(h);
    EXPECT_EQ(SetColorAccessDefaults("\\\\PC-A", name, model, table), 1) << name;
  }
  const std::vector<uint8_t> newest = GlobalDevmode("\\\\PC-A\\Newest"), older = GlobalDevmode("\\\\PC-A\\Older");
  // An unchanged length shows that the private part was edited in place and not dropped.
  ASSERT_EQ(newest.size(), sizeof(DEVMODEW) + 1400);
  ASSERT_EQ(older.size(), sizeof(DEVMODEW) + 1400);
  for (const std::vector<uint8_t>* d : {&newest, &older}) {
    const auto* dm = reinterpret_cast<const DEVMODEW*>(d->data());
    EXPECT_EQ(dm->dmPrintQuality, 600);
    EXPECT_EQ(dm->dmColor, DMCOLOR_MONOCHROME);
  }
  EXPECT_EQ(newest[1097], 1);
  EXPECT_EQ(newest[1493], 0);
  EXPECT_EQ(newest[316], 0x11) << "P's offsets are not Q's";
  EXPECT_EQ(older[316], 1);
  EXPECT_EQ(older[796], 0) << "P0";
  EXPECT_EQ(SetColorAccessDefaults("\\\\PC-A", "Older", "Quorvel Printer P7410 PCL6", table), 0) << "no row";
  EXPECT_EQ(SetColorAccessDefaults("\\\\PC-A", "Missing", "Colour Model 12", table), 0) << "no such queue";
  EXPECT_EQ(DisconnectAdminShare("\\\\PC-A"), static_cast<DWORD>(NO_ERROR));
}

}  // namespace
}  // namespace qvrinst
