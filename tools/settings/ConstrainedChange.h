// One change of a queue's setting made as the driver's property sheets make
// it: through the data manager's ChangeOption and the constraint engine, so
// that the model's rules decide it, bring the settings that change with it,
// and show their messages. The main job's --set makes its changes this way
// and prints what each did.
#pragma once

#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

namespace Kzpf {
class ICstHandler;
class IDataMgr;
}  // namespace Kzpf

namespace p7410main {

// A message the change showed, as the user saw it, and the button answered.
struct ShownMessage {
  std::string caption;  // UTF-8
  std::string text;     // UTF-8, its line breaks kept
  std::string answer;   // "OK", "Cancel", "Yes", "No"
};

// A setting whose value the change moved.
struct MovedSetting {
  std::string feature;
  std::string before;
  std::string after;
};

struct ConstrainedChange {
  std::string feature;
  std::string option;
  bool made = false;                  // the engine made the change
  std::vector<ShownMessage> messages;
  std::vector<MovedSetting> moved;    // every setting that moved, the changed one included
};

// Changes the feature to the option through the data manager's constraint
// handler (or `handler`, a control's own that wraps it). A message is
// answered as a user who asked for the change answers it: with its default
// button (Yes to "change these as well?").
ConstrainedChange ChangeThroughConstraints(Kzpf::IDataMgr& data, const std::string& feature,
                                           const std::string& option, Kzpf::ICstHandler* handler = nullptr);

// What a dialog's action did, as a change shows it: `action` run with every
// message answered with its default button (true: made), and the settings
// it moved; `keptOnly` leaves out those the sheets keep only while open
// (the dialog's own fields).
ConstrainedChange ObserveAction(Kzpf::IDataMgr& data, const std::string& feature, const std::string& option,
                                const std::function<bool()>& action, bool keptOnly);

// Why a change that was not made was refused, as the end of "X=Y is
// refused...": the message the rules showed, or none (the setting does
// not take the value there).
std::string RefusedBecause(const ConstrainedChange& change);

// A value as the change's lines show it: the special pages' record as its
// entries, a protected one masked, any other as it is.
std::string ShownMovedValue(Kzpf::IDataMgr& data, const std::string& feature, const std::string& value);

// "FEATURE=OPTION: changed" or ": refused", each message with its caption,
// text and answer, then the settings that moved with it.
void PrintConstrainedChange(const ConstrainedChange& change, std::ostream& out);

}  // namespace p7410main
