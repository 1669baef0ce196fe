// The feature tree that setup-model builds from the merged package: fake
// features, transitive rows, subsets, placeholders for installed dependents
// and the temporary rows of 3rd party features, on fixture machines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/feature.h"
#include "model_fixture.h"

namespace {

class FeatureTreeTest : public tests::ModelTest {
 protected:
  void ExpectLines(const std::string& out, const std::vector<std::string>& lines) {
    for (const std::string& line : lines) EXPECT_NE(out.find(line + "\n"), std::string::npos) << line << "\n" << out;
  }
  // The feature lines in tree order.
  static std::vector<std::string> Keys(const std::string& out) {
    std::vector<std::string> keys;
    const size_t tree = out.find("Feature tree:");
    if (tree == std::string::npos) return keys;
    size_t at = out.find('\n', tree);
    while (at != std::string::npos && out.compare(at + 1, 2, "  ") == 0) {
      const size_t end = out.find('\n', at + 1);
      const std::string line = out.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
      const size_t start = line.find_first_not_of(' ');
      if (line.compare(start, 5, "menu:") != 0 && line.find(": ") != std::string::npos)
        keys.push_back(line.substr(0, line.find(':')));
      at = end;
    }
    return keys;
  }
};

TEST_F(FeatureTreeTest, FeaturesOfTheMergedPackage) {
  const std::string before = ReadMachineFile("dist/merged.msi");
  const std::string out = Tool({"--features"});
  // Ascending Display under each parent; the placeholder-free top level ends with the 3rd party feature.
  EXPECT_EQ(Keys(out),
            (std::vector<std::string>{"  Main", "  Group", "    Beta", "    alpha", "    Mid", "    Zed", "  Linked",
                                      "      0 Do not install", "      1 All", "      2 Typical", "  Vendor"}))
      << out;
  ExpectLines(out, {
                       // Alpha's feature; browsing its folder is switched off.
                       "  Main: kind 0, display 1, level 1, installed 2 (Absent), action 2 (Absent), valid 14, part "
                       "{5A700000-0000-4000-8000-0000000000A1}, no browse",
                       // A Type 1 fake feature listed in ZQFeatureProduct belongs to no part.
                       "  Group: kind 1, display 5, level 1, installed 2 (Absent), action 2 (Absent), valid 30",
                       // Transitive rows with their attributes (ZQFeatureTransitiveAttributes wins) and condition.
                       "    Mid: kind 0, display 1, level 3, installed 2 (Absent), action 2 (Absent), valid 30, part "
                       "{5A700000-0000-4000-8000-0000000000D2}, transitive 1, in chain",
                       "    Zed: kind 0, display 2, level 1, installed 2 (Absent), action 2 (Absent), valid 30, part "
                       "{5A700000-0000-4000-8000-0000000000F2}, transitive 5 if VersionNT, in chain",
                       // The menu's default names the third item: Level 4 is not above the install level 10.
                       "  Linked: kind 2, display 7, level 4, installed 2 (Absent), action 2 (Absent), valid 30",
                       "    menu: default 2, selected 0",
                       "      0 Do not install: type 0, level -1",
                       // Found installed by its condition: hidden; valid states from its commands (Local, Absent).
                       "  Vendor: kind 4, display 0, level 1, installed 3 (Local), action 2 (Absent), valid 12, part "
                       "{5A700000-0000-4000-8000-000000000102}",
                       // One problem per missing feature; that subset is not registered.
                       "Subset problem: Docs names Missing, which no feature has",
                       "Subset Alpha \"\": Main(0) alpha(0)",
                       "Subset Alpha \"Core\": Main(0) alpha(0)",
                       "Subset Beta \"\": Beta(0)",
                       // One temporary component per cost row; 4097 bytes are two 4 KB units, 0 bytes none.
                       "Component: ZQ3rdPartyInstall, TARGETDIR",
                       "Component: ZQ3rdPartyInstall2, TARGETDIR",
                       "ZQComponentCost: ZQ3rdPartyInstall, 2, 1, 0",
                       "ZQComponentCost: ZQ3rdPartyInstall2, 0, 1, 0",
                   });
  EXPECT_EQ(out.find("Subset Beta \"Docs\""), std::string::npos) << out;
  // Temporary rows live in the session only.
  EXPECT_EQ(ReadMachineFile("dist/merged.msi"), before);
}

TEST_F(FeatureTreeTest, WindowsInstallerCostingReservesCost) {
  const std::string out = Tool({"--features", "--msi-costing"});
  ExpectLines(out, {"ReserveCost: ZQ3rdPartyInstall, ZQ3rdPartyInstall, TARGETDIR, 4097, 10",
                    "ReserveCost: ZQ3rdPartyInstall2, ZQ3rdPartyInstall2, TARGETDIR, 0, 0"});
  EXPECT_EQ(out.find("ZQComponentCost: ZQ3rdPartyInstall"), std::string::npos) << out;
}

TEST_F(FeatureTreeTest, OtherColumnLayouts) {
  WriteIniFor("variant.ini", "variant.msi");
  const std::string out = Tool({"--features", "--ini", "variant.ini"});
  ExpectLines(out, {
                       // Two columns: transitive without attributes or condition, unless the attributes table says.
                       "    Mid: kind 0, display 1, level 3, installed 2 (Absent), action 2 (Absent), valid 30, part "
                       "{5A700000-0000-4000-8000-0000000000D2}, transitive 0, in chain",
                       "    Zed: kind 0, display 2, level 1, installed 2 (Absent), action 2 (Absent), valid 30, part "
                       "{5A700000-0000-4000-8000-0000000000F2}, transitive 5, in chain",
                       // A current condition that fails with a true Local condition: absent both ways, shown.
                       "  Vendor: kind 4, display 8, level 1, installed 2 (Absent), action 2 (Absent), valid 24, part "
                       "{5A700000-0000-4000-8000-000000000102}",
                       // The subset features' third column gives their attributes.
                       "Subset Alpha \"Core\": Main(3) alpha(0)",
                       "Subset Beta \"Docs\": Beta(1)",
                   });
  EXPECT_EQ(out.find("Subset problem"), std::string::npos) << out;
}

TEST_F(FeatureTreeTest, TypeOneFakeFeatureWithAComponent) {
  WriteIniFor("fake.ini", "fake.msi");
  const std::string out = Tool({"--features", "--ini", "fake.ini"}, 1);
  EXPECT_NE(out.find("Error 11012: Developer Error: Invalid fake feature. Group has an associated component (has an "
                     "entry in FeatureComponents table), and cannot be a fake feature.\n"),
            std::string::npos)
      << out;
}

TEST_F(FeatureTreeTest, LinkedDistributionMenuWithoutItems) {
  // Found at load, not when the requests are reset later.
  WriteIniFor("nomenu.ini", "nomenu.msi");
  const std::string out = Tool({"--features", "--ini", "nomenu.ini"}, 1);
  EXPECT_NE(out.find("Error 11007: "), std::string::npos) << out;
  EXPECT_NE(out.find("The linked distribution feature Linked has no menu items."), std::string::npos) << out;
}

TEST_F(FeatureTreeTest, PlaceholdersForInstalledDependents) {
  Install("Alpha");
  Install("Other");
  // Two dependents of Alpha's family: one Windows Installer does not know (1605), then Other.
  ImportText(
      L"[HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Tervain\\Common\\Installer\\Dependencies\\{5A700000-0000-4000-8000-"
      L"000000000DEA}\\Alpha]\r\n\"UpgradeCode\"=\"{5A700000-0000-4000-8000-0000000000AF}\"\r\n\"Feature_\"="
      L"\"Main\"\r\n\r\n"
      L"[HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Tervain\\Common\\Installer\\Dependencies\\{5A700000-0000-4000-8000-"
      L"000000000E01}\\Alpha]\r\n\"UpgradeCode\"=\"{5A700000-0000-4000-8000-0000000000AF}\"\r\n\"Feature_\"="
      L"\"Main\"\r\n"
      L"\"VersionMin\"=\"1.0\"\r\n\"Attributes\"=dword:00000100\r\n");
  const std::string out = Tool({"--features", "--log"});
  ExpectLines(out,
              {
                  // Alpha is installed: its feature's state is the product's.
                  "  Main: kind 0, display 1, level 1, installed 3 (Local), action 2 (Absent), valid 14, part "
                  "{5A700000-0000-4000-8000-0000000000A1}, no browse",
                  // Named by the dependent's position: the first gave none.
                  "  InstalledProd1: kind 3, display 0, level 1, installed 2 (Absent), action 2 (Absent), valid 8, "
                  "\"Other\"",
                  "Dependency row: {5A700000-0000-4000-8000-0000000000AF} for InstalledProd1",
                  "log 16: INFO: Detected msi product in possible 1605 state detected: ",
                  "Product: {5A700000-0000-4000-8000-000000000DEA}",
              });
  EXPECT_EQ(Keys(out).back(), "  InstalledProd1") << out;
  EXPECT_EQ(out.find("InstalledProd0"), std::string::npos) << out;
}

TEST(FeatureLinks, SiblingsSortByDisplayThenKeyCodeUnits) {
  CFeature parent, lower, upper, first, last;
  parent.Populate(L"Parent", L"", L"", L"", 1, 1, L"", 0, false, 0, L"", nullptr, nullptr, -1, false, nullptr);
  const struct {
    CFeature* feature;
    const wchar_t* key;
    int display;
  } children[] = {{&lower, L"a", 2}, {&upper, L"B", 2}, {&last, L"C", 3}, {&first, L"Z", 1}};
  for (const auto& c : children) {
    c.feature->Populate(c.key, L"", L"", L"", c.display, 1, L"", 0, false, 0, L"", nullptr, nullptr, -1, false,
                        nullptr);
    parent.AddChildSorted(c.feature);
  }
  std::wstring order;
  for (CFeature* f = parent.GetFirstChild(); f; f = f->GetNextSibling()) order += f->GetKey();
  EXPECT_EQ(order, L"ZBaC");
  // A child that is linked already is left where it is.
  parent.AddChildSorted(&lower);
  EXPECT_EQ(parent.GetLastChild(), &last);
  // Depth-first walks.
  EXPECT_EQ(parent.GetNextDescendant(nullptr), &first);
  EXPECT_EQ(parent.GetNextDescendant(&last), nullptr);
  EXPECT_EQ(first.GetNextInTree(), &upper);
  EXPECT_EQ(upper.GetPreviousInTree(), &first);
  EXPECT_TRUE(parent.IsDescendant(&upper));
  EXPECT_TRUE(upper.IsAncestor(&parent));
}

TEST(FeatureStates, HiddenAndFakeCurrentState) {
  CFeature group, local, source;
  // Level 0 is hidden unless the spec file asks for Local, or only Display counts.
  group.Populate(L"Group", L"", L"", L"", 1, 0, L"", 0, false, 0, L"", nullptr, nullptr, INSTALLSTATE_LOCAL, false,
                 nullptr);
  EXPECT_FALSE(group.IsHidden(false));
  CFeature other;
  other.Populate(L"Other", L"", L"", L"", 1, 0, L"", 0, false, 0, L"", nullptr, nullptr, -1, false, nullptr);
  EXPECT_TRUE(other.IsHidden(false));
  EXPECT_FALSE(other.IsHidden(true));
  EXPECT_EQ(group.GetKind(), CFeature::kNoPart);
  // A part-less feature with no ranked child reports its own state.
  EXPECT_EQ(group.GetCurrentState(), INSTALLSTATE_ABSENT);
  std::wstring value;
  EXPECT_FALSE(group.GetDirectoryValue(value));
  EXPECT_TRUE(value.empty());
  EXPECT_EQ(group.GetLevelState(10), INSTALLSTATE_ABSENT);
  EXPECT_EQ(other.FindFeature(L"Other"), &other);
}

}  // namespace
