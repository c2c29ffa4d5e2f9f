// Menu-entry classes of the libraries above the control library (the
// job-option dialogs), made by the factory for the class the menu-item table
// names. A class of the table that neither this library nor a registration
// makes is still refused by name. The plug-in registers before its first
// display; registering a class again replaces its maker.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <windows.h>

namespace Kzpf {

class CControlUIState;
class CMenuEntry;
class IDataMgr;

using MenuEntryClassMaker = std::unique_ptr<CMenuEntry> (*)(CControlUIState& ui, IDataMgr& data, HWND owner,
                                                           const std::string& name, WORD firstCommandId);
void RegisterMenuEntryClass(std::string_view className, MenuEntryClassMaker maker);

}  // namespace Kzpf
