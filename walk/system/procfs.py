"""What /proc says of the processes this user can see."""

import os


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
