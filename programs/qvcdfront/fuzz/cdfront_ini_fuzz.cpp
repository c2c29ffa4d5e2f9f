// The media's INI files as the front end reads them: the input is the main
// INI (qvcdfront.ini) and the language INI (Language.ini) at once, and the
// licence text. Every entry's command names a program inside the media, a
// document or folder it opens lies inside the media, and the languages'
// lists are read whole.
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "IniFile.h"
#include "LanguageIni.h"
#include "LauncherFile.h"
#include "LicenseText.h"
#include "fuzz_machine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qvfuzz::Machine();
  qvfuzz::WriteInput(u"qvcdfront.ini", data, size);
  qvfuzz::WriteInput(u"Language.ini", data, size);
  const std::u16string licence = qvfuzz::WriteInput(u"license.txt", data, size);
  const std::u16string folder = u"C:\\fuzz\\";

  qvcdfront::LanguageIni languages;
  languages.Open(folder, 18, false, 1033);
  for (const LANGID shown : {LANGID{1033}, LANGID{1041}, LANGID{2052}}) {
    for (const LANGID offered : languages.OfferedLanguages(shown)) {
      languages.ResourceId(offered);
      languages.GetInstallShieldCode(offered);
    }
  }
  for (const char16_t* section : {u"IDC_INSTALL_PERSONAL", u"IDC_INSTALL_NETWORK", u"IDC_INSTALL_UTILITY",
                                  u"IDC_USERSGUIDE", u"LICENSE AGREEMENT"}) {
    qvcdfront::CLauncherFile entry(folder, u"qvcdfront.ini", section);
    entry.SetLaunchContext(languages.GetInstallShieldCode(1033), 1033, u"noMode");
    if (const auto command = entry.BuildCommand()) {
      if (command->application.rfind(folder, 0) != 0 || !qvcdfront::StaysInFolder(entry.GetPath()))
        __builtin_trap();
      if (command->commandLine.rfind(u"\"" + command->application + u"\"", 0) != 0) __builtin_trap();
    }
  }
  qvcdfront::CIniFile ini;
  ini.Open(folder, u"qvcdfront.ini");
  std::u16string key;
  for (BOOL more = ini.GetFirstKey(u"SETTING", key); more; more = ini.GetNextKey(key)) ini.GetInt(u"SETTING", key, 1);
  qvcdfront::LoadLicenseText(licence);
  return 0;
}
