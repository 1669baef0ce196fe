// String-table blocks of a module in a language of the caller's choice.
#pragma once

#include <string>

#include "windows.h"

namespace OstraToolbox {

struct StringBlock {
  WORD blockId = 0;
  WORD language = 0;
  wchar_t* strings[16] = {};
};

inline constexpr UINT kStringsPerBlock = 16;

// A primary language id becomes the full LANGID; other values pass.
WORD MapLanguageId(WORD language);

StringBlock* LoadStringBlock(HMODULE module, WORD blockId, WORD language, bool optional);
void DeleteStringBlock(StringBlock* block);
void SetString(StringBlock* block, UINT index, const wchar_t* text);
// 0 after copying; otherwise the needed size (length + 1), also stored.
UINT GetString(StringBlock* block, UINT index, wchar_t* buffer, UINT* size);
void UpdateStringBlock(const wchar_t* moduleFile, StringBlock* block);

void LoadStringFromResource(HMODULE module, UINT id, wchar_t* buffer, UINT* size, WORD language, bool optional,
                            bool* found);
void LoadResourceString(HMODULE module, UINT id, std::wstring& text, WORD language, bool optional, bool* found);
void LoadStringFromModuleFile(const wchar_t* moduleFile, UINT id, wchar_t* buffer, UINT* size, WORD language,
                              bool optional, bool* found);
void LoadStringFromModuleFile(const wchar_t* moduleFile, UINT id, std::wstring& text, WORD language, bool optional,
                              bool* found);
void UpdateResourceString(const wchar_t* moduleFile, UINT id, const wchar_t* newText, WORD language, bool verify);

}  // namespace OstraToolbox
