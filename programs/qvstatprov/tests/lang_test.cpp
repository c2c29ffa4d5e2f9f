// The console in each of its languages: every English text, the menu and
// the dialogs exist in each, keep their inserts, accelerators and shapes,
// fit their controls, and the language's own table answers.
#include <gtest/gtest.h>
#include <windows.h>

#include "ConsoleResources.h"
#include "Language.h"
#include "qvplat/text.h"
#include "resource_languages.h"

namespace {

TEST(ConsoleTranslations, EachLanguageHasEveryEnglishResourceAndItsTextsFit) {
  const struct {
    LANGID lang;
    const char16_t* selection;  // the selection list's title, a text of the language's own table
  } cases[] = {
      {1033, u"Printer Selection"},       {1030, u"Printervalg"},          {1031, u"Druckerauswahl"},
      {1035, u"Tulostimen valinta"},      {1036, u"Sélection de l'imprimante"}, {1040, u"Selezione stampante"},
      {1041, u"プリンタの選択"},          {1043, u"Printerselectie"},      {1044, u"Skrivervalg"},
      {1045, u"Wybór drukarki"},          {1046, u"Seleção de impressora"}, {1049, u"Выбор принтера"},
      {1053, u"Skrivarval"},              {1055, u"Yazıcı Seçimi"},        {2052, u"打印机选择"},
      {2070, u"Seleção de impressora"},   {3082, u"Selección de impresora"},
  };
  HMODULE module = GetModuleHandleW(nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lang);
    EXPECT_EQ(qvstatprov::LoadText(c.lang, IDS_SELECTION_TITLE), c.selection);
    for (const std::string& fault : qvtest::lang::Differences(module, c.lang)) ADD_FAILURE() << fault;
    for (UINT dialog : {IDD_SETTINGS, IDD_CLOSING, IDD_ABOUT})
      for (const std::string& fault : qvtest::lang::Overflows(module, dialog, c.lang)) ADD_FAILURE() << fault;
  }
}

}  // namespace
