// The writers that fold the colour and quality settings into a key and
// write the numbers of the first matching rule of the imager type's table:
// screens, colour profiles, raster resolution.
#include <gtest/gtest.h>

#include <string>

#include "writer_cases.h"

namespace {

using namespace Kzpf;
using namespace jobtest;

using Settings = std::vector<std::pair<std::string, std::string>>;

// Joins three attribute lines in the order the arguments come, pairing a with t, b with g and c
// with i. The test compares whole strings, so this order is part of the expectation: a writer that
// put out the same three lines in another order would fail.
std::string Triple(const char* a, const char* b, const char* c, const std::string& t, const std::string& g,
                   const std::string& i) {
  // Nothing is added between the parts, so each Attr result has to bring its own line end.
  // Screens("3", "6", "5") therefore expects TSCR=3, then GSCR=6, then ISCR=5.
  return Attr(a, t) + Attr(b, g) + Attr(c, i);
}
// The three numbers are given separately because a rule may differ between them: 37, 37, 38 in one
// case and 3, 6, 5 in another.
std::string Screens(const std::string& t, const std::string& g, const std::string& i) {
  return Triple("TSCR", "GSCR", "ISCR", t, g, i);
}
// Appended after Screens where a rule also carries traces. In these cases the traces repeat the
// screen numbers, such as 25, 25, 26 for both. A case that expects Screens alone also checks that
// no trace lines follow, as the barcode case with 12 does.
std::string Traces(const std::string& t, const std::string& g, const std::string& i) {
  return Triple("TTRC", "GTRC", "ITRC", t, g, i);
}
// The cases on kPs that expect output spell their lines out with a carriage return and line feed
// instead of using these helpers.
std::string Profiles(const std::string& t, const std::string& g, const std::string& i) {
  return Triple("TCPR", "GCPR", "ICPR", t, g, i);
}
// Follows Profiles in the expected text, with the same numbers as the profiles in each case that
// has it, such as 3, 3, 4 for both. Guaranteed photo printing expects profiles 1, 1, 1 and no
// lines from here.
std::string Ucr(const std::string& t, const std::string& g, const std::string& i) {
  return Triple("TUCR", "GUCR", "IUCR", t, g, i);
}

// A colour job of the given imager on a platform that is not Morvane.
Settings Colour(const char* imager, Settings more) {
  // The baseline on which the rule cases stand, so that a case names only what it changes. These
  // values feed the key that picks the rule, so changing one here can move many cases to another
  // rule at once. Since the platform, colour and quality are filled in here, a case that needs one
  // of them unread has to bypass this function and give a plain Settings list, as platform_unread
  // and colour_unread do.
  Settings s = {{"pfsst_DevicePF", "Tarn"}, {"pfsst_ImagerType", imager}, {"ImageAdjustmentMode", "Recommended"},
                {"OutputColor", "Auto"}, {"ImageQuality", "Standard"}, {"ImageType", "Standard"},
                {"Screen", "Auto"}, {"GuaranteePrint", "Off"}, {"HalftonePrint", "On"}};
  // Each override replaces the baseline value of the same feature or is added at the end.
  // OutputColor=Gray changes the existing Auto and leaves nine pairs, while ICMIntent=Contrast is
  // new and makes a tenth. If an override names a feature twice, the later value stays.
  for (auto& [feature, value] : more) {
    bool replaced = false;
    // The loop can run on after a match because a feature occurs at most once in the list: the
    // baseline names are distinct, and a name is added only when it was not found.
    for (auto& pair : s) {
      if (pair.first == feature) {
        pair.second = value;
        replaced = true;
      }
    }
    // Adding to the vector may move its elements, so this has to stay outside the loop that holds
    // references into it.
    if (!replaced) s.emplace_back(feature, value);
  }
  return s;
}

// The red title cases combine this with kMorvanePf. With ImageType_RedTitle=RT9 the profile writer
// gives 78 on MorvaneXRC. Without that feature it falls to the ordinary ImageType, and Web gives
// 73.
const std::pair<std::string, std::string> kRedTitle{"pfsst_RedTitle", "On"};

// An empty expectation is as much a check as a number: a fax job, CAD on MorvaneXRC and an imager
// without a table must write nothing. Neighbouring cases change one setting to show what it
// decides. Gray without halftone gives 1 on ZERO and nothing on Dovan; Mono with the baseline
// gives nothing, but 66 with kMorvanePf. On kPs, lines are expected only where kCsr is among the
// settings. The case names become part of the test names, so within a suite they must be unique
// and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Screens, Writers,
    ::testing::Values(
        WriterCase{"ps_without_decomposition", Run<CJclWriter_TSCR>, kPs, nullptr, Colour("Dovan", {}), ""},
        WriterCase{"fax", Run<CJclWriter_TSCR>, kPcl, "Fax", Colour("Dovan", {}), ""},
        WriterCase{"barcode", Run<CJclWriter_TSCR>, kPcl, nullptr,
                   Colour("ColorMorvaneLM1", {kMorvanePf, {"BarcodeMode", "On"}}), Screens("12", "12", "12")},
        WriterCase{"barcode_lm1v2_colour", Run<CJclWriter_TSCR>, kPcl, nullptr,
                   Colour("MonoMorvaneLM1V2", {{"BarcodeMode", "On"}}), ""},
        WriterCase{"barcode_lm1v2_gray", Run<CJclWriter_TSCR>, kPcl, nullptr,
                   Colour("MonoMorvaneLM1V2", {{"BarcodeMode", "On"}, {"OutputColor", "Gray"}}),
                   Screens("37", "37", "38") + Traces("37", "37", "38")},
        WriterCase{"gray_high_quality_fine", Run<CJclWriter_TSCR>, kPcl, nullptr,
                   Colour("Dovan", {{"OutputColor", "Gray"}, {"ImageQuality", "HighQuality"}, {"Screen", "Fineness"},
                                    {"GuaranteePrint", "On"}}),
                   Screens("3", "3", "3")},
        WriterCase{"zero_gray_no_halftone", Run<CJclWriter_TSCR>, kPcl, nullptr,
                   Colour("ZERO", {{"OutputColor", "Gray"}, {"HalftonePrint", "Off"}}), Screens("1", "1", "1")},
        WriterCase{"dovan_gray_no_halftone", Run<CJclWriter_TSCR>, kPcl, nullptr,
                   Colour("Dovan", {{"OutputColor", "Gray"}, {"HalftonePrint", "Off"}}), ""},
        WriterCase{"ecology_makes_auto_fine", Run<CJclWriter_TSCR>, kPcl, nullptr,
                   Colour("Dovan", {{"DarurOdureVirer", "On"}}), Screens("3", "3", "3")},
        WriterCase{"auto_screen", Run<CJclWriter_TSCR>, kPcl, nullptr, Colour("ZIZLaser", {}), Screens("4", "4", "4")},
        WriterCase{"zero_presentation", Run<CJclWriter_TSCR>, kPcl, nullptr,
                   Colour("ZERO", {{"ImageType", "Presentation"}}), Screens("3", "6", "5")},
        WriterCase{"red_title", Run<CJclWriter_TSCR>, kPcl, nullptr,
                   Colour("Mono", {kMorvanePf, kRedTitle, {"ImageType_RedTitle", "RT9"}}),
                   Screens("75", "75", "75") + Traces("75", "75", "75")},
        WriterCase{"red_title_rhdl", Run<CJclWriter_TSCR>, kRhdl, nullptr,
                   Colour("Dovan", {kMorvanePf, kRedTitle, {"ImageType_RedTitle", "RT2"}}), ""},
        WriterCase{"xrc_cad_writes_nothing", Run<CJclWriter_TSCR>, kPcl, nullptr,
                   Colour("MorvaneXRC", {kMorvanePf, {"ImageType", "CAD"}}), ""},
        WriterCase{"xrc_icm_intent", Run<CJclWriter_TSCR>, kPcl, nullptr,
                   Colour("MorvaneXRC", {kMorvanePf, {"ImageAdjustmentMode", "ICMAdjustment"}, {"ICMIntent", "Contrast"}}),
                   Screens("25", "25", "26") + Traces("25", "25", "26")},
        WriterCase{"kova_expert_recommended", Run<CJclWriter_TSCR>, kKova, nullptr,
                   Colour("Dovan", {{"GraphicsMode", "Expert"}}), ""},
        WriterCase{"kova_general", Run<CJclWriter_TSCR>, kKova, nullptr,
                   Colour("Dovan", {{"GraphicsMode", "General"}, {"ImageAdjustmentMode", "CMSAdjustment"}}),
                   Screens("5", "5", "5")},
        // The adjustment mode of an RHDL job stays 0, which no mask accepts,
        // not even a dual-colour rule's "any".
        WriterCase{"rhdl_dual_colour", Run<CJclWriter_TSCR>, kRhdl, nullptr,
                   Colour("Dovan", {{"OutputColor", "DualColorCyan"}, {"Screen", "Gradation"}}), ""},
        WriterCase{"pcl_dual_colour", Run<CJclWriter_TSCR>, kPcl, nullptr,
                   Colour("Dovan", {{"OutputColor", "DualColorCyan"}, {"Screen", "Gradation"}}), Screens("6", "6", "6")},
        WriterCase{"mono_fine", Run<CJclWriter_TSCR>, kRhdl, nullptr,
                   Colour("Mono", {{"OutputColor", "Auto"}, {"Screen", "Fineness"}}), Screens("2", "2", "2")},
        WriterCase{"mono_auto", Run<CJclWriter_TSCR>, kPcl, nullptr, Colour("Mono", {}), ""},
        WriterCase{"morvane_mono", Run<CJclWriter_TSCR>, kPcl, nullptr, Colour("Mono", {kMorvanePf}),
                   Screens("66", "66", "66") + Traces("66", "66", "66")},
        WriterCase{"lm1_source_profile", Run<CJclWriter_TSCR>, kPs, nullptr,
                   Colour("ColorMorvaneLM1", {kMorvanePf, kCsr, {"GraphicsMode", "Expert"},
                                              {"SourceRGBProfile", "sRGB"}, {"RGBColorCorrection", "Perceptual"}}),
                   "@PJL SET JOBATTR=\"@TSCR=41\"\r\n@PJL SET JOBATTR=\"@GSCR=41\"\r\n@PJL SET JOBATTR=\"@ISCR=42\"\r\n"
                   "@PJL SET JOBATTR=\"@TTRC=41\"\r\n@PJL SET JOBATTR=\"@GTRC=41\"\r\n@PJL SET JOBATTR=\"@ITRC=42\"\r\n"},
        WriterCase{"platform_unread", Run<CJclWriter_TSCR>, kPcl, nullptr,
                   Settings{{"pfsst_ImagerType", "Dovan"}, {"ImageAdjustmentMode", "Recommended"}}, ""},
        WriterCase{"imager_without_table", Run<CJclWriter_TSCR>, kPcl, nullptr, Colour("Prism", {}), ""}),
    [](const auto& info) { return std::string(info.param.name); });

// A barcode job gets profile 14 in colour and nothing in gray. Photo on Dovan gives 22 for
// profiles and UCR. The two LM1 cases on kPs differ only in the adjustment mode: CMSAdjustment
// gives 51, 51, 52 and an RGBP line, whereas the unlisted Vivid gives nothing at all, so the RGBP
// line does not appear without a matching rule. Gray on MorvaneXRC gives 33, 33, 34 for kPcl but
// nothing for kRhdl, which shows that the kind of output matters too.
INSTANTIATE_TEST_SUITE_P(
    Profiles, Writers,
    ::testing::Values(
        WriterCase{"barcode_colour", Run<CJclWriter_TCPR>, kPcl, nullptr, Colour("Mono", {{"BarcodeMode", "On"}}),
                   Profiles("14", "14", "14")},
        WriterCase{"barcode_gray", Run<CJclWriter_TCPR>, kPcl, nullptr,
                   Colour("Dovan", {{"BarcodeMode", "On"}, {"OutputColor", "Gray"}}), ""},
        WriterCase{"photo", Run<CJclWriter_TCPR>, kPcl, nullptr, Colour("Dovan", {{"ImageType", "Photo"}}),
                   Profiles("22", "22", "22") + Ucr("22", "22", "22")},
        WriterCase{"photo_guaranteed", Run<CJclWriter_TCPR>, kPcl, nullptr,
                   Colour("Dovan", {{"ImageType", "Photo"}, {"GuaranteePrint", "On"}}), Profiles("1", "1", "1")},
        WriterCase{"zero_standard", Run<CJclWriter_TCPR>, kPcl, nullptr, Colour("ZERO", {}),
                   Profiles("3", "3", "4") + Ucr("3", "3", "4")},
        WriterCase{"high_quality_guaranteed", Run<CJclWriter_TCPR>, kPcl, nullptr,
                   Colour("Dovan", {{"ImageQuality", "HighQuality"}, {"GuaranteePrint", "On"}}), ""},
        WriterCase{"icm_half_speed", Run<CJclWriter_TCPR>, kPcl, nullptr,
                   Colour("Dovan", {{"ImageAdjustmentMode", "ICMAdjustment"}, {"ImageQuality", "HalfSpeed"}}), ""},
        WriterCase{"lm1_adobe", Run<CJclWriter_TCPR>, kPs, nullptr,
                   Colour("ColorMorvaneLM1", {kCsr, {"GraphicsMode", "Expert"}, {"ImageAdjustmentMode", "CMSAdjustment"},
                                              {"SourceRGBProfile", "AdobeRGB"}, {"RGBColorCorrection", "Saturation"}}),
                   "@PJL SET JOBATTR=\"@TCPR=51\"\r\n@PJL SET JOBATTR=\"@GCPR=51\"\r\n@PJL SET JOBATTR=\"@ICPR=52\"\r\n"
                   "@PJL SET JOBATTR=\"@RGBP=ADOBERGB\"\r\n"},
        WriterCase{"lm1_unlisted_adjustment", Run<CJclWriter_TCPR>, kPs, nullptr,
                   Colour("ColorMorvaneLM1", {kCsr, {"GraphicsMode", "Expert"}, {"ImageAdjustmentMode", "Vivid"},
                                              {"SourceRGBProfile", "AdobeRGB"}, {"RGBColorCorrection", "Saturation"}}),
                   ""},
        WriterCase{"xrc_gray", Run<CJclWriter_TCPR>, kPcl, nullptr, Colour("MorvaneXRC", {{"OutputColor", "Gray"}}),
                   Profiles("33", "33", "34") + Ucr("33", "33", "34")},
        WriterCase{"xrc_gray_rhdl", Run<CJclWriter_TCPR>, kRhdl, nullptr,
                   Colour("MorvaneXRC", {{"OutputColor", "Gray"}}), ""},
        WriterCase{"red_title", Run<CJclWriter_TCPR>, kPcl, nullptr,
                   Colour("MorvaneXRC", {kMorvanePf, kRedTitle, {"ImageType_RedTitle", "RT9"}}),
                   Profiles("78", "78", "78") + Ucr("78", "78", "78")},
        WriterCase{"red_title_ordinary_image_type", Run<CJclWriter_TCPR>, kPcl, nullptr,
                   Colour("MorvaneXRC", {kMorvanePf, kRedTitle, {"ImageType", "Web"}}),
                   Profiles("73", "73", "73") + Ucr("73", "73", "73")},
        WriterCase{"colour_unread", Run<CJclWriter_TCPR>, kPcl, nullptr,
                   Settings{{"pfsst_ImagerType", "Dovan"}, {"ImageAdjustmentMode", "Recommended"},
                            {"ImageQuality", "Standard"}, {"ImageType", "Photo"}},
                   ""},
        WriterCase{"mono", Run<CJclWriter_TCPR>, kPcl, nullptr, Colour("Mono", {}), ""}),
    [](const auto& info) { return std::string(info.param.name); });

// The order is RESOLUTION, BITSPERPIXEL, IMAGEADAPT, DRDM, DDQM, where IMAGEADAPT and DDQM are
// missing for some rules. GuaranteePrint or BitmapTextSmoothing turns IMAGEADAPT to OFF in these
// cases. The same quality can exist on one imager and not on its neighbour: HalfSpeed writes
// nothing on Dovan but 600 with 8 bits on DovanV2, and HighResolution writes nothing on
// ColorMorvaneLM1 but 1200 with 1 bit on MorvaneXRC. An unlisted quality, Draft, writes no lines;
// it does not fall back to Standard.
INSTANTIATE_TEST_SUITE_P(
    ImageQuality, Writers,
    ::testing::Values(
        WriterCase{"barcode_zero", Run<CJclWriter_RESOLUTION_ImageQuality>, kPcl, nullptr,
                   Colour("ZERO", {{"BarcodeMode", "On"}}),
                   Set("RESOLUTION", "600") + Set("BITSPERPIXEL", "1") + Set("IMAGEADAPT", "ON") +
                       Attr("DRDM", "RASTER") + Attr("DDQM", "STANDARD")},
        WriterCase{"barcode_dovan", Run<CJclWriter_RESOLUTION_ImageQuality>, kPcl, nullptr,
                   Colour("Dovan", {{"BarcodeMode", "On"}}),
                   Set("RESOLUTION", "600") + Set("BITSPERPIXEL", "1") + Set("IMAGEADAPT", "ON") + Attr("DRDM", "RASTER")},
        WriterCase{"barcode_lm1v2", Run<CJclWriter_RESOLUTION_ImageQuality>, kPcl, nullptr,
                   Colour("MonoMorvaneLM1V2", {{"BarcodeMode", "On"}}),
                   Set("RESOLUTION", "600") + Set("BITSPERPIXEL", "1") + Attr("DRDM", "RASTER")},
        WriterCase{"barcode_ps", Run<CJclWriter_RESOLUTION_ImageQuality>, kPs, nullptr,
                   Colour("Dovan", {kCsr, {"BarcodeMode", "On"}}),
                   "@PJL SET RESOLUTION=600\r\n@PJL SET BITSPERPIXEL=1\r\n@PJL SET JOBATTR=\"@DRDM=RASTER\"\r\n"},
        WriterCase{"qciled_high_quality", Run<CJclWriter_RESOLUTION_ImageQuality>, kPcl, nullptr,
                   Colour("QCILED", {{"ImageQuality", "HighQuality"}}),
                   Set("RESOLUTION", "300") + Set("BITSPERPIXEL", "8") + Set("IMAGEADAPT", "ON") +
                       Attr("DRDM", "QCIQUALITY")},
        WriterCase{"dovan_guaranteed", Run<CJclWriter_RESOLUTION_ImageQuality>, kPcl, nullptr,
                   Colour("Dovan", {{"GuaranteePrint", "On"}}),
                   Set("RESOLUTION", "600") + Set("BITSPERPIXEL", "1") + Set("IMAGEADAPT", "OFF") +
                       Attr("DRDM", "RASTER")},
        WriterCase{"dovan_half_speed", Run<CJclWriter_RESOLUTION_ImageQuality>, kPcl, nullptr,
                   Colour("Dovan", {{"ImageQuality", "HalfSpeed"}}), ""},
        WriterCase{"dovanv2_half_speed", Run<CJclWriter_RESOLUTION_ImageQuality>, kRhdl, nullptr,
                   Colour("DovanV2", {{"ImageQuality", "HalfSpeed"}}),
                   Set("RESOLUTION", "600") + Set("BITSPERPIXEL", "8") + Set("IMAGEADAPT", "ON") +
                       Attr("DRDM", "RASTER") + Attr("DDQM", "HIGHQUALITY")},
        WriterCase{"lm1_high_resolution", Run<CJclWriter_RESOLUTION_ImageQuality>, kPcl, nullptr,
                   Colour("ColorMorvaneLM1", {kMorvanePf, {"ImageQuality", "HighResolution"}}), ""},
        WriterCase{"xrc_high_resolution", Run<CJclWriter_RESOLUTION_ImageQuality>, kPcl, nullptr,
                   Colour("MorvaneXRC", {kMorvanePf, {"ImageQuality", "HighResolution"}}),
                   Set("RESOLUTION", "1200") + Set("BITSPERPIXEL", "1") + Attr("DRDM", "RASTER")},
        WriterCase{"morvane_smoothing", Run<CJclWriter_RESOLUTION_ImageQuality>, kPcl, nullptr,
                   Colour("MorvaneXRC", {kMorvanePf, {"BitmapTextSmoothing", "On"}}),
                   Set("RESOLUTION", "600") + Set("BITSPERPIXEL", "1") + Set("IMAGEADAPT", "OFF") +
                       Attr("DRDM", "RASTER")},
        WriterCase{"mono_colour_job", Run<CJclWriter_RESOLUTION_ImageQuality>, kPcl, nullptr, Colour("Mono", {}), ""},
        WriterCase{"mono_gray", Run<CJclWriter_RESOLUTION_ImageQuality>, kPcl, nullptr,
                   Colour("Mono", {{"OutputColor", "Gray"}}),
                   Set("RESOLUTION", "600") + Set("BITSPERPIXEL", "1") + Set("IMAGEADAPT", "ON") +
                       Attr("DRDM", "RASTER")},
        WriterCase{"unlisted_quality", Run<CJclWriter_RESOLUTION_ImageQuality>, kPcl, nullptr,
                   Colour("Dovan", {{"ImageQuality", "Draft"}}), ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
