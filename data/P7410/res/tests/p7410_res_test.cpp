// The P7410 resource libraries against the description that names them:
// every string, template, control, icon and picture it refers to exists,
// and the numbered texts the driver asks for take their inserts.
#include <win/resources.h>
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "fresh_machine.h"
#include "qvplat/machine.h"
#include "qvplat/text.h"
#include "template_reader.h"

namespace fs = std::filesystem;

namespace {

fs::path DescriptionDir() { return fs::path(std::getenv("QV_DATA_DIR")) / "P7410"; }

std::string ReadText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The RESDLL.<library>.<id> reference in a text at `at`: library and id.
bool ReferenceAt(const std::string& text, size_t at, std::string* library, int* id) {
  const std::string prefix = "RESDLL.";
  if (text.compare(at, prefix.size(), prefix) != 0) return false;
  size_t dot = text.find('.', at + prefix.size());
  if (dot == std::string::npos) return false;
  size_t end = dot + 1;
  while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
  if (end == dot + 1) return false;
  *library = text.substr(at + prefix.size(), dot - at - prefix.size());
  *id = std::stoi(text.substr(dot + 1, end - dot - 1));
  return true;
}

// Every RESDLL.<library>.<id> reference of the description files.
std::map<std::string, std::set<int>> References() {
  std::map<std::string, std::set<int>> refs;
  for (auto& entry : fs::directory_iterator(DescriptionDir())) {
    std::string ext = entry.path().extension().string();
    if (ext != ".dxi" && ext != ".dxd") continue;
    std::string text = ReadText(entry.path());
    std::string library;
    int id = 0;
    for (size_t at = text.find("RESDLL."); at != std::string::npos; at = text.find("RESDLL.", at + 1))
      if (ReferenceAt(text, at, &library, &id)) refs[library].insert(id);
  }
  return refs;
}

// The keyword a line of the description starts with ("*Tab:"), if any.
std::string Keyword(const std::string& line) {
  size_t start = line.find_first_not_of(" \t");
  if (start == std::string::npos || line[start] != '*') return {};
  size_t colon = line.find(':', start);
  return colon == std::string::npos ? std::string() : line.substr(start, colon + 1 - start);
}

// The tabs and dialogs of the layout: template id -> the control ids that
// their controls name as "*Resource:" and "*Title:".
std::map<int, std::set<int>> LayoutPages() {
  std::map<int, std::set<int>> pages;
  std::istringstream lines(ReadText(DescriptionDir() / "P7410_Layout.dxi"));
  std::string line;
  int depth = 0;
  bool inPage = false;
  int current = 0;
  while (std::getline(lines, line)) {
    if (line.find('{') != std::string::npos) ++depth;
    if (line.find('}') != std::string::npos && --depth == 0) inPage = false;
    std::string key = Keyword(line);
    if (depth == 0 && (key == "*Tab:" || key == "*Dialog:")) inPage = true;
    std::string library;
    int id = 0;
    size_t at = line.find("RESDLL.");
    if (!inPage || (key != "*Resource:" && key != "*Title:") || at == std::string::npos ||
        !ReferenceAt(line, at, &library, &id) || library != "LAYRES")
      continue;
    if (depth == 1 && key == "*Resource:")
      pages[current = id];
    else if (depth == 2)
      pages[current].insert(id);
  }
  return pages;
}

std::u16string Text(HMODULE module, UINT id) {
  const WCHAR* p = nullptr;
  int n = LoadStringW(module, id, reinterpret_cast<LPWSTR>(&p), 0);
  return n > 0 ? std::u16string(p, static_cast<size_t>(n)) : std::u16string();
}

}  // namespace

// The libraries installed beside the description, loaded as the driver loads
// them: the driver folder (ending in a backslash), a backslash, the name,
// mapped for their resources only.
class P7410ResourceLibraries : public qvtest::FreshMachine {
 protected:
  void SetUp() override {
    FreshMachine::SetUp();
    std::u16string folder = qvplat::SpoolDriversDir() + u"\\";
    for (auto [name, module] : {std::pair{"kzp7410s", &strings_}, {"kzp7410l", &layouts_}, {"kzp7410b", &pictures_}}) {
      std::string dll = std::string(name) + ".dll";
      fs::copy_file(qvplat::ModuleOutputDir() / (std::string(name) + ".so"),
                    qvplat::ToHostPath(folder + qvplat::FromUtf8(dll)));
      *module = LoadLibraryExW((folder + u"\\" + qvplat::FromUtf8(dll)).c_str(), nullptr,
                               DONT_RESOLVE_DLL_REFERENCES | LOAD_WITH_ALTERED_SEARCH_PATH);
      ASSERT_NE(*module, nullptr) << dll << " " << GetLastError();
    }
  }
  void TearDown() override {
    SetThreadUILanguage(0);
    for (HMODULE m : {strings_, layouts_, pictures_})
      if (m) FreeLibrary(m);
    FreshMachine::TearDown();
  }
  HMODULE strings_ = nullptr, layouts_ = nullptr, pictures_ = nullptr;
};

TEST_F(P7410ResourceLibraries, EveryStringOfTheDescriptionExistsInEveryLanguage) {
  auto refs = References();
  ASSERT_GT(refs["STRRES"].size(), 100u);
  // A translated block replaces the English one whole, so a block that
  // lacked a text would lose it in that language.
  for (LANGID language : {0x0409, 0x0407, 0x040C, 0x0411}) {
    SetThreadUILanguage(language);
    for (int id : refs["STRRES"])
      EXPECT_FALSE(Text(strings_, static_cast<UINT>(id)).empty()) << id << " in " << std::hex << language;
  }
}

TEST_F(P7410ResourceLibraries, TitlesFollowTheUserInterfaceLanguage) {
  struct Case {
    LANGID language;
    const char16_t* basic;
    const char16_t* securePrint;
  } cases[] = {{0x0409, u"Basic", u"Secure Print"},
               {0x0407, u"Allgemein", u"Vertraulicher Druck"},
               {0x040C, u"G\u00e9n\u00e9ral", u"Impression s\u00e9curis\u00e9e"},
               {0x0411, u"Basic", u"Secure Print"}};
  for (auto& c : cases) {
    SetThreadUILanguage(c.language);
    EXPECT_EQ(Text(strings_, 44013), c.basic);
    EXPECT_EQ(Text(strings_, 44102), c.securePrint);
  }
  // The feature and option names are German in German, English where
  // their blocks are not translated (French).
  const struct {
    LANGID language;
    UINT id;
    const char16_t* text;
  } names[] = {{0x0407, 41500, u"Ausrichtung"}, {0x0407, 42731, u"2 x 2 Bl\u00e4tter"}, {0x0407, 13094, u"Zoll"},
               {0x040C, 41500, u"Orientation"}};
  for (const auto& n : names) {
    SetThreadUILanguage(n.language);
    EXPECT_EQ(Text(strings_, n.id), n.text) << n.id;
  }
}

// The messages the driver shows (its rules, the boxes' checks, the job
// types, the administrator's locks) speak the user's language and keep
// the English text's inserts and line breaks, which the driver fills.
TEST_F(P7410ResourceLibraries, TheMessagesAreInTheUsersLanguageWithTheirInserts) {
  int messages = 0;
  for (UINT id = 4000; id < 4176; ++id) {
    SetThreadUILanguage(0x0409);
    const std::u16string english = Text(strings_, id);
    if (english.empty()) continue;
    ++messages;
    SetThreadUILanguage(0x0407);
    const std::u16string german = Text(strings_, id);
    ASSERT_FALSE(german.empty()) << id;
    const bool words = std::any_of(english.begin(), english.end(), [](char16_t c) { return c >= u'a' && c <= u'z'; });
    if (words) {
      EXPECT_NE(german, english) << id << " is English in German";
    }
    for (const char16_t* insert : {u"%1", u"%2", u"%3", u"%4"})
      EXPECT_EQ(german.find(insert) != std::u16string::npos, english.find(insert) != std::u16string::npos)
          << id << " " << qvplat::ToUtf8(insert);
    EXPECT_EQ(std::count(german.begin(), german.end(), u'\n'), std::count(english.begin(), english.end(), u'\n')) << id;
  }
  EXPECT_GT(messages, 50);
}

TEST_F(P7410ResourceLibraries, NumberedTextsTakeTheirInserts) {
  std::u16string folder = Text(strings_, 20836);
  EXPECT_FALSE(folder.empty());
  EXPECT_EQ(folder.find_first_of(u"\\/:*?\"<>|"), std::u16string::npos);  // one folder name
  EXPECT_FALSE(Text(strings_, 26105).empty());
  std::u16string charset = Text(strings_, 21090);
  ASSERT_FALSE(charset.empty());
  EXPECT_EQ(charset.find_first_not_of(u"0123456789"), std::u16string::npos);
  std::u16string face = Text(strings_, 50109);
  EXPECT_FALSE(face.empty());
  EXPECT_LE(face.size(), 31u);  // fits LOGFONTW's face name with its terminator
  for (UINT id : {50126u, 50127u}) {
    std::u16string format = Text(strings_, id);
    for (const char16_t* insert : {u"%1", u"%2", u"%3"}) EXPECT_NE(format.find(insert), std::u16string::npos) << id;
  }
  std::u16string decimal = Text(strings_, 50128);
  size_t dot = decimal.find(u'.');
  ASSERT_NE(dot, std::u16string::npos);
  EXPECT_LT(decimal.find(u"%1"), dot);
  EXPECT_GT(decimal.find(u"%2"), dot);
  std::set<std::u16string> forms;
  for (UINT id = 20110; id <= 20129; ++id) forms.insert(Text(strings_, id));
  EXPECT_EQ(forms.size(), 20u);
  EXPECT_EQ(forms.count(u""), 0u);
  EXPECT_FALSE(Text(strings_, 23052).empty());
  EXPECT_FALSE(Text(strings_, 35409).empty());
}

TEST_F(P7410ResourceLibraries, EveryTemplateOfTheLayoutHoldsItsControls) {
  auto pages = LayoutPages();
  ASSERT_EQ(pages.size(), 8u);  // five tabs, the secure-print, printer information and accounting dialogs
  for (auto& [templateId, controls] : pages) {
    HRSRC info = FindResourceW(layouts_, MAKEINTRESOURCEW(templateId), RT_DIALOG);
    ASSERT_NE(info, nullptr) << templateId;
    qvtest::DialogTemplateEx t;
    ASSERT_TRUE(
        qvtest::ReadDialogTemplateEx(LockResource(LoadResource(layouts_, info)), SizeofResource(layouts_, info), &t))
        << templateId;
    std::set<int> ids;
    for (auto& item : t.items) ids.insert(static_cast<int>(item.id));
    EXPECT_FALSE(controls.empty()) << templateId;
    for (int id : controls) EXPECT_EQ(ids.count(id), 1u) << "control " << id << " of template " << templateId;
  }
}

TEST_F(P7410ResourceLibraries, IconsAndPicturesLoad) {
  auto refs = References();
  ASSERT_FALSE(refs["BMPRES"].empty());
  // The option icons, in the picture library and where the controls look
  // for them, among the layout libraries.
  for (int id : refs["BMPRES"]) {
    for (HMODULE m : {pictures_, layouts_}) {
      HICON icon = LoadIconW(m, MAKEINTRESOURCEW(id));
      EXPECT_NE(icon, nullptr) << id;
      HANDLE small = LoadImageW(m, MAKEINTRESOURCEW(id), IMAGE_ICON, 16, 16, 0);
      EXPECT_NE(small, nullptr) << id;
      DestroyIcon(static_cast<HICON>(small));
    }
  }
  for (int id : {24036, 24037, 26112, 26113}) {
    for (HMODULE m : {pictures_, layouts_}) {
      HBITMAP picture = LoadBitmapW(m, MAKEINTRESOURCEW(id));
      ASSERT_NE(picture, nullptr) << id;
      BITMAP info{};
      EXPECT_EQ(GetObjectW(picture, sizeof info, &info), static_cast<int>(sizeof info));
      EXPECT_GT(info.bmWidth, 0);
      EXPECT_GT(info.bmHeight, 0);
      DeleteObject(picture);
    }
  }
  // The string library holds no pictures, the picture library no strings.
  EXPECT_EQ(FindResourceW(strings_, MAKEINTRESOURCEW(3001), RT_GROUP_ICON), nullptr);
  EXPECT_TRUE(Text(pictures_, 41500).empty());
}

// The lists draw an option's icon at the system's icon size, one pixel below
// the top of a row 26 pixels high, the text 31 pixels right of the icon's
// left edge: every option icon keeps within the rows and clear of the text.
TEST_F(P7410ResourceLibraries, OptionIconsFitTheirListRows) {
  auto refs = References();
  constexpr int kRowRoom = 26 - 1, kTextGap = 31 - 3;
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  BITMAPINFO info{};
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), 40, -40, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HBITMAP surface = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  ASSERT_NE(surface, nullptr);
  HGDIOBJ old = SelectObject(dc, surface);
  int drawn = 0;
  for (int id : refs["BMPRES"]) {
    if (FindResourceW(pictures_, MAKEINTRESOURCEW(id), RT_GROUP_ICON) == nullptr) continue;
    auto icon = static_cast<HICON>(LoadImageW(pictures_, MAKEINTRESOURCEW(id), IMAGE_ICON, 0, 0, 0));
    ASSERT_NE(icon, nullptr) << id;
    RECT all{0, 0, 40, 40};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    ASSERT_TRUE(DrawIcon(dc, 0, 0, icon)) << id;
    DestroyIcon(icon);
    GdiFlush();
    const auto* pixels = static_cast<const uint32_t*>(bits);
    int inked = 0, outside = 0;
    for (int y = 0; y < 40; ++y) {
      for (int x = 0; x < 40; ++x) {
        if ((pixels[y * 40 + x] & 0xFFFFFF) == 0xFFFFFF) continue;
        ++inked;
        if (y >= kRowRoom || x >= kTextGap) ++outside;
      }
    }
    EXPECT_GT(inked, 20) << "icon " << id << " draws a picture";
    EXPECT_EQ(outside, 0) << "icon " << id << " is cut by its row or touches its text";
    ++drawn;
  }
  SelectObject(dc, old);
  DeleteObject(surface);
  DeleteDC(dc);
  ReleaseDC(nullptr, screen);
  EXPECT_GE(drawn, 5) << "the Orientation and 2-Sided icons";
}

// A dialog is captioned by its own title, never by a tab's: the title string
// of a tab of the shipped sheets ("Basic", "Paper/Output" ...) on a dialog
// of the shipped description or of a test model that merges into it is a
// copied line.
TEST(P7410DialogTitles, NoDialogIsCaptionedByATabsTitle) {
  const fs::path data = DescriptionDir().parent_path();
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(data)) {
    const std::string ext = entry.path().extension().string();
    if (ext == ".dxi" || ext == ".dxdt") files.push_back(entry.path());
  }
  // Pass one: the title strings of the tabs; pass two: the dialogs' titles.
  std::set<std::string> tabTitles;
  std::vector<std::pair<std::string, std::string>> dialogTitles;  // name, title
  for (const fs::path& file : files) {
    std::istringstream lines(ReadText(file));
    std::string line, item, kind;
    int depth = 0;
    while (std::getline(lines, line)) {
      const std::string key = Keyword(line);
      if (depth == 0 && (key == "*Tab:" || key == "*Dialog:")) {
        kind = key;
        item = line.substr(line.find(':') + 1);
      } else if (depth == 0 && !key.empty()) {
        kind.clear();
      }
      if (depth == 1 && key == "*Title:" && !kind.empty()) {
        std::string title = line.substr(line.find("RESDLL."));
        title.erase(title.find_last_not_of(" \r") + 1);
        // The short and long names of the string library are one library.
        if (title.rfind("RESDLL.STRRES.", 0) == 0) title = "RESDLL.StringRes." + title.substr(14);
        if (kind == "*Tab:" && file.parent_path() == DescriptionDir()) tabTitles.insert(title);
        else if (kind == "*Dialog:") dialogTitles.emplace_back(file.filename().string() + item, title);
      }
      for (char c : line) depth += c == '{' ? 1 : c == '}' ? -1 : 0;
    }
  }
  ASSERT_TRUE(tabTitles.count("RESDLL.StringRes.44013")) << "the Basic tab's title is read";
  ASSERT_GT(dialogTitles.size(), 20u);
  for (const auto& [dialog, title] : dialogTitles) EXPECT_FALSE(tabTitles.count(title)) << dialog << " " << title;
}

// The tray box's feed-direction icons lie in the layout library (where the
// box looks them up) and in the picture library: each draws a picture of
// its own at the system's icon size within the 14 x 14 pixels its row
// leaves it (upper left), the short-edge sheet taller than wide, the
// long-edge one wider than tall.
TEST_F(P7410ResourceLibraries, FeedDirectionIconsFitTheTrayBoxRow) {
  constexpr int kRoom = 14, kSize = 40;
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  BITMAPINFO info{};
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), kSize, -kSize, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HBITMAP surface = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  ASSERT_NE(surface, nullptr);
  HGDIOBJ old = SelectObject(dc, surface);
  for (HMODULE m : {layouts_, pictures_}) {
    std::vector<uint32_t> drawn[2];
    for (int which = 0; which < 2; ++which) {
      const int id = 22720 + which;
      ASSERT_NE(FindResourceW(m, MAKEINTRESOURCEW(id), RT_GROUP_ICON), nullptr) << id;
      auto icon = static_cast<HICON>(LoadImageW(m, MAKEINTRESOURCEW(id), IMAGE_ICON, 0, 0, LR_SHARED));
      ASSERT_NE(icon, nullptr) << id;
      RECT all{0, 0, kSize, kSize};
      FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
      ASSERT_TRUE(DrawIcon(dc, 0, 0, icon)) << id;
      GdiFlush();
      const auto* pixels = static_cast<const uint32_t*>(bits);
      drawn[which].assign(pixels, pixels + kSize * kSize);
      int left = kSize, right = -1, top = kSize, bottom = -1, outside = 0;
      for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
          if ((pixels[y * kSize + x] & 0xFFFFFF) == 0xFFFFFF) continue;
          left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
          if (x >= kRoom || y >= kRoom) ++outside;
        }
      }
      ASSERT_GE(right, left) << id << " draws nothing";
      EXPECT_EQ(outside, 0) << id << " reaches out of its room";
      const int width = right - left + 1, height = bottom - top + 1;
      if (id == 22720) EXPECT_GT(height, width) << "short edge first: a standing sheet";
      else EXPECT_GT(width, height) << "long edge first: a lying sheet";
    }
    EXPECT_NE(drawn[0], drawn[1]);
  }
  SelectObject(dc, old);
  DeleteObject(surface);
  DeleteDC(dc);
  ReleaseDC(nullptr, screen);
}
