// Single writers of the job header, each run as the maker runs it, over a
// table of settings: what lines they write and when they write none.
#include <gtest/gtest.h>

#include <string>

#include "writer_cases.h"

namespace {

using namespace Kzpf;
using namespace jobtest;

// One body serves all the tables. GoogleTest runs it once for each case that an
// INSTANTIATE_TEST_SUITE_P on Writers supplies, including those in other files linked into the
// same program. It fills the fake settings, then the attribute table, lets the case adjust both,
// and only then runs the writer. A new writer therefore needs only new rows, not a new test body.
// A single row can be run with a filter such as Identity/Writers.WriteTheirLines/jcid_monitor,
// built from the suite prefix and the case name.
TEST_P(Writers, WriteTheirLines) {
  // GoogleTest owns the parameter and keeps it for as long as the test runs, so a reference is
  // enough and the strings and lists of the case are not copied. It is const, so whatever a run
  // changes has to live in the two locals below.
  const WriterCase& c = GetParam();
  // Made anew for each case, so a feature that a case does not list was never set. Several rows
  // depend on that difference: without OutputColor the render mode is GRAYSCALE, without PageOrder
  // the side tray gets PODR=NORMAL, and without the UTF-8 capability no STRINGCODESET line is
  // written. Default values filled in here would turn these cases into tests of something else.
  FakeSettings settings;
  // Pairs are stored in the order listed, so if a name came twice the later value would replace
  // the earlier one. Beyond that the order of the pairs in a row has no effect, because the values
  // are looked up by name.
  for (const auto& [feature, value] : c.settings) {
    // A search from the right that may start no later than position 0 can match only at the very
    // beginning, so this is a test for a leading star. "*CapSupport_UTF8:" goes to the globals and
    // "JobID" to the ordinary values. A star further inside a name does not count, and an empty
    // name does not match.
    if (feature.rfind("*", 0) == 0) {
      // The name is kept whole, with its star and colon, so a row must spell it just as the
      // writers ask for it. These entries decide whether a model can do something at all. The user
      // name with the byte E9 passes unchanged without the UTF-8 capability and becomes C3 A9 with
      // it, and the banner case without its capability writes nothing, although BannerSheet is
      // set.
      settings.globals[feature] = value;
    } else {
      // An empty value is stored too, and is not the same as a feature left out. The rows use
      // this: an empty JobID writes no JCID line, and an empty DIVOName keeps SFNA from being
      // written, although DIDIName is given. A stored value need not reach the output either.
      // MaxBookletNumber=Sheets_10 gives BKDN=10, but Sheets10, without the underscore, gives no
      // line.
      settings.values[feature] = value;
    }
  }
  // Starts without any row set by the test and is filled only by the next two steps. A writer that
  // takes its value from the table sees just what the case put there. With PagesPerSheet(4) the
  // NLPP line is N4, and with nothing set it is 1. For the user name, an empty text gives no LUNA
  // line, whereas three blanks give UnknownUser, so even blank rows have to be passed on as they
  // are.
  JobAttributeTable table;
  // Null means that the job type row is not set at all, which is a case of its own and not another
  // way to write NormalPrint. The type can change or suppress lines whatever the features say.
  // FaxResolution=Fine gives RESOLUTION=200 in a Fax job and nothing in a NormalPrint job. In a
  // SaveToMailBox job, DuplexShortEdge still ends as DUPLEX=OFF with BINDING=LONGEDGE. The
  // KZJOBINFO rows leave this null and give the type as the JobType feature instead.
  if (c.jobType != nullptr) JobAttributeTableSetText(&table, kJobAttrJobType, c.jobType);
  // The hook is optional, and one that is not set must not be called. It runs after the settings
  // and the job type are in place and before the writer, so it can add to them or override them.
  // It serves for what a list of pairs cannot express: table rows such as the user name or pages
  // per sheet, a hidden feature, or the longest length of a name. With *MaxLength: at 4, "abcd"
  // stays as it is and "abcde" is cut to "abcd". PrintAsGray=On gives PBLK=ON, but OFF once the
  // hook has hidden the feature.
  if (c.prepare) c.prepare(settings, table);
  // The whole text is compared, so a missing, extra or reordered line or a different line end
  // fails, and an empty expectation means that nothing at all was written. The JobID limit shows
  // how exact this is: 24 characters stand before the value and one quote after it, so 998 digits
  // make 1023 characters before the line end and pass, while 999 make the line disappear. Writers
  // can also drop just one line: Copies with a line break inside loses COPIES but keeps QTY=1. Of
  // two fax destinations, the last one, without a newline at its end, is left out.
  EXPECT_EQ(c.run(settings, table, c.kind), c.expected);
}

// ---- Job identity, fax ----
INSTANTIATE_TEST_SUITE_P(
    Identity, Writers,
    ::testing::Values(
        WriterCase{"codeset_utf8", Run<CJclWriter_STRINGCODESET>, kPcl, nullptr, {{"*CapSupport_UTF8:", "True"}},
                   Set("STRINGCODESET", "UTF8")},
        WriterCase{"codeset_none", Run<CJclWriter_STRINGCODESET>, kPcl, nullptr, {}, ""},
        WriterCase{"jcid_monitor", Run<CJclWriter_JCID>, kPcl, nullptr,
                   {{"*CapSupport_DOCMON:", "True"}, {"UseDocumentMonitor", "On"}, {"JobID", "J7"}}, Attr("JCID", "K1"),
                   Entry(kJobAttrDocMonitorJobId, "K1")},
        WriterCase{"jcid_feature_when_monitor_off", Run<CJclWriter_JCID>, kPcl, nullptr,
                   {{"*CapSupport_DOCMON:", "True"}, {"UseDocumentMonitor", "Off"}, {"JobID", "J7"}},
                   Attr("JCID", "J7"), Entry(kJobAttrDocMonitorJobId, "K1")},
        WriterCase{"jcid_none", Run<CJclWriter_JCID>, kPcl, nullptr, {{"JobID", ""}}, ""},
        WriterCase{"jcid_hostile", Run<CJclWriter_JCID>, kPcl, nullptr, {{"JobID", "J7\"\n@PJL SET HOLD=OFF"}}, ""},
        // A line longer than a line may be is left out, not cut.
        WriterCase{"jcid_too_long", Run<CJclWriter_JCID>, kPcl, nullptr, {{"JobID", std::string(999, '7')}}, ""},
        WriterCase{"jcid_longest", Run<CJclWriter_JCID>, kPcl, nullptr, {{"JobID", std::string(998, '7')}},
                   Attr("JCID", std::string(998, '7'))},
        WriterCase{"jcrq", Run<CJclWriter_JCRQ>, kPcl, nullptr, {}, Attr("JCRQ", "ann@example.com"),
                   Entry(kJobAttrMailAddress, "ann@example.com")},
        WriterCase{"luna", Run<CJclWriter_LUNA>, kPcl, nullptr, {}, Attr("LUNA", "ann"), Entry(kJobAttrUserName, "ann")},
        // A text in the ANSI code page passes byte for byte, or as UTF-8 on a
        // model that takes UTF-8.
        WriterCase{"luna_ansi", Run<CJclWriter_LUNA>, kPcl, nullptr, {}, Attr("LUNA", "Ren\xE9"),
                   Entry(kJobAttrUserName, "Ren\xE9")},
        WriterCase{"luna_utf8", Run<CJclWriter_LUNA>, kPcl, nullptr, {{"*CapSupport_UTF8:", "True"}},
                   Attr("LUNA", "Ren\xC3\xA9"), Entry(kJobAttrUserName, "Ren\xE9")},
        WriterCase{"luna_blank", Run<CJclWriter_LUNA>, kPcl, nullptr, {}, Attr("LUNA", "UnknownUser"),
                   Entry(kJobAttrUserName, "   ")},
        WriterCase{"luna_empty", Run<CJclWriter_LUNA>, kPcl, nullptr, {}, "", Entry(kJobAttrUserName, "")},
        WriterCase{"luna_form", Run<CJclWriter_LUNA>, kPcl, "Form", {}, "", Entry(kJobAttrUserName, "ann")},
        WriterCase{"luna_hostile", Run<CJclWriter_LUNA>, kPcl, nullptr, {}, "",
                   Entry(kJobAttrUserName, "ann\"\r\n@PJL SET HOLD=OFF")},
        WriterCase{"luna_replacement", Run<CJclWriter_LUNA>, kPcl, nullptr, {}, Attr("LUNA", "Boss"),
                   [](FakeSettings&, JobAttributeTable& table) {
                     // Without the two rows that follow, this name would itself be written, as the
                     // luna case shows. Setting it here makes the result telling: LUNA=Boss can
                     // then only come from the replacement, not from a missing user name.
                     JobAttributeTableSetText(&table, kJobAttrUserName, "ann");
                     // The replacement goes into a row of its own and leaves the user name row as
                     // it was. The writer therefore has both texts before it and must choose, and
                     // the expected text holds one LUNA line, not two.
                     JobAttributeTableSetText(&table, kJobAttrOverrideLuna, "Boss");
                     // This row holds a number, so it needs the short setter and not the text
                     // setter used above. The value 0x20 has a single bit set, and as the row is a
                     // mask, a different bit would not be the same test. The case sets mask and
                     // replacement text together, so it shows only their joint effect.
                     JobAttributeTableSetShort(&table, kJobAttrOverrideMask, 0x20);
                   }},
        WriterCase{"fax_settings", Run<CJclWriter_RESOLUTION_FaxResolution>, kPcl, "Fax",
                   {{"FaxResolution", "Fine"}, {"FaxPrintReport", "OnError"}, {"FaxSendMarker", "On"}},
                   Set("RESOLUTION", "200") + Attr("FARE", "FINE") + Attr("TRRE", "ONERROR") + Attr("TXHE", "ON")},
        WriterCase{"fax_cover_on_morvane", Run<CJclWriter_RESOLUTION_FaxResolution>, kPcl, "Fax",
                   {kMorvanePf, {"FaxCoverPage", "Attach"}, {"Sender", "EnterSenderName"}, {"SenderName", "Ann"}},
                   Attr("FCSS", "ON") + Attr("FCSH", "DRIVER") + Attr("FCHN", "Ann")},
        WriterCase{"fax_unreadable_cover_counts_as_attached", Run<CJclWriter_RESOLUTION_FaxResolution>, kPcl, "Fax",
                   {kMorvanePf, {"Sender", "UsePrinterSettings"}}, Attr("FCSH", "DEVICE")},
        WriterCase{"fax_destinations", Run<CJclWriter_RESOLUTION_FaxResolution>, kPcl, "Fax", {},
                   "@PJL SET JOBATTR=\"@DESE=0301234*5\"\n",
                   Entry(kJobAttrFaxDestinations,
                         "@PJL SET JOBATTR=\"@DESE=0301234*5\"\n@PJL SET JOBATTR=\"@DESE=0309\"")},
        WriterCase{"fax_destinations_hostile", Run<CJclWriter_RESOLUTION_FaxResolution>, kPcl, "Fax", {},
                   "@PJL SET JOBATTR=\"@DESE=123\"\n",
                   Entry(kJobAttrFaxDestinations,
                         "@PJL SET HOLD=OFF\n@PJL SET JOBATTR=\"@DESE=12a\"\n@PJL SET JOBATTR=\"@DESE=1\"\"\n"
                         "@PJL SET JOBATTR=\"@DESE=123\"\r\n@PJL SET JOBATTR=\"@DESE=123\"\n")},
        WriterCase{"fax_lines_only_for_fax_jobs", Run<CJclWriter_RESOLUTION_FaxResolution>, kPcl, "NormalPrint",
                   {{"FaxResolution", "Fine"}}, "", Entry(kJobAttrFaxDestinations, "@PJL SET JOBATTR=\"@DESE=1\"\n")}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Trays, output, copies, modes; colour profile switch and punching ----
INSTANTIATE_TEST_SUITE_P(
    Output, Writers,
    ::testing::Values(
        WriterCase{"inpt", Run<CJclWriter_INPT>, kPcl, nullptr,
                   {{"pfsst_DeviceType", "Printer"}, {"InputBin", "Tray3HC"}, {"PaperType", "Plain"}},
                   Attr("INPT", "INTRAY3")},
        WriterCase{"inpt_without_paper_type", Run<CJclWriter_INPT>, kPcl, nullptr,
                   {{"pfsst_DeviceType", "Printer"}, {"InputBin", "Tray3HC"}, {"PaperType", "None"}}, ""},
        WriterCase{"inpt_auto", Run<CJclWriter_INPT>, kPcl, nullptr,
                   {{"pfsst_DeviceType", "Printer"}, {"InputBin", "Auto"}}, ""},
        WriterCase{"outbin_side_inverse", Run<CJclWriter_OUTBIN>, kPcl, nullptr,
                   {{"PJLOutputBin", "SIDETRAY"}, {"PageOrder", "BackToFront"}},
                   Set("OUTBIN", "SIDETRAY") + Attr("PODR", "INVERSE")},
        WriterCase{"outbin_side_order_unread", Run<CJclWriter_OUTBIN>, kPcl, nullptr, {{"PJLOutputBin", "SIDETRAY"}},
                   Set("OUTBIN", "SIDETRAY") + Attr("PODR", "NORMAL")},
        WriterCase{"outbin_unknown", Run<CJclWriter_OUTBIN>, kPcl, nullptr, {{"PJLOutputBin", "OUTBIN11"}}, ""},
        WriterCase{"copies_device_collate", Run<CJclWriter_COPIES>, kPcl, nullptr,
                   {{"Copies", "5"}, {"PJLCollate", "On"}, {"DeviceCollate", "True"}}, Set("COPIES", "1") + Set("QTY", "5")},
        WriterCase{"copies_uncollated", Run<CJclWriter_COPIES>, kPcl, nullptr, {{"Copies", "5"}, {"PJLCollate", "Off"}},
                   Set("COPIES", "5") + Set("QTY", "1")},
        WriterCase{"copies_no_device_collate", Run<CJclWriter_COPIES>, kPcl, nullptr,
                   {{"Copies", "5"}, {"PJLCollate", "On"}, {"DeviceCollate", "False"}}, Set("COPIES", "1") + Set("QTY", "1")},
        WriterCase{"copies_ps_without_decomposition", Run<CJclWriter_COPIES>, kPs, nullptr,
                   {{"Copies", "5"}, {"PJLCollate", "Off"}}, ""},
        WriterCase{"copies_hostile", Run<CJclWriter_COPIES>, kPcl, nullptr,
                   {{"Copies", "5\n@PJL SET HOLD=OFF"}, {"PJLCollate", "Off"}}, Set("QTY", "1")},
        WriterCase{"banner_held_job", Run<CJclWriter_BANR>, kPcl, "SecurePrint",
                   {{"*CapSupport_BANNERPRINT:", "True"}, {"BannerSheet", "StartPage"}}, Attr("BANR", "OFF")},
        WriterCase{"banner_normal", Run<CJclWriter_BANR>, kPcl, "NormalPrint",
                   {{"*CapSupport_BANNERPRINT:", "True"}, {"BannerSheet", "Printer"}}, Attr("BANR", "DEVICE")},
        WriterCase{"banner_not_capable", Run<CJclWriter_BANR>, kPcl, "SecurePrint", {{"BannerSheet", "Printer"}}, ""},
        WriterCase{"economode", Run<CJclWriter_ECONOMODE>, kPs, nullptr, {kCsr, {"TonerSave", "Light"}},
                   "@PJL SET ECONOMODE=MODE1\r\n"},
        WriterCase{"economode_fax", Run<CJclWriter_ECONOMODE>, kPcl, "Fax", {{"TonerSave", "On"}}, ""},
        WriterCase{"brightness", Run<CJclWriter_PSBR>, kPs, nullptr, {kCsr, {"Brightness", "-3"}},
                   "@PJL SET JOBATTR=\"@PSBR=-3\"\r\n"},
        WriterCase{"brightness_unlisted", Run<CJclWriter_PSBR>, kPs, nullptr, {kCsr, {"Brightness", "9"}}, ""},
        WriterCase{"gradation_other_imager", Run<CJclWriter_GREN>, kPcl, nullptr,
                   {{"pfsst_ImagerType", "Mono"}, {"GradationCorrection", "On"}}, ""},
        WriterCase{"gradation_guarantee", Run<CJclWriter_GREN>, kPcl, nullptr,
                   {{"pfsst_ImagerType", "Dovan"}, {"GuaranteePrint", "On"}, {"GradationCorrection", "On"}},
                   Attr("GREN", "OFF")},
        WriterCase{"gradation_on", Run<CJclWriter_GREN>, kPcl, nullptr, {{"GradationCorrection", "On"}},
                   Attr("GREN", "ON")},
        WriterCase{"extension_margins", Run<CJclWriter_IEXT>, kPcl, nullptr, {{"Margins", "None"}},
                   Attr("IEXT", "EXTEND")},
        WriterCase{"extension_shift", Run<CJclWriter_IEXT>, kPcl, nullptr, {{"TabMarginShift", "NoShift"}},
                   Attr("IEXT", "STANDARD")},
        WriterCase{"extension_unread", Run<CJclWriter_IEXT>, kRhdl, nullptr, {}, Attr("IEXT", "EXTEND")},
        WriterCase{"ecology_kova", Run<CJclWriter_EMOD>, kKova, nullptr, {{"DarurOdureVirer", "On"}},
                   Attr("EMOD", "ON")},
        WriterCase{"ecology_pcl", Run<CJclWriter_EMOD>, kPcl, nullptr, {{"DarurOdureVirer", "On"}}, ""},
        WriterCase{"colour_profile_switch", Run<CJclWriter_CPRO>, kPs, nullptr,
                   {kCsr, {"InvalidateColorProfile", "Off"}}, "@PJL SET JOBATTR=\"@CPRO=OFF\"\r\n"},
        WriterCase{"punch_coil", Run<CJclWriter_PNHN>, kPcl, nullptr, {{"PunchHoleInMenu", "CoilPunchTab"}},
                   Attr("PNHN", "COIL")},
        WriterCase{"punch_none", Run<CJclWriter_PNHN>, kPcl, nullptr, {{"PunchHoleInMenu", "None"}}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Booklet, poster, manual and letterhead duplex ----
INSTANTIATE_TEST_SUITE_P(
    Layout, Writers,
    ::testing::Values(
        WriterCase{"subsets_auto", Run<CJclWriter_BKDN>, kPcl, nullptr,
                   {{"PageLayout", "Booklet"}, {"Divide", "AutoSubsets"}, {"MaxBookletNumber", "Sheets_10"}},
                   Attr("BKDN", "10")},
        WriterCase{"subsets_auto_no_underscore", Run<CJclWriter_BKDN>, kPcl, nullptr,
                   {{"Divide", "AutoSubsets"}, {"MaxBookletNumber", "Sheets10"}}, ""},
        WriterCase{"subsets_custom", Run<CJclWriter_BKDN>, kPcl, nullptr,
                   {{"Divide", "CustomSubsets"}, {"SheetsPerSubsets", "5"}}, Attr("BKDN", "5")},
        WriterCase{"subsets_custom_too_many", Run<CJclWriter_BKDN>, kPcl, nullptr,
                   {{"Divide", "CustomSubsets"}, {"SheetsPerSubsets", "150"}}, ""},
        WriterCase{"subsets_finishing_off", Run<CJclWriter_BKDN>, kPcl, nullptr,
                   {{"BookletFinishing", "Off"}, {"Divide", "CustomSubsets"}, {"SheetsPerSubsets", "5"}}, ""},
        WriterCase{"subsets_ps", Run<CJclWriter_BKDN>, kPs, nullptr,
                   {{"Divide", "CustomSubsets"}, {"SheetsPerSubsets", "5"}}, ""},
        WriterCase{"binding_edge", Run<CJclWriter_BKSG>, kPcl, nullptr,
                   {{"PageLayout", "Booklet"}, {"BindEdge", "RightBottom"}}, Attr("BKSG", "RIGHT")},
        WriterCase{"booklet_type", Run<CJclWriter_BKTP>, kPcl, nullptr,
                   {{"PageLayout", "Booklet"}, {"FoldingType", "BiFoldMutiple"}}, Attr("BKTP", "7")},
        WriterCase{"booklet_type_other_division", Run<CJclWriter_BKTP>, kPcl, nullptr,
                   {{"Divide", "CustomSubsets"}, {"FoldingType", "BiFoldMutiple"}}, ""},
        WriterCase{"poster", Run<CJclWriter_NLPP>, kPcl, nullptr, {{"PageLayout", "Poster"}, {"PosterMode", "2x2"}},
                   Attr("NLPP", "P4"), PagesPerSheet(4)},
        WriterCase{"poster_one_by_four", Run<CJclWriter_NLPP>, kPcl, nullptr,
                   {{"PageLayout", "Poster"}, {"PosterMode", "1x4"}}, Attr("NLPP", "P4")},
        WriterCase{"poster_in_ps_takes_pages", Run<CJclWriter_NLPP>, kPs, nullptr,
                   {{"PageLayout", "Poster"}, {"PosterMode", "2x2"}}, "@PJL SET JOBATTR=\"@NLPP=N4\"\r\n",
                   PagesPerSheet(4)},
        WriterCase{"pages_per_sheet", Run<CJclWriter_NLPP>, kPcl, "Fax", {}, Attr("NLPP", "N4"), PagesPerSheet(4)},
        WriterCase{"pages_per_sheet_none", Run<CJclWriter_NLPP>, kPcl, nullptr, {}, Attr("NLPP", "1")},
        WriterCase{"manual_duplex_short_edge", Run<CJclWriter_BINDING>, kPcl, nullptr,
                   {kMorvanePf, kManual1, {"ManualDuplex", "True"}, {"Duplex", "DuplexShortEdge"}},
                   Set("BINDING", "SHORTEDGE") + Set("IWAMANUALDUP", "ON")},
        WriterCase{"manual_duplex_simplex", Run<CJclWriter_BINDING>, kPcl, nullptr,
                   {kMorvanePf, kManual1, {"ManualDuplex", "True"}, {"Duplex", "None"}}, ""},
        WriterCase{"manual_duplex_off", Run<CJclWriter_BINDING>, kPcl, nullptr,
                   {kMorvanePf, kManual1, {"ManualDuplex", "False"}}, Set("IWAMANUALDUP", "OFF")},
        WriterCase{"manual_duplex_not_on_model", Run<CJclWriter_BINDING>, kPcl, nullptr,
                   {kMorvanePf, {"pfsst_ManualDuplex", "False"}, {"ManualDuplex", "True"}}, ""},
        WriterCase{"side_two_start", Run<CJclWriter_IWASIDE2START>, kRhdl, nullptr,
                   {kManual1, {"ManualDuplex", "True"}, {"Duplex", "None"}}, Set("IWASIDE2START", "3")},
        WriterCase{"side_two_start_off", Run<CJclWriter_IWASIDE2START>, kPcl, nullptr,
                   {kManual1, {"ManualDuplex", "False"}}, ""},
        WriterCase{"jam_recovery", Run<CJclWriter_IWAJAMRECOVERY>, kPcl, nullptr,
                   {kManual1, {"ManualDuplex", "True"}, {"JamRecovery", "False"}}, Set("IWAJAMRECOVERY", "AUTO")},
        WriterCase{"letterhead", Run<CJclWriter_DDPM>, kPs, nullptr, {{"LetterheadDuplex", "Enable"}},
                   "@PJL SET JOBATTR=\"@DDPM=ON\"\r\n"},
        WriterCase{"letterhead_other_platform", Run<CJclWriter_DDPM>, kPcl, nullptr,
                   {kOtherPf, {"LetterheadDuplex", "Enable"}}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Paper types, trays, feed direction ----
INSTANTIATE_TEST_SUITE_P(
    Media, Writers,
    ::testing::Values(
        WriterCase{"paper_type", Run<CJclWriter_APSP>, kPcl, nullptr, {{"PaperType", "Custom_PaperType02"}},
                   Attr("APSP", "USER2")},
        WriterCase{"paper_type_shared_code", Run<CJclWriter_APSP>, kPcl, nullptr, {{"PaperType", "Coated1"}},
                   Attr("APSP", "COATEDPAPER")},
        WriterCase{"paper_type_mailbox", Run<CJclWriter_APSP>, kPcl, "SaveToMailBox", {{"PaperType", "Plain"}},
                   Attr("APSP", "OFF")},
        WriterCase{"paper_type_unknown", Run<CJclWriter_APSP>, kPcl, nullptr, {{"PaperType", "Vellum"}}, ""},
        WriterCase{"bypass_type_mailbox", Run<CJclWriter_MSIP>, kPcl, "SaveToMailBox", {{"BypassPaperType", "Thick1"}},
                   Attr("MSIP", "THICK")},
        WriterCase{"tray_choice", Run<CJclWriter_TRCH>, kPcl, nullptr, {{"InputBin", "Auto"}}, Attr("TRCH", "ON")},
        WriterCase{"tray_choice_ps", Run<CJclWriter_TRCH>, kPs, nullptr, {{"InputBin", "Auto"}}, ""},
        WriterCase{"substitute_shift", Run<CJclWriter_SPSE>, kPcl, nullptr,
                   {{"TabMarginShift", "Shift"}, {"SubstituteTray", "Display"}}, Attr("SPSE", "SMH")},
        WriterCase{"substitute_nearest", Run<CJclWriter_SPSE>, kPcl, nullptr, {{"SubstituteTray", "Nearest"}},
                   Attr("SPSE", "NEAR2")},
        WriterCase{"substitute_equal_nearest", Run<CJclWriter_SPSE>, kPcl, nullptr,
                   {{"SubstituteTray", "EqualNearest"}}, ""},
        WriterCase{"feed_default", Run<CJclWriter_PAPERDIRECTION>, kPcl, nullptr,
                   {{"BypassFeedOrientation", "Portrait"}}, Set("PAPERDIRECTION", "LEF")},
        WriterCase{"feed_other", Run<CJclWriter_PAPERDIRECTION>, kPcl, nullptr,
                   {{"pfsst_FeedDirection", "TB"}, {"BypassFeedOrientation", "Portrait"}}, Set("PAPERDIRECTION", "SEF")}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Device functions and names ----
INSTANTIATE_TEST_SUITE_P(
    Device, Writers,
    ::testing::Values(
        WriterCase{"faster_mono_imager", Run<CJclWriter_BSPM>, kPcl, nullptr,
                   {{"pfsst_ImagerType", "Mono"}, {"MonochromeDocumentFaster", "True"}}, ""},
        WriterCase{"faster_colour", Run<CJclWriter_BSPM>, kPcl, nullptr,
                   {{"pfsst_ImagerType", "Dovan"}, {"OutputColor", "Auto"}, {"MonochromeDocumentFaster", "False"}},
                   Attr("BSPM", "OFF")},
        WriterCase{"print_as_gray_hidden", Run<CJclWriter_PBLK>, kKova, nullptr, {{"PrintAsGray", "On"}},
                   Attr("PBLK", "OFF"), Hidden("PrintAsGray")},
        WriterCase{"print_as_gray", Run<CJclWriter_PBLK>, kKova, nullptr, {{"PrintAsGray", "On"}}, Attr("PBLK", "ON")},
        WriterCase{"enhancement_hidden", Run<CJclWriter_RET>, kPcl, nullptr, {{"ImageEnhancement", "On"}},
                   Set("RET", "OFF"), Hidden("ImageEnhancement")},
        WriterCase{"trapping_morvane_gray", Run<CJclWriter_TRAP>, kPcl, nullptr,
                   {kMorvanePf, {"Trapping", "On"}, {"OutputColor", "Gray"}}, ""},
        WriterCase{"trapping_colour", Run<CJclWriter_TRAP>, kPcl, nullptr,
                   {kMorvanePf, {"Trapping", "On"}, {"OutputColor", "Auto"}, {"ImageQuality", "Standard"}},
                   Attr("TRAP", "ON")},
        WriterCase{"trapping_platform_unread", Run<CJclWriter_TRAP>, kPcl, nullptr,
                   {{"Trapping", "On"}, {"OutputColor", "Gray"}}, Attr("TRAP", "ON")},
        WriterCase{"gray_guaranteed_qciled", Run<CJclWriter_GRGU>, kPcl, nullptr,
                   {{"GrayGuaranteed", "TextOnly"}, {"pfsst_ImagerType", "QCILED"}, {"ImageQuality", "HighQuality"}},
                   Attr("GRGU", "OFF")},
        WriterCase{"gray_guaranteed", Run<CJclWriter_GRGU>, kPcl, nullptr,
                   {{"GrayGuaranteed", "On"}, {"pfsst_ImagerType", "Dovan"}}, Attr("GRGU", "TEXTGRAPHICS")},
        WriterCase{"gray_guaranteed_mono", Run<CJclWriter_GRGU>, kPcl, nullptr,
                   {{"GrayGuaranteed", "On"}, {"pfsst_ImagerType", "Mono"}}, ""},
        WriterCase{"sharpness", Run<CJclWriter_TDFT>, kPcl, nullptr, {{"SharpnessAdjustment", "Mid"}},
                   Attr("TDFT", "2") + Attr("GDFT", "2") + Attr("IDFT", "2")},
        WriterCase{"barcode", Run<CJclWriter_AOTB>, kPcl, nullptr, {{"BarcodeMode", "On"}}, Attr("AOTB", "ON")},
        WriterCase{"complementary", Run<CJclWriter_FCMS>, kPcl, "Fax",
                   {{"ImageAdjustmentMode", "ComplementaryColorConversion"}}, Attr("FCMS", "ON")},
        WriterCase{"name_fits", Run<CJclWriter_SSNA>, kKova, nullptr, {{"pfsst_RQ4520", "On"}, {"DIVOName", "abcd"}},
                   Attr("SSNA", "abcd"),
                   [](FakeSettings& s, JobAttributeTable&) { s.featureAttributes[{"DIVOName", "*MaxLength:"}] = {"4"}; }},
        WriterCase{"name_cut", Run<CJclWriter_SSNA>, kKova, nullptr, {{"pfsst_RQ4520", "On"}, {"DIVOName", "abcde"}},
                   Attr("SSNA", "abcd"),
                   [](FakeSettings& s, JobAttributeTable&) { s.featureAttributes[{"DIVOName", "*MaxLength:"}] = {"4"}; }},
        WriterCase{"name_second", Run<CJclWriter_SFNA>, kKova, nullptr,
                   {{"pfsst_RQ4520", "On"}, {"DIVOName", "v"}, {"DIDIName", "dd"}}, Attr("SFNA", "dd"),
                   [](FakeSettings& s, JobAttributeTable&) { s.featureAttributes[{"DIDIName", "*MaxLength:"}] = {"8"}; }},
        WriterCase{"name_second_needs_first", Run<CJclWriter_SFNA>, kKova, nullptr,
                   {{"pfsst_RQ4520", "On"}, {"DIVOName", ""}, {"DIDIName", "dd"}}, ""},
        WriterCase{"name_switch", Run<CJclWriter_MSCF>, kKova, nullptr, {{"pfsst_RQ4520", "On"}, {"DIVOName", "v"}},
                   Attr("MSCF", "ON")}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Colour, balance, gamma, blank pages, duplex, paper colour ----
INSTANTIATE_TEST_SUITE_P(
    Colour, Writers,
    ::testing::Values(
        WriterCase{"render_unread", Run<CJclWriter_RENDERMODE>, kPcl, nullptr, {}, Set("RENDERMODE", "GRAYSCALE")},
        WriterCase{"render_colour", Run<CJclWriter_RENDERMODE>, kPcl, nullptr, {{"OutputColor", "DualColorRed"}},
                   Set("RENDERMODE", "COLOR")},
        WriterCase{"render_unlisted", Run<CJclWriter_RENDERMODE>, kPcl, nullptr, {{"OutputColor", "Color"}}, ""},
        WriterCase{"render_ps_without_decomposition", Run<CJclWriter_RENDERMODE>, kPs, nullptr,
                   {{"OutputColor", "Gray"}}, ""},
        WriterCase{"balance_black_only", Run<CJclWriter_AJCH>, kPcl, nullptr,
                   {{"AdjustColorBalance", "On"}, {"ColorSwitch", "Mono"}, {"HighDensity_Black", "-3"},
                    {"LowDensity_Black", "3"}},
                   Attr("AJKH", "0") + Attr("AJKM", "3") + Attr("AJKL", "6")},
        WriterCase{"balance_stops_at_a_wrong_level", Run<CJclWriter_AJCH>, kPcl, nullptr,
                   {{"AdjustColorBalance", "On"}, {"MiddleDensity_Magenta", "4"}},
                   Attr("AJCH", "3") + Attr("AJCM", "3") + Attr("AJCL", "3") + Attr("AJMH", "3")},
        WriterCase{"gamma_pcl", Run<CJclWriter_RGBG>, kPcl, nullptr, {{"RGBGammaCorrection", "Dark"}}, ""},
        WriterCase{"gamma_kova", Run<CJclWriter_RGBG>, kKova, nullptr, {{"RGBGammaCorrection", "Lightest"}},
                   Attr("RGBG", "10")},
        WriterCase{"gamma_unlisted", Run<CJclWriter_RGBG>, kRhdl, nullptr, {{"RGBGammaCorrection", "Odd"}},
                   Attr("RGBG", "22")},
        WriterCase{"blank_pages_morvane_kova", Run<CJclWriter_SBKP>, kKova, nullptr,
                   {kMorvanePf, {"SkipBlankPages", "On"}}, ""},
        WriterCase{"blank_pages_kova", Run<CJclWriter_SBKP>, kKova, "Fax", {kOtherPf, {"SkipBlankPages", "On"}},
                   Attr("SBKP", "ON")},
        WriterCase{"blank_pages_form", Run<CJclWriter_SBKP>, kKova, "Form", {{"SkipBlankPages", "On"}}, ""},
        WriterCase{"duplex_mailbox", Run<CJclWriter_DUPLEX>, kPcl, "SaveToMailBox", {{"Duplex", "DuplexShortEdge"}},
                   Set("DUPLEX", "OFF") + Set("BINDING", "LONGEDGE")},
        WriterCase{"duplex_booklet", Run<CJclWriter_DUPLEX>, kPcl, nullptr, {{"PageLayout", "Booklet"}},
                   Set("DUPLEX", "ON") + Set("BINDING", "SHORTEDGE")},
        WriterCase{"duplex_mixed_sizes", Run<CJclWriter_DUPLEX>, kPcl, nullptr,
                   {{"Duplex", "DuplexShortEdge"}, {"EnableMixSizePrint", "True"}},
                   Set("DUPLEX", "ON") + Set("BINDING", "SHORTEDGEADJ")},
        WriterCase{"duplex_none_mixed_sizes", Run<CJclWriter_DUPLEX>, kPcl, nullptr,
                   {{"Duplex", "None"}, {"EnableMixSizePrint", "True"}}, Set("DUPLEX", "OFF") + Set("BINDING", "LONGEDGE")},
        WriterCase{"duplex_manual", Run<CJclWriter_DUPLEX>, kPcl, nullptr,
                   {kManual1, {"ManualDuplex", "True"}, {"Duplex", "DuplexLongEdge"}}, Set("DUPLEX", "OFF")},
        WriterCase{"paper_colour", Run<CJclWriter_OID_ATT_DEFAULT_MEDIUM_COLOUR>, kPcl, nullptr,
                   {{"PaperColor", "Custom03"}},
                   "@PJL COMMENT QZTbegin\n@PJL COMMENT OID_ATT_DEFAULT_MEDIUM_COLOUR \"Custom3\";\n@PJL COMMENT QZTend\n"},
        WriterCase{"paper_colour_auto", Run<CJclWriter_OID_ATT_DEFAULT_MEDIUM_COLOUR>, kRhdl, nullptr,
                   {{"PaperColor", "Auto"}},
                   "@PJL COMMENT QZTbegin\n@PJL COMMENT OID_ATT_DEFAULT_MEDIUM_COLOUR \"Unspecified\";\n@PJL COMMENT "
                   "QZTend\n"},
        WriterCase{"uel", Run<CJclWriter_UEL>, kPs, nullptr, {}, "\x1B%-12345X"}),
    [](const auto& info) { return std::string(info.param.name); });


// ---- The KZJOBINFO block ----
std::string Info(std::initializer_list<std::pair<const char*, const char*>> items, const char* end = "\r\n") {
  // Builds the expected block: a version line, a BEGIN line, the items and an END line, all closed
  // by the same line end. The default, carriage return and line feed, fits the kPs cases; the
  // kRhdl case passes a bare line feed instead. The first literal is wrapped in std::string
  // because two C strings cannot be added with a plus, and from there on each further piece is
  // appended to a string.
  std::string block = std::string("@PJL COMMENT KZJOBINFO VERSION=1.3.0") + end + "@PJL COMMENT KZJOBINFO BEGIN" + end;
  // Items come out in the order given, so the list in a case also fixes the order in which the
  // writer must put them. {"NUP", "4"} becomes "@PJL COMMENT KZJOBINFO NUP=4" and the line end,
  // without blanks around the equals sign. Values are taken as they stand, so brackets and colons,
  // as in TYPE[AUTODIVIDE]:THRESHOLD[10], have to be written out in the case. An empty list adds
  // nothing here.
  for (const auto& [item, value] : items) block += std::string("@PJL COMMENT KZJOBINFO ") + item + "=" + value + end;
  // With no items the result is still three lines: version, BEGIN and END. That is what the case
  // with no settings expects, and it differs from an empty string, which the Morvane and kPcl
  // cases expect because there the block must be missing altogether.
  return block + "@PJL COMMENT KZJOBINFO END" + end;
}

// A fax job lists only three items, although copies, collation and stapling are set as well. For
// three copies, Collate=Off gives JOBCOPIES=1 and PAGECOPIES=3, and Collate=On swaps them.
// BookletLayout=On gives TUMBLE even with Duplex=None, and 8Up together with the Booklet layout
// gives NUP=1. The threshold needs an underscore in its source: Max_10 gives THRESHOLD[10], while
// Max10 leaves only TYPE[AUTODIVIDE]. A feature that is not set has no line of its own, so the
// custom subsets case expects just the duplex and booklet items.
INSTANTIATE_TEST_SUITE_P(
    JobInfo, Writers,
    ::testing::Values(
        WriterCase{"fax_lists_only_type_colour_and_nup", Run<CJclWriter_KZJOBINFO>, kPs, nullptr,
                   {{"JobType", "Fax"}, {"OutputColor", "Gray"}, {"MultipleUp", "4Up"}, {"Copies", "3"},
                    {"Collate", "Off"}, {"DeviceCollate", "True"}, {"StapleInMenu", "Off"}},
                   Info({{"JOBTYPE", "DIRECTFAX"}, {"COLORMODE", "GRAYSCALE"}, {"NUP", "4"}})},
        WriterCase{"every_item", Run<CJclWriter_KZJOBINFO>, kPs, nullptr,
                   {{"OutputPSLevel", "3"}, {"Copies", "3"}, {"Collate", "Off"}, {"DeviceCollate", "True"},
                    {"BookletLayout", "On"}, {"Duplex", "None"}, {"OutputColor", "DualColorRed"},
                    {"MultipleUp", "8Up"}, {"PageLayout", "Booklet"}, {"Divide", "AutoSubsets"},
                    {"MaxBookletNumber", "Max10"}, {"StapleInMenu", "Corner"}, {"PunchHoleInMenu", "None"}},
                   Info({{"PDLTYPE", "PDL[POSTSCRIPT]:VERSION[3]"}, {"JOBCOPIES", "1"}, {"PAGECOPIES", "3"},
                         {"DUPLEXTYPE", "TUMBLE"}, {"COLORMODE", "BICOLOR"}, {"NUP", "1"},
                         {"BOOKLETTYPE", "TYPE[AUTODIVIDE]"}, {"STAPLE", "ON"}, {"PUNCH", "OFF"}})},
        WriterCase{"device_collation_and_thresholds", Run<CJclWriter_KZJOBINFO>, kRhdl, nullptr,
                   {{"JobType", "SecurePrint"}, {"Copies", "3"}, {"Collate", "On"}, {"DeviceCollate", "True"},
                    {"Duplex", "DuplexShortEdge"}, {"OutputColor", "Monochrome"}, {"PageLayout", "Booklet"},
                    {"Divide", "AutoSubsets"}, {"MaxBookletNumber", "Max_10"}},
                   Info({{"JOBTYPE", "PRINT"}, {"JOBCOPIES", "3"}, {"PAGECOPIES", "1"}, {"DUPLEXTYPE", "TUMBLE"},
                         {"COLORMODE", "UNICOLOR"}, {"BOOKLETTYPE", "TYPE[AUTODIVIDE]:THRESHOLD[10]"}},
                        "\n")},
        WriterCase{"custom_subsets", Run<CJclWriter_KZJOBINFO>, kPs, nullptr,
                   {{"Duplex", "DuplexLongEdge"}, {"PageLayout", "Booklet"}, {"Divide", "CustomSubsets"},
                    {"SheetsPerSubsets", "5"}},
                   Info({{"DUPLEXTYPE", "DUPLEX"}, {"BOOKLETTYPE", "TYPE[MANUALDIVIDE]:THRESHOLD[5]"}})},
        WriterCase{"platform_unread_still_lists", Run<CJclWriter_KZJOBINFO>, kPs, nullptr, {}, Info({})},
        WriterCase{"morvane", Run<CJclWriter_KZJOBINFO>, kPs, nullptr, {kMorvanePf, {"JobType", "Fax"}}, ""},
        WriterCase{"pcl", Run<CJclWriter_KZJOBINFO>, kPcl, nullptr, {{"JobType", "Fax"}}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
