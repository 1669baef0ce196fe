// The package model in the test's own process: the package-table cache on
// the fixture's merged package, GUID packing and language choice.
#include "model/part.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "model/feature_query_cache.h"
#include "model_fixture.h"
#include "support/msi_test.h"
#include "tools/model/host.h"

namespace {

// Calls the model's helpers directly, without the tool: the plain functions get literal text,
// while a FeatureQueryCache gets real databases. Merged opens the package copied into the test
// machine's distribution, and SummaryPatch writes a one-table database whose columns and key the
// test picks. A cache keeps its first answer even when it is handed another database, so a check
// that needs a new answer needs a new cache. Asking one cache twice, and comparing answers, view
// pointers or the query count, is how that memory is checked.
TEST(PackGuid, PacksTheGroupsAsTheProductsKeysName) {
  std::wstring packed;
  ASSERT_TRUE(PackGuid(L"{12345678-ABCD-EF01-2345-6789ABCDEF01}", packed));
  // The first three groups are reversed as wholes, so 12345678 becomes 87654321 and ABCD becomes
  // DCBA. The last two are swapped pair by pair, so 2345 becomes 3254. Braces and hyphens drop
  // out, which leaves 32 digits; letters keep their case.
  EXPECT_EQ(packed, L"87654321DCBA10FE32547698BADCFE10");
  ASSERT_TRUE(PackGuid(L"{12345678-abcd-ef01-2345-6789abcdef01}", packed));
  EXPECT_EQ(packed, L"87654321dcba10fe32547698badcfe10");
  // Text that is no GUID never becomes part of a registry path.
  for (const wchar_t* text : {L"", L"{12345678-ABCD-EF01-2345-6789ABCDEF0}", L"{12345678-ABCD-EF01-2345-6789ABCD\\..}",
                              L"{12345678-ABCD-EF01-2345'6789ABCDEF01}"}) {
    EXPECT_FALSE(PackGuid(text, packed)) << plat::ToUtf8(text);
    // On entering the loop, packed still holds the last good result, so a refusal has to empty it.
    // A caller that overlooks the false return then has no stale key name to use.
    EXPECT_TRUE(packed.empty());
  }
}

// 2057 is 2 * 1024 + 9, so its neutral language is 9. A listed 9 matches it, but 1033, another
// kind of English, does not, and the first entry 1031 is taken. List order decides: in 1031,0,1033
// the 0 is reached before the exact 1033. Text without a semicolon has no list and gives 0.
TEST(PartLanguage, FirstMatchOrNeutralOrZeroElseTheFirst) {
  struct Case {
    const wchar_t* list;
    LANGID user, expected;
  } cases[] = {
      {L"Intel;1031,1033", 1033, 1033},
      {L"Intel;1031,1033", 2057, 1031},
      {L"Intel;9,1031", 2057, 9},
      {L"Intel;1031,0,1033", 1033, 0},
      {L"Intel", 1033, 0},
      {L";1041", 1033, 1041},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ChoosePartLanguage(c.list, c.user), c.expected) << plat::ToUtf8(c.list) << " " << c.user;
}

class QueryCacheTest : public tests::ModelTest {
 protected:
  MsiSmartPtr<MsiDatabase> Merged() {
    return MsiDatabase::Open(plat::WindowsPathFromLinux(MachinePath("dist/merged.msi")).c_str(), 0);
  }
  // A new database holding only a ZQSummaryPatch of the given columns.
  MsiSmartPtr<MsiDatabase> SummaryPatch(const std::wstring& columns, const std::wstring& keys) {
    // Keeps counting across the tests of this process, so no call creates its database over the
    // file of an earlier one, which may still be open.
    static int count = 0;
    const std::wstring path = L"C:\\patch" + std::to_wstring(++count) + L".msi";
    MSIHANDLE handle = 0, view = 0;
    EXPECT_EQ(MsiOpenDatabaseW(path.c_str(), MSIDBOPEN_CREATE, &handle), static_cast<UINT>(ERROR_SUCCESS));
    const std::wstring create = L"CREATE TABLE `ZQSummaryPatch` (" + columns + L" PRIMARY KEY " + keys + L")";
    EXPECT_EQ(MsiDatabaseOpenViewW(handle, create.c_str(), &view), static_cast<UINT>(ERROR_SUCCESS));
    // The table is made when the view is executed; opening the view only prepares the statement.
    EXPECT_EQ(MsiViewExecute(view, 0), static_cast<UINT>(ERROR_SUCCESS));
    MsiCloseHandle(view);
    // Closing the handle without a commit would discard the table, and the reopened database would
    // be empty.
    EXPECT_EQ(MsiDatabaseCommit(handle), static_cast<UINT>(ERROR_SUCCESS));
    MsiCloseHandle(handle);
    return MsiDatabase::Open(path.c_str(), 0);
  }
};

TEST_F(QueryCacheTest, PresenceAnswersComeFromTheFirstComputation) {
  FeatureQueryCache cache;
  MsiSmartPtr<MsiDatabase> merged = Merged();
  EXPECT_TRUE(cache.HasLinkedDistFakeFeatureTables(merged));
  EXPECT_TRUE(cache.HasComponentCost(merged));
  EXPECT_FALSE(cache.HasFeatureDisplay(merged));
  EXPECT_TRUE(cache.HasProductPartProduct(merged));
  EXPECT_FALSE(cache.IsProductPartProductEmpty(merged));
  EXPECT_TRUE(cache.HasPartFileRows(merged));
  EXPECT_TRUE(cache.HasPartCacheInfoRows(merged));
  EXPECT_FALSE(cache.IsSummaryPatchKeyedByProductId(merged));
  // Asked of another database, the answers stay.
  MsiSmartPtr<MsiDatabase> other =
      SummaryPatch(L"`ProductId` CHAR(72) NOT NULL, `ProductCode` CHAR(38)", L"`ProductId`");
  // This database holds no table but ZQSummaryPatch, so the yes can only be the remembered one.
  // The no below is remembered too: a new cache answers yes to a key on ProductId, as
  // SummaryPatchKeyLayout shows.
  EXPECT_TRUE(cache.HasProductPartProduct(other));
  EXPECT_FALSE(cache.IsSummaryPatchKeyedByProductId(other));
}

TEST_F(QueryCacheTest, SummaryPatchKeyLayout) {
  struct Case {
    const wchar_t* columns;
    bool expected;
  } cases[] = {
      {L"`ProductCode` CHAR(38) NOT NULL, `ProductId` CHAR(72)", false},
      {L"`ProductCode` CHAR(38) NOT NULL, `Title` CHAR(72)", false},
      {L"`ProductId` CHAR(72) NOT NULL, `ProductCode` CHAR(38)", true},
  };
  for (const auto& c : cases) {
    // One cache for the whole loop would repeat the first row's answer for the others.
    FeatureQueryCache cache;
    std::wstring first = c.columns;
    // Keeps the quoted column name before the first space, which then serves as the primary key.
    first = first.substr(0, first.find(L' '));
    EXPECT_EQ(cache.IsSummaryPatchKeyedByProductId(SummaryPatch(c.columns, first)), c.expected)
        << plat::ToUtf8(c.columns);
  }
  // ProductCode not first and no ProductId: the column lookup fails once, then "no".
  FeatureQueryCache cache;
  // The second row above lacks ProductId as well but has ProductCode first, and gets its no
  // without an error.
  MsiSmartPtr<MsiDatabase> odd = SummaryPatch(L"`Title` CHAR(72) NOT NULL, `ProductCode` CHAR(38)", L"`Title`");
  EXPECT_EQ(tests::MsiCode([&] { cache.IsSummaryPatchKeyedByProductId(odd); }), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(cache.IsSummaryPatchKeyedByProductId(odd));
}

TEST_F(QueryCacheTest, PartFileFormsShareOneView) {
  FeatureQueryCache cache;
  MsiSmartPtr<MsiDatabase> merged = Merged();
  MsiSmartPtr<MsiView> first = cache.GetPartFileQueryWithAttributes(merged);
  MsiSmartPtr<MsiView> second = cache.GetPartFileQuery(merged);
  // The form with attributes is asked for first, and the plain form then hands out that same view,
  // so its callers see three columns as well.
  EXPECT_EQ(first.get(), second.get());
  EXPECT_EQ(second->GetColumnNames()->GetFieldCount(), 3u);
  // A view is prepared once and executed per caller.
  EXPECT_EQ(cache.GetMediaProductQuery(merged).get(), cache.GetMediaProductQuery(merged).get());
}

TEST_F(QueryCacheTest, PropertiesAndInstalledStatesAreAskedOnce) {
  Install("Alpha");
  FeatureQueryCache cache;
  MsiSmartPtr<MsiDatabase> merged = Merged();
  EXPECT_EQ(cache.GetProperty(merged, L"VornBuilderVersion"), L"9.1");
  EXPECT_EQ(cache.GetProperty(merged, L"NoSuchProperty"), L"");
  // A name that would end a pasted query is just a name.
  EXPECT_EQ(cache.GetProperty(merged, L"ZQARPVISIBLE' OR ''='"), L"");
  const wchar_t* alpha = L"{5A700000-0000-4000-8000-0000000000A1}";
  EXPECT_EQ(cache.GetInstalledFeatureState(alpha, L"Main"), INSTALLSTATE_LOCAL);
  EXPECT_EQ(cache.GetInstalledFeatureState(alpha, L"Main"), INSTALLSTATE_LOCAL);
  // The second call with the same product and feature was answered from the cache; only the first
  // reached Windows Installer.
  EXPECT_EQ(cache.GetInstalledStateQueryCount(), 1u);
  // Names compare exactly: another letter case is another question (which
  // Windows Installer answers from its registry, where case does not count).
  EXPECT_EQ(cache.GetInstalledFeatureState(alpha, L"main"), INSTALLSTATE_LOCAL);
  EXPECT_EQ(cache.GetInstalledStateQueryCount(), 2u);
}

TEST_F(QueryCacheTest, ListsBeforePopulationAreUninitialized) {
  CPart part;
  EXPECT_EQ(part.GetResultCode(), 13);
  EXPECT_EQ(part.GetActionState(), CPart::kActionNotComputed);
  // Asking for the list raises an error instead of giving an empty list, so a part not yet
  // populated can't be mistaken for one without relatives.
  try {
    part.GetRelatedParts();
    FAIL() << "no error";
  } catch (ZQInstallerError::IInstallerError& e) {
    EXPECT_EQ(e.GetErrorCode(), 10003);
    EXPECT_NE(std::wstring(e.GetDescription()).find(L"Object not initialized"), std::wstring::npos);
  }
}

}  // namespace
