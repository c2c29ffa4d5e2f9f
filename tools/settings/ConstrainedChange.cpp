#include "ConstrainedChange.h"

#include <map>
#include <ostream>

#include "DataMgr.h"
#include "InsertedSheetsText.h"
#include "DebugLog.h"
#include "qvplat/machine.h"
#include "qvplat/msgbox.h"

namespace p7410main {

namespace {

// Every feature's value as the data manager answers it now.
std::map<std::string, std::string> Snapshot(Kzpf::IDataMgr& data) {
  std::map<std::string, std::string> values;
  Kzpf::StringVector features;
  if (FAILED(data.GetFeatureList(features))) return values;
  for (const std::string& feature : features) {
    std::string value;
    if (data.GetValue(feature, value) == S_OK) values[feature] = value;
  }
  return values;
}

// A protected value (the secure-print passcode) is shown only as set or not.
std::string Shown(Kzpf::IDataMgr& data, const std::string& feature, const std::string& value) {
  Kzpf::StringVector security;
  if (!value.empty() && SUCCEEDED(data.GetFeatureAttribute(feature, "*Security:", security)) && !security.empty() &&
      security.front() == "Encrypt")
    return Kzpf::kProtectedValueMask;
  return value;
}

bool IsTemporary(Kzpf::IDataMgr& data, const std::string& feature) {
  Kzpf::StringVector kind;
  return SUCCEEDED(data.GetFeatureAttribute(feature, "*OEMDataType:", kind)) && !kind.empty() &&
         kind.front() == "TEMPORARY";
}

const char* ButtonName(int id) {
  switch (id) {
    case IDOK: return "OK";
    case IDCANCEL: return "Cancel";
    case IDYES: return "Yes";
    case IDNO: return "No";
    default: return "closed";
  }
}

}  // namespace

ConstrainedChange ObserveAction(Kzpf::IDataMgr& data, const std::string& feature, const std::string& option,
                                const std::function<bool()>& action, bool keptOnly) {
  ConstrainedChange change;
  change.feature = feature;
  change.option = Shown(data, feature, option);
  const std::map<std::string, std::string> before = Snapshot(data);
  {
    qvplat::ScriptedMessageBoxes boxes;  // every box answered with its default button
    change.made = action();
    for (const qvplat::MessageBoxShown& box : boxes.Shown()) {
      change.messages.push_back({qvplat::ToUtf8(box.caption), qvplat::ToUtf8(box.text), ButtonName(box.answer)});
    }
  }
  for (const auto& [name, value] : Snapshot(data)) {
    auto old = before.find(name);
    const std::string was = old == before.end() ? std::string() : old->second;
    if (old != before.end() && was == value) continue;
    if (keptOnly && IsTemporary(data, name)) continue;
    change.moved.push_back({name, ShownMovedValue(data, name, was), ShownMovedValue(data, name, value)});
  }
  return change;
}

ConstrainedChange ChangeThroughConstraints(Kzpf::IDataMgr& data, const std::string& feature,
                                           const std::string& option, Kzpf::ICstHandler* handler) {
  return ObserveAction(
      data, feature, option,
      [&] { return data.ChangeOption(feature, option, handler != nullptr ? handler : data.GetCstHandler(),
                                     static_cast<HWND>(nullptr)); },
      false);
}

std::string RefusedBecause(const ConstrainedChange& change) {
  if (!change.messages.empty()) return " by the printer's rules, as its message says";
  if (change.option.empty()) return ": the printer's rules refuse it with these settings (no rule gave a message)";
  return ": the printer's rules do not offer " + change.option + " for " + change.feature + " with these settings "
         "(no rule gave a message)";
}

std::string ShownMovedValue(Kzpf::IDataMgr& data, const std::string& feature, const std::string& value) {
  if (feature == "SpecialPagesSummary") return SpecialPagesText(data, value);
  return Shown(data, feature, value);
}

void PrintConstrainedChange(const ConstrainedChange& change, std::ostream& out) {
  // A dialog's action is named by the dialog and its fields (a feature's
  // keyword has no space).
  if (change.option.empty() && change.feature.find(' ') != std::string::npos)
    out << change.feature;
  else
    out << change.feature << "=" << change.option;
  out << ": " << (change.made ? "changed" : "refused") << "\n";
  for (const ShownMessage& message : change.messages) {
    out << "  message \"" << message.caption << "\" (answered " << message.answer << "):\n";
    // One quoted line per line of the box; the text's last line break ends no further line.
    size_t start = 0;
    while (start < message.text.size()) {
      size_t end = message.text.find('\n', start);
      if (end == std::string::npos) end = message.text.size();
      out << "    | " << message.text.substr(start, end - start) << "\n";
      start = end + 1;
    }
  }
  if (change.moved.empty()) {
    out << "  no setting moved\n";
    return;
  }
  out << "  settings that moved:\n";
  for (const MovedSetting& moved : change.moved) {
    out << "    " << moved.feature << ": " << (moved.before.empty() ? "\"\"" : moved.before) << " -> "
        << (moved.after.empty() ? "\"\"" : moved.after) << "\n";
  }
}

}  // namespace p7410main
