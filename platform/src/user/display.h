// Where a display plugs into the window system. Every top-level window is
// drawn into its own surface whatever shows it; with no display (headless,
// the default) nothing else happens. A display shows each visible top-level
// window as a window of its own and reports what the person does to it;
// the window system turns those reports into window messages on the
// window's own thread, in the order Windows sends them.
//
// The window system calls a display from the window's thread, when that
// thread's message loop has nothing more to take (so what it drew is
// shown once, not after every stroke). A display reports from any thread.
#pragma once

#include <memory>
#include <string>

#include "raster/raster.h"
#include "win/user.h"

// Input messages and keys of Windows that only a display makes, beside
// those of win/user.h.
#ifndef WM_NCRBUTTONDOWN
#define WM_NCRBUTTONDOWN 0x00A4
#define WM_NCRBUTTONUP 0x00A5
#define WM_NCMBUTTONDOWN 0x00A7
#define WM_NCMBUTTONUP 0x00A8
#define WM_NCXBUTTONDOWN 0x00AB
#define WM_NCXBUTTONUP 0x00AC
#endif
#ifndef WM_XBUTTONDOWN
#define WM_XBUTTONDOWN 0x020B
#define WM_XBUTTONUP 0x020C
#define WM_XBUTTONDBLCLK 0x020D
#endif
#ifndef WM_MOUSEHWHEEL
#define WM_MOUSEHWHEEL 0x020E
#endif
#ifndef WHEEL_DELTA
#define WHEEL_DELTA 120
#endif
#ifndef XBUTTON1
#define XBUTTON1 0x0001
#define XBUTTON2 0x0002
#endif
#ifndef MK_XBUTTON1
#define MK_XBUTTON1 0x0020
#define MK_XBUTTON2 0x0040
#endif
#ifndef VK_SNAPSHOT
#define VK_SNAPSHOT 0x2C
#endif
#ifndef VK_RWIN
#define VK_RWIN 0x5C
#endif
#ifndef VK_SEPARATOR
#define VK_SEPARATOR 0x6C
#endif
#ifndef VK_SCROLL
#define VK_SCROLL 0x91
#endif
#ifndef VK_OEM_1
#define VK_OEM_1 0xBA
#define VK_OEM_PLUS 0xBB
#define VK_OEM_COMMA 0xBC
#define VK_OEM_MINUS 0xBD
#define VK_OEM_PERIOD 0xBE
#define VK_OEM_2 0xBF
#define VK_OEM_3 0xC0
#define VK_OEM_4 0xDB
#define VK_OEM_5 0xDC
#define VK_OEM_6 0xDD
#define VK_OEM_7 0xDE
#define VK_OEM_102 0xE2
#endif

namespace qvplat::user {

// A top-level window as a display shows it.
struct DisplayWindow {
  HWND hwnd = nullptr;
  DWORD tid = 0;          // the thread its events go to
  HWND owner = nullptr;   // shown above its owner
  RECT rect{};            // on the screen, frame included (the surface's size)
  std::u16string title;
  bool framed = false;     // has a caption: the desktop manages it; else a pop-up (menu, list, tip)
  bool resizable = false;  // has a sizing border
};

// What a display reports, in the window system's terms.
struct DisplayEvent {
  enum class Kind {
    kPointerMove,
    kPointerLeft,  // the pointer went off the window to no window of the process
    kButtonDown,
    kButtonUp,
    kWheel,
    kKeyDown,
    kKeyUp,
    kFocusIn,   // the person made the window the one that takes the keys
    kFocusOut,  // another program's window took them
    kMoved,     // moved or resized: `rect`
    kClose,     // the person asked the window to close
    kExposed,   // part of the window must be shown again: `rect`, window coordinates
  };
  Kind kind = Kind::kPointerMove;
  HWND hwnd = nullptr;
  POINT at{};        // pointer and wheel events: relative to the window's top-left corner
  int button = 0;    // 1 left, 2 middle, 3 right, 4 and 5 the side buttons
  int wheel = 0;     // kWheel: +WHEEL_DELTA a notch away from the person, -WHEEL_DELTA towards
  bool horizontal = false;
  int vk = 0;        // keys: the virtual key, 0 for a key Windows has none for
  int scan = 0;      // and the keyboard's scan code
  bool extended = false;
  std::u16string text;  // kKeyDown: the characters the keyboard map gives the key
  RECT rect{};
};

class DisplayBackend {
 public:
  virtual ~DisplayBackend() = default;
  // Shows the window (made the first time), or brings what shows up to date.
  virtual void Show(const DisplayWindow& w) = 0;
  virtual void Hide(HWND hwnd) = 0;
  virtual void Destroy(HWND hwnd) = 0;
  // Puts `area` of the window's surface (window coordinates) on the display.
  virtual void Present(HWND hwnd, const raster::Surface& surface, const raster::Rect& area) = 0;
  // The window became the active one: it takes the keys.
  virtual void Activate(HWND hwnd) = 0;
  virtual void Flush() = 0;
  // The size of the screen the windows show on, in pixels.
  virtual void ScreenSize(int* width, int* height) const = 0;
};

// How a display is opened by name ("" for the host's default); null with the
// reason in `why`. A display's wing registers its opener at load time and
// returns true, for a namespace-scope initializer.
using DisplayOpener = std::unique_ptr<DisplayBackend> (*)(const std::string& name, std::string* why);
bool RegisterDisplayOpener(DisplayOpener open);

// Opens the display of that name through the registered opener; null with
// the reason when there is none or it fails.
std::unique_ptr<DisplayBackend> OpenDisplay(const std::string& name, std::string* why);

// A display's report for the thread that owns the window (from any thread):
// the thread's message loop takes it the next time it looks for a message.
void PostDisplayEvent(DWORD tid, DisplayEvent event);

}  // namespace qvplat::user
