// The class library's exceptions. As in the class library they are thrown
// by pointer; the catcher calls Delete().
#pragma once

#include "win/types.h"

class CException {
 public:
  explicit CException(bool autoDelete = true) : m_bAutoDelete(autoDelete) {}
  virtual ~CException() = default;
  // Frees the exception unless it is a static one.
  void Delete();
  virtual BOOL GetErrorMessage(wchar_t* buffer, UINT maxChars, UINT* helpContext = nullptr) const;

 protected:
  bool m_bAutoDelete;
};

class CSimpleException : public CException {
 public:
  using CException::CException;
};

class CMemoryException : public CSimpleException {
 public:
  using CSimpleException::CSimpleException;
  BOOL GetErrorMessage(wchar_t* buffer, UINT maxChars, UINT* helpContext = nullptr) const override;
};

class CInvalidArgException : public CSimpleException {
 public:
  using CSimpleException::CSimpleException;
  BOOL GetErrorMessage(wchar_t* buffer, UINT maxChars, UINT* helpContext = nullptr) const override;
};

class CNotSupportedException : public CSimpleException {
 public:
  using CSimpleException::CSimpleException;
};

class CResourceException : public CSimpleException {
 public:
  using CSimpleException::CSimpleException;
};

class CUserException : public CSimpleException {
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
