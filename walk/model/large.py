"""An object too large to read and record whole at every step (an array of millions of ints).

Its storage is kept a page at a time and read again at each step, but for the pages the program
never touched, which hold zeros; what the step changed is what differs from the pages as the step
before left them, found a page at a time and, in a page that differs, an element at a time. Its
record keeps a few of its elements: its first and last, the first the step changed, and those a
pointer stands in or a routine's next line reaches; and says how many it left out and why.

Which bytes nothing has written yet (Unwritten) is kept a byte each, as for every heap block.
"""

import itertools
import operator

from walk.model import model
from walk.model import shapes
from walk.model.records import EDGE
from walk.system import procfs

# An array of more leaves than this is large: read a page at a time, recorded by a few elements.
WHOLE = 4096
PAGE = procfs.PAGE
ZERO = bytes(PAGE)
# Of the elements a step changed between the ends, the record keeps the first so many.
CHANGES_KEPT = 64
# A read of the debugger's or of /proc, at most, so that a large object costs no copy of itself.
CHUNK = 1 << 20
WHY = ("an array of over %d elements is recorded by its first and last %d, the first %d a step changed "
       "and those a pointer or a routine's next line reaches" % (WHOLE, EDGE, CHANGES_KEPT))
# struct's letters of the elements an unsigned comparison reads in one call
FORMATS = {1: "B", 2: "H", 4: "I", 8: "Q"}
# a byte that differs as 1, one that does not as 0
ONES = bytes([0] + [1] * 255)
# Pages of the fills fresh storage holds (fill.py), each kept once however many pages hold it.
FILLED = {b: bytes([b]) * PAGE for b in (0xFE, 0xAA, 0xFF)}


def is_large(value):
    return value.kind == "array" and value.address is not None and shapes.leaf_count(value.shape) > WHOLE


class Storage:
    """The program's memory read for its large objects: through /proc where the system lets the walk,
    which tells too which pages it never touched; else through the debugger."""

    def __init__(self, session):
        self.s = session
        self.proc = None
        self.tried = False

    def opened(self):
        if not self.tried:
            self.tried = True
            pid = self.s.process_id()
            if pid:
                try:
                    self.proc = procfs.Memory(pid)
                except OSError:
                    self.proc = None
        return self.proc

    def untouched(self, first, count):
        proc = self.opened()
        found = proc.untouched(first, count) if proc is not None else None
        return found if found is not None else [False] * count

    def read(self, address, size):
        proc = self.opened()
        if proc is not None:
            got = proc.read(address, size)
            if got is not None:
                return got
        return self.s.read_memory(address, size)

    def close(self):
        if self.proc is not None:
            self.proc.close()
            self.proc = None


class Kept:
    """A large object's pages as the last read found them: {page number: bytes} of those that hold other
    than zeros; and, of the pages that read changed, what they held before it."""

    def __init__(self, address, size):
        self.address = address
        self.size = size
        self.first = address // PAGE
        self.count = (address + size - 1) // PAGE - self.first + 1
        self.pages = None  # until it is first read
        self.before = {}  # page number -> bytes, of the pages the last read changed
        self.reading = None  # the reading it was last read at: a step reads each object once
        self.frozen = False  # a freed block's: not read again, nor changed
        self.opening = True  # whether the last read was its first

    def freeze(self):
        self.frozen = True
        self.before = {}

    def __deepcopy__(self, memo):
        return self  # one object's storage, whatever copies of its value a step makes

    def refresh(self, storage, reading):
        """Reads the pages again, once a reading; False where they cannot be read."""
        if self.reading == reading or self.frozen:
            return True
        untouched = storage.untouched(self.first, self.count)
        pages, before = {}, {}
        old = self.pages or {}
        k = 0
        while k < self.count:
            if untouched[k]:
                if old.get(self.first + k, ZERO) is not ZERO:
                    before[self.first + k] = old[self.first + k]
                k += 1
                continue
            end = k
            while end < self.count and not untouched[end] and end - k < CHUNK // PAGE:
                end += 1
            data = storage.read((self.first + k) * PAGE, (end - k) * PAGE)
            if data is None:
                return False
            for at in range(k, end):
                number = self.first + at
                page = data[(at - k) * PAGE:(at - k + 1) * PAGE]
                was = old.get(number, ZERO)
                if page == was:
                    if was is not ZERO:
                        pages[number] = was  # the same bytes kept once
                    continue
                before[number] = was
                if page != ZERO:
                    filled = FILLED.get(page[0])
                    pages[number] = filled if filled is not None and page == filled else page
            k = end
        self.opening = self.pages is None
        self.before = before if self.pages is not None else {}
        self.pages = pages
        self.reading = reading
        return True

    def at(self, offset, size, before=False):
        """The object's bytes from offset, as the last read found them, or as they were before it."""
        out = []
        address = self.address + offset
        while size > 0:
            number, inside = divmod(address, PAGE)
            take = min(size, PAGE - inside)
            page = self.before.get(number) if before and number in self.before else (self.pages or {}).get(number, ZERO)
            out.append(page[inside:inside + take])
            address += take
            size -= take
        return b"".join(out)

    def changed_spans(self):
        """[(start, end)] of the object's bytes the last read found in changed pages, in order: runs of
        pages joined, up to CHUNK bytes each, so that what compares them holds no copy of the object."""
        spans = []
        for number in sorted(self.before):
            start = max(number * PAGE, self.address) - self.address
            end = min((number + 1) * PAGE, self.address + self.size) - self.address
            if spans and spans[-1][1] == start and end - spans[-1][0] <= CHUNK:
                spans[-1][1] = end
            else:
                spans.append([start, end])
        return [tuple(s) for s in spans]

    def stored_bytes(self, fill, shape, whole=False):
        """(start, a byte each: 1 where it holds other than the fill) of each run of the pages the last read
        changed, or of every page at the object's first read or when asked (whole): what the program stored."""
        if whole or self.opening:
            spans = [(start, min(start + CHUNK, self.size)) for start in range(0, self.size, CHUNK)]
        else:
            spans = self.changed_spans()
        uniform = fill.uniform(shape)
        filled = bytes([uniform]) * CHUNK if uniform is not None else None
        for start, end in spans:
            data = self.at(start, end - start)
            if filled is not None and data == filled[:len(data)]:
                continue  # nothing stored there
            yield start, fill.stored(shape, data, start)

    def changed_bytes(self):
        """[(start, a byte each: 1 where the last read found it changed)] of its changed spans."""
        out = []
        for start, end in self.changed_spans():
            out.append((start, ones(self.at(start, end - start, before=True), self.at(start, end - start))))
        return out


def ones(old, new):
    """A byte each of two byte strings of one length: 1 where they differ."""
    if not old:
        return b""
    return (int.from_bytes(old, "little") ^ int.from_bytes(new, "little")).to_bytes(len(old), "little").translate(ONES)


class Unwritten:
    """Which bytes of an object nothing has written since it was made: a byte each, 1 where nothing has,
    kept a page of the object at a time (an object smaller than a page, by its own size); a page none of
    whose bytes has been written is not kept, one all of whose bytes have is WRITTEN."""

    WRITTEN = ZERO

    def __init__(self, size):
        self.size = size
        self.chunks = {}  # index -> bytearray of the object's bytes from index * PAGE, or WRITTEN

    def span(self, index):
        """How many of the object's bytes the chunk at index holds."""
        return max(0, min(PAGE, self.size - index * PAGE))

    def copy(self, size):
        """The same, of an object of `size` bytes (realloc's): what it adds is unwritten."""
        out = Unwritten(size)
        for index, chunk in self.chunks.items():
            span = out.span(index)
            if not span:
                continue
            keep = min(span, self.span(index))
            if chunk is self.WRITTEN and keep == span:
                out.chunks[index] = self.WRITTEN
                continue
            grown = bytearray(b"\1") * span
            grown[:keep] = bytes(keep) if chunk is self.WRITTEN else chunk[:keep]
            out.chunks[index] = grown
            out.settled(index)
        return out

    @classmethod
    def written(cls, size):
        """One whose every byte is written (a block made set, as realloc keeps it)."""
        out = cls(size)
        out.write(0, size)
        return out

    def chunk(self, index):
        if index not in self.chunks:
            self.chunks[index] = bytearray(b"\1") * self.span(index)
        return self.chunks[index]

    def settled(self, index):
        """A page written whole is kept as WRITTEN, once for every such page: a large array written whole
        costs no byte a byte."""
        chunk = self.chunks[index]
        if chunk is not self.WRITTEN and chunk.count(0) == len(chunk):
            self.chunks[index] = self.WRITTEN

    def write(self, offset, size):
        """Notes the bytes from offset written."""
        end = min(offset + size, self.size)
        offset = max(offset, 0)
        while offset < end:
            index, inside = divmod(offset, PAGE)
            take = min(end - offset, PAGE - inside)
            if self.chunks.get(index) is not self.WRITTEN:
                self.chunk(index)[inside:inside + take] = bytes(take)
                self.settled(index)
            offset += take

    def note(self, offset, changed):
        """Notes written the bytes from offset that `changed` (a byte each, 1 where it changed) marks."""
        at = 0
        while at < len(changed) and offset + at < self.size:
            index, inside = divmod(offset + at, PAGE)
            take = min(len(changed) - at, PAGE - inside, self.size - offset - at)
            part = changed[at:at + take]
            if part.count(0) != take and self.chunks.get(index) is not self.WRITTEN:
                chunk = self.chunk(index)
                kept = int.from_bytes(chunk[inside:inside + take], "little") & ~int.from_bytes(part, "little")
                chunk[inside:inside + take] = kept.to_bytes(take, "little")
                self.settled(index)
            at += take

    def unwritten(self, offset, size):
        """Whether nothing has written any of the bytes from offset."""
        end = offset + size
        while offset < end:
            index, inside = divmod(offset, PAGE)
            take = min(end - offset, PAGE - inside)
            chunk = self.chunks.get(index)
            if chunk is not None and chunk.count(1, inside, inside + take) != take:
                return False
            offset += take
        return True

    def any_written(self):
        return any(chunk.count(1) != self.span(index) for index, chunk in self.chunks.items())

    def none_written(self):
        return not self.any_written()

    def all_written(self):
        return all(self.chunks.get(index) is self.WRITTEN for index in range(-(-self.size // PAGE)))

    def written_elements(self, size, count, start=0):
        """The positions from `start` of the elements of `size` bytes something has written a byte of, in order."""
        last = -1
        for index in sorted(self.chunks):
            first = max(index * PAGE // size, start, last + 1)
            for k in range(first, min(count, -(-(index + 1) * PAGE // size))):
                if not self.unwritten(k * size, size):
                    last = k
                    yield k


class Changes:
    """What a step changed of a large array, from its pages: how many leaves, and the first ones."""

    def __init__(self, value, before, unwritten):
        self.value = value
        self.kept = value.large
        shape = value.shape
        self.size = shape.element.size
        self.count = shape.count()
        self.leaves = [(offset, leaf.size) for _, offset, leaf in shapes.leaves(shape.element)]
        self.unwritten = unwritten
        # a value first seen, or set since, is changed wherever it is written
        self.fresh = before is None or not before.is_set or before.size != value.size

    def written(self, k):
        return self.unwritten is None or not self.unwritten.unwritten(k * self.size, self.size)

    def leaf_places(self, k):
        """The places of the element's leaves the step changed."""
        base = k * len(self.leaves)
        if self.fresh:
            if self.unwritten is None:
                return list(range(base, base + len(self.leaves)))
            return [base + j for j, (offset, size) in enumerate(self.leaves)
                    if not self.unwritten.unwritten(k * self.size + offset, size)]
        old = self.kept.at(k * self.size, self.size, before=True)
        new = self.kept.at(k * self.size, self.size)
        if old == new:
            return []
        return [base + j for j, (offset, size) in enumerate(self.leaves) if old[offset:offset + size] != new[offset:offset + size]]

    def scan(self, keep):
        """(how many leaves the step changed, the positions of the first `keep` elements it changed)."""
        if self.fresh:
            if self.unwritten is None:
                return self.count * len(self.leaves), list(range(min(keep, self.count)))
            first = list(itertools.islice(self.unwritten.written_elements(self.size, self.count), keep))
            total = sum(len(self.leaf_places(k)) for k in self.unwritten.written_elements(self.size, self.count))
            return total, first
        total, first, last = 0, [], -1
        letter = FORMATS.get(self.size) if len(self.leaves) == 1 else None
        for start, end in self.kept.changed_spans():
            low, high = max(start // self.size, last + 1), min(self.count, -(-end // self.size))
            if low >= high:
                continue
            old = self.kept.at(low * self.size, (high - low) * self.size, before=True)
            new = self.kept.at(low * self.size, (high - low) * self.size)
            if letter is not None:
                a, b = memoryview(old).cast(letter), memoryview(new).cast(letter)
                if len(first) < keep:
                    first += itertools.islice(itertools.compress(itertools.count(low), map(operator.ne, a, b)), keep - len(first))
                total += sum(map(operator.ne, a, b))
            else:
                for k in range(low, high):
                    changed = self.leaf_places(k)
                    if changed:
                        total += len(changed)
                        if len(first) < keep:
                            first.append(k)
            last = high - 1
        return total, first


def keep(value, before, unwritten, pointed):
    """Chooses what of a large array its record keeps at this step: its ends, the first CHANGES_KEPT the
    step changed between them and the positions a pointer stands in or a routine's next line reaches (pointed); and notes on the value those
    positions (kept), the places of their leaves the step changed, and how many leaves it changed in all.
    Returns the changed places."""
    changes = Changes(value, before, unwritten)
    count = changes.count
    ends = set(range(min(EDGE, count))) | set(range(max(count - EDGE, 0), count))
    total, first = changes.scan(CHANGES_KEPT + 2 * EDGE) if value.is_set else (0, [])
    inside = [k for k in first if k not in ends][:CHANGES_KEPT]
    value.kept = sorted(ends | set(inside) | {p for p in pointed if 0 <= p < count})
    value.changes = total
    value.why = WHY
    return [place for k in value.kept for place in changes.leaf_places(k)] if value.is_set else []


def elements(value, unwritten):
    """The kept elements' values, as the record holds them: a leaf nothing has written yet None, a
    pointer by where it points (value.pointees, by the place of its leaf)."""
    element = value.shape.element
    layout = [(offset, leaf) for _, offset, leaf in shapes.leaves(element)]
    pointees = value.pointees or {}
    out = []
    for k in value.kept:
        start = k * element.size

        def leaf(j, x, start=start, base=k * len(layout)):
            offset, shape = layout[j]
            if unwritten is not None and unwritten.unwritten(start + offset, shape.size):
                return None
            if shape.kind == "pointer":
                points = pointees.get(base + j)
                return points.json() if points is not None else {"address": "0x%x" % x, "position": None}
            return x
        out.append(model.relabel(shapes.decode(element, value.large.at(start, element.size)), leaf))
    return out


def pointer_leaves(value):
    """(place of the leaf, address it holds) of each pointer in the kept elements."""
    element = value.shape.element
    layout = [(offset, leaf) for _, offset, leaf in shapes.leaves(element)]
    out = []
    for k in value.kept:
        for j, (offset, leaf) in enumerate(layout):
            if leaf.kind == "pointer":
                data = value.large.at(k * element.size + offset, leaf.size)
                out.append((k * len(layout) + j, leaf, int.from_bytes(data, "little")))
    return out
