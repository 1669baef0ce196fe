// Streaming through EDITSTREAM callbacks, and plain text.
#include <algorithm>
#include <string>

#include "codepages.h"
#include "plat/richedit.h"
#include "plat/strconv.h"
#include "win/locale.h"
#include "win/text.h"

namespace plat::richedit {

namespace {

constexpr LONG kChunk = 4096;

UINT PlainCodePage(UINT format) { return (format & SF_USECODEPAGE) ? HIWORD(format) : CP_ACP; }

// Pulls chunks from the callback until it hands out nothing, fails or want
// says stop. A failure is kept in dwError.
template <typename Want>
void Pull(EDITSTREAM& stream, Want want) {
  stream.dwError = 0;
  if (stream.pfnCallback == nullptr) return;
  unsigned char buffer[kChunk];
  for (;;) {
    LONG got = 0;
    DWORD error = stream.pfnCallback(stream.dwCookie, buffer, kChunk, &got);
    if (error != 0) {
      stream.dwError = error;
      return;
    }
    if (got <= 0) return;
    if (!want(reinterpret_cast<const char*>(buffer), static_cast<size_t>(std::min(got, kChunk)))) return;
  }
}

// Hands bytes to the callback a chunk at a time; returns the bytes taken.
LONG Push(EDITSTREAM& stream, const std::string& bytes) {
  stream.dwError = 0;
  if (stream.pfnCallback == nullptr) return 0;
  size_t done = 0;
  std::string chunk;
  while (done < bytes.size()) {
    const LONG n = static_cast<LONG>(std::min<size_t>(kChunk, bytes.size() - done));
    chunk.assign(bytes, done, static_cast<size_t>(n));
    LONG took = 0;
    DWORD error = stream.pfnCallback(stream.dwCookie, reinterpret_cast<LPBYTE>(chunk.data()), n, &took);
    if (error != 0) {
      stream.dwError = error;
      break;
    }
    if (took <= 0) break;  // a callback that takes nothing ends the stream
    done += static_cast<size_t>(std::min(took, n));
  }
  return static_cast<LONG>(std::min<size_t>(done, 0x7FFFFFFF));
}

std::u16string DecodePlain(const std::string& bytes, UINT format) {
  std::u16string units;
  if (format & SF_UNICODE) {
    units.reserve(bytes.size() / 2);
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
      units +=
          static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8));
  } else {
    AppendDecoded(units, PlainCodePage(format), bytes);
  }
  return FromPlainText(units);
}

}  // namespace

std::u16string ToPlainText(const Document& doc, LONG first, LONG last) {
  first = std::clamp<LONG>(first, 0, doc.Length());
  last = last < 0 || last > doc.Length() ? doc.Length() : std::max(last, first);
  std::u16string out;
  out.reserve(static_cast<size_t>(last - first));
  for (LONG i = first; i < last; ++i) {
    const char16_t c = doc.Text()[static_cast<size_t>(i)];
    if (c == u'\r' || c == u'\v')
      out += u"\r\n";
    else
      out += c;
  }
  return out;
}

std::u16string FromPlainText(std::u16string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c == u'\r') {
      if (i + 1 < text.size() && text[i + 1] == u'\n') ++i;
      out += u'\r';
    } else if (c == u'\n') {
      out += u'\r';
    } else {
      out += c;
    }
  }
  return out;
}

LONG StreamIn(Editor& editor, UINT format, EDITSTREAM& stream) {
  const bool selection = format & SFF_SELECTION;
  const LONG room = selection ? editor.Room() : editor.Limit();
  const UINT kind = format & 0x0F;
  const bool rtf = kind == SF_RTF || kind == SF_RTFNOOBJS;
  const Document& current = editor.Doc();
  const CharFormat base = selection ? editor.InsertionFormat() : current.CharFormatAt(0);

  // RTF is known by its first bytes; anything else is read as text.
  std::string head;
  bool isRtf = false;
  bool decided = !rtf;
  RtfReader reader(base, room < 0x7FFFFFFE ? room + 1 : room);
  std::string plain;
  const size_t plainCap = static_cast<size_t>(room) * 4 + 8;  // no text takes more than 4 bytes a unit
  auto take = [&](const char* data, size_t n) {
    if (!decided) {
      head.append(data, n);
      if (head.size() < 5 && head == std::string_view("{\\rtf").substr(0, head.size())) return true;
      decided = true;
      isRtf = head.compare(0, 5, "{\\rtf") == 0;
      if (isRtf) return reader.Feed(head.data(), head.size());
      plain = std::move(head);
      return plain.size() < plainCap;
    }
    if (isRtf) return reader.Feed(data, n);
    plain.append(data, n);
    return plain.size() < plainCap;
  };
  Pull(stream, take);
  if (!decided) {
    isRtf = false;
    plain = std::move(head);
  }

  if (isRtf) {
    Document doc = reader.Finish();
    if (!selection) {
      doc.DropFinalMark();
      if (doc.Length() > room) doc.Truncate(room);
      doc.SetDefaultCharFormat(current.DefaultCharFormat());
      const LONG n = doc.Length();
      editor.ReplaceAll(std::move(doc));
      return n;
    }
    return editor.ReplaceSelection(doc, true);
  }
  std::u16string text = DecodePlain(plain, format);
  if (!selection) {
    Document doc;
    doc.SetDefaultCharFormat(current.DefaultCharFormat());
    const ParaFormat& para = current.ParagraphFormat(0);
    doc.FormatParagraphs(0, 0, [&](ParaFormat& f) { f = para; });
    if (static_cast<LONG>(text.size()) > room) text.resize(static_cast<size_t>(room));
    doc.Insert(0, text, base);
    const LONG n = doc.Length();
    editor.ReplaceAll(std::move(doc));
    return n;
  }
  return editor.ReplaceSelection(text, true);
}

LONG StreamOut(const Editor& editor, UINT format, EDITSTREAM& stream) {
  const bool selection = format & SFF_SELECTION;
  const LONG first = selection ? editor.SelMin() : 0;
  const LONG last = selection ? editor.SelMax() : editor.Doc().Length();
  const UINT kind = format & 0x0F;
  if (kind == SF_RTF || kind == SF_RTFNOOBJS) return Push(stream, WriteRtf(editor.Doc(), first, last, !selection));
  const std::u16string text = ToPlainText(editor.Doc(), first, last);
  if (format & SF_UNICODE) {
    std::string bytes;
    bytes.reserve(text.size() * 2);
    for (char16_t c : text) {
      bytes += static_cast<char>(c & 0xFF);
      bytes += static_cast<char>(c >> 8);
    }
    return Push(stream, bytes);
  }
  return Push(stream, Encode(PlainCodePage(format), plat::FromUtf16(text)));
}

}  // namespace plat::richedit
