/*
 * Makes display objects from layout names. A request first reads the name's layout type, then
 * tries a class registered from outside, then, for tabs and dialogs, the framework's named class,
 * and finally builds the plain class. Property sheets skip that search and get their pages at
 * once. The registries are process-wide maps, each under its own lock, and a registration affects
 * only requests made after it.
 */
#include "DspCreator.h"

#include <exception>
#include <mutex>
#include <unordered_map>

#include "LayoutHandler.h"
#include "NamedDisplays.h"

namespace Kzpf {

namespace {

// A display whose look-ups fail (a layout entry that names what the
// description lacks) is no display: the caller goes on without it.
template <class Make>
auto Safely(Make&& make) -> decltype(make()) {
  // Only exceptions derived from std::exception become null; others pass through. The lambdas
  // spell out their return type so that nullptr and pointers to derived classes convert to the
  // same unique_ptr.
  try {
    return make();
  } catch (const std::exception&) {
    return nullptr;
  }
}

struct RegisteredDialogs {
  std::mutex lock;
  std::unordered_map<std::string, DialogClassMaker> makers;
};

RegisteredDialogs& Dialogs() {
  // Built on first use, so registration works even from static initialisers of other source files,
  // whatever their order.
  static RegisteredDialogs registered;
  return registered;
}

DialogClassMaker FindDialogClass(const std::string& name) {
  RegisteredDialogs& registered = Dialogs();
  std::lock_guard<std::mutex> hold(registered.lock);
  const auto found = registered.makers.find(name);
  // The function pointer is copied out and the lock released before the maker runs, so a maker may
  // itself create displays or register classes without locking the same mutex twice.
  return found != registered.makers.end() ? found->second : nullptr;
}

// The tab and page classes registered by the libraries above, as the
// dialogs are.
template <class Maker>
struct RegisteredMakers {
  std::mutex lock;
  std::unordered_map<std::string, Maker> makers;

  void Set(std::string_view name, Maker maker) {
    std::lock_guard<std::mutex> hold(lock);
    // Registering null withdraws the class, and the name falls back to the creator's remaining
    // choices.
    if (maker == nullptr) {
      makers.erase(std::string(name));
    } else {
      makers[std::string(name)] = maker;
    }
  }
  Maker Find(const std::string& name) {
    std::lock_guard<std::mutex> hold(lock);
    const auto found = makers.find(name);
    return found != makers.end() ? found->second : nullptr;
  }
};

RegisteredMakers<TabClassMaker>& Tabs() {
  static RegisteredMakers<TabClassMaker> registered;
  return registered;
}

RegisteredMakers<ChildTabClassMaker>& ChildTabs() {
  static RegisteredMakers<ChildTabClassMaker> registered;
  return registered;
}

}  // namespace

void RegisterTabClass(std::string_view layoutName, TabClassMaker maker) { Tabs().Set(layoutName, maker); }

void RegisterChildTabClass(std::string_view layoutName, ChildTabClassMaker maker) {
  ChildTabs().Set(layoutName, maker);
}

void RegisterDialogClass(std::string_view layoutName, DialogClassMaker maker) {
  RegisteredDialogs& registered = Dialogs();
  std::lock_guard<std::mutex> hold(registered.lock);
  if (maker == nullptr) {
    registered.makers.erase(std::string(layoutName));
  } else {
    registered.makers[std::string(layoutName)] = maker;
  }
}

std::unique_ptr<CDspTab> CDspCreator::CreateTab(CDspSession& session, IDataMgr& data, bool mayChange,
                                                const std::string& name) {
  return Safely([&]() -> std::unique_ptr<CDspTab> {
    if (data.GetLayoutTypeID(name) != kLayoutTab) return nullptr;
    // A registered maker's answer is final, even when null, whereas null from MakeNamedTab leads
    // on to the plain class.
    if (const TabClassMaker registered = Tabs().Find(name)) return registered(session, data, mayChange, name);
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
      // The pages are made inside Safely: a std::exception thrown here destroys the sheet, and the
      // caller gets null instead of a partly filled sheet.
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
    // The type is checked before the registry, so a class registered under a name of another type
    // is not made here.
    if (data.GetLayoutTypeID(name) != kLayoutPropPage) return nullptr;
    if (const ChildTabClassMaker registered = ChildTabs().Find(name)) {
      return registered(session, data, mayChange, name);
    }
    return std::make_unique<CDspPropPage>(&session, &data, name, mayChange);
  });
}

}  // namespace Kzpf
