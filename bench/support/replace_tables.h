// Replaces tables of a fixture package with the .idt files a benchmark
// wrote, so that one fixture serves every size.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>

#include "plat/pathmap.h"
#include "plat/strconv.h"
#include "windows.h"

namespace bench {

// Each table is dropped, then imported from `folder` (a Linux path ending
// in '/') when its file is there. The run ends on a failure.
inline void ReplaceTables(const wchar_t* package, const std::string& folder,
                          std::initializer_list<const wchar_t*> tables) {
  MSIHANDLE database = 0;
  if (MsiOpenDatabaseW(package, MSIDBOPEN_TRANSACT, &database) != ERROR_SUCCESS) std::exit(1);
  const std::wstring windowsFolder = plat::WindowsPathFromLinux(folder);
  for (const wchar_t* table : tables) {
    MSIHANDLE view = 0;
    const std::wstring drop = std::wstring(L"DROP TABLE `") + table + L"`";
    if (MsiDatabaseOpenViewW(database, drop.c_str(), &view) == ERROR_SUCCESS) {
      MsiViewExecute(view, 0);
      MsiCloseHandle(view);
    }
    const std::wstring file = std::wstring(table) + L".idt";
    if (std::filesystem::exists(folder + plat::ToUtf8(file)) &&
        MsiDatabaseImportW(database, windowsFolder.c_str(), file.c_str()) != ERROR_SUCCESS) {
      std::fprintf(stderr, "cannot import %ls\n", table);
      std::exit(1);
    }
  }
  MsiDatabaseCommit(database);
  MsiCloseHandle(database);
}

}  // namespace bench
