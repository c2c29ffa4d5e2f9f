// Message maps: each class that handles messages states them in a table of
// its own (BEGIN_MESSAGE_MAP(class, base) ... END_MESSAGE_MAP()), chained to
// the table of the base it names, which may be any class above it that has a
// table. Every entry is a message (or a command or notification code and a
// range of control ids) and a small function that unpacks the message's
// parameters and calls the handler with them.
//
// The first entry of the chain that matches a message decides its fate.
//
// Reflection: the notifications a control sends its parent (WM_COMMAND,
// WM_NOTIFY, WM_CTLCOLOR*, WM_DRAWITEM, WM_MEASUREITEM, the scroll messages)
// are first offered to the control's own object, in entries made by the
// *_REFLECT macros. A plain reflected entry keeps the notification from the
// parent; an _EX entry's handler says by its BOOL result whether it did.
#pragma once

#include "akgeom.h"
#include "win/commctrl.h"

class CCmdTarget;

// What a handler entry sees of the message being routed.
struct AkMsg {
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  UINT id;    // control id of a command or notification
  UINT code;  // its notification code
};

// Answers whether it handled the message; *result is the message's result.
using AkHandler = BOOL (*)(CCmdTarget* target, const AkMsg& msg, LRESULT* result);

struct AFX_MSGMAP_ENTRY {
  UINT nMessage;  // the window message, or a pseudo message below
  UINT nCode;     // notification code for WM_COMMAND / WM_NOTIFY entries
  UINT nID;       // first control id
  UINT nLastID;   // last control id
  AkHandler pfn;
};

struct AFX_MSGMAP {
  const AFX_MSGMAP* (*pfnGetBaseMap)();
  const AFX_MSGMAP_ENTRY* lpEntries;
};

// The message numbers entries are kept under: reflected messages sit above
// every window message, and WM_CTLCOLOR stands for all of WM_CTLCOLOR*.
#define WM_REFLECT_BASE 0xBC00
#define WM_CTLCOLOR 0x0019
#define CTLCOLOR_MSGBOX 0
#define CTLCOLOR_EDIT 1
#define CTLCOLOR_LISTBOX 2
#define CTLCOLOR_BTN 3
#define CTLCOLOR_DLG 4
#define CTLCOLOR_SCROLLBAR 5
#define CTLCOLOR_STATIC 6

#define afx_msg

#define DECLARE_MESSAGE_MAP()                      \
 protected:                                        \
  static const AFX_MSGMAP* GetThisMessageMap();    \
  const AFX_MSGMAP* GetMessageMap() const override;

#define AK_BEGIN_MAP_BODY(theClass, baseClass)                                          \
  const AFX_MSGMAP* theClass::GetThisMessageMap() {                                    \
    using ThisClass [[maybe_unused]] = theClass;                                       \
    using TheBaseClass = baseClass;                                                    \
    static const AFX_MSGMAP_ENTRY entries[] = {

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                         \
  const AFX_MSGMAP* theClass::GetMessageMap() const { return GetThisMessageMap(); }   \
  AK_BEGIN_MAP_BODY(theClass, baseClass)

#define BEGIN_TEMPLATE_MESSAGE_MAP(theClass, type_name, baseClass)                            \
  template <typename type_name>                                                               \
  const AFX_MSGMAP* theClass<type_name>::GetMessageMap() const { return GetThisMessageMap(); } \
  template <typename type_name>                                                               \
  const AFX_MSGMAP* theClass<type_name>::GetThisMessageMap() {                                \
    using ThisClass [[maybe_unused]] = theClass<type_name>;                                   \
    using TheBaseClass = baseClass;                                                           \
    static const AFX_MSGMAP_ENTRY entries[] = {

#define END_MESSAGE_MAP()                                                  \
  {0, 0, 0, 0, nullptr}                                                    \
  }                                                                        \
  ;                                                                        \
  static const AFX_MSGMAP messageMap = {&TheBaseClass::GetThisMessageMap, entries}; \
  return &messageMap;                                                      \
  }

// ---- Entry makers
#define AK_ENTRY(msg, code, id, last, body)                                                     \
  {static_cast<UINT>(msg), static_cast<UINT>(code), static_cast<UINT>(id), static_cast<UINT>(last), \
   [](CCmdTarget* akTarget, [[maybe_unused]] const AkMsg& m, [[maybe_unused]] LRESULT* r) -> BOOL {                             \
     [[maybe_unused]] ThisClass* self = static_cast<ThisClass*>(akTarget);                     \
     [[maybe_unused]] const WPARAM wp = m.wParam;                                              \
     [[maybe_unused]] const LPARAM lp = m.lParam;                                              \
     body                                                                                      \
   }},
#define AK_MSG(msg, body) AK_ENTRY(msg, 0, 0, 0, body)
#define AK_PT CPoint(lp)

// General messages.
#define ON_MESSAGE(message, memberFxn) AK_MSG(message, *r = self->memberFxn(wp, lp); return TRUE;)
#define ON_REGISTERED_MESSAGE(nMessageVariable, memberFxn) \
  AK_ENTRY(0xC000, 0, 0, 0, if (m.message != (nMessageVariable)) return FALSE; *r = self->memberFxn(wp, lp); return TRUE;)
#define ON_THREAD_MESSAGE(message, memberFxn) AK_MSG(message, self->memberFxn(wp, lp); return TRUE;)

// Commands and notifications of controls (by id and code).
#define ON_COMMAND(id, memberFxn) AK_ENTRY(WM_COMMAND, 0, id, id, self->memberFxn(); return TRUE;)
#define ON_COMMAND_EX(first, memberFxn) AK_ENTRY(WM_COMMAND, 0, first, first, return self->memberFxn(m.id);)
#define ON_COMMAND_RANGE(first, idLast, memberFxn) \
  AK_ENTRY(WM_COMMAND, 0, first, idLast, self->memberFxn(m.id); return TRUE;)
#define ON_CONTROL(code, id, memberFxn) AK_ENTRY(WM_COMMAND, code, id, id, self->memberFxn(); return TRUE;)
#define ON_CONTROL_RANGE(code, first, idLast, memberFxn) \
  AK_ENTRY(WM_COMMAND, code, first, idLast, self->memberFxn(m.id); return TRUE;)
#define ON_NOTIFY(code, id, memberFxn) \
  AK_ENTRY(WM_NOTIFY, code, id, id, self->memberFxn(reinterpret_cast<NMHDR*>(lp), r); return TRUE;)
#define ON_NOTIFY_RANGE(code, first, idLast, memberFxn) \
  AK_ENTRY(WM_NOTIFY, code, first, idLast, self->memberFxn(m.id, reinterpret_cast<NMHDR*>(lp), r); return TRUE;)
#define ON_NOTIFY_EX(code, first, memberFxn) \
  AK_ENTRY(WM_NOTIFY, code, first, first, return self->memberFxn(m.id, reinterpret_cast<NMHDR*>(lp), r);)
#define ON_BN_CLICKED(id, memberFxn) ON_CONTROL(BN_CLICKED, id, memberFxn)
#define ON_BN_DOUBLECLICKED(id, memberFxn) ON_CONTROL(BN_DOUBLECLICKED, id, memberFxn)
#define ON_BN_SETFOCUS(id, memberFxn) ON_CONTROL(BN_SETFOCUS, id, memberFxn)
#define ON_BN_KILLFOCUS(id, memberFxn) ON_CONTROL(BN_KILLFOCUS, id, memberFxn)
#define ON_EN_CHANGE(id, memberFxn) ON_CONTROL(EN_CHANGE, id, memberFxn)
#define ON_EN_UPDATE(id, memberFxn) ON_CONTROL(EN_UPDATE, id, memberFxn)
#define ON_EN_SETFOCUS(id, memberFxn) ON_CONTROL(EN_SETFOCUS, id, memberFxn)
#define ON_EN_KILLFOCUS(id, memberFxn) ON_CONTROL(EN_KILLFOCUS, id, memberFxn)
#define ON_EN_MAXTEXT(id, memberFxn) ON_CONTROL(EN_MAXTEXT, id, memberFxn)
#define ON_CBN_SELCHANGE(id, memberFxn) ON_CONTROL(CBN_SELCHANGE, id, memberFxn)
#define ON_CBN_DROPDOWN(id, memberFxn) ON_CONTROL(CBN_DROPDOWN, id, memberFxn)
#define ON_CBN_CLOSEUP(id, memberFxn) ON_CONTROL(CBN_CLOSEUP, id, memberFxn)
#define ON_CBN_EDITCHANGE(id, memberFxn) ON_CONTROL(CBN_EDITCHANGE, id, memberFxn)
#define ON_CBN_SELENDOK(id, memberFxn) ON_CONTROL(CBN_SELENDOK, id, memberFxn)
#define ON_CBN_SETFOCUS(id, memberFxn) ON_CONTROL(CBN_SETFOCUS, id, memberFxn)
#define ON_CBN_KILLFOCUS(id, memberFxn) ON_CONTROL(CBN_KILLFOCUS, id, memberFxn)
#define ON_LBN_SELCHANGE(id, memberFxn) ON_CONTROL(LBN_SELCHANGE, id, memberFxn)
#define ON_LBN_DBLCLK(id, memberFxn) ON_CONTROL(LBN_DBLCLK, id, memberFxn)
#define ON_STN_CLICKED(id, memberFxn) ON_CONTROL(STN_CLICKED, id, memberFxn)
#define ON_STN_DBLCLK(id, memberFxn) ON_CONTROL(STN_DBLCLK, id, memberFxn)

// Reflected notifications, handled by the control's own object.
#define ON_CONTROL_REFLECT(code, memberFxn) \
  AK_ENTRY(WM_REFLECT_BASE + WM_COMMAND, code, 0, 0, self->memberFxn(); return TRUE;)
#define ON_CONTROL_REFLECT_EX(code, memberFxn) \
  AK_ENTRY(WM_REFLECT_BASE + WM_COMMAND, code, 0, 0, return self->memberFxn();)
#define ON_NOTIFY_REFLECT(code, memberFxn) \
  AK_ENTRY(WM_REFLECT_BASE + WM_NOTIFY, code, 0, 0, self->memberFxn(reinterpret_cast<NMHDR*>(lp), r); return TRUE;)
#define ON_NOTIFY_REFLECT_EX(code, memberFxn) \
  AK_ENTRY(WM_REFLECT_BASE + WM_NOTIFY, code, 0, 0, return self->memberFxn(reinterpret_cast<NMHDR*>(lp), r);)
#define ON_WM_CTLCOLOR_REFLECT()                                                                   \
  AK_MSG(WM_REFLECT_BASE + WM_CTLCOLOR,                                                            \
         HBRUSH b = self->CtlColor(CDC::FromHandle(reinterpret_cast<HDC>(wp)), m.code);            \
         if (!b) return FALSE; *r = reinterpret_cast<LRESULT>(b); return TRUE;)
#define ON_WM_HSCROLL_REFLECT() \
  AK_MSG(WM_REFLECT_BASE + WM_HSCROLL, self->HScroll(LOWORD(wp), HIWORD(wp)); return TRUE;)
#define ON_WM_VSCROLL_REFLECT() \
  AK_MSG(WM_REFLECT_BASE + WM_VSCROLL, self->VScroll(LOWORD(wp), HIWORD(wp)); return TRUE;)

// Window messages with their parameters unpacked.
#define ON_WM_CREATE() AK_MSG(WM_CREATE, *r = self->OnCreate(reinterpret_cast<LPCREATESTRUCTW>(lp)); return TRUE;)
#define ON_WM_NCCREATE() AK_MSG(WM_NCCREATE, *r = self->OnNcCreate(reinterpret_cast<LPCREATESTRUCTW>(lp)); return TRUE;)
#define ON_WM_DESTROY() AK_MSG(WM_DESTROY, self->OnDestroy(); return TRUE;)
#define ON_WM_NCDESTROY() AK_MSG(WM_NCDESTROY, self->OnNcDestroy(); return TRUE;)
#define ON_WM_CLOSE() AK_MSG(WM_CLOSE, self->OnClose(); return TRUE;)
#define ON_WM_PAINT() AK_MSG(WM_PAINT, self->OnPaint(); return TRUE;)
#define ON_WM_NCPAINT() AK_MSG(WM_NCPAINT, self->OnNcPaint(); return TRUE;)
#define ON_WM_ERASEBKGND() \
  AK_MSG(WM_ERASEBKGND, *r = self->OnEraseBkgnd(CDC::FromHandle(reinterpret_cast<HDC>(wp))); return TRUE;)
#define ON_WM_CTLCOLOR()                                                                               \
  AK_MSG(WM_CTLCOLOR,                                                                                  \
         *r = reinterpret_cast<LRESULT>(self->OnCtlColor(CDC::FromHandle(reinterpret_cast<HDC>(wp)),   \
                                                         CWnd::FromHandle(reinterpret_cast<HWND>(lp)), m.code)); \
         return TRUE;)
#define ON_WM_DRAWITEM() \
  AK_MSG(WM_DRAWITEM, self->OnDrawItem(static_cast<int>(wp), reinterpret_cast<LPDRAWITEMSTRUCT>(lp)); *r = TRUE; return TRUE;)
#define ON_WM_MEASUREITEM() \
  AK_MSG(WM_MEASUREITEM, self->OnMeasureItem(static_cast<int>(wp), reinterpret_cast<LPMEASUREITEMSTRUCT>(lp)); *r = TRUE; return TRUE;)
#define ON_WM_SIZE() AK_MSG(WM_SIZE, self->OnSize(static_cast<UINT>(wp), static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp))); return TRUE;)
#define ON_WM_MOVE() AK_MSG(WM_MOVE, self->OnMove(static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp))); return TRUE;)
#define ON_WM_TIMER() AK_MSG(WM_TIMER, self->OnTimer(static_cast<UINT_PTR>(wp)); return TRUE;)
#define ON_WM_ACTIVATE() \
  AK_MSG(WM_ACTIVATE, self->OnActivate(LOWORD(wp), CWnd::FromHandle(reinterpret_cast<HWND>(lp)), HIWORD(wp)); return TRUE;)
#define ON_WM_ACTIVATEAPP() AK_MSG(WM_ACTIVATEAPP, self->OnActivateApp(static_cast<BOOL>(wp), static_cast<DWORD>(lp)); return TRUE;)
#define ON_WM_SETFOCUS() AK_MSG(WM_SETFOCUS, self->OnSetFocus(CWnd::FromHandle(reinterpret_cast<HWND>(wp))); return TRUE;)
#define ON_WM_KILLFOCUS() AK_MSG(WM_KILLFOCUS, self->OnKillFocus(CWnd::FromHandle(reinterpret_cast<HWND>(wp))); return TRUE;)
#define ON_WM_ENABLE() AK_MSG(WM_ENABLE, self->OnEnable(static_cast<BOOL>(wp)); return TRUE;)
#define ON_WM_SHOWWINDOW() AK_MSG(WM_SHOWWINDOW, self->OnShowWindow(static_cast<BOOL>(wp), static_cast<UINT>(lp)); return TRUE;)
#define ON_WM_SETCURSOR()                                                                               \
  AK_MSG(WM_SETCURSOR, *r = self->OnSetCursor(CWnd::FromHandle(reinterpret_cast<HWND>(wp)), LOWORD(lp), HIWORD(lp)); return TRUE;)
#define ON_WM_MOUSEMOVE() AK_MSG(WM_MOUSEMOVE, self->OnMouseMove(static_cast<UINT>(wp), AK_PT); return TRUE;)
#define ON_WM_LBUTTONDOWN() AK_MSG(WM_LBUTTONDOWN, self->OnLButtonDown(static_cast<UINT>(wp), AK_PT); return TRUE;)
#define ON_WM_LBUTTONUP() AK_MSG(WM_LBUTTONUP, self->OnLButtonUp(static_cast<UINT>(wp), AK_PT); return TRUE;)
#define ON_WM_LBUTTONDBLCLK() AK_MSG(WM_LBUTTONDBLCLK, self->OnLButtonDblClk(static_cast<UINT>(wp), AK_PT); return TRUE;)
#define ON_WM_RBUTTONDOWN() AK_MSG(WM_RBUTTONDOWN, self->OnRButtonDown(static_cast<UINT>(wp), AK_PT); return TRUE;)
#define ON_WM_RBUTTONUP() AK_MSG(WM_RBUTTONUP, self->OnRButtonUp(static_cast<UINT>(wp), AK_PT); return TRUE;)
#define ON_WM_MOUSEWHEEL()                                                                             \
  AK_MSG(WM_MOUSEWHEEL, *r = self->OnMouseWheel(LOWORD(wp), static_cast<short>(HIWORD(wp)), AK_PT); return TRUE;)
#define ON_WM_MOUSELEAVE() AK_MSG(WM_MOUSELEAVE, self->OnMouseLeave(); return TRUE;)
#define ON_WM_MOUSEHOVER() AK_MSG(WM_MOUSEHOVER, self->OnMouseHover(static_cast<UINT>(wp), AK_PT); return TRUE;)
#define ON_WM_CAPTURECHANGED() AK_MSG(WM_CAPTURECHANGED, self->OnCaptureChanged(CWnd::FromHandle(reinterpret_cast<HWND>(lp))); return TRUE;)
#define ON_WM_KEYDOWN() AK_MSG(WM_KEYDOWN, self->OnKeyDown(static_cast<UINT>(wp), LOWORD(lp), HIWORD(lp)); return TRUE;)
#define ON_WM_KEYUP() AK_MSG(WM_KEYUP, self->OnKeyUp(static_cast<UINT>(wp), LOWORD(lp), HIWORD(lp)); return TRUE;)
#define ON_WM_CHAR() AK_MSG(WM_CHAR, self->OnChar(static_cast<UINT>(wp), LOWORD(lp), HIWORD(lp)); return TRUE;)
#define ON_WM_SYSKEYDOWN() AK_MSG(WM_SYSKEYDOWN, self->OnSysKeyDown(static_cast<UINT>(wp), LOWORD(lp), HIWORD(lp)); return TRUE;)
#define ON_WM_GETDLGCODE() AK_MSG(WM_GETDLGCODE, *r = self->OnGetDlgCode(); return TRUE;)
#define ON_WM_HSCROLL()                                                                                \
  AK_MSG(WM_HSCROLL, self->OnHScroll(LOWORD(wp), static_cast<short>(HIWORD(wp)),                       \
                                     reinterpret_cast<CScrollBar*>(CWnd::FromHandle(reinterpret_cast<HWND>(lp)))); return TRUE;)
#define ON_WM_VSCROLL()                                                                                \
  AK_MSG(WM_VSCROLL, self->OnVScroll(LOWORD(wp), static_cast<short>(HIWORD(wp)),                       \
                                     reinterpret_cast<CScrollBar*>(CWnd::FromHandle(reinterpret_cast<HWND>(lp)))); return TRUE;)
#define ON_WM_NCHITTEST() AK_MSG(WM_NCHITTEST, *r = self->OnNcHitTest(AK_PT); return TRUE;)
#define ON_WM_NCLBUTTONDOWN() AK_MSG(WM_NCLBUTTONDOWN, self->OnNcLButtonDown(static_cast<UINT>(wp), AK_PT); return TRUE;)
#define ON_WM_SYSCOMMAND() AK_MSG(WM_SYSCOMMAND, self->OnSysCommand(static_cast<UINT>(wp), lp); return TRUE;)
#define ON_WM_WINDOWPOSCHANGED() AK_MSG(WM_WINDOWPOSCHANGED, self->OnWindowPosChanged(reinterpret_cast<WINDOWPOS*>(lp)); return TRUE;)
#define ON_WM_WINDOWPOSCHANGING() AK_MSG(WM_WINDOWPOSCHANGING, self->OnWindowPosChanging(reinterpret_cast<WINDOWPOS*>(lp)); return TRUE;)
#define ON_WM_GETMINMAXINFO() AK_MSG(WM_GETMINMAXINFO, self->OnGetMinMaxInfo(reinterpret_cast<MINMAXINFO*>(lp)); return TRUE;)
#define ON_WM_SETTINGCHANGE() AK_MSG(WM_SETTINGCHANGE, self->OnSettingChange(static_cast<UINT>(wp), reinterpret_cast<LPCWSTR>(lp)); return TRUE;)
#define ON_WM_CONTEXTMENU() AK_MSG(WM_CONTEXTMENU, self->OnContextMenu(CWnd::FromHandle(reinterpret_cast<HWND>(wp)), AK_PT); return TRUE;)
