// Form overlay registration on the test model's queue: a form file is
// recognised by its job header and its end, a table of bad files makes no
// job, and a good one reaches the simulated printer as its own job: a new
// job header, the file's page data as it was, the job's end.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include <windows.h>

#include "DspCreator.h"
#include "FormOverlay.h"
#include "PrinterSim.h"
#include "joboptions_model.h"
#include "qvplat/machine.h"
#include "qvplat/commdlg.h"
#include "qvplat/msgbox.h"
#include "test_window.h"
#include "win/prsht.h"

namespace {

namespace ui = qvtest::ui;

const std::string kUel = "\x1b%-12345X";
const std::string kHeader = kUel + "@PJL JOB NAME=\"form\"\r\n@PJL SET RESOLUTION=600\r\n@PJL ENTER LANGUAGE=PCLXL\r\n";
const std::string kPage = ") HP-PCL XL;2;0;\r\nform page bytes \x01\x02\x03 with CR LF\r\n in them";
const std::string kEnd = kUel + "@PJL EOJ\r\n";

class FormOverlay : public kzjobtest::JobOptionsSession {
 protected:
  // Writes `bytes` as a file of the machine; its Windows path.
  std::u16string WriteForm(const char16_t* name, const std::string& bytes) {
    const std::u16string path = std::u16string(u"C:\\Users\\Public\\") + name;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(file, INVALID_HANDLE_VALUE) << qvplat::ToUtf8(path);
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
    return path;
  }
};

// The same with the simulated printer at the queue's port, in a network of
// the test's own.
class FormOverlayPrinted : public FormOverlay {
 protected:
  void SetUp() override {
    FormOverlay::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    std::string why;
    if (!qvsim::EnterPrivateNetwork(&why)) GTEST_SKIP() << why;
    qvsim::SimulatorOptions options;
    options.snmpPort = 0;
    options.printTime = std::chrono::milliseconds(10);
    printer_ = std::make_unique<qvsim::PrinterSimulator>(options);
    ASSERT_TRUE(printer_->Start(&why)) << why;
  }
  void TearDown() override {
    printer_.reset();
    FormOverlay::TearDown();
  }
  std::unique_ptr<qvsim::PrinterSimulator> printer_;
};

// Which files are form files, where their page data lies, and why the
// others are refused.
TEST_F(FormOverlay, AFormFileIsKnownByItsHeaderAndItsEnd) {
  // With the Universal Exit Language in front, a first line of 1024 bytes.
  const std::string longLine = kUel + std::string(1024 - kUel.size(), 'x');
  struct Case {
    const char* what;
    std::string bytes;
    uint16_t kind;        // 0: refused
    std::string data;     // the page data sent
  } cases[] = {
      {"a header ending in the language switch", kHeader + kPage + kEnd, Kzpf::kFormAfterEnterLine, kPage},
      {"a header ending in an @PL> line", kUel + "@PJL JOB\r\n@PL>PCLXL\n" + kPage + kEnd, Kzpf::kFormAfterPlLine, kPage},
      // Its own trailer is the file's own PJL: only the page data goes out,
      // the job end is the driver's.
      {"its own job trailer after the end", kHeader + kPage + kUel + "@PJL EOJ\r\n@PJL COMMENT KZJOBINFO END\r\n",
       Kzpf::kFormWithOwnTrailer, kPage},
      {"its own trailer and more of its PJL", kHeader + kPage + kUel + "@PJL SET SECRET=1\r\n@PJL COMMENT KZJOBINFO END\r\n",
       Kzpf::kFormWithOwnTrailer, kPage},
      {"a line of 1024 bytes then CR LF", longLine + "\r\n@PJL ENTER LANGUAGE=PCLXL\n" + kPage + kEnd,
       Kzpf::kFormAfterEnterLine, kPage},
      {"a line longer than 1024 bytes", longLine + "y\n@PJL ENTER LANGUAGE=PCLXL\n" + kPage + kEnd, 0, ""},
      {"no language switch", kUel + "@PJL JOB\r\n" + kPage + kEnd, 0, ""},
      {"a header that ends in a line feed and nothing more", kUel + "@PJL JOB\r\n", 0, ""},
      {"no job end", kHeader + kPage, 0, ""},
      {"a NUL after the last job end", kHeader + kPage + kUel + std::string("\0x", 2), 0, ""},
      {"the page data ends before it starts", kUel + "@PJL ENTER LANGUAGE=PCLXL\n", 0, ""},
      {"a job end of its own inside the page data",
       kHeader + "page " + kUel + "@PJL SET SECRET=1\r\n@PJL ENTER LANGUAGE=PCLXL\r\nmore" + kEnd, 0, ""},
      {"an empty file", "", 0, ""},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::u16string path = WriteForm((u"form" + qvplat::FromUtf8(std::to_string(n++)) + u".prn").c_str(), c.bytes);
    Kzpf::CKzFormFile form;
    ASSERT_TRUE(form.OpenFormFile(path, u".prn")) << c.what;
    const bool located = form.LocateFormData();
    EXPECT_EQ(located, c.kind != 0) << c.what << ": " << form.Refusal();
    if (!located) {
      EXPECT_FALSE(form.Refusal().empty()) << c.what;
      continue;
    }
    EXPECT_EQ(form.Kind(), c.kind) << c.what;
    std::string data(form.DataLength(), '\0');
    EXPECT_EQ(form.ReadAt(form.DataStart(), data.data(), form.DataLength()), form.DataLength());
    EXPECT_EQ(data, c.data) << c.what;
  }
}

// Positions are 32-bit: a form file of 2 GiB is refused before its page
// data is walked (it is made sparse, so it takes no disk).
TEST_F(FormOverlay, AFormFileOf2GiBIsRefused) {
  const std::u16string path = WriteForm(u"huge.prn", kHeader + kPage);
  std::filesystem::resize_file(qvplat::ToHostPath(path), 0x80000000u - kEnd.size());
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  LARGE_INTEGER end{};
  SetFilePointerEx(file, end, nullptr, FILE_END);
  DWORD written = 0;
  WriteFile(file, kEnd.data(), static_cast<DWORD>(kEnd.size()), &written, nullptr);
  CloseHandle(file);
  Kzpf::CKzFormFile form;
  ASSERT_TRUE(form.OpenFormFile(path, u".prn"));
  EXPECT_FALSE(form.LocateFormData());
  EXPECT_EQ(form.Refusal(), "the form file is 2 GiB or larger");
  form.Close();
  std::filesystem::remove(qvplat::ToHostPath(path));
}

TEST_F(FormOverlay, TheFormNameDropsOnlyTheBrowseExtension) {
  struct Case {
    const char16_t* file;
    const char16_t* name;
  } cases[] = {{u"letter.prn", u"letter"},
               {u"letter.head.prn", u"letter.head"},
               {u"letter.txt", u"letter.txt"},
               {u"x.prn.bak", u"x.prn.bak"}};
  for (const Case& c : cases) {
    Kzpf::CKzFormFile form;
    ASSERT_TRUE(form.OpenFormFile(WriteForm(c.file, kHeader + kPage + kEnd), u".prn"));
    EXPECT_EQ(form.GetFormName(), c.name) << qvplat::ToUtf8(c.file);
  }
}

// A registered form reaches the printer as a job of its own; a bad file
// makes none.
TEST_F(FormOverlayPrinted, ARegisteredFormReachesThePrinterFramedAsItsOwnJob) {

  Kzpf::CKzFormFile bad;
  ASSERT_TRUE(bad.OpenFormFile(WriteForm(u"bad.prn", kHeader + "page " + kUel + "@PJL EOJ\r\npage" + kEnd), u".prn"));
  EXPECT_FALSE(bad.LocateFormData());
  EXPECT_EQ(Kzpf::PrintFormOverlay(data(), bad, nullptr), -1) << "an unlocated file makes no job";

  Kzpf::CKzFormFile form;
  ASSERT_TRUE(form.OpenFormFile(WriteForm(u"letterhead.prn", kHeader + kPage + kEnd), u".prn"));
  ASSERT_TRUE(form.LocateFormData()) << form.Refusal();
  ASSERT_EQ(Kzpf::PrintFormOverlay(data(), form, nullptr), 0);
  ASSERT_TRUE(printer_->WaitForPrinted(1, std::chrono::seconds(20)));
  const std::vector<qvsim::ReceivedJob> jobs = printer_->Jobs();
  ASSERT_EQ(jobs.size(), 1u) << "the bad file sent nothing";
  const std::string& bytes = jobs[0].bytes;
  EXPECT_EQ(bytes.rfind(kUel, 0), 0u) << "the job starts with the Universal Exit Language";
  // The job header's lines end as the header maker ends them.
  const size_t enter = bytes.find("@PJL ENTER LANGUAGE=PCLXL");
  ASSERT_NE(enter, std::string::npos) << bytes;
  const size_t data = bytes.find('\n', enter) + 1;
  const std::string end = kUel + "@PJL EOJ";
  ASSERT_GT(bytes.size(), data + kPage.size());
  EXPECT_EQ(bytes.substr(data, kPage.size()), kPage) << "the page data as the file held it";
  EXPECT_EQ(bytes.substr(data + kPage.size(), end.size()), end) << "then the job's end";
  EXPECT_NE(bytes.find("DNAME=letterhead"), std::string::npos) << "the job is named after the form";
  EXPECT_EQ(bytes.find("RESOLUTION=600"), std::string::npos) << "the file's own header is not sent";
}

// A registration whose job does not end (the spool disk full when the page
// ends) registers nothing: no completion message, the form name of the last
// registration stays, no job is left and the printer gets none. Cancel in
// the completion message keeps the name too, though the form went out; OK
// stores the file's name up to its last dot.
TEST_F(FormOverlayPrinted, OnlyARegistrationThatEndedAndWasConfirmedNamesTheForm) {
  ASSERT_EQ(data().SetValue(std::string("FormOverlayName"), std::u16string(u"previous")), S_OK);
  struct Case {
    const char* what;
    const char* spoolSpace;
    int press;  // the completion message's answer; 0: no message is due
    const char16_t* file;
    bool registered;
    const char16_t* name;  // "FormOverlayName" afterwards
    size_t printed;        // jobs the printer has had
  } cases[] = {
      {"the job does not end", "0", 0, u"letterhead.prn", false, u"previous", 0},
      {"Cancel in the completion message", "", IDCANCEL, u"letterhead.prn", false, u"previous", 1},
      {"OK", "", IDOK, u"letter.head.prn", true, u"letter.head", 2},
  };
  for (const Case& c : cases) {
    const std::u16string path = WriteForm(c.file, kHeader + kPage + kEnd);
    qvplat::ScriptedMessageBoxes boxes;
    if (c.press != 0) boxes.Press(c.press);
    qvplat::SetMachineSetting("spoolspace", c.spoolSpace);
    EXPECT_EQ(Kzpf::RegisterFormOverlay(data(), nullptr, path, c.file), c.registered) << c.what;
    EXPECT_EQ(boxes.Shown().size(), c.press != 0 ? 1u : 0u) << c.what << ": the completion message";
    EXPECT_EQ(WideValue("FormOverlayName"), c.name) << c.what;
    if (c.printed > 0) {
      EXPECT_TRUE(printer_->WaitForPrinted(c.printed, std::chrono::seconds(20))) << c.what;
    }
    EXPECT_EQ(printer_->Jobs().size(), c.printed) << c.what;
    EXPECT_TRUE(qvplat::WaitForEmptyQueue(u"P7410", 20000)) << c.what << ": no job is left behind";
  }
}

// Both open dialogs of the form file say on their OK button what it does.
TEST_F(FormOverlay, TheFormFileDialogsOkButtonSaysRegister) {
  const std::u16string path = WriteForm(u"letterhead.prn", kHeader + kPage + kEnd);
  for (const bool itemDialog : {true, false}) {
    SCOPED_TRACE(itemDialog ? "item dialog" : "classic dialog");
    qvplat::ScriptedCommonDialogs dialogs;
    dialogs.Choose(path);
    Kzpf::CCommOpenFileDlg_SubmitForm dialog(nullptr, &data());
    dialog.AddFilter(u"Form files (*.prn)", u"*.prn");
    std::u16string folder, name;
    ASSERT_TRUE(itemDialog ? dialog.ShowItemDialog(folder, name) : dialog.ShowClassic(folder, name));
    EXPECT_EQ(folder + name, path);
    ASSERT_EQ(dialogs.Shown().size(), 1u);
    EXPECT_EQ(dialogs.Shown()[0].okLabel, u"Register");
  }
}

// The user registers a form from the watermark and form tab: the button
// opens the form file dialog (its filter from the description's pattern),
// the chosen file reaches the printer, and once the user confirms the
// completion message the tab's edit shows the form's name.
TEST_F(FormOverlayPrinted, TheTabsButtonRegistersAChosenFormAndTheTabShowsItsName) {
  const std::u16string path = WriteForm(u"letterhead.prn", kHeader + kPage + kEnd);

  Kzpf::CDspCreator creator;
  std::unique_ptr<Kzpf::CDspTab> tab = creator.CreateTab(session(), data(), true, "TAB_T014_WatermarkForm");
  ASSERT_NE(tab, nullptr);
  HWND frame = nullptr;
  const HWND window = ShowTab(*tab, u"Watermark and Form", 420, 400, &frame);
  ASSERT_NE(window, nullptr);
  const HWND button = Item(window, "BTN_T014_RegisterForm");
  const HWND edit = Item(window, "EDT_T014_FormOverlayName");
  ASSERT_NE(button, nullptr);
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(ui::TextOf(edit), u"");

  qvplat::ScriptedCommonDialogs dialogs;
  dialogs.Choose(path);
  qvplat::ScriptedMessageBoxes boxes;
  boxes.Press(IDOK);
  ui::Click(button);
  ui::Pump();
  ASSERT_EQ(dialogs.Shown().size(), 1u);
  EXPECT_EQ(dialogs.Shown()[0].title, u"Register Form Overlay");
  EXPECT_EQ(dialogs.Shown()[0].filters, std::vector<std::u16string>{u"Form files (*.prn)"});
  EXPECT_EQ(dialogs.Shown()[0].okLabel, u"Register");
  EXPECT_TRUE(dialogs.Shown()[0].accepted);
  ASSERT_EQ(boxes.Shown().size(), 1u) << "the completion message";
  EXPECT_EQ(boxes.Shown()[0].caption, u"Form Overlay Registered");
  EXPECT_EQ(boxes.Shown()[0].text, u"The form overlay letterhead.prn was sent to the printer.");
  EXPECT_EQ(WideValue("FormOverlayName"), u"letterhead");
  EXPECT_EQ(ui::TextOf(edit), u"letterhead") << "the page is refreshed";
  ASSERT_TRUE(printer_->WaitForPrinted(1, std::chrono::seconds(20)));
  ASSERT_EQ(printer_->Jobs().size(), 1u);
  EXPECT_NE(printer_->Jobs()[0].bytes.find(kPage), std::string::npos);
  qvtest::Screenshot(frame, "form-overlay-tab.png");
  DestroyWindow(window);
  DestroyWindow(frame);
  ui::Pump();
}

// Each Browse button stores the folder and the name (without its last
// extension) of the file chosen; a name beyond the feature's length brings
// message 48 and the file dialog again; cancelling stores nothing. Only the
// background form being made may name a file that does not exist yet.
TEST_F(FormOverlay, EachBrowseButtonStoresTheChosenFileAndAsksAgainForOneBeyondTheLimits) {
  CreateDirectoryW(u"C:\\Users\\Public\\Forms", nullptr);
  const std::u16string folder = u"C:\\Users\\Public\\Forms\\";
  const std::u16string tooLong = std::u16string(70, u'x') + u".prn";
  for (const std::u16string& name : {std::u16string(u"head.v2.prn"), tooLong}) {
    HANDLE file = CreateFileW((folder + name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);
  }
  // Each dialog opens from the watermark and form tab's own button.
  const std::map<std::string, std::string> opener = {{"DLG_D047_CreateBackgroundForm", "BTN_T014_CreateBackgroundForm"},
                                                     {"DLG_D053_FormOverlay", "BTN_T014_FormOverlay"}};
  struct Case {
    const char* place;   // a dialog, or the tab
    const char* button;
    const char* nameFeature;
    std::vector<std::u16string> chosen;  // one a dialog, "" cancels it
    const char16_t* storedName;          // null: nothing stored
    size_t refusals;                     // message 48 shown
  } cases[] = {
      {"DLG_D047_CreateBackgroundForm", "BTN_D047_Browse", "FormName", {folder + u"head.v2.prn"}, u"head.v2", 0},
      {"DLG_D047_CreateBackgroundForm", "BTN_D047_Browse", "FormName", {folder + u"letterhead.prn", folder + u"new.prn"},
       u"new", 1},
      {"DLG_D053_FormOverlay", "BTN_D053_Browse", "FormOverlayName", {folder + tooLong, folder + u"head.v2.prn"},
       u"head.v2", 1},
      {"DLG_D053_FormOverlay", "BTN_D053_Browse", "FormOverlayName", {folder + u"new.prn"}, nullptr, 0},
      {"DLG_D053_FormOverlay", "BTN_D053_Browse", "FormOverlayName", {u""}, nullptr, 0},
      {"TAB_T014_WatermarkForm", "BTN_T014_Browse", "FormOverlayName", {folder + tooLong, u""}, nullptr, 1},
      {"TAB_T014_WatermarkForm", "BTN_T014_Browse", "FormOverlayName", {folder + u"head.v2.prn"}, u"head.v2", 0},
  };
  for (const Case& c : cases) {
    const std::string what = std::string(c.button) + " " + qvplat::ToUtf8(c.chosen.front());
    Set("FormFolder", "");
    Set(c.nameFeature, "");
    qvplat::ScriptedCommonDialogs dialogs;
    for (const std::u16string& chosen : c.chosen) {
      if (chosen.empty()) {
        dialogs.Cancel();
      } else {
        dialogs.Choose(chosen);
      }
    }
    qvplat::ScriptedMessageBoxes boxes;
    const auto browse = [&](HWND window) {
      EXPECT_EQ(ui::TextOf(Item(window, c.button)), u"Browse...") << what << ": it opens a dialog";
      ui::Click(Item(window, c.button));
      ui::Pump();
    };
    if (std::string(c.place).rfind("TAB_", 0) == 0) {
      Kzpf::CDspCreator creator;
      std::unique_ptr<Kzpf::CDspTab> tab = creator.CreateTab(session(), data(), true, c.place);
      ASSERT_NE(tab, nullptr);
      HWND frame = nullptr;
      const HWND window = ShowTab(*tab, u"Watermark and Form", 420, 400, &frame);
      ASSERT_NE(window, nullptr);
      browse(window);
      if (c.storedName != nullptr) qvtest::Screenshot(frame, "form-browse-tab.png");
      DestroyWindow(window);
      DestroyWindow(frame);
      ui::Pump();
    } else {
      std::u16string caption;
      OpenFromTab(
          "TAB_T014_WatermarkForm", opener.at(c.place),
          [&](HWND dialog) {
            caption = ui::TextOf(dialog);
            browse(dialog);
            if (c.storedName != nullptr && c.refusals != 0) {
              qvtest::Screenshot(dialog, std::string(c.place).substr(4, 4) + "-form-file.png");
            }
            ui::Click(GetDlgItem(dialog, IDOK));
          },
          [&](HWND tab) {
            EXPECT_EQ(ui::TextOf(Item(tab, opener.at(c.place))),
                      std::string(c.place) == "DLG_D053_FormOverlay" ? u"Form Overlay..." : u"Create Background Form...");
          });
      EXPECT_EQ(caption, std::string(c.place) == "DLG_D053_FormOverlay" ? u"Form Overlay" : u"Create Background Form")
          << what;
    }
    EXPECT_EQ(dialogs.Shown().size(), c.chosen.size()) << what;
    if (!dialogs.Shown().empty()) { EXPECT_EQ(dialogs.Shown()[0].title, u"Register Form Overlay") << what; }
    EXPECT_EQ(boxes.Shown().size(), c.refusals) << what;
    EXPECT_EQ(WideValue(c.nameFeature), c.storedName != nullptr ? c.storedName : u"") << what;
    EXPECT_EQ(WideValue("FormFolder"), c.storedName != nullptr ? folder : u"") << what;
  }
}

}  // namespace
