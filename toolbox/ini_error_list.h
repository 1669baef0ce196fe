// Configuration faults, collected per stage and reported together.
#pragma once

#include <ostream>
#include <vector>

#include "afx/cstring.h"

class IniError {
 public:
  IniError() = default;
  explicit IniError(const CStringW& line) : m_line(line) {}
  virtual ~IniError() = default;
  // The fault as one line of the report.
  const CStringW& GetLine() const { return m_line; }

 protected:
  CStringW m_line;
};

class IniErrorList : public std::vector<IniError> {
 public:
  using std::vector<IniError>::vector;
  void Add(const CStringW& line) { emplace_back(line); }
};

namespace std {
// Each fault numbered from 1: "1. <line>\r\n".
wostream& operator<<(wostream& out, const IniErrorList& list);
}  // namespace std
