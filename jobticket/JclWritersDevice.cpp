// Single functions of the printer switched on or off from one or two
// settings: monochrome document speed-up, complementary colour conversion,
// sharpness, print as grey, image enhancement, trapping, guaranteed grey,
// bar-code mode, and the two name settings a description may define.
#include <cstdlib>

#include "DeviceModelMgr.h"
#include "JclWriters.h"
#include "KzText.h"

namespace Kzpf {

namespace {

// SSNA and SFNA: the name as wide text when its ANSI form fits the maximum
// of `lengthFeature`, else its ANSI form cut to the maximum.
void WriteName(CJclWriter& writer, std::string& out, const char* key, const std::u16string& name,
               const char* lengthFeature, IDeviceModelMgr* manager) {
  // Without a manager, or without a "*MaxLength:" on the feature, the length cannot be checked and
  // the name is not written.
  std::vector<std::string> values;
  if (manager == nullptr || FAILED(manager->GetFeatureAttribute(std::string(lengthFeature), "*MaxLength:", values)) ||
      values.empty()) {
    return;
  }
  const uint16_t maximum = static_cast<uint16_t>(std::strtoul(values.front().c_str(), nullptr, 10));
  std::string ansi = WideToAnsi(name);
  // The length counts bytes of the ANSI form, not characters, so a double-byte character takes
  // two. With a maximum of 8, a name of 8 bytes still goes out as wide text and one of 9 is cut.
  if (ansi.size() + 1 > static_cast<size_t>(maximum) + 1) {
    CutAnsiText(&ansi, maximum, GetACP());
    writer.AddJobAttr(out, key, ansi);
    return;
  }
  writer.AddJobAttrWide(out, key, name);
}

// The condition common to SSNA, SFNA and MSCF: not a form job, and the model setting switched on.
bool NamesEnabled(CJclWriter& writer, bool form) { return !form && writer.IsValue("pfsst_RQ4520", "On"); }

}  // namespace

void CJclWriter_BSPM::Write(std::string& out) {
  if (IsPs() || IsKova() || IsFaxOrForm() || !IsMorvaneOrUnreadable()) return;
  // The speed-up concerns monochrome pages within colour jobs, so it is left out where the imager
  // is mono or the output is gray anyway.
  if (IsValue("pfsst_ImagerType", "Mono") || IsValue("OutputColor", "Gray")) return;
  std::string faster;
  if (!ReadValue("MonochromeDocumentFaster", faster)) return;
  // Only "False" switches it off; any other value that can be read counts as ON.
  AddJobAttr(out, "BSPM", faster == "False" ? "OFF" : "ON");
}

// Writes ON or nothing: no OFF is sent when another adjustment mode is chosen. Fax jobs are not
// excluded, unlike in most writers here.
void CJclWriter_FCMS::Write(std::string& out) {
  if (IsPs() || GetJobTypeCode() == kJobForm || !IsMorvaneOrUnreadable()) return;
  if (IsValue("ImageAdjustmentMode", "ComplementaryColorConversion")) AddJobAttr(out, "FCMS", "ON");
}

void CJclWriter_TDFT::Write(std::string& out) {
  if (IsPs() || IsKova() || IsFaxOrForm() || !IsMorvaneOrUnreadable()) return;
  static const std::pair<const char*, const char*> kLevels[] = {{"Off", "0"}, {"Low", "1"}, {"Mid", "2"}, {"High", "3"}};
  std::string sharpness;
  if (!ReadValue("SharpnessAdjustment", sharpness)) return;
  for (const auto& [option, level] : kLevels) {
    if (sharpness != option) continue;
    // One setting drives three keys, which get the same level: "Mid" writes TDFT, GDFT and IDFT as
    // 2. An unknown option writes none of them.
    for (const char* key : {"TDFT", "GDFT", "IDFT"}) AddJobAttr(out, key, level);
  }
}

void CJclWriter_PBLK::Write(std::string& out) {
  if (IsPs() || IsFaxOrForm()) return;
  std::string gray;
  if (!ReadValue("PrintAsGray", gray)) return;
  if (gray == "Off") AddJobAttr(out, "PBLK", "OFF");
  // "On" counts only while the feature is visible; a hidden one goes out as OFF, so a leftover
  // setting does not take effect. Any value besides "On" and "Off" writes nothing.
  if (gray == "On") AddJobAttr(out, "PBLK", IsFeatureVisible("PrintAsGray") ? "ON" : "OFF");
}

void CJclWriter_RET::Write(std::string& out) {
  if (IsFaxOrForm() || !PassesPostScriptGate()) return;
  std::string enhancement;
  if (!ReadValue("ImageEnhancement", enhancement)) return;
  if (enhancement == "Off") AddSetLine(out, "RET", "OFF", false);
  // Follows the same visibility rule as PBLK.
  if (enhancement == "On") AddSetLine(out, "RET", IsFeatureVisible("ImageEnhancement") ? "ON" : "OFF", false);
}

void CJclWriter_TRAP::Write(std::string& out) {
  if (IsFaxOrForm() || !PassesPostScriptGate()) return;
  std::string trapping;
  if (!ReadValue("Trapping", trapping)) return;
  // OFF is written before the platform is looked at, so the exceptions below concern "On" alone.
  if (trapping == "Off") {
    AddJobAttr(out, "TRAP", "OFF");
    return;
  }
  if (trapping != "On") return;
  std::string platform;
  // On kMorvane, gray output or high resolution suppresses the line altogether instead of sending
  // OFF. If the platform cannot be read, the exception is skipped and ON is written.
  if (ReadValue("pfsst_DevicePF", platform)) {
    std::string colour;
    std::string quality;
    ReadValue("OutputColor", colour);
    ReadValue("ImageQuality", quality);
    if (platform == kMorvane && (colour == "Gray" || quality == "HighResolution")) return;
  }
  AddJobAttr(out, "TRAP", "ON");
}

// Starts from the user's choice, turns it to "Off" where the other settings rule it out, and
// translates the result last. The line exists only for the imagers listed below.
void CJclWriter_GRGU::Write(std::string& out) {
  if (IsFaxOrForm() || !PassesPostScriptGate()) return;
  std::string g;
  if (!ReadValue("GrayGuaranteed", g)) return;
  std::string imager;
  if (!ReadValue("pfsst_ImagerType", imager)) return;
  bool listed = false;
  for (const char* type : {"Dovan", "DovanV2", "ZERO", "QCILED", "ColorMorvaneLM1", "MorvaneXRC"}) {
    if (imager == type) listed = true;
  }
  if (!listed) return;
  // This imager has two extra cases: "Standard" quality forces "Off" only while "GuaranteePrint"
  // is off, "HighQuality" forces it regardless.
  if (imager == "QCILED") {
    if (IsValue("ImageQuality", "Standard") && IsValue("GuaranteePrint", "Off")) g = "Off";
    if (IsValue("ImageQuality", "HighQuality")) g = "Off";
  }
  // Applies to every listed imager. "TextOnly" with gray output therefore goes out as GRGU OFF,
  // not TEXT.
  if (IsValue("OutputColor", "Gray")) g = "Off";
  // "On" and "TextGraphic" share a word. A value without a row writes nothing.
  static const std::pair<const char*, const char*> kValues[] = {
      {"Off", "OFF"}, {"TextOnly", "TEXT"}, {"GraphicOnly", "GRAPHICS"}, {"TextGraphic", "TEXTGRAPHICS"},
      {"On", "TEXTGRAPHICS"}};
  for (const auto& [option, value] : kValues) {
    if (g == option) AddJobAttr(out, "GRGU", value);
  }
}

void CJclWriter_AOTB::Write(std::string& out) {
  if (IsPs() || IsFaxOrForm()) return;
  std::string mode;
  if (!ReadValue("BarcodeMode", mode)) return;
  // No default: a value that is neither "On" nor "Off" writes no line.
  if (mode == "On") AddJobAttr(out, "AOTB", "ON");
  if (mode == "Off") AddJobAttr(out, "AOTB", "OFF");
}

void CJclWriter_SSNA::Write(std::string& out) {
  if (!NamesEnabled(*this, GetJobTypeCode() == kJobForm)) return;
  std::u16string name;
  if (!ReadWide("DIVOName", name) || name.empty()) return;
  WriteName(*this, out, "SSNA", name, "DIVOName", Manager());
}

// Depends on both names: without a "DIVOName" the "DIDIName" is not sent either, so SFNA does not
// appear where SSNA has no name to write.
void CJclWriter_SFNA::Write(std::string& out) {
  if (!NamesEnabled(*this, GetJobTypeCode() == kJobForm)) return;
  std::u16string divo;
  std::u16string didi;
  if (!ReadWide("DIVOName", divo) || divo.empty() || !ReadWide("DIDIName", didi) || didi.empty()) return;
  WriteName(*this, out, "SFNA", didi, "DIDIName", Manager());
}

// Goes out under the same conditions on "DIVOName" as SSNA, but does not look at the maximum
// length, so it can appear even when WriteName finds no maximum and drops the name.
void CJclWriter_MSCF::Write(std::string& out) {
  if (!NamesEnabled(*this, GetJobTypeCode() == kJobForm)) return;
  std::u16string name;
  if (ReadWide("DIVOName", name) && !name.empty()) AddJobAttr(out, "MSCF", "ON");
}

}  // namespace Kzpf
