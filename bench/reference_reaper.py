"""This machine's floor for exit -> reaped: a minimal reaper.

    python3 bench/reference_reaper.py PROGRAM [ARGUMENT...]

Starts the program, waits on its pidfd, reaps it at once, then waits until it
is killed.
"""

import os, select, sys
pid = os.posix_spawn(sys.argv[1], sys.argv[1:], os.environ)
fd = os.pidfd_open(pid)
poll = select.epoll()
poll.register(fd, select.EPOLLIN)
poll.poll()
os.waitid(os.P_PIDFD, fd, os.WEXITED)
select.select([], [], [])
