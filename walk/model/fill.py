"""What fresh storage holds until the program stores to it, where the walk can know: then every store
changes bytes, the same value stored again included, and a byte is set exactly when it no longer holds
the fill.

A learner's file is compiled with -ftrivial-auto-var-init=pattern (walk/build/compile.py): the compiler
fills each automatic variable declared without a value as its declaration runs, before any constructor,
with a byte of its own (g++ 0xFE; clang 0xAA, 0xFF for a float, and 0xFF for everything on a 32-bit
target). The compile unit's DW_AT_producer says so (-grecord-gcc-switches makes clang record it too). The
heap is filled by glibc's malloc itself (glibc.malloc.perturb: what it hands out holds the byte XOR 0xFF;
its per-thread cache off, whose blocks it hands out unfilled), and calloc's zeros are set; the walk's
driver fills what a realloc adds as the call returns, which glibc leaves as it finds it.

A store of the very fill (a char given -2 under g++) changes nothing: the line's own assignments, by name
and by the places its subscripts and pointers name, count as stores for that.
"""

import re

FLAG = "-ftrivial-auto-var-init=pattern"
PERTURB = 0x01
HEAP_BYTE = PERTURB ^ 0xFF
# no per-thread cache: a block it keeps is handed out again as it was left, unfilled
TUNABLES = "GLIBC_TUNABLES=glibc.malloc.perturb=%d:glibc.malloc.tcache_count=0" % PERTURB
# What the program imports that allocates for it: its heap is filled only then, so that the environment,
# and with it every address on the stack, of a program that allocates nothing is what it always was.
ALLOCATORS = frozenset(("malloc", "calloc", "realloc", "reallocarray", "strdup", "strndup", "aligned_alloc",
                        "posix_memalign", "memalign", "valloc", "pvalloc", "getline", "getdelim", "asprintf", "vasprintf"))


def allocates(imported):
    """Whether a program that imports these names (None: it imports nothing, a static program) allocates."""
    if imported is None:
        return True
    return any(name in ALLOCATORS or name.startswith(("_Znw", "_Zna")) for name in imported)


class Fill:
    """The byte fresh storage holds, by the kind of each leaf."""

    def __init__(self, others, floats):
        self.others = others
        self.floats = floats
        # a byte each: 1 where it holds other than the fill
        self.tables = {b: bytes(0 if k == b else 1 for k in range(256)) for b in {others, floats}}

    def __repr__(self):
        return "Fill(0x%02x, 0x%02x)" % (self.others, self.floats)

    def byte(self, leaf):
        return self.floats if leaf.kind == "float" else self.others

    def stored(self, shape, data, offset=0):
        """A byte each of the data, a value of the shape from `offset` on: 1 where it holds other than
        the fill of its leaf, which only a store puts there (padding, which no leaf reads, either way)."""
        uniform = self.uniform(shape)
        if uniform is not None:
            return data.translate(self.tables[uniform])
        # the fill each byte holds, an element's pattern over and over, compared at once
        unit = shape
        while unit.kind == "array" and unit.element is not None:
            unit = unit.element
        pattern = self.pattern(unit)
        start = offset % len(pattern)
        expected = (pattern * (-(-(start + len(data)) // len(pattern))))[start:start + len(data)]
        return (int.from_bytes(expected, "little") ^ int.from_bytes(data, "little")).to_bytes(len(data), "little").translate(ANY)

    def uniform(self, shape):
        """The one fill of every leaf of the shape, None when it holds both a float and another kind."""
        while shape.kind == "array" and shape.element is not None:
            shape = shape.element
        if self.others == self.floats or shape.scalar or shape.kind == "pointer":
            return self.byte(shape)
        return None if has_float(shape) else self.others

    def pattern(self, shape):
        """The fill of each byte of a value of the shape: its leaves', and its padding the others'."""
        found = getattr(shape, "fill_pattern", None)
        if found is None or found[0] is not self:
            out = bytearray([self.others]) * shape.size
            for start, size, kind in spans(shape):
                out[start:start + size] = bytes([self.floats if kind == "float" else self.others]) * size
            found = shape.fill_pattern = (self, bytes(out))
        return found[1]

    def page(self, size):
        return bytes([self.others]) * size


HEAP = Fill(HEAP_BYTE, HEAP_BYTE)
# a byte that is not zero as 1
ANY = bytes([0] + [1] * 255)


def of_producer(producer, pointer_size):
    """The Fill of a program's stack, from what its compile unit records, None when it was built without
    one (its last -ftrivial-auto-var-init is not pattern) or by a compiler the walk does not know."""
    said = re.findall(r"(?:^|\s)-ftrivial-auto-var-init=(\w+)", producer or "")
    if not said or said[-1] != "pattern":
        return None
    if producer.startswith("GNU "):
        return Fill(0xFE, 0xFE)
    if "clang" in producer.split(" -", 1)[0]:
        return Fill(0xAA, 0xFF) if pointer_size == 8 else Fill(0xFF, 0xFF)
    return None


def spans(shape):
    """(offset, size, kind) of each leaf of the shape, made once a shape."""
    found = getattr(shape, "fill_spans", None)
    if found is None:
        found = list(walk_spans(shape, 0))
        shape.fill_spans = found
    return found


def walk_spans(shape, base):
    if shape.scalar or shape.kind == "pointer":
        yield base, shape.size, shape.kind
    elif shape.kind == "array" and shape.element is not None:
        inner = spans(shape.element)
        for k in range(shape.count()):
            for offset, size, kind in inner:
                yield base + k * shape.element.size + offset, size, kind
    elif shape.kind == "struct":
        for _, offset, field in shape.fields or ():
            yield from walk_spans(field, base + offset)


def has_float(shape):
    """Whether a leaf of the shape is a float: through arrays and members, never through a pointer."""
    found = getattr(shape, "fill_floats", None)
    if found is None:
        shape.fill_floats = False  # a struct that holds itself does so through a pointer only
        inner = [shape.element] if shape.kind == "array" and shape.element is not None else \
            [f for _, _, f in shape.fields or ()] if shape.kind == "struct" else []
        found = shape.fill_floats = shape.kind == "float" or any(has_float(s) for s in inner)
    return found


class Sizes:
    """The size of each block the heap holds, from the allocation calls as they return: what a realloc
    adds to a block is not filled by glibc (grown where it lies, the tail holds what lay there; moved, the
    copy runs to the old block's end), so the driver fills it as the call returns."""

    def __init__(self):
        self.sizes = {}

    def freed(self, address):
        self.sizes.pop(address, None)

    def returned(self, call, args, result):
        """Notes a call's block; for a realloc that grew one whose size it knows, (address, count) of the
        bytes to fill."""
        if not result:
            return None  # failed: the block, if any, is as it was
        if call == "malloc":
            self.sizes[result] = args[0]
        elif call == "calloc":
            self.sizes[result] = args[0] * args[1]
        elif call == "realloc":
            old = self.sizes.pop(args[0], None) if args[0] else 0
            self.sizes[result] = args[1]
            if old is not None and args[1] > old:
                return result + old, args[1] - old
        return None
