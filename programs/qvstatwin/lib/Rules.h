// The window's decisions that need no window: the job counts of the queue
// values, the pop-up and close rules, the availability, the toner reminder
// memory and the supplies program's command line.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "StatusTable.h"

namespace qvstatwin {

// A queue value: a job count and 580-byte job records, the owner's UTF-16
// name at byte 512 of a record. The count is the value's own; only records
// the value really holds are looked at.
inline constexpr size_t kJobRecordSize = 580;
inline constexpr size_t kJobOwnerOffset = 512;
struct QueueCount {
  uint32_t all = 0;
  uint32_t user = 0;
};
QueueCount CountQueue(const BYTE* value, size_t size, const std::u16string& user);

// Current and previous value of each count.
struct Count {
  uint32_t now = 0, before = 0;
  void Set(uint32_t v) { before = now, now = v; }
  void Keep() { before = now; }
  bool Rose() const { return before == 0 && now > 0; }
  bool Toggled() const { return (before == 0) != (now == 0); }
};
struct JobCounts {
  Count userPrinter, userSpooler, printer, spooler, otherPrinter, otherSpooler, userTotal, total;
  // One queue's new reading (`printerQueue` true for "PrinterQueue").
  void Update(bool printerQueue, QueueCount q);
  // Every count moves on without a new reading.
  void Advance();
  void Totals();
};

struct PopUpInputs {
  DWORD condition = 4;    // PopUpCondition
  DWORD conditionEx = 8;  // PopUpConditionEx
  DWORD suppression = 0;  // bit 0 own jobs, bit 1 others'
  bool good = true;       // the adjusted severity is not an error
  bool busy = false;      // a monitor reports itself busy
  bool classBit = true;   // bit 0 of the row's pop-up class
};
struct OpenDecision {
  bool show = false;
  bool minimise = false;
};
// For a hidden window: whether the rules show it (and minimised).
OpenDecision OpenRules(const PopUpInputs& in, const JobCounts& c);
// For a visible window: whether a rule keeps it open.
bool KeepOpen(const PopUpInputs& in, const JobCounts& c);
// Bit 0 of the pop-up class of a row.
bool PopUpClassBit(uint16_t row);

// 0 the printer cannot be shown, 1 fully, 2 limited (not on USB).
int Availability(const std::u16string& port, uint32_t extStatus, const StatusWords& words, uint32_t dualLm);

// The toner reminder memory ("CraRemainToner", a byte per slot: the class
// last reminded of, 0x80 when ordered) against the current classes.
struct Reminder {
  uint32_t stored = 0;
  bool newAlert = false;
  bool stillEmpty = false;
};
Reminder EvaluateReminder(uint32_t stored, const LevelClasses& classes, int mode);
// What "already ordered" stores: each slot with a class other than 0 and
// 255, marked ordered.
uint32_t OrderedMemory(const LevelClasses& classes);
// The toner-alert state (0-6) after an evaluation.
int AlertState(int availability, uint16_t severity, const Reminder& r, bool dialogHidden);

// A service tag the printer reports is used only when it is letters and
// digits; anything else (a quote, a blank, a slash) could add options.
bool ValidServiceTag(const std::u16string& tag);
// The display-language code of "/DL:" for "DisplayLang".
std::u16string DisplayLanguageCode(uint32_t displayLang, bool known);
// `text` as one quoted part of an argument, so that "/LP:" + QuotedValue(x)
// reads back as the single argument /LP:x (CommandLineToArgvW's rules).
std::u16string QuotedValue(const std::u16string& text);

struct OrderInputs {
  std::u16string printer;
  std::u16string serviceTag;  // already validated; empty for none
  uint32_t displayLang = 0;
  bool displayLangKnown = false;
  uint32_t tonerRemain = 0;
  uint32_t capacity = 0;  // the cartridge capacity flags
};
// The supplies program's options; empty when the printer name is.
std::u16string BuildOrderOptions(const OrderInputs& in);

}  // namespace qvstatwin
