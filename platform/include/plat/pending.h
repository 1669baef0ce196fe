// Operations that wait for the machine's next restart.
//
// MoveFileExW(MOVEFILE_DELAY_UNTIL_REBOOT) and the shutdown functions record
// here instead of acting on the Linux host; the restart tool carries them out.
#pragma once

#include <string>
#include <vector>

#include "win/types.h"

namespace plat {

struct PendingMove {
  std::wstring source;       // Windows path
  std::wstring destination;  // Windows path; empty means delete the source
};

// Appends a delayed move (kept in the machine folder, in order).
bool RecordPendingMove(const std::wstring& source, const std::wstring& destination);
std::vector<PendingMove> ReadPendingMoves();
void ClearPendingMoves();

}  // namespace plat
