"""Steps main line by line in a debugger and records what it shows.

This module knows nothing of any particular debugger: a driver that runs
inside the debugger hands it a session (see Session below) and writes out
the walk that comes back. The walkthrough and the tests read the same walk.
"""

import json

MAIN_VARIABLES = ("tab", "wsk", "b", "c", "d", "e")
FOO_VARIABLES = ("tab", "n", "i")

# Ten times the steps a sound build takes, foo's included: a build whose
# line table loops can never keep the walk going.
MAX_STEPS = 300


class WalkError(Exception):
    """A condition the user can fix; its text is one line naming the fix."""


NO_DEBUG_INFO = "the program was built without debug information: build it with -g (cmake --workflow --preset debug)"


class Var:
    """One variable as the debugger sees it in a frame."""

    def __init__(self, name, decl_line, address, size, value, optimised_out=False):
        self.name = name
        self.decl_line = decl_line
        self.address = address  # None when the variable lives in no memory
        self.size = size
        self.value = value  # int, list of ints for an array, int address for a pointer
        self.optimised_out = optimised_out


class Session:
    """What the walk needs of a debugger; each driver implements it."""

    name = "debugger"

    def start(self):
        """Runs the program to the first line of main."""
        raise NotImplementedError

    def statement_lines(self, function):
        """Sorted source lines that hold code of the function, [] without line info."""
        raise NotImplementedError

    def function_line(self, function):
        """The line where the function is declared."""
        raise NotImplementedError

    def source_path(self):
        raise NotImplementedError

    def where(self):
        """(function name, line, depth) of the innermost frame, None once the process is gone.
        depth counts frames up to main: 0 in main, 1 in a routine main called."""
        raise NotImplementedError

    def step(self, into):
        """One source line; into=True enters called routines."""
        raise NotImplementedError

    def variable(self, name, level):
        """The Var called name in the frame `level` frames out from the innermost."""
        raise NotImplementedError

    def finish(self):
        """Lets the program run to its end and returns its exit status."""
        raise NotImplementedError


def hexaddr(address):
    return None if address is None else "0x%x" % address


class Walk:
    """One walk through main; run() returns it as plain data."""

    def __init__(self, session, into_foo=False, max_steps=MAX_STEPS):
        self.s = session
        self.into_foo = into_foo
        self.max_steps = max_steps
        self.taken = 0
        self.lines = {}
        self.storage = {}
        self.last_line = None

    # -- reading what the debugger shows ------------------------------------

    def text(self, line):
        if not self.lines:
            try:
                with open(self.s.source_path(), encoding="utf-8", errors="replace") as f:  # a Latin-1 comment too
                    self.lines = dict(enumerate(f.read().splitlines(), start=1))
            except OSError as err:
                raise WalkError("cannot read the program's source %s: %s" % (self.s.source_path(), err.strerror))
        return self.lines.get(line, "").strip()

    def read(self, name, level, in_scope_only=False):
        var = self.s.variable(name, level)
        if var is None and in_scope_only:
            return None
        if var is None:
            raise WalkError(
                "the debugger sees no variable %r: build the program with debug information "
                "(cmake --workflow --preset debug)" % name
            )
        if var.optimised_out or var.address is None:
            raise WalkError(
                "%s is optimised out: the program was built with optimisation; "
                "build it with -O0 (cmake --workflow --preset debug)" % name
            )
        return var

    def remember_storage(self, function, names, level):
        known = self.storage.setdefault(function, {})
        for name in names:
            if name not in known:
                var = self.read(name, level, in_scope_only=True)
                if var is not None:
                    known[name] = {"address": hexaddr(var.address), "size": var.size}

    def main_values(self, level, executed):
        """main's variables, None for those whose declaring line has not run yet."""
        self.remember_storage("main", MAIN_VARIABLES, level)
        got = {name: self.read(name, level) for name in MAIN_VARIABLES}
        tab = got["tab"]
        element = tab.size // len(tab.value)
        shown = {}
        for name, var in got.items():
            if var.decl_line not in executed:
                shown[name] = None
            elif name == "wsk":
                shown[name] = {"position": (var.value - tab.address) // element, "address": hexaddr(var.value)}
            else:
                shown[name] = var.value
        return shown

    def foo_values(self, executed, caller_tab):
        self.remember_storage("foo", FOO_VARIABLES, 0)
        # i lives only in the loop's scope: at the closing brace it is gone.
        got = {name: self.read(name, 0, in_scope_only=name == "i") for name in FOO_VARIABLES}
        element = caller_tab["size"] // len(caller_tab["value"])
        start = (got["tab"].value - caller_tab["address"]) // element
        i = got["i"].value if got["i"] is not None and got["i"].decl_line in executed else None
        n = got["n"].value
        target = None
        # Right after the loop header has let i through, the body triples tab[i].
        if i is not None and 0 <= i < n and self.last_line == got["i"].decl_line:
            position = start + i
            if 0 <= position < len(caller_tab["value"]):
                target = {"position": position, "value": caller_tab["value"][position]}
        return {
            "tab": {"position": start, "address": hexaddr(got["tab"].value)},
            "n": n,
            "i": i,
            "about_to_triple": target,
        }

    # -- stepping -----------------------------------------------------------

    def step(self):
        self.taken += 1
        if self.taken > self.max_steps:
            raise WalkError(
                "stepping did not reach the end of main within %d steps: the build's line "
                "information is broken; rebuild with cmake --workflow --preset debug" % self.max_steps
            )
        self.s.step(self.into_foo)
        return self.s.where()

    def record(self, number, function, line, values, sub=None, foo=None):
        rec = {"step": number, "sub": sub, "function": function, "line": line, "text": self.text(line), "read": "after"}
        rec.update(values)
        if foo is not None:
            rec["foo"] = foo
        return rec

    def walk_into(self, number, function, executed_main, records, calling_line):
        """Steps through a routine that main's line `number` entered, recording each of its lines."""
        entry = self.s.function_line(function)
        executed = {entry}
        self.last_line = entry
        sub = 1
        here = self.s.where()
        while here is not None and here[2] >= 1:
            if here[2] == 1 and here[0] == "foo":
                caller = self.main_values(1, executed_main)
                caller_tab = self.read("tab", 1)
                foo = self.foo_values(executed, {"address": caller_tab.address, "size": caller_tab.size, "value": caller_tab.value})
                records.append(self.record(number, "foo", self.last_line, caller, sub=sub, foo=foo))
                sub += 1
            self.last_line = here[1]
            executed.add(here[1])
            here = self.step()
        # A debugger may stop on the return in the middle of the calling line
        # (lldb does, where the caller still pops the arguments): the rest of
        # that line belongs to the same step.
        while here is not None and here[2] == 0 and here[1] == calling_line:
            here = self.step()
        return here

    def run(self):
        s = self.s
        s.start()
        lines = s.statement_lines("main")
        if not lines:
            raise WalkError(
                "the program has no line information for main: build it with debug information "
                "(cmake --workflow --preset debug)"
            )
        # The first line holds main's prologue. The last holds its epilogue:
        # on a line of its own (a closing brace) it is no step; shared with
        # the return statement, it returns at once, so its values are read as
        # it begins, the last moment the debugger can see main.
        last = lines[-1]
        closing = last if self.text(last) == "}" else None
        expected = lines[1:-1] if closing is not None else lines[1:]
        if not expected:
            # what an optimiser leaves of main: a return, all on one line
            raise WalkError(
                "main has no line to step (its code lies on line%s %s): the program was built with "
                "optimisation; build it with -O0 (cmake --workflow --preset debug)" % ("s" if len(lines) > 1 else "", _span(lines))
            )
        records = []
        executed = set()
        here = s.where()
        while here is not None and here[2] == 0 and here[1] != closing:
            line = here[1]
            number = len(executed) + 1
            if line in executed:
                raise self.skipping(expected, executed, line)
            executed.add(line)
            if line == last:
                rec = self.record(number, "main", line, self.main_values(0, executed))
                rec["read"] = "before"
                records.append(rec)
                break
            here = self.step()
            if here is not None and here[2] >= 1:
                here = self.walk_into(number, here[0], executed, records, line)
            if here is None or here[2] != 0:
                break
            records.append(self.record(number, "main", line, self.main_values(0, executed)))
        visited = sorted(executed)
        if here is None or here[2] != 0 or visited != expected:
            raise self.skipping(expected, executed, here and here[1])
        return {
            "debugger": s.name,
            "program": s.program,
            "source": s.source_path(),
            "steps": records,
            "storage": self.storage,
            "exit_status": s.finish(),
        }

    @staticmethod
    def skipping(expected, executed, line):
        return WalkError(
            "the steps do not run main's lines one by one (expected lines %s, stepped %s%s): the program "
            "was built with optimisation; build it with -O0 (cmake --workflow --preset debug)"
            % (_span(expected), _span(sorted(executed)), "" if line is None else ", then line %s" % line)
        )


def _span(lines):
    return ",".join(str(n) for n in lines) or "none"


def answer(request_path, session_class, version, debugger_error=()):
    """What a driver does inside its debugger: reads the request walk.py wrote,
    walks, and writes the walk, or one line saying what went wrong, where the
    request asks. session_class(request) is the driver's Session."""
    with open(request_path, encoding="utf-8") as f:
        request = json.load(f)
    try:
        session = session_class(request)
        result = Walk(session, into_foo=request.get("into_foo", False)).run()
        result["debugger_version"] = version
    except WalkError as err:
        result = {"error": str(err)}
    except debugger_error as err:
        result = {"error": "%s: %s" % (session_class.name, str(err).splitlines()[0])}
    except Exception as err:  # pylint: disable=broad-except
        result = {"error": "the walk failed inside the debugger: %s: %s" % (type(err).__name__, err)}
    with open(request["output"], "w", encoding="utf-8") as f:
        json.dump(result, f)
