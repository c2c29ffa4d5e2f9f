// The device models of one device-model manager, kept by kind: 0 the model on
// the description data, 1 the core driver's model (Unidrv or Pscript), 2 the
// model on the public DEVMODE. The container owns the models; once a kind is
// filled it is never replaced, only rebound to new borrowed inputs (devmodes,
// core-driver interfaces) through the Update operations.
#pragma once

#include <map>
#include <memory>

#include <windows.h>

#include "DeviceDescription.h"

struct IPrintCoreHelperPS;
struct IPrintCoreHelperUni;

namespace Kzpf {

class CDeviceModel;

// Model kinds.
inline constexpr int kModelKindPlugIn = 0;
inline constexpr int kModelKindCore = 1;
inline constexpr int kModelKindPublic = 2;

class CDeviceModelContainer {
 public:
  CDeviceModelContainer() = default;
  CDeviceModelContainer(const CDeviceModelContainer&) = delete;
  CDeviceModelContainer& operator=(const CDeviceModelContainer&) = delete;

  virtual ~CDeviceModelContainer();
  // Deletes every model and empties the map.
  virtual void ClearModels();
  // A new Unidrv core model over the interface when kind 1 is empty (and the
  // Unidrv flag set); otherwise nothing.
  virtual void CreateGpdModel(IPrintCoreHelperUni* helper);
  // A new Pscript core model when kind 1 is empty (the Unidrv flag cleared);
  // otherwise nothing.
  virtual void CreatePpdModel(IPrintCoreHelperPS* helper);
  // A new description-data model when kind 0 is empty; then in every case the
  // kind-0 model is handed the private devmode part. The description model
  // throws std::invalid_argument without a description; the exception passes.
  virtual void CreatePlugInModel(CDeviceDescription_PlugIn_bin* description, void* privateDevmode, HANDLE printer);
  // A new public-devmode model over the DEVMODE when kind 2 is empty.
  virtual void CreatePublicModel(DEVMODEW* devmode);
  // The model of that kind, or null (also for a kind whose entry is null).
  virtual CDeviceModel* GetModel(int kind);
  // Takes over a model the caller made, only when that kind is empty (a null
  // model leaves an empty entry). Answers null when the container took it,
  // else the model handed back: the kind was taken.
  virtual std::unique_ptr<CDeviceModel> SetModel(int kind, std::unique_ptr<CDeviceModel> model);
  virtual bool IsUnidrvCore();
  // Kind 2 missing: CreatePublicModel; else its SetPublicDevmode.
  virtual void UpdatePublicDevmode(DEVMODEW* devmode);
  // Kind 0 present: its SetPrivateDevmode; else nothing.
  virtual void UpdatePrivateDevmode(void* privateDevmode);
  // Kind 1 missing: CreatePpdModel; else its SetCoreHelperPS (a Unidrv model
  // ignores it).
  virtual void UpdateCoreHelperPS(IPrintCoreHelperPS* helper);
  // Kind 1 missing: CreateGpdModel; else its SetCoreHelperUni (a Pscript
  // model ignores it).
  virtual void UpdateCoreHelperUni(IPrintCoreHelperUni* helper);

 private:
  bool IsEmpty(int kind) const;

  std::map<int, std::unique_ptr<CDeviceModel>> models_;  // an entry may be null
  bool unidrvCore_ = false;
};

}  // namespace Kzpf
