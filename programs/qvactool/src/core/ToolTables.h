// The built-in tables the settings are checked against and the pages show:
// the printer panel's languages and the fax values (countries, line and
// dial types, receive modes, distinctive-ring patterns).
#pragma once

#include <cstddef>

#include "windows.h"

namespace qvactool {

struct PanelLanguageRow {
  LANGID language;
  UINT nameString;   // the string shown by the pages
  const char* word;  // what the printer's PJL calls it
};
// The 22 languages of the printer's panel, in the order they are searched.
extern const PanelLanguageRow kPanelLanguages[22];
// The row of `language`, or null.
const PanelLanguageRow* FindPanelLanguage(LANGID language);

struct FaxCountryRow {
  const char* word;  // what the printer calls the country
  int geoId;         // the country's nation GEOID
  UINT nameString;
};
extern const FaxCountryRow kFaxCountries[91];
const FaxCountryRow* FindFaxCountry(int geoId);

// The fax value kinds and their valid ranges: line type 1-2, dial type
// 1-3, receive mode 1-5, distinctive-ring pattern 1-7.
enum class FaxValue { LineType, DialType, ReceiveMode, DrpdPattern };
bool IsValidFaxValue(FaxValue kind, int value);

}  // namespace qvactool
