/*
 * Keeps settings that exist twice in a devmode in step: the public fields, which applications and
 * the core driver use, and the plug-in's own features. Values are read and written by keyword
 * through the manager if there is one, else through the lite access. One entry point carries
 * features into public fields and the other goes the opposite way; the host decides which steps
 * run. Their order matters, since later steps read what earlier ones wrote, and a failed step does
 * not stop the next. Single steps are also called on their own while a devmode is being loaded.
 */
#include "ModifyDevmode.h"

#include <cstring>
#include <vector>

#include "DMLiteAccess.h"
#include "DeviceModelMgr.h"
#include "HostFlag.h"
#include "KzText.h"
#include "PaperQueries.h"
#include "win/printcore.h"

namespace Kzpf {

namespace {

// Bits of the public dmFields, held as int because the "DMFields" value is read and written as a
// number.
constexpr int kDmPaperLength = 0x0004;
constexpr int kDmPaperWidth = 0x0008;
constexpr int kDmScale = 0x0010;
constexpr int kDmColor = 0x0800;
constexpr int kDmCollate = 0x8000;
constexpr int kDmIcmMethod = 0x00800000;
constexpr DWORD kDimensionAttribute = 8;

// Leaves the caller's number untouched when the text is empty or not a decimal number.
bool ParseNumber(const std::string& text, int* number) {
  int32_t v = 0;
  if (text.empty() || !ParseDecimalInt(text.c_str(), &v)) return false;
  *number = v;
  return true;
}

}  // namespace

// ---- Accessors ---------------------------------------------------------------------

HRESULT CModifyDevmode::GetFeatureText(const char* keyword, std::string* text) {
  if (manager_ != nullptr) return manager_->GetValue(std::string(keyword), *text);
  if (lite_ != nullptr) return lite_->GetValue(keyword, text);
  return E_FAIL;
}

HRESULT CModifyDevmode::GetFeatureNumber(const char* keyword, int* number) {
  if (manager_ != nullptr) return manager_->GetValue(std::string(keyword), *number);
  if (lite_ != nullptr) {
    std::string text;
    const HRESULT hr = lite_->GetValue(keyword, &text);
    if (FAILED(hr)) return hr;
    // Text that is not a number becomes E_FAIL, so a caller that tests for S_OK does not go on
    // with an unset value.
    return ParseNumber(text, number) ? S_OK : E_FAIL;
  }
  return E_FAIL;
}

HRESULT CModifyDevmode::SetFeatureText(const char* keyword, const char* text) {
  if (manager_ != nullptr) return manager_->SetValue(std::string(keyword), std::string(text));
  if (lite_ != nullptr) return lite_->SetValue(keyword, text);
  return E_FAIL;
}

HRESULT CModifyDevmode::SetFeatureNumber(const char* keyword, int number) {
  return SetFeatureText(keyword, std::to_string(number).c_str());
}

// A feature that cannot be read compares as false, so callers treat a missing feature like one
// with another value.
bool CModifyDevmode::Reads(const char* keyword, const char* value) {
  std::string text;
  return GetFeatureText(keyword, &text) == S_OK && text == value;
}

bool CModifyDevmode::WasSetByPrintTicket() { return Reads("IsSetByPrintTicket", "True"); }

// ---- The two directions ---------------------------------------------------------------------

bool CModifyDevmode::SyncPublicFieldsFromFeatures() {
  const int host = GetPscriptHostFlag();
  bool ok = true;
  if (host == kHostUnidrv) {
    ok &= SyncTrueTypeOption("TTOption");
    ok &= SyncPaperSource("DefaultSource");
    ok &= SyncIcmMethod();
    ok &= SyncColorModeFromOutputColor();
    ok &= SyncApplicationZoom();
    // Comes last because it rewrites DMFields, which the ICM and zoom steps have already changed,
    // and must keep their bits.
    ok &= RefreshPaperFields();
  } else {
    if (host == kHostPscript) {
      ok &= SyncApplicationZoom();
      // No helper is at hand here, so the spooling state is taken from the "MetafileSpool"
      // feature.
      ok &= SyncCollateFlag(nullptr);
    }
    ok &= ReapplyPaperSize();
  }
  return ok;
}

bool CModifyDevmode::SyncFeaturesFromPublicFields() {
  bool ok = true;
  if (GetPscriptHostFlag() == kHostUnidrv) {
    ok &= SyncTrueTypeOption("TrueTypeFont");
    ok &= SyncPaperSource("InputBin");
    ok &= SyncOutputColorFromColorMode();
  }
  int paper = 0;
  if (manager_ != nullptr && GetFeatureNumber("dmPaperSize", &paper) == S_OK) {
    // The paper code that the DevMode entry recorded at its last merge.
    auto* full = dynamic_cast<CDeviceModelMgr*>(manager_);
    WORD recorded = 0;
    DWORD hadPaperSize = 0;
    if (full != nullptr) full->GetAuxValues(&recorded, &hadPaperSize);
    std::string option;
    // Acts only when a paper size was recorded and the code in the devmode has since become a
    // different one. The recorded code then selects the option again, provided an option with that
    // code also has the devmode's present dimensions.
    if (full != nullptr && static_cast<WORD>(paper) != recorded && hadPaperSize != 0 &&
        FindPaperSizeForPaperCode(recorded, &option)) {
      ok &= SetFeatureText("PaperSize", option.c_str()) == S_OK;
    }
  }
  // Depends on the PaperSize chosen just above, so it cannot run earlier.
  ok &= SyncCustomPaperSize();
  ok &= ReapplyPaperSize();
  return ok;
}

// ---- The steps ----------------------------------------------------------------------

bool CModifyDevmode::SyncTrueTypeOption(const char* keyword) {
  const bool toPublic = std::strcmp(keyword, "TTOption") == 0;
  if (!toPublic && std::strcmp(keyword, "TrueTypeFont") != 0) return false;
  const bool downloadPcl = Reads("PDLKind", "PCL") && IsTrueTypeDownloadCountry();
  // Done before the source is read: with PCL in such a country TTOption becomes "Bitmap", and so
  // TrueTypeFont ends as "UseTrueTypeFont".
  if (!toPublic && downloadPcl) SetFeatureText("TTOption", "Bitmap");
  std::string current, source;
  if (GetFeatureText(keyword, &current) != S_OK) return false;
  if (GetFeatureText(toPublic ? "TrueTypeFont" : "TTOption", &source) != S_OK) return false;
  std::string value;
  if (toPublic) {
    value = source == "UseTrueTypeFont" || downloadPcl ? "Bitmap" : "SubDev";
  } else if (source != "SubDev") {
    value = "UseTrueTypeFont";
  } else {
    // Two TrueTypeFont values go with "SubDev". A current "UsePrinterFont" is therefore kept, and
    // anything else becomes the replacing one.
    value = current == "UsePrinterFont" ? "UsePrinterFont" : "UseTrueTypeFontReplacePrinterFont";
  }
  if (value == current) return true;
  return SetFeatureText(keyword, value.c_str()) == S_OK;
}

// Copies the paper source to the side named by the keyword, and only while the application selects
// the tray. An unreadable selection method is a failure, but an unreadable source is not.
bool CModifyDevmode::SyncPaperSource(const char* keyword) {
  std::string method;
  if (GetFeatureText("PaperTraySelectionMethod", &method) != S_OK) return false;
  const bool toBin = std::strcmp(keyword, "InputBin") == 0;
  if (method != "Application" || (!toBin && std::strcmp(keyword, "DefaultSource") != 0)) return true;
  std::string current, source;
  if (GetFeatureText(keyword, &current) != S_OK || GetFeatureText(toBin ? "DefaultSource" : "InputBin", &source) != S_OK ||
      current == source) {
    return true;
  }
  // "FormSource" is not carried over; InputBin keeps the bin it has.
  if (toBin && source == "FormSource") return true;
  return SetFeatureText(keyword, source.c_str()) == S_OK;
}

bool CModifyDevmode::SyncIcmMethod() {
  std::string method;
  if (GetFeatureText("ICMMethod", &method) != S_OK) return true;
  std::string value;
  // This pair of settings forces "None" whatever the adjustment mode says.
  if (Reads("PDLKind", "KOVA") && Reads("GraphicsMode", "General")) value = "None";
  if (value.empty()) value = Reads("ImageAdjustmentMode", "ICMAdjustment") ? "System" : "None";
  if (SetFeatureText("ICMMethod", value.c_str()) != S_OK) return false;
  int fields = 0;
  if (GetFeatureNumber("DMFields", &fields) == S_OK) {
    // The bit is set for "None" as well, so that the method counts as specified in either case.
    return SetFeatureNumber("DMFields", fields | kDmIcmMethod) == S_OK;
  }
  return true;
}

bool CModifyDevmode::SyncColorModeFromOutputColor() {
  std::string color;
  const bool read = GetFeatureText("OutputColor", &color) == S_OK;
  // An unreadable colour is treated as gray for ColorMode below, but is not written back to
  // OutputColor.
  if (!read) color = "Gray";
  if (Reads("LimitColorMode", "On") && read && color != "Gray") {
    if (SetFeatureText("OutputColor", "Gray") != S_OK) return false;
    color = "Gray";
  }
  if (Reads("ApplicationSpecifyDmColor", "On")) {
    return SetFeatureText("ColorMode", color == "Gray" ? "Mono" : "Color") == S_OK;
  }
  std::string halftone;
  if (GetFeatureText("HalftonePrint", &halftone) != S_OK) return true;
  // Gray output counts as "Mono" only with halftoning off: "Gray" with HalftonePrint "On" still
  // gives "Color".
  return SetFeatureText("ColorMode", color == "Gray" && halftone == "Off" ? "Mono" : "Color") == S_OK;
}

// Lets the public colour mode act on OutputColor, but only to restrict it: it can turn colour into
// gray, never gray into colour. In the cases where the public side has no say, the sync runs the
// other way.
bool CModifyDevmode::SyncOutputColorFromColorMode() {
  std::string specify;
  if (GetFeatureText("ApplicationSpecifyDmColor", &specify) != S_OK) return SyncColorModeFromOutputColor();
  if (Reads("LimitColorMode", "On")) {
    // The switch goes off first because SyncColorModeFromOutputColor reads it to choose its rule;
    // if that write fails, the sync is not run.
    return SetFeatureText("ApplicationSpecifyDmColor", "Off") == S_OK && SyncColorModeFromOutputColor();
  }
  std::string color;
  if (GetFeatureText("OutputColor", &color) != S_OK) color.clear();
  int fields = 0;
  if (GetFeatureNumber("DMFields", &fields) != S_OK) fields = 0;
  // With the switch off, the public mode is heeded only if a print ticket set it, the output is
  // not gray and the colour bit is present.
  if (specify == "Off" && (!WasSetByPrintTicket() || color == "Gray" || (fields & kDmColor) == 0)) {
    return SyncColorModeFromOutputColor();
  }
  if (color == "Gray" || (fields & kDmColor) == 0) return true;
  if (Reads("ColorMode", "Mono")) return SetFeatureText("OutputColor", "Gray") == S_OK;
  return true;
}

// "Off" resets the zoom to 100. Under Unidrv the scale bit follows the switch: cleared for "Off",
// set otherwise. For other hosts the bits are written back unchanged.
bool CModifyDevmode::SyncApplicationZoom() {
  std::string apply;
  int fields = 0;
  if (GetFeatureText("ApplyZoomToApplication", &apply) != S_OK || GetFeatureNumber("DMFields", &fields) != S_OK) {
    return true;
  }
  const bool unidrv = GetPscriptHostFlag() == kHostUnidrv;
  bool ok = true;
  if (apply == "Off") {
    ok = SetFeatureNumber("AppZoomValue", 100) == S_OK;
    if (unidrv) fields &= ~kDmScale;
  } else if (unidrv) {
    fields |= kDmScale;
  }
  return SetFeatureNumber("DMFields", fields) == S_OK && ok;
}

// Takes the collate bit away when the printer has no means of collating, so that the devmode does
// not claim it. When a feature needed for the decision cannot be read, the bit stays.
bool CModifyDevmode::SyncCollateFlag(IPrintCoreHelper* helper) {
  std::string collate;
  if (GetFeatureText("Collate", &collate) != S_OK || collate == "Off") return true;
  // Stands in when a helper is given but yields no option: a Collate text such as "On" is not
  // "True", so spooling then counts as off.
  std::string spooling = collate;
  if (helper == nullptr) {
    if (GetFeatureText("MetafileSpool", &spooling) != S_OK) return true;
  } else if (lite_ != nullptr && lite_->GetPublicDevmode() != nullptr) {
    DEVMODEW* devmode = lite_->GetPublicDevmode();
    PCSTR option = nullptr;
    if (SUCCEEDED(helper->GetOption(devmode, static_cast<DWORD>(devmode->dmSize) + devmode->dmDriverExtra,
                                    "%MetafileSpooling", &option)) &&
        option != nullptr) {
      spooling = option;
    }
  }
  std::string platform;
  if (GetFeatureText("pfsst_DevicePF", &platform) != S_OK) return true;
  bool remove = false;
  // This platform needs both the device's collating and its electronic sort; if either is off, the
  // bit goes.
  if (platform == "Morvane") {
    std::string device = "False", sort = "Off";
    GetFeatureText("DeviceCollate", &device);
    GetFeatureText("ElectronicSort", &sort);
    remove = device == "False" || sort == "Off";
  } else {
    // With spooling on, the bit stays whatever storage the printer has. Otherwise it goes only if
    // there is neither a hard disk nor a RAM disk.
    if (spooling == "True") return true;
    std::string hardDisk = "True", ramDisk = "False";
    GetFeatureText("HardDisk", &hardDisk);
    GetFeatureText("RamDisk", &ramDisk);
    remove = hardDisk == "False" && ramDisk == "False";
  }
  if (!remove) return true;
  int fields = 0;
  if (GetFeatureNumber("DMFields", &fields) != S_OK) return true;
  return SetFeatureNumber("DMFields", fields & ~kDmCollate) == S_OK;
}

bool CModifyDevmode::RefreshPaperFields() {
  std::string paper;
  if (GetFeatureText("PaperSize", &paper) != S_OK) return false;
  int fields = 0;
  // The fields are read before PaperSize is written and put back after it, with the length and
  // width bits added: 0x2 becomes 0xE. With those bits set the value cannot be 0, so 0 can mean
  // that DMFields is not to be written.
  if (Reads("ChangePaperInfoHandling", "On") && GetFeatureNumber("DMFields", &fields) == S_OK) {
    fields |= kDmPaperLength | kDmPaperWidth;
  } else {
    fields = 0;
  }
  if (SetFeatureText("PaperSize", paper.c_str()) != S_OK) return false;
  return fields == 0 || SetFeatureNumber("DMFields", fields) == S_OK;
}

// The value stays the same; what counts is that it passes through the access object's SetValue
// once more. A missing PaperSize is no failure here, unlike in RefreshPaperFields.
bool CModifyDevmode::ReapplyPaperSize() {
  std::string paper;
  if (GetFeatureText("PaperSize", &paper) != S_OK) return true;
  return SetFeatureText("PaperSize", paper.c_str()) == S_OK;
}

// Copies the public length and width into the custom page features, only while the paper is
// "SpecifySize"; any other paper leaves them alone.
bool CModifyDevmode::SyncCustomPaperSize() {
  int length = 0, width = 0;
  if (!Reads("PaperSize", "SpecifySize") || GetFeatureNumber("PaperLength", &length) != S_OK ||
      GetFeatureNumber("PaperWidth", &width) != S_OK) {
    return true;
  }
  return SetFeatureNumber("CustomPageWidth", width) == S_OK && SetFeatureNumber("CustomPageLength", length) == S_OK;
}

// Finds the PaperSize option that has both the given code and the devmode's current length and
// width. It needs the manager, and the first match wins.
bool CModifyDevmode::FindPaperSizeForPaperCode(WORD code, std::string* option) {
  if (manager_ == nullptr) return false;
  int length = 0, width = 0;
  if (GetFeatureNumber("PaperLength", &length) != S_OK || GetFeatureNumber("PaperWidth", &width) != S_OK) return false;
  std::vector<std::string> options;
  if (FAILED(manager_->GetOptionList(std::string("PaperSize"), options, 0x17)) || options.empty()) return false;
  for (const std::string& candidate : options) {
    std::vector<std::string> ids;
    DWORD id = 0;
    if (FAILED(manager_->GetOptionAttribute(std::string("PaperSize"), candidate, std::string("FormID"), ids)) ||
        ids.empty() || !ParseDecimalDword(ids.front().c_str(), &id)) {
      // A form number that is missing or unreadable counts as 0, so such an option can match only
      // code 0.
      id = 0;
    }
    // Only the low 16 bits are compared, as the public paper code has no more: 65545 matches code
    // 9.
    if (static_cast<WORD>(id) != code) continue;
    DWORD type = 0, size = 0;
    const BYTE* data = nullptr;
    if (FAILED(manager_->GetOptionAttribute("PaperSize", candidate.c_str(), "PaperDimension", &type, &data, &size)) ||
        type != kDimensionAttribute || data == nullptr || size < 8) {
      continue;
    }
    int32_t dimension[2] = {};
    std::memcpy(dimension, data, sizeof(dimension));
    // The attribute holds the width first, then the length, in units a hundred times finer than
    // the public fields: 210000 by 297000 matches PaperWidth 2100 and PaperLength 2970. Both sides
    // are cut to 16 bits.
    if (static_cast<WORD>(dimension[1] / 100) == static_cast<WORD>(length) &&
        static_cast<WORD>(dimension[0] / 100) == static_cast<WORD>(width)) {
      *option = candidate;
      return true;
    }
  }
  return false;
}

}  // namespace Kzpf
