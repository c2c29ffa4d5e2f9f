// The INF reader of SetupAPI's calls and the decompressing media copy
// (internal/inf_text.h).
#include "internal/inf_text.h"

#include <cstring>

#include "qvplat/compressed.h"
#include "qvplat/machine.h"
#include "qvplat/text.h"
#include "win/files.h"
#include "win/setupapi_inf.h"

namespace qvplat::spool {
namespace {

std::u16string_view Trim(std::u16string_view s) {
  while (!s.empty() && (s.front() == u' ' || s.front() == u'\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == u' ' || s.back() == u'\t' || s.back() == u'\r')) s.remove_suffix(1);
  return s;
}

// The text up to a ';' outside quotes.
std::u16string_view WithoutComment(std::u16string_view line) {
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == u'"') quoted = !quoted;
    else if (!quoted && line[i] == u';') return line.substr(0, i);
  }
  return line;
}

// Splits at `sep` outside quotes; each part trimmed, quotes kept.
std::vector<std::u16string> SplitOutside(std::u16string_view s, char16_t sep) {
  std::vector<std::u16string> parts(1);
  bool quoted = false;
  for (char16_t c : s) {
    if (c == u'"') quoted = !quoted;
    if (!quoted && c == sep) {
      parts.emplace_back();
      continue;
    }
    parts.back() += c;
  }
  for (auto& p : parts) p = std::u16string(Trim(p));
  return parts;
}

}  // namespace

bool InfText::Load(const std::u16string& path, DWORD* error, UINT* errorLine) {
  path_ = path;
  std::vector<char> bytes;
  if (!ReadWhole(path, &bytes, error)) return false;
  std::u16string text;
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xFE) {
    text.resize((bytes.size() - 2) / 2);
    std::memcpy(text.data(), bytes.data() + 2, text.size() * 2);
  } else if (bytes.size() >= 3 && static_cast<unsigned char>(bytes[0]) == 0xEF &&
             static_cast<unsigned char>(bytes[1]) == 0xBB && static_cast<unsigned char>(bytes[2]) == 0xBF) {
    text = FromUtf8(std::string_view(bytes.data() + 3, bytes.size() - 3));
  } else {
    text = FromAnsi(std::string_view(bytes.data(), bytes.size()));
  }
  return Parse(text, error, errorLine);
}

bool InfText::Parse(std::u16string_view text, DWORD* error, UINT* errorLine) {
  sections_.clear();
  strings_.clear();
  // Logical lines: comments off, a line ending in '\' continued by the next.
  struct Logical {
    std::u16string text;
    size_t number;
  };
  std::vector<Logical> logical;
  std::u16string pending;
  size_t pendingNumber = 0, number = 0;
  for (size_t start = 0; start <= text.size();) {
    size_t end = text.find(u'\n', start);
    if (end == std::u16string_view::npos) end = text.size();
    std::u16string_view body = Trim(WithoutComment(text.substr(start, end - start)));
    start = end + 1;
    ++number;
    if (pending.empty()) pendingNumber = number;
    if (!body.empty() && body.back() == u'\\') {
      pending += std::u16string(Trim(body.substr(0, body.size() - 1))) + u" ";
      continue;
    }
    pending += std::u16string(body);
    if (!Trim(pending).empty()) logical.push_back({std::u16string(Trim(pending)), pendingNumber});
    pending.clear();
  }
  if (!Trim(pending).empty()) logical.push_back({std::u16string(Trim(pending)), pendingNumber});

  // Sections, each line still raw.
  std::vector<std::vector<const Logical*>> raw;
  int current = -1;
  for (const Logical& l : logical) {
    if (l.text[0] == u'[') {
      size_t close = l.text.find(u']');
      if (close == std::u16string::npos) {
        *error = ERROR_BAD_SECTION_NAME_LINE;
        if (errorLine) *errorLine = static_cast<UINT>(l.number);
        return false;
      }
      std::u16string name(Trim(std::u16string_view(l.text).substr(1, close - 1)));
      current = -1;
      for (size_t i = 0; i < sections_.size(); ++i)
        if (EqualNoCase(sections_[i].name, name)) current = static_cast<int>(i);
      if (current < 0) {
        sections_.push_back({name, {}});
        raw.emplace_back();
        current = static_cast<int>(sections_.size() - 1);
      }
      continue;
    }
    if (current >= 0) raw[static_cast<size_t>(current)].push_back(&l);  // lines before any section are ignored
  }
  auto equalsAt = [](std::u16string_view t) {
    bool quoted = false;
    for (size_t i = 0; i < t.size(); ++i) {
      if (t[i] == u'"') quoted = !quoted;
      else if (!quoted && t[i] == u'=') return i;
    }
    return std::u16string_view::npos;
  };
  // [Strings] first: the other lines resolve through it.
  for (size_t i = 0; i < sections_.size(); ++i) {
    if (!EqualNoCase(sections_[i].name, u"Strings")) continue;
    for (const Logical* l : raw[i]) {
      size_t eq = equalsAt(l->text);
      if (eq == std::u16string_view::npos) continue;
      std::u16string value(Trim(std::u16string_view(l->text).substr(eq + 1)));
      if (value.size() >= 2 && value.front() == u'"' && value.back() == u'"') value = value.substr(1, value.size() - 2);
      strings_.emplace_back(std::u16string(Trim(std::u16string_view(l->text).substr(0, eq))), value);
    }
  }
  for (size_t i = 0; i < sections_.size(); ++i)
    for (const Logical* r : raw[i]) {
      InfLine l;
      l.number = r->number;
      std::u16string_view values = r->text;
      size_t eq = equalsAt(values);
      if (eq != std::u16string_view::npos) {
        l.hasKey = true;
        l.key = Resolve(Trim(values.substr(0, eq)));
        values = values.substr(eq + 1);
      }
      for (auto& part : SplitOutside(values, u',')) l.fields.push_back(Resolve(part));
      sections_[i].lines.push_back(std::move(l));
    }
  return true;
}

std::u16string InfText::Resolve(std::u16string_view text) const {
  std::u16string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c == u'"') {
      if (i + 1 < text.size() && text[i + 1] == u'"') out += text[++i];
      continue;
    }
    if (c == u'%') {
      size_t end = text.find(u'%', i + 1);
      if (end == std::u16string_view::npos) {
        out += text.substr(i);
        break;
      }
      std::u16string_view name = text.substr(i + 1, end - i - 1);
      if (name.empty()) {
        out += u'%';
      } else {
        bool found = false;
        for (auto& [k, v] : strings_)
          if (EqualNoCase(k, name)) {
            out += v;
            found = true;
            break;
          }
        if (!found) out += std::u16string(u"%") + std::u16string(name) + u"%";
      }
      i = end;
      continue;
    }
    out += c;
  }
  return std::u16string(Trim(out));
}

const InfSection* InfText::Find(std::u16string_view section) const {
  for (auto& s : sections_)
    if (EqualNoCase(s.name, section)) return &s;
  return nullptr;
}

std::optional<std::u16string> InfText::Value(std::u16string_view section, std::u16string_view key) const {
  const InfSection* s = Find(section);
  if (!s) return std::nullopt;
  for (auto& l : s->lines)
    if (l.hasKey && EqualNoCase(l.key, key)) return l.fields.empty() ? std::u16string() : l.fields[0];
  return std::nullopt;
}

DWORD InfText::Style() const { return Value(u"Version", u"Signature") ? INF_STYLE_WIN4 : INF_STYLE_OLDNT; }

std::u16string CompressedFileName(std::u16string_view name) {
  std::u16string out(name);
  if (!out.empty()) out.back() = u'_';
  return out;
}

DWORD CopyMediaFile(const std::u16string& source, const std::u16string& target, bool* wasCompressed) {
  std::u16string from = source;
  if (GetFileAttributesW(from.c_str()) == INVALID_FILE_ATTRIBUTES) {
    from = CompressedFileName(source);
    if (GetFileAttributesW(from.c_str()) == INVALID_FILE_ATTRIBUTES) return ERROR_FILE_NOT_FOUND;
  }
  std::vector<char> bytes;
  DWORD error = 0;
  if (!ReadWhole(from, &bytes, &error)) return error;
  const bool compressed = IsSzdd(bytes);
  if (wasCompressed) *wasCompressed = compressed;
  if (!compressed) return CopyFileW(from.c_str(), target.c_str(), FALSE) ? ERROR_SUCCESS : GetLastError();
  std::vector<char> expanded;
  char missing = 0;
  if (!ExpandSzdd(bytes, &expanded, &missing)) return ERROR_INVALID_DATA;
  // Written beside the target and moved over it: a failed copy leaves the old file.
  const std::u16string temp = target + u".qvnew";
  HANDLE out = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (out == INVALID_HANDLE_VALUE) return GetLastError();
  size_t done = 0;
  bool ok = true;
  while (ok && done < expanded.size()) {
    DWORD n = 0;
    ok = WriteFile(out, expanded.data() + done, static_cast<DWORD>(std::min<size_t>(expanded.size() - done, 1u << 30)),
                   &n, nullptr) &&
         n > 0;
    done += n;
  }
  // The expanded file carries the compressed one's time, as installers copy.
  FILETIME written{};
  HANDLE in = CreateFileW(from.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (in != INVALID_HANDLE_VALUE) {
    GetFileTime(in, nullptr, nullptr, &written);
    CloseHandle(in);
    SetFileTime(out, nullptr, nullptr, &written);
  }
  error = ok ? ERROR_SUCCESS : GetLastError();
  CloseHandle(out);
  if (ok && !MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    ok = false;
    error = GetLastError();
  }
  if (!ok) DeleteFileW(temp.c_str());
  return ok ? ERROR_SUCCESS : (error ? error : ERROR_WRITE_FAULT);
}

}  // namespace qvplat::spool
