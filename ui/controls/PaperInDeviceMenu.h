// The menu entry of the papers the printer reports in its trays
// ("MI_PaperInDevice"): one item per distinct paper (size, colour, type);
// choosing one sets the job's paper size, type and colour (and a custom size's
// width and length) without messages. The job's current paper is checked;
// papers the constraints disable are greyed, those they hide are left out.
// Nothing is offered unless the device's tray information may be used.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Menu.h"

namespace Kzpf {

struct TrayPaperEntry {
  std::string sizeOption;  // a "PaperSize" option, "SpecifySize" for a custom size
  std::string colourOption;
  std::string typeOption;
  std::u16string text;
  int64_t customWidth = 0;   // micrometres, custom sizes only
  int64_t customLength = 0;
};

class CMenuItems_PaperInDevice : public CMenuItems {
 public:
  using CMenuItems::CMenuItems;

  void Build() override;
  bool OnMenuCommand(WORD id) override;
  void BuildItems() override;

  // The tray papers, one per distinct text.
  virtual void CollectTrayPapers();
  // False for a tray whose size, colour or type cannot be read, is
  // "*Undefined" or (custom sizes) is malformed.
  virtual bool ReadTrayPaper(uint32_t trayNumber, TrayPaperEntry& entry);
  virtual bool IsCurrentPaper(const TrayPaperEntry& entry);
  virtual bool ApplyPaper(const TrayPaperEntry& entry);
  // Whether the device's tray information may be used here.
  virtual bool IsDeviceTrayInfoAvailable();

  const std::vector<TrayPaperEntry>& Entries() const { return entries_; }

 private:
  std::vector<std::string> ConstrainedOptions(const std::string& feature, int32_t level);

  std::vector<TrayPaperEntry> entries_;
  std::u16string multiTray_;
};

}  // namespace Kzpf
