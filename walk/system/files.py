"""The files the walk writes for its user: each whole or not at all, and never through a link planted at its name.

A file is written under a fresh name of its own beside its final one,
made exclusively and without following links, then renamed over the final
name, which is replaced only where it is a regular file or nothing: a link,
a fifo, a device or a folder standing there is left as it is. The file
replaced keeps its mode; a new one gets what the umask gives.

What the walk reads of a learner (their program, its input, their answers) is read by
read_to_end: to its end or a deadline, never blocking past it.
"""

import contextlib
import os
import re
import select
import stat
import tempfile
import time


# C0, DEL and C1 controls, and the surrogates that the bytes of a name that are no UTF-8 decode to
UNSHOWN = re.compile("[\x00-\x1f\x7f-\x9f\ud800-\udfff]")


def escaped(found):
    code = ord(found.group())
    if code < 0xA0 or 0xDC80 <= code <= 0xDCFF:
        return "\\x%02x" % (code & 0xFF)  # a control, or the byte a surrogate stands for
    return "\\u%04x" % code


def shown(text):
    """A name (or a line naming one) as a terminal may show it: a control character, which would act
    on the terminal (an escape that sets its title or its clipboard), and a byte that is no UTF-8 are
    each written as \\xNN."""
    return UNSHOWN.sub(escaped, text)


class Refused(Exception):
    """A name the walk will not write: one line saying why and what to do."""


def standing(path):
    """What stands at path, its last name unfollowed: None, "file", "symbolic link", "folder", "fifo", "socket" or "device"."""
    try:
        mode = os.lstat(path).st_mode
    except OSError:
        return None  # nothing, or a folder that cannot be searched: making the file says what stands in the way
    kinds = ((stat.S_ISREG, "file"), (stat.S_ISLNK, "symbolic link"), (stat.S_ISDIR, "folder"), (stat.S_ISFIFO, "fifo"),
             (stat.S_ISSOCK, "socket"))
    return next((kind for test, kind in kinds if test(mode)), "device")


def check(path, fix):
    """Refused unless path names a regular file or nothing; fix says what the user can do instead."""
    found = standing(path)
    if found == "symbolic link":
        raise Refused("cannot write %s: it is a symbolic link, and the walk writes through none: remove the link or %s" % (path, fix))
    if found not in (None, "file"):
        raise Refused("cannot write %s: it is a %s, not a regular file: %s" % (path, found, fix))


def creation_mode():
    """The mode a plain open() would give a new file: a fresh temporary file is private."""
    mask = os.umask(0o022)
    os.umask(mask)
    return 0o666 & ~mask


def mode_for(path):
    """The mode the file written at path gets: the one of the file it replaces (which its user may have
    made private), else a new file's."""
    try:
        st = os.lstat(path)
    except OSError:
        return creation_mode()
    return stat.S_IMODE(st.st_mode) if stat.S_ISREG(st.st_mode) else creation_mode()


def replace(path, text, fix):
    """Writes text to path: first to a fresh file beside it, then renamed over it, so that it is never half-written."""
    check(path, fix)
    mode = mode_for(path)
    try:
        # mkstemp: O_CREAT|O_EXCL|O_NOFOLLOW under an unpredictable name, so nothing planted is followed
        handle, partial = tempfile.mkstemp(dir=os.path.dirname(path) or ".", prefix="." + os.path.basename(path) + ".",
                                           suffix=".partial")
    except OSError as err:
        raise Refused("cannot write %s: %s: %s" % (path, err.strerror, fix)) from None
    try:
        with os.fdopen(handle, "w", encoding="utf-8") as f:
            os.fchmod(f.fileno(), mode)
            f.write(text)
        check(path, fix)  # whatever came to stand there while it was written
        os.replace(partial, path)
    except BaseException as err:
        with contextlib.suppress(OSError):
            os.remove(partial)
        if isinstance(err, OSError):
            raise Refused("cannot write %s: %s: %s" % (path, err.strerror, fix)) from None
        raise


class Late(Exception):
    """What was read came to no end by the deadline."""


def read_to_end(fd, deadline, most):
    """The bytes a non-blocking fd gives up to its end: Late if it has not ended by the deadline; past
    `most`, the reading stops, so that more than `most` bytes means there was more. An OSError of a
    read goes to the caller."""
    chunks, size = [], 0
    while size <= most:
        try:
            chunk = os.read(fd, 1 << 16)
        except BlockingIOError:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([fd], [], [], left)[0]:
                raise Late() from None
            continue
        if not chunk:
            break
        chunks.append(chunk)
        size += len(chunk)
    return b"".join(chunks)


class NoFile(Exception):
    """What stands at a name to be read is neither a plain file nor a pipe: what it is ("a device")."""


def kind_of(mode):
    """What a name that is neither a plain file nor a pipe stands for, links followed."""
    return "a folder" if stat.S_ISDIR(mode) else "a socket" if stat.S_ISSOCK(mode) else "a device"


def read_plain(path, deadline, most):
    """The bytes of the plain file or pipe at path, read as read_to_end reads them: NoFile for anything
    else, which is never opened (a device may never end, or act as it is opened); Late by the deadline.
    An OSError of the opening or a read goes to the caller."""
    st = os.stat(path)
    if not (stat.S_ISREG(st.st_mode) or stat.S_ISFIFO(st.st_mode)):
        raise NoFile(kind_of(st.st_mode))
    # never blocking: a fifo's opening would wait for its writer
    fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK | os.O_NOCTTY | os.O_CLOEXEC)
    try:
        st = os.fstat(fd)  # what was opened, which need not be what was looked at
        if not (stat.S_ISREG(st.st_mode) or stat.S_ISFIFO(st.st_mode)):
            raise NoFile(kind_of(st.st_mode))
        return read_to_end(fd, deadline, most)
    finally:
        os.close(fd)
