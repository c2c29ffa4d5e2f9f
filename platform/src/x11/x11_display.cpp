// The X display through XCB: each top-level window the window system shows
// is an X window of the same place and size, its surface put into it as an
// image; what the X server reports of those windows goes back to the window
// system as display events. One thread reads the connection and wakes the
// threads whose windows the events are for.
#include <sys/socket.h>
#include <xcb/xcb.h>
#include <xcb/xcb_icccm.h>
#include <xcb/xcb_keysyms.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "user/display.h"
#include "keymap.h"
#include "qvplat/machine.h"

namespace qvplat::x11 {
namespace {

using user::DisplayEvent;
using user::DisplayWindow;

// An id of 0 marks a record that Show has just inserted and not yet given an X window. The thread
// id is taken at creation, and events for the window are posted to that thread.
struct XWindow {
  xcb_window_t id = 0;
  DWORD tid = 0;
  bool mapped = false;
  // What the last Show asked for; the next one compares against it and sends requests for the
  // place and title only if they differ.
  DisplayWindow look;
  std::deque<RECT> asked;  // places asked of the server whose confirmation has not come
};

// Callers' threads send requests while the reader thread handles events, and both meet in the maps
// and focus fields under m_. The mutex is not recursive, so a method that holds it must not call
// Post, which locks it again.
class XDisplay final : public user::DisplayBackend {
 public:
  XDisplay(xcb_connection_t* c, const xcb_screen_t* screen, std::string name) : c_(c), screen_(screen), name_(std::move(name)) {}
  ~XDisplay() override {
    // The thread exists only if Start succeeded; after a failed Start there is just the
    // connection, and perhaps the key symbols, to release.
    if (reader_.joinable()) {
      // The reader wakes to a closed connection and ends.
      closing_ = true;
      // Shutting the socket down makes the blocked xcb_wait_for_event return null. The reader must
      // be joined before the key symbols and the connection are freed, since it uses both.
      shutdown(xcb_get_file_descriptor(c_), SHUT_RDWR);
      reader_.join();
    }
    if (keysyms_) xcb_key_symbols_free(keysyms_);
    xcb_disconnect(c_);
  }

  // Checks what the window system's pixels need of the server and starts
  // the reader; false with the reason otherwise.
  bool Start(std::string* why) {
    // Surface pixels are sent as they are, apart from byte order, so the root visual must hold
    // red, green and blue in the masks 0xFF0000, 0xFF00 and 0xFF, with each pixel 32 bits wide.
    const xcb_setup_t* setup = xcb_get_setup(c_);
    bool visualOk = false;
    for (auto d = xcb_screen_allowed_depths_iterator(screen_); d.rem; xcb_depth_next(&d))
      for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v))
        if (v.data->visual_id == screen_->root_visual && v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR &&
            v.data->red_mask == 0xFF0000 && v.data->green_mask == 0xFF00 && v.data->blue_mask == 0xFF)
          visualOk = true;
    bool format32 = false;
    for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f))
      if (f.data->depth == screen_->root_depth && f.data->bits_per_pixel == 32) format32 = true;
    if (!visualOk || !format32 || screen_->root_depth != 24) {
      *why = "its screen is not 24-bit true colour with 32-bit pixels";
      return false;
    }
    const uint32_t probe = 1;
    const bool hostLittle = *reinterpret_cast<const uint8_t*>(&probe) == 1;
    // True when host and server disagree on byte order: a little-endian host with an MSB-first
    // server gives true != false, so Present must reverse each pixel.
    swap_ = hostLittle != (setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST);
    // XCB gives the limit in 4-byte units; 65535 units come to 262140 bytes.
    maxRequestBytes_ = static_cast<size_t>(xcb_get_maximum_request_length(c_)) * 4;
    gc_ = xcb_generate_id(c_);
    xcb_create_gc(c_, gc_, screen_->root, 0, nullptr);
    wmProtocols_ = Atom("WM_PROTOCOLS");
    wmDelete_ = Atom("WM_DELETE_WINDOW");
    netWmName_ = Atom("_NET_WM_NAME");
    utf8_ = Atom("UTF8_STRING");
    keysyms_ = xcb_key_symbols_alloc(c_);
    if (!wmProtocols_ || !wmDelete_ || !keysyms_ || xcb_connection_has_error(c_)) {
      *why = "the server did not answer its setup";
      return false;
    }
    // Started last, because the reader uses the atoms and key symbols without a lock and they must
    // be in place before its first event.
    reader_ = std::thread([this] { Read(); });
    return true;
  }

  // Creates the X window on the first call for a handle and later sends only the differences. The
  // requests are queued, so the caller needs Flush to be sure they go out.
  void Show(const DisplayWindow& look) override {
    std::lock_guard guard(m_);
    XWindow& w = windows_[look.hwnd];
    // X refuses a window of zero width or height, so an empty rectangle becomes 1 by 1.
    const int width = std::max<int>(1, look.rect.right - look.rect.left),
              height = std::max<int>(1, look.rect.bottom - look.rect.top);
    if (!w.id) {
      w.id = xcb_generate_id(c_);
      w.tid = look.tid;
      // Entered before the window is created, so the reader can already match the first events
      // that carry this id.
      byId_[w.id] = look.hwnd;
      const uint32_t mask = XCB_CW_BACK_PIXMAP | XCB_CW_BORDER_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK;
      // The values must stand in the order of the mask's bits, lowest first. No background pixmap
      // keeps the server from painting over the area before the program's pixels arrive, and
      // override-redirect is 1 for an unframed window, which keeps the window manager from framing
      // or placing it.
      const uint32_t values[] = {
          XCB_BACK_PIXMAP_NONE, 0, look.framed ? 0u : 1u,
          XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_KEY_PRESS |
              XCB_EVENT_MASK_KEY_RELEASE | XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE |
              XCB_EVENT_MASK_POINTER_MOTION | XCB_EVENT_MASK_LEAVE_WINDOW | XCB_EVENT_MASK_FOCUS_CHANGE};
      xcb_create_window(c_, XCB_COPY_FROM_PARENT, w.id, screen_->root, static_cast<int16_t>(look.rect.left),
                        static_cast<int16_t>(look.rect.top), static_cast<uint16_t>(width), static_cast<uint16_t>(height),
                        0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen_->root_visual, mask, values);
      // Announcing this protocol makes the window manager send a client message when the person
      // closes the window, which Read turns into kClose, instead of cutting the connection.
      xcb_atom_t protocols[] = {wmDelete_};
      xcb_icccm_set_wm_protocols(c_, w.id, wmProtocols_, 1, protocols);
      // The property holds two zero-terminated strings, instance then class. sizeof counts the
      // inner and the final zero, 13 bytes in all, where strlen would stop after the first string.
      static const char kClass[] = "qvplat\0P7410";
      xcb_icccm_set_wm_class(c_, w.id, sizeof kClass, kClass);
      xcb_icccm_wm_hints_t hints{};
      xcb_icccm_wm_hints_set_input(&hints, 1);
      xcb_icccm_wm_hints_set_normal(&hints);
      xcb_icccm_set_wm_hints(c_, w.id, &hints);
      // The link to the owner is made only here, at creation, and only if the owner already has
      // its own X window.
      if (auto owner = windows_.find(look.owner); owner != windows_.end() && owner->second.id)
        xcb_icccm_set_wm_transient_for(c_, w.id, owner->second.id);
      SetTitle(w.id, look.title);
      SetSizeHints(w.id, look, width, height);
    } else {
      if (!EqualRect(&look.rect, &w.look.rect)) {
        // Again in mask order. A negative coordinate travels as its two's complement, so -5 is
        // sent as 0xFFFFFFFB and the server reads it back as signed.
        const uint32_t place[] = {static_cast<uint32_t>(look.rect.left), static_cast<uint32_t>(look.rect.top),
                                  static_cast<uint32_t>(width), static_cast<uint32_t>(height)};
        xcb_configure_window(c_, w.id, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
                             place);
        // Remembered so that Configured can tell the server's confirmation from a move by the
        // person. A request that changes nothing brings no confirmation and its entry would
        // linger, hence the limit of 16 with the oldest dropped.
        w.asked.push_back(look.rect);
        if (w.asked.size() > 16) w.asked.pop_front();
        SetSizeHints(w.id, look, width, height);
      }
      if (look.title != w.look.title) SetTitle(w.id, look.title);
    }
    // The flag turns true only when the reader sees the map notice. A second Show before that
    // raises and maps again, and mapping a mapped window has no effect.
    if (!w.mapped) {
      // Shown again: on top, as a window that opens is.
      const uint32_t above[] = {XCB_STACK_MODE_ABOVE};
      xcb_configure_window(c_, w.id, XCB_CONFIG_WINDOW_STACK_MODE, above);
      xcb_map_window(c_, w.id);
    }
    w.look = look;
  }

  void Hide(HWND hwnd) override {
    std::lock_guard guard(m_);
    auto it = windows_.find(hwnd);
    if (it == windows_.end()) return;
    xcb_unmap_window(c_, it->second.id);
    // Cleared at once rather than on the unmap notice, so a Show that follows directly maps the
    // window again. The record and the X window are kept for that.
    it->second.mapped = false;
  }

  void Destroy(HWND hwnd) override {
    std::lock_guard guard(m_);
    auto it = windows_.find(hwnd);
    if (it == windows_.end()) return;
    xcb_destroy_window(c_, it->second.id);
    // With the id gone, Lookup fails for events of this window still on their way, and they are
    // dropped.
    byId_.erase(it->second.id);
    if (focusWanted_ == it->second.id) focusWanted_ = 0;
    windows_.erase(it);
  }

  // Sends the part of the area that lies inside the surface, in bands that fit the server's
  // request limit. The lock covers only finding the id, so copying pixels does not hold up the
  // reader; if the window is destroyed meanwhile, the server's error event is ignored in Read.
  void Present(HWND hwnd, const raster::Surface& surface, const raster::Rect& area) override {
    xcb_window_t id;
    {
      std::lock_guard guard(m_);
      auto it = windows_.find(hwnd);
      if (it == windows_.end()) return;
      id = it->second.id;
    }
    const raster::Rect a = area.Intersect(surface.Bounds());
    if (a.Empty()) return;
    const size_t rowBytes = static_cast<size_t>(a.Width()) * 4;
    // Leaves 64 bytes for the request's own header. With a limit of 262140 bytes and 1000 pixels a
    // row, 262076 / 4000 gives 65 rows per request, so 100 rows go as 65 and 35.
    const size_t room = maxRequestBytes_ > 64 ? maxRequestBytes_ - 64 : rowBytes;
    const int rowsPerRequest = static_cast<int>(std::max<size_t>(1, room / rowBytes));
    std::vector<uint32_t> pixels;
    for (int top = a.top; top < a.bottom; top += rowsPerRequest) {
      const int rows = std::min(rowsPerRequest, a.bottom - top);
      // The last band may be shorter, and the byte count sent below is taken from this size.
      pixels.resize(static_cast<size_t>(a.Width()) * rows);
      for (int y = 0; y < rows; ++y) {
        const uint32_t* from = surface.Row(top + y) + a.left;
        uint32_t* to = pixels.data() + static_cast<size_t>(y) * a.Width();
        // A pixel 0x00112233 becomes 0x33221100.
        if (swap_)
          for (int x = 0; x < a.Width(); ++x) to[x] = __builtin_bswap32(from[x]);
        else
          std::copy_n(from, a.Width(), to);
      }
      xcb_put_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, id, gc_, static_cast<uint16_t>(a.Width()), static_cast<uint16_t>(rows),
                    static_cast<int16_t>(a.left), static_cast<int16_t>(top), 0, screen_->root_depth,
                    static_cast<uint32_t>(pixels.size() * 4), reinterpret_cast<const uint8_t*>(pixels.data()));
    }
  }

  void Activate(HWND hwnd) override {
    std::lock_guard guard(m_);
    auto it = windows_.find(hwnd);
    if (it == windows_.end()) return;
    // The server refuses the focus for a window not yet on the screen: it
    // goes there once the window is mapped.
    focusWanted_ = it->second.id;
    if (it->second.mapped) GiveFocus();
  }

  // Show, Hide, Destroy and Present leave their requests in XCB's buffer, where they may wait
  // until this call.
  void Flush() override { xcb_flush(c_); }

  void ScreenSize(int* width, int* height) const override {
    *width = screen_->width_in_pixels;
    *height = screen_->height_in_pixels;
  }

 private:
  // Waits for the server's answer and gives 0, which is no valid atom, if none comes. The server
  // creates the atom if the name is new to it.
  xcb_atom_t Atom(const char* name) {
    xcb_intern_atom_reply_t* r =
        xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = r ? r->atom : 0;
    std::free(r);
    return atom;
  }

  void SetTitle(xcb_window_t id, const std::u16string& title) {
    const std::string text = ToUtf8(title);
    // The older and the newer title property both get UTF-8 text. The format is 8, so the length
    // is counted in bytes, not in characters.
    for (xcb_atom_t property : {static_cast<xcb_atom_t>(XCB_ATOM_WM_NAME), netWmName_})
      xcb_change_property(c_, XCB_PROP_MODE_REPLACE, id, property, utf8_, 8, static_cast<uint32_t>(text.size()), text.data());
  }

  // The place is the program's; a window without a sizing border keeps its size.
  void SetSizeHints(xcb_window_t id, const DisplayWindow& look, int width, int height) {
    xcb_size_hints_t size{};
    // The 1 marks place and size as chosen by the user, which window managers respect more than a
    // program's default.
    xcb_icccm_size_hints_set_position(&size, 1, look.rect.left, look.rect.top);
    xcb_icccm_size_hints_set_size(&size, 1, width, height);
    // Equal minimum and maximum leave no room for resizing: a 300 by 200 window gets both limits
    // at 300 by 200.
    if (!look.resizable) {
      xcb_icccm_size_hints_set_min_size(&size, width, height);
      xcb_icccm_size_hints_set_max_size(&size, width, height);
    }
    xcb_icccm_set_wm_normal_hints(c_, id, &size);
  }

  void GiveFocus() {  // under m_
    // The wish is used up even when the target already has the focus, so a later map notice does
    // not repeat it.
    const xcb_window_t target = std::exchange(focusWanted_, 0);
    if (target == focused_) return;  // the server changes nothing, and says nothing
    xcb_set_input_focus(c_, XCB_INPUT_FOCUS_PARENT, target, XCB_CURRENT_TIME);
    // The server's answers to this are echoes, not the person's doing.
    focusEcho_ = target;
    echoSince_ = std::chrono::steady_clock::now();
    // Mapped calls this on the reader thread, where no Flush from the window system need follow,
    // so the request is sent here.
    xcb_flush(c_);
  }

  // Both maps gain and lose a window together under the lock, so an id found in byId_ has its
  // record in windows_.
  bool Lookup(xcb_window_t id, HWND* hwnd, DWORD* tid) {  // under m_
    auto it = byId_.find(id);
    if (it == byId_.end()) return false;
    *hwnd = it->second;
    *tid = windows_[it->second].tid;
    return true;
  }

  // Fills in the window handle, so callers leave it unset. The lock is released before the event
  // is handed over; otherwise a delivery that came back into the display would deadlock.
  void Post(xcb_window_t id, DisplayEvent e) {
    HWND hwnd;
    DWORD tid;
    {
      std::lock_guard guard(m_);
      if (!Lookup(id, &hwnd, &tid)) return;
    }
    e.hwnd = hwnd;
    user::PostDisplayEvent(tid, std::move(e));
  }

  void Key(const xcb_key_press_event_t* k, bool press) {
    std::vector<uint32_t> syms(6);
    // The six columns are read in the order MeaningOfKey expects: two levels of group 1, two of
    // group 2, then levels 3 and 4 of group 1.
    for (int col = 0; col < 6; ++col) syms[col] = xcb_key_symbols_get_keysym(keysyms_, k->detail, col);
    KeyMeaning meaning = MeaningOfKey(k->detail, syms, k->state);
    if (!meaning.vk) return;
    DisplayEvent e;
    e.kind = press ? DisplayEvent::Kind::kKeyDown : DisplayEvent::Kind::kKeyUp;
    e.vk = meaning.vk;
    e.scan = meaning.scan;
    e.extended = meaning.extended;
    // Text goes with the press alone, so one stroke does not type its characters twice.
    if (press) e.text = std::move(meaning.text);
    Post(k->event, std::move(e));
  }

  void Button(const xcb_button_press_event_t* b, bool press) {
    DisplayEvent e;
    e.at = {b->event_x, b->event_y};
    // X numbers the wheel as buttons 4 to 7 and the side buttons as 8 and 9, which become 4 and 5
    // here.
    switch (b->detail) {
      case 1: case 2: case 3: e.button = b->detail; break;
      case 8: e.button = 4; break;
      case 9: e.button = 5; break;
      case 4: case 5: case 6: case 7:
        // One wheel notch arrives as a press and a release; counting both would scroll twice.
        if (!press) return;
        e.kind = DisplayEvent::Kind::kWheel;
        // Up (4) and right (7) are positive, down (5) and left (6) negative.
        e.wheel = (b->detail == 4 || b->detail == 7) ? WHEEL_DELTA : -WHEEL_DELTA;
        e.horizontal = b->detail >= 6;
        Post(b->event, std::move(e));
        return;
      default: return;
    }
    e.kind = press ? DisplayEvent::Kind::kButtonDown : DisplayEvent::Kind::kButtonUp;
    Post(b->event, std::move(e));
  }

  void Focus(const xcb_focus_in_event_t* f, bool in) {
    // Notices with the grab and ungrab modes come from a temporary keyboard grab, such as a window
    // manager's shortcut, and are left out.
    if (f->mode != XCB_NOTIFY_MODE_NORMAL && f->mode != XCB_NOTIFY_MODE_WHILE_GRABBED) return;
    // These details concern the pointer's position, a child window or no window at all, not this
    // window gaining or losing the focus itself.
    if (f->detail == XCB_NOTIFY_DETAIL_POINTER || f->detail == XCB_NOTIFY_DETAIL_INFERIOR ||
        f->detail == XCB_NOTIFY_DETAIL_POINTER_ROOT || f->detail == XCB_NOTIFY_DETAIL_NONE)
      return;
    {
      std::lock_guard guard(m_);
      // Recorded before the echo test, because GiveFocus compares against the real focus, whoever
      // moved it.
      if (in) focused_ = f->event;
      else if (focused_ == f->event) focused_ = 0;
      // What our own focus request caused: the window system knows already.
      // (A request the server refused causes nothing: the echo is not awaited long.)
      if (focusEcho_ && std::chrono::steady_clock::now() - echoSince_ > std::chrono::seconds(2)) focusEcho_ = 0;
      // While an echo is awaited, focus notices are swallowed. Moving the focus from A to B drops
      // the focus-out of A, then the focus-in of B ends the wait and is dropped too; the next
      // notice is posted.
      if (focusEcho_) {
        if (in && f->event == focusEcho_) focusEcho_ = 0;
        return;
      }
    }
    DisplayEvent e;
    e.kind = in ? DisplayEvent::Kind::kFocusIn : DisplayEvent::Kind::kFocusOut;
    Post(f->event, std::move(e));
  }

  void Configured(const xcb_configure_notify_event_t* n, bool synthetic) {
    int x = n->x, y = n->y;
    // A synthetic notice comes from the window manager and already holds screen coordinates, while
    // a real one is relative to the parent, which may be the frame. The question waits for the
    // server, so it is asked before the lock is taken.
    if (!synthetic) {
      // Under a window manager the window sits in a frame: its place on the screen is asked.
      xcb_translate_coordinates_reply_t* r =
          xcb_translate_coordinates_reply(c_, xcb_translate_coordinates(c_, n->window, screen_->root, 0, 0), nullptr);
      // Without a reply, as when the window is already gone, the event's own coordinates are kept.
      if (r) {
        x = r->dst_x;
        y = r->dst_y;
      }
      std::free(r);
    }
    const RECT rect{x, y, x + n->width, y + n->height};
    {
      std::lock_guard guard(m_);
      HWND hwnd;
      DWORD tid;
      if (!Lookup(n->window, &hwnd, &tid)) return;
      auto& asked = windows_[hwnd].asked;
      auto it = std::find_if(asked.begin(), asked.end(), [&](const RECT& a) { return EqualRect(&a, &rect); });
      if (it != asked.end()) {  // the server did what the window system asked
        // The server works in order, so older requests are settled too: with A, B and C asked, a
        // notice for B leaves only C. A place that matches none is reported as kMoved.
        asked.erase(asked.begin(), it + 1);
        return;
      }
    }
    DisplayEvent e;
    e.kind = DisplayEvent::Kind::kMoved;
    e.rect = rect;
    Post(n->window, std::move(e));
  }

  void Mapped(xcb_window_t id, bool mapped) {
    std::lock_guard guard(m_);
    HWND hwnd;
    DWORD tid;
    if (!Lookup(id, &hwnd, &tid)) return;
    windows_[hwnd].mapped = mapped;
    // Completes an Activate that came before the window was on the screen.
    if (mapped && focusWanted_ == id) GiveFocus();
  }

  void Read() {
    xcb_generic_event_t* held = nullptr;  // read ahead to tell a key's auto-repeat from its release
    for (;;) {
      // An event read ahead is handled first, which keeps the server's order.
      xcb_generic_event_t* ev = held ? held : xcb_wait_for_event(c_);
      held = nullptr;
      // Null means the connection has failed or the destructor shut it down.
      if (!ev) break;
      // The top bit only marks an event sent by another client; the remaining seven are its type.
      const uint8_t type = ev->response_type & 0x7F;
      const bool synthetic = (ev->response_type & 0x80) != 0;
      switch (type) {
        case XCB_KEY_PRESS:
          Key(reinterpret_cast<xcb_key_press_event_t*>(ev), true);
          break;
        case XCB_KEY_RELEASE: {
          auto* k = reinterpret_cast<xcb_key_release_event_t*>(ev);
          // Looks without waiting. Whatever it finds, key press or not, stays in held for the next
          // round.
          held = xcb_poll_for_event(c_);
          if (held && (held->response_type & 0x7F) == XCB_KEY_PRESS) {
            auto* next = reinterpret_cast<xcb_key_press_event_t*>(held);
            // X reports auto-repeat as a release and a press of the same key at the same time.
            // Leaving here drops that release, so a held key gives a run of kKeyDown and a single
            // kKeyUp at its end.
            if (next->detail == k->detail && next->time == k->time) break;  // held down: only the repeat counts
          }
          Key(k, false);
          break;
        }
        case XCB_BUTTON_PRESS:
        case XCB_BUTTON_RELEASE:
          Button(reinterpret_cast<xcb_button_press_event_t*>(ev), type == XCB_BUTTON_PRESS);
          break;
        case XCB_MOTION_NOTIFY: {
          auto* m = reinterpret_cast<xcb_motion_notify_event_t*>(ev);
          DisplayEvent e;
          e.kind = DisplayEvent::Kind::kPointerMove;
          e.at = {m->event_x, m->event_y};
          Post(m->event, std::move(e));
          break;
        }
        case XCB_LEAVE_NOTIFY: {
          auto* l = reinterpret_cast<xcb_leave_notify_event_t*>(ev);
          // Grabs also produce leave notices, and an inferior detail means the pointer went into a
          // child, so it is still inside.
          if (l->mode != XCB_NOTIFY_MODE_NORMAL || l->detail == XCB_NOTIFY_DETAIL_INFERIOR) break;
          DisplayEvent e;
          e.kind = DisplayEvent::Kind::kPointerLeft;
          Post(l->event, std::move(e));
          break;
        }
        case XCB_FOCUS_IN:
        case XCB_FOCUS_OUT:
          Focus(reinterpret_cast<xcb_focus_in_event_t*>(ev), type == XCB_FOCUS_IN);
          break;
        case XCB_EXPOSE: {
          auto* x = reinterpret_cast<xcb_expose_event_t*>(ev);
          DisplayEvent e;
          e.kind = DisplayEvent::Kind::kExposed;
          // Right and bottom are exclusive: x 10 with width 20 gives right 30.
          e.rect = {x->x, x->y, x->x + x->width, x->y + x->height};
          Post(x->window, std::move(e));
          break;
        }
        case XCB_CONFIGURE_NOTIFY:
          Configured(reinterpret_cast<xcb_configure_notify_event_t*>(ev), synthetic);
          break;
        case XCB_MAP_NOTIFY:
          Mapped(reinterpret_cast<xcb_map_notify_event_t*>(ev)->window, true);
          break;
        case XCB_UNMAP_NOTIFY:
          Mapped(reinterpret_cast<xcb_unmap_notify_event_t*>(ev)->window, false);
          break;
        case XCB_CLIENT_MESSAGE: {
          auto* cm = reinterpret_cast<xcb_client_message_event_t*>(ev);
          // Only the wish to close is passed on; the X window stays until Destroy is called.
          if (cm->type == wmProtocols_ && cm->format == 32 && cm->data.data32[0] == wmDelete_) {
            DisplayEvent e;
            e.kind = DisplayEvent::Kind::kClose;
            Post(cm->window, std::move(e));
          }
          break;
        }
        case XCB_MAPPING_NOTIFY:
          // Key looks keysyms up in this table, so without the refresh a layout change would leave
          // it using the old keys.
          xcb_refresh_keyboard_mapping(keysyms_, reinterpret_cast<xcb_mapping_notify_event_t*>(ev));
          break;
        default:
          break;  // errors of requests for windows already gone, and events not asked for
      }
      // XCB hands each event over as malloc'd memory. The one in held is freed in the round that
      // handles it.
      std::free(ev);
    }
    // The destructor sets closing_ before the shutdown, so the message appears only when the
    // connection was lost otherwise.
    if (!closing_) std::fprintf(stderr, "qvplat: the X display \"%s\" closed the connection; windows go on headless\n", name_.c_str());
  }

  xcb_connection_t* c_;
  const xcb_screen_t* screen_;  // the connection's setup holds it, and the depths after it
  std::string name_;
  bool swap_ = false;
  size_t maxRequestBytes_ = 0;
  xcb_gcontext_t gc_ = 0;
  xcb_atom_t wmProtocols_ = 0, wmDelete_ = 0, netWmName_ = 0, utf8_ = 0;
  xcb_key_symbols_t* keysyms_ = nullptr;  // the reader's only
  // Guards the two maps, the three focus ids and echoSince_. What Start sets up is not changed
  // afterwards and is read without it.
  std::mutex m_;
  std::map<HWND, XWindow> windows_;
  std::map<xcb_window_t, HWND> byId_;
  // In turn: the window to focus once mapped, the one whose focus-in is expected from our own
  // request, and the one that has the focus now; 0 stands for none.
  xcb_window_t focusWanted_ = 0, focusEcho_ = 0, focused_ = 0;
  std::chrono::steady_clock::time_point echoSince_;
  std::atomic<bool> closing_{false};
  std::thread reader_;
};

std::unique_ptr<user::DisplayBackend> Open(const std::string& name, std::string* why) {
  int number = 0;
  // An empty name lets XCB take the display from the DISPLAY environment variable. The result is
  // not null even on failure, so it is tested with xcb_connection_has_error and still has to be
  // disconnected.
  xcb_connection_t* c = xcb_connect(name.empty() ? nullptr : name.c_str(), &number);
  if (const int error = xcb_connection_has_error(c)) {
    xcb_disconnect(c);
    if (why)
      *why = error == XCB_CONN_CLOSED_PARSE_ERR ? "the name is not an X display's name" : "no X server answers there";
    return nullptr;
  }
  auto screens = xcb_setup_roots_iterator(xcb_get_setup(c));
  // The screen number comes from the display name: ":0.1" gives 1 and so one step. Running out of
  // screens leaves rem at 0.
  for (int i = 0; i < number && screens.rem; ++i) xcb_screen_next(&screens);
  if (!screens.rem) {
    xcb_disconnect(c);
    if (why) *why = "the server has no such screen";
    return nullptr;
  }
  // The display owns the connection from here on. If Start fails, its destructor disconnects, so
  // the path below must not do it again.
  auto display = std::make_unique<XDisplay>(c, screens.data, name);
  std::string reason;
  if (!display->Start(&reason)) {
    if (why) *why = reason;
    return nullptr;
  }
  return display;
}

// Exists for its initialiser, which registers Open during static initialisation.
const bool kRegistered = user::RegisterDisplayOpener(&Open);

}  // namespace
}  // namespace qvplat::x11
