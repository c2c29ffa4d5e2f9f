// The pop-up menus of the displays, made of entries that are controls bound
// to features: a menu (a submenu when nested), an item list (one item per
// visible option, the current one checked), an action item (runs the
// feature's "*Action:") and a separator; the factory makes the entries of a
// menu layout by their layout types. The context menu of a control with a
// help topic is built from the layout "MN_ContextMenu".
//
// Command ids are handed out in consecutive ranges: each entry owns the ids
// from its first up to (not including) its next one, and every item it adds,
// separators included, takes the next id. A menu never starts or ends with
// a separator and never shows two in a row (the context menu keeps a leading
// or trailing one).
#pragma once

#include <list>
#include <memory>
#include <string>
#include <vector>

#include <windows.h>

#include "CtrlBase.h"
#include "win/menu.h"

namespace Kzpf {

class CMenuEntry : public CCtrlBase {
 public:
  // Binds the feature and brings its state, options and selection up to date.
  CMenuEntry(CControlUIState& ui, IDataMgr& data, HWND owner, const std::string& name, WORD firstCommandId);

  // Makes the entry's items (a menu also its children's).
  virtual void Build() { BuildItems(); }
  virtual WORD GetNextCommandID() const { return nextCommandId_; }
  WORD GetFirstCommandID() const { return firstCommandId_; }
  // The end (exclusive) of the entry's command range.
  WORD GetEndCommandId() const { return nextCommandId_; }
  virtual void AppendToMenu(HMENU menu);
  // True when the entry handled the id.
  virtual bool OnMenuCommand(WORD id);
  virtual void AddItem(UINT mask, UINT type, UINT state, const std::u16string* text);
  // 7 checked, 8 greyed and disabled, others 0.
  virtual UINT MapState(int displayState) const;
  // Pads the first item's text with blanks so that a menu dropped from a
  // button of `width` pixels is about as wide; false without items.
  virtual bool FitTextToWidth(HWND window, int width);
  virtual void BuildItems() = 0;

  const std::vector<MENUITEMINFOW>& Items() const { return items_; }
  // True when at least one item was made.
  bool HasItems() const { return !items_.empty(); }

 protected:
  void SetNextCommandID(WORD id) { nextCommandId_ = id; }

 private:
  WORD firstCommandId_;
  WORD nextCommandId_;
  std::vector<MENUITEMINFOW> items_;
  std::u16string paddedText_;
};

class CMenu : public CMenuEntry {
 public:
  using CMenuEntry::CMenuEntry;
  ~CMenu() override;

  // Shows the menu at the screen point and runs the chosen command; false
  // when nothing was chosen or the command was not handled.
  virtual bool TrackPopup(POINT screen);
  // Shows the menu below the button, at least about as wide as it.
  virtual bool DropDown(HWND button);
  virtual void CreateChildren();
  virtual void DeleteChildren();
  virtual std::u16string GetMenuText();
  virtual const std::list<std::unique_ptr<CMenuEntry>>& GetChildren() const { return children_; }
  virtual void AddChild(std::unique_ptr<CMenuEntry> entry);

  // Nothing when hidden; else its own item, then its children.
  void Build() override;
  void AppendToMenu(HMENU menu) override;
  bool OnMenuCommand(WORD id) override;
  void BuildItems() override;

 private:
  std::list<std::unique_ptr<CMenuEntry>> children_;
  std::u16string menuText_;
};

class CContextMenu : public CMenu {
 public:
  CContextMenu(CControlUIState& ui, IDataMgr& data, HWND owner, const std::string& name, WORD firstCommandId,
               const std::string& helpTopic);
  void Build() override { CreateChildren(); }
  void CreateChildren() override;

 private:
  std::string helpTopic_;
};

class CMenuItems : public CMenuEntry {
 public:
  using CMenuEntry::CMenuEntry;
  virtual std::u16string GetItemText(int optionIndex);
  virtual bool HasSeparatorAfter(int /*optionIndex*/) { return false; }
  // The visible position the id stands for.
  virtual int IndexOfCommand(WORD id) const { return id - GetFirstCommandID(); }
  // Selects the option through the constraint engine; when it is then the
  // selected one (changed, or already current) its "*Action:" runs.
  bool OnMenuCommand(WORD id) override;
  void BuildItems() override;

 private:
  std::list<std::u16string> itemTexts_;
};

class CMenuAction : public CMenuEntry {
 public:
  using CMenuEntry::CMenuEntry;
  virtual std::u16string GetItemText();
  virtual UINT GetItemState();
  bool OnMenuCommand(WORD id) override;
  void BuildItems() override;

 private:
  std::u16string itemText_;
};

class CMenuActionHelp : public CMenuAction {
 public:
  CMenuActionHelp(CControlUIState& ui, IDataMgr& data, HWND owner, const std::string& name, WORD firstCommandId,
                  const std::string& helpTopic)
      : CMenuAction(ui, data, owner, name, firstCommandId), helpTopic_(helpTopic) {}
  bool OnMenuCommand(WORD id) override;

 private:
  std::string helpTopic_;
};

class CMenuAction_OpenVersions : public CMenuAction {
 public:
  using CMenuAction::CMenuAction;
  // Never ends with the "opens a dialog" suffix.
  std::u16string GetDisplayText() override;
};

class CMenuSeparator : public CMenuEntry {
 public:
  using CMenuEntry::CMenuEntry;
  void BuildItems() override;
};

// Shows the help topic of the driver's help file; nothing for an empty topic
// or when there is no help file.
void ShowHelpTopic(const CControlUIState& ui, const std::string& topic);

}  // namespace Kzpf
