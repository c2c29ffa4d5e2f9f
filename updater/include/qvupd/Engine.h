// The engine helpers the updater's update run and the resident checker
// share: the run's pause and stop flags, the driver language table, the
// update server's values in the registry, downloads with retries, the run's
// work folder and its removal.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "qvupd/FtpSession.h"
#include "qvupd/HttpSession.h"

namespace qvupd {

// The flags the user-interface thread writes while a worker runs: `pause`
// holds the worker at its next checkpoint, `stop` ends the run there,
// `cancelled` tells that the user asked for it.
struct RunFlags {
  std::atomic<int> pause{0};
  std::atomic<int> stop{0};
  std::atomic<int> cancelled{0};
  // The computer is suspending: the run marks its products cancelled
  // itself, so that only its thread writes the run's data while it runs.
  std::atomic<int> suspended{0};
  void Reset() {
    pause = 0;
    stop = 0;
    cancelled = 0;
    suspended = 0;
  }
};

// The checkpoint between the steps of a run: sleeps in steps of 300 ms
// while paused; then 2 when the run is to stop, 3 when it goes on.
inline constexpr DWORD kCheckpointMs = 300;
inline constexpr int kCheckpointStop = 2;
inline constexpr int kCheckpointGoOn = 3;
int WaitWhilePaused(const RunFlags& flags);

// One row of the driver language table: the code in package names, the
// language folder inside an unpacked driver package, the LANGID, and the
// LANGID as the driver's language string writes it (empty: not written so).
struct DriverLanguage {
  const char16_t* code;
  const char16_t* folder;
  LANGID langId;
  const char16_t* text;
};
inline constexpr DriverLanguage DriverLanguageTable[] = {
    {u"DAN", u"Danish", 1030, u"1030"},     {u"NLD", u"Dutch", 1043, u"1043"},
    {u"ENG", u"English", 1033, u"1033"},    {u"FIN", u"Finnish", 1035, u""},
    {u"FRA", u"French", 1036, u"1036"},     {u"DEU", u"German", 1031, u"1031"},
    {u"POR", u"Portuguese", 2070, u""},     {u"ITA", u"Italian", 1040, u"1040"},
    {u"JPN", u"Japanese", 1041, u"1041"},   {u"NOR", u"Norwegian", 1044, u"1044"},
    {u"POL", u"Polish", 1045, u""},         {u"SWE", u"Swedish", 1053, u"1053"},
    {u"TUR", u"Turkish", 1055, u""},        {u"SPA", u"Spanish", 3082, u"3082"},
    {u"BRA", u"Brazilian Portuguese", 1046, u"1046"}, {u"RUS", u"Russian", 1049, u"1049"},
    {u"CHS", u"Simplified Chinese", 2052, u"2052"}};
inline constexpr int kDriverLanguageCount = static_cast<int>(sizeof DriverLanguageTable / sizeof DriverLanguageTable[0]);
// The row of a LANGID; -1 when the table has none.
int DriverLanguageIndex(LANGID language);
// The row, or null for an index outside the table.
const DriverLanguage* DriverLanguageAt(int index);

// ---- The update server's values (HKLM Software\Quorvel\Updater)

// The unscrambled text of XDATA<n>: kind 0 XDATA5 (the description's name or
// name pattern), kinds 1 to 5 XDATA0 to XDATA4 (HTTP location, FTP server,
// folder, user, password). The FTP user and password (kinds 4 and 5) are
// taken from the protected logon setting when it is there. False for
// another kind, a missing key or value, or an empty one.
bool ReadXData(std::u16string* text, int kind);
// The protected logon of the built-in FTP location: a key of
// administrators and the system alone, its values protected for the machine
// (CryptProtectData). Without it the scrambled XDATA3 and XDATA4 stand.
inline constexpr const char16_t* kServerLogonKey = u"Software\\Quorvel\\Updater\\ServerLogon";
bool WriteServerLogon(const std::u16string& user, const std::u16string& password);
// "NRETRY": the retries of a download (3 without it); -1 when the updater's
// key is missing.
int64_t ReadRetryCount();

// ---- Downloads with retries

// Downloads of at most `most` bytes (the size the description gives, or a
// bound of the file's kind).
// count + 1 attempts through CHttpSession::DownloadFile; after a failed one
// the checkpoint; 0 done, 1 stopped (also when the client's continue flag
// was cleared during the transfer), 2 failed (a 404 at once). A count of
// 0xFFFFFFFF makes no attempt and answers 0.
int HttpDownloadWithRetry(CHttpSession& http, const RunFlags& flags, const std::u16string& url,
                          const std::u16string& folder, const std::u16string& headers, uint32_t count,
                          uint64_t most = kMaxPackageBytes);
// Up to count + 1 attempts: connect, enter the folder, list it and find the
// file (exact name) until found, then only the download. 0 done, 1
// stopped, 2 failed, 4 not on the server (or the folder could not be
// entered on the last attempt).
int FtpDownloadWithRetry(CFtpSession& ftp, const RunFlags& flags, const std::u16string& file,
                         const std::u16string& server, const std::u16string& directory, const std::u16string& user,
                         const std::u16string& password, const std::u16string& folder, const std::u16string& agent,
                         uint32_t count, uint64_t most = kMaxPackageBytes);
// 0 when the file's length is `expected`, else the length; -1 when the file
// cannot be opened.
int64_t CheckDownloadedSize(const std::u16string& path, int64_t expected);

// ---- The work folder

// A new folder of this run in the user's temporary folder:
// "Quorvel" + year, month, day, hour, minute, second (zero-padded), and
// "_<n>" when that exists already; made by this call, never one that was
// there. False when the temporary path is 260 characters or more, or no
// folder could be made.
bool MakeWorkFolder(std::u16string* folder);
// Removes the folder with everything in it: a link inside it is removed
// itself, never followed, and a link in the folder's place is not entered.
// Nonzero when the folder is gone; 0 when it is no folder or cannot be
// listed.
BOOL DeleteFolderTree(const std::u16string& folder);
// folder + "\" + the file name up to its last "." (nothing without one).
std::u16string ExtractFolderOf(const std::u16string& folder, const std::u16string& file);

}  // namespace qvupd
