// FormatMessageW/A: message texts from a string or from the system's table of
// error texts, with numbered inserts.
#include <cstdarg>
#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "qvplat/text.h"
#include "win/memory.h"
#include "win/text.h"

namespace {

// The texts of the error numbers that the layer sets.
struct SystemMessage {
  DWORD id;
  // Stored without the final line break, which Source adds.
  const char16_t* text;
};

// Searched from the start, so the order of entries does not matter for correctness. The texts go
// through Parse like a caller's string: those with %1 or %2 need arguments, or
// FORMAT_MESSAGE_IGNORE_INSERTS.
constexpr SystemMessage kSystemMessages[] = {
    {0, u"The operation completed successfully."},
    {1, u"Incorrect function."},
    {2, u"The system cannot find the file specified."},
    {3, u"The system cannot find the path specified."},
    {4, u"The system cannot open the file."},
    {5, u"Access is denied."},
    {6, u"The handle is invalid."},
    {8, u"Not enough memory resources are available to process this command."},
    {13, u"The data is invalid."},
    {14, u"Not enough memory resources are available to complete this operation."},
    {15, u"The system cannot find the drive specified."},
    {18, u"There are no more files."},
    {19, u"The media is write protected."},
    {21, u"The device is not ready."},
    {24, u"The program issued a command but the command length is incorrect."},
    {29, u"The system cannot write to the specified device."},
    {30, u"The system cannot read from the specified device."},
    {31, u"A device attached to the system is not functioning."},
    {32, u"The process cannot access the file because it is being used by another process."},
    {33, u"The process cannot access the file because another process has locked a portion of the file."},
    {38, u"Reached the end of the file."},
    {50, u"The request is not supported."},
    {53, u"The network path was not found."},
    {65, u"Network access is denied."},
    {80, u"The file exists."},
    {82, u"The directory or file cannot be created."},
    {87, u"The parameter is incorrect."},
    {109, u"The pipe has been ended."},
    {110, u"The system cannot open the device or file specified."},
    {111, u"The file name is too long."},
    {112, u"There is not enough space on the disk."},
    {120, u"This function is not supported on this system."},
    {121, u"The semaphore timeout period has expired."},
    {122, u"The data area passed to a system call is too small."},
    {123, u"The filename, directory name, or volume label syntax is incorrect."},
    {124, u"The system call level is not correct."},
    {126, u"The specified module could not be found."},
    {127, u"The specified procedure could not be found."},
    {145, u"The directory is not empty."},
    {160, u"One or more arguments are not correct."},
    {161, u"The specified path is invalid."},
    {170, u"The requested resource is in use."},
    {183, u"Cannot create a file when that file already exists."},
    {193, u"%1 is not a valid Win32 application."},
    {203, u"The system could not find the environment option that was entered."},
    {206, u"The filename or extension is too long."},
    {232, u"The pipe is being closed."},
    {234, u"More data is available."},
    {259, u"No more data is available."},
    {267, u"The directory name is invalid."},
    {288, u"Attempt to release mutex not owned by caller."},
    {298, u"Too many posts were made to a semaphore."},
    {317, u"The system cannot find message text for message number 0x%1 in the message file for %2."},
    {487, u"Attempt to access invalid address."},
    {534, u"Arithmetic result exceeded 32 bits."},
    {535, u"There is a process on other end of the pipe."},
    {995, u"The I/O operation has been aborted because of either a thread exit or an application request."},
    {997, u"Overlapped I/O operation is in progress."},
    {998, u"Invalid access to memory location."},
    {1004, u"Invalid flags."},
    {1009, u"The configuration registry database is corrupt."},
    {1010, u"The configuration registry key is invalid."},
    {1011, u"The configuration registry key could not be opened."},
    {1012, u"The configuration registry key could not be read."},
    {1013, u"The configuration registry key could not be written."},
    {1015, u"The registry is corrupted."},
    {1016, u"An I/O operation initiated by the registry failed unrecoverably."},
    {1018, u"Illegal operation attempted on a registry key that has been marked for deletion."},
    {1060, u"The specified service does not exist as an installed service."},
    {1113, u"No mapping for the Unicode character exists in the target multi-byte code page."},
    {1114, u"A dynamic link library (DLL) initialization routine failed."},
    {1168, u"Element not found."},
    {1460, u"This operation returned because the timeout period expired."},
    {1784, u"The supplied user buffer is not valid for the requested operation."},
    {1795, u"The specified printer driver is already installed."},
    {1796, u"The specified port is unknown."},
    {1797, u"The printer driver is unknown."},
    {1798, u"The print processor is unknown."},
    {1801, u"The printer name is invalid."},
    {1802, u"The printer already exists."},
    {1812, u"The specified image file did not contain a resource section."},
    {1813, u"The specified resource type cannot be found in the image file."},
    {1814, u"The specified resource name cannot be found in the image file."},
    {1815, u"The specified resource language ID cannot be found in the image file."},
    {1902, u"The specified form name is invalid."},
    {1903, u"The specified form size is invalid."},
    {3001, u"The specified printer driver is currently in use."},
    {3006, u"The specified print monitor has already been installed."},
    {3009, u"The requested operation is not allowed when there are jobs queued to the printer."},
    {3012, u"No printers were found."},
    {10048, u"Only one usage of each socket address (protocol/network address/port) is normally permitted."},
    {10060, u"A connection attempt failed because the connected party did not properly respond after a period of "
            u"time, or established connection failed because connected host has failed to respond."},
    {10061, u"No connection could be made because the target machine actively refused it."},
};

// Returns a pointer into the constant table, which the caller must not free, or nullptr for an
// unknown number.
const char16_t* SystemText(DWORD id) {
  for (auto& m : kSystemMessages)
    if (m.id == id) return m.text;
  return nullptr;
}

// A width or precision beyond this is refused rather than padded out.
constexpr unsigned long kMaxFieldWidth = 0x7FFF;

// One insert's conversion, from its "!fmt!" (or the default "s").
struct Conversion {
  // Keeps flags, width, precision and size prefix, for example "08x"; FormatInsert puts the '%' in
  // front.
  std::u16string spec;  // the printf specification without '%'
  // Decides both how an argument is read from a va_list and the type in which it is later passed
  // to the formatter. The two must agree with the letter in spec.
  enum class Kind { kString, kInt32, kInt64, kChar, kPointer } kind = Kind::kString;
};

// Parses the text of a "!fmt!"; nullopt for one the formatter does not take.
std::optional<Conversion> ParseConversion(std::u16string_view fmt, bool narrow) {
  Conversion c;
  size_t i = 0;
  while (i < fmt.size() && std::u16string_view(u"-+ #0").find(fmt[i]) != std::u16string_view::npos) ++i;
  // The first round takes the width and the second the precision, which needs a leading dot.
  // Digits may be missing in both. In "08.3x" the 0 has already gone as a flag, so the rounds read
  // 8 and then 3.
  for (int part = 0; part < 2; ++part) {
    if (part == 1) {
      if (i >= fmt.size() || fmt[i] != u'.') break;
      ++i;
    }
    unsigned long n = 0;
    while (i < fmt.size() && fmt[i] >= u'0' && fmt[i] <= u'9') {
      n = n * 10 + (fmt[i] - u'0');
      // Checked after each digit, so n stays small and cannot overflow however long the number is:
      // "40000" is refused at its last digit.
      if (n > kMaxFieldWidth) return std::nullopt;
      ++i;
    }
  }
  // Comparing with this position later shows whether a size prefix was present.
  size_t sizeStart = i;
  bool wide64 = false;
  if (fmt.substr(i, 3) == u"I64") {
    wide64 = true;
    i += 3;
  } else if (fmt.substr(i, 3) == u"I32") {
    // I32 leaves wide64 false, as 32 bits is the default for integers.
    i += 3;
  } else if (fmt.substr(i, 2) == u"ll") {
    // Must be tested before the single l, which would otherwise take the first letter and leave
    // the second to fail as a conversion.
    wide64 = true;
    i += 2;
  } else if (i < fmt.size() && (fmt[i] == u'h' || fmt[i] == u'l' || fmt[i] == u'w')) {
    ++i;
  }
  // Exactly one character, the conversion letter, must remain. This refuses an empty format as
  // well as trailing text such as "dx", and makes the read of fmt[i] valid.
  if (i + 1 != fmt.size()) return std::nullopt;
  char16_t conv = fmt[i];
  bool sized = i != sizeStart;
  switch (conv) {
    case u'd': case u'i': case u'u': case u'x': case u'X': case u'o':
      // A single l or h stays with the 32-bit kind, since long is 32 bits on Windows and short is
      // promoted to int.
      c.kind = wide64 ? Conversion::Kind::kInt64 : Conversion::Kind::kInt32;
      break;
    case u'c': case u'C':
      // A 64-bit prefix has no meaning for a character, and is refused for strings too.
      if (wide64) return std::nullopt;
      c.kind = Conversion::Kind::kChar;
      break;
    case u's': case u'S':
      if (wide64) return std::nullopt;
      c.kind = Conversion::Kind::kString;
      break;
    case u'p':
      if (sized) return std::nullopt;
      c.kind = Conversion::Kind::kPointer;
      break;
    default:
      return std::nullopt;  // floating point, '*', %n ...
  }
  c.spec = std::u16string(fmt);
  // In the ANSI form a plain s or c is narrow: swap it for the formatter's
  // narrow conversion (and a plain S or C for its wide one).
  if (narrow && !sized) {
    // The last character is the conversion letter, as checked above, so flags and width survive
    // the swap: "-10s" becomes "-10S". With a prefix such as h or l the text is left alone,
    // because the prefix already fixes the width of the characters.
    char16_t& last = c.spec.back();
    if (last == u's') last = u'S';
    else if (last == u'S') last = u's';
    else if (last == u'c') last = u'C';
    else if (last == u'C') last = u'c';
  }
  return c;
}

// One piece of the parsed message.
struct Piece {
  // An insert number of 0 marks a literal piece; real inserts start at 1, so the two cannot be
  // confused.
  std::u16string literal;  // when insert == 0
  int insert = 0;          // 1..99
  Conversion conversion;
};

// Splits the message into literal text and inserts; false for a malformed
// "!fmt!". %0 ends the text.
bool Parse(std::u16string_view msg, bool ignoreInserts, bool narrow, std::vector<Piece>* out) {
  std::u16string text;
  // Ends the current literal before an insert or at the end of the text, skipping empty ones. The
  // clear() puts the moved-from string back into a known state for further use.
  auto flush = [&] {
    if (!text.empty()) out->push_back(Piece{std::move(text), 0, {}});
    text.clear();
  };
  for (size_t i = 0; i < msg.size();) {
    char16_t ch = msg[i];
    // A '%' as the very last character has nothing to escape and is kept as text.
    if (ch != u'%' || i + 1 >= msg.size()) {
      text += ch;
      ++i;
      continue;
    }
    char16_t next = msg[i + 1];
    if (next >= u'1' && next <= u'9') {
      size_t j = i + 2;
      int number = next - u'0';
      // At most two digits belong to the number: "%12" is insert 12, and "%123" is insert 12
      // followed by the character 3.
      if (j < msg.size() && msg[j] >= u'0' && msg[j] <= u'9') number = number * 10 + (msg[j++] - u'0');
      std::u16string_view fmt = u"s";
      if (j < msg.size() && msg[j] == u'!') {
        // For "%1!08x!" at position 0, j is 2 and close is 6, so fmt becomes "08x" and parsing
        // goes on at 7. A missing closing '!' fails the whole message, even when inserts are
        // ignored.
        size_t close = msg.find(u'!', j + 1);
        if (close == std::u16string_view::npos) return false;
        fmt = msg.substr(j + 1, close - j - 1);
        j = close + 1;
      }
      // The insert is copied as written, including its "!fmt!", whose content is not checked.
      // Escapes such as %n are still replaced below.
      if (ignoreInserts) {
        text.append(msg.substr(i, j - i));
      } else {
        auto conv = ParseConversion(fmt, narrow);
        if (!conv) return false;
        // The literal collected so far has to go out first, or the pieces would be in the wrong
        // order.
        flush();
        out->push_back(Piece{{}, number, std::move(*conv)});
      }
      i = j;
      continue;
    }
    i += 2;
    switch (next) {
      // Whatever follows %0 is dropped without being parsed, so a malformed insert there does no
      // harm.
      case u'0': flush(); return true;
      case u'n': text += u"\r\n"; break;
      case u'r': text += u'\r'; break;
      case u't': text += u'\t'; break;
      default: text += next; break;  // %%, %space, %., %! and any other character stand for themselves
    }
  }
  flush();
  return true;
}

// The value of every insert, fetched once from the caller's arguments.
class InsertValues {
 public:
  // Reads the va_list in insert order, each number by the type its first
  // use gives it (a number not used is read as a pointer-sized value).
  bool FromList(va_list* args, const std::vector<Piece>& pieces) {
    // A first pass over the pieces collects the kinds, because inserts may appear in any order in
    // the text while a va_list can only be read forwards.
    std::map<int, Conversion::Kind> kinds;
    int highest = 0;
    for (auto& p : pieces) {
      if (!p.insert) continue;
      // emplace does not replace an existing entry, so the first use of a number decides its type.
      kinds.emplace(p.insert, p.conversion.kind);
      highest = std::max(highest, p.insert);
    }
    // Without inserts the argument list is not touched and may be null.
    if (!highest) return true;
    if (!args) return false;
    // One extra slot at index 0 lets an insert number serve directly as the index.
    values_.assign(highest + 1, 0);
    // Goes by insert number, not by place in the text: for "%2 %1" the first argument still
    // belongs to %1. Gaps are read as well; with "%1 %3" the second argument must be passed over
    // to reach the third.
    for (int n = 1; n <= highest; ++n) {
      auto it = kinds.find(n);
      Conversion::Kind kind = it == kinds.end() ? Conversion::Kind::kPointer : it->second;
      switch (kind) {
        case Conversion::Kind::kInt32:
        // The 32 bits are stored zero-extended. -1 is kept as 0xFFFFFFFF, and FormatInsert casts
        // it back to the int -1.
        case Conversion::Kind::kChar: values_[n] = static_cast<uint32_t>(va_arg(*args, int)); break;
        case Conversion::Kind::kInt64: values_[n] = va_arg(*args, unsigned long long); break;
        // Strings are stored as addresses and not copied, so their text must stay valid until
        // Compose has formatted them.
        default: values_[n] = reinterpret_cast<uintptr_t>(va_arg(*args, void*)); break;
      }
    }
    return true;
  }

  // Array entries are pointer-sized whatever the conversion, so no kinds are needed here. The
  // array must hold at least as many entries as the highest insert number, even if lower numbers
  // are not used.
  bool FromArray(const DWORD_PTR* array, const std::vector<Piece>& pieces) {
    int highest = 0;
    for (auto& p : pieces) highest = std::max(highest, p.insert);
    if (!highest) return true;
    if (!array) return false;
    values_.assign(array, array + highest);
    // Shifts the entries up by one, so that insert 1, the caller's array[0], is found at index 1
    // as in FromList.
    values_.insert(values_.begin(), 0);
    return true;
  }

  // Does no range check. Compose asks only for numbers from the same pieces that set the size of
  // values_.
  uint64_t operator[](int n) const { return values_[n]; }

 private:
  std::vector<uint64_t> values_;
};

// The casts matter because the value goes through a variadic call: the argument type must be the
// one the formatter reads for that letter.
std::u16string FormatInsert(const Conversion& c, uint64_t value) {
  std::u16string spec = u"%" + c.spec;
  switch (c.kind) {
    case Conversion::Kind::kInt64: return qvplat::Format(spec.c_str(), static_cast<long long>(value));
    case Conversion::Kind::kInt32:
    // Keeps the low 32 bits, so upper bits in an array entry have no effect.
    case Conversion::Kind::kChar: return qvplat::Format(spec.c_str(), static_cast<int>(static_cast<uint32_t>(value)));
    case Conversion::Kind::kPointer:
      return qvplat::Format(spec.c_str(), reinterpret_cast<void*>(static_cast<uintptr_t>(value)));
    case Conversion::Kind::kString:
      // The address is passed untyped; the letter in spec tells the formatter whether it points to
      // narrow or wide text. A null address is printed as "(null)".
      return qvplat::Format(spec.c_str(), reinterpret_cast<const void*>(static_cast<uintptr_t>(value)));
  }
  return {};
}

// The whole message as wide text, or an error number.
DWORD Compose(DWORD flags, std::u16string_view source, bool narrow, va_list* args, std::u16string* out) {
  std::vector<Piece> pieces;
  // With inserts ignored, Parse yields only literal pieces, so the arguments below are not read
  // and may be null.
  if (!Parse(source, flags & FORMAT_MESSAGE_IGNORE_INSERTS, narrow, &pieces)) return ERROR_INVALID_PARAMETER;
  InsertValues values;
  // With the array flag, the parameter declared as va_list* is really a pointer to DWORD_PTR
  // values and must not be read with va_arg.
  bool ok = (flags & FORMAT_MESSAGE_ARGUMENT_ARRAY)
                ? values.FromArray(reinterpret_cast<const DWORD_PTR*>(args), pieces)
                : values.FromList(args, pieces);
  if (!ok) return ERROR_INVALID_PARAMETER;
  // Inserted text is appended as it is and not parsed again, so a '%' inside an argument has no
  // special effect.
  for (auto& p : pieces) out->append(p.insert ? FormatInsert(p.conversion, values[p.insert]) : p.literal);
  return ERROR_SUCCESS;
}

// Picks the message text; nullopt with *error set when there is none.
std::optional<std::u16string> Source(DWORD flags, LPCVOID lpSource, DWORD id, bool narrow, DWORD* error) {
  const DWORD kinds = flags & (FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_FROM_SYSTEM);
  if (kinds & FORMAT_MESSAGE_FROM_STRING) {
    // A string source cannot be combined with the system or module source, and needs a non-null
    // pointer.
    if (kinds != FORMAT_MESSAGE_FROM_STRING || !lpSource) {
      *error = ERROR_INVALID_PARAMETER;
      return std::nullopt;
    }
    // ANSI text is widened first, so Parse and Compose deal with one character type.
    if (narrow) return qvplat::FromAnsi(static_cast<const char*>(lpSource));
    return std::u16string(static_cast<const char16_t*>(lpSource));
  }
  // When the module flag is set as well, the system's table answers and the module is not
  // searched. The module flag alone ends in the error at the bottom.
  if (kinds & FORMAT_MESSAGE_FROM_SYSTEM) {
    // The system's table: the standard texts end with a line break.
    if (const char16_t* text = SystemText(id)) return std::u16string(text) + u"\r\n";
    *error = ERROR_MR_MID_NOT_FOUND;
    return std::nullopt;
  }
  *error = (kinds & FORMAT_MESSAGE_FROM_HMODULE) ? ERROR_RESOURCE_TYPE_NOT_FOUND : ERROR_INVALID_PARAMETER;
  return std::nullopt;
}

// Hands `text` (code units of T) to the caller as the flags ask.
template <class T>
DWORD Deliver(DWORD flags, const std::basic_string<T>& text, T* lpBuffer, DWORD nSize) {
  // Checked for both delivery modes, since the allocating one stores its pointer through lpBuffer.
  if (!lpBuffer) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // The length must fit the DWORD return value.
  if (text.size() >= 0xFFFFFFFFu) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  // Counted in units of T with the NUL, while the returned lengths leave the NUL out.
  const size_t units = text.size() + 1;
  // In this mode lpBuffer is really the address of a T*, which receives the new block. The caller
  // then owns the block and frees it with LocalFree.
  if (flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) {
    // nSize is a minimum here: a 10-character text with nSize 64 gets 64 units, and with nSize 0
    // it gets 11.
    size_t cap = std::max<size_t>(units, nSize);
    auto* mem = static_cast<T*>(LocalAlloc(LMEM_FIXED | LMEM_ZEROINIT, cap * sizeof(T)));
    if (!mem) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return 0;
    }
    std::memcpy(mem, text.c_str(), units * sizeof(T));
    *reinterpret_cast<T**>(lpBuffer) = mem;
    return static_cast<DWORD>(text.size());
  }
  // A text of 5 characters needs nSize 6. If it does not fit, nothing is copied, not even a
  // shortened text.
  if (units > nSize) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(lpBuffer, text.c_str(), units * sizeof(T));
  // An empty message also returns 0, the same value as a failure, but no error is set for it here.
  return static_cast<DWORD>(text.size());
}

std::optional<std::u16string> Run(DWORD flags, LPCVOID lpSource, DWORD id, bool narrow, va_list* args) {
  DWORD error = ERROR_SUCCESS;
  auto source = Source(flags, lpSource, id, narrow, &error);
  std::u16string text;
  // Composes only when a source was found; otherwise the error set by Source stands and is the one
  // reported below.
  if (source) error = Compose(flags, *source, narrow, args, &text);
  if (error) {
    SetLastError(error);
    return std::nullopt;
  }
  return text;
}

}  // namespace

extern "C" {

DWORD WINAPI FormatMessageW(DWORD dwFlags, LPCVOID lpSource, DWORD dwMessageId, DWORD /*dwLanguageId*/,
                            LPWSTR lpBuffer, DWORD nSize, va_list* Arguments) {
  // Clears the caller's pointer before anything can fail, so that it does not hold a stale address
  // after an error. Without the allocate flag lpBuffer is a plain text buffer and must not be
  // written as a pointer.
  if (dwFlags & FORMAT_MESSAGE_ALLOCATE_BUFFER && lpBuffer) *reinterpret_cast<LPWSTR*>(lpBuffer) = nullptr;
  auto text = Run(dwFlags, lpSource, dwMessageId, false, Arguments);
  if (!text) return 0;
  return Deliver<char16_t>(dwFlags, *text, lpBuffer, nSize);
}

DWORD WINAPI FormatMessageA(DWORD dwFlags, LPCVOID lpSource, DWORD dwMessageId, DWORD /*dwLanguageId*/,
                            LPSTR lpBuffer, DWORD nSize, va_list* Arguments) {
  if (dwFlags & FORMAT_MESSAGE_ALLOCATE_BUFFER && lpBuffer) *reinterpret_cast<LPSTR*>(lpBuffer) = nullptr;
  // `true` selects the ANSI rules: the source string is narrow, and so are the arguments of plain
  // s and c inserts.
  auto text = Run(dwFlags, lpSource, dwMessageId, true, Arguments);
  if (!text) return 0;
  // Converts before delivery, so that the size check, the allocation and the returned length count
  // bytes of the ANSI text, not UTF-16 units.
  return Deliver<char>(dwFlags, qvplat::ToAnsi(*text), lpBuffer, nSize);
}

}  // extern "C"
