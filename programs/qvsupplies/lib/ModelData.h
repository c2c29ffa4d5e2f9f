// The models the program orders for (its settings' model entries), the
// driver of a print queue and the printer panel's language, asked of the
// language monitor of the queue's port through the spooler.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Settings.h"

namespace qvsupplies {

// The wanted value of the first entry whose `key` value equals `value`;
// nullopt when no entry matches or the first match lacks the wanted value.
std::optional<std::u16string> FindModelValue(const std::vector<StringMap>& models, const std::u16string& key,
                                             const std::u16string& value, const std::u16string& wanted);
// The wanted value of the first entry listing the driver (DriverName01..09)
// that has it.
std::optional<std::u16string> FindModelValueByDriver(const std::vector<StringMap>& models, const std::u16string& driver,
                                                     const std::u16string& wanted);

// The order page's language code for a language monitor code; empty for
// a language the page has no code for.
std::u16string OrderLanguageCode(uint32_t monitorCode);

// The driver of a print queue; nullopt when the queue cannot be opened.
std::optional<std::u16string> PrinterDriverName(const std::u16string& printer);

// The panel language of the one local queue whose driver is one of the
// model's; empty when there is none or more than one, or the monitor
// cannot tell.
std::u16string PrinterDisplayLanguage(const std::vector<StringMap>& models, const std::u16string& modelNumber);

}  // namespace qvsupplies
