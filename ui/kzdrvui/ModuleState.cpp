#include "ModuleState.h"

#include "AdvancedTabs.h"
#include "FavoriteControls.h"
#include "FontSubstitute.h"
#include "JobDialogClasses.h"
#include "PosterChecker.h"
#include "SPDialogClasses.h"
#include "SessionChecks.h"

namespace kzui {
namespace {

// The poster and zoom settings of an opened document checked once.
void CheckPosterAtSessionStart(Kzpf::IDataMgr& data, HWND owner) {
  Kzpf::CCstPosterChecker poster(&data, owner);
  if (poster.SaveState("DocProp", "OPEN")) poster.Check("DocProp", "OPEN");
}

HMODULE g_module = nullptr;
std::atomic<LONG> g_serverLocks{0};
std::atomic<LONG> g_liveObjects{0};
locale_t g_ctype = static_cast<locale_t>(0);

}  // namespace

HMODULE ModuleHandle() { return g_module; }

void ModuleAttach(HMODULE module) {
  OutputDebugStringA("UI Process attach.\n");
  g_module = module;
  // A plug-in runs inside applications: setting the process's C locale from
  // here would change how the application itself reads and writes numbers
  // and texts, so the user's locale is the module's own.
  if (g_ctype == static_cast<locale_t>(0)) g_ctype = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
  // The factory and the display creator know the job-option and
  // special-pages classes before the first sheet is made.
  Kzpf::RegisterJobDialogClasses();
  Kzpf::RegisterSpecialPagesClasses();
  Kzpf::RegisterFavoriteControlClasses();
  // The Advanced configuration tab shows the printer's font substitution table.
  Kzpf::RegisterFontSubstitutionTable(&Kzpf::MakeFontSubstitutionTable);
  Kzpf::SessionStartChecks checks;
  checks.posterCheck = &CheckPosterAtSessionStart;
  Kzpf::RegisterSessionStartChecks(checks);
}

void ModuleDetach() {
  OutputDebugStringA("UI Process detach.\n");
  if (g_ctype != static_cast<locale_t>(0)) freelocale(g_ctype);
  g_ctype = static_cast<locale_t>(0);
}

locale_t ModuleCtypeLocale() { return g_ctype != static_cast<locale_t>(0) ? g_ctype : LC_GLOBAL_LOCALE; }

void LockServer(bool lock) {
  if (lock)
    ++g_serverLocks;
  else
    --g_serverLocks;
}
LONG ServerLocks() { return g_serverLocks; }
void ObjectMade() { ++g_liveObjects; }
void ObjectGone() { --g_liveObjects; }
LONG LiveObjects() { return g_liveObjects; }

HRESULT CanUnloadNow() { return g_serverLocks == 0 && g_liveObjects == 0 ? S_OK : S_FALSE; }

}  // namespace kzui
