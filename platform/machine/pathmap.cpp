// Windows paths onto the machine folder.
#include "plat/pathmap.h"

#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <vector>

#include "internal.h"
#include "plat/error.h"
#include "plat/machine.h"
#include "plat/strconv.h"
#include "win/core.h"

namespace plat {
namespace mi = machine_internal;

namespace {

constexpr size_t kMaxLongPath = 32767;
constexpr size_t kMaxElement = 255;

enum class Kind { Drive, Unc, Device };

// A path made absolute and split: the root and the elements below it.
struct FullPath {
  Kind kind = Kind::Drive;
  wchar_t drive = L'C';  // as written
  std::wstring server, share;
  std::vector<std::wstring> elements;
  bool trailingSeparator = false;
  bool longForm = false;  // \\?\: taken as written
  bool dotElements = false;  // a . or .. under \\?\, refused when mapping
  std::wstring text;      // the Windows form
};

bool IsSep(wchar_t c) { return c == L'\\' || c == L'/'; }
bool IsLetter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }

void BuildText(FullPath& p) {
  std::wstring t;
  if (p.kind == Kind::Drive) {
    t = std::wstring(1, p.drive) + L":\\";
  } else {
    t = L"\\\\" + p.server;
    if (!p.share.empty() || !p.elements.empty()) t += L"\\" + p.share;
    if (!p.elements.empty()) t += L"\\";
  }
  for (size_t i = 0; i < p.elements.size(); ++i) {
    if (i) t += L'\\';
    t += p.elements[i];
  }
  if (p.trailingSeparator && !p.elements.empty()) t += L'\\';
  if (p.kind == Kind::Unc && p.elements.empty() && p.trailingSeparator) t += L'\\';
  p.text = t;
}

// Adds the elements of a relative text: . and .. resolved (never above the
// root), trailing dots and spaces dropped, separators collapsed.
void AddElements(FullPath& p, std::wstring_view rest) {
  size_t i = 0;
  while (i < rest.size()) {
    while (i < rest.size() && IsSep(rest[i])) ++i;
    size_t b = i;
    while (i < rest.size() && !IsSep(rest[i])) ++i;
    std::wstring_view e = rest.substr(b, i - b);
    if (e.empty() || e == L".") continue;
    if (e == L"..") {
      if (!p.elements.empty()) p.elements.pop_back();
      continue;
    }
    e = mi::StripTrailingDotsAndSpaces(e);
    if (!e.empty()) p.elements.emplace_back(e);
  }
  p.trailingSeparator = !rest.empty() && IsSep(rest.back());
}

bool ParseFull(std::wstring_view in, FullPath& out, DWORD& error, int depth = 0);

// The \\?\ form: no normalisation at all, but . and .. are refused so that
// nothing can climb out of its root.
bool ParseLong(std::wstring_view in, FullPath& out, DWORD& error) {
  std::wstring_view rest = in.substr(4);
  out.longForm = true;
  if (rest.size() >= 4 && mi::EqualNoCase(rest.substr(0, 4), L"UNC\\")) {
    rest.remove_prefix(4);
    size_t s1 = rest.find(L'\\');
    out.kind = Kind::Unc;
    out.server = std::wstring(rest.substr(0, s1));
    rest = s1 == std::wstring_view::npos ? std::wstring_view() : rest.substr(s1 + 1);
    size_t s2 = rest.find(L'\\');
    out.share = std::wstring(rest.substr(0, s2));
    rest = s2 == std::wstring_view::npos ? std::wstring_view() : rest.substr(s2 + 1);
    if (out.server.empty()) return error = ERROR_INVALID_NAME, false;
  } else if (rest.size() >= 2 && IsLetter(rest[0]) && rest[1] == L':' && (rest.size() == 2 || rest[2] == L'\\')) {
    out.kind = Kind::Drive;
    out.drive = rest[0];
    rest.remove_prefix(std::min<size_t>(3, rest.size()));
  } else {
    return error = ERROR_INVALID_NAME, false;
  }
  size_t i = 0;
  while (i < rest.size()) {
    size_t b = i;
    while (i < rest.size() && rest[i] != L'\\') ++i;
    std::wstring_view e = rest.substr(b, i - b);
    ++i;
    if (e.empty()) continue;
    if (e == L"." || e == L"..") out.dotElements = true;
    out.elements.emplace_back(e);
  }
  out.trailingSeparator = !rest.empty() && rest.back() == L'\\';
  out.text = std::wstring(in);
  return true;
}

bool ParseFull(std::wstring_view in, FullPath& out, DWORD& error, int depth) {
  if (size_t nul = in.find(L'\0'); nul != std::wstring_view::npos) in = in.substr(0, nul);
  if (in.empty()) return error = ERROR_INVALID_PARAMETER, false;
  out = FullPath();
  if (in.size() >= 4 && in.substr(0, 4) == L"\\\\?\\") return ParseLong(in, out, error);
  if (in.size() >= 4 && IsSep(in[0]) && IsSep(in[1]) && (in[2] == L'.' || in[2] == L'?') && IsSep(in[3])) {
    out.kind = Kind::Device;
    out.text = L"\\\\" + std::wstring(1, in[2]) + L"\\" + std::wstring(in.substr(4));
    std::replace(out.text.begin(), out.text.end(), L'/', L'\\');
    return true;
  }
  // A Linux path ("/usr/share") is reached through Z:, or through the drive
  // or share whose folder holds it.
  if (in[0] == L'/' && (in.size() == 1 || !IsSep(in[1])) && depth == 0) {
    FullPath z;
    z.kind = Kind::Drive;
    z.drive = L'Z';
    AddElements(z, in.substr(1));
    std::string linux = "/";
    for (size_t i = 0; i < z.elements.size(); ++i) linux += (i ? "/" : "") + ToUtf8(z.elements[i]);
    std::wstring windows = WindowsPathFromLinux(linux);
    if (z.trailingSeparator && !z.elements.empty()) windows += L'\\';
    return ParseFull(windows, out, error, depth + 1);
  }
  if (IsSep(in[0]) && in.size() >= 2 && IsSep(in[1])) {
    std::wstring_view rest = in.substr(2);
    size_t i = 0;
    while (i < rest.size() && !IsSep(rest[i])) ++i;
    out.kind = Kind::Unc;
    out.server = std::wstring(rest.substr(0, i));
    if (out.server.empty()) return error = ERROR_INVALID_NAME, false;
    const bool sepAfterServer = i < rest.size();
    if (sepAfterServer) ++i;
    size_t b = i;
    while (i < rest.size() && !IsSep(rest[i])) ++i;
    out.share = std::wstring(rest.substr(b, i - b));
    if (out.share.empty()) {
      out.trailingSeparator = sepAfterServer;
    } else {
      AddElements(out, rest.substr(i));
    }
    BuildText(out);
    return true;
  }
  // Only relative forms need the current directory.
  auto currentDirectory = [depth] { return depth < 2 ? mi::CurrentDirectory() : std::wstring(L"C:\\"); };
  if (in.size() >= 2 && IsLetter(in[0]) && in[1] == L':') {
    out.kind = Kind::Drive;
    out.drive = in[0];
    if (in.size() == 2 || !IsSep(in[2])) {
      const std::wstring cwd = currentDirectory();
      // Drive-relative: against the current directory when it is on that
      // drive, else against the drive's root.
      if (cwd.size() >= 2 && cwd[1] == L':' && mi::Upper(cwd[0]) == mi::Upper(in[0])) {
        if (!ParseFull(cwd, out, error, depth + 1)) return false;
      }
      AddElements(out, in.substr(2));
    } else {
      AddElements(out, in.substr(3));
    }
    BuildText(out);
    return true;
  }
  if (!ParseFull(currentDirectory(), out, error, depth + 1)) return false;
  if (IsSep(in[0])) {
    // Rooted: the root of the current directory's drive or share.
    out.elements.clear();
    AddElements(out, in.substr(1));
  } else {
    AddElements(out, in);
  }
  out.longForm = false;
  BuildText(out);
  return true;
}

bool IsDeviceBase(std::wstring_view base) {
  // Every device name has 3, 4, 6 or 7 characters: most names need no more look.
  if (base.size() < 3 || base.size() > 7 || base.size() == 5) return false;
  static constexpr std::wstring_view names[] = {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"};
  for (std::wstring_view n : names)
    if (mi::EqualNoCase(base, n)) return true;
  if (base.size() == 4 && base[3] >= L'1' && base[3] <= L'9')
    return mi::EqualNoCase(base.substr(0, 3), L"COM") || mi::EqualNoCase(base.substr(0, 3), L"LPT");
  return false;
}

std::string JoinLinux(const std::string& folder, const std::string& name) {
  if (folder.empty() || folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

}  // namespace

namespace machine_internal {

std::wstring_view StripTrailingDotsAndSpaces(std::wstring_view e) {
  while (!e.empty() && (e.back() == L'.' || e.back() == L' ')) e.remove_suffix(1);
  return e;
}

bool FindElement(const std::string& folderIn, std::wstring_view element, std::string& path, std::wstring& realName) {
  const std::string folder = folderIn;  // path may be the same string
  path = JoinLinux(folder, ToUtf8(element));
  realName = std::wstring(element);
  struct stat st;
  if (lstat(path.c_str(), &st) == 0) return true;
  if (errno != ENOENT) return false;
  struct stat folderStat;
  if (stat(folder.empty() ? "/" : folder.c_str(), &folderStat) != 0 || !S_ISDIR(folderStat.st_mode)) return false;
  return FindMissingElement(folder, folderStat, element, path, realName);
}

bool FindMissingElement(const std::string& folder, const struct stat& folderStat, std::wstring_view element,
                        std::string& path, std::wstring& realName) {
  path = JoinLinux(folder, ToUtf8(element));
  realName = std::wstring(element);
  std::string best;
  const int indexed = LookupFolded(folder, folderStat, element, best);
  if (indexed == 0) return false;
  if (indexed < 0) {
    DIR* dir = opendir(folder.empty() ? "/" : folder.c_str());
    if (!dir) return false;
    bool found = false;
    while (struct dirent* d = readdir(dir)) {
      if (std::strcmp(d->d_name, ".") == 0 || std::strcmp(d->d_name, "..") == 0) continue;
      std::wstring candidate = FromUtf8(d->d_name);
      if (!EqualNoCase(candidate, element)) continue;
      if (!found || std::strcmp(d->d_name, best.c_str()) < 0) best = d->d_name;
      found = true;
    }
    closedir(dir);
    if (!found) return false;
  }
  path = JoinLinux(folder, best);
  realName = FromUtf8(best);
  return true;
}

}  // namespace machine_internal

bool IsDeviceName(std::wstring_view element) {
  std::wstring_view base = element.substr(0, element.find(L'.'));
  while (!base.empty() && base.back() == L' ') base.remove_suffix(1);
  return IsDeviceBase(base);
}

bool IsInvalidElement(std::wstring_view element) {
  // The ASCII characters no element may hold.
  static constexpr auto kInvalid = [] {
    std::array<bool, 128> t{};
    for (int c = 0; c < 32; ++c) t[c] = true;
    for (char c : std::string_view("<>:\"/\\|?*")) t[static_cast<unsigned char>(c)] = true;
    return t;
  }();
  for (wchar_t c : element)
    if (static_cast<uint32_t>(c) < 128 && kInvalid[static_cast<size_t>(c)]) return true;
  return IsDeviceName(element);
}

bool FullWindowsPath(std::wstring_view windowsPath, std::wstring& fullPath) {
  FullPath p;
  DWORD error = 0;
  if (!ParseFull(windowsPath, p, error)) return Fail(error, false);
  // A device name as the last element is the device, whatever the folder.
  if (!p.longForm && p.kind != Kind::Device && !p.elements.empty() && IsDeviceName(p.elements.back())) {
    std::wstring_view last = p.elements.back();
    std::wstring_view base = last.substr(0, last.find(L'.'));
    while (!base.empty() && base.back() == L' ') base.remove_suffix(1);
    fullPath = L"\\\\.\\" + std::wstring(base);
    return true;
  }
  fullPath = p.text;
  return true;
}

namespace {

enum class Lookup { Resolve, AsWritten, ForCreate };

// The common form "X:\dir\name" that needs no normalising (no '/', empty,
// dot or device elements, no trailing dots or spaces, nothing outside the
// Basic Multilingual Plane), mapped as written without the parse below.
// False where the full mapping must decide.
bool MapPlainAsWritten(std::wstring_view in, std::string& linuxPath) {
  if (in.size() < 4 || in.size() > size_t(MAX_PATH - 1) || !IsLetter(in[0]) || in[1] != L':' || in[2] != L'\\')
    return false;
  const MachineConfig& m = Machine();
  const wchar_t letter = mi::Upper(in[0]);
  auto it = std::find_if(m.drives.begin(), m.drives.end(), [&](const DriveInfo& d) { return d.letter == letter; });
  if (it == m.drives.end()) return false;
  std::string out;
  out.reserve(it->folder.size() + in.size() + 8);
  out = it->folder;
  size_t b = 3;
  while (b < in.size()) {
    size_t e = b;
    while (e < in.size() && in[e] != L'\\') ++e;
    std::wstring_view element = in.substr(b, e - b);
    if (element.empty() || element.size() > kMaxElement || element.back() == L'.' || element.back() == L' ' ||
        IsInvalidElement(element))
      return false;
    if (out.empty() || out.back() != '/') out += '/';
    size_t at = out.size();
    out.resize(at + element.size());
    for (wchar_t c : element) {
      if (c >= 0xD800) return false;
      if (c < 0x80) {
        out[at++] = static_cast<char>(c);
      } else {
        out.resize(at);
        AppendUtf8(out, static_cast<char32_t>(c));
        at = out.size();
        out.resize(at + element.size());
      }
    }
    out.resize(at);
    b = e + 1;
    if (e + 1 == in.size()) return false;  // a trailing separator
  }
  linuxPath = std::move(out);
  return true;
}

// Decides the mapping of a path whose folders exist as written and whose
// last element at most is new or differs in case: the usual case, which a
// stat or two answers. False where the folders must be looked up one by one.
bool MapLastElement(std::string& exact, std::wstring_view last, Lookup lookup, std::string& linuxPath) {
  const size_t slash = exact.rfind('/');
  if (slash == std::string::npos) return false;
  const std::string parent = exact.substr(0, slash == 0 ? 1 : slash);
  struct stat st;
  if (lookup == Lookup::ForCreate) {
    // A name about to be made is usually new: its folder's index answers
    // for it, the exact name included, without a look at the name itself.
    if (stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      std::string real;
      switch (mi::LookupFolded(parent, st, last, real)) {
        case 1: linuxPath = JoinLinux(parent, real); return true;
        case 0: linuxPath = std::move(exact); return true;
        default: break;
      }
    }
  }
  if (lstat(exact.c_str(), &st) == 0) {
    linuxPath = std::move(exact);
    return true;
  }
  if (errno == ENOENT && stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    std::wstring real;
    mi::FindMissingElement(parent, st, last, linuxPath, real);
    return true;
  }
  return false;
}

bool MapPathImpl(std::wstring_view windowsPath, std::string& linuxPath, Lookup lookup) {
  // The plain form needs no parse; where its last element can't decide,
  // the full walk below looks the folders up.
  bool lastTried = false;
  {
    std::string exact;
    if (MapPlainAsWritten(windowsPath, exact)) {
      if (lookup == Lookup::AsWritten) {
        linuxPath = std::move(exact);
        return true;
      }
      if (MapLastElement(exact, windowsPath.substr(windowsPath.rfind(L'\\') + 1), lookup, linuxPath)) return true;
      lastTried = true;
    }
  }
  FullPath p;
  DWORD error = 0;
  if (!ParseFull(windowsPath, p, error)) return Fail(error, false);
  if (p.kind == Kind::Device || p.dotElements) return Fail(ERROR_INVALID_NAME, false);
  const size_t length = Utf16Length(p.text);
  if (length > (p.longForm ? kMaxLongPath : size_t(MAX_PATH - 1))) return Fail(ERROR_FILENAME_EXCED_RANGE, false);
  for (const auto& e : p.elements) {
    if (p.longForm ? e.find_first_of(L"<>:\"/\\|?*") != std::wstring::npos ||
                         std::any_of(e.begin(), e.end(), [](wchar_t c) { return c < 32; })
                   : IsInvalidElement(e))
      return Fail(ERROR_INVALID_NAME, false);
    if (Utf16Length(e) > kMaxElement) return Fail(ERROR_FILENAME_EXCED_RANGE, false);
  }
  const MachineConfig& m = Machine();
  std::string folder;
  if (p.kind == Kind::Drive) {
    const wchar_t letter = mi::Upper(p.drive);
    auto it = std::find_if(m.drives.begin(), m.drives.end(), [&](const DriveInfo& d) { return d.letter == letter; });
    if (it == m.drives.end()) return Fail(ERROR_PATH_NOT_FOUND, false);
    folder = it->folder;
  } else {
    auto it = std::find_if(m.shares.begin(), m.shares.end(), [&](const ShareInfo& s) {
      return mi::EqualNoCase(s.server, p.server) && mi::EqualNoCase(s.share, p.share);
    });
    if (it == m.shares.end()) {
      bool knownServer = std::any_of(m.shares.begin(), m.shares.end(),
                                     [&](const ShareInfo& s) { return mi::EqualNoCase(s.server, p.server); });
      return Fail(knownServer && !p.share.empty() ? DWORD(ERROR_BAD_NET_NAME) : DWORD(ERROR_BAD_NETPATH), false);
    }
    folder = it->folder;
  }
  // The path as given usually exists in that exact case: one stat then.
  std::string exact = folder;
  for (const auto& e : p.elements) exact = JoinLinux(exact, ToUtf8(e));
  if (lookup == Lookup::AsWritten) {
    linuxPath = std::move(exact);
    return true;
  }
  if (!lastTried && !p.elements.empty() && MapLastElement(exact, p.elements.back(), lookup, linuxPath)) return true;
  std::string path = folder;
  bool parentExists = true;
  for (const auto& e : p.elements) {
    if (parentExists) {
      std::wstring real;
      parentExists = mi::FindElement(path, e, path, real);
    } else {
      path = JoinLinux(path, ToUtf8(e));
    }
  }
  linuxPath = path;
  return true;
}

}  // namespace

bool MapPath(std::wstring_view windowsPath, std::string& linuxPath) {
  return MapPathImpl(windowsPath, linuxPath, Lookup::Resolve);
}

bool MapPathAsWritten(std::wstring_view windowsPath, std::string& linuxPath) {
  return MapPathImpl(windowsPath, linuxPath, Lookup::AsWritten);
}

bool MapPathForCreate(std::wstring_view windowsPath, std::string& linuxPath) {
  return MapPathImpl(windowsPath, linuxPath, Lookup::ForCreate);
}

std::wstring WindowsPathFromLinux(std::string_view linuxPath) {
  if (linuxPath.empty()) return std::wstring();
  std::string p(linuxPath);
  if (p[0] != '/') {
    char buf[PATH_MAX];
    if (getcwd(buf, sizeof buf)) p = std::string(buf) + "/" + p;
    else p = "/" + p;
  }
  p = std::filesystem::path(p).lexically_normal().string();
  while (p.size() > 1 && p.back() == '/') p.pop_back();

  auto under = [&](const std::string& folder, std::string& rest) {
    if (folder.empty() || folder == "/") return false;
    if (p == folder) {
      rest.clear();
      return true;
    }
    if (p.size() > folder.size() && p.compare(0, folder.size(), folder) == 0 && p[folder.size()] == '/') {
      rest = p.substr(folder.size() + 1);
      return true;
    }
    return false;
  };
  auto underEither = [&](const std::string& folder, std::string& rest) {
    if (under(folder, rest)) return true;
    char real[PATH_MAX];
    if (realpath(folder.c_str(), real) && folder != real) return under(real, rest);
    return false;
  };
  auto backslashed = [](const std::string& rest) {
    std::wstring w = FromUtf8(rest);
    std::replace(w.begin(), w.end(), L'/', L'\\');
    return w;
  };

  const MachineConfig& m = Machine();
  // The deepest folder wins where one drive's folder lies in another's.
  const DriveInfo* best = nullptr;
  std::string bestRest;
  size_t bestDepth = 0;
  for (const auto& d : m.drives) {
    if (d.letter == L'Z') continue;
    std::string rest;
    if (underEither(d.folder, rest)) {
      size_t depth = p.size() - rest.size();
      if (!best || depth > bestDepth) {
        best = &d;
        bestRest = rest;
        bestDepth = depth;
      }
    }
  }
  if (best) return std::wstring(1, best->letter) + L":\\" + backslashed(bestRest);
  for (const auto& s : m.shares) {
    std::string rest;
    if (underEither(s.folder, rest))
      return L"\\\\" + s.server + L"\\" + s.share + (rest.empty() ? L"" : L"\\" + backslashed(rest));
  }
  return L"Z:" + (p == "/" ? std::wstring(L"\\") : backslashed(p));
}

bool RedirectSysnative(std::wstring& fullPath) {
  if (!Machine().is64Bit) return false;
  static constexpr std::wstring_view kAlias = L"C:\\WINDOWS\\SYSNATIVE";
  if (fullPath.size() < kAlias.size() || (fullPath.size() > kAlias.size() && fullPath[kAlias.size()] != L'\\'))
    return false;
  for (size_t i = 0; i < kAlias.size(); ++i) {
    const wchar_t c = fullPath[i];
    if ((c >= L'a' && c <= L'z' ? c - 32 : c) != kAlias[i]) return false;
  }
  fullPath = L"C:\\Windows\\System32" + fullPath.substr(kAlias.size());
  return true;
}

}  // namespace plat
