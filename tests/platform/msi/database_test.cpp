#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "plat/msi_engine.h"
#include "plat/pathmap.h"
#include "support/machine_test.h"
#include "windows.h"

// libmsi keeps a few allocations for the life of the process.

namespace {

constexpr UINT kOk = ERROR_SUCCESS;

std::string Fixture(const char* name) { return std::string(MSI_FIXTURE_DIR) + "/" + name; }

std::wstring Text(MSIHANDLE r, UINT field) {
  DWORD n = 0;
  wchar_t empty[1] = {0};
  MsiRecordGetStringW(r, field, empty, &n);
  std::wstring s(n + 1, L'\0');
  DWORD room = n + 1;
  EXPECT_EQ(MsiRecordGetStringW(r, field, s.data(), &room), kOk);
  s.resize(room);
  return s;
}

MSIHANDLE StringRecord(std::initializer_list<const wchar_t*> values) {
  MSIHANDLE r = MsiCreateRecord(static_cast<UINT>(values.size()));
  UINT i = 1;
  for (const wchar_t* v : values) MsiRecordSetStringW(r, i++, v);
  return r;
}

class MsiDatabaseTest : public tests::MachineTest {
 protected:
  // A private copy of a fixture package in the machine, by its Windows path.
  std::wstring Copy(const char* fixture, const std::string& as = "pkg.msi") {
    WriteMachineFile("drive_c/" + as, tests::ReadFile(Fixture(fixture)));
    return L"C:\\" + std::wstring(as.begin(), as.end());
  }
  MSIHANDLE Open(const std::wstring& path, LPCWSTR mode = MSIDBOPEN_READONLY) {
    MSIHANDLE db = 0;
    EXPECT_EQ(MsiOpenDatabaseW(path.c_str(), mode, &db), kOk);
    return db;
  }
  // Every row of a query, fields joined by "|", rows by ";".
  std::wstring Rows(MSIHANDLE db, const wchar_t* sql, MSIHANDLE params = 0) {
    MSIHANDLE view = 0;
    EXPECT_EQ(MsiDatabaseOpenViewW(db, sql, &view), kOk) << sql;
    EXPECT_EQ(MsiViewExecute(view, params), kOk) << sql;
    std::wstring out;
    MSIHANDLE row;
    while (MsiViewFetch(view, &row) == kOk) {
      for (UINT f = 1; f <= MsiRecordGetFieldCount(row); ++f) out += (f > 1 ? L"|" : L"") + Text(row, f);
      out += L";";
      MsiCloseHandle(row);
    }
    MsiCloseHandle(view);
    return out;
  }
  UINT Run(MSIHANDLE db, const wchar_t* sql, MSIHANDLE params = 0) {
    MSIHANDLE view = 0;
    UINT r = MsiDatabaseOpenViewW(db, sql, &view);
    if (r == kOk) r = MsiViewExecute(view, params);
    MsiCloseHandle(view);
    return r;
  }
};

TEST_F(MsiDatabaseTest, OpenFailuresAndModes) {
  MSIHANDLE db = 7;
  EXPECT_EQ(MsiOpenDatabaseW(L"C:\\missing.msi", MSIDBOPEN_READONLY, &db), static_cast<UINT>(ERROR_OPEN_FAILED));
  EXPECT_EQ(db, 0u);
  WriteMachineFile("drive_c/text.msi", "not a database");
  EXPECT_EQ(MsiOpenDatabaseW(L"C:\\text.msi", MSIDBOPEN_READONLY, &db), static_cast<UINT>(ERROR_OPEN_FAILED));
  EXPECT_EQ(MsiOpenDatabaseW(nullptr, MSIDBOPEN_READONLY, &db), static_cast<UINT>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(MsiOpenDatabaseW(L"C:\\x.msi", MSIDBOPEN_READONLY, nullptr), static_cast<UINT>(ERROR_INVALID_PARAMETER));

  // A direct open released without commit leaves the file as it was.
  std::wstring path = Copy("sample.msi");
  db = Open(path, MSIDBOPEN_DIRECT);
  EXPECT_EQ(MsiGetDatabaseState(db), MSIDBSTATE_WRITE);
  MsiCloseHandle(db);
  ASSERT_TRUE(MachineFileExists("drive_c/pkg.msi"));
  db = Open(path);
  EXPECT_EQ(MsiGetDatabaseState(db), MSIDBSTATE_READ);
  EXPECT_EQ(Rows(db, L"SELECT `Value` FROM `Property` WHERE `Property`='ProductName'"), L"Sample Product;");
  MsiCloseHandle(db);
  EXPECT_EQ(MsiGetDatabaseState(db), MSIDBSTATE_ERROR);

  // An output path: the source stays, the commit writes the other file.
  db = Open(path, L"C:\\out.msi");
  EXPECT_EQ(Run(db, L"DELETE FROM `Items`"), kOk);
  EXPECT_EQ(MsiDatabaseCommit(db), kOk);
  MsiCloseHandle(db);
  db = Open(L"C:\\out.msi");
  EXPECT_EQ(Rows(db, L"SELECT `Name` FROM `Items`"), L"");
  MsiCloseHandle(db);
  db = Open(path);
  EXPECT_EQ(Rows(db, L"SELECT `Name` FROM `Items` WHERE `Num`=1"), L"k1;");
  MsiCloseHandle(db);

  // Create, commit, read back.
  db = Open(L"C:\\new.msi", MSIDBOPEN_CREATE);
  EXPECT_EQ(Run(db, L"CREATE TABLE `T` (`K` CHAR(10) NOT NULL PRIMARY KEY `K`)"), kOk);
  EXPECT_EQ(Run(db, L"INSERT INTO `T` (`K`) VALUES ('a')"), kOk);
  EXPECT_EQ(MsiDatabaseCommit(db), kOk);
  MsiCloseHandle(db);
  db = Open(L"C:\\new.msi");
  EXPECT_EQ(Rows(db, L"SELECT * FROM `T`"), L"a;");
  MsiCloseHandle(db);
}

TEST_F(MsiDatabaseTest, QueriesParametersAndColumnInfo) {
  MSIHANDLE db = Open(Copy("sample.msi"));
  MSIHANDLE p = StringRecord({L"Quoted"});
  EXPECT_EQ(Rows(db, L"SELECT `Value` FROM `Property` WHERE `Property`=?", p), L"it's \"quoted\" `here`;");
  MsiCloseHandle(p);
  EXPECT_EQ(Rows(db, L"SELECT Name FROM Items WHERE Text IS NOT NULL AND (Num=1 OR Num=3)"), L"k1;k3;");
  // A "?" without a value in the record is null.
  EXPECT_EQ(Rows(db, L"SELECT  Name FROM Items WHERE Name=? "), L"");
  p = MsiCreateRecord(1);
  EXPECT_EQ(Rows(db, L"SELECT Name FROM Items WHERE Num=? OR Name=?", p), L"");
  MsiCloseHandle(p);
  EXPECT_EQ(Rows(db, L"SELECT `Items`.`Name` FROM `Items`, `Property` WHERE `Items`.`Name`=`Property`.`Value`"), L"");
  EXPECT_EQ(Rows(db, L"SELECT Name FROM Items ORDER BY Num"), L"k1;k2;k3;k4;K;K2;");

  MSIHANDLE view = 0;
  ASSERT_EQ(MsiDatabaseOpenViewW(db, L"SELECT * FROM `Items`", &view), kOk);
  MSIHANDLE names = 0, types = 0;
  ASSERT_EQ(MsiViewGetColumnInfo(view, MSICOLINFO_NAMES, &names), kOk);
  ASSERT_EQ(MsiViewGetColumnInfo(view, MSICOLINFO_TYPES, &types), kOk);
  EXPECT_EQ(Text(names, 1) + L"," + Text(names, 2) + L"," + Text(names, 3), L"Name,Num,Text");
  EXPECT_EQ(Text(types, 1) + L"," + Text(types, 2) + L"," + Text(types, 3), L"s72,i2,S255");
  EXPECT_EQ(MsiViewGetColumnInfo(view, static_cast<MSICOLINFO>(5), &names), static_cast<UINT>(ERROR_INVALID_PARAMETER));
  MsiCloseHandle(types);
  MSIHANDLE row = 0;
  EXPECT_EQ(MsiViewFetch(view, &row), static_cast<UINT>(ERROR_FUNCTION_FAILED));  // not executed
  ASSERT_EQ(MsiViewExecute(view, 0), kOk);
  ASSERT_EQ(MsiViewFetch(view, &row), kOk);
  EXPECT_EQ(MsiRecordGetInteger(row, 2), 1);
  EXPECT_EQ(MsiRecordDataSize(row, 2), sizeof(int));
  MsiCloseHandle(row);
  EXPECT_EQ(MsiViewClose(view), kOk);
  MsiCloseHandle(view);
  EXPECT_EQ(MsiViewClose(view), static_cast<UINT>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(MsiViewFetch(db, &row), static_cast<UINT>(ERROR_INVALID_HANDLE));  // a database is no view

  MSIHANDLE keys = 0;
  ASSERT_EQ(MsiDatabaseGetPrimaryKeysW(db, L"Items", &keys), kOk);
  EXPECT_EQ(Text(keys, 0) + L":" + Text(keys, 1), L"Items:Name");
  MsiCloseHandle(keys);
  EXPECT_EQ(MsiDatabaseGetPrimaryKeysW(db, L"Nope", &keys), static_cast<UINT>(ERROR_INVALID_TABLE));

  // A failing query leaves an error record naming the table.
  EXPECT_EQ(MsiDatabaseOpenViewW(db, L"SELECT * FROM `Nope`", &view), static_cast<UINT>(ERROR_BAD_QUERY_SYNTAX));
  MSIHANDLE error = MsiGetLastErrorRecord();
  ASSERT_NE(error, 0u);
  EXPECT_EQ(MsiRecordGetInteger(error, 1), 2228);
  EXPECT_EQ(Text(error, 3), L"Nope");
  MsiCloseHandle(error);
  MsiCloseHandle(db);
}

TEST_F(MsiDatabaseTest, StreamsOfBinaryRows) {
  MSIHANDLE db = Open(Copy("sample.msi"), MSIDBOPEN_TRANSACT);
  MSIHANDLE view = 0, row = 0;
  ASSERT_EQ(MsiDatabaseOpenViewW(db, L"SELECT `Data` FROM `Binary` WHERE `Name`='Logo'", &view), kOk);
  ASSERT_EQ(MsiViewExecute(view, 0), kOk);
  ASSERT_EQ(MsiViewFetch(view, &row), kOk);
  char buf[64];
  DWORD n = sizeof buf;
  ASSERT_EQ(MsiRecordReadStream(row, 1, buf, &n), kOk);
  EXPECT_EQ(std::string(buf, n), "LOGO-BYTES-0123456789");
  MsiCloseHandle(row);
  MsiCloseHandle(view);

  // Store a file as a new row's stream, through assign.
  WriteMachineFile("drive_c/icon.bin", std::string("\x01\x02\x00\x03", 4));
  ASSERT_EQ(MsiDatabaseOpenViewW(db, L"SELECT `Name`, `Data` FROM `Binary`", &view), kOk);
  ASSERT_EQ(MsiViewExecute(view, 0), kOk);
  MSIHANDLE rec = MsiCreateRecord(2);
  MsiRecordSetStringW(rec, 1, L"Icon");
  ASSERT_EQ(MsiRecordSetStreamW(rec, 2, L"C:\\icon.bin"), kOk);
  EXPECT_EQ(MsiViewModify(view, MSIMODIFY_ASSIGN, rec), kOk);
  MsiCloseHandle(rec);
  MsiCloseHandle(view);
  EXPECT_EQ(MsiDatabaseCommit(db), kOk);
  MsiCloseHandle(db);
  db = Open(L"C:\\pkg.msi");
  ASSERT_EQ(MsiDatabaseOpenViewW(db, L"SELECT `Data` FROM `Binary` WHERE `Name`='Icon'", &view), kOk);
  ASSERT_EQ(MsiViewExecute(view, 0), kOk);
  ASSERT_EQ(MsiViewFetch(view, &row), kOk);
  n = sizeof buf;
  ASSERT_EQ(MsiRecordReadStream(row, 1, buf, &n), kOk);
  EXPECT_EQ(std::string(buf, n), std::string("\x01\x02\x00\x03", 4));
  MsiCloseHandle(row);
  MsiCloseHandle(view);
  MsiCloseHandle(db);
}

TEST_F(MsiDatabaseTest, ModifyInsertAssignAndRefusedInsert) {
  MSIHANDLE db = Open(Copy("sample.msi"), MSIDBOPEN_TRANSACT);
  MSIHANDLE view = 0;
  ASSERT_EQ(MsiDatabaseOpenViewW(db, L"SELECT `Property`,`Value` FROM `Property`", &view), kOk);
  ASSERT_EQ(MsiViewExecute(view, 0), kOk);
  MSIHANDLE rec = StringRecord({L"New", L"it's new"});
  EXPECT_EQ(MsiViewModify(view, MSIMODIFY_INSERT, rec), kOk);
  // A second insert of the key is refused with error record 2259.
  EXPECT_EQ(MsiViewModify(view, MSIMODIFY_INSERT, rec), static_cast<UINT>(ERROR_FUNCTION_FAILED));
  MSIHANDLE error = MsiGetLastErrorRecord();
  ASSERT_NE(error, 0u);
  EXPECT_EQ(MsiRecordGetInteger(error, 1), 2259);
  MsiCloseHandle(error);
  MsiRecordSetStringW(rec, 2, L"assigned");
  EXPECT_EQ(MsiViewModify(view, MSIMODIFY_ASSIGN, rec), kOk);
  MsiRecordSetStringW(rec, 1, L"Other");
  EXPECT_EQ(MsiViewModify(view, MSIMODIFY_ASSIGN, rec), kOk);
  EXPECT_EQ(MsiViewModify(view, MSIMODIFY_DELETE, rec), kOk);
  EXPECT_EQ(MsiViewModify(view, static_cast<MSIMODIFY>(42), rec), static_cast<UINT>(ERROR_INVALID_PARAMETER));
  MsiCloseHandle(rec);
  MsiCloseHandle(view);
  EXPECT_EQ(Rows(db, L"SELECT `Value` FROM `Property` WHERE `Property`='New'"), L"assigned;");
  EXPECT_EQ(Rows(db, L"SELECT `Value` FROM `Property` WHERE `Property`='Other'"), L"");
  MsiCloseHandle(db);

  // A read-only database takes only temporary rows.
  db = Open(L"C:\\pkg.msi");
  ASSERT_EQ(MsiDatabaseOpenViewW(db, L"SELECT `Property`,`Value` FROM `Property`", &view), kOk);
  rec = StringRecord({L"Temp", L"1"});
  EXPECT_EQ(MsiViewModify(view, MSIMODIFY_INSERT, rec), static_cast<UINT>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(MsiViewModify(view, MSIMODIFY_INSERT_TEMPORARY, rec), kOk);
  MsiCloseHandle(rec);
  MsiCloseHandle(view);
  EXPECT_EQ(Rows(db, L"SELECT `Value` FROM `Property` WHERE `Property`='Temp'"), L"1;");
  MsiCloseHandle(db);
}

TEST_F(MsiDatabaseTest, HeldTemporaryTableOnReadOnlyDatabase) {
  MSIHANDLE db = Open(Copy("sample.msi"));
  ASSERT_EQ(Run(db, L"CREATE TABLE `Held` (`Key` CHAR(72) NOT NULL, `Val` LONG NOT NULL TEMPORARY PRIMARY KEY `Key`) HOLD"),
            kOk);
  ASSERT_EQ(Run(db, L"INSERT INTO `Held` (`Key`, `Val`) VALUES ('a', 1) TEMPORARY"), kOk);
  EXPECT_EQ(Run(db, L"ALTER TABLE `Items` ADD `Extra` SHORT TEMPORARY HOLD"), kOk);
  EXPECT_EQ(Rows(db, L"SELECT * FROM `Held`"), L"a|1;");
  MSIHANDLE view = 0, row = 0;
  ASSERT_EQ(MsiDatabaseOpenViewW(db, L"INSERT INTO `Held` (`Key`, `Val`) VALUES ('b', 2) TEMPORARY", &view), kOk);
  ASSERT_EQ(MsiViewExecute(view, 0), kOk);
  EXPECT_EQ(MsiViewFetch(view, &row), static_cast<UINT>(ERROR_FUNCTION_FAILED));  // no rows to fetch
  MsiCloseHandle(view);
  EXPECT_EQ(Rows(db, L"SELECT `Name` FROM `_Tables` WHERE `Name`='Held'"), L"Held;");
  MsiCloseHandle(db);
  db = Open(L"C:\\pkg.msi");
  EXPECT_EQ(Rows(db, L"SELECT `Name` FROM `_Tables` WHERE `Name`='Held'"), L"");
  MsiCloseHandle(db);
}

// libmsi faults the engine steers around.

TEST_F(MsiDatabaseTest, DeleteOfSeveralRowsDeletesThoseRows) {
  MSIHANDLE db = Open(Copy("sample.msi"), MSIDBOPEN_TRANSACT);
  EXPECT_EQ(Run(db, L"DELETE FROM `Items` WHERE `Num` > 2"), kOk);
  EXPECT_EQ(Rows(db, L"SELECT `Name` FROM `Items`"), L"k1;k2;");
  MSIHANDLE p = StringRecord({L"Quoted"});
  EXPECT_EQ(Run(db, L"DELETE FROM `Property` WHERE `Property`=?", p), kOk);
  MsiCloseHandle(p);
  EXPECT_EQ(Rows(db, L"SELECT `Property` FROM `Property`"), L"ProductName;ProductCode;");
  MsiCloseHandle(db);
}

TEST_F(MsiDatabaseTest, UpdateParametersAfterLiteralSetColumns) {
  MSIHANDLE db = Open(Copy("sample.msi"), MSIDBOPEN_TRANSACT);
  MSIHANDLE p = StringRecord({L"X", L"k2"});
  EXPECT_EQ(Run(db, L"UPDATE `Items` SET `Num`=7, `Text`=? WHERE `Name`=?", p), kOk);
  MsiCloseHandle(p);
  EXPECT_EQ(Rows(db, L"SELECT `Name`,`Num`,`Text` FROM `Items` WHERE `Num`=7"), L"k2|7|X;");
  MsiCloseHandle(db);
}

TEST_F(MsiDatabaseTest, TemporaryRowsSurviveCommitWithoutScramblingTheTable) {
  MSIHANDLE db = Open(Copy("sample.msi"), MSIDBOPEN_TRANSACT);
  ASSERT_EQ(Run(db, L"INSERT INTO `Items` (`Name`, `Num`, `Text`) VALUES ('t1', 9, 'temp') TEMPORARY"), kOk);
  MSIHANDLE view = 0;
  ASSERT_EQ(MsiDatabaseOpenViewW(db, L"SELECT `Name`,`Num`,`Text` FROM `Items`", &view), kOk);
  MSIHANDLE rec = MsiCreateRecord(3);
  MsiRecordSetStringW(rec, 1, L"t2");
  MsiRecordSetInteger(rec, 2, 10);
  ASSERT_EQ(MsiViewModify(view, MSIMODIFY_INSERT_TEMPORARY, rec), kOk);
  MsiCloseHandle(rec);
  MsiCloseHandle(view);
  ASSERT_EQ(Run(db, L"INSERT INTO `Items` (`Name`, `Num`, `Text`) VALUES ('p1', 11, 'kept')"), kOk);
  ASSERT_EQ(MsiDatabaseCommit(db), kOk);
  EXPECT_EQ(Rows(db, L"SELECT `Name` FROM `Items` WHERE `Num` > 8"), L"p1;t1;t2;");
  MsiCloseHandle(db);
  db = Open(L"C:\\pkg.msi");
  EXPECT_EQ(Rows(db, L"SELECT * FROM `Items`"), L"k1|1|one;k2|2|two;k3|3|three;k4|4|four;K|5|base;K2|6|base two;p1|11|kept;");
  MsiCloseHandle(db);
}

TEST_F(MsiDatabaseTest, CommitRefusesStringsTheCodepageCannotHold) {
  MSIHANDLE db = Open(Copy("sample.msi"), MSIDBOPEN_TRANSACT);
  WriteMachineFile("drive_c/cp.idt", "\r\n\r\n1252\t_ForceCodepage\r\n");
  ASSERT_EQ(MsiDatabaseImportW(db, L"C:\\", L"cp.idt"), kOk);
  ASSERT_EQ(Run(db, L"INSERT INTO `Property` (`Property`, `Value`) VALUES ('Cafe', 'caf\u00e9')"), kOk);
  EXPECT_EQ(MsiDatabaseCommit(db), kOk);
  MSIHANDLE p = StringRecord({L"Tokyo", L"\u6771\u4eac"});
  ASSERT_EQ(Run(db, L"INSERT INTO `Property` (`Property`, `Value`) VALUES (?, ?)", p), kOk);
  MsiCloseHandle(p);
  EXPECT_EQ(MsiDatabaseCommit(db), static_cast<UINT>(ERROR_FUNCTION_FAILED));
  MsiCloseHandle(db);
  db = Open(L"C:\\pkg.msi");
  EXPECT_EQ(Rows(db, L"SELECT `Value` FROM `Property` WHERE `Property`='Cafe'"), L"caf\u00e9;");
  MsiCloseHandle(db);
}

TEST_F(MsiDatabaseTest, KeyedLookupsUseTheIndexAndSeeChanges) {
  MSIHANDLE db = Open(Copy("sample.msi"), MSIDBOPEN_TRANSACT);
  MSIHANDLE p = StringRecord({L"ProductName"});
  for (int i = 0; i < 20; ++i)
    ASSERT_EQ(Rows(db, L"SELECT `Value` FROM `Property` WHERE `Property`=?", p), L"Sample Product;");
  MsiCloseHandle(p);
  EXPECT_EQ(Rows(db, L"SELECT `Value` FROM `Property` WHERE `Property`='Quoted'"), L"it's \"quoted\" `here`;");
  EXPECT_EQ(Rows(db, L"SELECT * FROM `Items` WHERE `Num`=3"), L"k3|3|three;");
  EXPECT_EQ(Rows(db, L"SELECT `Name` FROM `Items` WHERE `Name`='k'"), L"");  // exact, case-sensitive
  EXPECT_EQ(plat::msi::TableLoadsForTesting(db), 2u);
  ASSERT_EQ(Run(db, L"INSERT INTO `Property` (`Property`, `Value`) VALUES ('Added', 'yes')"), kOk);
  EXPECT_EQ(Rows(db, L"SELECT `Value` FROM `Property` WHERE `Property`='Added'"), L"yes;");
  EXPECT_EQ(plat::msi::TableLoadsForTesting(db), 3u);
  MsiCloseHandle(db);
}

TEST_F(MsiDatabaseTest, ConcurrentViewsOnSeveralThreads) {
  std::wstring path = Copy("sample.msi");
  MSIHANDLE shared = Open(path, MSIDBOPEN_TRANSACT);
  std::atomic<int> good{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 40; ++i) {
        MSIHANDLE db = shared, view = 0, row = 0;
        if (t % 2 && MsiOpenDatabaseW(path.c_str(), MSIDBOPEN_READONLY, &db) != kOk) continue;
        if (MsiDatabaseOpenViewW(db, L"SELECT `Name`, `Text` FROM `Items` WHERE `Num` > 0 ORDER BY `Num`", &view) == kOk &&
            MsiViewExecute(view, 0) == kOk) {
          int n = 0;
          while (MsiViewFetch(view, &row) == kOk) ++n, MsiCloseHandle(row);
          if (n == 6) ++good;
        }
        MsiCloseHandle(view);
        MSIHANDLE p = StringRecord({(L"T" + std::to_wstring(t * 100 + i)).c_str(), L"v"});
        MsiDatabaseOpenViewW(shared, L"INSERT INTO `Property` (`Property`, `Value`) VALUES (?, ?) TEMPORARY", &view);
        MsiViewExecute(view, p);
        MsiCloseHandle(view);
        MsiCloseHandle(p);
        if (db != shared) MsiCloseHandle(db);
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(good.load(), 320);
  EXPECT_EQ(Rows(shared, L"SELECT `Value` FROM `Property` WHERE `Property`='T739'"), L"v;");
  MsiCloseHandle(shared);
}

TEST_F(MsiDatabaseTest, ExportImportAndCodepage) {
  MSIHANDLE db = Open(Copy("sample.msi"), MSIDBOPEN_TRANSACT);
  ASSERT_EQ(MsiDatabaseExportW(db, L"Items", L"C:\\", L"Items.idt"), kOk);
  std::string first = ReadMachineFile("drive_c/Items.idt");
  EXPECT_EQ(first.substr(0, 38), "Name\tNum\tText\r\ns72\ti2\tS255\r\nItems\tName");
  ASSERT_EQ(Run(db, L"DROP TABLE `Items`"), kOk);
  ASSERT_EQ(MsiDatabaseImportW(db, L"C:\\", L"Items.idt"), kOk);
  ASSERT_EQ(MsiDatabaseExportW(db, L"Items", L"C:", L"again.idt"), kOk);
  EXPECT_EQ(ReadMachineFile("drive_c/again.idt"), first);

  ASSERT_EQ(MsiDatabaseExportW(db, L"_ForceCodepage", L"C:\\", L"cp.idt"), kOk);
  EXPECT_EQ(ReadMachineFile("drive_c/cp.idt"), "\r\n\r\n0\t_ForceCodepage\r\n");
  EXPECT_EQ(MsiDatabaseExportW(db, L"It`ems", L"C:\\", L"x.idt"), static_cast<UINT>(ERROR_INVALID_TABLE));
  EXPECT_EQ(MsiDatabaseImportW(db, L"C:\\", L"missing.idt"), static_cast<UINT>(ERROR_BAD_PATHNAME));
  EXPECT_EQ(MsiDatabaseApplyTransformW(db, L"C:\\missing.mst", 58), static_cast<UINT>(ERROR_OPEN_FAILED));
  EXPECT_NE(MsiDatabaseApplyTransformW(db, L"C:\\cp.idt", 58), kOk);
  MsiCloseHandle(db);
}

TEST_F(MsiDatabaseTest, SummaryInformation) {
  std::wstring path = Copy("sample.msi");
  MSIHANDLE si = 0;
  ASSERT_EQ(MsiGetSummaryInformationW(0, path.c_str(), 0, &si), kOk);
  UINT type = 99;
  wchar_t buf[64];
  DWORD n = 64;
  ASSERT_EQ(MsiSummaryInfoGetPropertyW(si, PID_TEMPLATE, &type, nullptr, nullptr, buf, &n), kOk);
  EXPECT_EQ(type, static_cast<UINT>(VT_LPSTR));
  EXPECT_EQ(std::wstring(buf, n), L"Intel;1033");
  n = 3;
  EXPECT_EQ(MsiSummaryInfoGetPropertyW(si, PID_TEMPLATE, &type, nullptr, nullptr, buf, &n),
            static_cast<UINT>(ERROR_MORE_DATA));
  EXPECT_EQ(n, 10u);
  // An unset string reads as empty, typed VT_EMPTY.
  n = 64;
  ASSERT_EQ(MsiSummaryInfoGetPropertyW(si, PID_COMMENTS, &type, nullptr, nullptr, buf, &n), kOk);
  EXPECT_EQ(type, static_cast<UINT>(VT_EMPTY));
  EXPECT_EQ(n, 0u);
  INT value = 0;
  ASSERT_EQ(MsiSummaryInfoGetPropertyW(si, PID_PAGECOUNT, &type, &value, nullptr, nullptr, nullptr), kOk);
  EXPECT_EQ(type, static_cast<UINT>(VT_I4));
  EXPECT_EQ(value, 200);
  EXPECT_EQ(MsiSummaryInfoSetPropertyW(si, PID_TITLE, VT_LPSTR, 0, nullptr, L"x"), static_cast<UINT>(ERROR_FUNCTION_FAILED));
  MsiCloseHandle(si);

  MSIHANDLE db = Open(path, MSIDBOPEN_TRANSACT);
  ASSERT_EQ(MsiGetSummaryInformationW(db, nullptr, 3, &si), kOk);
  EXPECT_EQ(MsiSummaryInfoSetPropertyW(si, PID_TITLE, VT_I4, 1, nullptr, nullptr), static_cast<UINT>(ERROR_DATATYPE_MISMATCH));
  EXPECT_EQ(MsiSummaryInfoSetPropertyW(si, 40, VT_I4, 1, nullptr, nullptr), static_cast<UINT>(ERROR_UNKNOWN_PROPERTY));
  ASSERT_EQ(MsiSummaryInfoSetPropertyW(si, PID_TEMPLATE, VT_LPSTR, 0, nullptr, L"x64;1031"), kOk);
  ASSERT_EQ(MsiSummaryInfoSetPropertyW(si, PID_WORDCOUNT, VT_I4, 2, nullptr, nullptr), kOk);
  FILETIME ft{0x12345678, 0x01d00000};
  ASSERT_EQ(MsiSummaryInfoSetPropertyW(si, PID_LASTSAVE_DTM, VT_FILETIME, 0, &ft, nullptr), kOk);
  EXPECT_EQ(MsiSummaryInfoSetPropertyW(si, PID_SUBJECT, VT_LPSTR, 0, nullptr, L"4th"), static_cast<UINT>(ERROR_FUNCTION_FAILED));
  ASSERT_EQ(MsiSummaryInfoPersist(si), kOk);
  MsiCloseHandle(si);
  ASSERT_EQ(MsiDatabaseCommit(db), kOk);
  MsiCloseHandle(db);

  ASSERT_EQ(MsiGetSummaryInformationW(0, path.c_str(), 0, &si), kOk);
  n = 64;
  ASSERT_EQ(MsiSummaryInfoGetPropertyW(si, PID_TEMPLATE, &type, nullptr, nullptr, buf, &n), kOk);
  EXPECT_EQ(std::wstring(buf, n), L"x64;1031");
  FILETIME back{};
  ASSERT_EQ(MsiSummaryInfoGetPropertyW(si, PID_LASTSAVE_DTM, &type, nullptr, &back, nullptr, nullptr), kOk);
  EXPECT_EQ(type, static_cast<UINT>(VT_FILETIME));
  EXPECT_EQ(back.dwHighDateTime, ft.dwHighDateTime);
  MsiCloseHandle(si);
}

TEST_F(MsiDatabaseTest, ExportsByOrdinal) {
  HMODULE msi = LoadLibraryW(L"msi.dll");
  ASSERT_NE(msi, nullptr);
  EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(msi, reinterpret_cast<LPCSTR>(92))),
            reinterpret_cast<void*>(&MsiOpenDatabaseW));
  EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(msi, reinterpret_cast<LPCSTR>(160))),
            reinterpret_cast<void*>(&MsiViewFetch));
  EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(msi, "MsiDatabaseCommit")),
            reinterpret_cast<void*>(&MsiDatabaseCommit));
}

}  // namespace
