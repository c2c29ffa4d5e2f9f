/*
 * Holds the text rules behind the settings pages: joining queries, checking replies, deciding
 * which settings to write, and converting time zones and numbers. AppendSettingLine lets
 * TakeSetting decide and only then formats the line, so a setting's pending flag and its line in
 * the batch go together. The functions keep no state of their own; what lasts between calls is in
 * the caller's SettingValue.
 */
#include "core/SettingLines.h"

namespace qvtb {

std::u16string BuildQueryText(const std::vector<QueryRow>& rows) {
  std::u16string text;
  for (const QueryRow& row : rows) {
    // A row with an empty command ends the batch; rows after it are not sent.
    if (row.command.empty()) break;
    text += row.command;
  }
  return text;
}

bool ReplyComplete(const PjlReplies& replies, const std::vector<QueryRow>& rows) {
  for (const QueryRow& row : rows) {
    const PjlReplyEntry* entry = FindEntry(replies, row.command);
    if (!entry) return false;
    for (const std::u16string& key : row.keys)
      if (entry->value.find(key) == std::u16string::npos) return false;
  }
  return true;
}

std::u16string FillFormat(std::u16string_view format, std::u16string_view value) {
  std::u16string out(format);
  // Only the first "%s" is filled, and the value is not scanned again, so a "%s" or "%" inside it
  // is sent as it stands.
  const size_t at = out.find(u"%s");
  if (at != std::u16string::npos) out.replace(at, 2, value);
  return out;
}

std::u16string ZeroPad(std::u16string_view digits, size_t width) {
  std::u16string out(digits);
  if (out.size() < width) out.insert(0, width - out.size(), u'0');
  return out;
}

bool TakeSetting(SettingValue& setting, const std::u16string& value, bool changedByUser, bool exact) {
  if (value.empty()) return false;
  const bool differs = exact ? value != setting.read : !EqualsNoCase(value, setting.read);
  // A pending setting is taken again even if the control is untouched, which repeats a write that
  // did not get through. Otherwise both conditions must hold: with "ON" read, choosing "on" counts
  // only when `exact` is set.
  if (!setting.pending && !(changedByUser && differs)) return false;
  setting.pending = true;
  setting.read = value;
  return true;
}

bool AppendSettingLine(std::u16string* batch, std::u16string_view format, const std::u16string& value,
                       SettingValue& setting, bool changedByUser, bool exact) {
  if (!TakeSetting(setting, value, changedByUser, exact)) return false;
  *batch += FillFormat(format, value);
  return true;
}

const std::vector<std::u16string>& TimeZoneKeywords() {
  static const std::vector<std::u16string> zones = {
      u"-12:00", u"-11:00", u"-10:00", u"-9:00", u"-8:00", u"-7:00", u"-6:00", u"-5:00", u"-4:00", u"-3:30", u"-3:00",
      u"-2:00",  u"-1:00",  u"0:00",   u"1:00",  u"2:00",  u"3:00",  u"3:30",  u"4:00",  u"4:30",  u"5:00",  u"5:30",
      u"5:45",   u"6:00",   u"6:30",   u"7:00",  u"8:00",  u"9:00",  u"9:30",  u"10:00", u"11:00", u"12:00", u"13:00"};
  return zones;
}

std::u16string TimeZoneText(std::u16string_view keyword) {
  const size_t colon = keyword.find(u':');
  if (colon == std::u16string_view::npos) return {};
  const bool negative = !keyword.empty() && keyword[0] == u'-';
  // The sign is set aside so that padding works on digits alone: "-5:00" gives "UTC -05:00:-5:00",
  // "5:45" gives "UTC 05:45:+5:45", and "0:00" gives "UTC 00:00:00:00".
  std::u16string_view hours = keyword.substr(negative ? 1 : 0, colon - (negative ? 1 : 0));
  std::u16string_view minutes = keyword.substr(colon + 1);
  const bool zero = hours == u"0" && minutes == u"00";
  std::u16string text = u"UTC ";
  if (negative) text += u'-';
  text += ZeroPad(hours, 2) + u":" + ZeroPad(minutes, 2) + u":";
  // The offset itself, with a plus for the zones east of UTC.
  if (zero) return text + u"00:00";
  return text + (negative ? u"" : u"+") + std::u16string(keyword);
}

std::u16string TimeZoneKeyword(std::u16string_view hour, std::u16string_view minutes) {
  if (hour.empty() || minutes.empty()) return {};
  return std::u16string(hour) + u":" + ZeroPad(minutes, 2);
}

std::u16string TimeZonePart(std::u16string_view keyword, bool hour) {
  const size_t colon = keyword.find(u':');
  if (colon == std::u16string_view::npos) return {};
  std::u16string part(hour ? keyword.substr(0, colon) : keyword.substr(colon + 1));
  // A lone "0" must survive, hence the length test. "00" becomes "0" and "+5" becomes "5", while
  // "-5" is left alone.
  if (part.size() > 1) {
    if (part[0] == u'0') part.erase(0, 1);
    if (!part.empty() && part[0] == u'+') part.erase(0, 1);
  }
  return part;
}

bool DecimalInRange(std::u16string_view text, long low, long high, long* value) {
  // Nine digits at most keep the sum at or below 999999999, which fits a 32-bit long, so the loop
  // cannot overflow.
  if (text.empty() || text.size() > 9) return false;
  long v = 0;
  for (char16_t c : text) {
    if (c < u'0' || c > u'9') return false;
    v = v * 10 + (c - u'0');
  }
  if (v < low || v > high) return false;
  if (value) *value = v;
  return true;
}

}  // namespace qvtb
