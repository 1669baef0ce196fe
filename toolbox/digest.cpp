#include "toolbox/digest.h"

#include <cstdio>
#include <cwchar>
#include <vector>

#include "logging/errors.h"
#include "toolbox/dynamic_lib.h"
#include "toolbox/file_ops.h"
#include "toolbox/file_primitives.h"

namespace OstraToolbox {

namespace {

constexpr size_t kBlock = 1024;

// pugixml hands its texts over as UTF-8.
std::wstring FromUtf8(const char* text) {
  if (!text || !*text) return std::wstring();
  int length = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
  if (length <= 1) return std::wstring();
  std::wstring out(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text, -1, out.data(), length);
  out.resize(static_cast<size_t>(length - 1));
  return out;
}

}  // namespace

void ComputeFileMd5(const StrictPath& file, Md5Digest digest) {
  ScopedFilePtr stream;
  if (!stream.Open(file.GetPath())) RaiseCRuntimeError(L"_tfopen");
  Md5Context md5;
  unsigned char block[kBlock];
  for (size_t got; (got = std::fread(block, 1, sizeof block, stream.Get())) != 0;) md5.Update(block, got);
  md5.Final(digest);
}

bool ComputeFileMd5WithProgress(const StrictPath& file, Md5Digest digest, IChecksumProgress* progress) {
  try {
    ULONGLONG size = progress ? GetFileSize(file, ~0ull) : 0;
    ScopedFilePtr stream;
    if (!stream.Open(file.GetPath())) RaiseCRuntimeError(L"_tfopen");
    Md5Context md5;
    unsigned char block[kBlock];
    bool cancel = false;
    size_t got;
    for (ULONGLONG number = 0; !cancel && (got = std::fread(block, 1, sizeof block, stream.Get())) != 0; ++number) {
      md5.Update(block, got);
      if (progress && number % 1000 == 0) {
        int percent = size ? static_cast<int>(static_cast<double>(number) * kBlock / static_cast<double>(size) * 100)
                           : 100;
        progress->OnProgress(percent, &cancel);
      }
    }
    md5.Final(digest);
    return !cancel;
  } catch (...) {
    HandleCurrentException();
    return false;
  }
}

bool GetFileMd5Base64(const StrictPath& file, std::wstring& out) {
  if (!FileExists(file.GetPath())) return false;
  Md5Digest digest;
  ComputeFileMd5(file, digest);
  Md5ToBase64(digest, out);
  return true;
}

FileMd5Hex::FileMd5Hex(const StrictPath& file, IChecksumProgress* progress_) : progress(progress_) {
  Md5Digest digest;
  if (FileExists(file.GetPath()) && ComputeFileMd5WithProgress(file, digest, progress)) Md5ToHex(digest, text);
}

int CompareStrings(const std::wstring& a, const std::wstring& b) {
  if (a.empty() || b.empty()) return -1;
  return std::wcscmp(a.c_str(), b.c_str());
}

int CompareStringsNoCase(const std::wstring& a, const std::wstring& b) {
  if (a.empty() || b.empty()) return -1;
  return _wcsicmp(a.c_str(), b.c_str());
}

int CompareWithFileMd5Base64(const std::wstring& expected, const StrictPath& file) {
  if (expected.empty()) return -1;
  FileMd5Base64 actual(file);
  if (actual.empty()) return -1;
  return std::wcscmp(expected.c_str(), actual.c_str());
}

int CompareWithFileMd5Hex(const FileMd5Hex& expected, const StrictPath& file) {
  if (expected.text.empty()) return -1;
  FileMd5Hex actual(file, expected.progress);
  if (actual.text.empty()) return -1;
  return _wcsicmp(expected.text.c_str(), actual.text.c_str());
}

ChecksumXml::ChecksumXml(const StrictPath& file) { LoadChecksumXml(file); }

void ChecksumXml::LoadChecksumXml(const StrictPath& file) {
  document.reset();
  root = pugi::xml_node();
  if (!FileExists(file.GetPath())) return;
  ScopedFilePtr stream;
  if (!stream.Open(file.GetPath())) return;
  std::vector<char> bytes;
  char chunk[65536];
  for (size_t got; (got = std::fread(chunk, 1, sizeof chunk, stream.Get())) != 0;)
    bytes.insert(bytes.end(), chunk, chunk + got);
  if (document.load_buffer(bytes.data(), bytes.size(), pugi::parse_default, pugi::encoding_auto))
    root = document.child("FCIV");
}

bool ChecksumXml::GetStoredChecksum(const StrictPath& file, std::wstring& out) const {
  for (pugi::xml_node entry = root.child("FILE_ENTRY"); entry; entry = entry.next_sibling("FILE_ENTRY")) {
    bool equal = false;
    try {
      StrictPath name(FromUtf8(entry.child("name").text().get()).c_str());
      equal = name == file;
    } catch (...) {
      // The file comes with the distribution: a name that is not a valid
      // path matches nothing and does not end the lookup.
      HandleCurrentException();
      continue;
    }
    if (equal) {
      pugi::xml_node md5 = entry.child("MD5");
      out = md5 ? FromUtf8(md5.text().get()) : std::wstring();
      return true;
    }
  }
  return false;
}

int ChecksumXml::CompareWithStored(const StrictPath& file, const std::wstring& expected) const {
  if (expected.empty()) return -1;
  std::wstring stored;
  if (!GetStoredChecksum(file, stored)) return -1;
  return std::wcscmp(stored.c_str(), expected.c_str());
}

std::wstring GetModuleVersionString(HMODULE module) {
  wchar_t name[MAX_PATH] = {};
  GetModuleFileNameW(module, name, MAX_PATH);
  if (!Bindings::GetFileVersionInfoSize.IsAvailable() || !Bindings::GetFileVersionInfo.IsAvailable() ||
      !Bindings::VerQueryValue.IsAvailable())
    return std::wstring();
  std::wstring text = L"0.0.0.0";
  DWORD handle = 0;
  DWORD size = Bindings::GetFileVersionInfoSize.As<DWORD(WINAPI*)(LPCWSTR, LPDWORD)>()(name, &handle);
  if (size == 0) return text;
  std::vector<BYTE> data(size);
  if (!Bindings::GetFileVersionInfo.As<BOOL(WINAPI*)(LPCWSTR, DWORD, DWORD, LPVOID)>()(name, 0, size, data.data()))
    return text;
  VS_FIXEDFILEINFO* info = nullptr;
  UINT length = 0;
  if (!Bindings::VerQueryValue.As<BOOL(WINAPI*)(LPCVOID, LPCWSTR, LPVOID*, PUINT)>()(
          data.data(), L"\\", reinterpret_cast<LPVOID*>(&info), &length) ||
      !info || length < sizeof(VS_FIXEDFILEINFO))
    return text;
  return FormatString(L"%u.%u.%u.%u", HIWORD(info->dwFileVersionMS), LOWORD(info->dwFileVersionMS),
                      HIWORD(info->dwFileVersionLS), LOWORD(info->dwFileVersionLS));
}

}  // namespace OstraToolbox
