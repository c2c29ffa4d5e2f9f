/*
 * Installs the shipped driver on the test machine and checks where its description is loaded from.
 * The first load parses the text and leaves a cache file, the next one reads that cache, and an
 * edit to an included file makes the following load parse again. Those loads run in a child
 * process of their own, so nothing kept in memory can answer for the files; the steps build on
 * each other and must stay in this order.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <windows.h>

#include "qvdrvinst/DriverInstall.h"
#include "DxdAccess.h"
#include "DxdSingleton.h"
#include "KzFile.h"
#include "fresh_machine.h"
#include "qvplat/machine.h"
#include "win/winspool.h"

namespace fs = std::filesystem;

namespace {

fs::path ProgramDir() {
  std::error_code ec;
  // With the error code passed in, a failed read gives an empty path instead of an exception.
  return fs::read_symlink("/proc/self/exe", ec).parent_path();
}

// The loader's child program, run on this machine: its one line of output.
std::string LoadInChild(const std::u16string& printer) {
  const fs::path child = ProgramDir() / "kzfw_description_loader_child";
  // The quotes keep names with spaces whole in the shell, and error output joins the text that the
  // tests compare.
  const std::string command = "'" + child.string() + "' '" + qvplat::ToUtf8(printer) + "' 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return "cannot start";
  std::string out;
  char buffer[256];
  while (std::fgets(buffer, sizeof(buffer), pipe) != nullptr) out += buffer;
  // This is the wait status and not the plain exit code: a child that exits with 1 shows as 256.
  int status = pclose(pipe);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  if (status != 0) out += " (status " + std::to_string(status) + ")";
  return out;
}

class ShippedDriverTest : public qvtest::FreshMachine {};

}  // namespace

TEST_F(ShippedDriverTest, LoadsFromTextThenFromTheCacheThenAfreshAfterAnEdit) {
  qvdrvinst::InstallOptions options;
  options.dataDir = qvdrvinst::FindShippedData(ProgramDir());
  const qvdrvinst::InstallResult installed = qvdrvinst::InstallP7410(options);
  const std::u16string cache = qvplat::SpoolDriversDir() + u"\\" + installed.driverName + u".dxdc";

  EXPECT_EQ(LoadInChild(installed.printerName), "parsed Duplex=None");
  EXPECT_NE(GetFileAttributesW(cache.c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(LoadInChild(installed.printerName), "cache Duplex=None");

  // This process's loader sees the other's cache.
  HANDLE printer = nullptr;
  // OpenPrinterW takes a writable name, hence the copy.
  std::u16string name = installed.printerName;
  ASSERT_TRUE(OpenPrinterW(name.data(), &printer, nullptr));
  Kzpf::CDXDSingleton* loader = Kzpf::CDXDSingleton::GetInstance();
  Kzpf::CDeviceDescription_PlugIn_bin* description = loader->GetDeviceDescription(printer);
  EXPECT_EQ(loader->LastLoadInfo().origin, Kzpf::DescriptionOrigin::kCache);
  EXPECT_EQ(loader->LastLoadInfo().cacheFile, cache);
  Kzpf::CDXDAccess access(description);
  Kzpf::DxdNodeKey paper;
  EXPECT_TRUE(access.FindEntry(nullptr, "*Feature:", "PaperSize", &paper));
  ClosePrinter(printer);

  // An administrator changes the default of an included description file.
  const std::u16string features = qvplat::SpoolDriversDir() + u"\\P7410_Features.dxi";
  std::string text;
  {
    // The inner block ends this reader before the same file is opened for writing below.
    Kzpf::CKzFile file;
    ASSERT_TRUE(file.Open(features.c_str(), Kzpf::CKzFile::kRead));
    text.resize(file.GetSize());
    ASSERT_EQ(file.Read(text.data(), static_cast<DWORD>(text.size())), text.size());
  }
  const std::string from = "*Feature: Duplex\r\n{\r\n";
  const size_t feature = text.find(from);
  ASSERT_NE(feature, std::string::npos);
  // The search starts at the Duplex feature, so another feature's default is not the one changed.
  const size_t option = text.find("*DefaultOption: None", feature);
  ASSERT_NE(option, std::string::npos);
  // 20 is the length of "*DefaultOption: None".
  text.replace(option, 20, "*DefaultOption: DuplexLongEdge");
  {
    Kzpf::CKzFile file;
    ASSERT_TRUE(file.Open(features.c_str(), Kzpf::CKzFile::kWrite));
    ASSERT_EQ(file.Write(text.data(), static_cast<DWORD>(text.size())), text.size());
  }
  EXPECT_EQ(LoadInChild(installed.printerName), "parsed Duplex=DuplexLongEdge");
  EXPECT_EQ(LoadInChild(installed.printerName), "cache Duplex=DuplexLongEdge");
}
