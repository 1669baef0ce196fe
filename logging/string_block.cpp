#include "logging/string_block.h"

#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>

#include "logging/errors.h"

namespace OstraToolbox {

namespace {

wchar_t* CopyString(const wchar_t* text, size_t length) {
  auto* copy = static_cast<wchar_t*>(std::malloc((length + 1) * sizeof(wchar_t)));
  if (!copy) {
    ReportError(kErrorMemory, L"     malloc returned null - out of memory!");
    return nullptr;
  }
  std::wmemcpy(copy, text, length);
  copy[length] = L'\0';
  return copy;
}

bool CheckBlock(const StringBlock* block, const wchar_t* function) {
  if (block) return true;
  ReportError(kErrorInternal, L"     Error in %s: pStrBlock should not be NULL", function);
  return false;
}

bool CheckIndex(UINT index) {
  if (index < kStringsPerBlock) return true;
  ReportError(kErrorBadCall, L"     String index invalid. Index: %u; Strings per block: %u", index, kStringsPerBlock);
  return false;
}

// Frees a block on every path unless released.
struct BlockHolder {
  StringBlock* block;
  ~BlockHolder() {
    if (block) DeleteStringBlock(block);
  }
};

struct DataFileModule {
  HMODULE module;
  ~DataFileModule() {
    if (module) FreeLibrary(module);
  }
};

}  // namespace

WORD MapLanguageId(WORD language) {
  switch (language) {
    case 9: return 1033;
    case 12: return 1036;
    case 17: return 1041;
    case 18: return 1042;
    case 7: return 1031;
    case 19: return 1043;
    case 1: return 1025;
    case 6: return 1030;
    case 29: return 1053;
    case 20: return 1044;
    case 10: return 3082;
    case 25: return 1049;
    case 22: return 1046;
    case 16: return 1040;
    default: return language;
  }
}

StringBlock* LoadStringBlock(HMODULE module, WORD blockId, WORD language, bool optional) {
  WORD found = MapLanguageId(language);
  HRSRC resource = FindResourceExW(module, RT_STRING, MAKEINTRESOURCEW(blockId), found);
  if (!resource) {
    found = 0;
    resource = FindResourceExW(module, RT_STRING, MAKEINTRESOURCEW(blockId), found);
  }
  if (!resource) {
    if (!optional) ReportLastWindowsError(L"FindResourceEx");
    return nullptr;
  }
  HGLOBAL loaded = LoadResource(module, resource);
  if (!loaded) {
    ReportLastWindowsError(L"LoadResource");
    return nullptr;
  }
  const void* data = LockResource(loaded);
  if (!data) {
    ReportLastWindowsError(L"LockResource");
    return nullptr;
  }
  DWORD size = SizeofResource(module, resource);
  auto* block = static_cast<StringBlock*>(std::calloc(1, sizeof(StringBlock)));
  if (!block) {
    ReportError(kErrorMemory, L"     malloc returned null - out of memory!");
    return nullptr;
  }
  BlockHolder holder{block};
  block->blockId = blockId;
  block->language = found;
  // Sixteen entries of a 16-bit length and that many UTF-16 units.
  const auto* bytes = static_cast<const unsigned char*>(data);
  size_t offset = 0;
  for (UINT i = 0; i < kStringsPerBlock; ++i) {
    size_t length = 0;
    if (offset + 2 <= size) length = bytes[offset] | (bytes[offset + 1] << 8);
    offset += 2;
    if (offset + length * 2 > size) length = offset < size ? (size - offset) / 2 : 0;
    std::wstring text;
    for (size_t k = 0; k < length; ++k) {
      uint32_t unit = bytes[offset + 2 * k] | (bytes[offset + 2 * k + 1] << 8);
      if (unit >= 0xD800 && unit < 0xDC00 && k + 1 < length) {
        uint32_t low = bytes[offset + 2 * k + 2] | (bytes[offset + 2 * k + 3] << 8);
        if (low >= 0xDC00 && low < 0xE000) {
          unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
          ++k;
        }
      }
      text.push_back(static_cast<wchar_t>(unit));
    }
    offset += length * 2;
    block->strings[i] = CopyString(text.c_str(), text.size());
    if (!block->strings[i]) return nullptr;
  }
  holder.block = nullptr;
  return block;
}

void DeleteStringBlock(StringBlock* block) {
  if (!CheckBlock(block, L"OstraToolbox::DeleteStringBlock")) return;
  for (wchar_t*& s : block->strings) std::free(s);
  std::free(block);
}

void SetString(StringBlock* block, UINT index, const wchar_t* text) {
  if (!CheckBlock(block, L"OstraToolbox::SetString") || !CheckIndex(index)) return;
  if (!text) text = L"";
  wchar_t* copy = CopyString(text, std::wcslen(text));
  if (!copy) return;
  std::free(block->strings[index]);
  block->strings[index] = copy;
}

UINT GetString(StringBlock* block, UINT index, wchar_t* buffer, UINT* size) {
  if (!CheckBlock(block, L"OstraToolbox::GetString") || !CheckIndex(index)) return 0;
  if (!size) {
    ReportError(kErrorBadCall, L"     pszStrSize cannot be NULL");
    return 0;
  }
  const wchar_t* text = block->strings[index] ? block->strings[index] : L"";
  UINT needed = static_cast<UINT>(std::wcslen(text)) + 1;
  if (buffer && *size >= needed) {
    std::wmemcpy(buffer, text, needed);
    return 0;
  }
  *size = needed;
  return needed;
}

void UpdateStringBlock(const wchar_t* moduleFile, StringBlock* block) {
  if (!CheckBlock(block, L"OstraToolbox::UpdateStringBlock")) return;
  // Each entry as its length and its UTF-16 units; room for a terminator
  // per entry.
  std::u16string data;
  size_t total = 0;
  for (const wchar_t* s : block->strings) {
    std::u16string units;
    for (const wchar_t* p = s ? s : L""; *p; ++p) {
      uint32_t c = static_cast<uint32_t>(*p);
      if (c > 0xFFFF) {
        c -= 0x10000;
        units.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
        units.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
      } else {
        units.push_back(static_cast<char16_t>(c));
      }
    }
    data.push_back(static_cast<char16_t>(units.size()));
    data += units;
    total += units.size() + 1;
  }
  data.resize(total, u'\0');
  HANDLE update = BeginUpdateResourceW(moduleFile, FALSE);
  if (!update) {
    ReportLastWindowsError(L"BeginUpdateResource");
    return;
  }
  if (!UpdateResourceW(update, RT_STRING, MAKEINTRESOURCEW(block->blockId), block->language, data.data(),
                       static_cast<DWORD>(total * 2))) {
    DWORD error = GetLastError();
    EndUpdateResourceW(update, TRUE);
    SetLastError(error);
    ReportLastWindowsError(L"UpdateResource");
    return;
  }
  EndUpdateResourceW(update, FALSE);
}

void LoadStringFromResource(HMODULE module, UINT id, wchar_t* buffer, UINT* size, WORD language, bool optional,
                            bool* found) {
  struct FailureLines {
    HMODULE module;
    UINT id;
    WORD language;
    int uncaught = std::uncaught_exceptions();
    ~FailureLines() {
      if (std::uncaught_exceptions() <= uncaught) return;
      AddErrorMessageToDebugLog(L"Error in %s. Module Handle: %u", L"OstraToolbox::LoadStringFromResource",
                                static_cast<unsigned>(reinterpret_cast<uintptr_t>(module)));
      AddErrorMessageToDebugLog(L"         strId: %u; LangId: %u", id, static_cast<unsigned>(language));
    }
  } lines{module, id, language};
  if (!size) {
    ReportError(kErrorBadCall, L"     Parameter pszStrSize is NULL");
    return;
  }
  StringBlock* block = LoadStringBlock(module, static_cast<WORD>(id / 16 + 1), language, optional);
  if (!block) {
    if (optional && found) *found = false;
    return;
  }
  BlockHolder holder{block};
  GetString(block, id % 16, buffer, size);
  if (found) *found = true;
}

void LoadResourceString(HMODULE module, UINT id, std::wstring& text, WORD language, bool optional, bool* found) {
  UINT size = 0;
  bool got = false;
  LoadStringFromResource(module, id, nullptr, &size, language, optional, &got);
  if (!got) {
    text.clear();
    if (found) *found = false;
    return;
  }
  std::wstring buffer(size + 10, L'\0');
  UINT room = static_cast<UINT>(buffer.size());
  LoadStringFromResource(module, id, buffer.data(), &room, language, optional, &got);
  buffer.resize(std::wcslen(buffer.c_str()));
  text = std::move(buffer);
  if (found) *found = got;
}

void LoadStringFromModuleFile(const wchar_t* moduleFile, UINT id, wchar_t* buffer, UINT* size, WORD language,
                              bool optional, bool* found) {
  ScopedErrorReport report(kKindError, kErrorWindows, FormatResourceString(9021),
                           FormatResourceString(9303, moduleFile ? moduleFile : L""),
                           FormatString(L"Error in %s", L"OstraToolbox::LoadStringFromResource"));
  DataFileModule module{LoadLibraryExW(moduleFile, nullptr, DONT_RESOLVE_DLL_REFERENCES | LOAD_LIBRARY_AS_DATAFILE)};
  if (!module.module) {
    ReportLastWindowsError(L"LoadLibraryEx");
    return;
  }
  LoadStringFromResource(module.module, id, buffer, size, language, optional, found);
}

void LoadStringFromModuleFile(const wchar_t* moduleFile, UINT id, std::wstring& text, WORD language, bool optional,
                              bool* found) {
  UINT size = 0;
  bool got = false;
  LoadStringFromModuleFile(moduleFile, id, nullptr, &size, language, optional, &got);
  text.clear();
  if (got) {
    std::wstring buffer(size + 10, L'\0');
    UINT room = static_cast<UINT>(buffer.size());
    LoadStringFromModuleFile(moduleFile, id, buffer.data(), &room, language, optional, &got);
    buffer.resize(std::wcslen(buffer.c_str()));
    text = std::move(buffer);
  }
  if (found) *found = got;
}

void UpdateResourceString(const wchar_t* moduleFile, UINT id, const wchar_t* newText, WORD language, bool verify) {
  const wchar_t* path = moduleFile ? moduleFile : L"";
  ScopedErrorReport report(kKindError, kErrorWindows, FormatResourceString(9021), FormatResourceString(9303, path),
                           FormatString(L"Error in %s. strId: %u; New String: %s; LangId: %u",
                                        L"OstraToolbox::UpdateResourceString", id, newText ? newText : L"(null)",
                                        static_cast<unsigned>(language)));
  if (!newText) {
    RaiseErrorWithMessage(kErrorBadCall, L"Parameter newString is NULL", L"");
    return;
  }
  StringBlock* block = nullptr;
  {
    DataFileModule module{LoadLibraryExW(path, nullptr, DONT_RESOLVE_DLL_REFERENCES | LOAD_LIBRARY_AS_DATAFILE)};
    if (!module.module) {
      ReportLastWindowsError(L"LoadLibraryEx");
      return;
    }
    block = LoadStringBlock(module.module, static_cast<WORD>(id / 16 + 1), language, false);
  }
  if (!block) return;
  BlockHolder holder{block};
  SetString(block, id % 16, newText);
  DWORD attributes = GetFileAttributesW(path);
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
    RaiseErrorWithDetails(kErrorBadInput, FormatResourceString(9927), FormatResourceString(9926, path),
                          L"Module is read-only.");
    return;
  }
  UpdateStringBlock(path, block);
  if (verify) {
    std::wstring readBack;
    LoadStringFromModuleFile(path, id, readBack, language, false, nullptr);
    if (readBack != newText)
      ReportError(kErrorWindows,
                  L"String did not get written to resource correctly - mismatch! String written was \"%s\" but "
                  L"string read back was \"%s\".",
                  newText, readBack.c_str());
  }
}

}  // namespace OstraToolbox
