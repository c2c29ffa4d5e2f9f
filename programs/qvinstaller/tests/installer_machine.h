// A test machine the installer runs on: its sample settings, language file
// and documents in C:\Setup, the stand-in installation program that writes
// down its arguments as C:\Setup\Setup\install.exe, the common controls and
// the skinned controls' fonts, the installer's waits at a fast pace, and an
// application object. Beside it the reading of what the stand-in wrote and a
// script that drives the screens as a user would.
#pragma once

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "InstallerApp.h"
#include "InstallerCore.h"
#include "InstallerSettings.h"
#include "TemplateDlg.h"
#include "UXState.h"
#include "UiTexts.h"
#include "fresh_machine.h"
#include "qvplat/machine.h"
#include "win/com.h"
#include "win/commctrl.h"
#include "win/processes.h"

namespace qvinst_test {

// The blocks the stand-in wrote (each its lines without "end"), once
// `count` of them are there or a few seconds passed.
inline std::vector<std::vector<std::string>> StandInRuns(size_t count) {
  std::vector<std::vector<std::string>> runs;
  for (int i = 0; i < 400; ++i) {
    runs.clear();
    std::ifstream in(qvplat::MachineRoot() / "c" / "standin" / "argv.txt");
    std::vector<std::string> run;
    for (std::string line; std::getline(in, line);) {
      if (line == "end") {
        runs.push_back(run);
        run.clear();
      } else {
        run.push_back(line);
      }
    }
    if (runs.size() >= count) return runs;
    Sleep(25);
  }
  return runs;
}

// The arguments of one block, argument 0 (the program) first.
inline std::vector<std::string> ArgsOf(const std::vector<std::string>& run) {
  std::vector<std::string> args;
  for (const std::string& line : run)
    if (line.rfind("arg ", 0) == 0) args.push_back(line.substr(4));
  return args;
}

class InstallerMachine : public qvtest::FreshMachine {
 protected:
  void SetUp() override {
    FreshMachine::SetUp();
    CoInitialize(nullptr);
    INITCOMMONCONTROLSEX icc{sizeof icc, 0xFF};
    ::InitCommonControlsEx(&icc);
    UXStyle::UXLoadEmbeddedFonts(UXStyle::UXGetFontState());
    namespace fs = std::filesystem;
    const fs::path setup = root() / "c" / "Setup";
    fs::create_directories(setup / "Setup");
    for (const auto& entry : fs::directory_iterator(fs::path(QV_SOURCE_DIR_VALUE) / "programs" / "qvinstaller" /
                                                    "res" / "sample"))
      fs::copy_file(entry.path(), setup / entry.path().filename(), fs::copy_options::overwrite_existing);
    // Named by its place, so that the installer's own program (in another
    // folder of the build) finds it too.
    const fs::path recorder = fs::read_symlink("/proc/self/exe").parent_path() / "qvinstaller_argv_recorder";
    ASSERT_TRUE(qvplat::InstallProgram(u"C:\\Setup\\Setup\\install.exe", recorder.string().c_str()));
    qvinst::SetInstallerFolder(u"C:\\Setup\\");
    qvinst::InstallerPace().SetPercent(2);
    qvinst::g_InstallState = qvinst::InstallState();
    qvinst::g_LanguageTables.clear();
    qvinst::LoadLanguageFile(u"C:\\Setup\\qvinstaller.xml");
    app_ = std::make_unique<qvinst::CQvWirelessApp>();
  }
  void TearDown() override {
    app_.reset();
    qvinst::g_pSetting = nullptr;
    settings_.reset();
    qvinst::g_LanguageTables.clear();
    qvinst::SetInstallerFolder(u"");
    qvinst::InstallerPace().SetPercent(0);
    CoUninitialize();
    FreshMachine::TearDown();
  }
  // The settings file read as the run reads it, after a test's changes.
  void LoadSettings() {
    settings_ = std::make_unique<qvinst::CInstallerSettings>();
    ASSERT_TRUE(settings_->Load());
    qvinst::g_pSetting = settings_.get();
    qvinst::g_InstallState.ModelName = settings_->ModelName;
  }
  // Changes one key of the settings file.
  static void SetKey(const char16_t* section, const char16_t* key, const char16_t* value) {
    WritePrivateProfileStringW(section, key, value, u"C:\\Setup\\qvinstaller.ini");
  }

  std::unique_ptr<qvinst::CQvWirelessApp> app_;
  std::unique_ptr<qvinst::CInstallerSettings> settings_;
};

// Drives the screens of the test's thread from a timer inside their modal
// loops: each step waits until its screen (a template id, the splash's
// too) or a skinned message box (id 0) is the active window, is written to the screenshot
// folder under its name, and acts on it. A step that does not come within
// the deadline ends the script (its failure noted) and the run: the screens
// are told to end as the configuration tool would; so does a screen that
// stays that long after the last step.
class ScreenScript {
 public:
  using Action = std::function<void(HWND window, qvinst::CTemplateDlg* screen)>;
  ScreenScript();
  ~ScreenScript();
  ScreenScript& Then(UINT templateId, const std::string& shot, Action act);
  ScreenScript& ThenBox(const std::string& shot, Action act);
  // A step that also waits until `ready` holds for its screen.
  ScreenScript& ThenWhen(UINT templateId, std::function<bool(HWND)> ready, const std::string& shot, Action act);
  // Runs alongside whatever the test starts (the screen loop, a screen's
  // DoModal) until it returns.
  void Start(DWORD deadlineMs = 10000);
  bool Finished() const { return next_ == steps_.size(); }
  // What went wrong: the step that never came, with what showed instead.
  const std::string& Failure() const { return failure_; }
  // The screens seen, in order, by template id (0 for a box).
  const std::vector<UINT>& Seen() const { return seen_; }

 private:
  static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD);
  void OnTick();
  void EndRun(HWND box);
  struct Step {
    UINT templateId;
    std::string shot;
    Action act;
    std::function<bool(HWND)> ready;
  };
  std::vector<Step> steps_;
  size_t next_ = 0;
  UINT_PTR timer_ = 0;
  DWORD deadlineMs_ = 10000;
  DWORD since_ = 0;
  std::string failure_;
  std::vector<UINT> seen_;
  HWND lastSeen_ = nullptr;
};

// The text a control of a window shows.
std::u16string ItemText(HWND window, int control);
// Presses a button as a click would (BN_CLICKED posted to its dialog).
void Press(HWND window, int control);

}  // namespace qvinst_test
