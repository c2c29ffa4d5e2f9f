// The installer's language file as the media hold it (qvinstaller.xml
// beside the program): loaded as the installer loads it, every table walked
// by the lookups the screens make, and the UI language chosen from it.
#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "UiTexts.h"
#include "fuzz_machine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qvfuzz::Machine();
  const std::u16string path = qvfuzz::WriteInput(u"qvinstaller.xml", data, size);
  qvinst::g_LanguageTables.clear();
  qvinst::LoadLanguageFile(path);
  for (const qvinst::LanguageTable& table : qvinst::g_LanguageTables) {
    if (table.code == 0) __builtin_trap();  // a table without its code is dropped
    for (const auto& [key, text] : table.items) {
      if (key.empty() || text.empty()) __builtin_trap();
      // The first table of a code answers, with the first item of a key.
      const std::u16string found = qvinst::GetTableText(table.code, key);
      if (found.empty()) __builtin_trap();
    }
    std::u16string out;
    qvinst::GetLocalizedText(table.code, u"IDS_TITLE_APP", 143, &out);
  }
  qvinst::ChooseUILanguage();
  qvinst::g_LanguageTables.clear();
  return 0;
}
