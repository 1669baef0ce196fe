// Reading and writing the .res format.
#include <cstring>

#include "plat/error.h"
#include "plat/machine.h"
#include "plat/res.h"
#include "win/winerror.h"

namespace plat::res {
namespace {

char16_t FoldUpper(char16_t c) {
  if (c >= u'a' && c <= u'z') return static_cast<char16_t>(c - 0x20);
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<char16_t>(c - 0x20);
  return c;
}

struct Reader {
  std::span<const uint8_t> data;
  size_t pos = 0;
  bool ok = true;

  bool Need(size_t n) {
    if (!ok || pos > data.size() || data.size() - pos < n) ok = false;
    return ok;
  }
  WORD Word() {
    if (!Need(2)) return 0;
    WORD v = static_cast<WORD>(data[pos] | (data[pos + 1] << 8));
    pos += 2;
    return v;
  }
  DWORD Dword() {
    if (!Need(4)) return 0;
    DWORD v = static_cast<DWORD>(data[pos]) | (static_cast<DWORD>(data[pos + 1]) << 8) |
              (static_cast<DWORD>(data[pos + 2]) << 16) | (static_cast<DWORD>(data[pos + 3]) << 24);
    pos += 4;
    return v;
  }
  // An ordinal (0xFFFF, id) or a zero-terminated UTF-16 string, bounded by limit.
  Name ReadName(size_t limit) {
    Name n;
    if (pos + 2 > limit) {
      ok = false;
      return n;
    }
    WORD first = Word();
    if (first == 0xFFFF) {
      if (pos + 2 > limit) ok = false;
      n.id = Word();
      return n;
    }
    n.isId = false;
    WORD c = first;
    while (ok && c != 0) {
      n.text.push_back(FoldUpper(static_cast<char16_t>(c)));
      if (pos + 2 > limit) {
        ok = false;
        break;
      }
      c = Word();
    }
    return n;
  }
};

void PutWord(std::vector<uint8_t>& out, WORD v) {
  out.push_back(static_cast<uint8_t>(v & 0xFF));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
void PutDword(std::vector<uint8_t>& out, DWORD v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>((v >> (8 * i)) & 0xFF));
}
void PutName(std::vector<uint8_t>& out, const Name& n) {
  if (n.isId) {
    PutWord(out, 0xFFFF);
    PutWord(out, n.id);
    return;
  }
  for (char16_t c : n.text) PutWord(out, static_cast<WORD>(c));
  PutWord(out, 0);
}
void Align4(std::vector<uint8_t>& out) {
  while (out.size() % 4) out.push_back(0);
}

}  // namespace

Name Name::Text(std::u16string_view value) {
  Name n;
  n.isId = false;
  for (char16_t c : value) n.text.push_back(FoldUpper(c));
  return n;
}

bool Name::FromArgument(LPCWSTR arg, Name& out) {
  if (!arg) return false;
  if (IS_INTRESOURCE(arg)) {
    out = Id(static_cast<WORD>(reinterpret_cast<ULONG_PTR>(arg)));
    return true;
  }
  if (arg[0] == L'#') {
    DWORD v = 0;
    const wchar_t* p = arg + 1;
    bool digits = *p != 0;
    for (; *p; ++p) {
      if (*p < L'0' || *p > L'9' || v > 0xFFFF) {
        digits = false;
        break;
      }
      v = v * 10 + static_cast<DWORD>(*p - L'0');
    }
    if (digits && v <= 0xFFFF) {
      out = Id(static_cast<WORD>(v));
      return true;
    }
  }
  std::u16string text;
  for (const wchar_t* p = arg; *p; ++p) {
    char32_t c = static_cast<char32_t>(*p);
    if (c >= 0x10000 && c <= 0x10FFFF) {
      c -= 0x10000;
      text.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      text.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      text.push_back(c > 0xFFFF ? u'\xFFFD' : static_cast<char16_t>(c));
    }
  }
  out = Text(text);
  return true;
}

bool LooksLikeRes(std::span<const uint8_t> data) {
  static const uint8_t kMarker[] = {0, 0, 0, 0, 0x20, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 0, 0};
  return data.size() >= 32 && std::memcmp(data.data(), kMarker, sizeof kMarker) == 0;
}

bool Parse(std::span<const uint8_t> data, std::vector<Entry>& entries) {
  entries.clear();
  Reader r{data};
  while (r.pos < data.size()) {
    if (data.size() - r.pos < 8) {
      // Trailing padding is harmless; anything else is damage.
      for (size_t i = r.pos; i < data.size(); ++i)
        if (data[i] != 0) return false;
      break;
    }
    size_t start = r.pos;
    DWORD dataSize = r.Dword();
    DWORD headerSize = r.Dword();
    if (headerSize < 24 || headerSize > data.size() - start) return false;
    size_t headerEnd = start + headerSize;
    Entry e;
    e.type = r.ReadName(headerEnd);
    e.name = r.ReadName(headerEnd);
    if (!r.ok) return false;
    r.pos = (r.pos + 3) & ~static_cast<size_t>(3);
    if (r.pos + 16 > headerEnd) return false;
    e.dataVersion = r.Dword();
    e.memoryFlags = r.Word();
    e.language = r.Word();
    e.version = r.Dword();
    e.characteristics = r.Dword();
    if (!r.ok) return false;
    if (dataSize > data.size() - headerEnd) return false;
    e.dataOffset = headerEnd;
    e.dataSize = dataSize;
    r.pos = headerEnd + dataSize;
    r.pos = (r.pos + 3) & ~static_cast<size_t>(3);
    bool marker = e.type.isId && e.type.id == 0 && e.name.isId && e.name.id == 0 && dataSize == 0;
    if (!marker) entries.push_back(std::move(e));
  }
  return true;
}

std::vector<uint8_t> Serialize(const std::vector<OwnedEntry>& entries) {
  std::vector<uint8_t> out;
  OwnedEntry marker;
  marker.header.type = Name::Id(0);
  marker.header.name = Name::Id(0);
  marker.header.memoryFlags = 0;
  auto write = [&](const OwnedEntry& e) {
    std::vector<uint8_t> header;
    PutName(header, e.header.type);
    PutName(header, e.header.name);
    while ((header.size() + 8) % 4) header.push_back(0);
    PutDword(header, e.header.dataVersion);
    PutWord(header, e.header.memoryFlags);
    PutWord(header, e.header.language);
    PutDword(header, e.header.version);
    PutDword(header, e.header.characteristics);
    PutDword(out, static_cast<DWORD>(e.data.size()));
    PutDword(out, static_cast<DWORD>(header.size() + 8));
    out.insert(out.end(), header.begin(), header.end());
    out.insert(out.end(), e.data.begin(), e.data.end());
    Align4(out);
  };
  write(marker);
  for (const auto& e : entries) write(e);
  return out;
}

std::vector<WORD> LanguageCandidates(WORD requested) {
  std::vector<WORD> out;
  auto add = [&](WORD lang) {
    for (WORD l : out)
      if (l == lang) return;
    out.push_back(lang);
  };
  WORD primary = PRIMARYLANGID(requested);
  WORD sub = SUBLANGID(requested);
  if (primary == LANG_NEUTRAL && (sub == SUBLANG_NEUTRAL || sub == SUBLANG_DEFAULT || sub == SUBLANG_SYS_DEFAULT)) {
    // The neutral request: the user-interface languages, then neutral
    // resources, then English.
    const MachineConfig& m = Machine();
    WORD first = sub == SUBLANG_SYS_DEFAULT ? m.systemUiLanguage : m.userUiLanguage;
    WORD second = sub == SUBLANG_SYS_DEFAULT ? m.userUiLanguage : m.systemUiLanguage;
    add(first);
    add(MAKELANGID(PRIMARYLANGID(first), SUBLANG_NEUTRAL));
    add(second);
    add(MAKELANGID(PRIMARYLANGID(second), SUBLANG_NEUTRAL));
    add(MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL));
    add(MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT));
    add(MAKELANGID(LANG_NEUTRAL, SUBLANG_SYS_DEFAULT));
    add(MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
    add(MAKELANGID(LANG_ENGLISH, SUBLANG_NEUTRAL));
    return out;
  }
  add(requested);
  add(MAKELANGID(primary, SUBLANG_NEUTRAL));
  add(MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL));
  return out;
}

const Entry* Find(const std::vector<Entry>& entries, const Name& type, const Name& name, WORD language) {
  bool typeSeen = false;
  const Entry* firstOfName = nullptr;
  for (const auto& e : entries) {
    if (!(e.type == type)) continue;
    typeSeen = true;
    if (e.name == name) {
      firstOfName = &e;
      break;
    }
  }
  if (!typeSeen) return Fail<const Entry*>(ERROR_RESOURCE_TYPE_NOT_FOUND, nullptr);
  if (!firstOfName) return Fail<const Entry*>(ERROR_RESOURCE_NAME_NOT_FOUND, nullptr);
  for (WORD lang : LanguageCandidates(language)) {
    for (const auto& e : entries)
      if (e.language == lang && e.type == type && e.name == name) return &e;
  }
  WORD primary = PRIMARYLANGID(language);
  WORD sub = SUBLANGID(language);
  bool neutralRequest =
      primary == LANG_NEUTRAL && (sub == SUBLANG_NEUTRAL || sub == SUBLANG_DEFAULT || sub == SUBLANG_SYS_DEFAULT);
  if (neutralRequest) return firstOfName;  // any language at all
  return Fail<const Entry*>(ERROR_RESOURCE_LANG_NOT_FOUND, nullptr);
}

bool DecodeStringBlock(std::span<const uint8_t> data, std::vector<std::u16string>& strings) {
  strings.assign(16, std::u16string());
  size_t pos = 0;
  for (int i = 0; i < 16; ++i) {
    if (data.size() - pos < 2) return true;
    size_t count = static_cast<size_t>(data[pos] | (data[pos + 1] << 8));
    pos += 2;
    if ((data.size() - pos) / 2 < count) return false;
    std::u16string& s = strings[static_cast<size_t>(i)];
    s.resize(count);
    for (size_t k = 0; k < count; ++k)
      s[k] = static_cast<char16_t>(data[pos + 2 * k] | (data[pos + 2 * k + 1] << 8));
    pos += 2 * count;
  }
  return true;
}

std::vector<uint8_t> EncodeStringBlock(const std::vector<std::u16string>& strings) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i < 16; ++i) {
    const std::u16string empty;
    const std::u16string& s = i < strings.size() ? strings[i] : empty;
    size_t count = s.size() > 0xFFFF ? 0xFFFF : s.size();
    PutWord(out, static_cast<WORD>(count));
    for (size_t k = 0; k < count; ++k) PutWord(out, static_cast<WORD>(s[k]));
  }
  return out;
}

bool FindMessage(std::span<const uint8_t> data, DWORD id, std::u16string& unicodeText, std::string& ansiText,
                 bool& unicode) {
  Reader r{data};
  DWORD blocks = r.Dword();
  if (!r.ok || blocks > data.size() / 12) return Fail(ERROR_RESOURCE_TYPE_NOT_FOUND, false);
  for (DWORD b = 0; b < blocks; ++b) {
    DWORD low = r.Dword();
    DWORD high = r.Dword();
    DWORD offset = r.Dword();
    if (!r.ok) return Fail(ERROR_RESOURCE_TYPE_NOT_FOUND, false);
    if (id < low || id > high) continue;
    Reader e{data, offset};
    for (DWORD k = low; k <= high; ++k) {
      size_t entryStart = e.pos;
      WORD length = e.Word();
      WORD flags = e.Word();
      if (!e.ok || length < 4 || length > data.size() - entryStart) return Fail(ERROR_RESOURCE_TYPE_NOT_FOUND, false);
      if (k == id) {
        size_t textBytes = length - 4u;
        const uint8_t* p = data.data() + entryStart + 4;
        unicode = (flags & 1) != 0;
        unicodeText.clear();
        ansiText.clear();
        if (unicode) {
          for (size_t i = 0; i + 1 < textBytes; i += 2) {
            char16_t c = static_cast<char16_t>(p[i] | (p[i + 1] << 8));
            if (c == 0) break;
            unicodeText.push_back(c);
          }
        } else {
          for (size_t i = 0; i < textBytes && p[i] != 0; ++i) ansiText.push_back(static_cast<char>(p[i]));
        }
        return true;
      }
      e.pos = entryStart + length;
      if (k == 0xFFFFFFFFu) break;
    }
  }
  return Fail(ERROR_MR_MID_NOT_FOUND, false);
}

}  // namespace plat::res
