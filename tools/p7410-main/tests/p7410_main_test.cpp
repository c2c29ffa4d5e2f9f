// Tests of the shipped P7410 description data and of the p7410-main program:
// the data parses and compiles with every file included, its references,
// stores, rules and layout name things that exist, the compiled image reads
// back to the same lookups, and the program lists it (and fails clearly).

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

#include <windows.h>

#include "run_program.h"
#include "DescriptionFiles.h"
#include "DescriptionListing.h"
#include "DeviceDescription.h"
#include "DxdImage.h"
#include "DxdSingleton.h"
#include "KzText.h"
#include "PreservationStorages.h"
#include "SettingsListing.h"
#include "fresh_machine.h"
#include "qvcoredrv/CoreDriver.h"
#include "qvplat/machine.h"
#include "qvplat/text.h"
#include "win/winspool.h"

namespace fs = std::filesystem;
using Kzpf::CDeviceDescription_PlugIn_bin;
using Kzpf::DxdBinaryImage;
using Kzpf::DxdNodeKey;

namespace {

// The source tree's data folder: from the test environment, else seen from
// the test program (<build>/tests/../../data).
fs::path ShippedFolder() {
  if (const char* dataDir = std::getenv("QV_DATA_DIR"); dataDir && *dataDir) return fs::path(dataDir) / "P7410";
  if (const char* source = std::getenv("QV_SOURCE_DIR"); source && *source)
    return fs::path(source) / "data" / "P7410";
  return (p7410main::ProgramDir() / ".." / ".." / "data" / "P7410").lexically_normal();
}

// The built program: in the module folder of the test environment, else in
// <build>/bin beside the test programs' folder.
fs::path ProgramPath() {
  if (const char* bin = std::getenv("QV_MODULE_PATH"); bin && *bin) return fs::path(bin) / "p7410-main";
  return (p7410main::ProgramDir() / ".." / "bin" / "p7410-main").lexically_normal();
}

std::string ReadHostFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The entries of one list of an image, as (entry index) in list order.
std::vector<DWORD> ListOf(const DxdBinaryImage& image, DWORD start) {
  std::vector<DWORD> entries;
  if (start == 0) return entries;
  for (DWORD e = start; !image.IsTerminator(e); ++e) entries.push_back(e);
  return entries;
}
std::vector<DWORD> TopLevel(const DxdBinaryImage& image) { return ListOf(image, 1); }
std::vector<DWORD> Children(const DxdBinaryImage& image, DWORD entry) {
  return ListOf(image, image.FirstChild(entry));
}
std::string Key(const DxdBinaryImage& image, DWORD e) { return image.KeyText(e); }
std::string Value(const DxdBinaryImage& image, DWORD e) { return image.ValueText(e); }

// The first child of `entry` with `key`, or 0.
DWORD ChildWithKey(const DxdBinaryImage& image, DWORD entry, const std::string& key) {
  for (DWORD c : Children(image, entry))
    if (Key(image, c) == key) return c;
  return 0;
}

// Splits at commas outside parentheses.
std::vector<std::string> SplitTopLevel(const std::string& text) {
  std::vector<std::string> parts(1);
  int depth = 0;
  for (char c : text) {
    if (c == '(') ++depth;
    if (c == ')') --depth;
    if (c == ',' && depth == 0) {
      parts.emplace_back();
    } else {
      parts.back() += c;
    }
  }
  return parts;
}

// "LIST(a,b)" gives a and b; any other text is one item.
std::vector<std::string> ListItems(const std::string& text) {
  if (text.rfind("LIST(", 0) != 0 || text.back() != ')') return {text};
  return SplitTopLevel(text.substr(5, text.size() - 6));
}

class ShippedDescription : public qvtest::FreshMachine {
 protected:
  void SetUp() override {
    qvtest::FreshMachine::SetUp();
    mainFile_ = p7410main::MountDescriptionFolder(ShippedFolder() / p7410main::kMainDescriptionName);
    folder_ = mainFile_.substr(0, mainFile_.rfind(u'\\') + 1);
    auto image = Kzpf::CompileDescriptionFiles({mainFile_});
    ASSERT_NE(image, nullptr);
    bytes_ = image->ToBytes();
    description_ = std::make_unique<CDeviceDescription_PlugIn_bin>(std::move(image));
    info_ = p7410main::ReadDescription(*description_);
  }

  const DxdBinaryImage& image() const { return description_->Image(); }

  std::set<std::string> OptionsOf(const std::string& feature) const {
    std::set<std::string> options;
    if (const auto* f = info_.FindFeature(feature))
      for (const auto& o : f->options) options.insert(o.keyword);
    return options;
  }

  std::u16string mainFile_;
  std::u16string folder_;
  std::vector<uint8_t> bytes_;
  std::unique_ptr<CDeviceDescription_PlugIn_bin> description_;
  p7410main::DescriptionInfo info_;
};

TEST_F(ShippedDescription, EveryFileOfTheFolderIsIncludedAndKeepsItsEntries) {
  // The include directives of the main file, in order.
  std::vector<std::string> included;
  std::istringstream lines(ReadHostFile(ShippedFolder() / p7410main::kMainDescriptionName));
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("*INCLUDE:", 0) != 0) continue;
    std::istringstream words(line.substr(9));
    std::string name;
    words >> name;
    included.push_back(name);
  }
  std::set<std::string> onDisk;
  for (const auto& entry : fs::directory_iterator(ShippedFolder()))
    if (entry.path().extension() == ".dxi") onDisk.insert(entry.path().filename().string());
  EXPECT_EQ(std::set<std::string>(included.begin(), included.end()), onDisk) << "an include file is not included";

  for (const auto& name : included) {
    SCOPED_TRACE(name);
    // Compiled alone, the file shows what it defines; the whole description
    // must hold every top-level entry of it, and its features with the same
    // options (no later file merges into or replaces them by accident).
    auto alone = Kzpf::CompileDescriptionFiles({folder_ + qvplat::FromUtf8(name)});
    ASSERT_FALSE(TopLevel(*alone).empty()) << "the file defines nothing";
    CDeviceDescription_PlugIn_bin part(std::move(alone));
    const auto partInfo = p7410main::ReadDescription(part);
    for (DWORD e : TopLevel(part.Image())) {
      DxdNodeKey found;
      EXPECT_EQ(description_->FindEntry(nullptr, &found, Key(part.Image(), e).c_str(), Value(part.Image(), e).c_str()),
                S_OK)
          << Key(part.Image(), e) << " " << Value(part.Image(), e);
    }
    for (const auto& feature : partInfo.features) {
      std::set<std::string> options;
      for (const auto& o : feature.options) options.insert(o.keyword);
      EXPECT_EQ(OptionsOf(feature.keyword), options) << feature.keyword;
    }
  }
}

TEST_F(ShippedDescription, DescribesTheModel) {
  std::map<std::string, std::string> globals(info_.globals.begin(), info_.globals.end());
  EXPECT_EQ(globals["*RegSubKey:"], "Quorvel\\Quorvel Print Driver Data");
  EXPECT_EQ(globals["*DefaultStringDLL:"], "StringRes");  // the short name expanded
  EXPECT_EQ(globals["*DefaultLayoutDLL:"], "LayoutRes");
  EXPECT_EQ(globals["*MasterUnits:"], "(1200,1200)");
  EXPECT_EQ(globals["*ColorDevice:"], "False");

  const std::map<std::string, std::set<std::string>> expected = {
      {"PaperSize", {"A4", "Letter", "Legal", "Executive", "Folio", "Statement", "A5", "A6", "B5", "Env10", "EnvDL",
                     "EnvC5", "EnvMonarch", "SpecifySize"}},
      {"InputBin", {"Auto", "Tray1", "Tray2", "Tray3", "Bypass"}},
      {"Duplex", {"None", "DuplexLongEdge", "DuplexShortEdge"}},
      {"Resolution", {"600dpi", "1200dpi"}},
      {"TonerSave", {"Off", "On"}},
      {"OutputColor", {"Gray"}},
      {"MultipleUp", {"None", "2Up", "4Up", "8Up", "9Up", "16Up"}},
      {"OutputBin", {"TopTray", "RearTray"}},
      {"JobType", {"NormalPrint", "SecurePrint", "SamplePrint"}},
      {"TrayComposition", {"2Tray", "3Tray"}},
      {"PosterMode", {"2x2", "3x3", "4x4", "1x2", "1x3", "1x4"}},
      {"WaterMarkDefaultList", {"Confidential", "Draft", "Copy", "TimeStamp"}},
      {"RESDLL", {"StringRes", "LayoutRes", "BitmapRes", "JobDlgRes", "FavRes", "SPDlgRes", "TreeTabRes"}},
  };
  for (const auto& [feature, options] : expected) EXPECT_EQ(OptionsOf(feature), options) << feature;

  const auto* paper = info_.FindFeature("PaperSize");
  ASSERT_NE(paper, nullptr);
  EXPECT_EQ(paper->nameResource, "kzp7410s.dll 41000");
  EXPECT_EQ(paper->coreKeyword, "PaperSize");
  EXPECT_EQ(paper->options.front().nameResource, "kzp7410s.dll 41001");
  EXPECT_EQ(info_.FindFeature("SecurePrintPasscode")->store, "OEMDM_MUST");

  EXPECT_EQ(info_.sheets, 2u);
  EXPECT_GT(info_.constraintArrays, 0u);
  EXPECT_GT(info_.forcedConstraintArrays, 0u);
}

// A user's own margins start where the printer's printable area does
// (4.2 mm on every edge), for every paper entry and for all other sizes.
TEST_F(ShippedDescription, TheUsersMarginsStartAtThePrintersEdge) {
  size_t margins = 0;
  for (DWORD f : TopLevel(image())) {
    if (Key(image(), f) != "*Feature:") continue;
    const std::string name = Value(image(), f);
    if (name.rfind("Margins", 0) != 0) continue;
    const size_t edge = name.rfind('_');
    const std::string side = edge == std::string::npos ? "" : name.substr(edge + 1);
    if (side != "Left" && side != "Right" && side != "Top" && side != "Bottom") continue;
    ++margins;
    const DWORD value = ChildWithKey(image(), f, "*DefaultOption:");
    ASSERT_NE(value, 0u) << name;
    EXPECT_EQ(Value(image(), value), "42") << name;
  }
  EXPECT_EQ(margins, 4u * 4u) << "three paper entries and the other sizes";
}

TEST_F(ShippedDescription, ResourceReferencesNameDeclaredLibraries) {
  size_t references = 0;
  for (DWORD e = 1; e < image().EntryCount(); ++e) {
    if (image().IsTerminator(e)) continue;
    const std::string value = Value(image(), e);
    if (value.find("RESDLL.") == std::string::npos) continue;
    ++references;
    EXPECT_NE(p7410main::ResolveResource(*description_, value), "") << Key(image(), e) << " " << value;
  }
  EXPECT_GT(references, 100u);
}

// The special pages' papers reach the job's ticket: the ticket names a page's
// paper type and sides by the options' ticket keywords, so an option a
// special page can pick without one leaves the page's media empty.
TEST_F(ShippedDescription, TheSpecialPagesPapersCarryTheirTicketKeywords) {
  const std::map<std::string, std::map<std::string, std::string>> expected = {
      {"PaperType",
       {{"Plain", "stationery"}, {"Thin", "stationery-lightweight"}, {"Thick1", "stationery-heavyweight"},
        {"Thick2", "cardstock"}, {"Label", "labels"}, {"Envelope", "envelope"}, {"OHP", "transparency"}}},
      {"Duplex",
       {{"None", "one-sided"}, {"DuplexLongEdge", "two-sided-long-edge"}, {"DuplexShortEdge", "two-sided-short-edge"}}},
  };
  for (DWORD f : TopLevel(image())) {
    if (Key(image(), f) != "*Feature:" || !expected.count(Value(image(), f))) continue;
    std::map<std::string, std::string> keywords;
    for (DWORD o : Children(image(), f)) {
      if (Key(image(), o) != "*Option:") continue;
      DWORD value = ChildWithKey(image(), o, "*KTIFValue:");
      DWORD syntax = ChildWithKey(image(), o, "*KTIFSyntax:");
      if (value != 0 && syntax != 0 && Value(image(), syntax) == "keyword")
        keywords[Value(image(), o)] = Value(image(), value);
    }
    EXPECT_EQ(keywords, expected.at(Value(image(), f))) << Value(image(), f);
  }
}

TEST_F(ShippedDescription, StoredFeaturesHaveAUsableLayout) {
  static const std::set<std::string> kTypes = {"CHAR", "SHORT", "LONG", "FLOAT", "DOUBLE", "BOOL",
                                               "BYTE", "WORD", "DWORD", "STR"};
  static const std::set<std::string> kStores = {"OEMDM_MUST", "PRINTERDATA", "EXTERNAL", "OEMDM",
                                                "TEMPORARY", "EXTERNAL_PRINTERDATA", "PUBDM"};
  std::map<std::string, std::string> dmOrders;  // text -> feature
  for (DWORD f : TopLevel(image())) {
    if (Key(image(), f) != "*Feature:") continue;
    const std::string feature = Value(image(), f);
    SCOPED_TRACE(feature);
    const auto* info = info_.FindFeature(feature);
    ASSERT_NE(info, nullptr);

    if (info->inputType == "PickOne") {
      const auto options = OptionsOf(feature);
      EXPECT_FALSE(options.empty());
      if (!info->defaultOption.empty()) {
        EXPECT_TRUE(options.count(info->defaultOption)) << info->defaultOption;
      }
    }
    if (info->store.empty()) continue;
    EXPECT_TRUE(kStores.count(info->store)) << info->store;
    EXPECT_TRUE(info->coreKeyword.empty()) << "a value kept by the core driver has no store of its own";
    if (info->store == "PUBDM") continue;

    // A stored value needs a known type, a default and, for pick-one
    // features, distinct stored numbers.
    if (DWORD type = ChildWithKey(image(), f, "*DataType:")) {
      const std::string text = Value(image(), type);
      EXPECT_TRUE(kTypes.count(text.substr(0, text.find('(')))) << text;
    }
    EXPECT_TRUE(ChildWithKey(image(), f, "*DefaultOption:") || ChildWithKey(image(), f, "*Option:"));
    if (info->inputType == "PickOne") {
      std::set<std::string> numbers;
      for (DWORD o : Children(image(), f)) {
        if (Key(image(), o) != "*Option:") continue;
        DWORD number = ChildWithKey(image(), o, "*Value:");
        ASSERT_NE(number, 0u) << Value(image(), o) << " has no stored number";
        EXPECT_TRUE(numbers.insert(Value(image(), number)).second) << Value(image(), o);
      }
    }
    // The devmode block is laid out by the *DMOrder: texts; one at the head of
    // the block counts as none.
    if (info->store == "OEMDM_MUST") {
      DWORD order = ChildWithKey(image(), f, "*DMOrder:");
      ASSERT_NE(order, 0u) << "no *DMOrder:";
      EXPECT_NE(order, image().FirstChild(f)) << "*DMOrder: is the first entry of the feature";
      auto [it, fresh] = dmOrders.emplace(Value(image(), order), feature);
      EXPECT_TRUE(fresh) << "same *DMOrder: as " << it->second;
    }
  }
  EXPECT_FALSE(dmOrders.empty());
}

TEST_F(ShippedDescription, RulesAndLayoutNameExistingFeaturesAndOptions) {
  static const std::set<std::string> kActions = {"NORMAL", "SILENTCHANGE", "CHANGE", "SELECTIONCHANGE",
                                                 "SELECTION", "MARKED", "NOTALLOW", "SHOW", "CHECKED",
                                                 "DIMOUT", "HIDE", "DIMOUTNOTALLOW"};
  static const std::set<std::string> kEvents = {"AllProp", "DocProp", "Printing"};
  auto expectOption = [this](const std::string& feature, const std::string& option, const std::string& where) {
    auto options = OptionsOf(feature);
    // The output size lists no options of its own: they are the paper
    // sizes, and the document's own.
    if (feature == "OutputPaperSize" && options.empty()) {
      options = OptionsOf("PaperSize");
      options.insert("SameAsPaperSize");
    }
    EXPECT_FALSE(options.empty()) << where << ": no feature " << feature;
    EXPECT_TRUE(options.count(option)) << where << ": no option " << feature << "." << option;
  };

  std::set<std::string> items;  // top-level tabs, dialogs and menus
  for (DWORD e : TopLevel(image()))
    if (Key(image(), e) == "*Tab:" || Key(image(), e) == "*Dialog:" || Key(image(), e) == "*Menu:")
      items.insert(Value(image(), e));
  // The core driver's own features, which a whole-feature rule may hide too.
  std::set<std::string> coreFeatures;
  {
    std::istringstream gpd(ReadHostFile(ShippedFolder() / "P7410.gpd"));
    for (std::string line; std::getline(gpd, line);)
      if (line.rfind("*Feature:", 0) == 0) {
        std::string name = line.substr(9);
        name.erase(0, name.find_first_not_of(" \t"));
        name.erase(name.find_last_not_of(" \t\r") + 1);
        coreFeatures.insert(name);
      }
    ASSERT_TRUE(coreFeatures.count("MediaType"));
  }

  size_t rules = 0, bindings = 0;
  for (DWORD e : TopLevel(image())) {
    const std::string key = Key(image(), e);
    if (key == "*ConstraintsArray:" || key == "*ForcedConstraintsArray:") {
      for (DWORD c : Children(image(), e)) {
        const std::string rule = Value(image(), c);
        SCOPED_TRACE(rule);
        ASSERT_EQ(Key(image(), c), "*Constraint:");
        ASSERT_EQ(rule.rfind("LIST(", 0), 0u);
        const auto fields = SplitTopLevel(rule.substr(5, rule.size() - 6));
        ASSERT_GE(fields.size(), 3u);
        const std::string target = fields[0];
        const size_t marker = target.find_first_of(".#^$:&");
        if (marker == std::string::npos) {
          // A whole-feature rule (a level for the feature's controls).
          EXPECT_TRUE(info_.FindFeature(target) != nullptr || coreFeatures.count(target)) << "no feature " << target;
          ++rules;
          continue;
        }
        const std::string feature = target.substr(0, marker);
        if (target[marker] == ':') {
          EXPECT_TRUE(kEvents.count(feature)) << feature;
        } else {
          for (const auto& option : ListItems(target.substr(marker + 1))) expectOption(feature, option, rule);
        }
        EXPECT_TRUE(kActions.count(fields[1])) << fields[1];
        if (fields[2] != "NONE") {
          for (const auto& solution : ListItems(fields[2])) {
            const size_t dot = solution.find('.');
            ASSERT_NE(dot, std::string::npos) << solution;
            expectOption(solution.substr(0, dot), solution.substr(dot + 1), rule);
          }
        }
        ++rules;
      }
    } else if (key == "*Tab:" || key == "*Dialog:") {
      for (DWORD control : Children(image(), e)) {
        if (DWORD bound = ChildWithKey(image(), control, "*Feature:")) {
          EXPECT_NE(info_.FindFeature(Value(image(), bound)), nullptr) << Value(image(), control);
          ++bindings;
        }
      }
    } else if (key == "*LayoutHierarchy:") {
      std::vector<DWORD> pending = Children(image(), e);
      while (!pending.empty()) {
        DWORD item = pending.back();
        pending.pop_back();
        EXPECT_TRUE(items.count(Value(image(), item))) << "the sheet names no item " << Value(image(), item);
        for (DWORD child : Children(image(), item)) pending.push_back(child);
      }
    } else if (key == "*Feature:") {
      if (DWORD action = ChildWithKey(image(), e, "*Action:"); action != 0 && Value(image(), action) == "OpenDialog") {
        DWORD target = ChildWithKey(image(), action, "*Target:");
        ASSERT_NE(target, 0u) << Value(image(), e);
        EXPECT_TRUE(items.count(Value(image(), target))) << Value(image(), target);
      }
    }
  }
  EXPECT_GT(rules, 10u);
  EXPECT_GT(bindings, 10u);
}

TEST_F(ShippedDescription, CompiledImageReadsBackToTheSameLookups) {
  const std::u16string imagePath = qvplat::TempDir() + u"\\P7410.dxdc";
  fs::create_directories(qvplat::ToHostPath(qvplat::TempDir()));
  ASSERT_TRUE(Kzpf::WriteImageFile(image(), imagePath));

  auto readBack = DxdBinaryImage::ReadFromFile(imagePath.c_str());
  ASSERT_FALSE(readBack->IsEmpty());
  EXPECT_EQ(readBack->ToBytes(), bytes_);
  CDeviceDescription_PlugIn_bin fromFile(std::move(readBack));
  EXPECT_EQ(p7410main::ReadDescription(fromFile), info_);

  // A compiled file given as a description file replays into the same image.
  auto replayed = Kzpf::CompileDescriptionFiles({imagePath});
  EXPECT_EQ(replayed->ToBytes(), bytes_);
}

using CustomisationFile = qvtest::FreshMachine;

TEST_F(CustomisationFile, HoldsTheSectionsTheDriverReads) {
  const std::u16string path = qvplat::FromUtf8((ShippedFolder() / "P7410.cfg").string());
  std::vector<WCHAR> buffer(4096);
  DWORD n = GetPrivateProfileSectionNamesW(buffer.data(), static_cast<DWORD>(buffer.size()), path.c_str());
  std::set<std::u16string> sections;
  for (const WCHAR* p = buffer.data(); p < buffer.data() + n && *p; p += std::u16string(p).size() + 1)
    sections.insert(p);
  EXPECT_EQ(sections, (std::set<std::u16string>{u"Log", u"DME,1", u"DEFAULT"}));
  EXPECT_EQ(GetPrivateProfileIntW(u"Log", u"Log", -1, path.c_str()), 0u) << "logging is off as shipped";

  // Every line of the emulation section is item.word=number with a known item.
  static const std::set<std::u16string> kItems = {u"fields", u"collate", u"resolution", u"bin",
                                                  u"media",  u"color",   u"formdb"};
  n = GetPrivateProfileSectionW(u"DME,1", buffer.data(), static_cast<DWORD>(buffer.size()), path.c_str());
  size_t lines = 0;
  for (const WCHAR* p = buffer.data(); p < buffer.data() + n && *p; p += std::u16string(p).size() + 1, ++lines) {
    const std::u16string line = p;
    const size_t dot = line.find(u'.'), eq = line.find(u'=');
    ASSERT_TRUE(dot != std::u16string::npos && eq != std::u16string::npos && dot < eq) << qvplat::ToUtf8(line);
    EXPECT_TRUE(kItems.count(line.substr(0, dot))) << qvplat::ToUtf8(line);
    const std::u16string value = line.substr(eq + 1);
    EXPECT_TRUE(!value.empty() && value.find_first_not_of(u"0123456789") == std::u16string::npos)
        << qvplat::ToUtf8(line);
  }
  EXPECT_GT(lines, 0u);
  EXPECT_EQ(GetPrivateProfileSectionW(u"DEFAULT", buffer.data(), static_cast<DWORD>(buffer.size()), path.c_str()),
            0u)
      << "the shipped driver is not pre-configured";
}

// ---- The program ------------------------------------------------------------

using p7410test::Quoted;
using p7410test::RunResult;

class P7410MainProgram : public qvtest::FreshMachine {
 protected:
  RunResult Run(const std::string& arguments, const std::string& environment = "") {
    const fs::path program = ProgramPath();
    const fs::path errFile = root() / "stderr.txt";
    RunResult result = p7410test::RunShell(p7410test::WithoutExitLeakCheck(
        environment + " " + Quoted(program.string()) + " " + arguments + " 2>" + Quoted(errFile.string())));
    result.err = ReadHostFile(errFile);
    return result;
  }

  // The listing the program should print for the shipped data, from its
  // "Global values" heading on (the header names paths and sizes).
  std::string ExpectedListingBody() {
    const std::u16string main = p7410main::MountDescriptionFolder(ShippedFolder() / p7410main::kMainDescriptionName);
    CDeviceDescription_PlugIn_bin description(Kzpf::CompileDescriptionFiles({main}));
    std::ostringstream text;
    p7410main::PrintDescription(p7410main::ReadDescription(description), {}, text);
    return Body(text.str());
  }
  static std::string Body(const std::string& listing) {
    size_t at = listing.find("\nGlobal values");
    return at == std::string::npos ? std::string() : listing.substr(at);
  }

  fs::path WriteFile(const std::string& name, const std::string& text) {
    const fs::path path = root() / "files" / name;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
};

TEST_F(P7410MainProgram, ListsTheShippedDescription) {
  const std::string expected = ExpectedListingBody();
  ASSERT_FALSE(expected.empty());

  RunResult run = Run(Quoted((ShippedFolder() / p7410main::kMainDescriptionName).string()));
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(Body(run.out), expected);
  EXPECT_NE(run.out.find("  PaperSize  \"Paper Size\"  [kzp7410s.dll 41000]\n"), std::string::npos);
  EXPECT_NE(run.out.find("      - Env10  \"Envelope #10\"  [kzp7410s.dll 41010]\n"), std::string::npos);
  EXPECT_TRUE(run.err.empty()) << run.err;
  // A file named on the command line is parsed on its own, with no queue.
  EXPECT_EQ(run.out.find("  queue:"), std::string::npos);
}

TEST_F(P7410MainProgram, TheDefaultJobShowsTheInstalledQueuesSettingsAsTheDataManagerAnswersThem) {
  // --all: every feature, as the data manager answers it.
  RunResult run = Run("--all");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(run.err.empty()) << run.err;
  EXPECT_NE(run.out.find("  queue:       P7410\n  driver:      Quorvel Printer P7410 PCL6\n"), std::string::npos)
      << run.out;
  // The first run installs into the machine ($QV_MACHINE, the test's): the
  // install's printer event has the loader parse and leave its cache in the
  // driver's folder; the core driver reads the driver's data file.
  EXPECT_NE(run.out.find("  machine:     " + root().string() + " (driver and queue installed now)\n"), std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("  description: the driver's loader, from the cache file "
                         "C:\\Windows\\System32\\spool\\drivers\\x64\\3\\Quorvel Printer P7410 PCL6.dxdc\n"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("  core driver: Unidrv stand-in over C:\\Windows\\System32\\spool\\drivers\\x64\\3\\P7410.gpd, "
                         "a default DEVMODE (the queue has none saved)\n"),
            std::string::npos)
      << run.out;
  // Values from the three models: the description's own store, the core
  // driver (a mapped feature) and the public DEVMODE; lengths kept in tenths
  // of a millimetre are shown in millimetres too.
  for (const char* line : {"  TonerSave  \"Toner Save\"\n      = Off  \"Off\"  [option 1 of 2]\n",
                           "  Duplex  \"2-Sided Printing\"\n      = None  \"1-Sided\"  [option 1 of 3]\n",
                           "  Copies  \"Copies\"\n      = 1\n",
                           "  CustomPageWidth  \"Width\"\n      = 2100  (210.0 mm)\n",
                           "  Margins_Left  \"Left Margin\"\n      = 42  (4.2 mm)\n",
                           "  MarginsEntry1_Top  \"Top Margin\"\n      = 42  (4.2 mm)\n",
                           "  pfsst_FeatureSet  \"Feature Set\"\n",
                           "  InstalledMemory  \"Printer Memory\"\n      = 256MB  \"256 MB\"  [option 1 of 3]  (printer property)\n"}) {
    EXPECT_NE(run.out.find(line), std::string::npos) << line << "\n" << run.out;
  }

  // The default listing: what the dialogs show, where the layout places it.
  // The machine is kept, so this run reuses it and loads the cache.
  run = Run("");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("  machine:     " + root().string() + " (reused; driver updated)\n"), std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("  description: the driver's loader, from the cache file "), std::string::npos) << run.out;
  // A new default takes the paper of the user's region at its first use: the
  // machine's locale (en-US) prefers Letter.
  for (const char* part : {"\nPrinting Preferences\n  Basic\n    Favorites: \"Standard\" (none picked: the predefined default)\n", "\n    Paper Size: Letter\n",
                           "    2-Sided Printing: 1-Sided\n    Copies: 1\n",
                           "    [Settings...]\n    Secure Print (dialog)\n      User ID: \"\"\n",
                           "  Graphics\n    Resolution: 600 dpi\n",
                           // The custom paper size dialog as it opens: a new
                           // form of the paper's size, to be added to the
                           // list while the common forms have room (the
                           // listing once said Off, the feature's default).
                           "    Custom Paper Size (dialog)\n      Custom Forms: \"None\"\n      Form Name: \"New Form\"\n"
                           "      Width: 210.0 mm\n      Length: 297.0 mm\n",
                           "      Add to the list: On\n      Share with all users: On\n",
                           "\nPrinter Properties\n  Configuration\n    Paper Trays: Tray 1 and Tray 2\n"}) {
    EXPECT_NE(run.out.find(part), std::string::npos) << part << "\n" << run.out;
  }
  EXPECT_EQ(run.out.find("pfsst_"), std::string::npos) << "an internal entry in the dialogs' listing";
  // The Advanced Configuration tree's heading names the printer, its pattern filled, never shown raw.
  EXPECT_NE(run.out.find("    P7410 Advanced Configuration Settings\n"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("%s"), std::string::npos) << run.out;

  // Found beside the program as well, without the data folder's variable.
  EXPECT_EQ(Run("", "env -u QV_DATA_DIR").out.find("P7410 queue settings"), 0u);
}

// The queue's default settings changed through the data manager stay with
// the queue: a later run on the kept machine shows them, from the DEVMODE
// (toner save, two-sided printing), the printer's data (the memory) and the
// non-devmode store (the units).
TEST_F(P7410MainProgram, SetChangesTheQueuesDefaultsAndALaterRunShowsThem) {
  RunResult set = Run("--all --set TonerSave=On --set Duplex=DuplexLongEdge --set InstalledMemory=512MB"
                      " --set Units=Inches");
  ASSERT_EQ(set.exitCode, 0) << set.err;
  const char* changed[] = {"  TonerSave  \"Toner Save\"\n      = On ",
                           "  Duplex  \"2-Sided Printing\"\n      = DuplexLongEdge ",
                           "  InstalledMemory  \"Printer Memory\"\n      = 512MB ", "  Units  \"Units\"\n      = Inches "};
  for (const char* line : changed) EXPECT_NE(set.out.find(line), std::string::npos) << line << "\n" << set.out;
  RunResult later = Run("--all");
  ASSERT_EQ(later.exitCode, 0) << later.err;
  for (const char* line : changed) EXPECT_NE(later.out.find(line), std::string::npos) << line << "\n" << later.out;
  EXPECT_NE(later.out.find(", the queue's saved DEVMODE\n"), std::string::npos) << later.out;

  // An unknown feature or option is refused before anything is stored, even
  // when other changes of the same run are good.
  for (const char* bad : {"--set TonerSave=Off --set NoSuchFeature=1", "--set TonerSave=Off --set Units=Furlongs",
                          "--set TonerSave", "--set =On", "--set TonerSave=Off --set Copies=abc",
                          // The passcode takes 4 to 12 digits, as its box does.
                          "--set SecurePrintPasscode=12", "--set SecurePrintPasscode=1234567890123",
                          "--set SecurePrintPasscode=12ab",
                          // The selector and the watermark list take what
                          // they list: a favorite's or watermark's name, not
                          // the placeholder options of their features.
                          "--set SelectFavoriteName=F2", "--set Watermark=User2"}) {
    SCOPED_TRACE(bad);
    RunResult refused = Run(bad);
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_FALSE(refused.err.empty());
    // Nothing is said to have changed that was then refused.
    EXPECT_EQ(refused.out.find("Copies=abc: changed"), std::string::npos) << refused.out;
  }
  RunResult after = Run("--all");
  for (const char* line : changed) EXPECT_NE(after.out.find(line), std::string::npos) << line << "\n" << after.out;

  // A text setting is emptied with "FEATURE=", and a passcode of 4 to 12
  // digits is taken.
  ASSERT_EQ(Run("--set wmText=Draft").exitCode, 0);
  RunResult emptied = Run("--all --set wmText= --set SecurePrintPasscode=2468");
  ASSERT_EQ(emptied.exitCode, 0) << emptied.err;
  EXPECT_NE(emptied.out.find("    wmText: Draft -> \"\"\n"), std::string::npos) << emptied.out;
  EXPECT_NE(emptied.out.find("SecurePrintPasscode=********: changed"), std::string::npos) << emptied.out;

  // A list of bytes (the watermark's font, 92 bytes) is given as its
  // hexadecimal digits in either case; the bytes left out are zeros.
  RunResult font = Run("--all --set wmLogfont=3C000000000000000000000000000000BC02");
  ASSERT_EQ(font.exitCode, 0) << font.err;
  EXPECT_NE(font.out.find("wmLogfont=3C000000000000000000000000000000BC02: changed"), std::string::npos) << font.out;
  EXPECT_NE(font.out.find("  wmLogfont  \"Font\"\n      = 3c000000000000000000000000000000bc02" + std::string(148, '0') +
                          "\n"),
            std::string::npos)
      << font.out;
}

// A queue whose DEVMODE names a document-property file (an application's
// document settings sheet made it, and the DEVMODE was stored with the
// queue) prints the special pages of that file: the listing shows them, a
// change keeps them as the queue's own (the DEVMODE names the file no more),
// and special pages of the file that cannot be read are said so, not
// dropped without a word.
TEST_F(P7410MainProgram, TheSpecialPagesOfADocumentPropertyFileTheQueueNamesAreItsOwn) {
  ASSERT_EQ(Run("").exitCode, 0);
  // One sheet of A4 white plain paper inserted after page 2.
  constexpr const char* kInsert = "01000000031100090001010000010002000000000000";
  // The queue's DEVMODE handed back by a document sheet whose special pages
  // are `record`; the file's path, as the listing names it.
  const auto nameAFile = [&](const std::string& record) {
    std::u16string name = u"P7410";
    PRINTER_DEFAULTSW access{nullptr, nullptr, PRINTER_ALL_ACCESS};
    HANDLE printer = nullptr;
    EXPECT_TRUE(OpenPrinterW(name.data(), &printer, &access));
    Kzpf::CDeviceDescription_PlugIn_bin* description = Kzpf::CDXDSingleton::GetInstance()->GetDeviceDescription(printer);
    EXPECT_NE(description, nullptr);
    std::ostringstream said;
    std::vector<BYTE> devmode = p7410main::ChangedDevmode(printer, description, {{"SpecialPagesSummary", record}}, said);
    EXPECT_EQ(qvcoredrv::StoreQueueDevmode(printer, reinterpret_cast<DEVMODEW*>(devmode.data())), 0u);
    ClosePrinter(printer);
  };
  const auto fileOf = [](const RunResult& listed) {
    constexpr std::string_view kNamed = "from its document-property file ";
    const size_t at = listed.out.find(kNamed);
    if (at == std::string::npos) return std::u16string();
    const size_t from = at + kNamed.size();
    return qvplat::FromUtf8(listed.out.substr(from, listed.out.find('\n', from) - from));
  };
  const auto specialPages = [](const RunResult& listed) {
    const size_t at = listed.out.rfind("\n  SpecialPagesSummary  ");
    if (at == std::string::npos) return std::string("(not listed)");
    const size_t value = listed.out.find("\n      = ", at + 1);
    return listed.out.substr(value, listed.out.find('\n', value + 1) - value);
  };

  nameAFile(kInsert);
  RunResult listed = Run("--all");
  ASSERT_EQ(listed.exitCode, 0) << listed.err;
  const std::u16string file = fileOf(listed);
  ASSERT_FALSE(file.empty()) << "the listing names the file the print reads\n" << listed.out;
  EXPECT_NE(specialPages(listed).find("1 sheet after page 2"), std::string::npos) << specialPages(listed);
  // A change stores them with the queue: the file gone, they stay.
  RunResult changed = Run("--all --set Copies=2");
  ASSERT_EQ(changed.exitCode, 0) << changed.err;
  ASSERT_TRUE(DeleteFileW(file.c_str()));
  listed = Run("--all");
  EXPECT_TRUE(fileOf(listed).empty()) << listed.out;
  EXPECT_NE(specialPages(listed).find("1 sheet after page 2"), std::string::npos) << specialPages(listed);

  // A file whose special pages are no record the driver reads.
  const struct {
    const char* stored;
    const char* said;
  } damaged[] = {{"zz01", "its record is not hexadecimal digits"},
                 {"0100000003", "a record's length is shorter than its kind needs"},
                 {"0100000009", "a record of an unknown kind"}};
  for (const auto& d : damaged) {
    SCOPED_TRACE(d.stored);
    nameAFile(kInsert);
    const std::u16string named = fileOf(Run("--all"));
    ASSERT_FALSE(named.empty());
    ASSERT_TRUE(WritePrivateProfileStringW(Kzpf::kNonDevSection, Kzpf::WideToHex(u"SpecialPagesSummary").c_str(),
                                           qvplat::FromUtf8(d.stored).c_str(), named.c_str()));
    const std::string note = "the document-property file " + qvplat::ToUtf8(named) +
                             " holds special pages that cannot be read (" + d.said + ")";
    listed = Run("--all");
    EXPECT_NE(specialPages(listed).find("\"none printed: " + note + "\""), std::string::npos) << specialPages(listed);
    changed = Run("--all --set Copies=1");
    EXPECT_NE(changed.out.find("Note: " + note + ": the print left them out, and the queue keeps none\n"),
              std::string::npos)
        << changed.out;
    EXPECT_NE(specialPages(changed).find("\"none\""), std::string::npos) << specialPages(changed);
  }
}

// A secure-print user id the text box would not take is refused where it
// is set, naming what it holds, and nothing is stored: no line break, no
// terminal escape, no direction mark, no double quote (which ends the id
// in the job).
TEST_F(P7410MainProgram, SetRefusesAUserIdTheTextBoxWouldNotTake) {
  ASSERT_EQ(Run("--set SecurePrintUserID=alice").exitCode, 0);
  struct Case {
    const char* id;
    const char* said;
  } cases[] = {{"al\"ice", "a double quote"},
               {"al\nice", "U+000A"},
               {"al\x1b[2Jice", "U+001B"},
               {"al\xe2\x80\xae" "ecila", "U+202E"},
               {"al\xc2\x9b" "ice", "U+009B"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.said);
    RunResult refused = Run("--set " + Quoted(std::string("SecurePrintUserID=") + c.id));
    EXPECT_EQ(refused.exitCode, 2) << refused.out;
    EXPECT_NE(refused.err.find(std::string("SecurePrintUserID does not take ") + c.said), std::string::npos)
        << refused.err;
    EXPECT_EQ(refused.err.find('\x1b'), std::string::npos) << "the escape reached the terminal";
  }
  RunResult after = Run("--all");
  EXPECT_NE(after.out.find("  SecurePrintUserID  \"User ID\"\n      = alice\n"), std::string::npos) << after.out;
}

// Without a display the printing preferences and the printer properties are
// pictured, tab by tab and every dialog a tab opens, in the folder named,
// and closed with Cancel: nothing changes. What must be there is what the
// layout says: the listing's tabs and the dialogs it lists below each (the
// dialogs two levels down among them), so a dialog the pictures miss fails.
TEST_F(P7410MainProgram, PreferencesWithoutADisplayPictureEveryTabAndDialog) {
  const fs::path shots = root() / "shots";
  RunResult run = Run("--preferences --shots " + Quoted(shots.string()), "env -u DISPLAY");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("their tabs' dialogs are pictured in " + shots.string()), std::string::npos) << run.out;
  std::vector<std::string> files;
  for (const fs::directory_entry& e : fs::directory_iterator(shots)) files.push_back(e.path().filename().string());
  const auto pictured = [&](const std::string& start, const std::string& end) {
    return std::any_of(files.begin(), files.end(), [&](const std::string& file) {
      return file.size() >= start.size() + end.size() && file.rfind(start, 0) == 0 &&
             file.compare(file.size() - end.size(), end.size(), end) == 0 && file.find("-when-") == std::string::npos;
    });
  };
  std::istringstream listing(run.out.substr(run.out.find("\nPrinting Preferences\n")));
  std::string sheet, tab;
  int place = 0, dialogs = 0;
  for (std::string line; std::getline(listing, line);) {
    if (line == "Printing Preferences" || line == "Printer Properties") {
      sheet = line == "Printing Preferences" ? "preferences" : "properties";
      place = 0;
    } else if (line.size() > 2 && line.rfind("  ", 0) == 0 && line[2] != ' ') {
      char number[8];
      std::snprintf(number, sizeof number, "%02d", ++place);
      tab = "p7410-" + sheet + "-" + number + "-" + p7410main::FilePart(line.substr(2));
      EXPECT_TRUE(pictured(tab, ".png")) << "no picture of the tab " << line.substr(2);
    } else if (line.size() > 13 && line.rfind("    ", 0) == 0 && line[4] != ' ' &&
               line.compare(line.size() - 9, 9, " (dialog)") == 0) {
      ++dialogs;
      const std::string dialog = line.substr(4, line.size() - 13);
      EXPECT_TRUE(pictured(tab, "-" + p7410main::FilePart(dialog) + ".png")) << "no picture of " << tab << "'s " << dialog;
    }
  }
  // The listing was read to its end: the printer properties' two tabs.
  EXPECT_EQ(place, 2);
  EXPECT_GE(dialogs, 20);
  // The About button opens the about box without the "..." mark; a sample
  // print, refused for the queue's one copy (its message pictured), is
  // reached with two copies typed as a user told so would.
  for (const char* name : {"preferences-06-Advanced-About", "preferences-01-Basic-Sample-Print",
                           "preferences-01-Basic-when-Sample-Print-Sample-Print"}) {
    const fs::path file = shots / ("p7410-" + std::string(name) + ".png");
    EXPECT_GT(fs::exists(file) ? fs::file_size(file) : 0, 1000u) << file;
  }
  // Every label whole where it stands, in its control's font.
  EXPECT_EQ(run.out.find("label cut in"), std::string::npos) << run.out;
  // The same in German: the sheets' words and the system's dialogs German,
  // each label whole. The system's font and file dialogs bear their own
  // German captions (the watermark's font and picture), the favorites'
  // import dialog the P7410's German caption for it.
  qvplat::SetMachineSetting("locale", "1031");
  const fs::path german = root() / "german";
  RunResult de = Run("--preferences --shots " + Quoted(german.string()), "env -u DISPLAY");
  ASSERT_EQ(de.exitCode, 0) << de.err;
  EXPECT_EQ(de.out.find("label cut in"), std::string::npos) << de.out;
  for (const char* name : {"preferences-01-Allgemein", "preferences-01-Allgemein-Probedruck",
                           "preferences-04-Wasserzeichen-Wasserzeichen-bearbeiten-Schriftart",
                           "preferences-04-Wasserzeichen-Wasserzeichen-bearbeiten-Öffnen",
                           "preferences-01-Allgemein-Favoriten-bearbeiten-Favorit-importieren",
                           "preferences-06-Erweitert-Info", "properties-01-Konfiguration-Druckerinformationen"})
    EXPECT_TRUE(fs::exists(german / ("p7410-" + std::string(name) + ".png"))) << name;
  qvplat::SetMachineSetting("locale", "1033");
  EXPECT_FALSE(fs::exists(shots / "p7410-preferences-07.png"));
  EXPECT_NE(run.out.find("    Paper Size: Letter\n"), std::string::npos) << run.out;
  EXPECT_EQ(Run("--shots " + Quoted(shots.string())).exitCode, 2) << "pictures of what";

  // A sample print without its user id: Settings... opens the sample
  // print's dialog, and the question the page asks by itself is pictured
  // and closed too (the run once waited on it for good).
  ASSERT_EQ(Run("--set JobType=SamplePrint --set MultipleUp=4Up --set DrawOutlines=On").exitCode, 0);
  const fs::path sample = root() / "sample";
  RunResult asked = Run("--preferences --shots " + Quoted(sample.string()), "env -u DISPLAY");
  ASSERT_EQ(asked.exitCode, 0) << asked.err;
  // The pictures show the queue's settings as the sheet opens on them: the
  // Layout tab and its Page Layout dialog four pages a sheet with borders,
  // not the one page above (the favorites' list once was tried in turn, and
  // choosing the "Standard" it shows applied that favorite over them).
  for (const char* name : {"preferences-03-Layout", "preferences-03-Layout-Page-Layout"}) {
    const std::string file = "p7410-" + std::string(name) + ".png";
    ASSERT_TRUE(fs::exists(sample / file) && fs::exists(shots / file)) << name;
    EXPECT_TRUE(ReadHostFile(sample / file) != ReadHostFile(shots / file)) << name << " shows the default settings";
  }
  for (const char* name : {"preferences-01-Basic-Sample-Print", "properties-02-Advanced-Configuration"})
    EXPECT_TRUE(fs::exists(sample / ("p7410-" + std::string(name) + ".png"))) << name;
  // The question comes when the sample print's dialog has closed; which tab
  // is in front by then depends on the build's speed (Basic in the sanitizer
  // build, Advanced in the optimised one), so it is named after either.
  bool question = false;
  std::string written;
  for (const fs::directory_entry& e : fs::directory_iterator(sample)) {
    const std::string file = e.path().filename().string();
    written += " " + file;
    if (file.rfind("p7410-preferences-", 0) == 0 && file.find("-Setting-Not-Available.png") != std::string::npos)
      question = true;
  }
  EXPECT_TRUE(question) << "no picture of the question for the user id:" << written;
  // The secure print's dialog is pictured too, once its job type is chosen
  // in turn, under its own caption.
  EXPECT_TRUE(fs::exists(sample / "p7410-preferences-01-Basic-Secure-Print.png"));
}

// A DEVMODE saved with the queue that the core driver or the plug-ins do not
// take as it is (another driver's, a damaged settings block) is passed over
// for the driver's default, the listing says so, and the saved one stays.
TEST_F(P7410MainProgram, ASavedDevmodeThatDoesNotFitIsPassedOverAndKept) {
  ASSERT_EQ(Run("--set TonerSave=On").exitCode, 0);
  HANDLE h = nullptr;
  PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
  ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(u"P7410"), &h, &all));
  const std::vector<BYTE> saved = qvcoredrv::QueueDevmode(h);
  ASSERT_GT(saved.size(), sizeof(DEVMODEW) + sizeof(qvcoredrv::CorePrivatePart));
  const size_t corePart = reinterpret_cast<const DEVMODEW*>(saved.data())->dmSize;
  const struct {
    const char* what;
    size_t at;  // the byte turned over
    const char* note;
  } kCases[] = {
      {"another core driver's signature", corePart + offsetof(qvcoredrv::CorePrivatePart, signature),
       ", a default DEVMODE (the saved one does not fit: "},
      {"the settings block's signature", corePart + sizeof(qvcoredrv::CorePrivatePart) + 4,
       ", a default DEVMODE (the saved one has no current settings block of this driver)\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    std::vector<BYTE> changed = saved;
    changed[c.at] ^= 0xFF;
    ASSERT_EQ(qvcoredrv::StoreQueueDevmode(h, reinterpret_cast<const DEVMODEW*>(changed.data())), 0u);
    RunResult run = Run("--all");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find(c.note), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("  TonerSave  \"Toner Save\"\n      = On "), std::string::npos) << run.out;
    EXPECT_EQ(qvcoredrv::QueueDevmode(h), changed) << "a listing changed the queue's DEVMODE";
  }
  ClosePrinter(h);
}

// New description files that lay the settings block out anew (a feature
// added before every other one moves them all): the DEVMODE saved with the
// queue under the old files keeps its settings, the new feature takes its
// default, and the others stay as they were.
TEST_F(P7410MainProgram, TheQueuesSettingsOutliveNewDescriptionFilesThatMoveTheirPlaces) {
  ASSERT_EQ(Run("--set TonerSave=On").exitCode, 0);
  const fs::path moved = root() / "files" / "moved" / "P7410";
  fs::create_directories(moved.parent_path());
  fs::copy(ShippedFolder(), moved, fs::copy_options::recursive);
  WriteFile("moved/P7410/P7410_Features.dxi",
            "*Feature: AddedFirst\r\n{\r\n    *Name: \"Added First\"\r\n    *OEMDataType: OEMDM_MUST\r\n"
            "    *DataType: DWORD\r\n    *DMOrder: 000\r\n    *InputType: PickOne\r\n    *DefaultOption: B\r\n"
            "    *Option: A\r\n    {\r\n        *Name: \"A\"\r\n        *Value: 3\r\n    }\r\n"
            "    *Option: B\r\n    {\r\n        *Name: \"B\"\r\n        *Value: 7\r\n    }\r\n}\r\n\r\n" +
                ReadHostFile(ShippedFolder() / "P7410_Features.dxi"));
  RunResult run = Run("--all", "QV_DATA_DIR=" + Quoted((root() / "files" / "moved").string()));
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find(", the queue's saved DEVMODE\n"), std::string::npos) << run.out;
  for (const char* line : {"  TonerSave  \"Toner Save\"\n      = On ", "  AddedFirst  \"Added First\"\n      = B ",
                           "  OutputColor  \"Color Mode\"\n      = Gray ", "  Resolution  \"Resolution\"\n      = 600dpi "})
    EXPECT_NE(run.out.find(line), std::string::npos) << line << "\n" << run.out;
}

// A change goes through the printer's rules: a conflict prints its message
// and the settings that moved with it; a change the rules refuse prints why
// and changes nothing.
TEST_F(P7410MainProgram, SetGoesThroughThePrintersRules) {
  RunResult set = Run("--all --set Duplex=DuplexLongEdge --set PaperSize=A6");
  ASSERT_EQ(set.exitCode, 0) << set.err;
  const char* printed =
      "PaperSize=A6: changed\n"
      "  message \"Settings Changed\" (answered OK):\n"
      "    | These settings were changed to match your selection:\n"
      "    |     2-Sided Printing: 1-Sided\n"
      "  settings that moved:\n"
      "    Duplex: DuplexLongEdge -> None\n";
  EXPECT_NE(set.out.find(printed), std::string::npos) << set.out;
  EXPECT_NE(set.out.find("  Duplex  \"2-Sided Printing\"\n      = None "), std::string::npos) << set.out;

  RunResult refused = Run("--set Duplex=DuplexLongEdge");
  EXPECT_EQ(refused.exitCode, 2);
  EXPECT_NE(refused.out.find("Duplex=DuplexLongEdge: refused\n  message \"Setting Not Available\""), std::string::npos)
      << refused.out;
  EXPECT_NE(refused.err.find("refused by the printer's rules"), std::string::npos) << refused.err;
  RunResult later = Run("--all");
  EXPECT_NE(later.out.find("  Duplex  \"2-Sided Printing\"\n      = None "), std::string::npos) << later.out;
}

// An administrator's pre-configured default in the driver's customisation
// file reaches a new default DEVMODE (its first use), whatever the words say
// it in; a DEVMODE saved with the queue keeps what it holds.
TEST_F(P7410MainProgram, APreConfiguredDuplexDefaultShowsInANewDefault) {
  // Installed once; then run on the machine as it is (a run without --machine
  // would bring the driver's files up to date again).
  ASSERT_EQ(Run("").exitCode, 0);
  const std::string onMachine = " --machine " + Quoted(root().string());
  const fs::path cfg = qvplat::ToHostPath(u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\P7410.cfg");
  const std::string shipped = ReadHostFile(cfg);
  ASSERT_NE(shipped.find("[DEFAULT]\r\n"), std::string::npos);
  const struct {
    const char* line;
    const char* shown;
  } kCases[] = {
      {"Duplex.default=duplex_long", "DuplexLongEdge"},
      {"duplex.DEFAULT=2", "DuplexShortEdge"},
      {"Duplex.default=none_duplex", "None"},
      {"Duplex.default=7", "None"},  // no such number: the entry is dropped
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.line);
    std::ofstream(cfg, std::ios::binary) << shipped << c.line << "\r\n";
    RunResult run = Run("--all" + onMachine);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find(", a default DEVMODE (the queue has none saved)"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(std::string("  Duplex  \"2-Sided Printing\"\n      = ") + c.shown + " "), std::string::npos)
        << run.out;
  }

  // Saved with the queue, the settings stay as they were saved.
  std::ofstream(cfg, std::ios::binary) << shipped << "Duplex.default=duplex_long\r\n";
  ASSERT_EQ(Run("--set TonerSave=On" + onMachine).exitCode, 0);
  std::ofstream(cfg, std::ios::binary) << shipped << "Duplex.default=2\r\n";
  RunResult later = Run("--all" + onMachine);
  ASSERT_EQ(later.exitCode, 0) << later.err;
  EXPECT_NE(later.out.find(", the queue's saved DEVMODE"), std::string::npos) << later.out;
  EXPECT_NE(later.out.find("  Duplex  \"2-Sided Printing\"\n      = DuplexLongEdge "), std::string::npos) << later.out;
}

TEST_F(P7410MainProgram, MachineRunsOnAnExistingMachineAsItIs) {
  const fs::path other = root() / "other";
  RunResult run = Run("--machine " + Quoted(other.string()));
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find(other.string() + ": no such machine folder"), std::string::npos) << run.err;

  // A machine with the queue (made by a first run there), on a port of its own.
  ASSERT_EQ(Run("", "QV_MACHINE=" + Quoted(other.string())).exitCode, 0);
  qvplat::UseMachine(other);
  HANDLE h = nullptr;
  PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
  ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(u"P7410"), &h, &all));
  PRINTER_INFO_5W info{};
  std::u16string name = u"P7410", port = u"FILE:";
  info.pPrinterName = name.data();
  info.pPortName = port.data();
  EXPECT_TRUE(SetPrinterW(h, 5, reinterpret_cast<LPBYTE>(&info), 0));
  ClosePrinter(h);
  qvplat::UseMachine(root());

  for (const std::string& arguments : {"--machine " + Quoted(other.string()), std::string("--all --machine ") + Quoted(other.string())}) {
    run = Run(arguments);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("  machine:     " + other.string() + " (reused as it is)\n"), std::string::npos) << run.out;
  }
  EXPECT_EQ(Run("--machine").exitCode, 2);
  EXPECT_EQ(Run("--all " + Quoted((ShippedFolder() / p7410main::kMainDescriptionName).string())).exitCode, 2);
  qvplat::UseMachine(other);
  ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(u"P7410"), &h, nullptr));
  DWORD needed = 0;
  GetPrinterW(h, 5, nullptr, 0, &needed);
  std::vector<BYTE> record(needed);
  ASSERT_TRUE(GetPrinterW(h, 5, record.data(), needed, &needed));
  EXPECT_EQ(std::u16string(reinterpret_cast<PRINTER_INFO_5W*>(record.data())->pPortName), u"FILE:");
  ClosePrinter(h);
  qvplat::UseMachine(root());
}

TEST_F(P7410MainProgram, TheDefaultJobReportsDataThatCannotBeInstalledOrLoaded) {
  WriteFile("broken/P7410/P7410.dxd", "*Feature: A\r\n{\r\n*Option: X\r\n");
  WriteFile("empty/P7410/P7410.dxd", "*% nothing\r\n");
  fs::create_directories(root() / "files" / "none" / "P7410");
  // The shipped files without the core driver's data file, and with a damaged one.
  for (const char* folder : {"nogpd", "badgpd"}) {
    fs::create_directories(root() / "files" / folder / "P7410");
    for (auto& entry : fs::directory_iterator(ShippedFolder()))
      if (entry.is_regular_file() && entry.path().extension() != ".gpd")
        fs::copy_file(entry.path(), root() / "files" / folder / "P7410" / entry.path().filename());
  }
  WriteFile("badgpd/P7410/P7410.gpd", ReadHostFile(ShippedFolder() / "P7410.gpd") + "*Feature: \x1b[31mRED\xff\r\n{\r\n");
  struct Case {
    const char* folder;
    std::string message;
  };
  const Case cases[] = {
      {"broken", "P7410.dxd, line 3: lack of close brace"},
      {"empty", "P7410.dxd: the description holds no features"},
      {"none", (root() / "files" / "none" / "P7410" / "P7410.dxd").string() + ": no such description file"},
      {"nogpd", "the driver has no core-driver data file (P7410.gpd): its data file is "
                "C:\\Windows\\System32\\spool\\drivers\\x64\\3\\P7410.dxd"},
      // What a damaged file holds reaches the terminal only as printable text.
      {"badgpd", "\\x1B[31mRED\\xFF"},
  };
  // Each run installs its folder's files over the last run's, which the
  // driver install does only for a newer file: the files written above
  // within one tick of the clock would have the same time.
  auto newer = fs::file_time_type::clock::now();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    newer += std::chrono::seconds(2);
    for (auto& entry : fs::recursive_directory_iterator(root() / "files" / c.folder))
      if (entry.is_regular_file()) fs::last_write_time(entry.path(), newer);
    RunResult run = Run("", "QV_DATA_DIR=" + Quoted((root() / "files" / c.folder).string()));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(run.out.find("Features ("), std::string::npos);
    EXPECT_EQ(run.err.find('\x1b'), std::string::npos);
  }
}

// A driver file of an installed queue cut short or damaged: the listing
// refuses it naming the file, as a print from it does (the same checks),
// instead of listing a queue that cannot print.
TEST_F(P7410MainProgram, TheListingRefusesADamagedDriverFileAsThePrintDoes) {
  ASSERT_EQ(Run("").exitCode, 0);
  const std::string onMachine = "--machine " + Quoted(root().string());
  struct Case {
    const char* file;
    bool cut;  // cut in half, else a run of its header's bytes overwritten
    const char* message;
  };
  const Case cases[] = {{"P7410.ddd", true, "P7410.ddd: the file is cut short"},
                        {"P7410.cdd", false, "P7410.cdd: the file is not device data or is damaged"},
                        {"kzrender.dll", true, "kzrender.dll cannot be loaded"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const fs::path file = qvplat::ToHostPath(u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\" + qvplat::FromUtf8(c.file));
    const std::string kept = ReadHostFile(file);
    ASSERT_FALSE(kept.empty()) << file;
    std::string damaged = kept;
    if (c.cut)
      damaged.resize(kept.size() / 2);
    else
      damaged.replace(8, 64, std::string(64, '\x5a'));
    std::ofstream(file, std::ios::binary | std::ios::trunc) << damaged;
    RunResult run = Run(onMachine);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(run.out.find("Features ("), std::string::npos);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << kept;
  }
  EXPECT_EQ(Run(onMachine).exitCode, 0) << "the files as installed again";
}

TEST_F(P7410MainProgram, ListsADescriptionGivenAsACompiledImage) {
  const std::u16string main = p7410main::MountDescriptionFolder(ShippedFolder() / p7410main::kMainDescriptionName);
  auto image = Kzpf::CompileDescriptionFiles({main});
  const fs::path imageFile = root() / "files" / "P7410.dxdb";
  fs::create_directories(imageFile.parent_path());
  ASSERT_TRUE(Kzpf::WriteImageFile(*image, qvplat::FromUtf8(imageFile.string())));

  RunResult run = Run(Quoted(imageFile.string()));
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(Body(run.out), ExpectedListingBody());
}

TEST_F(P7410MainProgram, ReportsMissingAndBrokenFiles) {
  WriteFile("open.dxd", "*Feature: A\r\n{\r\n*Option: X\r\n");
  WriteFile("closed.dxd", "*Feature: A\r\n}\r\n");
  WriteFile("include.dxd", "*INCLUDE: gone.dxi\r\n*Feature: A\r\n");
  WriteFile("empty.dxd", "*% nothing but a comment\r\n");
  WriteFile("fine.dxd", "*Feature: A\r\n{\r\n*Option: X\r\n}\r\n");
  const std::string files = (root() / "files").string();

  struct Case {
    std::string arguments;
    int exitCode;
    std::string message;
  };
  const Case cases[] = {
      {Quoted(files + "/missing.dxd"), 1, files + "/missing.dxd: no such description file"},
      {Quoted(files + "/open.dxd"), 1, "lack of close brace"},
      {Quoted(files + "/closed.dxd"), 1, "too many close braces"},
      // The missing include is named by the user's folder, not the machine's.
      {Quoted(files + "/include.dxd"), 1, files + "/gone.dxi is not found"},
      {Quoted(files + "/empty.dxd"), 1, "the description holds no features"},
      {"--bogus", 2, "unknown option --bogus"},
      {Quoted(files + "/fine.dxd") + " " + Quoted(files + "/fine.dxd"), 2, "only one description file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    RunResult run = Run(c.arguments);
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(run.out.find("Features ("), std::string::npos);
  }
  // The well-formed file of the same folder lists.
  RunResult run = Run(Quoted(files + "/fine.dxd"));
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("Features (1)\n  A\n      - X\n"), std::string::npos) << run.out;
}

}  // namespace

// The whole road a document takes: rendered by the driver, then through the
// spooler, the language monitor and the TCP/IP port to the simulated printer,
// whose pages and paper-out state come back as the monitor published them.
TEST_F(P7410MainProgram, PrintSendsTheRenderedDemoDocumentToThePrinterAndShowsItsStatus) {
  RunResult run = Run("--print");
  if (run.exitCode == 1 && run.err.find("needs a network of its own") != std::string::npos)
    GTEST_SKIP() << run.err;
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  for (const char* line : {"(p7410-demo.kzp, 2 pages) as job 1", "through the rendering plug-in",
                           "bytes: 2 pages, job id ", "The job printed; the spooler was told",
                           "spooler port      paper out (error)", "  PrinterStatus     paper not in tray\n",
                           // The states as the status window names them, not as numbers.
                           "  status            Ready to print.\n", "  PrinterStatus     ready\n",
                           "  PrinterExtStatus  the monitor works on the port, bidirectional"})
    EXPECT_NE(run.out.find(line), std::string::npos) << line << "\n" << run.out;
  EXPECT_EQ(run.out.find("state 2:"), std::string::npos) << run.out;
}
