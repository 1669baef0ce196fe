/*
 * Supplies the exception classes' message texts and the functions that throw them. Exceptions
 * travel as pointers: the memory error is one shared static object, while the others are allocated
 * for the throw. A handler therefore ends with Delete, which looks at m_bAutoDelete, and not with
 * a plain delete.
 */
#include "afx/exceptions.h"

#include <cwchar>

#include "win/winerror.h"

namespace {

BOOL CopyMessage(const wchar_t* text, wchar_t* buffer, UINT maxChars) {
  if (!buffer || maxChars == 0) return FALSE;
  std::wcsncpy(buffer, text, maxChars - 1);
  // wcsncpy writes no terminator when the text fills the space. With maxChars 5, "Out of memory."
  // arrives as "Out ".
  buffer[maxChars - 1] = 0;
  return TRUE;
}

// The memory error can't be allocated when memory is gone: one static object.
CMemoryException g_memoryException(false);

}  // namespace

IMPLEMENT_DYNAMIC(CException, CObject)
IMPLEMENT_DYNAMIC(CSimpleException, CException)
IMPLEMENT_DYNAMIC(CMemoryException, CSimpleException)
IMPLEMENT_DYNAMIC(CInvalidArgException, CSimpleException)
IMPLEMENT_DYNAMIC(CNotSupportedException, CSimpleException)
IMPLEMENT_DYNAMIC(CResourceException, CSimpleException)
IMPLEMENT_DYNAMIC(CUserException, CSimpleException)

void CException::Delete() {
  if (m_bAutoDelete) delete this;
}

BOOL CException::GetErrorMessage(wchar_t* buffer, UINT maxChars, UINT* helpContext) const {
  if (helpContext) *helpContext = 0;
  // No text here: the buffer is emptied and FALSE tells the caller to use words of its own.
  if (buffer && maxChars) buffer[0] = 0;
  return FALSE;
}

BOOL CMemoryException::GetErrorMessage(wchar_t* buffer, UINT maxChars, UINT* helpContext) const {
  if (helpContext) *helpContext = 0;
  return CopyMessage(L"Out of memory.", buffer, maxChars);
}

BOOL CInvalidArgException::GetErrorMessage(wchar_t* buffer, UINT maxChars, UINT* helpContext) const {
  if (helpContext) *helpContext = 0;
  return CopyMessage(L"Encountered an improper argument.", buffer, maxChars);
}

void AfxThrowMemoryException() { throw static_cast<CMemoryException*>(&g_memoryException); }
void AfxThrowInvalidArgException() { throw new CInvalidArgException; }
void AfxThrowNotSupportedException() { throw new CNotSupportedException; }
void AfxThrowResourceException() { throw new CResourceException; }
void AfxThrowUserException() { throw new CUserException; }

void AtlThrow(HRESULT hr) {
  // The first call doesn't return, so the second one serves the remaining codes.
  if (hr == E_OUTOFMEMORY) AfxThrowMemoryException();
  AfxThrowInvalidArgException();
}
