/*
 * Turns layout entries into popup menus and runs the command the user picks. Building comes first:
 * each entry fills its item records and draws command ids from a running counter, which a parent
 * menu passes to a child and takes back, so siblings get adjoining id ranges. Appending then
 * inserts the records into a Windows menu, and a submenu gets a popup of its own. The picked id
 * goes down the tree until an entry finds it in its range and acts on it. Item records point at
 * text held by their entries, so the entries must outlive the menu display.
 */
#include "Menu.h"

#include <cmath>

#include "CtrCreator.h"
#include "DataMgr.h"
#include "KzText.h"
#include "win/shellapi.h"

namespace Kzpf {

// Does nothing for an empty topic or when no help file path is found. The target joins both with
// "::", so file "a.chm" and topic "t.htm" give "a.chm::t.htm".
void ShowHelpTopic(const CControlUIState& ui, const std::string& topic) {
  if (topic.empty()) return;
  std::u16string file;
  if (!ui.GetHelpFilePath(file)) return;
  const std::u16string target = file + u"::" + Utf8ToWide(topic);
  HtmlHelpW(GetDesktopWindow(), target.c_str(), HH_DISPLAY_TOPIC, 0);
}

// ---- CMenuEntry -----------------------------------------------------------------

CMenuEntry::CMenuEntry(CControlUIState& ui, IDataMgr& data, HWND owner, const std::string& name, WORD firstCommandId)
    : CCtrlBase(ui, data, owner, name, 0), firstCommandId_(firstCommandId), nextCommandId_(firstCommandId) {
  // Virtual calls made in a constructor don't reach derived overrides, so items and their texts
  // are left to Build.
  CCtrlBase::Init(nullptr);
  GetChangeFlags();
  if (GetDspInfo() != nullptr) GetDspInfo()->SyncSelection();
}

void CMenuEntry::AppendToMenu(HMENU menu) {
  // The id doubles as the insert position. Ids rise by at least one per item, so the position is
  // at or past the end and items keep their build order.
  for (MENUITEMINFOW& item : items_) InsertMenuItemW(menu, item.wID, TRUE, &item);
}

// The range is half-open: an entry starting at 10 with two items owns 10 and 11, and its next id
// is 12. An entry without items claims nothing.
bool CMenuEntry::OnMenuCommand(WORD id) { return id >= firstCommandId_ && id < nextCommandId_; }

// Stores only a pointer to the text, so the string must stay alive and unmoved as long as the item
// is used. Every item takes an id, separators included.
void CMenuEntry::AddItem(UINT mask, UINT type, UINT state, const std::u16string* text) {
  MENUITEMINFOW item{};
  item.cbSize = sizeof(MENUITEMINFOW);
  item.fMask = mask;
  item.fType = type;
  item.fState = state;
  item.dwTypeData = text != nullptr ? const_cast<LPWSTR>(text->c_str()) : nullptr;
  item.wID = nextCommandId_;
  items_.push_back(item);
  ++nextCommandId_;
}

UINT CMenuEntry::MapState(int displayState) const {
  if (displayState == kOptionChecked) return MFS_CHECKED;
  if (displayState == kStateDisabled) return MFS_GRAYED | MFS_DISABLED;
  return 0;
}

// Pads the first item with blanks so that the menu grows to about the given width. With width 200,
// a check mark 15 wide, text 80 and a blank 4, 125 are available and (125 - 80) / 4 adds 11
// blanks. Text that is too wide gets none, yet the result is still true; false means no items or
// no device context.
bool CMenuEntry::FitTextToWidth(HWND window, int width) {
  if (items_.empty()) return false;
  HDC dc = GetWindowDC(GetDialogWindow());
  if (dc == nullptr) return false;
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
  // Measuring needs the font menus are drawn with, not the one the device context starts with.
  const HFONT font = CreateFontIndirectW(&metrics.lfMenuFont);
  const HGDIOBJ old = font != nullptr ? SelectObject(dc, font) : nullptr;
  paddedText_ = items_.front().dwTypeData != nullptr ? std::u16string(items_.front().dwTypeData) : std::u16string();
  RECT blank{0, 0, 0, 0};
  DrawTextW(dc, u" ", -1, &blank, DT_CALCRECT);
  RECT text{0, 0, 0, 0};
  DrawTextW(dc, paddedText_.c_str(), -1, &text, DT_CALCRECT);
  const int blankWidth = blank.right - blank.left;
  const int textWidth = text.right - text.left;
  const int available = width - 5 * GetSystemMetrics(SM_CXMENUCHECK);
  if (available >= textWidth && blankWidth > 0) {
    paddedText_.append(static_cast<size_t>((available - textWidth) / blankWidth), u' ');
    items_.front().dwTypeData = paddedText_.data();
  }
  // The old font goes back first, because a font must not be deleted while it is selected into a
  // device context.
  if (old != nullptr) SelectObject(dc, old);
  if (font != nullptr) DeleteObject(font);
  ReleaseDC(GetDialogWindow(), dc);
  (void)window;
  return true;
}

// ---- CMenu ----------------------------------------------------------------------

CMenu::~CMenu() { DeleteChildren(); }

// A hidden menu takes no ids and has no children. Otherwise its own item is built first: starting
// at 10, the item gets 10 and the children start at 11.
void CMenu::Build() {
  if (GetBindingState() == kStateHidden) return;
  BuildItems();
  CreateChildren();
}

void CMenu::BuildItems() {
  menuText_ = GetMenuText();
  AddItem(MIIM_STATE | MIIM_ID | MIIM_SUBMENU | MIIM_TYPE, MFT_STRING, MapState(GetBindingState()), &menuText_);
}

std::u16string CMenu::GetMenuText() {
  if (!GetFeatureName().empty()) return RemoveMnemonics(SelectTextVariant(GetFeatureDisplayName()));
  std::u16string library;
  DWORD id = 0;
  std::u16string text;
  if (GetDataMgr().GetLayoutResource(GetName(), "Name", library, id)) {
    std::u16string libraries;
    GetDataMgr().GetResourceDllName("String", libraries);
    if (GetDataMgr().LoadString(libraries, id, text)) return RemoveMnemonics(SelectTextVariant(text));
  }
  return {};
}

// A separator is made only if some child since the last one produced items, so leading and
// repeated separators drop out, even with an empty child between them.
void CMenu::CreateChildren() {
  StringList names;
  GetDataMgr().EnumLayout(GetName(), names, true);
  CCtrCreator creator(GetUIInfo(), GetDataMgr());
  bool itemsSinceSeparator = false;
  WORD beforeSeparator = GetNextCommandID();
  for (const std::string& name : names) {
    const DWORD type = GetDataMgr().GetLayoutTypeID(name);
    if (type == kLayoutMenuSeparator && !itemsSinceSeparator) continue;
    std::unique_ptr<CMenuEntry> child = creator.CreateMenuEntry(GetDialogWindow(), type, name, GetNextCommandID());
    if (child == nullptr) continue;
    if (type == kLayoutMenuSeparator) {
      // Remembers the id the separator is about to take, so that dropping it at the end can hand
      // that id back.
      beforeSeparator = GetNextCommandID();
      itemsSinceSeparator = false;
    } else if (child->HasItems()) {
      itemsSinceSeparator = true;
    }
    SetNextCommandID(child->GetNextCommandID());
    AddChild(std::move(child));
  }
  // No trailing separator; the ids go on without a gap.
  if (!children_.empty() && dynamic_cast<CMenuSeparator*>(children_.back().get()) != nullptr) {
    children_.pop_back();
    SetNextCommandID(beforeSeparator);
  }
}

void CMenu::DeleteChildren() { children_.clear(); }

void CMenu::AddChild(std::unique_ptr<CMenuEntry> entry) { children_.push_back(std::move(entry)); }

// A submenu without children is left out. The popup handle goes into a copy of the item, so the
// stored record stays reusable for the next display; once inserted, the popup belongs to the
// parent menu.
void CMenu::AppendToMenu(HMENU menu) {
  if (children_.empty() || Items().empty()) return;
  HMENU popup = CreatePopupMenu();
  if (popup == nullptr) return;
  for (const auto& child : children_) child->AppendToMenu(popup);
  MENUITEMINFOW item = Items().front();
  item.hSubMenu = popup;
  InsertMenuItemW(menu, item.wID, TRUE, &item);
}

bool CMenu::OnMenuCommand(WORD id) {
  for (const auto& child : children_) {
    if (child->OnMenuCommand(id)) return true;
  }
  return false;
}

// The children go straight into the popup, without this menu's own item. TPM_RETURNCMD makes the
// call return the picked id, or 0 when the menu is dismissed, so ids must start above 0.
bool CMenu::TrackPopup(POINT screen) {
  HMENU menu = CreatePopupMenu();
  if (menu == nullptr) return false;
  for (const auto& child : children_) child->AppendToMenu(menu);
  const int chosen = static_cast<int>(TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, screen.x, screen.y, 0,
                                                     GetDialogWindow(), nullptr));
  // Also destroys the submenus' popups. The command needs only the id, so the menu can go before
  // it runs.
  DestroyMenu(menu);
  return chosen > 0 && OnMenuCommand(static_cast<WORD>(chosen));
}

bool CMenu::DropDown(HWND button) {
  RECT rect{};
  if (button == nullptr || !GetWindowRect(button, &rect)) return false;
  if (menuText_.empty()) {
    // One widened item widens the whole popup, so the loop stops at the first child that has an
    // item to pad.
    for (const auto& child : children_) {
      if (child->FitTextToWidth(button, rect.right - rect.left)) break;
    }
  }
  return TrackPopup(POINT{rect.left, rect.bottom});
}

// ---- CContextMenu ---------------------------------------------------------------

CContextMenu::CContextMenu(CControlUIState& ui, IDataMgr& data, HWND owner, const std::string& name,
                           WORD firstCommandId, const std::string& helpTopic)
    : CMenu(ui, data, owner, name, firstCommandId), helpTopic_(helpTopic) {}

// Unlike the base version, this keeps a leading or trailing separator and only merges runs.
// Skipped layout types don't end a run.
void CContextMenu::CreateChildren() {
  StringList names;
  GetDataMgr().EnumLayout(GetName(), names, true);
  bool lastWasSeparator = false;
  for (const std::string& name : names) {
    const DWORD type = GetDataMgr().GetLayoutTypeID(name);
    std::unique_ptr<CMenuEntry> child;
    if (type == kLayoutMenuItem) {
      std::string feature;
      GetDataMgr().GetLayoutFeature(name, feature);
      if (feature == "Help" || feature == "ContextHelp") {
        child = std::make_unique<CMenuActionHelp>(GetUIInfo(), GetDataMgr(), GetDialogWindow(), name,
                                                  GetNextCommandID(), helpTopic_);
      } else if (feature == "OpenVersions") {
        child = std::make_unique<CMenuAction_OpenVersions>(GetUIInfo(), GetDataMgr(), GetDialogWindow(), name,
                                                           GetNextCommandID());
      } else {
        child = std::make_unique<CMenuAction>(GetUIInfo(), GetDataMgr(), GetDialogWindow(), name, GetNextCommandID());
      }
      lastWasSeparator = false;
    } else if (type == kLayoutMenuSeparator && !lastWasSeparator) {
      child = std::make_unique<CMenuSeparator>(GetUIInfo(), GetDataMgr(), GetDialogWindow(), name, GetNextCommandID());
      lastWasSeparator = true;
    } else {
      continue;
    }
    // Items take their ids during Build, so the next id can be read only afterwards.
    child->Build();
    SetNextCommandID(child->GetNextCommandID());
    AddChild(std::move(child));
  }
}

// ---- Items, actions, separators ---------------------------------------------

std::u16string CMenuItems::GetItemText(int optionIndex) {
  return GetDspInfo() != nullptr ? SelectTextVariant(GetDspInfo()->GetOptionDisplayName(optionIndex))
                                 : std::u16string();
}

void CMenuItems::BuildItems() {
  CDspInfo* binding = GetDspInfo();
  if (binding == nullptr) return;
  for (int i = 0; i < binding->GetOptionCount(); ++i) {
    const int optionState = binding->GetOptionState(i);
    if (optionState == kOptionHidden) continue;
    int displayState = kOptionChecked;
    // The selected option stays checked whatever its own state; without change permission the
    // others are greyed. A disabled feature greys the checked one as well.
    if (i != binding->GetSelectedIndex()) displayState = GetUIInfo().HasChangePermission() ? optionState : kStateDisabled;
    UINT state = MapState(displayState);
    if (binding->GetState() == kStateDisabled) state |= MFS_GRAYED | MFS_DISABLED;
    // The item keeps a pointer into this string, so itemTexts_ must not move its elements as it
    // grows.
    itemTexts_.push_back(GetItemText(i));
    AddItem(MIIM_STATE | MIIM_ID | MIIM_TYPE, MFT_STRING, state, &itemTexts_.back());
    // The separator uses an id too: with first id 20 and a separator after the first option, the
    // second option gets 22 although its visible index is 1.
    if (HasSeparatorAfter(i)) AddItem(MIIM_STATE | MIIM_ID | MIIM_TYPE, MFT_SEPARATOR, 0, nullptr);
  }
}

bool CMenuItems::OnMenuCommand(WORD id) {
  if (!CMenuEntry::OnMenuCommand(id)) return false;
  CDspInfo* binding = GetDspInfo();
  if (binding == nullptr) return true;
  const int visible = IndexOfCommand(id);
  binding->SelectItem(GetDialogWindow(), visible);
  const int option = binding->VisibleIndexToIndex(visible);
  // The action runs only if the picked option is the selected one afterwards, so a refused change
  // triggers nothing.
  if (option != kNoSelection && option == binding->GetSelectedIndex()) RunItemAction(option);
  return true;
}

std::u16string CMenuAction::GetItemText() { return GetDisplayText(); }

UINT CMenuAction::GetItemState() { return MapState(GetBindingState()); }

void CMenuAction::BuildItems() {
  // The text kind must be set before GetItemText reads the text.
  if (HasOpenAction()) SetTextKind(4);
  itemText_ = GetItemText();
  AddItem(MIIM_STATE | MIIM_ID | MIIM_TYPE, MFT_STRING, GetItemState(), &itemText_);
}

// Any id in range counts as handled, even if no dialog opens. The attribute needs two values:
// "OpenDialog" and the argument passed on.
bool CMenuAction::OnMenuCommand(WORD id) {
  if (!CMenuEntry::OnMenuCommand(id)) return false;
  StringVector values;
  if (SUCCEEDED(GetDataMgr().GetFeatureAttribute(GetFeatureName(), "*Action:", values)) && values.size() >= 2 &&
      values[0] == "OpenDialog") {
    OpenDialog(values[1]);
  }
  return true;
}

bool CMenuActionHelp::OnMenuCommand(WORD id) {
  if (!CMenuEntry::OnMenuCommand(id)) return false;
  ShowHelpTopic(GetUIInfo(), helpTopic_);
  return true;
}

std::u16string CMenuAction_OpenVersions::GetDisplayText() {
  // Runs when BuildItems fetches the text, so it replaces the kind set there for entries with an
  // open action.
  SetTextKind(0);
  return CMenuAction::GetDisplayText();
}

void CMenuSeparator::BuildItems() { AddItem(MIIM_STATE | MIIM_ID | MIIM_TYPE, MFT_SEPARATOR, 0, nullptr); }

}  // namespace Kzpf
