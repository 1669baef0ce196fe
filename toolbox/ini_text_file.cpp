#include "toolbox/ini_text_file.h"

#include <unordered_map>

#include "toolbox/locale.h"
#include "windows.h"

namespace OstraToolbox {

namespace {

// Narrow text of the file to UTF-16. The ANSI code page, except for a file
// that announced itself as UTF-8 with a byte-order mark.
std::wstring ToWide(const char* text, UINT codePage) {
  ScopedBuffer wide(text, codePage);
  return wide.Get() ? std::wstring(wide.Get()) : std::wstring();
}

// The engine's case-insensitive key: blanks around the name ignored, ASCII
// letters upper-cased.
std::string FoldedName(const char* name) {
  const char* begin = name;
  while (*begin == ' ' || (*begin >= '\t' && *begin <= '\r')) ++begin;
  const char* end = begin + std::char_traits<char>::length(begin);
  while (end > begin && (end[-1] == ' ' || (end[-1] >= '\t' && end[-1] <= '\r'))) --end;
  std::string key(begin, end);
  for (char& c : key)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - ('a' - 'A'));
  return key;
}

}  // namespace

const std::wstring& IniTextSection::GetItemValue(const std::wstring& itemName) const {
  for (const auto& item : m_items)
    if (_wcsicmp(item.first.c_str(), itemName.c_str()) == 0) return item.second;
  throw IniException2(-1);
}

IniTextFile::~IniTextFile() { Close(); }

void IniTextFile::Close() {
  IniText_Dispose(m_handle);
  m_handle = nullptr;
  m_sections.clear();
  m_loaded = false;
}

bool IniTextFile::Load(const std::wstring& fileName) {
  Close();
  m_fileName = fileName;
  m_handle = IniText_Create(0);
  if (!m_handle) return false;
  // Empty values kept, double quotes removed.
  IniText_SetReadOptions(m_handle, INITEXT_READ_EMPTY_VALUES | INITEXT_READ_DOUBLE_QUOTES);
  if (IniText_ReadFile(m_handle, fileName.c_str()) != 0) {
    Close();
    return false;
  }
  const UINT codePage = IniText_HadUtf8Mark(m_handle) ? CP_UTF8 : CP_ACP;
  // One pass over the document. A value is that of the first item of its
  // name in the section (a joined long value can share a name), found
  // through a map instead of one search per item.
  const int count = IniText_GetSectionCount(m_handle);
  m_sections.reserve(static_cast<size_t>(count));
  for (int s = 1; s <= count; ++s) {
    const char* sectionName = nullptr;
    if (IniText_GetSectionName(m_handle, s, &sectionName) != 1) continue;
    IniTextSection section(ToWide(sectionName, codePage));
    const int items = IniText_GetItemCountAt(m_handle, s);
    // The first item of a name comes first, so one pass finds it.
    std::unordered_map<std::string, const char*> firstValues;
    firstValues.reserve(static_cast<size_t>(items));
    for (int i = 1; i <= items; ++i) {
      const char *name = nullptr, *value = nullptr;
      if (IniText_GetItemAt(m_handle, s, i, &name, &value) != 1) continue;
      const char* first = firstValues.emplace(FoldedName(name), value).first->second;
      section.AddItem(ToWide(name, codePage), ToWide(first, codePage));
    }
    m_sections.push_back(std::move(section));
  }
  m_loaded = true;
  return true;
}

IniTextSection& IniTextFile::GetSection(const std::wstring& sectionName) {
  for (auto& section : m_sections)
    if (_wcsicmp(section.name.c_str(), sectionName.c_str()) == 0) return section;
  throw IniException2(-1);
}

bool IniTextFile::HasSection(const std::wstring& sectionName) {
  try {
    GetSection(sectionName);
    return true;
  } catch (const IniException2&) {
    return false;
  }
}

}  // namespace OstraToolbox
