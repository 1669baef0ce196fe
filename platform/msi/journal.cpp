// The undo journal and its rollback script, and the machine changes that
// note their own undo: folders made, files set aside into the backup
// folder, files copied, registry keys made and values changed.
#include "journal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "customaction.h"
#include "execute.h"
#include "plat/pathmap.h"
#include "plat/strconv.h"

namespace plat::msi {
namespace {

constexpr char kMagic[8] = {'M', 'S', 'I', 'R', 'B', 'S', '1', '\n'};
constexpr uint8_t kHeader = 0;  // the record of the product a script is of

std::string Wide(const std::wstring& text) {
  return std::string(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t));
}
std::wstring Wide(const std::string& bytes) {
  std::wstring out(bytes.size() / sizeof(wchar_t), L'\0');
  std::memcpy(out.data(), bytes.data(), out.size() * sizeof(wchar_t));
  return out;
}
std::string Number(uint64_t n) { return std::to_string(n); }
uint64_t Number(const std::string& text) { return std::strtoull(text.c_str(), nullptr, 10); }

Step Make(Step::Kind kind, std::vector<std::string> fields) {
  Step s;
  s.kind = kind;
  s.fields = std::move(fields);
  return s;
}
Step KeyStep(Step::Kind kind, HKEY root, REGSAM view, const std::wstring& key) {
  return Make(kind, {Number(reinterpret_cast<uintptr_t>(root)), Number(view), Wide(key)});
}

// kind, the number of fields, then each field's length and bytes.
std::string Encode(uint8_t kind, const std::vector<std::string>& fields) {
  std::string out;
  out.push_back(static_cast<char>(kind));
  uint16_t count = static_cast<uint16_t>(fields.size());
  out.append(reinterpret_cast<const char*>(&count), sizeof count);
  for (auto& f : fields) {
    uint32_t n = static_cast<uint32_t>(f.size());
    out.append(reinterpret_cast<const char*>(&n), sizeof n);
    out += f;
  }
  return out;
}

// The next whole record from `at`; false at the end or at a record cut off
// by the process's death.
bool Decode(const std::string& text, size_t& at, uint8_t& kind, std::vector<std::string>& fields) {
  fields.clear();
  uint16_t count = 0;
  if (text.size() - at < 1 + sizeof count) return false;
  kind = static_cast<uint8_t>(text[at]);
  std::memcpy(&count, text.data() + at + 1, sizeof count);
  size_t p = at + 1 + sizeof count;
  for (uint16_t i = 0; i < count; ++i) {
    uint32_t n = 0;
    if (text.size() - p < sizeof n) return false;
    std::memcpy(&n, text.data() + p, sizeof n);
    p += sizeof n;
    if (text.size() - p < n) return false;
    fields.emplace_back(text, p, n);
    p += n;
  }
  at = p;
  return true;
}

bool ReadAll(const std::string& path, std::string& out) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buffer[65536];
  ssize_t n = 0;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
    if (n > 0) out.append(buffer, static_cast<size_t>(n));
  ::close(fd);
  return n == 0;
}

bool WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

void Apply(const Step& s) {
  if (s.live) {
    s.live();
    return;
  }
  const auto& f = s.fields;
  auto key = [&](HKEY& root, REGSAM& view, std::wstring& path) {
    if (f.size() < 3) return false;
    root = reinterpret_cast<HKEY>(static_cast<uintptr_t>(Number(f[0])));
    view = static_cast<REGSAM>(Number(f[1]));
    path = Wide(f[2]);
    return true;
  };
  HKEY root = nullptr, k = nullptr;
  REGSAM view = 0;
  std::wstring path;
  switch (s.kind) {
    case Step::Kind::Rmdir:
      if (!f.empty()) ::rmdir(f[0].c_str());
      break;
    case Step::Kind::Mkdir:
      if (!f.empty()) ::mkdir(f[0].c_str(), 0755);
      break;
    case Step::Kind::Unlink:
      if (!f.empty()) ::unlink(f[0].c_str());
      break;
    case Step::Kind::Rename:
      if (f.size() == 2) ::rename(f[0].c_str(), f[1].c_str());
      break;
    case Step::Kind::DeleteKey:
      if (key(root, view, path)) RegDeleteKeyExW(root, path.c_str(), view, 0);
      break;
    case Step::Kind::CreateKey:
      if (key(root, view, path) &&
          RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | view, nullptr, &k, nullptr) ==
              ERROR_SUCCESS)
        RegCloseKey(k);
      break;
    case Step::Kind::PutValue:
      if (f.size() == 6 && key(root, view, path) &&
          RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | view, nullptr, &k, nullptr) ==
              ERROR_SUCCESS) {
        RegSetValueExW(k, Wide(f[3]).c_str(), 0, static_cast<DWORD>(Number(f[4])),
                       reinterpret_cast<const BYTE*>(f[5].data()), static_cast<DWORD>(f[5].size()));
        RegCloseKey(k);
      }
      break;
    case Step::Kind::DropValue:
      if (f.size() == 4 && key(root, view, path) &&
          RegOpenKeyExW(root, path.c_str(), 0, KEY_ALL_ACCESS | view, &k) == ERROR_SUCCESS) {
        RegDeleteValueW(k, Wide(f[3]).c_str());
        RegCloseKey(k);
      }
      break;
    case Step::Kind::RunAction:
      RunRecordedAction(f);
      break;
  }
}

}  // namespace

std::string ConfigMsi() {
  std::string dir;
  return plat::MapPath(L"C:\\Config.Msi", dir) ? dir : std::string();
}

namespace step {
Step Rmdir(const std::string& path) { return Make(Step::Kind::Rmdir, {path}); }
Step Mkdir(const std::string& path) { return Make(Step::Kind::Mkdir, {path}); }
Step Unlink(const std::string& path) { return Make(Step::Kind::Unlink, {path}); }
Step Rename(const std::string& from, const std::string& to) { return Make(Step::Kind::Rename, {from, to}); }
Step DeleteKey(HKEY root, REGSAM view, const std::wstring& key) {
  return KeyStep(Step::Kind::DeleteKey, root, view, key);
}
Step CreateKey(HKEY root, REGSAM view, const std::wstring& key) {
  return KeyStep(Step::Kind::CreateKey, root, view, key);
}
Step PutValue(HKEY root, REGSAM view, const std::wstring& key, const std::wstring& name, DWORD type,
              const std::string& data) {
  Step s = KeyStep(Step::Kind::PutValue, root, view, key);
  s.fields.push_back(Wide(name));
  s.fields.push_back(Number(type));
  s.fields.push_back(data);
  return s;
}
Step DropValue(HKEY root, REGSAM view, const std::wstring& key, const std::wstring& name) {
  Step s = KeyStep(Step::Kind::DropValue, root, view, key);
  s.fields.push_back(Wide(name));
  return s;
}
}  // namespace step

bool CreateKeyNoted(const NoteFn& note, HKEY root, REGSAM view, const std::wstring& path, HKEY* out) {
  std::wstring sofar;
  for (auto& part : rec::SplitList(path, L'\\')) {
    sofar += (sofar.empty() ? L"" : L"\\") + part;
    HKEY k = nullptr;
    DWORD disposition = 0;
    if (RegCreateKeyExW(root, sofar.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | view, nullptr, &k, &disposition) !=
        ERROR_SUCCESS)
      return false;
    RegCloseKey(k);
    if (disposition == REG_CREATED_NEW_KEY) note(step::DeleteKey(root, view, sofar));
  }
  return RegOpenKeyExW(root, path.c_str(), 0, KEY_ALL_ACCESS | view, out) == ERROR_SUCCESS;
}

void NoteValue(const NoteFn& note, HKEY open, HKEY root, REGSAM view, const std::wstring& path,
               const std::wstring& name) {
  DWORD type = 0, size = 0;
  if (RegQueryValueExW(open, name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS) {
    note(step::DropValue(root, view, path, name));
    return;
  }
  std::string old(size, '\0');
  if (size) RegQueryValueExW(open, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(old.data()), &size);
  old.resize(size);
  note(step::PutValue(root, view, path, name, type, old));
}

// ---- the journal and its script ----

Journal::~Journal() {
  if (fd_ >= 0) ::close(fd_);
}

void Journal::Record(std::string path, const std::wstring& productCode, const std::wstring& productName) {
  path_ = std::move(path);
  header_ = std::string(kMagic, sizeof kMagic) + Encode(kHeader, {Wide(productCode), Wide(productName)});
}

void Journal::Undo(Step s) {
  Append(s);
  undo_.push_back(std::move(s));
}

void Journal::OnCommit(Step s) { commit_.push_back(std::move(s)); }

// Each record goes to the file with one write, so that a death leaves at
// most the last record cut off.
void Journal::Append(const Step& s) {
  if (path_.empty() || failed_ || s.fields.empty()) return;
  if (fd_ < 0) {
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd_ < 0 || !WriteAll(fd_, header_)) {
      failed_ = true;
      SendMessageText(INSTALLMESSAGE_INFO, L"The rollback script " + plat::FromUtf8(path_) +
                                               L" could not be written: if this installation is interrupted, it "
                                               L"can't be rolled back.");
      return;
    }
  }
  if (!WriteAll(fd_, Encode(static_cast<uint8_t>(s.kind), s.fields))) failed_ = true;
}

void Journal::Discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!path_.empty()) ::unlink(path_.c_str());
}

void Journal::Commit() {
  Discard();
  for (auto& s : commit_) Apply(s);
  undo_.clear();
  commit_.clear();
}

void Journal::Rollback() {
  for (auto it = undo_.rbegin(); it != undo_.rend(); ++it) Apply(*it);
  Discard();
  undo_.clear();
  commit_.clear();
}

void RollBackUnfinished(const std::function<void(const std::wstring& name, const std::wstring& code)>& report) {
  const std::string dir = ConfigMsi();
  DIR* d = dir.empty() ? nullptr : ::opendir(dir.c_str());
  if (!d) return;
  // Newest first, as their changes were made.
  std::vector<std::pair<int64_t, std::string>> scripts;
  while (dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    struct stat st {};
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".rbs") == 0 &&
        ::stat((dir + "/" + name).c_str(), &st) == 0 && S_ISREG(st.st_mode))
      scripts.emplace_back(static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
                           dir + "/" + name);
  }
  ::closedir(d);
  std::sort(scripts.rbegin(), scripts.rend());
  for (auto& [when, path] : scripts) {
    std::string text;
    if (!ReadAll(path, text) || text.compare(0, sizeof kMagic, kMagic, sizeof kMagic) != 0) {
      ::unlink(path.c_str());  // not a script of ours, or cut off before its header
      continue;
    }
    size_t at = sizeof kMagic;
    uint8_t kind = 0;
    std::vector<std::string> fields;
    std::wstring code, product;
    if (Decode(text, at, kind, fields) && kind == kHeader && fields.size() == 2) {
      code = Wide(fields[0]);
      product = Wide(fields[1]);
    }
    std::vector<Step> steps;
    while (Decode(text, at, kind, fields))
      if (kind != kHeader) steps.push_back(Make(static_cast<Step::Kind>(kind), fields));
    for (auto it = steps.rbegin(); it != steps.rend(); ++it) Apply(*it);
    ::unlink(path.c_str());
    report(product, code);
  }
  ::rmdir(dir.c_str());  // when empty
}

// ---- machine changes with their undo ----

namespace exec {

namespace {
std::string ConfigMsiFile(Installer& in, const char* extension) {
  if (in.backupDir.empty()) {
    in.backupDir = ConfigMsi();
    if (in.backupDir.empty()) return std::string();
    ::mkdir(in.backupDir.c_str(), 0755);
  }
  // One count for the process: a removal inside an upgrade shares the folder.
  static std::atomic<unsigned> files{0};
  return in.backupDir + "/" + std::to_string(::getpid()) + "-" + std::to_string(++files) + extension;
}
}  // namespace

std::string BackupPath(Installer& in) { return ConfigMsiFile(in, ".rbf"); }
std::string ScriptPath(Installer& in) { return ConfigMsiFile(in, ".rbs"); }

NoteFn Noter(Installer& in) {
  return [&in](Step s) { in.journal->Undo(std::move(s)); };
}

// Creates a folder and the missing ones above it; a rollback removes them.
bool MakeFolders(Installer& in, const std::string& path) {
  if (path.empty() || LinuxExists(path)) return true;
  size_t slash = path.find_last_of('/');
  if (slash != std::string::npos && slash > 0 && !MakeFolders(in, path.substr(0, slash))) return false;
  if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) return false;
  in.journal->Undo(step::Rmdir(path));
  return true;
}

// Moves a file aside; a rollback moves it back, a commit deletes it.
bool SetAside(Installer& in, const std::string& path) {
  std::string backup = BackupPath(in);
  if (backup.empty()) return false;
  // Noted first: the script must know where the file went before it goes.
  in.journal->Undo(step::Rename(backup, path));
  if (::rename(path.c_str(), backup.c_str()) != 0) return false;
  in.journal->OnCommit(step::Unlink(backup));
  return true;
}

bool NoteFile(Installer& in, const std::string& path) {
  if (!in.notedFiles.insert(path).second) return true;
  if (!LinuxExists(path)) {
    in.journal->Undo(step::Unlink(path));
    return true;
  }
  std::string backup = BackupPath(in);
  if (backup.empty() || !CopyLinuxFile(path, backup)) return false;
  in.journal->Undo(step::Rename(backup, path));
  in.journal->OnCommit(step::Unlink(backup));
  return true;
}

bool RemoveFolder(Installer& in, const std::string& path) {
  if (::rmdir(path.c_str()) != 0) return false;
  in.journal->Undo(step::Mkdir(path));
  return true;
}

}  // namespace exec
}  // namespace plat::msi
