// The device-model container: models by kind, created once, rebound after.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include <windows.h>

#include "DeviceModel.h"
#include "DeviceModelContainer.h"
#include "DeviceModelGpdPpd.h"
#include "DeviceModelPlugIn.h"
#include "DeviceModelPublic.h"
#include "installed_p7410.h"

namespace {

using Kzpf::CDeviceModel;
using Kzpf::CDeviceModelContainer;

// A model that records what it is handed and when it is deleted.
struct Recorder {
  // Raised by the model's destructor. The count lives outside the model because the tests read it
  // after the model is gone.
  int deleted = 0;
  DEVMODEW* publicDevmode = nullptr;
  void* privateDevmode = nullptr;
  IPrintCoreHelperPS* ps = nullptr;
  IPrintCoreHelperUni* uni = nullptr;
  // Shared by the four setters, so a sum over several recorders also shows a call that reached the
  // wrong model.
  int calls = 0;
};

// Writes what it gets into a Recorder that it does not own. The Recorder must outlive the model,
// whose destructor still writes to it, so the tests declare their recorders before the container:
// locals are destroyed in reverse order.
class RecordingModel : public CDeviceModel {
 public:
  explicit RecordingModel(Recorder* recorder) : recorder_(recorder) {}
  ~RecordingModel() override { ++recorder_->deleted; }
  void SetPublicDevmode(DEVMODEW* devmode) override {
    recorder_->publicDevmode = devmode;
    ++recorder_->calls;
  }
  void SetPrivateDevmode(void* block) override {
    recorder_->privateDevmode = block;
    ++recorder_->calls;
  }
  void SetCoreHelperPS(IPrintCoreHelperPS* helper) override {
    recorder_->ps = helper;
    ++recorder_->calls;
  }
  void SetCoreHelperUni(IPrintCoreHelperUni* helper) override {
    recorder_->uni = helper;
    ++recorder_->calls;
  }

 private:
  Recorder* recorder_;
};

// Stand-ins for the core driver's interfaces: only their addresses matter.
IPrintCoreHelperPS* FakePs() { return reinterpret_cast<IPrintCoreHelperPS*>(0x1000); }
// Differs from the PS address so that a test would notice the two helpers being swapped. Neither
// pointer may be dereferenced.
IPrintCoreHelperUni* FakeUni() { return reinterpret_cast<IPrintCoreHelperUni*>(0x2000); }

TEST(ContainerModelsTest, StartsEmpty) {
  CDeviceModelContainer container;
  // The tests below fill kinds 0, 1 and 2; 3 and -1 lie outside these and must still answer null.
  for (int kind : {0, 1, 2, 3, -1}) EXPECT_EQ(container.GetModel(kind), nullptr) << kind;
  // False also stands for no core model at all, so on its own it does not prove that a PPD model
  // is present.
  EXPECT_FALSE(container.IsUnidrvCore());
}

// GPD and PPD models share the one core kind, so whichever is created first blocks the other. Both
// orders are tried, each in a container of its own, and the unchanged pointer shows that the first
// model was kept and not replaced by an equal one.
TEST(ContainerModelsTest, TheFirstCoreModelStays) {
  {
    CDeviceModelContainer container;
    container.CreateGpdModel(nullptr);
    CDeviceModel* gpd = container.GetModel(Kzpf::kModelKindCore);
    ASSERT_NE(dynamic_cast<Kzpf::CDeviceModel_Gpd*>(gpd), nullptr);
    EXPECT_TRUE(container.IsUnidrvCore());
    container.CreatePpdModel(nullptr);
    EXPECT_EQ(container.GetModel(Kzpf::kModelKindCore), gpd);
    EXPECT_TRUE(container.IsUnidrvCore());
  }
  {
    CDeviceModelContainer container;
    container.CreatePpdModel(nullptr);
    CDeviceModel* ppd = container.GetModel(Kzpf::kModelKindCore);
    ASSERT_NE(dynamic_cast<Kzpf::CDeviceModel_Ppd*>(ppd), nullptr);
    EXPECT_FALSE(container.IsUnidrvCore());
    container.CreateGpdModel(nullptr);
    EXPECT_EQ(container.GetModel(Kzpf::kModelKindCore), ppd);
    EXPECT_FALSE(container.IsUnidrvCore());
  }
}

TEST(ContainerModelsTest, SetModelTakesOnlyAnEmptyKind) {
  Recorder first, second;
  {
    CDeviceModelContainer container;
    auto* model = new RecordingModel(&first);
    EXPECT_EQ(container.SetModel(Kzpf::kModelKindPublic, std::unique_ptr<CDeviceModel>(model)), nullptr);
    EXPECT_EQ(container.GetModel(Kzpf::kModelKindPublic), model);
    // The refused model is handed back to the caller.
    auto* refused = new RecordingModel(&second);
    std::unique_ptr<CDeviceModel> back = container.SetModel(Kzpf::kModelKindPublic, std::unique_ptr<CDeviceModel>(refused));
    EXPECT_EQ(back.get(), refused);
    EXPECT_EQ(container.GetModel(Kzpf::kModelKindPublic), model);
    // Deletes the refused model while the container is still alive, which is why the count is read
    // here as well as after the scope.
    back.reset();
    EXPECT_EQ(second.deleted, 1);  // by its own owner, not by the container
    // A null entry counts as empty.
    EXPECT_EQ(container.SetModel(Kzpf::kModelKindCore, nullptr), nullptr);
    EXPECT_EQ(container.GetModel(Kzpf::kModelKindCore), nullptr);
    container.CreatePpdModel(nullptr);
    EXPECT_NE(container.GetModel(Kzpf::kModelKindCore), nullptr);
  }
  // The container's destructor has run by now and deleted the model it took, once. The refused
  // model's count has not moved.
  EXPECT_EQ(first.deleted, 1);
  EXPECT_EQ(second.deleted, 1);
}

TEST(ContainerModelsTest, ClearModelsDeletesEveryModel) {
  Recorder a, b;
  CDeviceModelContainer container;
  container.SetModel(0, std::make_unique<RecordingModel>(&a));
  container.SetModel(2, std::make_unique<RecordingModel>(&b));
  // Both counts are read while the container still exists, so the deletions come from this call
  // and not from the destructor.
  container.ClearModels();
  EXPECT_EQ(a.deleted, 1);
  EXPECT_EQ(b.deleted, 1);
  EXPECT_EQ(container.GetModel(0), nullptr);
  EXPECT_EQ(container.GetModel(2), nullptr);
  // Empty kinds can be filled again.
  container.CreatePublicModel(nullptr);
  EXPECT_NE(container.GetModel(2), nullptr);
}

TEST(ContainerModelsTest, UpdatesRebindPresentModels) {
  Recorder plugIn, core, pub;
  CDeviceModelContainer container;
  container.SetModel(0, std::make_unique<RecordingModel>(&plugIn));
  container.SetModel(1, std::make_unique<RecordingModel>(&core));
  container.SetModel(2, std::make_unique<RecordingModel>(&pub));
  DEVMODEW devmode{};
  int block = 0;
  // Each update goes to one kind: the public DEVMODE to 2, the private block to 0, both helpers to
  // 1.
  container.UpdatePublicDevmode(&devmode);
  container.UpdatePrivateDevmode(&block);
  container.UpdateCoreHelperPS(FakePs());
  container.UpdateCoreHelperUni(FakeUni());
  EXPECT_EQ(pub.publicDevmode, &devmode);
  EXPECT_EQ(plugIn.privateDevmode, &block);
  EXPECT_EQ(core.ps, FakePs());
  EXPECT_EQ(core.uni, FakeUni());
  // One call for the plug-in model, two for the core and one for the public make 4; a higher sum
  // would mean that an update also reached a model it was not meant for.
  EXPECT_EQ(plugIn.calls + core.calls + pub.calls, 4);
}

TEST(ContainerModelsTest, UpdatesCreateMissingModels) {
  CDeviceModelContainer container;
  int block = 0;
  container.UpdatePrivateDevmode(&block);  // no description model: nothing
  EXPECT_EQ(container.GetModel(0), nullptr);

  DEVMODEW first{};
  first.dmSize = sizeof(DEVMODEW);
  first.dmOrientation = DMORIENT_LANDSCAPE;
  container.UpdatePublicDevmode(&first);
  CDeviceModel* pub = container.GetModel(Kzpf::kModelKindPublic);
  ASSERT_NE(pub, nullptr);
  const char* value = nullptr;
  ASSERT_EQ(pub->GetValue("Orientation", &value), S_OK);
  EXPECT_STREQ(value, "Landscape");
  // A new DEVMODE reaches the same model.
  DEVMODEW second = first;
  second.dmOrientation = DMORIENT_PORTRAIT;
  // The model is rebound, not rebuilt: the pointer stays the same while the value read through it
  // turns from Landscape to Portrait.
  container.UpdatePublicDevmode(&second);
  EXPECT_EQ(container.GetModel(Kzpf::kModelKindPublic), pub);
  ASSERT_EQ(pub->GetValue("Orientation", &value), S_OK);
  EXPECT_STREQ(value, "Portrait");

  // A null helper still creates the core model. The method called picks the type, here GPD, and
  // not the pointer.
  container.UpdateCoreHelperUni(nullptr);
  EXPECT_NE(dynamic_cast<Kzpf::CDeviceModel_Gpd*>(container.GetModel(1)), nullptr);
  EXPECT_TRUE(container.IsUnidrvCore());
  container.UpdateCoreHelperPS(nullptr);  // the Unidrv model ignores it
  EXPECT_NE(dynamic_cast<Kzpf::CDeviceModel_Gpd*>(container.GetModel(1)), nullptr);
}

TEST(ContainerModelsTest, DescriptionModelNeedsADescription) {
  CDeviceModelContainer container;
  // The exception must leave the kind empty, with no half-made model behind.
  EXPECT_THROW(container.CreatePlugInModel(nullptr, nullptr, nullptr), std::invalid_argument);
  EXPECT_EQ(container.GetModel(Kzpf::kModelKindPlugIn), nullptr);
}

TEST(ContainerModelsTest, CreatePlugInModelRebindsAPresentModel) {
  Recorder recorder;
  CDeviceModelContainer container;
  auto* model = new RecordingModel(&recorder);
  container.SetModel(Kzpf::kModelKindPlugIn, std::unique_ptr<CDeviceModel>(model));
  int block = 0;
  // The null description that throws for an empty kind is accepted here, because a present model
  // is kept and only handed the new block.
  container.CreatePlugInModel(nullptr, &block, nullptr);
  EXPECT_EQ(container.GetModel(Kzpf::kModelKindPlugIn), model);
  EXPECT_EQ(recorder.privateDevmode, &block);
}

class ContainerInstalledTest : public kzfwtest::InstalledP7410 {};

TEST_F(ContainerInstalledTest, CreatesTheDescriptionModelOnce) {
  CDeviceModelContainer container;
  container.CreatePlugInModel(description(), nullptr, printer());
  CDeviceModel* model = container.GetModel(Kzpf::kModelKindPlugIn);
  ASSERT_NE(dynamic_cast<Kzpf::CDeviceModel_PlugIn*>(model), nullptr);
  const char* const* features = nullptr;
  DWORD count = 0;
  ASSERT_EQ(model->GetFeatureList(&features, &count), S_OK);
  EXPECT_GT(count, 0u);
  container.CreatePlugInModel(description(), nullptr, printer());
  EXPECT_EQ(container.GetModel(Kzpf::kModelKindPlugIn), model);
}

}  // namespace
