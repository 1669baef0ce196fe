// The built-in "ntdll.dll": no exports the installer binds, only its
// message table (RT_MESSAGETABLE 1, language neutral) with the texts of the
// status codes, as FormatMessageW(FORMAT_MESSAGE_FROM_HMODULE) and readers of
// the raw table find them. The access-violation text is a printf format with
// three inserts: the instruction address, the referenced address and the kind
// of access.
#include <string>
#include <vector>

#include "plat/modules.h"
#include "plat/res.h"
#include "win/resource.h"

namespace plat::resources {
namespace {

struct StatusText {
  DWORD code;
  const char16_t* text;
};

// Sorted by code: consecutive codes share a block.
const StatusText kStatusTexts[] = {
    {0x80000001,
     u"{EXCEPTION}\r\nGuard Page Exception\r\nA page of memory that marks the end of a data structure was "
     u"accessed.\r\n"},
    {0x80000002,
     u"{EXCEPTION}\r\nAlignment Fault\r\nA datatype misalignment was detected in a load or store instruction.\r\n"},
    {0x80000003, u"{EXCEPTION}\r\nBreakpoint\r\nA breakpoint has been reached.\r\n"},
    {0x80000004, u"{EXCEPTION}\r\nSingle Step\r\nA single step or trace operation has just been completed.\r\n"},
    {0xC0000005, u"The instruction at 0x%p referenced memory at 0x%p. The memory could not be %s.\r\n"},
    {0xC0000006,
     u"The instruction at 0x%p referenced memory at 0x%p. The required data was not placed into memory because of an "
     u"I/O error status of 0x%x.\r\n"},
    {0xC0000008, u"An invalid HANDLE was specified.\r\n"},
    {0xC0000017,
     u"{Not Enough Quota}\r\nNot enough virtual memory or paging file quota is available to complete the specified "
     u"operation.\r\n"},
    {0xC000001D, u"{EXCEPTION}\r\nIllegal Instruction\r\nAn attempt was made to execute an illegal instruction.\r\n"},
    {0xC0000025, u"Windows cannot continue from this exception.\r\n"},
    {0xC0000026, u"An invalid exception disposition was returned by an exception handler.\r\n"},
    {0xC000008C, u"{EXCEPTION}\r\nArray bounds exceeded.\r\n"},
    {0xC000008D, u"{EXCEPTION}\r\nFloating-point denormal operand.\r\n"},
    {0xC000008E, u"{EXCEPTION}\r\nFloating-point division by zero.\r\n"},
    {0xC000008F, u"{EXCEPTION}\r\nFloating-point inexact result.\r\n"},
    {0xC0000090, u"{EXCEPTION}\r\nFloating-point invalid operation.\r\n"},
    {0xC0000091, u"{EXCEPTION}\r\nFloating-point overflow.\r\n"},
    {0xC0000092, u"{EXCEPTION}\r\nFloating-point stack check.\r\n"},
    {0xC0000093, u"{EXCEPTION}\r\nFloating-point underflow.\r\n"},
    {0xC0000094, u"{EXCEPTION}\r\nInteger division by zero.\r\n"},
    {0xC0000095, u"{EXCEPTION}\r\nInteger overflow.\r\n"},
    {0xC0000096, u"{EXCEPTION}\r\nPrivileged instruction.\r\n"},
    {0xC00000FD, u"A new guard page for the stack cannot be created.\r\n"},
    {0xC0000135, u"The code execution cannot proceed because a required library was not found.\r\n"},
    {0xC0000139, u"{Entry Point Not Found}\r\nThe procedure entry point could not be located in a library.\r\n"},
};

void Put32(std::vector<uint8_t>& out, size_t at, DWORD value) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// MESSAGE_RESOURCE_DATA: the block count, the blocks (lowest id, highest id,
// offset of the first entry), then the entries (16-bit length of the whole
// entry, 16-bit flags with 1 for Unicode, the text ended by a zero and padded
// to four bytes).
std::vector<uint8_t> MessageTable() {
  struct Block {
    DWORD low, high;
    size_t first;
  };
  std::vector<Block> blocks;
  const size_t count = sizeof kStatusTexts / sizeof kStatusTexts[0];
  for (size_t i = 0; i < count; ++i) {
    if (!blocks.empty() && blocks.back().high + 1 == kStatusTexts[i].code)
      blocks.back().high = kStatusTexts[i].code;
    else
      blocks.push_back({kStatusTexts[i].code, kStatusTexts[i].code, i});
  }
  std::vector<uint8_t> out(4 + 12 * blocks.size(), 0);
  Put32(out, 0, static_cast<DWORD>(blocks.size()));
  for (size_t b = 0; b < blocks.size(); ++b) {
    Put32(out, 4 + 12 * b, blocks[b].low);
    Put32(out, 8 + 12 * b, blocks[b].high);
    Put32(out, 12 + 12 * b, static_cast<DWORD>(out.size()));
    for (DWORD id = blocks[b].low; id <= blocks[b].high; ++id) {
      std::u16string text = kStatusTexts[blocks[b].first + (id - blocks[b].low)].text;
      text.push_back(u'\0');
      while ((text.size() * 2) % 4) text.push_back(u'\0');
      const size_t length = 4 + text.size() * 2;
      out.push_back(static_cast<uint8_t>(length));
      out.push_back(static_cast<uint8_t>(length >> 8));
      out.push_back(1);
      out.push_back(0);
      for (char16_t c : text) {
        out.push_back(static_cast<uint8_t>(c));
        out.push_back(static_cast<uint8_t>(c >> 8));
      }
    }
  }
  return out;
}

}  // namespace

void RegisterNtdll() {
  res::OwnedEntry entry;
  entry.header.type = res::Name::Id(11);  // RT_MESSAGETABLE
  entry.header.name = res::Name::Id(1);
  entry.header.language = 0;
  entry.data = MessageTable();
  RegisterBuiltinModule(L"ntdll.dll", {});
  RegisterBuiltinModuleResources(L"ntdll.dll", res::Serialize({entry}));
}

}  // namespace plat::resources
