"""The program's signals as the debugger holds them: what it starts with, and what it sends.

A debugger passes on to the program what it ignores itself, clears its mask, and takes a signal
the program sends it for its own. The drivers give the program, at its first instruction, the
signals it would start with without the walk (give_signals), and stop it at a call that would
signal the debugger (SIGNAL_CALLS, sends_to_debugger); this module knows no debugger.
"""

import signal
import struct

from walk.system import procfs


def signal_name(number):
    """A signal's name by its number on this system (SIGKILL), SIG<number> for one Python does not name."""
    try:
        return signal.Signals(number).name
    except ValueError:
        return "SIG%d" % number


# The C library's calls that send a signal to a process, each as (where its target lies among its
# arguments, where its signal lies, how the target is given): "pid" as kill takes it (a process,
# 0 for the caller's group, -1 for all, -N for group N), "group" as killpg takes it, "pidfd" a
# descriptor of a process. syscall() names the call it makes by its number first.
SIGNAL_CALLS = {
    "kill": (0, 1, "pid"),
    "killpg": (0, 1, "group"),
    "sigqueue": (0, 1, "pid"),
    "tgkill": (0, 2, "pid"),
    "pidfd_send_signal": (0, 1, "pidfd"),
}
# the same system calls made through syscall(), by their numbers on x86-64 and on 32-bit x86
SIGNAL_SYSTEM_CALLS = {
    8: {62: "kill", 200: "tkill", 234: "tgkill", 129: "rt_sigqueueinfo", 297: "rt_tgsigqueueinfo", 424: "pidfd_send_signal"},
    4: {37: "kill", 238: "tkill", 270: "tgkill", 178: "rt_sigqueueinfo", 335: "rt_tgsigqueueinfo", 424: "pidfd_send_signal"},
}
SYSTEM_CALL_ARGUMENTS = {"kill": (0, 1, "pid"), "tkill": (0, 1, "pid"), "tgkill": (0, 2, "pid"), "rt_sigqueueinfo": (0, 1, "pid"),
                         "rt_tgsigqueueinfo": (0, 2, "pid"), "pidfd_send_signal": (0, 1, "pidfd")}
# as many arguments as a driver reads at such a call
SIGNAL_CALL_ARGUMENTS = 4


def signal_sent(call, args, pointer_size):
    """(target as kill takes it, or ("pidfd", descriptor); signal number) of a call of SIGNAL_CALLS or
    syscall() given its arguments as unsigned words; None for another system call, or no signal."""
    if call == "syscall":
        name = SIGNAL_SYSTEM_CALLS.get(pointer_size, {}).get(args[0])
        if name is None:
            return None
        args, (target, number, how) = args[1:], SYSTEM_CALL_ARGUMENTS[name]
    else:
        target, number, how = SIGNAL_CALLS[call]
    # the pid and the signal are ints, their words' low 32 bits
    who = (args[target] + 2 ** 31) % 2 ** 32 - 2 ** 31
    signum = args[number] % 2 ** 32
    if not signum or signum > 64:
        return None  # 0 asks only whether the process is there
    if how == "group":
        who = -who if who > 0 else 0 if who == 0 else None
        if who is None:
            return None
    return (("pidfd", who) if how == "pidfd" else who), signum


def sends_to_debugger(program, sent, debugger):
    """Whether a signal the program sends (signal_sent's) would reach one of the debugger's processes."""
    target = sent[0]
    if isinstance(target, tuple):
        target = procfs.pidfd_process(program, target[1])
        if target is None:
            return False
    return procfs.signal_reaches(program, target, debugger)


# The system calls give_signals makes the program run: their numbers on x86-64 and on 32-bit x86, the
# instruction that makes one, the registers that hold its number and arguments (and those it changes)
SYSTEM_CALLS = {"rt_sigaction": {8: 13, 4: 174}, "rt_sigprocmask": {8: 14, 4: 175}}
SYSTEM_CALL_CODE = {8: b"\x0f\x05", 4: b"\xcd\x80"}  # syscall; int $0x80
SYSTEM_CALL_REGISTERS = {8: ("rax", "rdi", "rsi", "rdx", "r10"), 4: ("eax", "ebx", "ecx", "edx", "esi")}
SAVED_REGISTERS = {8: ("rip", "rsp", "rax", "rdi", "rsi", "rdx", "r10", "rcx", "r11", "eflags"),
                   4: ("eip", "esp", "eax", "ebx", "ecx", "edx", "esi", "eflags")}
SIG_SETMASK = 2
SIGNAL_SET_BYTES = 8  # the kernel's sigset_t
UNCHANGEABLE = (signal.SIGKILL, signal.SIGSTOP)


def signal_calls(state, wanted, pointer_size):
    """The system calls (name, arguments, the bytes its pointer argument points at) that leave a process whose
    /proc signal state (procfs.signal_state) is `state` with the signals `wanted` ({"ignored", "blocked"}:
    lists of numbers) ignored and blocked. A signal it has a handler for is left as it is."""
    calls = []
    ignored = set(wanted.get("ignored", ()))
    words = "<QQQ" if pointer_size == 8 else "<III"
    for number in range(1, 65):
        if number in UNCHANGEABLE or state["caught"] >> (number - 1) & 1:
            continue
        if (number in ignored) != bool(state["ignored"] >> (number - 1) & 1):
            # the kernel's struct sigaction: its handler (SIG_IGN 1, SIG_DFL 0), flags, restorer, mask
            action = struct.pack(words, 1 if number in ignored else 0, 0, 0) + bytes(SIGNAL_SET_BYTES)
            calls.append(("rt_sigaction", [number, DATA, 0, SIGNAL_SET_BYTES], action))
    blocked = sum(1 << (n - 1) for n in wanted.get("blocked", ()) if n not in UNCHANGEABLE)
    if blocked != state["blocked"]:
        calls.append(("rt_sigprocmask", [SIG_SETMASK, DATA, 0, SIGNAL_SET_BYTES], blocked.to_bytes(SIGNAL_SET_BYTES, "little")))
    return calls


DATA = object()  # the argument that points at a call's bytes


def give_signals(session, pid, wanted):
    """Gives the program, stopped at its first instruction, the signal dispositions and mask it would have
    without the debugger (wanted: what the walk was given, process.program_signals): a debugger passes on
    what it ignores (lldb's server, SIGPIPE), clears the mask, or catches what the walk was given ignored.
    The calls run in the program, one instruction written where it stands and taken back after."""
    state = procfs.signal_state(pid)
    if state is None or wanted is None:
        return
    size = session.pointer_size()
    calls = signal_calls(state, wanted, size)
    saved = session.read_registers(SAVED_REGISTERS[size]) if calls else None
    code = session.read_memory(saved[SAVED_REGISTERS[size][0]], len(SYSTEM_CALL_CODE[size])) if calls else None
    if code is None:
        return
    pc, sp = saved[SAVED_REGISTERS[size][0]], saved[SAVED_REGISTERS[size][1]]
    # below the stack pointer, past any red zone: nothing lives there as the program starts
    scratch = (sp - 4096) & ~15
    try:
        session.write_memory(pc, SYSTEM_CALL_CODE[size])
        for name, args, data in calls:
            session.write_memory(scratch, data)
            values = [SYSTEM_CALLS[name][size]] + [scratch if a is DATA else a for a in args]
            session.write_registers({SAVED_REGISTERS[size][0]: pc, **dict(zip(SYSTEM_CALL_REGISTERS[size], values))})
            session.step_instruction()
    finally:
        session.write_memory(pc, code)
        session.write_registers(saved)
