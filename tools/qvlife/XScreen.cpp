/*
 * Runs an Xvfb server as a child process and takes pictures of its root window through an xcb
 * connection of its own. Start must succeed first: it learns the display's number over a pipe and
 * keeps it in name_, without which Write gives false. Write asks for the image again and again
 * until a pixel is not black, then WritePng turns it into a file. The destructor ends the server
 * and waits for it.
 */
#include "XScreen.h"

#include <png.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace qvlife {

XScreen::~XScreen() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
}

bool XScreen::Start(std::string* why) {
  int ready[2];
  if (pipe(ready) != 0) return false;
  const pid_t pid = fork();
  if (pid == 0) {
    close(ready[0]);
    const std::string fd = std::to_string(ready[1]);
    // The pipe's writing end stays open across the exec, and -displayfd names it. With -noreset
    // the server keeps its state when its last client leaves.
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x720x24", "-nolisten", "tcp", "-noreset",
           static_cast<char*>(nullptr));
    // Reached when the exec fails: the pipe closes with the child, so the parent stops waiting at
    // once instead of after 30 seconds.
    _exit(127);
  }
  close(ready[1]);
  if (pid < 0) {
    close(ready[0]);
    *why = "cannot start Xvfb";
    return false;
  }
  // Set before the wait, so the destructor also ends a server that never reported its number.
  pid_ = pid;
  // The server writes its display number once it takes clients.
  std::string number;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // The newline shows the number is whole: of "12\n", a first read might bring just "1", another
  // display.
  while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd p{ready[0], POLLIN, 0};
    if (poll(&p, 1, 200) <= 0) continue;
    char c[16];
    const ssize_t n = read(ready[0], c, sizeof c);
    if (n <= 0) break;
    number.append(c, static_cast<size_t>(n));
  }
  close(ready[0]);
  if (number.find('\n') == std::string::npos) {
    *why = "Xvfb did not start (is it installed?)";
    return false;
  }
  name_ = ":" + number.substr(0, number.find('\n'));
  return true;
}

namespace {

// The screen's 32-bit image (B G R x) as an RGB PNG into `out`. libpng
// reports a failure by a jump back into this function, so nothing with a
// destructor, and no variable changed after the jump's mark, lives across it.
bool WritePng(FILE* out, const uint8_t* data, int w, int h, uint8_t* row) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // A libpng error returns here with a nonzero value and takes the same way out as a failed
  // creation.
  if (!png || !info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, out);
  png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < h; ++y) {
    // Rows follow each other without padding: at 1280 pixels a row is 5120 bytes, so row 3 starts
    // at byte 15360.
    const uint8_t* p = data + static_cast<size_t>(y) * w * 4;
    for (int x = 0; x < w; ++x) {
      row[x * 3] = p[x * 4 + 2];
      row[x * 3 + 1] = p[x * 4 + 1];
      row[x * 3 + 2] = p[x * 4];
    }
    png_write_row(png, row);
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

bool XScreen::Write(const std::string& path, std::chrono::milliseconds limit) const {
  if (name_.empty()) return false;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  xcb_connection_t* c = xcb_connect(name_.c_str(), nullptr);
  if (!c || xcb_connection_has_error(c)) {
    if (c) xcb_disconnect(c);
    return false;
  }
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  const uint16_t w = screen->width_in_pixels, h = screen->height_in_pixels;
  xcb_get_image_reply_t* image = nullptr;
  for (;;) {
    image = xcb_get_image_reply(c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, 0, 0, w, h, ~0u), nullptr);
    bool drawn = false;
    if (image) {
      const uint8_t* data = xcb_get_image_data(image);
      const int length = xcb_get_image_data_length(image);
      // The fourth byte of a pixel is no colour and is left out; a wholly black screen counts as
      // nothing shown.
      for (int i = 0; i < length && !drawn; i += 4) drawn = data[i] | data[i + 1] | data[i + 2];
    }
    // At the limit the last image is kept, so a screen still black is written as it is.
    if (drawn || std::chrono::steady_clock::now() >= deadline) break;
    free(image);
    image = nullptr;
    usleep(50 * 1000);
  }
  bool ok = false;
  // WritePng reads w * h * 4 bytes unchecked, 3686400 for 1280 by 720, so a shorter reply is
  // refused here.
  if (image && xcb_get_image_data_length(image) >= static_cast<int>(w) * h * 4) {
    const uint8_t* data = xcb_get_image_data(image);
    std::vector<uint8_t> row(static_cast<size_t>(w) * 3);
    if (FILE* out = std::fopen(path.c_str(), "wb")) {
      ok = WritePng(out, data, w, h, row.data());
      std::fclose(out);
    }
  }
  free(image);
  xcb_disconnect(c);
  return ok;
}

}  // namespace qvlife
