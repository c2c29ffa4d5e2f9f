// qvrc: compiles a resource script into the C++ source of a module's
// resource directory.
//
//   qvrc [-I dir]... [-D name[=value]]... [--depfile file] -o out.cpp script.rc
//
// Faults are reported as "file:line: error: message"; the exit code is then 1
// and no output is left behind.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <system_error>

#include "compiler.h"

namespace fs = std::filesystem;

namespace {

int Usage() {
  std::cerr << "usage: qvrc [-I dir]... [-D name[=value]]... [--depfile file] -o out.cpp script.rc\n";
  return 2;
}

// Spaces and the characters make and Ninja treat specially, escaped.
std::string DepPath(const fs::path& p) {
  std::string out;
  for (char c : fs::absolute(p).lexically_normal().string()) {
    if (c == ' ' || c == '#') out += '\\';
    if (c == '$') out += '$';
    out += c;
  }
  return out;
}

bool WriteFile(const fs::path& path, const std::string& text) {
  fs::path tmp = path;
  tmp += ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out << text;
    if (!out.flush()) return false;
  }
  std::error_code ec;
  fs::rename(tmp, path, ec);
  if (ec) fs::remove(tmp, ec);
  return !ec;
}

}  // namespace

int main(int argc, char** argv) {
  qvrc::Options options;
  fs::path output, depfile, script;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&](size_t prefix) -> std::string {
      if (a.size() > prefix) return a.substr(prefix);
      if (i + 1 >= argc) return {};
      return argv[++i];
    };
    if (a.rfind("-I", 0) == 0) {
      options.includeDirs.emplace_back(value(2));
    } else if (a.rfind("-D", 0) == 0) {
      std::string d = value(2);
      size_t eq = d.find('=');
      options.defines.emplace_back(d.substr(0, eq), eq == std::string::npos ? "" : d.substr(eq + 1));
    } else if (a == "-o") {
      output = value(2);
    } else if (a == "--depfile") {
      depfile = value(9);
    } else if (!a.empty() && a[0] == '-') {
      return Usage();
    } else if (script.empty()) {
      script = a;
    } else {
      return Usage();
    }
  }
  if (script.empty() || output.empty()) return Usage();

  std::error_code ec;
  fs::remove(output, ec);  // a failed run leaves no stale output behind
  try {
    qvrc::CompileResult result = qvrc::CompileScript(script, options);
    if (!WriteFile(output, qvrc::EmitSource(result.directory, script.filename().string()))) {
      std::cerr << output.string() << ": error: cannot write the output\n";
      return 1;
    }
    if (!depfile.empty()) {
      std::string deps = DepPath(output) + ":";
      for (auto& d : result.dependencies) deps += " \\\n  " + DepPath(d);
      deps += "\n";
      if (!WriteFile(depfile, deps)) {
        std::cerr << depfile.string() << ": error: cannot write the dependency file\n";
        fs::remove(output, ec);
        return 1;
      }
    }
  } catch (const qvrc::CompileError& e) {
    const qvrc::Location& w = e.where();
    std::cerr << (w.file.empty() ? script.string() : w.file);
    if (w.line > 0) std::cerr << ":" << w.line;
    std::cerr << ": error: " << e.what() << "\n";
    return 1;
  } catch (const std::exception& e) {
    std::cerr << script.string() << ": error: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
