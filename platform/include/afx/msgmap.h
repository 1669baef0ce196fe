// Message maps: static tables of entries chained to the base class's
// table. Each entry holds the message (or command, notification, reflected
// message) it answers and a thunk made for the handler named in the macro:
// the thunk unpacks the message parameters and calls the handler with the
// types the class library gives it, so a handler of the wrong type doesn't
// compile.
//
//   class CMyDialog : public CDialog {
//     ...
//     DECLARE_MESSAGE_MAP()
//   };
//   BEGIN_MESSAGE_MAP(CMyDialog, CDialog)
//     ON_WM_PAINT()
//     ON_BN_CLICKED(IDC_BROWSE, &CMyDialog::OnBrowse)
//   END_MESSAGE_MAP()
#pragma once

#include "afx/object.h"
#include "win/types.h"

class CCmdTarget;

// One call of a handler: the message as it came, and what the handler answers.
struct AFX_MSGCALL {
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  UINT nID;      // command and notification entries
  UINT nCode;    // the notification code; WM_CTLCOLOR: the CTLCOLOR_ kind
  void* pExtra;  // WM_NOTIFY: AFX_NOTIFY
  LRESULT result;
};

// Calls the handler; false when the handler declined (the _EX forms, a
// reflected colour handler answering no brush): the message goes on to the
// default processing.
typedef BOOL (*AFX_PMSGTHUNK)(CCmdTarget* target, AFX_MSGCALL& call);

struct AFX_MSGMAP_ENTRY {
  UINT nMessage;            // 0xC000 for a registered message (pRegistered names it)
  UINT nCode;               // notification code (16 bits), 0 for a plain message
  UINT nID;                 // first command or control id
  UINT nLastID;             // last one (ranges)
  const UINT* pRegistered;  // the variable holding a registered message's number
  AFX_PMSGTHUNK pfn;        // null ends the table
};

struct AFX_MSGMAP {
  const AFX_MSGMAP* (*pfnGetBaseMap)();
  const AFX_MSGMAP_ENTRY* lpEntries;
};

// The entry of the chain starting at `map` for a message: the class's own
// entries first, then each base's.
const AFX_MSGMAP_ENTRY* AFXAPI AfxFindMessageEntry(const AFX_MSGMAP* map, UINT message, UINT code, UINT id);

// Reflected messages come back to the control that sent them with this
// offset (ON_NOTIFY_REFLECT, ON_CONTROL_REFLECT, ON_WM_CTLCOLOR_REFLECT).
#define WM_REFLECT_BASE 0xBC00
#define WM_CTLCOLOR 0x0019
#define AFX_REGISTERED_MESSAGE 0xC000

#define DECLARE_MESSAGE_MAP()                   \
 protected:                                     \
  static const AFX_MSGMAP* GetThisMessageMap(); \
  const AFX_MSGMAP* GetMessageMap() const override;

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                      \
  const AFX_MSGMAP* theClass::GetMessageMap() const { return GetThisMessageMap(); } \
  const AFX_MSGMAP* theClass::GetThisMessageMap() {                                 \
    typedef theClass ThisClass;                                                     \
    typedef baseClass TheBaseClass;                                                 \
    static const AFX_MSGMAP_ENTRY _messageEntries[] = {
// For a class template over its base (template <typename T> class X : public T).
#define BEGIN_TEMPLATE_MESSAGE_MAP(theClass, type_name, baseClass) \
  template <typename type_name>                                    \
  const AFX_MSGMAP* theClass<type_name>::GetMessageMap() const {   \
    return GetThisMessageMap();                                    \
  }                                                                \
  template <typename type_name>                                    \
  const AFX_MSGMAP* theClass<type_name>::GetThisMessageMap() {     \
    typedef theClass<type_name> ThisClass;                         \
    typedef baseClass TheBaseClass;                                \
    static const AFX_MSGMAP_ENTRY _messageEntries[] = {
#define END_MESSAGE_MAP()                                                                       \
  { 0, 0, 0, 0, nullptr, nullptr }                                                              \
  }                                                                                             \
  ;                                                                                             \
  static const AFX_MSGMAP messageMap = {&TheBaseClass::GetThisMessageMap, &_messageEntries[0]}; \
  return &messageMap;                                                                           \
  }

namespace afx_detail {

// A thunk for handler F (of declared type M) of class T: `pf` is F as a
// member of T with the signature the entry demands (the line that checks it).
#define AFX_DEFINE_THUNK(name, signature, ...)    \
  template <class T, class M, M F>                \
  BOOL name(CCmdTarget* target, AFX_MSGCALL& m) { \
    constexpr signature = F;                      \
    T* self = static_cast<T*>(target);            \
    (void)self;                                   \
    (void)m;                                      \
    __VA_ARGS__                                   \
  }

}  // namespace afx_detail

#define AFX_MSG_ENTRY(message, code, id, lastId, registered, thunk, handler) \
  {static_cast<UINT>(message),                                               \
   static_cast<UINT>(static_cast<WORD>(code)),                               \
   static_cast<UINT>(id),                                                    \
   static_cast<UINT>(lastId),                                                \
   registered,                                                               \
   &::afx_detail::thunk<ThisClass, decltype(handler), handler>},
