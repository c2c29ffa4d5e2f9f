// What the window keeps outside its windows: its places under the user's
// key, the language it chooses and the printer rename.
#include <gtest/gtest.h>
#include <windows.h>

#include "Internal.h"
#include "fresh_machine.h"
#include "qvplat/machine.h"

namespace {

using namespace qvstatwin;

void SetDword(HKEY root, const std::u16string& path, const char16_t* name, DWORD value) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr), ERROR_SUCCESS);
  RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4);
  RegCloseKey(key);
}

class WindowSettings : public qvtest::FreshMachine {};

TEST_F(WindowSettings, APrintersPlaceLivesUnderItsKeyAndMovesWithARename) {
  EXPECT_EQ(PrinterKey(u"\\\\srv\\q1"), u",,srv,q1");
  Context c;
  c.printer = u"\\\\srv\\q1";
  // Only one of the two values: no saved place.
  SetDword(HKEY_CURRENT_USER, u"Software\\Quorvel\\Status Monitor\\,,srv,q1\\PSW", u"PSWPosX", 40);
  ReadWindowPlace(&c);
  EXPECT_EQ(c.left, -1);
  EXPECT_EQ(c.top, -1);
  c.left = 40, c.top = 60;
  WriteWindowPlace(&c);
  WritePrinterDword(c.printer, u"CraRemainToner", 0x82000000);
  // Renamed: the new name's key gets the place and the reminder, the old one goes.
  std::u16string old = c.printer;
  c.printer = u"P7410";
  MovePrinterSettings(&c, old);
  Context moved;
  moved.printer = u"P7410";
  ReadWindowPlace(&moved);
  EXPECT_EQ(moved.left, 40);
  EXPECT_EQ(moved.top, 60);
  DWORD toner = 0;
  EXPECT_TRUE(ReadPrinterDword(u"P7410", u"CraRemainToner", &toner));
  EXPECT_EQ(toner, 0x82000000u);
  HKEY gone = nullptr;
  EXPECT_NE(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Quorvel\\Status Monitor\\,,srv,q1", 0, KEY_READ, &gone),
            ERROR_SUCCESS);
  // Without the user's settings: pop up on errors, nothing for others' jobs, no sounds.
  ReadPopUpSettings(&c);
  ReadSoundSettings(&c);
  EXPECT_EQ(c.popUp, 4u);
  EXPECT_EQ(c.popUpEx, 8u);
  EXPECT_FALSE(c.jobSound || c.errorSound);
}

// A printer named as one of the user tree's own keys: renaming it moves its
// settings and leaves the console's pop-up settings where they are.
TEST_F(WindowSettings, RenamingAPrinterNamedAsTheConsolesKeyKeepsTheConsolesSettings) {
  for (const char16_t* name : {u"PSW", u"psw", u"Printers"}) {
    SCOPED_TRACE(qvplat::ToUtf8(name));
    const std::u16string own = std::u16string(u"Software\\Quorvel\\Status Monitor\\") + name;
    SetDword(HKEY_CURRENT_USER, own, u"PopUpCondition", 2);
    Context c;
    c.printer = name;
    c.left = 10, c.top = 20;
    WriteWindowPlace(&c);
    const std::u16string old = c.printer;
    c.printer = u"P7410 renamed";
    MovePrinterSettings(&c, old);
    DWORD popUp = 0, size = sizeof popUp;
    EXPECT_EQ(RegGetValueW(HKEY_CURRENT_USER, own.c_str(), u"PopUpCondition", RRF_RT_REG_DWORD, nullptr, &popUp, &size),
              ERROR_SUCCESS);
    EXPECT_EQ(popUp, 2u);
    Context moved;
    moved.printer = c.printer;
    ReadWindowPlace(&moved);
    EXPECT_EQ(moved.left, 10);
  }
}

TEST_F(WindowSettings, TheLanguageIsThePrintersThenTheMachinesThenTheUsers) {
  const std::u16string model = u"SOFTWARE\\Quorvel\\Status Monitor\\Printers\\Quorvel Printer P7410 PCL6";
  const std::u16string tree = u"SOFTWARE\\Quorvel\\Status Monitor";
  EXPECT_EQ(ChooseLanguage("Quorvel Printer P7410 PCL6", false), 1033);
  // The tree missing altogether: English, whatever the user speaks.
  EXPECT_EQ(ChooseLanguage("Quorvel Printer P7410 PCL6", true), 1033);
  SetDword(HKEY_LOCAL_MACHINE, tree, u"LangID", 1031);
  SetDword(HKEY_LOCAL_MACHINE, model, u"LangID", 1036);
  EXPECT_EQ(ChooseLanguage("Quorvel Printer P7410 PCL6", true), 1036);
  // A printer's language that is not one of the window's: English, the
  // machine's is not asked.
  SetDword(HKEY_LOCAL_MACHINE, model, u"LangID", 2057);
  EXPECT_EQ(ChooseLanguage("Quorvel Printer P7410 PCL6", true), 1033);
  // Another model without its own: the machine's.
  EXPECT_EQ(ChooseLanguage("Another Model", true), 1031);
}

}  // namespace
