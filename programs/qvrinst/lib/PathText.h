// The remote installer's path texts: every folder and file it handles is an
// ANSI text (set-up INI folders, INF file names, UNC paths over a PC's
// administrative shares). Searches step over double-byte characters, so a
// trail byte equal to '\' is never taken for a backslash.
#pragma once

#include <string>
#include <vector>

namespace qvrinst {

// Appends one '\' to a non-empty path that lacks it; returns the result.
std::string AddTrailingBackslash(std::string& path);
// Removes one trailing '\' from a non-empty path; returns the result.
std::string RemoveTrailingBackslash(std::string& path);
// folder: up to and including the last '\' (empty without one); name: the rest.
void SplitFolderAndName(const std::string& path, std::string* folder, std::string* name);
// AddTrailingBackslash(folder) + name; the name alone for an empty folder.
void JoinFolderAndName(const std::string& folder, const std::string& name, std::string* path);
// The base folder less one last component per leading "..\" of the relative
// folder, then '\' and the rest of it. Only leading "..\" parts climb; one
// further inside is kept as text.
std::string ResolveParentReferences(const std::string& base, const std::string& relative, std::string* result);
// The text between one pair of c around the trimmed text: 0; -1 (out
// untouched) when the text is not enclosed so.
int StripEnclosing(const std::string& text, char c, std::string* out);
// c + text + c; 0.
int Enclose(const std::string& text, char c, std::string* out);
// As strtoul.
unsigned long TextToUnsigned(const std::string& text, int base);
// As _itoa: a negative number in radix 10 with its sign, in any other radix
// as its unsigned 32-bit value; radix outside 2..36 gives "".
std::string NumberToText(int number, int radix);
// "X:" or "X:\..." with a letter A to Z (either case): 1, else 0.
int IsDriveRootText(const std::string& text);
// A destination folder a user may type: "X:\" followed by names without
// empty parts, the characters / : * ? " < > |, a leading or trailing dot in
// a name below the drive, or a leading or trailing blank in any part.
int IsValidFolderText(const std::string& text);

// The byte offset of the last c in the text (characters of the ANSI code
// page), npos without one.
size_t FindLastChar(const std::string& text, char c);
size_t FindFirstChar(const std::string& text, char c);
// The parts between the commas of a list (empty parts kept; one part for a
// text without a comma).
std::vector<std::string> SplitAtCommas(const std::string& text);

}  // namespace qvrinst
