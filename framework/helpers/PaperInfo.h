// The measures of one PaperSize option (CPaperInfo) and, on them, how large
// the printable area of a paper is under the current settings (printer
// margins, user margins, margin shift, poster printing) and the zoom
// percentage that fits a document's paper onto an output paper. The zoom
// feature ("SpecifyZoomValue") and the dialogs use the percentage; the
// regional paper table gives the regional paper features the paper-system
// and 16K defaults of the user's country.
//
// Lengths are micrometres. Printer origins of the description are 1/1200
// inch and become micrometres as value * 254 / 12. Feature values that
// cannot be read count as empty texts, so every test of them is false.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include <windows.h>

namespace Kzpf {

class IDeviceModelMgr;

// The paper keyword that stands for the current "PaperSize".
inline constexpr const char* kSameAsPaperSize = "SameAsPaperSize";

// The dimensions and the imageable area of one PaperSize option, read once
// when it is made. Numbers that cannot be read stay 0.
class CPaperInfo {
 public:
  // A new object for the paper ("SameAsPaperSize": the current PaperSize);
  // null when memory runs out.
  static std::unique_ptr<CPaperInfo> Create(IDeviceModelMgr* manager, const std::string& paper);

  CPaperInfo(const CPaperInfo&) = delete;
  CPaperInfo& operator=(const CPaperInfo&) = delete;
  virtual ~CPaperInfo();

  IDeviceModelMgr* Manager() const { return manager_; }
  // The PaperSize option measured ("SameAsPaperSize" already replaced).
  const std::string& Paper() const { return paper_; }
  int32_t PaperWidth() const { return paperWidth_; }
  int32_t PaperLength() const { return paperLength_; }
  int32_t PrintableWidth() const { return printableWidth_; }
  int32_t PrintableLength() const { return printableLength_; }
  int32_t LeftMargin() const { return leftMargin_; }
  int32_t BottomMargin() const { return bottomMargin_; }
  int32_t RightMargin() const { return rightMargin_; }
  int32_t TopMargin() const { return topMargin_; }

 private:
  explicit CPaperInfo(IDeviceModelMgr* manager) : manager_(manager) {}
  void Load(const std::string& paper);

  IDeviceModelMgr* manager_;  // not owned
  std::string paper_;
  int32_t paperWidth_ = 0;
  int32_t paperLength_ = 0;
  int32_t printableWidth_ = 0;
  int32_t printableLength_ = 0;
  int32_t leftMargin_ = 0;
  int32_t bottomMargin_ = 0;
  int32_t rightMargin_ = 0;
  int32_t topMargin_ = 0;
};

// The percentage that fits the document paper's printable area onto the
// output paper's, the smaller of the two directions; 0 when either area
// cannot be worked out (not made, or a side of 0 or less, or a ratio beyond
// any percentage).
int32_t ComputeFitScalePercent(IDeviceModelMgr* manager, const std::string& documentPaper,
                               const std::string& outputPaper);

// The printable area of the document paper; false when no CPaperInfo could
// be made.
bool GetDocumentPrintableSize(IDeviceModelMgr* manager, const std::string& paper, int32_t* width, int32_t* length);

// The printable area of the output paper, with margin shift and poster
// printing; false when no CPaperInfo could be made or poster printing gives
// a size beyond 32 bits.
bool GetOutputPrintableSize(IDeviceModelMgr* manager, const std::string& paper, int32_t* width, int32_t* length);

// The area the printer can print on the paper of `info`: the PostScript
// imageable area, else the paper less the printer origin on each side, or the
// whole paper with "Margins" "None". False, with the outputs untouched, when
// the PostScript imageable area cannot be read.
bool GetPrinterPrintableSize(IDeviceModelMgr* manager, const std::string& paper, const CPaperInfo& info,
                             int32_t* width, int32_t* length);

// The columns and rows of "PosterMode" ("2x2"); false when it holds no "x"
// with something after it.
bool GetPosterTiles(IDeviceModelMgr* manager, WORD* columns, WORD* rows);

// The paper's "*PrintableOrigin:" "(x,y)" in micrometres; false when it
// cannot be read or is not of that form.
bool GetPrintableOrigin(IDeviceModelMgr* manager, const std::string& paper, DWORD* x, DWORD* y);

// The attribute (such as "*CustPrintableOriginX:") of the PaperSize option
// "SpecifySize" in micrometres; false when it cannot be read.
bool GetCustomPrintableOrigin(IDeviceModelMgr* manager, const std::string& key, DWORD* value);

// The feature's current value equals the option.
bool IsFeatureSetTo(IDeviceModelMgr* manager, const std::string& feature, const std::string& option);

// One country's paper defaults.
struct RegionalPaperEntry {
  DWORD countryCode;        // LOCALE_ICOUNTRY
  const char* paperSystem;  // "Inch", "Legal", "Kai", "Mm" or "Legal13"
  const char* size16K;      // "GCO" or "Taiwan"
};

// In ascending order of country code.
extern const std::array<RegionalPaperEntry, 68> RegionalPaperTable;

// What the regional paper features use for a country without a record.
inline constexpr const char* kDefaultPaperSystem = "Legal13";
inline constexpr const char* kDefault16K = "Taiwan";

// The record of the user default locale's country, or null.
const RegionalPaperEntry* FindRegionalPaperEntry();

}  // namespace Kzpf
