// The resource compiler on small scripts written to a temporary folder: its
// errors (with file and line), its preprocessor and the directory it writes.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "compiler.h"
#include "qvplat/resources_format.h"

namespace fs = std::filesystem;
using qvplat::res::DirectoryEntry;
using qvplat::res::DirectoryHeader;

namespace {

// Runs the resource compiler on scripts written to a folder of each test's own and checks either
// the fault it throws or the bytes it returns. CompileError turns a fault into one line of text;
// Compile unpacks a directory into entries and leaves the raw bytes in bytes_, where Key then
// looks up stored names, so bytes_ has to be filled before Key is called. One test runs the built
// program through the shell to see its exit code, message and output files. The last two pass a
// version resource through outside tools and skip when those are not installed.
class ResCompilerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the folder's final name over the X's, so this has to be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/qvrc-test-XXXXXX";
    // A fatal failure in SetUp keeps the test body from running, so no test writes files under an
    // empty dir_.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The name may hold a subfolder, as in "sub/ids.h", and a file of the same name is replaced.
  fs::path Write(const std::string& name, const std::string& text) {
    fs::path p = dir_ / name;
    fs::create_directories(p.parent_path());
    // Binary mode keeps NULs and UTF-16 bytes as given. The temporary stream is closed at the end
    // of the statement, so the file is complete when the path is returned.
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }

  // Compiles a script; on a fault, "name:line: message".
  std::string CompileError(const std::string& text, qvrc::Options options = {}) {
    try {
      qvrc::CompileScript(Write("test.rc", text), options);
    } catch (const qvrc::CompileError& e) {
      return fs::path(e.where().file).filename().string() + ":" + std::to_string(e.where().line) + ": " + e.what();
    }
    // Success is a text like any other, so a row of a fault table can also expect that a script
    // compiles.
    return "no error";
  }

  // The data is a copy, so an entry stays usable after a later Compile has replaced bytes_.
  struct Entry {
    DirectoryEntry raw;
    std::u16string type, name;  // names as stored, or "#id"
    std::vector<uint8_t> data;
  };
  // A fault is not caught here and fails the calling test. The checks are EXPECTs because gtest's
  // ASSERT macros need a function that returns void.
  std::vector<Entry> Compile(const std::string& text, qvrc::Options options = {}) {
    bytes_ = qvrc::CompileScript(Write("test.rc", text), options).directory;
    DirectoryHeader h;
    std::memcpy(&h, bytes_.data(), sizeof h);
    EXPECT_EQ(h.magic, qvplat::res::kDirectoryMagic);
    EXPECT_EQ(h.totalSize, bytes_.size());
    EXPECT_EQ(h.totalSize % 8, 0u);
    std::vector<Entry> out;
    for (uint32_t i = 0; i < h.entryCount; ++i) {
      Entry e;
      // The entry table is found through the header's entryOffset; entry i lies i whole entries
      // further on. Copying avoids reading the byte buffer through a struct pointer.
      std::memcpy(&e.raw, bytes_.data() + h.entryOffset + i * sizeof(DirectoryEntry), sizeof e.raw);
      e.type = Key(e.raw.type);
      e.name = Key(e.raw.name);
      EXPECT_EQ(e.raw.dataOffset % 8, 0u);
      // Data offsets count from the start of the directory, not from the end of the entry table.
      e.data.assign(bytes_.begin() + e.raw.dataOffset, bytes_.begin() + e.raw.dataOffset + e.raw.dataSize);
      out.push_back(e);
    }
    return out;
  }
  // A key without the kNamedKey bit is a plain id: 9 gives "#9". With the bit, the rest is an
  // offset from the start of bytes_ to a 16-bit length and then that many UTF-16 units.
  std::u16string Key(uint32_t key) const {
    if (!(key & qvplat::res::kNamedKey)) {
      std::string s = "#" + std::to_string(key);
      return std::u16string(s.begin(), s.end());
    }
    uint32_t at = key & ~qvplat::res::kNamedKey;
    uint16_t length;
    std::memcpy(&length, bytes_.data() + at, 2);
    std::u16string s(length, u'\0');
    // The length counts code units, so the bytes to copy are twice as many.
    std::memcpy(s.data(), bytes_.data() + at + 2, length * 2u);
    return s;
  }
  // The string `index` of a string block's data.
  static std::u16string BlockString(const std::vector<uint8_t>& block, int index) {
    // Strings have no index table, so reaching one means stepping over those before it. The index
    // is the place within the block, not the string id, and has to be one the block holds, since
    // the loop has no other end.
    size_t at = 0;
    for (int i = 0;; ++i) {
      uint16_t n;
      std::memcpy(&n, block.data() + at, 2);
      if (i == index) {
        std::u16string s(n, u'\0');
        std::memcpy(s.data(), block.data() + at + 2, n * 2u);
        return s;
      }
      // Two bytes of length and two for each unit; an absent string is a length of 0 and takes
      // just the two bytes.
      at += 2 + n * 2u;
    }
  }

  fs::path dir_;
  // The directory compiled last, which Key's offsets point into.
  std::vector<uint8_t> bytes_;
};

TEST_F(ResCompilerTest, FaultsNameTheirFileAndLine) {
  // The error is only the beginning of the expected text, so a row can stop before a part that
  // varies, such as the path after "first at ". An open comment or #if is reported where it
  // starts, but a missing END at the last line that holds script text.
  struct Case {
    const char* script;
    const char* error;
  } cases[] = {
      {"STRINGTABLE\nBEGIN\n  1 \"bad \\q escape\"\nEND\n", "test.rc:3: unknown escape \\q in a string"},
      {"STRINGTABLE\nBEGIN\n  1 \"open\nEND\n", "test.rc:3: a string is not closed on its line"},
      {"STRINGTABLE\nBEGIN\n  1 \"a\"\n  2 \"b\"\n  1 \"c\"\nEND\n",
       "test.rc:5: string 1 is defined twice in this language (first at "},
      {"STRINGTABLE BEGIN 1 \"a\" END\nSTRINGTABLE LANGUAGE 7, 1 BEGIN 1 \"b\" END\n", "no error"},
      {"1 RCDATA BEGIN 1 END\n\n1 RCDATA BEGIN 2 END\n", "test.rc:3: RCDATA 1 in language 0x0409 is defined twice"},
      {"1 RCDATA BEGIN IDX_MISSING END\n", "test.rc:1: 'IDX_MISSING' is not defined"},
      {"1 BITMAP \"missing.bmp\"\n", "test.rc:1: cannot find the file \"missing.bmp\""},
      {"1 DIALOG 0, 0, 10, 10\nBEGIN\n  PUSHBUTTON \"x\", 70000, 1, 1, 1, 1\nEND\n",
       "test.rc:3: a DIALOG control id is 16 bits"},
      {"#if 1\n1 RCDATA BEGIN 1 END\n", "test.rc:1: this conditional has no #endif"},
      {"/* open\n\n comment\n", "test.rc:1: a comment that starts here is not closed"},
      {"70000 RCDATA BEGIN 1 END\n", "test.rc:1: resource name 70000 is out of range (1 to 65535)"},
      {"1 MENU\nBEGIN\n  POPUP \"x\"\n  BEGIN\n  END\nEND\n", "test.rc:4: the POPUP has no items"},
      {"#define ID(x) (x)\n1 RCDATA BEGIN ID(1) END\n", "test.rc:2: macros with parameters are not supported: ID"},
      {"1 DIALOGEX 0, 0, 10, 10\nSTYLE DS_SETFONT\nBEGIN\nEND\n", "test.rc:3: the dialog's style asks for a font"},
      {"1 DIALOGEX 0, 0, 10, 40000\nBEGIN\nEND\n", "test.rc:1: the height 40000 is out of range"},
      {"1 DIALOGEX 0, 0, 10, 10\nBEGIN\n  BOGUS 1, 2, 3, 4, 5\nEND\n", "test.rc:3: a control statement expected"},
      {"1 MENU\nBEGIN\n  MENUITEM \"x\", 1, SOMETIMES\nEND\n", "test.rc:3: a menu option"},
      {"1 RCDATA BEGIN 1\n", "test.rc:1: END or '}' is missing"},
      {"#error stop here\n", "test.rc:1: #error stop here"},
      {"1 ACCELERATORS\nBEGIN\n  \"^C\", 5, VIRTKEY\nEND\n", "test.rc:3: a ^ control character cannot be a VIRTKEY"},
      {"1 ACCELERATORS\nBEGIN\n  \"a\", 5, CONTROL\nEND\n",
       "test.rc:3: SHIFT and CONTROL apply to VIRTKEY accelerators only"},
      {"1 ACCELERATORS\nBEGIN\n  \"ab\", 5\nEND\n", "test.rc:3: an accelerator key is one character"},
      {"1 ACCELERATORS\nBEGIN\n  65, 5, VIRTKEY, SOON\nEND\n", "test.rc:3: VIRTKEY, ASCII, NOINVERT"},
      {"1 ACCELERATORS\nBEGIN\nEND\n", "test.rc:3: the accelerator table has no entries"},
      {"1 VERSIONINFO\nFILEVERSION 1,2,3,4,5\nBEGIN\nEND\n", "test.rc:2: FILEVERSION has more than four parts"},
      {"1 VERSIONINFO\nFILEVERSION 1\nFILEOS 4\nFILEVERSION 2\nBEGIN END\n", "test.rc:4: FILEVERSION is given twice"},
      {"1 VERSIONINFO\nPRODUCTVERSION 70000\nBEGIN END\n", "test.rc:2: a version part 70000 is out of range"},
      {"1 VERSIONINFO\nFILEDATE 1\nBEGIN END\n", "test.rc:2: a VERSIONINFO statement (FILEVERSION,"},
      {"1 VERSIONINFO\nBEGIN\n  BLOCK \"a\"\n  BEGIN\n    ITEM \"b\"\n  END\nEND\n",
       "test.rc:5: BLOCK or VALUE expected, not 'ITEM'"},
      {"1 VERSIONINFO\nBEGIN\n  VALUE \"\", \"x\"\nEND\n", "test.rc:3: a VALUE needs a name"},
      {"1 VERSIONINFO\nBEGIN\n  VALUE \"k\", \"x\", 1\nEND\n", "test.rc:3: a text VALUE holds one string"},
      {"1 VERSIONINFO\nBEGIN\n  VALUE \"k\", 1, \"x\"\nEND\n", "test.rc:3: a VALUE holds a text or numbers"},
      {"1 VERSIONINFO\nBEGIN\n  BLOCK \"a\"\n  BEGIN\n", "test.rc:4: END or '}' is missing"},
  };
  for (auto& c : cases) {
    std::string got = CompileError(c.script);
    // The comparison covers as many characters as the expected text has; a shorter result simply
    // differs. EXPECT lets the remaining rows run after a mismatch.
    EXPECT_EQ(got.compare(0, std::strlen(c.error), c.error), 0) << c.script << "\ngot: " << got;
  }

  // A fault in an included file names that file.
  Write("sub/ids.h", "#define A 1\n\n#define B (A +\n");
  EXPECT_EQ(CompileError("#include \"sub/ids.h\"\n1 RCDATA BEGIN B END\n"), "test.rc:2: 'END' is not defined");
  Write("part.rc", "// part\n\n1 RCDATA BEGIN \"x\\z\" END\n");
  EXPECT_EQ(CompileError("#include \"part.rc\"\n"), "part.rc:3: unknown escape \\z in a string");
}

// ACCELERATORS: 8 bytes an entry (flags, key, command, padding), the last
// entry's flags marked 0x80; a letter named as a virtual key is upper case, a
// ^ letter is its control character.
TEST_F(ResCompilerTest, AcceleratorTablesAreWrittenAsWindowsReadsThem) {
  auto entries = Compile(
      "#define VK_F5 0x74\n"
      "7 ACCELERATORS\nBEGIN\n"
      "  \"s\", 100, VIRTKEY, CONTROL\n"
      "  \"^Q\", 101\n"
      "  VK_F5, 102, VIRTKEY, SHIFT, NOINVERT\n"
      "  \"x\", 103, ALT\n"
      "END\n");
  ASSERT_EQ(entries.size(), 1u);
  // Type 9 is RT_ACCELERATOR.
  EXPECT_EQ(entries[0].type, u"#9");
  // The flags add up from VIRTKEY 0x01, NOINVERT 0x02, SHIFT 0x04, CONTROL 0x08 and ALT 0x10. The
  // first entry is 0x01 + 0x08 = 0x09, the third 0x01 + 0x02 + 0x04 = 0x07, and the last 0x10 +
  // 0x80 = 0x90. ^Q is 17 because Q is the 17th letter.
  const std::vector<uint8_t> want = {0x09, 0, 'S', 0, 100, 0, 0, 0,  //
                                     0x00, 0, 17,  0, 101, 0, 0, 0,  //
                                     0x07, 0, 0x74, 0, 102, 0, 0, 0,  //
                                     0x90, 0, 'x', 0, 103, 0, 0, 0};
  EXPECT_EQ(entries[0].data, want);
}

TEST_F(ResCompilerTest, TheProgramFailsTheBuildAndLeavesNoOutput) {
  fs::path script = Write("bad.rc", "STRINGTABLE\nBEGIN\n  1, \"ok\"\n  2 oops\nEND\n");
  fs::path out = dir_ / "out.cpp";
  // An output from an earlier run is put in place first, so the test can tell a file that was
  // removed from one that was never written.
  Write("out.cpp", "stale");
  std::string command =
      std::string(QVRC_EXE) + " -o " + out.string() + " " + script.string() + " 2>" + (dir_ / "stderr.txt").string();
  int status = std::system(command.c_str());
  // std::system returns a wait status, not the exit code, and WEXITSTATUS means something only
  // after a normal exit.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  std::ifstream err(dir_ / "stderr.txt");
  std::string message((std::istreambuf_iterator<char>(err)), std::istreambuf_iterator<char>());
  EXPECT_EQ(message, script.string() + ":4: error: a string in quotes expected, not 'oops'\n");
  EXPECT_FALSE(fs::exists(out));

  // And a good script gives the source and its dependencies.
  Write("pic.bmp", std::string("BM") + std::string(12, '\0') + std::string("\x28\0\0\0", 4) + std::string(36, '\0'));
  // The picture is only headers: 14 bytes of file header, then an info header of 40 bytes whose
  // first field holds that size, 0x28. The script reaches it through a macro from ids.h, which
  // gives the run two dependencies besides the script.
  fs::path good = Write("good.rc", "#include \"ids.h\"\nID_PIC BITMAP \"pic.bmp\"\n");
  Write("ids.h", "#define ID_PIC 5\n");
  fs::path dep = dir_ / "out.d";
  command = std::string(QVRC_EXE) + " --depfile " + dep.string() + " -o " + out.string() + " " + good.string();
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::ifstream source(out);
  std::string text((std::istreambuf_iterator<char>(source)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("QvResourceDirectory["), std::string::npos);
  std::ifstream deps(dep);
  std::string depText((std::istreambuf_iterator<char>(deps)), std::istreambuf_iterator<char>());
  // rfind with position 0 matches only at the very start, so the output has to be the target of
  // the dependency rule.
  EXPECT_EQ(depText.rfind(out.string() + ":", 0), 0u) << depText;
  // The script, the header and the bitmap each have to be listed, or a change to one of them would
  // not cause a rebuild.
  for (const char* f : {"good.rc", "ids.h", "pic.bmp"})
    EXPECT_NE(depText.find((dir_ / f).string()), std::string::npos) << f;
}

// The branches that must not be taken hold an #error or another resource, so a wrong decision ends
// in a fault or changes the entry list. The header also carries C++ lines, which have to be passed
// over without defining ALSO_SKIPPED.
TEST_F(ResCompilerTest, PreprocessorDecidesWhatIsCompiled) {
  Write("ids.h",
        "#pragma once\n"
        "#define BASE 100\n"
        "#define NEXT (BASE + 1)   // a comment\n"
        "#define LONG_ONE \\\n   (NEXT * 2)\n"
        "class Skipped { int x = \"not a script\"; };\n"
        "enum { ALSO_SKIPPED = 3 };\n");
  auto entries = Compile(
      "#include \"ids.h\"\n"
      "#include \"ids.h\"\n"  // once only
      "#if defined(NEXT) && NEXT == 101\n"
      "NEXT RCDATA BEGIN LONG_ONE END\n"
      "#elif 1\n"
      "1 RCDATA BEGIN 1 END\n"
      "#else\n"
      "#error not taken\n"
      "#endif\n"
      "#ifndef FROM_COMMAND_LINE\n"
      "#error the -D define is missing\n"
      "#endif\n"
      "#ifdef ALSO_SKIPPED\n"
      "#error a header's code was read\n"
      "#endif\n"
      "FROM_COMMAND_LINE RCDATA BEGIN FROM_COMMAND_LINE END\n",
      qvrc::Options{{}, {{"FROM_COMMAND_LINE", "7"}}});
  // The ids come out in ascending order, 7 before 101, though the script has them the other way
  // round.
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].name, u"#7");
  EXPECT_EQ(entries[1].name, u"#101");
  // LONG_ONE is continued over two lines and expands through NEXT and BASE: (100 + 1) * 2 = 202,
  // stored as a 16-bit number, low byte first.
  EXPECT_EQ(entries[1].data, (std::vector<uint8_t>{202, 0}));

  // A script in UTF-16 with its byte-order mark reads like UTF-8.
  std::u16string wide = u"STRINGTABLE BEGIN 3 \"\u00c4rger \u263A\" END\n";
  std::string bytes("\xFF\xFE", 2);
  // Low byte first, to match the mark. The braces matter: in parentheses the two chars would be
  // taken as a count and a character to repeat.
  for (char16_t c : wide) bytes += std::string{static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
  bytes_ = qvrc::CompileScript(Write("wide.rc", bytes), {}).directory;
  DirectoryEntry e;
  // The first entry is read directly behind the header, where this test takes the table to start.
  std::memcpy(&e, bytes_.data() + sizeof(DirectoryHeader), sizeof e);
  std::vector<uint8_t> block(bytes_.begin() + e.dataOffset, bytes_.begin() + e.dataOffset + e.dataSize);
  EXPECT_EQ(BlockString(block, 3), u"\u00c4rger \u263A");
}

TEST_F(ResCompilerTest, DirectoryIsSortedAndNamesAreUpperCase) {
  auto entries = Compile(
      "LANGUAGE LANG_GERMAN, SUBLANG_GERMAN\n"
      "20 RCDATA BEGIN 1 END\n"
      "zeta RCDATA BEGIN 2 END\n"
      "LANGUAGE 0, 0\n"
      "20 RCDATA BEGIN 3 END\n"
      "\"Alpha\" RCDATA BEGIN 4 END\n"
      "5 \"MyType\" BEGIN 5 END\n"
      "STRINGTABLE BEGIN 17 \"x\" 0 \"y\" END\n");
  std::vector<std::u16string> order;
  // A LANGUAGE statement holds until the next one, so the first two resources are German and the
  // rest neutral; two labels are enough to tell them apart.
  for (auto& e : entries) order.push_back(e.type + u"/" + e.name + u"/" + (e.raw.language ? u"de" : u"0"));
  // Named types and names first, then ids; languages ascending.
  EXPECT_EQ(order, (std::vector<std::u16string>{u"MYTYPE/#5/0", u"#6/#1/0", u"#6/#2/0", u"#10/ALPHA/0", u"#10/ZETA/de",
                                                u"#10/#20/0", u"#10/#20/de"}));
  // String n goes to block n / 16 + 1 at place n % 16: 0 is place 0 of block 1, and 17 is place 1
  // of block 2.
  EXPECT_EQ(BlockString(entries[1].data, 0), u"y");
  EXPECT_EQ(BlockString(entries[2].data, 1), u"x");
  // A block has 16 lengths whether or not the strings exist: 32 bytes, and 2 more for the one
  // character of "x".
  EXPECT_EQ(entries[2].data.size(), 2u * 16 + 2);
}

}  // namespace

namespace {

// The LANGUAGE statements of the programs' translated scripts give the
// LANGIDs the programs look their texts up in; a CJK text survives as UTF-8.
TEST_F(ResCompilerTest, LanguageStatementsGiveTheLangIdsTheProgramsShip) {
  // A LANGID is the sublanguage times 1024 plus the language: simplified Chinese is 2 * 1024 + 4 =
  // 2052, traditional 1 * 1024 + 4 = 1028.
  const struct {
    const char* statement;
    uint16_t langId;
  } cases[] = {
      {"LANG_DANISH, SUBLANG_DANISH_DENMARK", 1030},   {"LANG_GERMAN, SUBLANG_GERMAN", 1031},
      {"LANG_ENGLISH, SUBLANG_ENGLISH_US", 1033},      {"LANG_FRENCH, SUBLANG_FRENCH", 1036},
      {"LANG_ITALIAN, SUBLANG_ITALIAN", 1040},         {"LANG_JAPANESE, SUBLANG_JAPANESE_JAPAN", 1041},
      {"LANG_DUTCH, SUBLANG_DUTCH", 1043},             {"LANG_NORWEGIAN, SUBLANG_NORWEGIAN_BOKMAL", 1044},
      {"LANG_SWEDISH, SUBLANG_SWEDISH", 1053},         {"LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED", 2052},
      {"LANG_SPANISH, SUBLANG_SPANISH_MODERN", 3082},  {"LANG_CHINESE, SUBLANG_CHINESE_TRADITIONAL", 1028},
  };
  for (const auto& c : cases) {
    // Names the statement in each failure, including those of the checks inside Compile, which are
    // the same lines for all cases.
    SCOPED_TRACE(c.statement);
    auto entries = Compile(std::string("LANGUAGE ") + c.statement + "\nSTRINGTABLE BEGIN 1 \"\xe9\x85\x8d\xe7\xbd\xae\" END\n");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].raw.language, c.langId);
    EXPECT_EQ(BlockString(entries[0].data, 1), u"\u914d\u7f6e");
  }
}

// VERSIONINFO is written byte for byte as the mingw-w64 resource compiler
// writes it (its .res output is the peer): node lengths without the padding
// after them, text value lengths in code units with the NUL, WORD and DWORD
// numbers, VS_FIXEDFILEINFO with its signature.
// A version resource with two string tables, an empty value and one beyond
// ASCII.
const std::string kVersionScript =
      "#define VER 2,7,0,13\n"
      "1 VERSIONINFO\n"
      "FILEVERSION VER\nPRODUCTVERSION 5,6\nFILEFLAGSMASK 0x3fL\nFILEFLAGS 0x2L\n"
      "FILEOS 0x40004L\nFILETYPE 0x3L\nFILESUBTYPE 0x6L\n"
      "BEGIN\n"
      "  BLOCK \"StringFileInfo\"\n  BEGIN\n"
      "    BLOCK \"040904b0\"\n    BEGIN\n"
      "      VALUE \"CompanyName\", \"Ab\"\n"
      "      VALUE \"FileVersion\", \"2.7.0.13\"\n"
      "      VALUE \"Empty\", \"\"\n"
      "      VALUE \"Odd\", \"Caf\xc3\xa9 x\"\n"
      "    END\n"
      "    BLOCK \"040704b0\" { VALUE \"FileDescription\", \"Druckertreiber\" }\n"
      "  END\n"
      "  BLOCK \"VarFileInfo\"\n  BEGIN\n"
      "    VALUE \"Translation\", 0x409, 1200, 0x407, 1200\n"
      "  END\n"
      "END\n";

TEST_F(ResCompilerTest, VersionInfoMatchesThePeerResourceCompiler) {
  const std::string& script = kVersionScript;
  auto entries = Compile(script);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].type, u"#16");
  EXPECT_EQ(entries[0].name, u"#1");
  const std::vector<uint8_t>& ours = entries[0].data;
  // Fatal, since the reads below use fixed offsets. The 92 bytes are 40 up to the fixed part and
  // the 52 of VS_FIXEDFILEINFO.
  ASSERT_GE(ours.size(), 92u);
  auto word = [&](size_t at) { return uint32_t{ours[at]} | uint32_t{ours[at + 1]} << 8; };
  auto dword = [&](size_t at) { return word(at) | word(at + 2) << 16; };
  EXPECT_EQ(word(0), ours.size());
  EXPECT_EQ(word(2), 52u);
  // The fixed part starts at 40: three WORDs make 6 bytes, the key VS_VERSION_INFO with its NUL
  // 32, and 2 of padding bring 38 to a DWORD boundary.
  EXPECT_EQ(dword(40), 0xFEEF04BDu);
  // Two version parts share a DWORD, the earlier in the high half: 2,7 gives 0x00020007 and 0,13
  // gives 0x0000000D.
  EXPECT_EQ(dword(48), 0x00020007u);  // file version, most significant half
  EXPECT_EQ(dword(52), 0x0000000Du);

  // Numbers beyond the peer's grammar: WORDs, a DWORD where written with L;
  // a VALUE without data; no fixed statements at all (the fixed part is 0
  // but for its signature and structure version).
  auto mixed = Compile("1 VERSIONINFO\nBEGIN\n  VALUE \"N\", 1, 0x10002L, -1\n  VALUE \"E\"\nEND\n")[0].data;
  // The root with its fixed part, then the node N and the node E.
  ASSERT_EQ(mixed.size(), 92u + 20u + 12u);
  EXPECT_EQ(std::vector<uint8_t>(mixed.begin() + 40, mixed.begin() + 48),
            (std::vector<uint8_t>{0xBD, 0x04, 0xEF, 0xFE, 0, 0, 1, 0}));
  // N's value is 2 + 4 + 2 = 8 bytes, and the -1 becomes 0xFFFF. The key ends at 10 and is padded
  // to 12, so the node is 20 long; the DWORD follows the first WORD at once, with no alignment of
  // its own.
  EXPECT_EQ(std::vector<uint8_t>(mixed.begin() + 92, mixed.begin() + 112),
            (std::vector<uint8_t>{20, 0, 8, 0, 0, 0, 'N', 0, 0, 0, 0, 0, 1, 0, 2, 0, 1, 0, 0xFF, 0xFF}));
  // A VALUE without data is marked as text (1) with a value length of 0. Its 12 bytes include the
  // padding after the key.
  EXPECT_EQ(std::vector<uint8_t>(mixed.begin() + 112, mixed.end()),
            (std::vector<uint8_t>{12, 0, 0, 0, 1, 0, 'E', 0, 0, 0, 0, 0}));

  const char* windres = "/usr/bin/x86_64-w64-mingw32-windres";
  // The checks above have run by now, so a machine without the tool loses only the comparison with
  // the peer.
  if (access(windres, X_OK) != 0) GTEST_SKIP() << "mingw-w64 windres is not installed";
  // windres runs the C preprocessor only through a cross compiler, which is
  // not needed here: the script's one macro is expanded by hand.
  std::string expanded = script.substr(script.find('\n') + 1);
  // The newline in the search text picks the VER that ends the FILEVERSION line and passes over
  // the one inside VERSIONINFO.
  expanded.replace(expanded.find("VER\n"), 3, "2,7,0,13");
  fs::path rc = Write("peer.rc", expanded), res = dir_ / "peer.res";
  // With cat as its preprocessor the script passes through unchanged, and code page 65001 has it
  // read as UTF-8, which the accented value needs.
  std::string command = std::string(windres) + " --preprocessor=cat -c 65001 -O res " + rc.string() + " " +
                        res.string() + " 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  std::ifstream in(res, std::ios::binary);
  std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // .res records: DWORD data size, DWORD header size, type, name, ..., the data.
  std::vector<uint8_t> peer;
  for (size_t at = 0; at + 12 <= file.size();) {
    uint32_t dataSize, headerSize;
    std::memcpy(&dataSize, &file[at], 4);
    std::memcpy(&headerSize, &file[at + 4], 4);
    uint16_t typeMark, typeId;
    std::memcpy(&typeMark, &file[at + 8], 2);
    std::memcpy(&typeId, &file[at + 10], 2);
    // Checked before the data is copied, so a misread size stops the test instead of reading past
    // the file.
    ASSERT_LE(at + headerSize + dataSize, file.size());
    // 0xFFFF says that the type is a number and not a name; 16 is RT_VERSION.
    if (typeMark == 0xFFFF && typeId == 16)
      peer.assign(file.begin() + at + headerSize, file.begin() + at + headerSize + dataSize);
    // Each record starts on a DWORD boundary: a header of 32 and data of 5 bytes move on by 40,
    // not 37.
    at += (headerSize + dataSize + 3) & ~size_t{3};
  }
  ASSERT_FALSE(peer.empty()) << "no RT_VERSION record in the peer's output";
  EXPECT_EQ(ours, peer);
}

// The same resource read back by pefile, an independent reader: our bytes
// go into a PE module unchanged (mingw-w64's windres takes the .res we write
// to a COFF object, its ld makes the module), and pefile finds them there
// and reads the fixed part, every string of both tables and the
// translations (both pairs; pefile names the last).
TEST_F(ResCompilerTest, VersionInfoReadsBackThroughPefile) {
  const char* windres = "/usr/bin/x86_64-w64-mingw32-windres";
  const char* ld = "/usr/bin/x86_64-w64-mingw32-ld";
  const char* python = "/usr/bin/python3";
  if (access(windres, X_OK) != 0 || access(ld, X_OK) != 0) GTEST_SKIP() << "mingw-w64's binutils are not installed";
  if (access(python, X_OK) != 0) GTEST_SKIP() << "Debian's python3 is not installed";
  auto entries = Compile(kVersionScript);
  ASSERT_EQ(entries.size(), 1u);
  const std::vector<uint8_t>& ours = entries[0].data;

  // A .res file: the empty record every .res starts with, then ours as
  // RT_VERSION 1, language 0x409.
  std::string res;
  // The bytes go out in the machine's own order, which is the file's on a little-endian host.
  auto put16 = [&](uint16_t v) { res.append(reinterpret_cast<const char*>(&v), 2); };
  auto put32 = [&](uint32_t v) { res.append(reinterpret_cast<const char*>(&v), 4); };
  auto header = [&](uint32_t size, uint16_t type, uint16_t name, uint16_t flags, uint16_t language) {
    // The second number is the header's own size: two DWORDs, four WORDs, a DWORD, two WORDs and
    // two DWORDs make 32.
    put32(size), put32(32), put16(0xFFFF), put16(type), put16(0xFFFF), put16(name);
    put32(0), put16(flags), put16(language), put32(0), put32(0);
  };
  header(0, 0, 0, 0, 0);
  header(static_cast<uint32_t>(ours.size()), 16, 1, 0x30, 0x409);
  res.append(ours.begin(), ours.end());
  while (res.size() % 4) res.push_back('\0');
  const fs::path resFile = Write("ours.res", res), object = dir_ / "ours.o", module = dir_ / "ours.dll";
  const std::string toObject = std::string(windres) + " -J res -O coff -i " + resFile.string() + " -o " +
                               object.string() + " 2>&1";
  ASSERT_EQ(std::system(toObject.c_str()), 0) << toObject;
  // The object holds resources and no code, so the module is linked with 0 as its entry point.
  const std::string link = std::string(ld) + " --dll -e 0 -o " + module.string() + " " + object.string() + " 2>&1";
  ASSERT_EQ(std::system(link.c_str()), 0) << link;

  // stderr is joined to the output, so that a Python error shows up in the failure message.
  const std::string read = std::string(python) + " " + QVRC_PEFILE_READER + " " + module.string() + " 2>&1";
  FILE* pipe = popen(read.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string said;
  char chunk[4096];
  while (size_t n = fread(chunk, 1, sizeof chunk, pipe)) said.append(chunk, n);
  const int status = pclose(pipe);
  // The reader's exit code 3 is taken to mean that pefile is missing, which skips the test; any
  // other code but 0 fails it.
  if (WIFEXITED(status) && WEXITSTATUS(status) == 3) GTEST_SKIP() << "python3-pefile is not installed";
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << said;
  std::vector<std::string> lines;
  for (size_t at = 0, end; at < said.size(); at = end + 1) {
    end = said.find('\n', at);
    // A last line without a newline still counts, and at = end + 1 then ends the loop.
    if (end == std::string::npos) end = said.size();
    lines.push_back(said.substr(at, end - at));
  }
  std::string hex;
  for (uint8_t b : ours) {
    static const char digits[] = "0123456789abcdef";
    // High half first, so the byte 0xBD gives "bd".
    hex += digits[b >> 4];
    hex += digits[b & 15];
  }
  // After the raw bytes, the fixed part lists file version, product version (5,6 is 00050006
  // 00000000), flags, system, type and subtype. The translation's 8 bytes are two pairs of WORDs;
  // 1200 is 0x04b0.
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "raw " + hex,
                       "fixed 00020007 0000000d 00050006 00000000 00000002 00040004 00000003 00000006",
                       "string 040904b0 CompanyName=Ab",
                       "string 040904b0 FileVersion=2.7.0.13",
                       "string 040904b0 Empty=",
                       "string 040904b0 Odd=Caf\xc3\xa9 x",
                       "string 040704b0 FileDescription=Druckertreiber",
                       "var Translation 8 0x0407 0x04b0",
                   }));
}

}  // namespace

