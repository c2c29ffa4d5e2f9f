// The controls of the favorites that the control factory makes by
// registration (the favorites are above the display framework): the
// load-setting button, hidden while no favorite is stored for the printer.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <windows.h>

#include "Controls.h"
#include "CstHandlerOverride.h"
#include "DspInfo.h"
#include "FeatureControls.h"
#include "FavoriteStore.h"

namespace Kzpf {

class IDataMgr;

// Level 9 (the control hidden) while the printer has no favorite stored.
class CCstHandler_OpenLoadSetting : public CCstHandler_Override {
 public:
  CCstHandler_OpenLoadSetting(ICstHandler* wrapped, IDataMgr& data) : CCstHandler_Override(wrapped), data_(data) {}
  int32_t GetConstraintLevel(const std::string& feature) override;

 private:
  IDataMgr& data_;
};

class CButton_OpenLoadSetting : public CButton {
 public:
  using CButton::CButton;
  // Binds the feature through the handler above.
  bool Init(CToolTip* toolTip) override;

 private:
  std::unique_ptr<CCstHandler_OpenLoadSetting> handler_;
};

// The end of a paper-tab control's Init: moved up below a missing
// finisher, hidden (false) when its feature is not available.
bool FinishPaperTabControlInit(CCtrlBase& control);

// The binding's options made the names (empty keywords, normal state);
// `onlyWhenChanged` keeps options that already are the names. Whether they
// were made anew.
bool SetNameOptions(CDspInfo_Select& binding, const WideNames& names, bool onlyWhenChanged);

// A name box's text as the user typed it, cut to the box's most bytes (the
// cut text put back); false, nothing done, when the change is not the
// user's typing (the field emptied while its list is filled).
bool TakeTypedName(CEditComboBox_Favorite& box, std::u16string& cut);

// Hands the control factory the favorites' classes, and the display
// creator their dialogs; the plug-in calls it before its first display.
void RegisterFavoriteControlClasses();

}  // namespace Kzpf
