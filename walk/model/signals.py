"""The program's signals as the debugger holds them: what it sends.

A debugger takes a signal the program sends it for its own. The drivers stop the program at a
call that would signal the debugger (SIGNAL_CALLS, sends_to_debugger); this module knows no debugger.
"""

import signal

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
