// A stand-in for the checksum tool, writing and checking checksum files
// (root FCIV, entries FILE_ENTRY with the full path as name and the Base64
// MD5). A folder holding a file named "zqfciv-fail" makes it fail.
//   zqfciv.exe -startDir DIR -xmlPath FILE           write FILE for DIR
//   zqfciv.exe -v -startDir DIR -xmlPath FILE        exit 0 when all match
//   zqfciv.exe -filePath F -startDir DIR -xmlPath X  add or replace F's entry
#include <pugixml.hpp>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "plat/strconv.h"
#include "toolbox/md5.h"
#include "windows.h"

namespace {

bool Md5OfFile(const std::wstring& path, std::string& out) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  OstraToolbox::Md5Context md5;
  char buffer[65536];
  DWORD got = 0;
  while (ReadFile(h, buffer, sizeof buffer, &got, nullptr) && got) md5.Update(buffer, got);
  CloseHandle(h);
  OstraToolbox::Md5Digest digest;
  md5.Final(digest);
  std::wstring text;
  OstraToolbox::Md5ToBase64(digest, text);
  out = plat::ToUtf8(text);
  return true;
}

bool Walk(const std::wstring& folder, std::map<std::string, std::string>& entries) {
  WIN32_FIND_DATAW data;
  HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &data);
  if (search == INVALID_HANDLE_VALUE) return true;
  bool ok = true;
  do {
    std::wstring name = data.cFileName;
    if (name == L"." || name == L"..") continue;
    if (name == L"zqfciv-fail") ok = false;
    std::wstring path = folder + L"\\" + name;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      ok = Walk(path, entries) && ok;
    } else {
      std::string md5;
      if (Md5OfFile(path, md5)) entries[plat::ToUtf8(path)] = md5;
    }
  } while (FindNextFileW(search, &data));
  FindClose(search);
  return ok;
}

bool Load(const std::wstring& xmlPath, std::map<std::string, std::string>& entries) {
  std::string linux;
  HANDLE h = CreateFileW(xmlPath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  std::string bytes;
  char buffer[65536];
  DWORD got = 0;
  while (ReadFile(h, buffer, sizeof buffer, &got, nullptr) && got) bytes.append(buffer, got);
  CloseHandle(h);
  pugi::xml_document doc;
  if (!doc.load_buffer(bytes.data(), bytes.size())) return false;
  for (pugi::xml_node e : doc.child("FCIV").children("FILE_ENTRY"))
    entries[e.child("name").text().get()] = e.child("MD5").text().get();
  return true;
}

bool Save(const std::wstring& xmlPath, const std::map<std::string, std::string>& entries) {
  pugi::xml_document doc;
  pugi::xml_node root = doc.append_child("FCIV");
  for (const auto& [name, md5] : entries) {
    pugi::xml_node e = root.append_child("FILE_ENTRY");
    e.append_child("name").text().set(name.c_str());
    e.append_child("MD5").text().set(md5.c_str());
  }
  struct Writer : pugi::xml_writer {
    std::string text;
    void write(const void* data, size_t size) override { text.append(static_cast<const char*>(data), size); }
  } writer;
  doc.save(writer);
  HANDLE h = CreateFileW(xmlPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  bool ok = WriteFile(h, writer.text.data(), static_cast<DWORD>(writer.text.size()), &written, nullptr);
  CloseHandle(h);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  // The platform's reading of the current folder a parent hands over
  // recurses without end for now; the tool never needs it.
  unsetenv("SETUP_CWD");
  std::wstring startDir, xmlPath, filePath;
  bool verify = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "-v") verify = true;
    else if (a == "-startDir" && i + 1 < argc) startDir = plat::FromUtf8(argv[++i]);
    else if (a == "-xmlPath" && i + 1 < argc) xmlPath = plat::FromUtf8(argv[++i]);
    else if (a == "-filePath" && i + 1 < argc) filePath = plat::FromUtf8(argv[++i]);
    else return 64;
  }
  if (startDir.empty() || xmlPath.empty()) return 64;
  // A drive root arrives as "C:\"; the walk joins with its own backslash.
  if (startDir.back() == L'\\') startDir.pop_back();
  if (!filePath.empty()) {
    std::map<std::string, std::string> entries;
    Load(xmlPath, entries);
    std::string md5;
    if (!Md5OfFile(filePath, md5)) return 2;
    entries[plat::ToUtf8(filePath)] = md5;
    return Save(xmlPath, entries) ? 0 : 3;
  }
  std::map<std::string, std::string> found;
  if (!Walk(startDir, found)) return 5;
  if (verify) {
    std::map<std::string, std::string> stored;
    if (!Load(xmlPath, stored)) return 4;
    return stored == found ? 0 : 1;
  }
  return Save(xmlPath, found) ? 0 : 3;
}
