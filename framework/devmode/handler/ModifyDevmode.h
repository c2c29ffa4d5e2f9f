// The rules that keep the public DEVMODE fields (paper, source, colour,
// TrueType option, colour matching, scale, collation and the field mask) and
// the driver's own features for the same things consistent. The
// device-model manager shows the public fields as features of their own
// ("DMFields", "dmPaperSize", "TTOption", "ColorMode" ...), so both sides are
// read and written with the same feature operations, through the UI's
// device-model manager or, in the devmode handler, the lightweight access.
//
// Which side wins differs field by field; the rules depend on the core
// driver that hosts the plug-ins (HostFlag.h). Made on the stack for one run;
// keeps nothing between runs.
#pragma once

#include <string>

#include <windows.h>

struct IPrintCoreHelper;

namespace Kzpf {

class CDMLiteAccess;
class IDeviceModelMgr;

class CModifyDevmode {
 public:
  explicit CModifyDevmode(IDeviceModelMgr* manager) : manager_(manager) {}
  explicit CModifyDevmode(CDMLiteAccess* lite) : lite_(lite) {}
  CModifyDevmode(const CModifyDevmode&) = delete;
  CModifyDevmode& operator=(const CModifyDevmode&) = delete;
  virtual ~CModifyDevmode() = default;

  // Before a property sheet saves: the public fields from the features.
  bool SyncPublicFieldsFromFeatures();
  // When an application's document properties open: the features from the
  // public fields.
  bool SyncFeaturesFromPublicFields();

  bool SyncTrueTypeOption(const char* keyword);
  bool SyncPaperSource(const char* keyword);
  bool SyncIcmMethod();
  bool SyncColorModeFromOutputColor();
  bool SyncOutputColorFromColorMode();
  bool SyncApplicationZoom();
  bool SyncCollateFlag(IPrintCoreHelper* helper);
  bool RefreshPaperFields();
  bool ReapplyPaperSize();
  bool SyncCustomPaperSize();
  // The first "PaperSize" option whose "FormID" is the code and whose
  // "PaperDimension" matches the public paper length and width.
  bool FindPaperSizeForPaperCode(WORD code, std::string* option);
  bool WasSetByPrintTicket();

  // The four accessors: the manager when there is one, else the light
  // access; E_FAIL with neither. On a failed read the manager empties the
  // text, the light access leaves it.
  HRESULT GetFeatureText(const char* keyword, std::string* text);
  HRESULT GetFeatureNumber(const char* keyword, int* number);
  HRESULT SetFeatureText(const char* keyword, const char* text);
  HRESULT SetFeatureNumber(const char* keyword, int number);

 private:
  bool Reads(const char* keyword, const char* value);

  IDeviceModelMgr* manager_ = nullptr;  // borrowed
  CDMLiteAccess* lite_ = nullptr;       // borrowed
};

}  // namespace Kzpf
