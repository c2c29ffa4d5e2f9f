#include "DspCreator.h"

#include <exception>
#include <mutex>
#include <unordered_map>

#include "AdvancedTabs.h"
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

// The classes libraries above the framework register, one table per kind
// of display (the makers' types differ by what they make).
template <typename Maker>
struct Registered {
  std::mutex lock;
  std::unordered_map<std::string, Maker> makers;

  static Registered& Table() {
    static Registered registered;
    return registered;
  }
  static Maker Find(const std::string& name) {
    Registered& registered = Table();
    std::lock_guard<std::mutex> hold(registered.lock);
    const auto found = registered.makers.find(name);
    return found != registered.makers.end() ? found->second : nullptr;
  }
  // A second registration replaces the first; a null maker takes it out.
  static void Set(std::string_view name, Maker maker) {
    Registered& registered = Table();
    std::lock_guard<std::mutex> hold(registered.lock);
    if (maker == nullptr) {
      registered.makers.erase(std::string(name));
    } else {
      registered.makers[std::string(name)] = maker;
    }
  }
};

DialogClassMaker FindDialogClass(const std::string& name) { return Registered<DialogClassMaker>::Find(name); }
TabClassMaker FindTabClass(const std::string& name) { return Registered<TabClassMaker>::Find(name); }
ChildTabClassMaker FindChildTabClass(const std::string& name) { return Registered<ChildTabClassMaker>::Find(name); }

}  // namespace

void RegisterTabClass(std::string_view layoutName, TabClassMaker maker) {
  Registered<TabClassMaker>::Set(layoutName, maker);
}

void RegisterChildTabClass(std::string_view layoutName, ChildTabClassMaker maker) {
  Registered<ChildTabClassMaker>::Set(layoutName, maker);
}

void RegisterDialogClass(std::string_view layoutName, DialogClassMaker maker) {
  Registered<DialogClassMaker>::Set(layoutName, maker);
}

std::unique_ptr<CDspTab> CDspCreator::CreateTab(CDspSession& session, IDataMgr& data, bool mayChange,
                                                const std::string& name) {
  return Safely([&]() -> std::unique_ptr<CDspTab> {
    if (data.GetLayoutTypeID(name) != kLayoutTab) return nullptr;
    if (const TabClassMaker registered = FindTabClass(name)) return registered(session, data, mayChange, name);
    if (std::unique_ptr<CDspTab> named = MakeNamedTab(session, data, mayChange, name)) return named;
    return std::make_unique<CDspTab>(&session, &data, name, mayChange);
  });
}

std::unique_ptr<CDspBase> CDspCreator::CreateSheetTab(CDspSession& session, IDataMgr& data, bool mayChange,
                                                     const std::string& name) {
  return Safely([&]() -> std::unique_ptr<CDspBase> {
    std::unique_ptr<CDspTreeTab> tree;
    if (name == "TAB_T007_Advanced") {
      tree = std::make_unique<CDspAdvanced>(&session, &data, name, mayChange);
    } else if (name == "TAB_T008_AdvancedConfiguration") {
      tree = std::make_unique<CDspAdvancedConfiguration>(&session, &data, name, mayChange);
    }
    if (tree == nullptr) return CreateTab(session, data, mayChange, name);
    tree->InitItems();
    return tree;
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
    // The job-option dialogs register their classes; the framework's own
    // named dialogs come next; any other dialog is the plain class.
    if (const DialogClassMaker registered = FindDialogClass(name)) return registered(session, data, mayChange, name);
    if (std::unique_ptr<CDspDlg> named = MakeNamedDialog(session, data, mayChange, name)) return named;
    return std::make_unique<CDspDlg>(&session, &data, name, mayChange);
  });
}

std::unique_ptr<CDspPropPage> CDspCreator::CreateChildTab(CDspSession& session, IDataMgr& data, bool mayChange,
                                                          const std::string& name) {
  return Safely([&]() -> std::unique_ptr<CDspPropPage> {
    if (data.GetLayoutTypeID(name) != kLayoutPropPage) return nullptr;
    if (const ChildTabClassMaker registered = FindChildTabClass(name)) return registered(session, data, mayChange, name);
    return std::make_unique<CDspPropPage>(&session, &data, name, mayChange);
  });
}

}  // namespace Kzpf
