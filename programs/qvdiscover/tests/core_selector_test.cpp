// The network tree of the destination selector, on its own: its listing jobs
// run on threads of their own, and one that waits on the network (the share
// list of a PC that does not answer, a slow folder) holds the tree's stop,
// and with it the selector's close after Cancel, no longer than its 3 s; the
// job ends on its own afterwards without the tree.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <chrono>

#include "UXControls.h"
#include "fresh_machine.h"

namespace {

// A folder whose listing waits until it is let go (at most 30 s), as a
// network folder waits on a PC; it tells when its last reference goes.
class WaitingFolder final : public IShellFolder {
 public:
  WaitingFolder(HANDLE release, HANDLE gone) : release_(release), gone_(gone) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid != IID_IUnknown && riid != IID_IShellFolder) return E_NOINTERFACE;
    AddRef();
    *ppv = static_cast<IShellFolder*>(this);
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) {
      SetEvent(gone_);
      delete this;
    }
    return left;
  }
  HRESULT STDMETHODCALLTYPE ParseDisplayName(HWND, void*, LPWSTR, ULONG*, PIDLIST_ABSOLUTE*, ULONG*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE EnumObjects(HWND, DWORD, IEnumIDList** out) override {
    if (out) *out = nullptr;
    WaitForSingleObject(release_, 30000);
    return E_FAIL;
  }
  HRESULT STDMETHODCALLTYPE BindToObject(PCUIDLIST_RELATIVE, void*, REFIID, void** ppv) override {
    if (ppv) *ppv = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE BindToStorage(PCUIDLIST_RELATIVE, void*, REFIID, void** ppv) override {
    if (ppv) *ppv = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE CompareIDs(LPARAM, PCUIDLIST_RELATIVE, PCUIDLIST_RELATIVE) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CreateViewObject(HWND, REFIID, void** ppv) override {
    if (ppv) *ppv = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetAttributesOf(UINT, PCUITEMID_CHILD_ARRAY, SFGAOF*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetUIObjectOf(HWND, UINT, PCUITEMID_CHILD_ARRAY, REFIID, UINT*, void** ppv) override {
    if (ppv) *ppv = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetDisplayNameOf(PCUITEMID_CHILD, DWORD, STRRET*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetNameOf(HWND, PCUITEMID_CHILD, LPCWSTR, DWORD, PITEMID_CHILD*) override {
    return E_NOTIMPL;
  }

 private:
  std::atomic<ULONG> references_{1};
  HANDLE release_, gone_;
};

class Tree : public qvdctl::CUXNetworkTreeCtrl {
 public:
  using CUXNetworkTreeCtrl::StartJob;
};

class NetworkTree : public qvtest::FreshMachine {};

TEST_F(NetworkTree, AJobWaitingOnTheNetworkHoldsTheStopNoLongerThanItsThreeSeconds) {
  HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE gone = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  INITCOMMONCONTROLSEX classes{sizeof classes, ICC_TREEVIEW_CLASSES};
  ASSERT_TRUE(InitCommonControlsEx(&classes));
  CWnd parent;
  ASSERT_TRUE(parent.CreateEx(0, nullptr, u"Selector", WS_POPUP, CRect(0, 0, 600, 400), nullptr, 0));
  auto tree = std::make_unique<Tree>();
  ASSERT_TRUE(tree->Create(WS_CHILD | WS_VISIBLE, CRect(50, 90, 580, 330), &parent, 1153));
  auto* folder = new WaitingFolder(release, gone);
  tree->StartJob(folder, nullptr, 1, nullptr);
  folder->Release();  // the job holds its own reference
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(tree->StopJobs()) << "the job cannot have ended: its listing still waits";
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  tree->DestroyWindow();
  tree.reset();
  parent.DestroyWindow();
  // Let go, the job ends on its own and gives its folder back.
  SetEvent(release);
  EXPECT_EQ(WaitForSingleObject(gone, 20000), WAIT_OBJECT_0);
  CloseHandle(release);
  CloseHandle(gone);
}

}  // namespace
