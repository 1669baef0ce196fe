// The toolbox's path value: one validated, normalised path of at most 259
// characters held in the object, with attribute flags for its kind and how
// strictly it is tested. An invalid text raises toolbox error -41.
#pragma once

#include <exception>
#include <string>

#include "windows.h"

namespace OstraToolbox {

class StrictPath {
 public:
  // The attribute word.
  enum : DWORD {
    kP4 = 0x1,            // held unchanged: no validation, no normalisation
    kKindMask = 0xF0,
    kFolder = 0x10,       // always ends with a backslash
    kFileName = 0x20,     // a bare file name: no separator
    kRepair = 0x100,      // repair bad characters instead of refusing
    kWildcards = 0x200,   // "*" and "?" allowed
    kTruncate = 0x400,    // over-long input is cut instead of refused
    kMustBeAbsolute = 0x800,
    kMustBeRelative = 0x1000,
    kOptionsMask = 0xFF00,  // the object's own options
  };
  static constexpr size_t kCapacity = MAX_PATH;  // characters with the terminator

  // String-table ids of the path errors' texts.
  enum : UINT {
    kIdTooLong = 9026,
    kIdAppendTooLong = 9136,
    kIdInvalidPath = 9143,
    kIdLeadingBackslash = 9144,
    kIdMustBeAbsolute = 9145,
    kIdInvalidCharacters = 9147,
    kIdTrailingBackslash = 9148,
    kIdMustBeRelative = 9152,
    kIdAboveRoot = 9153,
    kIdBadDriveLetter = 9606,
    kIdNoBackslashAfterDrive = 9607,
  };

  StrictPath();
  explicit StrictPath(DWORD attributes);
  StrictPath(const wchar_t* path, DWORD attributes = 0);
  StrictPath(const StrictPath& other, DWORD attributes);
  StrictPath(const StrictPath& other);
  virtual ~StrictPath();

  virtual StrictPath& operator=(const StrictPath& other);
  virtual StrictPath& operator+=(const StrictPath& other);
  virtual StrictPath operator+(const StrictPath& other) const;
  virtual bool operator==(const StrictPath& other) const;
  virtual bool operator!=(const StrictPath& other) const;
  virtual bool operator<(const StrictPath& other) const;
  virtual bool operator>(const StrictPath& other) const;
  virtual bool operator<=(const StrictPath& other) const;
  virtual bool operator>=(const StrictPath& other) const;
  virtual void Assign(const wchar_t* path, DWORD attributes);
  virtual void Append(const wchar_t* path, DWORD attributes);
  virtual void Clear();
  virtual bool IsEmpty() const;
  virtual int Compare(const StrictPath& other) const;
  virtual void GetParentDirectory();
  virtual void GetRelativePath(const StrictPath& base, StrictPath& out) const;

  void ChangeAttributes(DWORD value, DWORD mask);
  void GetFileName();
  // After a caller wrote into the buffer directly (see StrictPathBuffer).
  void ReleaseBuffer(DWORD attributes);

  const wchar_t* GetPath() const { return m_path; }
  DWORD GetAttributes() const { return m_attributes; }
  bool IsFolder() const { return (m_attributes & kFolder) != 0; }

  // ---- Queries and conversions ----
  bool IsAbsolute() const;
  bool IsDriveLetter() const;
  bool GetLocalDeviceName(std::wstring& out) const;
  void GetVolume(bool useSystem);
  bool HasFileExtension(const wchar_t* extension) const;
  void ChangeFileExtension(const wchar_t* extension);
  void RemoveFileExtension();
  void GetFileExtension(std::wstring& out) const;
  void RemoveTrailingBackslash(std::wstring& out) const;
  void MakeAbsolute(DWORD attributes);
  void MakeAbsoluteFrom(const StrictPath& base, DWORD attributes);
  void SetToCurrentDirectory();
  void GetCommonParent(const StrictPath& other, StrictPath& out) const;
  void GetNameInParent(StrictPath& out) const;

 private:
  friend class StrictPathBuffer;

  // The steps answer false when they raised and the raise returned (an
  // error was already being reported): the caller then stops.
  void CopyText(const wchar_t* text);
  bool InputCheck(const wchar_t* text, const wchar_t* parameterName) const;
  bool Validate();
  bool Normalize();
  bool AppendStep(const wchar_t* text, DWORD appendedAttributes);
  bool IsAbsoluteRoot() const;
  // Raises -41 "Invalid path."; when the raise returns, the text is emptied
  // so that the object never keeps a text its attributes forbid.
  bool PathError(const std::wstring& detail, const std::wstring& debugText);
  bool InputError(const std::wstring& detail, const std::wstring& debugText) const;

  DWORD m_attributes = 0;
  wchar_t m_path[kCapacity];
};

// A writable view of a strict path's buffer for a call that fills a
// character buffer; on destruction (also while unwinding) the path takes the
// text with ReleaseBuffer.
class StrictPathBuffer {
 public:
  StrictPathBuffer(StrictPath& path, DWORD attributes)
      : m_path(path), m_buffer(path.m_path), m_attributes(attributes) {}
  ~StrictPathBuffer() noexcept(false);
  StrictPathBuffer(const StrictPathBuffer&) = delete;
  StrictPathBuffer& operator=(const StrictPathBuffer&) = delete;

  wchar_t* Get() const { return m_buffer; }
  static constexpr size_t Capacity() { return StrictPath::kCapacity; }

 private:
  StrictPath& m_path;
  wchar_t* m_buffer;
  DWORD m_attributes;
  int m_uncaught = std::uncaught_exceptions();
};

// Joins a folder and a path relative to it into the folder's buffer (260
// characters): on return `fullPath` holds the full path of `pathToAppend`.
void AppendPath(wchar_t* fullPath, const wchar_t* pathToAppend);

}  // namespace OstraToolbox
