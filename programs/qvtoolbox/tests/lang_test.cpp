// The tool box in each language of its table: every English string and
// dialog exists in each with the same placeholders and controls, and the
// window comes up in the language the status programs' setting names.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <vector>

#include "qvplat/msgbox.h"
#include "qvplat/text.h"
#include "qvplat/windows.h"
#include "resource_languages.h"
#include "toolbox_machine.h"
#include "ui/MainWindow.h"
#include "ui/ReportPages.h"
#include "ui/ToolBoxApp.h"
#include "ui/UiResources.h"
#include "ui/resource.h"
#include "ui_driver.h"
#include "win/commctrl.h"
#include "win/listview.h"
#include "win/shellapi.h"

namespace qvtb::lang_test {
namespace {

// Compares translated resources with the English ones, then runs the window and the help for one
// language after another. The first test reads string blocks and dialog templates straight from
// the running module and needs neither printer nor window. The two window tests share one pattern:
// each case writes the language setting to the registry first, and only then makes the objects
// that look it up. Their cases run in one machine, so whatever a case leaves behind is seen by the
// next. The help test also takes the packed help file apart, to check its language and first topic
// without a help viewer.
constexpr LANGID kEnglish = 1033;
// A language added to the tool box is checked only once it is listed here and in the case tables
// of the two window tests below.
constexpr LANGID kOtherLanguages[] = {1030, 1031, 1036, 1040, 1043, 1044, 1053, 3082};

// A null module name means the running executable, so the tool box's resources have to be linked
// into the test program itself.
std::vector<UINT> IdsOf(LPCWSTR type) { return qvtest::lang::ResourceIds(GetModuleHandleW(nullptr), type); }

const uint8_t* Find(LPCWSTR type, UINT id, LANGID language) {
  return qvtest::lang::FindIn(GetModuleHandleW(nullptr), type, id, language);
}

using qvtest::lang::BlockTexts;
// What a translation keeps of the English: accelerator marks, line breaks
// and printf conversions.
const auto PlaceholdersOf = qvtest::lang::MarksOf;

// A dialog template's control count and size (DLGTEMPLATEEX: cDlgItems at
// 16, then x, y, cx, cy).
struct Shape {
  uint16_t items;
  int16_t cx, cy;
  bool operator==(const Shape&) const = default;
};
// Reads the extended template layout only; in a plain DLGTEMPLATE the control count sits at offset
// 8 instead. The position at 18 and 20 is skipped, so a translated dialog may be placed elsewhere
// but may not change its size or its number of controls. The pointer must not be null.
Shape ShapeOf(const uint8_t* dialog) {
  Shape s{};
  std::memcpy(&s.items, dialog + 16, 2);
  std::memcpy(&s.cx, dialog + 22, 2);
  std::memcpy(&s.cy, dialog + 24, 2);
  return s;
}

TEST(ToolBoxLanguages, EveryLanguageHasEveryEnglishTextAndDialog) {
  const std::vector<UINT> blocks = IdsOf(RT_STRING), dialogs = IdsOf(RT_DIALOG);
  ASSERT_FALSE(blocks.empty());
  ASSERT_FALSE(dialogs.empty());
  for (LANGID language : kOtherLanguages) {
    SCOPED_TRACE(language);
    for (UINT block : blocks) {
      const uint8_t* english = Find(RT_STRING, block, kEnglish);
      // The ids are those of the module as a whole; a block with no English version asks nothing
      // of the translations.
      if (!english) continue;
      const uint8_t* other = Find(RT_STRING, block, language);
      // BlockTexts needs a real block, so a missing one ends the whole test here, and the
      // languages after it go unchecked. The text comparisons below only record a failure and go
      // on.
      ASSERT_NE(other, nullptr) << "string block " << block;
      const auto want = BlockTexts(english), got = BlockTexts(other);
      for (int i = 0; i < 16; ++i) {
        // Windows stores strings in blocks of 16, numbered from 1, so this is the string's own id:
        // entry 3 of block 7 is (7 - 1) * 16 + 3 = 99.
        SCOPED_TRACE((block - 1) * 16 + i);
        // An empty entry stands for an id that is not there. It has to be empty in both languages,
        // so a text left over in a translation fails just as a missing one does.
        EXPECT_EQ(want[i].empty(), got[i].empty()) << qvplat::ToUtf8(got[i]);
        EXPECT_EQ(PlaceholdersOf(got[i]), PlaceholdersOf(want[i])) << qvplat::ToUtf8(got[i]);
      }
    }
    for (UINT dialog : dialogs) {
      const uint8_t* english = Find(RT_DIALOG, dialog, kEnglish);
      if (!english) continue;
      const uint8_t* other = Find(RT_DIALOG, dialog, language);
      ASSERT_NE(other, nullptr) << "dialog " << dialog;
      EXPECT_EQ(ShapeOf(other), ShapeOf(english)) << "dialog " << dialog;
    }
  }
}

class ToolBoxLanguageWindow : public testing::ToolBoxMachine {
 protected:
  // Call this before making the CUiResources, dialog or help path that should follow the setting.
  // The ASSERT inside returns from this helper only: the calling test records the failure but
  // carries on with the old setting.
  void SetLanguage(DWORD language) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE,
                              (std::u16string(u"SOFTWARE\\Quorvel\\Status Monitor\\Printers\\") + kModelKey).c_str(),
                              0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(key, u"LangID", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&language), sizeof language);
    RegCloseKey(key);
  }
};

// The window in each language: the first page's rows, the status line, the
// tab and the question before it ends; a language outside the table gives
// the English window.
TEST_F(ToolBoxLanguageWindow, TheWindowIsInTheLanguageOfTheStatusProgramsSetting) {
  const struct {
    DWORD setting;
    LANGID language;
    const char16_t *firstRow, *status, *tab, *exit;
    const char* screenshot;
  } cases[] = {
      {1033, 1033, u"Quorvel Service Tag Number", u"Printer Status: Ready", u"Printer Setting Reports",
       u"Are you sure you want to exit Tool Box?", nullptr},
      {1030, 1030, u"Quorvel servicekodenummer", u"Printerstatus: Klar", u"Rapporter over printerindstillinger",
       u"Er du sikker på, at du vil afslutte Tool Box?", nullptr},
      {1031, 1031, u"Quorvel Service-Tag-Nummer", u"Druckerstatus: Bereit", u"Berichte der Druckereinstellungen",
       u"Möchten Sie Tool Box wirklich beenden?", "toolbox_printer_information_de.png"},
      {1036, 1036, u"Numéro d'étiquette de service Quorvel", u"État de l'imprimante : Prête",
       u"Rapports des paramètres de l'imprimante", u"Voulez-vous vraiment quitter Tool Box ?", nullptr},
      {1040, 1040, u"Numero di Service Tag Quorvel", u"Stato stampante: Pronta", u"Rapporti impostazioni stampante",
       u"Uscire davvero da Tool Box?", nullptr},
      {1043, 1043, u"Quorvel-servicetagnummer", u"Printerstatus: Gereed", u"Rapporten printerinstellingen",
       u"Weet u zeker dat u Tool Box wilt afsluiten?", nullptr},
      {1044, 1044, u"Quorvel servicemerkenummer", u"Skriverstatus: Klar", u"Rapporter over skriverinnstillinger",
       u"Er du sikker på at du vil avslutte Tool Box?", nullptr},
      {1053, 1053, u"Quorvel servicenummer", u"Skrivarstatus: Klar", u"Rapporter om skrivarinställningar",
       u"Vill du verkligen avsluta Tool Box?", nullptr},
      {3082, 3082, u"Número de etiqueta de servicio de Quorvel", u"Estado de la impresora: Preparada",
       u"Informes de ajustes de la impresora", u"¿Seguro que desea salir de Tool Box?", nullptr},
      {1041, 1033, u"Quorvel Service Tag Number", u"Printer Status: Ready", u"Printer Setting Reports",
       u"Are you sure you want to exit Tool Box?", nullptr},
  };
  StartPrinter();
  ASSERT_TRUE(RegisterToolBoxClass());
  InitCommonControls();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting);
    SetLanguage(c.setting);
    // The setting and the expected language are separate columns because they differ for 1041,
    // which has to come out as 1033.
    ASSERT_EQ(CUiResources().Language(), c.language);
    TargetPrinter target;
    target.SetAddress(u"127.0.0.1", kNetwork);
    CToolBoxDialog dialog(target);
    ASSERT_TRUE(dialog.InitModalIndirect(CUiResources().FindDialogTemplate(IDD_MAIN)));
    qvplat::ScriptedMessageBoxes boxes;
    bool ran = false;
    // The steps are handed over before DoModal starts and run inside its loop. They capture by
    // reference, which holds because DoModal returns before the case's locals go away; the ran
    // flag shows that they were run at all.
    testing::RunInModalLoop([&] {
      HWND main = dialog.m_hWnd;
      // The window is closed whatever the checks find, so that the modal
      // loop ends.
      auto* info = dynamic_cast<CPrinterInfoPage*>(dialog.Frame().CurrentPage());
      if (info && testing::WaitUntil([&] { return info->loaded; })) {
        char16_t row[260] = {};
        ListView_GetItemText(qvtest::ui::FindById(info->m_hWnd, IDC_INFO_LIST), 0, 0, row, 260);
        EXPECT_EQ(std::u16string(row), c.firstRow);
      } else {
        // Recorded without leaving the lambda: an ASSERT here would return before WM_CLOSE is
        // posted, and DoModal would have nothing to end it.
        ADD_FAILURE() << "Printer Information did not read the printer";
      }
      EXPECT_TRUE(testing::WaitUntil([&] { return dialog.Frame().StatusText() == c.status; }))
          << qvplat::ToUtf8(dialog.Frame().StatusText());
      char16_t tab[260] = {};
      TCITEMW item{};
      item.mask = TCIF_TEXT;
      item.pszText = tab;
      item.cchTextMax = 260;
      SendMessageW(qvtest::ui::FindById(main, IDC_TABS), TCM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
      EXPECT_EQ(std::u16string(tab), c.tab);
      if (const char* out = std::getenv("QV_SCREENSHOT_DIR"); out && c.screenshot) {
        RedrawWindow(main, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW | RDW_ERASE);
        qvtest::ui::Pump();
        qvplat::WriteWindowPng(main, std::string(out) + "/" + c.screenshot);
      }
      // The answer to the exit question is scripted before the close that brings the question up.
      // The close is posted rather than sent, so this lambda finishes before the window handles
      // it.
      boxes.Press(IDOK);
      ::PostMessageW(main, WM_CLOSE, 0, 0);
      ran = true;
    });
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_TRUE(ran);
    ASSERT_FALSE(boxes.Shown().empty());
    // The exit question must be the first box of the case; a warning shown earlier would take
    // index 0 and fail the comparison.
    EXPECT_EQ(boxes.Shown()[0].text, c.exit);
  }
}


// A help file as the build packs it: the language its header names, the
// first topic "#SYSTEM" names, and that topic's text.
struct HelpContainer {
  uint32_t language = 0;
  std::string firstTopic;
  std::string firstTopicText;
};

// Reads just enough of the container: header, first directory chunk, then the listed contents.
// Later chunks are not visited, so "#SYSTEM" and the first topic must be listed in the first one.
// A wrong signature, a short file or contents that run past the end give nullopt.
std::optional<HelpContainer> ReadHelpContainer(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto u32 = [&](size_t at) -> uint32_t {
    uint32_t v = 0;
    // Little-endian, highest byte first into v: the bytes 07 04 00 00 give 0x0407, which is 1031.
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(data[at + i]);
    return v;
  };
  if (data.size() < 0x60 || data.compare(0, 4, "ITSF") != 0) return std::nullopt;
  HelpContainer help;
  help.language = u32(0x14);
  const size_t directory = u32(0x48), content = u32(0x58);
  const size_t chunk = directory + 0x54;  // past the directory's header
  if (chunk + 0x1000 > data.size() || data.compare(chunk, 4, "PMGL") != 0) return std::nullopt;
  size_t at = chunk + 20;
  // Decodes a number of seven bits per byte, high part first, where a set top bit means that more
  // follows: 0x81 0x00 gives 1 * 128 + 0 = 128. It moves the shared position on, so the calls
  // below must keep the order of the fields in an entry.
  auto number = [&]() {
    size_t v = 0;
    while (at < chunk + 0x1000) {
      const uint8_t b = static_cast<uint8_t>(data[at++]);
      v = v << 7 | (b & 0x7F);
      if (!(b & 0x80)) break;
    }
    return v;
  };
  const size_t count = static_cast<uint8_t>(data[chunk + 0xFFE]) | static_cast<uint8_t>(data[chunk + 0xFFF]) << 8;
  std::vector<std::pair<std::string, std::string>> files;
  for (size_t i = 0; i < count; ++i) {
    const size_t length = number();
    std::string name = data.substr(at, length);
    at += length;
    number();  // the content section: always the uncompressed one
    const size_t offset = number(), size = number();
    if (content + offset + size > data.size()) return std::nullopt;
    files.emplace_back(std::move(name), data.substr(content + offset, size));
  }
  auto find = [&](const std::string& name) -> const std::string* {
    for (const auto& [n, d] : files)
      if (n == name) return &d;
    return nullptr;
  };
  const std::string* system = find("/#SYSTEM");
  if (!system) return std::nullopt;
  // After four leading bytes come records of a two-byte code, a two-byte length and the data. Code
  // 2 holds the first topic with a closing zero, which is cut off: "index.htm" is stored with
  // length 10, and p moves on by 14.
  for (size_t p = 4; p + 4 <= system->size();) {
    const unsigned code = static_cast<uint8_t>((*system)[p]) | static_cast<uint8_t>((*system)[p + 1]) << 8;
    const unsigned length = static_cast<uint8_t>((*system)[p + 2]) | static_cast<uint8_t>((*system)[p + 3]) << 8;
    if (code == 2 && length > 0) help.firstTopic = system->substr(p + 4, length - 1);
    p += 4 + length;
  }
  // Directory names begin with a slash, the topic name does not. If the topic is not listed, its
  // text stays empty and the caller's searches fail.
  if (const std::string* topic = find("/" + help.firstTopic)) help.firstTopicText = *topic;
  return help;
}

// Each language's help: without its file Help says so in the language;
// with the file the build packs, Help opens it, and the file's first topic
// is written in that language and names the tab as the window does.
TEST_F(ToolBoxLanguageWindow, EachLanguageOpensItsOwnHelpFileOrSaysItIsMissing) {
  const struct {
    DWORD setting;
    LANGID language;
    const char16_t* file;
    const char* html;
    const char16_t* missing;
  } cases[] = {
      {1033, 1033, u"QVTOOLBOXE.CHM", "en", u"Cannot find file."},
      {1030, 1030, u"QVTOOLBOXDA.chm", "da", u"Filen blev ikke fundet."},
      {1031, 1031, u"QVTOOLBOXG.chm", "de", u"Die Datei wurde nicht gefunden."},
      {1036, 1036, u"QVTOOLBOXF.chm", "fr", u"Fichier introuvable."},
      {1040, 1040, u"QVTOOLBOXI.chm", "it", u"File non trovato."},
      {1043, 1043, u"QVTOOLBOXNL.chm", "nl", u"Kan het bestand niet vinden."},
      {1044, 1044, u"QVTOOLBOXNO.chm", "nb", u"Finner ikke filen."},
      {1053, 1053, u"QVTOOLBOXSV.chm", "sv", u"Filen hittades inte."},
      {3082, 3082, u"QVTOOLBOXS.chm", "es", u"No se encuentra el archivo."},
      // Japanese: the tool box has neither texts nor help in it.
      {1041, 1033, u"QVTOOLBOXE.CHM", "en", u"Cannot find file."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting);
    SetLanguage(c.setting);
    const std::u16string help = HelpFilePath();
    const std::u16string tail = std::u16string(u"\\Help\\") + c.file;
    // Without this check a path shorter than the tail would make the subtraction below wrap round.
    ASSERT_GE(help.size(), tail.size());
    ASSERT_EQ(help.substr(help.size() - tail.size()), tail);

    qvplat::ScriptedMessageBoxes boxes;
    boxes.Press(IDOK);
    // Drops the calls recorded by earlier cases, so that exactly one call can be expected below.
    qvplat::ClearRecordedShellCalls();
    OpenHelp(nullptr);
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].text, c.missing);

    bool ok = false;
    const std::filesystem::path there = qvplat::ToHostPathForWriting(help, &ok);
    ASSERT_TRUE(ok);
    std::filesystem::create_directories(there.parent_path());
    const std::filesystem::path built = std::filesystem::path(QV_MODULE_PATH_VALUE) / "Help" / qvplat::ToUtf8(c.file);
    std::filesystem::copy_file(built, there, std::filesystem::copy_options::overwrite_existing);
    OpenHelp(nullptr);
    // The same recorder has watched both OpenHelp calls, so the count stays at 1 if the second
    // found the file.
    EXPECT_EQ(boxes.Shown().size(), 1u) << "no second warning";
    const auto calls = qvplat::RecordedShellCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].call, u"HtmlHelpW");
    EXPECT_EQ(calls[0].args, (std::vector<std::u16string>{help, u"0", u"0"}));
    HtmlHelpW(nullptr, nullptr, HH_CLOSE_ALL, 0);

    const auto container = ReadHelpContainer(there);
    ASSERT_TRUE(container.has_value());
    EXPECT_EQ(container->language, c.language);
    EXPECT_EQ(container->firstTopic, "index.htm");
    EXPECT_NE(container->firstTopicText.find(std::string("<html lang=\"") + c.html + "\">"), std::string::npos);
    // Searched for byte by byte, so the topic must hold the tab's text as plain UTF-8; the
    // apostrophe in the French tab written as a character entity would not match.
    const std::string tab = qvplat::ToUtf8(LoadText(IDS_TAB_REPORTS));
    EXPECT_NE(container->firstTopicText.find(">" + tab + "</a>"), std::string::npos) << tab;
    // The next case needs its file to be missing at first. The 1041 case uses the same
    // QVTOOLBOXE.CHM as the 1033 case and would get no warning if it were still there.
    std::filesystem::remove(there);
  }
}

}  // namespace
}  // namespace qvtb::lang_test
