// The life's host started as the CD's installation package (its package
// mode, main.cpp): the package's part beyond writing down its command line.
#pragma once

namespace qvlife {

// The CD's package (D:\Setup\setup.exe) asks the front end to close after
// it and leaves a second run of the host that starts the media's installer
// (D:\Setup\qvinstaller.exe) once the front end lets go of the installer's
// mutex; any other package program does nothing more. The exit code.
int PlayCdPackage();
// That second run: the environment it was started with says so.
bool IsCdPackageSecondRun();
int RunCdPackageSecondRun();

}  // namespace qvlife
