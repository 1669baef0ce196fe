// The columns of one table of an open database, read once, and key values
// not yet used in a column.
#pragma once

#include <map>

#include "msi/msi_object.h"

class MsiTableInformation : public IMsiObject {
 public:
  // Raises MsiInstallerError 1628 when the database lacks the table.
  MsiTableInformation(MsiSmartPtr<MsiDatabase> database, const wchar_t* table);
  ~MsiTableInformation() override;
  MSIHANDLE GetHandle() const override { return 0; }
  IZarithStringW& Describe(IZarithStringW& out) const override;

  // Column numbers run from 1; anything else raises code 87.
  const wchar_t* GetColumnName(unsigned int column) const;
  const wchar_t* GetColumnType(unsigned int column) const;
  unsigned int GetColumnIndex(const wchar_t* name) const;
  bool HasColumn(const wchar_t* name) const;
  // A value not yet in the column: the base, else the base and a counter
  // that only grows; with an empty base a new identifier. The text belongs
  // to the object until the next call.
  const wchar_t* GetUniqueKeyValue(MsiSmartPtr<MsiDatabase> database, const wchar_t* column, const wchar_t* base);
  // Rewrites the text in place into a valid identifier.
  static void MakeValidIdentifier(CharPtrZarithString& text);

  unsigned int m_columnCount = 0;

 private:
  // Ordinal, code unit by code unit.
  struct Less {
    bool operator()(const CharPtrZarithString& a, const CharPtrZarithString& b) const {
      return std::wstring_view(a.c_str()) < std::wstring_view(b.c_str());
    }
  };

  CharPtrZarithString m_tableName;
  CharPtrZarithString m_lastUniqueValue;
  std::map<CharPtrZarithString, unsigned int, Less> m_columnsByName;
  std::map<unsigned int, CharPtrZarithString> m_namesByColumn;
  std::map<unsigned int, CharPtrZarithString> m_typesByColumn;
  int m_uniqueCounter = 1;
};
