#include "codepages.h"

#include <map>
#include <memory>
#include <mutex>

#include "win/locale.h"
#include "win/text.h"

namespace plat::richedit {

UINT CodePageOfCharset(BYTE charset, UINT documentCodePage) {
  switch (charset) {
    case DEFAULT_CHARSET:
      return documentCodePage;
    case SYMBOL_CHARSET:
      return 28591;
    case 77:  // MAC_CHARSET
      return 10000;
    case OEM_CHARSET:
      return GetOEMCP();
    default:
      break;
  }
  CHARSETINFO info{};
  if (TranslateCharsetInfo(reinterpret_cast<DWORD*>(static_cast<UINT_PTR>(charset)), &info, TCI_SRCCHARSET))
    return info.ciACP;
  return documentCodePage;
}

namespace {

void AppendUnit(std::u16string& out, char32_t c) {
  if (c >= 0x10000 && c <= 0x10FFFF) {
    c -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (c >> 10));
    out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
  } else {
    out += static_cast<char16_t>(c > 0x10FFFF ? 0xFFFD : c);
  }
}

}  // namespace

void AppendDecoded(std::u16string& out, UINT codePage, std::string_view bytes) {
  if (bytes.empty()) return;
  const int n = static_cast<int>(bytes.size());
  int wide = MultiByteToWideChar(codePage, 0, bytes.data(), n, nullptr, 0);
  if (wide > 0) {
    std::wstring buffer(static_cast<size_t>(wide), L'\0');
    wide = MultiByteToWideChar(codePage, 0, bytes.data(), n, buffer.data(), wide);
    if (wide > 0) {
      for (int i = 0; i < wide; ++i) AppendUnit(out, static_cast<char32_t>(buffer[static_cast<size_t>(i)]));
      return;
    }
  }
  for (char b : bytes) out += static_cast<char16_t>(static_cast<unsigned char>(b));
}

std::string Encode(UINT codePage, std::wstring_view text) {
  if (text.empty()) return {};
  const int n = static_cast<int>(text.size());
  int size = WideCharToMultiByte(codePage, 0, text.data(), n, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(size > 0 ? size : 0), '\0');
  if (size > 0) size = WideCharToMultiByte(codePage, 0, text.data(), n, out.data(), size, nullptr, nullptr);
  out.resize(static_cast<size_t>(size > 0 ? size : 0));
  return out;
}

std::string EncodeExact(UINT codePage, char32_t c) {
  const wchar_t wc = static_cast<wchar_t>(c);
  char bytes[8];
  BOOL usedDefault = FALSE;
  int n = WideCharToMultiByte(codePage, 0, &wc, 1, bytes, sizeof bytes, nullptr, &usedDefault);
  if (n <= 0 || usedDefault) return {};
  std::u16string back;
  AppendDecoded(back, codePage, std::string_view(bytes, static_cast<size_t>(n)));
  std::u16string want;
  AppendUnit(want, c);
  return back == want ? std::string(bytes, static_cast<size_t>(n)) : std::string();
}

const bool* LeadBytes(UINT codePage) {
  static std::mutex lock;
  static std::map<UINT, std::unique_ptr<bool[]>> tables;
  std::lock_guard<std::mutex> guard(lock);
  auto& table = tables[codePage];
  if (!table) {
    table = std::make_unique<bool[]>(256);
    CPINFO info{};
    if (GetCPInfo(codePage, &info) && info.MaxCharSize == 2)
      for (int r = 0; r + 1 < MAX_LEADBYTES && info.LeadByte[r] != 0; r += 2)
        for (int b = info.LeadByte[r]; b <= info.LeadByte[r + 1]; ++b) table[static_cast<size_t>(b)] = true;
  }
  return table.get();
}

}  // namespace plat::richedit
