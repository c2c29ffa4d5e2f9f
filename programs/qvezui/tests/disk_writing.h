// The set-up disk writer's tests' machine: the P7410's source in C:\Media
// with its queue "QV P7410" installed, the source chosen and its model
// selected, and a writer whose messages the test reads (and answers).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "DiskWriter.h"
#include "MediaPrepDlg.h"
#include "akapp.h"
#include "compressed_media.h"
#include "ez_media.h"
#include "qvez/helpers.h"
#include "qvplat/machine.h"
#include "qvplat/msgbox.h"
#include "ui_driver.h"
#include "windows.h"

namespace qvezui_test {

class DiskWriting : public qvez_test::EzMedia {
 protected:
  void SetUp() override {
    EzMedia::SetUp();
    PutMedia();
    AddP7410Queue();
    for (int kind = 0; kind < 42; ++kind) {
      KZEzStringList* list = nullptr;
      if (model_.GetInfModelList(kind, &list) == 0 && list) inst_.SetSupportModelList(kind, list);
    }
    inst_.SetSilentMode(1);
    int used = 0;
    ASSERT_TRUE(inst_.SetDriverPathIn(qvez_test::kMedia, 1, &used));
    inst_.GetModelNameList();
    ASSERT_EQ(model_.GetModelNoByInfModel(qvez_test::kP7410Model, &modelNo_), 0);
    ASSERT_EQ(model_.SetModel(modelNo_), 0);
    ASSERT_EQ(model_.SetDriverType(0), 0);
    ASSERT_TRUE(KZEz_MkDir("C:\\Disk"));
  }
  // A writer whose messages are recorded; `answer` says a question's answer
  // (and may act, as the user does at a prompt), Yes without it.
  qvezui::DiskWriter Writer(std::function<bool(int id)> answer = nullptr) {
    return qvezui::DiskWriter(inst_, ini_, model_, qvez_test::kMedia, [this, answer](int id, const std::string& argument) {
      messages_.push_back(id);
      arguments_.push_back(argument);
      return answer ? answer(id) : true;
    });
  }
  // The user's temporary folders a floppy series was gathered in that are
  // still there.
  static std::vector<std::string> LeftTemporaryFolders() {
    char temp[MAX_PATH] = {};
    GetTempPathA(sizeof temp, temp);
    std::vector<std::string> left;
    WIN32_FIND_DATAA found{};
    HANDLE h = FindFirstFileA((std::string(temp) + "KZ$*").c_str(), &found);
    if (h == INVALID_HANDLE_VALUE) return left;
    do
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) left.emplace_back(found.cFileName);
    while (FindNextFileA(h, &found));
    FindClose(h);
    return left;
  }
  CKZEzInst inst_;
  CKZEzIni ini_;
  CKZEzModel model_;
  int modelNo_ = -1;
  std::vector<int> messages_;
  std::vector<std::string> arguments_;
};

// The writer's dialogs: the application object, the boxes scripted, the
// application's name as their caption.
class DiskDialogs : public DiskWriting {
 protected:
  void SetUp() override {
    DiskWriting::SetUp();
    app_.emplace();
    boxes_.emplace();
    KZEz_SetAppName("Creating Setup Disk");
  }
  void TearDown() override {
    boxes_.reset();
    app_.reset();
    DiskWriting::TearDown();
  }
  // A settings dialog of the kind `Dialog` for the P7410 queue, shown.
  template <class Dialog>
  void Open(Dialog& dialog, UINT templateId) {
    ASSERT_TRUE(dialog.Create(templateId, nullptr));
    dialog.ShowWindow(SW_SHOW);
    qvtest::ui::Pump();
  }
  qvezui::ChosenPrinter P7410Queue() const { return {"QV P7410", modelNo_, 0, 36}; }
  std::optional<CWinApp> app_;
  std::optional<qvplat::ScriptedMessageBoxes> boxes_;
};

// The floppy drive A: of the machine (1.44 MB), empty until a disk goes in.
inline std::filesystem::path DriveFolder(char drive) { return qvplat::MachineRoot() / std::string(1, drive); }

inline void UseFloppyDrive() {
  qvplat::SetMachineSetting("drive.a", "removable");
  qvplat::SetMachineSetting("drive.a.size", "1457664");
}

// Every file below `folder` by its path inside it ("x64/P7410.cfg").
inline std::map<std::string, std::string> FilesOf(const std::filesystem::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    files[std::filesystem::relative(entry.path(), folder).generic_string()] =
        std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  return files;
}

// Whether the files of `folder` fit a real 1.44 MB disk: a FAT12 image made
// and filled with mtools (its folders with theirs); empty, or what failed.
inline std::string FitsFloppyImage(const std::filesystem::path& folder) {
  const std::filesystem::path image = folder.parent_path() / (folder.filename().string() + ".img");
  if (qvtest::RunHostTool({"mformat", "-C", "-f", "1440", "-i", image.string(), "::"}) != 0) return "mformat failed";
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    if (qvtest::RunHostTool({"mcopy", "-s", "-i", image.string(), entry.path().string(), "::"}) != 0)
      return entry.path().filename().string() + " does not fit";
  std::filesystem::remove(image);
  return {};
}

}  // namespace qvezui_test
