// The display creator: a layout name becomes the object that shows it. A
// name of a class of its own gets that class; any other gets the plain class
// its layout type asks for (tab 1, dialog 2, property sheet 3, child page 4);
// a name of another type, or one the layout does not hold, gets none. Names
// are compared byte for byte.
//
// The named tab and dialog classes are those of NamedDisplays.h; the tree
// tabs and the favorites dialogs are not built yet and take the plain class
// of their type.
// Nothing here throws: a name the layout does not know is null, so a sheet
// shows the pages it could make.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "DataMgr.h"
#include "DspSession.h"
#include "DspTab.h"

namespace Kzpf {

// A dialog class of a library above the display framework (the job-option
// dialogs), made for its layout name of type dialog. The plug-in registers
// before its first display; a second registration replaces the first.
using DialogClassMaker = std::unique_ptr<CDspDlg> (*)(CDspSession& session, IDataMgr& data, bool mayChange,
                                                      const std::string& name);
void RegisterDialogClass(std::string_view layoutName, DialogClassMaker maker);
// The same for tabs of the printer's sheets and for pages of the plug-in's
// own sheets; a registered class comes before the framework's named one.
using TabClassMaker = std::unique_ptr<CDspTab> (*)(CDspSession& session, IDataMgr& data, bool mayChange,
                                                   const std::string& name);
void RegisterTabClass(std::string_view layoutName, TabClassMaker maker);
using ChildTabClassMaker = std::unique_ptr<CDspPropPage> (*)(CDspSession& session, IDataMgr& data, bool mayChange,
                                                             const std::string& name);
void RegisterChildTabClass(std::string_view layoutName, ChildTabClassMaker maker);

class CDspCreator {
 public:
  virtual ~CDspCreator() = default;
  // A tab of the document or device property sheet, or null.
  std::unique_ptr<CDspTab> CreateTab(CDspSession& session, IDataMgr& data, bool mayChange, const std::string& name);
  // A dialog, or a property sheet with its pages made; null.
  std::unique_ptr<CDspDlg> CreateDlg(CDspSession& session, IDataMgr& data, bool mayChange, const std::string& name);
  // A page of the plug-in's own property sheets, or null.
  std::unique_ptr<CDspPropPage> CreateChildTab(CDspSession& session, IDataMgr& data, bool mayChange,
                                               const std::string& name);
};

}  // namespace Kzpf
