// The renderer's questions about paper, answered from the printer's settings
// and the description data through the device-model manager: paper codes
// (DEVMODE paper codes as "*DdmMap:" gives them; 256 the user-defined size,
// 267 an output paper that follows the document's), dimensions and
// imageable areas (thousandths of a millimetre), form names, the default
// paper and the user-set margins. The second half asks the spooler's form
// database. Nothing is kept between calls.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <windows.h>

#include "RendererContext.h"

namespace Kzpf {
class COemPDEVBase;
class IDeviceModelMgr;
}  // namespace Kzpf

namespace kzr {

class CCWPaperUtility {
 public:
  explicit CCWPaperUtility(Kzpf::IDeviceModelMgr* manager) : manager_(manager) {}
  virtual ~CCWPaperUtility() = default;

  bool IsSpecifyMarginsOn();
  uint16_t GetPaperSizeCode();
  uint16_t GetOutputPaperSizeCode();
  uint16_t FindPaperSizeCode(int32_t width, int32_t height);
  bool GetDefaultPaperSize(uint16_t* code, std::string* option);
  std::u16string GetFormName(const std::string& option);
  bool GetPaperMargins(PaperMargins* margins);
  bool GetPaperDimension(const std::string& option, int32_t* width, int32_t* height);
  bool GetOutputPaperDimension(const std::string& option, int32_t* width, int32_t* height);
  // The attribute's four values go to B, D, C and A in that order.
  bool GetImageableArea(const std::string& option, int32_t* a, int32_t* b, int32_t* c, int32_t* d);

 private:
  bool ReadText(const char* setting, std::string* value);
  bool FillMargins(int set, int16_t dmCode, int16_t boundCode, PaperMargins* margins);
  Kzpf::IDeviceModelMgr* manager_;
};

// C-callable wrappers on the PDEV's manager: 1 on success, 0 on failure.
int PaperUtilGetPaperSizeName(Kzpf::COemPDEVBase* pdev, char* name);  // 32 bytes
uint16_t PaperUtilGetDefaultPaper(Kzpf::COemPDEVBase* pdev, char* name, size_t size);
int PaperUtilGetOutputPaperName(Kzpf::COemPDEVBase* pdev, char* name);  // 32 bytes
int PaperUtilGetFormName(Kzpf::COemPDEVBase* pdev, const char* option, WCHAR* name);  // 32 characters
int PaperUtilGetPaperDimension(Kzpf::COemPDEVBase* pdev, const char* option, int32_t* width, int32_t* height);
int PaperUtilGetImageableArea(Kzpf::COemPDEVBase* pdev, const char* option, int32_t* a, int32_t* b, int32_t* c,
                              int32_t* d);
int PaperUtilGetOutputPaperDimension(Kzpf::COemPDEVBase* pdev, const char* option, int32_t* width,
                                     int32_t* height);

// ---- Spooler forms -----------------------------------------------------------------------------
inline constexpr int kFormDone = 1;
inline constexpr int kFormNone = 2;      // no such form
inline constexpr int kFormFailed = 3;    // no forms, or the spooler failed
inline constexpr int kFormBadArg = 10;   // a missing argument or no memory

// Tenths of a millimetre, and the name.
struct FormMetrics {
  int16_t width, height;
  int16_t left, top, right, bottom;
  WCHAR name[32];
};

int EnumPrinterForms(HANDLE printer, std::vector<BYTE>* forms, DWORD* count);
int GetFormByName(HANDLE printer, const WCHAR* name, std::vector<BYTE>* form);
int GetFormByIndex(HANDLE printer, DWORD index, FORM_INFO_1W* form, std::u16string* name);
int GetFormNameByIndex(HANDLE printer, DWORD index, std::u16string* name);
int IsBuiltinForm(HANDLE printer, DWORD index);
// By name when one is given, else by index (0 gives kFormBadArg).
int GetFormMetrics(HANDLE printer, const WCHAR* name, DWORD index, FormMetrics* metrics);

}  // namespace kzr
