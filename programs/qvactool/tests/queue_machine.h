// A test machine's print queues for the configuration tool's tests: a
// printer driver of stand-in files, queues of it on a port with their
// bidirectional support on, and whether a queue has it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "win/winspool.h"
#include "windows.h"

namespace qvactool_test {

// The driver "Test Driver" of stand-in files.
inline void AddTestDriver() {
  WCHAR dir[MAX_PATH] = {};
  DWORD size = sizeof dir;
  // A failed ASSERT here leaves only this helper, not the test that called it, so a test goes on
  // without the driver. The size goes in as bytes, not characters.
  ASSERT_TRUE(GetPrinterDriverDirectoryW(
      nullptr, nullptr, 1, reinterpret_cast<LPBYTE>(dir), size, &size));
  for (const char16_t *file : {u"render.dll", u"ui.dll", u"main.dxd"}) {
    const std::u16string path = std::u16string(dir) + u"\\" + file;
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr,
                           CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(h, "x", 1, &written, nullptr);
    CloseHandle(h);
  }
  // The info structure takes writable, non-const string pointers, so the texts are local strings
  // that must live until the add call returns.
  std::u16string name = u"Test Driver", env = u"Windows x64",
                 render = u"render.dll", ui = u"ui.dll", data = u"main.dxd",
                 datatype = u"RAW";
  DRIVER_INFO_3W info{};
  info.cVersion = 3;
  info.pName = name.data();
  info.pEnvironment = env.data();
  info.pDriverPath = render.data();
  info.pDataFile = data.data();
  info.pConfigFile = ui.data();
  info.pDefaultDataType = datatype.data();
  ASSERT_TRUE(AddPrinterDriverExW(nullptr, 3, reinterpret_cast<LPBYTE>(&info),
                                  APD_COPY_NEW_FILES))
      << GetLastError();
}

// The driver must have been added first, since the queue refers to it by name. The strings come by
// value because the structure needs writable pointers into them.
inline void AddQueue(std::u16string name, std::u16string port) {
  std::u16string driver = u"Test Driver", processor = u"winprint";
  PRINTER_INFO_2W info{};
  info.pPrinterName = name.data();
  info.pPortName = port.data();
  info.pDriverName = driver.data();
  info.pPrintProcessor = processor.data();
  info.Attributes = PRINTER_ATTRIBUTE_LOCAL | PRINTER_ATTRIBUTE_ENABLE_BIDI;
  HANDLE h = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&info));
  ASSERT_NE(h, nullptr) << GetLastError();
  ClosePrinter(h);
}

// False also stands for a queue that cannot be opened or read, not only for one whose attribute is
// off.
inline bool BidiOn(const std::u16string &name) {
  HANDLE h = nullptr;
  if (!OpenPrinterW(const_cast<LPWSTR>(name.c_str()), &h, nullptr))
    return false;
  DWORD need = 0;
  // The call without a buffer only yields the byte count. The structure's strings lie in the same
  // buffer, so sizeof(PRINTER_INFO_2W) would be too small.
  GetPrinterW(h, 2, nullptr, 0, &need);
  std::vector<BYTE> buffer(need);
  const bool on =
      GetPrinterW(h, 2, buffer.data(), need, &need) &&
      (reinterpret_cast<PRINTER_INFO_2W *>(buffer.data())->Attributes &
       PRINTER_ATTRIBUTE_ENABLE_BIDI);
  ClosePrinter(h);
  return on;
}

} // namespace qvactool_test
