// Keeps what the connection's socket holds unsent small, so that the
// backlog of a slow link waits in the send queue, where the publisher sees
// and thins it, and not in the kernel, where it only adds delay. Linux's
// TCP_NOTSENT_LOWAT bounds the unsent bytes alone and leaves the data in
// flight to the congestion window; a small SO_SNDBUF would bound both and
// cap the throughput of a long path (one buffer per round trip).
//
// FFmpeg does not hand out its socket: it is found among the process's
// sockets as the TCP socket that appeared while the connection was opened.
#pragma once

#include <set>
#include <sys/types.h>

// The process's sockets (their inodes), before a connection is opened.
std::set<ino_t> open_sockets();
// Sets TCP_NOTSENT_LOWAT to `bytes` on each connected TCP socket that is
// not among `before`; the first such socket, or -1.
int limit_unsent(const std::set<ino_t>& before, int bytes);
// Bytes the peer acknowledged on TCP socket `fd` (Linux's tcp_info); -1
// when unknown.
long long bytes_acked(int fd);
