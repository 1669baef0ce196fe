// The cache file's content: elements ordered by name (code units, case
// counts), equal names in the order added; each a map of attribute names to
// values, the element's text under the empty name. Written whole, as UTF-16.
#pragma once

#include <map>
#include <string>

#include "afx/cstring.h"

class CCacheFile {
 public:
  using Attributes = std::map<CStringW, CStringW>;

  void Add(const wchar_t* element, const Attributes& attributes, const wchar_t* text);
  // Every entry of the element when the attribute or the value is empty, else
  // those whose attribute has exactly that value.
  void Remove(const wchar_t* element, const wchar_t* attribute, const wchar_t* value);
  // The whole document, without the byte-order mark.
  std::wstring Document() const;
  // Writes U+FEFF and the document as UTF-16LE, truncating the file; throws
  // WindowsError when the file can't be created or written.
  void Write(const wchar_t* path) const;

  static std::wstring Escape(const CStringW& text);

 private:
  std::multimap<CStringW, Attributes> m_entries;
};
