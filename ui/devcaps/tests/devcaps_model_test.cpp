// DeviceCapabilities answers of a model edited for them, in a process of
// its own (a process keeps one description per driver): the bins as the
// devmode emulation reports them, and the PostScript paper list with the
// DEVMODE's paper numbers beside the forms' own and the custom size.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "DevCaps.h"
#include "DevCapsClasses.h"
#include "HostFlag.h"
#include "UserRegistry.h"
#include "devcaps_fixture.h"
#include "installed_p7410.h"

namespace {

using namespace Kzpf;

// A model whose Legal paper has a form number of its own (120) beside the
// DEVMODE's (5), whose devmode emulation reports the Bypass tray (4) also
// as the applications' Tray 2 (3), and whose third tray is hidden while it
// is not installed.
const kzfwtest::InstalledTemplate& EmulatingTemplate() {
  static const kzfwtest::InstalledTemplate made(
      {{"P7410_Paper.dxi", "*dmPaperSize: 5\n        *DdmMap: 5",
        "*FormID: 120\n        *FormName: \"Legal Form\"\n        *dmPaperSize: 5\n        *DdmMap: 5"},
       {"P7410_Features.dxi", "*Feature: WarningDisplaying",
        "*Feature: DevmodeEmulation\n{\n    *OEMDataType: TEMPORARY\n    *InputType: PickOne\n"
        "    *DefaultOption: On\n    *Option: Off\n    {\n        *Value: 0\n    }\n"
        "    *Option: On\n    {\n        *Value: 1\n    }\n}\n\n*Feature: WarningDisplaying"},
       {"P7410.cfg", "bin.WindowsValue=1\n", "bin.WindowsValue=0\nbin.MANUAL=3\n"}},
      std::vector<std::filesystem::path>{}, std::vector<std::filesystem::path>{});
  return made;
}

class EmulatingDevCapsTest : public devcapstest::DevCapsFixture {
 protected:
  const kzfwtest::InstalledTemplate& Template() const override { return EmulatingTemplate(); }
};

using devcapstest::Name24;
using devcapstest::Name64;

TEST_F(EmulatingDevCapsTest, BinsAreReportedAsEmulatedWithoutTheHiddenTray) {
  CDevCaps_Handler handler(Manager(), false, printer(), true);
  const auto bins = List<WORD>(handler, DC_BINS, 2);
  const auto names = List<Name24>(handler, DC_BINNAMES, 48);
  ASSERT_EQ(names.size(), bins.size());
  // Auto, Tray 1, Bypass; Tray 2's number is Bypass's now, Tray 3 is hidden.
  EXPECT_EQ(bins, (std::vector<WORD>{7, 1, 4, 3}));
  ASSERT_EQ(names.size(), 4u);
  EXPECT_EQ(std::u16string(names[3].text), std::u16string(names[2].text)) << "the emulated bin keeps its name";
}

TEST_F(EmulatingDevCapsTest, PostScriptListsFormNamesTheDevmodesNumbersAndTheCustomSize) {
  std::vector<FORM_INFO_1W> forms;
  DWORD needed = 0, count = 0;
  EnumFormsW(printer(), 1, nullptr, 0, &needed, &count);
  std::vector<BYTE> buffer(needed);
  ASSERT_TRUE(EnumFormsW(printer(), 1, buffer.data(), needed, &needed, &count));
  ASSERT_GE(count, 5u);
  const FORM_INFO_1W& fifth = reinterpret_cast<const FORM_INFO_1W*>(buffer.data())[4];

  struct Listed {
    std::vector<WORD> papers;
    std::vector<POINT> sizes;
    std::vector<std::u16string> names;
  };
  auto list = [&](bool postScript) {
    CDevCaps_Handler handler(Manager(), postScript, printer(), true);
    Listed listed{List<WORD>(handler, DC_PAPERS, 2), List<POINT>(handler, DC_PAPERSIZE, 8), {}};
    for (const Name64& name : List<Name64>(handler, DC_PAPERNAMES, 128)) listed.names.emplace_back(name.text);
    EXPECT_EQ(listed.sizes.size(), listed.papers.size());
    EXPECT_EQ(listed.names.size(), listed.papers.size());
    return listed;
  };
  const Listed uni = list(false), ps = list(true);
  ASSERT_GE(uni.papers.size(), 3u);
  EXPECT_EQ(uni.papers[2], 120) << "the form's own number";
  EXPECT_EQ(uni.names[2], u"Legal") << "Unidrv lists display names";

  ASSERT_EQ(ps.papers.size(), uni.papers.size() + 1) << "Legal twice";
  EXPECT_EQ(ps.names[0], u"A4") << "the registered form name";
  EXPECT_EQ(ps.papers[2], 120);
  EXPECT_EQ(ps.names[2], u"Legal Form");
  EXPECT_EQ(ps.papers[3], 5) << "the DEVMODE's number, as the spooler's fifth form";
  EXPECT_EQ(ps.names[3], std::u16string(fifth.pName));
  EXPECT_EQ(ps.sizes[3].x, fifth.Size.cx / 100);
  EXPECT_EQ(ps.sizes[3].y, fifth.Size.cy / 100);
  EXPECT_EQ(std::count(ps.papers.begin(), ps.papers.end(), WORD{DMPAPER_USER}), 1);
  EXPECT_EQ(ps.papers.back(), DMPAPER_USER) << "the custom size comes last";
  EXPECT_EQ(ps.names.back(), u"User Defined Size");
  // The size of the default paper (the machine's: A4 or Letter).
  std::vector<std::string> defaults, number;
  ASSERT_TRUE(SUCCEEDED(Manager()->GetFeatureAttribute(std::string("PaperSize"), std::string("DefaultOption"), defaults)));
  ASSERT_FALSE(defaults.empty());
  ASSERT_TRUE(SUCCEEDED(Manager()->GetOptionAttribute(std::string("PaperSize"), defaults[0], std::string("*dmPaperSize:"),
                                                      number)));
  const auto paper = std::find(ps.papers.begin(), ps.papers.end(), static_cast<WORD>(std::stoi(number.at(0))));
  ASSERT_NE(paper, ps.papers.end());
  const POINT size = ps.sizes[static_cast<size_t>(paper - ps.papers.begin())];
  EXPECT_EQ(ps.sizes.back().x, size.x) << "the default paper's size";
  EXPECT_EQ(ps.sizes.back().y, size.y);
}

}  // namespace
