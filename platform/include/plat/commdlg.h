// Who answers the common file and folder dialogs. Like message boxes, a
// dialog with nobody to answer it (no display, no person set by a test) is
// logged to standard error ("CommonDialog: <kind>: nobody to answer") and
// ends at once as cancelled: nothing waits for a person who is not there.
#pragma once

#include <functional>

#include "win/types.h"

namespace plat {

// Called with the dialog (the Open or Save As dialog, or the folder
// browser) each time its modal loop runs dry; it acts as a person would.
// An empty function takes the person away.
void SetCommonDialogPerson(std::function<void(HWND dialog)> person);

}  // namespace plat
