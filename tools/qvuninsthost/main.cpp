// qvuninsthost: plays the installation package's uninstall script on the
// current machine, as a user's uninstallation runs it, and prints each call.
//   qvuninsthost [--driver NAME] [--model NAME] [--devices IDS --devcon FOLDER [--device-key KEY]]
//                [--shortcuts FOLDER] [--model-shortcuts FOLDER --suffix TEXT [--models LIST]]
#include <cstdio>
#include <cstring>
#include <string>

#include "UninstallScript.h"

int main(int argc, char** argv) {
  qvuninsthost::ScriptOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&](std::string* into) {
      if (i + 1 >= argc) return false;
      *into = argv[++i];
      return true;
    };
    bool ok = true;
    if (a == "--driver") ok = value(&options.driverName);
    else if (a == "--model") ok = value(&options.modelName);
    else if (a == "--devices") ok = value(&options.deviceIds);
    else if (a == "--devcon") ok = value(&options.deviceConsoleFolder);
    else if (a == "--device-key") ok = value(&options.deviceKey);
    else if (a == "--shortcuts") ok = value(&options.shortcutFolder);
    else if (a == "--model-shortcuts") ok = value(&options.modelShortcutFolder);
    else if (a == "--suffix") ok = value(&options.shortcutSuffix);
    else if (a == "--models") ok = value(&options.models);
    else ok = false;
    if (!ok) {
      std::fprintf(stderr, "qvuninsthost: %s: unknown option or missing value\n", a.c_str());
      return 2;
    }
  }
  options.echo = [](const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
  };
  const auto result = qvuninsthost::RunUninstallScript(options);
  if (!result.loaded) return 1;
  if (result.usedFileResult == 1) std::printf("a restart finishes the uninstallation\n");
  return result.usedFileResult < 0 ? 1 : 0;
}
