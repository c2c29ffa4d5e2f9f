// The colour profile page of the test model in a real property sheet: a
// Debian sRGB profile in the machine's colour folder is kept; a grey one, a
// file too short for a header, and the sRGB profile outside the colour folder
// are dropped with their messages, and the choice falls back.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <windows.h>

#include "ColourProfiles.h"
#include "joboptions_model.h"
#include "qvplat/msgbox.h"

namespace ui = qvtest::ui;

namespace {

// Debian's libgs-common ships these two.
const std::filesystem::path kDebianProfiles = "/usr/share/color/icc/ghostscript";

class ColourProfiles : public kzjobtest::JobOptionsSession {
 protected:
  // Copies a file of the host into the machine; its Windows path.
  std::u16string Place(const std::filesystem::path& from, const std::u16string& to) {
    std::error_code ec;
    const std::filesystem::path host = qvplat::ToHostPath(to);
    std::filesystem::create_directories(host.parent_path(), ec);
    std::filesystem::copy_file(from, host, std::filesystem::copy_options::overwrite_existing, ec);
    EXPECT_FALSE(ec) << from << ": " << ec.message();
    return to;
  }
};

TEST_F(ColourProfiles, OnlyAnRgbProfileInTheColourFolderIsKept) {
  ASSERT_TRUE(std::filesystem::exists(kDebianProfiles / "srgb.icc")) << "install Debian's libgs-common";
  const std::u16string folder = Kzpf::ColourFolder();
  ASSERT_FALSE(folder.empty());
  const std::u16string srgb = Place(kDebianProfiles / "srgb.icc", folder + u"\\srgb.icc");
  const std::u16string grey = Place(kDebianProfiles / "sgray.icc", folder + u"\\sgray.icc");
  const std::u16string outside = Place(kDebianProfiles / "srgb.icc", u"C:\\Users\\Public\\srgb.icc");
  const std::u16string shortFile = folder + u"\\short.icc";
  {
    std::ofstream out(qvplat::ToHostPath(shortFile), std::ios::binary);
    out << std::string(100, 'x');
  }
  struct Case {
    const char* what;
    std::u16string path;
    const char16_t* caption;  // empty: no message
    const char16_t* text;
  } cases[] = {
      {"the Debian sRGB profile", srgb, u"", u""},
      {"a grey profile", grey, u"Profile Not Accepted", u"sgray.icc is not a colour profile of an RGB monitor or scanner."},
      {"a file too short for a header", shortFile, u"Profile Not Accepted",
       u"short.icc is not a colour profile of an RGB monitor or scanner."},
      {"a profile outside the colour folder", outside, u"Profile Not in the Colour Folder",
       u"srgb.icc is not in the colour profile folder of this computer: profiles are taken from there only."},
      {"a profile that is gone", folder + u"\\gone.icc", u"Profile Not Found",
       u"The colour profile gone.icc cannot be opened."},
  };
  for (const Case& c : cases) {
    Set("ProFileSettings", "ICCFile");
    Set("ProfileMonitor", "FileName");
    ASSERT_EQ(data().SetValue(std::string("MonitorICCSetting"), c.path), S_OK);
    qvplat::ScriptedMessageBoxes boxes;
    std::u16string shown;
    WithUser(
        [&](HWND sheet) {
          const HWND monitor = ui::FindById(sheet, 21623);
          shown = ui::TextOf(monitor);
          if (std::string(c.what) == "the Debian sRGB profile") qvtest::Screenshot(sheet, "colour-profiles.png");
          ui::Click(ui::FindById(sheet, IDCANCEL));
        },
        [&] { return Open("DLG_C001_ColourProfiles"); });
    const bool refused = std::u16string(c.caption).size() > 0;
    ASSERT_EQ(boxes.Shown().size(), refused ? 1u : 0u) << c.what;
    if (refused) {
      EXPECT_EQ(boxes.Shown()[0].caption, c.caption) << c.what;
      EXPECT_EQ(boxes.Shown()[0].text, c.text) << c.what;
      EXPECT_EQ(shown, u"None") << c.what;
    } else {
      EXPECT_EQ(shown, u"srgb.icc") << c.what;
    }
  }
}

// Choosing "FileName" for a stored path checks it at once: a refused file is
// named, its path emptied, and the choice keeps its default.
TEST_F(ColourProfiles, SwitchingToTheFileChecksItThen) {
  ASSERT_TRUE(std::filesystem::exists(kDebianProfiles / "sgray.icc")) << "install Debian's libgs-common";
  const std::u16string grey = Place(kDebianProfiles / "sgray.icc", Kzpf::ColourFolder() + u"\\sgray.icc");
  Set("ProFileSettings", "ICCFile");
  Set("ProfileMonitor", "None");
  ASSERT_EQ(data().SetValue(std::string("MonitorICCSetting"), grey), S_OK);
  qvplat::ScriptedMessageBoxes boxes;
  Kzpf::CCstHandler_ProFile handler(data().GetCstHandler(), &data(), nullptr, false);
  data().ChangeOption(std::string("ProfileMonitor"), std::string("FileName"), &handler, HWND{nullptr});
  ASSERT_EQ(boxes.Shown().size(), 1u);
  EXPECT_EQ(boxes.Shown()[0].caption, u"Profile Not Accepted");
  EXPECT_EQ(WideValue("MonitorICCSetting"), u"");
  EXPECT_EQ(Value("ProfileMonitor"), "None");
}

}  // namespace
