// The suite's whole life on one simulated PC, played as a printer owner and
// the installation package play it: each step goes through the
// deliverables' own entries (their programs, their modules' exports, their
// files and registry values) and leaves the machine for the next.
//
// A life lives in one host folder: the PC (`pc/`, a machine folder), the
// snapshot of that PC before the first step (`before.snapshot`), the steps
// done (`steps.done`) and the pictures of the windows (`shots/`). A step run
// on its own works on the machine the steps before it left; a run killed
// at any step and started again from the first ends in the same state.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace qvlife {

class XScreen;

enum class Outcome { kDone, kSkipped, kFailed };

struct StepResult {
  Outcome outcome = Outcome::kDone;
  std::string message;  // what it showed, why it skipped or failed
};

// The folders of one life and the build it runs.
struct LifePaths {
  std::filesystem::path life;   // the life's host folder
  std::filesystem::path build;  // the build's output folder (bin/)
  std::filesystem::path media;  // the media folder the build laid out
  std::filesystem::path package;  // the installation package's own files (Model.ini...)
  std::filesystem::path pc() const { return life / "pc"; }
  std::filesystem::path shots() const { return life / "shots"; }
};

// What a machine holds that a user's installation may change: every
// registry key and value of HKLM and HKCU and every folder and file of drive
// C: (a file by its content), but what the machine keeps for its running
// processes (the registry's own files, logs, temporary folders).
using Snapshot = std::map<std::string, std::string>;
Snapshot TakeSnapshot(const std::filesystem::path& machine);
bool WriteSnapshot(const Snapshot& s, const std::filesystem::path& file);
bool ReadSnapshot(const std::filesystem::path& file, Snapshot* s);
// The differences, one a line ("gone:", "changed:", "new:"), at most `limit`.
std::string SnapshotDifferences(const Snapshot& before, const Snapshot& after, int limit = 60);

struct Step {
  int number;
  const char* name;   // the command line's name ("cd", "install", ...)
  const char* what;   // a line saying what the step does
  std::function<StepResult(class Life&)> run;
};

class Life {
 public:
  explicit Life(LifePaths paths);
  ~Life();
  Life(const Life&) = delete;
  Life& operator=(const Life&) = delete;

  const LifePaths& paths() const { return paths_; }
  static const std::vector<Step>& Steps();

  // Makes the PC on a first run and takes its snapshot; uses it afterwards.
  bool Open(std::string* why);
  // The current machine up as a PC is once it has started (its spooler and
  // service manager), in a process that has used no other machine's.
  static void StartPc();
  // Runs one step and writes down that it was done.
  StepResult Run(const Step& step);
  bool Done(int step) const;

  // The printers the life uses, switched on for a step: a P7410 on the
  // link of network namespaces (10.78.0.2) beside another model's agent
  // (10.78.0.4). False (with the reason) when the link cannot be made here
  // (it needs root).
  bool NetworkPrinters(std::string* why);
  // A line to the network printer's simulator and what it answered up to
  // `until` (a line that starts with it).
  std::string AskNetworkPrinter(const std::string& lines, const std::string& until);
  // The P7410 on the PC's USB port USB001 (the printer simulator's USB
  // device), plugged in until the step's printers are switched off or it is
  // unplugged; false with the reason when it does not come up.
  bool PlugUsbPrinter(std::string* why);
  // Lines to the USB printer's simulator and what it answered up to a line
  // that holds `until`.
  std::string AskUsbPrinter(const std::string& lines, const std::string& until);
  void UnplugUsbPrinter();
  void SwitchOffPrinters();
  static constexpr int kPrinterHost = 2;
  static constexpr int kOtherModelHost = 4;

  // The installer the CD's package started (step 1) and the display it
  // shows on (null: headless), handed to the step that goes on with it
  // (step 2's first road); what no step took ends with the life.
  void HandOverInstaller(void* process, unsigned long pid, std::unique_ptr<XScreen> screen);
  std::unique_ptr<XScreen> TakeInstallerScreen();
  // False when no installer was handed over.
  bool TakeInstaller(void** process, unsigned long* pid);

  // A picture of a window of this process under shots/<step>-<name>.png;
  // the file's name or empty when it could not be written.
  std::string Shot(void* hwnd, const std::string& name);
  void BeginStep(int number) { step_ = number; }

  // A line of the life's log (standard output).
  void Say(const std::string& line) const;

 private:
  LifePaths paths_;
  int step_ = 0;
  struct Printers;
  std::unique_ptr<Printers> printers_;
  struct Handed;
  std::unique_ptr<Handed> handed_;
};

}  // namespace qvlife
