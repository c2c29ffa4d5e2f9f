/*
 * These tests check how the entries of a customisation file become default options, enforced
 * options and display states of a description's features, and how these are written out as
 * description text. CPreConfigInfo reads one section, translates setting names and value words,
 * answers lookups from the result, and WriteTempDxd puts it into a temporary file that a
 * description tree can merge after the model's own file. Most tests write the file with Cfg and
 * pass its path with no printer. The driver tests at the end pass a printer and no path, so the
 * driver's own ".cfg" file and section are used.
 */
#include <map>
#include <string>
#include <vector>

#include "DxdTree.h"
#include "KzFile.h"
#include "PreConfigInfo.h"
#include "driver_test_util.h"
#include "fresh_machine.h"
#include "qvplat/machine.h"

using namespace Kzpf;

namespace {

class PreConfigTest : public qvtest::FreshMachine {
 protected:
  // Writes a customisation file into the temporary folder.
  std::u16string WriteFile(const std::u16string& name, const std::string& text) {
    std::u16string path = qvplat::TempDir() + u"\\" + name;
    CKzFile file;
    EXPECT_TRUE(file.Open(path.c_str(), CKzFile::kWrite));
    EXPECT_EQ(file.Write(text.data(), static_cast<DWORD>(text.size())), text.size());
    return path;
  }
  // The entries follow an unrelated section, so the reader has to find DEFAULT by its name and not
  // by its position.
  std::u16string Cfg(const std::string& defaultSection) {
    return WriteFile(u"model.cfg", "[Log]\r\nLog=0\r\n[DEFAULT]\r\n" + defaultSection);
  }

  // The temporary folder's file names.
  std::vector<std::u16string> TempFiles() {
    std::vector<std::u16string> names;
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((qvplat::TempDir() + u"\\*").c_str(), &data);
    // A failed search gives INVALID_HANDLE_VALUE, which is not null and must not be passed to the
    // calls below.
    if (find == INVALID_HANDLE_VALUE) return names;
    do {
      std::u16string name = data.cFileName;
      // Every folder lists itself and its parent; leaving them out makes the count one of real
      // entries.
      if (name != u"." && name != u"..") names.push_back(name);
    } while (FindNextFileW(find, &data));
    FindClose(find);
    return names;
  }

  static std::string ReadAll(const std::u16string& path) {
    CKzFile file;
    EXPECT_TRUE(file.Open(path.c_str(), CKzFile::kRead));
    std::string text(file.GetSize(), '\0');
    EXPECT_EQ(file.Read(text.data(), static_cast<DWORD>(text.size())), text.size());
    return text;
  }
};

struct MapEntry {
  const char* map;  // "default", "enforced" or "display"
  const char* feature;
  const char* value;
};

std::string Lookup(CPreConfigInfo& info, const std::string& map, const char* feature) {
  std::string out = "<none>";
  if (map == "default") info.GetDefaultValue(feature, &out);
  if (map == "enforced") info.GetEnforcedValue(feature, &out);
  return out;
}

}  // namespace

TEST_F(PreConfigTest, EntriesMapSettingNamesAndValueWordsToFeaturesAndOptions) {
  struct Case {
    const char* line;
    MapEntry expected;
  };
  // Setting names, kinds and value words are matched without regard to case, and the result has
  // the description's own spelling: "duplex.DEFAULT=duplex_short" gives Duplex the option
  // DuplexShortEdge. An option can also be given by number, so FinisherA and 10 both lead to
  // AFinisher.
  const Case cases[] = {
      {"ColorMode.default=GRAY", {"default", "OutputColor", "Gray"}},
      {"Option_MemorySelect.default=512", {"default", "InstalledMemory", "512MB"}},
      {"duplex.DEFAULT=duplex_short", {"default", "Duplex", "DuplexShortEdge"}},
      {"Option_Finisher.enforced=FinisherA", {"enforced", "Finisher", "AFinisher"}},
      {"Option_Finisher.enforced=10", {"enforced", "Finisher", "AFinisher"}},
      {"Option_Intray.default=tray4hc", {"default", "TrayComposition", "4TrayHC"}},
      {"JobType.enforced=secure_print", {"enforced", "JobType", "SecurePrint"}},
      {"Banner.default=start_page", {"default", "CoverType", "PrintedCovers"}},
  };
  for (const Case& c : cases) {
    CPreConfigInfo info(nullptr, Cfg(std::string(c.line) + "\r\n").c_str());
    EXPECT_EQ(Lookup(info, c.expected.map, c.expected.feature), c.expected.value) << c.line;
  }
}

TEST_F(PreConfigTest, MalformedUnknownAndUnmappedEntriesAreDropped) {
  const char* const lines[] = {
      "Duplex.default",      // no "="
      "Duplex=1",            // no "."
      "Duplex=x.default",    // the "." after the "="
      "Unknown.default=1",   // no such setting
      "Duplex.preset=1",     // no such kind
      "Duplex.default=7",    // no option of that number
      "Duplex.default=01",   // numbers are matched as written
      "Duplex.display=5",    // no such display state
      "Duplex.default=",     // no value
  };
  for (const char* line : lines) {
    CPreConfigInfo info(nullptr, Cfg(std::string(line) + "\r\n").c_str());
    // The outputs start with known text, because a lookup that finds nothing must leave them as
    // they were.
    std::string out = "kept";
    EXPECT_FALSE(info.GetDefaultValue("Duplex", &out)) << line;
    EXPECT_FALSE(info.IsDisplayed("Duplex")) << line;
    EXPECT_EQ(out, "kept") << line;
    std::u16string path = u"none";
    // A dropped entry leaves nothing to write, so no file is made and the path is not set.
    EXPECT_FALSE(info.WriteTempDxd(&path)) << line;
    EXPECT_EQ(path, u"none");
  }
}

TEST_F(PreConfigTest, SwitchedOnGroupsComeFirstAndTheFirstValueOfAFeatureStays) {
  // Switches such as DUPLEX_PRINT_LONG stand for a group of entries, and these are taken before
  // the file's single entries wherever the switch stands. The group's long edge therefore beats
  // the duplex_short of the first line. Among the single entries the earlier one stays, so "color"
  // beats "gray".
  CPreConfigInfo info(nullptr, Cfg("Duplex.enforced=duplex_short\r\n"
                                   "ColorMode.default=color\r\n"
                                   "DUPLEX_PRINT_LONG=on\r\n"
                                   "ColorMode.default=gray\r\n"
                                   "Duplex.display=show\r\n"
                                   "MONOCOLOR_PRINT=OFF\r\n"
                                   "banner_print=1\r\n")
                                   .c_str());
  std::string out;
  ASSERT_TRUE(info.GetEnforcedValue("Duplex", &out));
  EXPECT_EQ(out, "DuplexLongEdge");
  ASSERT_TRUE(info.GetEnforcedValue("DuplexOption", &out));
  EXPECT_EQ(out, "True");
  // The value 1 turns a switch on just as "on" does, and the switch's name may be in lower case.
  ASSERT_TRUE(info.GetEnforcedValue("BannerSheet", &out));
  EXPECT_EQ(out, "StartPage");
  EXPECT_FALSE(info.GetEnforcedValue("OutputColor", &out));  // its switch is off
  ASSERT_TRUE(info.GetDefaultValue("OutputColor", &out));
  EXPECT_EQ(out, "Color");
  // The group's "dimout" wins over the file's own "show".
  EXPECT_FALSE(info.IsDisplayed("Duplex"));
  EXPECT_FALSE(info.IsDisplayed("JobType"));  // never mentioned
}

TEST_F(PreConfigTest, IsDisplayedOnlyForShow) {
  CPreConfigInfo info(nullptr, Cfg("JobType.display=show\r\nDuplex.display=dimout\r\nColorMode.display=0\r\n").c_str());
  EXPECT_TRUE(info.IsDisplayed("JobType"));
  EXPECT_FALSE(info.IsDisplayed("Duplex"));
  EXPECT_FALSE(info.IsDisplayed("OutputColor"));
  EXPECT_FALSE(info.IsDisplayed(nullptr));
}

// A data manager's current options, for the questions that compare with them.
struct CurrentOptions {
  std::map<std::string, std::string> values;
  // A feature that is not in the map fails, which lets a test act out an option that cannot be
  // read.
  HRESULT GetValue(const std::string& feature, std::string& value) {
    auto it = values.find(feature);
    if (it == values.end()) return E_FAIL;
    value = it->second;
    return S_OK;
  }
};

TEST_F(PreConfigTest, EnforcedAndDefaultOptionsAreAskedAgainstTheCurrentOnes) {
  CPreConfigInfo info(nullptr, Cfg("Duplex.enforced=duplex_long\r\nColorMode.default=gray\r\n").c_str());
  CurrentOptions data{{{"Duplex", "DuplexLongEdge"}, {"OutputColor", "Color"}}};
  // The answer is true only if the option is the enforced one and also the current one.
  EXPECT_TRUE(info.IsEnforced("Duplex", "DuplexLongEdge", &data));
  EXPECT_FALSE(info.IsEnforced("Duplex", "None", &data));
  EXPECT_FALSE(info.IsDefaultCurrent("Duplex", "DuplexLongEdge", &data)) << "enforced, not a default";
  EXPECT_FALSE(IsPreConfigDefaultCurrent(info, "OutputColor", "Gray", &data)) << "not the current option";
  // Only the current option changes here, so it alone turns the answer from false to true.
  data.values["OutputColor"] = "Gray";
  EXPECT_TRUE(IsPreConfigDefaultCurrent(info, "OutputColor", "Gray", &data));
  data.values.erase("Duplex");
  EXPECT_FALSE(info.IsEnforced("Duplex", "DuplexLongEdge", &data)) << "the current option cannot be read";
  // The cast gives the null pointer a type. Without current options to compare with, the answer is
  // false.
  EXPECT_FALSE(info.IsEnforced("Duplex", "DuplexLongEdge", static_cast<CurrentOptions*>(nullptr)));
}

TEST_F(PreConfigTest, MissingOrEmptyFileOrSectionLeavesNothing) {
  // The last file holds a good entry, but in a section that is neither DEFAULT nor the driver's,
  // so it must not be read.
  const std::u16string files[] = {
      qvplat::TempDir() + u"\\missing.cfg",
      WriteFile(u"empty.cfg", ""),
      WriteFile(u"other.cfg", "[Log]\r\nLog=1\r\n[Elsewhere]\r\nDuplex.default=1\r\n"),
  };
  for (const std::u16string& file : files) {
    CPreConfigInfo info(nullptr, file.c_str());
    std::u16string path;
    EXPECT_FALSE(info.WriteTempDxd(&path));
    EXPECT_TRUE(info.MakeDescriptionText().empty());
  }
  CPreConfigInfo none(nullptr, nullptr);  // no printer, so no ".cfg" dependent file
  EXPECT_TRUE(none.MakeDescriptionText().empty());
}

TEST_F(PreConfigTest, WrittenTextHasDisplayThenDefaultThenEnforcedBlocks) {
  CPreConfigInfo info(nullptr,
                      Cfg("Duplex.enforced=1\r\nJobType.display=hide\r\nColorMode.default=gray\r\n").c_str());
  // The blocks are ordered by kind and not by their place in the file, where the enforced entry
  // comes first. A display entry gives one forced constraint and a default gives a feature block.
  // An enforced entry gives three blocks: the default, the constraints that force the option, and
  // an array that dims the other options.
  const std::string expected =
      "*ForcedConstraintsArray: PreConfig_JobType_display_HIDE\n"
      "{\n"
      "*Constraint: LIST(JobType, HIDE, NONE)\n"
      "}\n"
      "*Feature: OutputColor\n"
      "{\n"
      "*DefaultOption: Gray\n"
      "}\n"
      "*Feature: Duplex\n"
      "{\n"
      "*DefaultOption: DuplexLongEdge\n"
      "}\n"
      "*ForcedConstraintsArray: PreConfig_Duplex_enforced_DuplexLongEdge\n"
      "{\n"
      "*Constraint: LIST(Duplex.!DuplexLongEdge, SILENTCHANGE, Duplex.DuplexLongEdge)\n"
      "*Constraint: LIST(AllProp:OPEN, SILENTCHANGE, Duplex.DuplexLongEdge)\n"
      "*Constraint: LIST(Printing:START, SILENTCHANGE, Duplex.DuplexLongEdge)\n"
      "}\n"
      "*ConstraintsArray: PreConfig_Duplex_dimout_DuplexLongEdge\n"
      "{\n"
      "*Constraint: LIST(Duplex.!DuplexLongEdge, DIMOUT, NONE)\n"
      "}\n";
  // Taken after Cfg has written model.cfg, so the count below rises by the description file alone.
  const std::vector<std::u16string> before = TempFiles();
  std::u16string path;
  ASSERT_TRUE(info.WriteTempDxd(&path));
  EXPECT_EQ(ReadAll(path), expected);
  EXPECT_EQ(TempFiles().size(), before.size() + 1);
  const std::u16string folder = qvplat::TempDir() + u"\\";
  // The search is limited to position 0, so it gives 0 only if the path begins with the folder.
  ASSERT_EQ(path.rfind(folder, 0), 0u);
  // The loader's tests find leftover files by this same prefix.
  EXPECT_EQ(path.substr(folder.size(), 3), u"DXD");

  // The text is description data: it merges into the model's own.
  std::u16string modelPath = WriteFile(u"model.dxd", "*Feature: Duplex\n{\n*DefaultOption: None\n*Option: None\n}\n");
  CDxdTree tree(modelPath);
  // The written file is loaded after the model, so that its DuplexLongEdge counts over the model's
  // None.
  tree.LoadFile(path);
  CParseNode* root = nullptr;
  tree.GetRoot(&root);
  std::map<std::string, std::string> defaults;
  int arrays = 0;
  for (CParseNode* node = root; node != nullptr; node = node->GetNext()) {
    if (node->GetKey() == "*ForcedConstraintsArray:" || node->GetKey() == "*ConstraintsArray:") ++arrays;
    if (node->GetKey() != "*Feature:") continue;
    for (CParseNode* child = node->GetFirstChild(); child != nullptr; child = child->GetNext()) {
      if (child->GetKey() == "*DefaultOption:") defaults[node->GetValue()] = child->GetValue();
    }
  }
  EXPECT_EQ(defaults["Duplex"], "DuplexLongEdge");
  EXPECT_EQ(defaults["OutputColor"], "Gray");
  // Two forced arrays, for the display entry and the enforced one, and one plain array for the
  // dimming.
  EXPECT_EQ(arrays, 3);
}

TEST_F(PreConfigTest, NoFileIsLeftWhenTheTemporaryFolderIsUnusable) {
  CPreConfigInfo info(nullptr, Cfg("Duplex.default=1\r\n").c_str());
  // Without its temporary folder the system can make no temporary file.
  const std::u16string temp = qvplat::TempDir();
  // Only an empty folder can be removed. This also deletes the model.cfg, which is why the object
  // is made first.
  for (const std::u16string& name : TempFiles()) DeleteFileW((temp + u"\\" + name).c_str());
  ASSERT_TRUE(RemoveDirectoryW(temp.c_str()));
  std::u16string path = u"none";
  EXPECT_FALSE(info.WriteTempDxd(&path));
  EXPECT_EQ(path, u"none");
  EXPECT_FALSE(info.WriteTempDxd(nullptr));
}

namespace {

// A test suite can have only one fixture class, so the tests that need installed drivers get a
// suite of their own.
class PreConfigDriverTest : public desctest::DriverTest {};

}  // namespace

TEST_F(PreConfigDriverTest, TheDriversOwnSectionComesBeforeDefault) {
  // The section's name is the driver's name with "_" for the spaces, the "/" and the "-". Option 1
  // in that section and option 2 in DEFAULT tell which of the two was read.
  const std::string cfg =
      "[Laser_Printer_A_4_x]\r\nDuplex.default=1\r\n"
      "[DEFAULT]\r\nDuplex.default=2\r\nColorMode.default=gray\r\n";
  HANDLE own = Install(u"Laser Printer A/4-x", {{u"model.dxd", "*M: 1\n"}, {u"model.cfg", cfg}});
  CPreConfigInfo info(own, nullptr);  // the driver's ".cfg" file
  std::string out;
  ASSERT_TRUE(info.GetDefaultValue("Duplex", &out));
  EXPECT_EQ(out, "DuplexLongEdge");
  EXPECT_FALSE(info.GetDefaultValue("OutputColor", &out));  // DEFAULT is not read as well

  // The text is the same, but no section fits this driver's name, so DEFAULT is read: option 2 is
  // DuplexShortEdge.
  HANDLE other = Install(u"Laser Printer B", {{u"other.dxd", "*M: 1\n"}, {u"other.cfg", cfg}});
  CPreConfigInfo fallback(other, nullptr);
  ASSERT_TRUE(fallback.GetDefaultValue("Duplex", &out));
  EXPECT_EQ(out, "DuplexShortEdge");
  ASSERT_TRUE(fallback.GetDefaultValue("OutputColor", &out));
  EXPECT_EQ(out, "Gray");

  // An empty section of the driver's name counts as missing.
  HANDLE empty = Install(u"Empty Section", {{u"e.dxd", "*M: 1\n"}, {u"e.cfg", "[Empty_Section]\r\n" + cfg}});
  CPreConfigInfo emptyInfo(empty, nullptr);
  ASSERT_TRUE(emptyInfo.GetDefaultValue("Duplex", &out));
  EXPECT_EQ(out, "DuplexShortEdge");
}
