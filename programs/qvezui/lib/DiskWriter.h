// A set-up disk written into a folder: the installer, QVSETUP.INI with the
// new printer's name, port, comment and default flag, the source printer's
// saved settings, favourites and user settings, the DPU monitor's files
// where the port uses it, and the driver files. And the plan that spreads
// those files over floppy disks in order.
#pragma once

#include <functional>
#include <string>
#include <vector>

// First, as in the core: the INI's SetPort is read through the same names.
#include "windows.h"
// clang-format off
#include "qvez/ini.h"
// clang-format on
#include "qvez/inst.h"
#include "qvez/model.h"

namespace qvezui {

// The new printer the disk installs, and the installed one it copies.
struct DiskPrinter {
  std::string source;  // the installed printer whose settings are saved
  std::string name, comment, port, monitor;
  int makeDefault = 0;
};

// A message of the dialogs' string table (its id and its %s or %d
// argument); a question's answer is the return value.
using Ask = std::function<bool(int id, const std::string& argument)>;

class DiskWriter {
 public:
  DiskWriter(CKZEzInst& inst, CKZEzIni& ini, CKZEzModel& model, std::string programFolder, Ask ask)
      : inst_(inst), ini_(ini), model_(model), programFolder_(std::move(programFolder)), ask_(std::move(ask)) {}

  // Everything written into `dest`, a folder, or through a temporary folder
  // onto the floppy disks of the drive `dest` is the root of, changed at
  // each prompt; false after the message (or the report of the core step)
  // that says why.
  bool WriteDisk(const std::string& dest, const DiskPrinter& printer);

  // The files of the disk gathered in `folder`, in groups that each fit
  // `capacityKb`, in order; a file larger than a disk gets a group of its own.
  struct Group {
    std::string files;  // names joined by ","
    unsigned long kb = 0;
  };
  bool PlanFloppyDisks(const std::string& folder, const DiskPrinter& printer, unsigned long capacityKb,
                       std::vector<Group>* plan);

  // The DPU monitor's two files for the system the disk is for (its INI's).
  std::vector<std::string> DpuFiles() const;

 private:
  // The disk's files into `target`, its INI into `iniFolder`.
  bool WriteInto(const std::string& target, const std::string& iniFolder, const DiskPrinter& printer);
  // The INI `name` of the folder `from` made the INI of `dest`: copied there
  // under the staging name, then renamed.
  bool PlaceIni(const std::string& from, const std::string& name, const std::string& dest);
  // The size of the INI gathered in `folder` once it lists the plan's disks.
  bool IniKbWithLists(const std::string& folder, const std::vector<Group>& plan, unsigned long* kb);
  bool SpanFloppyDisks(const std::string& temp, const std::string& dest, const DiskPrinter& printer);
  bool CopyDiskFiles(const Group& group, const std::string& temp, const std::string& dest);
  // The temporary folder the disks were gathered in, with its sub-folders.
  void RemoveGathered(const std::string& folder);
  bool CheckDiskSpace(const std::string& target, const DiskPrinter& printer);
  bool WriteSetupInfo(const std::string& target, const DiskPrinter& printer);
  // The saved settings' file names with their sizes, in the lists' order.
  void SettingsFiles(std::vector<std::pair<std::string, unsigned long>>* files) const;

  CKZEzInst& inst_;
  CKZEzIni& ini_;
  CKZEzModel& model_;
  std::string programFolder_;
  Ask ask_;
};

}  // namespace qvezui
