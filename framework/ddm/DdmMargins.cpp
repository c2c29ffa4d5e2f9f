/*
 * Keeps page margins per paper size in a set of named device features and moves them to and from a
 * four-slot register. An entry is either the general one, addressed as paper "0", or a paper entry
 * whose own feature holds the paper it is bound to, or kPaperSizeNotDefined while it is free.
 * Callers pass the entry names; loading, storing and freeing resolve each name to a base and a
 * paper value and act on the first match. The side features are the base plus a suffix chosen by
 * the current Orientation, so the same slot means a different side once the page is turned.
 */
#include "DdmMargins.h"

#include "DdmAdapter.h"
#include "DdmRecord.h"
#include "DeviceModelMgrDdm.h"
#include "KzText.h"
#include "ValueConversions.h"

namespace Kzpf {
namespace {

constexpr const char* kGeneralEntry = "MarginsEntry_OtherSize";
// The marks are searched for anywhere in an entry name. What stands before the paper mark is the
// base: X_PaperSize has its margins in X_Left, X_Top, X_Right and X_Bottom.
constexpr const char* kGeneralMark = "_OtherSize";
constexpr const char* kPaperMark = "_PaperSize";
constexpr const char* kGeneralBase = "Margins";
constexpr const char* kGeneralPaper = "0";

// The sides in register order for each orientation, and the order in which
// they are read and written.
constexpr const char* kPortraitSides[] = {"_Left", "_Top", "_Right", "_Bottom"};
// Slot 0 is the left margin in portrait but the bottom one here, so a register must be loaded and
// stored under the same orientation to keep its meaning.
constexpr const char* kTurnedSides[] = {"_Bottom", "_Left", "_Top", "_Right"};
// These are slot numbers, not sides. Both order arrays need the same length, because the loops
// pick one with a conditional expression and iterate over it as an array.
constexpr int kPortraitOrder[] = {0, 1, 3, 2};  // Left, Top, Bottom, Right
constexpr int kTurnedOrder[] = {0, 1, 3, 2};    // Bottom, Left, Right, Top

// A failed call and a null text both count as unreadable. The text is copied at once, so callers
// do not hold the manager's pointer.
bool Read(CDeviceModelMgrDdm& manager, DEVMODEW* devmode, DWORD devmodeSize, const std::string& feature,
          std::string* value) {
  const char* text = nullptr;
  if (FAILED(manager.GetValue(devmode, devmodeSize, feature.c_str(), &text)) || text == nullptr) return false;
  *value = text;
  return true;
}

// Only S_OK counts as written; another success code is treated as a failure.
bool Write(CDeviceModelMgrDdm& manager, DEVMODEW* devmode, DWORD devmodeSize, const std::string& feature,
           const std::string& value) {
  return manager.SetValue(devmode, devmodeSize, feature.c_str(), value.c_str()) == S_OK;
}

std::string PaperValue(CDeviceModelMgrDdm& manager, const std::string& option) {
  return PaperSizeOptionToDdmValue(&manager, option);
}

bool Contains(const std::string& name, const char* mark) { return name.find(mark) != std::string::npos; }

// An entry's base name and paper value; false for an entry to pass over
// (free, or neither kind). A paper entry whose value cannot be read sets
// `failed`.
bool Describe(CDeviceModelMgrDdm& manager, DEVMODEW* devmode, DWORD devmodeSize, const std::string& name,
              bool paperOnly, std::string* base, std::string* paper, bool* failed) {
  // Tested before the paper mark, so a name with both marks counts as general. Its paper is fixed,
  // so nothing is read from the manager.
  if (Contains(name, kGeneralMark)) {
    if (paperOnly) return false;
    *base = kGeneralBase;
    *paper = kGeneralPaper;
    return true;
  }
  if (!Contains(name, kPaperMark)) return false;
  std::string value;
  if (!Read(manager, devmode, devmodeSize, name, &value)) {
    *failed = true;
    return false;
  }
  if (value == kPaperSizeNotDefined) return false;
  *base = name.substr(0, name.find(kPaperMark));
  *paper = PaperValue(manager, value);
  return true;
}

// Any orientation other than "Portrait" selects the turned sides.
bool Portrait(CDeviceModelMgrDdm& manager, DEVMODEW* devmode, DWORD devmodeSize, bool* portrait) {
  std::string orientation;
  if (!Read(manager, devmode, devmodeSize, "Orientation", &orientation)) return false;
  *portrait = orientation == "Portrait";
  return true;
}

// Stops at the first side that is refused; the sides before it stay written.
int32_t WriteMargins(CDeviceModelMgrDdm& manager, DEVMODEW* devmode, DWORD devmodeSize, const std::string& base,
                     const DdmMarginsRegister& margins) {
  bool portrait = true;
  if (!Portrait(manager, devmode, devmodeSize, &portrait)) return kDdmFailed;
  const char* const* sides = portrait ? kPortraitSides : kTurnedSides;
  for (int slot : portrait ? kPortraitOrder : kTurnedOrder) {
    if (!Write(manager, devmode, devmodeSize, base + sides[slot], IntToString(margins[slot]))) return kDdmFailed;
  }
  return kDdmOk;
}

}  // namespace

// Builds a list of NUL-terminated values closed by one more NUL. Entries bound to papers 9 and 11
// give 9, NUL, 11, NUL, 0, NUL, NUL. The text has embedded NULs, so its length must come from
// size().
std::string DdmMarginsEntryList(CDeviceModelMgrDdm& manager, DEVMODEW* devmode, DWORD devmodeSize,
                                const std::vector<std::string>& entries) {
  std::string list;
  for (const std::string& name : entries) {
    // The general entry is added once after the loop, which keeps it last whatever its place in
    // the names.
    if (name == kGeneralEntry) continue;
    std::string value;
    // An unreadable entry is merely left out of the list, whereas the lookups below fail on it.
    if (!Read(manager, devmode, devmodeSize, name, &value) || value == kPaperSizeNotDefined) continue;
    list += PaperValue(manager, value);
    list.push_back('\0');
  }
  list += kGeneralPaper;
  list.push_back('\0');
  list.push_back('\0');
  return list;
}

int32_t LoadDdmMarginsEntry(CDeviceModelMgrDdm& manager, DEVMODEW* devmode, DWORD devmodeSize,
                            const std::vector<std::string>& entries, const std::string& paper,
                            DdmMarginsRegister* margins) {
  for (const std::string& name : entries) {
    std::string base, value;
    bool failed = false;
    if (!Describe(manager, devmode, devmodeSize, name, false, &base, &value, &failed)) {
      if (failed) return kDdmFailed;
      continue;
    }
    if (value != paper) continue;
    bool portrait = true;
    if (!Portrait(manager, devmode, devmodeSize, &portrait)) return kDdmFailed;
    const char* const* sides = portrait ? kPortraitSides : kTurnedSides;
    // The sides are gathered in a copy, so a read that fails halfway leaves the caller's register
    // unchanged.
    DdmMarginsRegister read = *margins;
    for (int slot : portrait ? kPortraitOrder : kTurnedOrder) {
      std::string text;
      if (!Read(manager, devmode, devmodeSize, base + sides[slot], &text)) return kDdmFailed;
      read[slot] = static_cast<WORD>(TextToNumber(text) & 0xFFFF);
    }
    *margins = read;
    return kDdmOk;
  }
  return kDdmFailed;
}

// The first pass must finish without a match before a free entry is taken; otherwise a paper could
// be bound to two entries.
int32_t StoreDdmMarginsEntry(CDeviceModelMgrDdm& manager, DEVMODEW* devmode, DWORD devmodeSize,
                             const std::vector<std::string>& entries, const std::string& paper,
                             const DdmMarginsRegister& margins) {
  for (const std::string& name : entries) {
    std::string base, value;
    bool failed = false;
    if (!Describe(manager, devmode, devmodeSize, name, false, &base, &value, &failed)) {
      if (failed) return kDdmFailed;
      continue;
    }
    if (value == paper) return WriteMargins(manager, devmode, devmodeSize, base, margins);
  }
  // No entry has the paper yet: the first free paper entry is bound to it.
  for (const std::string& name : entries) {
    if (!Contains(name, kPaperMark) || Contains(name, kGeneralMark)) continue;
    std::string value;
    if (!Read(manager, devmode, devmodeSize, name, &value)) return kDdmFailed;
    if (value != kPaperSizeNotDefined) continue;
    const std::string option = DdmValueToPaperSizeOption(&manager, paper);
    // Checked before the first write, so a paper without a matching option leaves the free entry
    // free.
    if (option == kPaperSizeNotDefined) return kDdmNoPaperSize;
    // The entry is bound before its margins are written, and it stays bound if a margin is then
    // refused.
    if (!Write(manager, devmode, devmodeSize, name, option)) return kDdmFailed;
    return WriteMargins(manager, devmode, devmodeSize, name.substr(0, name.find(kPaperMark)), margins);
  }
  return kDdmFailed;
}

// Only the binding is reset; the side features keep their numbers until the entry is used again.
// The general entry is passed over, since it has no paper to release.
int32_t FreeDdmMarginsEntry(CDeviceModelMgrDdm& manager, DEVMODEW* devmode, DWORD devmodeSize,
                            const std::vector<std::string>& entries, const std::string& paper) {
  for (const std::string& name : entries) {
    std::string base, value;
    bool failed = false;
    if (!Describe(manager, devmode, devmodeSize, name, true, &base, &value, &failed)) {
      if (failed) return kDdmFailed;
      continue;
    }
    if (value == paper) return Write(manager, devmode, devmodeSize, name, kPaperSizeNotDefined) ? kDdmOk : kDdmFailed;
  }
  return kDdmFailed;
}

}  // namespace Kzpf
