// A whole INI file parsed once by the INI text engine and kept as UTF-16.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "toolbox/ini_text.h"

namespace OstraToolbox {

// Thrown for a missing section or item; the code is always -1.
class IniException2 {
 public:
  explicit IniException2(int code = -1) : m_code(code) {}
  int GetCode() const { return m_code; }

 private:
  int m_code;
};

class IniTextSection {
 public:
  using ItemList = std::vector<std::pair<std::wstring, std::wstring>>;

  IniTextSection() = default;
  explicit IniTextSection(std::wstring sectionName) : name(std::move(sectionName)) {}

  // The first item of that name, ignoring case; IniException2 if none.
  const std::wstring& GetItemValue(const std::wstring& itemName) const;
  const ItemList& GetItems() const { return m_items; }
  void AddItem(std::wstring itemName, std::wstring value) { m_items.emplace_back(std::move(itemName), std::move(value)); }

  std::wstring name;

 private:
  ItemList m_items;
};

class IniTextFile {
 public:
  IniTextFile() = default;
  explicit IniTextFile(const std::wstring& fileName) { Load(fileName); }
  ~IniTextFile();
  IniTextFile(const IniTextFile&) = delete;
  IniTextFile& operator=(const IniTextFile&) = delete;

  // Reads and parses the file; false (and empty) when it cannot be read.
  bool Load(const std::wstring& fileName);
  bool IsLoaded() const { return m_loaded; }
  const std::wstring& GetFileName() const { return m_fileName; }
  // The first section of that name, ignoring case; IniException2 if none.
  IniTextSection& GetSection(const std::wstring& sectionName);
  bool HasSection(const std::wstring& sectionName);
  const std::vector<IniTextSection>& GetSections() const { return m_sections; }

 private:
  void Close();

  bool m_loaded = false;
  std::wstring m_fileName;
  IniTextHandle* m_handle = nullptr;
  std::vector<IniTextSection> m_sections;
};

}  // namespace OstraToolbox
