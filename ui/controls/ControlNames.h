// The control-name table of the factory: which class serves each control
// name of the layouts, and what the entry hands it beyond the four arguments
// every control gets (UI state, data manager, display window, name). Names
// are compared whole and case-sensitively; each occurs once. The menu-item
// table does the same for menu items.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace Kzpf {

struct ControlNameParams {
  int8_t textKind = -1;       // the class's own when -1
  int8_t digits = -1;         // fraction digits of a decimal box (-1: 1)
  int16_t scale = 0;          // stored / shown of a decimal box (0: 10)
  int8_t convert = -1;        // the shown unit follows "Units" (-1: set)
  int8_t valueScale = 0;      // stored / shown of an integer box (0: none given)
  int8_t showAutoPaper = -1;  // tray combo boxes: list the automatic paper
  int8_t positionX = 0;       // a clickable icon's position pair
  int8_t positionY = 0;
  const char* display = nullptr;  // the display a summary button opens ("" the caller's)
  const char* summary = nullptr;  // the summary field it keeps current
  const char* picture = nullptr;  // the picture attribute of a favourites selector
  bool byValues = false;          // the class follows values read at creation
};

struct ControlName {
  const char* name;
  const char* className;
  ControlNameParams params;
};

struct MenuItemName {
  const char* name;
  const char* className;
};

// The entry of a control name, null when the table has none.
const ControlName* FindControlName(std::string_view name);
std::span<const ControlName> ControlNames();
const MenuItemName* FindMenuItemName(std::string_view name);

}  // namespace Kzpf
