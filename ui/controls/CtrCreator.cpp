/*
 * Turns the name of a layout entry into a control or menu entry object, going from the most
 * specific source to the most general. The display services are asked first, then the name table
 * picks a class name whose maker runs, and last the layout type alone picks a default class.
 * refusal_ carries the outcome between these steps: the named lookup clears it on entry, null with
 * an empty refusal lets the default step run, and null with a refusal ends the attempt. Two
 * registries, each behind its own mutex, hold makers added at run time, for controls and for menu
 * entries.
 */
#include "CtrCreator.h"

#include <mutex>
#include <string_view>
#include <unordered_map>

#include "ControlNames.h"
#include "Controls.h"
#include "DataMgr.h"
#include "BitmapControls.h"
#include "FeatureControls.h"
#include "IconControls.h"
#include "ListControls.h"
#include "Menu.h"
#include "MenuClasses.h"
#include "PaperInDeviceMenu.h"
#include "TrayPaperCombo.h"
#include "ControlUIState.h"

namespace Kzpf {
namespace {

// The level at which a bound control is hidden: no control, no menu item.
constexpr int32_t kHiddenLevel = 10;


// What a table entry hands the class it makes.
struct MakeArgs {
  // The members are references to the caller's arguments, so a MakeArgs is good only for the one
  // maker call it is built for. A maker that needs a string later has to copy it.
  CControlUIState& ui;
  IDataMgr& data;
  HWND dialog;
  const std::string& name;
  const std::string& displayName;
  void* context;
  const ControlNameParams& params;

  // A negative textKind means the entry leaves the choice to the class. Zero counts as a given
  // value and wins over the standard, which is why the test is >= 0.
  int TextKind(int standard) const { return params.textKind >= 0 ? params.textKind : standard; }
};

using Maker = std::unique_ptr<CCtrlBase> (*)(const MakeArgs&);

// The makers from here on give constructors with different parameter lists one signature, so that
// plain function pointers to them fit in one table. A class with a new parameter list needs its
// own maker, not a change to Maker.
template <typename T>
std::unique_ptr<CCtrlBase> Text(const MakeArgs& a) {
  return std::make_unique<T>(a.ui, a.data, a.dialog, a.name, a.displayName, a.TextKind(kTextKindNone));
}

// Differs from Check only in the standard text kind: a colon here, none there. Moving a class
// between the two changes its text wherever the entry gives no kind.
template <typename T>
std::unique_ptr<CCtrlBase> Radio(const MakeArgs& a) {
  return std::make_unique<T>(a.ui, a.data, a.dialog, a.name, a.TextKind(kTextKindColon));
}

template <typename T>
std::unique_ptr<CCtrlBase> Button(const MakeArgs& a) {
  return std::make_unique<T>(a.ui, a.data, a.dialog, a.name, a.displayName);
}

template <typename T>
std::unique_ptr<CCtrlBase> Plain(const MakeArgs& a) {
  return std::make_unique<T>(a.ui, a.data, a.dialog, a.name);
}

template <typename T>
std::unique_ptr<CCtrlBase> Check(const MakeArgs& a) {
  return std::make_unique<T>(a.ui, a.data, a.dialog, a.name, a.TextKind(kTextKindNone));
}

template <typename T>
std::unique_ptr<CCtrlBase> Integer(const MakeArgs& a) {
  // A scale of zero or below is replaced by 1, so the control gets a positive scale whatever the
  // entry holds.
  return std::make_unique<T>(a.ui, a.data, a.dialog, a.name, a.params.valueScale > 0 ? a.params.valueScale : 1);
}

// Decimal spin boxes: one fraction digit, scale 10 and the unit following
// "Units" unless the entry says otherwise.
std::unique_ptr<CCtrlBase> Decimal(const MakeArgs& a) {
  const ControlNameParams& p = a.params;
  // The two limits differ on purpose of the values: 0 digits is a valid choice, a scale of 0 is
  // not. An entry with digits 0 and scale 0 gives 0 digits and scale 10; digits -1 and scale 100
  // gives 1 digit and scale 100.
  return std::make_unique<CSpinEditBox_Decimal>(a.ui, a.data, a.dialog, a.name, p.digits >= 0 ? p.digits : 1,
                                                p.scale > 0 ? p.scale : 10, p.convert != 0);
}

std::unique_ptr<CCtrlBase> ClickIcon(const MakeArgs& a) {
  return std::make_unique<CClickIconCtrl>(a.ui, a.data, a.dialog, a.name, a.params.positionX, a.params.positionY);
}

std::unique_ptr<CCtrlBase> TrayCombo(const MakeArgs& a) {
  return std::make_unique<CComboBox_InputBinAndPaperInfo>(a.ui, a.data, a.dialog, a.name, a.params.showAutoPaper != 0);
}

template <typename T>
std::unique_ptr<CCtrlBase> Summary(const MakeArgs& a) {
  // A null or empty display in the entry means the display being built. The null test has to come
  // first, because the second test reads the first character.
  const std::string display = a.params.display == nullptr || *a.params.display == 0 ? a.displayName
                                                                                   : a.params.display;
  return std::make_unique<T>(a.ui, a.data, a.dialog, a.name, display,
                             a.params.summary != nullptr ? a.params.summary : "");
}

// The negative test runs before the narrowing to 16 bits. Without it an unset -1 would arrive as
// 65535 instead of 1.
std::unique_ptr<CCtrlBase> ImageShiftSummary(const MakeArgs& a) {
  return std::make_unique<CEditBox_ImageShiftSummary>(a.ui, a.data, a.dialog, a.name,
                                                      static_cast<uint16_t>(a.params.digits >= 0 ? a.params.digits : 1));
}

// The classes this library makes by name. A class of the table that is not
// here is refused by name (GetRefusal), never stood in for by a generic one.
const std::unordered_map<std::string_view, Maker>& Makers() {
  // Built once, on the first call. The keys are views, not copies, which works because they point
  // at string literals; a key taken from a temporary string would dangle.
  static const std::unordered_map<std::string_view, Maker> makers = {
      {"CStaticText_Units", Text<CStaticText_Units>},
      {"CStaticText_Info", Text<CStaticText_Info>},
      {"CStaticText_Favorites", Text<CStaticText_Favorites>},
      {"CComboBox_OutputColor", Plain<CComboBox_OutputColor>},
      {"CEditBox_SenderName", Plain<CEditBox_SenderName>},
      {"CButton_OpenSaveSetting", Button<CButton_OpenSaveSetting>},
      {"CButton_OpenEditSetting", Button<CButton_OpenEditSetting>},
      {"CRadioButtons_Units", Radio<CRadioButtons_Units>},
      {"CButtonSummary", Summary<CButtonSummary>},
      {"CButton_SelectPaper", Summary<CButton_SelectPaper>},
      {"CClickIconCtrl", ClickIcon},
      {"CSliderCtrl_AppZoomValue", Plain<CSliderCtrl_AppZoomValue>},
      {"CComboBox_InputBinAndPaperInfo", TrayCombo},
      {"CButton_DOT", Button<CButton_DOT>},
      {"CButton_JobType", Button<CButton_JobType>},
      {"CButton_DefaultLayoutWatermark", Button<CButton_DefaultLayoutWatermark>},
      {"CEditBoxSBCS", Plain<CEditBoxSBCS>},
      {"CEditBox_SecurePrintUserID", Plain<CEditBox_SecurePrintUserID>},
      {"CEditBox_SecurePrintPasscode", Plain<CEditBox_SecurePrintPasscode>},
      {"CEditBox_WatermarkSummary", Plain<CEditBox_WatermarkSummary>},
      {"CEditBox_ImageShiftSummary", ImageShiftSummary},
      {"CEditBox_AppZoomValue", Integer<CEditBox_AppZoomValue>},
      {"CSpinEditBox_Decimal", Decimal},
      {"CSpinEditBox_Copies", Plain<CSpinEditBox_Copies>},
      {"CComboBox_JobType", Plain<CComboBox_JobType>},
      {"CComboBox_TonerSave", Plain<CComboBox_TonerSave>},
      {"CComboBox_PaperSizeKOVA", Plain<CComboBox_PaperSizeKOVA>},
      {"CCheckBox_TonerSave", Check<CCheckBox_TonerSave>},
  };
  return makers;
}

// The classes registered by the libraries above; keys are owned strings,
// as a registration may come from a module's own text.
struct RegisteredClasses {
  // Guards makers, so that registration and lookup may come from different threads.
  std::mutex lock;
  std::unordered_map<std::string, ControlClassMaker> makers;
};

// A function-local static is constructed on first use, so a registration made during another
// file's static initialisation still finds a ready map.
RegisteredClasses& Registered() {
  static RegisteredClasses registered;
  return registered;
}

// Returns the function pointer by value and drops the lock before the caller runs it. A maker can
// therefore register classes or create further controls without locking the same mutex twice.
ControlClassMaker FindRegistered(const std::string& className) {
  RegisteredClasses& registered = Registered();
  std::lock_guard<std::mutex> hold(registered.lock);
  const auto found = registered.makers.find(className);
  return found != registered.makers.end() ? found->second : nullptr;
}

// Entries of the favourites dialogs, which build nothing without the
// dialog's control context.
bool NeedsFavoritesContext(const std::string& name) {
  // The match is exact and case-sensitive. A further entry that cannot work without a context has
  // to be added to this list, or it is built with a null one.
  for (const char* entry : {"CMB_D018_SaveSettingName", "BTN_D018_DeleteSetting", "BTN_D018_SaveSetting",
                            "BTN_D019_DeleteSetting", "CMB_D019_LoadSettingName"}) {
    if (name == entry) return true;
  }
  return false;
}

// Reads a value as text, with any failure turned into an empty string. Partial output of a failed
// read is dropped, so callers can compare the result directly and a failure simply matches none of
// their literals.
std::string Value(IDataMgr& data, const char* feature) {
  std::string value;
  if (FAILED(data.GetValue(std::string(feature), value))) value.clear();
  return value;
}

// The mixed-size picture's class follows two values read at creation.
struct RegisteredMenuEntries {
  std::mutex lock;
  std::unordered_map<std::string, MenuEntryClassMaker> makers;
};

RegisteredMenuEntries& MenuEntries() {
  static RegisteredMenuEntries registered;
  return registered;
}

MenuEntryClassMaker FindMenuEntryClass(std::string_view className) {
  RegisteredMenuEntries& registered = MenuEntries();
  std::lock_guard<std::mutex> hold(registered.lock);
  // The map's keys are std::string and its hash takes no views, so the name is copied for the
  // lookup.
  const auto found = registered.makers.find(std::string(className));
  return found != registered.makers.end() ? found->second : nullptr;
}

// The order of the tests is the priority: with the pattern at "Second" and PDLKind at "KOVA" the
// result is the _Second class. The returned name is only a name; CreateNamedControl still has to
// find a maker for it.
std::string MixBitmapClass(IDataMgr& data) {
  if (Value(data, "pfsst_MixSizeSettingPattern") == "Second") return "CBitmapCtrl_MixBitmap_Second";
  if (Value(data, "PDLKind") == "KOVA") return "CBitmapCtrl_MixBitmap_KOVA";
  return "CBitmapCtrl_MixBitmap";
}

}  // namespace

// Null from the named lookup has two meanings, told apart by refusal_: with a reason recorded the
// result stays null, without one the layout type decides. The default step may itself record a
// refusal, for an edit box.
std::unique_ptr<CCtrlBase> CCtrCreator::CreateControl(const std::string& name, HWND dialog,
                                                      const std::string& displayName, void* context) {
  if (std::unique_ptr<CCtrlBase> named = CreateNamedControl(name, dialog, displayName, context)) return named;
  if (!refusal_.empty()) return nullptr;
  return CreateDefaultControl(name, dialog, displayName);
}

// Only records the reason; the caller still has to return null itself. A later refusal overwrites
// an earlier one.
void CCtrCreator::Refuse(const std::string& name, const std::string& why) {
  refusal_ = "control " + name + ": " + why;
}

// Tries the services, the name table, the built-in makers and the registered makers, in that
// order. Null without a refusal means that the name has no usable entry here; null with one means
// that the entry names a class nobody makes.
std::unique_ptr<CCtrlBase> CCtrCreator::CreateNamedControl(const std::string& name, HWND dialog,
                                                           const std::string& displayName, void* context) {
  // This has to come before any return. CreateControl reads refusal_ straight after this call, and
  // a reason left over from the previous entry would keep this one from getting its default class.
  refusal_.clear();
  // Having no services is allowed and only skips this step. Null from the services is no refusal
  // either: the search goes on in the name table.
  if (IDisplayServices* services = ui_.GetServices()) {
    if (std::unique_ptr<CCtrlBase> made = services->MakeNamedControl(data_, dialog, name, displayName, context)) {
      return made;
    }
  }
  const ControlName* entry = FindControlName(name);
  if (entry == nullptr) return nullptr;
  // Without their dialog's context these entries build nothing and the
  // layout type decides.
  if (context == nullptr && NeedsFavoritesContext(name)) return nullptr;
  // For a byValues entry the class name is worked out now from current data, and the entry's own
  // className is not read.
  const std::string className = entry->params.byValues ? MixBitmapClass(data_) : entry->className;
  // This test must stay ahead of the Makers() lookup, which holds a maker under the same class
  // name and would otherwise win. With any other PDLKind the code falls through to that maker.
  if (className == "CComboBox_PaperSizeKOVA" && Value(data_, "PDLKind") == "KOVA") {
    // The poster rules live in the per-feature controls, which register them.
    if (const ControlClassMaker poster = FindRegistered("CComboBox_PaperSizeKOVA_Poster")) {
      return poster(ControlClassArgs{ui_, data_, dialog, name, displayName, context, entry->params});
    }
    Refuse(name, "the poster rules of class CComboBox_PaperSizeKOVA are not part of this driver");
    return nullptr;
  }
  // Built-in makers come before registered ones, so a registration under a name listed in Makers()
  // is not reached from here.
  const auto maker = Makers().find(className);
  if (maker != Makers().end()) {
    return maker->second(MakeArgs{ui_, data_, dialog, name, displayName, context, entry->params});
  }
  if (const ControlClassMaker registered = FindRegistered(className)) {
    return registered(ControlClassArgs{ui_, data_, dialog, name, displayName, context, entry->params});
  }
  // Recording the refusal is what stops CreateControl from putting the layout type's generic
  // control in this place.
  Refuse(name, "class " + className + " is not part of this driver");
  return nullptr;
}

void RegisterMenuEntryClass(std::string_view className, MenuEntryClassMaker maker) {
  RegisteredMenuEntries& registered = MenuEntries();
  std::lock_guard<std::mutex> hold(registered.lock);
  // A null maker withdraws the registration; withdrawing a name that was not registered does
  // nothing.
  if (maker == nullptr) {
    registered.makers.erase(std::string(className));
  } else {
    registered.makers[std::string(className)] = maker;
  }
}

// Copies the name into the map, so the caller's text may go away afterwards. The function pointer
// is kept as it is, so a module that unloads has to withdraw its makers first by registering null.
void RegisterControlClass(std::string_view className, ControlClassMaker maker) {
  RegisteredClasses& registered = Registered();
  std::lock_guard<std::mutex> hold(registered.lock);
  if (maker == nullptr) {
    registered.makers.erase(std::string(className));
  } else {
    registered.makers[std::string(className)] = maker;
  }
}

// The layout type only says "edit box"; the first value of the feature's "*InputType:" picks the
// class. Anything but Text or Integer, a failed read included, ends in a refusal.
std::unique_ptr<CCtrlBase> CCtrCreator::CreateEditBoxByInputType(const std::string& name, HWND dialog) {
  std::string feature;
  if (!data_.GetLayoutFeature(name, feature)) feature.clear();
  StringVector inputType;
  if (SUCCEEDED(data_.GetFeatureAttribute(feature, "*InputType:", inputType)) && !inputType.empty()) {
    if (inputType.front() == "Text") return std::make_unique<CEditBox>(ui_, data_, dialog, name);
    if (inputType.front() == "Integer") return std::make_unique<CEditBox_Value>(ui_, data_, dialog, name, 1);
  }
  // The message quotes the first input type found, or says none. A feature F whose first value is
  // Float yields: "F" has "Float".
  Refuse(name, "an edit box needs a feature whose \"*InputType:\" is Text or Integer, and \"" + feature +
                   "\" has " + (inputType.empty() ? std::string("none") : "\"" + inputType.front() + "\""));
  return nullptr;
}

// Looks at the layout type alone and never at the name tables. The edit box case is the only one
// that records a refusal; the default branch returns null silently.
std::unique_ptr<CCtrlBase> CCtrCreator::CreateDefaultControl(const std::string& name, HWND dialog,
                                                             const std::string& displayName) {
  const DWORD type = data_.GetLayoutTypeID(name);
  switch (type) {
    case kLayoutStaticText:
      return std::make_unique<CStaticText>(ui_, data_, dialog, name, displayName, kTextKindNone);
    case kLayoutStaticTextWithGroup:
      return std::make_unique<CStaticTextWithGroup>(ui_, data_, dialog, name, displayName, kTextKindNone);
    case kLayoutStaticTextTitle:
      return std::make_unique<CStaticTextTitle>(ui_, data_, dialog, name, displayName, kTextKindColon);
    case kLayoutStaticTextDescription:
      return std::make_unique<CStaticTextDescription>(ui_, data_, dialog, name, displayName, kTextKindNone);
    case kLayoutComboBox:
      return std::make_unique<CComboBox>(ui_, data_, dialog, name);
    case kLayoutIconicComboBox:
      return std::make_unique<CIconicComboBox>(ui_, data_, dialog, name);
    case kLayoutEditBox:
      return CreateEditBoxByInputType(name, dialog);
    case kLayoutEditComboBox:
      return std::make_unique<CEditComboBox>(ui_, data_, dialog, name);
    case kLayoutPushButton:
      return std::make_unique<CButton>(ui_, data_, dialog, name, displayName);
    case kLayoutRadioButtons:
      return std::make_unique<CRadioButtons>(ui_, data_, dialog, name, kTextKindColon);
    case kLayoutRadioButtonsWithGroup:
      return std::make_unique<CRadioButtons_withGroupBox>(ui_, data_, dialog, name, kTextKindNone);
    case kLayoutCheckBox:
      return std::make_unique<CCheckBox>(ui_, data_, dialog, name, kTextKindNone);
    case kLayoutSpinEditBox:
      return std::make_unique<CSpinEditBox>(ui_, data_, dialog, name);
    case kLayoutStaticControl:
      return std::make_unique<CStaticControl>(ui_, data_, dialog, name, kTextKindColon);
    case kLayoutListBox:
      return std::make_unique<CListBox>(ui_, data_, dialog, name);
    case kLayoutDateTime:
      return std::make_unique<CTimeCtrl>(ui_, data_, dialog, name);
    case kLayoutSlider:
      return std::make_unique<CSliderCtrl>(ui_, data_, dialog, name);
    case kLayoutTree:
      return std::make_unique<CTreeView>(ui_, data_, dialog, name);
    case kLayoutIcon:
      return std::make_unique<CIconCtrl>(ui_, data_, dialog, name);
    case kLayoutClickIcon:
      return std::make_unique<CClickIconCtrl>(ui_, data_, dialog, name, 8, 8);
    case kLayoutBitmap:
      return std::make_unique<CBitmapCtrl>(ui_, data_, dialog, name);
    case kLayoutClickBitmap: {
      // The feature decides: an action of its own, options to step through,
      // or a plain clickable picture.
      std::string feature;
      // A name without a feature goes on with an empty one. If both queries below then yield
      // nothing, the plain clickable picture is made.
      if (!data_.GetLayoutFeature(name, feature)) feature.clear();
      StringVector action;
      // Exactly two values are required. An entry with one or three is not treated as an action,
      // and its options are looked at next.
      if (SUCCEEDED(data_.GetFeatureAttribute(feature, "*Action:", action)) && action.size() == 2) {
        return std::make_unique<CActionBitmap>(ui_, data_, dialog, name);
      }
      StringVector options;
      if (SUCCEEDED(data_.GetOptionList(feature, options, 0)) && !options.empty()) {
        return std::make_unique<CSelectOptionBitmap>(ui_, data_, dialog, name);
      }
      return std::make_unique<CClickBitmap>(ui_, data_, dialog, name);
    }
    default:
      // Dialog-level entries and the types without a control make nothing.
      return nullptr;
  }
}

// Named lookup first, then the default, with the build step last. The two creators it calls do not
// build, so code that calls them directly must call Build itself.
std::unique_ptr<CMenuEntry> CCtrCreator::CreateMenuEntry(HWND owner, DWORD layoutType, const std::string& name,
                                                         WORD firstCommandId) {
  std::unique_ptr<CMenuEntry> entry = CreateNamedMenuEntry(owner, layoutType, name, firstCommandId);
  // A refused entry gets no default. A hidden item carries no refusal, so it does reach the
  // default creator, which repeats the hidden test and returns null again.
  if (entry == nullptr && refusal_.empty()) entry = CreateDefaultMenuEntry(owner, layoutType, name, firstCommandId);
  if (entry != nullptr) entry->Build();
  return entry;
}

std::unique_ptr<CMenuEntry> CCtrCreator::CreateNamedMenuEntry(HWND owner, DWORD layoutType, const std::string& name,
                                                              WORD firstCommandId) {
  refusal_.clear();
  if (layoutType == kLayoutMenuItem) {
    std::string feature;
    if (!data_.GetLayoutFeature(name, feature)) feature.clear();
    // Tested before the services are asked, so that they cannot bring back an item the constraints
    // hide.
    if (data_.GetConstraintLevel(feature) == kHiddenLevel) return nullptr;
  } else if (layoutType != kLayoutMenu) {
    // Separators and other types have no named form; null without a refusal sends them on to the
    // default creator.
    return nullptr;
  }
  if (IDisplayServices* services = ui_.GetServices()) {
    if (std::unique_ptr<CMenuEntry> made = services->MakeNamedMenuEntry(data_, owner, layoutType, name, firstCommandId)) {
      return made;
    }
  }
  // The name table is consulted for menu items only. A menu the services did not make returns null
  // here and becomes a plain CMenu.
  if (const MenuItemName* item = layoutType == kLayoutMenuItem ? FindMenuItemName(name) : nullptr) {
    // Wrapping the name in a view compares characters; a bare == on two character pointers would
    // compare addresses.
    if (std::string_view(item->className) == "CMenuItems_PaperInDevice") {
      return std::make_unique<CMenuItems_PaperInDevice>(ui_, data_, owner, name, firstCommandId);
    }
    if (const MenuEntryClassMaker registered = FindMenuEntryClass(item->className)) {
      return registered(ui_, data_, owner, name, firstCommandId);
    }
    // No return is needed here because null follows below. The recorded reason keeps
    // CreateMenuEntry from making a plain CMenuItems instead.
    Refuse(name, std::string("class ") + item->className + " is not part of this driver");
  }
  return nullptr;
}

std::unique_ptr<CMenuEntry> CCtrCreator::CreateDefaultMenuEntry(HWND owner, DWORD layoutType,
                                                                const std::string& name, WORD firstCommandId) {
  switch (layoutType) {
    case kLayoutMenu:
      return std::make_unique<CMenu>(ui_, data_, owner, name, firstCommandId);
    case kLayoutMenuSeparator:
      return std::make_unique<CMenuSeparator>(ui_, data_, owner, name, firstCommandId);
    case kLayoutMenuItem: {
      std::string feature;
      if (!data_.GetLayoutFeature(name, feature)) feature.clear();
      // Repeated from the named lookup because this method is public and can be called on its own.
      if (data_.GetConstraintLevel(feature) == kHiddenLevel) return nullptr;
      StringVector action;
      // A successful read is enough here, whatever the number of values. The clickable bitmap is
      // stricter and wants exactly two.
      if (SUCCEEDED(data_.GetFeatureAttribute(feature, "*Action:", action))) {
        return std::make_unique<CMenuAction>(ui_, data_, owner, name, firstCommandId);
      }
      return std::make_unique<CMenuItems>(ui_, data_, owner, name, firstCommandId);
    }
    default:
      return nullptr;
  }
}

}  // namespace Kzpf
