"""The walk's cache, outside the source tree: where it lies, what makes it the user's own, and
the bytecode of the walk's modules kept there."""

import contextlib
import os
import stat
import sys

from walk.system.failure import Failure

BYTECODE = "bytecode"


def cache_root(environ=os.environ):
    base = environ.get("XDG_CACHE_HOME", "")
    if not os.path.isabs(base):  # relative or unset: ignored, as the XDG rules say
        base = os.path.join(os.path.expanduser("~"), ".cache")
    return os.path.join(base, "pointer-steps")


def refuse_unless_mine(st, path):
    """Only the user may have made, and only the user may change, what the walk will run."""
    if st.st_uid != os.geteuid():
        raise Failure("%s, in the walk's cache, belongs to another user: remove it, or set XDG_CACHE_HOME to a folder "
                      "of your own" % path)
    if st.st_mode & 0o022:
        raise Failure("others can write %s, in the walk's cache: remove it, or set XDG_CACHE_HOME to a folder of your own"
                      % path)


def own_folder(path, make=True):
    """A folder of the cache, made 0700 if missing, and refused unless it is the user's alone to change."""
    if make:
        with contextlib.suppress(FileExistsError):
            os.mkdir(path, 0o700)
    st = os.lstat(path)
    if stat.S_ISLNK(st.st_mode) and st.st_uid == os.geteuid():
        st = os.stat(path)  # a link of the user's own to a folder elsewhere
    if not stat.S_ISDIR(st.st_mode):
        raise Failure("%s, in the walk's cache, is not a folder: remove it, or set XDG_CACHE_HOME to another folder" % path)
    refuse_unless_mine(st, path)


def base_folder(path):
    """The folder the cache lies in, made 0700 if missing, as the XDG rules say; one that others can write must be sticky."""
    with contextlib.suppress(FileExistsError):
        os.makedirs(path, 0o700)
    st = os.stat(path)
    if st.st_mode & 0o002 and not st.st_mode & stat.S_ISVTX:
        raise Failure("anyone can rename what %s holds: set XDG_CACHE_HOME to a folder of your own" % path)


def bytecode_folder(environ=os.environ):
    """(folder, None): where the walk's modules are compiled once (sys.pycache_prefix), made and
    checked as the cache's own folders are; (None, why) when the cache is refused, and (None, None)
    when it cannot be made (a home that cannot be written): the walk then compiles them each time."""
    root = cache_root(environ)
    folder = os.path.join(root, BYTECODE)
    try:
        base_folder(os.path.dirname(root))
        own_folder(root)
        own_folder(folder)
    except Failure as err:
        return None, str(err)
    except OSError:
        return None, None
    return folder, None


@contextlib.contextmanager
def compiled_into(folder):
    """Modules imported within are compiled into folder, once (None: each time, keeping nothing);
    the folders Python makes there are the user's alone, whatever the umask. What Python imports
    later of its own accord (an encoding) is compiled as before: each time."""
    was = sys.pycache_prefix, sys.dont_write_bytecode
    sys.pycache_prefix, sys.dont_write_bytecode = folder, folder is None
    mask = os.umask(0o077)
    try:
        yield
    finally:
        os.umask(mask)
        sys.pycache_prefix, sys.dont_write_bytecode = was[0], True
