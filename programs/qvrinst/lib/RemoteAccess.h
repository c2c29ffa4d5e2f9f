// The remote installer's ways onto another PC (and, through the same paths,
// onto this one): its registry by the remote registry service, its system
// and shares by the network management library, the connection to its
// administrative share, free space and driver folders, its service manager
// (the spooler and the status database with their dependants) and its
// restart. Names are "\\pc"; texts ANSI.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "qvplat/pace.h"

namespace qvrinst {

// The pace of the remote waits (services, the result poll).
qvplat::Pace& RemotePace();

// The processor kind of the machine whose registry is opened: with 2 (x64)
// every key is opened in an explicit view (32-bit for the ...32 calls).
// Process-wide, set by the procedures.
extern int g_registryViewProcessor;

enum RegistryHive : int { kHiveLocalMachine = 0, kHiveUsers = 1 };
enum RegistryTypeCode : int { kTypeSz = 0, kTypeMultiSz = 1, kTypeDword = 2, kTypeBinary = 3, kTypeAny = -1 };

struct RegistryValueText {
  std::string name;
  DWORD type = 0;
  std::string data;
};

class CRemoteRegistry {
 public:
  virtual ~CRemoteRegistry() = default;
  // 1 open (the caller closes it), 0 a key of the path is missing (only
  // without `create`), -1 failure.
  int OpenKeyPath(const std::string& machine, int hive, const std::string& path, bool create, HKEY* key);
  // 1 written (the path made when missing; an empty name only makes it), 0 failure.
  int SetValue(const std::string& machine, int hive, const std::string& path, const std::string& name, int type,
               const void* data, DWORD size);
  // 1 read into the buffer of `capacity` bytes; 0 no key or value; -1 wrong
  // type, a size other than `expected` (when not 0), a value the buffer
  // cannot hold, or a failed read.
  int GetValue(const std::string& machine, int hive, const std::string& path, const std::string& name, void* buffer,
               DWORD capacity, int type, DWORD expected);
  int KeyExists(const std::string& machine, int hive, const std::string& path);
  int GetValueSize(const std::string& machine, int hive, const std::string& path, const std::string& name,
                   DWORD* size);
  int ListValues(const std::string& machine, int hive, const std::string& path,
                 std::vector<RegistryValueText>* values);
  int ListSubkeys(const std::string& machine, int hive, const std::string& path, std::vector<std::string>* names);
  int ListSubkeys32(const std::string& machine, int hive, const std::string& path, std::vector<std::string>* names);
  int GetValue32(const std::string& machine, int hive, const std::string& path, const std::string& name,
                 void* buffer, DWORD capacity, int type, DWORD expected);

 private:
  REGSAM View() const;
  int view32_ = 0;
};

// -2 the query failed, -1 not NT 4, 5 or 6, 2 NT 4.0, 3 major 5 or 6.
int GetRemotePlatformClass(const std::string& pc);
// -1 failed, 0 not listed, 1 4.x, 2 5.0, 3 5.1 and 5.2, 4 6.0 and 6.1, 6 6.2.
int GetRemoteVersionClass(const std::string& pc);
// 1 x86, 2 x64, 0 another, -1 unreadable.
int GetRemoteProcessorKind(const std::string& pc);
int GetShareLocalPath(const std::string& machine, const std::string& share, std::string* path);
// "C$" from ADMIN$'s local path.
int GetSystemDriveShare(const std::string& pc, std::string* share);
// "\\pc\C$\x" -> "C:\x" by the share's local path.
int UncToRemoteLocalPath(const std::string& unc, std::string* path);
int GetRemoteDriverDirectory(const std::string& server, const std::string& environment, std::string* path);
// A folder `pc` ("\\name") answered as its own, as a path of its shares:
// its own UNC path ("\\name\share\..."), or a path of one of its drives
// ("X:\...") through that drive's administrative share ("\\name\X$\...").
// 0 for anything else: another computer's path, a relative one, one with a
// ".." part or a character below 32.
int PathOnPc(const std::string& pc, const std::string& answer, std::string* path);
// Free bytes for the caller on \\server\share, capped at 0xFFFFFFFF; 0 on failure.
uint32_t GetRemoteFreeBytes(const std::string& server, const std::string& share);

// A numeric address (a "/prefix" dropped): 0 IPv4, 1 IPv6, -1 anything else.
int GetAddressFamily(const std::string& text);
int IsNumericAddress(const std::string& text);

// 0 connected to "\\pc\ADMIN$", else the system's error code. The password
// reaches this call only.
DWORD ConnectAdminShare(const std::string& pc, const char* password, const char* user);
DWORD DisconnectAdminShare(const std::string& pc);

class CRemoteServices {
 public:
  struct Entry {
    std::string name;
    DWORD stateWhenListed = 0;
    int stoppedHere = 0;
  };
  virtual ~CRemoteServices() = default;
  // 1 added (its dependants first), 0 no such service, -1 failure.
  int Add(const std::string& pc, const std::string& service);
  // The spooler (required) and the status database (if there) with their dependants.
  int Build(const std::string& pc);
  int StopAll(const std::string& pc);
  int RestartStopped(const std::string& pc);
  // 1 stopped now, 2 already stopped or missing, 0 failure.
  // *asked (when given) tells whether the service was asked to stop.
  int StopOne(const std::string& pc, const std::string& service, bool* asked = nullptr);
  // 1 running, 0 missing, -1 failure.
  int StartOne(const std::string& pc, const std::string& service);
  // Whether services this object stopped still wait for their restart.
  bool HasStopped() const;
  const std::vector<Entry>& entries() const { return entries_; }

 private:
  std::vector<Entry> entries_;
};

// 1 the restart of the PC (of platform class `platformClass`) was asked, 0 failure.
int RestartRemotePc(const std::string& pc, int platformClass);

}  // namespace qvrinst
