// The description-data device model over small descriptions compiled from
// text, with the driver's string library beside them.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <windows.h>

#include "DDAttribute.h"
#include "DeviceModelPlugIn.h"
#include "DxdImage.h"
#include "DxdTree.h"
#include "KzFile.h"
#include "fresh_machine.h"
#include "qvplat/machine.h"

using namespace Kzpf;

namespace {

// The text of a wide attribute block (type 6, size with the terminator).
std::u16string Wide(DWORD type, const BYTE* data, DWORD size) {
  // ASSERT macros need a function returning void, so a wrong type is only recorded here and
  // reading goes on. The guard below is what keeps a null or too short block from being read.
  EXPECT_EQ(type, kAttrTypeWideString);
  if (data == nullptr || size < sizeof(char16_t)) return u"<none>";
  const auto* text = reinterpret_cast<const char16_t*>(data);
  EXPECT_EQ(text[size / sizeof(char16_t) - 1], u'\0') << "terminator counted in the size";
  // Sizes are in bytes: u"A4" arrives as 6, which is three units, and taking off the terminator
  // leaves two characters.
  return std::u16string(text, size / sizeof(char16_t) - 1);
}

// The text of a narrow attribute block (type 5, size with the terminator).
std::string Narrow(DWORD type, const BYTE* data, DWORD size) {
  EXPECT_EQ(type, kAttrTypeString);
  // A size of 0 has to be caught before data[size - 1], where the unsigned index would wrap.
  if (data == nullptr || size == 0) return "<none>";
  EXPECT_EQ(data[size - 1], '\0') << "terminator counted in the size";
  return std::string(reinterpret_cast<const char*>(data), size - 1);
}

// Unpacks a block of 32-bit integers. memcpy lets the byte pointer have any alignment, and bytes
// after the last whole integer are dropped, so 16 and 18 bytes both give four values; callers
// compare the size themselves.
std::vector<int32_t> Ints(const BYTE* data, DWORD size) {
  std::vector<int32_t> values(size / sizeof(int32_t));
  std::memcpy(values.data(), data, values.size() * sizeof(int32_t));
  return values;
}

// The resource libraries named by the descriptions below.
constexpr char kLibraries[] =
    "*Feature: RESDLL\n{\n"
    "  *Option: StringRes\n  {\n    *Name: \"kzp7410s.dll\"\n  }\n"
    "  *Option: BitmapRes\n  {\n    *Name: \"kzp7410b.dll\"\n  }\n"
    "  *Option: Nameless\n  {\n  }\n"
    "}\n";

// Holds one description and one model at a time, both made by Model(). A second call replaces
// them, so references to the earlier model and blocks obtained from it must not be used
// afterwards.
class PlugInModelTest : public qvtest::FreshMachine {
 protected:
  void SetUp() override {
    qvtest::FreshMachine::SetUp();
    // Loaded libraries stay in a process-wide table by folder: a folder of
    // each test's own.
    static std::atomic<int> next{0};
    // The trailing backslash lets file names be appended directly. The counter is raised before
    // use, so the first folder ends in model1.
    folder_ = qvplat::CommonDocumentsDir() + u"\\model" + qvplat::FromUtf8(std::to_string(++next)) + u"\\";
    ASSERT_TRUE(CreateDirectoryW(folder_.c_str(), nullptr));
    // The library is built under a host name and copied under the name that kLibraries states,
    // since references find it by that name. The bitmap library is not copied: the tests below
    // expect only its name and an id as text.
    const std::u16string built = qvplat::FromUtf8((qvplat::ModuleOutputDir() / "kzp7410s.so").string());
    ASSERT_TRUE(CopyFileW(built.c_str(), (folder_ + u"kzp7410s.dll").c_str(), FALSE)) << "kzp7410s not built";
  }

  // A model over the description compiled from `text` (the libraries added).
  CDeviceModel_PlugIn& Model(const std::string& text) {
    const std::u16string path = folder_ + u"model.dxd";
    // The library feature goes in front of the test's own text, so RESDLL is the first feature of
    // each description and a test's features start at index 1.
    const std::string all = std::string(kLibraries) + text;
    CKzFile file;
    EXPECT_TRUE(file.Open(path.c_str(), CKzFile::kWrite));
    file.Write(all.data(), static_cast<DWORD>(all.size()));
    // Closed before the tree reads the same path, so that the whole text is in the file by then.
    file.Close();
    CDxdTree tree(path);
    description_ = std::make_unique<CDeviceDescription_PlugIn_bin>(DxdBinaryImage::Compile(tree));
    // The path lies in the folder that also holds the copied string library.
    description_->SetSourcePath(path);
    model_ = std::make_unique<CDeviceModel_PlugIn>(description_.get(), nullptr, nullptr);
    return *model_;
  }

  std::u16string folder_;
  // Declared before model_, which is given a plain pointer to it: members are destroyed in reverse
  // order, so at the end of a test the model goes first.
  std::unique_ptr<CDeviceDescription_PlugIn_bin> description_;
  std::unique_ptr<CDeviceModel_PlugIn> model_;
};

struct Block {
  DWORD type = 0;
  const BYTE* data = nullptr;
  DWORD size = 0;
};

}  // namespace

// Only std::invalid_argument is caught, so an exception of another type escapes the handler and
// fails the test as well.
TEST(PlugInModelConstruction, WithoutADescriptionThrowsNamingTheModel) {
  try {
    CDeviceModel_PlugIn model(nullptr, nullptr, nullptr);
    FAIL() << "made a model without a description";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "CDeviceModel_PlugIn");
  }
}

TEST(PlugInModelConstruction, TheBaseAnswersNothingHereDistinctly) {
  CDeviceModel base;
  CDDAttribute node;
  const char* const* list = nullptr;
  DWORD count = 0;
  // The base is not uniform: the feature list succeeds, while the device font list fails. A caller
  // cannot take one result as a sign of the other.
  EXPECT_EQ(base.GetFeatureList(&list, &count), S_OK);
  EXPECT_EQ(base.GetFeatureAttributeNode("A", "*Name:", &node), E_FAIL);
  EXPECT_EQ(base.GetDeviceFontList(&list, &count), E_FAIL);
  EXPECT_EQ(base.GetStorageState(1, "A"), kStorageStateNotKept);
  EXPECT_FALSE(base.SaveSettings(nullptr, 0)) << "a model without a store saved nothing";
}

TEST_F(PlugInModelTest, ListsFeaturesOptionsAndDeviceFontsInDescriptionOrder) {
  auto& model = Model(
      "*Feature: Duplex\n{\n  *Option: None\n  *Option: Long\n}\n"
      "*DeviceFont: Courier\n{\n  *Pitch: 10\n}\n*DeviceFont: Gothic\n{\n  *Pitch: 12\n}\n"
      "*Feature: Empty\n{\n  *Name: \"Empty\"\n}\n");
  std::vector<DxdNodeKey> nodes;
  ASSERT_EQ(model.EnumFeatureNodes(&nodes), S_OK);
  std::vector<std::string> fromNodes;
  for (const DxdNodeKey& node : nodes) fromNodes.push_back(description_->GetText(&node));
  // RESDLL comes from kLibraries. The device fonts stand between Duplex and Empty in the text, yet
  // they are left out of the feature list and do not disturb its order.
  EXPECT_EQ(fromNodes, (std::vector<std::string>{"RESDLL", "Duplex", "Empty"}));

  const char* const* list = nullptr;
  DWORD count = 0;
  ASSERT_EQ(model.GetFeatureList(&list, &count), S_OK);
  EXPECT_EQ(std::vector<std::string>(list, list + count), fromNodes);

  ASSERT_EQ(model.GetOptionList("Duplex", &list, &count), S_OK);
  EXPECT_EQ(std::vector<std::string>(list, list + count), (std::vector<std::string>{"None", "Long"}));
  // nodes[2] is Empty, which has no options. That is a success with a count of 0, so callers must
  // tell it apart from the failure that a missing feature gives below.
  ASSERT_EQ(model.GetOptionListOfNode(&nodes[2], &list, &count), S_OK);
  EXPECT_EQ(count, 0u);

  ASSERT_EQ(model.GetDeviceFontList(&list, &count), S_OK);
  EXPECT_EQ(std::vector<std::string>(list, list + count), (std::vector<std::string>{"Courier", "Gothic"}));

  // The feature and font lists answer E_INVALIDARG for a null output, whereas the option lists
  // answer E_FAIL both for a null output and for a feature that is null or not found.
  EXPECT_EQ(model.GetFeatureList(nullptr, &count), E_INVALIDARG);
  EXPECT_EQ(model.GetDeviceFontList(&list, nullptr), E_INVALIDARG);
  EXPECT_EQ(model.GetOptionListOfNode(&nodes[1], nullptr, &count), E_FAIL);
  EXPECT_EQ(model.GetOptionList("Missing", &list, &count), E_FAIL);
  EXPECT_EQ(model.GetOptionList(nullptr, &list, &count), E_FAIL);
}

TEST_F(PlugInModelTest, FeatureDisplayNameFallsBackFromTheResourceToTheNameToUnknown) {
  // Each feature stops at a different step. FromLibrary has both sources and must prefer the
  // library, Broken points to a string the library lacks, Plain has only a name, and Bare has
  // neither.
  auto& model = Model(
      "*Feature: FromLibrary\n{\n  *rcNameID: RESDLL.StringRes.41500\n  *Name: \"Not this\"\n}\n"
      "*Feature: Broken\n{\n  *rcNameID: RESDLL.StringRes.1\n  *Name: \"Named\"\n}\n"
      "*Feature: Plain\n{\n  *Name: \"Plain \xC3\xA9\"\n}\n"
      "*Feature: Bare\n{\n  *Option: A\n}\n");
  struct Case {
    const char* feature;
    const char16_t* name;
  };
  const Case cases[] = {
      {"FromLibrary", u"Orientation"},  // string 41500 of kzp7410s
      {"Broken", u"Named"},             // no string 1: the plain name
      {"Plain", u"Plain \u00e9"},       // UTF-8 in the description
      {"Bare", u"unknown"},
  };
  for (const Case& c : cases) {
    Block b;
    ASSERT_EQ(model.GetFeatureAttribute(c.feature, "DisplayName", &b.type, &b.data, &b.size), S_OK) << c.feature;
    EXPECT_EQ(Wide(b.type, b.data, b.size), c.name) << c.feature;
    if (std::u16string(c.name) == u"unknown") {
      // Seven letters and the terminator make eight units of two bytes, so the fallback text
      // counts its terminator like the others.
      EXPECT_EQ(b.size, 16u);
    }
    Block again;
    model.GetFeatureAttribute(c.feature, "DisplayName", &again.type, &again.data, &again.size);
    // Equal pointers show that the second query returned the stored block; equal text alone would
    // also pass if the name were built anew each time.
    EXPECT_EQ(again.data, b.data) << c.feature << ": worked out once";
  }
  Block b;
  // "unknown" is only for a feature that exists without a name. One that is not in the
  // description, or a null name, is a failure.
  EXPECT_EQ(model.GetFeatureAttribute("Missing", "DisplayName", &b.type, &b.data, &b.size), E_FAIL);
  EXPECT_EQ(model.GetFeatureAttribute(nullptr, "DisplayName", &b.type, &b.data, &b.size), E_FAIL);
}

TEST_F(PlugInModelTest, AResourceReferenceGivesTheLibraryStringLoadedOnce) {
  auto& model = Model(
      "*Feature: Paper\n{\n  *Name: RESDLL.StringRes.41000\n  *Tip: \"see RESDLL.StringRes.41001\"\n"
      "  *Missing: RESDLL.StringRes.9\n  *NoLibrary: RESDLL.Nameless.41000\n  *Other: RESDLL.BitmapRes.3001\n}\n");
  Block first, second;
  ASSERT_EQ(model.GetFeatureAttribute("Paper", "*Name:", &first.type, &first.data, &first.size), S_OK);
  // Asking by the raw key gives narrow text even when it came from the library, while DisplayName
  // gives wide text. Callers have to go by the returned type.
  EXPECT_EQ(Narrow(first.type, first.data, first.size), "Paper Size");
  ASSERT_EQ(model.GetFeatureAttribute("Paper", "*Name:", &second.type, &second.data, &second.size), S_OK);
  EXPECT_EQ(second.data, first.data) << "the cached block, not a second load";

  Block b;
  ASSERT_EQ(model.GetFeatureAttribute("Paper", "*Tip:", &b.type, &b.data, &b.size), S_OK);
  EXPECT_EQ(Narrow(b.type, b.data, b.size), "A4") << "a reference anywhere in the text names the whole string";
  // A string reference that cannot be loaded fails; the reference text is not handed out in its
  // place.
  EXPECT_EQ(model.GetFeatureAttribute("Paper", "*Missing:", &b.type, &b.data, &b.size), E_FAIL);
  // Nameless has no *Name: and so no library, but this still succeeds because the reference does
  // not go through StringRes. The *Other: query below shows such a text coming back unchanged.
  EXPECT_EQ(model.GetFeatureAttribute("Paper", "*NoLibrary:", &b.type, &b.data, &b.size), S_OK)
      << "only string references are resolved";
  ASSERT_EQ(model.GetFeatureAttribute("Paper", "*Other:", &b.type, &b.data, &b.size), S_OK);
  EXPECT_EQ(Narrow(b.type, b.data, b.size), "RESDLL.BitmapRes.3001");

  // The wide reader resolves the same way and hands out a copy of its own.
  std::u16string wide;
  DxdNodeKey paper;
  // A null parent searches from the root of the description. The node found here is what the wide
  // reader takes in place of a feature name.
  ASSERT_EQ(description_->FindEntry(nullptr, &paper, "*Feature:", "Paper"), S_OK);
  ASSERT_EQ(model.GetAttributeWideText(&paper, "*Name:", &wide), S_OK);
  EXPECT_EQ(wide, u"Paper Size");
  EXPECT_EQ(model.GetAttributeWideText(&paper, "*Missing:", &wide), E_FAIL);
}

TEST_F(PlugInModelTest, OptionDisplayNameOfAnIntegerFeatureIsTheNumber) {
  auto& model = Model(
      "*Feature: Copies\n{\n  *InputType: Integer\n  *Option: 300\n  {\n    *Type: x\n  }\n}\n"
      "*Feature: Pick\n{\n  *InputType: PickOne\n  *Option: 300\n  {\n    *Type: x\n  }\n"
      "  *Option: Named\n  {\n    *rcNameID: RESDLL.StringRes.41501\n  }\n}\n");
  struct Case {
    const char* feature;
    const char* option;
    const char16_t* name;
  };
  // For an Integer feature the option's own text is the name, so 75 works without being listed.
  // Pick also lists 300, but as a PickOne option it needs a stated name and gets "unknown".
  const Case cases[] = {
      {"Copies", "300", u"300"},
      {"Copies", "75", u"75"},  // any number the feature takes, listed or not
      {"Pick", "300", u"unknown"},
      {"Pick", "Named", u"Portrait"},
  };
  for (const Case& c : cases) {
    Block b;
    ASSERT_EQ(model.GetOptionAttribute(c.feature, c.option, "DisplayName", &b.type, &b.data, &b.size), S_OK)
        << c.feature << "." << c.option;
    EXPECT_EQ(Wide(b.type, b.data, b.size), c.name) << c.feature << "." << c.option;
  }
  Block one, two;
  model.GetOptionAttribute("Copies", "300", "DisplayName", &one.type, &one.data, &one.size);
  model.GetOptionAttribute("Copies", "300", "DisplayName", &two.type, &two.data, &two.size);
  EXPECT_EQ(one.data, two.data) << "the number's text is kept once";
  // The display name and KeepWideText share one store: keeping "300" directly gives the very
  // pointer that the attribute query returned.
  EXPECT_EQ(model.KeepWideText("300"), reinterpret_cast<const WCHAR*>(one.data));
}

TEST_F(PlugInModelTest, DefaultOptionIsTheStatedOneElseTheFirst) {
  // Stated names its second option as the default, so the answer "B" cannot come from the rule of
  // taking the first.
  auto& model = Model(
      "*Feature: Stated\n{\n  *DefaultOption: B\n  *Option: A\n  *Option: B\n}\n"
      "*Feature: Unstated\n{\n  *Option: First\n  *Option: Second\n}\n"
      "*Feature: NoOptions\n{\n  *Name: \"x\"\n}\n");
  Block b;
  ASSERT_EQ(model.GetFeatureAttribute("Stated", "DefaultOption", &b.type, &b.data, &b.size), S_OK);
  EXPECT_EQ(Narrow(b.type, b.data, b.size), "B");
  ASSERT_EQ(model.GetFeatureAttribute("Unstated", "DefaultOption", &b.type, &b.data, &b.size), S_OK);
  EXPECT_EQ(Narrow(b.type, b.data, b.size), "First");
  // With neither a stated default nor an option to fall back on, the query fails instead of giving
  // an empty text.
  EXPECT_TRUE(FAILED(model.GetFeatureAttribute("NoOptions", "DefaultOption", &b.type, &b.data, &b.size)));
}

TEST_F(PlugInModelTest, PageSizeAnswersFixedValuesWhateverTheDescriptionSays) {
  auto& model = Model(
      "*Feature: PageSize\n{\n"
      "  *Option: CustomPageSize\n  {\n    *PaperDimension: \"100 100\"\n    *HWMargins: 5\n  }\n"
      "  *Option: A4\n  {\n    *HWMargins: 5\n    *MaxMediaWidth: 1\n    *PaperDimension: own\n  }\n}\n");
  struct Case {
    const char* option;
    const char* attribute;
    DWORD type;
    std::vector<int32_t> values;
  };
  // The names here have no star or colon and are answered with fixed numbers. The description
  // above states other values on purpose: "100 100" for the custom size still gives 210000 by
  // 297000, and a *MaxMediaWidth: of 1 still gives 840000.
  const Case cases[] = {
      {"CustomPageSize", "PaperDimension", kAttrTypeSize, {210000, 297000}},
      {"CustomPageSize", "ImageableArea", kAttrTypeRect, {0, 0, 210000, 297000}},
      {"A4", "HWMargins", kAttrTypeRect, {0, 0, 210000, 297000}},
      {"A4", "MaxMediaHeight", kAttrTypeDword, {1116000}},
      {"A4", "MaxMediaWidth", kAttrTypeDword, {840000}},
  };
  for (const Case& c : cases) {
    Block b, again;
    ASSERT_EQ(model.GetOptionAttribute("PageSize", c.option, c.attribute, &b.type, &b.data, &b.size), S_OK)
        << c.option << " " << c.attribute;
    EXPECT_EQ(b.type, c.type) << c.attribute;
    // Four bytes for each integer: 4 for a single number, 8 for a size and 16 for a rectangle.
    EXPECT_EQ(b.size, c.values.size() * 4) << c.attribute;
    EXPECT_EQ(Ints(b.data, b.size), c.values) << c.attribute;
    model.GetOptionAttribute("PageSize", c.option, c.attribute, &again.type, &again.data, &again.size);
    EXPECT_EQ(again.data, b.data) << c.attribute << ": made once";
  }
  // Other attributes of the page sizes come from the description.
  Block b;
  // With the star and colon the name is a raw key, so the same attribute now gives the
  // description's text, "own", and not the fixed numbers.
  ASSERT_EQ(model.GetOptionAttribute("PageSize", "A4", "*PaperDimension:", &b.type, &b.data, &b.size), S_OK);
  EXPECT_EQ(Narrow(b.type, b.data, b.size), "own");
  ASSERT_EQ(model.GetOptionAttribute("PageSize", "CustomPageSize", "*HWMargins:", &b.type, &b.data, &b.size), S_OK);
  EXPECT_EQ(Narrow(b.type, b.data, b.size), "5");
  // Unlike A4, the custom size fails for the plain name, and the *HWMargins: 5 in its description
  // is not used as a substitute.
  EXPECT_TRUE(FAILED(model.GetOptionAttribute("PageSize", "CustomPageSize", "HWMargins", &b.type, &b.data, &b.size)))
      << "the custom size has no fixed margins";
}

TEST_F(PlugInModelTest, GlobalAttributes) {
  struct Case {
    const char* text;
    BYTE value;
  };
  // Only the exact spellings "False" and "FALSE" give 0. Any other text tried here gives 1, even
  // "false" and "0", so the value is not read as a general boolean.
  const Case cases[] = {{"False", 0}, {"FALSE", 0}, {"false", 1}, {"True", 1}, {"0", 1}};
  for (const Case& c : cases) {
    // Each pass compiles a new description and replaces the model, so the reference and the block
    // must stay inside the loop body.
    auto& model = Model(std::string("*ColorDevice: ") + c.text + "\n*Product: \"Quorvel P7410\"\n*Other: x\n");
    Block b;
    ASSERT_EQ(model.GetGlobalAttribute("ColorDevice", &b.type, &b.data, &b.size), S_OK) << c.text;
    EXPECT_EQ(b.type, kAttrTypeBoolean);
    ASSERT_EQ(b.size, 1u);
    EXPECT_EQ(b.data[0], c.value) << c.text;
  }
  auto& model = Model("*Product: \"Quorvel P7410\"\n*Other: x\n");
  Block b;
  ASSERT_EQ(model.GetGlobalAttribute("Product", &b.type, &b.data, &b.size), S_OK);
  EXPECT_EQ(b.type, kAttrTypeBinary);
  // The product name is binary data without a terminator: its size is 13, the number of
  // characters. Reading it as a C string could run past the end.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data), b.size), "Quorvel P7410");
  ASSERT_EQ(model.GetGlobalAttribute("*Other:", &b.type, &b.data, &b.size), S_OK) << "other names are keys";
  EXPECT_EQ(Narrow(b.type, b.data, b.size), "x");
  // Product and ColorDevice are understood as plain names, but other attributes must be asked for
  // by their full key, so "Other" fails where "*Other:" succeeds.
  EXPECT_TRUE(FAILED(model.GetGlobalAttribute("Other", &b.type, &b.data, &b.size)));
  // An unstated ColorDevice fails; callers do not get a default of 0 or 1.
  EXPECT_TRUE(FAILED(model.GetGlobalAttribute("ColorDevice", &b.type, &b.data, &b.size))) << "not stated";
  EXPECT_EQ(model.GetGlobalAttribute("Product", nullptr, &b.data, &b.size), E_FAIL);
  EXPECT_EQ(model.GetGlobalAttribute("", &b.type, &b.data, &b.size), E_INVALIDARG);
}

TEST_F(PlugInModelTest, BitmapReferencesNameTheLibraryFileAndTheId) {
  auto& model = Model(
      "*Feature: Orientation\n{\n  *Bitmap: RESDLL.BitmapRes.2000\n"
      "  *Option: Portrait\n  {\n    *Icon: RESDLL.BitmapRes.3001\n    *Bitmap2: RESDLL.Nowhere.1\n"
      "    *Bitmap: nodots\n  }\n}\n");
  struct Case {
    const char* option;  // null: the feature's own
    const char* attribute;
    const char* answer;  // null: fails
  };
  // The answer joins the library option's *Name: and the id with an equals sign:
  // RESDLL.BitmapRes.2000 becomes "kzp7410b.dll=2000". Under these keys a text that does not
  // resolve is a failure, whereas an ordinary key such as *Other: in the string test returns its
  // reference as written.
  const Case cases[] = {
      {nullptr, "*Bitmap:", "kzp7410b.dll=2000"},
      {"Portrait", "*Icon:", "kzp7410b.dll=3001"},
      {"Portrait", "*Bitmap2:", nullptr},  // no such library option
      {"Portrait", "*Bitmap:", nullptr},   // not a reference
      {nullptr, "*Bitmap2:", nullptr},     // not stated
  };
  for (const Case& c : cases) {
    Block b;
    // A null option selects the feature query, so one table covers both ways in.
    HRESULT hr = c.option ? model.GetOptionAttribute("Orientation", c.option, c.attribute, &b.type, &b.data, &b.size)
                          : model.GetFeatureAttribute("Orientation", c.attribute, &b.type, &b.data, &b.size);
    if (c.answer == nullptr) {
      EXPECT_TRUE(FAILED(hr)) << c.attribute;
      // A failed query leaves no block to compare, so the case ends here.
      continue;
    }
    ASSERT_EQ(hr, S_OK) << c.attribute;
    EXPECT_EQ(Narrow(b.type, b.data, b.size), c.answer);
  }
}

TEST_F(PlugInModelTest, RegisterNamesAndWatermarkTexts) {
  auto& model = Model(
      "*Feature: Tray\n{\n  *Option: T1\n  {\n    *rcRegisterNameID: RESDLL.StringRes.41502\n  }\n"
      "  *Option: T2\n  {\n    *Name: x\n  }\n}\n"
      "*Feature: WaterMarkDefaultList\n{\n  *Option: Draft\n  {\n    *Name: \"Draft\"\n    *Text: \"DRAFT \xC3\xA9\"\n"
      "    *Angle: 45\n    *FontFaceName: \"Arial\"\n  }\n}\n");
  Block b;
  ASSERT_EQ(model.GetOptionAttribute("Tray", "T1", "*rcRegisterNameID:", &b.type, &b.data, &b.size), S_OK);
  EXPECT_EQ(Wide(b.type, b.data, b.size), u"Landscape");
  ASSERT_EQ(model.GetOptionAttribute("Tray", "T2", "*rcRegisterNameID:", &b.type, &b.data, &b.size), S_OK);
  // T2 has a *Name:, but a register name does not fall back to it: without *rcRegisterNameID: the
  // answer is "unknown", with S_OK.
  EXPECT_EQ(Wide(b.type, b.data, b.size), u"unknown");

  Block text, again;
  ASSERT_EQ(model.GetOptionAttribute("WaterMarkDefaultList", "Draft", "*Text:", &text.type, &text.data, &text.size),
            S_OK);
  // In the watermark list *Text: and *FontFaceName: come back as wide text converted from UTF-8,
  // while *Angle: below stays narrow. The type differs from key to key within one option.
  EXPECT_EQ(Wide(text.type, text.data, text.size), u"DRAFT \u00e9");
  model.GetOptionAttribute("WaterMarkDefaultList", "Draft", "*Text:", &again.type, &again.data, &again.size);
  EXPECT_EQ(again.data, text.data);
  ASSERT_EQ(model.GetOptionAttribute("WaterMarkDefaultList", "Draft", "*FontFaceName:", &b.type, &b.data, &b.size),
            S_OK);
  EXPECT_EQ(Wide(b.type, b.data, b.size), u"Arial");
  ASSERT_EQ(model.GetOptionAttribute("WaterMarkDefaultList", "Draft", "*Angle:", &b.type, &b.data, &b.size), S_OK);
  EXPECT_EQ(Narrow(b.type, b.data, b.size), "45");
  // The list has only Draft. An option that is not there fails, and no text is made up for it.
  EXPECT_TRUE(FAILED(model.GetOptionAttribute("WaterMarkDefaultList", "None", "*Text:", &b.type, &b.data, &b.size)));
}

TEST_F(PlugInModelTest, OptionAttributesNeedEveryArgumentAndAnExistingOption) {
  auto& model = Model("*Feature: F\n{\n  *Option: O\n  {\n    *Key: v\n  }\n}\n");
  Block b;
  ASSERT_EQ(model.GetOptionAttribute("F", "O", "*Key:", &b.type, &b.data, &b.size), S_OK);
  EXPECT_EQ(Narrow(b.type, b.data, b.size), "v");
  // A null argument or an unknown feature gives E_FAIL, but an empty attribute name gives
  // E_INVALIDARG. For an option that does not exist, only failure is required, not a particular
  // code.
  EXPECT_EQ(model.GetOptionAttribute("F", nullptr, "*Key:", &b.type, &b.data, &b.size), E_FAIL);
  EXPECT_EQ(model.GetOptionAttribute("F", "O", nullptr, &b.type, &b.data, &b.size), E_FAIL);
  EXPECT_EQ(model.GetOptionAttribute("F", "O", "*Key:", &b.type, nullptr, &b.size), E_FAIL);
  EXPECT_EQ(model.GetOptionAttribute("Missing", "O", "*Key:", &b.type, &b.data, &b.size), E_FAIL);
  EXPECT_EQ(model.GetOptionAttributeOfNode(nullptr, "O", "*Key:", &b.type, &b.data, &b.size), E_FAIL);
  EXPECT_TRUE(FAILED(model.GetOptionAttribute("F", "Missing", "*Key:", &b.type, &b.data, &b.size)));
  EXPECT_EQ(model.GetOptionAttribute("F", "O", "", &b.type, &b.data, &b.size), E_INVALIDARG);

  const char* text = nullptr;
  // The text readers return no type or size: this one gives a terminated narrow string, and the
  // wide one below fills a string that the caller owns.
  ASSERT_EQ(model.GetOptionAttributeText("F", "O", "*Key:", &text), S_OK);
  EXPECT_STREQ(text, "v");
  std::u16string wide;
  ASSERT_EQ(model.GetOptionAttributeWideText("F", "O", "*Key:", &wide), S_OK);
  EXPECT_EQ(wide, u"v");
}

TEST_F(PlugInModelTest, AttributeNodesBindTheFirstEntryOfTheKey) {
  auto& model = Model(
      "*Top: \"one\"\n*Top: \"two\"\n"
      "*Feature: F\n{\n  *List: \"a, b\"\n  *Option: O\n  {\n    *Sub: x\n    {\n      *Leaf: y\n    }\n  }\n}\n"
      "*DeviceFont: Courier\n{\n  *Pitch: 10\n}\n");
  CDDAttribute node;
  std::string value;
  // Two entries share this key, and the query still succeeds; a duplicate is not an error.
  ASSERT_EQ(model.GetGlobalAttributeNode("*Top:", &node), S_OK);
  // A node is a cursor on the entry: its children are read through it.
  ASSERT_EQ(model.GetOptionAttributeNode("F", "O", "*Sub:", &node), S_OK);
  ASSERT_EQ(node.GetValue("*Leaf:", &value), S_OK);
  EXPECT_EQ(value, "y");
  DxdNodeKey feature;
  ASSERT_EQ(description_->FindEntry(nullptr, &feature, "*Feature:", "F"), S_OK);
  // Starting from a feature node reaches the same entry as starting from the feature's name. The
  // one `node` object is bound again by each call, so it stands only for the latest entry.
  ASSERT_EQ(model.GetOptionAttributeNodeOfNode(&feature, "O", "*Sub:", &node), S_OK);
  EXPECT_EQ(model.GetFeatureAttributeNode("F", "*List:", &node), S_OK);
  EXPECT_EQ(model.GetFeatureAttributeNodeOfNode(&feature, "*List:", &node), S_OK);
  EXPECT_EQ(model.GetDeviceFontAttributeNode("Courier", "*Pitch:", &node), S_OK);

  // A null key gives E_FAIL, but an empty key or a null node to fill gives E_INVALIDARG.
  EXPECT_EQ(model.GetGlobalAttributeNode(nullptr, &node), E_FAIL);
  EXPECT_EQ(model.GetGlobalAttributeNode("", &node), E_INVALIDARG);
  EXPECT_EQ(model.GetGlobalAttributeNode("*Top:", nullptr), E_INVALIDARG);
  EXPECT_TRUE(FAILED(model.GetFeatureAttributeNode("Missing", "*List:", &node)));
  EXPECT_TRUE(FAILED(model.GetOptionAttributeNode("F", "Missing", "*Sub:", &node)));
  EXPECT_TRUE(FAILED(model.GetFeatureAttributeNode("F", "*Absent:", &node)));
  // This description has only the Courier font; a missing font fails just as a missing feature,
  // option or key does.
  EXPECT_TRUE(FAILED(model.GetDeviceFontAttributeNode("Gothic", "*Pitch:", &node)));
}

TEST_F(PlugInModelTest, DeviceFontAttributes) {
  auto& model = Model(
      "*DeviceFont: Courier\n{\n  *rcNameID: RESDLL.StringRes.41000\n  *Pitch: 10\n}\n"
      "*DeviceFont: Gothic\n{\n  *Pitch: 12\n}\n"
      "*Feature: Courier\n{\n  *Name: \"The feature\"\n}\n");
  Block b;
  ASSERT_EQ(model.GetDeviceFontAttribute("Courier", "DisplayName", &b.type, &b.data, &b.size), S_OK);
  EXPECT_EQ(Wide(b.type, b.data, b.size), u"Paper Size");
  // A feature of the same name has a display name of its own.
  ASSERT_EQ(model.GetFeatureAttribute("Courier", "DisplayName", &b.type, &b.data, &b.size), S_OK);
  EXPECT_EQ(Wide(b.type, b.data, b.size), u"The feature");
  // Asked again once the feature's name has been worked out too. A cache that went by the name
  // "Courier" alone would now answer "The feature".
  ASSERT_EQ(model.GetDeviceFontAttribute("Courier", "DisplayName", &b.type, &b.data, &b.size), S_OK);
  EXPECT_EQ(Wide(b.type, b.data, b.size), u"Paper Size");
  ASSERT_EQ(model.GetDeviceFontAttribute("Gothic", "DisplayName", &b.type, &b.data, &b.size), S_OK);
  EXPECT_EQ(Wide(b.type, b.data, b.size), u"unknown");
  ASSERT_EQ(model.GetDeviceFontAttribute("Gothic", "*Pitch:", &b.type, &b.data, &b.size), S_OK);
  EXPECT_EQ(Narrow(b.type, b.data, b.size), "12");
  std::u16string wide;
  // The wide reader turns the narrow "10" into wide text in the caller's own string, so the result
  // does not depend on the model's storage.
  ASSERT_EQ(model.GetDeviceFontWideAttribute("Courier", "*Pitch:", &wide), S_OK);
  EXPECT_EQ(wide, u"10");
  EXPECT_TRUE(FAILED(model.GetDeviceFontAttribute("Missing", "DisplayName", &b.type, &b.data, &b.size)));
  EXPECT_TRUE(FAILED(model.GetDeviceFontWideAttribute("Missing", "*Pitch:", &wide)));
}

TEST_F(PlugInModelTest, ReadersRefuseMissingAndEmptyKeys) {
  auto& model = Model("*Key: v\n");
  Block b;
  // The first argument is the node to read from, and null stands for the root, so it is the null
  // key that fails here and not the null node.
  EXPECT_EQ(model.ReadAttribute(nullptr, nullptr, &b.type, &b.data, &b.size), E_FAIL);
  EXPECT_EQ(model.ReadAttribute(nullptr, "*Key:", &b.type, nullptr, &b.size), E_FAIL);
  EXPECT_EQ(model.ReadAttribute(nullptr, "", &b.type, &b.data, &b.size), E_INVALIDARG);
  // The wide reader passes its block to the caller through this pointer, whereas ReadAttribute
  // lends one that the model keeps.
  std::unique_ptr<BYTE[]> block;
  EXPECT_EQ(model.ReadWideAttribute(nullptr, "*Key:", &b.type, &block, nullptr), E_FAIL);
  EXPECT_EQ(model.ReadWideAttribute(nullptr, "", &b.type, &block, &b.size), E_INVALIDARG);
  ASSERT_EQ(model.ReadAttribute(nullptr, "*Key:", &b.type, &b.data, &b.size), S_OK);
  EXPECT_EQ(Narrow(b.type, b.data, b.size), "v");
  const char* text = nullptr;
  ASSERT_EQ(model.GetRootAttributeText("*Key:", &text), S_OK);
  EXPECT_STREQ(text, "v");
}

TEST_F(PlugInModelTest, KeysAndKeptTexts) {
  // Even an empty text has the library entries in front of it, and the references at the end of
  // this test need them.
  auto& model = Model("");
  EXPECT_EQ(model.MakeAttributeKey("ColorDevice"), "*ColorDevice:");
  EXPECT_EQ(model.MakeAttributeKey(nullptr), "");
  // A separator stands before, between and after the three parts, and a null part counts as empty
  // but keeps its separators. So F with no option and attribute A cannot give the same key as F
  // with option A and no attribute.
  EXPECT_EQ(model.MakeCacheKey("F", "O", "A"), "*%*F*%*O*%*A*%*");
  EXPECT_EQ(model.MakeCacheKey("F", nullptr, "A"), "*%*F*%**%*A*%*");
  EXPECT_EQ(model.MakeCacheKey(nullptr, nullptr, nullptr), "*%**%**%**%*");

  // The input is five bytes of UTF-8 and becomes three wide characters.
  const WCHAR* first = model.KeepWideText("\xC3\xA9t\xC3\xA9");
  EXPECT_EQ(std::u16string(first), u"\u00e9t\u00e9");
  // Another text is added in between, so the check below also shows that a pointer handed out
  // earlier stays the same when the store grows.
  model.KeepWideText("other");
  EXPECT_EQ(model.KeepWideText("\xC3\xA9t\xC3\xA9"), first) << "an equal text is kept once";

  std::u16string library;
  // Starts at a value other than the expected one, so 41000 below must have been written by the
  // call.
  DWORD id = 7;
  ASSERT_TRUE(model.ResolveResDllReference("RESDLL.StringRes.41000", &library, &id));
  EXPECT_EQ(library, u"kzp7410s.dll");
  EXPECT_EQ(id, 41000u);
  // The reference has the right form, but RESDLL has no option called Absent, so there is no
  // library to name and the result is false.
  EXPECT_FALSE(model.ResolveResDllReference("RESDLL.Absent.1", &library, &id));
  EXPECT_FALSE(model.ResolveResDllReference(nullptr, &library, &id));
}
