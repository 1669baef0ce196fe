// The class library's extension header, for callers that include it: the
// layer's windows and dialogs (its toolbars, status bars and bitmap
// buttons are not built).
#pragma once

#include "afx/afxwin.h"
