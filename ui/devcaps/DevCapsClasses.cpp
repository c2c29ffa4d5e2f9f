/*
 * Computes each group of capabilities from the printer's description and settings, read through
 * the manager. The list classes build their list at the first query and keep it, so later queries
 * for the count, numbers or names work on the same items in the same order; a null output asks for
 * the count alone. Papers, bins and extents write their sibling entries together, so the stored
 * answers agree. Resolutions and the colour flag are refreshed as unstamped entries in the
 * printer's data. Staple and colour note in `read_` whether their setting could be read, and an
 * unread value is kept out of the long-lived entries.
 */
#include "DevCapsClasses.h"

#include <algorithm>
#include <cstring>

#include "CstHandler.h"
#include "CstRecords.h"
#include "DeviceModelMgr.h"
#include "DevmodeEmulation.h"
#include "DriverInfo.h"
#include "DxdSingleton.h"
#include "Form.h"
#include "KzText.h"
#include "SystemEnv.h"

namespace Kzpf {

namespace {

// Digits alone: signs and blanks are refused. Nine digits at most keep the value below
// 1,000,000,000, within a 32-bit long, so stol cannot throw. `value` is untouched on failure.
bool DecimalNumber(const std::string& text, long* value) {
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  *value = std::stol(text);
  return true;
}

// "0x" hexadecimal or decimal, as the description writes numbers.
bool DescriptionNumber(const std::string& text, long* value) {
  // The longer-than-2 test sends a bare "0x" to the decimal reader, which refuses it. "0x10F"
  // gives 271.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    const std::string digits = text.substr(2);
    if (digits.size() > 8 || digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return false;
    *value = std::stol(digits, nullptr, 16);
    return true;
  }
  return DecimalNumber(text, value);
}

// The description's "*<key>:" attribute of an option (or the plain key).
bool OptionAttribute(IDeviceModelMgr* manager, const char* feature, const std::string& option, const char* key,
                     std::vector<std::string>* values) {
  // The starred spelling is tried first. An empty list counts as not found, so after true a caller
  // may read values[0] without a test.
  for (const std::string& name : {"*" + std::string(key) + ":", std::string(key)}) {
    values->clear();
    if (SUCCEEDED(manager->GetOptionAttribute(std::string(feature), option, name, *values)) && !values->empty())
      return true;
  }
  return false;
}

// A paper option's size in tenths of a millimetre, rounded to the nearest:
// "PaperDimension" in thousandths of a millimetre, or the model's
// "PageDimensions" in 1/1200 inch (A4's 9921 x 14031 is 2100 x 2970).
bool PaperSizeOf(IDeviceModelMgr* manager, const std::string& option, POINT* size) {
  std::vector<std::string> values;
  long a = 0, b = 0;
  // Adding 50 before dividing by 100 rounds to the nearest: 215900 becomes 2159, 279400 becomes
  // 2794.
  if (OptionAttribute(manager, "PaperSize", option, "PaperDimension", &values) && values.size() >= 2 &&
      DecimalNumber(values[0], &a) && DecimalNumber(values[1], &b)) {
    *size = POINT{static_cast<LONG>((a + 50) / 100), static_cast<LONG>((b + 50) / 100)};
    return true;
  }
  if (OptionAttribute(manager, "PaperSize", option, "PageDimensions", &values)) {
    // "(9921,14031)" or two values.
    std::string joined;
    // Both shapes end up alike: "(9921,14031)" becomes "9921,14031," once the brackets are blanked
    // and the blanks removed, and two separate values give the same text. The first number ends at
    // the first comma; the second loses the trailing one, and further values are ignored.
    for (const std::string& v : values) joined += v + ",";
    for (char& c : joined)
      if (c == '(' || c == ')') c = ' ';
    joined.erase(std::remove(joined.begin(), joined.end(), ' '), joined.end());
    const size_t comma = joined.find(',');
    if (comma != std::string::npos && DecimalNumber(joined.substr(0, comma), &a)) {
      std::string rest = joined.substr(comma + 1);
      if (!rest.empty() && rest.back() == ',') rest.pop_back();
      if (const size_t more = rest.find(','); more != std::string::npos) rest = rest.substr(0, more);
      // 254 tenths of a millimetre make an inch of 1200 units, and 600 rounds: (9921 * 254 + 600)
      // / 1200 = 2100.
      if (DecimalNumber(rest, &b)) {
        *size = POINT{static_cast<LONG>((a * 254 + 600) / 1200), static_cast<LONG>((b * 254 + 600) / 1200)};
        return true;
      }
    }
  }
  return false;
}

// A name into its slot of `chars` characters, cut to leave room for the
// terminator: a longer name never runs into the next slot.
void CopySlot(char16_t* slot, size_t chars, const std::u16string& name) {
  const size_t n = std::min(name.size(), chars - 1);
  std::memcpy(slot, name.data(), n * sizeof(char16_t));
  slot[n] = 0;
}

}  // namespace

// ---- Papers ----
CDevCap_PaperCaps::CDevCap_PaperCaps(IDeviceModelMgr* manager, CDevCapsCache* cache, HANDLE printer, bool postScript)
    : CDevCaps(manager, cache, kDevCapsFullReplacement), printer_(printer), postScript_(postScript) {
  // Needed under PostScript by AddFormByNumber; the other host asks the spooler in AddCurrentForm
  // when a form is selected.
  if (postScript_) LoadSpoolerForms();
}

void CDevCap_PaperCaps::LoadSpoolerForms() {
  spoolerForms_.clear();
  DWORD needed = 0, count = 0;
  EnumFormsW(printer_, 1, nullptr, 0, &needed, &count);
  if (needed == 0) return;
  std::vector<BYTE> buffer(needed);
  if (!EnumFormsW(printer_, 1, buffer.data(), needed, &needed, &count)) return;
  const auto* forms = reinterpret_cast<const FORM_INFO_1W*>(buffer.data());
  for (DWORD i = 0; i < count; ++i)
    spoolerForms_.push_back(SpoolerForm{forms[i].pName != nullptr ? std::u16string(forms[i].pName) : std::u16string(),
                                        SIZE{forms[i].Size.cx, forms[i].Size.cy}});
}

// A paper option's record: its form number ("FormID", or the shipped
// description's "*dmPaperSize:"), display name, form name ("FormName", or
// the registered name, or the display name), size and form type.
bool CDevCap_PaperCaps::AddOption(const std::string& option) {
  std::vector<std::string> values;
  long number = 0;
  // A "FormID" that is missing or not a number falls back to "dmPaperSize"; with neither the
  // option is left out.
  if (!(OptionAttribute(manager_, "PaperSize", option, "FormID", &values) && DecimalNumber(values[0], &number)) &&
      !(OptionAttribute(manager_, "PaperSize", option, "dmPaperSize", &values) && DecimalNumber(values[0], &number)))
    return false;
  Form form{static_cast<WORD>(number), {}, 0, option, {}, {}};
  if (!manager_->GetOptionDisplayName("PaperSize", option, form.displayName)) return false;
  if (OptionAttribute(manager_, "PaperSize", option, "FormName", &values) ||
      OptionAttribute(manager_, "PaperSize", option, "rcRegisterNameID", &values))
    form.formName = Utf8ToWide(values[0]);
  else
    form.formName = form.displayName;
  if (!PaperSizeOf(manager_, option, &form.size)) return false;
  long type = 0;
  if (OptionAttribute(manager_, "PaperSize", option, "FormType", &values) && DecimalNumber(values[0], &type))
    form.formType = static_cast<DWORD>(type);
  // The option itself is in the list from here on; a false result below only says that the
  // spooler's form was not added.
  forms_.push_back(form);
  if (!postScript_ || form.formType != 0) return true;
  // The paper number applications see in the DEVMODE, when it is not the
  // form's own: the spooler's form of that number is listed too.
  long paper = 0;
  if (!OptionAttribute(manager_, "PaperSize", option, "dmPaperSize", &values) || !DecimalNumber(values[0], &paper) ||
      paper == static_cast<long>(form.number))
    return true;
  return AddFormByNumber(paper, form);
}

bool CDevCap_PaperCaps::AddFormByNumber(long number, const Form& record) {
  // Numbers are positions from 1 in the spooler's list, so 9 takes element 8, and 0 or anything
  // beyond the end is refused.
  if (number <= 0 || static_cast<size_t>(number) > spoolerForms_.size()) return false;
  const SpoolerForm& spooler = spoolerForms_[static_cast<size_t>(number - 1)];
  // The new record keeps the option's keyword and display name and takes number, size and form
  // name from the spooler, whose thousandths of a millimetre are rounded to tenths.
  forms_.push_back(Form{static_cast<WORD>(number), POINT{(spooler.size.cx + 50) / 100, (spooler.size.cy + 50) / 100},
                        record.formType, record.keyword, spooler.name, record.displayName});
  return true;
}

bool CDevCap_PaperCaps::MakeCustomSizeRecord(Form* record) {
  std::vector<std::string> defaults;
  // The record borrows its size from the default paper option. Without a default, or without its
  // size, there is no record and `record` stays as it was.
  if (FAILED(manager_->GetFeatureAttribute(std::string("PaperSize"), std::string("DefaultOption"), defaults)) ||
      defaults.empty())
    return false;
  Form form{DMPAPER_USER, {}, 0, "SpecifySize", {}, {}};
  if (!PaperSizeOf(manager_, defaults[0], &form.size) ||
      !manager_->GetOptionDisplayName("PaperSize", "SpecifySize", form.displayName))
    return false;
  form.formName = form.displayName;
  *record = form;
  return true;
}

// The spooler's form the DEVMODE selects, when no option has its number.
void CDevCap_PaperCaps::AddCurrentForm() {
  if (postScript_) return;
  const DEVMODEW* devmode = manager_->GetPublicDevmode();
  const short selected = devmode != nullptr ? devmode->dmPaperSize : 0;
  // A number already in the list would appear twice; this is why the options must be added first.
  if (selected <= 0 || selected == DMPAPER_USER ||
      std::any_of(forms_.begin(), forms_.end(), [&](const Form& f) { return f.number == selected; }))
    return;
  DWORD needed = 0, count = 0;
  EnumFormsW(printer_, 1, nullptr, 0, &needed, &count);
  std::vector<BYTE> buffer(needed);
  std::string current;
  // The form number is a position from 1 in the enumeration, so a number beyond `count` has no
  // form to read.
  if (needed == 0 || !EnumFormsW(printer_, 1, buffer.data(), needed, &needed, &count) ||
      static_cast<DWORD>(selected) > count || FAILED(manager_->GetValue(std::string("PaperSize"), current)))
    return;
  const auto* form = reinterpret_cast<const FORM_INFO_1W*>(buffer.data()) + (selected - 1);
  const std::u16string name = form->pName != nullptr ? std::u16string(form->pName) : std::u16string();
  // The keyword is the current "PaperSize" value, since no option has this form's number; the
  // form's own name serves as both form name and display name.
  forms_.push_back(Form{static_cast<WORD>(selected), POINT{(form->Size.cx + 50) / 100, (form->Size.cy + 50) / 100}, 0, current,
                        name, name});
}

bool CDevCap_PaperCaps::BuildFormList() {
  // A list built before is used as it is; a later change of the settings does not rebuild it.
  if (!forms_.empty()) return true;
  std::vector<std::string> options;
  if (manager_ == nullptr || FAILED(manager_->GetOptionList(std::string("PaperSize"), options, 23))) return false;
  // Under Pscript the custom size is the record made for it at the end.
  for (const std::string& option : options)
    if (!postScript_ || option != "SpecifySize") AddOption(option);
  AddCurrentForm();
  if (!postScript_) return true;
  Form custom{};
  if (!MakeCustomSizeRecord(&custom)) return false;
  forms_.push_back(custom);
  return true;
}

void CDevCap_PaperCaps::Fill(WORD index, void* output) const {
  // `output` must have room for every form in the slot size OutputSize gives: 2 bytes for a
  // number, 64 characters (128 bytes) for a name, 8 for a POINT. The third name starts at byte
  // 256.
  auto* out = static_cast<BYTE*>(output);
  for (size_t i = 0; i < forms_.size(); ++i) {
    const Form& f = forms_[i];
    if (index == DC_PAPERS) {
      std::memcpy(out + 2 * i, &f.number, 2);
    } else if (index == DC_PAPERNAMES) {
      CopySlot(reinterpret_cast<char16_t*>(out + 128 * i), 64, ListedName(f));
    } else {
      std::memcpy(out + 8 * i, &f.size, 8);
    }
  }
}

bool CDevCap_PaperCaps::Compute(WORD index, void* output, DWORD* result) {
  if (!BuildFormList()) return false;
  if (output != nullptr) Fill(index, output);
  *result = static_cast<DWORD>(forms_.size());
  return true;
}

bool CDevCap_PaperCaps::ComputeAndCacheLongTime(WORD index, void* output, DWORD* result, int mode) {
  // The user's own forms are read again, so that what the forms lists
  // offer agrees with the papers kept now.
  static const bool kUserForms = IsOSVersionAtLeast(6, 1);
  if (kUserForms && manager_ != nullptr) CForm::GetInstance(manager_)->Reload();
  if (!Compute(index, output, result)) return false;
  if (cache_ == nullptr) return true;
  bool written = true;
  // All three lists are written whichever index was asked, from the same form list, so the nth
  // number, size and name belong together in the store. Local buffers are used because `output`
  // may be null and suits only `index`.
  for (WORD each : {WORD{DC_PAPERS}, WORD{DC_PAPERSIZE}, WORD{DC_PAPERNAMES}}) {
    std::vector<BYTE> bytes(OutputSize(each, *result));
    Fill(each, bytes.data());
    if (!WriteCacheLongTime(each, bytes.data(), *result, mode)) {
      // After a failed write the forms time below is not recorded either, so a half-written set is
      // not marked as computed with the present forms.
      written = false;
      break;
    }
  }
  // The forms database these papers were computed with.
  if (written && mode == 1) cache_->WritePrinterFormDBTime();
  if (written && mode == 2) cache_->WriteUserFormDBTime();
  return true;
}

std::u16string CDevCap_PaperCaps::CapabilityName(WORD index) const {
  return index == DC_PAPERS ? u"DC_PAPERS" : index == DC_PAPERNAMES ? u"DC_PAPERNAMES" : u"DC_PAPERSIZE";
}

DWORD CDevCap_PaperCaps::OutputSize(WORD index, DWORD count) const {
  return count * (index == DC_PAPERS ? 2 : index == DC_PAPERNAMES ? 128 : 8);
}

bool CDevCap_PaperCaps::CustomFormSelected(bool compute) const {
  // The DEVMODE counts in the second pass alone, when the call's settings are loaded.
  const DEVMODEW* devmode = compute && !postScript_ && manager_ != nullptr ? manager_->GetPublicDevmode() : nullptr;
  return devmode != nullptr && devmode->dmPaperSize != 0 && devmode->dmPaperSize != DMPAPER_USER &&
         devmode->dmPaperSize > 118;
}

bool CDevCap_PaperCaps::ReadCacheLongTime(WORD index, void* output, DWORD* result, bool compute) {
  // Another machine's forms are not this one's: a printer that is not local
  // computes its papers.
  if (cache_ == nullptr || !cache_->IsLocalPrinter() || cache_->IsFormCheckPending()) return false;
  // A paper the spooler's forms add is the application's DEVMODE's own.
  if (CustomFormSelected(compute)) return false;
  return CDevCaps::ReadCacheLongTime(index, output, result, compute);
}

bool CDevCap_PaperCaps::IsConfigurationChanged(int) {
  std::string changed;
  return Value("CapsPapersChanged", &changed) && changed == "On";
}

// ---- Extents ----
bool CDevCap_ExtentCaps::Compute(WORD index, void*, DWORD* result) {
  if (sizes_.empty()) {
    std::vector<std::string> options;
    if (manager_ == nullptr || FAILED(manager_->GetOptionList(std::string("PaperSize"), options, 1))) return false;
    for (const std::string& option : options) {
      POINT size{};
      if (PaperSizeOf(manager_, option, &size)) sizes_.push_back(size);
    }
  }
  // The start values lose against any real size: 0 for the maximum, 0xFFFF for the minimum. With
  // no sizes at all they are the answer.
  DWORD width = index == DC_MAXEXTENT ? 0 : 0xFFFF, length = width;
  for (const POINT& s : sizes_) {
    const DWORD w = static_cast<WORD>(s.x), l = static_cast<WORD>(s.y);
    // Width and length are taken apart, so the result need not be a real paper: 2100 x 2970 and
    // 2159 x 2794 give a maximum of 2159 x 2970, packed as 0x0B9A086F with the length in the high
    // word.
    width = index == DC_MAXEXTENT ? std::max(width, w) : std::min(width, w);
    length = index == DC_MAXEXTENT ? std::max(length, l) : std::min(length, l);
  }
  *result = length << 16 | width;
  return true;
}

bool CDevCap_ExtentCaps::ComputeAndCacheLongTime(WORD index, void* output, DWORD* result, int mode) {
  if (!Compute(index, output, result)) return false;
  DWORD maximum = 0, minimum = 0;
  // Both extents are refreshed together whichever was asked; the minimum is written only after the
  // maximum went through.
  if (cache_ != nullptr && Compute(DC_MAXEXTENT, nullptr, &maximum) && WriteCacheLongTime(DC_MAXEXTENT, nullptr, maximum, mode) &&
      Compute(DC_MINEXTENT, nullptr, &minimum))
    WriteCacheLongTime(DC_MINEXTENT, nullptr, minimum, mode);
  return true;
}

std::u16string CDevCap_ExtentCaps::CapabilityName(WORD index) const {
  return index == DC_MAXEXTENT ? u"DC_MAXEXTENT" : u"DC_MINEXTENT";
}

bool CDevCap_ExtentCaps::IsConfigurationChanged(int) {
  std::string changed;
  return Value("CapsExtentChanged", &changed) && changed == "On";
}

// ---- Input bins ----
bool CDevCap_InputBinCaps::BuildBinList() {
  if (!bins_.empty()) return true;
  std::vector<std::string> options;
  if (manager_ == nullptr || FAILED(manager_->GetOptionList(std::string("InputBin"), options, 0))) return false;
  std::string method;
  // The form-source entry goes first, and only when the setting can be read and names something
  // other than "Application".
  if (Value("PaperTraySelectionMethod", &method) && method != "Application") {
    std::u16string name;
    manager_->GetOptionDisplayName("DefaultSource", "FormSource", name);
    bins_.push_back(Bin{DMBIN_FORMSOURCE, name});
  }
  std::vector<std::pair<DWORD, DWORD>> pairs;
  const bool emulated = LoadBinEmulation(&pairs);
  std::vector<Bin> fromOptions;
  for (const std::string& option : options) {
    std::vector<std::string> values;
    long number = 0;
    std::u16string name;
    if (!OptionAttribute(manager_, "InputBin", option, "DdmMap", &values) || !DescriptionNumber(values[0], &number) ||
        !manager_->GetOptionDisplayName("InputBin", option, name))
      continue;
    fromOptions.push_back(Bin{static_cast<WORD>(number), name});
  }
  if (!emulated) {
    bins_.insert(bins_.end(), fromOptions.begin(), fromOptions.end());
  } else {
    // Each mapped bin is reported under the number applications know it
    // by; a bin that already carried that number gives way to it.
    for (const Bin& bin : fromOptions)
      if (std::none_of(pairs.begin(), pairs.end(), [&](const auto& pair) { return pair.second == bin.number; }))
        bins_.push_back(bin);
    // With a pair (260, 7) the option numbered 260 is listed under 260 and again, with the same
    // name, under 7, while an option numbered 7 itself was dropped above. The search goes over
    // `fromOptions`, not `bins_`, so a dropped option can still be the one mapped: (1, 2) with (2,
    // 1) swaps two names.
    for (const auto& pair : pairs) {
      const auto shown = pair.first;
      const auto mapped =
          std::find_if(fromOptions.begin(), fromOptions.end(), [&](const Bin& bin) { return bin.number == shown; });
      if (mapped != fromOptions.end()) bins_.push_back(Bin{static_cast<WORD>(pair.second), mapped->name});
    }
  }
  RemoveHiddenBins();
  return true;
}

bool CDevCap_InputBinCaps::LoadBinEmulation(std::vector<std::pair<DWORD, DWORD>>* pairs) {
  pairs->clear();
  // `own` is set only when the table is loaded here and is freed below; a table the manager
  // supplies is left alone.
  DevmodeEmulationTable* own = nullptr;
  DevmodeEmulationTable** table = nullptr;
  if (auto* concrete = dynamic_cast<CDeviceModelMgr*>(manager_)) table = concrete->GetDevmodeEmulationTable();
  if (table == nullptr || *table == nullptr) {
    const std::u16string file = FindDependentFile(manager_->GetPrinterHandle(), u".cfg");
    if (!file.empty()) own = LoadDmeSection(file.c_str(), 1);
    table = &own;
  }
  std::string emulation;
  WORD count = 0;
  DmeBinMapping* mappings = nullptr;
  if (*table != nullptr && Value("DevmodeEmulation", &emulation) && emulation == "On" &&
      GetDmeBinMappings(table, 1, &count, &mappings) == kDmeOk) {
    // `first` is the number the option carries, `second` the number reported for it; BuildBinList
    // relies on this order.
    for (WORD i = 0; i < count; ++i) pairs->emplace_back(mappings[i].target, mappings[i].source);
  }
  if (mappings != nullptr) GlobalFree(mappings);
  if (own != nullptr) FreeDmeSection(&own);
  return !pairs->empty();
}

void CDevCap_InputBinCaps::RemoveHiddenBins() {
  CDeviceDescription_PlugIn_bin* description =
      CDXDSingleton::GetInstance()->GetDeviceDescription(manager_->GetPrinterHandle());
  if (description == nullptr) return;
  std::unique_ptr<ICstHandler> handler = CCstHandler::Create(description, manager_);
  CCstOptionsInfo constrained;
  if (handler == nullptr || !handler->GetConstrainedOptions(nullptr, 0, "InputBin", constrained)) return;
  for (const CstOptionLevel& entry : constrained.GetList()) {
    std::vector<std::string> values;
    long number = 0;
    // Constrained options of another level stay listed. For hidden ones the bin number is what
    // links the option to `bins_`, so every bin with that number goes.
    if (entry.level != kCstHide || !OptionAttribute(manager_, "InputBin", entry.option, "DdmMap", &values) ||
        !DescriptionNumber(values[0], &number))
      continue;
    bins_.erase(std::remove_if(bins_.begin(), bins_.end(), [&](const Bin& bin) { return bin.number == number; }),
                bins_.end());
  }
}

void CDevCap_InputBinCaps::Fill(WORD index, void* output) const {
  auto* out = static_cast<BYTE*>(output);
  for (size_t i = 0; i < bins_.size(); ++i) {
    if (index == DC_BINS)
      std::memcpy(out + 2 * i, &bins_[i].number, 2);
    else
      CopySlot(reinterpret_cast<char16_t*>(out + 48 * i), 24, bins_[i].name);
  }
}

bool CDevCap_InputBinCaps::Compute(WORD index, void* output, DWORD* result) {
  if (!BuildBinList()) return false;
  if (output != nullptr) Fill(index, output);
  *result = static_cast<DWORD>(bins_.size());
  return true;
}

bool CDevCap_InputBinCaps::ComputeAndCacheLongTime(WORD index, void* output, DWORD* result, int mode) {
  if (!Compute(index, output, result)) return false;
  if (cache_ == nullptr) return true;
  for (WORD each : {WORD{DC_BINS}, WORD{DC_BINNAMES}}) {
    std::vector<BYTE> bytes(OutputSize(each, *result));
    Fill(each, bytes.data());
    if (!WriteCacheLongTime(each, bytes.data(), *result, mode)) break;
  }
  return true;
}

std::u16string CDevCap_InputBinCaps::CapabilityName(WORD index) const {
  return index == DC_BINS ? u"DC_BINS" : u"DC_BINNAMES";
}

DWORD CDevCap_InputBinCaps::OutputSize(WORD index, DWORD count) const { return count * (index == DC_BINS ? 2 : 48); }

bool CDevCap_InputBinCaps::IsConfigurationChanged(int) {
  std::string changed;
  return Value("CapsInputBinsChanged", &changed) && changed == "On";
}

// ---- Resolutions ----
bool CDevCap_EnumResolutions::Compute(WORD, void* output, DWORD* result) {
  if (resolutions_.empty()) {
    std::vector<std::string> options;
    if (manager_ == nullptr || FAILED(manager_->GetOptionList(std::string("Resolution"), options, 0))) return false;
    for (const std::string& option : options) {
      // "DPI600", or the model's "600dpi".
      std::string digits = option;
      // "DPI600" loses its first three characters and "600dpi" its last three; both give 600.
      if (digits.rfind("DPI", 0) == 0) digits = digits.substr(3);
      else if (digits.size() > 3 && digits.compare(digits.size() - 3, 3, "dpi") == 0) digits.resize(digits.size() - 3);
      long dpi = 0;
      // An option in another form stays in the list as 0 x 0, so the count equals the number of
      // options.
      if (!DecimalNumber(digits, &dpi)) dpi = 0;
      resolutions_.push_back({static_cast<LONG>(dpi), static_cast<LONG>(dpi)});
    }
  }
  if (output != nullptr)
    for (size_t i = 0; i < resolutions_.size(); ++i) {
      const LONG pair[2] = {resolutions_[i].first, resolutions_[i].second};
      std::memcpy(static_cast<BYTE*>(output) + 8 * i, pair, 8);
    }
  *result = static_cast<DWORD>(resolutions_.size());
  return true;
}

bool CDevCap_EnumResolutions::ComputeAndCacheLongTime(WORD index, void* output, DWORD* result, int mode) {
  if (!Compute(index, output, result)) return false;
  if (cache_ != nullptr) {
    std::vector<BYTE> bytes(OutputSize(index, *result));
    // A second run fills the local buffer, since `output` may be null; it works from the
    // `resolutions_` the first run left and finds the same count.
    Compute(index, bytes.data(), result);
    WriteCacheLongTime(index, bytes.data(), *result, mode);
  }
  return true;
}

// Mode and change condition are ignored: the entry goes to the printer's data unstamped, which is
// where this class's ReadCacheLongTime looks.
bool CDevCap_EnumResolutions::UpdateLongTimeCache(WORD index, int, bool) {
  DWORD count = 0;
  if (!Compute(index, nullptr, &count)) return false;
  if (cache_ != nullptr) {
    std::vector<BYTE> bytes(OutputSize(index, count));
    Compute(index, bytes.data(), &count);
    cache_->WritePrinterEntry(CapabilityName(index) + u"_LONGTIME", bytes.data(), static_cast<DWORD>(bytes.size()),
                              count);
  }
  return true;
}

bool CDevCap_EnumResolutions::ReadCacheLongTime(WORD index, void* output, DWORD* result, bool compute) {
  if (!UseCache(compute)) return false;
  std::vector<BYTE> data;
  DWORD count = 0;
  // No stamp or user copy is consulted, and the data are read even for the count alone so that the
  // size check applies.
  if (!cache_->ReadPrinterEntry(CapabilityName(index) + u"_LONGTIME", &data, &count)) return false;
  if (data.size() != OutputSize(index, count)) return false;  // an entry that does not hold its count
  if (output != nullptr) std::memcpy(output, data.data(), data.size());
  *result = count;
  return true;
}

// ---- Single values ----
bool CDevCap_SingleValue::ComputeAndCacheLongTime(WORD index, void* output, DWORD* result, int mode) {
  if (!Compute(index, output, result)) return false;
  // A value that was not read is the caller's own: it is not kept.
  if (cache_ != nullptr && read_) WriteCacheLongTime(index, nullptr, *result, mode);
  return true;
}

bool CDevCap_CollateCaps_PS::Query(WORD index, bool compute, void* output, DWORD* result) {
  // The first pass gets false, so the answer waits until the call's settings are loaded.
  return compute && CDevCaps::Query(index, compute, output, result);
}

bool CDevCap_CollateCaps_PS::Compute(WORD, void*, DWORD* result) {
  // A setting the description does not hold counts as the printer's usual:
  // no metafile spooling, a hard disk, no RAM disk.
  const auto read = [this](const char* feature, const char* otherwise) {
    std::string value;
    return Value(feature, &value) ? value : std::string(otherwise);
  };
  // One of the three is enough, and any text but "False" counts. If none can be read the defaults
  // give 1 through the hard disk; 0 needs "HardDisk" to read "False" and the other two to be
  // "False" or unreadable.
  const bool held = read("%MetafileSpooling", "False") != "False" || read("HardDisk", "True") != "False" ||
                    read("RamDisk", "False") != "False";
  *result = held ? 1 : 0;
  return true;
}

bool CDevCap_CollateCaps_PS::ComputeAndCacheLongTime(WORD index, void* output, DWORD* result, int mode) {
  if (!Compute(index, output, result)) return false;
  if (cache_ != nullptr) WriteCacheLongTime(index, nullptr, *result, mode);
  return true;
}

bool CDevCap_Duplex::Compute(WORD, void*, DWORD* result) {
  std::string value;
  // Unlike staple and colour, a value that cannot be read means no answer at all. Any text but
  // "True" counts as 0.
  if (!Value("DuplexOption", &value)) return false;
  *result = value == "True" ? 1 : 0;
  return true;
}

bool CDevCap_Staple::Compute(WORD, void*, DWORD* result) {
  std::string value;
  read_ = Value("Finisher", &value);
  // When the value cannot be read `result` keeps what the caller put there, and Compute still
  // returns true.
  if (read_) *result = value == "None" ? 0 : 1;
  return true;
}

bool CDevCap_ColorDevice::Compute(WORD, void*, DWORD* result) {
  std::string value;
  read_ = Value("pfsst_ImagerType", &value);
  if (read_) *result = value == "Mono" || value == "MonoMorvaneLM1V2" ? 0 : 1;
  return true;
}

bool CDevCap_ColorDevice::UpdateLongTimeCache(WORD index, int, bool) {
  DWORD value = 0;
  if (!Compute(index, nullptr, &value)) return false;
  // Without a read `value` is only the local 0, which must not be stored as a real answer.
  if (cache_ != nullptr && read_) cache_->WritePrinterEntry(CapabilityName(index) + u"_LONGTIME", nullptr, 0, value);
  return true;
}

bool CDevCap_ColorDevice::ReadCacheLongTime(WORD index, void*, DWORD* result, bool compute) {
  if (!UseCache(compute)) return false;
  return cache_->ReadPrinterEntry(CapabilityName(index) + u"_LONGTIME", nullptr, result);
}

bool CDevCap_NupCaps::Compute(WORD, void* output, DWORD* result) {
  if (output != nullptr) {
    // The answer is a list of one DWORD, the value 1, so `output` needs 4 bytes; the count is 1 as
    // well.
    const DWORD one = 1;
    std::memcpy(output, &one, sizeof(one));
  }
  *result = 1;
  return true;
}

}  // namespace Kzpf
