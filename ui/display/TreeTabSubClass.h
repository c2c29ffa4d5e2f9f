// The window subclasses of the tree tabs (the common property-sheet UI's
// tree-view page): the page's tree view, with the tab's context menu and its
// help, and the page's push button, whose caption the tab sets and which is
// widened to show it whole.
#pragma once

#include <memory>
#include <string>

#include <windows.h>

#include "Menu.h"
#include "ToolTip.h"

namespace Kzpf {

class CTreeViewSubClass : public CSubClassBase {
 public:
  ~CTreeViewSubClass() override = default;

  // WM_RBUTTONDOWN swallowed (a right click does not select), WM_HELP the
  // help path, WM_CONTEXTMENU the menu; WM_DESTROY drops the menu and then
  // goes on to the tree view's own procedure, which frees the tree's items.
  LRESULT WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;

  // The help file, "::" and the topic.
  void SetHelpPath(std::u16string path) { helpPath_ = std::move(path); }
  const std::u16string& GetHelpPath() const { return helpPath_; }
  // Replaces (and deletes) the menu shown on WM_CONTEXTMENU.
  void SetContextMenu(std::unique_ptr<CContextMenu> menu) { menu_ = std::move(menu); }
  bool HasContextMenu() const { return menu_ != nullptr; }

 private:
  std::unique_ptr<CContextMenu> menu_;
  std::u16string helpPath_;
};

class CButtonSubClass : public CSubClassBase {
 public:
  // WM_SETTEXT takes the caption when one is set; a button shown narrower
  // than its caption is widened; WM_DESTROY empties the caption.
  LRESULT WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;

  void SetCaption(std::u16string caption) { caption_ = std::move(caption); }
  const std::u16string& GetCaption() const { return caption_; }

 private:
  std::u16string caption_;
};

}  // namespace Kzpf
