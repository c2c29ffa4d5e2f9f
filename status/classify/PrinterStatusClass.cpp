/*
 * Turns the status manager's six words and the spooler's status of a queue into one text, icon and
 * sort key. ReadPrinterStatusClass gathers the two inputs, leaves one empty when its read fails,
 * and hands them to ClassifyPrinterStatus. There the manager's words can settle the result alone;
 * otherwise ClassifySpoolerStatus picks it from the spooler's bits. Both tables are searched from
 * the top and the first match wins, so the order of their rows is part of the rule.
 */
#include "PrinterStatusClass.h"

#include <vector>

#include "qvsrm.h"

namespace qvstatus {

namespace {

// A row matches when the status word at index `word` (0 to 5) shares a bit with `mask`. Only code
// 204 passes its row's icon and key on to the result.
struct ManagerRow {
  uint8_t word;
  uint32_t mask;
  uint16_t code;
  uint16_t icon;
  uint8_t key;
};

// Searched in this order; only codes 202, 204 and 231 change the outcome.
constexpr ManagerRow kManagerRows[] = {
    {1, 0x1000, 200, 802, 1},      {1, 0x400, 201, 801, 4},      {1, 0x200, 202, 801, 4},
    {5, 0x4, 203, 801, 23},        {1, 0x100, 204, 802, 1},      {1, 0x10000, 201, 801, 1},
    {1, 0x80, 205, 802, 3},        {0, 0x80, 206, 802, 3},       {2, 0x8000, 207, 802, 6},
    {2, 0x2000, 208, 802, 3},      {1, 0x80000000, 209, 802, 3}, {1, 0x4, 210, 802, 3},
    {1, 0x8, 211, 802, 9},         {2, 0x10000, 212, 802, 7},    {0, 0x40, 213, 802, 3},
    {2, 0x1000000, 214, 802, 8},   {2, 0x4000, 215, 802, 10},    {2, 0x4000000, 216, 802, 9},
    {2, 0x40000, 217, 802, 9},     {0, 0x10, 218, 802, 9},       {1, 0x40000000, 219, 802, 3},
    {2, 0x80000, 220, 802, 3},     {2, 0x200000, 221, 802, 11},  {2, 0x400000, 222, 802, 11},
    {2, 0x40000000, 223, 802, 12}, {2, 0x800000, 224, 802, 12},  {2, 0x20000, 225, 802, 16},
    {2, 0x1000, 226, 802, 15},     {5, 0x2, 227, 802, 24},       {2, 0x200, 228, 801, 19},
    {2, 0x10, 229, 801, 20},       {1, 0x8000, 230, 801, 20},    {2, 0x8, 231, 800, 22},
    {3, 0x1, 232, 802, 24},        {3, 0x2, 233, 800, 0},        {1, 0x4000, 234, 801, 3},
    {2, 0x800, 235, 801, 16},      {2, 0x2, 236, 801, 16},       {2, 0x40, 237, 800, 26},
    {2, 0x1, 238, 800, 0},         {1, 0x800, 239, 801, 0},
};

struct SpoolerRow {
  DWORD bit;
  StatusClass result;
};

// The first matching bit decides.
constexpr SpoolerRow kSpoolerRows[] = {
    {0x100000, {170, 802, 2}}, {0x1000, {162, 802, 4}},   {0x400000, {172, 802, 6}}, {0x8, {153, 802, 7}},
    {0x40, {156, 802, 9}},     {0x40000, {168, 802, 10}}, {0x800, {161, 802, 8}},    {0x80, {157, 801, 15}},
    {0x200000, {171, 802, 11}}, {0x10, {154, 802, 12}},   {0x200, {159, 800, 19}},   {0x10000, {166, 800, 20}},
    {0x400, {160, 800, 22}},   {0x20000, {167, 801, 16}}, {0x2, {151, 802, 3}},      {0x4, {152, 800, 23}},
    {0x80000, {169, 802, 5}},  {0x1, {150, 800, 24}},     {0x4000, {164, 800, 25}},  {0x1000000, {174, 800, 26}},
    {0x20, {155, 801, 17}},    {0x100, {158, 801, 18}},   {0x2000, {163, 800, 21}},  {0x8000, {165, 801, 14}},
    {0x800000, {173, 801, 13}},
};

// Tested in the attributes; the same number as a status bit is a row of its own (text 160).
constexpr DWORD kWorkOffline = 0x400;
constexpr DWORD kStatusOffline = 0x80;

}  // namespace

StatusClass ClassifySpoolerStatus(DWORD status, DWORD attributes) {
  // Folded in before the search, so the table's order still holds: attributes 0x400 with status
  // 0x8 gives 153, whose row stands above that of 0x80.
  if (attributes & kWorkOffline) status |= kStatusOffline;
  for (const SpoolerRow& row : kSpoolerRows)
    if (status & row.bit) return row.result;
  return kReadyStatus;
}

StatusClass ClassifyPrinterStatus(bool live, const std::optional<std::array<uint32_t, 6>>& current,
                                  const std::optional<SpoolerState>& spooler) {
  // The comparison is exact: 0x10100 goes on to the table, where 0x100 gives 204.
  if (!live || !current || (*current)[1] == 0x10000) return kUnknownStatus;
  unsigned code = 238;
  for (const ManagerRow& row : kManagerRows) {
    if ((*current)[row.word] & row.mask) {
      code = row.code;
      if (code == 204) return StatusClass{204, row.icon, row.key};
      // Stopping matters even at a code without effect: 0x1200 in word 1 ends at 200, so 202 is
      // not reached and the spooler decides.
      break;
    }
  }
  if (code == 202) return kUnknownStatus;
  StatusClass result = spooler ? ClassifySpoolerStatus(spooler->status, spooler->attributes) : kErrorStatus;
  // No spooler row has text 175, so printing replaces only the fallback; a reported error or
  // offline bit stays.
  if (code == 231 && result.text == kReadyStatus.text) return kPrintingStatus;
  return result;
}

StatusClass ReadPrinterStatusClass(const std::u16string& queue, bool live) {
  std::optional<std::array<uint32_t, 6>> current;
  if (HMODULE manager = LoadLibraryExW(u"QVSRM.DLL", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32)) {
    auto open = reinterpret_cast<PFN_OpenManagerExW>(GetProcAddress(manager, "OpenManagerExW"));
    auto get = reinterpret_cast<PFN_GetPrinterStatusW>(GetProcAddress(manager, "GetPrinterStatusW"));
    auto close = reinterpret_cast<PFN_CloseManager>(GetProcAddress(manager, "CloseManager"));
    QVSRM_HANDLE h = 0;
    if (open && get && close && open(queue.c_str(), u"", QVSRM_CLIENT_SELECTION_LIST, &h) == QVSRM_OK) {
      // Zeroed, because a word the call leaves unwritten must match no row.
      std::array<uint32_t, 6> words{};
      DWORD size = 0;
      if (get(h, u"CurrentStatus", words.data(), sizeof words, &size) == QVSRM_OK) current = words;
      close(h);
    }
    // The three function pointers lead into the library, so the handle is closed before this.
    FreeLibrary(manager);
  }
  std::optional<SpoolerState> spooler;
  std::u16string name = queue;
  HANDLE printer = nullptr;
  if (OpenPrinterW(name.data(), &printer, nullptr)) {
    DWORD needed = 0;
    // With no buffer this call only yields the size needed, which includes the texts stored behind
    // the structure.
    GetPrinterW(printer, 2, nullptr, 0, &needed);
    std::vector<BYTE> buffer(needed);
    if (needed && GetPrinterW(printer, 2, buffer.data(), needed, &needed)) {
      const auto* info = reinterpret_cast<const PRINTER_INFO_2W*>(buffer.data());
      spooler = SpoolerState{info->Status, info->Attributes};
    }
    ClosePrinter(printer);
  }
  return ClassifyPrinterStatus(live, current, spooler);
}

}  // namespace qvstatus
