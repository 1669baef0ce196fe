// The feature tree: every table it needs read in one pass, then built level
// by level in the order the Feature table gives.
#include "model/feature_tree.h"

#include <algorithm>

#include "model/dependency_rows.h"
#include "model/internal.h"
#include "model/part.h"
#include "registry/dependent_info.h"
#include "toolbox/app_errors.h"
#include "toolbox/os_services.h"

using namespace ZQInstallerError;

namespace {

void StepLine(const wchar_t* what, const wchar_t* method) {
  model::LogLine(model::kLogInfo, std::wstring(L"***Progress Info*** ") + what + L" " + method + L". " +
                                      OstraToolbox::GetCurrentTimeString());
}

// Calls take for every row of the query.
template <typename Take>
void ForEachRow(const MsiSmartPtr<MsiDatabase>& database, const wchar_t* query, Take take) {
  // The query goes in as an argument and not as the format, so a percent sign in it is not taken
  // for a placeholder.
  MsiSmartPtr<MsiView> view = database->OpenView(L"%s", query);
  view->Execute();
  while (MsiSmartPtr<MsiRecord> row = view->Fetch()) take(*row);
}

}  // namespace

CFeatureTree::~CFeatureTree() = default;

// The tree owns its features through this list. Each one is allocated on its own, so the pointers
// held in the links and in m_keys stay valid when the list grows.
CFeature* CFeatureTree::NewFeature() {
  m_features.push_back(std::make_unique<CFeature>());
  return m_features.back().get();
}

// The order matters: the build reads the maps that PrepareViews fills, and the placeholders are
// linked behind the last top-level feature, which must exist by then.
void CFeatureTree::Populate(MsiSession* session) {
  StepLine(L"Entering", L"CFeatureTree::Populate");
  MsiSmartPtr<MsiDatabase> database = session->GetActiveDatabase();
  PrepareViews(database);
  BuildFromFeatureTable(session, nullptr, L"");
  AddInstalledPartFeatures(session);
  StepLine(L"Exiting", L"CFeatureTree::Populate");
}

void CFeatureTree::PrepareViews(const MsiSmartPtr<MsiDatabase>& database) {
  // One read of each table in place of one query per feature: a lookup
  // by an unindexed column scans the table every time.
  m_hasTransitive = database->TableExists(L"ZQFeatureTransitive");
  m_transitiveHasConditions = m_hasTransitiveAttributes = false;
  if (m_hasTransitive) {
    // More than two columns means that the table also has Attributes and Condition; otherwise just
    // Feature_ is read, and each feature gets attributes 0 and an empty condition.
    m_transitiveHasConditions =
        database->OpenView(L"SELECT * FROM ZQFeatureTransitive")->GetColumnNames()->GetFieldCount() > 2;
    m_hasTransitiveAttributes = database->TableExists(L"ZQFeatureTransitiveAttributes");
    if (m_hasTransitiveAttributes)
      ForEachRow(database, L"SELECT `Feature_`, `Attributes` FROM ZQFeatureTransitiveAttributes", [&](MsiRecord& r) {
        m_transitiveAttributes.emplace(r.GetStringValue(1).c_str(), r.GetIntegerOrDefault(2, 0));
      });
    ForEachRow(database,
               m_transitiveHasConditions ? L"SELECT `Feature_`, `Attributes`, `Condition` FROM ZQFeatureTransitive"
                                         : L"SELECT `Feature_` FROM ZQFeatureTransitive",
               [&](MsiRecord& r) {
                 std::pair<int, std::wstring> values(0, L"");
                 if (m_transitiveHasConditions) values = {r.GetIntegerOrDefault(2, 0), r.GetStringValue(3).c_str()};
                 // emplace ignores a key that is already there, so the first row of a feature
                 // wins, here and in the other lookup maps.
                 m_transitives.emplace(r.GetStringValue(1).c_str(), values);
               });
  }
  m_hasFeatureProduct = database->TableExists(L"ZQFeatureProduct");
  if (m_hasFeatureProduct)
    ForEachRow(database, L"SELECT `Feature_`, `ProductCode` FROM ZQFeatureProduct", [&](MsiRecord& r) {
      m_featureProducts.emplace(r.GetStringValue(1).c_str(), r.GetStringValue(2).c_str());
    });
  m_hasFakeFeature = database->TableExists(L"ZQFakeFeature");
  if (m_hasFakeFeature) {
    // Just the rows of Type 1 are kept. FeatureComponents is read only along with them, because
    // its one use is the check of these features during the build.
    ForEachRow(database, L"SELECT `Feature_` FROM ZQFakeFeature WHERE `Type`=1",
               [&](MsiRecord& r) { m_fakeType1.emplace(r.GetStringValue(1).c_str(), true); });
    ForEachRow(database, L"SELECT `Feature_` FROM FeatureComponents",
               [&](MsiRecord& r) { m_withComponents.emplace(r.GetStringValue(1).c_str(), true); });
  }
  // The Feature table, grouped by parent in ascending Display; equal
  // Display values keep the table's order.
  m_rows.clear();
  // Stays false while the rows are read, so if the read throws, ForEachFeatureRow reports failure
  // and does not pass on a partial table.
  m_rowsRead = false;
  ForEachRow(database,
             L"SELECT Feature, Feature_Parent, Title, Description, Display, Level, Directory_, Attributes FROM Feature",
             [&](MsiRecord& r) {
               Row row;
               row.key = r.GetStringValue(1).c_str();
               row.parent = r.GetStringValue(2).c_str();
               row.title = r.GetStringValue(3).c_str();
               row.description = r.GetStringValue(4).c_str();
               row.display = r.GetIntegerOrDefault(5, 0);
               row.level = r.GetInteger(6);
               row.directory = r.GetStringValue(7).c_str();
               row.attributes = r.GetInteger(8);
               m_rows.push_back(std::move(row));
             });
  m_rowsRead = true;
  m_children.clear();
  // The groups point into m_rows, so they are made once it is complete; adding a row later could
  // move the storage and leave the pointers dangling. Rows without a parent are grouped under the
  // empty key, where the build starts.
  for (const Row& row : m_rows) m_children[row.parent].push_back(&row);
  for (auto& [parent, rows] : m_children)
    std::stable_sort(rows.begin(), rows.end(), [](const Row* a, const Row* b) { return a->display < b->display; });
}

// Builds the children of one parent, each followed by its own subtree. A row whose chain of
// parents does not lead back to the empty key is not reached and gets no feature.
void CFeatureTree::BuildFromFeatureTable(MsiSession* session, CFeature* parent, const std::wstring& parentKey) {
  auto level = m_children.find(parentKey);
  if (level == m_children.end()) return;
  CFeature* previous = nullptr;
  // A copy: the recursion below looks other levels up in the same map.
  const std::vector<const Row*> rows = level->second;
  for (const Row* row : rows) {
    CFeature* feature = NewFeature();
    CPart* part = nullptr;
    std::wstring originalKey;
    if (m_hasFeatureProduct) {
      // Without a ZQFeatureProduct row the feature has neither a part nor an original key. With
      // one, a product code unknown to the distribution ends the build with ObjectNotFound.
      if (auto product = m_featureProducts.find(row->key); product != m_featureProducts.end()) {
        part = m_distribution->FindPartByProductCode(product->second.c_str());
        originalKey = row->key;
      }
    }
    // A Type 1 feature is detached from its part again, although ZQFeatureProduct names one. It
    // must not have components of its own, else the build fails. A feature without a product row
    // has an empty original key and skips this check.
    if (!originalKey.empty() && m_hasFakeFeature && m_fakeType1.count(row->key)) {
      if (m_withComponents.count(row->key)) throw InvalidFakeFeature(__FILE__, __LINE__, row->key.c_str(), nullptr);
      originalKey.clear();
      part = nullptr;
    }
    bool transitive = false;
    int transitiveAttributes = 0;
    std::wstring transitiveCondition;
    if (m_hasTransitive) {
      if (auto t = m_transitives.find(row->key); t != m_transitives.end()) {
        transitive = true;
        transitiveAttributes = t->second.first;
        transitiveCondition = t->second.second;
        // A row here replaces the attributes from ZQFeatureTransitive: 1 there and 4 here gives 4.
        // It has no effect on a feature that ZQFeatureTransitive does not list.
        if (m_hasTransitiveAttributes)
          if (auto a = m_transitiveAttributes.find(row->key); a != m_transitiveAttributes.end())
            transitiveAttributes = a->second;
      }
    }
    int specFileState = -1;
    bool disallowAbsent = false;
    model::Application().GetSpecFileFeatureState(row->key.c_str(), specFileState, disallowAbsent);
    // The spec file can only add this flag; it cannot clear one that the table sets.
    const int attributes = disallowAbsent ? row->attributes | CFeature::kUIDisallowAbsent : row->attributes;
    m_keys.emplace(row->key, feature);
    feature->Populate(row->key.c_str(), originalKey.c_str(), row->title.c_str(), row->description.c_str(), row->display,
                      row->level, row->directory.c_str(), attributes, transitive, transitiveAttributes,
                      transitiveCondition.c_str(), part, session, specFileState, false, &m_queryCache);
    // The rows are already sorted, so each sibling goes directly behind the one before. Just the
    // first child is attached through the parent, and the first top-level feature becomes the
    // root.
    if (previous)
      previous->InsertAfter(feature);
    else if (parent)
      parent->AddChildSorted(feature);
    else
      m_root = feature;
    previous = feature;
    BuildFromFeatureTable(session, feature, row->key);
  }
}

// Looks at each installed product with registered dependencies. If the distribution will not
// install that product itself, its dependencies on products of the distribution become dependency
// rows, held by one placeholder feature per product.
void CFeatureTree::AddInstalledPartFeatures(MsiSession* session) {
  StepLine(L"Entering", L"CFeatureTree::AddInstalledPartFeatures");
  SmartPtr<MsiInstaller> installer = MsiInstaller::GetInstance();
  // Null when the Feature table gave no feature; the first placeholder then becomes the root.
  CFeature* last = m_root ? m_root->GetLastSibling() : nullptr;
  ZQDependentInfoList* dependents = ZQDependentInfoList::Instance();
  for (int i = 0; i < dependents->GetCount(); ++i) {
    ZQDependentInfo* dependent = dependents->At(i);
    const std::wstring code = dependent->GetProductCode();
    std::wstring title;
    bool needed = false;
    // A product is needed when the distribution has no part for it, or has one whose upgrade modes
    // do not allow an install. The name is read before the part is looked up, so the title is
    // already filled when ObjectNotFound arrives.
    try {
      MfcZarithString name;
      title = installer->GetProductInfo(code.c_str(), L"ProductName", name).c_str();
      needed = !m_distribution->FindPartByProductCode(code.c_str())->GetUpgradeModes().AllowsInstall();
    } catch (const ObjectNotFound&) {
      needed = true;
    } catch (const MsiInstallerError& e) {
      // A registered dependent that Windows Installer no longer knows (error 1605) is logged and
      // skipped. Other installer errors leave the function from here; the catch-all below does not
      // see them, since handlers of the same try do not catch each other's exceptions.
      if (e.GetErrorCode() != ERROR_UNKNOWN_PRODUCT) throw;
      model::LogLine(model::kLogInfo,
                     L"INFO: Detected msi product in possible 1605 state detected: \nProduct: " + code);
      needed = false;
    } catch (...) {
      model::LogLine(
          model::kLogError,
          L"Error: Exception in function CFeatureTree::AddInstalledPartFeatures. ProductCode=\"" + code + L"\"");
      throw;
    }
    if (!needed) continue;
    // The number is the position in the list, which keeps names distinct but may leave gaps: if
    // entry 1 is skipped, the names are InstalledProd0 and InstalledProd2.
    const std::wstring name = L"InstalledProd" + std::to_wstring(i);
    bool made = false;
    for (unsigned t = 0; t < dependent->GetTargetCount(); ++t) {
      ZQDependencyTargetInfo* target = dependent->GetTarget(t);
      bool found = false, installed = false;
      // A product code has 38 characters with its braces, plus the terminating null.
      wchar_t product[39];
      // Windows Installer expects the index to start at 0 and rise by one per call. The continue
      // below still advances it, so products outside the distribution are passed over without
      // ending the search.
      for (DWORD index = 0; MsiEnumRelatedProductsW(target->GetUpgradeCode(), 0, index, product) == ERROR_SUCCESS;
           ++index) {
        try {
          m_distribution->FindPartByProductCode(product);
        } catch (const ObjectNotFound&) {
          continue;
        }
        found = true;
        // Asks about the dependent product's own feature, not the related product. Local (3) and
        // source (4) count as installed; advertised (1) and absent (2) do not.
        installed = m_queryCache.GetInstalledFeatureState(code.c_str(), target->GetFeature()) >= INSTALLSTATE_LOCAL;
      }
      // The dependency counts only if the distribution has a related installed product, the
      // feature that needs it is installed and the target's condition holds.
      if (found && installed && target->GetConditionEval()) {
        // The row carries the placeholder's name, which is the key the feature gets below; the two
        // must stay the same.
        m_distribution->GetDependencyRows().emplace_back(
            target->GetUpgradeCode(), target->GetFeatureSubset(), MsiSmartPtr<MsiDatabase>(), target->GetVersionMin(),
            target->GetVersionMax(), target->GetLanguages(), target->GetAttributes(), name.c_str(), nullptr, L"1");
        made = true;
      }
    }
    // No placeholder for a product none of whose targets led to a row.
    if (!made) continue;
    CFeature* feature = NewFeature();
    const std::wstring description = L"Placeholder for dependencies from installed product " + code;
    m_keys.emplace(name, feature);
    // The placeholder has no part, Display 0 and level 1, and is passed as locally installed. Its
    // attributes rule out advertising it and offering its removal in the user interface.
    feature->Populate(name.c_str(), name.c_str(), title.c_str(), description.c_str(), 0, 1, L"",
                      CFeature::kDisallowAdvertise | CFeature::kUIDisallowAbsent, false, 0, L"", nullptr, session,
                      INSTALLSTATE_LOCAL, true, &m_queryCache);
    // Without a Feature-table feature the first placeholder is the root.
    if (last)
      last->InsertAfter(feature);
    else
      m_root = feature;
    // The next placeholder is linked behind this one, so they follow the order of the dependents
    // list.
    last = feature;
  }
  StepLine(L"Exiting", L"CFeatureTree::AddInstalledPartFeatures");
}

// Tries the key map first and walks the tree only on a miss, remembering what it finds there. A
// null key is treated as the empty key.
CFeature* CFeatureTree::FindFeature(const wchar_t* key) {
  const std::wstring wanted = key ? key : L"";
  if (auto hit = m_keys.find(wanted); hit != m_keys.end()) return hit->second;
  for (CFeature* f = m_root; f; f = f->GetNextInTree())
    if (f->GetKey() == wanted) {
      m_keys.emplace(wanted, f);
      return f;
    }
  throw ObjectNotFound(__FILE__, __LINE__, typeid(CFeature), L"Key", wanted.c_str(),
                       L"In call to CFeatureTree::FindFeature");
}

// Features without a part, such as the placeholders and the detached Type 1 features, cannot
// match. Unlike FindFeature, a search without a match returns null; null arguments throw. Each
// call walks the tree, as nothing is remembered.
CFeature* CFeatureTree::FindFeatureByOriginalKey(const wchar_t* originalKey, const wchar_t* productCode) const {
  if (!originalKey || !productCode) throw std::invalid_argument("CFeatureTree::FindFeatureByOriginalKey");
  for (CFeature* f = m_root; f; f = f->GetNextInTree())
    if (f->GetPart() && f->GetOriginalKey() == originalKey && f->GetPart()->GetProductCode() == productCode) return f;
  return nullptr;
}

// Goes through the owning list rather than the tree links, and stops at the first changed feature.
bool CFeatureTree::HasChangedFeatures() const {
  for (const auto& feature : m_features)
    if (feature->m_changed) return true;
  return false;
}
