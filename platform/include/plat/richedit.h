// The rich-edit document model the rich-edit controls sit on: text in UTF-16
// code units (positions count as Windows counts them), character runs and
// paragraphs with their formats, a selection, read-only, the text limit,
// undo of typing, streaming through EDITSTREAM callbacks, the RTF reader
// and writer, and URL detection.
//
// Paragraphs end with '\r'; the last paragraph has no mark of its own. A
// mark carries its paragraph's format: deleting it gives the joined text
// the format of the paragraph after it.
#pragma once

#include <algorithm>
#include <compare>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "plat/controls.h"
#include "win/richedit.h"

namespace plat::richedit {

struct CharFormat {
  DWORD effects = CFE_AUTOCOLOR | CFE_AUTOBACKCOLOR;  // CFE_* bits
  LONG height = 200;                                  // twips
  LONG offset = 0;                                    // twips above the base line
  COLORREF color = 0;                                 // used without CFE_AUTOCOLOR
  COLORREF backColor = 0;                             // used without CFE_AUTOBACKCOLOR
  BYTE charset = 1;                                   // DEFAULT_CHARSET
  BYTE pitchFamily = 0;
  std::wstring face;
  std::wstring link;  // target of a hyperlink field; empty for other text

  auto operator<=>(const CharFormat&) const = default;
};

struct ParaFormat {
  WORD alignment = PFA_LEFT;
  LONG leftIndent = 0;   // twips
  LONG rightIndent = 0;  // twips
  LONG firstIndent = 0;  // of the first line, from leftIndent
  LONG spaceBefore = 0;
  LONG spaceAfter = 0;
  std::vector<LONG> tabs;  // positions in twips, at most MAX_TAB_STOPS
  WORD numbering = 0;      // PFN_*; 0 none
  WORD numberingStart = 0;
  WORD numberingStyle = 0;  // PFNS_*
  LONG numberingTab = 0;    // twips from the number to the text

  auto operator<=>(const ParaFormat&) const = default;
};

// Values shared by the same format within one document.
template <typename T>
class FormatPool {
 public:
  uint32_t Intern(const T& format) {
    auto [it, added] = index_.try_emplace(format, static_cast<uint32_t>(items_.size()));
    if (added) items_.push_back(format);
    return it->second;
  }
  const T& operator[](uint32_t i) const { return items_[i]; }

 private:
  std::map<T, uint32_t> index_;
  std::vector<T> items_;
};

class Document {
 public:
  struct Run {
    LONG start;
    uint32_t format;
  };
  struct Paragraph {
    LONG end;  // position of its mark; the text's length for the last
    uint32_t format;
  };

  Document();

  const std::u16string& Text() const { return text_; }
  LONG Length() const { return static_cast<LONG>(text_.size()); }
  // Text of [first, last) as wide characters (surrogate pairs joined).
  std::wstring GetText(LONG first, LONG last) const;

  size_t RunCount() const { return runs_.size(); }
  LONG RunStart(size_t i) const { return runs_[i].start; }
  LONG RunEnd(size_t i) const { return i + 1 < runs_.size() ? runs_[i + 1].start : Length(); }
  const CharFormat& RunFormat(size_t i) const { return chars_[runs_[i].format]; }
  // The run holding the character at cp (the last run at the end).
  size_t RunAt(LONG cp) const;

  size_t ParagraphCount() const { return paras_.size(); }
  LONG ParagraphStart(size_t i) const { return i == 0 ? 0 : paras_[i - 1].end + 1; }
  LONG ParagraphEnd(size_t i) const { return paras_[i].end; }
  const ParaFormat& ParagraphFormat(size_t i) const { return paraFormats_[paras_[i].format]; }
  size_t ParagraphAt(LONG cp) const;

  // The format of the character at cp; the default in an empty document.
  const CharFormat& CharFormatAt(LONG cp) const;
  const CharFormat& DefaultCharFormat() const { return chars_[defaultChar_]; }
  void SetDefaultCharFormat(const CharFormat& format) { defaultChar_ = chars_.Intern(format); }

  // Inserts text (marks split the paragraph they fall in; both halves keep
  // its format).
  void Insert(LONG cp, std::u16string_view text, const CharFormat& format);
  // Inserts another document: its marks bring their formats, its last
  // paragraph joins the one at cp.
  void Insert(LONG cp, const Document& piece);
  void Erase(LONG first, LONG last);
  Document Extract(LONG first, LONG last) const;
  void Clear();
  // Drops the text from cp on.
  void Truncate(LONG cp) { Erase(cp, Length()); }
  // A final mark ends the last paragraph: drops it, the format stays.
  void DropFinalMark();

  void FormatChars(LONG first, LONG last, const std::function<void(CharFormat&)>& change);
  // Every paragraph that [first, last] touches.
  void FormatParagraphs(LONG first, LONG last, const std::function<void(ParaFormat&)>& change);

  // Building at the end, as readers do: formats by pool index.
  uint32_t InternChar(const CharFormat& format) { return chars_.Intern(format); }
  uint32_t InternPara(const ParaFormat& format) { return paraFormats_.Intern(format); }
  void Append(std::u16string_view text, uint32_t format);
  // Appends a mark in that character format, ending the last paragraph in
  // the paragraph format.
  void AppendMark(uint32_t charFormat, uint32_t paraFormat);
  void SetLastParagraphFormat(uint32_t paraFormat) { paras_.back().format = paraFormat; }

  // Language of the document's text (RTF \deflang); 0 unknown.
  LANGID language = 0;

 private:
  void Splice(LONG cp, std::u16string_view text, const std::vector<Run>& runs, const std::vector<Paragraph>& marks);
  void MergeRuns(size_t from, size_t to);
  void SplitRunAt(LONG cp);

  std::u16string text_;
  std::vector<Run> runs_;  // cover the text exactly; none when it is empty
  std::vector<Paragraph> paras_;
  FormatPool<CharFormat> chars_;
  FormatPool<ParaFormat> paraFormats_;
  uint32_t defaultChar_ = 0;
};

// Same text, runs and paragraphs with the same formats.
bool operator==(const Document& a, const Document& b);

// A document being edited: the selection, read-only, the text limit and
// undo of typing.
class Editor {
 public:
  static constexpr LONG kDefaultLimit = 32767;
  static constexpr LONG kLimitOfZero = 65536;  // what a limit of 0 stands for
  static constexpr size_t kUndoLimit = 100;

  Document& Doc() { return doc_; }
  const Document& Doc() const { return doc_; }

  // The selection runs from the anchor to the caret; both are clamped.
  void SetSelection(LONG anchor, LONG caret);
  LONG Anchor() const { return anchor_; }
  LONG Caret() const { return caret_; }
  LONG SelMin() const { return std::min(anchor_, caret_); }
  LONG SelMax() const { return std::max(anchor_, caret_); }

  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool on) { readOnly_ = on; }
  LONG Limit() const { return limit_; }
  // A limit of 0 or below stands for 65,536; text already past it stays.
  void SetLimit(LONG limit) { limit_ = limit > 0 ? limit : kLimitOfZero; }
  // Units that may still be inserted in place of the selection.
  LONG Room() const;

  // The format new text takes: set on an empty selection, else the format
  // of the character before the caret.
  CharFormat InsertionFormat() const;
  void SetSelectionCharFormat(const std::function<void(CharFormat&)>& change);
  void SetSelectionParaFormat(const std::function<void(ParaFormat&)>& change);

  // Replaces the selection, as a program does (read-only does not stop it);
  // the text is cut to the limit. Returns the units inserted.
  LONG ReplaceSelection(std::u16string_view text, bool canUndo);
  // The same with a document of its own formats.
  LONG ReplaceSelection(const Document& piece, bool canUndo);
  // Replaces the whole document; the undo history goes.
  void ReplaceAll(Document&& doc);

  // What a person does; refused (false) when read-only or at the limit.
  // Consecutive typing and deleting are undone as one step each.
  bool Type(std::u16string_view text);
  bool Backspace();
  bool DeleteForward();

  bool CanUndo() const { return !undo_.empty(); }
  bool CanRedo() const { return !redo_.empty(); }
  bool Undo();
  bool Redo();
  void ClearUndo();
  // The next typing starts a step of its own.
  void StopGroupTyping() { grouping_ = Group::kNone; }

 private:
  enum class Group { kNone, kTyping, kBackspace, kDelete };
  struct Step {
    LONG cp;
    Document removed;    // what was there before
    LONG inserted = 0;   // units put in its place
    LONG anchor, caret;  // the selection before
  };

  // Text as a piece in the selection's paragraph format, cut to the room.
  Document TextPiece(std::u16string_view text, const CharFormat& format) const;
  LONG Replace(LONG first, LONG last, const Document& piece, bool canUndo, Group group);
  bool UserDelete(LONG first, LONG last, Group group);
  void Push(std::vector<Step>& stack, Step step);
  bool Revert(std::vector<Step>& from, std::vector<Step>& to);

  Document doc_;
  LONG anchor_ = 0;
  LONG caret_ = 0;
  bool readOnly_ = false;
  LONG limit_ = kDefaultLimit;
  bool hasInsertionFormat_ = false;
  CharFormat insertionFormat_;
  std::vector<Step> undo_;
  std::vector<Step> redo_;
  Group grouping_ = Group::kNone;
};

// Streams into the editor (EM_STREAMIN): SF_TEXT in the ANSI code page (or
// the code page of SF_USECODEPAGE), SF_TEXT | SF_UNICODE as UTF-16LE,
// SF_RTF; SFF_SELECTION replaces the selection, else the whole document.
// SF_RTF input that does not start with "{\rtf" is read as text. The
// callback's non-zero result stops the stream and lands in dwError; what
// arrived before stays. Returns the units read.
LONG StreamIn(Editor& editor, UINT format, EDITSTREAM& stream);
// Streams out (EM_STREAMOUT): the whole document or the selection. Returns
// the bytes the callback took.
LONG StreamOut(const Editor& editor, UINT format, EDITSTREAM& stream);

// The RTF reader, fed in pieces. Nesting is bounded, malformed input ends
// with what was read, and once the text passes maxLength reading stops.
class RtfReader {
 public:
  // base: the format text has before any control word.
  explicit RtfReader(const CharFormat& base, LONG maxLength = 0x7FFFFFFF);
  ~RtfReader();
  RtfReader(const RtfReader&) = delete;
  RtfReader& operator=(const RtfReader&) = delete;

  // False once the document has ended (its outer group closed, or the
  // length passed maxLength); further input is ignored.
  bool Feed(const char* data, size_t size);
  // Ends the input; returns the document read.
  Document Finish();

 private:
  struct Impl;
  Impl* impl_;
};

Document ReadRtf(std::string_view rtf, const CharFormat& base = CharFormat());

// RTF of [first, last) (the whole text by default). finalMark: the last
// paragraph is written with a mark, as a whole document is, so that a whole
// replace of the reader drops it again.
std::string WriteRtf(const Document& doc, LONG first = 0, LONG last = -1, bool finalMark = true);

// Text as a file holds it: marks and line breaks as "\r\n"; CR LF, CR and
// LF read as a mark.
std::u16string ToPlainText(const Document& doc, LONG first, LONG last);
std::u16string FromPlainText(std::u16string_view text);

// Ranges of URLs in the text (http:, https:, ftp:, mailto: and "www."),
// in order.
std::vector<CHARRANGE> FindUrls(const Document& doc, LONG first = 0, LONG last = -1);

// The window classes "RICHEDIT", "RichEdit20W" and "RICHEDIT50W", for the
// controls library's list of system classes.
std::vector<controls::ControlClass> WindowClasses();

}  // namespace plat::richedit
