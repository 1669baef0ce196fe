// Delayed moves, kept in the machine folder until the machine restarts.
//
// The file "pending-moves" holds one record per move, in order: the source
// on one line, the destination (empty for a delete) on the next, as UTF-8.
// Windows paths can't contain line breaks, so no escaping is needed; paths
// with control characters are refused.
#include "plat/pending.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "plat/error.h"
#include "plat/machine.h"
#include "plat/strconv.h"
#include "win/winerror.h"

namespace plat {
namespace {

std::string PendingFile() { return MachineRoot() + "/pending-moves"; }

bool HasControl(const std::wstring& text) {
  for (wchar_t c : text)
    if (c < 32) return true;
  return false;
}

}  // namespace

bool RecordPendingMove(const std::wstring& source, const std::wstring& destination) {
  if (source.empty() || HasControl(source) || HasControl(destination)) return Fail(ERROR_INVALID_NAME, false);
  std::string record = ToUtf8(source) + "\n" + ToUtf8(destination) + "\n";
  int fd = open(PendingFile().c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) {
    SetLastErrorFromErrno(errno);
    return false;
  }
  // One write under an exclusive lock keeps records of several processes whole.
  while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {
  }
  size_t done = 0;
  bool ok = true;
  while (done < record.size()) {
    ssize_t n = write(fd, record.data() + done, record.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      SetLastErrorFromErrno(errno);
      ok = false;
      break;
    }
    done += static_cast<size_t>(n);
  }
  close(fd);
  return ok;
}

std::vector<PendingMove> ReadPendingMoves() {
  std::vector<PendingMove> moves;
  int fd = open(PendingFile().c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return moves;
  while (flock(fd, LOCK_SH) != 0 && errno == EINTR) {
  }
  std::string data;
  char buf[8192];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
    if (n > 0) data.append(buf, static_cast<size_t>(n));
  close(fd);
  size_t pos = 0;
  while (pos < data.size()) {
    size_t a = data.find('\n', pos);
    if (a == std::string::npos) break;
    size_t b = data.find('\n', a + 1);
    if (b == std::string::npos) break;
    moves.push_back({FromUtf8(std::string_view(data).substr(pos, a - pos)),
                     FromUtf8(std::string_view(data).substr(a + 1, b - a - 1))});
    pos = b + 1;
  }
  return moves;
}

void ClearPendingMoves() { unlink(PendingFile().c_str()); }

}  // namespace plat
