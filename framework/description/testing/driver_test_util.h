// A printer driver installed on the test's machine through the spooler, with
// the description files the test names as its dependent files, and a printer
// on it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include <windows.h>

#include "KzFile.h"
#include "fresh_machine.h"
#include "qvplat/machine.h"
#include "win/winspool.h"

namespace desctest {

using FileList = std::vector<std::pair<std::u16string, std::string>>;  // name -> bytes

class DriverTest : public qvtest::FreshMachine {
 protected:
  void TearDown() override {
    for (HANDLE printer : printers_) ClosePrinter(printer);
    printers_.clear();
    qvtest::FreshMachine::TearDown();
  }

  // Stages the files, installs the driver with them as dependent files (in
  // this order, after the driver's own files) and adds a printer on it.
  // Returns a handle with full access, closed when the test ends.
  HANDLE Install(const std::u16string& driver, const FileList& files, const std::u16string& printer = u"") {
    const std::u16string stage = qvplat::TempDir() + u"\\stage-" + qvplat::FromUtf8(std::to_string(++installs_));
    CreateDirectoryW(stage.c_str(), nullptr);
    std::u16string dependents;
    for (const auto& [name, bytes] : files) {
      dependents += WriteFile(stage + u"\\" + name, bytes) + u'\0';
    }
    const std::u16string own[] = {WriteFile(stage + u"\\kzrender.dll", "render"),
                                  WriteFile(stage + u"\\model.gpd", "*GPDSpecVersion: \"1.0\""),
                                  WriteFile(stage + u"\\kzdrvui.dll", "ui")};
    dependents += u'\0';
    DRIVER_INFO_3W info{};
    info.cVersion = 3;
    info.pName = const_cast<LPWSTR>(driver.c_str());
    info.pDriverPath = const_cast<LPWSTR>(own[0].c_str());
    info.pDataFile = const_cast<LPWSTR>(own[1].c_str());
    info.pConfigFile = const_cast<LPWSTR>(own[2].c_str());
    info.pDependentFiles = dependents.data();
    EXPECT_TRUE(AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&info))) << GetLastError();
    return AddQueue(driver, printer.empty() ? driver + u" Queue" : printer);
  }

  // One more printer on an installed driver.
  HANDLE AddQueue(const std::u16string& driver, const std::u16string& printer) {
    PRINTER_INFO_2W p{};
    std::u16string port = u"LPT1:", processor = u"winprint";
    p.pPrinterName = const_cast<LPWSTR>(printer.c_str());
    p.pPortName = port.data();
    p.pDriverName = const_cast<LPWSTR>(driver.c_str());
    p.pPrintProcessor = processor.data();
    HANDLE handle = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&p));
    EXPECT_NE(handle, nullptr) << GetLastError();
    if (handle != nullptr) printers_.push_back(handle);
    return handle;
  }

  // The installed copy of a dependent file.
  static std::u16string DriverFile(const std::u16string& name) {
    return qvplat::SpoolDriversDir() + u"\\" + name;
  }

  static std::u16string WriteFile(const std::u16string& path, const std::string& bytes) {
    Kzpf::CKzFile file;
    EXPECT_TRUE(file.Open(path.c_str(), Kzpf::CKzFile::kWrite));
    EXPECT_EQ(file.Write(bytes.data(), static_cast<DWORD>(bytes.size())), bytes.size());
    return path;
  }

  static std::string ReadFile(const std::u16string& path) {
    Kzpf::CKzFile file;
    if (!file.Open(path.c_str(), Kzpf::CKzFile::kRead)) return {};
    std::string bytes(file.GetSize(), '\0');
    bytes.resize(file.Read(bytes.data(), static_cast<DWORD>(bytes.size())));
    return bytes;
  }

  static FILETIME LastWriteTime(const std::u16string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    EXPECT_TRUE(GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data));
    return data.ftLastWriteTime;
  }

  static void SetLastWriteTime(const std::u16string& path, FILETIME time) {
    HANDLE file = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(SetFileTime(file, nullptr, nullptr, &time));
    CloseHandle(file);
  }

  // Names of the files in a folder.
  static std::vector<std::u16string> FilesIn(const std::u16string& folder) {
    std::vector<std::u16string> names;
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((folder + u"\\*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return names;
    do {
      std::u16string name = data.cFileName;
      if (name != u"." && name != u"..") names.push_back(name);
    } while (FindNextFileW(find, &data));
    FindClose(find);
    return names;
  }

 private:
  std::vector<HANDLE> printers_;
  int installs_ = 0;
};

}  // namespace desctest
