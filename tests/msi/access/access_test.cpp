#include <gtest/gtest.h>

#include <string>

#include "msi/msi_object.h"
#include "msi/summary_info.h"
#include "msi/table_information.h"
#include "support/machine_test.h"
#include "support/msi_test.h"
#include "toolbox/system_errors.h"

namespace {

using tests::MsiCode;
using tests::Str;

class MsiAccess : public tests::MachineTest {
 protected:
  std::wstring Copy(const char* fixture, const char* as = "pkg.msi") {
    WriteMachineFile(std::string("drive_c/") + as, tests::ReadFile(std::string(MSI_FIXTURE_DIR) + "/" + fixture));
    std::string name = as;
    return L"C:\\" + std::wstring(name.begin(), name.end());
  }
  MsiSmartPtr<MsiDatabase> OpenCopy(int mode = 0) { return MsiDatabase::Open(Copy("sample.msi").c_str(), mode); }
};

TEST_F(MsiAccess, TablesAndProperties) {
  MsiSmartPtr<MsiDatabase> db = OpenCopy();
  EXPECT_TRUE(db->TableExists(L"Items"));
  EXPECT_FALSE(db->TableExists(L"Nope"));
  EXPECT_FALSE(db->TableExists(L"It's"));
  EXPECT_FALSE(db->IsTableEmpty(L"Items"));
  EXPECT_TRUE(db->IsTableEmpty(L"Empty"));
  EXPECT_EQ(MsiCode([&] { db->IsTableEmpty(L"Items` WHERE `Name"); }), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(Str(db->GetPropertyValue(L"ProductName")), L"Sample Product");
  EXPECT_EQ(Str(db->GetPropertyValue(L"Missing")), L"");
  // Quotes in names and values are data, never SQL.
  EXPECT_EQ(Str(db->GetPropertyValue(L"Quoted")), L"it's \"quoted\" `here`");
  EXPECT_EQ(Str(db->GetPropertyValue(L"x' OR `Property`<>'")), L"");
  CharPtrZarithString described;
  EXPECT_EQ(Str(db->Describe(described)).rfind(L"MSI Database Handle: ", 0), 0u);

  // A failing query raises its code with the error record's text.
  try {
    db->OpenView(L"SELECT * FROM `%s`", L"Nope");
    FAIL();
  } catch (const MsiInstallerError& e) {
    EXPECT_EQ(e.GetErrorCode(), static_cast<int>(ERROR_BAD_QUERY_SYNTAX));
    EXPECT_EQ(Str(db->FormatErrorRecord(e.GetErrorRecord())),
              L"Database: C:\\pkg.msi. Unknown table 'Nope' in SQL query: SELECT * FROM `Nope`");
  }
}

TEST_F(MsiAccess, SetPropertyWithQuotesAndErrorRecordWithoutErrorTable) {
  MsiSmartPtr<MsiDatabase> db = OpenCopy(1);
  db->SetProperty(L"It's", L"value with ' and `");
  db->SetProperty(L"Count", 42);
  db->SetProperty(L"Count", 43);
  db->Commit();
  db = MsiDatabase::Open(L"C:\\pkg.msi");
  EXPECT_EQ(Str(db->GetPropertyValue(L"It's")), L"value with ' and `");
  EXPECT_EQ(Str(db->GetPropertyValue(L"Count")), L"43");

  MsiSmartPtr<MsiDatabase> bare = MsiDatabase::Open(L"C:\\bare.msi", 3);
  MsiSmartPtr<MsiRecord> error = MsiRecord::Create(2);
  error->SetInteger(1, 2259);
  error->SetString(2, L"x");
  EXPECT_EQ(Str(bare->FormatErrorRecord(error)), L"1: 2259 2: x ");
  MsiSmartPtr<MsiRecord> empty = MsiRecord::Create(1);
  EXPECT_EQ(MsiCode([&] { bare->FormatErrorRecord(empty); }), ERROR_INVALID_PARAMETER);
}

TEST_F(MsiAccess, CreateTableStatements) {
  MsiColumnDescriptor held[] = {{L"Key", L"s72", true}, {L"Val", L"j4", false}, {nullptr, nullptr, false}};
  EXPECT_EQ(std::wstring(MsiDatabase::BuildCreateTableQuery(L"T", held, -1, true).GetString()),
            L"CREATE TABLE T (Key CHAR(72) NOT NULL, Val LONG NOT NULL TEMPORARY PRIMARY KEY `Key`) HOLD");
  MsiColumnDescriptor kinds[] = {{L"A", L"S0", false}, {L"B", L"i2", true}, {L"C", L"L255", true},
                                 {L"D", L"v0", false}, {L"E", L"x9", false}};
  EXPECT_EQ(std::wstring(MsiDatabase::BuildCreateTableQuery(L"U", kinds, 5, false).GetString()),
            L"CREATE TABLE U (A LONGCHAR, B SHORT NOT NULL, C CHAR(255) LOCALIZABLE, D OBJECT NOT NULL, E  "
            L"PRIMARY KEY `B`, `C`)");

  // A held table with a temporary column on a read-only database takes
  // temporary rows, visible until the database is closed.
  MsiSmartPtr<MsiDatabase> db = OpenCopy();
  MsiColumnDescriptor columns[] = {{L"`Name`", L"s72", true}, {L"`Level`", L"j4", false}, {nullptr, nullptr, false}};
  EXPECT_EQ(MsiCode([&] { db->CreateTable(L"ZQTemp", columns, -1, true); }), ERROR_INVALID_PARAMETER);
  MsiColumnDescriptor plain[] = {{L"Name", L"s72", true}, {L"Level", L"j4", false}, {nullptr, nullptr, false}};
  db->CreateTable(L"ZQTemp", plain, -1, true);
  MsiSmartPtr<MsiView> view = db->OpenView(L"SELECT `Name`, `Level` FROM `ZQTemp`");
  view->Execute();
  MsiSmartPtr<MsiRecord> row = MsiRecord::Create(2);
  row->SetString(1, L"a");
  row->SetInteger(2, 3);
  view->Modify(MSIMODIFY_INSERT_TEMPORARY, row);
  EXPECT_FALSE(db->IsTableEmpty(L"ZQTemp"));
  MsiSmartPtr<MsiRecord> types = view->GetColumnTypes();
  EXPECT_EQ(Str(types->GetStringValue(1)) + L"," + Str(types->GetStringValue(2)), L"s72,j4");  // the temporary column keeps its letter
  db = MsiDatabase::Open(L"C:\\pkg.msi");
  EXPECT_FALSE(db->TableExists(L"ZQTemp"));
}

TEST_F(MsiAccess, ViewsRecordsAndModify) {
  MsiSmartPtr<MsiDatabase> db = OpenCopy(1);
  MsiSmartPtr<MsiRecord> row;
  {
    MsiSmartPtr<MsiView> view = db->OpenView(L"SELECT `Name`, `Num`, `Text` FROM `Items` WHERE `Num` < %d", 2);
    view->Execute();
    row = view->Fetch();
    ASSERT_TRUE(row);
    EXPECT_FALSE(view->Fetch());
    EXPECT_FALSE(view->Fetch());
  }
  // The row keeps its view and database alive.
  EXPECT_EQ(row->GetFieldCount(), 3u);
  EXPECT_EQ(row->GetInteger(2), 1);
  CharPtrZarithString text;
  EXPECT_TRUE(row->GetView()->GetDatabase());
  std::wstring described = Str(row->Describe(text));
  EXPECT_EQ(described.rfind(L"MSI View Record Handle: ", 0), 0u);
  EXPECT_NE(described.find(L" ('k1' '1' 'one' ) from MSI View Handle: "), std::wstring::npos) << described;
  EXPECT_EQ(Str(row->GetStringValue(0)), L"");  // describing left the template alone

  MsiSmartPtr<MsiRecord> r = MsiRecord::Create(2);
  EXPECT_EQ(MsiCode([&] { r->GetInteger(1); }), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(r->GetIntegerOrDefault(1, -5), -5);
  EXPECT_EQ(Str(r->GetStringValue(2)), L"");
  r->SetString(2, nullptr);
  EXPECT_EQ(MsiCode([] { MsiRecord::Create(70000); }), ERROR_INVALID_PARAMETER);

  MsiSmartPtr<MsiView> items = db->OpenView(L"SELECT `Name`, `Num`, `Text` FROM `Items`");
  items->Execute();
  MsiSmartPtr<MsiRecord> dup = MsiRecord::Create(3);
  dup->SetString(1, L"k1");
  dup->SetInteger(2, 9);
  // A refused insert (error record 2259) is dropped only when asked.
  EXPECT_EQ(MsiCode([&] { items->Modify(MSIMODIFY_INSERT, dup); }), ERROR_FUNCTION_FAILED);
  EXPECT_EQ(MsiCode([&] { items->Modify(MSIMODIFY_INSERT, dup, true); }), 0);
  // Any other failure still raises.
  EXPECT_EQ(MsiCode([&] { items->Modify(MSIMODIFY_UPDATE, MsiRecord::Create(3), true); }), ERROR_FUNCTION_FAILED);
  MsiSmartPtr<MsiDatabase> ro = MsiDatabase::Open(L"C:\\pkg.msi");
  MsiSmartPtr<MsiView> roView = ro->OpenView(L"SELECT `Name`, `Num`, `Text` FROM `Items`");
  dup->SetString(1, L"new");
  EXPECT_EQ(MsiCode([&] { roView->Modify(MSIMODIFY_INSERT, dup, true); }), ERROR_ACCESS_DENIED);

  // Streams, through the helpers.
  EXPECT_TRUE(db->ReadStream(L"Binary", L"Logo", L"C:\\logo.bin"));
  EXPECT_EQ(ReadMachineFile("drive_c/logo.bin"), "LOGO-BYTES-0123456789");
  EXPECT_FALSE(db->ReadStream(L"Binary", L"Nope", L"C:\\nope.bin"));
  WriteMachineFile("drive_c/big.bin", std::string(3000, 'z'));
  db->WriteStream(L"Binary", L"Big", L"C:\\big.bin");
  EXPECT_TRUE(db->ReadStream(L"Binary", L"Big", L"C:\\big2.bin"));
  EXPECT_EQ(ReadMachineFile("drive_c/big2.bin"), std::string(3000, 'z'));
  CharPtrZarithString keys;
  EXPECT_EQ(db->GetPrimaryKeys(L"Items", keys), 1);
  EXPECT_EQ(Str(keys), L"`Name`");
}

TEST_F(MsiAccess, CodepageExportImportAndCopy) {
  MsiSmartPtr<MsiDatabase> db = OpenCopy(1);
  EXPECT_EQ(db->GetCodepage(), 0);
  db->SetCodepage(1252);
  EXPECT_EQ(db->GetCodepage(), 1252);
  db->SetCodepage(0);
  EXPECT_EQ(db->GetCodepage(), 0);

  db->ExportTable(L"Items", L"C:\\Items.idt");
  std::string first = ReadMachineFile("drive_c/Items.idt");
  db->OpenView(L"DROP TABLE `Items`")->Execute();
  EXPECT_FALSE(db->TableExists(L"Items"));
  db->ImportTable(L"C:\\Items.idt");
  db->ExportTable(L"Items", L"C:\\again.idt");
  EXPECT_EQ(ReadMachineFile("drive_c/again.idt"), first);
  EXPECT_EQ(MsiCode([&] { db->ExportTable(L"Items", L"C:\\missing\\Items.idt"); }), ERROR_BAD_PATHNAME);
  EXPECT_EQ(MsiCode([&] { db->ApplyTransform(L"C:\\missing.mst", 58); }), ERROR_OPEN_FAILED);

  // A table copied into a database that lacks it; copying again skips the
  // rows already there.
  MsiSmartPtr<MsiDatabase> target = MsiDatabase::Open(L"C:\\copy.msi", 3);
  target->CopyTable(db, L"Items");
  target->CopyTable(db, L"Items");
  MsiTableInformation info(target, L"Items");
  EXPECT_STREQ(info.GetColumnType(3), L"S255");
  MsiSmartPtr<MsiView> view = target->OpenView(L"SELECT `Name` FROM `Items`");
  view->Execute();
  int rows = 0;
  while (view->Fetch()) ++rows;
  EXPECT_EQ(rows, 6);
  CharPtrZarithString keys;
  EXPECT_EQ(target->GetPrimaryKeys(L"Items", keys), 1);
}

TEST_F(MsiAccess, TableInformationAndUniqueKeys) {
  MsiSmartPtr<MsiDatabase> db = OpenCopy(1);
  EXPECT_EQ(MsiCode([&] { MsiTableInformation info(db, L"Nope"); }), ERROR_INVALID_TABLE);
  MsiTableInformation info(db, L"Items");
  ASSERT_EQ(info.m_columnCount, 3u);
  EXPECT_STREQ(info.GetColumnName(1), L"Name");
  EXPECT_STREQ(info.GetColumnType(2), L"i2");
  EXPECT_EQ(info.GetColumnIndex(L"Num"), 2u);
  EXPECT_EQ(MsiCode([&] { info.GetColumnIndex(L"num"); }), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(info.HasColumn(L"num"));
  EXPECT_EQ(MsiCode([&] { info.GetColumnName(0); }), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(MsiCode([&] { info.GetColumnType(4); }), ERROR_INVALID_PARAMETER);

  EXPECT_STREQ(info.GetUniqueKeyValue(db, L"Name", L"Free"), L"Free");
  EXPECT_STREQ(info.GetUniqueKeyValue(db, L"Name", L"K"), L"K3");
  EXPECT_STREQ(info.GetUniqueKeyValue(db, L"Name", L"M"), L"M");
  MsiSmartPtr<MsiView> view = db->OpenView(L"SELECT `Name`, `Num` FROM `Items`");
  view->Execute();
  MsiSmartPtr<MsiRecord> m = MsiRecord::Create(2);
  m->SetString(1, L"M");
  m->SetInteger(2, 1);
  view->Modify(MSIMODIFY_INSERT_TEMPORARY, m);
  EXPECT_STREQ(info.GetUniqueKeyValue(db, L"Name", L"M"), L"M4");
  EXPECT_STREQ(info.GetUniqueKeyValue(db, L"Name", L"it's"), L"it's");  // bound, not pasted
  std::wstring id = info.GetUniqueKeyValue(db, L"Name", L"");
  ASSERT_EQ(id.size(), 36u);
  EXPECT_EQ(id[8], L'_');
  EXPECT_EQ(id.find_first_of(L"-{}abcdef"), std::wstring::npos);
  CharPtrZarithString described;
  EXPECT_EQ(Str(info.Describe(described)), L"MsiTableInformation Object for table Items");

  for (auto [in, out] : {std::pair{L"1a-b", L"_1a_b"}, {L"A.b_1", L"A.b_1"}, {L"x y", L"x_y"}}) {
    CharPtrZarithString s(in);
    MsiTableInformation::MakeValidIdentifier(s);
    EXPECT_EQ(Str(s), out);
  }
}

TEST_F(MsiAccess, DatabaseTemplateEdits) {
  std::wstring path = Copy("sample.msi");
  MsiSmartPtr<MsiDatabaseSummaryInfo> si = MsiDatabaseSummaryInfo::Open(path.c_str(), 19);
  auto with = [&](const wchar_t* t) { si->SetStringProperty(PID_TEMPLATE, t); };
  auto tmpl = [&] { return si->GetString(PID_TEMPLATE); };

  with(L"Intel,x64;1033,1031");
  EXPECT_EQ(si->GetPlatforms(), 5u);
  EXPECT_EQ(si->GetLanguageCount(), 2u);
  EXPECT_EQ(si->GetLanguage(0), 1033);
  EXPECT_EQ(si->GetLanguage(1), 1031);
  EXPECT_TRUE(si->HasLanguage(1031));
  EXPECT_EQ(MsiCode([&] { si->GetLanguage(2); }), ERROR_INVALID_PARAMETER);
  for (auto [t, mask] : {std::pair{L"intel64;", 8u}, {L"INTEL64;", 8u}, {L"AMD64", 4u}, {L"Intel,Sparc", 1u}, {L"", 0u}}) {
    with(t);
    EXPECT_EQ(si->GetPlatforms(), mask) << t;
  }
  with(L"intel64;");
  EXPECT_EQ(si->GetLanguageCount(), 0u);
  with(L"Intel");
  EXPECT_EQ(si->GetLanguage(0), 65535);
  with(L"Alpha;1033");
  si->SetPlatforms(9);
  EXPECT_EQ(tmpl(), L"Intel,Intel64;1033");
  with(L"Intel;");
  EXPECT_EQ(si->AddLanguage(1031), 1u);
  EXPECT_EQ(tmpl(), L"Intel;1031");
  with(L"Intel;1033");
  EXPECT_EQ(si->AddLanguage(1031), 2u);
  EXPECT_EQ(tmpl(), L"Intel;1033,1031");
  EXPECT_TRUE(si->RemoveLanguage(1033));
  EXPECT_EQ(tmpl(), L"Intel;1031");
  with(L"Intel;1033,1031");
  si->ClearLanguages();
  EXPECT_EQ(tmpl(), L"Intel;");

  EXPECT_FALSE(si->SetPackageCode(L"11111111-2222-3333-4444-555555555555"));
  EXPECT_FALSE(si->SetPackageCode(L"{not a guid at all, but long enough.}"));
  EXPECT_TRUE(si->SetPackageCode(L"{11111111-2222-3333-4444-55555555AAAA}"));
  GUID g{};
  ASSERT_TRUE(si->GetPackageCode(g));
  EXPECT_EQ(g.Data1, 0x11111111u);
  EXPECT_EQ(g.Data4[7], 0xAA);
  si->NewPackageCode();
  CharPtrZarithString code;
  EXPECT_EQ(Str(si->GetPackageCode(code)).size(), 38u);
  EXPECT_NE(Str(code), L"{11111111-2222-3333-4444-55555555AAAA}");

  si->SetWordCount(0);
  si->SetShortNames();
  si->SetCompressed();
  EXPECT_EQ(si->GetWordCount(), 3);
  si->SetLongNames();
  EXPECT_TRUE(si->IsLongNames());
  EXPECT_TRUE(si->IsCompressed());
  si->SetIntegerProperty(PID_CHARCOUNT, 0);
  si->AddValidationFlags(0x5);
  si->AddErrorConditionFlags(0x3A);
  EXPECT_EQ(si->GetIntegerProperty(PID_CHARCOUNT), 0x5003A);
  EXPECT_TRUE(si->HasValidationFlags(0x4));
  si->RemoveErrorConditionFlags(0x2);
  EXPECT_EQ(si->GetErrorConditionFlags(), 0x38u);
  EXPECT_EQ(si->GetValidationFlags(), 0x5u);

  // Copy another package's properties; persist and read back.
  si->CopyFromFile(Copy("product.msi", "product.msi").c_str());
  CharPtrZarithString subject;
  EXPECT_EQ(Str(si->GetSubject(subject)), L"Wix Sample");
  EXPECT_EQ(si->GetString(PID_TEMPLATE), L"x64;1033");
  si->Persist();
  si = MsiDatabaseSummaryInfo::Open(path.c_str());
  EXPECT_EQ(Str(si->GetAuthor(subject)), L"Tervain");
  CharPtrZarithString described;
  EXPECT_EQ(Str(si->Describe(described)).rfind(L"MSI Database Summary Information Handle ", 0), 0u);
}

TEST_F(MsiAccess, TransformAndPatchTexts) {
  std::wstring path = Copy("sample.msi");
  MsiSmartPtr<MsiTransformSummaryInfo> t = MsiTransformSummaryInfo::Open(path.c_str(), 19);
  t->SetStringProperty(PID_TEMPLATE, L"x64;1041");
  EXPECT_EQ(t->GetTargetLanguage(), 1041);
  EXPECT_EQ(t->GetTargetPlatforms(), 4u);
  t->SetStringProperty(PID_TEMPLATE, L"x64");
  EXPECT_EQ(t->GetTargetLanguage(), 65535);
  t->SetTargetLanguage(1031);
  EXPECT_EQ(t->GetString(PID_TEMPLATE), L"x64;1031");
  t->SetStringProperty(PID_LASTAUTHOR, L"Intel;1033");
  t->SetUpgradePlatforms(5);
  EXPECT_EQ(t->GetString(PID_LASTAUTHOR), L"Intel,x64;1033");

  t->SetStringProperty(PID_REVNUMBER, L"{AAA}1.0;{BBB}2.0;{CCC}");
  CharPtrZarithString v;
  EXPECT_EQ(Str(t->GetTargetProductCode(v)), L"{AAA}");
  EXPECT_EQ(Str(t->GetUpgradeVersion(v)), L"2.0");
  t->SetTargetVersion(L"1.5");
  EXPECT_EQ(t->GetString(PID_REVNUMBER), L"{AAA} 1.5;{BBB} 2.0;{CCC}");
  EXPECT_EQ(Str(t->GetTargetVersion(v)), L"1.5");
  EXPECT_EQ(Str(t->GetUpgradeCode(v)), L"{CCC}");
  // Over-long fields are cut and leave the others alone.
  t->SetStringProperty(PID_REVNUMBER, (L"{" + std::wstring(60, L'X') + L"}" + std::wstring(50, L'9') + L";{B}2;{C}").c_str());
  EXPECT_EQ(Str(t->GetTargetProductCode(v)), L"{" + std::wstring(40, L'X') + L"}");
  EXPECT_EQ(Str(t->GetTargetVersion(v)), std::wstring(30, L'9'));
  EXPECT_EQ(Str(t->GetUpgradeProductCode(v)), L"{B}");

  MsiSmartPtr<MsiPatchSummaryInfo> p = MsiPatchSummaryInfo::Open(path.c_str(), 19);
  p->SetStringProperty(PID_TEMPLATE, L"{P1};{P2};");
  EXPECT_EQ(p->GetTargetProductCount(), 2u);
  EXPECT_FALSE(p->GetTargetProductCode(2, v));
  EXPECT_EQ(Str(v), L"");
  EXPECT_EQ(p->AddTargetProductCode(L"{P3}"), 3u);
  EXPECT_EQ(p->GetString(PID_TEMPLATE), L"{P1};{P2};{P3}");
  p->SetStringProperty(PID_REVNUMBER, L"{11111111-2222-3333-4444-555555555555}{O1}{O2}{O3}");
  EXPECT_EQ(p->GetObsoletedPatchCount(), 3u);
  ASSERT_TRUE(p->GetObsoletedPatchCode(1, v));
  EXPECT_EQ(Str(v), L"{O2}");
  EXPECT_TRUE(p->SetPatchCode(L"{99999999-2222-3333-4444-555555555555}"));
  EXPECT_EQ(p->GetString(PID_REVNUMBER), L"{99999999-2222-3333-4444-555555555555}{O1}{O2}{O3}");
  p->RemoveObsoletedPatches();
  EXPECT_EQ(p->GetObsoletedPatchCount(), 0u);
  EXPECT_EQ(Str(p->GetPatchCode(v)), L"{99999999-2222-3333-4444-555555555555}");
  // Malformed lists count only whole "{...}" entries.
  p->SetStringProperty(PID_REVNUMBER, L"{P}junk}{O1}}{O2");
  EXPECT_EQ(p->GetObsoletedPatchCount(), 1u);
  EXPECT_EQ(p->AddObsoletedPatch(L"{O3}"), 2u);
}

}  // namespace
