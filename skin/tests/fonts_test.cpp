// The embedded faces stay the library's own faces however often a process
// adds and removes them: a face asked for while they were away, and a face
// whose earlier font file was let go, are looked up again once they come.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "akapp.h"
#include "fresh_machine.h"
#include "UXState.h"
#include "win/gdi_fonts.h"

namespace {

using namespace UXStyle;

struct FaceSeen {
  std::u16string face;
  int width = 0;
};

// The face a font of that name answers to and the width of a sample in it.
FaceSeen Seen(const char16_t* face, int height) {
  HDC dc = CreateCompatibleDC(nullptr);
  HFONT font = CreateFontW(height, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, face);
  HGDIOBJ old = SelectObject(dc, font);
  WCHAR name[LF_FACESIZE] = {};
  GetTextFaceW(dc, LF_FACESIZE, name);
  SIZE size{};
  const std::u16string sample = u"Mmmm iiii Wwww 0123";
  GetTextExtentPoint32W(dc, sample.c_str(), static_cast<int>(sample.size()), &size);
  SelectObject(dc, old);
  DeleteObject(font);
  DeleteDC(dc);
  return {name, size.cx};
}

class SkinFonts : public qvtest::FreshMachine {};

TEST_F(SkinFonts, TheEmbeddedFacesAnswerAgainAfterTheyWereRemovedAndAdded) {
  UXFontState& state = UXGetFontState();
  if (state.fonts.empty()) UXLoadEmbeddedFonts(state);
  // "Quorvel Sans" is DejaVu Sans Condensed renamed.
  EXPECT_EQ(Seen(u"Quorvel Sans", -30).width, Seen(u"DejaVu Sans Condensed", -30).width);

  for (HANDLE h : state.fonts)
    if (h) RemoveFontMemResourceEx(h);
  state.fonts.clear();
  EXPECT_NE(Seen(u"Quorvel Sans", -31).face, u"Quorvel Sans") << "asked for while the faces are away";
  // The descriptors the removed fonts had are another file's now.
  std::vector<int> taken;
  for (int i = 0; i < 4; ++i) taken.push_back(::open("/dev/null", O_RDONLY | O_CLOEXEC));

  UXLoadEmbeddedFonts(state);
  const FaceSeen back = Seen(u"Quorvel Sans", -32);
  EXPECT_EQ(back.face, u"Quorvel Sans");
  EXPECT_EQ(back.width, Seen(u"DejaVu Sans Condensed", -32).width) << "drawn in its own face, not a substitute";
  for (int fd : taken) ::close(fd);
}

}  // namespace
