// The tool in each language it ships: every string table carries the
// English ids with the same placeholders, a page comes up with its
// language's texts in the face that language needs, and a language the tool
// lacks falls back to English.
#include <gtest/gtest.h>

#include <regex>

#include "Pages.h"
#include "StartOptions.h"
#include "ToolTables.h"
#include "UXState.h"
#include "UXStatic.h"
#include "qvplat/text.h"
#include "qvplat/windows.h"
#include "ui_driver.h"
#include "wizard_machine.h"
#include "win/commctrl.h"
#include "win/listview.h"

namespace {

using namespace qvactool;
namespace ui = qvtest::ui;

constexpr LANGID kEnglish = 1033;
constexpr LANGID kOtherLanguages[] = {1030, 1031, 1036, 1040, 1041, 1043, 1044, 1053, 2052, 3082};

// The sixteen texts of string block `block` in `language`; none when the
// block is missing.
std::optional<std::vector<std::u16string>> Block(UINT block, LANGID language) {
  HMODULE module = ::GetModuleHandleW(nullptr);
  HRSRC found = ::FindResourceExW(module, RT_STRING, MAKEINTRESOURCEW(block), language);
  if (!found) return std::nullopt;
  auto p = static_cast<const char16_t*>(::LockResource(::LoadResource(module, found)));
  std::vector<std::u16string> texts;
  for (int i = 0; i < 16; ++i, p += 1 + *p) texts.emplace_back(p + 1, *p);
  return texts;
}

// What a translation must keep of the English text: the accelerator marks,
// the line breaks and the printf conversions.
struct Placeholders {
  int accelerators = 0, lineBreaks = 0;
  std::vector<std::string> conversions;
  bool operator==(const Placeholders&) const = default;
};
Placeholders PlaceholdersOf(const std::u16string& text) {
  Placeholders p;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'&') {
      if (i + 1 < text.size() && text[i + 1] == u'&') ++i;
      else ++p.accelerators;
    }
    if (text[i] == u'\n') ++p.lineBreaks;
  }
  const std::string narrow = qvplat::ToUtf8(text);
  static const std::regex conversion("%[-+ #0-9.]*[a-zA-Z%]");
  for (auto it = std::sregex_iterator(narrow.begin(), narrow.end(), conversion); it != std::sregex_iterator(); ++it)
    p.conversions.push_back(it->str());
  return p;
}

TEST(ToolLanguages, EveryTableCarriesTheEnglishIdsWithTheirPlaceholders) {
  int englishTexts = 0;
  for (UINT block = 1; block <= 256; ++block) {  // ids below 4096
    const auto english = Block(block, kEnglish);
    for (LANGID language : kOtherLanguages) {
      SCOPED_TRACE(language);
      const auto other = Block(block, language);
      if (!english) {
        EXPECT_FALSE(other) << "block " << block << " has no English";
        continue;
      }
      ASSERT_TRUE(other) << "block " << block << " is missing";
      for (int i = 0; i < 16; ++i) {
        const UINT id = (block - 1) * 16 + i;
        const std::u16string& en = (*english)[i];
        const std::u16string& text = (*other)[i];
        SCOPED_TRACE(id);
        EXPECT_EQ(en.empty(), text.empty()) << qvplat::ToUtf8(text);
        const Placeholders want = PlaceholdersOf(en), got = PlaceholdersOf(text);
        EXPECT_EQ(got.accelerators, want.accelerators) << qvplat::ToUtf8(text);
        EXPECT_EQ(got.lineBreaks, want.lineBreaks) << qvplat::ToUtf8(text);
        EXPECT_EQ(got.conversions, want.conversions) << qvplat::ToUtf8(text);
      }
    }
    if (english)
      for (const auto& text : *english) englishTexts += !text.empty();
  }
  EXPECT_GT(englishTexts, 0) << "the English table is missing";
}

// The fax countries go by their names in the table's language, not by the
// English name in every table.
TEST(ToolLanguages, TheFaxCountriesAreNamedInEachLanguage) {
  auto text = [](UINT id, LANGID language) {
    const auto block = Block(id / 16 + 1, language);
    return block ? (*block)[id % 16] : std::u16string();
  };
  const FaxCountryRow* spain = FindFaxCountry(217);
  ASSERT_NE(spain, nullptr);
  const struct {
    LANGID language;
    const char16_t* name;
  } cases[] = {{1033, u"Spain"},   {1030, u"Spanien"}, {1031, u"Spanien"}, {1036, u"Espagne"}, {1040, u"Spagna"},
               {1041, u"スペイン"}, {1043, u"Spanje"},  {1044, u"Spania"},  {1053, u"Spanien"}, {2052, u"西班牙"},
               {3082, u"España"}};
  for (const auto& c : cases) EXPECT_EQ(text(spain->nameString, c.language), c.name) << c.language;
  // And every language has its own names for many of them (the rest it
  // spells as English does: "Canada", "Israel").
  for (LANGID language : kOtherLanguages) {
    int own = 0;
    for (const FaxCountryRow& row : kFaxCountries) own += text(row.nameString, language) != text(row.nameString, kEnglish);
    EXPECT_GT(own, 40) << language;
  }
}

class ToolLanguagePage : public qvactool_test::WizardMachine {
 public:
  void TearDown() override {
    frame_.reset();
    ctx_.reset();
    UXStyle::UXGetFontState().language = 0;
    AfxDeleteTempObjects();
    WizardMachine::TearDown();
  }
  // The welcome page in `language`, as the start leaves the tool: the font
  // state and the frame in the same language.
  void OpenWelcome(LANGID language) { OpenPage(language, kPageWelcome); }
  void OpenPage(LANGID language, int page, std::vector<PrnInfoData> printers = {}) {
    frame_.reset();
    ctx_ = std::make_unique<WizardContext>();
    ctx_->service.printers = std::move(printers);
    ctx_->settings.supportedFunctions = kFunctionIp | kFunctionWireless | kFunctionFax;
    ctx_->features = kFeatureIp | kFeatureWireless | kFeatureFax;
    ctx_->uiLanguage = language;
    UXStyle::UXGetFontState().language = language;
    frame_ = std::make_unique<CWizardDlg>(ctx_.get());
    frame_->searchOnShow = 0;
    frame_->SetCurrent(page);
    ASSERT_TRUE(frame_->Create(30001));
    frame_->ShowWindow(SW_SHOW);
    ui::Pump();
  }
  HWND Item(int id) const { return GetDlgItem(frame_->GetCurrentPage()->m_hWnd, id); }
  // A list of the page: inside the frame of its skinned scroll bars, which has its id.
  HWND List(UINT id) const {
    auto* list = frame_->GetCurrentPage()->Item<UXStyle::CUXListCtrl>(id);
    return list ? list->m_hWnd : nullptr;
  }

  std::unique_ptr<WizardContext> ctx_;
  std::unique_ptr<CWizardDlg> frame_;
};

// The start's choice among the shipped frames, then the welcome page in the
// language chosen; a language without texts of its own shows English.
TEST_F(ToolLanguagePage, TheWelcomePageShowsItsLanguagesTitleAndFace) {
  const struct {
    LANGID asked, chosen;
    const char16_t* title;
    const char16_t* choice;  // the IP choice's text
    const char16_t* face;
    const char* screenshot;
  } cases[] = {
      {1033, 1033, u"P7410 Printer Setting Utility", u"Configure the &IP address settings.", u"Quorvel Display", nullptr},
      {1030, 1030, u"P7410 Printeropsætning", u"Konfigurer &IP-adresseindstillingerne.", u"Quorvel Display", nullptr},
      {1031, 1031, u"P7410 Druckereinrichtung", u"&IP-Adresseinstellungen konfigurieren.", u"Quorvel Display", "de"},
      {1036, 1036, u"P7410 Réglages imprimante", u"Configurer les paramètres d'adresse &IP.", u"Quorvel Display", nullptr},
      {1040, 1040, u"P7410 Utilità stampante", u"Configura le impostazioni dell'indirizzo &IP.", u"Quorvel Display", nullptr},
      {1041, 1041, u"P7410 プリンター設定", u"IP アドレスを設定します(&I)。", u"Microsoft Sans Serif", "ja"},
      {1043, 1043, u"P7410 Printerinstellingen", u"De &IP-adresinstellingen configureren.", u"Quorvel Display", nullptr},
      {1044, 1044, u"P7410 Skriveroppsett", u"Konfigurer &IP-adresseinnstillingene.", u"Quorvel Display", nullptr},
      {1053, 1053, u"P7410 Skrivarinställningar", u"Konfigurera &IP-adressinställningarna.", u"Quorvel Display", nullptr},
      {2052, 2052, u"P7410 打印机设置实用程序", u"配置 IP 地址设置(&I)。", u"Microsoft Sans Serif", "zh"},
      {3082, 3082, u"P7410 Ajustes de impresora", u"Configurar los ajustes de la dirección &IP.", u"Quorvel Display", nullptr},
      {1049, 1033, u"P7410 Printer Setting Utility", u"Configure the &IP address settings.", u"Quorvel Display", nullptr},
  };
  ToolSettings settings;
  for (const auto& c : cases) settings.utilityLanguages.push_back(c.asked);
  const auto hasFrame = [](LANGID l) {
    return ::FindResourceExW(::GetModuleHandleW(nullptr), RT_DIALOG, MAKEINTRESOURCEW(30001), l) != nullptr;
  };
  const char* out = std::getenv("QV_SCREENSHOT_DIR");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.asked);
    StartOptions options;
    options.langId = c.asked;
    const LANGID chosen = ChooseUiLanguage(options, settings, kEnglish, kEnglish, hasFrame);
    EXPECT_EQ(chosen, c.chosen);
    // A language without a frame still reaches the page as English texts
    // when a caller sets it.
    OpenWelcome(c.asked);
    EXPECT_EQ(ui::TextOf(Item(1005)), c.title);
    EXPECT_EQ(ui::TextOf(Item(1036)), c.choice);
    // The skinned title builds its own font from the library's face.
    auto* title = dynamic_cast<UXStyle::CUXStaticText*>(CWnd::FromHandlePermanent(Item(1005)));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(std::u16string(title->LogFont().lfFaceName), c.face);
    // The banner has one line: a title wider than it loses its end.
    HDC dc = GetDC(Item(1005));
    HFONT font = CreateFontIndirectW(&title->LogFont());
    HGDIOBJ old = SelectObject(dc, font);
    SIZE extent{};
    GetTextExtentPoint32W(dc, c.title, static_cast<int>(std::u16string(c.title).size()), &extent);
    SelectObject(dc, old);
    DeleteObject(font);
    ReleaseDC(Item(1005), dc);
    RECT banner{};
    GetClientRect(Item(1005), &banner);
    EXPECT_LE(extent.cx, banner.right) << "the title does not fit the banner";
    if (out && c.screenshot)
      qvplat::WriteWindowPng(frame_->m_hWnd, std::string(out) + "/actool_welcome_" + c.screenshot + ".png");
  }
}

// The printer list in each language: the MAC address's and the address's
// headers from the language's table; the rows show the MAC address in pairs
// (a text of another length as it was read) and both addresses when a
// printer has both.
TEST_F(ToolLanguagePage, ThePrinterListHeadsItsColumnsInItsLanguage) {
  const struct {
    LANGID language;
    const char16_t *mac, *address;
  } cases[] = {
      {1033, u"MAC Address", u"IP Address"},
      {1030, u"MAC-adresse", u"IP-adresse"},
      {1031, u"MAC-Adresse", u"IP-Adresse"},
      {1036, u"Adresse MAC", u"Adresse IP"},
      {1040, u"Indirizzo MAC", u"Indirizzo IP"},
      {1041, u"MAC アドレス", u"IP アドレス"},
      {1043, u"MAC-adres", u"IP-adres"},
      {1044, u"MAC-adresse", u"IP-adresse"},
      {1053, u"MAC-adress", u"IP-adress"},
      {2052, u"MAC 地址", u"IP 地址"},
      {3082, u"Dirección MAC", u"Dirección IP"},
      {1049, u"MAC Address", u"IP Address"},
  };
  std::vector<PrnInfoData> printers(3);
  printers[0].macAddress = u"0012AB34CD56";
  printers[0].ipv4Address = u"192.168.0.7";
  printers[1].macAddress = u"0012AB";
  printers[1].ipv4Address = u"192.168.0.8";
  printers[1].ipv6Address = u"fe80::8";
  printers[2].ipv6Address = u"2001:db8::9";
  const auto header = [](HWND list, int column) {
    char16_t text[64] = {};
    LVCOLUMNW item{};
    item.mask = LVCF_TEXT;
    item.pszText = text;
    item.cchTextMax = 64;
    return SendMessageW(list, LVM_GETCOLUMNW, column, reinterpret_cast<LPARAM>(&item)) ? std::u16string(text)
                                                                                         : u"(none)";
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    OpenPage(c.language, kPagePrinters, printers);
    HWND list = List(1048);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(header(list, 0), c.mac);
    EXPECT_EQ(header(list, 1), c.address);
    EXPECT_EQ(header(list, 2), u"(none)") << "two columns";
    EXPECT_EQ(ListView_GetColumnWidth(list, 0), 210);
    EXPECT_EQ(ListView_GetColumnWidth(list, 1), 335);
    if (const char* out = std::getenv("QV_SCREENSHOT_DIR"); out && c.language == 1031)
      qvplat::WriteWindowPng(frame_->m_hWnd, std::string(out) + "/actool_printers_de.png");
  }
  HWND list = List(1048);
  const auto cell = [&](int row, int column) {
    char16_t text[128] = {};
    ListView_GetItemText(list, row, column, text, 128);
    return std::u16string(text);
  };
  ASSERT_EQ(ListView_GetItemCount(list), 3);
  EXPECT_EQ(cell(0, 0), u"00:12:AB:34:CD:56");
  EXPECT_EQ(cell(0, 1), u"192.168.0.7");
  EXPECT_EQ(cell(1, 0), u"0012AB");
  EXPECT_EQ(cell(1, 1), u"192.168.0.8 / fe80::8");
  EXPECT_EQ(cell(2, 0), u"");
  EXPECT_EQ(cell(2, 1), u"2001:db8::9");
}

}  // namespace
