// Writes the P7410 queue's set-up disk as the destination dialog does, in a
// process of its own on the machine of QV_MACHINE, so that a test can kill
// it at any moment of the writing:
//   qvezui_disk_child <source folder> <destination>
// The queue "QV P7410" is the source printer; every question is answered
// Yes. It writes one line to its standard output just before the writing
// starts, and ends with 0 when the disk was made, 1 when it was not.
#include <cstdio>
#include <string>

#include "DiskWriter.h"
#include "qvez/helpers.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: qvezui_disk_child <source folder> <destination>\n");
    return 2;
  }
  CKZEzInst inst;
  CKZEzIni ini;
  CKZEzModel model;
  for (int kind = 0; kind < 42; ++kind) {
    KZEzStringList* list = nullptr;
    if (model.GetInfModelList(kind, &list) == 0 && list) inst.SetSupportModelList(kind, list);
  }
  inst.SetSilentMode(1);
  int used = 0, modelNo = -1;
  if (!inst.SetDriverPathIn(argv[1], 1, &used)) return 2;
  inst.GetModelNameList();
  if (model.GetModelNoByInfModel("Quorvel Printer P7410 PCL6", &modelNo) != 0 || model.SetModel(modelNo) != 0 ||
      model.SetDriverType(0) != 0)
    return 2;
  qvezui::DiskWriter writer(inst, ini, model, argv[1], [](int id, const std::string&) {
    std::fprintf(stderr, "message %d\n", id);
    return true;
  });
  const qvezui::DiskPrinter printer{"QV P7410", "Second floor", "For the visitors", "LPT1:", "Local Port", 1};
  std::printf("writing\n");
  std::fflush(stdout);
  return writer.WriteDisk(argv[2], printer) ? 0 : 1;
}
