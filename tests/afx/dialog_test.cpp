// A dialog written in the class library's style, run modally and driven
// as a person would: its handlers in Windows' order, data exchanged both
// ways, a colour chosen by the label's own object, a tree view's
// notification reflected to its own object, and a button that asks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "afx/afxcmn.h"
#include "afx/afxwin.h"
#include "plat/gdi.h"
#include "plat/msgbox.h"
#include "support/machine_test.h"
#include "support/scenario.h"

namespace {

std::vector<std::string>* g_log = nullptr;

void Log(const std::string& line) {
  if (g_log && (g_log->empty() || g_log->back() != line)) g_log->push_back(line);
}

std::string Narrow(const CStringW& text) {
  std::string out;
  for (int i = 0; i < text.GetLength(); ++i) out.push_back(static_cast<char>(text[i]));
  return out;
}

class CColourLabel : public CStatic {
 public:
  CColourLabel() { brush_.CreateSolidBrush(RGB(0, 128, 0)); }
  CBrush brush_;

 protected:
  afx_msg HBRUSH CtlColor(CDC* dc, UINT ctlColor) {
    Log("label: CtlColor kind " + std::to_string(ctlColor));
    dc->SetTextColor(RGB(255, 255, 255));
    dc->SetBkColor(RGB(0, 128, 0));
    return brush_;
  }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CColourLabel, CStatic)
  ON_WM_CTLCOLOR_REFLECT()
END_MESSAGE_MAP()

// The tree view handles its own selection change: the parent never hears of it.
class CPartsTree : public CTreeCtrl {
 protected:
  afx_msg void OnSelChanged(NMHDR* header, LRESULT* result) {
    auto* change = reinterpret_cast<NMTREEVIEWW*>(header);
    Log("tree: TVN_SELCHANGED reflected, now " + Narrow(GetItemText(change->itemNew.hItem)));
    *result = 0;
  }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CPartsTree, CTreeCtrl)
  ON_NOTIFY_REFLECT(TVN_SELCHANGED, &CPartsTree::OnSelChanged)
END_MESSAGE_MAP()

class CSampleDlg : public CDialog {
 public:
  explicit CSampleDlg(CWnd* parent) : CDialog(100, parent) {}
  CStringW m_name;
  int m_count = 0;
  int m_size = -1;
  CColourLabel m_label;
  CPartsTree m_tree;
  HTREEITEM m_extras = nullptr;

 protected:
  void DoDataExchange(CDataExchange* dx) override {
    Log(dx->m_bSaveAndValidate ? "DoDataExchange: save" : "DoDataExchange: load");
    DDX_Text(dx, 1001, m_name);
    DDV_MaxChars(dx, m_name, 20);
    DDX_Text(dx, 1002, m_count);
    DDX_Radio(dx, 1003, m_size);
    DDX_Control(dx, 1006, m_label);
    DDX_Control(dx, 1007, m_tree);
  }
  BOOL OnInitDialog() override {
    Log("OnInitDialog");
    CDialog::OnInitDialog();
    m_tree.InsertItem(L"Core");
    m_extras = m_tree.InsertItem(L"Extras");
    CStringW name;
    GetDlgItemText(1001, name);
    Log("the controls show: name " + Narrow(name) + ", count " + std::to_string(GetDlgItemInt(1002)) +
        ", medium checked " + std::to_string(IsDlgButtonChecked(1004)));
    return TRUE;
  }
  void OnOK() override {
    Log("OnOK");
    CDialog::OnOK();
    Log("the members hold: name " + Narrow(m_name) + ", count " + std::to_string(m_count) + ", size " +
        std::to_string(m_size));
  }
  afx_msg HBRUSH OnCtlColor(CDC* dc, CWnd* control, UINT ctlColor) {
    // Every control (and the dialog) asks; the label's question is the one followed.
    if (control->GetDlgCtrlID() == 1006) Log("dialog: OnCtlColor of the label");
    return CDialog::OnCtlColor(dc, control, ctlColor);
  }
  afx_msg void OnNameChange() {
    CStringW name;
    GetDlgItemText(1001, name);
    Log("EN_CHANGE: " + Narrow(name));
  }
  afx_msg void OnTreeNotify(NMHDR*, LRESULT*) { Log("dialog: TVN_SELCHANGED reached the parent"); }
  afx_msg void OnAsk() {
    int answer = AfxMessageBox(300, MB_YESNO);
    Log("Ask: the answer is " + std::to_string(answer));
  }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CSampleDlg, CDialog)
  ON_WM_CTLCOLOR()
  ON_EN_CHANGE(1001, &CSampleDlg::OnNameChange)
  ON_NOTIFY(TVN_SELCHANGED, 1007, &CSampleDlg::OnTreeNotify)
  ON_BN_CLICKED(1008, &CSampleDlg::OnAsk)
END_MESSAGE_MAP()

class SampleDialog : public tests::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    g_log = &log_;
    plat::ScriptMessageBoxAnswers({});
    plat::TakeShownMessageBoxes();
  }
  void TearDown() override {
    g_log = nullptr;
    MachineTest::TearDown();
  }
  std::vector<std::string> log_;
};

TEST_F(SampleDialog, HandlersRunInOrderAndDataGoesBothWays) {
  CWinApp app(L"Afx Sample");
  CSampleDlg* dlg = nullptr;
  auto item = [&](int id) { return GetDlgItem(dlg->m_hWnd, id); };
  tests::Person person({
      [&] {
        // The first edit has the focus, its text selected.
        Log("person: types in the name");
        tests::Type(L"Ada");
      },
      [&] {
        // Keys go to the window that has the focus when they are pressed.
        Log("person: tabs to the count");
        tests::Press(VK_TAB);
      },
      [&] {
        Log("person: types the count");
        tests::Type(L"7");
      },
      [&] {
        Log("person: chooses Large");
        tests::Click(item(1005));
      },
      [&] {
        Log("person: clicks Extras in the tree");
        CRect r;
        dlg->m_tree.GetItemRect(dlg->m_extras, &r, TRUE);
        tests::Click(item(1007), r.CenterPoint());
      },
      [&] {
        Log("person: asks");
        plat::ScriptMessageBoxAnswers({IDYES});
        tests::Click(item(1008));
      },
      [&] {
        // Enter would press Ask again: a push button with the focus is the default.
        Log("person: clicks OK");
        EXPECT_TRUE(plat::WriteWindowPng(dlg->m_hWnd, std::string(SETUP_SNAPSHOT_DIR) + "/afx_sample_dialog.png"));
        // The label is painted with the brush its own object chose.
        CClientDC label(dlg->GetDlgItem(1006));
        CRect r;
        dlg->GetDlgItem(1006)->GetClientRect(&r);
        EXPECT_EQ(label.GetPixel(r.right - 2, r.bottom - 2), RGB(0, 128, 0));
        tests::Click(item(IDOK));
      },
  });
  CSampleDlg sample(CWnd::FromHandle(person.Window()));
  dlg = &sample;
  app.m_pMainWnd = &sample;
  sample.m_name = L"Bob";
  sample.m_count = 3;
  sample.m_size = 1;
  INT_PTR result = sample.DoModal();
  app.m_pMainWnd = nullptr;
  EXPECT_EQ(result, IDOK);
  EXPECT_EQ(person.StepsLeft(), 0u);
  EXPECT_EQ(sample.m_hWnd, nullptr);
  EXPECT_STREQ(sample.m_name, L"Ada");
  EXPECT_EQ(sample.m_count, 7);
  EXPECT_EQ(sample.m_size, 2);

  const std::vector<std::string> expected = {
      "OnInitDialog",
      "DoDataExchange: load",
      "EN_CHANGE: Bob",  // an edit tells of text set by the program too
      "the controls show: name Bob, count 3, medium checked 1",
      "dialog: OnCtlColor of the label",
      "label: CtlColor kind 6",
      "person: types in the name",
      "EN_CHANGE: A",
      "EN_CHANGE: Ad",
      "EN_CHANGE: Ada",
      "person: tabs to the count",
      "person: types the count",
      "person: chooses Large",
      "person: clicks Extras in the tree",
      "tree: TVN_SELCHANGED reflected, now Extras",
      "person: asks",
      "Ask: the answer is 6",
      "person: clicks OK",
      "OnOK",
      "DoDataExchange: save",
      "the members hold: name Ada, count 7, size 2",
  };
  EXPECT_EQ(log_, expected);

  auto boxes = plat::TakeShownMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, L"Afx Sample");
  EXPECT_EQ(boxes[0].text, L"Proceed with the sample?");
  EXPECT_EQ(boxes[0].type, static_cast<UINT>(MB_YESNO | MB_ICONQUESTION));
}

// The same dialog modeless: a failed validation says why, puts the focus
// on the control and stops the exchange there; a check box goes both ways.
class CCheckedDlg : public CDialog {
 public:
  int m_count = 0;
  CStringW m_name;
  int m_check = BST_UNCHECKED;
  int m_size = 0;

 protected:
  void DoDataExchange(CDataExchange* dx) override {
    DDX_Text(dx, 1001, m_name);
    DDV_MaxChars(dx, m_name, 5);
    DDX_Text(dx, 1002, m_count);
    DDX_Check(dx, 1003, m_check);
  }
};

TEST_F(SampleDialog, AFailedValidationTellsAndFocusesTheControl) {
  CWinApp app(L"Afx Sample");
  CCheckedDlg dlg;
  dlg.m_name = L"short";
  ASSERT_TRUE(dlg.Create(100));
  EXPECT_EQ(::GetWindow(dlg.m_hWnd, GW_OWNER), nullptr);  // no main window to own it
  dlg.SetDlgItemText(1002, L"12x");
  EXPECT_FALSE(dlg.UpdateData(TRUE));
  EXPECT_EQ(CWnd::GetFocus()->GetDlgCtrlID(), 1002);
  EXPECT_EQ(dlg.m_count, 0);
  dlg.SetDlgItemText(1002, L" -4 ");
  dlg.CheckDlgButton(1003, BST_CHECKED);
  EXPECT_TRUE(dlg.UpdateData(TRUE));
  EXPECT_EQ(dlg.m_count, -4);
  EXPECT_EQ(dlg.m_check, BST_CHECKED);
  dlg.SetDlgItemText(1001, L"too long");
  EXPECT_FALSE(dlg.UpdateData(TRUE));
  EXPECT_EQ(CWnd::GetFocus()->GetDlgCtrlID(), 1001);
  EXPECT_STREQ(dlg.m_name, L"too long");  // exchanged before its check failed, as in the class library
  EXPECT_EQ(dlg.m_count, -4);
  dlg.m_check = BST_UNCHECKED;
  dlg.m_name = L"new";
  EXPECT_TRUE(dlg.UpdateData(FALSE));
  EXPECT_EQ(dlg.IsDlgButtonChecked(1003), static_cast<UINT>(BST_UNCHECKED));
  // Going through the controls as the dialog manager does.
  dlg.GotoDlgCtrl(dlg.GetDlgItem(1001));
  dlg.NextDlgCtrl();
  EXPECT_EQ(CWnd::GetFocus()->GetDlgCtrlID(), 1002);
  dlg.PrevDlgCtrl();
  EXPECT_EQ(CWnd::GetFocus()->GetDlgCtrlID(), 1001);
  auto boxes = plat::TakeShownMessageBoxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text, L"Please enter an integer.");
  EXPECT_EQ(boxes[1].text, L"Enter no more than 5 characters.");
  dlg.DestroyWindow();
}

// A dialog that ends itself while it starts runs no loop.
class CEndsAtOnce : public CDialog {
 public:
  CEndsAtOnce() : CDialog(100) {}

 protected:
  BOOL OnInitDialog() override {
    CDialog::OnInitDialog();
    EndDialog(1602);
    return TRUE;
  }
};

TEST_F(SampleDialog, EndDialogDuringInitialisationEndsTheModalRun) {
  CEndsAtOnce dialog;
  EXPECT_EQ(dialog.DoModal(), 1602);
  EXPECT_EQ(dialog.m_hWnd, nullptr);
}

TEST_F(SampleDialog, AMissingTemplateFailsWithoutAWindow) {
  CDialog missing(999);
  EXPECT_EQ(missing.DoModal(), -1);
  EXPECT_FALSE(missing.Create(999));
  EXPECT_EQ(missing.m_hWnd, nullptr);
  CDialog none;
  EXPECT_EQ(none.DoModal(), -1);
}

}  // namespace
