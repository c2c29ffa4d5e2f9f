#include "DspCreator.h"

#include <exception>

#include "LayoutHandler.h"
#include "NamedDisplays.h"

namespace Kzpf {

namespace {

// A display whose look-ups fail (a layout entry that names what the
// description lacks) is no display: the caller goes on without it.
template <class Make>
auto Safely(Make&& make) -> decltype(make()) {
  try {
    return make();
  } catch (const std::exception&) {
    return nullptr;
  }
}

}  // namespace

std::unique_ptr<CDspTab> CDspCreator::CreateTab(CDspSession& session, IDataMgr& data, bool mayChange,
                                                const std::string& name) {
  return Safely([&]() -> std::unique_ptr<CDspTab> {
    if (data.GetLayoutTypeID(name) != kLayoutTab) return nullptr;
    if (std::unique_ptr<CDspTab> named = MakeNamedTab(session, data, mayChange, name)) return named;
    return std::make_unique<CDspTab>(&session, &data, name, mayChange);
  });
}

std::unique_ptr<CDspDlg> CDspCreator::CreateDlg(CDspSession& session, IDataMgr& data, bool mayChange,
                                                const std::string& name) {
  return Safely([&]() -> std::unique_ptr<CDspDlg> {
    const DWORD type = data.GetLayoutTypeID(name);
    if (type == kLayoutPropSheet) {
      auto sheet = std::make_unique<CDspPropSheet>(&session, &data, name, mayChange);
      sheet->CreatePages();
      return sheet;
    }
    if (type != kLayoutDialog) return nullptr;
    if (std::unique_ptr<CDspDlg> named = MakeNamedDialog(session, data, mayChange, name)) return named;
    return std::make_unique<CDspDlg>(&session, &data, name, mayChange);
  });
}

std::unique_ptr<CDspPropPage> CDspCreator::CreateChildTab(CDspSession& session, IDataMgr& data, bool mayChange,
                                                          const std::string& name) {
  return Safely([&]() -> std::unique_ptr<CDspPropPage> {
    if (data.GetLayoutTypeID(name) != kLayoutPropPage) return nullptr;
    return std::make_unique<CDspPropPage>(&session, &data, name, mayChange);
  });
}

}  // namespace Kzpf
