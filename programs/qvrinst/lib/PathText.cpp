#include "PathText.h"

#include <windows.h>

#include <cctype>
#include <cstdlib>
#include <vector>

namespace qvrinst {
namespace {

// The byte offsets where the text's characters start.
std::vector<size_t> CharStarts(const std::string& text) {
  std::vector<size_t> starts;
  for (size_t i = 0; i < text.size();) {
    starts.push_back(i);
    i += IsDBCSLeadByte(static_cast<BYTE>(text[i])) && i + 1 < text.size() ? 2 : 1;
  }
  return starts;
}

bool EndsWithChar(const std::string& text, char c) {
  if (text.empty()) return false;
  const std::vector<size_t> starts = CharStarts(text);
  return starts.back() == text.size() - 1 && text.back() == c;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// The parts between backslashes (empty parts kept).
std::vector<std::string> SplitAtBackslashes(const std::string& text) {
  std::vector<std::string> parts;
  std::string part;
  const std::vector<size_t> starts = CharStarts(text);
  for (size_t k = 0; k < starts.size(); ++k) {
    const size_t at = starts[k];
    const size_t end = k + 1 < starts.size() ? starts[k + 1] : text.size();
    if (end - at == 1 && text[at] == '\\') {
      parts.push_back(part);
      part.clear();
    } else {
      part.append(text, at, end - at);
    }
  }
  parts.push_back(part);
  return parts;
}

}  // namespace

size_t FindLastChar(const std::string& text, char c) {
  size_t found = std::string::npos;
  const std::vector<size_t> starts = CharStarts(text);
  for (size_t k = 0; k < starts.size(); ++k) {
    const size_t end = k + 1 < starts.size() ? starts[k + 1] : text.size();
    if (end - starts[k] == 1 && text[starts[k]] == c) found = starts[k];
  }
  return found;
}

size_t FindFirstChar(const std::string& text, char c) {
  const std::vector<size_t> starts = CharStarts(text);
  for (size_t k = 0; k < starts.size(); ++k) {
    const size_t end = k + 1 < starts.size() ? starts[k + 1] : text.size();
    if (end - starts[k] == 1 && text[starts[k]] == c) return starts[k];
  }
  return std::string::npos;
}

std::vector<std::string> SplitAtCommas(const std::string& text) {
  std::vector<std::string> parts;
  size_t at = 0;
  for (;;) {
    const size_t comma = text.find(',', at);
    parts.push_back(text.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  return parts;
}

std::string AddTrailingBackslash(std::string& path) {
  if (!path.empty() && !EndsWithChar(path, '\\')) path += '\\';
  return path;
}

std::string RemoveTrailingBackslash(std::string& path) {
  if (EndsWithChar(path, '\\')) path.pop_back();
  return path;
}

void SplitFolderAndName(const std::string& path, std::string* folder, std::string* name) {
  const size_t at = FindLastChar(path, '\\');
  if (at == std::string::npos) {
    folder->clear();
    *name = path;
    return;
  }
  *folder = path.substr(0, at + 1);
  *name = path.substr(at + 1);
}

void JoinFolderAndName(const std::string& folder, const std::string& name, std::string* path) {
  std::string f = folder;
  *path = AddTrailingBackslash(f) + name;
}

std::string ResolveParentReferences(const std::string& base, const std::string& relative, std::string* result) {
  std::string out = base, work = relative;
  RemoveTrailingBackslash(out);
  RemoveTrailingBackslash(work);
  while (work.rfind("..\\", 0) == 0) {
    const size_t at = FindLastChar(out, '\\');
    out = at == std::string::npos ? std::string() : out.substr(0, at);
    work.erase(0, 3);
  }
  AddTrailingBackslash(out);
  out += work;
  *result = out;
  return out;
}

int StripEnclosing(const std::string& text, char c, std::string* out) {
  size_t first = 0, last = text.size();
  while (first < last && IsBlank(text[first])) ++first;
  while (last > first && IsBlank(text[last - 1])) --last;
  const std::string t = text.substr(first, last - first);
  if (t.size() < 2 || t.front() != c) return -1;
  const std::string rest = t.substr(1);
  if (!EndsWithChar(rest, c)) return -1;
  *out = rest.substr(0, rest.size() - 1);
  return 0;
}

int Enclose(const std::string& text, char c, std::string* out) {
  *out = std::string(1, c) + text + c;
  return 0;
}

unsigned long TextToUnsigned(const std::string& text, int base) { return std::strtoul(text.c_str(), nullptr, base); }

std::string NumberToText(int number, int radix) {
  if (radix < 2 || radix > 36) return {};
  const bool negative = radix == 10 && number < 0;
  unsigned long long v = negative ? 0ull - static_cast<long long>(number) : static_cast<unsigned int>(number);
  std::string digits;
  do {
    const int d = static_cast<int>(v % static_cast<unsigned>(radix));
    digits.insert(digits.begin(), static_cast<char>(d < 10 ? '0' + d : 'a' + d - 10));
    v /= static_cast<unsigned>(radix);
  } while (v);
  if (negative) digits.insert(digits.begin(), '-');
  return digits;
}

int IsDriveRootText(const std::string& text) {
  if (text.size() < 2) return 0;
  const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  if (letter < 'A' || letter > 'Z' || text[1] != ':') return 0;
  if (text.size() == 2) return 1;
  return text[2] == '\\' ? 1 : 0;
}

namespace {

// A part of a path that names a device wherever it stands: CON, PRN, AUX,
// NUL, COM1 to COM9, LPT1 to LPT9, with or without an extension.
bool IsDeviceName(const std::string& part) {
  std::string stem = part.substr(0, part.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  for (char& c : stem) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL") return true;
  return stem.size() == 4 && (stem.compare(0, 3, "COM") == 0 || stem.compare(0, 3, "LPT") == 0) && stem[3] >= '1' &&
         stem[3] <= '9';
}

}  // namespace

int IsValidFolderText(const std::string& text) {
  // The folder goes into the set-up's response file and the job line of its
  // INI: a control character (a line feed adds lines) has no place in it.
  for (const char c : text)
    if (c != 0 && static_cast<unsigned char>(c) < 32) return 0;
  size_t blanks = 0;
  while (blanks < text.size() && text[blanks] == ' ') ++blanks;
  if (blanks == text.size()) return 0;
  if (text.size() <= 3) return 1;
  const size_t slash = FindFirstChar(text.substr(0, 3), '\\');
  if (slash != 2) return 0;
  const std::string rest = text.substr(3);
  if (rest.empty()) return 1;
  if (rest[0] == '\\') return 0;
  const std::vector<std::string> names = SplitAtBackslashes(rest);
  for (size_t i = 0; i + 1 < names.size(); ++i)
    if (names[i].empty()) return 0;  // two backslashes in a row
  for (char bad : std::string("/:*?\"<>|"))
    if (FindFirstChar(rest, bad) != std::string::npos) return 0;
  for (const std::string& part : names)
    if (!part.empty() && (part.front() == '.' || part.back() == '.' || IsDeviceName(part))) return 0;
  for (const std::string& part : SplitAtBackslashes(text))
    if (!part.empty() && (part.front() == ' ' || part.back() == ' ')) return 0;
  return 1;
}

}  // namespace qvrinst
