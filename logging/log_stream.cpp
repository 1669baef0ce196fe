#include "logging/log_stream.h"

#include <algorithm>
#include <string>

#include "plat/strconv.h"
#include "toolbox/app_errors.h"

namespace {

std::locale UserDefaultLocale() {
  try {
    return std::locale("");
  } catch (const std::exception&) {
    // The environment names a locale this system lacks.
    return std::locale::classic();
  }
}

std::wstring SystemMessage(DWORD code) {
  wchar_t* buffer = nullptr;
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, code, 0, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
  std::wstring text;
  if (n && buffer) text.assign(buffer, n);
  if (buffer) LocalFree(buffer);
  return text;
}

bool WriteAll(HANDLE file, const std::string& bytes) {
  DWORD written = 0;
  return WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
         written == bytes.size();
}

}  // namespace

VornLogStreamBuf::VornLogStreamBuf() : m_locale(UserDefaultLocale()) {
  m_line = m_prefix;
  m_column = m_prefixLength;
}

VornLogStreamBuf::~VornLogStreamBuf() { Close(); }

void VornLogStreamBuf::Open(const wchar_t* fileName, bool append) {
  Close();
  // Append-only access: every write lands at the end of the file in one
  // piece, whatever Windows Installer wrote there meanwhile.
  HANDLE file = CreateFileW(fileName, FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, append ? OPEN_ALWAYS : CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  auto fail = [fileName](DWORD code) {
    std::wstring message = SystemMessage(code);
    throw ZQInstallerError::LogFileError(__FILE__, __LINE__, fileName ? fileName : L"", code, message.c_str(), nullptr);
  };
  if (file == INVALID_HANDLE_VALUE) fail(GetLastError());
  const bool existed = append && GetLastError() == ERROR_ALREADY_EXISTS;
  if (existed) {
    LARGE_INTEGER zero{};
    SetFilePointerEx(file, zero, nullptr, FILE_END);
  } else {
    // A log without its mark would be read as the wrong encoding: a file
    // that can't take it is a log that can't be opened.
    static const std::string kByteOrderMark("\xFF\xFE", 2);
    if (!WriteAll(file, kByteOrderMark)) {
      DWORD code = GetLastError();
      CloseHandle(file);
      fail(code ? code : ERROR_WRITE_FAULT);
    }
  }
  m_file = file;
  m_locale = UserDefaultLocale();
}

void VornLogStreamBuf::Close() {
  if (!IsOpen()) return;
  sync();
  CloseHandle(m_file);
  m_file = INVALID_HANDLE_VALUE;
}

VornLogStreamBuf::int_type VornLogStreamBuf::overflow(int_type ch) {
  const int_type eof = traits_type::eof();
  if (!IsOpen()) return traits_type::not_eof(ch);
  if ((m_level & ~m_levelMask) != 0 || traits_type::eq_int_type(ch, eof)) return traits_type::not_eof(ch);
  const wchar_t c = traits_type::to_char_type(ch);
  if (c == L'\n') {
    if (m_line.size() > m_prefixLength && m_line.back() == L'\r') m_line.pop_back();
    if (!WriteLine(true)) return eof;
  } else {
    m_line.push_back(c);
    m_column += c == L'\t' ? 8 : 1;
  }
  if (m_width != 0 && m_column > m_width && !WriteLine(false)) return eof;
  return ch;
}

bool VornLogStreamBuf::IsBlank(wchar_t ch) const {
  return std::isspace(ch, m_locale) || std::isblank(ch, m_locale);
}

bool VornLogStreamBuf::WriteLine(bool force) {
  size_t written = m_line.size();
  size_t remainderStart = m_line.size();
  if (m_width != 0 && m_column > m_width) {
    // The start an earlier call searched holds no break: only what came
    // since is searched, so a long line without blanks costs linear time.
    const size_t searched = std::max<size_t>(m_prefixLength, std::min(m_unbroken, m_line.size()));
    size_t brk = m_line.size();
    while (brk > searched && !IsBlank(m_line[brk - 1])) --brk;
    // brk - 1 is the break; the prefix's own blank stops the search.
    if (brk == searched) {
      m_unbroken = m_line.size();
      if (!force) return true;
    } else {
      size_t runStart = brk - 1;
      while (runStart > m_prefixLength && IsBlank(m_line[runStart - 1])) --runStart;
      written = runStart + 1;
      remainderStart = brk;
    }
  }
  // The line and its end go out in one write, so that another writer of the
  // file can't slip in between.
  std::wstring text = m_line.substr(0, written);
  text += L"\r\n";
  LARGE_INTEGER zero{};
  if (!SetFilePointerEx(m_file, zero, nullptr, FILE_END)) return false;
  if (!WriteAll(m_file, plat::ToUtf16LeBytes(text))) return false;
  std::wstring next(m_prefix);
  next.append(m_line, remainderStart, std::wstring::npos);
  m_line = std::move(next);
  m_column = static_cast<unsigned>(m_line.size());
  m_unbroken = 0;
  return true;
}

VornLogStreamBuf::pos_type VornLogStreamBuf::seekoff(off_type, std::ios_base::seekdir, std::ios_base::openmode) {
  if (!IsOpen()) return pos_type(off_type(-1));
  LARGE_INTEGER zero{}, end{};
  if (!SetFilePointerEx(m_file, zero, &end, FILE_END)) return pos_type(off_type(-1));
  return pos_type(off_type(end.QuadPart));
}

VornLogStreamBuf::pos_type VornLogStreamBuf::seekpos(pos_type, std::ios_base::openmode which) {
  return seekoff(0, std::ios_base::end, which);
}

// -1 when the pending line or the flush fails: the stream goes bad, and the
// line stays for the next try.
int VornLogStreamBuf::sync() {
  if (!IsOpen()) return 0;
  bool ok = m_line.size() <= m_prefixLength || WriteLine(true);
  if (!FlushFileBuffers(m_file)) ok = false;
  return ok ? 0 : -1;
}

// ---- VornLogOStream ----

VornLogOStream::VornLogOStream() : std::wostream(nullptr), m_buffer(new VornLogStreamBuf) { rdbuf(m_buffer); }

VornLogOStream::~VornLogOStream() {
  rdbuf(nullptr);
  delete m_buffer;
}

void VornLogOStream::Open(const wchar_t* fileName, bool append) {
  OstraToolbox::ScopedCriticalSection lock(m_lock);
  m_buffer->Open(fileName, append);
}

void VornLogOStream::Close() {
  OstraToolbox::ScopedCriticalSection lock(m_lock);
  m_buffer->Close();
}

bool VornLogOStream::IsOpen() {
  OstraToolbox::ScopedCriticalSection lock(m_lock);
  return m_buffer->IsOpen();
}

unsigned VornLogOStream::SetLineWidth(unsigned width) {
  OstraToolbox::ScopedCriticalSection lock(m_lock);
  return m_buffer->SetLineWidth(width);
}

unsigned VornLogOStream::SetLevelMask(unsigned mask) {
  OstraToolbox::ScopedCriticalSection lock(m_lock);
  return m_buffer->SetLevelMask(mask);
}

unsigned VornLogOStream::SetMessageLevel(unsigned level) {
  OstraToolbox::ScopedCriticalSection lock(m_lock);
  return m_buffer->SetMessageLevel(level);
}

VornLogOStream::Writer::Writer(VornLogOStream& stream, unsigned level, unsigned width) : m_stream(&stream) {
  stream.m_lock.Enter();
  stream.m_buffer->SetMessageLevel(level);
  stream.m_buffer->SetLineWidth(width);
}

VornLogOStream::Writer::~Writer() {
  if (!m_stream) return;
  try {
    m_stream->flush();
  } catch (...) {
  }
  m_stream->m_lock.Leave();
}
