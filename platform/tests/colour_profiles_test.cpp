// The colour-management library's profile calls (installed into the colour
// folder and listed under the ICM key, associated with a printer through its
// printer data) and StartDocPrinterA, as the driver install library uses
// them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "buffer_calls.h"
#include "fresh_machine.h"
#include "qvplat/machine.h"
#include "win/icm.h"
#include "win/registry.h"
#include "win/winspool.h"

namespace {

namespace fs = std::filesystem;
using qvtest::Fetch;

class ColourProfileTest : public qvtest::FreshMachine {
 protected:
  void SetUp() override {
    FreshMachine::SetUp();
    auto dir = Fetch([](LPBYTE b, DWORD n, LPDWORD needed) {
      return GetPrinterDriverDirectoryW(nullptr, nullptr, 1, b, n, needed);
    });
    const std::u16string folder = reinterpret_cast<const WCHAR*>(dir.data());
    for (const char16_t* file : {u"render.dll", u"ui.dll", u"main.dxd"})
      std::ofstream(qvplat::ToHostPath(folder + u"\\" + file), std::ios::binary) << "driver file";
    std::string name = "Test Driver", env = "Windows x64", render = "render.dll", ui = "ui.dll", data = "main.dxd";
    DRIVER_INFO_3A info{};
    info.cVersion = 3;
    info.pName = name.data();
    info.pEnvironment = env.data();
    info.pDriverPath = render.data();
    info.pDataFile = data.data();
    info.pConfigFile = ui.data();
    ASSERT_TRUE(AddPrinterDriverA(nullptr, 3, reinterpret_cast<LPBYTE>(&info))) << GetLastError();
    std::string printer = "Office", port = "FILE:", processor = "winprint";
    PRINTER_INFO_2A pi{};
    pi.pPrinterName = printer.data();
    pi.pPortName = port.data();
    pi.pDriverName = name.data();
    pi.pPrintProcessor = processor.data();
    HANDLE h = AddPrinterA(nullptr, 2, reinterpret_cast<LPBYTE>(&pi));
    ASSERT_TRUE(h) << GetLastError();
    ClosePrinter(h);
    char colour[MAX_PATH] = {};
    DWORD size = sizeof colour;
    ASSERT_TRUE(GetColorDirectoryA(nullptr, colour, &size));
    colour_ = colour;
  }
  std::vector<std::u16string> Associated() {
    HANDLE h = nullptr;
    char name[] = "Office";
    EXPECT_TRUE(OpenPrinterA(name, &h, nullptr));
    DWORD type = 0, needed = 0;
    std::vector<BYTE> data(1024);
    std::vector<std::u16string> out;
    if (GetPrinterDataExW(h, u"PrinterDriverData", u"Color Profiles", &type, data.data(),
                          static_cast<DWORD>(data.size()), &needed) == ERROR_SUCCESS) {
      EXPECT_EQ(type, static_cast<DWORD>(REG_MULTI_SZ));
      for (auto* p = reinterpret_cast<const char16_t*>(data.data()); *p; p += std::char_traits<char16_t>::length(p) + 1)
        out.emplace_back(p);
    }
    ClosePrinter(h);
    return out;
  }
  std::string colour_;
};

TEST_F(ColourProfileTest, AProfileIsInstalledIntoTheColourFolderAndAssociatedWithAPrinter) {
  // Named by a full path elsewhere: copied into the colour folder and listed.
  fs::create_directories(root() / "c/Media");
  std::ofstream(root() / "c/Media/gray.icm", std::ios::binary) << "a grey profile's bytes";
  EXPECT_TRUE(InstallColorProfileA(nullptr, "C:\\Media\\gray.icm"));
  const fs::path installed = qvplat::ToHostPath(qvplat::FromUtf8(colour_ + "\\gray.icm"));
  EXPECT_TRUE(fs::is_regular_file(installed));
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ICM\\ProfileAssociations",
                          0, KEY_READ, &key),
            ERROR_SUCCESS);
  char value[MAX_PATH] = {};
  DWORD size = sizeof value;
  EXPECT_EQ(RegQueryValueExA(key, "gray.icm", nullptr, nullptr, reinterpret_cast<BYTE*>(value), &size), ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_EQ(std::string(value), colour_ + "\\gray.icm");

  // Associated once, however often asked; a missing profile is refused.
  EXPECT_TRUE(AssociateColorProfileWithDeviceA(nullptr, "gray.icm", "Office"));
  EXPECT_TRUE(AssociateColorProfileWithDeviceA(nullptr, "GRAY.icm", "Office"));
  EXPECT_EQ(Associated(), std::vector<std::u16string>{u"GRAY.icm"});
  EXPECT_FALSE(AssociateColorProfileWithDeviceA(nullptr, "missing.icm", "Office"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_FALSE(AssociateColorProfileWithDeviceA(nullptr, "gray.icm", "No Such Printer"));
  EXPECT_FALSE(AssociateColorProfileWithDeviceA(nullptr, "", "Office"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_FALSE(InstallColorProfileA("\\\\other", "gray.icm"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));

  EXPECT_TRUE(DisassociateColorProfileFromDeviceA(nullptr, "gray.icm", "Office"));
  EXPECT_TRUE(Associated().empty());
  EXPECT_TRUE(UninstallColorProfileA(nullptr, "gray.icm", TRUE));
  EXPECT_FALSE(fs::exists(installed));
  EXPECT_FALSE(UninstallColorProfileA(nullptr, "gray.icm", TRUE)) << "no longer installed";
}

// A profile a driver's installation copied into the colour folder without
// listing it (a remote installation through the print share) is installed
// as far as its uninstallation goes: the file goes with it.
TEST_F(ColourProfileTest, AProfileOnlyCopiedIntoTheColourFolderIsUninstalledWithItsFile) {
  const fs::path copied = qvplat::ToHostPath(qvplat::FromUtf8(colour_ + "\\P7410.icm"));
  fs::create_directories(copied.parent_path());
  std::ofstream(copied, std::ios::binary) << "a driver's profile";
  EXPECT_TRUE(UninstallColorProfileA(nullptr, "P7410.icm", TRUE)) << GetLastError();
  EXPECT_FALSE(fs::exists(copied));
  EXPECT_FALSE(UninstallColorProfileA(nullptr, "P7410.icm", TRUE)) << "no longer installed";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

// StartDocPrinterA hands the document's texts on wide: the job carries the
// ANSI name.
TEST_F(ColourProfileTest, StartDocPrinterAStartsAJobWithItsAnsiTexts) {
  HANDLE h = nullptr;
  char name[] = "Office";
  ASSERT_TRUE(OpenPrinterA(name, &h, nullptr));
  char document[] = "Initial settings", datatype[] = "RAW";
  DOC_INFO_1A doc{document, nullptr, datatype};
  const DWORD job = StartDocPrinterA(h, 1, reinterpret_cast<LPBYTE>(&doc));
  ASSERT_NE(job, 0u) << GetLastError();
  auto info = Fetch([&](LPBYTE b, DWORD n, LPDWORD needed) { return GetJobW(h, job, 1, b, n, needed); });
  ASSERT_FALSE(info.empty());
  EXPECT_EQ(std::u16string(reinterpret_cast<JOB_INFO_1W*>(info.data())->pDocument), u"Initial settings");
  EndDocPrinter(h);
  EXPECT_EQ(StartDocPrinterA(h, 2, reinterpret_cast<LPBYTE>(&doc)), 0u);
  ClosePrinter(h);
}

}  // namespace
