// The common Open and Save As dialogs and the folder browser, answered by
// the scenario driver as a person would, over files of the machine.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "plat/gdi.h"
#include "plat/msgbox.h"
#include "support/machine_test.h"
#include "support/scenario.h"
#include "support/scenario_dialogs.h"
#include "windows.h"

namespace {

// The tests queue a person's answers first, then make the modal dialog call, which uses them up
// while it runs, and afterwards check the result, the record and CommDlgExtendedError. SetUp
// writes a small tree under C:\Data for the dialogs to browse, and Record builds the structure
// that the Open and Save As tests pass in. Hook and BrowseCallback are plain functions without
// captures, so they log into vectors that a test lends them through globals for the length of the
// call. Answers must match what a dialog really asks, since a leftover one fails the test.
class FileDialogTest : public tests::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    SetMachineIni("[Clock]\nVirtual=1\n");
    WriteMachineFile("drive_c/Data/readme.txt", "read me");
    WriteMachineFile("drive_c/Data/notes.rtf", "{\\rtf1}");
    WriteMachineFile("drive_c/Data/other.log", "log");
    WriteMachineFile("drive_c/Data/sub/inner.txt", "inner");
  }
  void TearDown() override {
    // An answer left queued would be taken by the next dialog opened. This is an EXPECT, so the
    // clean-up below still runs when it fails.
    EXPECT_TRUE(tests::ForgetDialogAnswers()) << "answers left unused";
    plat::ScriptMessageBoxAnswers({});
    // Taking the boxes empties the list of them; the result is dropped on purpose.
    plat::TakeShownMessageBoxes();
    MachineTest::TearDown();
  }
  // An Open or Save As record over C:\Data with a buffer of `size`.
  OPENFILENAMEW Record(wchar_t* buffer, DWORD size, DWORD flags) {
    // Zeroed first, so the hook, its data and the other fields not set below are null or 0 until a
    // test fills them.
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    // Pairs of a shown name and a pattern. The list ends at an empty string, made by the last \0
    // and the literal's own terminator.
    ofn.lpstrFilter = L"Text files (*.txt)\0*.txt\0Rich Text File (*.rtf)\0*.rtf\0All files\0*.*\0";
    // Counted from 1: 1 is *.txt, 2 is *.rtf and 3 is *.*.
    ofn.nFilterIndex = 1;
    // The dialog writes its answer here, so the caller's buffer must outlive the record. The size
    // is in characters, not bytes.
    ofn.lpstrFile = buffer;
    ofn.nMaxFile = size;
    // Used when the buffer names no folder; a full path in the buffer wins over it.
    ofn.lpstrInitialDir = L"C:\\Data";
    ofn.Flags = OFN_EXPLORER | OFN_NOCHANGEDIR | flags;
    return ofn;
  }
};

// Runs one dialog for each row of the table, then one more that is cancelled after its first
// contents are read.
TEST_F(FileDialogTest, TheOpenAndSaveDialogsAnsweredByThePersonGivePathsInTheMachine) {
  // In a row whose result is FALSE the person ends by cancelling, and the path is not compared.
  struct Case {
    bool save;
    DWORD flags;
    const wchar_t* typed;
    std::vector<int> boxAnswers;  // the message boxes the dialog asks
    BOOL result;
    const wchar_t* path;
    const char* box;  // the start of the text of the box shown, "" for none
  } cases[] = {
      {false, OFN_FILEMUSTEXIST, L"readme.txt", {}, TRUE, L"C:\\Data\\readme.txt", ""},
      {false, 0, L"Z:\\tmp\\..\\tmp\\x.txt", {}, TRUE, L"Z:\\tmp\\x.txt", ""},
      {false, OFN_FILEMUSTEXIST, L"readme", {}, TRUE, L"C:\\Data\\readme.txt", ""},  // the type's extension
      {false, OFN_FILEMUSTEXIST, L"missing.txt", {IDOK}, FALSE, L"", "C:\\Data\\missing.txt\nFile not found."},
      {false, OFN_PATHMUSTEXIST, L"C:\\Nowhere\\a.txt", {IDOK}, FALSE, L"", "C:\\Nowhere\\a.txt\nPath does not exist."},
      {false,
       OFN_CREATEPROMPT,
       L"new.txt",
       {IDYES},
       TRUE,
       L"C:\\Data\\new.txt",
       "C:\\Data\\new.txt\nThis file does not exist."},
      {true, OFN_OVERWRITEPROMPT, L"fresh", {}, TRUE, L"C:\\Data\\fresh.txt", ""},
      {true, OFN_OVERWRITEPROMPT, L"readme.txt", {IDYES}, TRUE, L"C:\\Data\\readme.txt", "readme.txt already exists."},
      {true, OFN_OVERWRITEPROMPT, L"readme.txt", {IDNO}, FALSE, L"", "readme.txt already exists."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.save ? "save " : "open ") << testing::PrintToString(std::wstring(c.typed)));
    // New and empty for each row: a path left from the row before would choose the first folder
    // and name.
    wchar_t buffer[MAX_PATH] = {};
    OPENFILENAMEW ofn = Record(buffer, MAX_PATH, c.flags);
    // Set before the call, because the message boxes come up inside it. For missing.txt, Enter
    // brings the "File not found." box, IDOK closes that, and the Escape queued below ends the
    // dialog with FALSE.
    plat::ScriptMessageBoxAnswers(c.boxAnswers);
    if (c.result)
      tests::AnswerNextFileDialog(c.typed);
    else  // the dialog stays open after the box: the person cancels then
      tests::AnswerNextDialog({tests::TypeInto(edt1, c.typed), tests::PressKey(VK_RETURN), tests::PressKey(VK_ESCAPE)});
    BOOL r = c.save ? GetSaveFileNameW(&ofn) : GetOpenFileNameW(&ofn);
    EXPECT_EQ(r, c.result);
    // Zero for a cancel as well as for a success; only a real failure sets an error.
    EXPECT_EQ(CommDlgExtendedError(), 0u);
    if (c.result) {
      EXPECT_STREQ(buffer, c.path);
      std::wstring path = c.path;
      // Both offsets count characters from the start of the path. In C:\Data\readme.txt the last
      // backslash is at 7 and the dot at 14, so they are 8 and 15.
      EXPECT_EQ(ofn.nFileOffset, path.find_last_of(L'\\') + 1);
      EXPECT_EQ(ofn.nFileExtension, path.find_last_of(L'.') + 1);
    }
    // Taken in every row, so a box shown in one is not counted in the next.
    std::vector<plat::ShownMessageBox> boxes = plat::TakeShownMessageBoxes();
    if (*c.box) {
      // Must stop here on a mismatch, since boxes[0] is read next.
      ASSERT_EQ(boxes.size(), 1u);
      // Searching backwards from position 0 can match only at the start, so a result of 0 means
      // the text begins with c.box.
      EXPECT_EQ(std::string(boxes[0].text.begin(), boxes[0].text.end()).rfind(c.box, 0), 0u)
          << std::string(boxes[0].text.begin(), boxes[0].text.end());
    } else {
      EXPECT_TRUE(boxes.empty());
    }
    // Checked per row too, so a leftover answer is reported against the row that left it and
    // cannot reach the next dialog.
    EXPECT_TRUE(tests::ForgetDialogAnswers());
  }

  // Cancel gives FALSE with no error; the current folder stays as it was.
  wchar_t before[MAX_PATH], after[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, before);
  wchar_t buffer[MAX_PATH] = L"C:\\Data\\sub\\inner.txt";  // a path given names the first folder and name
  OPENFILENAMEW ofn = Record(buffer, MAX_PATH, 0);
  std::wstring shown;
  // The controls exist only while the dialog is open, so this step copies their texts out before
  // the Escape. The capture by reference holds because the step runs inside the call below.
  tests::AnswerNextDialog({[&](HWND dialog) {
                             wchar_t text[MAX_PATH];
                             GetDlgItemTextW(dialog, cmb2, text, MAX_PATH);
                             shown = text;
                             GetDlgItemTextW(dialog, edt1, text, MAX_PATH);
                             shown += L"|";
                             shown += text;
                           },
                           tests::PressKey(VK_ESCAPE)});
  EXPECT_FALSE(GetOpenFileNameW(&ofn));
  EXPECT_EQ(CommDlgExtendedError(), 0u);
  // The folder is the one from the buffer, not the C:\Data that Record gave as the initial folder.
  EXPECT_EQ(shown, L"C:\\Data\\sub|inner.txt");
  GetCurrentDirectoryW(MAX_PATH, after);
  EXPECT_STREQ(before, after);
}

// Where Hook logs. The test owns the vector and must set this before a dialog with the hook opens.
std::vector<std::string>* g_hookSaw = nullptr;
// How many times Hook refuses the choice before it lets one through.
int g_vetoes = 0;

// Keeps one char for each wide character, which is right only for ASCII text. The pointer must not
// be null.
std::string Narrow(const wchar_t* s) { return std::string(s, s + wcslen(s)); }

// Clicks a row of the folder view's list, as the installer finds that list.
void ClickRow(HWND dialog, int row) {
  HWND list = FindWindowExW(GetDlgItem(dialog, lst2), nullptr, WC_LISTVIEWW, nullptr);
  // A failed ASSERT leaves only this function; the calling step goes on.
  ASSERT_NE(list, nullptr);
  RECT r{};
  ASSERT_TRUE(ListView_GetItemRect(list, row, &r, LVIR_LABEL));
  // The middle of the label is sure to hit the item, while the blank rest of a row need not.
  tests::Click(list, POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
}

// An Explorer-style hook gets the handle of a child dialog, so the dialog with the real controls
// is its parent. The CommDlg macros and the sender check below need that parent.
UINT_PTR CALLBACK Hook(HWND hook, UINT message, WPARAM, LPARAM lParam) {
  HWND dialog = GetParent(hook);
  if (message == WM_INITDIALOG) {
    // For this message lParam is the caller's own record, which is how lCustData gets to the hook.
    auto* ofn = reinterpret_cast<OPENFILENAMEW*>(lParam);
    g_hookSaw->push_back("init " + std::to_string(ofn->lCustData));
    CommDlg_OpenSave_HideControl(dialog, chx1);
    CommDlg_OpenSave_SetControlText(dialog, IDOK, L"Select");
    return TRUE;
  }
  if (message != WM_NOTIFY) return 0;
  auto* n = reinterpret_cast<OFNOTIFYW*>(lParam);
  EXPECT_EQ(n->hdr.hwndFrom, dialog);
  // Zeroed, so a query that gives nothing logs an empty string. They are asked at every
  // notification, whichever of them the case uses.
  wchar_t folder[MAX_PATH] = {}, file[MAX_PATH] = {}, spec[MAX_PATH] = {};
  CommDlg_OpenSave_GetFolderPathW(dialog, folder, MAX_PATH);
  CommDlg_OpenSave_GetFilePathW(dialog, file, MAX_PATH);
  CommDlg_OpenSave_GetSpecW(dialog, spec, MAX_PATH);
  switch (n->hdr.code) {
    case CDN_INITDONE:
      g_hookSaw->push_back("initdone");
      break;
    case CDN_FOLDERCHANGE:
      g_hookSaw->push_back("folder " + Narrow(folder));
      break;
    case CDN_SELCHANGE:
      g_hookSaw->push_back("selection " + Narrow(file));
      break;
    case CDN_TYPECHANGE:
      g_hookSaw->push_back("type " + std::to_string(n->lpOFN->nFilterIndex));
      break;
    case CDN_FILEOK:
      // By now lpstrFile holds the full path, while the spec is still the text as typed, here
      // ..\notes.rtf.
      g_hookSaw->push_back("fileok " + Narrow(n->lpOFN->lpstrFile) + " spec " + Narrow(spec));
      // With g_vetoes at 1 the first OK sees 1 and is refused; the second sees 0 and passes,
      // leaving -1.
      if (g_vetoes-- > 0) {
        // A dialog procedure's return value only says that the message was handled. The answer
        // itself goes into DWLP_MSGRESULT, so both must be set to keep the dialog open.
        SetWindowLongPtrW(hook, DWLP_MSGRESULT, 1);  // kept open
        return 1;
      }
      break;
    default:
      break;
  }
  return 0;
}

TEST_F(FileDialogTest, AHookSeesItsNotificationsInOrderAndCanRefuseTheChoice) {
  std::vector<std::string> saw;
  g_hookSaw = &saw;
  g_vetoes = 1;
  wchar_t buffer[MAX_PATH] = {};
  // The hook is called only with OFN_ENABLEHOOK set; setting lpfnHook alone is not enough.
  OPENFILENAMEW ofn = Record(buffer, MAX_PATH, OFN_ENABLEHOOK | OFN_FILEMUSTEXIST);
  ofn.lpfnHook = &Hook;
  ofn.lCustData = 42;
  bool hidden = false;
  std::wstring okText;
  // The steps run in this order inside GetOpenFileNameW, and the log compared at the end depends
  // on that order.
  tests::AnswerNextDialog({
      [&](HWND dialog) {
        // Read in the first step, after the hook's WM_INITDIALOG has hidden the box and renamed
        // the button.
        hidden = !IsWindowVisible(GetDlgItem(dialog, chx1));
        wchar_t text[32];
        GetDlgItemTextW(dialog, IDOK, text, 32);
        okText = text;
        ClickRow(dialog, 0);  // the folder "sub"
      },
      [](HWND dialog) {
        tests::Click(GetDlgItem(dialog, cmb1));
        tests::PumpUntilIdle(dialog);  // the focus moves before the key is sent
        tests::Press(VK_DOWN);         // the next type: rich text
      },
      tests::TypeInto(edt1, L"sub"),
      tests::PressKey(VK_RETURN),  // a folder typed is opened
      tests::TypeInto(edt1, L"..\\notes.rtf"),
      tests::PressKey(VK_RETURN),  // refused once by the hook
      tests::PressKey(VK_RETURN),
  });
  EXPECT_TRUE(GetOpenFileNameW(&ofn)) << CommDlgExtendedError();
  EXPECT_STREQ(buffer, L"C:\\Data\\notes.rtf");
  // The type picked in the dialog is written back to the record, which started at 1.
  EXPECT_EQ(ofn.nFilterIndex, 2u);
  EXPECT_TRUE(hidden);
  EXPECT_EQ(okText, L"Select");
  // Opening "sub" by name logs a folder change and no fileok. The path ..\notes.rtf goes straight
  // to a file, so no change back to C:\Data is logged. The two equal last lines are the refused OK
  // and the accepted one.
  EXPECT_EQ(saw, (std::vector<std::string>{
                     "init 42",
                     "initdone",
                     "folder C:\\Data",
                     "selection C:\\Data\\sub",
                     "type 2",
                     "folder C:\\Data\\sub",
                     "fileok C:\\Data\\notes.rtf spec ..\\notes.rtf",
                     "fileok C:\\Data\\notes.rtf spec ..\\notes.rtf",
                 }));
  // The vector dies with this test, so the global must not keep pointing at it.
  g_hookSaw = nullptr;
}

TEST_F(FileDialogTest, BadRecordsAndATooSmallBufferFailWithTheirErrors) {
  // Ten characters cannot hold C:\Data\readme.txt, which needs 18 and a terminator.
  wchar_t small[10] = {};
  OPENFILENAMEW ofn = Record(small, 10, 0);
  tests::AnswerNextFileDialog(L"readme.txt");
  EXPECT_FALSE(GetOpenFileNameW(&ofn));
  EXPECT_EQ(CommDlgExtendedError(), DWORD{FNERR_BUFFERTOOSMALL});
  WORD needed = 0;
  // On this error the first two bytes of the buffer hold the needed length as a WORD, not text, so
  // they are copied out as bytes.
  std::memcpy(&needed, small, sizeof needed);
  // The size of the narrow literal counts characters with the terminator: 19.
  EXPECT_EQ(needed, sizeof("C:\\Data\\readme.txt"));  // the size it needs

  wchar_t buffer[MAX_PATH] = {};
  // Each bad record starts from a good one with a single thing wrong, so the error can come only
  // from that. No answers are queued, as these calls fail before a dialog needs one.
  ofn = Record(buffer, MAX_PATH, 0);
  ofn.lStructSize = 12;
  EXPECT_FALSE(GetOpenFileNameW(&ofn));
  EXPECT_EQ(CommDlgExtendedError(), DWORD{CDERR_STRUCTSIZE});
  // The flag promises a hook, but Record leaves lpfnHook null.
  ofn = Record(buffer, MAX_PATH, OFN_ENABLEHOOK);
  EXPECT_FALSE(GetSaveFileNameW(&ofn));
  EXPECT_EQ(CommDlgExtendedError(), DWORD{CDERR_NOHOOK});
  ofn = Record(buffer, MAX_PATH, OFN_ALLOWMULTISELECT);
  EXPECT_FALSE(GetOpenFileNameW(&ofn));
  EXPECT_EQ(CommDlgExtendedError(), DWORD{CDERR_INITIALIZATION});
  // Nobody to answer: cancelled at once.
  tests::ForgetDialogAnswers();
  ofn = Record(buffer, MAX_PATH, 0);
  // With no answer queued the call returns as if cancelled and does not wait for input, hence
  // FALSE without an error.
  EXPECT_FALSE(GetOpenFileNameW(&ofn));
  EXPECT_EQ(CommDlgExtendedError(), 0u);

  // The built-in modules export them.
  HMODULE comdlg = LoadLibraryW(L"comdlg32.dll");
  ASSERT_NE(comdlg, nullptr);
  // The same address means a caller that looks the function up by name reaches the same code as
  // one linked to it.
  EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(comdlg, "GetOpenFileNameW")),
            reinterpret_cast<void*>(&GetOpenFileNameW));
  HMODULE shell = LoadLibraryW(L"shell32.dll");
  ASSERT_NE(shell, nullptr);
  EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(shell, "SHBrowseForFolderW")),
            reinterpret_cast<void*>(&SHBrowseForFolderW));
}

// Checks that the picture can be written; nothing here compares it with an earlier one.
TEST_F(FileDialogTest, TheOpenDialogIsSnapshot) {
  wchar_t buffer[MAX_PATH] = L"readme.txt";
  OPENFILENAMEW ofn = Record(buffer, MAX_PATH, OFN_HIDEREADONLY);
  // All files, so the list is not limited to the *.txt ones.
  ofn.nFilterIndex = 3;
  std::string path = std::string(SETUP_SNAPSHOT_DIR) + "/controls_open_dialog.png";
  tests::AnswerNextDialog({[&](HWND dialog) { ClickRow(dialog, 1); },
                           [&](HWND dialog) {
                             // Lets the selection made by the step before be painted, so the
                             // picture shows it.
                             tests::PumpUntilIdle(dialog);
                             EXPECT_TRUE(plat::WriteWindowPng(dialog, path));
                             // Closes the dialog once the picture is taken, which is why the call
                             // returns FALSE.
                             tests::Press(VK_ESCAPE);
                           }});
  EXPECT_FALSE(GetOpenFileNameW(&ofn));
}

// Where BrowseCallback logs; set around each call and null between them.
std::vector<std::wstring>* g_browserSaw = nullptr;

int CALLBACK BrowseCallback(HWND dialog, UINT message, LPARAM lParam, LPARAM data) {
  wchar_t path[MAX_PATH] = {};
  if (message == BFFM_INITIALIZED) {
    // Logged before the message is sent, because setting the selection calls this function again
    // with BFFM_SELCHANGED.
    g_browserSaw->push_back(L"initialized " + std::to_wstring(data));
    // TRUE says that lParam is a path string; FALSE would mean an item ID list.
    SendMessageW(dialog, BFFM_SETSELECTIONW, TRUE, reinterpret_cast<LPARAM>(L"C:\\Data"));
  } else if (message == BFFM_SELCHANGED) {
    // The path stays empty if the selected item has none in the file system.
    SHGetPathFromIDListW(reinterpret_cast<LPCITEMIDLIST>(lParam), path);
    g_browserSaw->push_back(std::wstring(L"selected ") + path);
  }
  return 0;
}

TEST_F(FileDialogTest, TheFolderBrowserReturnsAFolderAndTellsItsCallback) {
  struct Case {
    UINT flags;
    const wchar_t* answer;
    const wchar_t* path;  // "" for cancelled
  } cases[] = {
      {BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE, L"C:\\Data\\sub", L"C:\\Data\\sub"},
      {BIF_RETURNONLYFSDIRS | BIF_EDITBOX, L"C:\\Data\\sub", L"C:\\Data\\sub"},
      {BIF_RETURNONLYFSDIRS, nullptr, L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    std::vector<std::wstring> saw;
    g_browserSaw = &saw;
    wchar_t display[MAX_PATH] = {};
    BROWSEINFOW info{};
    info.lpszTitle = L"Choose the folder";
    info.pszDisplayName = display;
    info.ulFlags = c.flags;
    info.lpfn = &BrowseCallback;
    info.lParam = 7;
    // A null answer stands for a person who cancels.
    if (c.answer)
      tests::AnswerNextFolderDialog(c.answer);
    else
      tests::CancelNextDialog();
    // The returned list belongs to the caller, who frees it below.
    LPITEMIDLIST pidl = SHBrowseForFolderW(&info);
    if (!*c.path) {
      EXPECT_EQ(pidl, nullptr);
    } else {
      ASSERT_NE(pidl, nullptr);
      wchar_t path[MAX_PATH] = {};
      EXPECT_TRUE(SHGetPathFromIDListW(pidl, path));
      EXPECT_STREQ(path, c.path);
      // The display name is only the last part of the path, not the whole of it.
      EXPECT_STREQ(display, L"sub");
      // Each item is a two-byte size and its name at two bytes a character: 8, 10 and 8 bytes,
      // with 2 for the end, make 28.
      EXPECT_EQ(ILGetSize(pidl), 2u + (2 + 6) + (2 + 8) + (2 + 6));  // "C:\", "Data", "sub" and the end
      ILFree(pidl);
    }
    // Holds for the cancelled row too, as the callback makes its choice before the person acts.
    ASSERT_GE(saw.size(), 2u);
    EXPECT_EQ(saw[0], L"initialized 7");
    EXPECT_EQ(saw[1], L"selected C:\\Data");    // the callback's choice
    if (*c.path && !(c.flags & BIF_EDITBOX)) {  // walked to through the list, each step told
      EXPECT_EQ(saw.back(), std::wstring(L"selected ") + c.path);
    }
    EXPECT_TRUE(tests::ForgetDialogAnswers());
    g_browserSaw = nullptr;
  }
}

}  // namespace
