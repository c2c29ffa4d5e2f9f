// printui's sheets through rundll32: the printing preferences (/e) and the
// printer properties (/p) of a queue. A queue whose driver shows no sheet
// fails the command and keeps the user's settings as they were.
#include <gtest/gtest.h>

#include <string>

#include "fresh_machine.h"
#include "qvplat/text.h"
#include "stand_in_queue.h"
#include "run_line.h"
#include "windows.h"
#include "win/winspool.h"

namespace {

bool HasOwnSettings(const char16_t* printer) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, u"Printers\\DevModePerUser", 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  const bool has = RegQueryValueExW(key, printer, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
  RegCloseKey(key);
  return has;
}

using PrintuiSheets = qvtest::FreshMachine;

TEST_F(PrintuiSheets, TheSheetsOfAPrinterWithoutADriverSheetOrOfNoPrinterFailAndKeepTheUsersSettings) {
  qvtest::AddStandInDriver(u"Record Only");
  qvtest::AddClosedStandInQueue(u"Desk", u"LPT1:", u"Record Only");
  const std::u16string entry = u"C:\\Windows\\System32\\rundll32.exe printui.dll,PrintUIEntry ";
  for (const char16_t* line : {u"/e /n Desk", u"/p /n Desk", u"/e /n \"No Such Printer\"", u"/p /n \"No Such Printer\"",
                               u"/e", u"/p", u"/e /p /n Desk", u"/e /n"})
    EXPECT_EQ(qvtest::RunLine(entry + line), 1u) << qvplat::ToUtf8(line);
  EXPECT_FALSE(HasOwnSettings(u"Desk")) << "a sheet that never showed keeps no settings of the user's";
}

}  // namespace
