// The handler's operations for a devmode that must follow the printer's
// model: first-use settings of a new default, a customised driver's options,
// the devmode emulation, and the public fields kept in step with the
// features.
#include <cstring>
#include <vector>

#include "CustomizeRecords.h"
#include "DMLiteAccess.h"
#include "DeviceModelMgr.h"
#include "DeviceModelPlugIn.h"
#include "DevmodeEmulation.h"
#include "DevmodeHandler.h"
#include "DriverCustomizeInfo.h"
#include "HostFlag.h"
#include "KzText.h"
#include "ModifyDevmode.h"
#include "PaperQueries.h"
#include "PreConfigInfo.h"
#include "PrinterData.h"
#include "win/printcore.h"

namespace Kzpf {

namespace {

std::string First(const std::vector<std::string>& values) { return values.empty() ? std::string() : values.front(); }

// The description default of a plug-in feature, through a model over the block.
bool DescriptionDefault(CDeviceModel_PlugIn& model, CDeviceDescription_PlugIn* description, const char* feature,
                        std::string* option) {
  DxdNodeKey node;
  if (description == nullptr || FAILED(description->FindEntry(nullptr, &node, "*Feature:", feature))) return false;
  DWORD type = 0, size = 0;
  const BYTE* data = nullptr;
  if (FAILED(model.GetFeatureDefaultOption(&node, &type, &data, &size)) || data == nullptr || size == 0) return false;
  // The description gives the text with a length, so the read stops at that length even when no
  // terminator is there; a terminator inside it ends the text sooner.
  const auto* text = reinterpret_cast<const char*>(data);
  *option = std::string(text, strnlen(text, size));
  return true;
}

}  // namespace

// Asks the core driver to set one option in the devmode. The size passed covers the public part
// and all driver-extra bytes. Only the HRESULT is kept; the two counters are needed by the call
// and then dropped.
HRESULT CDevmodeHandler::SetCoreOption(IPrintCoreHelper* helper, DEVMODEW* devmode, const char* feature,
                                       const char* option) {
  // Without a helper the step fails instead of being skipped, which lets ApplyCustomizedFeature go
  // on to write the plug-in's own feature.
  if (helper == nullptr || devmode == nullptr) return E_FAIL;
  const PRINT_FEATURE_OPTION pair{feature, option};
  DWORD written = 0, result = 0;
  return helper->SetOptions(devmode, static_cast<DWORD>(devmode->dmSize) + devmode->dmDriverExtra, TRUE, &pair, 1,
                            &written, &result);
}

// Works through lite_, so BindLite must have run before; until then no feature counts as
// customised.
bool CDevmodeHandler::IsCustomizedFeature(const char* feature, bool firstUse) {
  if (!lite_) return false;
  CCustomizeInfo info(lite_.get());
  return firstUse ? info.HasCustomizedDefault(feature) : info.IsNotChange(feature);
}

// Runs in a fixed order: on first use the starting values for paper, duplex and TrueType, then the
// customised driver's options, which therefore win over them, and last the public fields that
// follow from the features. A single step that fails does not stop the rest.
void CDevmodeHandler::LoadFeaturesFromDevmode(DEVMODEW* devmode, PrivateDevmodeBlock* block, IPrintCoreHelper* helper) {
  const int host = GetPscriptHostFlag();
  EnsureDeviceDescription();
  CDMLiteAccess* lite = BindLite(devmode, block, helper, true);
  // Leaving here keeps bFirstUse set, so a later call can still apply the first-use settings.
  if (lite == nullptr || block == nullptr) return;
  const bool firstUse = block->bFirstUse != 0;
  if (firstUse) {
    if (host == kHostUnidrv || host == kHostPscript) {
      // The core driver's own name of the paper, as the description maps it
      // ("LETTER" in a GPD); the plain name when it has no map.
      std::string paper = block->bLetterRegion != 0 ? "Letter" : "A4";
      std::vector<std::string> mapped;
      if (SUCCEEDED(lite->GetOptionAttribute("PaperSize", paper.c_str(),
                                             host == kHostUnidrv ? "*GPDKeywordMap:" : "*PPDKeywordMap:", &mapped)) &&
          !mapped.empty() && !mapped.front().empty()) {
        paper = mapped.front();
      }
      // The feature's own name differs between the hosts as well as the option's.
      SetCoreOption(helper, devmode, host == kHostUnidrv ? "PaperSize" : "PageSize", paper.c_str());
    }
    InitDuplexFromPreConfig(devmode, helper);
    InitTTOptionDefault(devmode, block);
    InitTrueTypeOption(block);
    // Every host other than Pscript, an unknown one included, takes the second branch and gets the
    // public intent field.
    if (host == kHostPscript) {
      SetCoreOption(helper, devmode, "%MetafileSpooling", "False");
    } else if (devmode != nullptr) {
      devmode->dmICMIntent = 1;  // DMICM_SATURATE
    }
  }
  if (lite->IsCustomizedDriver() && devmode != nullptr) {
    // Whatever the customisation does to dmFields is undone below: it may change values, but not
    // which fields the devmode says are set.
    const DWORD fields = devmode->dmFields;
    ApplyCustomizedFeatures(helper, firstUse);
    if (host == kHostUnidrv) ApplyCustomizedTray(helper, firstUse);
    devmode->dmFields = fields;
  }
  // These steps edit the field bits on purpose (ICM method, scale, collate), so they run after
  // dmFields has been put back; run earlier, their changes would be lost.
  CModifyDevmode modify(lite);
  if (host == kHostUnidrv) {
    modify.SyncIcmMethod();
    modify.SyncApplicationZoom();
  } else if (host == kHostPscript) {
    modify.SyncApplicationZoom();
    modify.SyncCollateFlag(helper);
  }
  // Cleared last, because InitTrueTypeOption reads the mark from the block itself. From now on
  // only locked options are applied to this block.
  block->bFirstUse = 0;
}

// Turns the preconfigured duplex value into the core driver's option. "DuplexLongEdge" becomes
// "DuplexNoTumble" for Pscript and "VERTICAL" for Unidrv; "DuplexShortEdge" becomes "DuplexTumble"
// or "HORIZONTAL". No value, or "None", leaves the devmode alone and succeeds; any other text, or
// an unknown host, gives E_FAIL.
HRESULT CDevmodeHandler::InitDuplexFromPreConfig(DEVMODEW* devmode, IPrintCoreHelper* helper) {
  CPreConfigInfo preConfig(printer_, nullptr);
  std::string duplex;
  if (!preConfig.GetDefaultValue("Duplex", &duplex) || duplex == "None") return S_OK;
  const int host = GetPscriptHostFlag();
  const char* option = nullptr;
  if (duplex == "DuplexLongEdge" && host != kHostUnknown) option = host == kHostPscript ? "DuplexNoTumble" : "VERTICAL";
  if (duplex == "DuplexShortEdge" && host != kHostUnknown) option = host == kHostPscript ? "DuplexTumble" : "HORIZONTAL";
  if (option == nullptr) return E_FAIL;
  return SetCoreOption(helper, devmode, "Duplex", option);
}

// Writes the description's default for TTOption and, with it, the matching TrueTypeFont choice. It
// uses an access object of its own for the write and leaves lite_ alone.
void CDevmodeHandler::InitTTOptionDefault(DEVMODEW* devmode, PrivateDevmodeBlock* block) {
  CDeviceDescription_PlugIn_bin* description = EnsureDeviceDescription();
  if (description == nullptr) return;
  CDeviceModel_PlugIn model(description, block, printer_);
  std::string option;
  if (!DescriptionDefault(model, description, "TTOption", &option)) return;
  CDMLiteAccess unloaded(printer_, description, devmode, block, nullptr);
  // Anything but S_OK stops here, other success codes included, so TrueTypeFont is not changed
  // without TTOption having taken its default.
  if (unloaded.SetValue("TTOption", option.c_str()) != S_OK) return;
  const PRINT_FEATURE_OPTION pair{"TrueTypeFont", "UseTrueTypeFontReplacePrinterFont"};
  DWORD result = 0;
  model.SetValue(&pair, &result);
}

// Picks TTOption by country, for PCL only, over the value InitTTOptionDefault has just written, so
// it must run after it. It steps back when TrueTypeFont has been decided elsewhere: by the
// customised driver, or by a default or enforced value in the preconfiguration.
void CDevmodeHandler::InitTrueTypeOption(PrivateDevmodeBlock* block) {
  std::string pdl;
  if (!lite_ || lite_->GetValue("PDLKind", &pdl) != S_OK || pdl != "PCL") return;
  if (lite_->IsCustomizedDriver() && IsCustomizedFeature("TrueTypeFont", block->bFirstUse != 0)) return;
  CPreConfigInfo preConfig(printer_, nullptr);
  std::string named;
  if (preConfig.GetDefaultValue("TrueTypeFont", &named) || preConfig.GetEnforcedValue("TrueTypeFont", &named)) return;
  lite_->SetValue("TTOption", IsTrueTypeDownloadCountry() ? "Bitmap" : "SubDev");
}

bool CDevmodeHandler::ApplyDriverCustomization(DEVMODEW* devmode, PrivateDevmodeBlock* block,
                                               IPrintCoreHelper* helper) {
  CDriverCustomizeInfo customize(printer_);
  bool determined = false;
  // Ends early only when the answer is certain. If the state could not be determined, the lite
  // access is asked below. Having nothing to apply counts as success.
  if (!customize.IsCustomized(&determined) && determined) return true;
  EnsureDeviceDescription();
  CDMLiteAccess* lite = BindLite(devmode, block, helper, false);
  if (lite == nullptr || !lite->IsCustomizedDriver()) return true;
  // Passing false for first use means that only features locked to their default are put back; the
  // other choices in the devmode stay.
  bool ok = ApplyCustomizedFeatures(helper, false);
  if (GetPscriptHostFlag() == kHostUnidrv) ok &= ApplyCustomizedTray(helper, false);
  return ok;
}

// Each feature is tried even after an earlier one failed, because `&=` does not short-circuit; the
// result is false if any of them failed. The lists only name candidates: ApplyCustomizedFeature
// skips those that are not customised.
bool CDevmodeHandler::ApplyCustomizedFeatures(IPrintCoreHelper* helper, bool firstUse) {
  const int host = GetPscriptHostFlag();
  bool ok = true;
  static const char* const kFirstUse[] = {"PaperSize", "PaperType", "Resolution", "Duplex",      "Collate",
                                          "Orientation", "ColorMode", "InputBin", "AppZoomValue", "TTOption",
                                          "Copies",    "ICMMethod", "ICMIntent"};
  static const char* const kLater[] = {"InputBin", "ColorMode", "TTOption", "PaperType"};
  if (firstUse) {
    for (const char* f : kFirstUse) ok &= ApplyCustomizedFeature(helper, f, true, 0);
  } else {
    for (const char* f : kLater) ok &= ApplyCustomizedFeature(helper, f, false, 0);
  }
  if (host == kHostUnidrv) {
    ok &= ApplyCustomizedResolution(firstUse);
    // TTOption depends on TrueTypeFont, so a customised TrueTypeFont is carried over after the
    // loops and replaces a TTOption they may have set.
    if (IsCustomizedFeature("TrueTypeFont", firstUse)) {
      CModifyDevmode modify(lite_.get());
      ok &= modify.SyncTrueTypeOption("TTOption");
    }
  } else if (host == kHostPscript) {
    static const char* const kPscript[] = {"MetafileSpool", "MirroringImage", "NegativeImage",  "Orientation",
                                           "OutputPSFormat", "OutputPSLevel", "PageOrder",      "MultipleUp",
                                           "PSErrorHandler", "TTDownloadFormat", "ImageOrder"};
    // Pass 1 rules out the fallback: when the core driver refuses one of these,
    // ApplyCustomizedFeature reports failure and does not write the plug-in's feature.
    for (const char* f : kPscript) ok &= ApplyCustomizedFeature(helper, f, firstUse, 1);
    ok &= ApplyCustomizedResolution(firstUse);
  }
  return ok;
}

// Applies one feature's customised default, first as an option of the core driver and, if that is
// refused, as the plug-in's own value. A feature that is not customised succeeds untouched; one
// whose default cannot be read fails.
bool CDevmodeHandler::ApplyCustomizedFeature(IPrintCoreHelper* helper, std::string feature, bool firstUse, int pass) {
  const bool pscript = GetPscriptHostFlag() == kHostPscript;
  // Renamed before the lookup, so that the customisation, the keyword maps and the write all use
  // "DefaultSource". Under Unidrv, "InputBin" itself is handled by ApplyCustomizedTray.
  if (!pscript && feature == "InputBin") feature = "DefaultSource";
  if (!lite_ || !IsCustomizedFeature(feature.c_str(), firstUse)) return true;
  CCustomizeInfo info(lite_.get());
  std::string option;
  if (!info.GetCustomizedDefault(feature.c_str(), &option)) return false;
  const char* mapKey = pscript ? "*PPDKeywordMap:" : "*GPDKeywordMap:";
  std::vector<std::string> values;
  lite_->GetFeatureAttribute(feature.c_str(), mapKey, &values);
  std::string coreFeature = First(values);
  values.clear();
  lite_->GetOptionAttribute(feature.c_str(), option.c_str(), mapKey, &values);
  std::string coreOption = First(values);
  if (pscript) {
    // For this feature the core driver takes a number of pages, not a mapped name: a "*DdmMap:"
    // value of "4" is sent as "%PagePerSheet" with option "4".
    if (feature == "MultipleUp") {
      coreFeature = "%PagePerSheet";
      values.clear();
      if (SUCCEEDED(lite_->GetOptionAttribute(feature.c_str(), option.c_str(), "*DdmMap:", &values)) && !values.empty()) {
        coreOption = IntToString(static_cast<int32_t>(StringToNumber(values.front().c_str())));
      }
    } else if (feature == "InputBin") {
      coreFeature = "InputSlot";
    }
    // For Pscript an option without a map entry goes under its own name. For Unidrv it stays
    // empty.
    if (coreOption.empty()) coreOption = option;
  }
  if (SUCCEEDED(SetCoreOption(helper, lite_->GetPublicDevmode(), coreFeature.c_str(), coreOption.c_str()))) return true;
  // The write at the end then stores the bin as the number from its map, not as the option's name.
  if (coreFeature == "InputBin") {
    values.clear();
    if (SUCCEEDED(lite_->GetOptionAttribute(feature.c_str(), option.c_str(), "*DdmMap:", &values)) && !values.empty()) {
      option = IntToString(static_cast<int32_t>(StringToNumber(values.front().c_str())));
    }
  }
  // Neither of these has a fallback: when the core driver refuses the paper type or the Pscript
  // input slot, the failure is reported.
  if (feature == "PaperType" || coreFeature == "InputSlot") return false;
  if (pass != 0) return false;
  return lite_->SetValue(feature.c_str(), option.c_str()) >= 0;
}

// Copies the resolution already in force into the public fields; it does not choose one. With
// Pscript, "DPI1200" writes 1200 to both PrintQuality and YResolution. A value that is not in the
// table for the current host gives false, while an unreadable or uncustomised one gives true.
bool CDevmodeHandler::ApplyCustomizedResolution(bool firstUse) {
  const bool pscript = GetPscriptHostFlag() == kHostPscript;
  const char* keyword = pscript ? "Resolution" : "DriverResolution";
  std::string value;
  if (!lite_ || !IsCustomizedFeature(keyword, firstUse) || lite_->GetValue(keyword, &value) != S_OK) return true;
  struct Dpi {
    bool pscript;
    const char* value;
    int dpi;
  };
  static const Dpi kTable[] = {{true, "DPI600", 600},   {true, "DPI1200", 1200}, {false, "dpi200", 200},
                               {false, "dpi300", 300},  {false, "dpi400", 400},  {false, "dpi600", 600},
                               {false, "dpi1200", 1200}, {false, "Auto", 0}};
  for (const Dpi& row : kTable) {
    if (row.pscript != pscript || value != row.value) continue;
    // "Auto" names no number, so the public fields stay as they are.
    if (row.dpi == 0) return true;
    // Both writes are made before the results are combined, so a failure of the first does not
    // skip the second.
    const bool quality = lite_->SetIntValue("PrintQuality", row.dpi) == S_OK;
    const bool y = lite_->SetIntValue("YResolution", row.dpi) == S_OK;
    return quality && y;
  }
  return false;
}

// Applies the customised "InputBin" under Unidrv, and only while the application selects the tray;
// with any other selection method the bin is left alone.
bool CDevmodeHandler::ApplyCustomizedTray(IPrintCoreHelper* helper, bool firstUse) {
  if (GetPscriptHostFlag() != kHostUnidrv || !lite_) return true;
  std::string method;
  if (lite_->GetValue("PaperTraySelectionMethod", &method) != S_OK || method != "Application") return true;
  CCustomizeInfo info(lite_.get());
  CCustomizeState state;
  WORD flags = 0;
  if (!state.ReadCustomizeFlag(&info, "InputBin", &flags)) return true;
  std::string option;
  // A locked tray applies on every call, a mere default only during first use.
  const bool applies = (flags & kCustomizeLocked) != 0 || (firstUse && (flags & kCustomizeDefault) != 0);
  if (!applies || !info.GetCustomizedDefault("InputBin", &option)) return true;
  if (SUCCEEDED(SetCoreOption(helper, lite_->GetPublicDevmode(), "InputBin", option.c_str()))) return true;
  std::vector<std::string> values;
  // An option without a number in its map cannot be written to the public field; that leaves the
  // tray as it is and is not counted as a failure.
  if (FAILED(lite_->GetOptionAttribute("InputBin", option.c_str(), "*DdmMap:", &values)) || values.empty()) return true;
  return lite_->SetIntValue("InputBin", static_cast<int>(StringToNumber(values.front().c_str()))) >= 0;
}

// Writes the customised values of a fixed list of features through the manager, for Pscript only.
// Other hosts, a missing manager and a driver that is not customised succeed with nothing written.
bool CDevmodeHandler::ApplyCustomizedDefaults(IDeviceModelMgr* manager) {
  if (manager == nullptr || GetPscriptHostFlag() != kHostPscript) return true;
  CDriverCustomizeInfo customize(printer_);
  if (!customize.IsCustomized(nullptr)) return true;
  static const char* const kFeatures[] = {"AddEuro",         "SendCtrlDAfter",      "SendCtrlDBefore",
                                          "ConvertGraphicsTrueGray", "InstalledMemory", "JobTimeOut",
                                          "MaxFontSizeAsBitmap",     "MinFontSizeAsOutline", "OutputProtocol",
                                          "UsedPSMemory",            "ConvertTextTrueGray",  "WaitTimeOut"};
  CCustomizeInfo info(manager);
  bool last = true;
  for (const char* feature : kFeatures) {
    std::string option;
    // A customised default or a lock is enough here, whereas IsCustomizedFeature looks at just one
    // of them, chosen by first use. A feature with neither, or without a readable default, keeps
    // its value.
    if (!(info.HasCustomizedDefault(feature) || info.IsNotChange(feature)) ||
        !info.GetCustomizedDefault(feature, &option)) {
      continue;
    }
    DWORD result = 0;
    last = manager->SetValue(feature, option.c_str(), &result) == S_OK;
  }
  return last;
}

// The printer's stored setting decides whenever there is one: any text other than "On" means off,
// even if the description's default is "On". The default counts only when nothing is stored.
bool CDevmodeHandler::IsDevmodeEmulationOn(PrivateDevmodeBlock* block) {
  std::u16string stored;
  if (GetPrinterDataString(printer_, u"DriverSettings", u"DevmodeEmulation", &stored)) return stored == u"On";
  CDeviceDescription_PlugIn_bin* description = EnsureDeviceDescription();
  if (description == nullptr) return false;
  CDeviceModel_PlugIn model(description, block, printer_);
  std::string option;
  return DescriptionDefault(model, description, "DevmodeEmulation", &option) && option == "On";
}

// Succeeds with the output unchanged when there is no emulation section or the emulation is off.
// Otherwise the steps change the output one after another, and an E_FAIL midway leaves the earlier
// changes in place.
HRESULT CDevmodeHandler::ApplyDmeCustomization(OEMDMPARAM* param) {
  if (param == nullptr) return E_FAIL;
  if (emulation_ == nullptr || emulation_->sectionPresent != 1) return S_OK;
  CDeviceDescription_PlugIn_bin* description = EnsureDeviceDescription();
  DEVMODEW* out = param->pPublicDMOut;
  if (description == nullptr || out == nullptr) return E_FAIL;
  auto* block = static_cast<PrivateDevmodeBlock*>(param->pOEMDMOut);
  if (!IsDevmodeEmulationOn(block)) return S_OK;
  CDeviceModel_PlugIn model(description, block, printer_);

  DWORD fields = 0;
  // The mapping comes first, so ComputeFields gets dmCollate as the mapping left it. Its result
  // goes to a local, so that a failed call does not overwrite dmFields.
  if (DevmodeEmulationTable::MapDevmodeValues(&emulation_, out) != kDmeOk ||
      DevmodeEmulationTable::ComputeFields(&emulation_, out->dmFields, out->dmCollate, &fields) != kDmeOk) {
    return E_FAIL;
  }
  out->dmFields = fields;

  SHORT merge = 0;
  if (DevmodeEmulationTable::GetItemMode(emulation_, kDmeItemResolution, &merge) != kDmeOk) return E_FAIL;
  // With mode 0 the resolution comes from the user's own default devmode for this printer (level
  // 9), not from the merged one.
  if (merge == 0) {
    DWORD needed = 0;
    // This call has no buffer and only asks for the size, so its failure is expected; a size of
    // zero is the real error.
    GetPrinterW(printer_, 9, nullptr, 0, &needed);
    if (needed == 0) return E_FAIL;
    std::vector<BYTE> info(needed);
    if (!GetPrinterW(printer_, 9, info.data(), needed, &needed)) return E_FAIL;
    // The pointer is null when the user has no defaults of their own, and the merged resolution
    // then stays. It points into the buffer, so the values are copied while that is alive.
    if (const DEVMODEW* user = reinterpret_cast<const PRINTER_INFO_9W*>(info.data())->pDevMode) {
      out->dmPrintQuality = user->dmPrintQuality;
      out->dmYResolution = user->dmYResolution;
    }
  }

  const SHORT colorMode = emulation_->items[kDmeItemColor].mode;
  // Mode 0 leaves OutputColor alone. Otherwise the input devmode decides, not the merged one:
  // dmColor 2 (colour) gives "Auto" in mode 2 and "Color" in other modes; monochrome, or no input
  // at all, gives "Gray".
  if (colorMode != 0) {
    const bool color = param->pPublicDMIn != nullptr && param->pPublicDMIn->dmColor == 2;
    const PRINT_FEATURE_OPTION pair{"OutputColor", !color ? "Gray" : colorMode == 2 ? "Auto" : "Color"};
    DWORD result = 0;
    if (FAILED(model.SetValue(&pair, &result))) return E_FAIL;
  }

  // Tests dmFields as recomputed above, so the emulation section has a say in whether the media
  // type counts.
  if ((out->dmFields & DM_MEDIATYPE) != 0) {
    if (DevmodeEmulationTable::GetItemMode(emulation_, kDmeItemMedia, &merge) != kDmeOk) return E_FAIL;
    if (merge != 0) {
      const char* const* options = nullptr;
      DWORD count = 0;
      if (SUCCEEDED(model.GetOptionList("BypassPaperType", &options, &count))) {
        for (DWORD i = 0; i < count; ++i) {
          DWORD type = 0, size = 0;
          const BYTE* data = nullptr;
          if (FAILED(model.GetOptionAttribute("BypassPaperType", options[i], "*DdmMap:", &type, &data, &size)) ||
              data == nullptr) {
            continue;
          }
          const std::string map(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), size));
          // Looks for the option whose map number plus 513 is the media type: a map of "3" matches
          // dmMediaType 516. The first match wins; without one, BypassPaperType keeps its value.
          if (StringToNumber(map.c_str()) + 513 != out->dmMediaType) continue;
          const PRINT_FEATURE_OPTION pair{"BypassPaperType", options[i]};
          DWORD result = 0;
          if (FAILED(model.SetValue(&pair, &result))) return E_FAIL;
          break;
        }
      }
    }
  }
  return S_OK;
}

}  // namespace Kzpf
