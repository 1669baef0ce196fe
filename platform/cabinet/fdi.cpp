// FDI over libmspack. libmspack decodes the folders; we read the cabinet
// headers ourselves as well, because the notifications need what libmspack
// does not publish (a member's folder index, which tells continued members
// apart) and the raw date, time and attributes.
#include "win/fdi.h"

#include <mspack.h>

#include <cstdint>
#include <cstring>
#include <deque>
#include <new>
#include <string>
#include <vector>

#include "win/core.h"

namespace {

constexpr uint32_t kMagic = 0x49444643;  // "CFDI"
constexpr uint16_t kContinuedFromPrev = 0xFFFD;
constexpr uint16_t kContinuedToNext = 0xFFFE;
constexpr uint16_t kContinuedBoth = 0xFFFF;
constexpr int kCabOpenFlags = _O_BINARY | _O_RDONLY | _O_SEQUENTIAL;
constexpr int kCabOpenMode = _S_IREAD | _S_IWRITE;

struct Fdi;

struct Fdi {
  uint32_t magic = kMagic;
  PFNALLOC alloc;
  PFNFREE free;
  PFNOPEN open;
  PFNREAD read;
  PFNWRITE write;
  PFNCLOSE close;
  PFNSEEK seek;
  PERF erf;
  mspack_system system{};
  mscab_decompressor* decomp = nullptr;
  bool busy = false;
  // The client's handle that libmspack's next output file writes to.
  INT_PTR target = 0;
  bool targetWriteFailed = false;
};

// An open file as libmspack sees it.
struct File {
  Fdi* fdi;
  INT_PTR hf;
  bool target;  // the client's target handle: the client closes it
};

// libmspack's callbacks get no context of ours (it calls them through copies
// of the system structure): the context working on this thread is kept here
// while any libmspack call runs.
thread_local Fdi* t_fdi = nullptr;

class Enter {
 public:
  explicit Enter(Fdi* f) : m_prev(t_fdi) { t_fdi = f; }
  ~Enter() { t_fdi = m_prev; }
  Enter(const Enter&) = delete;
  Enter& operator=(const Enter&) = delete;

 private:
  Fdi* m_prev;
};

mspack_file* SysOpen(mspack_system*, const char* filename, int mode) {
  Fdi* f = t_fdi;
  INT_PTR hf;
  bool target = false;
  if (mode == MSPACK_SYS_OPEN_WRITE) {
    if (f->target == 0) return nullptr;
    hf = f->target;
    target = true;
  } else if (mode == MSPACK_SYS_OPEN_READ) {
    hf = f->open(const_cast<char*>(filename), kCabOpenFlags, kCabOpenMode);
    if (hf == -1) return nullptr;
  } else {
    return nullptr;
  }
  void* mem = f->alloc(sizeof(File));
  if (!mem) {
    if (!target) f->close(hf);
    return nullptr;
  }
  return reinterpret_cast<mspack_file*>(new (mem) File{f, hf, target});
}

void SysClose(mspack_file* file) {
  File* fl = reinterpret_cast<File*>(file);
  if (!fl) return;
  Fdi* f = fl->fdi;
  if (!fl->target) f->close(fl->hf);
  f->free(fl);
}

int SysRead(mspack_file* file, void* buffer, int bytes) {
  File* fl = reinterpret_cast<File*>(file);
  if (!fl || bytes < 0) return -1;
  UINT n = fl->fdi->read(fl->hf, buffer, static_cast<UINT>(bytes));
  if (n == static_cast<UINT>(-1) || n > static_cast<UINT>(bytes)) return -1;
  return static_cast<int>(n);
}

int SysWrite(mspack_file* file, void* buffer, int bytes) {
  File* fl = reinterpret_cast<File*>(file);
  if (!fl || bytes < 0) return -1;
  UINT n = fl->fdi->write(fl->hf, buffer, static_cast<UINT>(bytes));
  if (n != static_cast<UINT>(bytes)) {
    if (fl->target) fl->fdi->targetWriteFailed = true;
    return n == static_cast<UINT>(-1) ? -1 : static_cast<int>(n);
  }
  return static_cast<int>(n);
}

int SysSeek(mspack_file* file, off_t offset, int mode) {
  File* fl = reinterpret_cast<File*>(file);
  if (!fl || mode < 0 || mode > 2) return -1;
  return fl->fdi->seek(fl->hf, static_cast<long>(offset), mode) == -1 ? -1 : 0;
}

off_t SysTell(mspack_file* file) {
  File* fl = reinterpret_cast<File*>(file);
  if (!fl) return -1;
  return fl->fdi->seek(fl->hf, 0, 1);
}

void SysMessage(mspack_file*, const char*, ...) {}

void* SysAlloc(mspack_system*, size_t bytes) {
  Fdi* f = t_fdi;
  if (!f || bytes > 0xFFFFFFFFu) return nullptr;
  return f->alloc(static_cast<ULONG>(bytes));
}

void SysFree(void* ptr) {
  if (ptr && t_fdi) t_fdi->free(ptr);
}

void SysCopy(void* src, void* dest, size_t bytes) { std::memcpy(dest, src, bytes); }

void Fail(PERF erf, FDIERROR code) {
  erf->erfOper = code;
  erf->erfType = 0;
  erf->fError = TRUE;
}

Fdi* Lookup(HFDI hfdi) {
  Fdi* f = static_cast<Fdi*>(hfdi);
  if (!f || f->magic != kMagic) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return f;
}

uint16_t Get16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Get32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

// One CFFILE entry as stored.
struct Entry {
  uint32_t length = 0;
  uint32_t offset = 0;
  uint16_t folder = 0;
  uint16_t date = 0;
  uint16_t time = 0;
  uint16_t attribs = 0;
  std::string name;
  bool continues = false;  // its data goes on past the last cabinet opened
};

struct Header {
  uint32_t cbCabinet = 0;
  uint16_t cFolders = 0;
  uint16_t cFiles = 0;
  uint16_t flags = 0;
  uint16_t setID = 0;
  uint16_t iCabinet = 0;
  std::vector<Entry> entries;
};

constexpr size_t kFixedHeader = 36;

// Checks the fixed header; NONE, NOT_A_CABINET or UNKNOWN_CABINET_VERSION.
FDIERROR ParseFixed(const unsigned char* b, Header& h, uint32_t& coffFiles) {
  if (std::memcmp(b, "MSCF", 4) != 0) return FDIERROR_NOT_A_CABINET;
  h.cbCabinet = Get32(b + 8);
  coffFiles = Get32(b + 16);
  if (b[24] != 3 || b[25] != 1) return FDIERROR_UNKNOWN_CABINET_VERSION;
  h.cFolders = Get16(b + 26);
  h.cFiles = Get16(b + 28);
  h.flags = Get16(b + 30);
  h.setID = Get16(b + 32);
  h.iCabinet = Get16(b + 34);
  return FDIERROR_NONE;
}

// Reads through the client's functions, a block at a time.
class Reader {
 public:
  Reader(Fdi* f, INT_PTR hf) : m_f(f), m_hf(hf) {}
  // False at the end of the file or on an error.
  bool Byte(unsigned char& c) {
    if (m_pos == m_len) {
      UINT n = m_f->read(m_hf, m_buf, sizeof(m_buf));
      if (n == 0 || n == static_cast<UINT>(-1) || n > sizeof(m_buf)) return false;
      m_len = n;
      m_pos = 0;
    }
    c = m_buf[m_pos++];
    return true;
  }
  bool Bytes(unsigned char* out, size_t n) {
    for (size_t i = 0; i < n; ++i)
      if (!Byte(out[i])) return false;
    return true;
  }

 private:
  Fdi* m_f;
  INT_PTR m_hf;
  unsigned char m_buf[4096];
  size_t m_len = 0;
  size_t m_pos = 0;
};

FDIERROR ReadEntries(Fdi* f, INT_PTR hf, Header& h) {
  unsigned char fixed[kFixedHeader];
  if (f->read(hf, fixed, kFixedHeader) != kFixedHeader) return FDIERROR_NOT_A_CABINET;
  uint32_t coffFiles = 0;
  FDIERROR e = ParseFixed(fixed, h, coffFiles);
  if (e != FDIERROR_NONE) return e;
  if (coffFiles > 0x7FFFFFFF || f->seek(hf, static_cast<long>(coffFiles), 0) != static_cast<long>(coffFiles))
    return FDIERROR_CORRUPT_CABINET;
  Reader r(f, hf);
  h.entries.resize(h.cFiles);
  for (Entry& en : h.entries) {
    unsigned char b[16];
    if (!r.Bytes(b, sizeof(b))) return FDIERROR_CORRUPT_CABINET;
    en.length = Get32(b);
    en.offset = Get32(b + 4);
    en.folder = Get16(b + 8);
    en.date = Get16(b + 10);
    en.time = Get16(b + 12);
    en.attribs = Get16(b + 14);
    for (;;) {
      unsigned char c;
      if (!r.Byte(c)) return FDIERROR_CORRUPT_CABINET;
      if (c == 0) break;
      if (en.name.size() == CB_MAX_FILENAME) return FDIERROR_CORRUPT_CABINET;
      en.name.push_back(static_cast<char>(c));
    }
    en.continues = en.folder == kContinuedToNext || en.folder == kContinuedBoth;
  }
  return FDIERROR_NONE;
}

FDIERROR ReadHeader(Fdi* f, const std::string& path, Header& h) {
  INT_PTR hf = f->open(const_cast<char*>(path.c_str()), kCabOpenFlags, kCabOpenMode);
  if (hf == -1) return FDIERROR_CABINET_NOT_FOUND;
  FDIERROR e = ReadEntries(f, hf, h);
  f->close(hf);
  return e;
}

FDIERROR FromMspack(int err, bool writeFailed) {
  if (writeFailed || err == MSPACK_ERR_WRITE) return FDIERROR_TARGET_FILE;
  switch (err) {
    case MSPACK_ERR_OPEN:
      return FDIERROR_CABINET_NOT_FOUND;
    case MSPACK_ERR_NOMEMORY:
      return FDIERROR_ALLOC_FAIL;
    case MSPACK_ERR_SIGNATURE:
      return FDIERROR_NOT_A_CABINET;
    case MSPACK_ERR_DECRUNCH:
      return FDIERROR_MDI_FAIL;
    default:
      return FDIERROR_CORRUPT_CABINET;
  }
}

// Copies a text into a notification buffer of n bytes.
void CopyText(char* out, size_t n, const char* text) {
  std::strncpy(out, text ? text : "", n - 1);
  out[n - 1] = 0;
}

// One run of FDICopy.
class Copy {
 public:
  Copy(Fdi* f, PFNFDINOTIFY notify, void* pv) : m_f(f), m_notify(notify), m_pv(pv) {}

  ~Copy() {
    CloseTarget();
    if (m_first) m_f->decomp->close(m_f->decomp, m_first);
  }

  FDIERROR Run(const char* cabinet, const char* cabPath) {
    CopyText(m_cabPath, sizeof(m_cabPath), cabPath);
    m_paths.push_back(std::string(m_cabPath) + cabinet);
    FDIERROR e = ReadHeader(m_f, m_paths.back(), m_header);
    if (e != FDIERROR_NONE) return e;
    m_first = m_f->decomp->open(m_f->decomp, m_paths.back().c_str());
    if (!m_first) return FromMspack(m_f->decomp->last_error(m_f->decomp), false);
    m_last = m_first;
    m_entries = m_header.entries;
    if (!Matches()) return FDIERROR_CORRUPT_CABINET;
    if (CabinetInfo(m_last) == -1) return FDIERROR_USER_ABORT;

    for (size_t i = 0; i < m_entries.size(); ++i) {
      Entry& en = m_entries[i];
      FDINOTIFICATION n = Base();
      n.psz1 = en.name.data();
      if (i < m_header.entries.size() && (en.folder == kContinuedFromPrev || en.folder == kContinuedBoth)) {
        std::string prev = m_first->prevname ? m_first->prevname : "";
        std::string disk = m_first->previnfo ? m_first->previnfo : "";
        n.psz2 = prev.data();
        n.psz3 = disk.data();
        if (m_notify(fdintPARTIAL_FILE, &n) == -1) return FDIERROR_USER_ABORT;
        continue;
      }
      n.cb = static_cast<long>(en.length);
      n.date = en.date;
      n.time = en.time;
      n.attribs = en.attribs;
      n.iFolder = en.folder;
      INT_PTR hf = m_notify(fdintCOPY_FILE, &n);
      if (hf == -1) return FDIERROR_USER_ABORT;
      m_f->target = hf;
      while (m_entries[i].continues) {
        e = Chain();
        if (e != FDIERROR_NONE) return e;
      }
      if (hf == 0) continue;
      e = Extract(i);
      if (e != FDIERROR_NONE) return e;
      Entry& done = m_entries[i];
      m_f->target = 0;  // the client closes it now
      n = Base();
      n.psz1 = done.name.data();
      n.hf = hf;
      n.date = done.date;
      n.time = done.time;
      n.attribs = static_cast<USHORT>(done.attribs & ~_A_EXEC);
      n.cb = (done.attribs & _A_EXEC) ? 1 : 0;
      n.iFolder = done.folder;
      INT_PTR r = m_notify(fdintCLOSE_FILE_INFO, &n);
      if (r == -1 || r == 0) return FDIERROR_USER_ABORT;
    }
    FDINOTIFICATION n = Base();
    if (m_notify(fdintENUMERATE, &n) == -1) return FDIERROR_USER_ABORT;
    return FDIERROR_NONE;
  }

 private:
  FDINOTIFICATION Base() const {
    FDINOTIFICATION n{};
    n.pv = m_pv;
    n.setID = m_last ? m_last->set_id : 0;
    n.iCabinet = m_last ? m_last->set_index : 0;
    return n;
  }

  INT_PTR CabinetInfo(mscabd_cabinet* cab) {
    CopyText(m_next, sizeof(m_next), cab->nextname);
    CopyText(m_disk, sizeof(m_disk), cab->nextinfo);
    FDINOTIFICATION n = Base();
    n.psz1 = m_next;
    n.psz2 = m_disk;
    n.psz3 = m_cabPath;
    n.setID = cab->set_id;
    n.iCabinet = cab->set_index;
    return m_notify(fdintCABINET_INFO, &n);
  }

  mscabd_file* Node(size_t index) const {
    mscabd_file* node = m_first->files;
    for (size_t i = 0; node && i < index; ++i) node = node->next;
    return node;
  }

  // libmspack's member list must be ours, entry for entry.
  static bool SameList(const mscabd_file* node, const std::vector<Entry>& entries) {
    for (const Entry& en : entries) {
      if (!node || node->offset != en.offset || node->length != en.length) return false;
      node = node->next;
    }
    return node == nullptr;
  }
  bool Matches() const { return SameList(m_first->files, m_entries); }

  // Opens the next cabinet of the set and joins it to the ones open.
  FDIERROR Chain() {
    if (!(m_last->flags & MSCAB_HDR_NEXTCAB) || !m_last->nextname) return FDIERROR_CORRUPT_CABINET;
    char name[CB_MAX_CABINET_NAME];
    char disk[CB_MAX_DISK_NAME];
    CopyText(name, sizeof(name), m_last->nextname);
    CopyText(disk, sizeof(disk), m_last->nextinfo);
    Header h;
    mscabd_cabinet* cab = nullptr;
    FDIERROR fdie = FDIERROR_NONE;
    for (int attempt = 0;; ++attempt) {
      FDINOTIFICATION n = Base();
      n.psz1 = name;
      n.psz2 = disk;
      n.psz3 = m_cabPath;
      n.fdie = fdie;
      if (m_notify(fdintNEXT_CABINET, &n) == -1) return FDIERROR_USER_ABORT;
      m_cabPath[sizeof(m_cabPath) - 1] = 0;
      std::string path = std::string(m_cabPath) + name;
      h = Header();
      fdie = ReadHeader(m_f, path, h);
      if (fdie == FDIERROR_NONE && (h.setID != m_last->set_id || h.iCabinet != m_last->set_index + 1))
        fdie = FDIERROR_WRONG_CABINET;
      if (fdie == FDIERROR_NONE) {
        m_paths.push_back(path);
        cab = m_f->decomp->open(m_f->decomp, m_paths.back().c_str());
        if (!cab) fdie = FromMspack(m_f->decomp->last_error(m_f->decomp), false);
      }
      if (fdie == FDIERROR_NONE) break;
      if (attempt == 2) return fdie;
    }
    if (!SameList(cab->files, h.entries)) {
      m_f->decomp->close(m_f->decomp, cab);
      return FDIERROR_CORRUPT_CABINET;
    }
    if (CabinetInfo(cab) == -1) {
      m_f->decomp->close(m_f->decomp, cab);
      return FDIERROR_USER_ABORT;
    }
    // The continued folder lists only the members that go on from the
    // previous cabinet; joining drops those entries in favour of ours.
    std::vector<Entry*> open;
    for (Entry& en : m_entries)
      if (en.continues) open.push_back(&en);
    std::vector<Entry> added;
    size_t k = 0;
    for (Entry& en : h.entries) {
      if (en.folder == kContinuedFromPrev || en.folder == kContinuedBoth) {
        if (k == open.size()) {
          m_f->decomp->close(m_f->decomp, cab);
          return FDIERROR_CORRUPT_CABINET;
        }
        open[k++]->continues = en.folder == kContinuedBoth;
      } else {
        added.push_back(en);
      }
    }
    if (k != open.size() || m_f->decomp->append(m_f->decomp, m_last, cab) != MSPACK_ERR_OK) {
      for (Entry* en : open) en->continues = true;
      m_f->decomp->close(m_f->decomp, cab);
      return FDIERROR_CORRUPT_CABINET;
    }
    m_last = cab;
    m_entries.insert(m_entries.end(), added.begin(), added.end());
    return Matches() ? FDIERROR_NONE : FDIERROR_CORRUPT_CABINET;
  }

  FDIERROR Extract(size_t index) {
    mscabd_file* node = Node(index);
    if (!node || !node->folder) return FDIERROR_CORRUPT_CABINET;
    int method = MSCABD_COMP_METHOD(node->folder->comp_type);
    int level = MSCABD_COMP_LEVEL(node->folder->comp_type);
    // Window sizes outside these ranges are no format libmspack can decode.
    if (method > MSCAB_COMP_LZX || (method == MSCAB_COMP_QUANTUM && (level < 10 || level > 21)) ||
        (method == MSCAB_COMP_LZX && (level < 15 || level > 21)))
      return FDIERROR_BAD_COMPR_TYPE;
    m_f->targetWriteFailed = false;
    int r = m_f->decomp->extract(m_f->decomp, node, "");
    if (r != MSPACK_ERR_OK || m_f->targetWriteFailed) return FromMspack(r, m_f->targetWriteFailed);
    return FDIERROR_NONE;
  }

  void CloseTarget() {
    if (m_f->target != 0) {
      INT_PTR hf = m_f->target;
      m_f->target = 0;
      m_f->close(hf);
    }
  }

  Fdi* m_f;
  PFNFDINOTIFY m_notify;
  void* m_pv;
  char m_cabPath[CB_MAX_CAB_PATH];
  char m_next[CB_MAX_CABINET_NAME];
  char m_disk[CB_MAX_DISK_NAME];
  Header m_header;
  std::vector<Entry> m_entries;
  // libmspack keeps the file names it was given.
  std::deque<std::string> m_paths;
  mscabd_cabinet* m_first = nullptr;
  mscabd_cabinet* m_last = nullptr;
};

mscab_decompressor* NewDecompressor(Fdi* f) {
  mscab_decompressor* d = mspack_create_cab_decompressor(&f->system);
  // A larger input buffer: fewer calls through the client's read function.
  if (d) d->set_param(d, MSCABD_PARAM_DECOMPBUF, 65536);
  return d;
}

}  // namespace

extern "C" {

HFDI DIAMONDAPI FDICreate(PFNALLOC pfnalloc, PFNFREE pfnfree, PFNOPEN pfnopen, PFNREAD pfnread, PFNWRITE pfnwrite,
                          PFNCLOSE pfnclose, PFNSEEK pfnseek, int cpuType, PERF perf) {
  if (!perf) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (!pfnalloc || !pfnfree || !pfnopen || !pfnread || !pfnwrite || !pfnclose || !pfnseek) {
    SetLastError(ERROR_INVALID_PARAMETER);
    Fail(perf, FDIERROR_ALLOC_FAIL);
    return nullptr;
  }
  int selftest = MSPACK_ERR_OK;
  MSPACK_SYS_SELFTEST(selftest);
  void* mem = selftest == MSPACK_ERR_OK ? pfnalloc(sizeof(Fdi)) : nullptr;
  if (!mem) {
    Fail(perf, FDIERROR_ALLOC_FAIL);
    return nullptr;
  }
  Fdi* f = new (mem) Fdi;
  f->alloc = pfnalloc;
  f->free = pfnfree;
  f->open = pfnopen;
  f->read = pfnread;
  f->write = pfnwrite;
  f->close = pfnclose;
  f->seek = pfnseek;
  f->erf = perf;
  f->system = mspack_system{SysOpen, SysClose, SysRead, SysWrite, SysSeek, SysTell, SysMessage,
                                SysAlloc, SysFree, SysCopy, nullptr};
  {
    Enter enter(f);
    f->decomp = NewDecompressor(f);
  }
  if (!f->decomp) {
    f->~Fdi();
    pfnfree(mem);
    Fail(perf, FDIERROR_ALLOC_FAIL);
    return nullptr;
  }
  return f;
}

BOOL DIAMONDAPI FDIIsCabinet(HFDI hfdi, INT_PTR hf, PFDICABINETINFO pfdici) {
  Fdi* f = Lookup(hfdi);
  if (!f) return FALSE;
  if (!pfdici) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  unsigned char b[kFixedHeader];
  UINT n = f->read(hf, b, kFixedHeader);
  if (n != kFixedHeader) return FALSE;
  Header h;
  uint32_t coffFiles = 0;
  FDIERROR e = ParseFixed(b, h, coffFiles);
  if (e == FDIERROR_NOT_A_CABINET) return FALSE;
  if (e != FDIERROR_NONE) {
    Fail(f->erf, e);
    return FALSE;
  }
  pfdici->cbCabinet = static_cast<long>(h.cbCabinet);
  pfdici->cFolders = h.cFolders;
  pfdici->cFiles = h.cFiles;
  pfdici->setID = h.setID;
  pfdici->iCabinet = h.iCabinet;
  pfdici->fReserve = (h.flags & MSCAB_HDR_RESV) ? TRUE : FALSE;
  pfdici->hasprev = (h.flags & MSCAB_HDR_PREVCAB) ? TRUE : FALSE;
  pfdici->hasnext = (h.flags & MSCAB_HDR_NEXTCAB) ? TRUE : FALSE;
  return TRUE;
}

BOOL DIAMONDAPI FDICopy(HFDI hfdi, char* pszCabinet, char* pszCabPath, int flags, PFNFDINOTIFY pfnfdin,
                        PFNFDIDECRYPT pfnfdid, void* pvUser) {
  Fdi* f = Lookup(hfdi);
  if (!f) return FALSE;
  if (!pszCabinet || !pfnfdin || f->busy) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  f->busy = true;
  Enter enter(f);
  FDIERROR e = FDIERROR_ALLOC_FAIL;
  if (!f->decomp) f->decomp = NewDecompressor(f);
  if (f->decomp) {
    {
      Copy copy(f, pfnfdin, pvUser);
      e = copy.Run(pszCabinet, pszCabPath ? pszCabPath : "");
    }
    // libmspack may keep a cabinet open in its decoding state after a
    // failure; a fresh decompressor per copy closes everything now.
    mspack_destroy_cab_decompressor(f->decomp);
    f->decomp = nullptr;
  }
  f->busy = false;
  if (e != FDIERROR_NONE) {
    Fail(f->erf, e);
    return FALSE;
  }
  return TRUE;
}

BOOL DIAMONDAPI FDIDestroy(HFDI hfdi) {
  Fdi* f = Lookup(hfdi);
  if (!f) return FALSE;
  if (f->busy) {
    SetLastError(ERROR_BUSY);
    return FALSE;
  }
  PFNFREE pfnfree = f->free;
  if (f->decomp) {
    Enter enter(f);
    mspack_destroy_cab_decompressor(f->decomp);
  }
  f->magic = 0;
  f->~Fdi();
  pfnfree(f);
  return TRUE;
}
}
