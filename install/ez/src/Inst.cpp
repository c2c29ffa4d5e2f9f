// The installer object's state, driver kinds, model lists, string lists and
// its printer, driver and default-printer queries.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include "internal.h"
#include "qvez/helpers.h"
#include "qvez/inst.h"
#include "windows.h"
#include "win/msgbox.h"

// One set of lists for the whole process, built on first use. The installer's methods hand out
// pointers and references into it, so what a caller holds changes when the same query runs again.
qvez::InstLists& qvez::Lists() {
  static InstLists lists;
  return lists;
}

namespace {

// The spooler's answer of one enumeration: size asked first, then read.
template <typename Enum>
bool Enumerate(Enum&& call, std::vector<BYTE>* buffer, DWORD* count, bool* empty) {
  DWORD needed = 0;
  *count = 0;
  *empty = false;
  // With no buffer this call is expected to fail and report the bytes needed. Zero bytes needed
  // has two meanings, told apart by the result: TRUE is an empty listing, FALSE a real refusal.
  const BOOL first = call(nullptr, 0, &needed, count);
  if (needed == 0) {
    // Nothing to list is an answer too; a refusal is not.
    *empty = true;
    *count = 0;
    return first != FALSE;
  }
  // The records start at the front of this buffer and their strings lie further back in it, so
  // callers must copy what they keep before the buffer goes. A listing that has grown since the
  // size was asked fails here.
  buffer->assign(needed, 0);
  return call(buffer->data(), needed, &needed, count) != FALSE;
}

bool EnumPrinters2(DWORD flags, std::vector<BYTE>* buffer, DWORD* count) {
  bool empty = false;
  // The empty flag is dropped: count is then 0, so the callers' loops do not run and the missing
  // buffer is never read.
  return Enumerate(
      [&](BYTE* data, DWORD size, DWORD* needed, DWORD* returned) {
        return EnumPrintersA(flags, nullptr, 2, data, size, needed, returned);
      },
      buffer, count, &empty);
}

const PRINTER_INFO_2A* Printers2(const std::vector<BYTE>& buffer) {
  return reinterpret_cast<const PRINTER_INFO_2A*>(buffer.data());
}

bool InRange(int kind, int low, int high) { return kind >= low && kind <= high; }

}  // namespace

CKZEzInst::CKZEzInst() : osKind_(KZEz_GetOS()) {}

// Both stores cleared here lie outside the object, so the end of one installer object also empties
// the lists another one is using.
CKZEzInst::~CKZEzInst() {
  qvez::Lists().Clear();
  KZEzSupportModels().RemoveAll();
}

int CKZEzInst::SetFormName(const char* pattern) {
  // The size includes the closing NUL, hence >= and not >. A refused pattern leaves the earlier
  // one in place.
  if (!pattern || std::strlen(pattern) >= sizeof formName_) return 0;
  std::strcpy(formName_, pattern);
  return 1;
}

// In silent mode only the exit code is set and the text is dropped. A null text reports the last
// system error, so no call that may change that error can stand between the failure and this one.
void CKZEzInst::SilentMessageBox(int code, const char* text) const {
  if (silent_) KZEz_SetExitCode(code);
  else if (!text) KZEz_LastErrorMessageBox(nullptr);
  else KZEz_MessageBox(nullptr, text, MB_ICONERROR);
}

// ---- Driver kinds ------------------------------------------------------------------------------

int CKZEzInst::IsPLIDriver(int kind) { return kind == 0; }
// The four families, this one with IsPLIDriver, IsQTL2Driver and IsiDPFDriver, split 0 to 41
// without overlap: 36 belongs to the last, 37 to this one. A new kind must be placed in exactly
// one of them.
int CKZEzInst::IsKOVADriver(int kind) { return InRange(kind, 1, 11) || InRange(kind, 18, 35) || kind == 37; }
int CKZEzInst::IsQTL2Driver(int kind) { return InRange(kind, 12, 17); }
int CKZEzInst::IsiDPFDriver(int kind) { return kind == 36 || InRange(kind, 38, 41); }
// The IsKOVADriver kinds without 3, 4 and 6, which are those of IsNotPFDriver. Kinds 1, 2 and 5
// answer yes both here and in IsNotPFDriverOld, so those two tests do not exclude each other.
int CKZEzInst::IsPFDriver(int kind) {
  return kind == 1 || kind == 2 || kind == 5 || InRange(kind, 7, 11) || InRange(kind, 18, 35) || kind == 37;
}
int CKZEzInst::IsNotPFDriver(int kind) { return kind == 3 || kind == 4 || kind == 6; }
int CKZEzInst::IsNotPFDriverOld(int kind) { return kind == 1 || kind == 2 || kind == 5; }
// Together with IsDefinePaperG3 this covers the IsKOVADriver kinds except 4, which belongs to
// neither.
int CKZEzInst::IsDefinePaperG2(int kind) { return InRange(kind, 1, 3) || InRange(kind, 5, 9); }
int CKZEzInst::IsDefinePaperG3(int kind) { return kind == 10 || kind == 11 || InRange(kind, 18, 35) || kind == 37; }

// Kinds 18 to 41 each have a text. Kinds 0 to 17 and numbers outside the range get an empty
// string, which differs from the "0" of the IsiDPFDriver kinds.
const char* CKZEzInst::DriverVersionText(int kind) {
  if (InRange(kind, 18, 20) || kind == 23) return "80.16";
  if (kind == 21 || kind == 22) return "80.32";
  if (kind == 24) return "81.16";
  if (kind == 25) return "80.64";
  if (InRange(kind, 26, 29)) return "81.64";
  if (kind == 30) return "82.48";
  if (InRange(kind, 31, 35) || kind == 37) return "82.56";
  if (kind == 36 || InRange(kind, 38, 41)) return "0";
  return "";
}

void CKZEzInst::SetSupportModelList(int kind, const KZEzStringList* list) {
  // A null list is ignored here, whereas SetSupportFAXModelList takes null as an order to empty
  // its list.
  if (list) KZEzSupportModels().Append(kind, *list);
}

void CKZEzInst::GetSupportModelList(int kind, KZEzStringList& out) { KZEzSupportModels().CopyTo(kind, out); }

void CKZEzInst::SetSupportFAXModelList(const KZEzStringList* list) {
  qvez::Lists().faxModels = list ? *list : KZEzStringList();
}

const KZEzStringList& CKZEzInst::GetSupportFAXModelList() const { return qvez::Lists().faxModels; }

namespace {

// Kinds 0 to 40 in ascending order (41 is never visited).
template <typename Member>
void GroupList(Member belongs, KZEzStringList& out) {
  out.clear();
  for (int kind = 0; kind <= 40; ++kind) {
    if (!belongs(kind)) continue;
    // A kind without a list is passed over. Names are joined as they come, so a model listed under
    // two kinds appears twice.
    if (CKindModelNames* list = KZEzSupportModels().Find(kind)) out.insert(out.end(), list->begin(), list->end());
  }
}

}  // namespace

void CKZEzInst::GetPLIModelList(KZEzStringList& out) { GroupList(IsPLIDriver, out); }
void CKZEzInst::GetKOVAModelList(KZEzStringList& out) { GroupList(IsKOVADriver, out); }
void CKZEzInst::GetQTL2ModelList(KZEzStringList& out) { GroupList(IsQTL2Driver, out); }
// Kinds 3, 4 and 6, the same group that GetPaperMarginG1ModelList uses.
void CKZEzInst::GetStampG1ModelList(KZEzStringList& out) { GroupList(IsNotPFDriver, out); }
void CKZEzInst::GetPaperMarginG1ModelList(KZEzStringList& out) { GroupList(IsNotPFDriver, out); }

int CKZEzInst::IsDriverInfoForThisOS(unsigned long version) const {
  switch (osKind_) {
    case 0:
    case 1: return version == 0 || version == 1024;
    case 2: return version == 2;
    case 3: return version == 3;
    default: return 0;
  }
}

// ---- String lists ------------------------------------------------------------------------------

namespace {

bool ByteLess(const std::string& a, const std::string& b) {
  // Plain byte order, with no regard to case or language: "Z" comes before "a", and bytes above
  // 127 come last.
  return std::strcmp(a.c_str(), b.c_str()) < 0;  // strcmp compares as unsigned char
}

}  // namespace

void CKZEzInst::SortStringList(KZEzStringList& list) { std::stable_sort(list.begin(), list.end(), ByteLess); }

void CKZEzInst::SortStringList(KZEzStringList& list, KZEzStringList& paired) {
  std::vector<size_t> order(list.size());
  std::iota(order.begin(), order.end(), 0);
  // Sorts positions instead of strings, so one order can be applied to both lists. {"b", "a"}
  // gives positions 1, 0, and paired {"x", "y"} becomes {"y", "x"}. Equal names keep their order,
  // and so do their partners.
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return ByteLess(list[a], list[b]); });
  KZEzStringList sorted, pairedSorted;
  for (size_t i : order) {
    sorted.push_back(list[i]);
    if (i < paired.size()) pairedSorted.push_back(paired[i]);
  }
  list.swap(sorted);
  // With a different number of entries the pairing means nothing, so paired stays as it was while
  // list is sorted all the same.
  if (paired.size() == order.size()) paired.swap(pairedSorted);
}

void CKZEzInst::GetFileInDirectory(const char* folder, const char* pattern, KZEzStringList& out) {
  char path[MAX_PATH];
  if (!KZEz_PathCat(folder, pattern, path)) return;
  WIN32_FIND_DATAA found{};
  HANDLE h = FindFirstFileA(path, &found);
  if (h == INVALID_HANDLE_VALUE) return;
  do {
    // Adds bare file names behind whatever out already holds; the list is not cleared, so several
    // patterns can be gathered in turn.
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) out.emplace_back(found.cFileName);
  } while (FindNextFileA(h, &found));
  FindClose(h);
}

int CKZEzInst::CombineList(KZEzStringList& a, const KZEzStringList& b) {
  a.insert(a.end(), b.begin(), b.end());
  return 1;
}

// ---- Printers and drivers ------------------------------------------------------------------------

namespace {

// Whether a level-1 listing of printers or drivers names `name` (any entry
// for a null one); none when the listing fails or is empty.
template <class Info, class List>
int ListNames(List list, const char* name) {
  std::vector<BYTE> buffer;
  DWORD count = 0;
  bool empty = false;
  // The listing must be of the level that Info describes, as the cast below trusts it. A failure
  // counts as "not there" and shows no message, unlike in the list queries further down.
  if (!Enumerate(list, &buffer, &count, &empty) || empty) return 0;
  if (!name) return 1;
  const auto* info = reinterpret_cast<const Info*>(buffer.data());
  for (DWORD i = 0; i < count; ++i)
    if (info[i].pName && lstrcmpiA(info[i].pName, name) == 0) return 1;
  return 0;
}

}  // namespace

int CKZEzInst::IsExistPrinter(const char* name) const {
  return ListNames<PRINTER_INFO_1A>(
      [&](BYTE* data, DWORD size, DWORD* needed, DWORD* returned) {
        // Local printers only: a connection to a printer on another machine is not found here,
        // though GetDriverName would find it.
        return EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 1, data, size, needed, returned);
      },
      name);
}

int CKZEzInst::IsExistPrinterDriver(const char* name) const {
  return ListNames<DRIVER_INFO_1A>(
      [&](BYTE* data, DWORD size, DWORD* needed, DWORD* returned) {
        return EnumPrinterDriversA(nullptr, nullptr, 1, data, size, needed, returned);
      },
      name);
}

int CKZEzInst::GetPrinterList(KZEzStringList** names, KZEzStringList** drivers, int withConnections) const {
  auto& lists = qvez::Lists();
  // Emptied and handed out before the spooler is asked, so after a failure the caller holds two
  // valid, empty lists.
  lists.printers.clear();
  lists.printerDrivers.clear();
  *names = &lists.printers;
  *drivers = &lists.printerDrivers;
  std::vector<BYTE> buffer;
  DWORD count = 0;
  const DWORD flags = PRINTER_ENUM_LOCAL | (withConnections ? PRINTER_ENUM_CONNECTIONS : 0);
  if (!EnumPrinters2(flags, &buffer, &count)) {
    SilentMessageBox(-1, nullptr);
    return 0;
  }
  for (DWORD i = 0; i < count; ++i) {
    // A missing name becomes an empty string instead of being skipped, so entry i of one list
    // always belongs to entry i of the other.
    lists.printers.emplace_back(Printers2(buffer)[i].pPrinterName ? Printers2(buffer)[i].pPrinterName : "");
    lists.printerDrivers.emplace_back(Printers2(buffer)[i].pDriverName ? Printers2(buffer)[i].pDriverName : "");
  }
  return 1;
}

int CKZEzInst::GetPrinterDriverList(KZEzStringList** out) const {
  auto& lists = qvez::Lists();
  lists.drivers.clear();
  *out = &lists.drivers;
  std::vector<BYTE> buffer;
  DWORD count = 0;
  bool empty = false;
  const bool ok = Enumerate(
      [&](BYTE* data, DWORD size, DWORD* needed, DWORD* returned) {
        return EnumPrinterDriversA(nullptr, nullptr, 1, data, size, needed, returned);
      },
      &buffer, &count, &empty);
  if (!ok) {
    SilentMessageBox(-1, nullptr);
    return 0;
  }
  const auto* info = reinterpret_cast<const DRIVER_INFO_1A*>(buffer.data());
  for (DWORD i = 0; i < count; ++i) lists.drivers.emplace_back(info[i].pName ? info[i].pName : "");
  return 1;
}

// An empty result can mean a failed listing, an unknown printer or a printer without a driver
// name; only the failure is reported.
std::string CKZEzInst::GetDriverName(const char* printer) const {
  std::vector<BYTE> buffer;
  DWORD count = 0;
  if (!EnumPrinters2(PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS, &buffer, &count)) {
    SilentMessageBox(-1, nullptr);
    return {};
  }
  for (DWORD i = 0; i < count; ++i) {
    const PRINTER_INFO_2A& p = Printers2(buffer)[i];
    if (p.pPrinterName && printer && lstrcmpiA(p.pPrinterName, printer) == 0) return p.pDriverName ? p.pDriverName : "";
  }
  return {};
}

int CKZEzInst::GetDataFileName(const char* driver, char* out) const {
  std::vector<BYTE> buffer;
  DWORD count = 0;
  bool empty = false;
  const bool ok = Enumerate(
      [&](BYTE* data, DWORD size, DWORD* needed, DWORD* returned) {
        return EnumPrinterDriversA(nullptr, nullptr, 3, data, size, needed, returned);
      },
      &buffer, &count, &empty);
  if (!ok) {
    SilentMessageBox(-1, nullptr);
    return 0;
  }
  const auto* info = reinterpret_cast<const DRIVER_INFO_3A*>(buffer.data());
  // A driver that is not found still returns 1 and leaves out as it was, so the caller has to give
  // it a start value. A path that is found is cut to MAX_PATH - 1 characters.
  for (DWORD i = 0; i < count; ++i)
    if (info[i].pName && driver && lstrcmpiA(info[i].pName, driver) == 0) {
      std::snprintf(out, MAX_PATH, "%s", info[i].pDataFile ? info[i].pDataFile : "");
      break;
    }
  return 1;
}

int CKZEzInst::GetPrinterComment(const char* printer, char* out) const {
  std::string comment;
  const int ok = GetPrinterComment(printer, &comment);
  // The text is cut to 259 characters here; the overload with a std::string gives it whole. After
  // a failure out is empty.
  std::snprintf(out, MAX_PATH, "%s", comment.c_str());
  return ok;
}

int CKZEzInst::GetPrinterComment(const char* printer, std::string* comment) const {
  comment->clear();
  // Reading a comment needs no more than read access: a user who may not
  // change the printer still gets its comment.
  PRINTER_DEFAULTSA defaults{nullptr, nullptr, PRINTER_READ};
  HANDLE handle = nullptr;
  if (!OpenPrinterA(const_cast<char*>(printer), &handle, &defaults)) {
    SilentMessageBox(-1, nullptr);
    return 0;
  }
  DWORD needed = 0;
  GetPrinterA(handle, 1, nullptr, 0, &needed);
  std::vector<BYTE> buffer(needed ? needed : 1);
  if (needed == 0 || !GetPrinterA(handle, 1, buffer.data(), needed, &needed)) {
    // Closing the handle may replace the last error, which the message needs, so it is kept and
    // put back.
    const DWORD error = GetLastError();
    ClosePrinter(handle);
    SetLastError(error);
    SilentMessageBox(-1, nullptr);
    return 0;
  }
  const auto* info = reinterpret_cast<const PRINTER_INFO_1A*>(buffer.data());
  *comment = info->pComment ? info->pComment : "";
  ClosePrinter(handle);
  return 1;
}

int CKZEzInst::IsNetworkSharedPrinter(const std::string& printer, int* out) const {
  *out = 0;
  std::vector<BYTE> buffer;
  DWORD count = 0;
  if (!EnumPrinters2(PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS, &buffer, &count)) {
    SilentMessageBox(-1, nullptr);
    return 0;
  }
  for (DWORD i = 0; i < count; ++i) {
    const PRINTER_INFO_2A& p = Printers2(buffer)[i];
    const DWORD both = PRINTER_ATTRIBUTE_SHARED | PRINTER_ATTRIBUTE_NETWORK;
    // Both bits must be set: a printer that is only shared or only on the network leaves *out at
    // 0. The name must match in case too. The return value tells only whether the listing worked.
    if ((p.Attributes & both) == both && p.pPrinterName && printer == p.pPrinterName) {
      *out = 1;
      break;
    }
  }
  return 1;
}

void CKZEzInst::GetDefaultPrinterKZ(char* out) const {
  out[0] = '\0';
  char value[520] = {};
  if (!GetProfileStringA("windows", "device", ",,,", value, sizeof value)) return;
  // The entry has the form name,driver,port: "Office,winspool,Ne00:" gives "Office". The default
  // ",,," is cut to an empty name when no printer is set.
  if (char* comma = std::strchr(value, ',')) *comma = '\0';
  if (std::strlen(value) < MAX_PATH) std::strcpy(out, value);
}

int CKZEzInst::SetDefaultPrinterKZ(const char* printer) const {
  std::string value = printer ? printer : "";
  if (osKind_ == 2 || osKind_ == 3) {
    char entry[MAX_PATH] = {};
    // On these kinds the entry needs driver and port too. [devices] holds them under the printer's
    // name, so "winspool,Ne00:" makes "Office,winspool,Ne00:". Other kinds store the name alone.
    GetProfileStringA("devices", printer, "", entry, sizeof entry);
    value += std::string(",") + entry;
  }
  if (!WriteProfileStringA("windows", "device", value.c_str())) {
    SilentMessageBox(-1, nullptr);
    return 0;
  }
  // A window that does not answer is passed by, not waited for.
  DWORD_PTR answer = 0;
  // Tells running programs to read the [windows] section again. The result is not looked at, since
  // the new default is already stored.
  SendMessageTimeoutW(HWND_BROADCAST, WM_WININICHANGE, 0, reinterpret_cast<LPARAM>(u"windows"), SMTO_ABORTIFHUNG,
                      5000, &answer);
  return 1;
}
