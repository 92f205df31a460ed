"""Steps main in a debugger and records what it shows.

This module knows nothing of any particular debugger: a driver that runs
inside the debugger hands it a session (session.Session) and writes out
the walk that comes back (answer). Here the walk steps the program, enters the
routines it calls, records each stop and runs the program to its end; what a
stop shows is read by reading.Reading. The walkthrough and the tests read the
same walk.
"""

import json
import os

from walk.model import expressions
from walk.model import fill
from walk.model import links
from walk.model import memory
from walk.model import records
from walk.model import regions
from walk.system import terminal
from walk.model.model import Step, Stop
from walk.model.reading import MAIN, Reading, programs_own
from walk.model.session import BUILD_HINT, MAX_STEPS, WalkError, as_stack, optimisation_flag, optimised
# What the drivers and the tests take from here, beside the walk itself: the session's side, kept in session.py
from walk.model.session import (CONTAINER_MOST, EDGE_FRAMES, ENDING_SIGNALS, LANDINGS, NO_DEBUG_INFO,  # noqa: F401
                                SIGNALS_A_STEP, Instruction, LineStarts, Place, Session, Stack, Unusable, flow_of,
                                kept_levels, program_environment, signal_number, stepping_asked)

FORMAT = records.FORMAT


def in_main(stack):
    return len(stack) == 1 and stack[0].function == "main"


class Journal:
    """The steps of a walk, each written to a file as it is recorded, one JSON line flushed at once:
    the walk reads its steps from the file (debugger.Journal), whole or as far as a deadline let it
    go. With a file it keeps only the last step, so that a long walk's records do not pile up in
    the debugger; without one (the tests' scripted sessions) it keeps them all."""

    def __init__(self, path, head, storage):
        self.file = open(path, "a", encoding="utf-8") if path else None  # pylint: disable=consider-using-with
        self.kept = [] if self.file is None else None
        self.last = None
        self.count = 0
        self.storage = storage  # the walk's, as it grows
        self.stored = set()
        self.write({"head": head})

    def __len__(self):
        return self.count

    def write(self, line):
        if self.file is not None:
            self.file.write(json.dumps(line) + "\n")
            self.file.flush()

    def append(self, step):
        self.last = step
        self.count += 1
        if self.file is None:
            self.kept.append(step)
            return
        # only the storage first seen since the last line, before the step that needs it: the reader merges them
        new = {}
        for function, names in self.storage.items():
            for name, where in names.items():
                if (function, name) not in self.stored:
                    self.stored.add((function, name))
                    new.setdefault(function, {})[name] = where
        if new:
            self.write({"storage": new})
        self.write({"step": getattr(step, "record", None) or record(step)})

    def close(self):
        if self.file is not None:
            self.file.close()


class Walk(Reading):
    """One walk through main; run() returns it as plain data."""

    def __init__(self, session, into=False, max_steps=MAX_STEPS, sanitizer_log=None, journal=None, version=None,
                 console=None, compiled=None):
        super().__init__(session, sanitizer_log, console)
        # a learner's file the walk compiled: [the path its debug information names, the learner's name for it]
        self.compiled = compiled
        session.is_own = self.is_own
        session.own_source = self.own_source
        self.journal = journal  # where each step is written as it is recorded
        self.version = version
        self.into = into
        self.max_steps = max_steps
        self.taken = 0
        self.about = None  # head(), as the walk begins

    def refuse_another_main(self):
        """The walk shows the file it compiled, never one its debug information names instead: a main
        that a header defines, perhaps under a #line naming any file at all, is refused unread."""
        if self.compiled is None:
            return
        named, (path, shown) = self.s.source_path(), self.compiled
        if not named or os.path.realpath(named) != os.path.realpath(path):
            raise WalkError("main is not in %s: its debug information places it in %s; define main in %s itself to walk it"
                            % (shown, named or "no file", shown))

    # -- stepping -----------------------------------------------------------

    def stack(self):
        return as_stack(self.s.stack())

    def step(self, into=None):
        self.taken += 1
        self.s.step(self.into if into is None else into)
        return self.stack()

    # -- recording a stop ---------------------------------------------------

    def record(self, number, sub, function, line, stack, executed_main, read="after", stop=None):
        label = str(number) if sub is None else "%d.%d" % (number, sub)
        self.reading += 1
        frames, left_out, others = self.frames_of(stack, executed_main, faulted=stop is not None and stop.kind == "signal",
                                                  label=label, line_ran=line, inside=sub is not None)
        # the pages of what this step did not read are gone with it: a frame returned, a block freed
        self.kept = {key: kept for key, kept in self.kept.items() if kept.reading == self.reading}
        step = Step(number, sub, function, line, self.text(line), frames, read=read, stop=stop)
        step.regions = others
        step.left_out = left_out
        # who wrote: the routine stepped, or the one a fault stopped in, or main's step
        writer = function if sub is not None else frames[-1].function if len(frames) > 1 else "step %d" % number
        step.returns = self.returns(list(frames) + others)
        step.faults = self.read_faults + self.watch.after(step, writer) + self.reports.since()
        self.read_faults = []
        now = record(step)
        now["links"] = links.structures(now)
        if sub is None:
            self.opaque = self.opaque_words(frames, others)  # as main's last step leaves them: what still reaches the heap
        # the frame that ran the line: the routine stepped, or main for main's step
        ran = frames[-1].id if sub is not None and frames else "main"
        step.faults += expressions.stray_reads(step.text, line, self.last_record, now, ran)
        step.faults += self.heap_writes(step.text, line, now, ran)
        step.faults += self.heap.faults if self.heap is not None else []
        self.last_record = now
        step.console = self.console_since()
        if stop is not None and stop.kind == "signal" and stop.address is not None:
            stop.lives = self.watch.lives(stop.address, frames)
        self.place_signal(stop, stack)
        # the record made once: the journal writes it as it stands now, with what came since it was made
        now["stop"], now["console"] = step.stop.json(), step.console
        step.record = now
        return step

    def opaque_words(self, frames, others):
        """What reaches the heap where the walk reads no pointers (Heap.reached_by_words): a variable of a
        type it does not read, by the name the step shows it by; a block no pointer typed."""
        if self.heap is None:
            return []
        opaque = [(v.name if f.id == "main" or f.kind != "frame" else "%s's %s" % (f.function, v.name), v)
                  for f in list(frames) + [r for r in others if r.kind == "globals"] for v in f.values if v.kind == "other"]
        return self.heap.reached_by_words(opaque, self.pointer_size)

    def heap_writes(self, text, line, now, ran):
        """The marks of the line's writes through a pointer outside the heap block it stands in, or into what is
        gone (a freed block, a vector's old buffer, a frame that returned), where nothing on the line decides
        whether they run; those outside a frame's array the memory of the frames tells (memory.Watch)."""
        if memory.conditional(text):
            return []
        return [mark for mark in expressions.stray_reads(text, line, self.last_record, now, ran, writes=True)
                if mark.get("array") is None or mark["array"].startswith("#")]

    def place_signal(self, stop, stack):
        """A signal that came in code not the program's own (the C library's, the run time's) is placed
        in the program's frame that called that code: each debugger names such code its own way, or
        not at all without its separate debug information, and its lines are not the program's."""
        if stop is None or stop.kind not in ("signal", "debugger") or not stack or self.is_own(stack[0]):
            return
        caller = next((place for place in stack if self.is_own(place)), None)
        stop.function, stop.line = (caller.function, caller.line) if caller is not None else (None, None)
        stop.in_library = True

    def console_since(self, final=False):
        """What the program wrote and read since the last stop (None when nothing), read at each stop
        it is recorded at: what comes at a stop the walk does not record goes with the next it does."""
        if self.console is None:
            return None
        try:
            return self.console.mark(final)
        except (OSError, ValueError) as err:
            raise WalkError("the walk lost the program's terminal (%s): walk again" % err) from None

    # -- main's steps and the routines they enter, to the program's end ------

    def enter(self, stack):
        """Notes the own frames on the stack, forgetting those that returned."""
        live = set()
        for level, place in self.own_frames(stack):
            if level == stack.depth - 1 and place.function == "main":
                continue
            key = (place.function, place.cfa)
            live.add(key)
            if key not in self.frames:
                entry = self.s.function_line(place.function)
                self.frames[key] = [{entry}, entry]
                self.s.watch_return(level, key)
        for key in list(self.frames):
            # one a deep stack leaves out is still there, with the lines it has run
            if key not in live and not stack.hides(key[1]):
                del self.frames[key]

    def walk_into(self, number, executed_main, steps, calling_line):
        """Steps through the routines main's step `number` entered, recording each stop in the program's own code."""
        sub = 1
        stack = self.stack()
        depth = 1
        while True:
            stack, sub, depth = self.routines_of(number, executed_main, steps, stack, sub, depth)
            if stack and not in_main(stack) and self.taken >= self.max_steps:
                return stack
            self.enter(stack)
            # A debugger may stop on the return in the middle of the calling line
            # (lldb does, where the caller still pops the arguments; both do, backing
            # out of the run time's code): the rest of that line belongs to the same
            # step, and may call again (a constructor's, a destructor's helpers)
            if not (in_main(stack) and stack[0].line == calling_line and self.s.stop().kind == "step") \
                    or self.taken >= self.max_steps:
                return stack
            stack = self.step()

    def routines_of(self, number, executed_main, steps, stack, sub, depth):
        """The stops inside the routines a step of main entered, recorded, until main is the innermost
        frame again, or the step limit: (stack, sub, depth) then."""
        # main may be out of the debugger's sight while a routine runs with its return address overwritten
        backed = False  # whether the last stop backed out of the run time's or a library's code
        while stack and not in_main(stack) and self.s.stop().kind == "step":
            if self.taken >= self.max_steps:
                return stack, sub, depth
            if not self.is_own(stack[0]):
                # the run time's or a library's code: back out to the program's own
                self.taken += 1
                self.s.step_out()
                stack = self.stack()
                backed = True
                continue
            self.enter(stack)
            place = stack[0]
            lines = self.frames[(place.function, place.cfa)]
            # A return to the line that called is the rest of that line, not a stop of
            # its own: gdb steps on to the next line, lldb stops there; so is the middle
            # of a line backed out to from the library code it called (a push_back)
            rest = backed and not place.at_start and lines[1] == place.line
            backed = False
            if not rest and (stack.depth >= depth or lines[1] != place.line):
                steps.append(self.record(number, sub, place.function, lines[1], stack, executed_main))
                sub += 1
            depth = stack.depth
            lines[1] = place.line
            lines[0].add(place.line)
            stack = self.step()
        return stack, sub, depth

    def run(self):
        s = self.s
        s.start()
        self.refuse_another_main()
        producer = s.producer()
        flag = optimisation_flag(producer)
        if flag:
            raise optimised("its compile unit records %s" % flag)
        lines = s.statement_lines("main")
        if not lines:
            raise WalkError("the program has no line information for main: build it with debug information (%s)" % BUILD_HINT)
        self.own = os.path.realpath(s.source_path())
        self.heap = regions.Heap(s, self.own_source, self.read_large)
        self.heap.fill = fill.HEAP if s.filled_heap else None
        self.global_values = programs_own(s.globals())
        self.pointer_size = s.pointer_size()
        self.watch.pointer_size = self.pointer_size
        self.fill = fill.of_producer(producer, self.pointer_size)
        self.watch.fill = self.fill
        # The first line holds main's prologue. The last holds its epilogue:
        # on a line of its own (a closing brace) it is no step; shared with
        # the return statement, it returns at once, so its values are read as
        # it begins, the last moment the debugger can see main.
        last = lines[-1]
        closing = last if self.text(last) == "}" else None
        self.about = self.head()  # while main's source is the debugger's current one
        before_main = self.console_since()  # what the program's own start wrote
        steps = Journal(self.journal, self.about, self.storage)
        # main's parameters are set as it begins
        executed = {s.function_line("main")}
        stack = self.stack()
        if stack:
            self.snapshot(MAIN, stack[0])  # what main's storage holds before its first line runs
        number = 0
        end = None
        line = stack[0].line if stack else None
        while in_main(stack) and stack[0].line != closing:
            line = stack[0].line
            if self.taken >= self.max_steps:
                end = Stop("cut", by="max-steps")
                break
            number += 1
            ran_before = line in executed
            executed.add(line)
            if line == last:
                # read as the line begins: what it declares is not yet set
                steps.append(self.record(number, None, "main", line, stack, executed if ran_before else executed - {line},
                                         read="before"))
                break
            stack = self.step()
            if self.into and stack and not in_main(stack) and s.stop().kind == "step":
                # the calling line has not finished: what it declares is not yet set
                stack = self.walk_into(number, executed if ran_before else executed - {line}, steps, line)
            stop = s.stop()
            if gone(stop):
                # nothing of the program is left to read: the line did not finish
                end = stop
                end.line = line
                break
            if stop.kind in ("signal", "debugger"):
                # the line did not finish: what it declares is not yet set
                if not ran_before:
                    executed.discard(line)
                steps.append(self.record(number, None, "main", line, stack, executed, stop=stop))
                end = stop
                break
            if not in_main(stack):
                if stack and not in_main(stack) and self.taken >= self.max_steps:
                    end = Stop("cut", by="max-steps")
                elif not stack:
                    # it ended inside the step: exit() or the like
                    end = s.stop()
                    end.line = line
                break
            step = self.record(number, None, "main", line, stack, executed)
            self.last_main = step.frames[0]
            steps.append(step)
        if end is None:
            end = self.run_on(line, steps)
        steps.close()
        self.pages.close()
        result = self.result(steps, end, end.status)
        if end.kind == "exit":
            result["heap_at_end"] = self.at_end(steps)
        if self.console is not None:
            result["console"] = self.console.summary(before_main, self.console_since(final=True))
        return result

    def run_on(self, line, steps):
        """How the program ends once the walk stops stepping it, on main's `line`: main returns and
        the program exits, or it exits or dies before main can return (exit, _exit, a signal)."""
        s = self.s
        stack = s.stack()
        # a stop inside a call main made: back out to main first
        for _ in range(len(stack)):
            if not stack or in_main(stack) or s.stop().kind != "step":
                break
            s.step_out()
            stack = s.stack()
        if in_main(stack) and s.stop().kind == "step":
            line = stack[0].line
            s.step_out()  # main's last line runs: main returns, or the program ends inside it
            stack = s.stack()
        if s.stop().kind == "exit":
            self.heap_after()
        if s.stop().kind == "exit" or gone(s.stop()):
            end = s.stop()
            end.line = line  # main never returned
            return end
        if s.stop().kind == "step":
            self.heap_after()  # what main's destructors freed as it returned
            status = s.finish()
            if s.stop().kind in ("step", "exit"):
                return Stop("exit", status=status)
            if gone(s.stop()):
                return s.stop()
        end = s.stop()
        self.place_signal(end, s.stack())
        # on the line main leaves by, after the last moment its values were read
        if end.address is not None:
            end.lives = self.watch.lives(end.address, steps.last.frames if steps.last else [])
        return end

    def heap_after(self):
        """Notes the blocks freed since main's last step."""
        if self.heap is not None:
            self.heap.apply(self.s.allocations_since(), "end", self.text)

    def at_end(self, steps):
        """The blocks still allocated as the program ended, and what reached each at main's last step."""
        last = getattr(steps.last, "record", None) if steps.last is not None else None
        if last is None or self.heap is None:
            return []
        freed = {b.id for b in self.heap.blocks if b.freed is not None}
        return [b for b in links.at_end(last, self.opaque) if b["region"] not in freed]

    def head(self):
        """What a walk says of itself before its first step."""
        s = self.s
        return {"format": FORMAT, "debugger": s.name, "debugger_version": self.version, "program": s.program, "source": s.source_path(),
                "lines": self.source_lines(), "max_steps": self.max_steps, "stepping": s.stepping,
                **({"stepping_note": s.stepping_note} if s.stepping_note else {})}

    def result(self, steps, end, status):
        """The walk; its steps are in the journal's file when it has one."""
        return {
            **self.about,
            **({"steps": [getattr(step, "record", None) or record(step) for step in steps.kept]} if steps.kept is not None else {}),
            "storage": self.storage,
            "end": end.json(),
            "exit_status": status,
        }


def gone(stop):
    """Whether the program the walk stepped is gone at the stop, though the debugger may hold its process:
    a signal ended it outright, it replaced itself with another program, or the debugger that held it ended."""
    return stop.kind == "exec" or stop.kind == "signal" and bool(stop.killed) or stop.kind == "debugger" and bool(stop.ended)


def record(step):
    """A step as the JSON every view reads (walk/records.py): its frames and its regions."""
    rec = {"step": step.number, "sub": step.sub, "function": step.function, "line": step.line,
           "text": step.text, "read": step.read}
    rec["frames"] = [f.json() for f in step.frames]
    rec["regions"] = [r.json() for r in getattr(step, "regions", ())]
    rec["left_out"] = step.left_out
    rec["stop"] = step.stop.json()
    rec["faults"] = step.faults
    if getattr(step, "returns", None):
        rec["returns"] = step.returns
    rec["console"] = getattr(step, "console", None)
    return rec


def answer(request_path, session_class, version, debugger_error=()):
    """What a driver does inside its debugger: reads the request walk.py wrote,
    walks, and writes the walk, or one line saying what went wrong, where the
    request asks. session_class(request) is the driver's Session."""
    with open(request_path, encoding="utf-8") as f:
        request = json.load(f)
    try:
        session = session_class(request)
        into = request.get("into", request.get("into_foo", False))
        console = terminal.Console(request["terminal"]) if request.get("terminal") else None
        result = Walk(session, into=into, max_steps=request.get("max_steps") or MAX_STEPS,
                      sanitizer_log=request.get("sanitizer_log"), journal=request.get("journal"), version=version,
                      console=console, compiled=request.get("compiled")).run()
    except WalkError as err:
        result = {"error": str(err)}
    except debugger_error as err:
        result = {"error": "%s: %s" % (session_class.name, str(err).splitlines()[0])}
    except Exception as err:  # pylint: disable=broad-except
        result = {"error": "the walk failed inside the debugger: %s: %s" % (type(err).__name__, err)}
    with open(request["output"], "w", encoding="utf-8") as f:
        json.dump(result, f)
