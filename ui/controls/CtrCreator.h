// The control factory: one layout entry of a display (or of a menu) becomes
// one control (or menu entry) object. A display builds a CCtrCreator on its
// stack for the loop over its layout entries (IDataMgr::EnumLayout of the
// display name) and hands each non-null result to its control list; it owns
// what it gets. The factory does not bind: each control binds itself in
// Init.
//
// A name is looked up whole (case-sensitive) in the framework's table
// (IDisplayServices::MakeNamedControl), then in the name table
// (ControlNames.h); a name of neither gets the default class of its layout
// type. A name of the table whose class this driver does not have is
// refused, not stood in for by a generic control that would behave
// otherwise; so are the layout types without a control here and an edit box
// whose feature has no usable "*InputType:". A refusal gives null and says
// why (GetRefusal); the dialog item then stays as the template made it.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <windows.h>

namespace Kzpf {

class CCtrlBase;
class CMenuEntry;
class CControlUIState;
class IDataMgr;
struct ControlNameParams;

// What the factory hands the maker of a class of another library.
struct ControlClassArgs {
  CControlUIState& ui;
  IDataMgr& data;
  HWND dialog;
  const std::string& name;
  const std::string& displayName;
  void* context;
  const ControlNameParams& params;
};
using ControlClassMaker = std::unique_ptr<CCtrlBase> (*)(const ControlClassArgs&);

// The libraries above this one (the job-option dialogs, the per-feature
// controls) hand the factory the classes of the name table they build; a
// class of the table that neither this library nor a registration makes is
// still refused by name. The plug-in registers before its first display;
// registering a class again replaces its maker.
void RegisterControlClass(std::string_view className, ControlClassMaker maker);

class CCtrCreator {
 public:
  CCtrCreator(CControlUIState& ui, IDataMgr& data) : ui_(ui), data_(data) {}
  virtual ~CCtrCreator() = default;

  // `displayName`: the layout name of the display; `context`: the display's
  // control context (null for most displays).
  virtual std::unique_ptr<CCtrlBase> CreateControl(const std::string& name, HWND dialog,
                                                   const std::string& displayName, void* context);
  // A menu (26), menu item (27) or separator (28) entry, built (its items
  // made), its command ids from `firstCommandId` on; null for another type
  // or a menu item whose feature is hidden by the constraints (level 10).
  virtual std::unique_ptr<CMenuEntry> CreateMenuEntry(HWND owner, DWORD layoutType, const std::string& name,
                                                      WORD firstCommandId);
  // Without the build step: the layout type's default entry ...
  virtual std::unique_ptr<CMenuEntry> CreateDefaultMenuEntry(HWND owner, DWORD layoutType, const std::string& name,
                                                             WORD firstCommandId);
  // ... and the entry of a named class.
  virtual std::unique_ptr<CMenuEntry> CreateNamedMenuEntry(HWND owner, DWORD layoutType, const std::string& name,
                                                           WORD firstCommandId);
  // The class the layout type alone chooses, or null.
  virtual std::unique_ptr<CCtrlBase> CreateDefaultControl(const std::string& name, HWND dialog,
                                                          const std::string& displayName);
  // The class the name tables choose, or null.
  std::unique_ptr<CCtrlBase> CreateNamedControl(const std::string& name, HWND dialog, const std::string& displayName,
                                                void* context);

  CControlUIState& GetUIInfo() const { return ui_; }
  IDataMgr& GetDataMgr() const { return data_; }
  // Why the last creation made nothing when it was refused: the name and
  // the class, layout type or input type this driver has no control for;
  // empty when nothing was refused (a name without an entry, a dialog-level
  // layout type, a menu item hidden by the constraints).
  const std::string& GetRefusal() const { return refusal_; }

 private:
  std::unique_ptr<CCtrlBase> CreateEditBoxByInputType(const std::string& name, HWND dialog);
  void Refuse(const std::string& name, const std::string& why);

  CControlUIState& ui_;
  IDataMgr& data_;
  std::string refusal_;
};

}  // namespace Kzpf
