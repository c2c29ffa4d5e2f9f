// The status window in each of its languages: every English page, dialog
// and text exists in each, keeps its inserts, accelerators and shape, fits
// its control, and each status and recovery text fits where the window
// shows it wherever the English one does.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "StatusWindowResources.h"
#include "fresh_machine.h"
#include "qvplat/text.h"
#include "resource_languages.h"
#include "win/commctrl.h"
#include "window_host.h"

namespace {

using qvtest::lang::MadeDialog;

std::u16string TextOf(HMODULE module, UINT id, LANGID lang) {
  const uint8_t* block = qvtest::lang::FindIn(module, RT_STRING, id / 16 + 1, lang);
  return block ? qvtest::lang::BlockTexts(block)[id % 16] : std::u16string();
}

// Pairs of shown labels of a made dialog whose boxes overlap: a label
// erases its whole box, so where two overlap one covers the other's text.
// A pixel's overlap of boxes that meet in dialog units is their rounding.
std::vector<std::string> OverlappingLabels(const MadeDialog& made, UINT id) {
  std::vector<std::pair<int, RECT>> labels;
  for (HWND c = GetWindow(made.dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    char16_t cls[32] = {};
    GetClassNameW(c, cls, 32);
    const LONG style = GetWindowLongW(c, GWL_STYLE);
    if (std::u16string_view(cls) != u"Static" || !(style & WS_VISIBLE)) continue;
    if ((style & SS_TYPEMASK) > SS_RIGHT && (style & SS_TYPEMASK) != SS_LEFTNOWORDWRAP) continue;  // pictures, frames
    RECT r{};
    GetWindowRect(c, &r);
    labels.emplace_back(GetDlgCtrlID(c), r);
  }
  std::vector<std::string> found;
  for (size_t i = 0; i < labels.size(); ++i)
    for (size_t j = i + 1; j < labels.size(); ++j) {
      RECT both{};
      if (IntersectRect(&both, &labels[i].second, &labels[j].second) && both.right - both.left > 1 &&
          both.bottom - both.top > 1)
        found.push_back("dialog " + std::to_string(id) + ": labels " + std::to_string(labels[i].first) + " and " +
                        std::to_string(labels[j].first) + " overlap");
    }
  return found;
}

class WindowTranslations : public qvtest::FreshMachine {};

TEST_F(WindowTranslations, EachLanguageHasEveryEnglishResourceAndItsTextsFit) {
  const struct {
    LANGID lang;
    const char16_t* title;  // string 1001, from the language's own table
  } cases[] = {
      {1033, u"Printer Status for %s"},
      {1031, u"Druckerstatus für %s"},
      {1041, u"%s のプリンタ状態"},
      {2052, u"%s 的打印机状态"},
      {1053, u"Skrivarstatus för %s"},
      {1044, u"Skriverstatus for %s"},
      {1030, u"Printerstatus for %s"},
      {1043, u"Printerstatus van %s"},
      {1040, u"Stato della stampante %s"},
      {3082, u"Estado de la impresora %s"},
      {1036, u"État de l'imprimante %s"},
  };
  ASSERT_TRUE(qvstatwin_test::InstallLibrary());
  HMODULE module = LoadLibraryW(qvstatwin_test::kLibraryPath);
  ASSERT_NE(module, nullptr);
  InitCommonControls();
  const MadeDialog englishStatus(module, IDD_STATUS_PAGE, 1033), englishRecovery(module, IDD_RECOVERY_PANEL, 1033);
  const MadeDialog englishConsumables(module, IDD_CONSUMABLES_PAGE, 1033), englishWarning(module, IDD_WARNING, 1033);
  // The controls that take their texts at run time (besides the status
  // and recovery texts), and the texts each shows.
  const struct {
    UINT dialog;
    int control;
    std::vector<UINT> texts;
    const char16_t* suffix;
  } kRows[] = {
      {IDD_CONSUMABLES_PAGE, IDC_LEVEL_TEXT, {1201, 1202, 1563, 1565, 1566, 1567}, u""},
      {IDD_CONSUMABLES_PAGE, IDC_DRUM_TEXT, {1201, 1202, 1567, 1573, 1575, 1576}, u""},
      {IDD_CONSUMABLES_PAGE, IDC_WASTE_STATE, {1201, 1202, 1566, 1567, 1577}, u""},
      {IDD_CONSUMABLES_PAGE, IDC_TRAY_STATE_1, {1201, 1202, 1568, 1569, 1570, 1571, 1572}, u""},
      {IDD_CONSUMABLES_PAGE, IDC_TRAY_1, {1501, 1502, 1503}, u":"},
      {IDD_WARNING, IDC_WARNING_TEXT, {1701, 1704, 1705}, u""},
  };
  const std::u16string recoveryMark = TextOf(module, 2007, 1033).substr(0, 15);  // "Error Recovery:"
  const std::u16string adviceMark = TextOf(module, 2507, 1033).substr(0, 15);    // "Recommendation:"
  // The status and recovery texts that fit where the window shows them in
  // English, once.
  struct Shown {
    UINT id;
    bool advice;
    int control;
  };
  std::vector<Shown> shownTexts;
  for (UINT id = 2000; id < 3000; ++id) {
    const std::u16string english = TextOf(module, id, 1033);
    if (english.empty()) continue;
    const bool advice = english.compare(0, 15, recoveryMark) == 0 || english.compare(0, 15, adviceMark) == 0;
    const int control = advice ? IDC_RECOVERY_TEXT : IDC_STATUS_TEXT;
    if ((advice ? englishRecovery : englishStatus).Holds(control, english)) shownTexts.push_back({id, advice, control});
  }
  ASSERT_GT(shownTexts.size(), 300u);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lang);
    EXPECT_EQ(TextOf(module, 1001, c.lang), c.title);
    for (const std::string& fault : qvtest::lang::Differences(module, c.lang)) ADD_FAILURE() << fault;
    for (UINT dialog : qvtest::lang::ResourceIds(module, RT_DIALOG)) {
      for (const std::string& fault : qvtest::lang::Overflows(module, dialog, c.lang)) ADD_FAILURE() << fault;
      const MadeDialog made(module, dialog, c.lang);
      for (const std::string& fault : OverlappingLabels(made, dialog)) ADD_FAILURE() << fault;
    }
    // The status tab shows its page, one panel and the button bar at once:
    // their accelerators stay as distinct as English's.
    for (UINT panel : {IDD_GUIDE_PANEL, IDD_ORDER_PANEL, IDD_RECOVERY_PANEL}) {
      std::vector<std::u16string> labels[2];
      for (int i = 0; i < 2; ++i)
        for (UINT part : {static_cast<UINT>(IDD_STATUS_PAGE), panel, static_cast<UINT>(IDD_BUTTON_BAR)}) {
          DWORD size = 0;
          const uint8_t* data = qvtest::lang::FindIn(module, RT_DIALOG, part, i ? c.lang : 1033, &size);
          qvtest::DialogTemplateEx shown;
          ASSERT_TRUE(data && qvtest::ReadDialogTemplateEx(data, size, &shown)) << part;
          for (const auto& item : shown.items) labels[i].push_back(item.title.text);
        }
      std::u16string which;
      EXPECT_LE(qvtest::lang::SharedAccelerators(labels[1], &which), qvtest::lang::SharedAccelerators(labels[0]))
          << "the status tab with panel " << panel << " repeats " << qvplat::ToUtf8(which);
    }
    const MadeDialog consumables(module, IDD_CONSUMABLES_PAGE, c.lang), warning(module, IDD_WARNING, c.lang);
    ASSERT_NE(consumables.dialog, nullptr);
    ASSERT_NE(warning.dialog, nullptr);
    for (const auto& row : kRows) {
      const bool onPage = row.dialog == IDD_CONSUMABLES_PAGE;
      const MadeDialog &inEnglish = onPage ? englishConsumables : englishWarning, &shown = onPage ? consumables : warning;
      for (UINT id : row.texts) {
        const std::u16string english = TextOf(module, id, 1033) + row.suffix;
        const std::u16string text = TextOf(module, id, c.lang) + row.suffix;
        if (inEnglish.Holds(row.control, english) && !shown.Holds(row.control, text))
          ADD_FAILURE() << "string " << id << " does not fit control " << row.control << ": " << qvplat::ToUtf8(text);
      }
    }
    const MadeDialog status(module, IDD_STATUS_PAGE, c.lang), recovery(module, IDD_RECOVERY_PANEL, c.lang);
    ASSERT_NE(status.dialog, nullptr);
    ASSERT_NE(recovery.dialog, nullptr);
    for (const Shown& e : shownTexts) {
      const std::u16string text = TextOf(module, e.id, c.lang);
      if (!(e.advice ? recovery : status).Holds(e.control, text))
        ADD_FAILURE() << "string " << e.id << " does not fit control " << e.control << ": " << qvplat::ToUtf8(text);
    }
  }
  FreeLibrary(module);
}

}  // namespace
