/*
 * Turns raw queue, status and toner values into the window's decisions, without touching a window.
 * CountQueue's result has the form JobCounts::Update takes, and the current and previous counts
 * kept there drive OpenRules for a hidden window and KeepOpen for a visible one. EvaluateReminder
 * compares toner classes with the stored memory, and AlertState ranks its result against
 * availability and severity. BuildOrderOptions assembles the supplies command line from the
 * quoting and language helpers.
 */
#include "Rules.h"

#include <cstring>

#include "qvplat/text.h"

namespace qvstatwin {

// A null value or one under 4 bytes counts as no jobs. The total is taken as stored, while owners
// are compared only in whole records: 1164 bytes hold two, so a stored count of 5 gives all = 5
// and user at most 2. An empty user matches nobody.
QueueCount CountQueue(const BYTE* value, size_t size, const std::u16string& user) {
  QueueCount q;
  if (!value || size < 4) return q;
  std::memcpy(&q.all, value, 4);
  size_t records = std::min<size_t>(q.all, (size - 4) / kJobRecordSize);
  for (size_t i = 0; i < records; ++i) {
    const BYTE* owner = value + 4 + i * kJobRecordSize + kJobOwnerOffset;
    // The name ends at its terminator or at the record's end.
    std::u16string name;
    for (size_t at = 0; at + 1 < kJobRecordSize - kJobOwnerOffset; at += 2) {
      char16_t c;
      std::memcpy(&c, owner + at, 2);
      if (!c) break;
      name.push_back(c);
    }
    if (!user.empty() && qvplat::EqualNoCase(name, user)) ++q.user;
  }
  return q;
}

void JobCounts::Totals() {
  userTotal.Set(userPrinter.now + userSpooler.now);
  total.Set(printer.now + spooler.now);
}

// One queue is read at a time. The other queue's counts are kept, which makes before equal to now;
// otherwise Rose() would report an old rise there a second time.
void JobCounts::Update(bool printerQueue, QueueCount q) {
  Count& all = printerQueue ? printer : spooler;
  Count& other = printerQueue ? spooler : printer;
  all.Set(q.all);
  other.Keep();
  Count& mine = printerQueue ? userPrinter : userSpooler;
  Count& theirs = printerQueue ? otherPrinter : otherSpooler;
  (printerQueue ? userSpooler : userPrinter).Keep();
  (printerQueue ? otherSpooler : otherPrinter).Keep();
  mine.Set(q.user);
  theirs.Set(q.all >= q.user ? q.all - q.user : 0);
  // Must come last, because the totals add up the new now values of both queues.
  Totals();
}

void JobCounts::Advance() {
  for (Count* c : {&userPrinter, &userSpooler, &printer, &spooler, &otherPrinter, &otherSpooler, &userTotal, &total})
    c->Keep();
}

bool PopUpClassBit(uint16_t row) { return !(row == 0 || row == 30 || row == 33 || row == 34); }

namespace {

// One part of the open rules: `mine` and `spool` are the printer-queue and
// spooler-queue counts it looks at, `blocked` its suppression bit.
OpenDecision OpenPart(DWORD setting, const Count& mine, const Count& spool, bool blocked, const PopUpInputs& in) {
  OpenDecision d;
  // A spooled job matters only during an error, and then only when a monitor is busy or the row's
  // class bit is clear.
  const bool spooledError = !in.good && (in.busy || !in.classBit);
  // The lowest set bit of 1, 2 and 4 decides. Bit 1 reacts to a count leaving zero, bit 4 to jobs
  // present during an error. With none of them set, as with the value 8, nothing is shown.
  if (setting & 1) {
    d.show = !blocked && ((mine.Rose()) || (spool.Rose() && spooledError));
  } else if (setting & 2) {
    // 0x10000 tests the present count instead of a rise and ignores the suppression bit, so jobs
    // already waiting show the window too, minimised while the status is good.
    if (setting & 0x10000) {
      if (mine.now > 0) d.show = true, d.minimise = in.good;
      else d.show = spool.now > 0 && spooledError;
    } else {
      d.show = !blocked && (mine.Rose() || (spool.Rose() && spooledError));
      d.minimise = d.show;
    }
  } else if (setting & 4) {
    d.show = (mine.now > 0 && !in.good) || (spool.now > 0 && spooledError);
  }
  return d;
}

}  // namespace

OpenDecision OpenRules(const PopUpInputs& in, const JobCounts& c) {
  OpenDecision own = OpenPart(in.condition, c.userPrinter, c.userSpooler, in.suppression & 1, in);
  OpenDecision other;
  if (!(in.conditionEx & 3) && (in.conditionEx & 4)) {
    // Others' jobs while the user has none.
    if (c.userPrinter.now == 0 && c.userSpooler.now == 0) {
      if (in.busy) other.show = !in.good;
      else other.show = (c.printer.now > 0 && !in.good) || (c.spooler.now > 0 && !in.good && !in.classBit);
    }
  } else {
    other = OpenPart(in.conditionEx, c.otherPrinter, c.otherSpooler, in.suppression & 2, in);
  }
  OpenDecision d;
  d.show = own.show || other.show;
  // Either part that asks sets the minimise-on-pop-up flag.
  d.minimise = own.minimise || other.minimise;
  return d;
}

// Looks at present counts, not at rises, so the window stays while its jobs last. Bits 1 and 2
// keep it for a printer-queue job whatever the status; bit 4 asks for an error as well.
bool KeepOpen(const PopUpInputs& in, const JobCounts& c) {
  bool keep = false;
  if (in.condition & 3) keep = c.userPrinter.now > 0 || (c.userSpooler.now > 0 && !in.good);
  else if (in.condition & 4) keep = (c.userPrinter.now > 0 && !in.good) || (c.userSpooler.now > 0 && !in.good);
  if (in.conditionEx & 3) {
    keep = keep || c.otherPrinter.now > 0 || (c.otherSpooler.now > 0 && !in.good);
  } else if (in.conditionEx & 4) {
    if (c.userPrinter.now == 0 && c.userSpooler.now == 0) {
      if (in.busy) keep = keep || !in.good;
      else keep = keep || (c.printer.now > 0 && !in.good) || (c.spooler.now > 0 && !in.good && !in.classBit);
    }
  }
  return keep;
}

// The port test is case-sensitive, and a port shorter than three characters simply fails it:
// "USB001" gives 1, "LPT1:" gives 2.
int Availability(const std::u16string& port, uint32_t extStatus, const StatusWords& words, uint32_t dualLm) {
  if ((extStatus & 7) == 7 || ((words[3] & 8) && (dualLm & 1)))
    return port.compare(0, 3, u"USB") == 0 ? 1 : 2;
  return 0;
}

// Each slot's class c is weighed against the stored class k and the ordered mark a. Stored 0x02
// with class 4 becomes 4 and raises a new alert; stored 0x81 with class 2 becomes 0x82 silently.
// Class 255 leaves the byte alone, and class 0 clears it, mark included.
Reminder EvaluateReminder(uint32_t stored, const LevelClasses& classes, int mode) {
  Reminder r;
  for (int slot = 0; slot < 4; ++slot) {
    const int shift = 8 * slot;
    uint8_t c = classes.Of(slot);
    uint8_t s = static_cast<uint8_t>(stored >> shift);
    uint8_t k = s & 0x7F, a = s & 0x80;
    uint8_t next = s;
    if (c == 255) {
      next = s;
    } else if (c == 0) {
      next = 0;
    } else if (c < k) {
      // A class below the stored one also drops the ordered mark, so 0x84 with class 1 becomes 1
      // and alerts again. This case must be tested before the marked ones.
      if (mode == 4) next = 0;
      else next = c, r.newAlert = true;
    } else if (mode == 4) {
      next = s;
    } else if (!a && c > k) {
      next = c, r.newAlert = true;
    } else if (!a && c == k) {
      if (c == 4) r.stillEmpty = true;
    } else if (a) {
      next = static_cast<uint8_t>((s & 0xF0) | (c & 0x0F));
    }
    r.stored = (r.stored & ~(0xFFu << shift)) | (static_cast<uint32_t>(next) << shift);
  }
  return r;
}

uint32_t OrderedMemory(const LevelClasses& classes) {
  uint32_t out = 0;
  for (int slot = 0; slot < 4; ++slot) {
    uint8_t c = classes.Of(slot);
    if (c != 0 && c != 255) out |= static_cast<uint32_t>(c | 0x80) << (8 * slot);
  }
  return out;
}

// The first match wins: limited availability hides the toner alerts, and a new alert outranks a
// plain error.
int AlertState(int availability, uint16_t severity, const Reminder& r, bool dialogHidden) {
  if (availability == 2) return severity == kSeverityError ? 6 : 5;
  if (r.newAlert) return severity == kSeverityError ? 4 : 1;
  if (severity == kSeverityError) return 3;
  if (r.stillEmpty && dialogHidden) return 2;
  return 0;
}

bool ValidServiceTag(const std::u16string& tag) {
  if (tag.empty() || tag.size() > 31) return false;
  for (char16_t c : tag)
    if (!((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'))) return false;
  return true;
}

// The codes do not follow the order of the values: 7 gives "7" but 9 gives "6". A value without an
// entry, such as 13, gives "99", as does an unknown setting.
std::u16string DisplayLanguageCode(uint32_t displayLang, bool known) {
  static const struct {
    uint32_t value;
    const char16_t* code;
  } kCodes[] = {{1, u"0"}, {2, u"1"}, {3, u"2"},   {4, u"3"},   {5, u"4"},  {6, u"5"}, {7, u"7"},
                {8, u"9"}, {9, u"6"}, {10, u"20"}, {11, u"21"}, {12, u"8"}, {14, u"11"}};
  if (known)
    for (const auto& c : kCodes)
      if (c.value == displayLang) return c.code;
  return u"99";
}

// Backslashes are held back until the next character shows what they mean. Before a quote they are
// doubled and one more is added to escape it; before other characters they stay as they are.
std::u16string QuotedValue(const std::u16string& text) {
  std::u16string out = u"\"";
  size_t backslashes = 0;
  for (char16_t c : text) {
    if (c == u'\\') {
      ++backslashes;
      continue;
    }
    if (c == u'"') out.append(backslashes * 2 + 1, u'\\');
    else out.append(backslashes, u'\\');
    backslashes = 0;
    out.push_back(c);
  }
  out.append(backslashes * 2, u'\\');
  out.push_back(u'"');
  return out;
}

std::u16string BuildOrderOptions(const OrderInputs& in) {
  if (in.printer.empty()) return {};
  std::u16string s = u"/LP:" + QuotedValue(in.printer);
  if (!in.serviceTag.empty()) s += u" /ST:" + QuotedValue(in.serviceTag);
  s += u" /DL:\"" + DisplayLanguageCode(in.displayLang, in.displayLangKnown) + u"\"";
  static const struct {
    int slot;
    const char16_t* cartridge;
    const char16_t* yield;
    const char16_t* level;
    int yields[3];
  } kCartridges[] = {{3, u"/KCMY:\"00\"", u"/KTS:", u"/KTL:", {3000, 7000, 11000}},
                     {2, u"/KCMY2:\"10\"", u"/KTS2:", u"/KTL2:", {3000, 5000, 9000}},
                     {1, u"/KCMY3:\"20\"", u"/KTS3:", u"/KTL3:", {3000, 5000, 9000}},
                     {0, u"/KCMY4:\"30\"", u"/KTS4:", u"/KTL4:", {3000, 5000, 9000}}};
  auto number = [](int v) { return qvplat::FromAnsi(std::to_string(v)); };
  for (const auto& c : kCartridges) {
    s += u" ";
    s += c.cartridge;
    uint8_t level = static_cast<uint8_t>(in.tonerRemain >> (8 * c.slot));
    // A level over 100 is not a percentage; both options are still written, but without values.
    if (level <= 100) {
      uint8_t capacity = static_cast<uint8_t>(in.capacity >> (8 * c.slot));
      // Only the exact flags 2 and 4 select another yield; 0, or 6 with both bits set, takes the
      // first. Slot 3 with flag 4 and level 45 gives /KTS:11000 /KTL:45.
      int yield = capacity == 2 ? c.yields[1] : capacity == 4 ? c.yields[2] : c.yields[0];
      s += u" " + std::u16string(c.yield) + number(yield) + u" " + c.level + number(level);
    } else {
      s += u" " + std::u16string(c.yield) + u" " + c.level;
    }
  }
  return s;
}

}  // namespace qvstatwin
