// Drives windows of the calling thread as a user would: finds controls,
// clicks, types, presses keys and picks list items by posting the input
// messages the window manager would post, then lets the windows take them
// (dialogs through IsDialogMessageW). Also shows a dialog template the way a
// host would, for screenshots.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "win/window.h"

// A tree view item, as win/commctrl.h names it.
typedef struct _TREEITEM* HTREEITEM;

namespace qvtest::ui {

// Controls below `root` (at any depth), by id, class name or shown text (a
// label's '&' left out); null when there is none.
HWND FindById(HWND root, int id);
HWND FindByClass(HWND root, const std::u16string& className, int index = 0);
HWND FindByText(HWND root, const std::u16string& text);

// Delivers everything due to the thread's windows; returns the messages taken.
int Pump();

// Mouse input at the centre of a window (or at a point of its client area).
void Click(HWND target);
void ClickAt(HWND target, POINT client);
void DoubleClick(HWND target);
void DoubleClickAt(HWND target, POINT client);
// The pointer moved to a point of a window's client area, no button down.
void MoveTo(HWND target, POINT client);

// Keyboard input to the window with the focus. `modifiers` are VK_SHIFT,
// VK_CONTROL and VK_MENU keys held while the key goes down and up.
void Key(int vk, const std::vector<int>& modifiers = {});
// Types the text character by character (keys where the keyboard has them,
// WM_CHAR for the rest).
void Type(const std::u16string& text);

// Chooses an item of a list box or combo box with the mouse (a combo box's
// list is dropped first). False when the list has no such item.
bool PickItem(HWND listOrCombo, int index);
bool PickItem(HWND listOrCombo, const std::u16string& text);

// Clicks tab `index` of a tab control (a property sheet's tabs too). False
// when the control has no such tab.
bool PickTab(HWND tab, int index);
// The text of tab `index` of a tab control; empty when it has no such tab.
std::u16string TabText(HWND tab, int index);
// The texts of a combo box's list, in order.
std::vector<std::u16string> ComboRows(HWND combo);
// The label of a tree view's item; with `expanded`, whether its branch is
// expanded.
std::u16string TreeItemText(HWND tree, HTREEITEM item, bool* expanded = nullptr);

// The property sheet that shows (a visible top-level window with a sheet's
// tab control; the lowest in Z order when several do); null while none does.
HWND FindShownSheet();
// For a test's timer while it shows a property sheet: once a sheet shows,
// kills `timer` (of the thread, no window), runs `user` (taken, so once) on the
// sheet and its current page and then presses the sheet's Cancel; false
// while no sheet shows.
bool RunOnShownSheet(UINT_PTR timer, std::function<void(HWND sheet, HWND page)>& user);

// How many pixels of the window (with the pop-ups it owns) as it shows now,
// what is due painted as the display would show it, differ from the same
// window drawn afresh (everything invalidated and repainted): a window that
// fails to repaint after a change shows stale or missing parts. The window
// is left drawn afresh. -1 when it is no window.
long PixelsUnlikeRedrawn(HWND top);

// Whether a window (of any thread) and its visible children have drawn all
// they were asked to: a picture of it then shows what a person sees.
bool Painted(HWND window);
// Waits (at most `limitMs`) until the window has Painted() and two looks at
// it 100 ms apart agree: a control of another thread may be inside its paint
// with nothing left to update, its text not drawn yet. False at the limit.
bool WaitUntilDrawn(HWND window, int limitMs);

// What a control shows.
std::u16string TextOf(HWND hwnd);
// A window's class name.
std::u16string ClassOf(HWND hwnd);
bool IsChecked(HWND button);
int SelectedIndex(HWND listOrCombo);

// Shows dialog `name` of `module` as a host would and returns the top-level
// window that holds it: the dialog itself, or for a child page (WS_CHILD) a
// frame around it. Null with the last error of CreateDialogParamW.
HWND ShowDialogTemplate(HMODULE module, LPCWSTR name, HWND* dialog = nullptr);

// The tools' arguments naming a dialog: a number is the template's id ("#n"),
// anything else its name.
std::u16string DialogNameArgument(const std::string& text);
// A language id such as 0x407 made the thread's UI language; false (nothing
// changed) for a text that is no id of 1 to 0xFFFF.
bool SetUiLanguageArgument(const std::string& text);

}  // namespace qvtest::ui
