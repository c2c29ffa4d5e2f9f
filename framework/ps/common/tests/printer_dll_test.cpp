/*
 * Checks how the printer library is found, loaded and bound. The resource module gives the name,
 * the folder set through SetPrinterDllFolder gives the place, and the loader joins both into one
 * full path ending in .fpl. A test installs the fixtures it needs, sets these two inputs, calls
 * LoadPrinterDll and then looks at the module, the bound entry and the log. The inputs are global
 * to Kzps, so the fixture clears them after each test.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <windows.h>

#include "KzpsLog.h"
#include "KzpsPrinterDll.h"
#include "fresh_machine.h"
#include "qvplat/machine.h"
#include "qvplat/text.h"

namespace fs = std::filesystem;

namespace {

using Oupm = int(WINAPI*)(int);

class PrinterDllTest : public qvtest::FreshMachine {
 protected:
  void SetUp() override {
    FreshMachine::SetUp();
    folder_ = qvplat::SpoolDriversDir();
    Kzps::SetLogBaseName(u"kzpsdll");
    Kzps::SetLogThreshold(4);
  }
  void TearDown() override {
    // The library and the resource module are let go before the handles in modules_ are freed, so
    // Kzps never keeps a handle that is already released.
    Kzps::UnloadPrinterDll();
    Kzps::SetPrinterDllResourceModule(nullptr);
    Kzps::SetPrinterDllFolder(u"");
    Kzps::SetLogThreshold(0);
    Kzps::SetLogBaseName(u"");
    for (HMODULE m : modules_) FreeLibrary(m);
    FreshMachine::TearDown();
  }
  // A fixture library as the module that names it (string 2), from the
  // build's output folder.
  HMODULE ResourceModule(const char16_t* name) {
    HMODULE m = LoadLibraryW((std::u16string(name) + u".dll").c_str());
    // ASSERT needs a function returning void, so a failed load is only recorded here and the null
    // handle goes back to the caller.
    EXPECT_NE(m, nullptr) << GetLastError();
    if (m) modules_.push_back(m);
    return m;
  }
  // Installs the built fixture into the driver folder as "<name>.fpl".
  void Install(const char* name) {
    fs::path from = qvplat::ModuleOutputDir() / (std::string(name) + ".so");
    ASSERT_TRUE(fs::exists(from)) << from;
    fs::copy_file(from, qvplat::ToHostPath(folder_ + u"\\" + qvplat::FromUtf8(name) + u".fpl"));
  }
  // A log file that does not exist reads as an empty string, so comparing with "" also holds when
  // nothing was ever written.
  static std::string Log() {
    std::ifstream in(qvplat::ToHostPath(qvplat::TempDir() + u"\\kzpsdll.log"), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  std::u16string folder_;
  std::vector<HMODULE> modules_;
};

TEST_F(PrinterDllTest, LoadsTheLibraryOfTheFolderOnceAndBindsItsEntry) {
  Install("kzps_test_printer");
  Kzps::SetPrinterDllResourceModule(ResourceModule(u"kzps_test_printer"));
  ASSERT_TRUE(Kzps::SetPrinterDllFolder(folder_));  // without the trailing backslash
  ASSERT_TRUE(Kzps::LoadPrinterDll());
  HMODULE library = Kzps::GetPrinterDllModule();
  auto entry = reinterpret_cast<Oupm>(Kzps::GetOupmFunction());
  ASSERT_NE(entry, nullptr);
  // The fixture returns 7410 plus its argument, so 7413 shows that the bound pointer reaches its
  // code.
  EXPECT_EQ(entry(3), 7413);
  WCHAR path[MAX_PATH];
  DWORD n = GetModuleFileNameW(library, path, MAX_PATH);
  EXPECT_TRUE(qvplat::EqualNoCase(std::u16string(path, n), folder_ + u"\\kzps_test_printer.fpl"))
      << qvplat::ToUtf8(std::u16string(path, n));
  // The library's own strings are there for the user-details check.
  WCHAR language[16];
  // LoadStringW returns the length without the NUL: string 8308 has two characters.
  EXPECT_EQ(LoadStringW(library, 8308, language, 16), 2);
  // A repeated load succeeds and keeps the same module handle.
  EXPECT_TRUE(Kzps::LoadPrinterDll());
  EXPECT_EQ(Kzps::GetPrinterDllModule(), library);
  EXPECT_EQ(Log(), "");
}

TEST_F(PrinterDllTest, ALibraryWithoutTheEntryStaysLoadedUntilTheNextAttempt) {
  Install("kzps_test_noentry");
  Install("kzps_test_printer");
  ASSERT_TRUE(Kzps::SetPrinterDllFolder(folder_ + u"\\"));
  Kzps::SetPrinterDllResourceModule(ResourceModule(u"kzps_test_noentry"));
  // The load fails for want of the entry, yet the module handle stays set; callers must go by the
  // result or the entry, not by the handle.
  EXPECT_FALSE(Kzps::LoadPrinterDll());
  EXPECT_NE(Kzps::GetPrinterDllModule(), nullptr);
  EXPECT_EQ(Kzps::GetOupmFunction(), nullptr);
  Kzps::SetPrinterDllResourceModule(ResourceModule(u"kzps_test_printer"));
  EXPECT_TRUE(Kzps::LoadPrinterDll());
  EXPECT_EQ(reinterpret_cast<Oupm>(Kzps::GetOupmFunction())(0), 7410);
}

TEST_F(PrinterDllTest, OnlyAFullPathInTheFolderIsEverLoaded) {
  Kzps::SetPrinterDllResourceModule(ResourceModule(u"kzps_test_printer"));
  // No folder: the name alone would be found by the module search (the
  // build's output folder holds the library), but it is never loaded so.
  EXPECT_FALSE(Kzps::LoadPrinterDll());
  EXPECT_EQ(Kzps::GetPrinterDllModule(), nullptr);
  EXPECT_NE(Log().find("KZPS[ERROR]: "), std::string::npos);
  // With no folder set the message carries the bare file name; 161 is ERROR_BAD_PATHNAME.
  EXPECT_NE(Log().find("Cannot load the Printer DLL [name = kzps_test_printer.fpl, err = 161]."), std::string::npos)
      << Log();

  // Relative and drive-relative folders are refused, and the folder stays empty as it was.
  EXPECT_FALSE(Kzps::SetPrinterDllFolder(u"spool\\drivers"));
  EXPECT_FALSE(Kzps::SetPrinterDllFolder(u"C:relative"));
  EXPECT_EQ(Kzps::GetPrinterDllFolder(), u"");

  // A folder without the library: the system's error is logged.
  ASSERT_TRUE(Kzps::SetPrinterDllFolder(folder_));
  EXPECT_FALSE(Kzps::LoadPrinterDll());
  // Nothing was installed in this test, so the full path is tried and fails with 126,
  // ERROR_MOD_NOT_FOUND.
  std::string expected = "Cannot load the Printer DLL [name = " + qvplat::ToUtf8(folder_) +
                         "\\kzps_test_printer.fpl, err = 126].";
  EXPECT_NE(Log().find(expected), std::string::npos) << Log();

  std::u16string path;
  // An empty name, a parent step, a separator or a drive prefix could lead out of the folder, so
  // no path is built.
  for (const char16_t* bad : {u"", u"..", u"..\\x", u"a/b", u"C:x"})
    EXPECT_FALSE(Kzps::BuildPrinterDllPath(&path, bad)) << qvplat::ToUtf8(bad);
  ASSERT_TRUE(Kzps::BuildPrinterDllPath(&path, u"name"));
  EXPECT_EQ(path, folder_ + u"\\name.fpl");
}

TEST_F(PrinterDllTest, WithoutAResourceModuleTheProgramHasNoName) {
  ASSERT_TRUE(Kzps::SetPrinterDllFolder(folder_));
  EXPECT_FALSE(Kzps::LoadPrinterDll());
  EXPECT_EQ(Log(), "");  // nothing was tried
}

}  // namespace
