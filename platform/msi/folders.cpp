// Folders of an installation: the CreateFolder table's, and the empty
// folders a removal leaves.
#include <sys/stat.h>
#include <unistd.h>

#include "execute.h"
#include "plat/pathmap.h"

namespace plat::msi::exec {

// Folders of components, empty after a removal, go too (not the machine's
// own folders).
void RemoveEmptyFolders(Installer& in, std::wstring directory) {
  for (int guard = 0; guard < 64 && !directory.empty(); ++guard) {
    if (in.systemDirectories.count(directory)) return;
    auto it = in.s->directoryIndex.find(directory);
    if (it == in.s->directoryIndex.end()) return;
    const DirectoryEntry& d = in.s->directories[it->second];
    std::string path;
    std::wstring target = d.target;
    if (target.size() > 3) target.pop_back();
    if (!plat::MapPath(target, path) || ::rmdir(path.c_str()) != 0) return;
    in.journal->Undo(step::Mkdir(path));
    directory = d.parent;
  }
}

UINT CreateFolders(Installer& in) {
  for (auto& r : ReadTable(*in.s->db, L"SELECT `Directory_`,`Component_` FROM `CreateFolder`")) {
    if (r.size() != 2) continue;
    auto c = in.s->componentIndex.find(FieldString(r[1]));
    if (c == in.s->componentIndex.end() || !in.installComponents.count(c->second)) continue;
    std::wstring target;
    std::string path;
    if (!ResolvedTarget(*in.s, FieldString(r[0]), target) || !plat::MapPath(target, path) || !MakeFolders(in, path))
      return ERROR_INSTALL_FAILURE;
    ActionData(in, {target});
  }
  return ERROR_SUCCESS;
}

// The CreateFolder table's folders of removed components go when empty,
// and their empty parents with them.
UINT RemoveFolders(Installer& in) {
  for (auto& r : ComponentRows(in, L"SELECT `Directory_`,`Component_` FROM `CreateFolder`", 1, in.removeComponents)) {
    std::wstring target;
    std::string path;
    if (!ResolvedTarget(*in.s, FieldString(r[0]), target) || target.size() <= 3) continue;
    if (!plat::MapPath(target.substr(0, target.size() - 1), path) || !RemoveFolder(in, path)) continue;
    ActionData(in, {target});
    auto d = in.s->directoryIndex.find(FieldString(r[0]));
    if (d != in.s->directoryIndex.end()) RemoveEmptyFolders(in, in.s->directories[d->second].parent);
  }
  return in.cancelled ? ERROR_INSTALL_USEREXIT : ERROR_SUCCESS;
}

std::wstring FolderOf(Session& s, const std::wstring& name) {
  std::wstring path;
  if (name.empty()) return L"";
  if (!ResolvedTarget(s, name, path)) path = s.Property(name);
  if (!path.empty() && path.back() != L'\\') path += L'\\';
  return path;
}

}  // namespace plat::msi::exec
