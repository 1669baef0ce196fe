// Access tokens: who the user is, as machine.ini says. An administrator is
// filtered by User Account Control unless elevated: the Administrators group
// is then deny-only and the administrative privileges are gone.
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <functional>
#include <cwctype>
#include <mutex>
#include <vector>

#include "internal.h"
#include "plat/error.h"
#include "plat/machine.h"
#include "win/process.h"
#include "win/sysinfo.h"

namespace {

using plat::Fail;

struct Privilege {
  const wchar_t* name;
  DWORD luid;
};

// Locally unique ids of the privileges, as Windows numbers them.
constexpr Privilege kPrivileges[] = {
    {L"SeCreateTokenPrivilege", 2},        {L"SeAssignPrimaryTokenPrivilege", 3},
    {L"SeLockMemoryPrivilege", 4},         {L"SeIncreaseQuotaPrivilege", 5},
    {L"SeMachineAccountPrivilege", 6},     {L"SeTcbPrivilege", 7},
    {L"SeSecurityPrivilege", 8},           {L"SeTakeOwnershipPrivilege", 9},
    {L"SeLoadDriverPrivilege", 10},        {L"SeSystemProfilePrivilege", 11},
    {L"SeSystemtimePrivilege", 12},        {L"SeProfileSingleProcessPrivilege", 13},
    {L"SeIncreaseBasePriorityPrivilege", 14}, {L"SeCreatePagefilePrivilege", 15},
    {L"SeCreatePermanentPrivilege", 16},   {L"SeBackupPrivilege", 17},
    {L"SeRestorePrivilege", 18},           {L"SeShutdownPrivilege", 19},
    {L"SeDebugPrivilege", 20},             {L"SeAuditPrivilege", 21},
    {L"SeSystemEnvironmentPrivilege", 22}, {L"SeChangeNotifyPrivilege", 23},
    {L"SeRemoteShutdownPrivilege", 24},    {L"SeUndockPrivilege", 25},
    {L"SeManageVolumePrivilege", 28},      {L"SeImpersonatePrivilege", 29},
    {L"SeCreateGlobalPrivilege", 30},      {L"SeIncreaseWorkingSetPrivilege", 33},
    {L"SeTimeZonePrivilege", 34},          {L"SeCreateSymbolicLinkPrivilege", 35},
};
constexpr DWORD kShutdownLuid = 19;
constexpr DWORD kChangeNotifyLuid = 23;

// What a standard user's token holds; an elevated administrator holds more.
constexpr DWORD kUserPrivileges[] = {19, 23, 25, 33, 34};
constexpr DWORD kAdminPrivileges[] = {5, 8, 9, 10, 11, 12, 13, 14, 15, 17, 18, 19, 20, 22,
                                      23, 24, 25, 28, 29, 30, 33, 34, 35};

struct Identity {
  bool admin = false;
  bool elevated = false;  // an administrator's full token
  bool uac = true;        // Vista and later
};

Identity CurrentIdentity() {
  const auto& m = plat::Machine();
  Identity id;
  id.uac = m.majorVersion >= 6;
  id.admin = m.isAdmin;
  // Before Vista an administrator's token is always the full one.
  id.elevated = m.isAdmin && (m.isElevated || !id.uac);
  return id;
}

// One token object for the process, shared by every handle to it; the
// privileges' enabled state lives here.
class TokenObject : public plat::KernelObject {
 public:
  TokenObject() : identity_(CurrentIdentity()) {
    if (identity_.elevated)
      for (DWORD luid : kAdminPrivileges) privileges_.push_back({{luid, 0}, 0});
    else
      for (DWORD luid : kUserPrivileges) privileges_.push_back({{luid, 0}, 0});
    for (auto& p : privileges_)
      if (p.Luid.LowPart == kChangeNotifyLuid) p.Attributes = SE_PRIVILEGE_ENABLED | SE_PRIVILEGE_ENABLED_BY_DEFAULT;
  }
  plat::ObjectKind Kind() const override { return plat::ObjectKind::Token; }
  const Identity& Who() const { return identity_; }
  std::mutex lock;
  std::vector<LUID_AND_ATTRIBUTES> privileges_;  // under lock

 private:
  Identity identity_;
};

// A handle's view of the token: the object and the access it was opened with.
class TokenHandle : public plat::KernelObject {
 public:
  TokenHandle(std::shared_ptr<TokenObject> token, DWORD access) : token(std::move(token)), access(access) {}
  plat::ObjectKind Kind() const override { return plat::ObjectKind::Token; }
  std::shared_ptr<TokenObject> token;
  DWORD access;
};

std::mutex g_tokenLock;
std::shared_ptr<TokenObject>* g_processToken = nullptr;

std::shared_ptr<TokenObject> ProcessToken() {
  static bool subscribed = [] {
    plat::OnMachineReset([] {
      std::lock_guard<std::mutex> guard(g_tokenLock);
      delete g_processToken;
      g_processToken = nullptr;
    });
    return true;
  }();
  (void)subscribed;
  std::lock_guard<std::mutex> guard(g_tokenLock);
  if (!g_processToken) g_processToken = new std::shared_ptr<TokenObject>(std::make_shared<TokenObject>());
  return *g_processToken;
}

// SIDs built in fixed buffers.
struct SidBytes {
  std::vector<unsigned char> bytes;
};

SidBytes MakeSid(BYTE authority, std::initializer_list<DWORD> subs) {
  SidBytes s;
  s.bytes.resize(8 + 4 * subs.size());
  auto* sid = reinterpret_cast<SID*>(s.bytes.data());
  sid->Revision = SID_REVISION;
  sid->SubAuthorityCount = static_cast<BYTE>(subs.size());
  std::memset(sid->IdentifierAuthority.Value, 0, 6);
  sid->IdentifierAuthority.Value[5] = authority;
  DWORD* out = reinterpret_cast<DWORD*>(s.bytes.data() + 8);
  for (DWORD v : subs) *out++ = v;
  return s;
}

DWORD NameHash(const std::wstring& name) {
  DWORD h = 2166136261u;
  for (wchar_t c : name) h = (h ^ static_cast<DWORD>(std::towupper(c))) * 16777619u;
  return h;
}

SidBytes UserSid() {
  // A machine's own account: S-1-5-21-<machine>-1001, stable for its name.
  const auto& m = plat::Machine();
  DWORD h = NameHash(m.computerName);
  return MakeSid(5, {21, h, NameHash(m.userName + L"\\" + m.computerName), 0x5E7u ^ h, 1001});
}

struct Group {
  SidBytes sid;
  DWORD attributes;
};

constexpr DWORD kOn = SE_GROUP_MANDATORY | SE_GROUP_ENABLED_BY_DEFAULT | SE_GROUP_ENABLED;

std::vector<Group> Groups(const Identity& id) {
  std::vector<Group> groups;
  groups.push_back({MakeSid(1, {0}), kOn});  // Everyone
  if (id.admin)
    groups.push_back({MakeSid(5, {32, 544}), static_cast<DWORD>(id.elevated ? kOn | SE_GROUP_OWNER : SE_GROUP_USE_FOR_DENY_ONLY)});
  groups.push_back({MakeSid(5, {32, 545}), kOn});  // Users
  groups.push_back({MakeSid(5, {4}), kOn});        // INTERACTIVE
  groups.push_back({MakeSid(2, {0}), kOn});        // LOCAL
  groups.push_back({MakeSid(5, {11}), kOn});       // Authenticated Users
  groups.push_back({MakeSid(5, {15}), kOn});       // This Organization
  return groups;
}

DWORD SidLength(PSID sid) { return 8 + 4 * static_cast<DWORD>(static_cast<SID*>(sid)->SubAuthorityCount); }

bool ValidSid(PSID sid) {
  if (!sid) return false;
  auto* s = static_cast<SID*>(sid);
  return s->Revision == SID_REVISION && s->SubAuthorityCount <= SID_MAX_SUB_AUTHORITIES;
}

bool SameSid(PSID a, const unsigned char* b) { return std::memcmp(a, b, SidLength(a)) == 0; }

std::shared_ptr<TokenHandle> TokenFromHandle(HANDLE h) { return plat::LookupHandleAs<TokenHandle>(h); }

// Writes SID_AND_ATTRIBUTES entries followed by their SIDs.
template <typename Header>
BOOL WriteSids(const std::vector<Group>& entries, size_t headerSize, LPVOID info, DWORD length, PDWORD returnLength,
               const std::function<void(Header*, SID_AND_ATTRIBUTES*)>& start) {
  size_t needed = headerSize + entries.size() * sizeof(SID_AND_ATTRIBUTES);
  for (auto& e : entries) needed += e.sid.bytes.size();
  *returnLength = static_cast<DWORD>(needed);
  if (!info || length < needed) return Fail(ERROR_INSUFFICIENT_BUFFER, FALSE);
  auto* base = static_cast<unsigned char*>(info);
  auto* array = reinterpret_cast<SID_AND_ATTRIBUTES*>(base + headerSize);
  unsigned char* sids = base + headerSize + entries.size() * sizeof(SID_AND_ATTRIBUTES);
  start(reinterpret_cast<Header*>(base), array);
  for (size_t i = 0; i < entries.size(); ++i) {
    std::memcpy(sids, entries[i].sid.bytes.data(), entries[i].sid.bytes.size());
    array[i].Sid = sids;
    array[i].Attributes = entries[i].attributes;
    sids += entries[i].sid.bytes.size();
  }
  return TRUE;
}

template <typename T>
BOOL WriteFixed(const T& value, LPVOID info, DWORD length, PDWORD returnLength) {
  *returnLength = sizeof(T);
  if (!info || length < sizeof(T)) return Fail(ERROR_INSUFFICIENT_BUFFER, FALSE);
  std::memcpy(info, &value, sizeof(T));
  return TRUE;
}

bool IsCurrentThreadHandle(HANDLE h) { return h == plat::CurrentThreadPseudoHandle(); }

}  // namespace

namespace plat::process {

bool ShutdownPrivilegeEnabled() {
  auto token = ProcessToken();
  std::lock_guard<std::mutex> guard(token->lock);
  for (auto& p : token->privileges_)
    if (p.Luid.LowPart == kShutdownLuid) return (p.Attributes & SE_PRIVILEGE_ENABLED) != 0;
  return false;
}

}  // namespace plat::process

extern "C" BOOL WINAPI OpenProcessToken(HANDLE process, DWORD desiredAccess, PHANDLE token) {
  auto obj = plat::LookupHandle(process);
  if (!obj) return FALSE;
  if (!std::dynamic_pointer_cast<plat::process::ProcessObject>(obj)) return Fail(ERROR_INVALID_HANDLE, FALSE);
  if (!token) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  // A child runs as the same user with the same token contents.
  *token = plat::InsertHandle(std::make_shared<TokenHandle>(ProcessToken(), desiredAccess));
  return TRUE;
}

extern "C" BOOL WINAPI OpenThreadToken(HANDLE thread, DWORD desiredAccess, BOOL openAsSelf, PHANDLE token) {
  (void)desiredAccess;
  (void)openAsSelf;
  if (!IsCurrentThreadHandle(thread)) {
    auto obj = plat::LookupHandle(thread);
    if (!obj) return FALSE;
    if (obj->Kind() != plat::ObjectKind::Thread) return Fail(ERROR_INVALID_HANDLE, FALSE);
  }
  if (!token) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  // No thread impersonates anyone here.
  *token = nullptr;
  return Fail(ERROR_NO_TOKEN, FALSE);
}

extern "C" BOOL WINAPI GetTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS infoClass, LPVOID info,
                                           DWORD length, PDWORD returnLength) {
  auto h = TokenFromHandle(token);
  if (!h) return FALSE;
  if (!returnLength) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  if (!(h->access & TOKEN_QUERY)) return Fail(ERROR_ACCESS_DENIED, FALSE);
  const Identity& id = h->token->Who();
  switch (infoClass) {
    case TokenUser: {
      std::vector<Group> user{{UserSid(), 0}};
      return WriteSids<TOKEN_USER>(user, 0, info, length, returnLength, [](TOKEN_USER*, SID_AND_ATTRIBUTES*) {});
    }
    case TokenGroups: {
      auto groups = Groups(id);
      auto count = static_cast<DWORD>(groups.size());
      return WriteSids<TOKEN_GROUPS>(groups, offsetof(TOKEN_GROUPS, Groups), info, length, returnLength,
                                     [count](TOKEN_GROUPS* g, SID_AND_ATTRIBUTES*) { g->GroupCount = count; });
    }
    case TokenPrivileges: {
      std::lock_guard<std::mutex> guard(h->token->lock);
      auto& privileges = h->token->privileges_;
      size_t needed = offsetof(TOKEN_PRIVILEGES, Privileges) + privileges.size() * sizeof(LUID_AND_ATTRIBUTES);
      *returnLength = static_cast<DWORD>(needed);
      if (!info || length < needed) return Fail(ERROR_INSUFFICIENT_BUFFER, FALSE);
      auto* out = static_cast<TOKEN_PRIVILEGES*>(info);
      out->PrivilegeCount = static_cast<DWORD>(privileges.size());
      std::memcpy(out->Privileges, privileges.data(), privileges.size() * sizeof(LUID_AND_ATTRIBUTES));
      return TRUE;
    }
    case TokenElevationType:
      if (!id.uac) break;
      return WriteFixed<TOKEN_ELEVATION_TYPE>(
          !id.admin ? TokenElevationTypeDefault : (id.elevated ? TokenElevationTypeFull : TokenElevationTypeLimited),
          info, length, returnLength);
    case TokenElevation:
      if (!id.uac) break;
      return WriteFixed<TOKEN_ELEVATION>({id.elevated ? 1u : 0u}, info, length, returnLength);
    default: break;
  }
  return Fail(ERROR_INVALID_PARAMETER, FALSE);
}

extern "C" BOOL WINAPI AllocateAndInitializeSid(PSID_IDENTIFIER_AUTHORITY authority, BYTE count, DWORD sub0,
                                                DWORD sub1, DWORD sub2, DWORD sub3, DWORD sub4, DWORD sub5,
                                                DWORD sub6, DWORD sub7, PSID* sid) {
  if (!authority || !sid || count > 8) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  auto* s = static_cast<SID*>(std::calloc(1, 8 + 4 * 8));
  if (!s) return Fail(ERROR_NOT_ENOUGH_MEMORY, FALSE);
  s->Revision = SID_REVISION;
  s->SubAuthorityCount = count;
  s->IdentifierAuthority = *authority;
  DWORD subs[8] = {sub0, sub1, sub2, sub3, sub4, sub5, sub6, sub7};
  std::memcpy(reinterpret_cast<unsigned char*>(s) + 8, subs, 4 * count);
  *sid = s;
  return TRUE;
}

extern "C" PVOID WINAPI FreeSid(PSID sid) {
  std::free(sid);
  return nullptr;
}

extern "C" BOOL WINAPI IsValidSid(PSID sid) { return ValidSid(sid) ? TRUE : FALSE; }

extern "C" DWORD WINAPI GetLengthSid(PSID sid) { return ValidSid(sid) ? SidLength(sid) : 0; }

extern "C" BOOL WINAPI EqualSid(PSID sid1, PSID sid2) {
  if (!ValidSid(sid1) || !ValidSid(sid2)) return Fail(ERROR_INVALID_SID, FALSE);
  SetLastError(ERROR_SUCCESS);
  return SidLength(sid1) == SidLength(sid2) && SameSid(sid1, static_cast<unsigned char*>(sid2)) ? TRUE : FALSE;
}

extern "C" BOOL WINAPI CheckTokenMembership(HANDLE token, PSID sidToCheck, PBOOL isMember) {
  if (!isMember || !ValidSid(sidToCheck)) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  if (token) {
    // Only impersonation tokens qualify, and ours are all primary ones.
    if (!TokenFromHandle(token)) return FALSE;
    return Fail(ERROR_NO_IMPERSONATION_TOKEN, FALSE);
  }
  // The thread impersonates no one: the process token decides. Deny-only
  // groups don't count.
  *isMember = FALSE;
  for (auto& g : Groups(ProcessToken()->Who())) {
    if ((g.attributes & SE_GROUP_ENABLED) && SidLength(sidToCheck) == g.sid.bytes.size() &&
        SameSid(sidToCheck, g.sid.bytes.data())) {
      *isMember = TRUE;
      break;
    }
  }
  return TRUE;
}

extern "C" BOOL WINAPI IsUserAnAdmin() {
  auto admins = MakeSid(5, {32, 544});
  BOOL member = FALSE;
  if (!CheckTokenMembership(nullptr, admins.bytes.data(), &member)) return FALSE;
  return member;
}

extern "C" BOOL WINAPI LookupPrivilegeValueW(LPCWSTR systemName, LPCWSTR name, PLUID luid) {
  (void)systemName;  // every system name answers for this machine
  if (!name || !luid) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  for (const auto& p : kPrivileges) {
    if (wcscasecmp(p.name, name) == 0) {
      luid->LowPart = p.luid;
      luid->HighPart = 0;
      return TRUE;
    }
  }
  return Fail(ERROR_NO_SUCH_PRIVILEGE, FALSE);
}

extern "C" BOOL WINAPI AdjustTokenPrivileges(HANDLE token, BOOL disableAll, PTOKEN_PRIVILEGES newState,
                                             DWORD bufferLength, PTOKEN_PRIVILEGES previousState,
                                             PDWORD returnLength) {
  auto h = TokenFromHandle(token);
  if (!h) return FALSE;
  if (!(h->access & TOKEN_ADJUST_PRIVILEGES)) return Fail(ERROR_ACCESS_DENIED, FALSE);
  if (!disableAll && !newState) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  if (previousState && !returnLength) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  auto& t = *h->token;
  std::lock_guard<std::mutex> guard(t.lock);

  // The changes as (index into the token, new attributes).
  std::vector<std::pair<size_t, DWORD>> changes;
  bool notAll = false;
  if (disableAll) {
    for (size_t i = 0; i < t.privileges_.size(); ++i)
      if (t.privileges_[i].Attributes & SE_PRIVILEGE_ENABLED)
        changes.push_back({i, t.privileges_[i].Attributes & ~DWORD{SE_PRIVILEGE_ENABLED}});
  } else {
    for (DWORD k = 0; k < newState->PrivilegeCount; ++k) {
      const auto& want = newState->Privileges[k];
      size_t i = 0;
      while (i < t.privileges_.size() && !(t.privileges_[i].Luid.LowPart == want.Luid.LowPart &&
                                           t.privileges_[i].Luid.HighPart == want.Luid.HighPart))
        ++i;
      if (i == t.privileges_.size()) {
        notAll = true;
        continue;
      }
      DWORD attributes = t.privileges_[i].Attributes & ~DWORD{SE_PRIVILEGE_ENABLED};
      if (want.Attributes & SE_PRIVILEGE_ENABLED) attributes |= SE_PRIVILEGE_ENABLED;
      if (attributes != t.privileges_[i].Attributes) changes.push_back({i, attributes});
    }
  }
  if (previousState) {
    size_t needed = offsetof(TOKEN_PRIVILEGES, Privileges) + changes.size() * sizeof(LUID_AND_ATTRIBUTES);
    *returnLength = static_cast<DWORD>(needed);
    if (bufferLength < needed) return Fail(ERROR_INSUFFICIENT_BUFFER, FALSE);
    previousState->PrivilegeCount = static_cast<DWORD>(changes.size());
    for (size_t k = 0; k < changes.size(); ++k) previousState->Privileges[k] = t.privileges_[changes[k].first];
  }
  for (auto& [i, attributes] : changes) t.privileges_[i].Attributes = attributes;
  SetLastError(notAll ? ERROR_NOT_ALL_ASSIGNED : ERROR_SUCCESS);
  return TRUE;
}
