"""Builds a learner's own C or C++ file for the walk: the debug preset's flags, the
undefined-behaviour sanitizer, and a cache outside the source tree that runs
only what it built."""

import contextlib
import errno
import hashlib
import json
import os
import re
import shutil
import stat
import struct
import subprocess
import sys
import tempfile
import time

from walk.build.cache import base_folder, cache_root, own_folder, refuse_unless_mine
from walk.system import files
from walk.build.directives import refuse_line_directives
from walk.model import fill
from walk.system.files import Late, read_to_end
from walk.system.process import Failure, need, refuse_noexec, run_bounded

# The program's own flags, which its build reads too.
FLAGS_FILE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "flags.txt")
# Reports each signed overflow, bad shift and division by zero as it happens and
# lets the program go on; at -O0 every local keeps its own storage.
SANITIZER = ["-fsanitize=undefined", "-fno-omit-frame-pointer"]
# Fills each variable declared without a value as its declaration runs, so that every store the
# program makes shows (walk/model/fill.py); clang records that in the debug information only when told.
FILL = [fill.FLAG, "-grecord-gcc-switches"]
PACKAGES = {"g++": "apt-get install g++", "clang++": "apt-get install clang", "gcc": "apt-get install g++",
            "clang": "apt-get install clang"}
# A .c file is C, as the compilers take it: compiled by the C compiler beside the C++ one named
# (g++'s gcc, clang++'s clang), to the C standard of the program's own C++ one.
C_STANDARD = "-std=c17"
C_COMPILERS = (("clang++", "clang"), ("g++", "gcc"), ("c++", "cc"))
TIMEOUT = 120  # the compile's, when --timeout gives none
MEMORY = 4 << 30  # address space for the compiler and all it starts: real C++ takes well under 1 GiB
LARGEST_SOURCE = 4 << 20
LARGEST_HEADER = 256 << 20
LAYOUT = b"pointer-steps 2"  # the cache's layout: entries of another are never looked at
KEPT_NAMES = {"c": "source.c", "c++": "source.cpp"}
# An entry's files, named alike whatever the learner's file is called.
PROGRAM = "program"
RECORD = "record.json"
ENTRY = re.compile(r"[0-9a-f]{32}")

# The compiler under the memory limit: exec keeps it for the compiler and every process it starts.
LIMITED = """\
import os, resource, sys
limit = int(sys.argv[1])
hard = resource.getrlimit(resource.RLIMIT_AS)[1]
if hard != resource.RLIM_INFINITY:
    limit = min(limit, hard)
resource.setrlimit(resource.RLIMIT_AS, (limit, hard))
try:
    os.execv(sys.argv[2], sys.argv[2:])
except OSError as err:
    sys.stderr.write("cannot run %s: %s\\n" % (sys.argv[2], err.strerror))
    os._exit(127)
"""
# What the compilers say when an allocation fails (g++'s, clang's, the C++ run time's).
OUT_OF_MEMORY = re.compile(rb"out of memory|virtual memory exhausted|std::bad_alloc")
DISK_FULL = re.compile(rb"No space left on device|Disk quota exceeded")
FULL_ERRORS = (errno.ENOSPC, errno.EDQUOT)

SHT_NOBITS = 8  # a section that takes no room in the file (.bss)
KINDS = ((stat.S_ISDIR, "a folder"), (stat.S_ISCHR, "a device"), (stat.S_ISBLK, "a device"),
         (stat.S_ISFIFO, "a fifo"), (stat.S_ISSOCK, "a socket"))


def program_flags():
    """The flags the program is built with (walk/build/flags.txt), warnings shown but not fatal."""
    try:
        with open(FLAGS_FILE, encoding="utf-8") as f:
            return [line.strip() for line in f if line.startswith("-")]
    except OSError as err:
        raise Failure("cannot read the program's flags from %s (%s): restore it with git checkout -- %s"
                      % (FLAGS_FILE, err.strerror, FLAGS_FILE)) from None


def language(source):
    """"c" or "c++", by the file's name as the compilers tell (standard input is C++)."""
    return "c" if source.endswith(".c") else "c++"


def compiler_for(lang, compiler=None):
    """The compiler that builds a file of the language: the one named, a C++ compiler's C one for C."""
    if compiler is None:
        compiler = "g++"
    if lang == "c":
        folder, name = os.path.split(compiler)
        for cxx, cc in C_COMPILERS:
            if name.endswith(cxx):
                return os.path.join(folder, name[:-len(cxx)] + cc)
    return compiler


def flags_for(lang, flags):
    """The program's flags for a file of the language: a C file gets the C standard for the C++ one."""
    return [C_STANDARD if lang == "c" and flag.startswith("-std=") else flag for flag in flags]


class CompileError(Exception):
    """The compiler refused the file; its output is shown as it printed it."""

    def __init__(self, output):
        super().__init__(output)
        self.output = output


class Built:
    """The program to walk: a private copy of what the cache holds; what names its build whatever
    copy is walked ({"compiler", "id"}: the cache's key, the same for every walk of the file as it
    is); (copy kept in the cache, learner's file) when the debug information names the copy; and
    [the file the debug information names for main, the learner's name for it]."""

    def __init__(self, program, build, renamed, compiled=None):
        self.program = program
        self.build = build
        self.renamed = renamed
        self.compiled = compiled


def sha256(data):
    return hashlib.sha256(data).hexdigest()


def digest_of(f, out=None):
    """The SHA-256 of what is left of a file, copied to out as it is read if given."""
    hashed = hashlib.sha256()
    while True:
        chunk = f.read(1 << 20)
        if not chunk:
            return hashed.hexdigest()
        hashed.update(chunk)
        if out is not None:
            out.write(chunk)


def open_own_file(path):
    """A file of the cache, opened without following a link, refused unless it is the user's alone to change."""
    fd = os.open(path, os.O_RDONLY | os.O_NOFOLLOW | os.O_CLOEXEC)
    f = os.fdopen(fd, "rb")
    st = os.fstat(fd)
    if not stat.S_ISREG(st.st_mode):
        f.close()
        raise FileNotFoundError(errno.ENOENT, "not a file", path)
    try:
        refuse_unless_mine(st, path)
    except Failure:
        f.close()
        raise
    return f


def write_file(path, data, mode):
    fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_CLOEXEC, mode)
    with os.fdopen(fd, "wb") as f:
        f.write(data)


def is_stdin(st):
    try:
        return os.path.samestat(st, os.fstat(0))
    except OSError:
        return False


def utf8(path):
    try:
        os.fsencode(path).decode("utf-8")
    except UnicodeDecodeError:
        return False
    return True


def the_file(st):
    """The path of the plain file standard input is, None for a pipe or a file gone from its folder."""
    path = os.path.realpath("/proc/self/fd/0")
    try:
        return path if stat.S_ISREG(st.st_mode) and os.path.samestat(os.stat(path), st) else None
    except OSError:
        return None


def kind_of(mode):
    return next((kind for test, kind in KINDS if test(mode)), "no plain file")


def too_large(source):
    return Failure("%s is larger than the %d MiB a file of your own may be: walk a smaller program"
                   % (source, LARGEST_SOURCE >> 20))


def read_source(source, deadline):
    """The file's bytes, and the path of the file they are: the file standard input is, when
    it is one; None for a pipe there.

    A device is never opened and a fifo never waited on: only a plain file is read,
    or a pipe on standard input, once, until its end or the deadline."""
    try:
        st = os.stat(source)
        if not stat.S_ISREG(st.st_mode) and not (stat.S_ISFIFO(st.st_mode) and is_stdin(st)):
            raise Failure("%s is %s, not a C++ file: name the .cpp file to walk%s"
                          % (source, kind_of(st.st_mode), " in it" if stat.S_ISDIR(st.st_mode) else ""))
        fd = os.open(source, os.O_RDONLY | os.O_NONBLOCK | os.O_NOCTTY | os.O_CLOEXEC)
    except OSError as err:
        raise Failure("cannot read %s: %s" % (source, err.strerror))
    try:
        st = os.fstat(fd)  # what was opened, which need not be what was looked at
        path = source
        if is_stdin(st):
            path = the_file(st)  # the debugger's own standard input is another
        if not stat.S_ISREG(st.st_mode) and not (stat.S_ISFIFO(st.st_mode) and path is None):
            raise Failure("%s is %s, not a C++ file: name the .cpp file to walk" % (source, kind_of(st.st_mode)))
        if st.st_size > LARGEST_SOURCE:
            raise too_large(source)
        try:
            data = read_to_end(fd, deadline, LARGEST_SOURCE)
        except Late:
            raise Failure("%s came to no end in time: end what you type with Ctrl-D, or save the program "
                          "in a file and walk that" % source) from None
        except OSError as err:
            raise Failure("cannot read %s: %s" % (source, err.strerror))
        if len(data) > LARGEST_SOURCE:
            raise too_large(source)
        return data, path
    finally:
        os.close(fd)


def identity(tool, deadline):
    """What tells one compiler from another: the name it was run by, the file it is, its bytes and what it says it is."""
    real = os.path.realpath(tool)
    try:
        with open(real, "rb") as f:
            digest = digest_of(f)
        said = run_bounded([tool, "--version"], min(deadline, time.monotonic() + 30))[1]
    except OSError as err:
        raise Failure("cannot run %s: %s" % (tool, err.strerror))
    except subprocess.TimeoutExpired:
        raise Failure("%s --version gave no answer in time: check the compiler, or give it a longer --timeout" % tool) from None
    return [tool, real, digest, sha256(said)]


def file_digest(path):
    """A header's content as recorded: None for one that cannot be read, or need not read the same twice."""
    try:
        fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK | os.O_NOCTTY | os.O_CLOEXEC)
    except (OSError, ValueError):
        return None
    with os.fdopen(fd, "rb") as f:
        st = os.fstat(fd)
        if not stat.S_ISREG(st.st_mode) or st.st_size > LARGEST_HEADER:
            return None
        return digest_of(f)


def dependencies(text):
    """The files a make rule of the compiler's (-MD) names after its target's colon."""
    body = text.split(b":", 1)[1].replace(b"\\\r\n", b" ").replace(b"\\\n", b" ")
    names = re.findall(rb"(?:\\ |[^ \t\r\n])+", body)
    return [os.fsdecode(re.sub(rb"\\([ #])|\$(\$)", lambda m: m.group(1) or m.group(2), name)) for name in names]


def whole(path):
    """Whether an ELF file holds every section its headers name: a linker that meets a full disk
    can leave the program cut short and still exit 0."""
    with open(path, "rb") as f:
        head = f.read(64)
        size = os.fstat(f.fileno()).st_size
        if head[:4] != b"\x7fELF":
            return True  # another kind of program is not judged here
        if len(head) < 64:
            return False
        wide, order = head[4] == 2, "<" if head[5] == 1 else ">"
        word = order + ("Q" if wide else "I")
        table, = struct.unpack_from(word, head, 0x28 if wide else 0x20)
        width, count = struct.unpack_from(order + "HH", head, 0x3A if wide else 0x2E)
        if table + width * count > size:
            return False
        f.seek(table)
        sections = f.read(width * count)
    for at in range(0, width * count, width or 1):
        kind, = struct.unpack_from(order + "I", sections, at + 4)
        offset, length = struct.unpack_from(word + word[-1], sections, at + (0x18 if wide else 0x10))
        if kind != SHT_NOBITS and offset + length > size:
            return False
    return True


def cache_trouble(folder, err):
    if err.errno in FULL_ERRORS:
        return Failure("the build cache %s is full (%s): free some room there, or set XDG_CACHE_HOME to a folder with room"
                       % (folder, err.strerror))
    return Failure("cannot write the build cache %s: %s (set XDG_CACHE_HOME to a folder you can write)" % (folder, err.strerror))


def free_bytes(folder):
    try:
        st = os.statvfs(folder)
    except OSError:
        return None
    return st.f_bavail * st.f_frsize


class Build:
    """One file of the learner's, keyed by everything the compile reads but its headers, which each entry records."""

    def __init__(self, source, compiler, flags, environ, deadline):
        self.deadline = deadline
        self.allowed = deadline - time.monotonic()
        self.content, path = read_source(os.path.abspath(source), deadline)
        self.on_stdin = path is None
        self.source = os.path.abspath(source) if self.on_stdin else path
        self.language = language(self.source)
        compiler = compiler_for(self.language, compiler)
        # the walk shows the file's own lines: a #line would move the debug information off them
        refuse_line_directives(self.content, self.source)
        # absolute: the compiler runs in the folder of the copy
        self.tool = os.path.abspath(need(compiler, PACKAGES.get(os.path.basename(compiler), "install a %s compiler"
                                                                % self.language.upper())))
        self.name = os.path.basename(compiler)
        self.flags = flags = flags_for(self.language, flags)
        self.environ = environ
        self.compiler = identity(self.tool, deadline)
        self.root = cache_root(environ)
        if "=" in self.root:
            raise Failure("the build cache %s has a = in its path, which the compiler cannot map back to your file: "
                          "set XDG_CACHE_HOME to a folder without one" % self.root)
        where = b"\0stdin\0" + os.fsencode(os.getcwd()) if self.on_stdin else os.fsencode(self.source)
        key = hashlib.sha256()
        for part in (LAYOUT, self.content, where, "\0".join(flags).encode(), *map(os.fsencode, self.compiler)):
            key.update(hashlib.sha256(part).digest())
        self.folder = os.path.join(self.root, key.hexdigest()[:32])
        folder = os.path.dirname(self.source)
        # The debug information names the learner's file, unless it came on standard input or the
        # compilers cannot carry its path (g++ ends -ffile-prefix-map's old part at its last =, clang
        # its new part at the first; a debugger's Python takes a path as UTF-8): it then names a copy
        # kept beside the entries, for the debugger to show its lines.
        self.kept = self.on_stdin or "=" in folder or not utf8(self.source)
        self.kept_name = KEPT_NAMES[self.language]
        self.home, self.base = (self.folder, self.kept_name) if self.kept else (folder, os.path.basename(self.source))
        self.quote = os.getcwd() if self.on_stdin else folder  # where its own headers are
        self.facts = {"source": sha256(self.content), "flags": flags, "compiler": self.compiler}

    def cached(self):
        """(entry, record) of what the cache holds for the file as it is, headers included; None if nothing."""
        try:
            names = sorted(os.listdir(self.folder))
        except FileNotFoundError:
            return None
        own_folder(self.folder, make=False)
        for name in names:
            entry = os.path.join(self.folder, name)
            if not ENTRY.fullmatch(name):
                continue
            own_folder(entry, make=False)
            try:
                with open_own_file(os.path.join(entry, RECORD)) as f:
                    record = json.loads(f.read(LARGEST_SOURCE).decode())
                headers = record["headers"]
                if all(record.get(fact) == value for fact, value in self.facts.items()) and \
                        all(file_digest(path) == digest for path, digest in headers):
                    return entry, record
            except (OSError, ValueError, KeyError, TypeError):
                continue  # half-made or from elsewhere: built again
        return None

    def compile(self, building):
        """The entry's record once the compiler has built the program into building."""
        src, tmp = os.path.join(building, "src"), os.path.join(building, "tmp")
        for folder in (src, tmp):
            os.mkdir(folder, 0o700)
        # the very bytes the key was made of, not the file read again
        copy = os.path.join(src, self.base)
        write_file(copy, self.content, 0o600)
        deps = os.path.join(building, "deps")
        command = [sys.executable, "-I", "-S", "-c", LIMITED, str(MEMORY), self.tool, *self.flags,
                   # the debug information, __FILE__ and the sanitizer name the learner's file, not the copy
                   "-ffile-prefix-map=%s=%s" % (src, self.home), "-iquote", self.quote,
                   "-MD", "-MF", deps, "-MT", "program", "-x", self.language, copy, "-o", os.path.join(building, PROGRAM)]
        # a header changed since the copy was written, by the file system's own clock, may have been read either way
        started = os.stat(copy).st_ctime_ns
        try:
            # the compiler's own children (cc1plus, the linker) go with it at the deadline, and
            # its temporary files with the building folder
            status, out, err = run_bounded(command, self.deadline, stderr=subprocess.PIPE, cwd=src,
                                           env={**self.environ, "TMPDIR": tmp})
        except subprocess.TimeoutExpired:
            raise Failure("%s did not finish compiling %s in the %.3g s it had: give it a longer --timeout"
                          % (self.name, self.source, self.allowed)) from None
        # the learner's file as a terminal may show its name: the compiler's words go to one
        said = (err or out).replace(os.fsencode(copy), files.shown(self.source).encode())
        if status == 127 and said.startswith(b"cannot run "):
            raise Failure(said.decode(errors="replace").strip())
        if status != 0:
            if re.search(rb"(?:unrecognized|unknown|unsupported)[^\n]*" + re.escape(fill.FLAG.encode()), said):
                raise Failure("%s does not know %s, with which the walk compiles your file to tell what the program has "
                              "set from what it has not: give --compiler a g++ of version 12 or later, or a clang++"
                              % (self.name, fill.FLAG))
            if OUT_OF_MEMORY.search(said):
                raise Failure("%s ran out of the %d GiB a compile may take, compiling %s: look for an #include of "
                              "something without end (such as /dev/zero) or a vast expansion" % (self.name, MEMORY >> 30, self.source))
            room = free_bytes(building)
            if DISK_FULL.search(said) or (room is not None and room < 1 << 20):
                raise cache_trouble(self.root, OSError(errno.ENOSPC, os.strerror(errno.ENOSPC)))
            raise CompileError(said.decode(errors="replace") or "%s failed with status %d\n" % (self.name, status))
        os.chmod(os.path.join(building, PROGRAM), 0o700)  # whatever the umask: the cache refuses what others can write
        if not whole(os.path.join(building, PROGRAM)):
            raise Failure("the build cache %s could not hold the built program (%s left it cut short): free some room "
                          "there, or set XDG_CACHE_HOME to a folder with room" % (self.root, self.name))
        headers = self.headers(deps, src, started)
        return dict(self.facts, headers=headers, warnings=said.decode(errors="replace"))

    def headers(self, deps, src, started):
        """[path, digest] of every file the compile included, the copy aside; None if one may have changed meanwhile."""
        try:
            with open(deps, "rb") as f:
                names = dependencies(f.read())
        except (OSError, IndexError):
            return None
        found = []
        for name in names:
            if name.startswith(src + os.sep):
                continue
            digest = file_digest(name)
            try:
                settled = os.stat(name).st_ctime_ns < started
            except OSError:
                settled = False
            if digest is None or not settled:
                return None
            found.append([name, digest])
        return found

    def keep_source(self):
        """The kept copy of the program, where its debug information says it is."""
        path = os.path.join(self.folder, self.kept_name)
        try:
            with open_own_file(path) as f:
                if f.read(LARGEST_SOURCE + 1) == self.content:
                    return
        except FileNotFoundError:
            pass
        handle, partial = tempfile.mkstemp(dir=self.folder, prefix=".source-")
        try:
            with os.fdopen(handle, "wb") as f:
                f.write(self.content)
            os.replace(partial, path)
        finally:
            with contextlib.suppress(FileNotFoundError):
                os.remove(partial)

    def install(self, building, record):
        """Moves the built entry into its place whole: a walk never sees half of one."""
        for leftover in ("src", "tmp"):
            shutil.rmtree(os.path.join(building, leftover))
        os.remove(os.path.join(building, "deps"))
        handle, partial = tempfile.mkstemp(dir=building, prefix=".record-")
        with os.fdopen(handle, "w", encoding="ascii") as f:
            json.dump(record, f)
        os.rename(partial, os.path.join(building, RECORD))
        own_folder(self.folder)
        name = sha256(json.dumps(record["headers"]).encode())[:32]
        final = os.path.join(self.folder, name)
        try:
            os.rename(building, final)
        except OSError as err:
            if err.errno not in (errno.EEXIST, errno.ENOTEMPTY):
                raise
            # one that no longer checks out: set aside, then replaced
            aside = tempfile.mkdtemp(dir=self.root, prefix=".old-")
            try:
                os.rename(final, aside)
                os.rename(building, final)
            except OSError:
                return None  # another walk's, just made: this walk runs its own build
            finally:
                shutil.rmtree(aside, ignore_errors=True)
        return final


def copy_checked(program, digest, into):
    """Copies the built program to into, and whether its bytes are those recorded."""
    with open_own_file(program) as f:
        try:
            with open(os.open(into, os.O_WRONLY | os.O_CREAT | os.O_TRUNC | os.O_CLOEXEC, 0o700), "wb") as out:
                return digest_of(f, out) == digest
        except OSError as err:
            raise Failure("cannot copy the built program into %s to walk it: %s (set TMPDIR to a folder with room)"
                          % (os.path.dirname(into), err.strerror)) from None


@contextlib.contextmanager
def built(source, compiler=None, sanitize=True, environ=os.environ, deadline=None):
    """The program for the source file, compiled once for its content, headers, flags and compiler.

    What is walked is a private copy of the cache's entry, made only once its bytes
    are those the entry records; it is removed once the walk is done."""
    if deadline is None:
        deadline = time.monotonic() + TIMEOUT
    job = Build(source, compiler, program_flags() + FILL + (SANITIZER if sanitize else []), environ, deadline)
    renamed = (os.path.join(job.folder, job.kept_name), job.source) if job.kept and not job.on_stdin else None
    private = tempfile.mkdtemp(prefix="walk-own-")
    try:
        refuse_noexec(private)  # before the compile, which would be for nothing
        program = os.path.join(private, PROGRAM)
        take(job, program)
        yield Built(program, {"compiler": job.name, "id": os.path.basename(job.folder)[:16]}, renamed,
                    [os.path.join(job.home, job.base), "standard input" if job.on_stdin else job.source])
    finally:
        shutil.rmtree(private, ignore_errors=True)


def take(job, program):
    """Copies the cache's entry for the job to program, built first if the cache holds none that
    checks out."""
    try:
        base_folder(os.path.dirname(job.root))
        own_folder(job.root)
        found = job.cached()
        if found is not None:
            entry, record = found
            if job.kept:  # before the copy, which must not look older than its source
                job.keep_source()
            if copy_checked(os.path.join(entry, PROGRAM), record["program"], program):
                show(record["warnings"])
                return
            # not what was built: built again
        building = tempfile.mkdtemp(dir=job.root, prefix=".building-")
        try:
            record = job.compile(building)
            with open_own_file(os.path.join(building, PROGRAM)) as f:
                record["program"] = digest_of(f)
            if job.kept:
                own_folder(job.folder)
                job.keep_source()
            if not copy_checked(os.path.join(building, PROGRAM), record["program"], program):
                raise Failure("the program changed as the walk copied it from %s: walk again" % building)
            if record["headers"] is not None:  # one that may have changed meanwhile is built again next time
                job.install(building, record)
            show(record["warnings"])
        finally:
            shutil.rmtree(building, ignore_errors=True)
    except OSError as err:
        raise cache_trouble(job.root, err) from None


def show(warnings):
    """The compiler's warnings, as it gave them, on every walk of the file."""
    sys.stderr.write(warnings)
