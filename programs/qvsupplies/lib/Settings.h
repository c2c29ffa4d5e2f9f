// The reorder program's settings, read once at start-up: the machine's tree
// (order sites, folders, waits, download blocks, locales, languages, models)
// and the user's three values, which get their defaults on a first start.
#pragma once

#include <cstdint>
#include <ctime>
#include <map>
#include <string>
#include <vector>

namespace qvsupplies {

using StringMap = std::map<std::u16string, std::u16string>;
using DwordMap = std::map<std::u16string, uint32_t>;
using BinaryMap = std::map<std::u16string, std::vector<uint8_t>>;

// Every name is present; a name ending in "*" stands for the name followed
// by one of 01 to 09.
bool HasRequiredStrings(const StringMap& cache, const std::vector<std::u16string>& names);
bool HasRequiredDwords(const DwordMap& cache, const std::vector<std::u16string>& names);

struct Settings {
  StringMap machineStrings;
  DwordMap machineNumbers;
  BinaryMap machineBlocks;
  std::vector<uint32_t> locales;
  uint32_t localeDefault = 0;
  uint32_t fallbackLanguage = 0;
  std::vector<std::u16string> osPatterns;
  std::vector<StringMap> models;  // one per model subkey, in registry order
  StringMap userStrings;
  DwordMap userNumbers;

  // False when a read failed or a required value is missing; everything
  // readable is cached all the same. Missing download blocks drop them all.
  bool ReadMachine();
  // False when the user's key can neither be opened nor made; writes the
  // missing defaults (the check time as UTC "%Y%m%d%H%M%S" of `now`).
  bool ReadUser(std::time_t now);

  const std::u16string* MachineString(const std::u16string& name) const;
  const uint32_t* MachineNumber(const std::u16string& name) const;
  uint16_t FallbackLanguage() const { return static_cast<uint16_t>(fallbackLanguage); }
};

}  // namespace qvsupplies
