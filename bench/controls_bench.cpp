// The views with many items: 10,000 items inserted into a tree view (flat,
// and in chains 8 levels deep), every item expanded and the view painted;
// 10,000 rows of 4 columns inserted into a report list view and every
// column auto-sized. Each beside its plain baseline: the same texts kept in
// a vector, with the same number of text measurements for the list.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "support/bench_machine.h"
#include "windows.h"

namespace {

constexpr int kItems = 10000;
constexpr int kDepth = 8;

bench::BenchMachine& TheMachine() {
  static bench::BenchMachine m("setup-controlsbench");
  return m;
}

HWND Parent() {
  static HWND parent = [] {
    TheMachine();
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &DefWindowProcW;
    wc.lpszClassName = L"ControlsBenchParent";
    RegisterClassExW(&wc);
    return CreateWindowExW(0, L"ControlsBenchParent", L"bench", WS_POPUP | WS_VISIBLE, 0, 0, 640, 480, nullptr, nullptr,
                           nullptr, nullptr);
  }();
  return parent;
}

std::vector<std::wstring> Texts() {
  std::vector<std::wstring> texts;
  for (int i = 0; i < kItems; ++i) texts.push_back(L"Feature number " + std::to_wstring(i));
  return texts;
}

HTREEITEM Insert(HWND tree, HTREEITEM parent, const std::wstring& text) {
  TVINSERTSTRUCTW is{};
  is.hParent = parent;
  is.hInsertAfter = TVI_LAST;
  is.item.mask = TVIF_TEXT;
  is.item.pszText = const_cast<LPWSTR>(text.c_str());
  return TreeView_InsertItem(tree, &is);
}

// depth 1: flat; else chains of `depth` items, each the child of the last.
void BM_TreeInsertExpandPaint(benchmark::State& state) {
  int depth = static_cast<int>(state.range(0));
  auto texts = Texts();
  for (auto _ : state) {
    HWND tree =
        CreateWindowExW(0, WC_TREEVIEWW, L"", WS_CHILD | WS_VISIBLE | TVS_HASLINES | TVS_HASBUTTONS | TVS_LINESATROOT,
                        0, 0, 400, 400, Parent(), nullptr, nullptr, nullptr);
    std::vector<HTREEITEM> items;
    items.reserve(kItems);
    HTREEITEM parent = TVI_ROOT;
    for (int i = 0; i < kItems; ++i) {
      if (i % depth == 0) parent = TVI_ROOT;
      parent = Insert(tree, parent, texts[static_cast<size_t>(i)]);
      items.push_back(parent);
    }
    for (HTREEITEM item : items) TreeView_Expand(tree, item, TVE_EXPAND);
    InvalidateRect(tree, nullptr, TRUE);
    UpdateWindow(tree);
    benchmark::DoNotOptimize(TreeView_GetLastVisible(tree));
    DestroyWindow(tree);
  }
  state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_TreeInsertExpandPaint)->Arg(1)->Arg(kDepth)->Unit(benchmark::kMillisecond);

void BM_TreeBaseline(benchmark::State& state) {
  auto texts = Texts();
  struct Node {
    std::wstring text;
    int parent;
    bool expanded;
  };
  for (auto _ : state) {
    std::vector<Node> nodes;
    for (int i = 0; i < kItems; ++i) nodes.push_back({texts[static_cast<size_t>(i)], i - 1, false});
    for (Node& n : nodes) n.expanded = true;
    benchmark::DoNotOptimize(nodes.data());
  }
  state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_TreeBaseline)->Unit(benchmark::kMillisecond);

void BM_ListInsertAutoSize(benchmark::State& state) {
  auto texts = Texts();
  for (auto _ : state) {
    HWND list = CreateWindowExW(0, WC_LISTVIEWW, L"", WS_CHILD | WS_VISIBLE | LVS_REPORT, 0, 0, 600, 400, Parent(),
                                nullptr, nullptr, nullptr);
    for (int c = 0; c < 4; ++c) {
      LVCOLUMNW col{};
      col.mask = LVCF_TEXT | LVCF_WIDTH;
      col.cx = 80;
      std::wstring title = L"Column " + std::to_wstring(c);
      col.pszText = title.data();
      ListView_InsertColumn(list, c, &col);
    }
    for (int i = 0; i < kItems; ++i) {
      LVITEMW it{};
      it.mask = LVIF_TEXT;
      it.iItem = i;
      it.pszText = const_cast<LPWSTR>(texts[static_cast<size_t>(i)].c_str());
      int at = ListView_InsertItem(list, &it);
      for (int c = 1; c < 4; ++c)
        ListView_SetItemText(list, at, c, texts[static_cast<size_t>((i * 7 + c) % kItems)].c_str());
    }
    for (int c = 0; c < 4; ++c) ListView_SetColumnWidth(list, c, LVSCW_AUTOSIZE);
    UpdateWindow(list);
    benchmark::DoNotOptimize(ListView_GetColumnWidth(list, 3));
    DestroyWindow(list);
  }
  state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_ListInsertAutoSize)->Unit(benchmark::kMillisecond);

// The plain work under auto-sizing: every cell's text measured once.
void BM_ListBaseline(benchmark::State& state) {
  auto texts = Texts();
  HDC dc = CreateCompatibleDC(nullptr);
  SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
  for (auto _ : state) {
    std::vector<std::vector<std::wstring>> rows;
    for (int i = 0; i < kItems; ++i) {
      std::vector<std::wstring> row{texts[static_cast<size_t>(i)]};
      for (int c = 1; c < 4; ++c) row.push_back(texts[static_cast<size_t>((i * 7 + c) % kItems)]);
      rows.push_back(std::move(row));
    }
    int widest = 0;
    for (auto& row : rows)
      for (auto& cell : row) {
        SIZE s;
        GetTextExtentPoint32W(dc, cell.c_str(), static_cast<int>(cell.size()), &s);
        widest = std::max<int>(widest, s.cx);
      }
    benchmark::DoNotOptimize(widest);
  }
  DeleteDC(dc);
  state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_ListBaseline)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
