/*
 * Turns an administrator's settings section into description text. The constructor calls Load,
 * which reads the section's lines, expands group switches and hands the entries to ParseEntry;
 * that method translates names and values through the tables below and fills the maps for display
 * state, default option and enforced option. A feature already in a map is not overwritten, so the
 * order in which entries are parsed decides conflicts. The query methods and MakeDescriptionText
 * only read the maps, and WriteTempDxd puts the generated text into a temporary file.
 */
#include "PreConfigInfo.h"

#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "DriverInfo.h"
#include "KzFile.h"
#include "KzText.h"
#include "qvplat/text.h"

namespace Kzpf {

namespace {

using qvplat::EqualNoCase;

// Switches that stand for a group of entries.
struct Macro {
  const char* key;
  std::vector<const char*> entries;
};
// The entries use the syntax of the file's own lines and pass through ParseEntry like them, so a
// misspelled name here would be dropped silently.
const std::vector<Macro>& Macros() {
  static const std::vector<Macro> macros = {
      {"SECURE_PRINT",
       {"JobType.display=dimout", "JobType.enforced=secure_print", "Option_HardDisk.display=dimout",
        "Option_HardDisk.enforced=on"}},
      {"MONOCOLOR_PRINT", {"ColorMode.display=dimout", "ColorMode.enforced=gray"}},
      {"BANNER_PRINT", {"BannerSheet.display=dimout", "BannerSheet.enforced=1"}},
      {"DUPLEX_PRINT_LONG",
       {"Duplex.display=dimout", "Duplex.enforced=1", "Option_Duplex.display=dimout", "Option_Duplex.enforced=on"}},
      {"DUPLEX_PRINT_SHORT",
       {"Duplex.display=dimout", "Duplex.enforced=2", "Option_Duplex.display=dimout", "Option_Duplex.enforced=on"}},
  };
  return macros;
}

// Words an administrator may write in place of a number.
struct Word {
  const char* word;
  const char* number;
};
// The lookup ignores which setting a word was meant for: it yields a number, and the setting's own
// options give that number its meaning. "gray" becomes 1, which is Gray for ColorMode but
// DuplexLongEdge for Duplex. The first match wins, so a second row for the same word would not be
// reached.
constexpr Word kValueWords[] = {
    {"on", "1"},          {"off", "0"},          {"true", "1"},          {"false", "0"},
    {"auto_color", "0"},  {"gray", "1"},         {"color", "2"},         {"hide", "0"},
    {"dimout", "1"},      {"show", "2"},         {"normal_print", "0"},  {"secure_print", "1"},
    {"sample_print", "2"}, {"box_print", "3"},   {"delay_print", "4"},   {"dfax_print", "5"},
    {"use_setting", "0"}, {"start_page", "1"},   {"none", "2"},          {"none_duplex", "0"},
    {"duplex_long", "1"}, {"duplex_short", "2"}, {"ab13in_series", "0"}, {"ab_series", "1"},
    {"ab8k16k_series", "2"}, {"ab13in14in_series", "3"}, {"inch_series", "4"}, {"trad", "0"},
    {"simp", "1"},        {"LightFinisher", "1"}, {"FinisherA", "10"},   {"FinisherB", "2"},
    {"FinisherC", "3"},   {"FinisherD", "4"},    {"FinisherC_Booklet", "5"}, {"FinisherD_CZFold", "6"},
    {"FinisherSB", "7"},  {"option0", "0"},      {"option1", "1"},       {"option2", "2"},
    {"option3", "3"},     {"option4", "4"},      {"option5", "5"},       {"option6", "6"},
    {"option7", "7"},     {"option8", "8"},      {"option9", "9"},       {"hole_none", "0"},
    {"hole2", "1"},       {"hole2or4", "2"},     {"hole3", "3"},         {"hole2or3", "4"},
    {"tray1", "0"},       {"tray2", "1"},        {"tray3", "2"},         {"tray4", "3"},
    {"tray4hc", "4"},     {"hcf_none", "0"},     {"hcf1", "1"},          {"hcf2", "2"},
};

// A setting of the file: its feature and, by number, its options. A setting
// without options takes the value itself with "MB" appended.
struct Setting {
  const char* name;
  const char* feature;
  std::vector<Word> options;
};
// The name is what the file uses; the feature is the key in the maps and in the generated text,
// and the two can differ, as ColorMode and OutputColor do. Numbers need not be in sequence:
// "FinisherA" becomes 10 and then AFinisher. Each number written in kValueWords must agree with
// the one here.
const std::vector<Setting>& Settings() {
  static const std::vector<Setting> settings = {
      {"JobType",
       "JobType",
       {{"NormalPrint", "0"}, {"SecurePrint", "1"}, {"SamplePrint", "2"}, {"SaveToMailBox", "3"},
        {"DelayedPrint", "4"}, {"Fax", "5"}}},
      {"Option_HardDisk", "HardDisk", {{"False", "0"}, {"True", "1"}}},
      {"BannerSheet", "BannerSheet", {{"Printer", "0"}, {"StartPage", "1"}, {"None", "2"}}},
      {"ColorMode", "OutputColor", {{"Auto", "0"}, {"Gray", "1"}, {"Color", "2"}}},
      {"Option_Duplex", "DuplexOption", {{"False", "0"}, {"True", "1"}}},
      {"Duplex", "Duplex", {{"None", "0"}, {"DuplexLongEdge", "1"}, {"DuplexShortEdge", "2"}}},
      {"Banner", "CoverType", {{"Off", "0"}, {"PrintedCovers", "1"}, {"BlankCovers", "2"}}},
      {"Fonttype", "UseTrueTypeFontReplaceBitmapFont", {{"Off", "0"}, {"On", "1"}}},
      {"Font_subst",
       "TrueTypeFont",
       {{"UseTrueTypeFontReplacePrinterFont", "0"}, {"UseTrueTypeFont", "1"}, {"UsePrinterFont", "2"}}},
      {"AccountMode", "AccountMode", {{"Administrator", "0"}, {"User", "1"}}},
      {"Popup_admin", "AccountPopup_Admin", {{"Off", "0"}, {"On", "1"}}},
      {"Popup_user", "AccountPopup_User", {{"Off", "0"}, {"On", "1"}}},
      {"Option_HiCapacityTray",
       "HCFTray",
       {{"None", "0"}, {"HCF1", "1"}, {"HCF2", "2"}, {"HCF1A3", "3"}, {"HCF2A3", "4"}}},
      {"Option_SideTray", "SideOutputTray", {{"False", "0"}, {"True", "1"}}},
      {"Option_FoldedPaperTray", "TriFoldOutputTray", {{"False", "0"}, {"True", "1"}}},
      {"Option_BookletTray", "BookletTray", {{"False", "0"}, {"True", "1"}}},
      {"Option_Interposer", "SeparatorsCoversTray", {{"False", "0"}, {"True", "1"}}},
      {"Punch_Hole",
       "HolePunchingSettings",
       {{"None", "0"}, {"2_Holes", "1"}, {"2_4_Holes", "2"}, {"3_Holes", "3"}, {"2_3_Holes", "4"}}},
      {"Option_OCT", "OffsetCatchTray", {{"False", "0"}, {"True", "1"}}},
      {"Option_MemorySelect", "InstalledMemory", {}},
      {"Option_MailBox", "MailboxTray", {{"False", "0"}, {"True", "1"}}},
      {"Option_FaxKit", "FaxKit2", {{"False", "0"}, {"True", "1"}}},
      {"Paper_Setting",
       "RegionalPaperSetting",
       {{"Legal13", "0"}, {"Mm", "1"}, {"Kai", "2"}, {"Legal", "3"}, {"Inch", "4"}}},
      {"Paper_Switch_8K16K", "SwitchPaperSize", {{"Taiwan", "0"}, {"GCO", "1"}}},
      {"Option_Glossy", "SpeedModeSetting", {{"False", "0"}, {"True", "1"}}},
      {"Option_Exit2", "InnerOutputTray", {{"False", "0"}, {"True", "1"}}},
      {"Option_PBExp", "PhonebookExpansion", {{"False", "0"}, {"True", "1"}}},
      {"Option_Intray",
       "TrayComposition",
       {{"1Tray", "0"}, {"2Tray", "1"}, {"3Tray", "2"}, {"4Tray", "3"}, {"4TrayHC", "4"}}},
      {"Option_Finisher",
       "Finisher",
       {{"None", "0"}, {"Light", "1"}, {"AFinisher", "10"}, {"BFinisher", "2"}, {"CFinisher", "3"},
        {"DFinisher", "4"}, {"CFinisherBooklet", "5"}, {"DFinisherFold", "6"}, {"SBFinisher", "7"}}},
      {"Option_HCS", "Stacker", {{"False", "0"}, {"True", "1"}}},
      {"Option_BindPuncher", "CoilPunch", {{"False", "0"}, {"True", "1"}}},
      {"Option_TrimmerSquareFold", "TrimmerSquareFold", {{"False", "0"}, {"True", "1"}}},
      {"Option_EnvelopeTray", "EnvelopeTraySetting", {{"False", "0"}, {"True", "1"}}},
      {"IndependentScaling", "IndependentScaling", {{"Off", "0"}, {"On", "1"}}},
      {"ImageableAreaSetting", "ImageableAreaSetting", {{"Off", "0"}, {"On", "1"}}},
  };
  return settings;
}

constexpr Word kDisplayStates[] = {{"HIDE", "0"}, {"DIMOUT", "1"}, {"SHOW", "2"}};

// The option (or state) whose number is `number`, or null.
template <typename List>
const char* ByNumber(const List& list, const std::string& number) {
  for (const Word& w : list) {
    // The comparison is exact, so "01" or a number with a trailing blank matches nothing and the
    // entry is dropped.
    if (number == w.number) return w.word;
  }
  return nullptr;
}

// The section name made from a driver name.
std::u16string SectionOfDriver(std::u16string name) {
  for (char16_t& c : name) {
    // For example, "Model A-1/2" is looked up as "Model_A_1_2".
    if (c == u' ' || c == u'/' || c == u'-') c = u'_';
  }
  return name;
}

// The "key=value" lines of a section, or none.
std::vector<std::string> ReadSection(const std::u16string& section, const std::u16string& file, DWORD bufferChars) {
  std::vector<std::string> lines;
  // An empty driver name gives an empty section name; returning no lines lets Load go on to
  // "DEFAULT".
  if (section.empty()) return lines;
  std::unique_ptr<WCHAR[]> buffer(new (std::nothrow) WCHAR[bufferChars]);
  if (!buffer) return lines;
  DWORD got = GetPrivateProfileSectionW(section.c_str(), buffer.get(), bufferChars, file.c_str());
  // The buffer holds NUL-terminated strings with one more NUL after the last. For "A=1" and "B=2"
  // the first starts at 0 and the second at 3 + 1 = 4; the empty string at 8 ends the list.
  for (DWORD at = 0; at < got && buffer[at] != 0;) {
    std::u16string line(buffer.get() + at);
    at += static_cast<DWORD>(line.size()) + 1;
    lines.push_back(WideToUtf8(line));
  }
  return lines;
}

}  // namespace

CPreConfigInfo::CPreConfigInfo(HANDLE printer, const WCHAR* customizationFile) : printer_(printer) {
  std::u16string file = customizationFile != nullptr ? std::u16string(customizationFile)
                                                     : FindDependentFile(printer_, u".cfg");
  try {
    Load(file);
  } catch (const std::bad_alloc&) {
    // Construction never fails: whatever was read before stays.
  }
}

CPreConfigInfo::~CPreConfigInfo() = default;

void CPreConfigInfo::Load(const std::u16string& file) {
  if (file.empty()) return;
  DWORD size = GetFileSizeByName(file.c_str());
  if (size == 0) return;
  // The section cannot hold more characters than the file has bytes; two
  // more for the list's terminators.
  const DWORD bufferChars = size > 0xFFFFFFF0u ? 0xFFFFFFF0u : size + 2;

  std::vector<std::string> lines = ReadSection(SectionOfDriver(GetDriverName(printer_)), file, bufferChars);
  // "DEFAULT" replaces the driver's section and is not merged with it: a single line under the
  // driver's name, even one that ParseEntry later drops, keeps "DEFAULT" from being read.
  if (lines.empty()) lines = ReadSection(u"DEFAULT", file, bufferChars);

  // The switched-on groups come first, in the order of their lines.
  std::vector<std::string> entries;
  std::vector<std::string> plain;
  for (const std::string& line : lines) {
    size_t equals = line.find('=');
    // Without an equals sign the whole line becomes the key, so a bare switch name is still
    // recognised as a group; it gets an empty value below and adds nothing.
    std::string_view key = std::string_view(line).substr(0, equals);
    const Macro* macro = nullptr;
    for (const Macro& m : Macros()) {
      if (EqualNoCase(key, m.key)) macro = &m;
    }
    if (macro == nullptr) {
      plain.push_back(line);
      continue;
    }
    std::string_view value = equals == std::string::npos ? std::string_view() : std::string_view(line).substr(equals + 1);
    // A switch with another value, such as "off", adds no entries and does not reach the plain
    // lines either.
    if (EqualNoCase(value, "on") || EqualNoCase(value, "1")) entries.insert(entries.end(), macro->entries.begin(), macro->entries.end());
  }
  // Plain lines go behind the groups because ParseEntry keeps the first value of a feature. With
  // DUPLEX_PRINT_LONG=on and Duplex.enforced=2 in the file, the group's Duplex.enforced=1 is
  // parsed first and DuplexLongEdge stays. If both duplex groups are on, the one on the earlier
  // line wins.
  entries.insert(entries.end(), plain.begin(), plain.end());
  for (const std::string& entry : entries) ParseEntry(entry);
}

void CPreConfigInfo::ParseEntry(const std::string& line) {
  size_t dot = line.find('.');
  size_t equals = line.find('=');
  // The first dot must come before the first equals sign, or the length computed for the kind
  // below would underflow. "Duplex=1.5" is dropped for this reason.
  if (dot == std::string::npos || equals == std::string::npos || equals < dot) return;
  const std::string name = line.substr(0, dot);
  const std::string kind = line.substr(dot + 1, equals - dot - 1);
  std::string value = line.substr(equals + 1);

  // Words become numbers first, so that both spellings share one path from here on. A value that
  // is not in the table passes unchanged.
  for (const Word& w : kValueWords) {
    if (EqualNoCase(value, w.word)) {
      value = w.number;
      break;
    }
  }

  const Setting* setting = nullptr;
  for (const Setting& s : Settings()) {
    if (EqualNoCase(name, s.name)) {
      setting = &s;
      break;
    }
  }
  if (setting == nullptr) return;

  ValueMap* map;
  std::string mapped;
  if (EqualNoCase(kind, "display")) {
    // "dimout" has become "1" by now and is stored as "DIMOUT", the spelling that
    // MakeDescriptionText writes; "SHOW" is likewise what IsDisplayed compares with.
    const char* state = ByNumber(kDisplayStates, value);
    if (state == nullptr) return;
    map = &display_;
    mapped = state;
  } else if (EqualNoCase(kind, "enforced") || EqualNoCase(kind, "default")) {
    map = EqualNoCase(kind, "enforced") ? &enforced_ : &default_;
    // An empty option list means a free value, taken without a table check:
    // Option_MemorySelect.default=256 is stored as "256MB".
    if (setting->options.empty()) {
      mapped = value + "MB";
    } else {
      const char* option = ByNumber(setting->options, value);
      if (option == nullptr) return;
      mapped = option;
    }
  } else {
    return;
  }
  map->emplace(setting->feature, mapped);  // the first value of a feature stays
}

std::string CPreConfigInfo::MakeDescriptionText() const {
  std::string text;
  // The map's key order makes the text independent of the order of the file's lines, once
  // conflicts are settled. ColorMode.display=dimout gives the block
  // PreConfig_OutputColor_display_DIMOUT holding LIST(OutputColor, DIMOUT, NONE).
  for (const auto& [feature, state] : display_) {
    text += "*ForcedConstraintsArray: PreConfig_" + feature + "_display_" + state + "\n";
    text += "{\n";
    text += "*Constraint: LIST(" + feature + ", " + state + ", NONE)\n";
    text += "}\n";
  }
  for (const auto& [feature, option] : default_) {
    text += "*Feature: " + feature + "\n{\n*DefaultOption: " + option + "\n}\n";
  }
  // A feature found in both maps gets two *Feature blocks, the enforced one later in the text.
  for (const auto& [feature, option] : enforced_) {
    const std::string target = feature + "." + option;
    text += "*Feature: " + feature + "\n{\n*DefaultOption: " + option + "\n}\n";
    text += "*ForcedConstraintsArray: PreConfig_" + feature + "_enforced_" + option + "\n";
    text += "{\n";
    // Duplex.enforced=1 gives LIST(Duplex.!DuplexLongEdge, SILENTCHANGE, Duplex.DuplexLongEdge).
    // The next two lists name the same target for AllProp:OPEN and Printing:START.
    text += "*Constraint: LIST(" + feature + ".!" + option + ", SILENTCHANGE, " + target + ")\n";
    text += "*Constraint: LIST(AllProp:OPEN, SILENTCHANGE, " + target + ")\n";
    text += "*Constraint: LIST(Printing:START, SILENTCHANGE, " + target + ")\n";
    text += "}\n";
    text += "*ConstraintsArray: PreConfig_" + feature + "_dimout_" + option + "\n";
    text += "{\n";
    text += "*Constraint: LIST(" + feature + ".!" + option + ", DIMOUT, NONE)\n";
    text += "}\n";
  }
  return text;
}

bool CPreConfigInfo::WriteTempDxd(std::u16string* path) {
  if (path == nullptr) return false;
  std::string text;
  try {
    text = MakeDescriptionText();
  } catch (const std::bad_alloc&) {
    return false;
  }
  // Empty maps give empty text, and then no file is created. The upper bound protects the cast to
  // DWORD below.
  if (text.empty() || text.size() > 0xFFFFFFFFu) return false;

  WCHAR folder[MAX_PATH + 1] = {};
  DWORD length = GetTempPathW(MAX_PATH + 1, folder);
  // When the buffer is too small, GetTempPathW returns the size it needs and not a written length,
  // hence the upper check.
  if (length == 0 || length > MAX_PATH) return false;
  WCHAR name[MAX_PATH + 1] = {};
  // With 0 as the unique number this call also creates the file, so a failure after this point has
  // to delete it.
  if (GetTempFileNameW(folder, u"DXD", 0, name) == 0) return false;

  bool written = false;
  {
    // The inner scope ends the CKzFile object before the deletion below, because an open handle
    // can keep Windows from deleting a file.
    CKzFile file;
    if (file.Open(name, CKzFile::kWrite)) {
      const DWORD size = static_cast<DWORD>(text.size());
      // A short write counts as failure: cut-off text could lack a closing brace, which the
      // description parser refuses.
      written = file.Write(text.data(), size) == size;
    }
  }
  if (!written) {
    // Nobody would ever learn the name of a half-written file.
    DeleteFileW(name);
    return false;
  }
  *path = name;
  return true;
}

bool CPreConfigInfo::GetEnforcedValue(const char* feature, std::string* option) {
  if (feature == nullptr || option == nullptr) return false;
  // The lookup takes the feature keyword and is case-sensitive: "OutputColor" can be found, the
  // file's own name "ColorMode" cannot.
  auto it = enforced_.find(feature);
  if (it == enforced_.end()) return false;
  *option = it->second;
  return true;
}

bool CPreConfigInfo::GetDefaultValue(const char* feature, std::string* option) {
  if (feature == nullptr || option == nullptr) return false;
  // A feature that is only enforced is not found here, although MakeDescriptionText writes its
  // enforced option as *DefaultOption too.
  auto it = default_.find(feature);
  if (it == default_.end()) return false;
  *option = it->second;
  return true;
}

bool CPreConfigInfo::IsDisplayed(const char* feature) const {
  if (feature == nullptr) return false;
  auto it = display_.find(feature);
  // A dimmed feature gives false, just as a hidden one does.
  return it != display_.end() && it->second == "SHOW";
}

}  // namespace Kzpf
