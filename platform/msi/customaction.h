// Custom actions: the CustomAction table's rows run in a session, the
// deferred ones inside the installation's script with its rollback and
// commit.
#pragma once

#include <functional>
#include <string>

#include "journal.h"
#include "session.h"

namespace plat::msi {

// How the installation keeps what its script schedules: an undo run on
// rollback (newest first), and work run when it commits.
using ScheduleFn = std::function<void(Step)>;

// From InstallInitialize: deferred actions run, rollback and commit actions
// are handed to the installation's journal.
void BeginScript(Session& s, ScheduleFn rollback, ScheduleFn commit);
// InstallFinalize: no deferred action may be scheduled after it.
void CloseScript(Session& s);
// The installation's end: waits for the programs started asynchronously
// and checks their results; the script is gone.
UINT FinishCustomActions(Session& s);

// Runs a custom action by name; ERROR_FUNCTION_NOT_CALLED when the package
// has no such action.
UINT RunCustomAction(Session& s, const std::wstring& action);

// A rollback custom action read back from the script of an installation
// that did not end, run in a session of its own.
void RunRecordedAction(const std::vector<std::string>& fields);

// A folder's target set by a type 35 action (costing.cpp): before costing
// ends, the folder's property.
UINT SetDirectoryTarget(Session& s, const std::wstring& directory, const std::wstring& target);

}  // namespace plat::msi
