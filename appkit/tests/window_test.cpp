// Windows of the framework: binding, message maps and their chaining,
// routing of commands and notifications with reflection, the message filter
// walk, timers, and the application's loop and exit code.
#include <gtest/gtest.h>

#include <atomic>

#include "akapp.h"
#include "akctrl.h"
#include "akframe.h"
#include "akthread.h"
#include "fresh_machine.h"
#include "qvplat/windows.h"
#include "ui_driver.h"

namespace {

// A custom-draw answer (CDRF_NOTIFYITEMDRAW).
constexpr LRESULT kNotifyItemDraw = 0x20;

// What the handlers saw, in order.
std::vector<std::string> g_log;

// Handlers record what they see in g_log, and the tests compare the whole log, which checks both
// which handlers ran and in what order. Tests create windows, send or post messages to them, and
// then look at the log, a return value or a member the handler filled. CBase is the shared ground:
// it serves as a plain parent window, and its message map is the one that the maps of CMiddle,
// CSkipper and CReflectParent chain to.
class CBase : public CWnd {
 public:
  afx_msg int OnCreate(LPCREATESTRUCTW cs) {
    g_log.push_back("base create");
    return CWnd::OnCreate(cs);
  }
  afx_msg void OnTimer(UINT_PTR id) {
    g_log.push_back("timer " + std::to_string(id));
    // The timer is stopped from its own handler, so one SetTimer gives one log entry however long
    // the test keeps pumping.
    KillTimer(id);
  }
  afx_msg LRESULT OnPing(WPARAM wp, LPARAM) {
    g_log.push_back("base ping");
    // The answer depends on wParam, so a sender can tell that this handler ran and that its
    // argument arrived: 5 gives 6.
    return static_cast<LRESULT>(wp) + 1;
  }
  afx_msg void OnPick(UINT id) { g_log.push_back("pick " + std::to_string(id)); }
  DECLARE_MESSAGE_MAP()
};
// Two messages share OnPing, which lets a derived map take over one of them and leave the other to
// this map. The command range includes both ends, 100 and 109.
BEGIN_MESSAGE_MAP(CBase, CWnd)
  ON_WM_CREATE()
  ON_WM_TIMER()
  ON_MESSAGE(WM_USER + 1, OnPing)
  ON_MESSAGE(WM_USER + 2, OnPing)
  ON_COMMAND_RANGE(100, 109, OnPick)
END_MESSAGE_MAP()

class CMiddle : public CBase {
 public:
  // If this handler were reached through CSkipper, the log would show "middle ping" and the sender
  // would get 0 instead of wParam + 1.
  afx_msg LRESULT OnPing(WPARAM, LPARAM) {
    g_log.push_back("middle ping");
    return 0;
  }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CMiddle, CBase)
  ON_MESSAGE(WM_USER + 1, OnPing)
  ON_MESSAGE(WM_USER + 2, OnPing)
END_MESSAGE_MAP()

// Its map chains past CMiddle straight to CBase.
class CSkipper : public CMiddle {
 public:
  afx_msg LRESULT OnOwnPing(WPARAM, LPARAM) {
    g_log.push_back("skipper ping");
    return 100;
  }
  DECLARE_MESSAGE_MAP()
};
// The second argument decides where the search goes on after this map, whatever the C++ base class
// is. With CBase named here, WM_USER + 1 passes over the entry of CMiddle although CSkipper
// derives from it.
BEGIN_MESSAGE_MAP(CSkipper, CBase)
  ON_MESSAGE(WM_USER + 2, OnOwnPing)
END_MESSAGE_MAP()

class WindowTest : public qvtest::FreshMachine {
 protected:
  void SetUp() override {
    FreshMachine::SetUp();
    // The log is a global that outlives a test, so entries of an earlier test must go before the
    // next one compares it.
    g_log.clear();
  }
  void TearDown() override {
    // Temporary window objects are dropped while the machine is still up, before the base fixture
    // takes it down.
    AfxDeleteTempObjects();
    FreshMachine::TearDown();
  }
};

TEST_F(WindowTest, MapsChainToTheBaseTheyNameAndTheFrameworksOwnClassesSeeCreation) {
  CSkipper w;
  ASSERT_TRUE(w.CreateEx(0, nullptr, u"Skipper", WS_POPUP, CRect(0, 0, 100, 80), nullptr, 0));
  EXPECT_EQ(g_log, std::vector<std::string>{"base create"});
  EXPECT_EQ(CWnd::FromHandlePermanent(w.m_hWnd), &w);
  g_log.clear();
  EXPECT_EQ(w.SendMessage(WM_USER + 2, 5), 100) << "its own entry first";
  EXPECT_EQ(w.SendMessage(WM_USER + 1, 5), 6) << "then CBase's: CMiddle's map is not in the chain";
  EXPECT_EQ(g_log, (std::vector<std::string>{"skipper ping", "base ping"}));
  g_log.clear();
  // A range entry hears each id of its range, and is told which.
  w.SendMessage(WM_COMMAND, 105);
  // 110 lies just past the range 100 to 109 and finds no entry, so only 105 is in the log.
  w.SendMessage(WM_COMMAND, 110);
  EXPECT_EQ(g_log, std::vector<std::string>{"pick 105"});

  g_log.clear();
  w.SetTimer(7, 10);
  // Timer messages arrive through the queue, so the loop has to pump for them. It stops at the
  // first entry and gives up after 100 rounds of 5 ms, at least half a second for a 10 ms timer.
  for (int i = 0; i < 100 && g_log.empty(); ++i) {
    Sleep(5);
    qvtest::ui::Pump();
  }
  EXPECT_EQ(g_log, std::vector<std::string>{"timer 7"});
  // DestroyWindow clears m_hWnd, so the handle is kept to look it up afterwards.
  HWND h = w.m_hWnd;
  EXPECT_TRUE(w.DestroyWindow());
  EXPECT_EQ(w.m_hWnd, nullptr);
  EXPECT_EQ(CWnd::FromHandlePermanent(h), nullptr);
}

// A system class's object: it hears its window's creation.
class CHeardButton : public CButton {
 public:
  afx_msg BOOL OnNcCreate(LPCREATESTRUCTW cs) {
    // The name is taken from the creation data because the window has no text of its own until the
    // default handling of WM_NCCREATE has stored it.
    g_log.push_back(std::string("button nccreate ") + CStringA(cs->lpszName).GetString());
    return CButton::OnNcCreate(cs);
  }
  afx_msg int OnCreate(LPCREATESTRUCTW cs) {
    CString text;
    // By WM_CREATE the text is in the window, so it can be asked for through the object; this also
    // shows that the object is already bound to its handle.
    GetWindowText(text);
    g_log.push_back(std::string("button create ") + CStringA(text).GetString());
    return CButton::OnCreate(cs);
  }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CHeardButton, CButton)
  ON_WM_NCCREATE()
  ON_WM_CREATE()
END_MESSAGE_MAP()

// Creates its button while its own creation is under way.
class CHost : public CWnd {
 public:
  CHeardButton button;
  afx_msg int OnCreate(LPCREATESTRUCTW cs) {
    g_log.push_back("host create");
    // An answer of -1 from OnCreate makes the creation of the host fail, so a button that could
    // not be made shows up as a failed CreateEx in the test. The button's own creation messages
    // all arrive inside this call, between the two log entries of the host.
    if (!button.Create(u"Go", BS_AUTOCHECKBOX | WS_VISIBLE, CRect(5, 5, 60, 25), this, 12)) return -1;
    g_log.push_back("host created its button");
    return CWnd::OnCreate(cs);
  }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CHost, CWnd)
  ON_WM_CREATE()
END_MESSAGE_MAP()

TEST_F(WindowTest, ObjectsOfSystemClassesHearTheirWindowsCreationAlsoWhenCreationsNest) {
  CHost host;
  ASSERT_TRUE(host.CreateEx(0, nullptr, u"Host", WS_POPUP, CRect(0, 0, 120, 60), nullptr, 0));
  EXPECT_EQ(g_log, (std::vector<std::string>{"host create", "button nccreate Go", "button create Go",
                                             "host created its button"}));
  ASSERT_NE(host.button.m_hWnd, nullptr);
  EXPECT_EQ(CWnd::FromHandlePermanent(host.button.m_hWnd), &host.button);
  EXPECT_EQ(CWnd::FromHandlePermanent(host.m_hWnd), &host);
  WCHAR cls[16] = {};
  ::GetClassNameW(host.button.m_hWnd, cls, 16);
  EXPECT_EQ(std::u16string(cls), u"Button") << "bound by its procedure, the class stays the system's";
  // The point (3, 3) lies inside the 55 by 20 button, so press and release make a click, and an
  // automatic check box then sets its own check.
  host.button.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(3, 3));
  host.button.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(3, 3));
  EXPECT_EQ(host.button.GetCheck(), BST_CHECKED) << "the system's procedure still runs under the object";

  // A window made outside the framework is not taken by the object named last.
  HWND loose = ::CreateWindowExW(0, u"Static", u"loose", WS_CHILD, 0, 0, 5, 5, host.m_hWnd, nullptr, nullptr, nullptr);
  ASSERT_NE(loose, nullptr);
  EXPECT_EQ(CWnd::FromHandlePermanent(loose), nullptr);
  // Destroying the host also destroys its child windows, and the button object must let go of its
  // handle as well.
  EXPECT_TRUE(host.DestroyWindow());
  EXPECT_EQ(host.button.m_hWnd, nullptr);
}

class CWatchedButton : public CButton {
 public:
  bool presubclassed = false;
  // The style can only be read through a bound handle, so the flag becomes true only if the hook
  // runs after the object got its window and that window is a child.
  void PreSubclassWindow() override { presubclassed = (GetStyle() & WS_CHILD) != 0; }
};

TEST_F(WindowTest, SubclassingBindsAnExistingWindowAndTemporaryObjectsGoAtIdle) {
  CBase parent;
  ASSERT_TRUE(parent.CreateEx(0, nullptr, u"Parent", WS_POPUP, CRect(0, 0, 200, 100), nullptr, 0));
  HWND raw = CreateWindowExW(0, u"Button", u"Raw", WS_CHILD | WS_VISIBLE, 0, 0, 50, 20, parent.m_hWnd,
                             reinterpret_cast<HMENU>(5), nullptr, nullptr);
  // The window was made without an object, so the lookup makes a temporary one. It is not entered
  // as permanent, and the pointer must not be used after AfxDeleteTempObjects below.
  CWnd* temp = CWnd::FromHandle(raw);
  ASSERT_NE(temp, nullptr);
  EXPECT_EQ(CWnd::FromHandle(raw), temp) << "one temporary object per window";
  EXPECT_EQ(CWnd::FromHandlePermanent(raw), nullptr);
  AfxDeleteTempObjects();

  CWatchedButton button;
  // The window procedure is noted before the binding, to show later that unbinding puts the same
  // one back.
  const auto before = GetWindowLongPtrW(raw, GWLP_WNDPROC);
  // The window is found by its child id 5, which CreateWindowExW received in the place of the menu
  // handle.
  ASSERT_TRUE(button.SubclassDlgItem(5, &parent));
  EXPECT_TRUE(button.presubclassed);
  EXPECT_EQ(CWnd::FromHandle(raw), &button);
  EXPECT_FALSE(CWnd().SubclassWindow(raw)) << "a window has one object";
  CString text;
  button.GetWindowText(text);
  EXPECT_EQ(text, u"Raw");
  // Unbinding returns the handle and leaves the window alive, now with no permanent object.
  EXPECT_EQ(button.UnsubclassWindow(), raw);
  EXPECT_EQ(GetWindowLongPtrW(raw, GWLP_WNDPROC), before);
  EXPECT_EQ(CWnd::FromHandlePermanent(raw), nullptr);
}

// The parent of the reflection tests: it logs what reaches it.
class CReflectParent : public CBase {
 public:
  afx_msg void OnClicked() { g_log.push_back("parent clicked"); }
  afx_msg void OnDraw(NMHDR*, LRESULT* r) {
    g_log.push_back("parent custom draw");
    *r = 1;
  }
  // One handler serves the colour messages of the different control kinds, and nCtlColor tells
  // which kind asks; a button comes as CTLCOLOR_BTN, which is 3. The brush is a stock object, so
  // nobody has to delete it.
  afx_msg HBRUSH OnCtlColor(CDC*, CWnd*, UINT nCtlColor) {
    g_log.push_back("parent colour " + std::to_string(nCtlColor));
    return static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH));
  }
  DECLARE_MESSAGE_MAP()
};
// The entries for 5 match the id that Reflect gives its child. They run only for notifications
// that the child did not keep.
BEGIN_MESSAGE_MAP(CReflectParent, CBase)
  ON_BN_CLICKED(5, OnClicked)
  ON_NOTIFY(NM_CUSTOMDRAW, 5, OnDraw)
  ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

class CKeeps : public CButton {
 public:
  // A handler without a result, entered with the plain reflection macro, ends the notification at
  // the child.
  afx_msg void OnClicked() { g_log.push_back("child clicked"); }
  afx_msg void OnDraw(NMHDR*, LRESULT* r) {
    g_log.push_back("child custom draw");
    *r = kNotifyItemDraw;
  }
  afx_msg HBRUSH CtlColor(CDC* dc, UINT) {
    g_log.push_back("child colour");
    dc->SetTextColor(RGB(255, 0, 0));
    return static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CKeeps, CButton)
  ON_CONTROL_REFLECT(BN_CLICKED, OnClicked)
  ON_NOTIFY_REFLECT(NM_CUSTOMDRAW, OnDraw)
  ON_WM_CTLCOLOR_REFLECT()
END_MESSAGE_MAP()

class CShares : public CButton {
 public:
  // Entered with the _EX macro, the handler decides by its result: FALSE lets the notification go
  // on to the parent, so both log an entry.
  afx_msg BOOL OnClicked() {
    g_log.push_back("child clicked");
    return FALSE;
  }
  afx_msg BOOL OnDraw(NMHDR*, LRESULT*) {
    g_log.push_back("child custom draw");
    return FALSE;
  }
  // A null brush leaves the colours to the parent.
  afx_msg HBRUSH CtlColor(CDC*, UINT) {
    g_log.push_back("child colour");
    return nullptr;
  }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CShares, CButton)
  ON_CONTROL_REFLECT_EX(BN_CLICKED, OnClicked)
  ON_NOTIFY_REFLECT_EX(NM_CUSTOMDRAW, OnDraw)
  ON_WM_CTLCOLOR_REFLECT()
END_MESSAGE_MAP()

template <class Child>
std::vector<std::string> Reflect(LRESULT* drawResult, HBRUSH* brush) {
  g_log.clear();
  CReflectParent parent;
  EXPECT_TRUE(parent.CreateEx(0, nullptr, u"Parent", WS_POPUP | WS_VISIBLE, CRect(0, 0, 200, 100), nullptr, 0));
  Child child;
  EXPECT_TRUE(child.Create(u"Child", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, CRect(10, 10, 90, 40), &parent, 5));
  // Creating and showing the windows may already have logged something; only what follows counts.
  g_log.clear();
  qvtest::ui::Click(child.m_hWnd);
  // The click repaints the button, which asks for its colours on the way.
  std::erase_if(g_log, [](const std::string& e) { return e.find("colour") != std::string::npos; });
  // The code is negative as NM_CUSTOMDRAW defines it and unsigned in the structure, so it needs
  // the cast within braces. The notification goes to the parent, as a real control would send it,
  // and the reflection brings it back to the child.
  NMHDR nm{child.m_hWnd, 5, static_cast<UINT>(NM_CUSTOMDRAW)};
  *drawResult = parent.SendMessage(WM_NOTIFY, 5, reinterpret_cast<LPARAM>(&nm));
  // A colour handler sets the text colour in the device context it is handed, so the message needs
  // a real one; it is released after the answer has come.
  HDC dc = GetDC(child.m_hWnd);
  *brush = reinterpret_cast<HBRUSH>(parent.SendMessage(WM_CTLCOLORBTN, reinterpret_cast<WPARAM>(dc),
                                                       reinterpret_cast<LPARAM>(child.m_hWnd)));
  ReleaseDC(child.m_hWnd, dc);
  return g_log;
}

TEST_F(WindowTest, ReflectedNotificationsStopAtTheChildUnlessItsHandlerLetsThemGoOn) {
  LRESULT draw = 0;
  HBRUSH brush = nullptr;
  EXPECT_EQ(Reflect<CButton>(&draw, &brush),
            (std::vector<std::string>{"parent clicked", "parent custom draw", "parent colour 3"}))
      << "a control without reflection entries";
  // The 1 was written by the parent's handler, which tells it apart from the child's
  // kNotifyItemDraw in the next case.
  EXPECT_EQ(draw, 1);
  EXPECT_EQ(Reflect<CKeeps>(&draw, &brush),
            (std::vector<std::string>{"child clicked", "child custom draw", "child colour"}));
  EXPECT_EQ(draw, kNotifyItemDraw);
  EXPECT_EQ(brush, GetStockObject(WHITE_BRUSH));
  EXPECT_EQ(Reflect<CShares>(&draw, &brush),
            (std::vector<std::string>{"child clicked", "parent clicked", "child custom draw", "parent custom draw",
                                      "child colour", "parent colour 3"}));
  // The child gave no brush, so the sender gets the one the parent chose.
  EXPECT_EQ(brush, GetStockObject(GRAY_BRUSH));
}

class COwnerButton : public CButton {
 public:
  int drawn = 0;
  UINT lastState = 0;
  void DrawItem(LPDRAWITEMSTRUCT d) override {
    ++drawn;
    lastState = d->itemState;
    // The device context belongs to the sender of the draw request; the object from FromHandle
    // only wraps it and is not kept.
    CDC::FromHandle(d->hDC)->FillSolidRect(&d->rcItem, RGB(0, 128, 0));
  }
};

class COwnerList : public CListBox {
 public:
  std::vector<UINT> measured;
  std::vector<UINT> drawnItems;
  void MeasureItem(LPMEASUREITEMSTRUCT m) override {
    measured.push_back(m->itemID);
    // The height is the answer to the request and has to be written into the structure; the test
    // reads the 21 back through GetItemHeight.
    m->itemHeight = 21;
  }
  void DrawItem(LPDRAWITEMSTRUCT d) override {
    // An item id of -1 stands for no item, as when an empty list shows its focus, and is not
    // counted as a drawn one.
    if (d->itemID != static_cast<UINT>(-1)) drawnItems.push_back(d->itemID);
  }
};

TEST_F(WindowTest, OwnerDrawnControlsDrawAndMeasureThemselves) {
  CBase parent;
  ASSERT_TRUE(parent.CreateEx(0, nullptr, u"Parent", WS_POPUP | WS_VISIBLE, CRect(0, 0, 300, 200), nullptr, 0));
  COwnerButton button;
  ASSERT_TRUE(button.Create(u"", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, CRect(10, 10, 90, 40), &parent, 1));
  COwnerList list;
  ASSERT_TRUE(list.Create(WS_CHILD | WS_VISIBLE | LBS_OWNERDRAWVARIABLE | LBS_HASSTRINGS, CRect(100, 10, 250, 150),
                          &parent, 2));
  list.AddString(u"one");
  list.AddString(u"two");
  qvtest::ui::Pump();
  parent.UpdateWindow();
  // How often a button repaints is up to the system, so the test asks for at least one drawing and
  // not for an exact count.
  EXPECT_GE(button.drawn, 1);
  EXPECT_EQ(list.measured, (std::vector<UINT>{0, 1})) << "a variable-height list asks for each item";
  EXPECT_EQ(list.GetItemHeight(1), 21);
  EXPECT_FALSE(list.drawnItems.empty());
  button.EnableWindow(FALSE);
  // lastState holds only the latest drawing, so the disabled button is redrawn at once before its
  // state is checked.
  button.RedrawWindow();
  EXPECT_TRUE(button.lastState & ODS_DISABLED);
}

// A parent whose filter takes the keys for its child edit.
class CFilterParent : public CBase {
 public:
  std::vector<HWND> seen;
  BOOL PreTranslateMessage(MSG* m) override {
    if (m->message == WM_KEYDOWN) seen.push_back(m->hwnd);
    // Every key press is noted but only Q is taken; TRUE ends the handling of a message, FALSE
    // lets it go on to translation and dispatch.
    return m->message == WM_KEYDOWN && m->wParam == 'Q';
  }
};
class CFilterEdit : public CEdit {
 public:
  int asked = 0;
  BOOL PreTranslateMessage(MSG* m) override {
    if (m->message == WM_KEYDOWN) ++asked;
    // FALSE passes the message up, which is why the parent sees both keys after the edit was
    // asked.
    return FALSE;
  }
};

TEST_F(WindowTest, TheFilterWalkGoesFromTheFocusedChildUpAndATakenKeyIsNotTyped) {
  CFilterParent parent;
  ASSERT_TRUE(parent.CreateEx(0, nullptr, u"Parent", WS_POPUP | WS_VISIBLE, CRect(0, 0, 300, 100), nullptr, 0));
  CFilterEdit edit;
  ASSERT_TRUE(edit.Create(WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, CRect(10, 10, 200, 30), &parent, 3));
  edit.SetFocus();
  // Both keys and then WM_QUIT are queued before the loop starts, so Run finds them waiting and
  // returns by itself with the quit code 0. Without the quit message it would wait forever.
  for (const WPARAM key : {WPARAM('A'), WPARAM('Q')}) PostMessageW(edit.m_hWnd, WM_KEYDOWN, key, 1);
  PostMessageW(nullptr, WM_QUIT, 0, 0);
  CWinThread loop;
  EXPECT_EQ(loop.Run(), 0);
  EXPECT_EQ(edit.asked, 2);
  // The parent sees the handle of the edit, not its own: the walk offers the message unchanged to
  // each window on its way up.
  EXPECT_EQ(parent.seen, (std::vector<HWND>{edit.m_hWnd, edit.m_hWnd}));
  CString text;
  edit.GetWindowText(text);
  EXPECT_EQ(text, u"a") << "the taken key was neither dispatched nor translated into a character";
}

TEST_F(WindowTest, MessagesReachDescendantsAsAsked) {
  CBase parent;
  ASSERT_TRUE(parent.CreateEx(0, nullptr, u"Parent", WS_POPUP, CRect(0, 0, 300, 100), nullptr, 0));
  CBase child, bound;
  ASSERT_TRUE(child.CreateEx(0, nullptr, u"Child", WS_CHILD, CRect(0, 0, 50, 50), &parent, 1));
  ASSERT_TRUE(bound.CreateEx(0, nullptr, u"Grandchild", WS_CHILD, CRect(0, 0, 20, 20), &child, 2));
  HWND unbound = CreateWindowExW(0, u"Static", u"", WS_CHILD, 0, 0, 10, 10, child.m_hWnd, nullptr, nullptr, nullptr);
  ASSERT_NE(unbound, nullptr);
  // The grandchild that has an object logs only in a deep walk, hence one entry against two. The
  // static control has no object and never logs, so its presence must not change the counts, with
  // or without the limit to bound windows.
  struct Case {
    BOOL deep, onlyPerm;
    std::vector<std::string> want;
  } cases[] = {
      {FALSE, FALSE, {"base ping"}},
      {TRUE, FALSE, {"base ping", "base ping"}},
      {TRUE, TRUE, {"base ping", "base ping"}},
  };
  for (const auto& c : cases) {
    g_log.clear();
    parent.SendMessageToDescendants(WM_USER + 1, 0, 0, c.deep, c.onlyPerm);
    EXPECT_EQ(g_log, c.want) << "deep " << c.deep << " only bound " << c.onlyPerm;
  }
}

class CQuitApp : public CWinApp {
 public:
  BOOL init = FALSE;
  int exitCalls = 0;
  CBase* window = nullptr;
  BOOL InitInstance() override {
    if (!init) return FALSE;
    window = new CBase;
    window->CreateEx(0, nullptr, u"Main", WS_POPUP | WS_VISIBLE, CRect(0, 0, 100, 100), nullptr, 0);
    m_pMainWnd = window;
    // The quit message is posted before the loop begins, so the loop ends by itself with 7.
    PostQuitMessage(7);
    return TRUE;
  }
  int ExitInstance() override {
    ++exitCalls;
    // The 100 added makes the result of this method visible in the exit code: 0 + 100 without a
    // loop, 7 + 100 after one.
    return CWinApp::ExitInstance() + 100;
  }
};

TEST_F(WindowTest, TheApplicationsExitCodeIsExitInstancesAnswer) {
  {
    // The block ends the first application object before the second is made, so the two never
    // exist together.
    CQuitApp app;
    EXPECT_EQ(AfxGetApp(), &app);
    EXPECT_EQ(AfxWinMain(nullptr, nullptr, nullptr, SW_SHOW), 100) << "InitInstance said no: no loop, code 0";
    EXPECT_EQ(app.exitCalls, 1);
  }
  CQuitApp app;
  app.init = TRUE;
  EXPECT_EQ(AfxWinMain(nullptr, nullptr, nullptr, SW_SHOW), 107) << "the loop ends with WM_QUIT's code";
  EXPECT_EQ(AfxGetMainWnd(), app.window);
  app.window->DestroyWindow();
  EXPECT_EQ(AfxGetMainWnd(), nullptr) << "the main window's end ends the loop";
  MSG m;
  // Destroying the main window posted another WM_QUIT, which no loop is left to read. Taking it
  // out keeps it from ending the loop of a later test on this thread.
  EXPECT_TRUE(PeekMessageW(&m, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
  // DestroyWindow ends only the window; the object came from new in InitInstance and is still
  // there to delete.
  delete app.window;
}


// A user-interface thread of its own class: a hidden frame as its main
// window, a thread message that counts, and the frame's close ending it.
class CFrameThread : public CWinThread {
  // AfxBeginThread gets only the runtime class, so the class must be able to make its own object.
  DECLARE_DYNCREATE(CFrameThread)
  DECLARE_MESSAGE_MAP()
 public:
  // The counters are written on the new thread and read on the test's, hence atomic. They are
  // static and so shared by all objects of the class.
  static inline std::atomic<int> pings{0};
  static inline std::atomic<DWORD> ranOn{0};
  int value = 0;  // set by the caller while the thread is suspended
  BOOL InitInstance() override {
    // This is stored before m_pMainWnd is set, because the test takes the main window as the sign
    // that the thread is ready and then reads the id.
    ranOn = GetCurrentThreadId();
    auto* frame = new CFrameWnd;
    if (!frame->Create(nullptr, u"Frame", WS_SYSMENU, CRect(0, 0, 0, 0))) return FALSE;
    m_pMainWnd = frame;
    frame->ActivateFrame(SW_HIDE);
    return TRUE;
  }
  // Adding value to the base result shows that the exit code passes through this object: 0 + 40 =
  // 40.
  int ExitInstance() override { return CWinThread::ExitInstance() + value; }
  afx_msg void OnPing(WPARAM, LPARAM) { ++pings; }
};
IMPLEMENT_DYNCREATE(CFrameThread, CWinThread)
BEGIN_MESSAGE_MAP(CFrameThread, CWinThread)
  ON_THREAD_MESSAGE(WM_APP + 5, OnPing)
END_MESSAGE_MAP()

TEST_F(WindowTest, AThreadMadeByItsClassRunsItsLoopUntilItsFrameCloses) {
  CWinThread* const mine = AfxGetThread();
  auto* thread = static_cast<CFrameThread*>(
      AfxBeginThread(RUNTIME_CLASS(CFrameThread), THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED));
  ASSERT_NE(thread, nullptr);
  EXPECT_EQ(AfxGetThread(), mine) << "making the object leaves the caller's thread object";
  // The object must outlive its thread, since the test still waits on its handle and reads the
  // exit code from it. Both members are set while the thread is suspended, before it can use them.
  thread->m_bAutoDelete = FALSE;
  thread->value = 40;
  // The result is the suspend count before the call: 1 from CREATE_SUSPENDED.
  EXPECT_EQ(thread->ResumeThread(), 1u);
  // One deadline of ten seconds covers both waiting loops below, not ten for each.
  const auto deadline = GetTickCount64() + 10000;
  while (!thread->m_pMainWnd && GetTickCount64() < deadline) Sleep(5);
  ASSERT_NE(thread->m_pMainWnd, nullptr);
  EXPECT_EQ(CFrameThread::ranOn.load(), thread->m_nThreadID);
  HWND frame = thread->m_pMainWnd->m_hWnd;
  EXPECT_FALSE(IsWindowVisible(frame));
  // A thread can take posted messages only once it has a message queue; the frame it has created
  // by now means there is one.
  EXPECT_TRUE(PostThreadMessageW(thread->m_nThreadID, WM_APP + 5, 0, 0));
  while (CFrameThread::pings == 0 && GetTickCount64() < deadline) Sleep(5);
  EXPECT_EQ(CFrameThread::pings.load(), 1);
  // Closing the frame destroys it (and its object), which ends the loop.
  SendMessageW(frame, WM_CLOSE, 0, 0);
  // The exit code is final only after the thread has ended, so the wait comes before it is read.
  ASSERT_EQ(WaitForSingleObject(thread->m_hThread, 10000), WAIT_OBJECT_0);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(thread->m_hThread, &code));
  EXPECT_EQ(code, 40u) << "WM_QUIT's 0 plus what ExitInstance adds";
  EXPECT_FALSE(IsWindow(frame));
  // With automatic deletion turned off above, the test owns the thread object.
  delete thread;
}

}  // namespace
