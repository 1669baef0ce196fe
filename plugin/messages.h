// The texts the plug-in shows, in the user's language: ANSI byte strings in
// the code page of their language, drawn and put in the status line as they
// are.
#pragma once

#include <cstddef>
#include <cstdint>

#include "windows.h"

constexpr int kLanguageCount = 6;
constexpr int kMessageCount = 12;
constexpr size_t kStatusMessageSize = 512;

// The plug-in's own version, and the engine version it needs at least.
constexpr uint32_t kPluginVersion = 0x17008001;
constexpr uint32_t kMinimumEngineVersion = 0x17008000;
extern const char kPluginVersionText[];  // "17.0"

// 0 English, 1 French, 2 German, 3 Japanese, 4 Korean, 5 Simplified Chinese,
// from the user's locale at each call.
int GetUserLanguageIndex();
// The code page of a language's texts.
UINT LanguageCodePage(int language);
// The text of a message id (0 to 11) in the user's language; "" for others.
const char* GetLocalizedMessage(int id);

// A packed version word as text: 0x17008001 reads "17.0". `out` holds at
// least 16 characters.
void FormatVersionText(uint32_t version, char* out, size_t size);

// A message completed with its versions (ids 5, 8, 9) into `out`.
void FormatStatusMessage(int id, uint32_t engineVersion, uint32_t requiredVersion, char* out, size_t size);
