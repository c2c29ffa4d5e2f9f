// The start-up tool core's helpers: the OS kind, path, option and INI texts
// (with the bounds a long or odd value meets), registry values and the
// printer keys, the administrator question and the version-up program.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>

#include "ez_machine.h"
#include "internal.h"
#include "qvez/helpers.h"
#include "qvez/records.h"
#include "qvplat/machine.h"
#include "qvplat/msgbox.h"
#include "qvplat/text.h"
#include "windows.h"

namespace {

class EzHelpers : public qvez_test::EzMachine {};

TEST_F(EzHelpers, OsKindFollowsThePlatformAndVersion) {
  struct Case {
    const char* platform;
    const char* version;
    int kind;
  } cases[] = {
      {"9x", "4.0.67109814", 0},   // Windows 95: build word 4.00
      {"9x", "4.10.67766446", 1},  // Windows 98: 4.10
      {"9x", "4.90.73010104", 1},  // Me
      {"nt", "3.51.1057", -1},     {"nt", "4.0.1381", 2},  {"nt", "4.1.1", -1},
      {"nt", "5.0.2195", 3},       {"nt", "5.2.3790", 3}, {"nt", "5.3.1", -1},
      {"nt", "6.2.9200", 3},       {"nt", "7.0.1", -1},
  };
  for (const Case& c : cases) {
    qvplat::SetMachineSetting("platform", c.platform);
    qvplat::SetMachineSetting("winver", c.version);
    EXPECT_EQ(KZEz_GetOS(), c.kind) << c.platform << " " << c.version;
  }
}

TEST_F(EzHelpers, PathCatResolvesOnlyRealClimbsAndNeverOverruns) {
  struct Case {
    const char* folder;
    const char* name;
    const char* joined;
  } cases[] = {
      {"C:\\A\\B\\", "\\file.ini", "C:\\A\\B\\file.ini"},
      {"C:\\A\\B", ".\\..\\X", "C:\\A\\X"},
      {"C:\\A\\B\\", "..\\C", "C:\\A\\C"},
      {"C:\\A\\B", "..\\..\\C", "C:\\C"},
      {"C:\\A", "..\\..\\X", "C:\\A\\..\\..\\X"},  // out of levels: the plain inputs
      {"C:\\A\\B", "..data", "C:\\A\\B\\..data"},  // a name beginning with dots climbs nothing
      {"C:\\\x95\\", "x", "C:\\\x95\\\\x"},        // 0x95 0x5C is one character: its 0x5C stays
  };
  for (const Case& c : cases) {
    char out[MAX_PATH] = {};
    EXPECT_EQ(KZEz_PathCat(c.folder, c.name, out), 1);
    EXPECT_STREQ(out, c.joined) << c.folder << " + " << c.name;
  }
  // The output may be the folder's own buffer.
  char folder[MAX_PATH] = "C:\\Media\\Disk1";
  ASSERT_EQ(KZEz_PathCat(folder, "..\\Disk2\\setup.exe", folder), 1);
  EXPECT_STREQ(folder, "C:\\Media\\Disk2\\setup.exe");
  // A join longer than MAX_PATH fails with an empty text rather than writing past the buffer.
  const std::string longName(300, 'n');
  char out[MAX_PATH] = "untouched";
  EXPECT_EQ(KZEz_PathCat("C:\\A", longName.c_str(), out), 0);
  EXPECT_STREQ(out, "");
}

TEST_F(EzHelpers, TrimStringCleansValuesOfAnyLength) {
  struct Case {
    const char* value;
    const char* clean;
  } cases[] = {
      {"  \"QV P7410\"  ; the queue", "QV P7410"},
      {"abc,,,de", "abc"},
      {",,,xy", ""},
      {"a,b", "a,b"},
      {"   ", ""},
      {"\"", ""},
      {"plain", "plain"},
  };
  for (const Case& c : cases) {
    char text[MAX_PATH];
    std::strcpy(text, c.value);
    KZEz_TrimString(text);
    EXPECT_STREQ(text, c.clean) << "[" << c.value << "]";
  }
  // Values past the old fixed work buffers (511 plain, 255 quoted) stay whole.
  std::string quoted = "\"" + std::string(700, 'q') + "\"";
  KZEz_TrimString(quoted.data());
  EXPECT_EQ(std::string(quoted.c_str()), std::string(700, 'q'));
}

TEST_F(EzHelpers, OptionWordsAndSmallTexts) {
  KZEz_SetOptionParam("setup /s \"C:\\My Disk\\QVSETUP.INI\" /p");
  const char* words[] = {"setup", "/s", "C:\\My Disk\\QVSETUP.INI", "/p"};
  char word[MAX_PATH];
  for (const char* w : words) {
    ASSERT_EQ(KZEz_GetOptionParam(word), 1);
    EXPECT_STREQ(word, w);
  }
  std::strcpy(word, "kept");
  EXPECT_EQ(KZEz_GetOptionParam(word), 0);
  EXPECT_STREQ(word, "kept");

  EXPECT_STREQ(KZEz_GetCompressedName("setup.exe"), "setup.ex_");
  EXPECT_STREQ(KZEz_GetCompressedName("x"), "_");
  // A trail byte equal to the searched character is part of its character.
  const char dbcs[] = "A\\\x83\\B";
  EXPECT_EQ(KZEz_Strrchr(dbcs, '\\'), dbcs + 1);
  char folder[MAX_PATH], name[MAX_PATH];
  KZEz_SplitFullPath("C:\\Media\\setup.exe", folder, name);
  EXPECT_STREQ(folder, "C:\\Media");
  EXPECT_STREQ(name, "setup.exe");
  char bare[MAX_PATH];
  KZEz_DeleteDouble("\"C:\\A B\"", bare);
  EXPECT_STREQ(bare, "C:\\A B");
}

TEST_F(EzHelpers, MultiKeyJoinsMatchingLinesWithinTheBuffer) {
  const std::string ini = "C:\\work\\ez.inf";
  Put(ini,
      "[Install]\r\nCopyFiles=A\r\nDataFile=x.dat\r\ncopyfiles=B\r\nno equals\r\n[One]\r\nLanguageMonitor=M,m.dll\r\n");
  char out[64];
  std::strcpy(out, "kept");
  EXPECT_EQ(KZEz_GetPrivateProfileStringMultiKey("Missing", "CopyFiles", out, sizeof out, ini.c_str()), 0u);
  EXPECT_STREQ(out, "kept");
  EXPECT_EQ(KZEz_GetPrivateProfileStringMultiKey("Install", "CopyFiles", out, sizeof out, ini.c_str()), 3u);
  EXPECT_STREQ(out, "A,B");
  EXPECT_EQ(KZEz_GetPrivateProfileStringMultiKey("Install", nullptr, out, sizeof out, ini.c_str()), 9u);
  EXPECT_STREQ(out, "A,x.dat,B");
  EXPECT_GT(KZEz_GetPrivateProfileStringMultiKey("One", "LanguageMonitor", out, sizeof out, ini.c_str()), 0u);
  EXPECT_STREQ(out, "M,m.dll");
  // Five bytes hold "A,x" and no more: the list ends before the value that
  // would not fit, inside the caller's buffer (ASan watches the guard).
  char small[8] = {'g', 'g', 'g', 'g', 'g', 'g', 'g', 'g'};
  EXPECT_EQ(KZEz_GetPrivateProfileStringMultiKey("Install", nullptr, small, 5, ini.c_str()), 1u);
  EXPECT_STREQ(small, "A");
  EXPECT_EQ(small[5], 'g');

  Put(ini, "[S]\r\nName=  \"QV P7410\" ; queue\r\n");
  char value[MAX_PATH];
  EXPECT_EQ(KZEz_GetPrivateProfileString("S", "Name", "", value, sizeof value, ini.c_str()), 8u);
  EXPECT_STREQ(value, "QV P7410");
}

TEST_F(EzHelpers, RegistryValuesAndKeys) {
  const char* base = "Software\\Quorvel\\EzTest";
  ASSERT_TRUE(KZEz_SetRegString(HKEY_CURRENT_USER, base, "Text", "hello"));
  ASSERT_TRUE(KZEz_SetRegDword(HKEY_CURRENT_USER, base, "Number", 7));
  const BYTE raw[] = {'a', 'b', 'c'};  // a text's bytes stored without terminator, as binary
  ASSERT_TRUE(KZEz_SetRegData(HKEY_CURRENT_USER, base, "Binary", raw, sizeof raw));

  char text[MAX_PATH];
  EXPECT_TRUE(KZEz_GetRegString(HKEY_CURRENT_USER, base, "Text", text, sizeof text));
  EXPECT_STREQ(text, "hello");
  // Only texts, and only whole: a number, a binary value, or a buffer one
  // byte short of the terminator is refused, never handed out unterminated.
  char small[8];
  std::memset(small, 'g', sizeof small);
  EXPECT_FALSE(KZEz_GetRegString(HKEY_CURRENT_USER, base, "Number", small, sizeof small));
  EXPECT_FALSE(KZEz_GetRegString(HKEY_CURRENT_USER, base, "Binary", small, sizeof small));
  EXPECT_FALSE(KZEz_GetRegString(HKEY_CURRENT_USER, base, "Text", small, 5));
  EXPECT_TRUE(KZEz_GetRegString(HKEY_CURRENT_USER, base, "Text", small, 6));
  unsigned long number = 0;
  EXPECT_TRUE(KZEz_GetRegDword(HKEY_CURRENT_USER, base, "Number", &number));
  EXPECT_EQ(number, 7u);

  EXPECT_TRUE(KZEz_IsExistRegValue(HKEY_CURRENT_USER, base, "TEXT"));
  EXPECT_TRUE(KZEz_DelRegValue(HKEY_CURRENT_USER, base, "Text"));
  EXPECT_FALSE(KZEz_IsExistRegValue(HKEY_CURRENT_USER, base, "Text"));
  EXPECT_TRUE(KZEz_DelRegValue(HKEY_CURRENT_USER, base, "Text"));  // already gone
  EXPECT_FALSE(KZEz_IsExistReg(HKEY_CURRENT_USER, ""));
  EXPECT_FALSE(KZEz_IsExistReg(nullptr, base));

  ASSERT_TRUE(KZEz_SetRegDword(HKEY_CURRENT_USER, "Software\\Quorvel\\EzTest\\One\\Two\\Three", "v", 1));
  ASSERT_TRUE(KZEz_SetRegDword(HKEY_CURRENT_USER, "Software\\Quorvel\\EzTest\\One\\Side", "v", 1));
  EXPECT_TRUE(KZEz_DelRegKey(HKEY_CURRENT_USER, base));
  EXPECT_FALSE(KZEz_IsExistRegKey(HKEY_CURRENT_USER, base));
  EXPECT_TRUE(KZEz_IsExistRegKey(HKEY_CURRENT_USER, "Software\\Quorvel"));
  EXPECT_TRUE(KZEz_DelRegKey(HKEY_CURRENT_USER, base));  // a missing key is gone already
}

TEST_F(EzHelpers, PrinterKeysAndThePrinterIdentity) {
  const std::string printers = "System\\CurrentControlSet\\control\\Print\\Printers\\";
  auto data = [&](const std::string& key) { return printers + key + "\\PrinterDriverData"; };
  const BYTE id[] = {0x01, 0xAB, 0x00};
  ASSERT_TRUE(KZEz_SetRegData(HKEY_LOCAL_MACHINE, data("Binary ID").c_str(), "PrnID", id, sizeof id));
  // What the driver keeps: its identity as text.
  ASSERT_TRUE(KZEz_SetRegString(HKEY_LOCAL_MACHINE, data("QV P7410").c_str(), "PRNID", "5F3A0C21"));
  ASSERT_TRUE(KZEz_SetRegString(HKEY_LOCAL_MACHINE, data("QV P7410").c_str(), "UserEntrySubPath",
                                "Software\\Quorvel\\Quorvel Print Driver Data\\QV P7410\\5F3A0C21"));
  ASSERT_TRUE(KZEz_SetRegDword(HKEY_LOCAL_MACHINE, data(",,srv,q").c_str(), "x", 1));

  char text[MAX_PATH];
  EXPECT_TRUE(KZEz_GetPrnID("Binary ID", text));
  EXPECT_STREQ(text, "01AB00");
  EXPECT_TRUE(KZEz_GetPrnID("QV P7410", text));
  EXPECT_STREQ(text, "5F3A0C21");
  EXPECT_TRUE(KZEz_GetPrnID("\\\\srv\\q", text));  // the key ",,srv,q", no identity
  EXPECT_STREQ(text, "");
  EXPECT_TRUE(KZEz_GetPrnID("No Such Printer", text));
  EXPECT_STREQ(text, "");

  HKEY key = reinterpret_cast<HKEY>(1);
  EXPECT_TRUE(KZEz_OpenRegPrnID("\\\\srv\\q", &key));
  EXPECT_EQ(key, nullptr);
  ASSERT_TRUE(KZEz_OpenRegPrinter("\\\\srv\\q", &key));
  RegCloseKey(key);

  ASSERT_TRUE(KZEz_OpenRegPrnID("QV P7410", &key));
  ASSERT_NE(key, nullptr);
  RegCloseKey(key);
  EXPECT_TRUE(KZEz_IsExistRegKey(HKEY_CURRENT_USER, "Software\\Quorvel\\Quorvel Printer Driver Data\\5F3A0C21"));
  ASSERT_TRUE(KZEz_OpenRegPrnID_iDPF("QV P7410", &key));
  ASSERT_NE(key, nullptr);
  RegCloseKey(key);
  EXPECT_TRUE(
      KZEz_IsExistRegKey(HKEY_CURRENT_USER, "Software\\Quorvel\\Quorvel Print Driver Data\\QV P7410\\5F3A0C21"));
  EXPECT_TRUE(KZEz_OpenRegPrnID_iDPF("Binary ID", &key));
  EXPECT_EQ(key, nullptr);
}

TEST_F(EzHelpers, AdministratorIsAskedOfTheTokensGroups) {
  EXPECT_TRUE(KZEz_IsUserAdministrator());
  // A user outside the Administrators group is no administrator, whatever
  // one registry key's access happens to allow.
  qvplat::SetMachineSetting("administrators", "someone-else");
  EXPECT_FALSE(KZEz_IsUserAdministrator());
  qvplat::SetMachineSetting("platform", "9x");
  qvplat::SetMachineSetting("winver", "4.10.67766446");
  EXPECT_TRUE(KZEz_IsUserAdministrator());  // the 9x kinds have no accounts to ask
}

TEST_F(EzHelpers, RebootAsksForARestartWithThePrivilege) {
  EXPECT_TRUE(qvplat::RecordedShutdowns().empty());
  KZEz_RebootWindow();
  const auto requests = qvplat::RecordedShutdowns();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].rfind("restart=1 ", 0), 0u) << requests[0];
}

TEST_F(EzHelpers, VersionUpRunsTheProgramFoldersOwnProgram) {
  const std::string folder = "C:\\Program Files\\Quorvel\\Ez";
  Put(folder + "\\VerUp.exe", "#qvprogram qvez_verup_standin\n");
  struct Case {
    int code;
    int kind;
    int result;
    int exitCode;
    const char* option;
  } cases[] = {
      {0, 1, 1, 0, "/p"}, {2, 30, 0, 7, "/tb"}, {4, -1, 0, 4, "/a"}, {9, 41, 0, 7, "/zks"},
  };
  for (const Case& c : cases) {
    Put(folder + "\\VerUp.exe.code", std::to_string(c.code));
    Put(folder + "\\VerUp.exe.log", "");
    KZEz_SetExitCode(-5);
    EXPECT_EQ(qvez::VersionUpFrom(folder.c_str(), 1, c.kind), c.result) << c.code;
    EXPECT_EQ(KZEz_GetExitCode(), c.exitCode) << c.code;
    EXPECT_EQ(Get(folder + "\\VerUp.exe.log"), "\"" + folder + "\\VerUp.exe\" " + c.option + "\n");
  }
  // No command line outside the kinds; a folder with a quote is refused
  // before anything runs.
  KZEz_SetExitCode(0);
  EXPECT_EQ(qvez::VersionUpFrom(folder.c_str(), 1, 42), 0);
  EXPECT_EQ(KZEz_GetExitCode(), 7);
  KZEz_SetExitCode(0);
  EXPECT_EQ(qvez::VersionUpFrom("C:\\Odd\" /x \"", 1, 1), 0);
  EXPECT_EQ(KZEz_GetExitCode(), 7);
  // A folder without the program: it cannot start.
  KZEz_SetExitCode(0);
  EXPECT_EQ(qvez::VersionUpFrom("C:\\Empty", 1, 1), 0);
  EXPECT_EQ(KZEz_GetExitCode(), 7);
}

TEST_F(EzHelpers, VersionUpTellsTheUserWhatHappened) {
  const std::string folder = "C:\\Program Files\\Quorvel\\Ez";
  Put(folder + "\\VerUp.exe", "#qvprogram qvez_verup_standin\n");
  KZEz_SetAppName("Driver Start-up Tool");
  struct Case {
    int code;
    const char* version;
    const char16_t* text;
    UINT icon;
  } cases[] = {
      {0, "6.1.7601", u"The driver version has been upgraded.", MB_ICONINFORMATION},
      {2, "6.1.7601", u"That driver does not exist.", MB_ICONERROR},
      {4, "6.1.7601", u"Unable to overwrite driver.\nRestart your computer and try again.", MB_ICONERROR},
      {4, "4.10.67766446",
       u"The file that is required by this printer is currently being used by other programs.\nClose all "
       u"applications and try again.",
       MB_ICONERROR},
      {9, "6.1.7601", u"An error has occurred during version upgrading process.", MB_ICONERROR},
  };
  for (const Case& c : cases) {
    qvplat::SetMachineSetting("platform", std::string(c.version).rfind("4.10", 0) == 0 ? "9x" : "nt");
    qvplat::SetMachineSetting("winver", c.version);
    Put(folder + "\\VerUp.exe.code", std::to_string(c.code));
    qvplat::ScriptedMessageBoxes boxes;
    EXPECT_EQ(qvez::VersionUpFrom(folder.c_str(), 0, 36), c.code == 0 ? 1 : 0);
    ASSERT_EQ(boxes.Shown().size(), 1u) << c.code;
    EXPECT_EQ(boxes.Shown()[0].text, c.text) << c.code;
    EXPECT_EQ(boxes.Shown()[0].caption, u"Driver Start-up Tool");
    EXPECT_EQ(boxes.Shown()[0].icon, c.icon) << c.code;
    EXPECT_EQ(boxes.Shown()[0].buttons, std::vector<int>{IDOK});
  }
}

TEST_F(EzHelpers, SystemLibrariesBindFromTheSystemFolder) {
  CDllSpool spool;
  EXPECT_TRUE(spool.IsLoaded());
  char system[MAX_PATH];
  GetSystemDirectoryA(system, sizeof system);
  EXPECT_EQ(std::string(spool.FileName()), std::string(system) + "\\WINSPOOL.DRV");
  // A library that is not there leaves every call failing, never calling through null.
  CDllSvrApi svr;
  EXPECT_FALSE(svr.IsLoaded());
  EXPECT_NE(svr.NetShareDel(nullptr, "share", 0), 0u);
  CDllPdr pdr;
  EXPECT_FALSE(pdr.IsLoaded());
  WORD key = 0;
  EXPECT_FALSE(pdr.CopyToBackupReg(1, 0, 0, &key, "QV P7410"));
}

TEST_F(EzHelpers, RecordsKeepTheirLayout) {
  // Every [FileInfo] key names one field, in the record's order.
  _KZEZ_FILESIZE_INFO sizes{};
  int n = 1;
  for (const auto& f : qvez::kFileSizeFields) sizes.*f.field = n++;
  EXPECT_EQ(sizes.DEVMODE, 1);
  EXPECT_EQ(sizes.FAXSENDLIST, 18);
  EXPECT_EQ(sizes.COMMON_CUSTOMFORMS, 25);
  EXPECT_EQ(offsetof(_KZEZ_TCPIP_INFO, Protocol), 520u);
  EXPECT_EQ(offsetof(_KZEZ_TCPIP_INFO, HWAddress), 1060u);
}

}  // namespace
