// Checks of the merged package that would otherwise show only as odd
// failures later: the folders it needs, its feature tree, and a folder
// chosen for one of its directories against its restriction tables.
#include <cwchar>
#include <set>
#include <string>
#include <vector>

#include "engine/distribution.h"
#include "engine/errors.h"
#include "engine/internal.h"
#include "toolbox/os_services.h"
#include "toolbox/path_utils.h"
#include "toolbox/system_errors.h"
#include "toolbox/text_conversion.h"

namespace {

constexpr const char* kSource = "Distribution";

CStringW FormatText(UINT id, const wchar_t* first, const wchar_t* second = nullptr) {
  std::wstring out;
  const CStringW tmpl = engine::LoadText(id);
  if (second)
    OstraToolbox::FormatMessageString(out, tmpl, first, second);
  else
    OstraToolbox::FormatMessageString(out, tmpl, first);
  return out.c_str();
}

// The folder as the file system sees it, with a trailing backslash: "..",
// ".", doubled and forward separators resolved, so that a restriction
// can't be passed by spelling.
CStringW CanonicalFolder(const CStringW& path) {
  CStringW folder = path;
  wchar_t buffer[MAX_PATH * 4];
  const DWORD length =
      path.IsEmpty() ? 0 : GetFullPathNameW(path, static_cast<DWORD>(std::size(buffer)), buffer, nullptr);
  if (length > 0 && length < std::size(buffer)) folder = buffer;
  AddTrailingBackslash(folder);
  return folder;
}

// Both with a trailing backslash and canonical.
bool LiesIn(const CStringW& tested, const CStringW& reference) {
  return tested.GetLength() >= reference.GetLength() &&
         _wcsnicmp(tested, reference, static_cast<size_t>(reference.GetLength())) == 0;
}

bool SameFolder(const CStringW& a, const CStringW& b) { return a.GetLength() == b.GetLength() && LiesIn(a, b); }

struct SystemFolder {
  const wchar_t* property;
  UINT nameId;  // 0: the property's name is shown
};

constexpr SystemFolder kSystemFolders[] = {
    {L"PersonalFolder", 5018}, {L"MyPicturesFolder", 9},   {L"AppDataFolder", 21},
    {L"FavoritesFolder", 22},  {L"ProgramFilesFolder", 0},
};
constexpr SystemFolder kSystemFolders64[] = {{L"ProgramFiles64Folder", 0}, {L"System64Folder", 0}};

}  // namespace

// ---- Initialisation checks ----

void CDistribution::ValidateFeatureTree() {
  // One read of the table (a keyed query per feature costs a lookup each,
  // thousands of them in a large package), and none when the feature tree
  // has just read it whole.
  std::vector<std::pair<std::wstring, std::wstring>> rows;
  std::set<std::wstring> keys;
  const auto take = [&](const std::wstring& key, const std::wstring& parent) {
    rows.emplace_back(parent, key);
    keys.insert(key);
  };
  if (!m_featureTree.ForEachFeatureRow(take)) {
    MsiSmartPtr<MsiView> features = GetMergedDatabase()->OpenView(L"SELECT `Feature_Parent`, `Feature` FROM `Feature`");
    features->Execute();
    while (MsiSmartPtr<MsiRecord> row = features->Fetch())
      take(row->GetStringValue(2).c_str(), row->GetStringValue(1).c_str());
  }
  std::vector<CStringW> lines;
  for (const auto& [parent, feature] : rows) {
    if (parent.empty() || keys.count(parent)) continue;
    CStringW line;
    line.Format(L"%d. Feature '%s' has invalid parent '%s'", static_cast<int>(lines.size() + 1), feature.c_str(),
                parent.c_str());
    lines.push_back(line);
  }
  if (!lines.empty()) throw engine::InvalidFeatureTree(kSource, __LINE__, lines, nullptr);
}

void CDistribution::ValidateZQPathDirAndSysFolderProps() {
  if (model::Application().IsSpecFileGenerationMode()) return;
  try {
    MsiSmartPtr<MsiSession> session = GetMergedSession();
    CStringW fault;
    if (session->GetProperty(L"TARGETDIR").c_str()[0] == 0)
      fault = L"TARGETDIR is undefined, the Directory table seems malformed. Aborting...";
    auto testGroup = [&](const auto& group) {
      for (const SystemFolder& folder : group) {
        if (!fault.IsEmpty()) return;
        const CStringW value = session->GetProperty(folder.property).c_str();
        if (value.IsEmpty()) continue;
        CStringW root;
        if (GetVolumePath(value, root) && !root.IsEmpty() && GetDriveTypeW(root) != DRIVE_NO_ROOT_DIR) continue;
        const CStringW name = folder.nameId ? engine::LoadText(folder.nameId) : CStringW(folder.property);
        fault = FormatText(152, name, value);
      }
    };
    testGroup(kSystemFolders);
    if (OstraToolbox::IsWow64()) testGroup(kSystemFolders64);

    MsiSmartPtr<MsiDatabase> database = GetMergedDatabase();
    if (fault.IsEmpty() && database->TableExists(L"ZQPathsRequested") && database->TableExists(L"ZQPathsDir")) {
      MsiSmartPtr<MsiView> view = database->OpenView(
          L"SELECT `ZQPathsRequested`.`Property_`, `ZQPathsDefinition`.`Attributes` FROM "
          L"`ZQPathsRequested`, `ZQPathsDir`, `ZQPathsDefinition` WHERE "
          L"`ZQPathsRequested`.`Property_`=`ZQPathsDir`.`Property_` AND "
          L"`ZQPathsRequested`.`Property_`=`ZQPathsDefinition`.`Property`");
      view->Execute();
      while (MsiSmartPtr<MsiRecord> row = view->Fetch()) {
        const CStringW property = row->GetStringValue(1).c_str();
        if (session->GetProperty(property).c_str()[0] != 0) continue;
        fault = FormatText(155, property);
        break;
      }
    }
    if (fault.IsEmpty()) return;

    session->ProcessMessage(MsiSession::InfoMessage, L"%s", fault.GetString());
    // A silent run has nobody to answer a box: the log carries the fault.
    if (model::Application().GetUILevel() == 0) {
      std::wstring line(fault);
      while (!line.empty() && (line.back() == L'\n' || line.back() == L'\r')) line.pop_back();
      engine::LogLine(config::kLogError, line);
    } else {
      MessageBoxW(nullptr, fault, engine::LoadText(5002), MB_OK);
    }
    model::Application().AbortLoading(1602);
    Abort();
    throw engine::OperationAborted(kSource, __LINE__, L"ValidateSystemFolderProperties", fault);
  } catch (...) {
    // The load ends at the abort check after this step.
    engine::LogLine(config::kLogInfo,
                    L"Error: Exception in function CDistribution::ValidateZQPathDirAndSysFolderProps");
  }
}

// ---- A chosen folder ----

bool CDistribution::ValidateDirectory(const wchar_t* directory, const wchar_t* folder, CStringW& message,
                                      bool setTarget) {
  const CStringW key = directory ? directory : L"";
  CStringW chosen = folder ? folder : L"";
  bool result = true;
  MsiSmartPtr<MsiSession> session = GetMergedSession();
  MsiSmartPtr<MsiDatabase> database = GetMergedDatabase();

  // Restrictions: each applying row either requires the folder to be (or lie
  // in) its parameter's folder, or forbids it to be (or lie in) it.
  if (database->TableExists(L"ZQDirectoryRestriction")) {
    MsiSmartPtr<MsiView> view = database->OpenView(
        L"SELECT `Attributes`, `Parameter`, `Condition`, `Text` FROM `ZQDirectoryRestriction` WHERE `Directory_`=?");
    view->Execute(engine::Parameter(key));
    while (result) {
      MsiSmartPtr<MsiRecord> row = view->Fetch();
      if (!row) break;
      const CStringW condition = row->GetStringValue(3).c_str();
      int applies = 0;
      try {
        applies = session->EvaluateCondition(condition);
      } catch (const MsiInstallerError&) {
        throw engine::BadCondition(kSource, __LINE__, condition, nullptr);
      }
      if (applies == 0) continue;
      MsiSmartPtr<MsiRecord> parameter = MsiRecord::Create(1);
      parameter->SetString(0, row->GetStringValue(2).c_str());
      AddTrailingBackslash(chosen);
      CStringW tested = CanonicalFolder(chosen);
      CStringW reference = CanonicalFolder(parameter->Format(session.get()).c_str());
      const int attributes = row->GetIntegerOrDefault(1, 0);
      if (attributes & 4) std::swap(tested, reference);
      const bool below = (attributes & 1) != 0;
      bool passes;
      if (attributes & 2)
        passes = below ? LiesIn(tested, reference) : SameFolder(tested, reference);
      else
        passes = below ? !LiesIn(tested, reference) : !SameFolder(tested, reference);
      if (passes) continue;
      message = row->GetStringValue(4).c_str();
      result = false;
    }
  }

  // Exclusive values: a directory may not share its folder with the
  // directories its ValueExclusive chain names.
  if (result && database->TableExists(L"ZQPathsDir")) {
    MsiSmartPtr<MsiView> all = database->OpenView(L"SELECT * FROM `ZQPathsDir`");
    all->Execute();
    if (all->GetColumnNames()->GetFieldCount() > 6) {
      MsiSmartPtr<MsiView> next = database->OpenView(L"SELECT `ValueExclusive` FROM `ZQPathsDir` WHERE `Property_`=?");
      std::set<std::wstring> visited;
      CStringW current = key;
      while (true) {
        next->Execute(engine::Parameter(current));
        MsiSmartPtr<MsiRecord> row = next->Fetch();
        if (!row) break;
        const CStringW exclusive = row->GetStringValue(1).c_str();
        if (exclusive.IsEmpty() || exclusive == key || !visited.insert(std::wstring(exclusive)).second) break;
        CStringW target;
        try {
          GetTargetPath(exclusive, target);
        } catch (const MsiInstallerError&) {
          break;
        }
        AddTrailingBackslash(chosen);
        // The same folder in another letter case is the same folder.
        if (!target.IsEmpty() && SameFolder(CanonicalFolder(chosen), CanonicalFolder(target))) {
          message = FormatText(188, chosen);
          result = false;
          break;
        }
        current = exclusive;
      }
    }
  }

  // 32-bit and 64-bit folders exist apart only on 64-bit Windows.
  if (result && OstraToolbox::IsWow64()) {
    const int kind = GetPathsDefinitionAttributes(key);
    static constexpr const wchar_t* k32[] = {L"CommonFilesFolder", L"ProgramFilesFolder", L"SystemFolder"};
    static constexpr const wchar_t* k64[] = {L"CommonFiles64Folder", L"ProgramFiles64Folder", L"System64Folder"};
    if (kind == 1 || kind == 2) {
      const CStringW mine = CanonicalFolder(chosen);
      for (const wchar_t* property : kind == 2 ? k32 : k64) {
        const CStringW value = session->GetProperty(property).c_str();
        if (value.IsEmpty()) break;
        if (!LiesIn(mine, CanonicalFolder(value))) continue;
        message = FormatText(kind == 2 ? 193 : 289, chosen);
        result = false;
        break;
      }
    }
  }

  if (result && setTarget) {
    try {
      SetTargetPath(key, chosen);
    } catch (const MsiInstallerError& error) {
      result = false;
      if (error.GetErrorRecord()) {
        try {
          message = database->FormatErrorRecord(error.GetErrorRecord()).c_str();
        } catch (const MsiInstallerError&) {
          // A record without an error number: the system's text for the code.
          message = GetSystemMessageText(static_cast<DWORD>(error.GetErrorCode()));
        }
      }
    }
  }
  return result;
}

bool CDistribution::FindFeatureDirectory(const wchar_t* key, std::wstring& directory) {
  CFeature* feature = FindFeature(key);
  if (!feature) return false;
  directory = feature->GetDirectory();
  return true;
}

void CDistribution::SetFeatureDirectory(const wchar_t* key, const wchar_t* path) {
  m_featureTree.FindFeature(key)->SetDirectory(path);
}
