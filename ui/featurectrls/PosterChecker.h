// The poster rule the description cannot state: with the page layout
// "Poster" and an application zoom, the zoomed page must fit the poster
// (its sheets side by side) and should not leave whole sheets blank. The
// controls that change poster, paper or zoom put a CCstHandler_Poster in
// front of the constraint engine; after each change made through it a
// checker looks at the new geometry and warns. The warning never undoes the
// change. The rule holds for the "KOVA" page language only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <windows.h>

#include "ConstraintAction.h"
#include "CstHandlerOverride.h"

namespace Kzpf {

class IDataMgr;

// Results of CCstPosterChecker::Evaluate.
inline constexpr int kPosterFits = 1;
inline constexpr int kPosterUnknown = 2;
inline constexpr int kPosterTooLarge = 3;
inline constexpr int kPosterSheetsBlank = 4;

class CCstPosterChecker {
 public:
  CCstPosterChecker(IDataMgr* data, HWND owner) : data_(data), owner_(owner) {}
  virtual ~CCstPosterChecker() = default;

  // Remembers the six watched settings with `option` in place of the
  // feature being changed; false when one cannot be read.
  bool SaveState(const std::string& feature, const std::string& option);
  int Evaluate();
  // Evaluates and shows the warning of the result.
  void Check(const std::string& feature, const std::string& option);
  std::string GetRemembered(const std::string& keyword) const;
  // The imageable width and height of a paper, thousandths of a millimetre.
  bool GetImageableSize(const std::string& paper, SIZE& size);

 private:
  struct Record {
    std::string keyword;
    std::string value;
  };
  IDataMgr* data_;  // not owned
  HWND owner_;
  bool opening_ = false;
  std::vector<Record> records_;
};

// The geometry of Evaluate apart from the settings: `code` the poster's
// columns (second-lowest byte) and rows (lowest byte), sizes in thousandths
// of a millimetre, `zoom` in percent. Products are taken in 64 bits.
int EvaluatePosterGeometry(uint32_t code, SIZE input, SIZE output, int32_t zoom);

class CCstHandler_Poster : public CCstHandler_Override {
 public:
  // Both borrowed.
  CCstHandler_Poster(ICstHandler* wrapped, IDataMgr* data, HWND owner)
      : CCstHandler_Override(wrapped), data_(data), owner_(owner) {}
  std::unique_ptr<CConstraintAction> CreateAction(const std::string& feature, const std::string& option,
                                                  CWhyCstInfo& why) override;
  virtual bool RunPosterCheck(const std::string& feature, const std::string& option);

 private:
  IDataMgr* data_;
  HWND owner_;
};

// The engine's change of the reported kind, then the poster check.
class CConstraintAction_Poster : public CConstraintAction {
 public:
  explicit CConstraintAction_Poster(int32_t kind) : CConstraintAction(kind) {}
  bool Execute(const std::string& feature, const std::string& option, IDeviceModelMgr* manager, CWhyCstInfo& why,
               ICstHandler* handler, CCstMessageCreator* creator) override;
};

}  // namespace Kzpf
