/*
 * Builds a settings session for the UI plug-in in a fixed order: the devmode handler, the core
 * driver instance, the session wired to that core driver, the private block, and last the opening
 * with that block. Wiring comes ahead of the block because the default request takes the wired
 * session's manager.
 */
#include "CstHandler.h"
#include "installed_p7410.h"

namespace kzfwtest {

void OpenUiSession(HANDLE printer, Kzpf::CDeviceDescription_PlugIn_bin* description,
                   std::unique_ptr<Kzpf::CDevmodeHandler>& handler,
                   std::unique_ptr<qvcoredrv::CoreDriverInstance>& core,
                   std::unique_ptr<Kzpf::CSettingsSession>& session, const char* dataFile,
                   std::u16string_view deviceName) {
  handler = std::make_unique<Kzpf::CDevmodeHandler>(printer, Kzpf::CDevmodeHandler::kUiPlugIn);
  bool fromQueue = false;
  core = MakeSessionCore(printer, SessionDataFile(printer, dataFile), deviceName, *handler, &fromQueue);
  // A failed assertion returns from this helper alone, so callers have to check for a fatal
  // failure before they use session.
  ASSERT_TRUE(core->Ok()) << dataFile << ": " << core->Error();
  Kzpf::SettingsParts parts;
  parts.printer = printer;
  parts.description = description;
  parts.corePS = core->PS();
  parts.coreUni = core->Uni();
  parts.publicDevmode = core->Devmode();
  session = std::make_unique<Kzpf::CSettingsSession>();
  ASSERT_EQ(session->Wire(parts, core->UI(), core->UIObject()), S_OK);
  Kzpf::PrivateDevmodeBlock* block =
      fromQueue ? Kzpf::TakeHandedInBlock(*handler, core->Devmode(), core->DevmodeSize(),
                                   static_cast<int>(core->Data()->Kind()))
                : Kzpf::AnswerDefaultRequest(*handler, core->Devmode(), &session->Manager());
  ASSERT_NE(block, nullptr);
  // Wire ran without a private block; Open gets the same parts with it added.
  parts.privateDevmode = block;
  std::string error;
  ASSERT_TRUE(session->Open(parts, core->UI(), core->UIObject(), Kzpf::SettingsKind::kDefault, &error)) << error;
}

}  // namespace kzfwtest
