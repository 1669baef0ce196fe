// The standard .res format: a sequence of resource headers, each followed by
// its data, everything DWORD-aligned. The resource functions read and write
// modules' resources through this.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "win/types.h"

namespace plat::res {

// A resource type or name: an ordinal, or a UTF-16 string (kept upper-case:
// resource names are looked up without regard to case).
struct Name {
  bool isId = true;
  WORD id = 0;
  std::u16string text;

  static Name Id(WORD value) { return Name{true, value, {}}; }
  static Name Text(std::u16string_view value);
  // From a Win32 argument: MAKEINTRESOURCE, "#123" or a string. False for a
  // null pointer.
  static bool FromArgument(LPCWSTR arg, Name& out);
  bool operator==(const Name& other) const { return isId == other.isId && id == other.id && text == other.text; }
};

struct Entry {
  Name type;
  Name name;
  WORD language = 0;
  DWORD dataVersion = 0;
  WORD memoryFlags = 0x1030;  // MOVEABLE | PURE | DISCARDABLE, what rc writes
  DWORD version = 0;
  DWORD characteristics = 0;
  size_t dataOffset = 0;  // offset of the data inside the parsed buffer
  DWORD dataSize = 0;
};

// An entry with its own copy of the data, for building and rewriting files.
struct OwnedEntry {
  Entry header;
  std::vector<uint8_t> data;
};

// Parses a whole .res image. False when it is malformed (a header or data
// that runs past the end, a bad header size); the leading empty entry that
// marks a 32-bit .res file is skipped.
bool Parse(std::span<const uint8_t> data, std::vector<Entry>& entries);
// Whether the bytes start like a 32-bit .res file.
bool LooksLikeRes(std::span<const uint8_t> data);
// Writes a .res image, the empty marker entry first.
std::vector<uint8_t> Serialize(const std::vector<OwnedEntry>& entries);

// Language candidates tried for a request, in order (see FindResourceExW).
std::vector<WORD> LanguageCandidates(WORD requested);

// Finds an entry by type, name and the language fallback. Sets the last
// error (1813 type, 1814 name, 1815 language) and returns null when none.
const Entry* Find(const std::vector<Entry>& entries, const Name& type, const Name& name, WORD language);

// The 16 strings of a string-table block's data (UTF-16, counted). Entries
// past the end of short data are empty; false when a count runs past the end.
bool DecodeStringBlock(std::span<const uint8_t> data, std::vector<std::u16string>& strings);
std::vector<uint8_t> EncodeStringBlock(const std::vector<std::u16string>& strings);

// A message-table resource (MESSAGE_RESOURCE_DATA): the text of an id, as
// stored (UTF-16 when unicode is set, else bytes in the ANSI code page).
// False with ERROR_MR_MID_NOT_FOUND when no block holds the id, 1813 on
// malformed data.
bool FindMessage(std::span<const uint8_t> data, DWORD id, std::u16string& unicodeText, std::string& ansiText,
                 bool& unicode);

// Forgets what was read from a module's resource data (its index and the
// string copies LoadStringW handed out). The module loader calls it when a
// module is unloaded.
void ForgetModule(HMODULE module);

}  // namespace plat::res
