// The makers the registrations of this library hand the control factory and
// the display creator: each makes its class with the arguments the name
// table gives.
#pragma once

#include <memory>
#include <string>

#include "ControlNames.h"
#include "CtrCreator.h"
#include "DspCreator.h"

namespace Kzpf::makers {

template <typename T>
std::unique_ptr<CCtrlBase> Plain(const ControlClassArgs& a) {
  return std::make_unique<T>(a.ui, a.data, a.dialog, a.name);
}

// An integer box: stored = shown x the name table's scale (1 without one).
template <typename T>
std::unique_ptr<CCtrlBase> Value(const ControlClassArgs& a) {
  return std::make_unique<T>(a.ui, a.data, a.dialog, a.name, a.params.valueScale > 0 ? a.params.valueScale : 1);
}

template <typename T>
std::unique_ptr<CCtrlBase> Button(const ControlClassArgs& a) {
  return std::make_unique<T>(a.ui, a.data, a.dialog, a.name, a.displayName);
}

template <typename T>
std::unique_ptr<CDspDlg> Dialog(CDspSession& session, IDataMgr& data, bool mayChange, const std::string& name) {
  return std::make_unique<T>(&session, &data, name, mayChange);
}

}  // namespace Kzpf::makers
