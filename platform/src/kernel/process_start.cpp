// The hand-over from a parent's CreateProcessW, read once at load.
#include <cstdlib>
#include <string>

#include "internal/process_start.h"
#include "qvplat/machine.h"

namespace qvplat {

namespace {

std::optional<std::string> Take(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
}

InheritedStart Read() {
  InheritedStart start;
  auto line = Take(kStartCommandLine);
  if (!line) return start;
  start.present = true;
  start.commandLine = FromUtf8(*line);
  if (auto env = Take(kStartEnvironment)) start.environment = DecodeEnvironment(*env);
  if (auto dir = Take(kStartDirectory)) start.currentDir = FromUtf8(*dir);
  if (auto account = Take(kStartAccount)) start.account = FromUtf8(*account);
  if (auto image = Take(kStartImage)) start.imageHostPath = *image;
  return start;
}

// Read before main, then removed from the host environment.
__attribute__((constructor)) void TakeHandOver() {
  Inherited();
  for (const char* name : {kStartCommandLine, kStartEnvironment, kStartDirectory, kStartAccount, kStartImage})
    unsetenv(name);
}

}  // namespace

const InheritedStart& Inherited() {
  static const InheritedStart* start = new InheritedStart(Read());  // used until the process ends
  return *start;
}

std::string EncodeEnvironment(const std::vector<std::pair<std::u16string, std::u16string>>& block) {
  std::string out;
  auto put = [&](std::u16string_view text) {
    for (char c : ToUtf8(text)) {
      if (c == '\\') out += "\\\\";
      else if (c == '\n') out += "\\n";
      else out += c;
    }
  };
  for (const auto& [name, value] : block) {
    if (!out.empty()) out += '\n';
    put(name);
    out += '=';
    put(value);
  }
  return out;
}

std::vector<std::pair<std::u16string, std::u16string>> DecodeEnvironment(std::string_view text) {
  std::vector<std::pair<std::u16string, std::u16string>> block;
  std::string entry;
  auto flush = [&] {
    size_t eq = entry.find('=', 1);  // a name may begin with '=' ("=C:")
    if (eq != std::string::npos) block.emplace_back(FromUtf8(entry.substr(0, eq)), FromUtf8(entry.substr(eq + 1)));
    entry.clear();
  };
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\\' && i + 1 < text.size()) {
      entry += text[i + 1] == 'n' ? '\n' : text[i + 1];
      ++i;
    } else if (c == '\n') {
      flush();
    } else {
      entry += c;
    }
  }
  if (!entry.empty()) flush();
  return block;
}

}  // namespace qvplat
