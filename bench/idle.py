#!/usr/bin/env python3
"""Idle cost as a bulletin-board host running many nodes sees it.

Starts COUNT instances of the real program, each in a pseudo-terminal of
80x25, waits until every one shows the main menu, then leaves them there for
SECONDS and sums their CPU time (/proc/PID/schedstat in nanoseconds; utime +
stime of /proc/PID/stat in clock ticks beside it) and their memory (VmRSS, and
PSS, which shares the common pages fairly). Then each one
goes once through the fee calculator; its peak memory is VmHWM, the high-water
mark of its resident set (ru_maxrss from wait4 would not do: Linux carries the
forking Python's size over the exec into it). Then each leaves with "4".

The last line is for tarifex-bench:
IDLE instances=... seconds=... cpu_percent=... rss_total_kb=... pss_total_kb=...
     peak_rss_kb=... exited_ok=... first_output_ms=...
"""

import argparse
import fcntl
import os
import select
import signal
import struct
import sys
import termios
import time

MENU_MARK = "[4] Leave this piece".encode()


def spawn(program, args):
    pid, fd = os.forkpty()
    if pid == 0:
        try:
            fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
            env = dict(os.environ, TERM="xterm-256color", LANG="C.UTF-8", LC_ALL="C.UTF-8")
            os.execve(program, [program] + args, env)
        finally:
            os._exit(127)
    os.set_blocking(fd, False)
    return pid, fd


def drain(fds, seen, timeout):
    """Reads what the instances wrote within timeout seconds; returns when nothing came."""
    ready, _, _ = select.select(list(fds), [], [], timeout)
    for fd in ready:
        try:
            data = os.read(fd, 65536)
        except (BlockingIOError, InterruptedError):
            continue
        except OSError:
            data = b""
        if not data:
            fds.discard(fd)
            continue
        seen[fd] = (seen[fd] + data)[-4096:] if MENU_MARK not in seen[fd] else seen[fd]
    return bool(ready)


def cpu_ns(pid):
    """Time on a CPU in nanoseconds (schedstat); None where the kernel keeps no such count."""
    try:
        with open(f"/proc/{pid}/schedstat") as f:
            return int(f.read().split()[0])
    except (OSError, ValueError, IndexError):
        return None


def cpu_ticks(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])  # utime, stime (fields 14 and 15)


def status_kb(pid, field):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0


def memory_kb(pid):
    rss = status_kb(pid, "VmRSS")
    pss = 0
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                if line.startswith("Pss:"):
                    pss = int(line.split()[1])
    except OSError:
        pass
    return rss, pss


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--program", default=os.path.join(os.path.dirname(__file__), "..", "build", "tarifex"))
    parser.add_argument("--count", type=int, default=200)
    parser.add_argument("--seconds", type=float, default=10.0)
    parser.add_argument("--settle", type=float, default=30.0, help="longest wait for every main menu")
    options = parser.parse_args()
    program = os.path.abspath(options.program)
    if not os.access(program, os.X_OK):
        print(f"no program at {program}")
        return 1

    instances = []  # (pid, fd)
    try:
        # The first one alone: how long until it shows anything.
        started = time.monotonic()
        pid, fd = spawn(program, [])
        instances.append((pid, fd))
        select.select([fd], [], [], 5.0)
        first_output_ms = (time.monotonic() - started) * 1000.0
        for _ in range(options.count - 1):
            instances.append(spawn(program, []))

        fds = {fd for _, fd in instances}
        seen = {fd: b"" for _, fd in instances}
        deadline = time.monotonic() + options.settle
        while time.monotonic() < deadline:
            drain(fds, seen, 0.2)
            if all(MENU_MARK in seen[fd] for _, fd in instances):
                break
        at_menu = sum(MENU_MARK in seen[fd] for _, fd in instances)
        # Let the last menus finish their write.
        while drain(fds, seen, 0.3):
            pass

        ticks_per_second = os.sysconf("SC_CLK_TCK")
        before = {pid: cpu_ticks(pid) for pid, _ in instances}
        before_ns = {pid: cpu_ns(pid) for pid, _ in instances}
        t0 = time.monotonic()
        # Idle: only a blocking wait here too, so the host's own share stays out.
        while time.monotonic() - t0 < options.seconds:
            drain(fds, seen, max(0.0, options.seconds - (time.monotonic() - t0)))
        elapsed = time.monotonic() - t0
        after = {pid: cpu_ticks(pid) for pid, _ in instances}
        after_ns = {pid: cpu_ns(pid) for pid, _ in instances}
        rss_total = pss_total = 0
        rss_max = 0
        for pid, _ in instances:
            rss, pss = memory_kb(pid)
            rss_total += rss
            pss_total += pss
            rss_max = max(rss_max, rss)
        ticks = sum(after[pid] - before[pid] for pid, _ in instances)
        # The clock ticks of /proc/PID/stat are 10 ms coarse; the scheduler's
        # own count is in nanoseconds, so it is the figure where it exists.
        if all(before_ns[pid] is not None and after_ns[pid] is not None for pid, _ in instances):
            cpu_seconds = sum(after_ns[pid] - before_ns[pid] for pid, _ in instances) / 1e9
            cpu_source = "schedstat"
        else:
            cpu_seconds = ticks / ticks_per_second
            cpu_source = "utime+stime"
        cpu_percent = 100.0 * cpu_seconds / elapsed

        # Once through the calculator, then the farewell.
        peak = 0
        for keys in (b"1", b"8", b">>>>>+-<", b"\x1b", b"4"):
            if keys == b"4":
                for pid, _ in instances:
                    try:
                        peak = max(peak, status_kb(pid, "VmHWM"))
                    except OSError:
                        pass
            for _, fd in instances:
                try:
                    os.write(fd, keys)
                except OSError:
                    pass
            end = time.monotonic() + 0.3
            while time.monotonic() < end:
                drain(fds, seen, 0.05)
        exited_ok = 0
        waiting = {pid for pid, _ in instances}
        deadline = time.monotonic() + 10.0
        while waiting and time.monotonic() < deadline:
            drain(fds, seen, 0.05)
            for pid in list(waiting):
                done, status = os.waitpid(pid, os.WNOHANG)
                if done == pid:
                    waiting.discard(pid)
                    if os.WIFEXITED(status) and os.WEXITSTATUS(status) == 0:
                        exited_ok += 1
        for pid in waiting:
            os.kill(pid, signal.SIGKILL)
            os.waitpid(pid, 0)
    finally:
        for _, fd in instances:
            try:
                os.close(fd)
            except OSError:
                pass

    n = len(instances)
    print(f"{at_menu} of {n} instances reached the main menu; first output after {first_output_ms:.1f} ms")
    print(f"idle {elapsed:.1f} s: {cpu_seconds * 1000:.3f} ms of CPU in all ({cpu_source}; utime+stime "
          f"{ticks} ticks of {1000 // ticks_per_second} ms) = {cpu_percent:.4f} % of one core "
          f"(goal: under 1 %) -> {'PASS' if cpu_percent < 1.0 else 'FAIL'}")
    print(f"memory: summed RSS {rss_total / 1024:.1f} MB (largest {rss_max} kB), summed PSS {pss_total / 1024:.1f} MB "
          f"(goal: under 1 GB) -> {'PASS' if rss_total < 1024 * 1024 else 'FAIL'}")
    print(f"peak memory of an instance (largest VmHWM, after the calculator): {peak} kB "
          f"(goal: under 4 MB) -> {'PASS' if 0 < peak < 4096 else 'FAIL'}; {exited_ok} of {n} ended with status 0")
    print(f"IDLE instances={n} seconds={elapsed:.2f} cpu_percent={cpu_percent:.4f} rss_total_kb={rss_total} "
          f"pss_total_kb={pss_total} peak_rss_kb={peak} exited_ok={exited_ok} first_output_ms={first_output_ms:.1f}")
    return 0 if at_menu == n else 1


if __name__ == "__main__":
    sys.exit(main())
