#include <cstdlib>
#include <fstream>
#include <string>

#include <windows.h>

#include "fresh_machine.h"
#include "qvplat/text.h"

namespace fs = std::filesystem;

namespace {

using AddProc = int (*)(int, int);
using InstanceProc = HINSTANCE (*)();

std::string Events() {
  const char* e = std::getenv("QVFIX_EVENTS");
  return e ? e : "";
}

}  // namespace

class ModulesTest : public qvtest::FreshMachine {
 protected:
  void SetUp() override {
    FreshMachine::SetUp();
#ifdef QVFIX_MODULE_DIR
    if (!std::getenv("QV_MODULE_PATH")) setenv("QV_MODULE_PATH", QVFIX_MODULE_DIR, 1);
#endif
    unsetenv("QVFIX_EVENTS");
    unsetenv("QVFIX_REFUSE");
  }
  void TearDown() override {
    unsetenv("QVFIX_REFUSE");
    FreshMachine::TearDown();
  }
  // Installs the fixture module into the machine under a Windows name.
  void Install(const char16_t* windowsPath) {
    fs::path from = fs::path(qvplat::ModuleOutputDir()) / "qvfixmod.so";
    ASSERT_TRUE(fs::exists(from)) << from;
    fs::copy_file(from, qvplat::ToHostPath(windowsPath), fs::copy_options::overwrite_existing);
  }
};

TEST_F(ModulesTest, LoadsByBareNameWithReferenceCountAndDllMain) {
  HMODULE a = LoadLibraryW(u"QVFIXMOD.DLL");
  ASSERT_NE(a, nullptr) << GetLastError();
  EXPECT_EQ(Events(), "A");
  HMODULE b = LoadLibraryW(u"qvfixmod");  // ".dll" is implied; the loaded module is found again
  EXPECT_EQ(a, b);
  EXPECT_EQ(Events(), "A");
  EXPECT_EQ(GetModuleHandleW(u"QvFixMod.dll"), a);

  auto add = reinterpret_cast<AddProc>(GetProcAddress(a, "QvFixAdd"));
  ASSERT_NE(add, nullptr);
  EXPECT_EQ(add(2, 3), 5);
  auto instance = reinterpret_cast<InstanceProc>(GetProcAddress(a, "QvFixInstance"));
  EXPECT_EQ(reinterpret_cast<HMODULE>(instance()), a);  // DllMain got the module's handle
  HMODULE fromAddress = nullptr;
  ASSERT_TRUE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                 reinterpret_cast<LPCWSTR>(add), &fromAddress));
  EXPECT_EQ(fromAddress, a);

  EXPECT_TRUE(FreeLibrary(a));
  EXPECT_EQ(Events(), "A");
  EXPECT_TRUE(FreeLibrary(b));
  EXPECT_EQ(Events(), "AD");
  EXPECT_EQ(GetModuleHandleW(u"qvfixmod.dll"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
  EXPECT_FALSE(FreeLibrary(a));
}

TEST_F(ModulesTest, ExportsAreTheModulesOwn) {
  HMODULE m = LoadLibraryW(u"qvfixmod.dll");
  ASSERT_NE(m, nullptr);
  // Defined by the C library the module links, not by the module.
  EXPECT_EQ(GetProcAddress(m, "strlen"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
  // A name that collides with the C library comes from the export table.
  auto socketProc = reinterpret_cast<AddProc>(GetProcAddress(m, "socket"));
  ASSERT_NE(socketProc, nullptr);
  EXPECT_EQ(socketProc(1, 2), 102);
  EXPECT_EQ(GetProcAddress(m, "SOCKET"), nullptr);  // names are compared with case
  // Decorated names resolve to the plain export.
  EXPECT_EQ(GetProcAddress(m, "_QvFixAdd@8"), GetProcAddress(m, "QvFixAdd"));
  EXPECT_EQ(GetProcAddress(m, "QvFixMissing"), nullptr);
  EXPECT_EQ(GetProcAddress(m, MAKEINTRESOURCEA(1)), nullptr);  // an ordinal is not dereferenced
  FreeLibrary(m);

  // The system's modules are the layer itself.
  HMODULE kernel = GetModuleHandleW(u"KERNEL32.DLL");
  ASSERT_NE(kernel, nullptr);
  EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(kernel, "GetLastError")), reinterpret_cast<void*>(&GetLastError));
  EXPECT_EQ(LoadLibraryW(u"kernel32.dll"), kernel);
  EXPECT_TRUE(FreeLibrary(kernel));
}

TEST_F(ModulesTest, SearchOrderAndInstalledFiles) {
  // System32 comes before the build's output folder.
  Install(u"C:\\Windows\\System32\\QvFixMod.dll");
  HMODULE m = LoadLibraryW(u"qvfixmod.dll");
  ASSERT_NE(m, nullptr) << GetLastError();
  WCHAR path[MAX_PATH];
  ASSERT_EQ(GetModuleFileNameW(m, path, MAX_PATH), 32u);
  EXPECT_EQ(std::u16string(path), u"C:\\Windows\\System32\\QvFixMod.dll");
  EXPECT_EQ(GetModuleFileNameW(m, path, 5), 5u);  // truncated, terminated
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(std::u16string(path), u"C:\\W");
  FreeLibrary(m);

  // An installed driver file is loaded by its path, under any name.
  Install(u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\kzfix.dll");
  m = LoadLibraryExW(u"c:\\windows\\system32\\SPOOL\\drivers\\x64\\3\\KZFIX.DLL", nullptr,
                     LOAD_WITH_ALTERED_SEARCH_PATH);
  ASSERT_NE(m, nullptr) << GetLastError();
  EXPECT_EQ(GetModuleHandleW(u"kzfix.dll"), m);
  EXPECT_NE(GetProcAddress(m, "QvFixAdd"), nullptr);
  FreeLibrary(m);

  // The program itself.
  HMODULE self = GetModuleHandleW(nullptr);
  ASSERT_NE(self, nullptr);
  ASSERT_GT(GetModuleFileNameW(nullptr, path, MAX_PATH), 0u);
  EXPECT_TRUE(std::u16string(path).ends_with(u"qvplat_tests"));
  HMODULE fromAddress = nullptr;
  ASSERT_TRUE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                                 reinterpret_cast<LPCWSTR>(&Events), &fromAddress));
  EXPECT_EQ(fromAddress, self);
}

TEST_F(ModulesTest, LoadFailures) {
  EXPECT_EQ(LoadLibraryW(u"nosuch.dll"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
  EXPECT_EQ(LoadLibraryW(u"C:\\Windows\\nosuch.dll"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
  std::ofstream(qvplat::ToHostPath(u"C:\\Windows\\System32\\broken.dll")) << "MZ this is no shared object";
  EXPECT_EQ(LoadLibraryW(u"broken.dll"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_EXE_FORMAT));

  // DllMain refuses: the load fails, DllMain hears of the detach, nothing stays loaded.
  setenv("QVFIX_REFUSE", "1", 1);
  EXPECT_EQ(LoadLibraryA("qvfixmod.dll"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DLL_INIT_FAILED));
  EXPECT_EQ(Events(), "AD");
  EXPECT_EQ(GetModuleHandleW(u"qvfixmod.dll"), nullptr);
}

// A module cut short (an install that ran out of disk) is refused as a bad
// image: mapped as it is, the first touch past its end would kill the
// process.
TEST_F(ModulesTest, AModuleCutShortIsABadImage) {
  Install(u"C:\\Windows\\System32\\cutshort.dll");
  const fs::path file = qvplat::ToHostPath(u"C:\\Windows\\System32\\cutshort.dll");
  fs::resize_file(file, fs::file_size(file) * 2 / 5);  // headers whole, segments not
  EXPECT_EQ(LoadLibraryW(u"cutshort.dll"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_EXE_FORMAT));
  EXPECT_EQ(LoadLibraryExW(u"cutshort.dll", nullptr, LOAD_LIBRARY_AS_DATAFILE), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_EXE_FORMAT));
}

TEST_F(ModulesTest, DataFilesRunNoCode) {
  HMODULE m = LoadLibraryExW(u"qvfixmod.dll", nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(m, nullptr) << GetLastError();
  EXPECT_EQ(Events(), "");
  EXPECT_EQ(GetProcAddress(m, "QvFixAdd"), nullptr);
  EXPECT_TRUE(FreeLibrary(m));
  EXPECT_EQ(Events(), "");
}

TEST_F(ModulesTest, AnsiNamesAndTheKernelsOwnEntries) {
  HMODULE m = LoadLibraryExA("QVFIXMOD.DLL", nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  ASSERT_NE(m, nullptr) << GetLastError();
  EXPECT_EQ(GetModuleHandleA("qvfixmod"), m);
  EXPECT_EQ(GetModuleHandleA(nullptr), GetModuleHandleW(nullptr));
  EXPECT_TRUE(FreeLibrary(m));
  EXPECT_EQ(GetModuleHandleA("qvfixmod.dll"), nullptr);
  EXPECT_EQ(LoadLibraryExA(nullptr, nullptr, 0), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

  // A shim binds the loader through KERNEL32's own exports by name.
  HMODULE kernel = GetModuleHandleA("KERNEL32");
  ASSERT_NE(kernel, nullptr);
  using LoadExA = HMODULE(WINAPI*)(LPCSTR, HANDLE, DWORD);
  auto load = reinterpret_cast<LoadExA>(GetProcAddress(kernel, "LoadLibraryExA"));
  ASSERT_NE(load, nullptr);
  EXPECT_NE(GetProcAddress(kernel, "FreeLibrary"), nullptr);
  EXPECT_NE(GetProcAddress(kernel, "GetProcAddress"), nullptr);
  m = load("qvfixmod.dll", nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  ASSERT_NE(m, nullptr);
  EXPECT_TRUE(FreeLibrary(m));
}

// The module's own thread drops the module's last reference as it ends: the
// module goes only after the thread's frames in it have unwound.
TEST_F(ModulesTest, AThreadEndsItselfAndReleasesItsModule) {
  HMODULE m = LoadLibraryW(u"qvfixmod.dll");
  ASSERT_NE(m, nullptr);
  using StartProc = HANDLE (*)();
  auto start = reinterpret_cast<StartProc>(GetProcAddress(m, "QvFixStartSelfReleasingThread"));
  ASSERT_NE(start, nullptr);
  HANDLE thread = start();
  ASSERT_NE(thread, nullptr);
  EXPECT_TRUE(FreeLibrary(m));  // the thread's reference keeps it
  ASSERT_EQ(WaitForSingleObject(thread, 10000), WAIT_OBJECT_0);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(code, 7u);
  CloseHandle(thread);
  EXPECT_EQ(Events(), "AUD");
  EXPECT_EQ(GetModuleHandleW(u"qvfixmod.dll"), nullptr);
}

// A loaded module's file is in use: deleting it is refused until the last
// reference goes, while it may still be renamed (and its deletion deferred).
TEST_F(ModulesTest, ALoadedModulesFileCannotBeDeleted) {
  Install(u"C:\\Windows\\System32\\QvFixMod.dll");
  HMODULE m = LoadLibraryW(u"C:\\Windows\\System32\\QvFixMod.dll");
  ASSERT_NE(m, nullptr) << GetLastError();
  HMODULE again = LoadLibraryW(u"qvfixmod.dll");
  ASSERT_EQ(again, m);
  EXPECT_FALSE(DeleteFileW(u"C:\\Windows\\System32\\QvFixMod.dll"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_FALSE(DeleteFileA("C:\\Windows\\System32\\qvfixmod.dll"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  // Renamed, the file is still the loaded image.
  ASSERT_TRUE(MoveFileW(u"C:\\Windows\\System32\\QvFixMod.dll", u"C:\\Windows\\System32\\QvFixMod.old"));
  EXPECT_FALSE(DeleteFileW(u"C:\\Windows\\System32\\QvFixMod.old"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_TRUE(MoveFileExW(u"C:\\Windows\\System32\\QvFixMod.old", nullptr, MOVEFILE_DELAY_UNTIL_REBOOT))
      << GetLastError();
  FreeLibrary(again);
  EXPECT_FALSE(DeleteFileW(u"C:\\Windows\\System32\\QvFixMod.old")) << "one reference is left";
  FreeLibrary(m);
  EXPECT_TRUE(DeleteFileW(u"C:\\Windows\\System32\\QvFixMod.old")) << GetLastError();
  // A file that is merely there, of a module loaded from elsewhere, is not in use.
  Install(u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\kzfix.dll");
  HMODULE other = LoadLibraryW(u"qvfixmod.dll");
  ASSERT_NE(other, nullptr);
  EXPECT_TRUE(DeleteFileW(u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\kzfix.dll")) << GetLastError();
  FreeLibrary(other);
}
