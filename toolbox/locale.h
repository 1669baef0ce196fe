// Languages and code pages: the ANSI code page of a locale or language, the
// user's interface language, display names and full stops of languages, a
// chooser among the languages of a string table, and the conversions that
// name their code page.
#pragma once

#include <string>
#include <vector>

#include "windows.h"

namespace OstraToolbox {

// The locale's default ANSI code page; 0 when it can't be determined.
UINT GetCodePageForLocale(LCID locale);
UINT GetCodePageForLangId(LANGID language);
// As GetCodePageForLangId, falling back to the system default locale's page.
UINT GetCodePageForLangIdOrSystem(LANGID language);
// As GetCodePageForLangId, but a locale text that is no number raises -13.
UINT GetCodePageForLanguage(LANGID language);

// A language id without sublanguage gets SUBLANG_DEFAULT.
LANGID AddDefaultSublanguage(LANGID language);
// The language's full stop (empty for most) with its terminator; the
// buffer has room for at least 2 characters.
void GetLanguageFullStop(LANGID language, wchar_t* buffer);
// The language's display name in the toolbox language; empty for a
// language without one.
void GetLanguageDisplayName(LANGID language, std::wstring& name);

// The user's interface language (a custom locale decided by its name).
LANGID GetUserLanguageId();
// GetUserLanguageId, with the Chinese variants other than the PRC's replaced
// by US English.
LANGID GetSupportedUILanguage();

// Allocating conversions, the terminator included; the caller releases the
// result with delete[]. A null text gives a null result; a refused
// conversion raises -12.
void WideToMultiByteAlloc(const wchar_t* text, char** result, UINT codePage);
void MultiByteToWideAlloc(const char* text, wchar_t** result, UINT codePage);

// True when the text does not survive a conversion to the code page (with
// its default replacement character), or holds a question mark itself.
bool HasUnmappableCharacters(const wchar_t* text, UINT codePage);

// Holds the wide result of a conversion.
class ScopedBuffer {
 public:
  ScopedBuffer() = default;
  ScopedBuffer(const char* text, UINT codePage) { MultiByteToWideAlloc(text, &m_buffer, codePage); }
  ~ScopedBuffer() { delete[] m_buffer; }
  ScopedBuffer(const ScopedBuffer&) = delete;
  ScopedBuffer& operator=(const ScopedBuffer&) = delete;

  const wchar_t* Get() const { return m_buffer; }
  wchar_t** Receive() {
    delete[] m_buffer;
    m_buffer = nullptr;
    return &m_buffer;
  }

 private:
  wchar_t* m_buffer = nullptr;
};

// Chooses among the languages of a string-table block the one that fits the
// user's interface language best. The process-wide instance has no lock: it
// is used by the start-up thread only.
class ResourceLanguageChooser {
 public:
  static ResourceLanguageChooser& GetInstance();

  // Takes the given languages, or without them those of the block; false
  // when there are none (or they can't be enumerated).
  bool Init(WORD blockId, HMODULE module, WORD defaultLanguage, UINT defaultCodePage,
            const std::vector<WORD>* languages = nullptr);
  bool ChooseBest();
  // How well a candidate serves a wanted language: 5 the same, 4 and 3 the
  // same primary language and code page, 2 the default language, else 1.
  int Score(WORD candidate, WORD wanted) const;

  const std::vector<WORD>& GetLanguages() const { return m_languages; }
  WORD GetDefaultLanguage() const { return m_defaultLanguage; }
  WORD GetChosenLanguage() const { return m_chosenLanguage; }
  UINT GetCodePage() const { return m_codePage; }
  HMODULE GetModule() const { return m_module; }

 private:
  std::vector<WORD> m_languages;
  WORD m_defaultLanguage = 0;
  WORD m_chosenLanguage = 0;
  UINT m_codePage = 0;
  HMODULE m_module = nullptr;
};

}  // namespace OstraToolbox
