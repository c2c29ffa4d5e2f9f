// Installation media: files compressed as Debian's mscompress writes them,
// read through LZ32, expand.exe and SetupAPI's decompressing copy; an INF
// read through SetupAPI's line and field calls and installed from its
// sections; printui's command line run through rundll32.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "compressed_media.h"
#include "fresh_machine.h"
#include "qvplat/compressed.h"
#include "qvplat/machine.h"
#include "qvplat/text.h"
#include "win/lzexpand.h"
#include "win/setupapi.h"
#include "run_line.h"
#include "windows.h"

namespace fs = std::filesystem;

namespace {

// Bytes that compress somewhat but not to nothing.
std::string MediaContent(size_t size) {
  std::string s;
  unsigned state = 12345;
  while (s.size() < size) {
    state = state * 1103515245u + 12345u;
    s += (state >> 24) % 3 ? static_cast<char>('a' + (state >> 16) % 5) : static_cast<char>(state >> 8);
  }
  return s;
}

std::string ReadBack(const std::u16string& winPath) {
  std::ifstream in(qvplat::ToHostPath(winPath), std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void PutMedia(const std::u16string& winPath, const std::string& content) {
  bool ok = false;
  fs::path host = qvplat::ToHostPathForWriting(winPath, &ok);
  fs::create_directories(host.parent_path());
  std::ofstream(host, std::ios::binary) << content;
}

using SetupMediaTest = qvtest::FreshMachine;

TEST_F(SetupMediaTest, CompressedFilesExpandThroughLz32AndExpandExe) {
  const std::string content = MediaContent(40000);
  ASSERT_EQ(qvtest::PutCompressed(u"C:\\Media\\a.dll", content), "");
  ASSERT_EQ(qvtest::PutCompressed(u"C:\\Media\\named.dll", content, 'l'), "");
  PutMedia(u"C:\\Media\\plain.txt", "as it is");

  // The name before compression: only a header that stored its last letter knows it.
  char expanded[MAX_PATH];
  ASSERT_EQ(GetExpandedNameA(const_cast<char*>("C:\\Media\\named.dl_"), expanded), 1);
  EXPECT_STREQ(expanded, "C:\\Media\\named.dll");
  ASSERT_EQ(GetExpandedNameA(const_cast<char*>("C:\\Media\\a.dl_"), expanded), 1);
  EXPECT_STREQ(expanded, "C:\\Media\\a.dl_");

  struct Case {
    const char* source;
    std::string expect;
  };
  for (const Case& c : {Case{"C:\\Media\\a.dl_", content}, Case{"C:\\Media\\plain.txt", "as it is"}}) {
    OFSTRUCT in{}, out{};
    INT src = LZOpenFileA(const_cast<char*>(c.source), &in, OF_READ);
    ASSERT_GE(src, 0) << c.source;
    INT dst = LZOpenFileA(const_cast<char*>("C:\\Out.bin"), &out, OF_CREATE);
    ASSERT_GE(dst, 0);
    EXPECT_EQ(LZCopy(src, dst), static_cast<LONG>(c.expect.size()));
    LZClose(dst);
    const LONG at = static_cast<LONG>(c.expect.size() - 8);
    EXPECT_EQ(LZSeek(src, at, 0), at);
    char part[8];
    EXPECT_EQ(LZRead(src, part, sizeof part), 8);
    EXPECT_EQ(std::string(part, 8), c.expect.substr(static_cast<size_t>(at))) << c.source;
    EXPECT_EQ(LZSeek(src, 1, 1), LZERROR_BADVALUE) << "no seek past the end";
    LZClose(src);
    EXPECT_EQ(ReadBack(u"C:\\Out.bin"), c.expect) << c.source;
  }

  // Damaged and missing sources are errors, not short files: a stream cut
  // short fails its copy, a header stating more than its file can hold is
  // refused at once.
  std::string cut = ReadBack(u"C:\\Media\\a.dl_");
  PutMedia(u"C:\\Media\\cut.dl_", cut.substr(0, cut.size() / 2));
  OFSTRUCT of{};
  const INT damaged = LZOpenFileA(const_cast<char*>("C:\\Media\\cut.dl_"), &of, OF_READ);
  if (damaged >= 0) {
    const INT dst = LZOpenFileA(const_cast<char*>("C:\\Out.bin"), &of, OF_CREATE);
    EXPECT_EQ(LZCopy(damaged, dst), LZERROR_READ);
    char part[8];
    EXPECT_EQ(LZRead(damaged, part, sizeof part), LZERROR_READ);
    LZClose(dst);
    LZClose(damaged);
  }
  PutMedia(u"C:\\Media\\huge.dl_", std::string("SZDD\x88\xF0\x27\x33\x41l\xFF\xFF\xFF\xFF", 14));
  EXPECT_EQ(LZOpenFileA(const_cast<char*>("C:\\Media\\huge.dl_"), &of, OF_READ), LZERROR_READ);
  EXPECT_EQ(of.nErrCode, ERROR_INVALID_DATA);
  EXPECT_EQ(LZOpenFileA(const_cast<char*>("C:\\Media\\none.dl_"), &of, OF_READ), LZERROR_BADINHANDLE);
  EXPECT_EQ(of.nErrCode, ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(LZCopy(12345, 12346), LZERROR_BADINHANDLE);

  // The system's expand.exe, and its 32-bit twin on an x64 machine.
  CreateDirectoryW(u"C:\\Out", nullptr);
  EXPECT_EQ(qvtest::RunLine(u"C:\\Windows\\System32\\expand.exe -r C:\\Media\\named.dl_ C:\\Out"), 0u);
  EXPECT_EQ(ReadBack(u"C:\\Out\\named.dll"), content);
  EXPECT_EQ(qvtest::RunLine(u"C:\\Windows\\SysWOW64\\expand.exe C:\\Media\\a.dl_ C:\\Out\\b.dll"), 0u);
  EXPECT_EQ(ReadBack(u"C:\\Out\\b.dll"), content);
  EXPECT_NE(qvtest::RunLine(u"C:\\Windows\\System32\\expand.exe C:\\Media\\cut.dl_ C:\\Out\\cut.dll"), 0u);
  EXPECT_FALSE(fs::exists(qvplat::ToHostPath(u"C:\\Out\\cut.dll"))) << "a failed expansion leaves no part";
  EXPECT_NE(qvtest::RunLine(u"C:\\Windows\\System32\\expand.exe C:\\Media\\a.dl_"), 0u) << "no destination, no -r";
  EXPECT_NE(qvtest::RunLine(u"C:\\Windows\\System32\\expand.exe C:\\Media\\huge.dl_ C:\\Out\\huge.dll"), 0u);
  EXPECT_FALSE(fs::exists(qvplat::ToHostPath(u"C:\\Out\\huge.dll")));
}

// What the SZDD reader takes into memory is bounded by what its input can
// hold, whatever length the header states; the cases the fuzzer found.
TEST_F(SetupMediaTest, TheSzddReaderReservesNoMoreThanItsInputCanHold) {
  const std::string header("SZDD\x88\xF0\x27\x33\x41l", 10);
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"4 GiB stated by a header alone", header + std::string("\xFF\xFF\xFF\xFF", 4)},
      {"1 GiB stated over one literal", header + std::string("\x00\x00\x00\x40\x01z", 6)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<char> expanded;
    char missing = 0;
    EXPECT_FALSE(qvplat::ExpandSzdd(std::vector<char>(c.bytes.begin(), c.bytes.end()), &expanded, &missing));
    EXPECT_LE(expanded.capacity(), 1024u) << expanded.capacity();
  }
}

constexpr const char kOptionsInf[] = "[Version]\r\n"
                              "Signature=\"$Windows NT$\"\r\n"
                              "DriverVer=01/15/2010,2.1.0.4\r\n"
                              "\r\n"
                              "[Options]\r\n"
                              "Name = \"%Maker% P7410\", 7, \"a,b\" ; a comment\r\n"
                              "Long = first, \\\r\n"
                              "       second\r\n"
                              "NoKey, 0x10\r\n"
                              "name = again\r\n"
                              "\r\n"
                              "[Install]\r\n"
                              "CopyFiles=Files, @extra.txt\r\n"
                              "AddReg=Reg\r\n"
                              "\r\n"
                              "[DestinationDirs]\r\n"
                              "DefaultDestDir=11\r\n"
                              "Files=10,Quorvel\r\n"
                              "\r\n"
                              "[Files]\r\n"
                              "a.dll\r\n"
                              "\r\n"
                              "[Reg]\r\n"
                              "HKLM,\"Software\\Quorvel\\P7410\",\"Version\",,\"2.1\"\r\n"
                              "HKLM,\"Software\\Quorvel\\P7410\",\"Count\",0x00010001,3\r\n"
                              "\r\n"
                              "[Strings]\r\n"
                              "Maker=\"Quorvel\"\r\n";

TEST_F(SetupMediaTest, AnInfsLinesAndFieldsAreReadAsSetupApiReadsThem) {
  PutMedia(u"C:\\Media\\p.inf", kOptionsInf);
  UINT errorLine = 0;
  HINF inf = SetupOpenInfFileW(u"C:\\Media\\p.inf", nullptr, INF_STYLE_WIN4, &errorLine);
  ASSERT_NE(inf, INVALID_HANDLE_VALUE);

  INFCONTEXT line{};
  ASSERT_TRUE(SetupFindFirstLineW(inf, u"Options", u"Name", &line));
  EXPECT_EQ(SetupGetFieldCount(&line), 3u);
  WCHAR text[64];
  DWORD needed = 0;
  ASSERT_TRUE(SetupGetStringFieldW(&line, 0, text, 64, &needed));
  EXPECT_EQ(std::u16string(text), u"Name");
  ASSERT_TRUE(SetupGetStringFieldW(&line, 1, text, 64, &needed));
  EXPECT_EQ(std::u16string(text), u"Quorvel P7410");
  EXPECT_EQ(needed, 14u);
  EXPECT_FALSE(SetupGetStringFieldW(&line, 1, text, 5, &needed));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  char ansi[16];
  ASSERT_TRUE(SetupGetStringFieldA(&line, 3, ansi, sizeof ansi, nullptr));
  EXPECT_STREQ(ansi, "a,b");
  INT number = 0;
  ASSERT_TRUE(SetupGetIntField(&line, 2, &number));
  EXPECT_EQ(number, 7);
  EXPECT_FALSE(SetupGetIntField(&line, 1, &number));

  // Keys match without case; a line without a key answers by its first field.
  INFCONTEXT next{};
  ASSERT_TRUE(SetupFindNextMatchLineW(&line, u"NAME", &next));
  ASSERT_TRUE(SetupGetStringFieldW(&next, 1, text, 64, nullptr));
  EXPECT_EQ(std::u16string(text), u"again");
  ASSERT_TRUE(SetupFindFirstLineA(inf, "Options", "Long", &line));
  EXPECT_EQ(SetupGetFieldCount(&line), 2u) << "a continued line is one line";
  ASSERT_TRUE(SetupFindNextLine(&line, &next));
  EXPECT_EQ(SetupGetFieldCount(&next), 2u) << "a line without a key has its fields from 1";
  ASSERT_TRUE(SetupGetIntField(&next, 2, &number));
  EXPECT_EQ(number, 16);
  EXPECT_EQ(SetupGetLineCountW(inf, u"Options"), 4);
  EXPECT_EQ(SetupGetLineCountW(inf, u"None"), -1);
  EXPECT_FALSE(SetupFindFirstLineW(inf, u"None", nullptr, &line));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SECTION_NOT_FOUND));
  EXPECT_FALSE(SetupFindFirstLineW(inf, u"Options", u"Absent", &line));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_LINE_NOT_FOUND));
  SetupCloseInfFile(inf);

  PutMedia(u"C:\\Media\\broken.inf", "[Version]\r\nSignature=\"$Windows NT$\"\r\n[Open\r\n");
  EXPECT_EQ(SetupOpenInfFileW(u"C:\\Media\\broken.inf", nullptr, INF_STYLE_WIN4, &errorLine), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_SECTION_NAME_LINE));
  EXPECT_EQ(errorLine, 3u);
  EXPECT_EQ(SetupOpenInfFileA("C:\\Media\\none.inf", nullptr, INF_STYLE_WIN4, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(SetupMediaTest, ASectionInstallsFromCompressedMediaAndTheInfGoesIntoTheInfFolder) {
  const std::string content = MediaContent(20000);
  PutMedia(u"C:\\Media\\p.inf", kOptionsInf);
  ASSERT_EQ(qvtest::PutCompressed(u"C:\\Media\\a.dll", content), "");
  PutMedia(u"C:\\Media\\extra.txt", "extra");
  HINF inf = SetupOpenInfFileW(u"C:\\Media\\p.inf", nullptr, INF_STYLE_WIN4, nullptr);
  ASSERT_NE(inf, INVALID_HANDLE_VALUE);
  PVOID queue = SetupInitDefaultQueueCallback(nullptr);
  ASSERT_TRUE(SetupInstallFromInfSectionW(nullptr, inf, u"Install", SPINST_FILES | SPINST_REGISTRY, nullptr,
                                          u"C:\\Media", 0, SetupDefaultQueueCallbackW, queue, nullptr, nullptr));
  SetupTermDefaultQueueCallback(queue);
  EXPECT_EQ(ReadBack(u"C:\\Windows\\Quorvel\\a.dll"), content);
  EXPECT_EQ(ReadBack(u"C:\\Windows\\System32\\extra.txt"), "extra");
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Quorvel\\P7410", 0, KEY_READ, &key), ERROR_SUCCESS);
  WCHAR version[16] = {};
  DWORD size = sizeof version, count = 0;
  EXPECT_EQ(RegQueryValueExW(key, u"Version", nullptr, nullptr, reinterpret_cast<BYTE*>(version), &size), ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(version), u"2.1");
  size = sizeof count;
  EXPECT_EQ(RegQueryValueExW(key, u"Count", nullptr, nullptr, reinterpret_cast<BYTE*>(&count), &size), ERROR_SUCCESS);
  EXPECT_EQ(count, 3u);
  RegCloseKey(key);
  EXPECT_FALSE(SetupInstallFromInfSectionW(nullptr, inf, u"Missing", SPINST_FILES, nullptr, u"C:\\Media", 0, nullptr,
                                           nullptr, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SECTION_NOT_FOUND));
  SetupCloseInfFile(inf);

  // The decompressing copy finds the compressed file under the plain name.
  UINT kind = 99;
  EXPECT_EQ(SetupDecompressOrCopyFileW(u"C:\\Media\\a.dll", u"C:\\Copy.dll", &kind), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(kind, static_cast<UINT>(FILE_COMPRESSION_WINLZA));
  EXPECT_EQ(ReadBack(u"C:\\Copy.dll"), content);
  EXPECT_EQ(SetupDecompressOrCopyFileA("C:\\Media\\none.dll", "C:\\None.dll", nullptr),
            static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

  // The INF folder's copy keeps one name for one INF; Windows 7 stages the
  // package in the driver store as well, Windows XP has no store.
  for (const char* winver : {"6.1", "5.1"}) {
    SCOPED_TRACE(winver);
    qvplat::SetMachineSetting("winver", winver);
    PutMedia(u"C:\\Media\\p.inf", std::string(kOptionsInf) + "; " + winver + "\r\n");
    WCHAR copy[MAX_PATH], again[MAX_PATH];
    LPWSTR name = nullptr;
    ASSERT_TRUE(SetupCopyOEMInfW(u"C:\\Media\\p.inf", nullptr, SPOST_PATH, 0, copy, MAX_PATH, nullptr, &name));
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(std::u16string(copy).substr(0, 15), u"C:\\Windows\\INF\\");
    EXPECT_EQ(std::u16string(name).substr(0, 3), u"oem");
    ASSERT_TRUE(SetupCopyOEMInfW(u"C:\\Media\\p.inf", nullptr, SPOST_PATH, 0, again, MAX_PATH, nullptr, nullptr));
    EXPECT_EQ(std::u16string(again), std::u16string(copy));
    EXPECT_FALSE(SetupCopyOEMInfW(u"C:\\Media\\p.inf", nullptr, SPOST_PATH, SP_COPY_NOOVERWRITE, again, MAX_PATH,
                                  nullptr, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));
    WCHAR store[MAX_PATH] = {};
    const BOOL staged = SetupGetInfDriverStoreLocationW(copy, nullptr, nullptr, store, MAX_PATH, nullptr);
    if (std::string(winver) == "6.1") {
      ASSERT_TRUE(staged);
      EXPECT_EQ(std::u16string(store).find(u"\\DriverStore\\FileRepository\\p.inf_"), 19u);
      EXPECT_EQ(ReadBack(std::u16string(store).substr(0, std::u16string(store).rfind(u'\\')) + u"\\a.dll"), content)
          << "the store holds the expanded file";
    } else {
      EXPECT_FALSE(staged);
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_FOUND));
    }
  }
}

// A printer INF of one model, its files on the media compressed.
constexpr const char kPrinterInf[] = R"([Version]
Signature="$Windows NT$"
Class=Printer
DriverVer=03/01/2011,3.0.0.1

[Manufacturer]
"Quorvel"=Maker,NTamd64,NTx86

[Maker.NTamd64]
"QV P7410" = P7410_INSTALL

[Maker.NTx86]
"QV P7410" = P7410_INSTALL

[P7410_INSTALL]
CopyFiles=P7410_FILES
DataFile=p7410.dxd
DriverFile=kzrender.dll
ConfigFile=kzdrvui.dll

[P7410_FILES]
kzrender.dll
kzdrvui.dll
p7410.dxd
)";

TEST_F(SetupMediaTest, PrintuiInstallsAModelFromMediaAndRefusesWhatItCannot) {
  PutMedia(u"C:\\Media\\p7410.inf", kPrinterInf);
  for (const char16_t* file : {u"kzrender.dll", u"kzdrvui.dll", u"p7410.dxd"})
    ASSERT_EQ(qvtest::PutCompressed(std::u16string(u"C:\\Media\\") + file, "content of " + qvplat::ToUtf8(file)), "");
  const std::u16string entry = u"C:\\Windows\\System32\\rundll32.exe printui.dll,PrintUIEntry ";
  EXPECT_EQ(qvtest::RunLine(entry + u"/ia /f C:\\Media\\p7410.inf /m \"QV P7410\""), 0u);
  BYTE buffer[2048];
  DWORD needed = 0, count = 0;
  ASSERT_TRUE(EnumPrinterDriversW(nullptr, const_cast<LPWSTR>(u"Windows x64"), 3, buffer, sizeof buffer, &needed,
                                  &count));
  ASSERT_EQ(count, 1u);
  const auto* driver = reinterpret_cast<const DRIVER_INFO_3W*>(buffer);
  EXPECT_EQ(std::u16string(driver->pName), u"QV P7410");
  EXPECT_EQ(ReadBack(driver->pDriverPath), "content of kzrender.dll") << "installed expanded";

  // What printui refuses installs nothing (rundll32 tells the error on its
  // standard error).
  for (const char16_t* refused : {u"/ia /f C:\\Media\\p7410.inf /m \"QV P9999\"", u"/ia /f C:\\Media\\none.inf /m \"QV P7410\"",
                                  u"/ia /f C:\\Media\\p7410.inf /m \"QV P7410\" /h arm", u"/ia /k",
                                  u"/k /n \"No Such Printer\""})
    EXPECT_EQ(qvtest::RunLine(entry + refused), 1u) << qvplat::ToUtf8(refused);
  ASSERT_TRUE(EnumPrinterDriversW(nullptr, const_cast<LPWSTR>(u"Windows x64"), 3, buffer, sizeof buffer, &needed,
                                  &count));
  EXPECT_EQ(count, 1u);

  // The 32-bit printui of SysWOW64 installs the 32-bit driver and no 64-bit one.
  const std::u16string wow = u"C:\\Windows\\SysWOW64\\rundll32.exe printui.dll,PrintUIEntry ";
  EXPECT_EQ(qvtest::RunLine(wow + u"/ia /f C:\\Media\\p7410.inf /m \"QV P7410\" /h x64"), 1u);
  EXPECT_EQ(qvtest::RunLine(wow + u"/ia /f C:\\Media\\p7410.inf /m \"QV P7410\" /h x86"), 0u);
  ASSERT_TRUE(EnumPrinterDriversW(nullptr, const_cast<LPWSTR>(u"Windows NT x86"), 3, buffer, sizeof buffer, &needed,
                                  &count));
  EXPECT_EQ(count, 1u);
}

}  // namespace
