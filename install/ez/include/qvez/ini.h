// QVSETUP.INI, the settings file a set-up disk carries in its driver folder:
// the driver, printer, port and default choice, the TCP/IP settings in the
// DPU monitor's or the Standard TCP/IP monitor's form, the sizes of the
// saved data files, favourites and user settings, and the files of each
// disk. Every call reads or writes the file through the profile functions
// and flushes it, so the file on the medium is current after each call.
#pragma once

#include "qvez/records.h"

class CKZEzIni {
 public:
  CKZEzIni() = default;

  void GetIniFileName(const char** name) const { *name = "QVSETUP.INI"; }
  int SetDriverPath(const char* folder);
  // The folder's INI under another file name: a disk being written keeps
  // its INI under a temporary name until every other file is on it, so that
  // a disk cut off on the way holds no "QVSETUP.INI".
  int SetDriverPath(const char* folder, const char* fileName);
  int GetDriverPath(const char** folder) const;
  int IsExistIniFile() const;

  int SetOS(int os);
  int SetDriver(const char* text);
  int SetPrinterName(const char* text);
  int SetPort(const char* text);
  int SetPortMonitor(const char* text);
  int SetComment(const char* text);
  int SetDefaultPrinterKZ(int choice);
  int GetOS(int* os);
  // The OS kind of the system that saved the disk's records (its "OS"
  // value's; CKZEzInst::SetSourceOsKind takes it); false, -1, when the value
  // is missing or names no one kind.
  int GetSourceOsKind(int* osKind);
  int GetDefaultPrinterKZ(int* choice);
  int GetDriver(const char** text);
  int GetPrinterName(const char** text);
  int GetPort(const char** text);
  int GetPortMonitor(const char** text);
  int GetComment(const char** text);

  int SetFileSizeInfo(const _KZEZ_FILESIZE_INFO* info);
  int GetFileSizeInfo(_KZEZ_FILESIZE_INFO* info);
  int SetFavoriteInfo(int index, const KZEZ_FAVORITE_INFO* info);
  int GetFavoriteInfo(int index, KZEZ_FAVORITE_INFO* info);
  int GetFavoriteInfoNum(int* count);
  int SetUserSettingInfo(int index, const KZEZ_USERSETTING_INFO* info);
  int GetUserSettingInfo(int index, KZEZ_USERSETTING_INFO* info);
  int GetUserSettingInfoNum(int* count);

  int SetTcpipInfo(const _KZEZ_TCPIP_INFO* info, bool dpuForm);
  int GetTcpipInfo(_KZEZ_TCPIP_INFO* info, bool dpuForm);

  // The files of disk N (from 1), joined by commas; each a path inside the
  // disk ("x64\ui.dl_": no drive, root, "/" or "..").
  int SetDiskInfo(int disk, const char* files);
  int GetDiskInfo(int disk, const char** files);
  int GetDiskNum(int* count);

 protected:
  int IsExistSection(const char* section);
  int IsExistSectionKey(const char* section, const char* key);
  int ReadIni(const char* section, const char* key, char* text);  // 520 characters
  int ReadIni(const char* section, const char* key, int* number);
  int WriteIni(const char* section, const char* key, const char* text);
  int WriteIni(const char* section, const char* key, int number);
  int SetTcpipInfo_95(const _KZEZ_TCPIP_INFO* info);
  int GetTcpipInfo_95(_KZEZ_TCPIP_INFO* info);
  int SetTcpipInfo_2000(const _KZEZ_TCPIP_INFO* info);
  int GetTcpipInfo_2000(_KZEZ_TCPIP_INFO* info);

 private:
  // A size or port number: the key's value when all digits and not -1, else `fallback`.
  int ReadSize(const char* section, const char* key, int fallback);

  char driverPath_[260] = {};
  char iniPath_[260] = {};
  char driver_[520] = {};
  char portMonitor_[520] = {};
  char outPort_[520] = {};
  char comment_[520] = {};
  char printerName_[520] = {};
  char disk_[520] = {};
};
