// The class library's exceptions. As in the class library they are thrown
// by pointer; the catcher calls Delete().
#pragma once

#include "afx/object.h"
#include "win/types.h"

class CException : public CObject {
  DECLARE_DYNAMIC(CException)

 public:
  explicit CException(bool autoDelete = true) : m_bAutoDelete(autoDelete) {}
  // Frees the exception unless it is a static one.
  void Delete();
  virtual BOOL GetErrorMessage(wchar_t* buffer, UINT maxChars, UINT* helpContext = nullptr) const;

 protected:
  bool m_bAutoDelete;
};

class CSimpleException : public CException {
  DECLARE_DYNAMIC(CSimpleException)

 public:
  using CException::CException;
};

class CMemoryException : public CSimpleException {
  DECLARE_DYNAMIC(CMemoryException)

 public:
  using CSimpleException::CSimpleException;
  BOOL GetErrorMessage(wchar_t* buffer, UINT maxChars, UINT* helpContext = nullptr) const override;
};

class CInvalidArgException : public CSimpleException {
  DECLARE_DYNAMIC(CInvalidArgException)

 public:
  using CSimpleException::CSimpleException;
  BOOL GetErrorMessage(wchar_t* buffer, UINT maxChars, UINT* helpContext = nullptr) const override;
};

class CNotSupportedException : public CSimpleException {
  DECLARE_DYNAMIC(CNotSupportedException)

 public:
  using CSimpleException::CSimpleException;
};

class CResourceException : public CSimpleException {
  DECLARE_DYNAMIC(CResourceException)

 public:
  using CSimpleException::CSimpleException;
};

class CUserException : public CSimpleException {
  DECLARE_DYNAMIC(CUserException)

 public:
  using CSimpleException::CSimpleException;
};

// Throw the class library's errors (never return).
[[noreturn]] void AfxThrowMemoryException();
[[noreturn]] void AfxThrowInvalidArgException();
[[noreturn]] void AfxThrowNotSupportedException();
[[noreturn]] void AfxThrowResourceException();
[[noreturn]] void AfxThrowUserException();
// The ATL form: E_OUTOFMEMORY throws the memory error, anything else the
// invalid-argument error.
[[noreturn]] void AtlThrow(HRESULT hr);
