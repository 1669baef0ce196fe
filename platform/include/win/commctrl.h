// The protocols of the common controls: notifications and custom draw
// shared by all of them, the tree view, the list view and its header, and
// the tab control. The helpers named after the controls (TreeView_*,
// ListView_*, Header_*, TabCtrl_*) are inline functions over SendMessageW.
#pragma once

#include <cstring>

#include "win/gdi.h"
#include "win/image.h"
#include "win/types.h"
#include "win/window.h"
#include "win/wm.h"

// ---- Notifications and custom draw ----------------------------------------

typedef struct tagNMHDR {
  // Header shared by the notification structures below: it is their first member, directly or
  // through nmcd. A WM_NOTIFY handler can therefore read lParam as an NMHDR, look at hwndFrom and
  // code, and then cast the same pointer to the larger structure.
  HWND hwndFrom;
  UINT_PTR idFrom;
  UINT code;
} NMHDR, *LPNMHDR;

// Codes count down from zero in unsigned arithmetic, which wraps in a defined way and matches the
// UINT in NMHDR::code. NM_CLICK, for example, is 0U - 2, or 0xFFFFFFFE, so compare it as a UINT
// and not as a wider signed number.
#define NM_FIRST (0U - 0U)
#define NM_LAST (0U - 99U)
#define NM_OUTOFMEMORY (NM_FIRST - 1)
#define NM_CLICK (NM_FIRST - 2)
#define NM_DBLCLK (NM_FIRST - 3)
#define NM_RETURN (NM_FIRST - 4)
#define NM_RCLICK (NM_FIRST - 5)
#define NM_RDBLCLK (NM_FIRST - 6)
#define NM_SETFOCUS (NM_FIRST - 7)
#define NM_KILLFOCUS (NM_FIRST - 8)
#define NM_CUSTOMDRAW (NM_FIRST - 12)
#define NM_HOVER (NM_FIRST - 13)
#define NM_NCHITTEST (NM_FIRST - 14)
#define NM_KEYDOWN (NM_FIRST - 15)
#define NM_RELEASEDCAPTURE (NM_FIRST - 16)
#define NM_SETCURSOR (NM_FIRST - 17)
#define NM_CHAR (NM_FIRST - 18)

// The blocks do not overlap: general codes use 0 to 99 below zero, the list view 100 to 199, the
// header 300 to 399, the tree view 400 to 499 and the tab control 550 to 580. One switch on the
// code can hold cases for several controls without duplicates.
#define LVN_FIRST (0U - 100U)
#define LVN_LAST (0U - 199U)
#define HDN_FIRST (0U - 300U)
#define HDN_LAST (0U - 399U)
#define TVN_FIRST (0U - 400U)
#define TVN_LAST (0U - 499U)
#define TCN_FIRST (0U - 550U)
#define TCN_LAST (0U - 580U)

// A marker, not a string: the all-ones pointer tells the control to ask for the text through its
// GETDISPINFO notification when it needs it. Code that reads pszText has to compare with this
// value before it dereferences the pointer.
#define LPSTR_TEXTCALLBACKW ((LPWSTR)(LONG_PTR)-1)
#define LPSTR_TEXTCALLBACK LPSTR_TEXTCALLBACKW
// Image indexes start at zero, so negative values are free to act as markers: -1 asks for the
// index by notification and -2 says that the item has no image. The two children markers below
// reuse the same numbers for cChildren.
#define I_IMAGECALLBACK (-1)
#define I_IMAGENONE (-2)
#define I_CHILDRENCALLBACK (-1)
#define I_CHILDRENAUTO (-2)

// Places a one-based state image index in bits 12 to 15 of an item state: index 2 becomes 0x2000.
// Four bits hold indexes up to 15, since 16 would give 0x10000, outside the state image masks.
// Index 0 means no state image.
#define INDEXTOSTATEIMAGEMASK(i) ((i) << 12)
#ifndef INDEXTOOVERLAYMASK
// Same idea for overlay images, in bits 8 to 11: index 1 becomes 0x0100, inside TVIS_OVERLAYMASK
// and LVIS_OVERLAYMASK. The guard lets a definition from a header included earlier stand.
#define INDEXTOOVERLAYMASK(i) ((i) << 8)
#endif

// Custom draw stages and answers.
#define CDDS_PREPAINT 0x00000001
#define CDDS_POSTPAINT 0x00000002
// The low stage values are a sequence and not separate bits: 3 is also 1 | 2. Compare dwDrawStage
// for equality, because testing it with & CDDS_PREPAINT would match the pre-erase stage too.
#define CDDS_PREERASE 0x00000003
#define CDDS_POSTERASE 0x00000004
// Added to a stage to say that it concerns one item and not the whole control, so item pre-paint
// is 0x00010001. Item stages arrive when the answer to CDDS_PREPAINT included CDRF_NOTIFYITEMDRAW.
#define CDDS_ITEM 0x00010000
#define CDDS_ITEMPREPAINT (CDDS_ITEM | CDDS_PREPAINT)
#define CDDS_ITEMPOSTPAINT (CDDS_ITEM | CDDS_POSTPAINT)
#define CDDS_ITEMPREERASE (CDDS_ITEM | CDDS_PREERASE)
#define CDDS_ITEMPOSTERASE (CDDS_ITEM | CDDS_POSTERASE)
// Combined with an item stage for one cell of a list view row: CDDS_ITEMPREPAINT | CDDS_SUBITEM is
// 0x00030001. A case for CDDS_ITEMPREPAINT alone does not match that value.
#define CDDS_SUBITEM 0x00020000

#define CDRF_DODEFAULT 0x00000000
// Needed when the handler selected another font into hdc, because the control then has to measure
// and draw the text with that font.
#define CDRF_NEWFONT 0x00000002
#define CDRF_SKIPDEFAULT 0x00000004
#define CDRF_DOERASE 0x00000008
#define CDRF_NOTIFYPOSTPAINT 0x00000010
#define CDRF_NOTIFYITEMDRAW 0x00000020
// Same value as CDRF_NOTIFYITEMDRAW; the stage being answered decides the meaning. Returned from
// the control's pre-paint it asks for item stages, and from an item's pre-paint it asks for
// subitem stages.
#define CDRF_NOTIFYSUBITEMDRAW 0x00000020
#define CDRF_NOTIFYPOSTERASE 0x00000040
#define CDRF_SKIPPOSTPAINT 0x00000100

#define CDIS_SELECTED 0x0001
#define CDIS_GRAYED 0x0002
#define CDIS_DISABLED 0x0004
#define CDIS_CHECKED 0x0008
#define CDIS_FOCUS 0x0010
#define CDIS_DEFAULT 0x0020
#define CDIS_HOT 0x0040
#define CDIS_MARKED 0x0080
#define CDIS_INDETERMINATE 0x0100
#define CDIS_SHOWKEYBOARDCUES 0x0200

// Custom draw is a dialogue: the control sends this structure with a stage, and the handler's
// CDRF_ result decides which default drawing happens and which further stages follow. Returning
// CDRF_DODEFAULT from the first stage ends the dialogue for that paint cycle.
typedef struct tagNMCUSTOMDRAWINFO {
  NMHDR hdr;
  DWORD dwDrawStage;
  // Belongs to the control and is lent for the length of the notification, so the handler must not
  // release it or keep it.
  HDC hdc;
  RECT rc;
  // What identifies the item depends on the sender: a list view puts the item index here, a tree
  // view the HTREEITEM. Use it in the item stages, not in the stages for the whole control.
  DWORD_PTR dwItemSpec;
  UINT uItemState;
  LPARAM lItemlParam;
} NMCUSTOMDRAW, *LPNMCUSTOMDRAW;

// ---- Tree view -------------------------------------------------------------

#define WC_TREEVIEWW L"SysTreeView32"
#define WC_TREEVIEW WC_TREEVIEWW

// Declared without a body, so an HTREEITEM can be passed around but not dereferenced here, and the
// compiler refuses to mix it with unrelated pointer types.
struct _TREEITEM;
typedef struct _TREEITEM* HTREEITEM;

#define TVS_HASBUTTONS 0x0001L
#define TVS_HASLINES 0x0002L
#define TVS_LINESATROOT 0x0004L
#define TVS_EDITLABELS 0x0008L
#define TVS_DISABLEDRAGDROP 0x0010L
#define TVS_SHOWSELALWAYS 0x0020L
#define TVS_RTLREADING 0x0040L
#define TVS_NOTOOLTIPS 0x0080L
// The boxes are drawn as state images, so an item's check state lives in its TVIS_STATEIMAGEMASK
// bits. TreeView_GetCheckState and TreeView_SetCheckState below work on those bits.
#define TVS_CHECKBOXES 0x0100L
#define TVS_TRACKSELECT 0x0200L
#define TVS_SINGLEEXPAND 0x0400L
#define TVS_INFOTIP 0x0800L
#define TVS_FULLROWSELECT 0x1000L
#define TVS_NOSCROLL 0x2000L
// Without this style the control rounds an odd item height down to an even one, so
// TreeView_GetItemHeight can differ from the height that was set.
#define TVS_NONEVENHEIGHT 0x4000L
#define TVS_NOHSCROLL 0x8000L

// These bits go in the mask of the item structures and say which fields count. A field whose bit
// is missing is ignored on a set and not filled on a get, even if it holds a value.
#define TVIF_TEXT 0x0001
#define TVIF_IMAGE 0x0002
#define TVIF_PARAM 0x0004
#define TVIF_STATE 0x0008
#define TVIF_HANDLE 0x0010
#define TVIF_SELECTEDIMAGE 0x0020
#define TVIF_CHILDREN 0x0040
#define TVIF_INTEGRAL 0x0080
#define TVIF_STATEEX 0x0100
#define TVIF_EXPANDEDIMAGE 0x0200
// Set by the handler of TVN_GETDISPINFO in the item's mask: the control then stores the supplied
// value and stops asking for it.
#define TVIF_DI_SETITEM 0x1000

#define TVIS_FOCUSED 0x0001
#define TVIS_SELECTED 0x0002
#define TVIS_CUT 0x0004
#define TVIS_DROPHILITED 0x0008
#define TVIS_BOLD 0x0010
#define TVIS_EXPANDED 0x0020
#define TVIS_EXPANDEDONCE 0x0040
#define TVIS_EXPANDPARTIAL 0x0080
#define TVIS_OVERLAYMASK 0x0F00
// Holds an index and not flags, so shift it right by 12 before comparing. It covers the same bits
// as TVIS_USERMASK.
#define TVIS_STATEIMAGEMASK 0xF000
#define TVIS_USERMASK 0xF000

// The four special handles are small negative numbers sign-extended to pointer width, so they stay
// correct with 4-byte and 8-byte pointers. TVI_ROOT ends in FFFF0000 and the insert positions in
// FFFF0001 to FFFF0003. They can be passed to the control but are not real items.
#define TVI_ROOT ((HTREEITEM)(ULONG_PTR)-0x10000)
#define TVI_FIRST ((HTREEITEM)(ULONG_PTR)-0x0FFFF)
#define TVI_LAST ((HTREEITEM)(ULONG_PTR)-0x0FFFE)
#define TVI_SORT ((HTREEITEM)(ULONG_PTR)-0x0FFFD)

// The same codes serve two messages: TVM_GETNEXTITEM uses them to name the item to find, and
// TVM_SELECTITEM uses some of them to name the role an item is given. TVGN_CARET is the selected
// item in both.
#define TVGN_ROOT 0x0000
#define TVGN_NEXT 0x0001
#define TVGN_PREVIOUS 0x0002
#define TVGN_PARENT 0x0003
#define TVGN_CHILD 0x0004
#define TVGN_FIRSTVISIBLE 0x0005
#define TVGN_NEXTVISIBLE 0x0006
#define TVGN_PREVIOUSVISIBLE 0x0007
#define TVGN_DROPHILITE 0x0008
#define TVGN_CARET 0x0009
// Finds the last item reachable through expanded parents, which can lie below the bottom edge of
// the window. It is not the counterpart of TVGN_FIRSTVISIBLE, which is the item at the top of the
// window.
#define TVGN_LASTVISIBLE 0x000A
// A flag to combine with TVGN_CARET when selecting, so that a TVS_SINGLEEXPAND tree does not
// expand the new selection. Its bit lies clear of the TVGN codes, which end at 0x000A.
#define TVSI_NOSINGLEEXPAND 0x8000

#define TVE_COLLAPSE 0x0001
#define TVE_EXPAND 0x0002
#define TVE_TOGGLE 0x0003
// A modifier for TVE_EXPAND, as TVE_COLLAPSERESET below is for TVE_COLLAPSE. The reset also
// removes the child items, so handles kept for them become invalid.
#define TVE_EXPANDPARTIAL 0x4000
#define TVE_COLLAPSERESET 0x8000

#define TVC_UNKNOWN 0x0000
#define TVC_BYMOUSE 0x0001
#define TVC_BYKEYBOARD 0x0002

#define TVSIL_NORMAL 0
// State images are a separate list. Its image 0 is not shown, because state index 0 means that the
// item has no state image.
#define TVSIL_STATE 2

#define TVHT_NOWHERE 0x0001
#define TVHT_ONITEMICON 0x0002
#define TVHT_ONITEMLABEL 0x0004
#define TVHT_ONITEMINDENT 0x0008
#define TVHT_ONITEMBUTTON 0x0010
#define TVHT_ONITEMRIGHT 0x0020
#define TVHT_ONITEMSTATEICON 0x0040
// Groups icon, label and state icon, so test it with a bitwise and. A hit on the expand button,
// the indent or the space right of the label still names an item but gives zero against this mask.
#define TVHT_ONITEM (TVHT_ONITEMICON | TVHT_ONITEMLABEL | TVHT_ONITEMSTATEICON)
#define TVHT_ABOVE 0x0100
#define TVHT_BELOW 0x0200
#define TVHT_TORIGHT 0x0400
#define TVHT_TOLEFT 0x0800

// The message blocks start 0x100 apart: list view 0x1000, tree view 0x1100, header 0x1200 and tab
// control 0x1300. The largest offset used here is 143, for LVM_GETVIEW, so no block reaches the
// next.
#define TV_FIRST 0x1100
#define TVM_INSERTITEMW (TV_FIRST + 50)
#define TVM_DELETEITEM (TV_FIRST + 1)
#define TVM_EXPAND (TV_FIRST + 2)
#define TVM_GETITEMRECT (TV_FIRST + 4)
#define TVM_GETCOUNT (TV_FIRST + 5)
#define TVM_GETINDENT (TV_FIRST + 6)
#define TVM_SETINDENT (TV_FIRST + 7)
#define TVM_GETIMAGELIST (TV_FIRST + 8)
#define TVM_SETIMAGELIST (TV_FIRST + 9)
#define TVM_GETNEXTITEM (TV_FIRST + 10)
#define TVM_SELECTITEM (TV_FIRST + 11)
#define TVM_GETITEMW (TV_FIRST + 62)
#define TVM_SETITEMW (TV_FIRST + 63)
#define TVM_EDITLABELW (TV_FIRST + 65)
#define TVM_GETEDITCONTROL (TV_FIRST + 15)
#define TVM_GETVISIBLECOUNT (TV_FIRST + 16)
#define TVM_HITTEST (TV_FIRST + 17)
#define TVM_CREATEDRAGIMAGE (TV_FIRST + 18)
#define TVM_SORTCHILDREN (TV_FIRST + 19)
#define TVM_ENSUREVISIBLE (TV_FIRST + 20)
#define TVM_SORTCHILDRENCB (TV_FIRST + 21)
#define TVM_ENDEDITLABELNOW (TV_FIRST + 22)
#define TVM_SETITEMHEIGHT (TV_FIRST + 27)
#define TVM_GETITEMHEIGHT (TV_FIRST + 28)
#define TVM_SETBKCOLOR (TV_FIRST + 29)
#define TVM_SETTEXTCOLOR (TV_FIRST + 30)
#define TVM_GETBKCOLOR (TV_FIRST + 31)
#define TVM_GETTEXTCOLOR (TV_FIRST + 32)
#define TVM_GETITEMSTATE (TV_FIRST + 39)
#define TVM_SETLINECOLOR (TV_FIRST + 40)
#define TVM_GETLINECOLOR (TV_FIRST + 41)
#define TVM_INSERTITEM TVM_INSERTITEMW
#define TVM_GETITEM TVM_GETITEMW
#define TVM_SETITEM TVM_SETITEMW
#define TVM_EDITLABEL TVM_EDITLABELW

#define TVN_SELCHANGINGW (TVN_FIRST - 50)
#define TVN_SELCHANGEDW (TVN_FIRST - 51)
#define TVN_GETDISPINFOW (TVN_FIRST - 52)
#define TVN_SETDISPINFOW (TVN_FIRST - 53)
#define TVN_ITEMEXPANDINGW (TVN_FIRST - 54)
#define TVN_ITEMEXPANDEDW (TVN_FIRST - 55)
#define TVN_BEGINDRAGW (TVN_FIRST - 56)
#define TVN_BEGINRDRAGW (TVN_FIRST - 57)
#define TVN_DELETEITEMW (TVN_FIRST - 58)
#define TVN_BEGINLABELEDITW (TVN_FIRST - 59)
#define TVN_ENDLABELEDITW (TVN_FIRST - 60)
#define TVN_KEYDOWN (TVN_FIRST - 12)
#define TVN_SINGLEEXPAND (TVN_FIRST - 15)
#define TVN_ITEMCHANGINGW (TVN_FIRST - 17)
#define TVN_ITEMCHANGEDW (TVN_FIRST - 19)
#define TVN_SELCHANGING TVN_SELCHANGINGW
#define TVN_SELCHANGED TVN_SELCHANGEDW
#define TVN_GETDISPINFO TVN_GETDISPINFOW
#define TVN_SETDISPINFO TVN_SETDISPINFOW
#define TVN_ITEMEXPANDING TVN_ITEMEXPANDINGW
#define TVN_ITEMEXPANDED TVN_ITEMEXPANDEDW
#define TVN_BEGINDRAG TVN_BEGINDRAGW
#define TVN_BEGINRDRAG TVN_BEGINRDRAGW
#define TVN_DELETEITEM TVN_DELETEITEMW
#define TVN_BEGINLABELEDIT TVN_BEGINLABELEDITW
#define TVN_ENDLABELEDIT TVN_ENDLABELEDITW
#define TVN_ITEMCHANGING TVN_ITEMCHANGINGW
#define TVN_ITEMCHANGED TVN_ITEMCHANGEDW

// Used in both directions. Before a get, the caller sets hItem, the mask and, for text, a buffer
// in pszText with its size in cchTextMax; before a set, it fills the fields named in the mask.
typedef struct tagTVITEMW {
  UINT mask;
  HTREEITEM hItem;
  UINT state;
  // Limits which bits of state are meant. On a set, bits outside it keep their value: state 0 with
  // stateMask TVIS_BOLD removes bold and leaves the expanded state alone.
  UINT stateMask;
  LPWSTR pszText;
  // Buffer size in characters, including the terminating zero. It matters when text is fetched and
  // is ignored when text is set.
  int cchTextMax;
  int iImage;
  int iSelectedImage;
  int cChildren;
  LPARAM lParam;
} TVITEMW, *LPTVITEMW, TVITEM, *LPTVITEM;

// Begins with the members of TVITEMW in the same order, so the two forms can stand for each other
// up to lParam. The later fields are used when their own mask bits are set, as iIntegral is with
// TVIF_INTEGRAL. Keep the common part identical if you change either structure.
typedef struct tagTVITEMEXW {
  UINT mask;
  HTREEITEM hItem;
  UINT state;
  UINT stateMask;
  LPWSTR pszText;
  int cchTextMax;
  int iImage;
  int iSelectedImage;
  int cChildren;
  LPARAM lParam;
  int iIntegral;
  UINT uStateEx;
  HWND hwnd;
  int iExpandedImage;
  int iReserved;
} TVITEMEXW, *LPTVITEMEXW, TVITEMEX, *LPTVITEMEX;

typedef struct tagTVINSERTSTRUCTW {
  HTREEITEM hParent;
  // Either a sibling under hParent, after which the new item goes, or one of TVI_FIRST, TVI_LAST
  // and TVI_SORT.
  HTREEITEM hInsertAfter;
  // Both views share storage. A caller that fills item must not set mask bits for the extended
  // fields, since those bytes lie beyond what TVITEMW initializes.
  union {
    TVITEMEXW itemex;
    TVITEMW item;
  };
} TVINSERTSTRUCTW, *LPTVINSERTSTRUCTW, TVINSERTSTRUCT, *LPTVINSERTSTRUCT;

typedef struct tagNMTREEVIEWW {
  NMHDR hdr;
  // Read it by notification: for selection changes it is a TVC_ cause, for expanding and expanded
  // it is a TVE_ action. The numbers overlap, so 1 can mean a mouse selection or a collapse.
  UINT action;
  TVITEMW itemOld;
  TVITEMW itemNew;
  POINT ptDrag;
} NMTREEVIEWW, *LPNMTREEVIEWW, NMTREEVIEW, *LPNMTREEVIEW;

typedef struct tagTVDISPINFOW {
  NMHDR hdr;
  // For TVN_GETDISPINFO the mask says what the control wants and the handler fills in those
  // fields. For label editing, a null pszText in TVN_ENDLABELEDIT means that the edit was
  // cancelled.
  TVITEMW item;
} NMTVDISPINFOW, *LPNMTVDISPINFOW, NMTVDISPINFO, *LPNMTVDISPINFO;

#pragma pack(push, 1)
typedef struct tagTVKEYDOWN {
  NMHDR hdr;
  // One-byte packing puts flags directly behind this two-byte field, without the usual two bytes
  // of padding. With 8-byte pointers the header takes 24 bytes, so wVKey is at 24 and flags at 26.
  // Natural alignment would move flags to 28 and break the layout shared with the control.
  WORD wVKey;
  UINT flags;
} NMTVKEYDOWN, *LPNMTVKEYDOWN;
#pragma pack(pop)

typedef struct tagTVHITTESTINFO {
  // Input, in client coordinates; flags and hItem are the output. A screen position, such as one
  // from GetCursorPos, has to be converted first.
  POINT pt;
  UINT flags;
  HTREEITEM hItem;
} TVHITTESTINFO, *LPTVHITTESTINFO;

typedef struct tagNMTVCUSTOMDRAW {
  NMCUSTOMDRAW nmcd;
  // The handler may overwrite the two colours during item pre-paint, and the control then draws
  // the item's text with them. They have no use after the item is painted.
  COLORREF clrText;
  COLORREF clrTextBk;
  int iLevel;
} NMTVCUSTOMDRAW, *LPNMTVCUSTOMDRAW;

// TVN_ITEMCHANGING and TVN_ITEMCHANGED (a check box toggled by the user).
typedef struct tagNMTVITEMCHANGE {
  NMHDR hdr;
  UINT uChanged;
  HTREEITEM hItem;
  UINT uStateNew;
  UINT uStateOld;
  LPARAM lParam;
} NMTVITEMCHANGE;

// Receives the lParam values of two items, not their handles, so items need a meaningful lParam
// before a sort. Negative puts the first item ahead, positive puts it behind, and zero treats them
// as equal.
typedef int(CALLBACK* PFNTVCOMPARE)(LPARAM lParam1, LPARAM lParam2, LPARAM lParamSort);

typedef struct tagTVSORTCB {
  HTREEITEM hParent;
  PFNTVCOMPARE lpfnCompare;
  // Handed unchanged to lpfnCompare as lParamSort, for example to carry a sort direction without a
  // global variable.
  LPARAM lParam;
} TVSORTCB, *LPTVSORTCB;

// ---- Header ----------------------------------------------------------------

#define WC_HEADERW L"SysHeader32"
#define WC_HEADER WC_HEADERW

#define HDS_HORZ 0x0000
#define HDS_BUTTONS 0x0002
#define HDS_HOTTRACK 0x0004
#define HDS_HIDDEN 0x0008
#define HDS_DRAGDROP 0x0040
#define HDS_FULLDRAG 0x0080
#define HDS_FILTERBAR 0x0100
#define HDS_FLAT 0x0200

#define HDI_WIDTH 0x0001
// Shares the bit of HDI_WIDTH because both refer to the single field cxy, which is a width or a
// height according to the header's orientation.
#define HDI_HEIGHT HDI_WIDTH
#define HDI_TEXT 0x0002
#define HDI_FORMAT 0x0004
#define HDI_LPARAM 0x0008
#define HDI_BITMAP 0x0010
#define HDI_IMAGE 0x0020
#define HDI_DI_SETITEM 0x0040
#define HDI_ORDER 0x0080
#define HDI_FILTER 0x0100

#define HDF_LEFT 0x0000
#define HDF_RIGHT 0x0001
#define HDF_CENTER 0x0002
// Alignment is a two-bit number with left as 0, so it cannot be tested as a flag. Mask the format
// first: (fmt & HDF_JUSTIFYMASK) == HDF_LEFT.
#define HDF_JUSTIFYMASK 0x0003
#define HDF_RTLREADING 0x0004
// The two sort arrows only change how the item looks. Sorting the data, and clearing the arrow on
// the previous column, is left to the program.
#define HDF_SORTDOWN 0x0200
#define HDF_SORTUP 0x0400
#define HDF_IMAGE 0x0800
#define HDF_BITMAP_ON_RIGHT 0x1000
#define HDF_BITMAP 0x2000
#define HDF_STRING 0x4000
#define HDF_OWNERDRAW 0x8000

#define HHT_NOWHERE 0x0001
#define HHT_ONHEADER 0x0002
#define HHT_ONDIVIDER 0x0004
#define HHT_ONDIVOPEN 0x0008
#define HHT_ABOVE 0x0100
#define HHT_BELOW 0x0200
#define HHT_TORIGHT 0x0400
#define HHT_TOLEFT 0x0800

#define HDM_FIRST 0x1200
#define HDM_GETITEMCOUNT (HDM_FIRST + 0)
#define HDM_DELETEITEM (HDM_FIRST + 2)
#define HDM_LAYOUT (HDM_FIRST + 5)
#define HDM_HITTEST (HDM_FIRST + 6)
#define HDM_GETITEMRECT (HDM_FIRST + 7)
#define HDM_SETIMAGELIST (HDM_FIRST + 8)
#define HDM_GETIMAGELIST (HDM_FIRST + 9)
#define HDM_INSERTITEMW (HDM_FIRST + 10)
#define HDM_GETITEMW (HDM_FIRST + 11)
#define HDM_SETITEMW (HDM_FIRST + 12)
#define HDM_ORDERTOINDEX (HDM_FIRST + 15)
#define HDM_INSERTITEM HDM_INSERTITEMW
#define HDM_GETITEM HDM_GETITEMW
#define HDM_SETITEM HDM_SETITEMW

#define HDN_ITEMCHANGINGW (HDN_FIRST - 20)
#define HDN_ITEMCHANGEDW (HDN_FIRST - 21)
#define HDN_ITEMCLICKW (HDN_FIRST - 22)
#define HDN_ITEMDBLCLICKW (HDN_FIRST - 23)
#define HDN_DIVIDERDBLCLICKW (HDN_FIRST - 25)
#define HDN_BEGINTRACKW (HDN_FIRST - 26)
#define HDN_ENDTRACKW (HDN_FIRST - 27)
#define HDN_TRACKW (HDN_FIRST - 28)
#define HDN_GETDISPINFOW (HDN_FIRST - 29)
#define HDN_ITEMCHANGING HDN_ITEMCHANGINGW
#define HDN_ITEMCHANGED HDN_ITEMCHANGEDW
#define HDN_ITEMCLICK HDN_ITEMCLICKW
#define HDN_ITEMDBLCLICK HDN_ITEMDBLCLICKW
#define HDN_DIVIDERDBLCLICK HDN_DIVIDERDBLCLICKW
#define HDN_BEGINTRACK HDN_BEGINTRACKW
#define HDN_ENDTRACK HDN_ENDTRACKW
#define HDN_TRACK HDN_TRACKW
#define HDN_GETDISPINFO HDN_GETDISPINFOW

typedef struct _HD_ITEMW {
  UINT mask;
  int cxy;
  LPWSTR pszText;
  HBITMAP hbm;
  int cchTextMax;
  int fmt;
  LPARAM lParam;
  int iImage;
  // Position from left to right, which can differ from the item's index once columns have been
  // dragged. HDM_ORDERTOINDEX converts such a position back to an index.
  int iOrder;
  UINT type;
  void* pvFilter;
  UINT state;
} HDITEMW, *LPHDITEMW, HDITEM, *LPHDITEM;

// On input prc points to the space available. The control writes the header's position and size to
// pwpos and moves the top of prc down below the header. Both pointers must be valid.
typedef struct _HD_LAYOUT {
  RECT* prc;
  WINDOWPOS* pwpos;
} HDLAYOUT, *LPHDLAYOUT;

typedef struct _HD_HITTESTINFO {
  POINT pt;
  UINT flags;
  int iItem;
} HDHITTESTINFO, *LPHDHITTESTINFO;

typedef struct tagNMHEADERW {
  NMHDR hdr;
  int iItem;
  int iButton;
  // Can be null, depending on the notification, so check it before reading. When it is set, its
  // mask tells which fields hold data.
  HDITEMW* pitem;
} NMHEADERW, *LPNMHEADERW, NMHEADER, *LPNMHEADER;

typedef struct tagNMHDDISPINFOW {
  NMHDR hdr;
  int iItem;
  UINT mask;
  LPWSTR pszText;
  int cchTextMax;
  int iImage;
  LPARAM lParam;
} NMHDDISPINFOW, *LPNMHDDISPINFOW, NMHDDISPINFO, *LPNMHDDISPINFO;

// ---- List view -------------------------------------------------------------

#define WC_LISTVIEWW L"SysListView32"
#define WC_LISTVIEW WC_LISTVIEWW

#define LVS_ICON 0x0000L
#define LVS_REPORT 0x0001L
#define LVS_SMALLICON 0x0002L
#define LVS_LIST 0x0003L
// The view is a two-bit number and not a set of flags: LVS_LIST is 3, which contains the bits of
// both LVS_REPORT and LVS_SMALLICON. Mask the style and compare for equality.
#define LVS_TYPEMASK 0x0003
#define LVS_SINGLESEL 0x0004L
#define LVS_SHOWSELALWAYS 0x0008L
#define LVS_SORTASCENDING 0x0010L
#define LVS_SORTDESCENDING 0x0020L
// Without this style the list view destroys its image lists when it is itself destroyed. Set it
// when the lists are also used elsewhere, or they would be freed twice.
#define LVS_SHAREIMAGELISTS 0x0040L
#define LVS_NOLABELWRAP 0x0080L
#define LVS_AUTOARRANGE 0x0100L
#define LVS_EDITLABELS 0x0200L
#define LVS_OWNERDRAWFIXED 0x0400
#define LVS_ALIGNTOP 0x0000
#define LVS_ALIGNLEFT 0x0800
#define LVS_ALIGNMASK 0x0C00
// The control keeps no item data and asks for it through LVN_GETDISPINFO. Selection and focus are
// still tracked by the control.
#define LVS_OWNERDATA 0x1000L
#define LVS_NOSCROLL 0x2000L
#define LVS_NOCOLUMNHEADER 0x4000L
#define LVS_NOSORTHEADER 0x8000L
#define LVS_TYPESTYLEMASK 0xFC00

#define LVS_EX_GRIDLINES 0x00000001
#define LVS_EX_SUBITEMIMAGES 0x00000002
#define LVS_EX_CHECKBOXES 0x00000004
#define LVS_EX_TRACKSELECT 0x00000008
#define LVS_EX_HEADERDRAGDROP 0x00000010
#define LVS_EX_FULLROWSELECT 0x00000020
#define LVS_EX_ONECLICKACTIVATE 0x00000040
#define LVS_EX_TWOCLICKACTIVATE 0x00000080
#define LVS_EX_FLATSB 0x00000100
#define LVS_EX_REGIONAL 0x00000200
#define LVS_EX_INFOTIP 0x00000400
#define LVS_EX_UNDERLINEHOT 0x00000800
#define LVS_EX_UNDERLINECOLD 0x00001000
#define LVS_EX_MULTIWORKAREAS 0x00002000
#define LVS_EX_LABELTIP 0x00004000
#define LVS_EX_BORDERSELECT 0x00008000
#define LVS_EX_DOUBLEBUFFER 0x00010000

#define LVIF_TEXT 0x00000001
#define LVIF_IMAGE 0x00000002
#define LVIF_PARAM 0x00000004
#define LVIF_STATE 0x00000008
#define LVIF_INDENT 0x00000010
#define LVIF_GROUPID 0x00000100
#define LVIF_COLUMNS 0x00000200
#define LVIF_NORECOMPUTE 0x00000800
// The list view counterpart of TVIF_DI_SETITEM: the control keeps the answer given to
// LVN_GETDISPINFO.
#define LVIF_DI_SETITEM 0x00001000

#define LVIS_FOCUSED 0x0001
#define LVIS_SELECTED 0x0002
#define LVIS_CUT 0x0004
#define LVIS_DROPHILITED 0x0008
#define LVIS_GLOW 0x0010
#define LVIS_ACTIVATING 0x0020
#define LVIS_OVERLAYMASK 0x0F00
#define LVIS_STATEIMAGEMASK 0xF000

// Zero, so it sets no condition. Combined state flags must all match, so LVNI_FOCUSED |
// LVNI_SELECTED finds an item that is both.
#define LVNI_ALL 0x0000
#define LVNI_FOCUSED 0x0001
#define LVNI_SELECTED 0x0002
#define LVNI_CUT 0x0004
#define LVNI_DROPHILITED 0x0008
#define LVNI_ABOVE 0x0100
#define LVNI_BELOW 0x0200
#define LVNI_TOLEFT 0x0400
#define LVNI_TORIGHT 0x0800

#define LVCF_FMT 0x0001
#define LVCF_WIDTH 0x0002
#define LVCF_TEXT 0x0004
#define LVCF_SUBITEM 0x0008
#define LVCF_IMAGE 0x0010
#define LVCF_ORDER 0x0020

#define LVCFMT_LEFT 0x0000
#define LVCFMT_RIGHT 0x0001
#define LVCFMT_CENTER 0x0002
#define LVCFMT_JUSTIFYMASK 0x0003
#define LVCFMT_IMAGE 0x0800
#define LVCFMT_BITMAP_ON_RIGHT 0x1000
#define LVCFMT_COL_HAS_IMAGES 0x8000

// Passed as a width to ListView_SetColumnWidth. The first fits the column to its longest item
// text; the second also takes the heading into account.
#define LVSCW_AUTOSIZE (-1)
#define LVSCW_AUTOSIZE_USEHEADER (-2)

#define LVSIL_NORMAL 0
#define LVSIL_SMALL 1
#define LVSIL_STATE 2

#define LVIR_BOUNDS 0
#define LVIR_ICON 1
#define LVIR_LABEL 2
#define LVIR_SELECTBOUNDS 3

#define LVHT_NOWHERE 0x0001
#define LVHT_ONITEMICON 0x0002
#define LVHT_ONITEMLABEL 0x0004
#define LVHT_ONITEMSTATEICON 0x0008
#define LVHT_ONITEM (LVHT_ONITEMICON | LVHT_ONITEMLABEL | LVHT_ONITEMSTATEICON)
// Shares 0x0008 with LVHT_ONITEMSTATEICON, so this bit alone does not tell the cases apart. Look
// at iItem as well: it is -1 when the point is on no item.
#define LVHT_ABOVE 0x0008
#define LVHT_BELOW 0x0010
#define LVHT_TORIGHT 0x0020
#define LVHT_TOLEFT 0x0040

#define LVFI_PARAM 0x0001
#define LVFI_STRING 0x0002
#define LVFI_SUBSTRING 0x0004
#define LVFI_PARTIAL 0x0008
#define LVFI_WRAP 0x0020
#define LVFI_NEARESTXY 0x0040

#define LV_VIEW_ICON 0x0000
#define LV_VIEW_DETAILS 0x0001
#define LV_VIEW_SMALLICON 0x0002
#define LV_VIEW_LIST 0x0003

#define LVM_FIRST 0x1000
#define LVM_GETBKCOLOR (LVM_FIRST + 0)
#define LVM_SETBKCOLOR (LVM_FIRST + 1)
#define LVM_GETIMAGELIST (LVM_FIRST + 2)
#define LVM_SETIMAGELIST (LVM_FIRST + 3)
#define LVM_GETITEMCOUNT (LVM_FIRST + 4)
#define LVM_DELETEITEM (LVM_FIRST + 8)
#define LVM_DELETEALLITEMS (LVM_FIRST + 9)
#define LVM_GETCALLBACKMASK (LVM_FIRST + 10)
#define LVM_SETCALLBACKMASK (LVM_FIRST + 11)
#define LVM_GETNEXTITEM (LVM_FIRST + 12)
#define LVM_GETITEMRECT (LVM_FIRST + 14)
#define LVM_SETITEMPOSITION (LVM_FIRST + 15)
#define LVM_GETITEMPOSITION (LVM_FIRST + 16)
#define LVM_HITTEST (LVM_FIRST + 18)
#define LVM_ENSUREVISIBLE (LVM_FIRST + 19)
#define LVM_SCROLL (LVM_FIRST + 20)
#define LVM_REDRAWITEMS (LVM_FIRST + 21)
#define LVM_ARRANGE (LVM_FIRST + 22)
#define LVM_GETEDITCONTROL (LVM_FIRST + 24)
#define LVM_DELETECOLUMN (LVM_FIRST + 28)
#define LVM_GETCOLUMNWIDTH (LVM_FIRST + 29)
#define LVM_SETCOLUMNWIDTH (LVM_FIRST + 30)
#define LVM_GETHEADER (LVM_FIRST + 31)
#define LVM_GETVIEWRECT (LVM_FIRST + 34)
#define LVM_GETTEXTCOLOR (LVM_FIRST + 35)
#define LVM_SETTEXTCOLOR (LVM_FIRST + 36)
#define LVM_GETTEXTBKCOLOR (LVM_FIRST + 37)
#define LVM_SETTEXTBKCOLOR (LVM_FIRST + 38)
#define LVM_GETTOPINDEX (LVM_FIRST + 39)
#define LVM_GETCOUNTPERPAGE (LVM_FIRST + 40)
#define LVM_GETORIGIN (LVM_FIRST + 41)
#define LVM_UPDATE (LVM_FIRST + 42)
#define LVM_SETITEMSTATE (LVM_FIRST + 43)
#define LVM_GETITEMSTATE (LVM_FIRST + 44)
#define LVM_SETITEMCOUNT (LVM_FIRST + 47)
#define LVM_SORTITEMS (LVM_FIRST + 48)
#define LVM_GETSELECTEDCOUNT (LVM_FIRST + 50)
#define LVM_SETEXTENDEDLISTVIEWSTYLE (LVM_FIRST + 54)
#define LVM_GETEXTENDEDLISTVIEWSTYLE (LVM_FIRST + 55)
#define LVM_GETSUBITEMRECT (LVM_FIRST + 56)
#define LVM_SUBITEMHITTEST (LVM_FIRST + 57)
#define LVM_GETSELECTIONMARK (LVM_FIRST + 66)
#define LVM_SETSELECTIONMARK (LVM_FIRST + 67)
#define LVM_GETITEMW (LVM_FIRST + 75)
#define LVM_SETITEMW (LVM_FIRST + 76)
#define LVM_INSERTITEMW (LVM_FIRST + 77)
#define LVM_FINDITEMW (LVM_FIRST + 83)
#define LVM_GETSTRINGWIDTHW (LVM_FIRST + 87)
#define LVM_GETCOLUMNW (LVM_FIRST + 95)
#define LVM_SETCOLUMNW (LVM_FIRST + 96)
#define LVM_INSERTCOLUMNW (LVM_FIRST + 97)
#define LVM_GETITEMTEXTW (LVM_FIRST + 115)
#define LVM_SETITEMTEXTW (LVM_FIRST + 116)
#define LVM_EDITLABELW (LVM_FIRST + 118)
#define LVM_SETVIEW (LVM_FIRST + 142)
#define LVM_GETVIEW (LVM_FIRST + 143)
#define LVM_GETITEM LVM_GETITEMW
#define LVM_SETITEM LVM_SETITEMW
#define LVM_INSERTITEM LVM_INSERTITEMW
#define LVM_FINDITEM LVM_FINDITEMW
#define LVM_GETSTRINGWIDTH LVM_GETSTRINGWIDTHW
#define LVM_GETCOLUMN LVM_GETCOLUMNW
#define LVM_SETCOLUMN LVM_SETCOLUMNW
#define LVM_INSERTCOLUMN LVM_INSERTCOLUMNW
#define LVM_GETITEMTEXT LVM_GETITEMTEXTW
#define LVM_SETITEMTEXT LVM_SETITEMTEXTW
#define LVM_EDITLABEL LVM_EDITLABELW

#define LVN_ITEMCHANGING (LVN_FIRST - 0)
#define LVN_ITEMCHANGED (LVN_FIRST - 1)
#define LVN_INSERTITEM (LVN_FIRST - 2)
#define LVN_DELETEITEM (LVN_FIRST - 3)
#define LVN_DELETEALLITEMS (LVN_FIRST - 4)
#define LVN_COLUMNCLICK (LVN_FIRST - 8)
#define LVN_BEGINDRAG (LVN_FIRST - 9)
#define LVN_BEGINRDRAG (LVN_FIRST - 11)
#define LVN_ITEMACTIVATE (LVN_FIRST - 14)
#define LVN_KEYDOWN (LVN_FIRST - 55)
#define LVN_BEGINLABELEDITW (LVN_FIRST - 75)
#define LVN_ENDLABELEDITW (LVN_FIRST - 76)
#define LVN_GETDISPINFOW (LVN_FIRST - 77)
#define LVN_SETDISPINFOW (LVN_FIRST - 78)
#define LVN_BEGINLABELEDIT LVN_BEGINLABELEDITW
#define LVN_ENDLABELEDIT LVN_ENDLABELEDITW
#define LVN_GETDISPINFO LVN_GETDISPINFOW
#define LVN_SETDISPINFO LVN_SETDISPINFOW

typedef struct tagLVCOLUMNW {
  UINT mask;
  int fmt;
  int cx;
  LPWSTR pszText;
  int cchTextMax;
  int iSubItem;
  int iImage;
  int iOrder;
} LVCOLUMNW, *LPLVCOLUMNW, LVCOLUMN, *LPLVCOLUMN;

// Unlike a tree view item, a row is addressed by index, which changes when rows are inserted,
// deleted or sorted. Keep lParam as the lasting link to the program's data.
typedef struct tagLVITEMW {
  UINT mask;
  int iItem;
  // Zero means the item itself and 1 upwards its further columns. State and lParam belong to the
  // item, so they are set with subitem 0.
  int iSubItem;
  UINT state;
  UINT stateMask;
  LPWSTR pszText;
  int cchTextMax;
  int iImage;
  LPARAM lParam;
  int iIndent;
  int iGroupId;
  UINT cColumns;
  PUINT puColumns;
} LVITEMW, *LPLVITEMW, LVITEM, *LPLVITEM;

typedef struct tagNMLISTVIEW {
  NMHDR hdr;
  int iItem;
  int iSubItem;
  // Compare with uOldState to find what changed. Newly selected means LVIS_SELECTED is set here
  // and clear in uOldState, which filters out changes of focus alone.
  UINT uNewState;
  UINT uOldState;
  UINT uChanged;
  POINT ptAction;
  LPARAM lParam;
} NMLISTVIEW, *LPNMLISTVIEW, NM_LISTVIEW;

// Repeats the members of NMLISTVIEW in order and adds the key flags at the end, so a handler that
// needs just the common part can read either structure as NMLISTVIEW.
typedef struct tagNMITEMACTIVATE {
  NMHDR hdr;
  int iItem;
  int iSubItem;
  UINT uNewState;
  UINT uOldState;
  UINT uChanged;
  POINT ptAction;
  LPARAM lParam;
  UINT uKeyFlags;
} NMITEMACTIVATE, *LPNMITEMACTIVATE;

typedef struct tagLVDISPINFOW {
  NMHDR hdr;
  LVITEMW item;
} NMLVDISPINFOW, *LPNMLVDISPINFOW, NMLVDISPINFO, *LPNMLVDISPINFO;

#pragma pack(push, 1)
typedef struct tagLVKEYDOWN {
  NMHDR hdr;
  // Packed as in NMTVKEYDOWN: flags starts two bytes after this field, which is not a four-byte
  // boundary.
  WORD wVKey;
  UINT flags;
} NMLVKEYDOWN, *LPNMLVKEYDOWN;
#pragma pack(pop)

typedef struct tagLVFINDINFOW {
  UINT flags;
  LPCWSTR psz;
  LPARAM lParam;
  POINT pt;
  UINT vkDirection;
} LVFINDINFOW, *LPLVFINDINFOW, LVFINDINFO, *LPLVFINDINFO;

typedef struct tagLVHITTESTINFO {
  POINT pt;
  UINT flags;
  int iItem;
  int iSubItem;
} LVHITTESTINFO, *LPLVHITTESTINFO;

typedef struct tagNMLVCUSTOMDRAW {
  NMCUSTOMDRAW nmcd;
  COLORREF clrText;
  COLORREF clrTextBk;
  // Has a meaning in stages that carry CDDS_SUBITEM. Colours set for one cell can carry over to
  // the next in the row, so set them for each cell when they differ.
  int iSubItem;
} NMLVCUSTOMDRAW, *LPNMLVCUSTOMDRAW;

typedef int(CALLBACK* PFNLVCOMPARE)(LPARAM lParam1, LPARAM lParam2, LPARAM lParamSort);

// ---- Tab control -----------------------------------------------------------

#define WC_TABCONTROLW L"SysTabControl32"
#define WC_TABCONTROL WC_TABCONTROLW

#define TCS_SCROLLOPPOSITE 0x0001
#define TCS_BOTTOM 0x0002
// Same bit as TCS_BOTTOM; with TCS_VERTICAL it means the right side, without it the bottom. The
// styles with value 0 below are defaults and cannot be tested with a bitwise and.
#define TCS_RIGHT 0x0002
#define TCS_MULTISELECT 0x0004
#define TCS_FLATBUTTONS 0x0008
#define TCS_FORCEICONLEFT 0x0010
#define TCS_FORCELABELLEFT 0x0020
#define TCS_HOTTRACK 0x0040
#define TCS_VERTICAL 0x0080
#define TCS_TABS 0x0000
#define TCS_BUTTONS 0x0100
#define TCS_SINGLELINE 0x0000
#define TCS_MULTILINE 0x0200
#define TCS_RIGHTJUSTIFY 0x0000
#define TCS_FIXEDWIDTH 0x0400
#define TCS_RAGGEDRIGHT 0x0800
#define TCS_FOCUSONBUTTONDOWN 0x1000
#define TCS_OWNERDRAWFIXED 0x2000
#define TCS_TOOLTIPS 0x4000
#define TCS_FOCUSNEVER 0x8000

#define TCIF_TEXT 0x0001
#define TCIF_IMAGE 0x0002
#define TCIF_RTLREADING 0x0004
#define TCIF_PARAM 0x0008
#define TCIF_STATE 0x0010

#define TCIS_BUTTONPRESSED 0x0001
#define TCIS_HIGHLIGHTED 0x0002

#define TCHT_NOWHERE 0x0001
#define TCHT_ONITEMICON 0x0002
#define TCHT_ONITEMLABEL 0x0004
#define TCHT_ONITEM (TCHT_ONITEMICON | TCHT_ONITEMLABEL)

#define TCM_FIRST 0x1300
#define TCM_GETIMAGELIST (TCM_FIRST + 2)
#define TCM_SETIMAGELIST (TCM_FIRST + 3)
#define TCM_GETITEMCOUNT (TCM_FIRST + 4)
#define TCM_DELETEITEM (TCM_FIRST + 8)
#define TCM_DELETEALLITEMS (TCM_FIRST + 9)
#define TCM_GETITEMRECT (TCM_FIRST + 10)
#define TCM_GETCURSEL (TCM_FIRST + 11)
#define TCM_SETCURSEL (TCM_FIRST + 12)
#define TCM_HITTEST (TCM_FIRST + 13)
#define TCM_SETITEMEXTRA (TCM_FIRST + 14)
#define TCM_ADJUSTRECT (TCM_FIRST + 40)
#define TCM_SETITEMSIZE (TCM_FIRST + 41)
#define TCM_GETROWCOUNT (TCM_FIRST + 44)
#define TCM_GETCURFOCUS (TCM_FIRST + 47)
#define TCM_SETCURFOCUS (TCM_FIRST + 48)
#define TCM_GETITEMW (TCM_FIRST + 60)
#define TCM_SETITEMW (TCM_FIRST + 61)
#define TCM_INSERTITEMW (TCM_FIRST + 62)
#define TCM_GETITEM TCM_GETITEMW
#define TCM_SETITEM TCM_SETITEMW
#define TCM_INSERTITEM TCM_INSERTITEMW

#define TCN_KEYDOWN (TCN_FIRST - 0)
#define TCN_SELCHANGE (TCN_FIRST - 1)
#define TCN_SELCHANGING (TCN_FIRST - 2)
#define TCN_FOCUSCHANGE (TCN_FIRST - 4)

typedef struct tagTCITEMW {
  UINT mask;
  DWORD dwState;
  DWORD dwStateMask;
  LPWSTR pszText;
  int cchTextMax;
  int iImage;
  LPARAM lParam;
} TCITEMW, *LPTCITEMW, TCITEM, *LPTCITEM;

typedef struct tagTCHITTESTINFO {
  POINT pt;
  UINT flags;
} TCHITTESTINFO, *LPTCHITTESTINFO;

#pragma pack(push, 1)
typedef struct tagTCKEYDOWN {
  NMHDR hdr;
  // The third key structure with one-byte packing, so flags follows this field without padding
  // here too.
  WORD wVKey;
  UINT flags;
} NMTCKEYDOWN;
#pragma pack(pop)

// ---- Helpers over the messages -------------------------------------------

// Tree view.
inline HTREEITEM TreeView_InsertItem(HWND w, const TVINSERTSTRUCTW* is) {
  // SendMessageW returns when the control has handled the message, so the structure may live on
  // the caller's stack. The result is the new item's handle, or null on failure; keep it if
  // children are to be inserted below it.
  return (HTREEITEM)SendMessageW(w, TVM_INSERTITEMW, 0, (LPARAM)is);
}
inline BOOL TreeView_DeleteItem(HWND w, HTREEITEM item) {
  return (BOOL)SendMessageW(w, TVM_DELETEITEM, 0, (LPARAM)item);
}
// Deleting the root marker removes the whole tree, and all item handles the program still holds
// become invalid.
inline BOOL TreeView_DeleteAllItems(HWND w) { return TreeView_DeleteItem(w, TVI_ROOT); }
// The code is a TVE_ action, with modifiers where wanted. Expansion requested this way does not
// reliably send the expanding notifications, so do not depend on them to fill in children.
inline BOOL TreeView_Expand(HWND w, HTREEITEM item, UINT code) {
  return (BOOL)SendMessageW(w, TVM_EXPAND, code, (LPARAM)item);
}
// The item goes in the rectangle's first bytes, as the message wants it.
inline BOOL TreeView_GetItemRect(HWND w, HTREEITEM item, RECT* rc, BOOL textOnly) {
  // Copies the handle's bytes over the start of the output: left with 4-byte pointers, left and
  // top with 8-byte ones. memcpy avoids writing through a pointer of the wrong type. rc has to be
  // non-null, since it is written before the message goes out.
  std::memcpy(rc, &item, sizeof item);
  // The result is FALSE when the item is not visible, for instance under a collapsed parent. rc
  // then holds no usable rectangle.
  return (BOOL)SendMessageW(w, TVM_GETITEMRECT, (WPARAM)textOnly, (LPARAM)rc);
}
inline UINT TreeView_GetCount(HWND w) { return (UINT)SendMessageW(w, TVM_GETCOUNT, 0, 0); }
inline UINT TreeView_GetIndent(HWND w) { return (UINT)SendMessageW(w, TVM_GETINDENT, 0, 0); }
inline BOOL TreeView_SetIndent(HWND w, int indent) { return (BOOL)SendMessageW(w, TVM_SETINDENT, (WPARAM)indent, 0); }
inline HIMAGELIST TreeView_GetImageList(HWND w, int which) {
  return (HIMAGELIST)SendMessageW(w, TVM_GETIMAGELIST, (WPARAM)which, 0);
}
// Returns the list that was replaced, or null. The tree view does not destroy its image lists, so
// the program stays responsible for both the old and the new one.
inline HIMAGELIST TreeView_SetImageList(HWND w, HIMAGELIST list, int which) {
  return (HIMAGELIST)SendMessageW(w, TVM_SETIMAGELIST, (WPARAM)which, (LPARAM)list);
}
// Base of the navigation helpers below, which differ in the code they pass. The result is null
// when there is no such item, which ends a walk: start with TreeView_GetChild and continue with
// TreeView_GetNextSibling until null.
inline HTREEITEM TreeView_GetNextItem(HWND w, HTREEITEM item, UINT code) {
  return (HTREEITEM)SendMessageW(w, TVM_GETNEXTITEM, code, (LPARAM)item);
}
inline HTREEITEM TreeView_GetChild(HWND w, HTREEITEM item) { return TreeView_GetNextItem(w, item, TVGN_CHILD); }
inline HTREEITEM TreeView_GetNextSibling(HWND w, HTREEITEM item) { return TreeView_GetNextItem(w, item, TVGN_NEXT); }
inline HTREEITEM TreeView_GetPrevSibling(HWND w, HTREEITEM item) {
  return TreeView_GetNextItem(w, item, TVGN_PREVIOUS);
}
inline HTREEITEM TreeView_GetParent(HWND w, HTREEITEM item) { return TreeView_GetNextItem(w, item, TVGN_PARENT); }
// Passes null because the answer depends on the control and not on a starting item. The helpers
// for last visible, selection, drop highlight and root do the same.
inline HTREEITEM TreeView_GetFirstVisible(HWND w) { return TreeView_GetNextItem(w, nullptr, TVGN_FIRSTVISIBLE); }
inline HTREEITEM TreeView_GetNextVisible(HWND w, HTREEITEM item) {
  return TreeView_GetNextItem(w, item, TVGN_NEXTVISIBLE);
}
inline HTREEITEM TreeView_GetPrevVisible(HWND w, HTREEITEM item) {
  return TreeView_GetNextItem(w, item, TVGN_PREVIOUSVISIBLE);
}
inline HTREEITEM TreeView_GetLastVisible(HWND w) { return TreeView_GetNextItem(w, nullptr, TVGN_LASTVISIBLE); }
inline HTREEITEM TreeView_GetSelection(HWND w) { return TreeView_GetNextItem(w, nullptr, TVGN_CARET); }
inline HTREEITEM TreeView_GetDropHilight(HWND w) { return TreeView_GetNextItem(w, nullptr, TVGN_DROPHILITE); }
inline HTREEITEM TreeView_GetRoot(HWND w) { return TreeView_GetNextItem(w, nullptr, TVGN_ROOT); }
// The code decides the effect: caret changes the selection and sends the selection notifications,
// drop highlight changes just the drawing, and first visible scrolls. A null item with the caret
// code clears the selection.
inline BOOL TreeView_Select(HWND w, HTREEITEM item, UINT code) {
  return (BOOL)SendMessageW(w, TVM_SELECTITEM, code, (LPARAM)item);
}
inline BOOL TreeView_SelectItem(HWND w, HTREEITEM item) { return TreeView_Select(w, item, TVGN_CARET); }
inline BOOL TreeView_SelectDropTarget(HWND w, HTREEITEM item) { return TreeView_Select(w, item, TVGN_DROPHILITE); }
inline BOOL TreeView_SelectSetFirstVisible(HWND w, HTREEITEM item) {
  return TreeView_Select(w, item, TVGN_FIRSTVISIBLE);
}
inline BOOL TreeView_GetItem(HWND w, TVITEMW* item) { return (BOOL)SendMessageW(w, TVM_GETITEMW, 0, (LPARAM)item); }
inline BOOL TreeView_SetItem(HWND w, const TVITEMW* item) {
  return (BOOL)SendMessageW(w, TVM_SETITEMW, 0, (LPARAM)item);
}
// Returns the edit control, or null if editing did not start. The tree view owns that window and
// destroys it when editing ends, so the handle must not be stored.
inline HWND TreeView_EditLabel(HWND w, HTREEITEM item) {
  return (HWND)SendMessageW(w, TVM_EDITLABELW, 0, (LPARAM)item);
}
inline HWND TreeView_GetEditControl(HWND w) { return (HWND)SendMessageW(w, TVM_GETEDITCONTROL, 0, 0); }
// TRUE discards the typed text; FALSE ends the edit normally and leaves the decision to the
// TVN_ENDLABELEDIT handler.
inline BOOL TreeView_EndEditLabelNow(HWND w, BOOL cancel) {
  return (BOOL)SendMessageW(w, TVM_ENDEDITLABELNOW, (WPARAM)cancel, 0);
}
inline UINT TreeView_GetVisibleCount(HWND w) { return (UINT)SendMessageW(w, TVM_GETVISIBLECOUNT, 0, 0); }
// Fills info->flags and info->hItem and returns the same handle, or null when the point is on no
// item.
inline HTREEITEM TreeView_HitTest(HWND w, TVHITTESTINFO* info) {
  return (HTREEITEM)SendMessageW(w, TVM_HITTEST, 0, (LPARAM)info);
}
inline BOOL TreeView_SortChildren(HWND w, HTREEITEM item, BOOL recurse) {
  return (BOOL)SendMessageW(w, TVM_SORTCHILDREN, (WPARAM)recurse, (LPARAM)item);
}
inline BOOL TreeView_SortChildrenCB(HWND w, const TVSORTCB* sort, BOOL recurse) {
  return (BOOL)SendMessageW(w, TVM_SORTCHILDRENCB, (WPARAM)recurse, (LPARAM)sort);
}
inline BOOL TreeView_EnsureVisible(HWND w, HTREEITEM item) {
  return (BOOL)SendMessageW(w, TVM_ENSUREVISIBLE, 0, (LPARAM)item);
}
inline int TreeView_SetItemHeight(HWND w, int height) {
  return (int)SendMessageW(w, TVM_SETITEMHEIGHT, (WPARAM)height, 0);
}
inline int TreeView_GetItemHeight(HWND w) { return (int)SendMessageW(w, TVM_GETITEMHEIGHT, 0, 0); }
inline COLORREF TreeView_SetBkColor(HWND w, COLORREF color) {
  return (COLORREF)SendMessageW(w, TVM_SETBKCOLOR, 0, (LPARAM)color);
}
inline COLORREF TreeView_SetTextColor(HWND w, COLORREF color) {
  return (COLORREF)SendMessageW(w, TVM_SETTEXTCOLOR, 0, (LPARAM)color);
}
inline COLORREF TreeView_GetBkColor(HWND w) { return (COLORREF)SendMessageW(w, TVM_GETBKCOLOR, 0, 0); }
inline COLORREF TreeView_GetTextColor(HWND w) { return (COLORREF)SendMessageW(w, TVM_GETTEXTCOLOR, 0, 0); }
// Takes the handle in wParam and the state mask in lParam, unlike most tree view helpers here,
// which pass the item in lParam.
inline UINT TreeView_GetItemState(HWND w, HTREEITEM item, UINT mask) {
  return (UINT)SendMessageW(w, TVM_GETITEMSTATE, (WPARAM)item, (LPARAM)mask);
}
inline BOOL TreeView_SetItemState(HWND w, HTREEITEM item, UINT state, UINT mask) {
  // Zeroed first so that unused fields hold no stray values. The control reads the structure
  // before SendMessageW returns, so a local variable is enough.
  TVITEMW tvi{};
  // Required because this goes through the general set message, which would otherwise ignore state
  // and stateMask.
  tvi.mask = TVIF_STATE;
  tvi.hItem = item;
  tvi.state = state;
  tvi.stateMask = mask;
  return TreeView_SetItem(w, &tvi);
}
// 1 for checked, 0 for unchecked, -1 for no check box.
inline UINT TreeView_GetCheckState(HWND w, HTREEITEM item) {
  // The result is unsigned, so the case without a box comes back as 0xFFFFFFFF and counts as true
  // in a plain condition. State 0x2000 gives 2 - 1 = 1, 0x1000 gives 0, and an index of 0 wraps.
  // Compare with 1 to ask whether the item is checked.
  return ((TreeView_GetItemState(w, item, TVIS_STATEIMAGEMASK) >> 12) - 1);
}
inline BOOL TreeView_SetCheckState(HWND w, HTREEITEM item, BOOL checked) {
  // The inverse of the read above: checked writes index 2 (0x2000), unchecked index 1 (0x1000).
  // The mask confines the change to the state image bits, so selection, bold and expansion remain.
  return TreeView_SetItemState(w, item, INDEXTOSTATEIMAGEMASK(checked ? 2 : 1), TVIS_STATEIMAGEMASK);
}

// Header.
inline int Header_GetItemCount(HWND w) { return (int)SendMessageW(w, HDM_GETITEMCOUNT, 0, 0); }
// Returns the index actually used, or -1 on failure. An index at or beyond the item count appends,
// so the result can differ from the argument.
inline int Header_InsertItem(HWND w, int index, const HDITEMW* item) {
  return (int)SendMessageW(w, HDM_INSERTITEMW, (WPARAM)index, (LPARAM)item);
}
inline BOOL Header_DeleteItem(HWND w, int index) { return (BOOL)SendMessageW(w, HDM_DELETEITEM, (WPARAM)index, 0); }
inline BOOL Header_GetItem(HWND w, int index, HDITEMW* item) {
  return (BOOL)SendMessageW(w, HDM_GETITEMW, (WPARAM)index, (LPARAM)item);
}
inline BOOL Header_SetItem(HWND w, int index, const HDITEMW* item) {
  return (BOOL)SendMessageW(w, HDM_SETITEMW, (WPARAM)index, (LPARAM)item);
}
// Computes and does not move: the caller applies the WINDOWPOS it gets back, for example with
// SetWindowPos.
inline BOOL Header_Layout(HWND w, HDLAYOUT* layout) { return (BOOL)SendMessageW(w, HDM_LAYOUT, 0, (LPARAM)layout); }
inline BOOL Header_GetItemRect(HWND w, int index, RECT* rc) {
  return (BOOL)SendMessageW(w, HDM_GETITEMRECT, (WPARAM)index, (LPARAM)rc);
}
inline HIMAGELIST Header_SetImageList(HWND w, HIMAGELIST list) {
  return (HIMAGELIST)SendMessageW(w, HDM_SETIMAGELIST, 0, (LPARAM)list);
}
inline HIMAGELIST Header_GetImageList(HWND w) { return (HIMAGELIST)SendMessageW(w, HDM_GETIMAGELIST, 0, 0); }

// List view.
inline COLORREF ListView_GetBkColor(HWND w) { return (COLORREF)SendMessageW(w, LVM_GETBKCOLOR, 0, 0); }
// Returns success, whereas the tree view's colour setters return the previous colour. Read the old
// value with ListView_GetBkColor first if it has to be restored.
inline BOOL ListView_SetBkColor(HWND w, COLORREF color) {
  return (BOOL)SendMessageW(w, LVM_SETBKCOLOR, 0, (LPARAM)color);
}
inline BOOL ListView_SetTextColor(HWND w, COLORREF color) {
  return (BOOL)SendMessageW(w, LVM_SETTEXTCOLOR, 0, (LPARAM)color);
}
inline BOOL ListView_SetTextBkColor(HWND w, COLORREF color) {
  return (BOOL)SendMessageW(w, LVM_SETTEXTBKCOLOR, 0, (LPARAM)color);
}
inline HIMAGELIST ListView_GetImageList(HWND w, int which) {
  return (HIMAGELIST)SendMessageW(w, LVM_GETIMAGELIST, (WPARAM)which, 0);
}
// Returns the previous list, which the caller may then have to destroy. Who frees the current one
// depends on LVS_SHAREIMAGELISTS.
inline HIMAGELIST ListView_SetImageList(HWND w, HIMAGELIST list, int which) {
  return (HIMAGELIST)SendMessageW(w, LVM_SETIMAGELIST, (WPARAM)which, (LPARAM)list);
}
inline int ListView_GetItemCount(HWND w) { return (int)SendMessageW(w, LVM_GETITEMCOUNT, 0, 0); }
inline BOOL ListView_GetItem(HWND w, LVITEMW* item) { return (BOOL)SendMessageW(w, LVM_GETITEMW, 0, (LPARAM)item); }
inline BOOL ListView_SetItem(HWND w, const LVITEMW* item) {
  return (BOOL)SendMessageW(w, LVM_SETITEMW, 0, (LPARAM)item);
}
// The item's iSubItem has to be 0; other columns are filled afterwards with ListView_SetItemText.
// Use the returned index, since a sorted list may place the row elsewhere than iItem asked; -1
// means failure.
inline int ListView_InsertItem(HWND w, const LVITEMW* item) {
  return (int)SendMessageW(w, LVM_INSERTITEMW, 0, (LPARAM)item);
}
// Later rows move up by one, so delete several rows from the highest index down.
inline BOOL ListView_DeleteItem(HWND w, int index) { return (BOOL)SendMessageW(w, LVM_DELETEITEM, (WPARAM)index, 0); }
inline BOOL ListView_DeleteAllItems(HWND w) { return (BOOL)SendMessageW(w, LVM_DELETEALLITEMS, 0, 0); }
// The start item itself is left out of the search, so begin with -1 and pass each result back in
// until -1 returns. To list the selected rows, use LVNI_SELECTED as the flag.
inline int ListView_GetNextItem(HWND w, int start, UINT flags) {
  return (int)SendMessageW(w, LVM_GETNEXTITEM, (WPARAM)start, (LPARAM)flags);
}
inline int ListView_FindItem(HWND w, int start, const LVFINDINFOW* find) {
  return (int)SendMessageW(w, LVM_FINDITEMW, (WPARAM)start, (LPARAM)find);
}
inline BOOL ListView_GetItemRect(HWND w, int index, RECT* rc, int code) {
  // The left field doubles as input and names the wanted part with an LVIR_ code, so whatever the
  // caller had there is overwritten. The check keeps a null rc from being written through.
  if (rc) rc->left = code;
  return (BOOL)SendMessageW(w, LVM_GETITEMRECT, (WPARAM)index, (LPARAM)rc);
}
inline BOOL ListView_GetSubItemRect(HWND w, int index, int sub, int code, RECT* rc) {
  if (rc) {
    // Here two input values travel in the output rectangle: the subitem in top and the LVIR_ code
    // in left. For subitem 2 and LVIR_LABEL, rc starts with top 2 and left 2.
    rc->top = sub;
    rc->left = code;
  }
  return (BOOL)SendMessageW(w, LVM_GETSUBITEMRECT, (WPARAM)index, (LPARAM)rc);
}
inline int ListView_HitTest(HWND w, LVHITTESTINFO* info) { return (int)SendMessageW(w, LVM_HITTEST, 0, (LPARAM)info); }
// Also fills info->iSubItem, which ListView_HitTest does not do. Use this one to find the clicked
// column in report view.
inline int ListView_SubItemHitTest(HWND w, LVHITTESTINFO* info) {
  return (int)SendMessageW(w, LVM_SUBITEMHITTEST, 0, (LPARAM)info);
}
inline BOOL ListView_EnsureVisible(HWND w, int index, BOOL partialOk) {
  return (BOOL)SendMessageW(w, LVM_ENSUREVISIBLE, (WPARAM)index, (LPARAM)partialOk);
}
// Offsets are relative, and negative ones keep their sign when widened to message parameters. In
// report view the vertical amount is in pixels but moves by whole rows.
inline BOOL ListView_Scroll(HWND w, int dx, int dy) {
  return (BOOL)SendMessageW(w, LVM_SCROLL, (WPARAM)dx, (LPARAM)dy);
}
// Marks rows first to last, both included, as needing paint; the drawing itself comes with the
// next WM_PAINT.
inline BOOL ListView_RedrawItems(HWND w, int first, int last) {
  return (BOOL)SendMessageW(w, LVM_REDRAWITEMS, (WPARAM)first, (LPARAM)last);
}
inline BOOL ListView_Update(HWND w, int index) { return (BOOL)SendMessageW(w, LVM_UPDATE, (WPARAM)index, 0); }
inline HWND ListView_EditLabel(HWND w, int index) { return (HWND)SendMessageW(w, LVM_EDITLABELW, (WPARAM)index, 0); }
inline HWND ListView_GetEditControl(HWND w) { return (HWND)SendMessageW(w, LVM_GETEDITCONTROL, 0, 0); }
inline BOOL ListView_GetColumn(HWND w, int index, LVCOLUMNW* column) {
  return (BOOL)SendMessageW(w, LVM_GETCOLUMNW, (WPARAM)index, (LPARAM)column);
}
// The column's mask selects what changes, so LVCF_WIDTH alone leaves heading and alignment as they
// are.
inline BOOL ListView_SetColumn(HWND w, int index, const LVCOLUMNW* column) {
  return (BOOL)SendMessageW(w, LVM_SETCOLUMNW, (WPARAM)index, (LPARAM)column);
}
inline int ListView_InsertColumn(HWND w, int index, const LVCOLUMNW* column) {
  return (int)SendMessageW(w, LVM_INSERTCOLUMNW, (WPARAM)index, (LPARAM)column);
}
inline BOOL ListView_DeleteColumn(HWND w, int index) {
  return (BOOL)SendMessageW(w, LVM_DELETECOLUMN, (WPARAM)index, 0);
}
inline int ListView_GetColumnWidth(HWND w, int index) {
  return (int)SendMessageW(w, LVM_GETCOLUMNWIDTH, (WPARAM)index, 0);
}
// The cast widens with sign, so LVSCW_AUTOSIZE reaches the control as -1 and not as a large
// positive width.
inline BOOL ListView_SetColumnWidth(HWND w, int index, int cx) {
  return (BOOL)SendMessageW(w, LVM_SETCOLUMNWIDTH, (WPARAM)index, (LPARAM)cx);
}
// The header belongs to the list view: use its handle with the Header_ helpers, but do not destroy
// it.
inline HWND ListView_GetHeader(HWND w) { return (HWND)SendMessageW(w, LVM_GETHEADER, 0, 0); }
inline int ListView_GetTopIndex(HWND w) { return (int)SendMessageW(w, LVM_GETTOPINDEX, 0, 0); }
inline int ListView_GetCountPerPage(HWND w) { return (int)SendMessageW(w, LVM_GETCOUNTPERPAGE, 0, 0); }
inline BOOL ListView_SetItemState(HWND w, int index, UINT state, UINT mask) {
  LVITEMW lvi{};
  // No mask field is set, because this message reads just state and stateMask and takes the row
  // from wParam. An index of -1 applies the change to all rows, for example state 0 with
  // LVIS_SELECTED to clear the selection.
  lvi.stateMask = mask;
  lvi.state = state;
  return (BOOL)SendMessageW(w, LVM_SETITEMSTATE, (WPARAM)index, (LPARAM)&lvi);
}
inline UINT ListView_GetItemState(HWND w, int index, UINT mask) {
  return (UINT)SendMessageW(w, LVM_GETITEMSTATE, (WPARAM)index, (LPARAM)mask);
}
// Same arithmetic as the tree view version, including the unsigned wrap: a row without a box
// yields 0xFFFFFFFF, which is not zero.
inline UINT ListView_GetCheckState(HWND w, int index) {
  return ((ListView_GetItemState(w, index, LVIS_STATEIMAGEMASK) >> 12) - 1);
}
inline BOOL ListView_SetCheckState(HWND w, int index, BOOL checked) {
  return ListView_SetItemState(w, index, INDEXTOSTATEIMAGEMASK(checked ? 2 : 1), LVIS_STATEIMAGEMASK);
}
inline int ListView_GetItemText(HWND w, int index, int sub, LPWSTR text, int max) {
  LVITEMW lvi{};
  lvi.iSubItem = sub;
  lvi.pszText = text;
  // Room in characters, with the terminating zero counted. Longer text is cut to fit: a size of 4
  // leaves three characters and the zero.
  lvi.cchTextMax = max;
  return (int)SendMessageW(w, LVM_GETITEMTEXTW, (WPARAM)index, (LPARAM)&lvi);
}
inline BOOL ListView_SetItemText(HWND w, int index, int sub, LPCWSTR text) {
  LVITEMW lvi{};
  lvi.iSubItem = sub;
  // pszText is writable in the structure because it also serves as an output buffer. This message
  // just reads the text, so removing const here does not lead to a write to the caller's string.
  lvi.pszText = const_cast<LPWSTR>(text);
  return (BOOL)SendMessageW(w, LVM_SETITEMTEXTW, (WPARAM)index, (LPARAM)&lvi);
}
inline BOOL ListView_SortItems(HWND w, PFNLVCOMPARE compare, LPARAM lParam) {
  // The user value goes in wParam and the function in lParam, the reverse of this helper's
  // argument order. compare is called with the rows' lParam values, and row indexes held from
  // before the sort no longer name the same rows.
  return (BOOL)SendMessageW(w, LVM_SORTITEMS, (WPARAM)lParam, (LPARAM)compare);
}
inline UINT ListView_GetSelectedCount(HWND w) { return (UINT)SendMessageW(w, LVM_GETSELECTEDCOUNT, 0, 0); }
inline DWORD ListView_SetExtendedListViewStyle(HWND w, DWORD style) {
  // A mask of 0 means that the whole extended style is replaced, so extended styles missing from
  // the argument are switched off. The result is the previous style.
  return (DWORD)SendMessageW(w, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, (LPARAM)style);
}
inline DWORD ListView_SetExtendedListViewStyleEx(HWND w, DWORD mask, DWORD style) {
  // Touches just the bits in mask: mask LVS_EX_GRIDLINES with style 0 removes the grid lines and
  // keeps check boxes and the rest.
  return (DWORD)SendMessageW(w, LVM_SETEXTENDEDLISTVIEWSTYLE, (WPARAM)mask, (LPARAM)style);
}
inline DWORD ListView_GetExtendedListViewStyle(HWND w) {
  return (DWORD)SendMessageW(w, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0);
}
inline int ListView_GetStringWidth(HWND w, LPCWSTR text) {
  // Measures the text alone, without the margins a column adds, so a column set to exactly this
  // width would cut the text off.
  return (int)SendMessageW(w, LVM_GETSTRINGWIDTHW, 0, (LPARAM)text);
}
inline int ListView_GetSelectionMark(HWND w) { return (int)SendMessageW(w, LVM_GETSELECTIONMARK, 0, 0); }
inline int ListView_SetSelectionMark(HWND w, int index) {
  return (int)SendMessageW(w, LVM_SETSELECTIONMARK, 0, (LPARAM)index);
}
inline DWORD ListView_GetView(HWND w) { return (DWORD)SendMessageW(w, LVM_GETVIEW, 0, 0); }
inline int ListView_SetView(HWND w, DWORD view) { return (int)SendMessageW(w, LVM_SETVIEW, (WPARAM)view, 0); }

// Tab control.
inline HIMAGELIST TabCtrl_GetImageList(HWND w) { return (HIMAGELIST)SendMessageW(w, TCM_GETIMAGELIST, 0, 0); }
inline HIMAGELIST TabCtrl_SetImageList(HWND w, HIMAGELIST list) {
  return (HIMAGELIST)SendMessageW(w, TCM_SETIMAGELIST, 0, (LPARAM)list);
}
inline int TabCtrl_GetItemCount(HWND w) { return (int)SendMessageW(w, TCM_GETITEMCOUNT, 0, 0); }
inline BOOL TabCtrl_GetItem(HWND w, int index, TCITEMW* item) {
  return (BOOL)SendMessageW(w, TCM_GETITEMW, (WPARAM)index, (LPARAM)item);
}
// Only fields named in the item's mask are changed, so a new label can be set without disturbing
// the tab's image or lParam.
inline BOOL TabCtrl_SetItem(HWND w, int index, const TCITEMW* item) {
  return (BOOL)SendMessageW(w, TCM_SETITEMW, (WPARAM)index, (LPARAM)item);
}
inline int TabCtrl_InsertItem(HWND w, int index, const TCITEMW* item) {
  return (int)SendMessageW(w, TCM_INSERTITEMW, (WPARAM)index, (LPARAM)item);
}
inline BOOL TabCtrl_DeleteItem(HWND w, int index) { return (BOOL)SendMessageW(w, TCM_DELETEITEM, (WPARAM)index, 0); }
inline BOOL TabCtrl_DeleteAllItems(HWND w) { return (BOOL)SendMessageW(w, TCM_DELETEALLITEMS, 0, 0); }
inline BOOL TabCtrl_GetItemRect(HWND w, int index, RECT* rc) {
  return (BOOL)SendMessageW(w, TCM_GETITEMRECT, (WPARAM)index, (LPARAM)rc);
}
inline int TabCtrl_GetCurSel(HWND w) { return (int)SendMessageW(w, TCM_GETCURSEL, 0, 0); }
// Returns the previously selected index, or -1, and does not send TCN_SELCHANGING or
// TCN_SELCHANGE. The caller has to switch the visible page itself after selecting a tab this way.
inline int TabCtrl_SetCurSel(HWND w, int index) { return (int)SendMessageW(w, TCM_SETCURSEL, (WPARAM)index, 0); }
inline int TabCtrl_HitTest(HWND w, TCHITTESTINFO* info) { return (int)SendMessageW(w, TCM_HITTEST, 0, (LPARAM)info); }
// larger: the window rectangle for a display rectangle; else the display
// rectangle of a window rectangle.
inline void TabCtrl_AdjustRect(HWND w, BOOL larger, RECT* rc) {
  // The rectangle is converted in place, so pass a copy if the original is still needed. Fitting a
  // page is the second case: give the control's rectangle with larger FALSE and place the page in
  // the result.
  SendMessageW(w, TCM_ADJUSTRECT, (WPARAM)larger, (LPARAM)rc);
}
inline int TabCtrl_GetCurFocus(HWND w) { return (int)SendMessageW(w, TCM_GETCURFOCUS, 0, 0); }
// Focus and selection can differ in a control with TCS_BUTTONS. Without that style moving the
// focus also changes the selection and, unlike TabCtrl_SetCurSel, sends the selection
// notifications.
inline void TabCtrl_SetCurFocus(HWND w, int index) { SendMessageW(w, TCM_SETCURFOCUS, (WPARAM)index, 0); }
inline int TabCtrl_GetRowCount(HWND w) { return (int)SendMessageW(w, TCM_GETROWCOUNT, 0, 0); }
