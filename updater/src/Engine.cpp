/*
 * Reads the stored server values, fetches files with retries and keeps a work folder for each run.
 * The retry loops drive the HTTP and FTP sessions and pass the WaitWhilePaused checkpoint after a
 * failed attempt, so pause and stop also take hold between transfers. MakeWorkFolder sweeps away
 * the folders of dead runs, then creates its own with a lock file whose open handle is kept in
 * g_marks. DeleteFolderTree closes that handle before it empties the folder, and g_marksLock
 * guards the map for both.
 */
#include "qvupd/Engine.h"

#include <cstdio>
#include <map>
#include <mutex>
#include <vector>

#include "qvupd/Pace.h"
#include "qvupd/Registry.h"
#include "qvupd/Scramble.h"
#include "win/files.h"
#include "win/sddl.h"
#include "win/security.h"
#include "win/time.h"
#include "win/wincrypt.h"

namespace qvupd {

int WaitWhilePaused(const RunFlags& flags) {
  while (flags.pause.load()) UpdaterPace().PacedSleep(kCheckpointMs);
  return flags.stop.load() ? kCheckpointStop : kCheckpointGoOn;
}

int DriverLanguageIndex(LANGID language) {
  for (int i = 0; i < kDriverLanguageCount; ++i)
    if (DriverLanguageTable[i].langId == language) return i;
  // DriverLanguageAt turns this -1 into null, so the two calls can be chained without a test
  // between them.
  return -1;
}

const DriverLanguage* DriverLanguageAt(int index) {
  return index >= 0 && index < kDriverLanguageCount ? &DriverLanguageTable[index] : nullptr;
}

// ---- Server values

namespace {

// The kind is not the digit in the name: kind 0 is XDATA5, and kinds 1 to 5 are XDATA0 to XDATA4.
const char16_t* XDataName(int kind) {
  static const char16_t* const kNames[6] = {u"XDATA5", u"XDATA0", u"XDATA1", u"XDATA2", u"XDATA3", u"XDATA4"};
  return kind >= 0 && kind <= 5 ? kNames[kind] : nullptr;
}

// A value of the protected logon, unprotected; false when it is not there.
bool ReadProtected(const char16_t* name, std::u16string* text) {
  CReg key;
  if (key.Open(HKEY_LOCAL_MACHINE, kServerLogonKey, KEY_READ) != ERROR_SUCCESS) return false;
  DWORD size = 0;
  // The null buffer asks for the size alone; the cap keeps a damaged value from causing a huge
  // allocation.
  if (key.QueryValue(nullptr, name, &size) != ERROR_SUCCESS || !size || size > 65536) return false;
  std::vector<BYTE> sealed(size);
  if (key.QueryValue(sealed.data(), name, &size) != ERROR_SUCCESS) return false;
  DATA_BLOB in{size, sealed.data()}, out{};
  if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) return false;
  // The length comes from the blob, as WriteProtected stores no terminator: 8 bytes give 4
  // characters.
  text->assign(reinterpret_cast<const char16_t*>(out.pbData), out.cbData / sizeof(char16_t));
  // The clear text is wiped before the memory goes back to the heap.
  SecureZeroMemory(out.pbData, out.cbData);
  LocalFree(out.pbData);
  return true;
}

bool WriteProtected(CReg& key, const char16_t* name, const std::u16string& text) {
  DATA_BLOB in{static_cast<DWORD>(text.size() * sizeof(char16_t)),
               reinterpret_cast<BYTE*>(const_cast<char16_t*>(text.data()))};
  DATA_BLOB out{};
  // The machine scope ties the blob to this computer and not to one user, so a value written under
  // one account can be read under another. Who gets at it is then decided by the access list
  // WriteServerLogon puts on the key.
  if (!CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr,
                        CRYPTPROTECT_UI_FORBIDDEN | CRYPTPROTECT_LOCAL_MACHINE, &out))
    return false;
  const bool ok = key.SetBinaryValue(out.pbData, name, out.cbData) == ERROR_SUCCESS;
  LocalFree(out.pbData);
  return ok;
}

}  // namespace

bool ReadXData(std::u16string* text, int kind) {
  const char16_t* name = XDataName(kind);
  if (!name || !text) return false;
  // Kinds 4 and 5 are the logon and are looked for in the protected key first. If that fails for
  // whatever reason, the scrambled XDATA3 or XDATA4 value is used instead.
  if ((kind == 4 || kind == 5) && ReadProtected(kind == 4 ? u"User" : u"Password", text)) return true;
  CReg key;
  if (key.Open(HKEY_LOCAL_MACHINE, kUpdaterKey, KEY_READ) != ERROR_SUCCESS) return false;
  DWORD size = 0;
  if (key.QueryValue(nullptr, name, &size) != ERROR_SUCCESS || !size) return false;
  std::vector<uint8_t> raw(size, 0);
  if (key.QueryValue(raw.data(), name, &size) != ERROR_SUCCESS) return false;
  std::vector<uint8_t> plain = UnscrambleBuffer(raw.data(), size, kind);
  std::string narrow(plain.begin(), plain.end());
  // Cuts the text at its first zero byte; when there is none, the string's own terminator ends the
  // count.
  narrow.resize(std::strlen(narrow.c_str()));
  SecureZeroMemory(plain.data(), plain.size());
  if (narrow.empty()) return false;
  // The first call only counts the characters. The length is passed explicitly, so n has no
  // terminator in it and the string is filled exactly.
  const int n = MultiByteToWideChar(CP_ACP, 0, narrow.data(), static_cast<int>(narrow.size()), nullptr, 0);
  text->assign(static_cast<size_t>(n), u'\0');
  MultiByteToWideChar(CP_ACP, 0, narrow.data(), static_cast<int>(narrow.size()), text->data(), n);
  SecureZeroMemory(narrow.data(), narrow.size());
  return !text->empty();
}

bool WriteServerLogon(const std::u16string& user, const std::u16string& password) {
  // Administrators and the system alone may open the key; nobody inherits it.
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(u"D:P(A;;KA;;;BA)(A;;KA;;;SY)", SDDL_REVISION_1, &sd,
                                                            nullptr))
    return false;
  SECURITY_ATTRIBUTES sa{sizeof sa, sd, FALSE};
  CReg key;
  const LONG status =
      key.Create(HKEY_LOCAL_MACHINE, kServerLogonKey, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, &sa);
  LocalFree(sd);
  return status == ERROR_SUCCESS && WriteProtected(key, u"User", user) && WriteProtected(key, u"Password", password);
}

// Gives -1 when the updater key cannot be opened and 3 when only the value is missing. The 64-bit
// result keeps -1 apart from every stored DWORD: 0xFFFFFFFF comes back as 4294967295.
int64_t ReadRetryCount() {
  CReg key;
  if (key.Open(HKEY_LOCAL_MACHINE, kUpdaterKey, KEY_READ) != ERROR_SUCCESS) return -1;
  DWORD count = 3;
  if (key.QueryDWordValue(&count, u"NRETRY") != ERROR_SUCCESS) count = 3;
  return count;
}

// ---- Downloads

int HttpDownloadWithRetry(CHttpSession& http, const RunFlags& flags, const std::u16string& url,
                          const std::u16string& folder, const std::u16string& headers, uint32_t count,
                          uint64_t most) {
  if (count == 0xFFFFFFFFu) return 0;
  // The count is of retries after the first attempt, so 3 gives attempts 0 to 3, four in all. The
  // loop returns 0 for done, 1 for cancelled or stopped and 2 for failed.
  for (uint64_t attempt = 0; attempt <= count; ++attempt) {
    int status = 0;
    const DownloadResult r = http.DownloadFile(url, headers, folder, &status, most);
    // A file that finished just as the session was cancelled is still reported as cancelled.
    if (r == kDownloadDone) return http.m_bContinue.load() ? 0 : 1;
    if (r == kDownloadCancelled) return 1;
    if (WaitWhilePaused(flags) == kCheckpointStop) return 1;
    // A 404 is a definite answer and is not asked for again. Without an answer status stays 0, so
    // connection trouble uses up the retries.
    if (status == 404) return 2;
  }
  return 2;
}

int FtpDownloadWithRetry(CFtpSession& ftp, const RunFlags& flags, const std::u16string& file,
                         const std::u16string& server, const std::u16string& directory, const std::u16string& user,
                         const std::u16string& password, const std::u16string& folder, const std::u16string& agent,
                         uint32_t count, uint64_t most) {
  if (count == 0xFFFFFFFFu) return 0;
  // Set once the listing has shown the file. Later attempts then repeat only the transfer, on the
  // same connection, and skip connecting, changing folder and listing.
  bool found = false;
  // Holds the latest failure only: 2 for a connection, listing or transfer that failed, 4 for a
  // folder that was refused. With one retry, a refused folder followed by a failed connection
  // returns 2.
  int result = 2;
  for (uint64_t attempt = 0; attempt <= count; ++attempt) {
    if (!found) {
      if (!ftp.Connect(server, agent, user, password)) {
        if (WaitWhilePaused(flags) == kCheckpointStop) return 1;
        result = 2;
        continue;
      }
      if (!directory.empty() && !ftp.SetCurrentDirectory(directory)) {
        if (WaitWhilePaused(flags) == kCheckpointStop) return 1;
        result = 4;
        continue;
      }
      const int listed = ftp.FindFiles();
      // An empty listing (-2) and a listing without the file are final, while -1 means the listing
      // itself failed and is worth another attempt.
      if (listed == -2) return 4;
      if (listed < 0) {
        if (WaitWhilePaused(flags) == kCheckpointStop) return 1;
        result = 2;
        continue;
      }
      if (!ftp.HasFile(file)) return 4;
      found = true;
    }
    const DownloadResult r = ftp.DownloadFile(file, folder, most);
    if (r == kDownloadDone) return 0;
    if (r == kDownloadCancelled) return 1;
    if (WaitWhilePaused(flags) == kCheckpointStop) return 1;
    result = 2;
  }
  return result;
}

int64_t CheckDownloadedSize(const std::u16string& path, int64_t expected) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return -1;
  LARGE_INTEGER size{};
  const BOOL ok = GetFileSizeEx(file, &size);
  CloseHandle(file);
  if (!ok) return -1;
  return size.QuadPart == expected ? 0 : size.QuadPart;
}

// ---- The work folder

namespace {

// A run's mark inside its work folder: held open by the run (no one else may
// open it) for as long as the run lives, and gone with its process.
constexpr const char16_t* kRunMark = u"qvrun.lock";
// A folder of the name and no mark is an older run's once it is this old.
constexpr uint64_t kUnmarkedAgeSeconds = 3600;

std::mutex g_marksLock;
// The map owns the handles and is keyed by the path MakeWorkFolder gave out. DeleteFolderTree
// looks that path up exactly, so callers should hand the same string back.
std::map<std::u16string, HANDLE> g_marks;  // this process's runs

bool IsWorkFolderName(const std::u16string& name) {
  // "Quorvel", fourteen digits, and "_<n>" when the name was taken.
  if (name.size() < 21 || name.compare(0, 7, u"Quorvel") != 0) return false;
  for (size_t i = 7; i < 21; ++i)
    if (name[i] < u'0' || name[i] > u'9') return false;
  if (name.size() == 21) return true;
  // Seven letters and fourteen digits fill positions 0 to 20, so the underscore must stand at 21.
  // A bare "_" is refused, and "_12" passes.
  if (name[21] != u'_' || name.size() == 22) return false;
  for (size_t i = 22; i < name.size(); ++i)
    if (name[i] < u'0' || name[i] > u'9') return false;
  return true;
}

bool OwnRun(const std::u16string& folder) {
  std::lock_guard<std::mutex> guard(g_marksLock);
  for (const auto& [path, mark] : g_marks)
    if (CompareStringW(LOCALE_INVARIANT, NORM_IGNORECASE, path.c_str(), -1, folder.c_str(), -1) == CSTR_EQUAL)
      return true;
  return false;
}

// Whether a run still holds the folder: its mark held open, or, for a folder
// without one, made too lately to be an older run's.
bool RunAlive(const std::u16string& folder, const FILETIME& written) {
  if (OwnRun(folder)) return true;
  const std::u16string mark = folder + u"\\" + kRunMark;
  // Sharing nothing makes this open collide with the handle a living run keeps. If it succeeds,
  // nobody holds the mark and the folder is left over.
  HANDLE probe = CreateFileW(mark.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (probe != INVALID_HANDLE_VALUE) {
    CloseHandle(probe);
    return false;
  }
  // Only a missing mark goes on to the age test. Other errors count as alive, so a folder in doubt
  // stays.
  if (GetLastError() != ERROR_FILE_NOT_FOUND) return true;  // held, or not to be judged
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  const uint64_t n = (uint64_t{now.dwHighDateTime} << 32) | now.dwLowDateTime;
  const uint64_t w = (uint64_t{written.dwHighDateTime} << 32) | written.dwLowDateTime;
  // File times count 100 ns steps, 10000000 to the second. A folder written 59 minutes ago gives
  // 3540 and is alive; at 61 minutes 3660 is not. The n < w test comes first because the unsigned
  // difference would wrap for a time in the future.
  return n < w || (n - w) / 10000000u < kUnmarkedAgeSeconds;
}

// The work folders of runs no longer alive in the temporary folder `base`
// (ending with "\\"): a killed run leaves its folder behind.
void SweepLeftWorkFolders(const std::u16string& base) {
  WIN32_FIND_DATAW data{};
  HANDLE find = FindFirstFileW((base + u"Quorvel*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return;
  // Folders are gathered first and deleted after FindClose, so the search does not run over a
  // directory that is changing.
  std::vector<std::u16string> left;
  do {
    const std::u16string name = data.cFileName;
    // A link with a fitting name is passed over, as are plain files.
    if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
        !IsWorkFolderName(name))
      continue;
    if (!RunAlive(base + name, data.ftLastWriteTime)) left.push_back(base + name);
  } while (FindNextFileW(find, &data));
  FindClose(find);
  for (const std::u16string& folder : left) DeleteFolderTree(folder);
}

}  // namespace

bool MakeWorkFolder(std::u16string* folder) {
  char16_t temp[MAX_PATH] = {};
  const DWORD n = GetTempPathW(MAX_PATH - 1, temp);
  if (n == 0 || n >= MAX_PATH) return false;
  char16_t longPath[MAX_PATH] = {};
  const DWORD m = GetLongPathNameW(temp, longPath, MAX_PATH);
  // The long form is used when it fits; otherwise the path stays as GetTempPathW gave it.
  std::u16string base = m && m < MAX_PATH ? std::u16string(longPath, m) : std::u16string(temp, n);
  if (base.empty()) return false;
  if (base.back() != u'\\') base += u'\\';
  SweepLeftWorkFolders(base);
  SYSTEMTIME now{};
  GetLocalTime(&now);
  char name[64];
  std::snprintf(name, sizeof name, "Quorvel%04u%02u%02u%02u%02u%02u", now.wYear, now.wMonth, now.wDay, now.wHour,
                now.wMinute, now.wSecond);
  const std::u16string stem = base + std::u16string(name, name + std::strlen(name));
  // The first turn tries the bare name, the others "_1" to "_999", so runs started within the same
  // second get different folders.
  for (unsigned i = 0; i < 1000; ++i) {
    std::u16string candidate = stem;
    if (i) {
      char suffix[16];
      std::snprintf(suffix, sizeof suffix, "_%u", i);
      candidate += std::u16string(suffix, suffix + std::strlen(suffix));
    }
    // MAX_PATH counts the terminator, so a path of that many characters is already too long.
    if (candidate.size() >= MAX_PATH) return false;
    // Only a folder this call made is the run's: one that was there (made
    // by someone else in the shared temporary folder) is passed over.
    if (CreateDirectoryW(candidate.c_str(), nullptr)) {
      // The run's mark, held until the folder goes (or the process does).
      HANDLE mark = CreateFileW((candidate + u"\\" + kRunMark).c_str(), GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_DELETE, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
      // A mark that cannot be created does not fail the call. Other runs then judge the folder by
      // its age alone.
      if (mark != INVALID_HANDLE_VALUE) {
        std::lock_guard<std::mutex> guard(g_marksLock);
        g_marks[candidate] = mark;
      }
      *folder = candidate;
      return true;
    }
    // Only a taken name is worth the next suffix; another error, such as denied access, ends the
    // search at once.
    if (GetLastError() != ERROR_ALREADY_EXISTS) return false;
  }
  return false;
}

namespace {

bool IsLink(DWORD attributes) { return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0; }

// The link itself, whatever it points at.
void RemoveLink(const std::u16string& path, DWORD attributes) {
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    // RemoveDirectoryW on a directory link takes away the link and leaves its target's contents
    // alone.
    if (!RemoveDirectoryW(path.c_str())) DeleteFileW(path.c_str());
  } else {
    DeleteFileW(path.c_str());
  }
}

// Deletes what it can and reports nothing. Whatever stays behind makes the final RemoveDirectoryW
// in DeleteFolderTree fail, and that is how the caller learns of it.
void EmptyFolder(const std::u16string& folder) {
  WIN32_FIND_DATAW data{};
  HANDLE find = FindFirstFileW((folder + u"\\*.*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    const std::u16string name = data.cFileName;
    if (name == u"." || name == u"..") continue;
    const std::u16string path = folder + u"\\" + name;
    // This test has to precede the directory test: a junction carries both attributes, and the
    // recursion would empty the folder it points at.
    if (IsLink(data.dwFileAttributes)) {
      RemoveLink(path, data.dwFileAttributes);
    } else if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      EmptyFolder(path);
      RemoveDirectoryW(path.c_str());
    } else if (!DeleteFileW(path.c_str()) && (data.dwFileAttributes & FILE_ATTRIBUTE_READONLY)) {
      // DeleteFileW refuses read-only files, so the attribute is cleared and the delete tried once
      // more.
      SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
      DeleteFileW(path.c_str());
    }
  } while (FindNextFileW(find, &data));
  FindClose(find);
}

}  // namespace

BOOL DeleteFolderTree(const std::u16string& folder) {
  {
    // A run's own folder: its mark is let go first.
    std::lock_guard<std::mutex> guard(g_marksLock);
    // An open mark would keep its file, and with it the folder, from going away.
    auto it = g_marks.find(folder);
    if (it != g_marks.end()) {
      CloseHandle(it->second);
      g_marks.erase(it);
    }
  }
  const DWORD attributes = GetFileAttributesW(folder.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return FALSE;
  if (IsLink(attributes)) return FALSE;  // never entered through a link
  WIN32_FIND_DATAW data{};
  HANDLE find = FindFirstFileW((folder + u"\\*.*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return FALSE;
  FindClose(find);
  EmptyFolder(folder);
  // Succeeds only on an empty folder, so TRUE means that the whole tree is gone.
  return RemoveDirectoryW(folder.c_str());
}

std::u16string ExtractFolderOf(const std::u16string& folder, const std::u16string& file) {
  std::u16string stem = file.substr(0, 519);
  // The last dot counts: "pack.v2.exe" gives the folder "pack.v2". A name without a dot gives an
  // empty stem, so the result is the parent path with a trailing backslash.
  const size_t dot = stem.rfind(u'.');
  stem.resize(dot == std::u16string::npos ? 0 : dot);
  return folder + u"\\" + stem;
}

}  // namespace qvupd
