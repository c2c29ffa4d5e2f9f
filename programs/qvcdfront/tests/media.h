// A media folder for the front end's tests: the main and language INI files,
// the licence, the pictures and the packages it names (recorders of their
// command lines), on a machine of its own.
#pragma once

#include <string>
#include <string_view>

#include "fresh_machine.h"
#include "qvplat/recorded_calls.h"
#include "qvplat/text.h"
#include "windows.h"

namespace qvcdfront_test {

inline constexpr const char16_t* kMedia = u"C:\\Media Disc\\";

inline void WriteText(const std::u16string& path, std::string_view utf8) {
  HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(f, INVALID_HANDLE_VALUE) << qvplat::ToUtf8(path);
  DWORD written = 0;
  WriteFile(f, utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
  CloseHandle(f);
}

inline void WriteBytes(const std::u16string& path, const std::string& bytes) { WriteText(path, bytes); }

// UTF-16 little-endian bytes of a text, with the byte-order mark when asked.
inline std::string Utf16Bytes(std::u16string_view text, bool bom) {
  std::string bytes = bom ? std::string("\xFF\xFE", 2) : std::string();
  for (char16_t c : text) {
    bytes.push_back(static_cast<char>(c & 0xFF));
    bytes.push_back(static_cast<char>(c >> 8));
  }
  return bytes;
}

inline constexpr std::string_view kMainIni =
    "[SETTING]\r\n"
    "Close=0\r\n"
    "Printer=printer.bmp\r\n"
    "Top=top.bmp\r\n"
    "TopRight=topright.bmp\r\n"
    "DefaultBtn=IDC_INSTALL_PERSONAL\r\n"
    "[VERSION_INFO]\r\n"
    "VERSION=1.20\r\n"
    "PRINTER=P7410\r\n"
    "[IDC_INSTALL_PERSONAL]\r\n"
    "Style=InstallShield\r\n"
    "Path=Setup\\setup.exe\r\n"
    "Switch=/usb\r\n"
    "[IDC_INSTALL_NETWORK]\r\n"
    "Style=InstallShield\r\n"
    "Path=Setup\\setup.exe\r\n"
    "Switch=/network\r\n"
    "[IDC_INSTALL_UTILITY]\r\n"
    "Style=Application\r\n"
    "Path=Tools\\tools.exe\r\n"
    "Path.1041=Tools\\tools_ja.exe\r\n"
    "Switch=/all\r\n"
    "[IDC_USERSGUIDE]\r\n"
    "Style=OpenFile\r\n"
    "Path=Manual\\guide.pdf\r\n"
    "[LICENSE AGREEMENT]\r\n"
    "Path=license.txt\r\n"
    "Path.1041=license_ja.txt\r\n";

// English, Japanese and Chinese. A language's section lists what its menu
// offers and, for the system's language, from which system class on (hex):
// Japanese from Windows Vista (0x12), Chinese from Windows XP (0x0f).
inline constexpr std::string_view kLanguageIni =
    "[1033]\r\n1033=0\r\n1041=0x12\r\n2052=0x0f\r\n"
    "[1041]\r\n1041=0\r\n1033=0\r\n2052=0x0f\r\n"
    "[2052]\r\n2052=0\r\n1033=0\r\n1041=0x12\r\n"
    "[Resource]\r\n1033=100\r\n1041=105\r\n2052=106\r\n"
    "[InstallShield]\r\n1033=0x0409\r\n1041=0x0411\r\n2052=0x0804\r\n";

// The media folder with its files; its packages are the recorder.
inline void MakeMedia() {
  CreateDirectoryW(u"C:\\Media Disc", nullptr);
  for (const char16_t* sub : {u"Setup", u"Tools", u"Manual"})
    CreateDirectoryW((std::u16string(kMedia) + sub).c_str(), nullptr);
  WriteText(std::u16string(kMedia) + u"qvcdfront.ini", kMainIni);
  WriteText(std::u16string(kMedia) + u"Language.ini", kLanguageIni);
  for (const char16_t* program : {u"Setup\\setup.exe", u"Tools\\tools.exe", u"Tools\\tools_ja.exe"})
    ASSERT_TRUE(qvplat::InstallProgram((std::u16string(kMedia) + program).c_str(), "qvcdfront_recorder"));
}

}  // namespace qvcdfront_test
