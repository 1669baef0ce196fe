// The feature request engine, broken dependencies and costs on the request
// fixture's merged package: golden outputs of the tool's request scripts,
// and the engine driven in this process where a script can't show it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "model/broken_dependency.h"
#include "model/feature_request.h"
#include "model/part.h"
#include "model_fixture.h"
#include "registry/part_info.h"
#include "registry/system_info.h"
#include "toolbox/app_errors.h"
#include "toolbox/app_utils.h"
#include "tools/config/host.h"
#include "tools/model/host.h"

namespace {

const wchar_t* const kAlpha = L"{5A700000-0000-4000-8000-0000000000A1}";
std::vector<std::wstring> g_log;
void KeepLog(unsigned, unsigned, const wchar_t* text) { g_log.push_back(text); }

class RequestTest : public tests::ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    WriteIniFor("requests.ini", "requests.msi");
  }
  // The script's lines as the tool printed them.
  std::string Script(const std::string& name) {
    const std::string out = Tool({"--ini", "requests.ini", "--script", std::string(MODEL_SCRIPT_DIR) + "/" + name});
    const size_t first = out.find("> ");
    return first == std::string::npos ? out : out.substr(first);
  }
};

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST_F(RequestTest, ScriptsMatchTheirGoldenOutputs) {
  for (const char* name : {"propagation", "dependencies", "levelzero", "generation", "costs"}) {
    const std::string out = Script(std::string(name) + ".txt");
    const std::string golden = std::string(MODEL_GOLDEN_DIR) + "/" + name + ".txt";
    if (getenv("SETUP_UPDATE_GOLDEN")) std::ofstream(golden, std::ios::binary) << out;
    EXPECT_EQ(out, ReadText(golden)) << name;
  }
}

// The distribution loaded in this process, its tree levelled at 3.
class RequestEngineTest : public RequestTest {
 protected:
  // What the machine holds before the distribution loads.
  virtual void Prepare() {}
  void SetUp() override {
    RequestTest::SetUp();
    Prepare();
    host = std::make_unique<config::Host>();
    const std::wstring root = plat::WindowsPathFromLinux(Distribution());
    config::RunAllStages(host->configuration, root.c_str(), L"requests.ini");
    distribution = std::make_unique<model::HostDistribution>(host->configuration);
    distribution->Load();
    distribution->SetMsiCosting(true);
    distribution->LoadFeatures();
    session = host->configuration.m_merged->GetSession();
    for (const wchar_t* action : {L"CostInitialize", L"FileCost", L"CostFinalize"}) session->DoAction(action);
    for (CFeature* f = Tree().GetNextFeature(nullptr); f; f = Tree().GetNextFeature(f)) f->UpdateValidStates();
    distribution->GetApplication().installLevel = 3;
    Tree().GetRoot()->ApplyInstallLevel(3);
  }
  void TearDown() override {
    distribution.reset();
    if (host) host->configuration.ReleaseResources();
    host.reset();
    RequestTest::TearDown();
  }
  CFeatureTree& Tree() { return distribution->GetFeatureTree(); }
  CFeature* F(const wchar_t* key) { return Tree().FindFeature(key); }
  CPart* Part(const wchar_t* code) { return distribution->FindPartByProductCode(code); }

  // Features made in the test, linked among themselves on Alpha's part; they
  // outlive the distribution since the part points to them.
  CFeature* Extra(const std::wstring& key, CFeature* after = nullptr, int level = 1) {
    extra.push_back(std::make_unique<CFeature>());
    extra.back()->Populate(key.c_str(), key.c_str(), key.c_str(), L"", 1, level, nullptr, 0, false, 0, nullptr,
                           Part(kAlpha), session.get(), -1, false, &Tree().GetQueryCache());
    if (after) after->InsertAfter(extra.back().get());
    return extra.back().get();
  }
  static CFeatureSubsetDependency Subset(std::initializer_list<CFeature*> features, unsigned flags = 0) {
    CFeatureSubsetDependency subset;
    subset.flags = flags;
    for (CFeature* f : features) subset.features[f] = 0;
    return subset;
  }

  std::vector<std::unique_ptr<CFeature>> extra;
  std::unique_ptr<config::Host> host;
  std::unique_ptr<model::HostDistribution> distribution;
  MsiSmartPtr<MsiSession> session;
};

TEST_F(RequestEngineTest, SetRequestArbitratesByPriority) {
  struct Case {
    int pendingState, pendingPriority, state, priority, answer, requested, priorityAfter;
  } cases[] = {
      // A default upgrades a pending removal without raising the priority.
      {INSTALLSTATE_ABSENT, 4, INSTALLSTATE_LOCAL, 1, 2, INSTALLSTATE_LOCAL, 4},
      {INSTALLSTATE_LOCAL, 4, INSTALLSTATE_ABSENT, 1, 1, INSTALLSTATE_LOCAL, 4},
      {INSTALLSTATE_ADVERTISED, 3, INSTALLSTATE_SOURCE, 1, 2, INSTALLSTATE_SOURCE, 3},
      {INSTALLSTATE_ADVERTISED, 3, INSTALLSTATE_ABSENT, 1, 1, INSTALLSTATE_ADVERTISED, 3},
      // Priority 2 never changes a request it does not outrank.
      {INSTALLSTATE_ABSENT, 2, INSTALLSTATE_LOCAL, 2, 1, INSTALLSTATE_ABSENT, 2},
      // Equal or lower priorities from 3 up conflict on another state.
      {INSTALLSTATE_LOCAL, 4, INSTALLSTATE_ABSENT, 4, 0, INSTALLSTATE_LOCAL, 4},
      {INSTALLSTATE_LOCAL, 4, INSTALLSTATE_ABSENT, 3, 0, INSTALLSTATE_LOCAL, 4},
      {INSTALLSTATE_LOCAL, 4, INSTALLSTATE_LOCAL, 4, 1, INSTALLSTATE_LOCAL, 4},
      // A higher priority takes over.
      {INSTALLSTATE_LOCAL, 3, INSTALLSTATE_ABSENT, 4, 2, INSTALLSTATE_ABSENT, 4},
      {INSTALLSTATE_LOCAL, 3, INSTALLSTATE_LOCAL, 4, 1, INSTALLSTATE_LOCAL, 4},
      // Priority 0 is no request.
      {INSTALLSTATE_LOCAL, 0, INSTALLSTATE_ABSENT, 0, 0, INSTALLSTATE_LOCAL, 0},
  };
  CFeature* f = F(L"Lint");
  for (const auto& c : cases) {
    f->ClearRequest();
    if (c.pendingPriority) {
      ASSERT_EQ(f->SetRequest(c.pendingState, c.pendingPriority, false), 2);
    }
    EXPECT_EQ(f->SetRequest(c.state, c.priority, true), c.answer) << c.pendingState << " " << c.priority;
    EXPECT_EQ(f->GetRequestedState(), c.pendingPriority ? c.requested : -1);
    EXPECT_EQ(f->GetRequestPriority(), c.priorityAfter);
    // Only an accepted request is recorded as the user's.
    if (c.answer && c.priority != 2) {
      EXPECT_EQ(f->GetLastUserRequest(), f->GetRequestedState());
    }
  }
}

TEST_F(RequestEngineTest, StateForRequestType) {
  // No component of Docs can run from source; Off has level 0.
  EXPECT_EQ(F(L"Docs")->GetStateForRequestType(INSTALLSTATE_SOURCE), INSTALLSTATE_LOCAL);
  EXPECT_EQ(F(L"Off")->GetStateForRequestType(INSTALLSTATE_LOCAL), INSTALLSTATE_ABSENT);
  EXPECT_EQ(F(L"Docs")->GetStateForRequestType(7), INSTALLSTATE_ABSENT);
  // PdfFiles runs from source only.
  EXPECT_EQ(F(L"DocsPdf")->GetStateForRequestType(INSTALLSTATE_SOURCE), INSTALLSTATE_SOURCE);
  EXPECT_TRUE(F(L"DocsPdf")->CanRunFromSource());
  // Without components and children: Local, not Source.
  EXPECT_TRUE(F(L"Lib1")->CanInstallLocal());
  EXPECT_FALSE(F(L"Lib1")->CanRunFromSource());
}

TEST_F(RequestEngineTest, DependencyCycleAndLongChainsKeepToTheStack) {
  // A ring of 2,000 features through their dependencies, each made in this
  // process on Alpha's part.
  std::vector<std::unique_ptr<CFeature>> ring;
  CPart* alpha = Part(kAlpha);
  for (int i = 0; i < 2000; ++i) {
    ring.push_back(std::make_unique<CFeature>());
    const std::wstring key = L"Ring" + std::to_wstring(i);
    ring.back()->Populate(key.c_str(), key.c_str(), key.c_str(), L"", 1, 1, nullptr, 0, false, 0, nullptr, alpha,
                          session.get(), -1, false, &Tree().GetQueryCache());
    if (i) ring[i - 1]->InsertAfter(ring[i].get());
  }
  for (int i = 0; i < 2000; ++i) {
    CFeatureSubsetDependency subset;
    subset.features[ring[(i + 1) % 2000].get()] = 0;
    ring[i]->AddSubsetDependency({subset});
  }
  EXPECT_EQ(ring[0]->RequestState(INSTALLSTATE_LOCAL, false), INSTALLSTATE_LOCAL);
  EXPECT_EQ(ring[1999]->GetActionState(), INSTALLSTATE_LOCAL);
  EXPECT_FALSE(ring[5]->IsBlocked());
  std::set<CFeature*> visible;
  EXPECT_EQ(ring[7]->CollectVisibleDependents(visible), 2000u);
  EXPECT_TRUE(ring[3]->NoDependentIsInstalledProduct());
  // Removing one takes the ring along through its dependents.
  EXPECT_EQ(ring[10]->RequestState(INSTALLSTATE_ABSENT, false), INSTALLSTATE_ABSENT);
  EXPECT_EQ(ring[11]->GetActionState(), INSTALLSTATE_ABSENT);
  EXPECT_EQ(ring[9]->GetActionState(), INSTALLSTATE_ABSENT);
  std::set<CFeature*> visited;
  ring[0]->DisableLevelZeroDependents(visited);
  EXPECT_EQ(visited.size(), 2000u);
  EXPECT_EQ(ring[1500]->GetLevel(), 0);
  extra = std::move(ring);
}

TEST_F(RequestEngineTest, OrDependencyTriesEachSubsetAndLeavesNoRequestsOfFailedOnes) {
  // Top needs one of C0..C11; all but the last need Off, which level 0
  // keeps absent.
  CFeature* top = Extra(L"Top");
  CFeature* off = Extra(L"Off", top, 0);
  std::vector<CFeature*> choices;
  CFeatureSubsetOr any;
  for (int i = 0; i < 12; ++i) {
    choices.push_back(Extra(L"C" + std::to_wstring(i), i ? choices.back() : off));
    if (i < 11) choices.back()->AddSubsetDependency({Subset({off}, 8)});
    any.Append(Subset({choices.back()}));
  }
  top->AddDependency(any);
  EXPECT_EQ(top->RequestState(INSTALLSTATE_LOCAL, false), INSTALLSTATE_LOCAL);
  EXPECT_EQ(choices[11]->GetActionState(), INSTALLSTATE_LOCAL);
  for (int i = 0; i < 11; ++i) {
    EXPECT_EQ(choices[i]->GetActionState(), INSTALLSTATE_ABSENT) << i;
    EXPECT_EQ(choices[i]->GetRequestPriority(), 0) << i;
  }
  EXPECT_EQ(off->GetActionState(), INSTALLSTATE_ABSENT);
  EXPECT_EQ(top->SelectedDependenciesBegin()->feature, choices[11]);

  // Without a working subset the request fails and no action state changes.
  for (int i = 0; i < 11; ++i) choices[i]->RequestState(INSTALLSTATE_ABSENT, false);
  choices[11]->AddSubsetDependency({Subset({off}, 8)});
  top->RequestState(INSTALLSTATE_ABSENT, false);
  ASSERT_EQ(choices[11]->GetActionState(), INSTALLSTATE_ABSENT);
  EXPECT_FALSE(top->RequestStateInternal(INSTALLSTATE_LOCAL, false));
  EXPECT_EQ(top->GetActionState(), INSTALLSTATE_ABSENT);
  for (CFeature* c : choices) EXPECT_EQ(c->GetActionState(), INSTALLSTATE_ABSENT);
}

TEST_F(RequestEngineTest, BacktrackingGivesUpAtItsBound) {
  // Twelve dependencies of twelve subsets each, of which only the last
  // works: 12^12 combinations.
  g_log.clear();
  ApplicationHooks hooks;
  hooks.writeLog = KeepLog;
  RegisterApplicationHooks(hooks);
  CFeature* top = Extra(L"Top");
  CFeature* off = Extra(L"Off", top, 0);
  CFeature* last = off;
  for (int d = 0; d < 12; ++d) {
    CFeatureSubsetOr any;
    for (int i = 0; i < 12; ++i) {
      last = Extra(L"D" + std::to_wstring(d) + L"_" + std::to_wstring(i), last);
      if (i < 11) last->AddSubsetDependency({Subset({off}, 8)});
      any.Append(Subset({last}));
    }
    top->AddDependency(any);
  }
  EXPECT_FALSE(top->RequestStateInternal(INSTALLSTATE_LOCAL, false));
  RegisterApplicationHooks(ApplicationHooks());
  EXPECT_EQ(top->GetActionState(), INSTALLSTATE_ABSENT);
  bool reported = false;
  for (const auto& line : g_log)
    reported = reported || line.find(L"did not settle after 100000 steps") != std::wstring::npos;
  EXPECT_TRUE(reported);
}

TEST_F(RequestEngineTest, BlockedFeatures) {
  struct Case {
    const wchar_t* key;
    bool blocked;
    int reason;
  } cases[] = {
      {L"Lint", false, 0},
      // Gamma's part is refused once its twin is installed (below); a
      // grouping feature without a part and without children is refused.
      {L"GammaMain", false, 0},
  };
  for (const auto& c : cases) {
    int reason = -1;
    EXPECT_EQ(F(c.key)->IsBlocked(&reason), c.blocked) << plat::ToUtf8(c.key);
    EXPECT_EQ(reason, c.reason);
  }
  CFeature* group = Extra(L"Group");
  group->Populate(L"Group", L"Group", L"", L"", 1, 1, nullptr, 0, false, 0, nullptr, nullptr, session.get(), -1, false,
                  &Tree().GetQueryCache());
  int reason = 0;
  EXPECT_TRUE(group->IsBlocked(&reason));
  EXPECT_EQ(reason, 1);
  EXPECT_EQ(group->RequestState(INSTALLSTATE_LOCAL, false), INSTALLSTATE_ABSENT);
}

TEST_F(RequestEngineTest, EnablingFeaturesForInstalledDependents) {
  CFeature* html = F(L"DocsHtml");
  ASSERT_EQ(html->RequestState(INSTALLSTATE_ABSENT, false), INSTALLSTATE_ABSENT);
  g_log.clear();
  ApplicationHooks hooks;
  hooks.writeLog = KeepLog;
  RegisterApplicationHooks(hooks);
  Part(kAlpha)->EnableFeatureForInstalledDependents(L"Html", L"Viewer");
  // Another name enables nothing.
  Part(kAlpha)->EnableFeatureForInstalledDependents(L"Pdf", L"Viewer");
  RegisterApplicationHooks(ApplicationHooks());
  EXPECT_EQ(html->GetActionState(), INSTALLSTATE_LOCAL);
  EXPECT_FALSE(html->IsAbsentAllowed());
  ASSERT_FALSE(g_log.empty());
  EXPECT_EQ(g_log.front().rfind(L"Enabling feature DocsHtml in order not to break dependencies from installed Viewer. "
                                L"This feature cannot be disabled via drop-down menu.",
                                0),
            0u);
  size_t enabled = 0;
  for (const auto& line : g_log) enabled += line.rfind(L"Enabling feature ", 0) == 0;
  EXPECT_EQ(enabled, 1u);
}

TEST_F(RequestEngineTest, CostsPerDriveAndTheAbortEvent) {
  model::DriveCostTable drives;
  // Core (20 units on C:), Docs and PDF (10 and 4 on D:) go Local.
  EXPECT_EQ(F(L"App")->ComputeCost(2, false, &drives), 34);
  ASSERT_EQ(drives.GetDrives().size(), 2u);
  EXPECT_EQ(drives.GetDrives()[0].name, L"C:\\");
  EXPECT_EQ(drives.GetDrives()[0].required, 20 * 512);
  EXPECT_EQ(drives.GetDrives()[1].name, L"D:\\");
  EXPECT_EQ(drives.GetDrives()[1].required, 14 * 512);
  EXPECT_EQ(F(L"Core")->GetCost(), 20);
  EXPECT_EQ(F(L"App")->GetCost(), 0);
  // App goes Local, so its hidden Helper counts; Helper's component has a
  // false condition, which keeps its files out.
  EXPECT_EQ(F(L"App")->GetCostWithHiddenChildren(), 0);
  EXPECT_EQ(F(L"Docs")->GetCostWithHiddenChildren(), 10);
  EXPECT_EQ(F(L"Lint")->GetComponentCount(), 1);

  // A cancel from another thread ends the loop; the next costing starts afresh.
  std::thread([] { CFeature::AbortCosting(); }).join();
  try {
    F(L"App")->GetSubtreeCost(true);
    ADD_FAILURE() << "not aborted";
  } catch (const ZQInstallerError::OperationAborted& e) {
    EXPECT_NE(model::DescribeError(const_cast<ZQInstallerError::OperationAborted&>(e)).find(L"Error 10004"),
              std::wstring::npos);
  }
  EXPECT_EQ(F(L"App")->GetSubtreeCost(), 34);

  // A cancel set while the loop runs (it resets the event at its start).
  std::atomic<bool> done{false};
  std::thread canceller([&] {
    while (!done) CFeature::AbortCosting();
  });
  bool aborted = false;
  for (int attempt = 0; attempt < 1000 && !aborted; ++attempt) {
    try {
      F(L"App")->GetSubtreeCost();
    } catch (const ZQInstallerError::OperationAborted&) {
      aborted = true;
    }
  }
  done = true;
  canceller.join();
  EXPECT_TRUE(aborted);

  // The event belongs to the costing: a feature going leaves it working.
  const HANDLE event = CFeature::GetCostingAbortEvent();
  delete new CFeature;
  EXPECT_EQ(CFeature::GetCostingAbortEvent(), event);
  EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_EQ(F(L"App")->GetSubtreeCost(), 34);
}

class ComponentStateTest : public RequestEngineTest {
 protected:
  void Prepare() override {
    // Another product keeps Core's component in a folder of its own, and one
    // keeps Helper's transitive component where this package puts it.
    WriteMachineFile("drive_c/Model/helper.dat", "x");
    WriteMachineFile("drive_c/Other/core.dat", "x");
    Client(L"{5A700000-0000-4000-8000-00000000C001}", L"C:\\\\Other\\\\core.dat");
    Client(L"{5A700000-0000-4000-8000-00000000C005}", L"C:\\\\Model\\\\helper.dat");
  }
  void Client(const wchar_t* component, const wchar_t* path) {
    std::wstring packedComponent, packedProduct;
    PackGuid(component, packedComponent);
    PackGuid(L"{5A700000-0000-4000-8000-0000000000E9}", packedProduct);
    ImportText(
        L"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Installer\\UserData\\S-1-5-18\\"
        L"Components\\" +
        packedComponent + L"]\r\n\"" + packedProduct + L"\"=\"" + path + L"\"\r\n");
  }
};

TEST_F(ComponentStateTest, ComponentStates) {
  int installed = 0, requested = 0;
  CFeature* feature = nullptr;
  MsiSmartPtr<MsiDatabase> database = session->GetActiveDatabase();
  // Shared by Lint and Fmt: Local while either goes Local, whatever the order.
  Tree().GetComponentStates(database, L"SharedFiles", installed, requested, &feature, false);
  EXPECT_EQ(requested, INSTALLSTATE_LOCAL);
  EXPECT_EQ(installed, INSTALLSTATE_ABSENT);
  ASSERT_EQ(F(L"Fmt")->RequestState(INSTALLSTATE_ABSENT, false), INSTALLSTATE_ABSENT);
  Tree().GetComponentStates(database, L"SharedFiles", installed, requested, &feature, false);
  EXPECT_EQ(requested, INSTALLSTATE_LOCAL);
  ASSERT_EQ(F(L"Fmt")->RequestState(INSTALLSTATE_LOCAL, false), INSTALLSTATE_LOCAL);
  ASSERT_EQ(F(L"Lint")->RequestState(INSTALLSTATE_ABSENT, false), INSTALLSTATE_ABSENT);
  Tree().GetComponentStates(database, L"SharedFiles", installed, requested, &feature, false);
  EXPECT_EQ(requested, INSTALLSTATE_LOCAL);
  EXPECT_EQ(feature, F(L"Fmt"));
  ASSERT_EQ(F(L"Fmt")->RequestState(INSTALLSTATE_ABSENT, false), INSTALLSTATE_ABSENT);
  Tree().GetComponentStates(database, L"SharedFiles", installed, requested, &feature, false);
  // Both go from Absent to Absent: no change.
  EXPECT_EQ(requested, -1);
  // Installed by another product in another folder: not installed here.
  Tree().GetComponentStates(database, L"CoreFiles", installed, requested, &feature, false);
  EXPECT_EQ(installed, INSTALLSTATE_ABSENT);
  EXPECT_EQ(requested, INSTALLSTATE_LOCAL);
  // Installed where this package puts it, transitive, its condition false:
  // removed although Helper's Local keeps it.
  Tree().GetComponentStates(database, L"Transient", installed, requested, &feature, false);
  EXPECT_EQ(installed, INSTALLSTATE_LOCAL);
  EXPECT_EQ(requested, INSTALLSTATE_ABSENT);
  EXPECT_EQ(feature, F(L"Helper"));
  // Unknown component: both Absent, no feature.
  feature = F(L"Core");
  Tree().GetComponentStates(database, L"Nothing", installed, requested, &feature, false);
  EXPECT_EQ(installed, INSTALLSTATE_ABSENT);
  EXPECT_EQ(requested, INSTALLSTATE_ABSENT);
  EXPECT_EQ(feature, nullptr);
}

class BrokenDependencyTest : public RequestEngineTest {
 protected:
  void Prepare() override {
    // An older Beta, and a product of a family no part has; both with their
    // installation-registry records.
    Install("BetaOld");
    Install("Other");
    ImportText(L"[HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Tervain\\Common\\Installer\\Parts\\" + Code(L"00B1") +
               L"]\r\n\"ProductVersion\"=\"1.0.0\"\r\n\"UpgradeCode\"=\"" + Code(L"00BF") + L"\"\r\n\r\n" +
               L"[HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Tervain\\Common\\Installer\\Parts\\" + Code(L"0E01") +
               L"]\r\n\"ProductVersion\"=\"1.0.0\"\r\n\"UpgradeCode\"=\"" + Code(L"0E0F") + L"\"\r\n");
  }
  static std::wstring Code(const wchar_t* suffix) {
    return std::wstring(L"{5A700000-0000-4000-8000-00000000") + suffix + L"}";
  }
};

TEST_F(BrokenDependencyTest, RecordsWithTheirRepairingParts) {
  ZQPartInfo* oldBeta = ZQSystemInfo::GetPartInfoList()->FindByProductCode(Code(L"00B1").c_str());
  ZQPartInfo* other = ZQSystemInfo::GetPartInfoList()->FindByProductCode(Code(L"0E01").c_str());
  ASSERT_TRUE(oldBeta && other);
  CPart* alpha = Part(kAlpha);
  CPart* beta = Part(Code(L"00B2").c_str());

  CBrokenDependency repairable(alpha);
  EXPECT_TRUE(repairable.IsRepaired());
  EXPECT_TRUE(repairable.CanBeRepaired());
  EXPECT_EQ(repairable.AddDependentProduct(oldBeta, *distribution), 1u);
  ASSERT_EQ(repairable.GetRepairingPartCount(0), 1u);
  EXPECT_EQ(repairable.GetUpgradingPart(0, 0), beta);
  EXPECT_EQ(repairable.GetDependent(0), oldBeta);
  EXPECT_TRUE(repairable.CanBeRepaired());
  CBrokenDependency hopeless(alpha);
  EXPECT_EQ(hopeless.AddDependentProduct(other, *distribution), 1u);
  EXPECT_EQ(hopeless.GetRepairingPartCount(0), 0u);
  EXPECT_FALSE(hopeless.CanBeRepaired());

  CFeature* docs = F(L"Docs");
  EXPECT_EQ(docs->AddBrokenDependency(&repairable), 1u);
  EXPECT_TRUE(docs->CanRepairBrokenDependencies());
  // Beta's feature is not chosen: the break stands while Docs comes in.
  ASSERT_EQ(F(L"BetaMain")->RequestState(INSTALLSTATE_ABSENT, false), INSTALLSTATE_ABSENT);
  EXPECT_FALSE(repairable.IsRepaired());
  EXPECT_EQ(docs->CountUnsatisfiedBrokenDependencies(), 1);
  // Choosing the repairing part's feature repairs it, asked afresh.
  ASSERT_EQ(F(L"BetaMain")->RequestState(INSTALLSTATE_LOCAL, false), INSTALLSTATE_LOCAL);
  EXPECT_TRUE(repairable.IsDependentUpgraded(0));
  EXPECT_TRUE(repairable.IsRepaired());
  EXPECT_EQ(docs->CountUnsatisfiedBrokenDependencies(), 0);
  // A record without a repairing part can't be repaired; an absent feature
  // reports nothing.
  EXPECT_EQ(docs->AddBrokenDependency(&hopeless), 2u);
  EXPECT_FALSE(docs->CanRepairBrokenDependencies());
  EXPECT_EQ(docs->CountUnsatisfiedBrokenDependencies(), 1);
  ASSERT_EQ(docs->RequestState(INSTALLSTATE_ABSENT, false), INSTALLSTATE_ABSENT);
  EXPECT_EQ(docs->CountUnsatisfiedBrokenDependencies(), 0);
  EXPECT_EQ(docs->GetBrokenDependencyCount(), 2u);
}

}  // namespace
