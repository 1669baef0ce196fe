// Message boxes before there is a window system to show them: each one is
// logged to standard error ("MessageBox: <caption>: <text>") and answered at
// once, never waited on. Tests script the answers.
#pragma once

#include <string>
#include <vector>

#include "win/types.h"

namespace plat {

// The answers the next message boxes give, in order (IDYES, IDNO, ...);
// once they are used up, each box gives its default button. Replaces any
// answers still queued.
void ScriptMessageBoxAnswers(std::vector<int> answers);

struct ShownMessageBox {
  std::wstring caption;
  std::wstring text;
  UINT type = 0;
  int answer = 0;
};
// The message boxes shown since the last call, oldest first; clears the list.
std::vector<ShownMessageBox> TakeShownMessageBoxes();

}  // namespace plat
