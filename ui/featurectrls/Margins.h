// The print margins kept per paper size: six entries, each a paper size and
// its four margins, and entry 7, the margins of every other paper size. A
// CMargins is a read-only snapshot for code that compares margins with
// paper sizes; it can also put one entry's margins back to their defaults.
// Margins are tenths of a millimetre, relative to the portrait paper.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include <windows.h>

namespace Kzpf {

class IDataMgr;

inline constexpr int kMarginsEntryCount = 6;
inline constexpr int kDefaultMarginsEntry = 7;

class CMargins {
 public:
  explicit CMargins(IDataMgr* data);
  virtual ~CMargins() = default;

  // Left, top, right, bottom of entry 1 to 7; false for another number.
  bool GetMargins(int entry, RECT& margins) const;
  std::string GetPaperSize(int entry) const;
  // The four margin features of the entry back to their defaults (7 or
  // more: the default set); the snapshot stays as it was.
  void ResetToDefaults(int entry);

 private:
  struct Entry {
    std::string paper;
    RECT margins{};
  };
  IDataMgr* data_;  // not owned
  std::map<int32_t, Entry> entries_;
};

// Thousandths of a millimetre as tenths, rounded.
inline int32_t ToTenthMillimetres(int32_t thousandths) { return (thousandths + 50) / 100; }

}  // namespace Kzpf
