"""Where every object of the program lives: frames, globals, heap blocks and string literals, each a
region with an id, built once a step; and where a pointer points among them.

A heap block is known from the allocation calls themselves (Session.allocations_since), never
guessed from an address. Nothing here knows a debugger, or the program being walked.
"""

import bisect
import os
import re

from walk.model import large
from walk.model import shapes
from walk.model.memory import closing
from walk.model.model import Pointee, Value, flatten

# How far past the end of the text a string literal is read, at most.
LONGEST_LITERAL = 256
# The libraries an allocation may pass through and still be the program's own: operator new,
# and the standard containers' allocators, live in the C++ run time. Any other (stdio's buffers)
# allocates for itself.
OWN_PATHS = ("libstdc++",)
# Where a line allocates, as its source writes it: new (of any type, an array's too), a make_unique or
# make_shared, a call of the C library's allocators.
ALLOCATION = re.compile(r"\bnew\b|\b(?:std::)?make_(?:unique|shared)\s*<|\b(?:std::)?(?:malloc|calloc|realloc)\s*\(")
# A variable of a type the walk does not read (a std::map) is looked through for a block's address, up to this size.
OPAQUE_MOST = 4096
# The library's functions whose allocation is the one the line writes.
MAKERS = re.compile(r"\bmake_(?:unique|shared)\b|\ballocate_shared\b")
# Of two pointers that reach a block's start, the one whose type says more of it types the block.
RANK = {"struct": 0, "pointer": 1, "int": 2, "float": 2, "bool": 3, "char": 4}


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
        if block is not None:
            out["made"], out["made_line"] = block.made, block.line
            if block.owner is not None:
                out["owner"] = block.owner
            if block.element is None:
                out["untyped"] = True  # no typed pointer reaches it: its bytes
            if block.freed:
                out["freed"] = block.freed  # the step's label: the views mark the block by it, not by its label's words
        return out


class Block:
    """One heap block, from the call that made it to the one that freed it."""

    def __init__(self, number, address, size, call, line, text, array=None):
        self.number = number
        self.address = address
        self.size = size
        self.call = call
        self.line = line
        self.made = text  # the allocation as the source writes it, or the call
        self.born = line  # the line that made it, whatever line a realloc in place names it by since
        self.array = array  # whether the allocation makes an array (new int[1]): None when it does not say
        self.freed = None  # the step label that freed it
        self.element = None  # the Shape it holds, from the first pointer seen at its start
        self.single = False  # one object of that Shape (new Node), not an array of them
        self.offset = 0  # where that object starts: past the count a make_shared keeps before it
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
        # what the value holds begins at the object's start, past a make_shared's count
        if filled is not None:
            if value.large is not None:
                for start, stored in value.large.stored_bytes(filled, value.shape, whole=self.value is None):
                    self.fresh.note(self.offset + start, stored)
            elif value.data is not None:
                self.fresh.note(self.offset, filled.stored(value.shape, value.data))
        elif value.large is not None:
            for start, changed in value.large.changed_bytes():
                self.fresh.note(self.offset + start, changed)
        else:
            before = self.value.data if self.value is not None and self.value.data is not None else None
            if before is not None:
                n = min(len(before), len(value.data))
                self.fresh.note(self.offset, large.ones(before[:n], value.data[:n]))
        for address, size in places:
            self.fresh.write(address - self.address, size)

    @property
    def start(self):
        """Where what it holds begins: its address, or past a make_shared's count."""
        return self.address + self.offset

    def label(self):
        said = "%s, line %d" % (self.made, self.line) if self.line else self.made
        return said + (", freed at step %s" % self.freed if self.freed else "")

    def type_by(self, element, address, rank=None):
        """Types the block by a pointer to `element` holding the address, if it fits: at its start, a whole
        number of them; or, in what a make_shared made, one object past its count. Whether it did."""
        if element is None or not element.size or element.kind in ("other", "vector", "string"):
            return False
        if address == self.address and self.size % element.size == 0:
            self.element, self.offset = element, 0
            self.single = self.size == element.size and not self.array
        elif self.address < address and self.made.startswith(("std::make_shared", "make_shared")) \
                and address + element.size <= self.address + self.size:
            self.element, self.offset, self.single = element, address - self.address, True
        else:
            return False
        self.rank = RANK.get(element.kind, 5) if rank is None else rank
        return True


class Heap:
    """The blocks the program holds, and those it has freed (a pointer into one dangles)."""

    def __init__(self, session, own, read_large):
        self.s = session
        self.own = own  # whether a source file is the program's own (Walk.own_source)
        self.read_large = read_large  # reads a large block's pages (Walk.read_large)
        self.blocks = []
        self.taken = 0
        self.made_at = (None, {})  # (step, {line: how many blocks it made at that step}): the next is its next allocation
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
                said = allocations_in(text_of(caller["line"])) if old.owner is None else []
                if said:
                    old.line, old.made = caller["line"], said[0].text
                continue
            if old is not None and (kind == "free" or result):
                old.freed = step  # a realloc that fails leaves the block as it was
            if kind == "free" or not result:
                continue
            size = args[0] if kind in ("malloc", "new") else args[0] * args[1] if kind == "calloc" else args[1]
            self.taken += 1
            text = text_of(caller["line"])
            # the line's allocations in order: the second block a line makes is its second (a loop on one line
            # makes them again); what a container the line calls makes for itself is none of them
            if self.made_at[0] != step:
                self.made_at = (step, {})
            counts = self.made_at[1]
            said = allocations_in(text) if not self.for_itself(call.get("chain") or [], caller) else []
            nth = counts[caller["line"]] = counts.get(caller["line"], -1) + (1 if said else 0)
            line = caller["line"]
            if not said and constructor(caller.get("function")):
                # a class's own constructor, made by the compiler: its members' initialisers allocate
                said = member_allocations(text_of, line)
            found = said[nth % len(said)] if said else None
            if found is not None and found.line:
                line = found.line
            block = Block(self.taken, result, size, kind, line, found.text if found else kind, found.array if found else None)
            # what a realloc moves keeps what was written of it; what malloc and new make holds nothing yet
            if kind == "realloc" and old is not None:
                block.fresh = grown(old.fresh, old.size, size)
                block.element, block.single, block.array = old.element, False, True
            elif kind != "calloc" and not (found and found.initialised):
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

    def for_itself(self, chain, caller):
        """Whether library code the line called (a container's, compiled from its headers) made the call for
        itself, not an allocation the line writes: make_unique's and make_shared's are the line's."""
        library = [f for f in chain[:chain.index(caller)] if f.get("source") and not self.own(f["source"])]
        return bool(library) and not any(MAKERS.search(f.get("function") or "") for f in library)

    def regions(self, values_seen, written=()):
        """A region a block, each read as what the first pointer seen at its start points to: one object
        (new Node), or an array of them; a container's buffer as its elements, its capacity the buffer's.
        A pointer inside a block types the blocks it reaches, as one in a frame does: a list's nodes, an
        int** rows' rows. What no pointer reaches yet is drawn as bytes. An element nothing has written is
        not yet set: written once its bytes change, or the line assigns it (written: the (address, size)
        the line assigns)."""
        for block in self.blocks:
            if block.element is None:
                self.owned(block, values_seen)
            if block.owner is not None and self.fill is None:
                block.fresh = None  # the container's own elements, set as it constructs them (unfilled, its room is not told)
            for value in values_seen:
                if value.kind == "vector" and block.freed is None and value.buffer == block.address and value.shape.element.size:
                    value.capacity = block.size // value.shape.element.size
        waiting = {b.address: b for b in self.blocks if b.element is None and b.freed is None}
        if waiting:
            for address, element in pointer_targets(values_seen):
                found = waiting.get(address) or inside(waiting, address)
                if found is not None and element is not None and RANK.get(element.kind, 5) < getattr(found, "rank", 9):
                    found.type_by(element, address)
            waiting = {a: b for a, b in waiting.items() if b.element is None}
        built = {}
        work = [b for b in self.blocks if b.element is not None]
        while work:
            block = work.pop()
            if block.number in built:
                continue
            built[block.number] = self.region_of(block, written)
            if block.freed is None and waiting:
                for address, element in pointer_targets(built[block.number].values):
                    found = waiting.get(address) or inside(waiting, address)
                    if found is not None and found.type_by(element, address):
                        work.append(found)
                        del waiting[found.address]
        return [built.get(b.number) or self.region_of(b, written) for b in self.blocks]

    def region_of(self, block, written):
        """The block's region at this step: read again while it lives, as it was once freed."""
        element = block.element or shapes.Shape("int", 1, signed=False)
        if block.single:
            shape = element
            value = Value(block.name, shape.kind, block.born, block.start, shape.size, None, shape=shape)
        else:
            count = block.size // element.size if element.size else 0
            dims = [count]
            if element.kind == "array" and element.element is not None:
                # new int[2][3]: rows of an array, drawn as the two dimensions a local int[2][3] has
                dims, element = dims + list(element.dims or []), element.element
            shape = shapes.Shape("array", count * (block.element or element).size, element=element, dims=dims)
            value = Value(block.name, "array", block.born, block.address, shape.size, None, shape=shape)
        if block.freed is None:
            if large.is_large(value):
                if self.read_large(value):
                    block.written(value, written, self.fill)
            else:
                data = self.s.read_memory(block.start, shape.size) if shape.size else b""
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
            unset = {k for k, (_, offset, leaf) in enumerate(shapes.leaves(shape))
                     if block.fresh.unwritten(block.offset + offset, leaf.size)}
            value.unset = unset or None
        value.freed = block.freed
        block.value = value
        region = Region(block.id, "heap", block.label(), [value])
        region.block = block
        return region

    def reached_by_words(self, opaque, width):
        """[(from, heap region id)] of the aligned words that hold a live block's address where the walk reads
        no pointers: each (name, Value) of a type it does not read (a std::list), and each block no pointer
        typed (from: its id)."""
        live = sorted((b.address, b.address + b.size, b.id) for b in self.blocks if b.freed is None)
        if not live:
            return []
        out = []
        for name, value in opaque:
            if value.address is not None and 0 < (value.size or 0) <= OPAQUE_MOST:
                out.extend((name, region) for region in blocks_in_words(self.s.read_memory(value.address, value.size), live, width))
        for block in self.blocks:
            if block.freed is None and block.element is None and block.value is not None and block.value.data:
                out.extend((block.id, region) for region in blocks_in_words(block.value.data, live, width))
        return out

    @staticmethod
    def owned(block, values):
        """Types a container's buffer by the container, and the count a shared_ptr keeps apart from what it
        owns by the shared_ptr; a pointer left dangling where a freed block lay may hold its address too."""
        for value in values:
            if value.kind in ("vector", "string") and value.buffer == block.address:
                block.owner = value.name
                block.made = "%s's buffer" % value.name
                block.element, block.single, block.rank = value.shape.element, False, -1
                return
            if counted_by(value, block):
                block.made = "%s's count" % value.name
                block.element, block.single, block.rank = count_shape(value.shape.width, block.size), True, -1
                return


def counted_by(value, block):
    """Whether the block is the count of owners a shared_ptr keeps beside the pointer it holds, made apart
    from what it owns (shared_ptr<T>(new T)); make_shared makes the two one block."""
    shape = value.shape
    if value.kind != "pointer" or shape is None or shape.name != "shared_ptr" or value.data is None or not value.is_set:
        return False
    width = shape.width
    count = int.from_bytes(value.data[width:2 * width], "little") if len(value.data) >= 2 * width else 0
    return count == block.address and not block.address <= (value.value or 0) < block.address + block.size


def count_shape(width, size):
    """A shared_ptr's count as the C++ library lays it out: after its table of virtual functions, the
    owners (use_count) and, one more while any owns it, the weak pointers."""
    if size < width + 4:
        return shapes.Shape("int", 1, signed=False)
    return shapes.Shape("struct", width + 4, name="shared_ptr's count", fields=[("use_count", width, shapes.Shape("int", 4))])


def blocks_in_words(data, live, width):
    """The ids of the live blocks ((start, end, id), sorted) that the aligned words of the bytes point into."""
    out = []
    starts = [b[0] for b in live]
    for k in range(0, len(data or b"") - width + 1, width):
        word = int.from_bytes(data[k:k + width], "little")
        at = bisect.bisect_right(starts, word) - 1
        if at >= 0 and live[at][0] <= word < live[at][1] and live[at][2] not in out:
            out.append(live[at][2])
    return out


def inside(waiting, address):
    """The block waiting to be typed that a make_shared made, with the address inside it."""
    for block in waiting.values():
        if block.address < address < block.address + block.size and block.made.startswith(("std::make_shared", "make_shared")):
            return block
    return None


def pointer_targets(values):
    """(address, Shape pointed to) of each pointer a value holds: itself, or a struct's members, an
    array's or a vector's elements; none of what is not yet set."""
    out = []
    for value in values:
        if not value.is_set or value.value is None:
            continue
        if value.kind == "pointer":
            if value.value and not value.unset:
                out.append((value.value, value.shape.element))
            continue
        if value.kind == "array" and value.shape.element.scalar or value.kind in ("string", "other"):
            continue
        shape = value.shape if value.kind != "vector" else None
        element = value.shape.element
        if shape is None and (element.scalar or element.kind not in ("pointer", "struct")):
            continue
        leaves = shapes.leaves(shape) if shape is not None else shapes.leaves(element) * len(value.value)
        unset = value.unset or ()
        for k, (x, (_, _, leaf)) in enumerate(zip(flatten(value.value), leaves)):
            if leaf.kind == "pointer" and isinstance(x, int) and x and k not in unset:
                out.append((x, leaf.element))
    return out


def grown(fresh, old_size, size):
    """What a block's bytes that were never written are once realloc gives it `size` bytes: the old
    ones as they were (all written, for one made set), the new ones not."""
    kept = fresh if fresh is not None else large.Unwritten.written(old_size)
    return kept.copy(size)


class Allocation:
    """One allocation as a line writes it: its text, whether it makes an array, whether it gives what it makes a value."""

    def __init__(self, text, array, initialised, line=None):
        self.text = text
        self.array = array
        self.initialised = initialised
        self.line = line  # another line than the caller's: a member's initialiser


def constructor(function):
    """Whether a function's name is a constructor's: Stack::Stack, Box<int>::Box."""
    parts = re.sub(r"<[^<>]*>", "", function or "").split("::")
    return len(parts) >= 2 and parts[-1] == parts[-2] and parts[-1] != ""


# The most lines a class's body is read for its members' initialisers.
LONGEST_CLASS = 2000


def member_allocations(text_of, line):
    """The allocations of the default member initialisers (int* data = new int[2]();) of the class whose
    body begins at the line, where a constructor the compiler made is placed: those outside its functions."""
    out, depth, opened = [], 0, False
    for number in range(line, line + LONGEST_CLASS):
        text = text_of(number)
        code = (text or "").split("//", 1)[0]
        if depth == 1 and opened:
            out.extend(Allocation(a.text, a.array, a.initialised, number) for a in allocations_in(code))
        for c in code:
            if c == "{":
                depth, opened = depth + 1, True
            elif c == "}":
                depth -= 1
        if opened and depth <= 0 or not opened and number > line + 2:
            return out
    return out


def allocations_in(text):
    """The allocations the line writes, in order: new int*[rows], new Node, std::make_unique<int[]>(5),
    malloc(n * sizeof(int)). A new that gives a value (new int[4](), new Point{1, 2}) and what make_unique and
    make_shared make are set."""
    code = (text or "").split("//", 1)[0]
    out = []
    at = 0
    while True:
        found = ALLOCATION.search(code, at)
        if found is None:
            return out
        word = found.group(0)
        if word == "new":
            end, array = new_type_end(code, found.end())
            said = "new " + " ".join(code[found.end():end].split())
            if said.strip() == "new":
                at = found.end()
                continue
            rest = code[end:].lstrip()[:1]
            out.append(Allocation(said.replace(" *", "*").replace(" [", "["), array, rest in ("(", "{")))
            at = end
        elif "make_" in word:
            close = closing(code, found.end() - 1, "<>")
            after = code[close:].lstrip()
            if not after.startswith("("):
                at = found.end()
                continue
            call_end = closing(code, len(code) - len(after), "()")
            said = " ".join(code[found.start():call_end].split())
            out.append(Allocation(said, "[" in code[found.end():close], True))
            at = call_end
        else:
            call_end = closing(code, found.end() - 1, "()")
            out.append(Allocation(" ".join(code[found.start():call_end].split()), None, False))
            at = call_end


def new_type_end(code, at):
    """Where the type a new names ends, past a placement's (std::nothrow), and whether it names an array."""
    k = at
    while k < len(code) and code[k] == " ":
        k += 1
    if k < len(code) and code[k] == "(":
        k = closing(code, k, "()")  # new (std::nothrow) int[3]
    array = False
    while k < len(code):
        c = code[k]
        if c == "<":
            k = closing(code, k, "<>")
            continue
        if c == "[":
            array = True
            k = closing(code, k, "[]")
            continue
        if c.isalnum() or c in "_:* &" or ord(c) > 127:
            k += 1
            continue
        break
    return len(code[:k].rstrip()), array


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
            if len(shape.dims) > 1:  # an array of rows: int (*row)[4] counts in its rows
                row = shapes.Shape("array", shape.size // shape.dims[0], element=shape.element, dims=shape.dims[1:])
                out.append((path, start, row, shape.dims[0]))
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
    if want.kind == "array":
        return shape.kind == "array" and shape.size == want.size and fits(shape.element, want.element)
    return shape.kind == want.kind and shape.size == want.size or shape.scalar and want.scalar and shape.size == want.size


def locate(want, address, every, gone=(), skip=None, within=None):
    """A Pointee: what a pointer to `want` (a Shape, None for void) holding the address points at among
    the regions (Locator.find)."""
    return Locator(every, gone).find(want, address, within=within, skip=skip)


class Locator:
    """Where pointers point among one step's regions, indexed once by address: a step's every pointer is
    looked up in it, a list's thousand nodes' too, each in a few objects, never in all of them."""

    def __init__(self, every, gone=()):
        self.every = every
        self.gone = gone
        self.indexed = False

    def index(self):
        """Indexes the regions at the first pointer looked up: a step of plain numbers has none."""
        self.indexed = True
        every = self.every
        self.by_id = {r.id: r for r in every}
        known = newest_first(places(every))
        # each array's reach: positions from -count to 2 * count, in the order locate weighs them
        self.windows = []
        for order, place in enumerate(known):
            for k, (path, start, element, count) in enumerate(arrays_in(place)):
                size = element.size or 0
                self.windows.append((start - count * size, start + 2 * count * size, (order, k), place, path, start, element, count))
        self.windows.sort(key=lambda w: w[0])
        self.lows = [w[0] for w in self.windows]
        self.widest = max((w[1] - w[0] for w in self.windows), default=0)
        self.spans = sorted(((p.start, p.end, order, p) for order, p in enumerate(known)), key=lambda s: s[0])
        self.starts = [s[0] for s in self.spans]
        self.longest = max((s[1] - s[0] for s in self.spans), default=0)

    def find(self, want, address, within=None, skip=None, dead=True):
        """What a pointer to `want` holding the address points at: a part of an object, a position in or beside
        an array; else dangling, or nothing. within: (region id, name) of the array the pointer was made from,
        which it stands in or next to wherever it lands (tab - 1 is position -1 of tab, whatever lies there).
        skip: a value that is no object of its own (a reference); dead: whether it may dangle into a frame that returned."""
        if address == 0:
            return Pointee(0)
        if not self.indexed:
            self.index()
        size = want.size if want is not None else None
        best = None  # (rank, distance, order, Pointee)
        if size:
            first = bisect.bisect_left(self.lows, address - self.widest)
            for low, high, order, place, path, start, element, count in self.windows[first:bisect.bisect_right(self.lows, address)]:
                if not low <= address < high or place.value is skip:
                    continue
                # an array it stands in, one past the end of, or (within its length either side) next to
                if not fits(element, want) or (address - start) % size:
                    continue  # an int** is no cursor in an array of ints, where an int is as wide as a pointer
                position = (address - start) // size
                if not -count <= position < 2 * count:
                    continue
                inside = 0 <= position < count
                rank = 0 if inside else 1 if position == count else 2
                if within is not None and (place.region.id, path) == within:
                    rank = -1
                distance = 0 if inside else (-position if position < 0 else position - count)
                if best is not None and (rank, distance, order) >= best[:3]:
                    continue
                target = Pointee(address, path, function_of(place.region), position)
                target.region = place.region.id
                target.path = "%s[%d]" % (path, position) if inside else None
                if inside:
                    inner = descend(path, start, place.value.shape if path == place.value.name else element_shape(place, path),
                                    address, want)
                    target.path = inner or target.path
                best = (rank, distance, order, target)
        if best is not None and best[0] <= 0:
            return self.mark_gone(best[3])
        for place in self.containing(address, skip):
            path = descend(place.value.name, place.start, place.value.shape, address, want)
            if path is not None:
                target = Pointee(address, None, function_of(place.region), None)
                target.region, target.path = place.region.id, path
                return self.mark_gone(target)
        if best is not None:
            return self.mark_gone(best[3])
        for what, start, end in reversed(self.gone if dead else ()):  # the latest frame to have stood there
            if start <= address < end:
                target = Pointee(address)
                target.dangling = what
                return target
        return Pointee(address)

    def containing(self, address, skip=None):
        """The objects that hold the address, those of freed blocks last (newest_first)."""
        if not self.indexed:
            self.index()
        found = []
        at = bisect.bisect_right(self.starts, address) - 1
        while at >= 0 and self.starts[at] > address - self.longest - 1:
            start, end, order, place = self.spans[at]
            if start <= address < end and place.value is not skip:
                found.append((order, place))
            at -= 1
        return [place for _, place in sorted(found, key=lambda f: f[0])]

    def mark_gone(self, target):
        region = self.by_id.get(target.region)
        block = getattr(region, "block", None) if region is not None else None
        if block is not None and block.freed is not None:
            target.dangling = "freed at step %s" % block.freed
        if block is not None and block.owner is not None:
            target.owner = block.owner
        return target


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
