// What the maintenance pages send: the query batch of a page with the reply
// keys each query needs, and the write lines of Apply, each emitted only for
// a setting the user changed (or one still waiting from a failed Apply).
// Formats hold one "%s" that is filled by replacement, never by printf.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/ConnectNames.h"

namespace qvtb {

struct QueryRow {
  std::u16string command;             // one PJL line with its CR LF
  std::vector<std::u16string> keys;   // "SERVICETAG=", ... the reply must hold
};
std::u16string BuildQueryText(const std::vector<QueryRow>& rows);
// Every row has its reply, and each reply its keys (case-sensitive).
bool ReplyComplete(const PjlReplies& replies, const std::vector<QueryRow>& rows);

// `format` with its "%s" replaced by `value`.
std::u16string FillFormat(std::u16string_view format, std::u16string_view value);
// Decimal digits padded with zeros on the left to `width` ("5" -> "05").
std::u16string ZeroPad(std::u16string_view digits, size_t width);

// One setting of a page: its value as read (empty when the printer gave
// none) and its pending flag (set by Apply, cleared once the write got
// through).
struct SettingValue {
  std::u16string read;
  bool pending = false;
};

// The Apply rule of one setting whose control now holds `value`, without a
// line: true (and the setting pending with `value` as its value read) when
// it is pending already, or when the user changed the control and `value`
// differs from the value read. An empty value never counts.
bool TakeSetting(SettingValue& setting, const std::u16string& value, bool changedByUser, bool exact = false);

// The Apply rule of one setting whose control now holds `value`: the line is
// appended to *batch when the setting is pending, or when the user changed
// the control and `value` differs from the value read (ignoring case unless
// `exact`); then the setting is pending and `value` is its value read. A
// control the user left alone writes nothing, so a value the printer did
// not give (or gave as something no entry shows) is never replaced by what
// the page shows in its place. False when nothing was appended.
bool AppendSettingLine(std::u16string* batch, std::u16string_view format, const std::u16string& value,
                       SettingValue& setting, bool changedByUser, bool exact = false);

// The time zones the printer offers, as the keywords it takes ("-5:00",
// "5:45"), and the text a list shows for one ("UTC -05:00:-5:00").
const std::vector<std::u16string>& TimeZoneKeywords();
std::u16string TimeZoneText(std::u16string_view keyword);
// The keyword for TZ_HOUR and TZ_MIN as read ("-5", "0" -> "-5:00"), or
// empty when either is missing.
std::u16string TimeZoneKeyword(std::u16string_view hour, std::u16string_view minutes);
// One side of a keyword as the printer takes it: `hour` the part before the
// ":", else the part after; a part longer than one character loses one
// leading "0" and then one leading "+". Empty when there is no ":".
std::u16string TimeZonePart(std::u16string_view keyword, bool hour);

// A decimal number within [low, high]; false for anything else (empty,
// signs, other characters, too long).
bool DecimalInRange(std::u16string_view text, long low, long high, long* value = nullptr);

}  // namespace qvtb
