// The dependency tables are read one by one and matched in memory: the rows
// the distribution keeps must be those of the three-table join, in the
// join's order, on a package whose tables list their rows in other orders.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine_fixture.h"

namespace {

// Rows added to the report package, in an order unlike the keys': a
// dependency with two upgrade codes, features with several dependencies,
// a dependency nothing names and a second vendor's product.
const wchar_t* const kInserts[] = {
    L"INSERT INTO `ZQPartDependency` (`Dependency`, `UpgradeCode`, `Attributes`) VALUES ('Twice', "
    L"'{E0000000-0000-4000-8000-0000000002BF}', 0)",
    L"INSERT INTO `ZQDependency` (`Feature_`, `Dependency_`, `Condition`) VALUES ('TwoCore', 'Twice', 'LATE')",
    L"INSERT INTO `ZQPartDependency` (`Dependency`, `UpgradeCode`, `Attributes`) VALUES ('Twice', "
    L"'{E0000000-0000-4000-8000-0000000001BF}', 4)",
    L"INSERT INTO `ZQDependency` (`Feature_`, `Dependency_`) VALUES ('Main', 'Twice')",
    L"INSERT INTO `ZQPartDependency` (`Dependency`, `UpgradeCode`, `Attributes`) VALUES ('Unused', "
    L"'{E0000000-0000-4000-8000-0000000003BF}', 0)",
    L"INSERT INTO `ZQ3rdPartyDependency` (`Dependency`, `SatisfiedCondition`, `Attributes`, `Name`) VALUES "
    L"('Twice', 'EDITORFOUND', 2, 'Editor')",
    L"INSERT INTO `ZQDependency` (`Feature_`, `Dependency_`) VALUES ('OneDocs', 'NeedsViewer')",
};

// The nine columns stand in the same order as the fields the test strings together from each part
// row, so a column added or moved here must move there too. Being an inner join, it drops a
// dependency with no upgrade code row and a feature with no product row, while 'Twice', with two
// upgrade codes, gives two rows for each feature naming it.
const wchar_t kPartJoin[] =
    L"SELECT ZQDependency.Feature_, ZQPartDependency.UpgradeCode, ZQPartDependency.ZQFeatureSubset, "
    L"ZQPartDependency.VersionMin, ZQPartDependency.VersionMax, ZQPartDependency.Languages, "
    L"ZQPartDependency.Attributes, ZQFeatureProduct.ProductCode, ZQDependency.Condition FROM ZQDependency, "
    L"ZQPartDependency, ZQFeatureProduct WHERE ZQPartDependency.Dependency=ZQDependency.Dependency_ AND "
    L"ZQDependency.Feature_=ZQFeatureProduct.Feature_ ";
// Seven columns this time, in the order of the second loop's fields. 'Twice' has a row in this
// dependency table as well as in ZQPartDependency, so one ZQDependency row can feed both joins.
const wchar_t kThirdPartyJoin[] =
    L"SELECT ZQDependency.Feature_, ZQ3rdPartyDependency.SatisfiedCondition, ZQ3rdPartyDependency.Attributes, "
    L"ZQ3rdPartyDependency.Name, ZQ3rdPartyDependency.VersionMin, ZQ3rdPartyDependency.Info, "
    L"ZQFeatureProduct.ProductCode FROM ZQDependency, ZQ3rdPartyDependency, ZQFeatureProduct WHERE "
    L"ZQDependency.Dependency_=ZQ3rdPartyDependency.Dependency AND ZQDependency.Feature_=ZQFeatureProduct.Feature_ ";

// Prepares a changed copy of the report package and reads it back through Windows Installer's own
// SQL. That gives the expected rows independently of the engine's in-memory matching.
class DependencyJoinTest : public tests::EngineFixture {
 protected:
  // The base set-up comes first, as the package is written into the machine it prepares. All
  // inserts are committed before the test body loads the engine.
  void SetUp() override {
    EngineFixture::SetUp();
    WriteMachineFile("dist/join.msi", tests::ReadFile(std::string(ENGINE_FIXTURE_DIR) + "/deps/report.msi"));
    MSIHANDLE database = 0;
    ASSERT_EQ(MsiOpenDatabaseW(Package().c_str(), MSIDBOPEN_TRANSACT, &database), 0u);
    // The statements run in the order listed, so the upgrade code ending in 2BF goes in before the
    // one ending in 1BF.
    for (const wchar_t* insert : kInserts) {
      MSIHANDLE view = 0;
      ASSERT_EQ(MsiDatabaseOpenViewW(database, insert, &view), 0u) << plat::ToUtf8(insert);
      ASSERT_EQ(MsiViewExecute(view, 0), 0u) << plat::ToUtf8(insert);
      MsiCloseHandle(view);
    }
    // A database opened for transactions keeps its changes only once committed; closing the handle
    // alone would discard the added rows.
    ASSERT_EQ(MsiDatabaseCommit(database), 0u);
    MsiCloseHandle(database);
  }
  std::wstring Package() const { return Root() + L"\\join.msi"; }

  // Every row of the query as its fields joined by '|'.
  std::vector<std::wstring> Rows(const wchar_t* query, unsigned fields) const {
    // Failures are noted with EXPECT here, because gtest's ASSERT macros return without a value
    // and can't be used in a method returning one. A query that fails gives an empty list, which
    // the size checks in the test then catch.
    std::vector<std::wstring> rows;
    MSIHANDLE database = 0, view = 0, record = 0;
    EXPECT_EQ(MsiOpenDatabaseW(Package().c_str(), MSIDBOPEN_READONLY, &database), 0u);
    EXPECT_EQ(MsiDatabaseOpenViewW(database, query, &view), 0u);
    MsiViewExecute(view, 0);
    // Every successful fetch hands out a new record handle, closed at the end of the loop body.
    // The loop ends on the first other result, normally the one for no more rows.
    while (MsiViewFetch(view, &record) == ERROR_SUCCESS) {
      std::wstring row;
      // Record fields count from 1; field 0 isn't a column.
      for (unsigned field = 1; field <= fields; ++field) {
        wchar_t text[300] = {};
        // The call overwrites the size with the length it found, so it is set afresh for each
        // field. The buffer holds 299 characters and a terminator, and integer columns arrive as
        // decimal text, comparable with std::to_wstring.
        DWORD size = 300;
        MsiRecordGetStringW(record, field, text, &size);
        row += std::wstring(field > 1 ? L"|" : L"") + text;
      }
      rows.push_back(row);
      MsiCloseHandle(record);
    }
    MsiCloseHandle(view);
    MsiCloseHandle(database);
    return rows;
  }
};

TEST_F(DependencyJoinTest, TheRowsAreTheJoinsInItsOrder) {
  WriteIni("[Parts]\nOne=1\nTwo=1\nThree=1\n\n" + Part("One", "A1") + Part("Two", "B1") + Part("Three", "C1"),
           "join.msi");
  engine::EngineHost host;
  host.Load(Root().c_str(), nullptr);
  CDistribution& d = host.distribution;
  d.GetFeatureTree().Populate(d.GetMergedSession().get());
  // Fills both row lists compared below, after the features have been read into the tree.
  d.PopulateZqDependencyInfo();

  std::vector<std::wstring> parts, thirdParty;
  // A row without a part gives an empty product code rather than a null dereference.
  for (const CZqDependencyRow& row : d.GetDependencyRows())
    parts.push_back(row.GetFeature() + L"|" + row.GetUpgradeCode() + L"|" + row.GetFeatureSubset() + L"|" +
                    row.GetVersionMin() + L"|" + row.GetVersionMax() + L"|" + row.GetLanguages() + L"|" +
                    std::to_wstring(row.GetAttributes()) + L"|" +
                    (row.GetPart() ? row.GetPart()->GetProductCode() : L"") + L"|" + row.GetCondition());
  for (const Zq3rdPartyDependencyRow& row : d.GetThirdPartyDependencyRows())
    thirdParty.push_back(row.GetFeatureKey() + L"|" + row.GetSatisfiedCondition() + L"|" +
                         std::to_wstring(row.GetAttributes()) + L"|" + row.GetName() + L"|" + row.GetVersionMin() +
                         L"|" + row.GetInfo() + L"|" + (row.GetPart() ? row.GetPart()->GetProductCode() : L""));
  // The counts 9 and 7 must equal the columns each query selects; a smaller number would leave the
  // last columns out of the comparison.
  const std::vector<std::wstring> joinedParts = Rows(kPartJoin, 9), joinedThirdParty = Rows(kThirdPartyJoin, 7);
  // Without the size checks, two empty lists would compare equal and the test would pass having
  // matched nothing. The four added rows are 'Main' and 'TwoCore', each with both upgrade codes of
  // 'Twice'.
  ASSERT_GE(joinedParts.size(), 8u);  // the report's rows and the four added here
  // Comparing the vectors whole checks the order and any repeated rows along with the contents.
  EXPECT_EQ(parts, joinedParts);
  ASSERT_EQ(joinedThirdParty.size(), 4u);
  EXPECT_EQ(thirdParty, joinedThirdParty);
}

}  // namespace
