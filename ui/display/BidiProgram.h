// The printer's status programs as the driver's pages start them: the Bidi
// program the description names ("*BidiEXE:", beside the description),
// with the parameters it reads from the printer's per-user "Printer Bidi"
// key, and the status monitor of a printer served by the local back end,
// whose path its installation registers.
//
// Both start with the program's full path given apart from its command
// line, so that nothing on the line can name another program; the Bidi
// program's name must be a bare file name of the driver's folder.
#pragma once

#include <string>
#include <string_view>

#include <windows.h>

namespace Kzpf {

class IDeviceModelMgr;

// A full path of a drive ("C:\..."), the only form a library or program
// named by a setting is started or loaded from: a bare or relative name
// would be searched for, a share's path load from elsewhere.
bool IsFullDrivePath(std::u16string_view path);

// The per-user key of the printer's Bidi values.
inline constexpr const WCHAR* kPrinterBidiKey = u"Printer Bidi";

// One argument as a program's start-up code splits its command line
// (CommandLineToArgvW's rules): always quoted, inner quotes and the
// backslashes before them escaped.
std::u16string QuoteProgramArgument(std::u16string_view argument);

class CBidiExe {
 public:
  CBidiExe() = default;
  virtual ~CBidiExe() = default;
  // The printer of the manager, its name and the program's path; false when
  // one of them is missing (or the program's name is not a bare file name).
  bool Initialize(IDeviceModelMgr& manager);
  // Starts the program with the quoted printer name, and " -u" when
  // `update`; true when the shell started it.
  virtual bool Execute(bool update);

  const std::u16string& ProgramPath() const { return program_; }
  // The parameters Execute hands over.
  std::u16string Parameters(bool update) const;

 private:
  HANDLE printer_ = nullptr;
  std::u16string printerName_;
  std::u16string program_;
};

// The values the Bidi program reads, under the printer's per-user
// "Printer Bidi" key, in this order: "DeviceAddress", "SNMPCNString",
// "DataFileName", "VantorFileName", "HelpFileID" (the driver's help file
// and the program's topic), "PollingInterval"; false at the first value
// that cannot be read or written (later ones are not written).
bool WriteBidiSettings(HANDLE printer, IDeviceModelMgr& manager, DWORD pollingInterval);

// The whole start from a page: the settings (polling every 10 seconds),
// then the program without " -u". Nothing is reported; true when it
// started.
bool LaunchBidiProgram(IDeviceModelMgr& manager);

// The status monitor for the printer of `manager` (served by the local back
// end): its path from the registry the description's
// "*QAMRMonitorRegKey:", "*QAMRMonitorRegPrn:" and "*QAMRMonitorRegVal:"
// name, started with "/L:" and the printer's name. True when it started.
bool LaunchLocalStatusMonitor(IDeviceModelMgr& manager);

}  // namespace Kzpf
