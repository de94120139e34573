/*
 * Finds the socket a connection opened by scanning /proc/self/fd. open_sockets() records the
 * socket inodes present beforehand. limit_unsent() later sets TCP_NOTSENT_LOWAT on each connected
 * IPv4 or IPv6 stream socket whose inode is new. bytes_acked() then reads the kernel's
 * acknowledged byte count from the descriptor limit_unsent() returned.
 */
#include "publish/unsent_limit.h"

#include <dirent.h>
#include <netinet/in.h>
// The kernel's own tcp_info: glibc's lacks tcpi_bytes_acked.
#include <linux/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <map>

namespace {

// The process's sockets: inode to descriptor.
std::map<ino_t, int> sockets_by_inode() {
  std::map<ino_t, int> found;
  DIR* fds = opendir("/proc/self/fd");
  if (!fds) return found;
  // The listing includes the descriptor opendir itself holds, which is skipped.
  const int own = dirfd(fds);
  while (const dirent* entry = readdir(fds)) {
    char* end = nullptr;
    const long fd = std::strtol(entry->d_name, &end, 10);
    // Entries such as . and .. leave end on a non-digit and are skipped.
    if (*end != '\0' || fd == own) continue;
    struct stat info {};
    if (fstat(static_cast<int>(fd), &info) == 0 && S_ISSOCK(info.st_mode))
      found.emplace(info.st_ino, static_cast<int>(fd));
  }
  closedir(fds);
  return found;
}

bool is_connected_tcp(int fd) {
  int type = 0;
  socklen_t length = sizeof type;
  if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_STREAM) return false;
  sockaddr_storage peer{};
  length = sizeof peer;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0) return false;
  return peer.ss_family == AF_INET || peer.ss_family == AF_INET6;
}

}  // namespace

std::set<ino_t> open_sockets() {
  std::set<ino_t> inodes;
  for (const auto& [inode, fd] : sockets_by_inode()) inodes.insert(inode);
  return inodes;
}

int limit_unsent(const std::set<ino_t>& before, int bytes) {
  int first = -1;
  for (const auto& [inode, fd] : sockets_by_inode()) {
    if (before.count(inode) || !is_connected_tcp(fd)) continue;
    // Every new socket is limited, but only the first one that accepted the option is returned; -1
    // when none did.
    if (setsockopt(fd, IPPROTO_TCP, TCP_NOTSENT_LOWAT, &bytes, sizeof bytes) == 0 && first < 0)
      first = fd;
  }
  return first;
}

long long bytes_acked(int fd) {
  if (fd < 0) return -1;
  tcp_info info{};
  socklen_t length = sizeof info;
  // A descriptor that is not a TCP socket makes the call fail and gives -1.
  if (getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) != 0) return -1;
  return static_cast<long long>(info.tcpi_bytes_acked);
}
