#include <gtest/gtest.h>

#include <atomic>

#include "logging/autoplay.h"
#include "support/machine_test.h"
#include "windows.h"

namespace {

std::atomic<int> g_begins{0}, g_ends{0}, g_live{0};

// Stands in for the system's AutoPlay object; counts the calls it gets.
class FakeSuppressor final : public IAutoPlaySuppressor {
 public:
  FakeSuppressor() { ++g_live; }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (iid == IID_IUnknown || iid == IID_IAutoPlaySuppressor) {
      *object = this;
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++m_refs; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG refs = --m_refs;
    if (refs == 0) {
      --g_live;
      delete this;
    }
    return refs;
  }
  HRESULT STDMETHODCALLTYPE GetSuppressionState() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE BeginSuppression() override { return ++g_begins, S_OK; }
  HRESULT STDMETHODCALLTYPE EndSuppression() override { return ++g_ends, S_OK; }

 private:
  std::atomic<ULONG> m_refs{1};
};

class FakeFactory final : public IClassFactory {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (iid == IID_IUnknown || iid == IID_IClassFactory) {
      *object = this;
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
    auto* created = new FakeSuppressor();
    HRESULT hr = created->QueryInterface(iid, object);
    created->Release();
    return hr;
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
};

FakeFactory g_factory;

class AutoPlayTest : public tests::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    g_begins = g_ends = 0;
  }
  void TearDown() override {
    OstraAutoPlay::Shutdown();
    Unregister();
    MachineTest::TearDown();
  }
  void Register() {
    ASSERT_EQ(CoRegisterClassObject(CLSID_AutoPlaySuppressor, &g_factory, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE,
                                    &m_cookie),
              S_OK);
  }
  void Unregister() {
    if (m_cookie) CoRevokeClassObject(m_cookie);
    m_cookie = 0;
  }
  DWORD m_cookie = 0;
};

TEST_F(AutoPlayTest, NestedCallsReachTheObjectOnceEach) {
  Register();
  OstraAutoPlay::BeginSuppression();
  OstraAutoPlay::BeginSuppression();
  OstraAutoPlay::EndSuppression();
  OstraAutoPlay::EndSuppression();
  // An end too many leaves the count at 0: the next prompt still suppresses.
  OstraAutoPlay::EndSuppression();
  OstraAutoPlay::BeginSuppression();
  OstraAutoPlay::EndSuppression();
  OstraAutoPlay::Shutdown();  // the thread has handled every request when it ends
  EXPECT_EQ(g_begins, 2);
  EXPECT_EQ(g_ends, 2);
  EXPECT_EQ(g_live, 0);

  // Shutdown while suppressing only quits: the object is released unended.
  OstraAutoPlay::BeginSuppression();
  OstraAutoPlay::Shutdown();
  EXPECT_EQ(g_begins, 3);
  EXPECT_EQ(g_ends, 2);
  EXPECT_EQ(g_live, 0);
}

TEST_F(AutoPlayTest, WithoutTheObjectRequestsAreDroppedAndTheNextBeginRetries) {
  OstraAutoPlay::EndSuppression();  // nothing there yet: nothing happens
  OstraAutoPlay::Shutdown();
  OstraAutoPlay::BeginSuppression();  // the class is not registered: the thread fails
  OstraAutoPlay::EndSuppression();
  OstraAutoPlay::BeginSuppression();
  Register();
  OstraAutoPlay::BeginSuppression();  // a new attempt that succeeds
  OstraAutoPlay::EndSuppression();
  OstraAutoPlay::EndSuppression();
  OstraAutoPlay::Shutdown();
  EXPECT_EQ(g_begins, 1);
  EXPECT_EQ(g_ends, 1);
  EXPECT_EQ(g_live, 0);
}

}  // namespace
