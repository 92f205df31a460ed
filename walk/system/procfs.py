"""What /proc says of the processes this user can see."""

import os
import struct


def pids():
    """Every process this user can see."""
    return [int(pid) for pid in os.listdir("/proc") if pid.isdigit()]


def processes():
    """(pid, argv) of every process this user can see."""
    for pid in pids():
        try:
            with open("/proc/%d/cmdline" % pid, "rb") as f:
                yield pid, f.read().decode(errors="replace").split("\0")
        except OSError:
            continue


def command_line(pid):
    """A process's arguments, its program first; None once it is gone, or when they cannot be read."""
    try:
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            words = f.read().split(b"\0")
    except OSError:
        return None
    if words and words[-1] == b"":
        words.pop()
    return [os.fsdecode(word).encode("utf-8", "surrogateescape").decode("utf-8", "replace") for word in words] or None


def stat(pid):
    """(parent pid, state, start time) of a process, None once it is gone."""
    try:
        with open("/proc/%d/stat" % pid, encoding="utf-8", errors="replace") as f:
            fields = f.read().rsplit(")", 1)[1].split()  # the name before it may hold anything
    except OSError:
        return None
    return int(fields[1]), fields[0], int(fields[19])


def table():
    """{pid: (parent pid, state, start time)} of every process this user can see, read once."""
    out = {}
    for pid in pids():
        got = stat(pid)
        if got is not None:
            out[pid] = got
    return out


def family(pid):
    """The table() of every process pid started, or that they started in turn, zombies too, read
    from each thread's list of its children: a few reads where table() reads every process there is.
    table() itself where the system keeps no such lists."""
    if not os.path.exists("/proc/thread-self/children"):
        return table()
    out, frontier = {}, [pid]
    while frontier:
        for child in children(frontier.pop()):
            got = stat(child)
            if got is not None and child not in out:
                out[child] = got
                frontier.append(child)
    return out


def children(pid):
    """The processes pid started, or that came back to it, zombies too, from each of its threads' lists."""
    try:
        threads = os.listdir("/proc/%d/task" % pid)
    except OSError:
        return []  # gone
    out = []
    for thread in threads:
        try:
            with open("/proc/%d/task/%s/children" % (pid, thread), encoding="ascii") as f:
                out.extend(int(child) for child in f.read().split())
        except OSError:
            continue
    return out


def thread_states(pid):
    """The state of each thread of a process that has not ended (R, S, D, T, t...), [] once all have: a
    process whose first thread has ended shows that one's Z in its own stat, though it lives on in another."""
    try:
        threads = os.listdir("/proc/%d/task" % pid)
    except OSError:
        return []
    states = []
    for thread in threads:
        try:
            with open("/proc/%d/task/%s/stat" % (pid, thread), encoding="utf-8", errors="replace") as f:
                state = f.read().rsplit(")", 1)[1].split()[0]
        except (OSError, IndexError):
            continue
        if state not in ("Z", "X"):
            states.append(state)
    return states


def descendants(pid, processes=None):
    """Every live process that pid started, or that they started in turn (of processes, a table())."""
    parent = {child: got[0] for child, got in (table() if processes is None else processes).items() if got[1] != "Z"}
    found, frontier = [], [pid]
    while frontier:
        here = frontier.pop()
        children = [child for child, up in parent.items() if up == here]
        found += children
        frontier += children
    return found


def name(pid):
    """A process's command name, as ps shows it; its pid once it is gone."""
    try:
        with open("/proc/%d/comm" % pid, encoding="utf-8", errors="replace") as f:
            return f.read().strip()
    except OSError:
        return str(pid)


def environment(pid):
    """A process's environment as a set of b"NAME=value" entries, empty if unreadable."""
    try:
        with open("/proc/%d/environ" % pid, "rb") as f:
            return set(f.read().split(b"\0"))
    except OSError:
        return set()


def started(pid):
    """A process's start time, which tells it from a later process given the same pid; None once it is gone."""
    got = stat(pid)
    return None if got is None else got[2]


# What a signal does to a process that neither catches nor ignores it, where that is not its end:
# SIGCHLD, SIGCONT, SIGURG and SIGWINCH are let go; SIGSTOP, SIGTSTP, SIGTTIN and SIGTTOU stop it.
SPARED_BY_DEFAULT = {17, 18, 19, 20, 21, 22, 23, 28}


def signal_state(pid):
    """{"ignored", "caught", "blocked": bit masks, signal N at bit N - 1} of a process (its main thread's
    mask), None when /proc cannot tell."""
    masks = {}
    try:
        with open("/proc/%d/status" % pid, encoding="utf-8") as f:
            for line in f:
                name, _, value = line.partition(":")
                if name in ("SigIgn", "SigCgt", "SigBlk"):
                    masks[name] = int(value, 16)
    except (OSError, ValueError):
        return None
    if len(masks) != 3:
        return None
    return {"ignored": masks["SigIgn"], "caught": masks["SigCgt"], "blocked": masks["SigBlk"]}


def signal_ends(pid, signum):
    """Whether the signal, delivered now, ends the process: it has no handler for it, does not
    ignore it, and the signal's own action is to end it. True when /proc cannot tell."""
    masks = {}
    try:
        with open("/proc/%d/status" % pid, encoding="utf-8") as f:
            for line in f:
                name, _, value = line.partition(":")
                if name in ("SigCgt", "SigIgn"):
                    masks[name] = int(value, 16)
    except (OSError, ValueError):
        return True
    taken = masks.get("SigCgt", 0) | masks.get("SigIgn", 0)
    return not (taken >> (signum - 1) & 1) and signum not in SPARED_BY_DEFAULT


def descriptor_of(pid, fd):
    """What a process's descriptor names (a path, "pipe:[…]"); "" if it has no such descriptor, or is
    gone; None when /proc does not say (it tells only those who may trace the process)."""
    try:
        return os.readlink("/proc/%d/fd/%d" % (pid, fd))
    except PermissionError:
        return None
    except OSError:
        return ""


# The numbers of the calls that read a descriptor (read, pread64, readv, preadv, preadv2) as /proc names
# them, by the ELF machine of the program that makes them: a 32-bit program on a 64-bit kernel
# makes its own ABI's calls. The rest (arm64, riscv) share the generic table.
READ_CALLS = {3: {3, 180, 145, 333, 378}, 62: {0, 17, 19, 295, 327}}
GENERIC_READ_CALLS = {63, 67, 65, 69, 286}


def read_calls(pid):
    """READ_CALLS of the process's program; None when /proc does not say."""
    try:
        with open("/proc/%d/exe" % pid, "rb") as f:
            head = f.read(20)
    except PermissionError:
        return None
    except OSError:
        return set()  # gone
    return READ_CALLS.get(int.from_bytes(head[18:20], "little"), GENERIC_READ_CALLS)


def waits_on(pid, path, reads):
    """Whether a thread of the process waits in a call that reads a descriptor of path (a terminal);
    reads: read_calls(pid). None when /proc does not say."""
    try:
        threads = os.listdir("/proc/%d/task" % pid)
    except PermissionError:
        return None
    except OSError:
        return False  # gone
    for thread in threads:
        try:
            with open("/proc/%d/task/%s/syscall" % (pid, thread), encoding="ascii") as f:
                fields = f.read().split()
        except PermissionError:
            return None
        except OSError:
            continue  # gone
        # "running", "-1 sp pc" outside a call, else the call's number, its arguments, sp and pc
        if len(fields) < 3 or not fields[0].isdigit() or int(fields[0]) not in reads:
            continue
        fd = int(fields[1], 16)
        if fd < 1 << 20 and descriptor_of(pid, fd) == path:
            return True
    return False


PAGE = os.sysconf("SC_PAGE_SIZE") if hasattr(os, "sysconf") else 4096
# pagemap's bits of a page: in memory, or in swap; a page with neither the process never touched
PRESENT, SWAPPED = 1 << 63, 1 << 62


class Memory:
    """A process's memory read through /proc/PID/mem, far cheaper than through a debugger for a large
    object, and which of its pages it has ever touched (/proc/PID/pagemap): a page of a private
    anonymous mapping it never touched holds zeros, and is not read. Each call None, or False,
    where the system does not let the walk read it."""

    def __init__(self, pid):
        self.pid = pid
        self.mem = os.open("/proc/%d/mem" % pid, os.O_RDONLY | os.O_CLOEXEC)
        try:
            self.pagemap = os.open("/proc/%d/pagemap" % pid, os.O_RDONLY | os.O_CLOEXEC)
        except OSError:
            self.pagemap = None

    def read(self, address, size):
        """The bytes at the address, None where any of them cannot be read."""
        out = []
        while size > 0:
            try:
                got = os.pread(self.mem, size, address)
            except (OSError, OverflowError):
                return None
            if not got:
                return None
            out.append(got)
            address += len(got)
            size -= len(got)
        return b"".join(out)

    def untouched(self, first, count):
        """Of the `count` pages from page number `first`, a bool each: whether it lies in a private mapping
        of no file and the process never touched it (neither in memory nor in swap), so that it holds zeros
        (a file's untouched pages hold what the file does); None where the system does not tell."""
        if self.pagemap is None:
            return None
        try:
            data = os.pread(self.pagemap, 8 * count, 8 * first)
            plain = self.plain(first * PAGE, (first + count) * PAGE)
        except (OSError, OverflowError, ValueError, IndexError):
            return None
        if len(data) != 8 * count:
            return None
        entries = struct.unpack("<%dQ" % count, data)
        return [not entries[k] & (PRESENT | SWAPPED) and any(low <= (first + k) * PAGE < high for low, high in plain)
                for k in range(count)]

    def plain(self, start, end):
        """The private mappings of no file that meet [start, end)."""
        out = []
        with open("/proc/%d/maps" % self.pid, encoding="utf-8", errors="replace") as f:
            for line in f:
                fields = line.split()
                low, high = (int(x, 16) for x in fields[0].split("-"))
                if high > start and low < end and fields[1].endswith("p") and fields[4] == "0":
                    out.append((low, high))
        return out

    def close(self):
        for fd in (self.mem, self.pagemap):
            if fd is not None:
                os.close(fd)
        self.mem = self.pagemap = None


def group(pid):
    """A process's process group, None once it is gone."""
    try:
        with open("/proc/%d/stat" % pid, encoding="utf-8", errors="replace") as f:
            return int(f.read().rsplit(")", 1)[1].split()[2])
    except (OSError, ValueError, IndexError):
        return None


def thread_group(tid):
    """The process a thread belongs to (a process's own id for itself), None once it is gone."""
    try:
        with open("/proc/%d/status" % tid, encoding="utf-8") as f:
            for line in f:
                if line.startswith("Tgid:"):
                    return int(line.split()[1])
    except (OSError, ValueError):
        pass
    return None


def ancestors(pid, until):
    """The processes above pid, its parent first, up to (not including) `until` or the first process."""
    out = []
    got = stat(pid)
    while got is not None and got[0] not in (0, 1, until) and got[0] not in out:
        out.append(got[0])
        got = stat(got[0])
    return out


def signal_reaches(sender, target, among):
    """Whether a signal sent by kill(target, ...) from the process sender reaches one of the processes among:
    target a process (or a thread of it), 0 the sender's own process group, -1 every process it may
    signal, -N the process group N."""
    if target == -1:
        return bool(among)
    if target > 0:
        return thread_group(target) in among
    wanted = group(sender) if target == 0 else -target
    return wanted is not None and any(group(pid) == wanted for pid in among)


def pidfd_process(pid, fd):
    """The process a pidfd descriptor of pid's refers to, None when it is no pidfd."""
    try:
        with open("/proc/%d/fdinfo/%d" % (pid, fd), encoding="utf-8") as f:
            for line in f:
                if line.startswith("Pid:"):
                    return int(line.split()[1])
    except (OSError, ValueError):
        pass
    return None
