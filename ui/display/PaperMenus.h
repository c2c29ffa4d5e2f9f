// The paper tab's select-paper menu ("MN_SelectPaper") has five entries of
// its own: the paper sizes (a separator between the standard sizes and the
// other forms, the custom size with its dimensions), the trays (each with
// the size, feed direction, type and colour of the paper the printer
// reports in it), and three actions checked while transparency separators,
// mixed sizes or covers and separators are on. The session makes them by
// their menu-item names.
#pragma once

#include <memory>
#include <string>

#include "Menu.h"

namespace Kzpf {

class IDataMgr;

// The texts of a tray's paper, from its per-tray features; empty when the
// feature gives none. The size's short name (its "DisplayNameBase" less the
// bracketed part) stands alone unless `multiTray` ("|name|...") names it.
std::u16string TrayPaperSizeText(IDataMgr& data, const std::string& feature, const std::u16string& multiTray);
std::u16string TrayFeedDirectionText(IDataMgr& data, const std::string& feature);
std::u16string TrayPaperTypeText(IDataMgr& data, const std::string& feature);
std::u16string TrayPaperColorText(IDataMgr& data, const std::string& feature);

class CMenuItems_PaperSize : public CMenuItems {
 public:
  using CMenuItems::CMenuItems;
  // The custom size shows its width and length (tenths of a millimetre
  // as whole millimetres) in its display name's placeholders.
  std::u16string GetItemText(int optionIndex) override;
  // One separator at most, after the last shown standard size that a
  // non-standard form follows.
  bool HasSeparatorAfter(int optionIndex) override;
  int IndexOfCommand(WORD id) const override;
  // The custom size opens its dialog without being chosen; any other size
  // is chosen through the rules.
  bool OnMenuCommand(WORD id) override;

 private:
  WORD separatorId_ = 0;
};

class CMenuItems_InputBin : public CMenuItems {
 public:
  CMenuItems_InputBin(CControlUIState& ui, IDataMgr& data, HWND owner, const std::string& name, WORD firstCommandId);
  // A tray's name followed by " - " and its paper when the printer reports any.
  std::u16string GetItemText(int optionIndex) override;

 private:
  std::u16string multiTray_;
};

// An action entry checked while a setting holds.
class CMenuAction_Checked : public CMenuAction {
 public:
  using Condition = bool (*)(IDataMgr& data);
  CMenuAction_Checked(CControlUIState& ui, IDataMgr& data, HWND owner, const std::string& name, WORD firstCommandId,
                      Condition checked)
      : CMenuAction(ui, data, owner, name, firstCommandId), checked_(checked) {}
  UINT GetItemState() override;

 private:
  Condition checked_;
};

// The entry of the menu-item name, null for a name without a class here.
std::unique_ptr<CMenuEntry> MakePaperMenuEntry(CControlUIState& ui, IDataMgr& data, HWND owner,
                                               const std::string& name, WORD firstCommandId);

}  // namespace Kzpf
