/*
 * Checks how driver texts and other resources are found in resource libraries. A list of library
 * names is split, each name is loaded from one folder, and the first library holding the wanted
 * number answers; a description supplies such lists through the options of its RESDLL feature. The
 * fixture gives every test a new folder with two built libraries in it, and compiles small
 * descriptions whose source path lies in that folder, so a handler made from the description finds
 * the same libraries. Most outputs are preset to a marker text, which shows whether a failed call
 * left them alone.
 */
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "DDAttribute.h"
#include "DefaultFolder.h"
#include "DeviceDescription.h"
#include "DxdAccess.h"
#include "DxdImage.h"
#include "DxdTree.h"
#include "KzText.h"
#include "ResourceHandler.h"
#include "desc_test_util.h"
#include "win/resources.h"
#include "win/shlobj.h"

using namespace Kzpf;

namespace {

// The resource libraries of the tests, as the build made them.
std::u16string BuiltModule(const char* name) {
  // The build produces .so files; the tests install them under .dll names, because those are the
  // names the descriptions and lists use.
  return qvplat::FromUtf8((qvplat::ModuleOutputDir() / (std::string(name) + ".so")).string());
}

// A fatal failure in SetUp, also one inside Install, keeps the test body from running, so the
// bodies can rely on the folder and both libraries being there.
class ResourceTest : public qvtest::FreshMachine {
 protected:
  void SetUp() override {
    qvtest::FreshMachine::SetUp();
    // The table of loaded libraries lives as long as the process: every test
    // has a folder of its own.
    static std::atomic<int> next{0};
    // The number is raised before use, so the first test gets res1 and the next res2. The closing
    // backslash lets file names be appended directly.
    folder_ = qvplat::CommonDocumentsDir() + u"\\res" + qvplat::FromUtf8(std::to_string(++next)) + u"\\";
    ASSERT_TRUE(CreateDirectoryW(folder_.c_str(), nullptr));
    Install("kzfx_first", u"kzfx_first.dll");
    Install("kzfx_second", u"kzfx_second.dll");
  }

  void Install(const char* built, const std::u16string& as) {
    // FALSE lets the copy replace an existing file. When the assertion fails it leaves this
    // function but not its caller, which goes on with the failure recorded.
    ASSERT_TRUE(CopyFileW(BuiltModule(built).c_str(), (folder_ + as).c_str(), FALSE)) << built;
  }

  // A description compiled from text, its source folder the test's folder.
  std::unique_ptr<CDeviceDescription_PlugIn_bin> Describe(const std::string& text) {
    // Every call in a test writes this same name, so the text is compiled at once, before a later
    // call replaces it.
    const std::u16string path = folder_ + u"model.dxd";
    CKzFile file;
    EXPECT_TRUE(file.Open(path.c_str(), CKzFile::kWrite));
    file.Write(text.data(), static_cast<DWORD>(text.size()));
    // Closed before the tree reads the path, so the reader meets a finished file and not one still
    // open for writing.
    file.Close();
    CDxdTree tree(path);
    auto description = std::make_unique<CDeviceDescription_PlugIn_bin>(DxdBinaryImage::Compile(tree));
    // The tests build their handlers from GetSourcePath, so the compiled description has to be
    // told where it came from.
    description->SetSourcePath(path);
    return description;
  }

  std::u16string folder_;
};

// Looking up a default takes two steps: the keyword gives an option name, and that option's
// "*Name:" under RESDLL gives the library list. Strings puts the second library first on purpose:
// number 150 is in both and must come from the second, while 100 is missing there and must come
// from the first. The quotes are not part of the value read back.
const char kLibraries[] =
    "*DefaultStringDLL: Strings\n"
    "*DefaultLayoutDLL: Layouts\n"
    "*Feature: RESDLL\n{\n"
    "  *Option: Strings\n  {\n    *Name: \"kzfx_second.dll, kzfx_first.dll\"\n  }\n"
    "  *Option: Layouts\n  {\n    *Name: kzfx_first.dll\n  }\n"
    "}\n";

}  // namespace

TEST_F(ResourceTest, AStringComesFromTheFirstLibraryOfTheListThatHoldsIt) {
  CResourceHandler handler(folder_);
  struct Case {
    const char16_t* list;
    DWORD id;
    const char16_t* text;  // null: not found
  };
  // Number 100 is in the first library, 200 in the second and 150 in both, so the order of a list
  // shows in the answer for 150. A name that does not load is passed over, and the empty name
  // after a trailing comma or in an empty list finds nothing.
  const Case cases[] = {
      {u"kzfx_first.dll, kzfx_second.dll", 200, u"Only in the second"},
      {u"kzfx_first.dll, kzfx_second.dll", 150, u"The first's 150"},
      {u"kzfx_second.dll,kzfx_first.dll", 150, u"The second's 150"},
      {u"  kzfx_second.dll  ,  kzfx_first.dll ", 100, u"Only in the first"},
      {u"kzfx_missing.dll, kzfx_second.dll", 200, u"Only in the second"},
      {u"kzfx_first.dll, kzfx_second.dll", 999, nullptr},
      {u"kzfx_first.dll, ", 200, nullptr},
      {u"", 100, nullptr},
  };
  for (const Case& c : cases) {
    // A failed search must leave this text as it is.
    std::u16string text = u"kept";
    EXPECT_EQ(handler.LoadStringFromList(c.list, c.id, &text), c.text != nullptr) << qvplat::ToUtf8(c.list);
    EXPECT_EQ(text, c.text != nullptr ? c.text : u"kept") << qvplat::ToUtf8(c.list) << " " << c.id;
  }

  // A library that did not load is not tried again, not even once its file
  // is there.
  Install("kzfx_second", u"kzfx_missing.dll");
  std::u16string text;
  // This handler already failed on the name in the cases above, and the file copied since then
  // does not change that.
  EXPECT_FALSE(handler.LoadStringFromList(u"kzfx_missing.dll", 200, &text));
  // A new handler on the same folder fails too, so the memory of the failed load belongs to the
  // process and not to one handler.
  EXPECT_FALSE(CResourceHandler(folder_).LoadStringFromList(u"kzfx_missing.dll", 200, &text));
}

TEST_F(ResourceTest, LoadModuleFindsTheLibraryHoldingAResource) {
  CResourceHandler handler(folder_);
  const std::u16string list = u"kzfx_first.dll, kzfx_second.dll";
  HMODULE first = handler.LoadModule(u"kzfx_first.dll", 0, nullptr);
  HMODULE second = handler.LoadModule(u"kzfx_second.dll", 0, nullptr);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  // With equal handles the comparisons below could not tell which library answered.
  ASSERT_NE(first, second);
  // Number 0 takes the first library that loads, whatever it holds.
  EXPECT_EQ(handler.LoadModule(u"kzfx_missing.dll, " + list, 0, nullptr), first);
  // String 200 lies in block 200 / 16 + 1 = 13, which only the second has;
  // the number's high 16 bits are not part of the resource's number.
  EXPECT_EQ(handler.LoadModule(list, 13, RT_STRING), second);
  EXPECT_EQ(handler.LoadModule(list, 0x10000 + 13, RT_STRING), second);
  // Block 7 holds strings 96 to 111, since (7 - 1) * 16 = 96; string 100 of the first library lies
  // there.
  EXPECT_EQ(handler.LoadModule(list, 7, RT_STRING), first);
  // Block 14 would hold strings 208 to 223, and neither library has one.
  EXPECT_EQ(handler.LoadModule(list, 14, RT_STRING), nullptr);
  // The table compares names exactly: another spelling is another entry,
  // and the file system finds the same library under it.
  EXPECT_EQ(handler.LoadModule(u"KZFX_First.dll", 7, RT_STRING), first);
}

TEST_F(ResourceTest, LibrariesAreLoadedOnlyByAbsolutePathFromTheFolder) {
  // Each of these would find a library through the module search path (the
  // build's folder holds kzfx_first.so) or outside the description's folder.
  const std::u16string outside = qvplat::CommonDocumentsDir() + u"\\kzfx_first.dll";
  // The copy lies one level above the test's folder, just where "..\\kzfx_first.dll" leads, so a
  // refusal below cannot be put down to a file that is not there.
  ASSERT_TRUE(CopyFileW(BuiltModule("kzfx_first").c_str(), outside.c_str(), FALSE));
  const std::u16string names[] = {u"..\\kzfx_first.dll", u"../kzfx_first.dll", u"sub/kzfx_first.dll",
                                  u"C:kzfx_first.dll", outside, u"..", u"kzfx_first.dll\\.."};
  CResourceHandler handler(folder_);
  for (const std::u16string& name : names) {
    EXPECT_EQ(handler.LoadModule(name, 0, nullptr), nullptr) << qvplat::ToUtf8(name);
  }
  // An empty folder, a relative one and one with a leading backslash but no drive: none of them
  // makes an absolute path, so even a plain library name must fail.
  for (const std::u16string& folder : {std::u16string(), std::u16string(u"res\\"), std::u16string(u"\\res\\")}) {
    CResourceHandler bare(folder);
    EXPECT_EQ(bare.LoadModule(u"kzfx_first.dll", 0, nullptr), nullptr) << qvplat::ToUtf8(folder);
    std::u16string text;
    EXPECT_FALSE(bare.LoadStringFromList(u"kzfx_first.dll", 100, &text));
  }
  // A handler without a usable folder leaves nothing behind for the others.
  EXPECT_NE(CResourceHandler(folder_).LoadModule(u"kzfx_first.dll", 0, nullptr), nullptr);
}

TEST_F(ResourceTest, TheDescriptionNamesItsDefaultLibrariesThroughResdll) {
  auto description = Describe(kLibraries);
  CDXDAccess reader(description.get());
  std::u16string name = u"kept";
  EXPECT_TRUE(GetDefaultResourceDll(reader, "String", &name));
  EXPECT_EQ(name, u"kzfx_second.dll, kzfx_first.dll");
  // The two functions differ in what they read from, an open reader or the description itself, and
  // take the same short kind, here "Layout" for "*DefaultLayoutDLL:".
  EXPECT_TRUE(GetDefaultResourceDllName(description.get(), "Layout", &name));
  EXPECT_EQ(name, u"kzfx_first.dll");
  // The text has no default keyword for bitmaps, so there is no option to follow.
  EXPECT_FALSE(GetDefaultResourceDll(reader, "Bitmap", &name));
  // This one takes the whole keyword, with its star and colon, in place of the short kind.
  EXPECT_TRUE(ReadResourceDllName(reader, "*DefaultLayoutDLL:", &name));
  EXPECT_EQ(name, u"kzfx_first.dll");

  CResourceHandler handler(description->GetSourcePath());
  std::u16string text;
  EXPECT_TRUE(handler.LoadDefaultDllString(description.get(), 150, &text));
  EXPECT_EQ(text, u"The second's 150");
  EXPECT_TRUE(handler.LoadDefaultDllString(description.get(), 100, &text));
  EXPECT_EQ(text, u"Only in the first");

  // Each text breaks one link of the chain from keyword to RESDLL to option to "*Name:". Apart
  // from x.dll, the file they name is installed and holds string 100, so the failures come from
  // the broken link. The second text shows that the keyword's value is taken as an option name and
  // not tried as a file name.
  const char* const incomplete[] = {
      // The keyword names an option RESDLL lacks.
      "*DefaultStringDLL: Other\n*Feature: RESDLL\n{\n  *Option: Strings\n  {\n    *Name: kzfx_first.dll\n  }\n}\n",
      // The keyword names the file itself.
      "*DefaultStringDLL: kzfx_first.dll\n*Feature: RESDLL\n{\n  *Option: Strings\n  {\n  *Name: x.dll\n  }\n}\n",
      // No RESDLL, no "*Name:", no keyword.
      "*DefaultStringDLL: Strings\n*Feature: Other\n{\n  *Option: Strings\n  {\n    *Name: kzfx_first.dll\n  }\n}\n",
      "*DefaultStringDLL: Strings\n*Feature: RESDLL\n{\n  *Option: Strings\n  {\n    *File: kzfx_first.dll\n  }\n}\n",
      "*Feature: RESDLL\n{\n  *Option: Strings\n  {\n    *Name: kzfx_first.dll\n  }\n}\n",
  };
  for (const char* text : incomplete) {
    auto other = Describe(text);
    std::u16string out = u"kept";
    EXPECT_FALSE(GetDefaultResourceDllName(other.get(), "String", &out)) << text;
    EXPECT_EQ(out, u"kept");
    CResourceHandler otherHandler(other->GetSourcePath());
    EXPECT_FALSE(otherHandler.LoadDefaultDllString(other.get(), 100, &out)) << text;
  }
}

TEST_F(ResourceTest, DefaultFoldersAreNamedByTheDefaultStringLibrary) {
  auto description = Describe("*DefaultStringDLL: Strings\n*Feature: RESDLL\n{\n"
                              "  *Option: Strings\n  {\n    *Name: kzfx_first.dll\n  }\n}\n");
  const std::u16string documents = qvplat::CommonDocumentsDir();
  EXPECT_EQ(DefaultFolderPath(description.get(), 26105).GetPath(), documents + u"\\Quorvel P7410\\Forms");
  // Number 0, and below a number the library lacks, give the product's folder without a subfolder.
  EXPECT_EQ(DefaultFolderPath(description.get(), 0).GetPath(), documents + u"\\Quorvel P7410");
  EXPECT_EQ(DefaultFolderPath(description.get(), 999).GetPath(), documents + u"\\Quorvel P7410");
  auto bare = Describe("*Feature: A\n{\n  *Option: B\n}\n");
  // Without a default string library the product's folder drops out as well, and the plain
  // documents folder remains.
  EXPECT_EQ(DefaultFolderPath(bare.get(), 26105).GetPath(), documents);

  EXPECT_EQ(GetPersonalFolderPath(), qvplat::UserProfileDir() + u"\\Documents");
  // Once the folder is gone the answer is an empty path, so a caller has to be ready for one.
  ASSERT_TRUE(RemoveDirectoryW((qvplat::UserProfileDir() + u"\\Documents").c_str()));
  EXPECT_EQ(GetPersonalFolderPath(), u"");
}

TEST_F(ResourceTest, AttributeCursorResolvesResourceReferences) {
  // Of the five menu entries two lead to a string. The others are plain words, a number no library
  // holds and an option RESDLL lacks.
  auto description = Describe(std::string(kLibraries) +
                              "*Feature: Watermark\n{\n"
                              "  *Menu: RESDLL.Strings.200\n"
                              "  *Menu: plain words\n"
                              "  *Menu: RESDLL.Strings.999\n"
                              "  *Menu: RESDLL.Nowhere.200\n"
                              "  *Menu: RESDLL.Layouts.100\n"
                              "  *Name: Watermark\n"
                              "  *Option: Draft\n  {\n    *Name: DRAFT\n  }\n"
                              "}\n");
  // A null key attaches the cursor to the top of the description.
  CDDAttribute top;
  top.Attach(description.get(), nullptr);
  CDDAttribute feature;
  ASSERT_EQ(top.GetChild("*Feature:", &feature), S_OK);  // the first feature is RESDLL
  std::string value;
  ASSERT_EQ(feature.GetValue("*Option:", &value), S_OK);
  EXPECT_EQ(value, "Strings");

  DxdNodeKey watermark;
  // GetChild gave the first feature, which is RESDLL, so this one has to be looked up by name.
  ASSERT_TRUE(CDXDAccess(description.get()).FindEntry(nullptr, "*Feature:", "Watermark", &watermark));
  CDDAttribute cursor;
  cursor.Attach(description.get(), &watermark);
  std::vector<std::u16string> texts;
  EXPECT_EQ(cursor.GetValues("*Menu:", &texts), S_OK);
  // Entries that do not resolve are left out, with no empty text in their place; the rest keep
  // their order.
  EXPECT_EQ(texts, (std::vector<std::u16string>{u"Only in the second", u"Only in the first"}));
  // GetValueList adds to what the list already holds, so the earlier entry must survive.
  std::vector<std::string> narrow{"before"};
  EXPECT_EQ(cursor.GetValueList("*Menu:", &narrow), S_OK);
  EXPECT_EQ(narrow, (std::vector<std::string>{"before", "Only in the second", "Only in the first"}));

  CDDAttribute option;
  ASSERT_EQ(cursor.GetChild("*Option:", &option), S_OK);
  ASSERT_EQ(option.GetValue("*Name:", &value), S_OK);
  EXPECT_EQ(value, "DRAFT");
  value = "kept";
  EXPECT_NE(cursor.GetValue("*Missing:", &value), S_OK);
  EXPECT_EQ(value, "kept");
  EXPECT_EQ(cursor.GetValue(nullptr, &value), E_FAIL);

  // A cursor that was never attached must fail cleanly on each kind of read.
  CDDAttribute unbound;
  EXPECT_EQ(unbound.GetValue("*Name:", &value), E_FAIL);
  EXPECT_EQ(unbound.GetChild("*Option:", &option), E_FAIL);
  EXPECT_EQ(unbound.GetValues("*Menu:", &texts), E_FAIL);
}

TEST_F(ResourceTest, ResourceReferencesNameAResdllOptionAndANumber) {
  auto description = Describe(
      "*Feature: RESDLL\n{\n"
      "  *Option: Strings\n  {\n    *Name: \"kzfx_second.dll, kzfx_first.dll\"\n  }\n"
      "  *Option: Layouts\n  {\n    *Name: kzfx_first.dll\n  }\n"
      "  *Option: Unnamed\n"
      "}\n");
  struct Case {
    const char* text;
    bool found;
    const char16_t* library;
    DWORD id;
  };
  // A reference may stand after other words. An option without "*Name:" still counts as found and
  // gives an empty library. With "4x" the call succeeds but sets no number, so success alone does
  // not prove that the id was written.
  const Case cases[] = {
      {"RESDLL.Strings.41000", true, u"kzfx_second.dll, kzfx_first.dll", 41000},
      {"see RESDLL.Layouts.7", true, u"kzfx_first.dll", 7},
      {"RESDLL.Strings.4x", true, u"kzfx_second.dll, kzfx_first.dll", 12345},  // id left as it was
      {"RESDLL.Unnamed.5", true, u"", 5},
      {"RESDLL.Missing.5", false, u"before", 12345},
      {"RESDLL.Strings", false, u"before", 12345},
      {"Strings.41000", false, u"before", 12345},
  };
  for (const Case& c : cases) {
    std::u16string library = u"before";
    DWORD id = 12345;
    EXPECT_EQ(ResolveResDllReference(description.get(), c.text, &library, &id), c.found) << c.text;
    EXPECT_EQ(library, c.library) << c.text;
    EXPECT_EQ(id, c.id) << c.text;
  }
}

TEST(ResourceListTest, NamesAreCutAtCommasAndTrimmedOfSpaces) {
  // The blank third part stays as an empty name, so positions are kept, and the space inside "c
  // d.dll" survives because trimming touches the ends alone.
  EXPECT_EQ(SplitLibraryList(u" a.dll ,b.dll,  , c d.dll "),
            (std::vector<std::u16string>{u"a.dll", u"b.dll", u"", u"c d.dll"}));
  // An empty list gives one empty name, not an empty vector.
  EXPECT_EQ(SplitLibraryList(u""), (std::vector<std::u16string>{u""}));
  EXPECT_EQ(SplitLibraryList(u"\ta.dll"), (std::vector<std::u16string>{u"\ta.dll"}));  // only spaces count
}
