// Cabinet decompression (FDI): contexts, the copy call with its notifications,
// cabinet sets, and the error record.
//
// Our FDI runs over libmspack (MSZIP, LZX, Quantum and stored folders). Every
// byte of a cabinet is read through the client's open, read, seek and close
// functions, and every byte of a member through the client's write function on
// the handle the client returned from fdintCOPY_FILE, so a client keeps full
// control of paths. Member names are handed over raw, as stored in the
// cabinet: checking them is the client's job.
//
// The client closes a target handle in fdintCLOSE_FILE_INFO. When FDICopy
// fails while a target handle is open, FDI passes it to the close function
// once before returning. When the last folder of a cabinet continues in the
// next cabinet, FDICopy chains forward: fdintNEXT_CABINET (the client may
// rewrite psz3, a buffer of CB_MAX_CAB_PATH bytes), then fdintCABINET_INFO
// for the new cabinet. A continuation cabinet that cannot be opened is
// reported through fdintNEXT_CABINET again with fdie set, twice at most,
// before FDICopy fails. fdintENUMERATE is sent once, after the last member,
// with cb 0. Memory for the context and the decoders comes from pfnalloc.
#pragma once

#include "win/types.h"
#include "win/winerror.h"

#define CB_MAX_CHUNK 32768U
#define CB_MAX_DISK 0x7FFFFFFFL
#define CB_MAX_FILENAME 256
#define CB_MAX_CABINET_NAME 256
#define CB_MAX_CAB_PATH 256
#define CB_MAX_DISK_NAME 256

#define cpuUNKNOWN (-1)
#define cpu80286 0
#define cpu80386 1

#ifndef _A_RDONLY
#define _A_RDONLY 0x01
#define _A_HIDDEN 0x02
#define _A_SYSTEM 0x04
#define _A_ARCH 0x20
#endif
#define _A_EXEC 0x40
// C run-time open flags, as the open callback receives them.
#ifndef _O_RDONLY
#define _O_RDONLY 0x0000
#define _O_WRONLY 0x0001
#define _O_RDWR 0x0002
#define _O_APPEND 0x0008
#define _O_RANDOM 0x0010
#define _O_SEQUENTIAL 0x0020
#define _O_TEMPORARY 0x0040
#define _O_NOINHERIT 0x0080
#define _O_CREAT 0x0100
#define _O_TRUNC 0x0200
#define _O_EXCL 0x0400
#define _O_SHORT_LIVED 0x1000
#define _O_TEXT 0x4000
#define _O_BINARY 0x8000
#endif
#ifndef _S_IREAD
#define _S_IREAD 0x0100
#define _S_IWRITE 0x0080
#endif
#define _A_NAME_IS_UTF 0x80

typedef struct {
  int erfOper;
  int erfType;
  BOOL fError;
} ERF, *PERF;

typedef enum {
  FDIERROR_NONE,
  FDIERROR_CABINET_NOT_FOUND,
  FDIERROR_NOT_A_CABINET,
  FDIERROR_UNKNOWN_CABINET_VERSION,
  FDIERROR_CORRUPT_CABINET,
  FDIERROR_ALLOC_FAIL,
  FDIERROR_BAD_COMPR_TYPE,
  FDIERROR_MDI_FAIL,
  FDIERROR_TARGET_FILE,
  FDIERROR_RESERVE_MISMATCH,
  FDIERROR_WRONG_CABINET,
  FDIERROR_USER_ABORT,
  FDIERROR_EOF,
} FDIERROR;

typedef void* HFDI;

typedef struct {
  long cbCabinet;
  USHORT cFolders;
  USHORT cFiles;
  USHORT setID;
  USHORT iCabinet;
  BOOL fReserve;
  BOOL hasprev;
  BOOL hasnext;
} FDICABINETINFO, *PFDICABINETINFO;

typedef enum {
  fdintCABINET_INFO,
  fdintPARTIAL_FILE,
  fdintCOPY_FILE,
  fdintCLOSE_FILE_INFO,
  fdintNEXT_CABINET,
  fdintENUMERATE,
} FDINOTIFICATIONTYPE;

typedef struct {
  long cb;
  char* psz1;
  char* psz2;
  char* psz3;
  void* pv;
  INT_PTR hf;
  USHORT date;
  USHORT time;
  USHORT attribs;
  USHORT setID;
  USHORT iCabinet;
  USHORT iFolder;
  FDIERROR fdie;
} FDINOTIFICATION, *PFDINOTIFICATION;

typedef enum {
  fdidtNEW_CABINET,
  fdidtNEW_FOLDER,
  fdidtDECRYPT,
} FDIDECRYPTTYPE;

typedef struct {
  FDIDECRYPTTYPE fdidt;
  void* pvUser;
  void* pDecryptData;
} FDIDECRYPT, *PFDIDECRYPT;

#define DIAMONDAPI

typedef void* (DIAMONDAPI* PFNALLOC)(ULONG cb);
typedef void(DIAMONDAPI* PFNFREE)(void* pv);
typedef INT_PTR(DIAMONDAPI* PFNOPEN)(char* pszFile, int oflag, int pmode);
typedef UINT(DIAMONDAPI* PFNREAD)(INT_PTR hf, void* pv, UINT cb);
typedef UINT(DIAMONDAPI* PFNWRITE)(INT_PTR hf, void* pv, UINT cb);
typedef int(DIAMONDAPI* PFNCLOSE)(INT_PTR hf);
typedef long(DIAMONDAPI* PFNSEEK)(INT_PTR hf, long dist, int seektype);
typedef INT_PTR(DIAMONDAPI* PFNFDINOTIFY)(FDINOTIFICATIONTYPE fdint, PFDINOTIFICATION pfdin);
typedef int(DIAMONDAPI* PFNFDIDECRYPT)(PFDIDECRYPT pfdid);

#define FNALLOC(fn) void* DIAMONDAPI fn(ULONG cb)
#define FNFREE(fn) void DIAMONDAPI fn(void* pv)
#define FNOPEN(fn) INT_PTR DIAMONDAPI fn(char* pszFile, int oflag, int pmode)
#define FNREAD(fn) UINT DIAMONDAPI fn(INT_PTR hf, void* pv, UINT cb)
#define FNWRITE(fn) UINT DIAMONDAPI fn(INT_PTR hf, void* pv, UINT cb)
#define FNCLOSE(fn) int DIAMONDAPI fn(INT_PTR hf)
#define FNSEEK(fn) long DIAMONDAPI fn(INT_PTR hf, long dist, int seektype)
#define FNFDINOTIFY(fn) INT_PTR DIAMONDAPI fn(FDINOTIFICATIONTYPE fdint, PFDINOTIFICATION pfdin)

extern "C" {
// Null on failure, with perf filled in (FDIERROR_ALLOC_FAIL). A missing
// callback or error record fails with ERROR_INVALID_PARAMETER as last error.
HFDI DIAMONDAPI FDICreate(PFNALLOC pfnalloc, PFNFREE pfnfree, PFNOPEN pfnopen, PFNREAD pfnread, PFNWRITE pfnwrite,
                          PFNCLOSE pfnclose, PFNSEEK pfnseek, int cpuType, PERF perf);
// Reads the header at the handle's current position. FALSE for a file that
// is no cabinet (the error record is left alone) or on a read error.
BOOL DIAMONDAPI FDIIsCabinet(HFDI hfdi, INT_PTR hf, PFDICABINETINFO pfdici);
// Opens pszCabPath + pszCabinet through the client's open function.
BOOL DIAMONDAPI FDICopy(HFDI hfdi, char* pszCabinet, char* pszCabPath, int flags, PFNFDINOTIFY pfnfdin,
                        PFNFDIDECRYPT pfnfdid, void* pvUser);
BOOL DIAMONDAPI FDIDestroy(HFDI hfdi);
}
