// The combo box of a paper source ("InputBin" and the cover, separator and
// transparency tray choices): each row shows the tray's name, a feed-direction
// icon and, in columns, the paper the printer reports in that tray (size with
// direction, type, colour); the automatic row can show the job's own paper
// type and colour, the bypass row its paper type. The installed trays come
// from the constraint rules and the device's tray order ("ValidTray").
#pragma once

#include <map>
#include <string>
#include <vector>

#include "Controls.h"
#include "ToolTip.h"

namespace Kzpf {

class CComboBox_InputBinAndPaperInfo : public CComboBox {
 public:
  struct TrayTexts {
    std::u16string type;
    std::u16string size;
    std::u16string colour;
  };

  CComboBox_InputBinAndPaperInfo(CControlUIState& ui, IDataMgr& data, HWND dialog, const std::string& name,
                                 bool showAutoPaper);

  // With the box's own tool tip; writes and reads "ValidTray".
  bool Init(CToolTip* toolTip) override;
  LRESULT Update(CMsgInfo& msg) override;
  void UpdateDisplay(uint32_t flags, bool selectionChanged) override;
  void DrawItemContent(DRAWITEMSTRUCT* item) override;
  void DrawItemText(DRAWITEMSTRUCT* item) override;
  void SetToolTip(CToolTip* toolTip) override;
  // The selection's columns, each padded with blanks to its column's width.
  std::u16string GetSelectionToolTipText() override;

  // The tray number of a row (a visible position); -1 for a row that is no
  // installed tray.
  int GetTrayNumber(int row);
  // The same for `option` among `listed` (the options shown, in the
  // binding's order, the automatic ones left out): its place in
  // `validTrays` (from 1), one more from the place of "Bypass" in `listed`
  // on, or everywhere when "Bypass" is not listed; -1 for no valid tray.
  static int TrayNumberIn(const std::vector<std::string>& listed, const std::vector<std::string>& validTrays,
                          const std::string& option);
  // The icon of a tray's feed direction ("SEF", "LEF"): 22720 or 22721, the
  // two swapped on a device that feeds front to back; 0 for no direction.
  static int FeedDirectionIconId(const std::string& direction, bool frontToBack);
  // That icon, from the "Layout" resource libraries (shared: not destroyed);
  // null for no direction or where no library holds it.
  HICON LoadFeedDirectionIcon(const std::string& direction);
  const std::vector<std::string>& ValidTrays() const { return validTrays_; }
  const std::map<std::string, TrayTexts>& Columns() const { return trayInfo_; }

 private:
  void StoreValidTrays();
  void LoadValidTrays();
  void ComputeColumns();
  std::u16string TraySizeText(uint32_t n);
  std::u16string TrayTypeText(uint32_t n);
  std::u16string TrayColourText(uint32_t n);
  std::u16string PaperTypeName(const std::string& feature, const std::string& value);
  std::u16string ColourName(const std::string& value);
  // Blanks up to `width` after a text of `textWidth`; none when the blank
  // has no width.
  std::u16string Padding(int width, int textWidth);

  std::vector<std::string> validTrays_;
  bool showAutoPaper_;
  std::map<std::string, TrayTexts> trayInfo_;
  int nameWidth_ = 0, typeWidth_ = 0, sizeWidth_ = 0, colourWidth_ = 0, totalWidth_ = 0;
  CToolTip ownToolTip_;
  std::u16string multiTray_;
};

}  // namespace Kzpf
