// Feeds arbitrary bytes to the INI reader under every read option, then
// walks, queries, edits and writes the document it built. The first byte
// chooses the options.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "toolbox/ini_text.h"

namespace {

int CountLine(void* context, const char* text) {
  *static_cast<size_t*>(context) += std::char_traits<char>::length(text) + 2;
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t mode = data[0];
  IniTextHandle* h = IniText_Create(mode & 0x20);
  if (!h) return 0;
  IniText_SetReadOptions(h, mode & 0x1F);
  IniText_SetCaseSensitive(h, (mode & 0x40) != 0);

  FILE* f = size > 1 ? fmemopen(const_cast<uint8_t*>(data + 1), size - 1, "rb") : nullptr;
  if (f) {
    IniText_ReadStream(h, f);
    std::fclose(f);
  }

  const int sections = IniText_GetSectionCount(h);
  for (int s = 1; s <= sections + 1; ++s) {
    const char* section = nullptr;
    if (IniText_GetSectionName(h, s, &section) != 1) continue;
    const int items = IniText_GetItemCount(h, section);
    for (int i = 0; i <= items + 1; ++i) {
      const char *name = nullptr, *value = nullptr;
      if (IniText_GetItemName(h, section, i, &name) != 1) continue;
      IniText_GetItemValueAt(h, section, i, &value);
      int32_t n;
      uint32_t u;
      double d;
      int b;
      IniText_GetInt(h, section, name, &n);
      IniText_GetUInt(h, section, name, &u);
      IniText_GetDouble(h, section, name, &d);
      IniText_GetBoolean(h, section, name, &b);
      const char* text;
      IniText_GetString(h, section, name, &text);
      IniText_GetEscapedString(h, section, name, &text);
      char small[8];
      IniText_GetEscapedStringBuffer(h, section, name, small, sizeof small);
      std::free(IniText_Escape(value));
    }
  }

  // Editing, then writing with long values split into pieces.
  if (sections > 0) {
    const char* first = nullptr;
    IniText_GetSectionName(h, 1, &first);
    std::string name = first;
    IniText_PutEscapedString(h, name.c_str(), "fuzz", name.c_str());
    if (mode & 0x80) {
      IniText_RemoveSection(h, name.c_str());
    } else {
      const char* item = nullptr;
      if (IniText_GetItemName(h, name.c_str(), 1, &item) == 1) {
        std::string itemName = item;
        IniText_RemoveItem(h, name.c_str(), itemName.c_str());
      }
    }
  }
  size_t bytes = 0;
  IniText_SetWriteOptions(h, 40, (mode & 1) ? '\\' : 0, 8 | 16);
  IniText_Write(h, CountLine, &bytes);
  IniText_Sort(h);
  IniText_Write(h, CountLine, &bytes);
  IniText_Dispose(h);
  return 0;
}
