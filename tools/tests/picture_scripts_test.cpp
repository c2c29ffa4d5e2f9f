// The picture scripts whose outputs are kept in the tree, run as a person runs
// them: from a folder of their own, each still finds the shared drawing module
// beside its own file and draws exactly the pictures that are kept. A change to
// the module that moves one pixel of a script it was not meant for shows here.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fresh_machine.h"

namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

struct PictureScript {
  const char* folder;  // the script's folder below the source tree
  const char* out;     // the folder it writes into, below the one it runs in
};

// The scripts the build does not run: their pictures are committed.
constexpr PictureScript kKeptPictures[] = {
    {"programs/qvtoolbox/res", "pictures"},    {"programs/qvstatwin/res", "pictures"},
    {"programs/qvstatprov/res", "pictures"},   {"platform/tests/resources_fixture", ""},
    {"data/joboptions/res/pictures", ""},      {"data/sppages/res/pictures", ""},
    {"data/P7410/res/pictures", ""},          {"programs/qvupd/res", "pictures"},
};

class PictureScripts : public qvtest::FreshMachine {};

TEST_F(PictureScripts, DrawTheKeptPicturesFromAnyFolder) {
  const fs::path source = std::getenv("QV_SOURCE_DIR");
  struct Run {
    fs::path dir;
    FILE* pipe = nullptr;
    int status = -1;
  };
  std::vector<Run> runs;
  for (const PictureScript& script : kKeptPictures) {
    const fs::path dir = root() / "pictures" / fs::path(script.folder).filename().concat(std::to_string(runs.size()));
    fs::create_directories(dir / script.out);
    const std::string command = "cd '" + dir.string() + "' && '" QV_PYTHON "' '" +
                                (source / script.folder / "make_pictures.py").string() + "' >log.txt 2>&1";
    runs.push_back({dir, popen(command.c_str(), "r")});  // all at once: the tool box's takes seconds
  }
  for (Run& run : runs) {  // every one waited for before the first check can end the test
    if (run.pipe != nullptr) run.status = pclose(run.pipe);
  }
  for (size_t i = 0; i < runs.size(); ++i) {
    const PictureScript& script = kKeptPictures[i];
    SCOPED_TRACE(script.folder);
    const int status = runs[i].status;
    ASSERT_TRUE(status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadAll(runs[i].dir / "log.txt");
    int drawn = 0;
    for (const auto& entry : fs::recursive_directory_iterator(runs[i].dir)) {
      const fs::path relative = fs::relative(entry.path(), runs[i].dir);
      if (!entry.is_regular_file() || relative == "log.txt") continue;
      SCOPED_TRACE(relative.string());
      const fs::path kept = source / script.folder / relative;
      ASSERT_TRUE(fs::exists(kept)) << "drawn but not kept";
      EXPECT_TRUE(ReadAll(entry.path()) == ReadAll(kept)) << "differs from the kept file";
      ++drawn;
    }
    EXPECT_GT(drawn, 0);
  }
}

}  // namespace
