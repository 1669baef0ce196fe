// The scenario driver's answers to the common dialogs: a test says how the
// next Open or Save As dialog, or the next folder browser, is answered, and
// a person does it through the input path on the real dialog when its loop
// goes idle, one step each time. A dialog still open when its steps are
// used up is a test failure, and is cancelled so that nothing hangs.
#pragma once

#include <deque>
#include <functional>
#include <string>

#include "windows.h"

namespace tests {

using DialogStep = std::function<void(HWND dialog)>;

// The next common dialog runs these steps, one each time it goes idle.
void AnswerNextDialog(std::deque<DialogStep> steps);
// Types a name or a whole path into the file name box and presses Enter
// (Open or Save).
void AnswerNextFileDialog(const std::wstring& name);
// Chooses a folder in the folder browser: typed into its folder box when it
// has one, else walked to from the top of its list (typing each name to
// find it, Right to open it), then OK.
void AnswerNextFolderDialog(const std::wstring& folder);
// Presses Escape.
void CancelNextDialog();
// Drops the answers not used yet; true when there were none.
bool ForgetDialogAnswers();

// Steps of a person, for AnswerNextDialog.
DialogStep TypeInto(int controlId, const std::wstring& text);  // a click on it, select all, type
DialogStep PressKey(UINT vk);

}  // namespace tests
