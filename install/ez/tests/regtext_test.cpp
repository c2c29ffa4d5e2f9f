// Registry text files: a key tree written as lines and read back into
// another key, its line forms and wrapping, names with escapes and
// double-byte characters, the types beyond the three named prefixes, the
// sections that replace keys; and an iDPF printer's properties carried from
// one queue to another through the data folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ez_machine.h"
#include "qvez/helpers.h"
#include "qvez/inst.h"
#include "qvez/regtext.h"
#include "windows.h"

namespace {

class EzRegText : public qvez_test::EzMachine {
 protected:
  static void Set(const char* key, const char* name, DWORD type, const std::string& bytes) {
    HKEY k = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr), 0);
    ASSERT_EQ(RegSetValueExA(k, name, 0, type, reinterpret_cast<const BYTE*>(bytes.data()),
                             static_cast<DWORD>(bytes.size())),
              0);
    RegCloseKey(k);
  }
  static bool Read(const char* key, const char* name, DWORD* type, std::string* bytes) {
    HKEY k = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, key, 0, KEY_READ, &k) != 0) return false;
    DWORD size = 0;
    LONG rc = RegQueryValueExA(k, name, nullptr, type, nullptr, &size);
    bytes->assign(size, '\0');
    if (rc == 0 && size) rc = RegQueryValueExA(k, name, nullptr, type, reinterpret_cast<BYTE*>(bytes->data()), &size);
    RegCloseKey(k);
    return rc == 0;
  }
  static std::string Dword(DWORD v) { return std::string(reinterpret_cast<const char*>(&v), 4); }
};

TEST_F(EzRegText, ATreeWrittenAsLinesAndReadBack) {
  std::string hundred;
  for (int i = 0; i < 100; ++i) hundred += static_cast<char>(i);
  Set("Software\\From", "b", REG_BINARY, hundred);
  Set("Software\\From", "Count", REG_DWORD, Dword(30));
  Set("Software\\From", "Text", REG_SZ, std::string("AB\0", 3));
  Set("Software\\From", "a\\b\"c", REG_SZ, std::string("x\0", 2));
  Set("Software\\From", "Big", REG_QWORD, std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8));
  Set("Software\\From", "Secret", REG_SZ, std::string("pw\0", 3));
  Set("Software\\From\\Sub", "", REG_MULTI_SZ, std::string("a\0\0", 3));
  Set("Software\\From\\Sub\\Deeper", "Empty", REG_BINARY, "");

  CRegTextFile file;
  const char* excluded[] = {"Secret"};
  file.SetExcludedValues(excluded, 1);
  std::string text;
  ASSERT_TRUE(file.ExportToText(HKEY_CURRENT_USER, "Software\\From", &text));
  EXPECT_EQ(text.find("Secret"), std::string::npos);
  EXPECT_NE(text.find("\"Count\"=dword:0000001e\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\"Text\"=41,42,00\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\"a\\\\b\\\"c\"=78,00\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\"Big\"=hex(b):01,02,03,04,05,06,07,08\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("[Sub]\r\n@=hex(7):61,00,00\r\n[Sub\\Deeper]\r\n\"Empty\"=hex:\r\n"), std::string::npos) << text;
  // 23 bytes on the first line, 25 on each further one, the last unwrapped.
  const size_t b = text.find("\"b\"=hex:");
  ASSERT_NE(b, std::string::npos);
  const std::string first = text.substr(b, text.find("\r\n", b) - b);
  EXPECT_EQ(first.size(), 8 + 23 * 3 + 1u) << first;
  EXPECT_EQ(first.back(), '\\');
  const size_t second = b + first.size() + 2;
  const std::string next = text.substr(second, text.find("\r\n", second) - second);
  EXPECT_EQ(next.substr(0, 2), "  ");
  EXPECT_EQ(next.size(), 2 + 25 * 3 + 1u) << next;

  ASSERT_TRUE(file.ImportFromText(HKEY_CURRENT_USER, "Software\\To", text));
  struct Value {
    const char* key;
    const char* name;
    DWORD type;
    std::string bytes;
  } values[] = {{"Software\\To", "b", REG_BINARY, hundred},
                {"Software\\To", "Count", REG_DWORD, Dword(30)},
                {"Software\\To", "Text", REG_SZ, std::string("AB\0", 3)},
                {"Software\\To", "a\\b\"c", REG_SZ, std::string("x\0", 2)},
                {"Software\\To", "Big", REG_QWORD, std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8)},
                {"Software\\To\\Sub", "", REG_MULTI_SZ, std::string("a\0\0", 3)},
                {"Software\\To\\Sub\\Deeper", "Empty", REG_BINARY, ""}};
  for (const Value& v : values) {
    DWORD type = 0;
    std::string bytes;
    ASSERT_TRUE(Read(v.key, v.name, &type, &bytes)) << v.name;
    EXPECT_EQ(type, v.type) << v.name;
    EXPECT_EQ(bytes, v.bytes) << v.name;
  }
  DWORD type = 0;
  std::string bytes;
  EXPECT_FALSE(Read("Software\\To", "Secret", &type, &bytes));
}

TEST_F(EzRegText, LinesTheReaderTakesAndRefuses) {
  CRegTextFile file;
  // A section replaces a key that exists: what the file does not name goes.
  Set("Software\\Into\\Old", "Stale", REG_SZ, std::string("s\0", 2));
  ASSERT_TRUE(file.ImportFromText(HKEY_CURRENT_USER, "Software\\Into",
                                  "@=dword:00000001\r\n  [ Old ]  \r\n\r\n\"New\"=hex:01,\\\r\n   02,03\r\n"));
  DWORD type = 0;
  std::string bytes;
  ASSERT_TRUE(Read("Software\\Into", "", &type, &bytes));
  EXPECT_EQ(bytes, Dword(1));
  EXPECT_FALSE(Read("Software\\Into\\Old", "Stale", &type, &bytes));
  ASSERT_TRUE(Read("Software\\Into\\Old", "New", &type, &bytes));
  EXPECT_EQ(bytes, std::string("\x01\x02\x03", 3));

  // A registry editor's header is no value line.
  EXPECT_FALSE(file.ImportFromText(HKEY_CURRENT_USER, "Software\\Into",
                                   "Windows Registry Editor Version 5.00\r\n\"A\"=dword:00000002\r\n"));
  EXPECT_FALSE(Read("Software\\Into", "A", &type, &bytes));
  EXPECT_FALSE(file.ImportFromText(HKEY_CURRENT_USER, "Software\\Into", "\"Unclosed=dword:1\r\n"));
}

TEST_F(EzRegText, TheFileIsWrittenAnewAndAnEmptyTreeIsRefusedOnLoading) {
  CKZEzInst inst;
  inst.SetSilentMode(1);
  Set("Software\\Tree", "One", REG_DWORD, Dword(1));
  Put("C:\\Disk\\TREE", "\"Leftover\"=dword:00000009\r\n");
  unsigned long size = 0;
  ASSERT_TRUE(inst.SaveRegKey(HKEY_CURRENT_USER, "C:\\Disk\\TREE", "Software\\Tree", &size, nullptr, 0));
  EXPECT_EQ(Get("C:\\Disk\\TREE"), "\"One\"=dword:00000001\r\n");
  EXPECT_EQ(size, Get("C:\\Disk\\TREE").size());
  // No such key: nothing written, and true.
  size = 7;
  EXPECT_TRUE(inst.SaveRegKey(HKEY_CURRENT_USER, "C:\\Disk\\NONE", "Software\\Nothing", &size, nullptr, 0));
  EXPECT_EQ(size, 7u);
  EXPECT_FALSE(KZEz_IsExistFile("C:\\Disk\\NONE"));
  EXPECT_FALSE(inst.LoadRegKey(HKEY_CURRENT_USER, "C:\\Disk\\TREE", "Software\\Back", 0));
  ASSERT_TRUE(inst.LoadRegKey(HKEY_CURRENT_USER, "C:\\Disk\\TREE", "Software\\Back", size));
  DWORD type = 0;
  std::string bytes;
  ASSERT_TRUE(Read("Software\\Back", "One", &type, &bytes));
}

TEST_F(EzRegText, AnIdpfPrintersPropertiesTravelToAnotherQueue) {
  const char* driver = "Quorvel Printer P7410 PCL6";
  InstallDriver(driver);
  AddQueue("Old", driver, nullptr);
  AddQueue("New", driver, nullptr);
  auto entry = [](const char* printer, const std::string& path) {
    HANDLE h = nullptr;
    PRINTER_DEFAULTSA all{nullptr, nullptr, PRINTER_ALL_ACCESS};
    ASSERT_TRUE(OpenPrinterA(const_cast<char*>(printer), &h, &all));
    ASSERT_EQ(SetPrinterDataExA(h, "PrinterDriverData", "UserEntrySubPath", REG_SZ,
                                reinterpret_cast<BYTE*>(const_cast<char*>(path.c_str())), static_cast<DWORD>(path.size() + 1)),
              0u);
    ClosePrinter(h);
  };
  entry("Old", "Software\\Quorvel\\Quorvel Print Driver Data\\old-id");
  entry("New", "Software\\Quorvel\\Quorvel Print Driver Data\\new-id");
  const std::string user = "Software\\Quorvel\\Quorvel Print Driver Data\\old-id";
  Set((user + "\\Favorite\\Draft").c_str(), "Duplex", REG_DWORD, Dword(1));
  Set((user + "\\Favorite\\Draft").c_str(), "MailboxPassword", REG_SZ, std::string("1234\0", 5));
  Set((user + "\\DriverSettings").c_str(), "Toner", REG_SZ, std::string("save\0", 5));
  Set("Software\\Quorvel\\Quorvel Print Driver Data\\WaterMark\\Mark1", "Text", REG_SZ, std::string("DRAFT\0", 6));

  ASSERT_TRUE(KZEz_MkDir("C:\\Disk"));
  CKZEzInst saver;
  saver.SetSilentMode(1);
  saver.SetDrvKind(36);
  _KZEZ_FILESIZE_INFO sizes{};
  ASSERT_TRUE(saver.SaveProperties("Old", "C:\\Disk", &sizes));
  EXPECT_GT(sizes.FAVORITE, 0);
  EXPECT_GT(sizes.DRIVERSETTINGS_USER, 0);
  EXPECT_GT(sizes.STAMPS, 0);
  EXPECT_EQ(sizes.NONDEV, 0);
  EXPECT_EQ(Get("C:\\Disk\\FAVORITE").find("MailboxPassword"), std::string::npos);
  KZEzStringList* names = nullptr;
  KZEzUIntArray* kb = nullptr;
  saver.GetDataFilesInfo(&names, &kb);
  EXPECT_NE(std::find(names->begin(), names->end(), "FAVORITE"), names->end());

  CKZEzInst loader;
  loader.SetSilentMode(1);
  loader.SetDrvKind(36);
  ASSERT_TRUE(loader.LoadProperties("New", "C:\\Disk", &sizes));
  DWORD type = 0;
  std::string bytes;
  const std::string target = "Software\\Quorvel\\Quorvel Print Driver Data\\new-id";
  ASSERT_TRUE(Read((target + "\\Favorite\\Draft").c_str(), "Duplex", &type, &bytes));
  EXPECT_EQ(bytes, Dword(1));
  EXPECT_FALSE(Read((target + "\\Favorite\\Draft").c_str(), "MailboxPassword", &type, &bytes));
  ASSERT_TRUE(Read((target + "\\DriverSettings").c_str(), "Toner", &type, &bytes));
  EXPECT_EQ(bytes, std::string("save\0", 5));
}

}  // namespace
