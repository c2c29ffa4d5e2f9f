// The printer's PJL replies: the reader that cuts the incoming text into
// replies (each ended by a form feed), recognises each by its first line,
// parses its lines and stores what they say.
#include <cstdlib>
#include <cstring>

#include "LangMon.h"

namespace qvlm {

using Handler = bool (*)(const char* text, const char** next, PortContext* port, uint32_t* flags);
// Rows are tried in order and a keyword matches as a prefix, so a row with a null keyword has to
// end each table. The handler gets the text just after the keyword and sets next to the start of
// the following line; false means the line could not be taken, and next is then ignored.
struct LineRow {
  const char* keyword;
  Handler handler;
};
using ReplyParser = int (*)(const char* text, const char** cursor, ReplyParserState* state, PortContext* port,
                            uint32_t* flags);
// A parser starts at the cursor and returns 5 when it reached the form feed, leaving the cursor on
// it, or 6 when it needs more text, leaving the cursor where the next step resumes.
struct ReplyEntry {
  const char* keyword;
  ReplyParser parser;
};

namespace {

constexpr char kFormFeed = '\x0C';

// The character after the line's line feed; null when the line is not
// complete yet.
const char* AfterLine(const char* text) {
  // The search is not limited to the current reply, so callers check for the form feed themselves
  // where that matters.
  const char* lf = std::strchr(text, '\n');
  return lf ? lf + 1 : nullptr;
}

// The line's text without its CR LF, bounded.
size_t LineLength(const char* text) {
  // Stops at CR, LF or the terminating zero, so an unfinished line gives the length received so
  // far.
  size_t n = 0;
  while (text[n] && text[n] != '\n' && text[n] != '\r') ++n;
  return n;
}

bool Skip(const char* text, const char** next, PortContext*, uint32_t*) {
  *next = AfterLine(text);
  return *next != nullptr;
}

// Called by OptionLines after each line it gets past. Without the held text, ParseReplyStep cannot
// find the next unfinished piece equal to the last one, so progress restarts the count of repeats.
void ClearHeld(PortContext* port) {
  port->replyParser->holding = 0;
  FreeText(port->replyParser->heldText);
  port->replyParser->heldText = nullptr;
}

// ---- Panel text ------------------------------------------------------------------------
bool Display(const char* text, const char** next, PortContext* port, uint32_t*) {
  const char* after = AfterLine(text);
  if (!after) return false;
  *next = after;
  // Without a PrinterDisplay record the line is refused, not consumed. LineTable then stops on it,
  // and the reply ends through the repeat count in ParseReplyStep.
  if (!FindStatusVariable("PrinterDisplay", port->statusVariables, port, false)) return false;
  if (text[0] != '=' || text[1] != '"') return true;  // consumed, not a panel text
  // The text starts after the equals sign and the opening quote. For ="READY" the length is 6,
  // READY and the closing quote, and dropping the last character below leaves 5.
  size_t n = LineLength(text + 2);
  char* utf8 = DupTextN(text + 2, n);
  char16_t* wide = Utf8ToWide(utf8);
  FreeText(utf8);
  if (!wide) return true;
  size_t chars = WideLength(wide);
  if (chars > 0) --chars;  // the closing quote
  // The limit is applied after the conversion, so it counts UTF-16 units and not UTF-8 bytes.
  if (chars > 32) chars = 32;
  // Four bytes of head and room for 64 UTF-16 units. At most 32 are filled, so the zeroed rest
  // ends the text and also lets the fixed positions 23 and 31 be tested when the text is shorter.
  BYTE value[132] = {};
  uint32_t head = 16;
  std::memcpy(value, &head, 4);
  char16_t* out = reinterpret_cast<char16_t*>(value + 4);
  for (size_t i = 0; i < chars; ++i) out[i] = wide[i] == 0x2713 ? u'V' : wide[i];
  // When both marks stand at their places, units 23 to 31 inclusive, nine in all, become blanks. A
  // mark without its partner is left as it is.
  if (out[23] == 0xE001 && out[31] == 0xE002)
    for (int i = 23; i <= 31; ++i) out[i] = u' ';
  FreeText(wide);
  // The lock is taken after the conversion, so it covers just the store.
  PortLock guard(port);
  StoreVariable(port, "PrinterDisplay", value, 132);
  return true;
}

// ---- Options (INFO VARIABLES, INQUIRE) ----------------------------------------------------
struct Keyword {
  // A word the printer may send and the number stored for it. Like the line tables, these arrays
  // end with a null text.
  const char* text;
  uint32_t number;
};
constexpr Keyword kOutbin[] = {{"OUTTRAY1", 1}, {"OUTTRAY2", 2}, {nullptr, 0}};
constexpr Keyword kMtDir[] = {{"SHORT", 0}, {"LONG", 1}, {nullptr, 0}};
constexpr Keyword kSort[] = {{"ON", 1}, {"OFF", 0}, {nullptr, 0}};
// The first prefix that fits wins, so COATED2 already matches the COATED row. Both give 17, so the
// order does no harm here; a longer word with a different number would have to stand before its
// prefix.
constexpr Keyword kPaperType[] = {{"NORMAL", 16},  {"HEAVY", 18},  {"OHP", 2},     {"CARD", 3},      {"RECYCLE", 16},
                                  {"COATED", 17},  {"LABEL", 6},   {"ENVELOPE", 7}, {"MLIGHT", 11},  {"COATED2", 17},
                                  {"SHEAVY", 18},  {"NOSEL", 14},  {"USER", 19},   {nullptr, 0}};

// The option's value: after the first "=" (INFO VARIABLES), or the next
// line (INQUIRE); null when the reply has not brought it yet.
const char* OptionValue(const char* text, PortContext* port) {
  // ParseInquire sets bit 0 around its handler calls. The same handlers therefore serve both reply
  // forms, and this test alone decides where the value is looked for.
  if (port->replyParser->inquireMode & 1) return AfterLine(text);
  const char* eq = std::strchr(text, '=');
  const char* lf = std::strchr(text, '\n');
  // An equals sign beyond the line feed belongs to a later line and must not be taken as this
  // option's value.
  return eq && (!lf || eq < lf) ? eq + 1 : nullptr;
}

// A null value or a word missing from the table stores nothing, so the variable keeps what it had.
// The comparison covers just the keyword's length; whatever follows it on the line is ignored.
void SetOption(PortContext* port, const char* name, const char* value, const Keyword* table) {
  if (!value) return;
  for (const Keyword* k = table; k->text; ++k)
    if (std::strncmp(value, k->text, std::strlen(k->text)) == 0) {
      PortLock guard(port);
      StoreVariable(port, name, &k->number, 4, false);
      return;
    }
}

// The usual ending of a handler: it reports whether the line feed has arrived, so a line cut off
// in the middle is offered again later.
bool Consumed(const char* text, const char** next) {
  *next = AfterLine(text);
  return *next != nullptr;
}

bool Outbin(const char* text, const char** next, PortContext* port, uint32_t*) {
  SetOption(port, "OppOuttray", OptionValue(text, port), kOutbin);
  return Consumed(text, next);
}

bool Intray(const char* text, const char** next, PortContext* port, uint32_t*) {
  // Lines that go on with a digit after INTRAY are consumed without storing anything.
  // INTRAYMTDIR=LONG leaves MTDIR=LONG here and stores 1 in OppIntrayMTDir.
  if (text[0] < '0' || text[0] > '9') {
    if (std::strncmp(text, "MTDIR", 5) == 0) SetOption(port, "OppIntrayMTDir", OptionValue(text, port), kMtDir);
  }
  return Consumed(text, next);
}

bool Paper(const char* text, const char** next, PortContext* port, uint32_t*) {
  // PAPERSORT=ON stores 1 in OppPaperSort. Other PAPER lines that fit neither branch are consumed
  // without effect.
  if (std::strncmp(text, "SORT", 4) == 0) {
    SetOption(port, "OppPaperSort", OptionValue(text, port), kSort);
  } else if (std::strncmp(text, "TYPE", 4) == 0 && text[4] >= '0' && text[4] <= '9') {
    int n = std::atoi(text + 4);
    char name[32] = "OppPaperType";
    // The base name has 12 characters, so the digit goes to index 12 and the terminator to 13.
    // PAPERTYPE2=HEAVY stores 18 in OppPaperType2; a number outside 1 to 5 leaves the name without
    // a digit.
    if (n >= 1 && n <= 5) name[12] = static_cast<char>('0' + n), name[13] = '\0';
    SetOption(port, name, OptionValue(text, port), kPaperType);
  }
  return Consumed(text, next);
}

bool OtherOption(const char* text, const char** next, PortContext*, uint32_t*) { return Consumed(text, next); }

// POWERSAVE stands before POWERSAVETIME and catches its lines too, which changes nothing while
// both share a handler. Giving POWERSAVETIME a handler of its own would mean moving it ahead.
constexpr LineRow kOptionRows[] = {
    {"COPIES", OtherOption},    {"ORIENTATION", OtherOption}, {"RET", OtherOption},
    {"ECONOMODE", OtherOption}, {"INTRAY", Intray},           {"POWERSAVE", OtherOption},
    {"PAPER", Paper},           {"TIMEOUT", OtherOption},     {"DUPLEX", OtherOption},
    {"BINDPOSITION", OtherOption}, {"POWERSAVETIME", OtherOption}, {"OUTBIN", Outbin},
    {nullptr, nullptr},
};

// ---- Configuration (INFO CONFIG) -------------------------------------------------------------
bool ConfigIntray(const char* text, const char** next, PortContext* port, uint32_t*) {
  if (text[0] >= '1' && text[0] <= '9') {
    // All leading digits form the tray number, so 10TYPE=LARGE is tray 10 with size class 3. A
    // class left at 0 means the line named neither size, and no record is touched.
    int tray = std::atoi(text);
    const char* p = text;
    while (*p >= '0' && *p <= '9') ++p;
    // The text after the first digit begins "TYPE".
    const char* afterDigit = text + 1;
    const char* eq = std::strchr(text, '=');
    uint16_t sizeClass = 0;
    if (std::strncmp(afterDigit, "TYPE", 4) == 0 || std::strncmp(p, "TYPE", 4) == 0) {
      if (eq && std::strncmp(eq + 1, "LARGE", 5) == 0) sizeClass = 3;
      if (eq && std::strncmp(eq + 1, "NORMAL", 6) == 0) sizeClass = 2;
    }
    if (sizeClass) {
      PortLock guard(port);
      StatusVariableRecord* r = FindStatusVariable("PrinterBinConfig", port->statusVariables, port, false);
      if (r && r->value) {
        BYTE* v = static_cast<BYTE*>(r->value);
        uint32_t count = 0;
        // The value is a 4-byte count followed by entries of 12 bytes, each beginning with a
        // 2-byte tray number and a 2-byte size class. Entry 0 has them at offsets 4 and 6, entry 1
        // at 16 and 18. They are copied with memcpy because the value is a plain byte array.
        std::memcpy(&count, v, 4);
        for (uint32_t i = 0; i < count; ++i) {
          uint16_t number = 0, current = 0;
          std::memcpy(&number, v + 4 + i * 12, 2);
          std::memcpy(&current, v + 6 + i * 12, 2);
          // The record is edited in place, so the changed mark is set by hand, and just when the
          // class differs. A printer repeating its configuration then causes no new change.
          if (number == tray && current != sizeClass) {
            std::memcpy(v + 6 + i * 12, &sizeClass, 2);
            r->changed = 1;
          }
        }
      }
    }
  }
  return Consumed(text, next);
}

bool ConfigDuplex(const char* text, const char** next, PortContext* port, uint32_t*) {
  // The line must be complete before the option is added. An unfinished line is offered again, and
  // adding first would add the option once per attempt.
  if (!Consumed(text, next)) return false;
  AddOption(1, 1, 0, port);
  return true;
}

// A printer with one output tray says so in a complete line too: it is
// consumed like any other, so that the lines after it are still read.
bool ConfigOutTrays(const char* text, const char** next, PortContext* port, uint32_t*) {
  if (!Consumed(text, next)) return false;
  const char* p = text;
  while (*p == ' ') ++p;
  // OUTTRAY2 is looked for right after the leading spaces; any other complete line adds no option.
  if (std::strncmp(p, "OUTTRAY2", 8) == 0) AddOption(6001, 6001, 0, port);
  return true;
}

// A PAPER line in a configuration reply is skipped, whereas the option table above gives the same
// keyword to a handler that stores.
constexpr LineRow kConfigRows[] = {
    {"INTRAY", ConfigIntray}, {"DUPLEX", ConfigDuplex}, {"OUT TRAYS", ConfigOutTrays}, {"PAPER", Skip},
    {"LANGUAGES", Skip},      {"USTATUS", Skip},        {"MEMORY", Skip},             {nullptr, nullptr},
};

// ---- Line-table replies -----------------------------------------------------------------------
constexpr LineRow kStatusRows[] = {{"CODE", Skip}, {"DISPLAY", Display}, {"ONLINE", Skip}, {nullptr, nullptr}};

// This adapter and the three after it drop the flags argument, so that the job functions fit the
// handler type of the tables.
bool JobName(const char* text, const char** next, PortContext* port, uint32_t*) {
  return JobNameLine(text, next, port);
}
bool JobStart(const char* text, const char** next, PortContext* port, uint32_t*) {
  return JobStartLine(text, next, port);
}
bool JobEnd(const char* text, const char** next, PortContext* port, uint32_t*) {
  return JobEndLine(text, next, port);
}
bool JobCancel(const char* text, const char** next, PortContext* port, uint32_t*) {
  return JobCancelLine(text, next, port);
}

constexpr LineRow kEojRows[] = {{"END", Skip}, {"NAME", JobName}, {"PAGE", Skip}, {nullptr, nullptr}};
// CANCELED and RESULT lines share one handler. Compared with the end-of-job table, this one also
// takes the start, the end and the panel text.
constexpr LineRow kJobRows[] = {{"START", JobStart}, {"END", JobEnd},         {"NAME", JobName},
                                {"PAGE", Skip},      {"DISPLAY", Display},    {"CANCELED", JobCancel},
                                {"RESULT", JobCancel}, {nullptr, nullptr}};

// Returns the first row whose keyword begins the text, or null for an unknown line. LineTable
// stops at such a line, while OptionLines steps over it.
const LineRow* FindRow(const LineRow* rows, const char* text) {
  for (const LineRow* r = rows; r->keyword; ++r)
    if (std::strncmp(text, r->keyword, std::strlen(r->keyword)) == 0) return r;
  return nullptr;
}

// Goes on line by line until a form feed, an unknown line or a handler that refuses. The cursor
// ends at the first line not taken, so lines already handled are not handled again when the reply
// continues.
int LineTable(const LineRow* rows, const char* text, const char** cursor, PortContext* port, uint32_t* flags) {
  const char* p = text;
  while (*p && *p != kFormFeed) {
    const LineRow* row = FindRow(rows, p);
    const char* next = nullptr;
    if (!row || !row->handler(p + std::strlen(row->keyword), &next, port, flags)) break;
    p = next;
  }
  *cursor = p;
  // Anything but the form feed counts as unfinished, an unknown keyword included. Such a reply is
  // dropped by ParseReplyStep once the same rest has come back a third time.
  return *p == kFormFeed ? 5 : 6;
}

int ParseStatus(const char* t, const char** c, ReplyParserState*, PortContext* p, uint32_t* f) {
  return LineTable(kStatusRows, t, c, p, f);
}
int ParseEoj(const char* t, const char** c, ReplyParserState*, PortContext* p, uint32_t* f) {
  return LineTable(kEojRows, t, c, p, f);
}
int ParseJob(const char* t, const char** c, ReplyParserState*, PortContext* p, uint32_t* f) {
  return LineTable(kJobRows, t, c, p, f);
}

// The first line of the reply, followed directly by its form feed.
bool SingleLine(const char* text, const char** line, const char** formFeed) {
  const char* after = AfterLine(text);
  // When the text ends right after the line feed, this reads the terminating zero and the reply
  // counts as unfinished.
  if (!after || *after != kFormFeed) return false;
  *line = text;
  *formFeed = after;
  return true;
}

int ParsePage(const char* text, const char** cursor, ReplyParserState*, PortContext* port, uint32_t*) {
  const char *line, *ff;
  *cursor = text;
  // The pages are added after the whole reply is there. Counting on the bare line would add them
  // again when the form feed arrives in a later step.
  if (!SingleLine(text, &line, &ff)) return 6;
  uint32_t n = static_cast<uint32_t>(std::strtoul(line, nullptr, 10));
  // A zero, or a line that does not start with a number, is reported as unfinished and adds no
  // pages.
  if (n == 0) return 6;
  AddPagesPrinted(port, n);
  *cursor = ff;
  return 5;
}

int ParsePageCount(const char* text, const char** cursor, ReplyParserState*, PortContext* port, uint32_t*) {
  const char *line, *ff;
  *cursor = text;
  if (!SingleLine(text, &line, &ff)) return 6;
  // Ten characters are skipped, the length of PAGECOUNT= with its equals sign, so PAGECOUNT=1234
  // gives 1234. A line of ten characters or fewer gives 0.
  uint32_t count = LineLength(line) > 10 ? static_cast<uint32_t>(std::strtoul(line + 10, nullptr, 10)) : 0;
  {
    PortLock guard(port);
    FindStatusVariable("PageCount", port->statusVariables, port, true);
    StoreVariable(port, "PageCount", &count, 4);
  }
  *cursor = ff;
  return 5;
}

// Without a form feed the cursor stays at the start, so the calling parser reads its first line
// again next time. The callers only overwrite values, so the repetition does no harm.
int ToFormFeed(const char* text, const char** cursor) {
  const char* ff = std::strchr(text, kFormFeed);
  *cursor = ff ? ff : text;
  return ff ? 5 : 6;
}

int ParseServiceTag(const char* text, const char** cursor, ReplyParserState*, PortContext* port, uint32_t*) {
  if (!AfterLine(text)) {
    *cursor = text;
    return 6;
  }
  // At most seven characters are kept. The port's own copy is updated on each reply, the published
  // variable below just while a query is pending.
  CopyBounded(port->serviceTagText, sizeof port->serviceTagText, text, std::min<size_t>(LineLength(text), 7));
  if (port->queryRequested) {
    char value[32] = {};
    CopyBounded(value, sizeof value, port->serviceTagText);
    PortLock guard(port);
    StatusVariableRecord* r = FindStatusVariable("ServiceTag", port->statusVariables, port, true);
    // Eight bytes cover the seven characters and the terminator. An equal tag is left alone so
    // that it is not marked as changed.
    if (r && r->value && std::memcmp(r->value, value, 8) != 0) {
      std::memcpy(r->value, value, 32);
      r->changed = 1;
    }
  }
  return ToFormFeed(text, cursor);
}

struct LanguageName {
  uint32_t code;
  const char* name;
};
constexpr LanguageName kLanguages[] = {
    {1, "ENGLISH"},     {2, "FRENCH"},  {3, "GERMAN"},    {4, "ITALIAN"},  {5, "SPANISH"},   {6, "DANISH"},
    {7, "DUTCH"},       {8, "FINNISH"}, {9, "NORWEGIAN"}, {10, "POLISH"},  {11, "PORTUGUESE"}, {12, "SWEDISH"},
    {13, "CHINESE"},    {14, "JAPANESE"}, {15, "BRAZILIAN"}, {16, "RUSSIAN"}, {17, "TURKISH"}, {18, "CZECH"},
    {19, "HUNGARIAN"},
};

int ParseLanguage(const char* text, const char** cursor, ReplyParserState*, PortContext* port, uint32_t*) {
  if (!AfterLine(text)) {
    *cursor = text;
    return 6;
  }
  // Stays 0 when no name fits, and that 0 is stored like any other code. GERMAN gives 3.
  uint32_t code = 0;
  for (const LanguageName& l : kLanguages)
    if (std::strncmp(text, l.name, std::strlen(l.name)) == 0) {
      code = l.code;
      break;
    }
  port->displayLanguage = code;
  if (port->queryRequested) {
    PortLock guard(port);
    FindStatusVariable("DisplayLang", port->statusVariables, port, true);
    StoreVariable(port, "DisplayLang", &code, 4);
  }
  return ToFormFeed(text, cursor);
}

// Lines of an option or configuration reply: each line with the tab lines
// that continue it.
int OptionLines(const LineRow* rows, const char* text, const char** cursor, ReplyParserState* state,
                PortContext* port, uint32_t* flags) {
  const char* p = text;
  while (*p && *p != kFormFeed) {
    const LineRow* row = FindRow(rows, p);
    if (row) {
      const char* next = nullptr;
      // The handler's next is not used here, since the end of the line is worked out below. A
      // refusal puts the cursor back at the start of the line, so that keyword and value are read
      // together again.
      if (!row->handler(p + std::strlen(row->keyword), &next, port, flags) && !state->skipping) {
        *cursor = p;
        return 6;
      }
    }
    const char* after = AfterLine(p);
    if (!after) {
      *cursor = p;
      return 6;
    }
    // If a continuation is cut off, the cursor returns to the main line and its handler runs again
    // next time. A tab line that arrives only after its main line was passed fits no row and is
    // stepped over.
    while (*after == '\t') {
      const char* more = AfterLine(after);
      if (!more) {
        *cursor = p;
        return 6;
      }
      after = more;
    }
    p = after;
    ClearHeld(port);
  }
  *cursor = p;
  return *p == kFormFeed ? 5 : 6;
}

int ParseVariables(const char* text, const char** cursor, ReplyParserState* state, PortContext* port,
                   uint32_t* flags) {
  int r = OptionLines(kOptionRows, text, cursor, state, port, flags);
  // The top bit tells the caller that a variables reply came to its end; the caller may pass no
  // flags at all.
  if (r == 5 && flags) *flags |= 0x80000000u;
  return r;
}

int ParseConfig(const char* text, const char** cursor, ReplyParserState* state, PortContext* port,
                uint32_t* flags) {
  // The last result is 5 at the start of a reply and 6 when one continues. Removing the options on
  // a continuation would lose what ConfigDuplex added from an earlier part.
  if (state->lastResult == 5) {
    RemoveOption(1001, 1001, port);
    RemoveOption(1, 1, port);
  }
  return OptionLines(kConfigRows, text, cursor, state, port, flags);
}

int ParseInquire(const char* text, const char** cursor, ReplyParserState* state, PortContext* port,
                 uint32_t* flags) {
  state->skipping = 1;
  const char* ff = std::strchr(text, kFormFeed);
  state->skipping = 0;
  if (!ff) {
    *cursor = text;
    return 6;
  }
  // Makes OptionValue read the line below the keyword. OUTBIN, then OUTTRAY2 on the next line,
  // stores 2. The bit is cleared after the loop, or a later variables reply would look for its
  // values in the wrong line.
  state->inquireMode |= 1;
  const char* p = text;
  for (const LineRow* row = kOptionRows; row->keyword; ++row) {
    size_t n = std::strlen(row->keyword);
    if (std::strncmp(p, row->keyword, n) != 0) continue;
    // The remaining rows are compared with the text behind the keyword, not with the keyword
    // again.
    p += n;
    const char* next = nullptr;
    row->handler(p, &next, port, flags);
  }
  state->inquireMode &= ~1u;
  *cursor = ff;
  return 5;
}

constexpr ReplyEntry kReplies[] = {
    {"@PJL INFO STATUS", ParseStatus},         {"@PJL USTATUS EOJ", ParseEoj},
    {"@PJL USTATUS DEVICE", ParseStatus},      {"@PJL USTATUS JOB", ParseJob},
    {"@PJL USTATUS PAGE", ParsePage},          {"@PJL INFO PAGECOUNT", ParsePageCount},
    {"@PJL INFO VARIABLES", ParseVariables},   {"@PJL INQUIRE", ParseInquire},
    {"@PJL INFO CONFIG", ParseConfig},         {"@PJL INFO SERVICETAG", ParseServiceTag},
    {"@PJL DINQUIRE LANG", ParseLanguage},
};
// The entry used between replies. Its null parser makes DispatchReply look at the keywords instead
// of continuing a parser.
constexpr ReplyEntry kNoReply = {"", nullptr};

int SkipToFormFeed(ReplyParserState* state, const char* text, const char** cursor) {
  const char* ff = std::strchr(text, kFormFeed);
  if (ff) {
    // Skipping ends at the form feed, which is left for ParseReplyStep to step over. Without one
    // the whole text is used up and skipping stays on for the next step.
    state->skipping = 0;
    *cursor = ff;
    return 5;
  }
  *cursor = text + std::strlen(text);
  return 6;
}

int DispatchReply(const char* text, const char** cursor, ReplyParserState* state, PortContext* port,
                  uint32_t* flags) {
  const char* at = *cursor;
  // The order matters: a reply being dropped comes first, then one being continued, then a new
  // one. A continued text no longer has its keyword line, so looking it up would take it for an
  // unknown reply.
  if (state->skipping) return SkipToFormFeed(state, at, cursor);
  if (state->lastResult == 6 && state->currentEntry && state->currentEntry->parser)
    return state->currentEntry->parser(at, cursor, state, port, flags);
  for (const ReplyEntry& e : kReplies) {
    size_t n = std::strlen(e.keyword);
    if (std::strncmp(at, e.keyword, n) != 0) continue;
    const char* afterLine = AfterLine(at);
    if (!afterLine) break;  // the keyword line is not complete yet
    state->currentEntry = &e;
    // INQUIRE names its option on the first line, so parsing starts 13 characters in, after the 12
    // of the keyword and a space. The other replies start at their second line.
    const char* start = std::strcmp(e.keyword, "@PJL INQUIRE") == 0 ? at + std::min<size_t>(13, std::strlen(at))
                                                                      : afterLine;
    return e.parser(start, cursor, state, port, flags);
  }
  (void)text;
  // A beginning such as "@PJL INF" may still become a known keyword. It is kept, and as no entry
  // has been chosen yet, the next step compares the keywords afresh.
  if (at[0] == '@' && !std::strchr(at, '\n')) {
    *cursor = at;
    return 6;
  }
  state->skipping = 1;
  return SkipToFormFeed(state, at, cursor);
}

}  // namespace

ReplyParserState* CreateReplyParser() {
  auto* state = static_cast<ReplyParserState*>(LmAlloc(sizeof(ReplyParserState)));
  if (state) {
    // Together with a last result of 5 this is the state between replies, so the first text is
    // looked up by keyword. The result is null when the memory is not to be had, which
    // ParseReplyStep answers with 2.
    state->currentEntry = &kNoReply;
    state->lastResult = 5;
  }
  return state;
}

// Returns the parser to the state between replies. The buffer survives unless release is set,
// while the held text is freed either way.
void ResetReplyParser(ReplyParserState* state, bool release, PortContext*) {
  if (!state) return;
  state->holding = 0;
  state->skipping = 0;
  FreeText(state->heldText);
  state->heldText = nullptr;
  state->currentEntry = &kNoReply;
  state->lastResult = 5;
  state->inquireMode = 0;
  state->repeatSeen = 0;
  state->bufferFlags = 0;
  if (release) {
    LmFree(state->buffer);
    state->buffer = nullptr;
    state->bufferSize = 0;
  }
}

void FreeReplyParser(ReplyParserState* state) {
  if (!state) return;
  FreeText(state->heldText);
  LmFree(state->buffer);
  LmFree(state);
}

// Returns 0 when a reply was finished or given up, 1 when an unfinished one is held or its rest is
// being dropped, 6 while an unknown one is skipped, and 2 without a parser or on another result.
int ParseReplyStep(const char* text, const char** cursor, PortContext* port, uint32_t* replyFlags, bool publish) {
  ReplyParserState* state = port->replyParser;
  if (!state) return 2;
  int r = DispatchReply(text, cursor, state, port, replyFlags);
  PortLock guard(port);
  // Stored before the branches because ResetReplyParser puts it back to 5.
  state->lastResult = r;
  if (r == 5) {
    if (publish) {
      PublishChangedVariables(port);
      ClearErrorFlags(port, false);
      UpdatePortStatus(port);
    }
    ResetReplyParser(state, publish, port);
    // Steps over the form feed, so that the next call starts at the following reply.
    if (**cursor == kFormFeed) ++*cursor;
    return 0;
  }
  // Skipped text is already used up, so there is nothing to hold or compare.
  if (r == 6 && state->skipping) return 6;
  if (r == 6) {
    const char* at = *cursor;
    bool same = state->holding && state->heldText && std::strcmp(state->heldText, at) == 0;
    if (same && state->repeatSeen) {
      // The same unfinished text a third time: given up to its form feed.
      ResetReplyParser(state, false, port);
      // Set after the reset, which would clear it. If the form feed has not come yet, the
      // following steps drop text until it does.
      state->skipping = 1;
      const char* ff = std::strchr(at, kFormFeed);
      if (ff) {
        state->skipping = 0;
        ResetReplyParser(state, false, port);
        *cursor = ff + 1;
        return 0;
      }
      *cursor = at + std::strlen(at);
      return 1;
    }
    state->repeatSeen = same ? 1 : 0;
    FreeText(state->heldText);
    state->heldText = DupText(at);
    state->holding = 1;
    return 1;
  }
  return 2;
}

}  // namespace qvlm
