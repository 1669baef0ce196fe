// The application log: a wide stream whose lines go to a UTF-16LE file that
// Windows Installer appends its own log to.
#pragma once

#include <locale>
#include <ostream>
#include <streambuf>
#include <string>
#include <utility>

#include "toolbox/critical_section.h"
#include "windows.h"

// Turns characters into prefixed, optionally wrapped lines and appends each
// finished line, with its CR LF, to the end of the file in one write.
class VornLogStreamBuf : public std::wstreambuf {
 public:
  VornLogStreamBuf();
  ~VornLogStreamBuf() override;
  VornLogStreamBuf(const VornLogStreamBuf&) = delete;
  VornLogStreamBuf& operator=(const VornLogStreamBuf&) = delete;

  // Throws LogFileError when the file can't be opened.
  void Open(const wchar_t* fileName, bool append);
  void Close();
  bool IsOpen() const { return m_file != INVALID_HANDLE_VALUE; }
  unsigned SetLineWidth(unsigned width) { return std::exchange(m_width, width); }
  unsigned SetLevelMask(unsigned mask) { return std::exchange(m_levelMask, mask); }
  unsigned SetMessageLevel(unsigned level) { return std::exchange(m_level, level); }

 protected:
  int_type overflow(int_type ch) override;
  pos_type seekoff(off_type offset, std::ios_base::seekdir dir, std::ios_base::openmode which) override;
  pos_type seekpos(pos_type position, std::ios_base::openmode which) override;
  int sync() override;
  void imbue(const std::locale& locale) override { m_locale = locale; }

 private:
  bool IsBlank(wchar_t ch) const;
  bool WriteLine(bool force);

  HANDLE m_file = INVALID_HANDLE_VALUE;
  std::locale m_locale;
  std::wstring m_line;
  unsigned m_width = 0;
  unsigned m_column = 0;
  size_t m_unbroken = 0;  // the start of m_line known to hold no break
  const wchar_t* m_prefix = L"OstraInstaller: ";
  unsigned m_prefixLength = 16;
  unsigned m_levelMask = ~0u;
  unsigned m_level = 2;
};

class VornLogOStream : public std::wostream {
 public:
  // One caller's turn at the log: holds the stream's lock from the moment the
  // level and width are set until the text has been flushed, so that threads
  // logging at once never mix their levels, widths or half lines.
  class Writer {
   public:
    Writer(VornLogOStream& stream, unsigned level, unsigned width);
    Writer(Writer&& other) noexcept : m_stream(std::exchange(other.m_stream, nullptr)) {}
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;
    Writer& operator=(Writer&&) = delete;
    ~Writer();

    template <typename T>
    Writer& operator<<(const T& value) {
      static_cast<std::wostream&>(*m_stream) << value;
      return *this;
    }
    Writer& operator<<(std::wostream& (*manipulator)(std::wostream&)) {
      manipulator(*m_stream);
      return *this;
    }
    std::wostream& Stream() { return *m_stream; }

   private:
    VornLogOStream* m_stream;
  };

  VornLogOStream();
  ~VornLogOStream() override;
  VornLogOStream(const VornLogOStream&) = delete;
  VornLogOStream& operator=(const VornLogOStream&) = delete;

  void Open(const wchar_t* fileName, bool append);
  void Close();
  bool IsOpen();
  unsigned SetLineWidth(unsigned width);
  unsigned SetLevelMask(unsigned mask);
  unsigned SetMessageLevel(unsigned level);

  // Sets the level and width of the text that follows and keeps the stream
  // for the calling thread until the writer is gone (it flushes then).
  Writer Write(unsigned level, unsigned width) { return Writer(*this, level, width); }
  // Recursive: the owner of a writer may take the stream again.
  OstraToolbox::CriticalSection& Lock() { return m_lock; }

 private:
  VornLogStreamBuf* m_buffer;
  OstraToolbox::CriticalSection m_lock;
};
