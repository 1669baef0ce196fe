/*
 * Keeps installer elements in a multimap, adds or drops them, and turns the lot into an XML
 * document that can be saved. Add stores a copy of the attributes with the text folded in under
 * the empty name, which is where Document finds it again. Write builds the full document before it
 * opens the file, so an existing file is truncated only once its new content is ready.
 */
#include "app/cache_file.h"

#include <vector>

#include "toolbox/system_errors.h"
#include "windows.h"

void CCacheFile::Add(const wchar_t* element, const Attributes& attributes, const wchar_t* text) {
  Attributes copy = attributes;
  copy[CStringW()] = text ? text : L"";
  m_entries.emplace(CStringW(element ? element : L""), std::move(copy));
}

// Equal names are adjacent, so only that range is walked, and erase hands back the iterator to go
// on with. An entry that lacks the attribute doesn't match.
void CCacheFile::Remove(const wchar_t* element, const wchar_t* attribute, const wchar_t* value) {
  const CStringW name(element ? element : L"");
  const bool all = !attribute || !*attribute || !value || !*value;
  auto [first, last] = m_entries.equal_range(name);
  for (auto it = first; it != last;) {
    bool match = all;
    if (!match) {
      auto a = it->second.find(CStringW(attribute));
      match = a != it->second.end() && a->second == value;
    }
    it = match ? m_entries.erase(it) : std::next(it);
  }
}

// One pass over the input, so the ampersand of an entity just written isn't escaped again: A&B
// gives A&amp;B.
std::wstring CCacheFile::Escape(const CStringW& text) {
  std::wstring out;
  for (int i = 0; i < text.GetLength(); ++i) {
    switch (const wchar_t c = text[i]) {
      case L'&':
        out += L"&amp;";
        break;
      case L'<':
        out += L"&lt;";
        break;
      case L'>':
        out += L"&gt;";
        break;
      case L'\'':
        out += L"&apos;";
        break;
      case L'"':
        out += L"&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::wstring CCacheFile::Document() const {
  std::wstring out = L"<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n<ostraInstallerCacheFile>\r\n";
  // Points at the key of the entry before, so that a run of equal names gets one comment heading.
  const CStringW* previous = nullptr;
  for (const auto& [element, attributes] : m_entries) {
    if (!previous || *previous != element) {
      out += L"\r\n   <!-- ";
      out += element.GetString();
      out += L" -->\r\n";
    }
    previous = &element;
    out += L"   <";
    out += element.GetString();
    CStringW text;
    for (const auto& [name, value] : attributes) {
      // The text is held back until the start tag is closed.
      if (name.IsEmpty()) {
        text = value;
        continue;
      }
      out += L" ";
      out += name.GetString();
      out += L"=\"";
      out += Escape(value);
      out += L"\"";
    }
    out += L">";
    out += Escape(text);
    out += L"</";
    out += element.GetString();
    out += L">\r\n";
  }
  out += L"\r\n</ostraInstallerCacheFile>\r\n";
  return out;
}

void CCacheFile::Write(const wchar_t* path) const {
  const std::wstring document = L"\uFEFF" + Document();
  std::vector<unsigned char> bytes;
  bytes.reserve(document.size() * 2);
  for (wchar_t c : document) {
    // Characters beyond the BMP become surrogate pairs.
    auto put = [&](unsigned unit) {
      bytes.push_back(static_cast<unsigned char>(unit & 0xFF));
      bytes.push_back(static_cast<unsigned char>(unit >> 8));
    };
    const auto code = static_cast<unsigned>(c);
    // U+1F600 leaves 0xF600 after the subtraction: the high bits give 0xD83D, the low ten 0xDE00.
    if (code > 0xFFFF) {
      put(0xD800 + ((code - 0x10000) >> 10));
      put(0xDC00 + ((code - 0x10000) & 0x3FF));
    } else {
      put(code);
    }
  }
  HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) throw WindowsError(GetLastError(), path);
  DWORD written = 0;
  const BOOL ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  // Taken before CloseHandle, which may overwrite it.
  const DWORD error = GetLastError();
  CloseHandle(file);
  if (!ok || written != bytes.size()) throw WindowsError(ok ? ERROR_WRITE_FAULT : error, path);
}
