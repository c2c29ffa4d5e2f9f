// MediaPrep's start-up: each refusal shows its message and opens no dialog,
// a second start ends at once, and a machine with a P7410 queue and the
// driver's source gets the set-up disk dialogs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "MediaPrepApp.h"
#include "fresh_machine.h"
#include "qvez/helpers.h"
#include "qvplat/machine.h"
#include "qvplat/msgbox.h"
#include "qvplat/text.h"
#include "windows.h"

namespace {

namespace fs = std::filesystem;

class MediaPrepStart : public qvtest::FreshMachine {
 protected:
  static void Put(const std::string& winPath, const std::string& text) {
    bool ok = false;
    const fs::path host = qvplat::ToHostPathForWriting(qvplat::FromAnsi(winPath), &ok);
    fs::create_directories(host.parent_path());
    std::ofstream(host, std::ios::binary) << text;
  }
  static std::string ShippedInf() {
    std::ifstream in(fs::path(std::getenv("QV_DATA_DIR")) / "P7410" / "p7410.inf", std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  // The P7410's driver and a queue on it.
  static void AddP7410Queue() {
    char folder[MAX_PATH] = {};
    DWORD size = 0;
    GetPrinterDriverDirectoryA(nullptr, nullptr, 1, reinterpret_cast<BYTE*>(folder), sizeof folder, &size);
    for (const char* file : {"render.dll", "ui.dll", "P7410.gpd"}) Put(std::string(folder) + "\\" + file, "");
    std::string driver = "Quorvel Printer P7410 PCL6", env = "Windows x64", render = "render.dll", ui = "ui.dll",
                data = "P7410.gpd";
    DRIVER_INFO_3A info{};
    info.cVersion = 3;
    info.pName = driver.data();
    info.pEnvironment = env.data();
    info.pDriverPath = render.data();
    info.pDataFile = data.data();
    info.pConfigFile = ui.data();
    ASSERT_TRUE(AddPrinterDriverA(nullptr, 3, reinterpret_cast<BYTE*>(&info)));
    std::string queue = "QV P7410", port = "LPT1:", processor = "winprint";
    PRINTER_INFO_2A p{};
    p.pPrinterName = queue.data();
    p.pPortName = port.data();
    p.pDriverName = driver.data();
    p.pPrintProcessor = processor.data();
    HANDLE h = AddPrinterA(nullptr, 2, reinterpret_cast<BYTE*>(&p));
    ASSERT_NE(h, nullptr);
    ClosePrinter(h);
  }
  mediaprep::Outcome Run(const std::string& folder, int* message, bool* dialogs = nullptr) {
    mediaprep::Startup startup;
    startup.programFolder = folder;
    startup.openDialogs = [&](CKZEzInst&, CKZEzIni&, CKZEzModel&) {
      if (dialogs) *dialogs = true;
    };
    return mediaprep::Run(GetModuleHandleW(nullptr), startup, message);
  }
  qvplat::ScriptedMessageBoxes boxes_;
};

TEST_F(MediaPrepStart, APathLongerThan220CharactersIsRefusedByName) {
  int message = 0;
  EXPECT_EQ(Run("C:\\" + std::string(221, 'a'), &message), mediaprep::Outcome::kMessage);
  EXPECT_EQ(message, 10);
  ASSERT_EQ(boxes_.Shown().size(), 1u);
  EXPECT_NE(boxes_.Shown()[0].text.find(u"220"), std::u16string::npos);
  EXPECT_EQ(boxes_.Shown()[0].caption, u"Creating Setup Disk");
  EXPECT_EQ(boxes_.Shown()[0].icon, static_cast<UINT>(MB_ICONERROR));
}

TEST_F(MediaPrepStart, NoAdministratorNoDisk) {
  qvplat::SetMachineSetting("administrators", "Admin");
  int message = 0;
  EXPECT_EQ(Run("C:\\Media", &message), mediaprep::Outcome::kMessage);
  EXPECT_EQ(message, 9);
  ASSERT_EQ(boxes_.Shown().size(), 1u);
  EXPECT_EQ(boxes_.Shown()[0].text.rfind(u"You must have Administrator right", 0), 0u);
}

TEST_F(MediaPrepStart, AFolderWithoutTheDriversSourceIsNamed) {
  Put("C:\\Media\\other.inf", "[Version]\r\nSignature=\"$Windows NT$\"\r\n[QUORVEL]\r\n\"Nobody\"=INSTALL\r\n");
  int message = 0;
  // SetDriverPath finds no INF of a supported model and says so itself.
  EXPECT_EQ(Run("C:\\Media", &message), mediaprep::Outcome::kReported);
  EXPECT_EQ(message, 0);
  EXPECT_EQ(boxes_.Shown().size(), 1u);
}

TEST_F(MediaPrepStart, NotFromAFloppyDisk) {
  if (GetDriveTypeA("A:\\") != DRIVE_REMOVABLE) GTEST_SKIP() << "this machine has no floppy drive";
  int message = 0;
  EXPECT_EQ(Run("A:\\", &message), mediaprep::Outcome::kMessage);
  EXPECT_EQ(message, 7);
}

TEST_F(MediaPrepStart, TheSourceWithoutAP7410QueueAndThenWithOne) {
  Put("C:\\Media\\p7410.inf", ShippedInf());
  int message = 0;
  bool dialogs = false;
  EXPECT_EQ(Run("C:\\Media", &message, &dialogs), mediaprep::Outcome::kMessage);
  EXPECT_EQ(message, 5);
  EXPECT_FALSE(dialogs);
  AddP7410Queue();
  EXPECT_EQ(Run("C:\\Media", &message, &dialogs), mediaprep::Outcome::kDialogs);
  EXPECT_TRUE(dialogs);
  EXPECT_EQ(boxes_.Shown().size(), 1u);
}

TEST_F(MediaPrepStart, ASecondStartEndsAtOnce) {
  Put("C:\\Media\\p7410.inf", ShippedInf());
  AddP7410Queue();
  mediaprep::Startup startup;
  startup.programFolder = "C:\\Media";
  mediaprep::Outcome second = mediaprep::Outcome::kDialogs;
  startup.openDialogs = [&](CKZEzInst&, CKZEzIni&, CKZEzModel&) {
    int m = 0;
    mediaprep::Startup again;
    again.programFolder = std::string(300, 'x');  // would be refused, were it not the second
    second = mediaprep::Run(GetModuleHandleW(nullptr), again, &m);
  };
  int message = 0;
  EXPECT_EQ(mediaprep::Run(GetModuleHandleW(nullptr), startup, &message), mediaprep::Outcome::kDialogs);
  EXPECT_EQ(second, mediaprep::Outcome::kAlreadyRunning);
  EXPECT_TRUE(boxes_.Shown().empty());
}

}  // namespace
