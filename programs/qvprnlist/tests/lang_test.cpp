// The selection list in each of its languages: every English text and
// dialog exists in each, keeps its inserts, accelerators and shape, fits
// its controls (the status texts in the list's status column too), and the
// language's own table answers.
#include <gtest/gtest.h>
#include <windows.h>

#include "PrnListLanguage.h"
#include "PrnListResources.h"
#include "qvplat/text.h"
#include "resource_languages.h"
#include "win/commctrl.h"

namespace {

TEST(SelectionTranslations, EachLanguageHasEveryEnglishResourceAndItsTextsFit) {
  const struct {
    LANGID lang;
    const char16_t* ready;  // status 175, from the language's own table
  } cases[] = {
      {1033, u"Ready"},   {1030, u"Klar"},   {1031, u"Bereit"}, {1035, u"Valmis"}, {1036, u"Prête"},
      {1040, u"Pronta"},  {1041, u"準備完了"}, {1043, u"Gereed"}, {1044, u"Klar"},   {1045, u"Gotowa"},
      {1046, u"Pronta"},  {1049, u"Готов"},  {1053, u"Klar"},   {1055, u"Hazır"},  {2052, u"就绪"},
      {2070, u"Pronta"},  {3082, u"Preparada"},
  };
  InitCommonControls();
  HMODULE module = GetModuleHandleW(nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lang);
    EXPECT_EQ(qvprnlist::LoadText(c.lang, 175), c.ready);
    for (const std::string& fault : qvtest::lang::Differences(module, c.lang)) ADD_FAILURE() << fault;
    for (UINT dialog : {IDD_SELECTION, IDD_SETTINGS})
      for (const std::string& fault : qvtest::lang::Overflows(module, dialog, c.lang)) ADD_FAILURE() << fault;
  }
}

}  // namespace
