// Resources read back from the test module qvresfix.dll (resources_fixture/
// resfix.rc), compiled at build time by qvrc.
#include <win/resources.h>
#include <win/commctrl.h>
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "fresh_machine.h"
#include "gdi/resources_gdi.h"
#include "qvplat/text.h"
#include "resources_fixture/resfix_ids.h"
#include "template_reader.h"

namespace fs = std::filesystem;

namespace {

// Room for 255 units and the zero. A missing string, an empty one and a failed call all come back
// as empty text, so a test that must tell them apart checks the last error itself.
std::u16string LoadText(HMODULE module, UINT id) {
  WCHAR buffer[256];
  int n = LoadStringW(module, id, buffer, 256);
  // The length comes from the returned count, so the uninitialised buffer is not read when nothing
  // was loaded.
  return std::u16string(buffer, static_cast<size_t>(n > 0 ? n : 0));
}

// The bytes of a resource found with FindResourceW.
std::vector<uint8_t> Bytes(HMODULE module, LPCWSTR name, LPCWSTR type) {
  // Name before type here, while FindResourceExW takes the type first. A resource that is not
  // found gives an empty vector. The locked pointer leads into the module's own memory, so the
  // bytes are copied out and stay valid after the module is freed.
  HRSRC info = FindResourceW(module, name, type);
  if (!info) return {};
  auto* data = static_cast<const uint8_t*>(LockResource(LoadResource(module, info)));
  if (!data) return {};
  return std::vector<uint8_t>(data, data + SizeofResource(module, info));
}

}  // namespace

// Each test starts on a fresh machine with qvresfix.dll loaded, and undoes both in the reverse
// order. What a test sets with SetThreadUILanguage belongs to the thread rather than to the
// machine, so it has to be undone separately.
class ResourcesTest : public qvtest::FreshMachine {
 protected:
  // The base goes first, so the module is loaded on the new machine. If the load fails, the ASSERT
  // keeps the test body from running, but TearDown still runs.
  void SetUp() override {
    FreshMachine::SetUp();
    module_ = LoadLibraryW(u"qvresfix.dll");
    ASSERT_NE(module_, nullptr) << GetLastError();
  }
  void TearDown() override {
    // 0 takes back the thread's own choice. Without this, a test that ends in French would leave
    // French to the next test run on the same thread.
    SetThreadUILanguage(0);
    if (module_) FreeLibrary(module_);
    FreshMachine::TearDown();
  }
  // Stays null when the load fails, which is why TearDown checks it before freeing.
  HMODULE module_ = nullptr;
};

TEST_F(ResourcesTest, StringsLiveInBlocksOfSixteen) {
  // A string's block is its id / 16 + 1: ids 0 and 15 are in block 1, 16 in block 2, 65535 in
  // block 4096. Id 1000 would be in block 63, which the module does not have.
  struct Case {
    UINT id;
    const char16_t* text;
  } cases[] = {
      {IDS_FIRST, u"first"},
      {IDS_LAST_OF_BLOCK, u"last of block one"},
      {IDS_NEXT_BLOCK, u"block two"},
      {IDS_GAP, u""},  // not in the script, though its block exists
      {IDS_ESCAPES, u"tab\tquote\" back\\slashAA \u00e4\n"},
      {IDS_LONG, u"0123456789ABCDEF"},  // adjacent literals are joined
      {IDS_EMPTY, u""},
      {IDS_HIGH, u"top \u263A"},
      {1000, u""},  // no such block
  };
  // The gap, the empty string and the absent block all read as empty text here; the absent block
  // is told by its error further down.
  for (auto& c : cases) EXPECT_EQ(LoadText(module_, c.id), c.text) << c.id;

  // Block 1 as Windows stores it: 16 counted strings, 14 of them empty.
  std::vector<uint8_t> block = Bytes(module_, MAKEINTRESOURCEW(1), RT_STRING);
  // Copied into 16-bit units rather than cast, since a byte vector promises no type but its own.
  // The block is 38 units: 1 + 5 for "first", 14 zero counts, 1 + 17 for the last string.
  std::vector<uint16_t> units(block.size() / 2);
  std::memcpy(units.data(), block.data(), units.size() * 2);
  // The count and the text are separate literals because a hex escape takes every hex digit after
  // it: joined, the "f" of "first" would become part of the number.
  std::u16string expected =
      u"\x0005"
      u"first";
  // Ids 1 to 14, each a count of 0 with no text behind it. Built by length, because a string made
  // from a literal pointer would stop at its first zero.
  expected += std::u16string(14, u'\0');
  expected +=
      u"\x0011"
      u"last of block one";
  EXPECT_EQ(std::u16string(units.begin(), units.end()), expected);

  // Cleared first, so that the error checked below can only come from this call.
  SetLastError(0);
  // Starts as "x" so that the check for a zero shows the failed call itself emptied the buffer.
  WCHAR buffer[8] = u"x";
  EXPECT_EQ(LoadStringW(module_, 1000, buffer, 8), 0);
  EXPECT_EQ(buffer[0], 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
  // Cut to 16 bits, 0x10000 would be id 0 and return the 5 units of "first"; the 0 shows that the
  // id is not cut.
  EXPECT_EQ(LoadStringW(module_, 0x10000, buffer, 8), 0);  // beyond the 16-bit ids
}

TEST_F(ResourcesTest, LoadStringBufferForms) {
  // Size 0: a read-only pointer into the module, not terminated.
  const WCHAR* pointer = nullptr;
  // With size 0 the buffer argument is really the address of a pointer, which receives the
  // string's place; the result is its length, the only way to know where the text ends.
  EXPECT_EQ(LoadStringW(module_, IDS_LONG, reinterpret_cast<LPWSTR>(&pointer), 0), 16);
  ASSERT_NE(pointer, nullptr);
  EXPECT_EQ(std::u16string(pointer, 16), u"0123456789ABCDEF");
  HMODULE owner = nullptr;
  // Asks which module holds the address, to prove that the pointer leads into the module and not
  // to a copy. The unchanged reference count means that no FreeLibrary is owed for the answer.
  ASSERT_TRUE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                 pointer, &owner));
  EXPECT_EQ(owner, module_);
  EXPECT_EQ(LoadStringW(module_, IDS_GAP, reinterpret_cast<LPWSTR>(&pointer), 0), 0);

  // A short buffer gets as much as fits, terminated; nothing beyond it.
  struct Case {
    // The size counts the terminating zero: 17 holds all 16 characters, 16 holds 15 of them, and 1
    // holds only the zero and so returns 0.
    int size;
    int result;
    const char16_t* text;
  } cases[] = {{17, 16, u"0123456789ABCDEF"}, {16, 15, u"0123456789ABCDE"}, {4, 3, u"012"}, {1, 0, u""}};
  for (auto& c : cases) {
    WCHAR buffer[20];
    // The filling makes a write past the given size visible: buffer[c.size] is the first unit the
    // call may not touch. The largest size is 17, so that unit still lies within the 20.
    std::fill(std::begin(buffer), std::end(buffer), u'#');
    EXPECT_EQ(LoadStringW(module_, IDS_LONG, buffer, c.size), c.result) << c.size;
    EXPECT_EQ(std::u16string(buffer), c.text) << c.size;
    EXPECT_EQ(buffer[c.size], u'#') << c.size;
  }

  // The ANSI form counts bytes and never splits a character.
  SetThreadUILanguage(MAKELANGID(LANG_FRENCH, SUBLANG_FRENCH));
  // The French text is 8 characters and, in code page 1252, also 8 bytes, since its cedilla takes
  // one byte there.
  char narrow[16];
  EXPECT_EQ(LoadStringA(module_, IDS_LANG_EXACT, narrow, sizeof narrow), 8);
  EXPECT_STREQ(narrow,
               "Fran\xE7"
               "ais");  // code page 1252
  // Code page 932 writes an ideograph in two bytes, so from here on bytes and characters differ in
  // number.
  qvplat::SetMachineSetting("acp", "932");
  EXPECT_EQ(LoadStringA(module_, IDS_WIDE, narrow, sizeof narrow), 6);
  // Size 4 leaves 3 bytes beside the zero: "a", "b" and half an ideograph. The half is dropped, so
  // 2 bytes come back. Size 5 has room for the whole character and gives 4.
  EXPECT_EQ(LoadStringA(module_, IDS_WIDE, narrow, 4), 2);
  EXPECT_STREQ(narrow, "ab");  // the two bytes of the first ideograph do not fit
  EXPECT_EQ(LoadStringA(module_, IDS_WIDE, narrow, 5), 4);
  EXPECT_STREQ(narrow, "ab\x93\xFA");
  // The ANSI form has no pointer variant at size 0, unlike LoadStringW above: it returns 0.
  EXPECT_EQ(LoadStringA(module_, IDS_WIDE, narrow, 0), 0);
}

TEST_F(ResourcesTest, LanguageFallsBackAlongTheUiLanguage) {
  // The cases together fix the order of the search: the exact language, its primary language with
  // a neutral sub-language, neutral, English, then whatever there is. 0x0807 is primary language 7
  // with sub-language 2, so it finds the German text stored under 0x0007 before the en-US one.
  struct Case {
    LANGID ui;
    UINT id;
    const char16_t* text;
  } cases[] = {
      {0x0409, IDS_LANG_EXACT, u"English"},
      {0x0407, IDS_LANG_EXACT, u"Deutsch"},
      {0x040C, IDS_LANG_EXACT, u"Fran\u00e7ais"},
      {0x0411, IDS_LANG_EXACT, u"English"},       // no Japanese, no neutral: English
      {0x0411, IDS_LANG_NEUTRAL, u"Neutral"},     // neutral before English
      {0x0409, IDS_LANG_NEUTRAL, u"English 48"},  // the exact language first
      {0x0807, IDS_LANG_PRIMARY, u"Deutsch neutral"},
      {0x0407, IDS_LANG_PRIMARY, u"Deutsch neutral"},
      {0x0409, IDS_LANG_ONLY_FR, u"Seulement en fran\u00e7ais"},  // the only one
      {0x0407, IDS_LANG_ENGLISH, u"English 96"},
      {0x0407, IDS_NEXT_BLOCK, u"block two"},  // the choice is made per block
  };
  for (auto& c : cases) {
    // The call answers with the language it has set.
    EXPECT_EQ(SetThreadUILanguage(c.ui), c.ui);
    EXPECT_EQ(LoadText(module_, c.id), c.text) << std::hex << c.ui << " " << std::dec << c.id;
  }

  // Without a thread language, the machine's locale decides; per thread.
  SetThreadUILanguage(0);
  // 1031 is 0x0407 in decimal, the German the next check expects.
  qvplat::SetMachineSetting("locale", "1031");
  EXPECT_EQ(GetThreadUILanguage(), 0x0407);
  EXPECT_EQ(LoadText(module_, IDS_LANG_EXACT), u"Deutsch");
  // From here this thread and the machine disagree, French against German, so each lookup below
  // shows which of the two it followed.
  SetThreadUILanguage(0x040C);
  std::u16string other;
  // The new thread has no language of its own and falls back to the machine's locale. It is joined
  // before `other` is read, so the two threads do not touch the string at once.
  std::thread([&] { other = LoadText(module_, IDS_LANG_EXACT); }).join();
  EXPECT_EQ(other, u"Deutsch");
  EXPECT_EQ(LoadText(module_, IDS_LANG_EXACT), u"Fran\u00e7ais");
}

TEST_F(ResourcesTest, FindResourceExTakesTheLanguageAsGiven) {
  // String tables are found by block, not by string id: 32 / 16 + 1 is block 3.
  LPCWSTR block = MAKEINTRESOURCEW(IDS_LANG_EXACT / 16 + 1);
  HRSRC german = FindResourceExW(module_, RT_STRING, block, 0x0407);
  ASSERT_NE(german, nullptr);
  // Each language of one name has its own entry, so the handles differ.
  EXPECT_NE(german, FindResourceExW(module_, RT_STRING, block, 0x0409));
  SetLastError(0);
  // An explicit language is not widened: Swiss German fails although the block exists in 0x0407.
  // The error says that the name was found and only the language was missing.
  EXPECT_EQ(FindResourceExW(module_, RT_STRING, block, 0x0807), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_LANG_NOT_FOUND));
  SetThreadUILanguage(0x0407);
  EXPECT_EQ(FindResourceExW(module_, RT_STRING, block, 0), german);  // neutral: as FindResourceW
  EXPECT_EQ(FindResourceW(module_, block, RT_STRING), german);

  // The error tells how far the search came: no such type, or a type without that name. "#" before
  // a decimal number stands for an integer id, but "#0" and "#12x" give no usable id and end as
  // names not found.
  struct Case {
    LPCWSTR name;
    LPCWSTR type;
    DWORD error;
  } failures[] = {
      {MAKEINTRESOURCEW(1), RT_MESSAGETABLE, ERROR_RESOURCE_TYPE_NOT_FOUND},
      {MAKEINTRESOURCEW(999), RT_BITMAP, ERROR_RESOURCE_NAME_NOT_FOUND},
      {u"NOSUCH", u"TEXT", ERROR_RESOURCE_NAME_NOT_FOUND},
      {u"#0", RT_BITMAP, ERROR_RESOURCE_NAME_NOT_FOUND},
      {u"#12x", RT_BITMAP, ERROR_RESOURCE_NAME_NOT_FOUND},
  };
  for (auto& f : failures) {
    SetLastError(0);
    EXPECT_EQ(FindResourceW(module_, f.name, f.type), nullptr);
    EXPECT_EQ(GetLastError(), f.error);
  }
}

TEST_F(ResourcesTest, NamesAndTypesByStringOrNumber) {
  // Names and types are matched without regard to case; the enumeration below gives the same names
  // back in capitals.
  EXPECT_EQ(Bytes(module_, u"greeting", u"Text"), (std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o'}));
  EXPECT_EQ(Bytes(module_, u"Second Name", u"TEXT"), (std::vector<uint8_t>{'t', 'w', 'o'}));
  // "#42" as text means the integer id 42, and the lower-case type still matches.
  EXPECT_EQ(Bytes(module_, u"#42", u"text").size(), 9u);
  EXPECT_EQ(Bytes(module_, MAKEINTRESOURCEW(IDB_RGB24), RT_BITMAP), Bytes(module_, u"#300", u"#2"));
  // Raw data: WORDs, an L number as DWORD, strings without terminator.
  EXPECT_EQ(Bytes(module_, MAKEINTRESOURCEW(IDR_DATA), RT_RCDATA),
            (std::vector<uint8_t>{1, 0, 2, 0, 0, 0, 'a', 'b', 'c', 0, 0x11, 0}));

  // What the enumeration callback gathers. It travels through the LONG_PTR parameter because a
  // lambda with captures could not be passed as a plain function pointer.
  struct Seen {
    std::vector<std::u16string> names;
    size_t stopAfter = 100;
  };
  auto collect = [](HMODULE, LPCWSTR, LPWSTR name, LONG_PTR param) -> BOOL {
    auto* seen = reinterpret_cast<Seen*>(param);
    // An integer id arrives as a pointer whose value is the number itself, so it must be told
    // apart before anything reads it as text.
    seen->names.push_back(IS_INTRESOURCE(name)
                              ? u"#" + qvplat::FromUtf8(std::to_string(reinterpret_cast<ULONG_PTR>(name)))
                              : std::u16string(name));
    // FALSE ends the enumeration once stopAfter names are in. The default of 100 is above the 3
    // and 8 names of the full lists below, so those run to their end.
    return seen->names.size() < seen->stopAfter;
  };
  Seen text;
  EXPECT_TRUE(EnumResourceNamesW(module_, u"TEXT", collect, reinterpret_cast<LONG_PTR>(&text)));
  // String names come before the numbered ones, each group in ascending order.
  EXPECT_EQ(text.names, (std::vector<std::u16string>{u"GREETING", u"SECOND NAME", u"#42"}));
  Seen strings;  // a name in several languages counts once
  EXPECT_TRUE(EnumResourceNamesW(module_, RT_STRING, collect, reinterpret_cast<LONG_PTR>(&strings)));
  // #3 to #7 are the blocks of ids 32, 48, 64, 80 and 96; #4096 is the block of id 65535.
  EXPECT_EQ(strings.names, (std::vector<std::u16string>{u"#1", u"#2", u"#3", u"#4", u"#5", u"#6", u"#7", u"#4096"}));
  Seen stopped;
  // The callback takes one name and then answers FALSE, since 1 < 1 does not hold. A stop by the
  // callback counts as a failed enumeration with an error of its own.
  stopped.stopAfter = 1;
  EXPECT_FALSE(EnumResourceNamesW(module_, RT_BITMAP, collect, reinterpret_cast<LONG_PTR>(&stopped)));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_ENUM_USER_STOP));
  EXPECT_EQ(stopped.names, std::vector<std::u16string>{u"#300"});
}

TEST_F(ResourcesTest, DialogParsesAsDlgTemplateEx) {
  std::vector<uint8_t> bytes = Bytes(module_, MAKEINTRESOURCEW(IDD_PAGE), RT_DIALOG);
  qvtest::DialogTemplateEx t;
  // Fatal on failure, because the checks that follow would otherwise compare a template that was
  // only partly read.
  ASSERT_TRUE(qvtest::ReadDialogTemplateEx(bytes.data(), bytes.size(), &t));
  EXPECT_EQ(t.helpId, 77u);
  EXPECT_EQ(t.exStyle, 0x00010000u);                                    // WS_EX_CONTROLPARENT
  // Beside the caption these bits are DS_SHELLFONT (0x48), WS_CHILD and WS_DISABLED.
  EXPECT_EQ(t.style, 0x48u | 0x40000000u | 0x08000000u | 0x00C00000u);  // CAPTION adds WS_CAPTION
  EXPECT_EQ(t.x, 10);
  EXPECT_EQ(t.y, 20);
  EXPECT_EQ(t.cx, 200);
  EXPECT_EQ(t.cy, 100);
  EXPECT_TRUE(t.menu.isOrdinal);
  EXPECT_EQ(t.menu.ordinal, IDM_MAIN);
  // A dialog without a class of its own carries an empty text here, not an ordinal.
  EXPECT_FALSE(t.windowClass.isOrdinal);
  EXPECT_EQ(t.windowClass.text, u"");
  EXPECT_EQ(t.title, u"Page");
  EXPECT_EQ(t.pointSize, 8);
  EXPECT_EQ(t.weight, 400);
  EXPECT_EQ(t.charset, 1);
  EXPECT_EQ(t.face, u"MS Shell Dlg");
  // This count also guards the loop below, which walks t.items and indexes the nine expected
  // entries with the same number.
  ASSERT_EQ(t.items.size(), 9u);

  // The bits of WS_CHILD with WS_VISIBLE, WS_TABSTOP and WS_GROUP.
  const uint32_t child = 0x40000000u | 0x10000000u, tab = 0x00010000u, group = 0x00020000u;
  // A class or a title is either an ordinal or a text, so in each row the unused one is 0 or
  // empty. The ordinals are the predefined classes: 0x80 button, 0x81 edit, 0x82 static, 0x85
  // combo box. In the extended template an id is 32 bits wide, so -1 shows as 0xFFFFFFFF.
  struct Expected {
    uint32_t id, style, exStyle;
    uint16_t classOrdinal;  // 0: a class name
    const char16_t* className;
    uint16_t titleOrdinal;  // 0: a text
    const char16_t* title;
  } expected[] = {
      {IDC_LABEL, child | group, 0, 0x82, u"", 0, u"&Name:"},
      {IDC_NAME, child | tab | 0x80, 0x200, 0x81, u"", 0, u""},  // NOT WS_BORDER took a default away
      {IDC_LIST, child | 0x13, 0, 0x85, u"", 0, u""},            // NOT WS_TABSTOP likewise
      {IDC_CUSTOM, child | 0x36, 0, 0, u"msctls_updown32", 0, u""},
      {IDC_PICTURE, child | 0x0E, 0, 0x82, u"", IDB_RGB24, u""},
      {IDC_ICON, child | 0x03, 0, 0x82, u"", IDI_TWO, u""},
      {1, child | tab | 0x01, 0, 0x80, u"", 0, u"OK"},  // IDOK
      {2, child | tab, 0, 0x80, u"", 0, u"Cancel"},     // IDCANCEL
      {0xFFFFFFFFu, child | group, 0, 0x82, u"", 0, u"static"},
  };
  for (size_t i = 0; i < t.items.size(); ++i) {
    const auto& item = t.items[i];
    const auto& e = expected[i];
    // Every item of the template begins on a 4-byte boundary, counted from the template's start.
    EXPECT_EQ(item.offset % 4, 0u) << i;
    EXPECT_EQ(item.id, e.id) << i;
    EXPECT_EQ(item.style, e.style) << i;
    EXPECT_EQ(item.exStyle, e.exStyle) << i;
    EXPECT_EQ(item.windowClass.isOrdinal, e.classOrdinal != 0) << i;
    EXPECT_EQ(item.windowClass.ordinal, e.classOrdinal) << i;
    EXPECT_EQ(item.windowClass.text, e.className) << i;
    EXPECT_EQ(item.title.isOrdinal, e.titleOrdinal != 0) << i;
    EXPECT_EQ(item.title.ordinal, e.titleOrdinal) << i;
    EXPECT_EQ(item.title.text, e.title) << i;
    EXPECT_EQ(item.extraCount, 0) << i;
  }
  EXPECT_EQ(t.items[1].x, 50);
  EXPECT_EQ(t.items[1].cy, 14);
  EXPECT_EQ(t.items[5].cx, 0);  // ICON without a size
}

TEST_F(ResourcesTest, MenusUseTheTemplateFormats) {
  // MENU: header, then per item its flags (MF_END on each level's last),
  // the id (not for a POPUP) and the text; a separator is all zeros.
  using namespace std::string_literals;
  // The s suffix keeps the zeros inside the literals; without it the text would end at the first
  // one. "E&xit" stands in a literal of its own because its "E" would be read as a digit of the
  // escape before it.
  std::u16string expected =
      u"\0\0"s                 // version 0, offset 0
      u"\x0010&File\0"s        // MF_POPUP
      u"\x0000\x07D1&Open\0"s  // IDM_OPEN
      u"\0\0\0"s               // SEPARATOR
      u"\x0089\x07D3"
      u"E&xit\0"s               // GRAYED | CHECKED | MF_END
      u"\x4080\x0009&Help\0"s;  // HELP | MF_END
  // Two bytes for each unit, compared whole, so one unit too many or too few at the end fails as
  // well.
  std::vector<uint8_t> menu(expected.size() * 2);
  std::memcpy(menu.data(), expected.data(), menu.size());
  EXPECT_EQ(Bytes(module_, MAKEINTRESOURCEW(IDM_MAIN), RT_MENU), menu);

  // MENUEX: DWORD-aligned items: type, state, id, WORD flags (1 popup, 0x80
  // last), text; a POPUP continues with its help id and its items.
  std::vector<uint8_t> ex = Bytes(module_, MAKEINTRESOURCEW(IDM_MAINEX), RT_MENU);
  qvtest::TemplateCursor c(ex.data(), ex.size());
  // The header: version 1, then the distance from the end of this field to the first item. The 4
  // bytes skipped are the menu's own help id, here 0.
  EXPECT_EQ(c.Get<uint16_t>(), 1);
  EXPECT_EQ(c.Get<uint16_t>(), 4);
  EXPECT_EQ(c.Get<uint32_t>(), 0u);
  // The items in the order they are stored, a popup before its children. "&File" has 0x81 because
  // it is a popup (1) and also the last of its level (0x80). State 0x1000 marks the default item
  // and type 0x800 a separator.
  struct Item {
    uint32_t type, state, id;
    uint16_t flags;
    const char16_t* text;
  } items[] = {{0, 0, 100, 0x81, u"&File"},
               {0, 0x1000, IDM_SAVE, 0, u"&Save"},
               {0x800, 0, 0, 0, u""},
               {0, 0, IDM_EXIT, 0x80, u"E&xit"}};
  for (auto& i : items) {
    // The text before has any length, so the next item may need padding to reach its 4-byte
    // boundary.
    c.Align4();
    EXPECT_EQ(c.Get<uint32_t>(), i.type);
    EXPECT_EQ(c.Get<uint32_t>(), i.state);
    EXPECT_EQ(c.Get<uint32_t>(), i.id);
    EXPECT_EQ(c.Get<uint16_t>(), i.flags);
    EXPECT_EQ(c.Str(), i.text);
    // Only a popup has a help id behind its text, aligned again; its first child follows directly.
    // Reading it for other items would throw the cursor off for all that come after.
    if (i.flags & 1) {
      c.Align4();
      EXPECT_EQ(c.Get<uint32_t>(), 55u);  // the POPUP's help id
    }
  }
  EXPECT_TRUE(c.ok());
  // Nothing is left over, so the template holds no items beyond the four.
  EXPECT_EQ(c.at(), ex.size());
}

TEST_F(ResourcesTest, BitmapsAreDibsAndLoadAsBitmapObjects) {
  // The resource is the DIB: the file header of the .bmp is left out.
  std::vector<uint8_t> dib = Bytes(module_, MAKEINTRESOURCEW(IDB_RGB24), RT_BITMAP);
  // Must hold before the header is copied out, or the copy would read past the vector.
  ASSERT_GE(dib.size(), sizeof(BITMAPINFOHEADER));
  BITMAPINFOHEADER header;
  std::memcpy(&header, dib.data(), sizeof header);
  EXPECT_EQ(header.biSize, 40u);
  EXPECT_EQ(header.biWidth, 3);
  EXPECT_EQ(header.biHeight, 2);
  EXPECT_EQ(header.biBitCount, 24);
  // Three pixels of 3 bytes make 9, padded to 12; two such rows and the 40-byte header give 64
  // bytes.
  EXPECT_EQ(dib.size(), 40u + 2 * 12);  // rows padded to 4 bytes

  // One picture for each depth and row order. The 1-bit picture is 9 pixels wide so that its row
  // runs on into a second byte.
  struct Case {
    UINT id;
    LONG width, height;
    std::vector<uint32_t> pixels;  // top row first, 0x00RRGGBB
  } cases[] = {
      {IDB_RGB24, 3, 2, {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0x000000, 0x808080}},  // bottom row stored first
      {IDB_PAL8, 2, 2, {0x0A141E, 0xC86432, 0xC86432, 0x0A141E}},                       // top row stored first
      {IDB_MONO1, 9, 1, {0xFFFFFF, 0, 0xFFFFFF, 0, 0xFFFFFF, 0, 0xFFFFFF, 0, 0xFFFFFF}},
  };
  for (auto& c : cases) {
    HBITMAP bitmap = LoadBitmapW(module_, MAKEINTRESOURCEW(c.id));
    ASSERT_NE(bitmap, nullptr) << c.id;
    BITMAP info{};
    EXPECT_EQ(GetObjectW(bitmap, sizeof info, &info), static_cast<int>(sizeof info));
    EXPECT_EQ(info.bmWidth, c.width);
    EXPECT_EQ(info.bmHeight, c.height);
    // Whatever the depth of the resource, the loaded bitmap has 32 bits a pixel, and so rows of
    // width * 4 bytes without padding.
    EXPECT_EQ(info.bmBitsPixel, 32);
    EXPECT_EQ(info.bmWidthBytes, c.width * 4);
    auto object = qvplat::ResolveHandleAs<qvplat::GdiBitmap>(bitmap);
    ASSERT_TRUE(object);
    EXPECT_EQ(object->pixels, c.pixels) << c.id;
    EXPECT_TRUE(DeleteObject(bitmap));
    // The first call released the bitmap, so the same handle is no longer accepted.
    EXPECT_FALSE(DeleteObject(bitmap));
  }

  // Stretched on request; shared ones come back as the same object.
  HANDLE big = LoadImageW(module_, MAKEINTRESOURCEW(IDB_RGB24), IMAGE_BITMAP, 6, 4, 0);
  BITMAP info{};
  ASSERT_EQ(GetObjectW(big, sizeof info, &info), static_cast<int>(sizeof info));
  EXPECT_EQ(info.bmWidth, 6);
  EXPECT_EQ(info.bmHeight, 4);
  // Doubled from 3 x 2 to 6 x 4, the last pixel is 3 * 6 + 5 = 23 and comes from the source's
  // bottom right corner, the grey one.
  EXPECT_EQ(qvplat::ResolveHandleAs<qvplat::GdiBitmap>(big)->pixels[23], 0x808080u);
  DeleteObject(big);
  HANDLE shared = LoadImageW(module_, MAKEINTRESOURCEW(IDB_PAL8), IMAGE_BITMAP, 0, 0, LR_SHARED);
  ASSERT_NE(shared, nullptr);
  EXPECT_EQ(LoadImageW(module_, MAKEINTRESOURCEW(IDB_PAL8), IMAGE_BITMAP, 0, 0, LR_SHARED), shared);
  // Deleting a shared bitmap reports success but leaves it in place, as the next line shows:
  // GetObjectW without a buffer still answers the size it would need.
  EXPECT_TRUE(DeleteObject(shared));
  EXPECT_EQ(GetObjectW(shared, 0, nullptr), static_cast<int>(sizeof(BITMAP)));  // still there

  // From a file of the machine.
  fs::create_directories(qvplat::ToHostPath(u"C:\\Pictures"));
  // The picture comes from the source tree, so QV_SOURCE_DIR must be set for the run.
  fs::copy_file(fs::path(std::getenv("QV_SOURCE_DIR")) / "platform/tests/resources_fixture/rgb24.bmp",
                qvplat::ToHostPath(u"C:\\Pictures\\RGB.bmp"));
  // The case of the name differs from the file's on purpose: the machine's paths ignore it even
  // where the host's do not.
  HANDLE file = LoadImageW(nullptr, u"C:\\Pictures\\rgb.BMP", IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE);
  ASSERT_NE(file, nullptr);
  // The third pixel of the top row, blue, although the file stores the bottom row first.
  EXPECT_EQ(qvplat::ResolveHandleAs<qvplat::GdiBitmap>(file)->pixels[2], 0x0000FFu);
  DeleteObject(file);
  EXPECT_EQ(LoadImageW(nullptr, u"C:\\Pictures\\none.bmp", IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

// LR_CREATEDIBSECTION at the picture's own size keeps its depth and colour
// table, which a program reads back to make a palette of it.
TEST_F(ResourcesTest, DibSectionsFromResourcesKeepTheirDepthAndColourTable) {
  HANDLE pal = LoadImageW(module_, MAKEINTRESOURCEW(IDB_PAL8), IMAGE_BITMAP, 0, 0, LR_DEFAULTSIZE | LR_CREATEDIBSECTION);
  ASSERT_NE(pal, nullptr);
  DIBSECTION ds{};
  // Asking for a whole DIBSECTION, not just a BITMAP, works only for a bitmap made as a section;
  // the returned size proves it is one.
  ASSERT_EQ(GetObjectW(pal, sizeof ds, &ds), static_cast<int>(sizeof ds));
  EXPECT_EQ(ds.dsBmih.biBitCount, 8);
  EXPECT_EQ(ds.dsBmih.biClrUsed, 2u);
  EXPECT_EQ(ds.dsBmih.biHeight, -2) << "the file's rows are top row first";
  ASSERT_NE(ds.dsBm.bmBits, nullptr);
  // The pixels stay palette indexes: the second byte of the top row is entry 1, which GetPixel
  // below turns into (200, 100, 50).
  EXPECT_EQ(static_cast<const uint8_t*>(ds.dsBm.bmBits)[1], 1);
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, pal);
  RGBQUAD table[256] = {};
  // 256 entries are asked for, but only the picture's two are given.
  EXPECT_EQ(GetDIBColorTable(dc, 0, 256, table), 2u);
  EXPECT_EQ(table[0].rgbRed, 10);
  EXPECT_EQ(table[0].rgbBlue, 30);
  EXPECT_EQ(GetPixel(dc, 1, 0), RGB(200, 100, 50));
  // A bitmap should not be deleted while a device context has it selected, so the old one goes
  // back in first.
  SelectObject(dc, old);
  DeleteObject(pal);

  HANDLE mono = LoadImageW(module_, MAKEINTRESOURCEW(IDB_MONO1), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION);
  ASSERT_EQ(GetObjectW(mono, sizeof ds, &ds), static_cast<int>(sizeof ds));
  EXPECT_EQ(ds.dsBmih.biBitCount, 1);
  EXPECT_EQ(ds.dsBmih.biHeight, 1) << "bottom row first, as the file";
  DeleteObject(mono);
  // A 24-bit file may carry a colour table of its own; its rows follow it.
  std::vector<uint8_t> file(14 + 40 + 8 + 4, 0);
  // The file by its parts: 14 bytes of file header, 40 of info header, two colours of 4 bytes, and
  // one padded row of 4. The row therefore starts at 62 of 66 bytes.
  const uint32_t fileSize = static_cast<uint32_t>(file.size()), offBits = 14 + 40 + 8;
  file[0] = 'B';
  file[1] = 'M';
  // Both fields lie at offsets that are not multiples of 4, 2 and 10, so they are copied in rather
  // than written through a pointer.
  std::memcpy(&file[2], &fileSize, 4);
  std::memcpy(&file[10], &offBits, 4);
  // One pixel of 24 bits with biClrUsed 2. The colour table is left all zeros: a loader that took
  // the row from right behind the header, at 54, would find black and fail the check below.
  BITMAPINFOHEADER h{sizeof h, 1, 1, 1, 24, BI_RGB, 4, 0, 0, 2, 0};
  std::memcpy(&file[14], &h, sizeof h);
  const uint8_t pixel[3] = {0x30, 0x20, 0x10};  // blue, green, red
  std::memcpy(&file[offBits], pixel, 3);
  fs::create_directories(qvplat::ToHostPath(u"C:\\Pictures"));
  // The stream is a temporary and closes at the end of the statement, so the file is complete
  // before LoadImageW opens it.
  std::ofstream(qvplat::ToHostPath(u"C:\\Pictures\\table24.bmp"), std::ios::binary)
      .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  HANDLE deep = LoadImageW(nullptr, u"C:\\Pictures\\table24.bmp", IMAGE_BITMAP, 0, 0,
                           LR_LOADFROMFILE | LR_CREATEDIBSECTION);
  ASSERT_NE(deep, nullptr);
  old = SelectObject(dc, deep);
  EXPECT_EQ(GetPixel(dc, 0, 0), RGB(0x10, 0x20, 0x30));
  SelectObject(dc, old);
  DeleteObject(deep);
  // Stretched, a picture becomes 32 bits.
  HANDLE big = LoadImageW(module_, MAKEINTRESOURCEW(IDB_PAL8), IMAGE_BITMAP, 4, 4, LR_CREATEDIBSECTION);
  // Interpolated or repeated pixels need not fit the old colour table, so LR_CREATEDIBSECTION
  // keeps the depth only at the picture's own size.
  BITMAP bm{};
  ASSERT_NE(GetObjectW(big, sizeof bm, &bm), 0);
  EXPECT_EQ(bm.bmBitsPixel, 32);
  DeleteObject(big);
  DeleteDC(dc);
}

TEST_F(ResourcesTest, IconsChooseTheNearestImage) {
  // The group lists its images by the ids of their RT_ICON resources.
  std::vector<uint8_t> group = Bytes(module_, MAKEINTRESOURCEW(IDI_TWO), RT_GROUP_ICON);
  // A header of 6 bytes (reserved, type, count), then 14 bytes for each image.
  ASSERT_EQ(group.size(), 6u + 2 * 14);
  EXPECT_EQ(group[2] | group[3] << 8, 1);  // icons
  EXPECT_EQ(group[4] | group[5] << 8, 2);
  for (int i = 0; i < 2; ++i) {
    // In an entry, byte 0 is the width, bytes 8 to 11 the image's size, and bytes 12 and 13 the id
    // of its RT_ICON resource.
    const uint8_t* e = group.data() + 6 + 14 * i;
    int size = e[0];
    uint16_t id = static_cast<uint16_t>(e[12] | e[13] << 8);
    std::vector<uint8_t> image = Bytes(module_, MAKEINTRESOURCEW(id), RT_ICON);
    ASSERT_GE(image.size(), 40u);
    // Byte 4 is the low byte of biWidth, behind the 4 bytes of biSize; that is enough for widths
    // below 256.
    EXPECT_EQ(image[4], size);  // biWidth
    EXPECT_EQ(static_cast<size_t>(e[8] | e[9] << 8), image.size());
  }

  // Tells which stored image was chosen, which can differ from the size the icon was asked for; -1
  // when the handle names no icon.
  auto imageWidth = [](HANDLE icon) {
    auto object = qvplat::ResolveHandleAs<qvplat::UserIcon>(icon);
    return object && object->image.size() >= 8 ? object->image[4] : -1;
  };
  HICON standard = LoadIconW(module_, MAKEINTRESOURCEW(IDI_TWO));
  ASSERT_NE(standard, nullptr);
  EXPECT_EQ(imageWidth(standard), 32);
  EXPECT_EQ(LoadIconW(module_, MAKEINTRESOURCEW(IDI_TWO)), standard);  // LoadIconW shares
  // Succeeds although LoadIconW shares the icon, while the unshared icon below can be destroyed
  // just once.
  EXPECT_TRUE(DestroyIcon(standard));
  HANDLE smallIcon = LoadImageW(module_, MAKEINTRESOURCEW(IDI_TWO), IMAGE_ICON, 16, 16, 0);
  EXPECT_EQ(imageWidth(smallIcon), 16);
  HANDLE nearIcon = LoadImageW(module_, MAKEINTRESOURCEW(IDI_TWO), IMAGE_ICON, 20, 20, 0);
  // 20 is 4 away from 16 and 12 away from 32, so the smaller image is taken. The icon still
  // reports the 20 that was asked for.
  EXPECT_EQ(imageWidth(nearIcon), 16);
  EXPECT_EQ(qvplat::ResolveHandleAs<qvplat::UserIcon>(nearIcon)->width, 20);
  EXPECT_TRUE(DestroyIcon(static_cast<HICON>(smallIcon)));
  EXPECT_FALSE(DestroyIcon(static_cast<HICON>(smallIcon)));
  DestroyIcon(static_cast<HICON>(nearIcon));
  // Scaled down, not up: 20 pixels come from the 32-pixel image; 40 from the largest there is.
  HICON scaled = nullptr;
  ASSERT_EQ(LoadIconWithScaleDown(module_, MAKEINTRESOURCEW(IDI_TWO), 20, 20, &scaled), S_OK);
  EXPECT_EQ(imageWidth(scaled), 32);
  EXPECT_EQ(qvplat::ResolveHandleAs<qvplat::UserIcon>(scaled)->width, 20);
  DestroyIcon(scaled);
  ASSERT_EQ(LoadIconWithScaleDown(module_, MAKEINTRESOURCEW(IDI_TWO), 40, 40, &scaled), S_OK);
  EXPECT_EQ(imageWidth(scaled), 32);
  DestroyIcon(scaled);
  // `scaled` still holds the handle destroyed above, so the null check after this shows that a
  // failure clears the result.
  EXPECT_EQ(LoadIconWithScaleDown(module_, MAKEINTRESOURCEW(4242), 16, 16, &scaled),
            HRESULT_FROM_WIN32(ERROR_RESOURCE_NAME_NOT_FOUND));
  EXPECT_EQ(scaled, nullptr);
  EXPECT_EQ(LoadIconWithScaleDown(module_, MAKEINTRESOURCEW(IDI_TWO), 16, 16, nullptr), E_INVALIDARG);

  fs::create_directories(qvplat::ToHostPath(u"C:\\Icons"));
  fs::copy_file(fs::path(std::getenv("QV_SOURCE_DIR")) / "platform/tests/resources_fixture/two.ico",
                qvplat::ToHostPath(u"C:\\Icons\\two.ico"));
  HANDLE fromFile = LoadImageW(nullptr, u"C:\\Icons\\two.ico", IMAGE_ICON, 16, 16, LR_LOADFROMFILE);
  EXPECT_EQ(imageWidth(fromFile), 16);
  DestroyIcon(static_cast<HICON>(fromFile));

  // A null module means the system's own icons. IDI_WARNING and IDI_EXCLAMATION are one number
  // under two names, so the shared handle is the same.
  HICON warning = LoadIconW(nullptr, IDI_WARNING);
  ASSERT_NE(warning, nullptr);
  EXPECT_EQ(LoadIconW(nullptr, IDI_EXCLAMATION), warning);
  EXPECT_EQ(LoadIconW(nullptr, MAKEINTRESOURCEW(5)), nullptr);
  // Cursors are looked up under their own group type. The module has such a group, but none with
  // this id, so it is the name that is not found.
  EXPECT_EQ(LoadImageW(module_, MAKEINTRESOURCEW(IDI_TWO), IMAGE_CURSOR, 0, 0, 0), nullptr) << "an icon is no cursor";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
}

TEST_F(ResourcesTest, CursorsChooseTheNearestImageAndKeepTheirHotSpot) {
  // The group gives the width and the height of both masks; each image
  // starts with its hot spot.
  std::vector<uint8_t> group = Bytes(module_, MAKEINTRESOURCEW(IDC_TWO), RT_GROUP_CURSOR);
  ASSERT_EQ(group.size(), 6u + 2 * 14);
  EXPECT_EQ(group[2] | group[3] << 8, 2);  // cursors
  // The expected images in the group's order, each with a hot spot of its own so that a mix-up
  // shows.
  const struct {
    int width;
    int hotX, hotY;
  } images[] = {{16, 3, 4}, {32, 7, 9}};
  for (int i = 0; i < 2; ++i) {
    const uint8_t* e = group.data() + 6 + 14 * i;
    // Unlike an icon's entry, a cursor's holds the width and height as 16-bit words. The height
    // counts the colour and the mask rows together, so 16 pixels give 32.
    EXPECT_EQ(e[0] | e[1] << 8, images[i].width);
    EXPECT_EQ(e[2] | e[3] << 8, images[i].width * 2);
    std::vector<uint8_t> image = Bytes(module_, MAKEINTRESOURCEW(e[12] | e[13] << 8), RT_CURSOR);
    // 4 bytes of hot spot and the 40-byte header of the picture.
    ASSERT_GE(image.size(), 44u);
    EXPECT_EQ(image[0] | image[1] << 8, images[i].hotX);
    EXPECT_EQ(image[2] | image[3] << 8, images[i].hotY);
    EXPECT_EQ(image[8], images[i].width);  // the DIB's biWidth after the hot spot
    EXPECT_EQ(static_cast<size_t>(e[8] | e[9] << 8), image.size());
  }

  // Gives the kind and the hot spot as one text, or "none" for a handle that is refused.
  // GetIconInfo makes two new bitmaps for its caller, so both are deleted here.
  const auto hotSpot = [](HANDLE cursor) {
    ICONINFO info{};
    if (!GetIconInfo(static_cast<HICON>(cursor), &info)) return std::string("none");
    DeleteObject(info.hbmMask);
    DeleteObject(info.hbmColor);
    return std::string(info.fIcon ? "icon " : "cursor ") + std::to_string(info.xHotspot) + "," +
           std::to_string(info.yHotspot);
  };
  HCURSOR standard = LoadCursorW(module_, MAKEINTRESOURCEW(IDC_TWO));
  ASSERT_NE(standard, nullptr);
  EXPECT_EQ(hotSpot(standard), "cursor 7,9") << "32 x 32 by default";
  EXPECT_EQ(LoadCursorW(module_, MAKEINTRESOURCEW(IDC_TWO)), standard) << "shared";
  HANDLE small = LoadImageW(module_, MAKEINTRESOURCEW(IDC_TWO), IMAGE_CURSOR, 16, 16, 0);
  EXPECT_EQ(hotSpot(small), "cursor 3,4");
  // No image has 64 pixels, so the 32-pixel one is doubled and its hot spot with it: 7, 9 becomes
  // 14, 18.
  HANDLE stretched = LoadImageW(module_, MAKEINTRESOURCEW(IDC_TWO), IMAGE_CURSOR, 64, 64, 0);
  EXPECT_EQ(hotSpot(stretched), "cursor 14,18") << "the hot spot stays on its pixel of the picture";
  DestroyCursor(static_cast<HCURSOR>(small));
  DestroyCursor(static_cast<HCURSOR>(stretched));

  // The colours and the mask of the 32-pixel image: opaque yellow.
  ICONINFO info{};
  ASSERT_TRUE(GetIconInfo(standard, &info));
  auto colour = qvplat::ResolveHandleAs<qvplat::GdiBitmap>(info.hbmColor);
  auto mask = qvplat::ResolveHandleAs<qvplat::GdiBitmap>(info.hbmMask);
  ASSERT_TRUE(colour && mask);
  EXPECT_EQ(colour->width, 32);
  // The top byte is masked off, so only red, green and blue are compared. A mask pixel of 0 lets
  // the colour cover what is beneath it.
  EXPECT_EQ(colour->pixels[5] & 0xFFFFFF, 0xFFFF00u);
  EXPECT_EQ(mask->pixels[5] & 0xFFFFFF, 0u);
  DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);

  fs::create_directories(qvplat::ToHostPath(u"C:\\Cursors"));
  fs::copy_file(fs::path(std::getenv("QV_SOURCE_DIR")) / "platform/tests/resources_fixture/two.cur",
                qvplat::ToHostPath(u"C:\\Cursors\\two.cur"));
  HANDLE fromFile = LoadImageW(nullptr, u"C:\\Cursors\\two.cur", IMAGE_CURSOR, 16, 16, LR_LOADFROMFILE);
  EXPECT_EQ(hotSpot(fromFile), "cursor 3,4");
  DestroyCursor(static_cast<HCURSOR>(fromFile));
  EXPECT_EQ(LoadImageW(nullptr, u"C:\\Cursors\\two.cur", IMAGE_ICON, 16, 16, LR_LOADFROMFILE), nullptr)
      << "a cursor file is no icon";
  // Only the kind is checked, since the arrow comes from the system and not from the fixture.
  EXPECT_EQ(hotSpot(LoadImageW(nullptr, IDC_ARROW, IMAGE_CURSOR, 0, 0, LR_SHARED)).substr(0, 6), "cursor");
  // An icon has no stored hot spot and reports its centre: 32 / 2 = 16 on both axes.
  EXPECT_EQ(hotSpot(LoadIconW(module_, MAKEINTRESOURCEW(IDI_TWO))), "icon 16,16");
}

TEST_F(ResourcesTest, ResourceOnlyLibraryLoadsAsDataFromAnAbsolutePath) {
  fs::create_directories(qvplat::ToHostPath(u"C:\\Drivers"));
  // The host's library file is stored under a .dll name in the machine, which is where the loader
  // looks for it.
  fs::copy_file(qvplat::ModuleOutputDir() / "qvresfix.so", qvplat::ToHostPath(u"C:\\Drivers\\kzres.dll"));
  // The way a driver maps its resource libraries: folder, backslash, name.
  HMODULE data =
      LoadLibraryExW(u"C:\\Drivers\\\\KZRES.DLL", nullptr, DONT_RESOLVE_DLL_REFERENCES | LOAD_WITH_ALTERED_SEARCH_PATH);
  // The path was given with a doubled backslash and in capitals, and still has to reach kzres.dll.
  ASSERT_NE(data, nullptr) << GetLastError();
  // The copy is a module of its own, not another reference to the one the fixture loaded; its
  // strings and dialog are then read through its own handle.
  EXPECT_NE(data, module_);
  EXPECT_EQ(LoadText(data, IDS_NEXT_BLOCK), u"block two");
  EXPECT_NE(FindResourceW(data, MAKEINTRESOURCEW(IDD_PAGE), RT_DIALOG), nullptr);
  EXPECT_TRUE(FreeLibrary(data));

  // A name without an extension gets .dll added, and loading as a data file still lets the
  // resource functions read it.
  HMODULE byName = LoadLibraryExW(u"qvresfix", nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(byName, nullptr);
  EXPECT_EQ(LoadText(byName, IDS_FIRST), u"first");
  FreeLibrary(byName);
}

TEST_F(ResourcesTest, OnlyAModulesOwnResourcesAreFound) {
  // qvresnone links qvresfix, whose directory its own lookup scope reaches.
  HMODULE none = LoadLibraryW(u"qvresnone.dll");
  ASSERT_NE(none, nullptr) << GetLastError();
  SetLastError(0);
  // Block 1 exists in the linked qvresfix, so an answer from there would be seen. The error is
  // that of a module with no resources at all, not of a missing type or name.
  EXPECT_EQ(FindResourceW(none, MAKEINTRESOURCEW(1), RT_STRING), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_DATA_NOT_FOUND));
  EXPECT_EQ(LoadText(none, IDS_FIRST), u"");
  FreeLibrary(none);

  // The null module is the program, which has resources of its own.
  EXPECT_EQ(LoadText(nullptr, 7), u"from the program");
  EXPECT_EQ(LoadText(GetModuleHandleW(nullptr), 7), u"from the program");
  // Id 7 is in block 1 of this module but has no text there, so the text above can only have come
  // from the program.
  EXPECT_EQ(LoadText(module_, 7), u"");

  // Handles that name no module, and resource handles that are not ones.
  SetLastError(0);
  EXPECT_EQ(FindResourceW(reinterpret_cast<HMODULE>(0x10000), MAKEINTRESOURCEW(1), RT_STRING), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
  // An address on the stack belongs to no module's resources, so it must be refused by its place
  // and give size 0.
  int local = 0;
  EXPECT_EQ(SizeofResource(module_, reinterpret_cast<HRSRC>(&local)), 0u);
  HRSRC good = FindResourceW(module_, MAKEINTRESOURCEW(IDB_RGB24), RT_BITMAP);
  ASSERT_NE(good, nullptr);
  // Four bytes into a real entry: within the module's directory, yet not at the start of an entry.
  // Lying inside the right range is therefore not enough for a handle to be accepted.
  HRSRC inside = reinterpret_cast<HRSRC>(static_cast<char*>(good) + 4);
  EXPECT_EQ(LoadResource(module_, inside), nullptr);
  EXPECT_EQ(SizeofResource(module_, inside), 0u);
  // A null buffer with a size above 0 is answered with 0 and nothing is written.
  EXPECT_EQ(LoadStringW(module_, IDS_FIRST, nullptr, 10), 0);
}

// Directories the fuzzer (platform/fuzz) found served past their module's
// bytes; each is refused whole, as a module without resources.
TEST_F(ResourcesTest, DirectoriesTheFuzzerFoundAreRefused) {
  struct Case {
    const char16_t* module;
    const char* what;
  };
  // A further directory is added as another Case naming its module; `what` appears in the message
  // of each check.
  for (const Case& c : {Case{u"qvresbad.dll", "a total size beyond the module's directory symbol"}}) {
    HMODULE bad = LoadLibraryW(c.module);
    // The module itself has to load; only its resources are refused.
    ASSERT_NE(bad, nullptr) << c.what << ": " << GetLastError();
    SetLastError(0);
    EXPECT_EQ(FindResourceW(bad, MAKEINTRESOURCEW(1), RT_RCDATA), nullptr) << c.what;
    // The same error as for qvresnone, so a caller sees a module without resources, not one that
    // merely lacks this name.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_DATA_NOT_FOUND)) << c.what;
    FreeLibrary(bad);
  }
}
