"""What one stop shows, read from the program's memory: each frame's values from their storage, which of
them are set, what the step changed, the regions besides the frames (the globals, the heap's blocks, string
literals) and where each pointer points. core.Walk steps the program and reads each stop through Reading.
"""

import copy
import os
import re

from walk.model import expressions
from walk.model import fill
from walk.model import large
from walk.model import memory
from walk.model import model
from walk.model import regions
from walk.model import shapes
from walk.model.model import Frame
from walk.model.session import BUILD_HINT, EDGE_FRAMES, Reports, WalkError, optimised

# A frame's bytes read whole at each step, to tell what its new variables held before it,
# up to this many.
FRAME_BYTES = 1 << 16
RED_ZONE = 128
# How far below the innermost frame a pointer still counts as one into the stack, into a frame that returned.
STACK_BELOW = 1 << 20

# The names a compiler gives a function's own name (assert's message reads one): no variable of the
# program's, whoever's frame or statics they are listed in.
COMPILER_MADE = frozenset(("__PRETTY_FUNCTION__", "__FUNCTION__", "__func__"))
# What a range-for is made of, by g++ (__for_range, __for_begin, __for_end) and clang (__range1, __begin1,
# __end1): names reserved to the compiler, which lldb does not list and gdb's Python cannot tell from the
# program's own (it gives no DW_AT_artificial).
RANGE_FOR = re.compile(r"__for_(?:range|begin|end)|__(?:range|begin|end)\d+")


def programs_own(values):
    """The values the program declared, the compiler's own left out (a static local is "f's name")."""
    return [v for v in values if v.name.rsplit("'s ", 1)[-1] not in COMPILER_MADE and not RANGE_FOR.fullmatch(v.name)]


class EveryLine:
    def __contains__(self, line):
        return True


EVERY_LINE = EveryLine()


class Reading:
    """What the walk knows of the stops it has read, for the next one to be read against."""

    def __init__(self, session, sanitizer_log=None, console=None):
        self.s = session
        self.console = console  # the program's terminal: what it wrote and read at each stop (terminal.Console)
        self.reports = Reports(sanitizer_log)
        self.lines = None
        self.storage = {}
        self.own = None
        self.last_main = None
        self.watch = memory.Watch(session)
        self.pointer_size = 8
        self.frames = {}  # (function, cfa) -> [lines run, line last stood on] of each own frame on the stack
        self.held = {}  # frame key -> {(name, declared, address): Value as the last step left it, in sight or not}
        self.heap = None
        self.global_values = []  # as the session lists them, read again at each step
        self.gone = []  # (what, start, end) of each frame that returned: a pointer into one dangles
        self.below = None  # (what, start, end) of the stack below the innermost frame's: frames that returned there
        self.snapshots = {}  # frame key -> (start, bytes) of its storage as the step before left it
        self.in_sight = {}  # frame key -> the names of its values the step before
        self.unwritten = {}  # (frame key, name, declared, address) -> the places of the leaves of a variable
        #                      declared without a value that nothing has written yet
        self.literals = {}  # address -> the string literal region there
        self.statements = {}  # function -> the lines that hold its code
        self.read_faults = []  # the step's reads of a variable never given a value
        self.fill = None  # what the program's stack holds until it is stored to, when the walk knows (fill.py)
        self.places = []  # (address, size) of the places the step's line assigns through subscripts and pointers
        self.scopes = {}  # frame key -> (the variables ever in sight, those in sight at the step before,
        #                   those back in sight whose declaration has not run again), each (name, declared, address)
        self.line_reading = 0
        self.made_from = {}  # (region id, name, declared, address) of a pointer -> (region id, array) it was made from
        self.pointer_values = {}  # the same -> the address it held the step before
        self.frame_ids = {}  # frame key -> the id its frame was last shown by
        self.last_record = None  # the step before's record: the memory its line's reads are judged by
        self.resolved = {}  # source path -> the file it names, resolved
        self.pages = large.Storage(session)  # how a large object is read
        self.kept = {}  # (address, size) -> large.Kept: the pages of each large object as the last step left them
        self.reading = 0  # counts the steps read: each reads a large object's pages once
        self.opaque = []  # opaque_words as main's last step left them

    # -- reading what the debugger shows ------------------------------------

    def source_lines(self):
        """The source's lines, read once: the table, the page and the pictures all show these."""
        if self.lines is None:
            try:
                with open(self.s.source_path(), "rb") as f:
                    self.lines = lines_of(f.read())
            except OSError as err:
                raise WalkError("cannot read the program's source %s: %s" % (self.s.source_path(), err.strerror))
        return self.lines

    def text(self, line):
        lines = self.source_lines()
        return lines[line - 1].strip() if 1 <= line <= len(lines) else ""

    def is_own(self, place):
        """Whether a frame runs the program's own source, not the run time's or a library's."""
        if not place.line or not place.source:
            return False
        return self.own_source(place.source)

    def own_source(self, source):
        """Whether a source file is the program's own: main's. The walk shows that file's lines
        alone, so a routine of a header beside it is run through as a library's is, not shown
        with lines of main's file that happen to bear its numbers."""
        if self.own is None:  # a driver may ask as the session starts
            self.own = os.path.realpath(self.s.source_path())
        resolved = self.resolved.get(source)
        if resolved is None:
            # resolved once a path: at every stop it is a good part of a step by stops
            resolved = self.resolved[source] = os.path.realpath(source)
        return resolved == self.own

    def read_frame(self, level, place, executed, faulted=False):
        """The frame's values, each read from its storage and marked set once its declaring line has run.
        In the frame a signal stopped (faulted), storage that is not there was never set: a call
        that ran out of stack faults before its prologue has stored anything."""
        values = programs_own(self.s.values(level))
        known = self.storage.setdefault(place.function, {})
        statements = self.statements.get(place.function)
        if statements is None:
            statements = self.statements[place.function] = set(self.s.statement_lines(place.function))
        for value in values:
            value.is_set = declared(value.decl_line, executed, statements)
            if value.optimised_out or value.address is None:
                raise optimised("%s is optimised out" % value.name)
            if value.is_set:
                # where it lives once its line has run: a reference's storage is what it is bound to
                known.setdefault(value.name, value.storage())
            if value.kind != "other":
                if self.read_value(value):
                    pass
                elif faulted or value.reference:
                    # a reference not yet bound, to memory that is not there: one declared on a routine's
                    # first line (a range-for's, in a routine of one line) is in sight as the routine begins
                    value.is_set = False
                elif value.is_set:
                    raise WalkError("%s cannot read %s at line %d: walk a plain debug build (%s)"
                                    % (self.s.name, value.name, place.line, BUILD_HINT))
            value.handle = None  # the debugger's own value is of this stop only
        return Frame(place.function, place.line, values)

    def read_value(self, value):
        """Reads a value from its storage, a container's elements from its buffer; False where it cannot be read."""
        if value.kind in ("vector", "string"):
            if not value.is_set:
                return True  # garbage until it is constructed: its printer is not asked
            if value.length is None:
                value.buffer, value.length = self.s.container(value)
            if value.length is None:
                value.value = None
                return True
            size = value.shape.element.size * (value.length or 0)
            data = self.s.read_memory(value.buffer, size) if size and value.buffer is not None else b""
            if data is None:
                return False
            value.decode_elements(data)
            return True
        if large.is_large(value):
            return self.read_large(value)
        data = self.s.read_memory(value.address, value.size)
        if data is None:
            return False
        value.decode(data)
        return True

    def read_large(self, value):
        """Reads a large array's pages (large.Kept), once a step; its record keeps a few elements, chosen
        as the step is marked (keep_large)."""
        key = (value.address, value.size)
        kept = self.kept.get(key)
        if kept is None or kept.frozen:
            kept = self.kept[key] = large.Kept(value.address, value.size)
        if not kept.refresh(self.pages, self.reading):
            return False
        value.large, value.data, value.value = kept, None, []
        return True

    def redeclared(self, key, frame, line_ran):
        """A variable of a block the frame left and came back into (a loop's body, at its next pass) is a new
        one, not yet set until its declaration runs again: it does not hold what last pass left it. line_ran:
        the line the frame ran at this step, None for one that ran none (a caller, while a routine steps)."""
        ever, last, pending = self.scopes.setdefault(key, (set(), set(), set()))
        statements = self.statements.get(frame.function, ())
        now = set()
        for value in frame.values:
            ident = (value.name, value.decl_line, value.address)
            now.add(ident)
            if ident in ever and ident not in last and not value.argument:
                pending.add(ident)
            if ident in pending and line_ran is not None and \
                    (line_ran == value.decl_line or value.decl_line not in statements and line_ran > value.decl_line):
                pending.discard(ident)
            if ident in pending:
                value.is_set = False
        ever |= now
        last.clear()
        last |= now

    def settle(self, key, frame, line_text, places=()):
        """Of each variable declared without a value (int x;), the bytes no store has written yet (a
        large.Unwritten each): with the stack's fill known (fill.py), a byte is written once it holds other
        than its fill, else once it differs from what the step before left there; and what the line assigns,
        by the variable's name or at the places (address, size) its subscripts and pointers name, is written
        where nothing on the line decides whether it runs.
        A leaf none of whose bytes is written is not yet set, and a variable none of whose leaves is, neither."""
        before = self.snapshots.get(key)
        seen = self.in_sight.get(key, set())
        self.in_sight[key] = {(v.name, v.decl_line, v.address) for v in frame.values if v.is_set}
        reads = memory.read_in(line_text)
        # what the line assigns, where nothing on it decides whether it runs: a store of the fill itself, or
        # of what the step before left there, changes no byte
        assigned = memory.assigned_surely(line_text)
        for value in frame.values:
            name = (key, value.name, value.decl_line, value.address)
            if not value.is_set or value.argument or value.kind in ("vector", "string", "other") or value.reference \
                    or value.shape.width:  # a smart pointer is null until given one
                self.unwritten.pop(name, None)
                continue
            fresh = name[1:] not in seen
            if fresh:
                # declared at this step: without a value, nothing has written it yet
                self.unwritten.pop(name, None)
                if not memory.declared_without_value(self.text(value.decl_line), value.name):
                    continue
                self.unwritten[name] = large.Unwritten(value.size)
            left = self.unwritten.get(name)
            if left is None:
                continue  # set from its declaration, or written since
            # a whole scalar or pointer read: an array's or a struct's parts are read one by one
            if value.name in reads and value.large is None and not left.any_written() \
                    and (value.shape.scalar or value.kind == "pointer"):
                old = bytes_at(before, value.address, value.size)
                held = "" if old is None else " (it held %s)" % shown_held(value.shape, old)
                self.read_faults.append({"kind": "read", "text": "line %d reads %s, which was never given a value%s"
                                         % (self.line_reading, value.name, held), "lives": value.name})
            if value.name in assigned:
                left.write(0, value.size)
            for address, size in places:
                if address < value.address + value.size and value.address < address + size:
                    left.write(address - value.address, size)
            if value.large is not None:
                self.settle_large(name, value, left, fresh)
                continue
            if value.data is not None:
                if self.fill is not None:
                    left.note(0, self.fill.stored(value.shape, value.data))
                else:
                    old = bytes_at(before, value.address, value.size)
                    if old is not None and old != value.data:
                        left.note(0, large.ones(old, value.data))
            if left.all_written():
                del self.unwritten[name]
                continue
            unset = unset_leaves(value.shape, left)
            value.held = value.value
            if len(unset) == shapes.leaf_count(value.shape):
                value.is_set = False
            else:
                value.unset = unset or None

    def settle_large(self, name, value, left, fresh):
        """settle() of a large array, a page at a time: with the fill known, each page the step changed (every
        page, at its declaration) for what holds other than the fill; else for what changed."""
        if self.fill is not None:
            for start, stored in value.large.stored_bytes(self.fill, value.shape, whole=fresh):
                left.note(start, stored)
        else:
            for start, changed in value.large.changed_bytes():
                left.note(start, changed)
        if left.all_written():
            del self.unwritten[name]
        elif left.any_written():
            value.unwritten = left
        else:
            value.is_set = False

    def snapshot(self, key, place, frame=None):
        """The frame's storage as the step leaves it, for the next to tell what its new variables held:
        from its stack pointer (less the red zone below it, where a routine that calls none keeps its
        locals on x86-64) to where it begins."""
        if place.sp is None or place.top is None:
            self.snapshots.pop(key, None)
            return
        start = min([place.sp - RED_ZONE] + [v.address for v in (frame.values if frame else ()) if v.address])
        data = self.s.read_memory(start, place.top - start) if 0 < place.top - start <= FRAME_BYTES else None
        if data is None:
            data = self.s.read_memory(place.sp, place.top - place.sp) if 0 < place.top - place.sp <= FRAME_BYTES else None
            start = place.sp
        if data is None:
            self.snapshots.pop(key, None)
        else:
            self.snapshots[key] = (start, data)

    def made_from_now(self, key, pointer, locator, named):
        """The array a pointer was made from: when a line that names an array (or a pointer made from
        one) gives it a new value that lies in or next to that array, it stands in that array from then
        on, whatever lies where it points (tab - 1 is position -1 of tab)."""
        if self.pointer_values.get(key) != pointer.value:
            self.pointer_values[key] = pointer.value
            arrays = [(r.id, v.name) for r in locator.every for v in r.values if v.kind == "array" and v.name in named]
            arrays += [self.made_from[k] for k in list(self.made_from) if k[1] in named and k != key]
            self.made_from.pop(key, None)
            for within in arrays:
                if locator.find(pointer.shape.element, pointer.value, within=within).array == within[1]:
                    self.made_from[key] = within
                    break
        return self.made_from.get(key)

    def regions(self, frames, label, line_text=""):
        """The step's regions besides its frames: the globals, the heap's blocks, the string literals pointed at."""
        out = []
        if self.global_values:
            values = []
            for value in self.global_values:
                now = copy.copy(value)
                if value.kind != "other":
                    self.read_value(now)
                values.append(now)
            out.append(regions.Region("globals", "globals", "globals and statics", values))
        seen = [v for f in frames for v in f.values] + [v for r in out for v in r.values]
        if self.heap is not None:
            self.heap.apply(self.s.allocations_since(), label, self.text)
            out.extend(self.heap.regions(seen, self.places if line_text else ()))
        known = None  # the objects of the frames and regions, found at the first char pointer
        # a char pointer anywhere: a variable, an element of an array of them, a member, a node's field
        for address, element in regions.pointer_targets(seen + [v for r in out if r.kind == "heap" for v in r.values]):
            if element is None or element.kind != "char":
                continue
            if known is None:
                known = regions.places(list(frames) + out)
            if not any(p.start <= address < p.end for p in known):
                literal = self.literal(address)
                if literal is not None and literal not in out:
                    out.append(literal)
        return out

    def literal(self, address):
        """The string literal at the address, a region of its own, when the program's read-only data holds it."""
        for start, region in self.literals.items():
            if start <= address < start + region.values[0].size:
                return region
        if self.s.section(address) not in (".rodata", ".rdata"):
            return None
        data = self.s.read_memory(address, regions.LONGEST_LITERAL) or b""
        end = data.find(b"\0")
        if end < 0:
            return None
        text = data[:end + 1]
        shape = shapes.Shape("array", len(text), element=shapes.Shape("char", 1), dims=[len(text)])
        value = model.Value('"%s"' % text[:-1].decode("utf-8", "replace"), "array", 0, address, len(text), None, shape=shape)
        value.decode(text)
        region = regions.Region("literal#%d" % (len(self.literals) + 1), "literal", "string literal", [value])
        self.literals[address] = region
        return region

    def resolve(self, every, line_text=""):
        """Where each pointer points, and what each reference is another name for, among every region."""
        named = memory.names_in(line_text)
        locator = regions.Locator(every, self.dead())  # indexed once: the step's every pointer is looked up in it
        for region in every:
            for value in region.values:
                if not value.is_set:
                    continue
                if value.kind == "pointer":
                    key = (region.id, value.name, value.decl_line, value.address)
                    within = self.made_from_now(key, value, locator, named)
                    place_pointers(value, locator, within=within)
                    if within is None and (value.points.region or "").startswith("heap#"):
                        # it points into that block until it is given another value: freed, and another
                        # block made where it lay, it dangles
                        self.made_from[key] = (value.points.region, value.points.array)
                elif value.reference:
                    refers = locator.find(value.shape, value.address, skip=value, dead=False)
                    value.refers = refers if refers.region is not None else None
                    place_pointers(value, locator)  # what it names may hold pointers: a range's vector of them
                else:
                    place_pointers(value, locator)
        # the positions of each large array the pointers stand in: its record keeps their elements
        spots = {}
        for region in every:
            for value in region.values:
                found = [value.points] if value.kind == "pointer" and value.is_set else list((value.pointees or {}).values())
                for points in found:
                    if points is not None and points.region is not None and points.position is not None:
                        spots.setdefault((points.region, points.array), set()).add(points.position)
        for region in every:
            for value in region.values:
                if value.large is not None:
                    value.pointed = spots.get((region.id, value.name), ())

    def reach_large(self, frames, others):
        """Keeps too, of each large array, the elements the line the innermost routine stands at reaches by
        subscript (expressions.reaches: tab[i]), whose values the table shows beside the routine's."""
        large_values = [(r.id, v) for r in list(frames) + list(others) for v in r.values if v.large is not None]
        if not large_values or len(frames) < 2:
            return
        now = {"sub": 0, "frames": [f.json() for f in frames], "regions": [r.json() for r in others]}
        for _, place in expressions.reaches(now, self.source_lines(), left_out=True):
            for region, value in large_values:
                if place.region != region or not (place.path or "").startswith(value.name + "["):
                    continue
                index = [int(k) for k in re.findall(r"\[(\d+)\]", place.path[len(value.name):])][:len(value.dims)]
                position = 0
                for k, n in zip(index, value.dims):
                    position = position * n + k
                value.pointed = set(value.pointed) | {position}

    def keep_large(self, value, before, every):
        """What a large array's record keeps at this step (large.keep), and where its kept pointers point:
        the places of its leaves the step changed."""
        changed = large.keep(value, before, value.unwritten, value.pointed)
        value.pointees = {place: regions.locate(leaf.element, address, every, self.dead())
                          for place, leaf, address in large.pointer_leaves(value)} or None
        value.value = large.elements(value, value.unwritten) if value.is_set else None
        return changed

    def returns(self, every):
        """What each routine that returned since the last step returned, from the registers it left:
        {"function", "frame": the id it was shown by, "value": a value record named by the function,
        or None and "not_shown": why}. A pointer is shown by what it points at, a returned frame's as dangling."""
        out = []
        for got in self.s.returns_since():
            function = got["key"][0]
            entry = {"function": function, "frame": self.frame_ids.get(got["key"])}
            data, why = shapes.returned(got["shape"], got["registers"], self.pointer_size == 8)
            if data is None:
                entry.update(value=None, not_shown=why)
            else:
                value = model.Value(function, got["shape"].kind, None, None, got["shape"].size, None, shape=got["shape"])
                value.decode(data)
                place_pointers(value, regions.Locator(every, self.dead()))
                entry["value"] = value.json()
            out.append(entry)
        return out

    def dead(self):
        """Where a pointer dangles into a frame that returned: the frames the walk saw return, the latest
        last, and below them the stack under the innermost frame, which only frames that returned have used
        (the routines main stepped over)."""
        return ([self.below] if self.below else []) + self.gone

    # -- one stop, read whole -----------------------------------------------

    def own_frames(self, stack):
        """(level, place) of each frame of the program's own code, main's first."""
        return [(stack.level(k), place) for k, place in reversed(list(enumerate(stack))) if self.is_own(place)]

    def frames_of(self, stack, executed_main, faulted=False, label="", line_ran=0, inside=False):
        """The own frames of the stack, read, and where it left frames out: None, or {"frames": how
        many, "at": the index in the frames read of the first after them}. When the debugger can no
        longer find main's frame (a return address overwritten), main's values are read from their
        storage as last seen."""
        own = self.own_frames(stack)
        frames = []
        keys = []  # each frame's key and the lines it has run, for its marks
        left_out = None
        if self.last_main is not None and not any(place.function == "main" for _, place in own):
            main = copy.deepcopy(self.last_main)
            for value in main.values:
                if value.large is not None:
                    self.read_large(value)
                    continue
                data = self.s.read_memory(value.address, value.size) if value.kind != "other" else None
                if data is not None:
                    value.decode(data)
                value.is_set = value.decl_line in executed_main
            main.id = "main"
            frames.append(main)
            keys.append((MAIN, executed_main))
        ran_in = []  # (key, place, frame, whether it ran the step's line) of each frame read
        for level, place in own:
            if stack.hidden and left_out is None and level < EDGE_FRAMES:
                left_out = {"frames": stack.hidden, "at": len(frames)}
            main = place.function == "main" and level == stack.depth - 1
            # a frame the walk did not step through (a fault inside a call) ran all it declares
            executed = executed_main if main else self.frames.get((place.function, place.cfa), [EVERY_LINE])[0]
            frame = self.read_frame(level, place, executed, faulted and level == 0)
            if place.cfa is not None:
                frame.return_slot = place.cfa - self.pointer_size
            # counted from main among the program's own frames, those a deep stack left out too
            frame.id = "main" if main else "%s#%d" % (place.function, len(frames) + (stack.hidden if left_out else 0))
            key = MAIN if main else (place.function, place.cfa)
            self.frame_ids[key] = frame.id
            ran = level == 0 or main and not inside
            self.redeclared(key, frame, line_ran if ran else None)
            frames.append(frame)
            keys.append((key, executed))
            ran_in.append((key, place, frame, ran))
        # what the line assigns through its subscripts and pointers, where they stood as it began; none when
        # something on it decides whether the assignment runs
        text = self.text(line_ran) if line_ran else ""
        self.places = expressions.written_places(text, self.last_record, frames[-1].id if frames else "main") \
            if text and not memory.conditional(text) else []
        self.line_reading = line_ran
        for key, place, frame, ran in ran_in:
            self.settle(key, frame, text if ran else "", self.places)
            self.snapshot(key, place, frame)
        if stack.hidden and left_out is None:
            left_out = {"frames": stack.hidden, "at": len(frames)}
        innermost = stack[0].sp if stack and stack[0].sp else None
        self.below = ("a frame that has returned", innermost - STACK_BELOW, innermost) if innermost else None
        # a frame gone since the step before is gone for the pointers this step shows, too
        live = {key for key, _ in keys}
        for key in [k for k in self.held if k[0] != "region" and k not in live and k != MAIN and not stack.hides(k[1])]:
            self.returned(key)
            del self.held[key]
        others = self.regions(frames, label, self.text(line_ran) if line_ran else "")
        self.resolve(list(frames) + others, self.text(line_ran))
        if inside:
            self.reach_large(frames, others)
        self.mark([(key, frame, executed) for (key, executed), frame in zip(keys, frames)], stack, others)
        return frames, left_out, others

    def mark(self, keyed, stack, others=()):
        """Marks what the step changed: each value against what its storage held at the step before,
        read then whether its name was in scope or not. A variable of a loop's body, back in scope
        with what last pass left it, is no change; nor is one of a frame a deep stack left out meanwhile.
        The values of the other regions are marked against the step before too."""
        seen, ran = {}, {}
        every = [frame for _, frame, _ in keyed] + list(others)
        for key, frame, executed in keyed + [(("region", r.id), r, EVERY_LINE) for r in others]:
            ran[key] = executed
            held = self.held.setdefault(key, {})
            seen.setdefault(key, set())
            for value in frame.values:
                name = (value.name, value.decl_line, value.address)
                if value.large is not None:
                    value.changed = self.keep_large(value, held.get(name), every)
                else:
                    value.changed = changed_from(held.get(name), value)
                held[name] = value
                seen[key].add(name)
        for key in list(self.held):
            if key not in seen and key != MAIN and not stack.hides(key[1]):
                if key[0] != "region":
                    self.returned(key)
                del self.held[key]  # returned, or freed long since
        for key, names in seen.items():
            held = self.held[key]
            for name in held:
                if name not in names:
                    held[name] = self.reread(held[name], ran[key])

    def returned(self, key):
        """Notes the storage of a frame that returned: a pointer into it dangles."""
        values = [v for v in self.held[key].values() if v.address is not None and v.size]
        if values:
            start = min(v.address for v in values)
            end = max([v.address + v.size for v in values] + [key[1] or 0])
            self.gone.append(("%s's frame, which has returned" % key[0], start, end))
        self.snapshots.pop(key, None)
        self.in_sight.pop(key, None)
        self.scopes.pop(key, None)
        for name in [n for n in self.unwritten if n[0] == key]:
            del self.unwritten[name]

    def reread(self, value, executed):
        """A copy of a value out of scope, as its storage holds it now: set once its declaring line has run."""
        now = copy.copy(value)
        now.is_set = value.decl_line in executed
        if value.kind != "other" and value.address is not None:
            self.read_value(now)
        return now

# No terminal or picture shows a control character as itself: the blanks among them are
# shown as a space, the others as the replacement character.
BLANKS = re.compile("[\x0b\x0c\r]")
CONTROL = re.compile("[\x00-\x08\x0e-\x1f\x7f-\x9f]")


# g++ and clang both end a line at a carriage return alone, as old Macs saved them.
LINE_END = re.compile(rb"\r\n|\n|\r")


def lines_of(data):
    """A source's lines as the compiler counts them, at each newline, carriage return or both (a
    form feed ends none), decoded with replacement, whatever their bytes: Latin-1, a NUL, an escape."""
    lines = LINE_END.split(data)
    if lines[-1] == b"":
        lines.pop()
    out = []
    for raw in lines:
        text = raw.decode("utf-8", "replace")
        out.append(CONTROL.sub("\ufffd", BLANKS.sub(" ", text)))
    return out


# The key of main's frame among those the walk holds values of.
MAIN = ("main", None)


COMPOSITE = ("array", "struct", "vector", "string")


def changed_from(before, value):
    """What a step changed of a value, given the value as the step before left its storage: for an
    array, a struct or a container the places of its leaves that changed, else whether it did. A value
    set since counts whole; one not yet set, or a leaf not yet written, is no change."""
    if not value.is_set:
        return [] if value.kind in COMPOSITE else False
    fresh = before is None or not before.is_set
    if value.kind in COMPOSITE:
        now = leaves_shown(value)
        was = None if fresh else leaves_shown(before)
        if was is None:
            return [k for k, x in enumerate(now) if x is not UNWRITTEN]
        if len(was) != len(now):
            # a block realloc grew or a vector that grew: what it kept changed only where its value did
            common = min(len(was), len(now))
            return [k for k in range(len(now)) if now[k] is not UNWRITTEN and (k >= common or was[k] != now[k])]
        # runs of leaves compared at C speed first: a step changes few elements of a large array
        out = []
        for base in range(0, len(now), 1024):
            if was[base:base + 1024] != now[base:base + 1024]:
                out.extend(k for k in range(base, min(base + 1024, len(now))) if now[k] is not UNWRITTEN and was[k] != now[k])
        return out
    return fresh or before.value != value.value


UNWRITTEN = object()


def leaves_shown(value):
    flat = model.flatten(value.value)
    if not value.unset:
        return flat
    return [UNWRITTEN if value.unset and k in value.unset else x for k, x in enumerate(flat)]


def unset_leaves(shape, unwritten):
    """The places of the leaves of a value of the shape none of whose bytes is written."""
    return {k for k, (offset, size, _) in enumerate(fill.spans(shape)) if unwritten.unwritten(offset, size)}


def shown_held(shape, data):
    """What a variable never given a value held, as a learner reads it."""
    value = shapes.decode(shape, data)
    if shape.kind == "pointer":
        return "0x%x" % value
    if isinstance(value, dict):
        return "{%s}" % ", ".join(str(v) for v in model.flatten(value))
    return str(value)


def declared(line, executed, statements):
    """Whether a variable's declaration has run: its line has, or, for a line that holds no code
    (int x;), a line after it."""
    if line in executed:
        return True
    if line in statements or executed is EVERY_LINE:
        return executed is EVERY_LINE
    return any(ran > line for ran in executed)


def bytes_at(snapshot, address, size):
    """The bytes at the address in a frame's snapshot, None where it does not reach."""
    if snapshot is None or address is None:
        return None
    start, data = snapshot
    if start <= address and address + size <= start + len(data):
        return data[address - start:address - start + size]
    return None


def place_pointers(value, locator, within=None):
    """Where a pointer points, or each pointer inside an array or a struct, among the step's regions (a Locator)."""
    if value.kind == "pointer":
        value.points = locator.find(value.shape.element, value.value, within=within)
    elif value.large is not None:
        return  # its kept elements' pointers are placed once they are chosen (keep_large)
    elif value.kind in ("array", "vector") and value.shape.element.scalar:
        value.pointees = None  # no pointer among its elements: nothing to look for in each
    elif value.kind in ("array", "struct", "vector") and value.value is not None:
        inner = {}
        shape = value.shape if value.kind != "vector" else None
        leaves = shapes.leaves(shape) if shape is not None else shapes.leaves(value.shape.element) * len(value.value)
        for k, (x, (_, _, leaf)) in enumerate(zip(model.flatten(value.value), leaves)):
            if leaf.kind == "pointer" and isinstance(x, int):
                inner[k] = locator.find(leaf.element, x)
        value.pointees = inner or None
