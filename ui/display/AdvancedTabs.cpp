/*
 * Builds and runs two tree-view property pages, the Advanced tab and the Advanced configuration
 * tab, on top of the common tree tab. Initialisation prepares the strings, handlers and font lists
 * first, because the items built afterwards keep raw pointers into them. Callbacks from the page
 * then store selections, open dialogs and refresh the items. Each tab also subclasses its page
 * window for context menus, and the Advanced tab adds its own row of buttons below the tree. Font
 * substitutions are edited in the items and reach their table only on Apply.
 */
#include "AdvancedTabs.h"

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "ActionControls.h"
#include "DevmodeEmulation.h"
#include "DriverInfo.h"
#include "Controls.h"
#include "KzText.h"
#include "ValueConversions.h"
#include "win/commctrl.h"
#include "win/prsht.h"

namespace Kzpf {

namespace advanced_tabs {

// A failed read gives an empty string, which equals none of the option names the callers test for.
std::string AdvancedValueOf(IDataMgr& data, const char* feature) {
  std::string value;
  if (FAILED(data.GetValue(std::string(feature), value))) value.clear();
  return value;
}

bool IsNamedOneOf(const std::string& text, std::initializer_list<const char*> names) {
  return std::any_of(names.begin(), names.end(), [&](const char* name) { return text == name; });
}

// Every "Button" child of the page, but the page's own row, takes the
// caption the tab chose for the focused item.
void SubClassPageButtons(HWND page, CButtonSubClass& buttons, const CTreeTabSubClass* own) {
  for (HWND child = ::GetWindow(page, GW_CHILD); child != nullptr; child = ::GetWindow(child, GW_HWNDNEXT)) {
    WCHAR name[16] = {};
    GetClassNameW(child, name, 16);
    // A class name too long for the buffer arrives cut to 15 characters and so can never be
    // mistaken for this one. Only direct children of the page are visited.
    if (std::u16string(reinterpret_cast<const char16_t*>(name)) != u"Button") continue;
    if (own != nullptr && own->IsOwnButton(child)) continue;
    buttons.SubClassWindow(child);
  }
}

std::u16string ActSetupName(IDataMgr& data) {
  std::u16string name;
  data.GetFeatureDisplayName(std::string("ActSetup"), name);
  return name;
}

struct FontTableMaker {
  std::mutex lock;
  FontSubstitutionTableMaker maker = nullptr;
};
// The object is made on first use, so a registration that runs during static initialisation
// already finds it.
FontTableMaker& FontTables() {
  static FontTableMaker made;
  return made;
}

}  // namespace advanced_tabs

using namespace advanced_tabs;

// The last registration wins, and a null maker leaves pages initialised later without a font
// table.
void RegisterFontSubstitutionTable(FontSubstitutionTableMaker maker) {
  std::lock_guard<std::mutex> hold(FontTables().lock);
  FontTables().maker = maker;
}

// Features not decided here go on to the overriding handler's own answer. "UseDocumentMonitor" is
// held at this level only while the document monitor is absent.
int32_t CCstHandler_Quillsuite::GetConstraintLevel(const std::string& feature) {
  if (feature == "RESDLL" || feature == "PageRegion") return 10;
  if (feature == "UseDocumentMonitor" && !documentMonitor_) return 10;
  return CCstHandler_Override::GetConstraintLevel(feature);
}

LRESULT CTreeTabSubClass::ShowContextMenu(HWND page, LPARAM point) {
  std::string topic;
  data_.GetLayoutAttrID(topic, "*HelpTopic:", ownerName_);
  CContextMenu menu(session_, data_, page, "MN_AdvancedContextMenu", 1, topic);
  menu.Build();
  // The coordinates are signed: on a monitor left of the primary one the low word may be 0xFFF6,
  // which must become -10 and not 65526.
  menu.TrackPopup(POINT{static_cast<short>(LOWORD(point)), static_cast<short>(HIWORD(point))});
  return 1;
}

// ---- The Advanced tab's page and buttons ---------------------------------------------------

CAdvancedTabSubClass::CAdvancedTabSubClass(CDspSession& session, IDataMgr& data, HWND page)
    : CTreeTabSubClass(session, data, "TAB_T007_Advanced"), page_(page) {}

CAdvancedTabSubClass::~CAdvancedTabSubClass() {
  for (auto& [window, button] : buttons_) {
    // The button object goes first, while the window it works on still exists.
    button.reset();
    if (IsWindow(window)) DestroyWindow(window);
  }
  buttons_.clear();
}

// Plans the whole row in pixels before a window is made, because each button's place depends on
// the measured widths of those to its right.
void CAdvancedTabSubClass::CreateButtons() {
  HWND page = page_;
  // Mapping 1000 units instead of one keeps the fraction of the pixel ratio. With 1500 pixels per
  // 1000 units, a client width of 600 gives (600000 + 750) / 1500 = 400 units. The minimum of 1
  // keeps the division defined.
  RECT unit{0, 0, 1000, 1000};
  MapDialogRect(page, &unit);
  RECT client{};
  GetClientRect(page, &client);
  const LONG unitX = std::max<LONG>(1, unit.right), unitY = std::max<LONG>(1, unit.bottom);
  // The page in dialog units, rounded to the nearest whole unit.
  const LONG width = (client.right * 1000 + unitX / 2) / unitX;
  const LONG height = (client.bottom * 1000 + unitY / 2) / unitY;
  auto pixels = [&](RECT dlu) {
    MapDialogRect(page, &dlu);
    return dlu;
  };
  std::vector<int> ids;
  for (HWND child = ::GetWindow(page, GW_CHILD); child != nullptr; child = ::GetWindow(child, GW_HWNDNEXT)) {
    ids.push_back(GetDlgCtrlID(child));
  }
  // Sorting puts the greatest id last, so ids 3, 9 and 5 make the new buttons start at 10, clear
  // of the page's own controls.
  std::sort(ids.begin(), ids.end());
  int nextId = ids.empty() ? 1 : ids.back() + 1;
  HDC dc = GetDC(page);
  const HFONT font = reinterpret_cast<HFONT>(SendMessageW(page, WM_GETFONT, 0, 0));
  // Captions are measured in the page's font, the one the buttons receive below; with the device
  // context's default font the widths would not fit.
  const HGDIOBJ oldFont = dc != nullptr && font != nullptr ? SelectObject(dc, font) : nullptr;
  const LONG least = pixels(RECT{0, 0, 68, 14}).right;
  // A caption longer than the least width widens its button by a margin
  // on either side of the text.
  const LONG margins = pixels(RECT{0, 0, 12, 0}).right;
  const LONG gap = pixels(RECT{0, 0, 4, 0}).right;
  auto measured = [&](const std::string& layout, const char* feature) {
    std::u16string name;
    data_.GetFeatureDisplayName(std::string(feature), name);
    const std::u16string caption = SelectTaggedText(layout, name);
    RECT box{0, 0, 0, 0};
    if (dc != nullptr) DrawTextW(dc, reinterpret_cast<LPCWSTR>(caption.c_str()), -1, &box, DT_CALCRECT | DT_SINGLELINE);
    // With a least width of 102 pixels and margins of 18, a 60-pixel caption keeps 102 and a
    // 120-pixel caption gets 138. Without a device context the box stays empty and the least width
    // is used.
    return std::max(least, box.right + margins);
  };
  struct Planned {
    const char* layout;
    LONG left;  // pixels
    LONG width;
  };
  std::vector<Planned> planned;
  // The row is 14 units high and ends 7 above the page's bottom. OnSetActive keeps a strip of 21
  // units free of the tree for it, so the two must change together.
  const RECT row = pixels(RECT{0, height - 21, 0, height - 7});
  const LONG versions = measured("BTN_T007_Versions", "OpenVersions");
  planned.push_back({"BTN_T007_Versions", pixels(RECT{7, 0, 7, 0}).left, versions});
  StringList entries;
  data_.EnumLayout(ownerName_, entries, false);
  const bool hasWebButton = std::find(entries.begin(), entries.end(), "BTN_T007_InvokeEWS") != entries.end();
  // Help ends 7 units from the right; Restore Defaults, and the web
  // button when there is one, stand before it, each as wide as its caption
  // needs (a German "Standard wiederherstellen" is longer than the least).
  const LONG help = measured("BTN_T007_Help", "Help");
  const LONG helpLeft = pixels(RECT{width - 7, 0, width - 7, 0}).left - help;
  const LONG defaults = measured("BTN_T007_Defaults", "Defaults");
  // Places are worked out from right to left. If Help starts at 450, the gap is 8 and this caption
  // needs 200, the button starts at 242.
  const LONG defaultsLeft = helpLeft - gap - defaults;
  // The layout entry alone is not enough: both settings must match too, and WindowProc tests the
  // same two again on a click.
  if (hasWebButton && AdvancedValueOf(data_, "pfsst_DevicePF") == "Morvane" && AdvancedValueOf(data_, "pfsst_OEM") == "Lisk") {
    const LONG web = measured("BTN_T007_InvokeEWS", "InvokeEWS");
    planned.push_back({"BTN_T007_InvokeEWS", defaultsLeft - gap - web, web});
  }
  planned.push_back({"BTN_T007_Defaults", defaultsLeft, defaults});
  planned.push_back({"BTN_T007_Help", helpLeft, help});
  // The old font goes back before the device context is released, since the page's font is not
  // this function's to leave selected.
  if (oldFont != nullptr) SelectObject(dc, oldFont);
  if (dc != nullptr) ReleaseDC(page, dc);
  for (const Planned& plan : planned) {
    const int id = nextId++;
    // For a child window the menu argument carries the control id.
    HWND window = CreateWindowExW(WS_EX_NOPARENTNOTIFY, u"Button", u"", WS_CHILD | WS_VISIBLE | WS_TABSTOP, plan.left,
                                  row.top, plan.width, row.bottom - row.top, page,
                                  reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
    if (window != nullptr) SendMessageW(window, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    // A user without the right to change settings sees Restore Defaults but cannot press it.
    if (window != nullptr && std::string(plan.layout) == "BTN_T007_Defaults" && !session_.HasChangePermission()) {
      EnableWindow(window, FALSE);
    }
    auto button = std::make_unique<CButton_AdvancedRow>(session_, data_, page, plan.layout, ownerName_, id, window);
    // A window that could not be made leaves a button without one, which
    // the map cannot key: it is dropped.
    if (window != nullptr) buttons_.emplace(window, std::move(button));
  }
  for (auto& [window, button] : buttons_) {
    CMsgInfo none(0, 0, 0, page);
    // Only a button whose initialisation succeeded is updated.
    if (button->Init(nullptr)) button->Update(none);
  }
}

LRESULT CAdvancedTabSubClass::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CONTEXTMENU) {
    CMsgInfo msg(message, wParam, lParam, window);
    const auto own = buttons_.find(msg.GetControlWindow());
    if (own != buttons_.end()) {
      // The button gets the message first, and the page's former procedure still sees it
      // afterwards; the page's own menu is shown only for other places.
      own->second->OnContextMenu(msg);
      return CSubClassBase::WindowProc(window, message, wParam, lParam);
    }
    return ShowContextMenu(window, lParam);
  }
  // A zero lParam marks a command from a menu or an accelerator, which has no control window to
  // look up.
  if (message == WM_COMMAND && lParam != 0) {
    const auto own = buttons_.find(reinterpret_cast<HWND>(lParam));
    if (own != buttons_.end() && HIWORD(wParam) == BN_CLICKED) {
      CButton_AdvancedRow& button = *own->second;
      CMsgInfo msg(message, wParam, lParam, window);
      if (button.GetName() == "BTN_T007_InvokeEWS" && AdvancedValueOf(data_, "pfsst_DevicePF") == "Morvane" &&
          AdvancedValueOf(data_, "pfsst_OEM") == "Lisk") {
        // A status button made for this one click does the work, because the row's button has
        // another class. The focus is therefore set to the row's real window afterwards.
        CButton_PrinterStatus status(session_, data_, window, "BTN_T007_InvokeEWS", ownerName_);
        if (!status.Init(nullptr)) return 0;
        const LRESULT result = status.OnCommand(msg);
        SetFocus(button.GetControlWindow());
        return result;
      }
      const LRESULT result = button.OnCommand(msg);
      if (button.GetFeatureName() == "Defaults") {
        // The tree page reloads every item as on an activation.
        NMHDR note{};
        note.hwndFrom = window;
        note.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(window));
        note.code = static_cast<UINT>(PSN_SETACTIVE);
        // The notification goes straight to the former procedure, so the items are reloaded before
        // the click returns, and its result replaces the button's.
        return CSubClassBase::WindowProc(window, WM_NOTIFY, note.idFrom, reinterpret_cast<LPARAM>(&note));
      }
      return result;
    }
  }
  return CSubClassBase::WindowProc(window, message, wParam, lParam);
}

// ---- The Advanced tab ------------------------------------------------------------------------

CDspAdvanced::~CDspAdvanced() {
  // The page subclass and the items may still ask the handler.
  SetPageSubClass(nullptr);
  // The tab goes back to the data manager's handler before its own is freed, or it would be left
  // with a dangling pointer.
  SetCstHandler(GetDataMgr()->GetCstHandler());
  handler_.reset();
}

bool CDspAdvanced::InitItems() {
  // The handler and the unit text have to be in place before the base class builds the items. The
  // number type for "Copies" keeps a pointer into copiesUnit_, so that string must not change
  // while the items live.
  handler_ = std::make_unique<CCstHandler_Quillsuite>(GetDataMgr()->GetCstHandler(), HasDocumentMonitor());
  SetCstHandler(handler_.get());
  if (!GetDataMgr()->LoadString(8235, copiesUnit_)) copiesUnit_.clear();
  return CDspTreeTab::InitItems();
}

OPTTYPE* CDspAdvanced::MakeNumberType(const std::string& feature) {
  OPTTYPE* type = CDspTreeTab::MakeNumberType(feature);
  // For a number item the first parameter holds the text shown after the value.
  if (type != nullptr && feature == "Copies") type->pOptParam[0].pData = const_cast<LPWSTR>(copiesUnit_.c_str());
  return type;
}

// Adds the base class's items with two exceptions: the document option node becomes a plain
// heading with its children after it, and the detail node is followed by features that were left
// unplaced.
bool CDspAdvanced::AddLayoutEntry(const std::string& entry, bool include) {
  if (entry == "ND_T007_DocumentOption") {
    OPTITEM item{};
    item.cbSize = sizeof(OPTITEM);
    // A level below 2 would turn negative and wrap in the BYTE, -1 becoming 255; the limit makes
    // it 0. Level 3 becomes 1.
    item.Level = static_cast<BYTE>(std::max(0, GetDataMgr()->GetLayoutLevel(entry) - 2));
    item.Flags = OPTIF_CALLBACK;
    TreeItemRecord* record = GetItemRecord(entry);
    item.UserData = reinterpret_cast<ULONG_PTR>(record);
    // The item borrows the record's text, so the record must outlive it.
    item.pName = const_cast<LPWSTR>(record->displayName.c_str());
    item.Sel = static_cast<LONG>(kTreeIconDocumentOptions);
    AddItem(item);
    StringList children;
    if (GetDataMgr()->EnumLayout(entry, children, true)) {
      // The recursion comes back to this override, so a special node among the children is still
      // treated as one.
      for (const std::string& child : children) AddLayoutEntry(child, false);
    }
    return true;
  }
  const bool added = CDspTreeTab::AddLayoutEntry(entry, include);
  if (entry == "ND_T007_Detail") {
    StringList unplaced;
    CollectUnplacedFeatures(unplaced);
    AddDetailItems(unplaced);
  }
  return added;
}

// An empty name means that the current value has no dialog; both callers test for it before
// opening one.
std::string CDspAdvanced::OffsetStackingDialog() {
  const std::string value = AdvancedValueOf(*GetDataMgr(), "OffsetStacking");
  if (value == "OffsetPerPage") return "DLG_D043_SpecifyPage";
  if (value == "OffsetPerCollate") return "DLG_D044_SpecifyCollate";
  return {};
}

LONG CDspAdvanced::OnSelectionChanged(CPSUICBPARAM& param) {
  // The base class goes first because the code below reads the settings as they are after the
  // change.
  CDspTreeTab::OnSelectionChanged(param);
  TreeItemRecord* record = param.pCurItem != nullptr ? RecordOf(*param.pCurItem) : nullptr;
  const std::string feature = record != nullptr ? record->feature : std::string();
  IDataMgr& data = *GetDataMgr();
  if (feature == "OffsetStacking") {
    const std::string dialog = OffsetStackingDialog();
    if (!dialog.empty() && OpenDialog(dialog, param.hDlg) == IDCANCEL) {
      StringVector options;
      // Cancelling the dialog takes the selection back. OldSel is an index into the option list,
      // so 1 restores options[1]; an index outside the list changes nothing.
      if (SUCCEEDED(data.GetOptionList(feature, options, 0)) && param.OldSel >= 0 &&
          static_cast<size_t>(param.OldSel) < options.size()) {
        data.SetValue(feature, options[static_cast<size_t>(param.OldSel)]);
        RefreshItems();
      }
    }
  } else if (feature == "PaperTraySelectionMethod" && AdvancedValueOf(data, "PDLKind") == "PS") {
    CSystemUIInfo& system = GetUIInfo()->System();
    system.SetOwner(param.hDlg);
    // The input bin is reset only when the sheet was opened as document settings, the source
    // follows the form, and the new method leaves the choice to the application.
    if (system.GetInvocationSource(param.hDlg) == kInvokedDocumentSettings &&
        AdvancedValueOf(data, "DefaultSource") == "FormSource" && AdvancedValueOf(data, "PaperTraySelectionMethod") == "Application") {
      data.SetValue(std::string("InputBin"), std::string("Auto"));
    }
  }
  // One change can alter other items, so the whole list is reinitialised whatever the base class
  // answered.
  return CPSUICB_ACTION_REINIT_ITEMS;
}

LONG CDspAdvanced::OnExtendedPush(CPSUICBPARAM& param) {
  TreeItemRecord* record = param.pCurItem != nullptr ? RecordOf(*param.pCurItem) : nullptr;
  if (record != nullptr && record->feature == "OffsetStacking") {
    const std::string dialog = OffsetStackingDialog();
    if (!dialog.empty() && OpenDialog(dialog, param.hDlg) == IDOK) {
      // The dialog changed settings without changing the item's selection, so the sheet is told
      // directly that the page is modified, which enables Apply. A cancelled dialog falls through
      // to the base class.
      SendMessageW(GetParent(param.hDlg), PSM_CHANGED, reinterpret_cast<WPARAM>(param.hDlg), 0);
      return CPSUICB_ACTION_NONE;
    }
  }
  return CDspTreeTab::OnExtendedPush(param);
}

LONG CDspAdvanced::OnSetActive(CPSUICBPARAM& param) {
  HWND page = param.hDlg;
  HWND tree = FindTree(page);
  if (tree != nullptr) {
    SubClassTreeView(tree);
    RECT pageRect{}, treeRect{}, client{};
    GetWindowRect(page, &pageRect);
    GetWindowRect(tree, &treeRect);
    GetClientRect(page, &client);
    RECT strip{0, 0, 0, 21};
    MapDialogRect(page, &strip);
    POINT corner{treeRect.left, treeRect.top};
    ScreenToClient(page, &corner);
    // The left margin is repeated on the right: a client width of 600 with the tree at 10 gives
    // 580. In height the top margin counts twice and the button strip is taken off as well, so 500
    // with a margin of 10 and a strip of 42 gives 438.
    const LONG width = client.right - 2 * corner.x;
    const LONG height = client.bottom - 2 * (treeRect.top - pageRect.top) - strip.bottom;
    MoveWindow(tree, corner.x, corner.y, width, height, TRUE);
  }
  // Pages are activated repeatedly, but the subclass and its buttons are made only once.
  if (GetPageSubClass() == nullptr && page != nullptr) CreatePageSubClass(page);
  RefreshItems();
  if (tree != nullptr && AdvancedValueOf(*GetDataMgr(), "pfsst_DevicePF") == "Morvane") {
    // The focus callback of the selected item runs anew.
    const auto selected = reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CARET, 0));
    if (selected != nullptr) {
      // Selecting the item that is already selected sends no notification, so the selection is
      // cleared first. The second message is posted and arrives after this callback has returned.
      SendMessageW(tree, TVM_SELECTITEM, TVGN_CARET, 0);
      PostMessageW(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(selected));
    }
  }
  return CPSUICB_ACTION_OPTIF_CHANGED;
}

LONG CDspAdvanced::OnItemFocus(CPSUICBPARAM& param) {
  CButtonSubClass& buttons = GetButtonSubClass();
  // The caption is cleared first so that one from an earlier push button does not stay for an item
  // of another kind.
  buttons.SetCaption(std::u16string());
  OPTITEM* item = param.pCurItem;
  TreeItemRecord* record = item != nullptr ? RecordOf(*item) : nullptr;
  if (item == nullptr || item->pOptType == nullptr || item->pOptType->Type != TVOT_PUSHBUTTON || record == nullptr) {
    return CDspTreeTab::OnItemFocus(param);
  }
  const std::string& feature = record->feature;
  // These features open settings dialogs and share the general setup caption; other push buttons
  // show their own display name.
  const bool setup = IsNamedOneOf(feature, {"OpenMargins", "OpenMarginShift", "OpenTrustmarkSettings", "OpenTabStockSetup",
                                       "OpenTabStockSetupMargin", "OpenSpecifyFont", "OpenOutputOption",
                                       "OpenSeparatorsCovers"});
  buttons.SetCaption(setup ? ActSetupName(*GetDataMgr()) : record->displayName);
  // The page subclass is passed so that its own row keeps its captions. If the cast gives null, no
  // button is left out.
  SubClassPageButtons(param.hDlg, buttons, dynamic_cast<const CTreeTabSubClass*>(GetPageSubClass()));
  if (feature == "Help") return CPSUICB_ACTION_NONE;
  return CDspTreeTab::OnItemFocus(param);
}

void CDspAdvanced::CreatePageSubClass(HWND page) {
  auto subClass = std::make_unique<CAdvancedTabSubClass>(*GetUIInfo(), *GetDataMgr(), page);
  // The row is complete before the page's messages are intercepted, so WindowProc does not meet a
  // half-filled map.
  subClass->CreateButtons();
  subClass->SubClassWindow(page);
  SetPageSubClass(std::move(subClass));
}

// ---- The Advanced configuration tab ---------------------------------------------------------

LRESULT CAdvancedConfigurationTabSubClass::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CONTEXTMENU) return ShowContextMenu(window, lParam);
  return CSubClassBase::WindowProc(window, message, wParam, lParam);
}

// The subclass goes while this tab's members still exist; the base destructor runs only after they
// are gone.
CDspAdvancedConfiguration::~CDspAdvancedConfiguration() { SetPageSubClass(nullptr); }

bool CDspAdvancedConfiguration::InitItems() {
  IDataMgr& data = *GetDataMgr();
  // A repeated initialisation starts from empty lists, which are then filled again on demand.
  postfixes_.clear();
  deviceFonts_.clear();
  trueTypeFonts_.clear();
  // The driver's customisation file decides whether the devmode emulation's
  // settings are shown.
  bool emulation = false;
  const HANDLE printer = data.GetPrinterHandle();
  const std::u16string file = printer != nullptr ? FindDependentFile(printer, u".cfg") : std::u16string();
  if (!file.empty()) {
    DevmodeEmulationTable* table = LoadDmeSection(reinterpret_cast<const WCHAR*>(file.c_str()), 1);
    if (table != nullptr) {
      // The flag is copied out before the table is freed.
      emulation = table->sectionPresent == 1;
      FreeDmeSection(&table);
    }
  }
  // The switch is set before the base class builds the tree, which is when it has to be known.
  data.SetValue(std::string("DevmodeEmulationDisplaySwitch"), std::string(emulation ? "True" : "False"));
  const struct {
    UINT id;
    std::initializer_list<const char*> features;
  } units[] = {{35230, {"UsedPSMemory"}},
               {35231, {"JobTimeOut", "WaitTimeOut"}},
               {35232, {"MinFontSizeAsOutline", "MaxFontSizeAsBitmap"}}};
  for (const auto& unit : units) {
    std::u16string text;
    // A unit text that cannot be loaded leaves its features out of the map, and MakeNumberType
    // then keeps the base class's type unchanged.
    if (!data.LoadString(unit.id, text)) continue;
    for (const char* feature : unit.features) postfixes_[feature] = text;
  }
  FontSubstitutionTableMaker maker = nullptr;
  {
    // The lock covers only the copying of the pointer. The maker runs outside it, so one that
    // registers again does not block on the same mutex.
    std::lock_guard<std::mutex> hold(FontTables().lock);
    maker = FontTables().maker;
  }
  fonts_ = maker != nullptr ? maker(data, printer) : nullptr;
  // The table is loaded before the items are built because AddLayoutEntry asks it for fonts during
  // that build. Without a maker fonts_ stays null, and the font steps are skipped.
  if (fonts_ != nullptr) fonts_->LoadTable();
  CDspTreeTab::InitItems();
  // The heading names the printer: the layout's text is a pattern with one
  // insert, filled without ever being used as a format.
  const std::u16string pattern = LayoutTitle(data, GetTreeLayoutName());
  if (!pattern.empty()) {
    SetItemsTitle(SubstituteInserts(pattern, {GetUIInfo()->System().PrinterName()}, 256));
  }
  return true;
}

OPTTYPE* CDspAdvancedConfiguration::MakeNumberType(const std::string& feature) {
  OPTTYPE* type = CDspTreeTab::MakeNumberType(feature);
  const auto unit = postfixes_.find(feature);
  // The type points into the map's string, so the entry must stay as it is while the items exist.
  if (type != nullptr && unit != postfixes_.end()) type->pOptParam[0].pData = const_cast<LPWSTR>(unit->second.c_str());
  return type;
}

bool CDspAdvancedConfiguration::AddLayoutEntry(const std::string& entry, bool include) {
  // The count taken beforehand is the index of the first item the base class adds, here the
  // table's heading. An index stays valid when the list grows, unlike a reference. If nothing was
  // added there is no heading to collapse and no fonts follow.
  const size_t before = GetItems().size();
  const bool added = CDspTreeTab::AddLayoutEntry(entry, include);
  if (entry == "ND_T008_TrueTypeFontTable" && GetItems().size() > before) {
    // The table starts collapsed: a printer has many TrueType fonts.
    GetItems()[before].Flags |= OPTIF_COLLAPSE;
    AddFontItems();
  }
  return added;
}

void CDspAdvancedConfiguration::AddFontItems() {
  if (fonts_ == nullptr) return;
  // The list is read once and then left alone, since each font item's name points into it.
  if (trueTypeFonts_.empty()) fonts_->GetTrueTypeFonts(trueTypeFonts_);
  const int level = GetDataMgr()->GetLayoutLevel("ND_T008_TrueTypeFontTable");
  for (const std::u16string& font : trueTypeFonts_) {
    OPTITEM item{};
    item.cbSize = sizeof(OPTITEM);
    item.Level = static_cast<BYTE>(std::max(0, level - 1));
    item.Flags = OPTIF_CALLBACK;
    item.UserItemID = kFontItemId;
    item.pName = const_cast<LPWSTR>(font.c_str());
    MakeFontType(item);
    // This must follow MakeFontType, which fills deviceFonts_ on first use; searched earlier, the
    // list would be empty and the first font would show entry 0.
    item.Sel = SubstituteIndex(font);
    AddItem(item);
  }
}

OPTTYPE* CDspAdvancedConfiguration::MakeFontType(OPTITEM& item) {
  if (fonts_ != nullptr && deviceFonts_.empty()) fonts_->GetDeviceFontChoices(deviceFonts_);
  // Each font item has a type of its own, but the choice texts are shared from deviceFonts_.
  OPTTYPE* type = NewType(TVOT_COMBOBOX, deviceFonts_.size());
  for (size_t i = 0; i < deviceFonts_.size(); ++i) {
    type->pOptParam[i].pData = const_cast<LPWSTR>(deviceFonts_[i].c_str());
  }
  item.pOptType = type;
  return type;
}

// Entry 0 is the answer for every doubtful case: no table, a failed or empty substitution, or a
// device font that is not among the choices.
LONG CDspAdvancedConfiguration::SubstituteIndex(const std::u16string& trueType) {
  std::u16string device;
  if (fonts_ == nullptr || FAILED(fonts_->GetSubstitution(trueType, device)) || device.empty()) return 0;
  const auto at = std::find(deviceFonts_.begin(), deviceFonts_.end(), device);
  return at != deviceFonts_.end() ? static_cast<LONG>(at - deviceFonts_.begin()) : 0;
}

LONG CDspAdvancedConfiguration::OnSelectionChanged(CPSUICBPARAM& param) {
  OPTITEM* item = param.pCurItem;
  if (item == nullptr) return CPSUICB_ACTION_NONE;
  TreeItemRecord* record = RecordOf(*item);
  if (record != nullptr && record->feature == "UsedPSMemory") {
    // The item's selection is the number itself, so 4096 is stored as "4096", not as an option's
    // name.
    GetDataMgr()->SetValue(std::string("UsedPSMemory"), std::to_string(item->Sel));
  }
  // A font item has no setting behind it; its choice waits in Sel until OnApplyNow writes it to
  // the table.
  if (item->UserItemID == kFontItemId) return CPSUICB_ACTION_NONE;
  return CDspTreeTab::OnSelectionChanged(param);
}

LONG CDspAdvancedConfiguration::OnApplyNow(CPSUICBPARAM& param) {
  if (fonts_ != nullptr) {
    for (const OPTITEM& item : GetItems()) {
      // Only font items the user has changed are written, and a selection outside the choices is
      // passed over.
      if (item.UserItemID != kFontItemId || !(item.Flags & OPTIF_CHANGEONCE)) continue;
      if (item.Sel < 0 || static_cast<size_t>(item.Sel) >= deviceFonts_.size()) continue;
      // The item's name is also the key of the substitution.
      fonts_->SetSubstitution(reinterpret_cast<const char16_t*>(item.pName), deviceFonts_[static_cast<size_t>(item.Sel)]);
    }
    fonts_->SaveTable();
  }
  return CDspTreeTab::OnApplyNow(param);
}

LONG CDspAdvancedConfiguration::OnItemFocus(CPSUICBPARAM& param) {
  CButtonSubClass& buttons = GetButtonSubClass();
  buttons.SetCaption(std::u16string());
  OPTITEM* item = param.pCurItem;
  TreeItemRecord* record = item != nullptr ? RecordOf(*item) : nullptr;
  if (item != nullptr && item->pOptType != nullptr && item->pOptType->Type == TVOT_PUSHBUTTON && record != nullptr) {
    buttons.SetCaption(record->feature == "OpenCustomPaperSize" ? ActSetupName(*GetDataMgr()) : record->displayName);
    // This page has no button row of its own, so there is nothing to leave out.
    SubClassPageButtons(param.hDlg, buttons, nullptr);
  }
  return CDspTreeTab::OnItemFocus(param);
}

bool CDspAdvancedConfiguration::RestoreDefaults() {
  if (fonts_ != nullptr) {
    // The table is reset and loaded again before the loop, because SubstituteIndex reads the new
    // choices from it.
    fonts_->ResetToDefaults();
    fonts_->LoadTable();
  }
  for (OPTITEM& item : GetItems()) {
    if (item.UserItemID == kFontItemId) {
      item.Sel = SubstituteIndex(reinterpret_cast<const char16_t*>(item.pName));
      // The flag marks the item as changed so that its new selection is shown.
      item.Flags |= OPTIF_CHANGED;
      continue;
    }
    TreeItemRecord* record = RecordOf(item);
    // Items without a feature, such as headings, have no default to go back to.
    if (record == nullptr || record->feature.empty()) continue;
    // The CAC password and its mode are the administrator's, not a default.
    if (IsNamedOneOf(record->feature, {"CACMode", "CACVisible", "CACPassword", "CACPasswordUI", "CACPasswordInfo"})) continue;
    SetToDefault(record->feature);
    if (item.pExtChkBox != nullptr && (item.Flags & ~static_cast<DWORD>(OPTIF_EXT_IS_EXTPUSH)) != 0 &&
        !record->extensionFeature.empty()) {
      SetToDefault(record->extensionFeature);
    }
  }
  return RefreshItems();
}

// Below level 8 a feature whose data type is "EXTERNAL" is never disabled here: at level 7 the
// answer is 0, at level 8 the base class decides. A missing attribute also goes to the base class.
DWORD CDspAdvancedConfiguration::GetItemDisabledFlag(const std::string& feature, int level, BYTE type) {
  if (level < 8) {
    StringVector kind;
    if (SUCCEEDED(GetDataMgr()->GetFeatureAttribute(feature, "*OEMDataType:", kind)) && !kind.empty() &&
        kind.front() == "EXTERNAL") {
      return 0;
    }
  }
  return CDspTreeTab::GetItemDisabledFlag(feature, level, type);
}

void CDspAdvancedConfiguration::CreatePageSubClass(HWND page) {
  auto subClass = std::make_unique<CAdvancedConfigurationTabSubClass>(*GetUIInfo(), *GetDataMgr(), page);
  subClass->SubClassWindow(page);
  SetPageSubClass(std::move(subClass));
}

}  // namespace Kzpf
