// The application's light path value: always absolute once set, because a
// relative text is taken against the current directory at the moment it is
// set. No validation and no normalisation (".." stays as written); the
// strict path is the validating kind.
#pragma once

#include "afx/cstring.h"
#include "windows.h"

class CPath {
 public:
  CPath() = default;
  // The other's path as it is: it is absolute already (or empty).
  CPath(const CPath& other) : m_path(other.m_path) {}
  CPath(const wchar_t* text) { SetPath(text); }
  CPath& operator=(const CPath& other) = default;
  virtual ~CPath() = default;

  // A drive text ("X:...") or a UNC text ("\\...") is taken unchanged; any
  // other text is appended to the current directory.
  void SetPath(const wchar_t* text);
  CPath& operator=(const wchar_t* text) {
    SetPath(text);
    return *this;
  }
  // A drive or UNC text replaces the path; otherwise it is added after one
  // backslash (an empty path first becomes the current directory).
  void Append(const wchar_t* text);
  void SetToCurrentDirectory();

  const wchar_t* GetPath() const { return m_path.GetString(); }
  CStringW GetPathString() const { return m_path; }
  // Up to the last backslash; empty without one.
  CStringW GetDirectory() const;
  // After the last backslash; empty without one.
  CStringW GetFileName() const;
  // After the last dot, without it; empty without one.
  CStringW GetExtension() const;

  // Ignores case; a null text throws the class library's failure error.
  bool operator==(const wchar_t* text) const;
  bool operator!=(const wchar_t* text) const { return !(*this == text); }

  // "X:" or a leading pair of backslashes.
  static bool IsDriveOrRootPath(const wchar_t* text);

 private:
  CStringW m_path;
};
