"""Where every object of the program lives: frames, globals, heap blocks and string literals, each a
region with an id, built once a step; and where a pointer points among them.

A heap block is known from the allocation calls themselves (Session.allocations_since), never
guessed from an address. Nothing here knows a debugger, or the program being walked.
"""

import os
import re

from walk.model import large
from walk.model import shapes
from walk.model.model import Pointee, Value

# How far past the end of the text a string literal is read, at most.
LONGEST_LITERAL = 256
# The libraries an allocation may pass through and still be the program's own: operator new,
# and the standard containers' allocators, live in the C++ run time. Any other (stdio's buffers)
# allocates for itself.
OWN_PATHS = ("libstdc++",)
ALLOCATION = re.compile(r"\bnew\b\s*(?:\([^)]*\)\s*)?[\w:<>, *]+?(?:\[[^\]]*\])*(?=\s*[({;),]|\s*$)|\b(?:std::)?(?:malloc|calloc|realloc)\s*\(")


class Region:
    """A frame's locals and parameters, the globals and static locals, a heap block or a string literal."""

    def __init__(self, rid, kind, label, values, function=None):
        self.id = rid
        self.kind = kind  # frame, globals, heap, literal
        self.label = label
        self.values = values
        self.function = function  # a frame's

    def json(self):
        out = {"id": self.id, "kind": self.kind, "label": self.label, "values": [v.json() for v in self.values]}
        block = getattr(self, "block", None)
        if block is not None and block.freed:
            out["freed"] = block.freed  # the step's label: the views mark the block by it, not by its label's words
        return out


class Block:
    """One heap block, from the call that made it to the one that freed it."""

    def __init__(self, number, address, size, call, line, text):
        self.number = number
        self.address = address
        self.size = size
        self.call = call
        self.line = line
        self.made = text  # the allocation as the source writes it, or the call
        self.freed = None  # the step label that freed it
        self.element = None  # the Shape it holds, from the first pointer seen at its start
        self.owner = None  # the container whose buffer it is
        self.value = None  # its last Value
        self.fresh = None  # what nothing has written since it was made (large.Unwritten): none, for one made set

    @property
    def id(self):
        return "heap#%d" % self.number

    @property
    def name(self):
        return "#%d" % self.number

    def written(self, value, places, filled=None):
        """Notes what of it was written since the step before: the bytes that hold other than the heap's fill
        (filled, a fill.Fill) or else that changed, and the places the line assigned."""
        if self.fresh is None:
            return
        if filled is not None:
            if value.large is not None:
                for start, stored in value.large.stored_bytes(filled, value.shape, whole=self.value is None):
                    self.fresh.note(start, stored)
            elif value.data is not None:
                self.fresh.note(0, filled.stored(value.shape, value.data))
        elif value.large is not None:
            for start, changed in value.large.changed_bytes():
                self.fresh.note(start, changed)
        else:
            before = self.value.data if self.value is not None and self.value.data is not None else None
            if before is not None:
                n = min(len(before), len(value.data))
                self.fresh.note(0, large.ones(before[:n], value.data[:n]))
        for address, size in places:
            self.fresh.write(address - self.address, size)

    def label(self):
        said = "%s, line %d" % (self.made, self.line) if self.line else self.made
        return said + (", freed at step %s" % self.freed if self.freed else "")


class Heap:
    """The blocks the program holds, and those it has freed (a pointer into one dangles)."""

    def __init__(self, session, own, read_large):
        self.s = session
        self.own = own  # whether a source file is the program's own (Walk.own_source)
        self.read_large = read_large  # reads a large block's pages (Walk.read_large)
        self.blocks = []
        self.taken = 0
        self.fill = None  # what malloc hands out holds, when the walk knows (fill.HEAP)
        self.faults = []  # the frees of the last calls applied that freed no live block

    def live(self, address):
        return next((b for b in self.blocks if b.freed is None and b.address == address), None)

    def apply(self, calls, step, text_of):
        """Notes the allocation calls since the last step: each made or freed block; and, as faults, each
        free of a block freed already or of an address inside one."""
        self.faults = []
        for call in calls:
            caller = self.caller(call.get("chain") or [])
            if caller is None:
                continue  # the run time allocating for itself
            kind, args, result = call["call"], call.get("args") or [], call.get("result")
            old = self.live(args[0]) if kind in ("free", "realloc") and args and args[0] else None
            if old is None and kind in ("free", "realloc") and args and args[0]:
                self.wrong_free(args[0], kind, caller["line"])
            if old is not None and kind == "realloc" and result == args[0]:
                old.fresh = grown(old.fresh, old.size, args[1])
                old.size = args[1]
                # grown or shrunk where it lies: named by the call that gave it its size now
                if old.owner is None:
                    old.line = caller["line"]
                    old.made = made(text_of(caller["line"]), kind)
                continue
            if old is not None and (kind == "free" or result):
                old.freed = step  # a realloc that fails leaves the block as it was
            if kind == "free" or not result:
                continue
            size = args[0] if kind in ("malloc", "new") else args[0] * args[1] if kind == "calloc" else args[1]
            self.taken += 1
            text = text_of(caller["line"])
            block = Block(self.taken, result, size, kind, caller["line"], made(text, kind))
            # what a realloc moves keeps what was written of it; what malloc and new make holds nothing yet
            if kind == "realloc" and old is not None:
                block.fresh = grown(old.fresh, old.size, size)
            elif kind != "calloc" and not initialised(text):
                block.fresh = large.Unwritten(size)
            self.blocks.append(block)

    def wrong_free(self, address, call, line):
        """Notes a free (or a realloc) of what no live block starts at: a block freed already, or inside one."""
        inside = next((b for b in reversed(self.blocks) if b.address <= address < b.address + max(b.size, 1)), None)
        if inside is None:
            return  # none the walk saw made: the run time's, or made before main
        if inside.address == address:
            text = "line %d frees block %s again: it was freed at step %s" % (line, inside.name, inside.freed)
        else:
            text = "line %d frees an address inside block %s, %d bytes from its start, which no allocation gave" \
                   % (line, inside.name, address - inside.address)
        if call == "realloc":
            text = text.replace("frees", "reallocates", 1)
        self.faults.append({"kind": "free", "text": text, "lives": "block %s" % inside.name})

    def caller(self, chain):
        """The frame of the program's own source that made the call, None when something else did."""
        for frame in chain:
            if frame.get("source") and self.own(frame["source"]):
                return frame
            library = os.path.basename(frame.get("library") or "")
            if library and not library.startswith(OWN_PATHS):
                return None
        return None

    def regions(self, values_seen, written=()):
        """A region a block, each read as an array of what the pointers at its start point to; a
        container's capacity is its buffer's. An element nothing has written is not yet set: written,
        once its bytes change, or the line assigns it (written: the (address, size) the line assigns)."""
        out = []
        for block in self.blocks:
            if block.element is None:
                block.element = self.typed(block, values_seen)
            if block.owner is not None and self.fill is None:
                block.fresh = None  # the container's own elements, set as it constructs them (unfilled, its room is not told)
            for value in values_seen:
                if value.kind == "vector" and block.freed is None and value.buffer == block.address and value.shape.element.size:
                    value.capacity = block.size // value.shape.element.size
            element = block.element or shapes.Shape("int", 1, signed=False)
            count = block.size // element.size if element.size else 0
            dims = [count]
            if element.kind == "array" and element.element is not None:
                # new int[2][3]: rows of an array, drawn as the two dimensions a local int[2][3] has
                dims, element = dims + list(element.dims or []), element.element
            shape = shapes.Shape("array", count * (block.element or element).size, element=element, dims=dims)
            value = Value(block.name, "array", block.line, block.address, shape.size, None, shape=shape)
            if block.freed is None:
                if large.is_large(value):
                    if self.read_large(value):
                        block.written(value, written, self.fill)
                else:
                    data = self.s.read_memory(block.address, shape.size) if shape.size else b""
                    if data is not None:
                        value.decode(data)
                        block.written(value, written, self.fill)
            elif block.value is not None:
                value.value, value.data = block.value.value, block.value.data  # not read again: it is not the program's
                value.large = block.value.large
                if value.large is not None:
                    value.large.freeze()
            if block.fresh is not None and value.large is not None:
                value.unwritten = block.fresh
            elif block.fresh is not None:
                unset = {k for k, (_, offset, leaf) in enumerate(shapes.leaves(shape)) if block.fresh.unwritten(offset, leaf.size)}
                value.unset = unset or None
            value.freed = block.freed
            block.value = value
            region = Region(block.id, "heap", block.label(), [value])
            region.block = block
            out.append(region)
        return out

    @staticmethod
    def typed(block, values):
        # a container's buffer first: a pointer left dangling where a freed block lay may hold its address too
        for value in values:
            if value.kind in ("vector", "string") and value.buffer == block.address:
                block.owner = value.name
                block.made = "%s's buffer" % value.name
                return value.shape.element
        for value in values:
            if value.kind == "pointer" and value.value == block.address and value.shape.element is not None \
                    and value.shape.element.size and block.size % value.shape.element.size == 0:
                return value.shape.element
        return None


def grown(fresh, old_size, size):
    """What a block's bytes that were never written are once realloc gives it `size` bytes: the old
    ones as they were (all written, for one made set), the new ones not."""
    kept = fresh if fresh is not None else large.Unwritten.written(old_size)
    return kept.copy(size)


def initialised(text):
    """Whether the line's new gives what it makes a value: new int[4](), new int[3]{1, 2}, new Point{1, 2}."""
    found = ALLOCATION.search(text or "")
    return found is not None and not found.group(0).endswith("(") and text[found.end():].lstrip()[:1] in ("(", "{")


def made(text, call):
    """The allocation as the line writes it (new int[4], malloc(...)), else the call's name."""
    found = ALLOCATION.search(text or "")
    if found is None:
        return call
    said = found.group(0)
    if said.endswith("("):
        depth, end = 0, found.end() - 1
        for k in range(found.end() - 1, len(text)):
            depth += {"(": 1, ")": -1}.get(text[k], 0)
            if depth == 0:
                end = k + 1
                break
        said = text[found.start():end]
    return " ".join(said.split())


# -- where a pointer points -------------------------------------------------------

class Place:
    """One object the walk knows: a value of a region, and where it lies."""

    def __init__(self, region, value):
        self.region = region
        self.value = value
        self.start = value.address
        self.end = value.address + (value.size or 0)


def places(every, skip=None):
    """The objects of the regions, each where it lies; a reference is none of its own: it shares its referent's storage."""
    return [Place(r, v) for r in every for v in r.values
            if v.address is not None and v.size and v.kind != "other" and not v.reference and v is not skip]


def arrays_in(place):
    """(path, start, element Shape, count) of each array inside the object, itself included: a struct's
    member arrays, an array of structs' members', a container's buffer."""
    value = place.value
    out = []
    if value.kind in ("vector", "string") and value.buffer is not None:
        return out  # its buffer is a heap block of its own, or inside the object (a short string)
    stack = [(value.name, value.address, value.shape)]
    while stack:
        path, start, shape = stack.pop()
        if shape.kind == "array":
            out.append((path, start, shape.element, shape.count()))
            if shape.element.kind == "struct" and shape.count() <= 64:
                for k in range(shape.count()):
                    stack.append(("%s[%d]" % (path, k), start + k * shape.element.size, shape.element))
        elif shape.kind == "struct":
            for name, offset, field in shape.fields:
                stack.append(("%s.%s" % (path, name), start + offset, field))
    return out


def descend(path, start, shape, address, want):
    """The path of the innermost part at the address that a pointer to `want` stands for."""
    while True:
        if fits(shape, want) and address == start:
            return path
        if shape.kind == "array":
            size = shape.element.size
            k = (address - start) // size
            if not 0 <= k < shape.count():
                return None
            index = "".join("[%d]" % i for i in shapes.unflatten(shape.dims, k))
            path, start, shape = path + index, start + k * size, shape.element
        elif shape.kind == "struct":
            inner = [(n, o, f) for n, o, f in shape.fields if start + o <= address < start + o + f.size]
            if not inner:
                return None
            name, offset, field = inner[0]
            path, start, shape = "%s.%s" % (path, name), start + offset, field
        else:
            return path if address == start and (want is None or want.size in (None, 1)) else None


def fits(shape, want):
    """Whether a pointer to `want` stands for a whole object of the shape."""
    if want is None:
        return False
    if want.kind == "struct" or shape.kind == "struct":
        return shape.kind == want.kind and shape.name == want.name
    if want.kind == "pointer":
        return shape.kind == "pointer"
    return shape.kind == want.kind and shape.size == want.size or shape.scalar and want.scalar and shape.size == want.size


def locate(want, address, every, gone=(), skip=None, within=None):
    """A Pointee: what a pointer to `want` (a Shape, None for void) holding the address points at among
    the regions: a part of an object, a position in or beside an array; else dangling, or nothing.
    within: (region id, name) of the array the pointer was made from, which it stands in or next to
    wherever it lands (tab - 1 is position -1 of tab, whatever lies there)."""
    if address == 0:
        return Pointee(0)
    size = want.size if want is not None else None
    known = newest_first(places(every, skip))
    best = None  # (rank, distance, Pointee)
    for place in known:
        # an array it stands in, one past the end of, or (within its length either side) next to
        for path, start, element, count in arrays_in(place):
            if not size or not fits(element, want) or (address - start) % size:
                continue  # an int** is no cursor in an array of ints, where an int is as wide as a pointer
            position = (address - start) // size
            if not -count <= position < 2 * count:
                continue
            inside = 0 <= position < count
            rank = 0 if inside else 1 if position == count else 2
            if within is not None and (place.region.id, path) == within:
                rank = -1
            distance = 0 if inside else (-position if position < 0 else position - count)
            target = Pointee(address, path, function_of(place.region), position)
            target.region = place.region.id
            target.path = "%s[%d]" % (path, position) if inside else None
            if inside:
                inner = descend(path, start, place.value.shape if path == place.value.name else element_shape(place, path),
                                address, want)
                target.path = inner or target.path
            candidate = (rank, distance, target)
            if best is None or candidate[:2] < best[:2]:
                best = candidate
    if best is not None and best[0] <= 0:
        return mark_gone(best[2], every)
    for place in known:
        if place.start <= address < place.end:
            path = descend(place.value.name, place.start, place.value.shape, address, want)
            if path is not None:
                target = Pointee(address, None, function_of(place.region), None)
                target.region, target.path = place.region.id, path
                return mark_gone(target, every)
    if best is not None:
        return mark_gone(best[2], every)
    for what, start, end in reversed(gone):  # the latest frame to have stood there
        if start <= address < end:
            target = Pointee(address)
            target.dangling = what
            return target
    return Pointee(address)


def newest_first(known):
    """The places with those of freed blocks last, the latest freed first: a block the allocator made
    where a freed one lay is what a pointer there points at, and of two freed ones the later."""
    def key(place):
        block = getattr(place.region, "block", None)
        if block is None or block.freed is None:
            return (0, 0)
        return (1, -block.number)
    return sorted(known, key=key)


def element_shape(place, path):
    """The Shape of the array at path inside the place's object."""
    shape = place.value.shape
    rest = path[len(place.value.name):]
    for step in re.findall(r"\.(\w+)|\[(\d+)\]", rest):
        if step[0]:
            shape = next(f for n, _, f in shape.fields if n == step[0])
        else:
            shape = shape.element
    return shape


def function_of(region):
    return region.function if region.kind == "frame" else None


def mark_gone(target, every):
    region = next((r for r in every if r.id == target.region), None)
    block = getattr(region, "block", None) if region is not None else None
    if block is not None and block.freed is not None:
        target.dangling = "freed at step %s" % block.freed
    if block is not None and block.owner is not None:
        target.owner = block.owner
    return target
