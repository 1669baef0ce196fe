// The root of the class layer: CObject with run-time class information,
// the exceptions, the string and the resource handles. Windows and
// dialogs are in afx/afxwin.h.
#pragma once

#include "afx/cstring.h"
#include "afx/exceptions.h"
#include "afx/object.h"
#include "win/types.h"

// Where the class layer finds its resources (the program's module unless
// AfxSetResourceHandle named a language module).
HINSTANCE AFXAPI AfxGetInstanceHandle();
HINSTANCE AFXAPI AfxGetResourceHandle();
void AFXAPI AfxSetResourceHandle(HINSTANCE resources);
