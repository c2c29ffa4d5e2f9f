// Child program of the process-wide state tests. argv[1] names what the
// process does before it exits:
//   state  prints the share-custom-form state, then sets it to "Off"
//   race   sixteen threads record a customisation-file path at once
//   none   makes none of the first-use objects
//   all    makes every first-use object, from several threads at once
// Exit handlers registered around the first-use objects print what they see
// while the exit clean-up runs; the exit status is 0 when every check held.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <windows.h>

#include "AttributeCache.h"
#include "DebugLog.h"
#include "DxdSingleton.h"
#include "Locks.h"
#include "ProcessState.h"
#include "ResourceHandler.h"
#include "SPConstraintMgr.h"
#include "SPListViewDisplayInfo.h"
#include "UiProcessState.h"
#include "WaterMark.h"

using namespace Kzpf;

namespace {

CSPConstraintMgr* g_constraints = nullptr;
CWaterMarkList* g_watermarks = nullptr;
CSP_ListViewDisplayInfo* g_session0 = nullptr;

// Runs after every first-use object is gone (registered before they were
// made): the load-time objects must still be there, the locks usable.
void AfterFirstUseObjects() {
  bool ok = GetShareCustomFormState() == "On" && MixedSizePreviewPictureTable().size() == 105 &&
            DocEventHandlerMap().empty();
  {
    CCriticalSection2Lock a(DescriptionDataLock());
    CCriticalSection2Lock b(SpecialPagesLock());
    CCriticalSection2Lock c(DocEventMapLock());
  }
  std::printf("exit: load-time state %s\n", ok ? "intact" : "BROKEN");
  std::fflush(stdout);
  if (!ok) std::_Exit(3);
}

// Runs before the first-use objects are destroyed (registered after they
// were made): they must be the ones made, with their contents.
void BeforeFirstUseObjects() {
  bool ok = CSPConstraintMgr::GetInstance() == g_constraints &&
            g_constraints->GetList(CSPConstraintMgr::kPaperSizes).size() == 2 &&
            CWaterMarkList::GetInstance(nullptr) == g_watermarks &&
            GetSPDisplayInfo(GetSPDisplayInfoMap(), nullptr, kSPListOfSheet) == g_session0 && g_session0->GetLastOperation() == 4;
  std::printf("exit: first-use objects %s\n", ok ? "alive" : "BROKEN");
  std::fflush(stdout);
  if (!ok) std::_Exit(4);
}

int MakeEverything() {
  std::atexit(AfterFirstUseObjects);
  // Every thread asks for every object; each must be made once.
  constexpr int kThreads = 8;
  std::vector<CSPConstraintMgr*> constraints(kThreads);
  std::vector<CWaterMarkList*> watermarks(kThreads);
  std::vector<CSP_ListViewDisplayInfo*> sessions(kThreads);
  std::vector<CDXDSingleton*> loaders(kThreads);
  std::vector<CResourceAccess*> resources(kThreads);
  std::vector<CAttributeCache_Singleton*> caches(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      constraints[i] = CSPConstraintMgr::GetInstance();
      watermarks[i] = CWaterMarkList::GetInstance(nullptr);
      sessions[i] = GetSPDisplayInfo(GetSPDisplayInfoMap(), nullptr, i % 2);
      loaders[i] = CDXDSingleton::GetInstance();
      resources[i] = &CResourceAccess::Instance();
      caches[i] = CAttributeCache_Singleton::GetInstance();
      CLog log(kCallTraceFileName, kLogEdgeIn);
      log << "thread " << i << '\n';
    });
  }
  for (std::thread& t : threads) t.join();
  for (int i = 1; i < kThreads; ++i) {
    if (constraints[i] != constraints[0] || watermarks[i] != watermarks[0] || loaders[i] != loaders[0] ||
        resources[i] != resources[0] || caches[i] != caches[0] || sessions[i] != sessions[i % 2]) {
      std::printf("first use made more than one object\n");
      return 5;
    }
  }
  g_constraints = constraints[0];
  g_watermarks = watermarks[0];
  g_session0 = sessions[0];
  g_constraints->GetList(CSPConstraintMgr::kPaperSizes) = {"A3", "A3"};
  g_constraints->GetList(CSPConstraintMgr::kCoverOptions).push_back("Front");
  g_session0->SetLastOperation(4);
  if (g_watermarks->GetPredefined() != CWaterMarkPreDef::GetInstance(nullptr) ||
      g_watermarks->GetUserDefined() != CWaterMarkUserDef::GetInstance(nullptr)) {
    std::printf("watermark list not on the process-wide stores\n");
    return 6;
  }
  std::atexit(BeforeFirstUseObjects);
  std::printf("made\n");
  return 0;
}

int Race() {
  constexpr int kThreads = 16;
  std::vector<int> won(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      won[i] = SetCustomizationFilePath(u"C:\\Drivers\\P7410_" + std::u16string(1, char16_t(u'A' + i)) + u".cfg");
    });
  }
  for (std::thread& t : threads) t.join();
  int winners = 0, winner = -1;
  for (int i = 0; i < kThreads; ++i) {
    if (won[i]) ++winners, winner = i;
  }
  const bool ok = winners == 1 &&
                  GetCustomizationFilePath() == u"C:\\Drivers\\P7410_" + std::u16string(1, char16_t(u'A' + winner)) + u".cfg" &&
                  !SetCustomizationFilePath(u"C:\\Other.cfg");
  std::printf("winners %d\n", winners);
  return ok ? 0 : 7;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string what = argv[1];
  if (what == "state") {
    std::printf("state %s\n", GetShareCustomFormState().c_str());
    SetShareCustomFormState("Off");
    return 0;
  }
  if (what == "race") return Race();
  if (what == "none") {
    std::atexit(AfterFirstUseObjects);
    std::printf("made\n");
    return 0;
  }
  if (what == "all") return MakeEverything();
  return 2;
}
