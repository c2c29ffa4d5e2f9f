// The model table's selection and lists, the driver folders of PATH.INI and
// the supported model names per driver kind.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "fresh_machine.h"
#include "qvez/helpers.h"
#include "qvez/model.h"
#include "qvplat/machine.h"
#include "qvplat/text.h"
#include "windows.h"

namespace fs = std::filesystem;

namespace {

class EzModel : public qvtest::FreshMachine {};

TEST_F(EzModel, SelectionFollowsTheDriverRows) {
  CKZEzModel model;
  // 9 is not a driver type used here, so the 0 read at the end proves that a successful call wrote
  // it.
  int type = 9, kind = 0;
  EXPECT_EQ(model.GetDriverType(&type), kKzEzNoModel);
  EXPECT_EQ(model.SetModel(30), kKzEzModelOutOfRange);
  EXPECT_EQ(model.SetModel(-1), kKzEzModelOutOfRange);
  // 29 is the last model number accepted. Selecting a model does not select a driver type, so
  // asking for the type still fails.
  ASSERT_EQ(model.SetModel(29), 0);
  EXPECT_EQ(model.GetDriverType(&type), kKzEzNoDriverType);

  // Model 7 is a fax driver only.
  ASSERT_EQ(model.SetModel(7), 0);
  // A refused type leaves the selection as it was, here with no type at all, and the next call
  // confirms it.
  EXPECT_EQ(model.SetDriverType(0), kKzEzNoDriverOfType);
  EXPECT_EQ(model.GetDriverType(&type), kKzEzNoDriverType);
  ASSERT_EQ(model.SetDriverType(1), 0);
  EXPECT_EQ(model.GetDrvKind(&kind), 0);
  EXPECT_EQ(kind, 24);
  const char* name = nullptr;
  ASSERT_EQ(model.GetInfModel(&name), 0);
  EXPECT_STREQ(name, qvez::InfModelName(7));

  // A printer model keeps its printer row when asked for a fax driver it has not.
  ASSERT_EQ(model.SetModel(3), 0);
  ASSERT_EQ(model.SetDriverType(0), 0);
  EXPECT_EQ(model.SetDriverType(1), kKzEzNoDriverOfType);
  EXPECT_EQ(model.GetDriverType(&type), 0);
  EXPECT_EQ(type, 0);
  char form[MAX_PATH];
  // The name comes back as a pattern, with %d still to be filled in by the caller.
  ASSERT_EQ(model.GetFormName(form), 0);
  EXPECT_STREQ(form, "Custom %d");
}

TEST_F(EzModel, TheP7410IsTheFirstIdpfModel) {
  CKZEzModel model;
  int no = -1, fax = -1, kind = 0;
  ASSERT_EQ(model.GetModelInfoByInfModel("Quorvel Printer P7410 PCL6", &no, &fax), 0);
  EXPECT_EQ(no, 21);
  EXPECT_EQ(fax, 0);
  EXPECT_EQ(model.GetModelNoByInfModel("quorvel printer p7410 pcl6", &no), kKzEzUnknownModel);  // exact case
  const char* name = nullptr;
  ASSERT_EQ(model.GetInfModelByInfParam("P7410", &name), 0);
  EXPECT_STREQ(name, "Quorvel Printer P7410 PCL6");
  // no still holds 21 from the first lookup; this step counts on the failed lookup in the wrong
  // case not having overwritten it.
  ASSERT_EQ(model.SetModel(no), 0);
  ASSERT_EQ(model.SetDriverType(0), 0);
  ASSERT_EQ(model.GetDrvKind(&kind), 0);
  EXPECT_EQ(kind, 36);
}

TEST_F(EzModel, OsValuesAndKindLists) {
  // The value depends on the model as well as the system: 4.10 gives 3 for model 1 and 2 for model
  // 5. Both name kind 1 again, so the way back needs no model.
  struct Case {
    const char* platform;
    const char* version;
    int model;
    int value;
    int kind;  // the OS kind the value names back, which a disk's reader takes
  } cases[] = {{"9x", "4.10.67766446", 1, 3, 1}, {"nt", "4.0.1381", 1, 4, 2},     {"nt", "6.1.7601", 1, 8, 3},
               {"9x", "4.10.67766446", 5, 2, 1}, {"9x", "4.0.67109814", 5, 1, 0}, {"nt", "10.0.19041", 5, 8, 3}};
  for (const Case& c : cases) {
    // Set before the model is constructed, so the row's system is in place whether it is read then
    // or at a later call.
    qvplat::SetMachineSetting("platform", c.platform);
    qvplat::SetMachineSetting("winver", c.version);
    CKZEzModel model;
    ASSERT_EQ(model.SetModel(c.model), 0);
    ASSERT_EQ(model.SetDriverType(0), 0);
    int value = 0;
    ASSERT_EQ(model.GetOSforIni(&value), 0);
    EXPECT_EQ(value, c.value) << c.version << " model " << c.model;
    EXPECT_EQ(CKZEzModel::OsKindOfValue(value), c.kind) << value;
  }
  // Values no model gives name no kind.
  for (int value : {0, 5, 12, 16, -1}) EXPECT_EQ(CKZEzModel::OsKindOfValue(value), -1) << value;

  CKZEzModel model;
  KZEzStringList* list = nullptr;
  ASSERT_EQ(model.GetInfModelList(24, &list), 0);
  EXPECT_EQ(*list, (KZEzStringList{qvez::InfModelName(6), qvez::InfModelName(7)}));
  ASSERT_EQ(model.GetInfModelList(31, &list), 0);
  EXPECT_EQ(*list, (KZEzStringList{qvez::InfModelName(14), qvez::InfModelName(15)}));
  // The failing call still sets the list, to an empty one. The pointer held two names before, so a
  // caller that ignored the error would not see the previous kind's models.
  EXPECT_EQ(model.GetInfModelList(0, &list), kKzEzNoModelOfKind);
  EXPECT_TRUE(list->empty());
  model.GetFaxModelList(&list);
  EXPECT_EQ(*list, (KZEzStringList{qvez::InfModelName(7), qvez::InfModelName(10)}));
}

TEST_F(EzModel, PathIniFoldersStayInsideTheProgramFolder) {
  const std::string program = "C:\\Media\\Tool";
  bool ok = false;
  const fs::path ini = qvplat::ToHostPathForWriting(qvplat::FromAnsi(program + "\\PATH.INI"), &ok);
  fs::create_directories(ini.parent_path());
  // A section holds bare folder lines, not key=value pairs. The [WINVista] lines mix two usable
  // folders with a comment, a parent folder and another drive.
  std::ofstream(ini) << "[WIN2000]\r\nDrivers\\2000\r\n[WINVista]\r\n; the 64-bit driver\r\n.\\Drivers\\x64\r\n"
                        "..\\Drivers\r\nD:\\Elsewhere\r\nDrivers\\Vista\r\n";
  qvplat::SetMachineSetting("winver", "6.1.7601");
  CKZEzPath path(program.c_str());
  ASSERT_TRUE(path.IsExistPathFile());
  // The entry already present shows that folders are appended to the caller's list, not put in its
  // place.
  KZEzStringList folders{"kept"};
  ASSERT_TRUE(path.GetDriverPathList(folders));
  // The comment skipped; the parent's folder and another drive's refused.
  EXPECT_EQ(folders, (KZEzStringList{"kept", program + "\\Drivers\\x64", program + "\\Drivers\\Vista"}));

  qvplat::SetMachineSetting("winver", "5.1.2600");
  // Needed because the call appends; otherwise the Vista folders would still be there. Version 5.1
  // is served by the [WIN2000] section.
  folders.clear();
  ASSERT_TRUE(path.GetDriverPathList(folders));
  EXPECT_EQ(folders, (KZEzStringList{program + "\\Drivers\\2000"}));
  qvplat::SetMachineSetting("winver", "4.0.1381");  // no NT40 section
  EXPECT_FALSE(path.GetDriverPathList(folders));
  EXPECT_FALSE(CKZEzPath("C:\\Nowhere").IsExistPathFile());
}

TEST_F(EzModel, SupportedModelListsPerKind) {
  CKindModelNameSet set;
  set.Append(36, {"a", "b"});
  // A second Append for the same kind adds to the first without dropping duplicates, which gives
  // four names below.
  set.Append(36, {"a", "b"});
  set.Add(38, "c");
  // Unlike the driver path list, CopyTo replaces what the list held: "stale" must vanish, and a
  // kind never added leaves the list empty.
  KZEzStringList out{"stale"};
  set.CopyTo(36, out);
  EXPECT_EQ(out, (KZEzStringList{"a", "b", "a", "b"}));
  set.CopyTo(38, out);
  EXPECT_EQ(out, (KZEzStringList{"c"}));
  set.CopyTo(40, out);
  EXPECT_TRUE(out.empty());
  set.RemoveAll();
  EXPECT_EQ(set.Find(36), nullptr);
}

}  // namespace
