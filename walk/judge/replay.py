"""A line's statements (parse.statements) replayed on the values of one step's record (State): as the language
runs them, or under one misreading (Reading), each place it writes and what it read otherwise noted.
"""

import math

from walk.judge.parse import Unknown
from walk.model import records
from walk.model.model import flatten

# integer types whose width is the same on every target the project builds for
WIDTHS = {"char": (8, True), "signed char": (8, True), "unsigned char": (8, False), "short": (16, True),
          "unsigned short": (16, False), "int": (32, True), "unsigned": (32, False), "unsigned int": (32, False),
          "long long": (64, True), "unsigned long long": (64, False), "std::int8_t": (8, True), "std::uint8_t": (8, False),
          "std::int16_t": (16, True), "std::uint16_t": (16, False), "std::int32_t": (32, True),
          "std::uint32_t": (32, False), "std::int64_t": (64, True), "std::uint64_t": (64, False)}
FLOATS = {"float", "double", "long double"}


# -- the values a line reads and writes -----------------------------------------

class Ptr:
    """Where a pointer points, as the reading follows it: an array's position, and its element's width."""

    def __init__(self, frame, array, position, size, address):
        self.frame, self.array, self.position, self.size, self.address = frame, array, position, size, address

    def moved(self, by):
        return Ptr(self.frame, self.array, self.position + by, self.size,
                   None if self.address is None else self.address + by * self.size)

    def __eq__(self, other):
        return isinstance(other, Ptr) and (self.frame, self.array, self.position) == (other.frame, other.array, other.position)

    def record(self):
        return {"address": None if self.address is None else "0x%x" % self.address, "array": self.array,
                "frame": self.frame, "position": self.position}


NULL = "null"


class Array:
    def __init__(self, key):
        self.key = key  # (function, name)


class State:
    """The values of one step, as the reading takes them: the innermost frame's names hide outer ones."""

    def __init__(self, record, frames=None):
        self.values, self.kinds, self.sizes, self.arrays, self.info = {}, {}, {}, {}, {}
        chosen = record["frames"] if frames is None else record["frames"][:frames]
        for frame in chosen:
            for v in frame["values"]:
                if v["kind"] == "array":
                    key = (frame["function"], v["name"])
                    count = (records.count(v) if records.is_kept(v) else len(flatten(v["value"]))) if v["value"] is not None else 0
                    size = v["size"] // count if count and v.get("size") else None
                    base = int(v["address"], 16) if v.get("address") else None
                    self.info[key] = (size, base, count, v.get("element") or "int")
                    # of a large array the record keeps a few elements: a reading of it knows none
                    if v["value"] is not None and not records.is_kept(v):
                        self.arrays[key] = flatten(v["value"])
        for frame in chosen:
            for v in frame["values"]:
                name = v["name"]
                self.kinds[name], self.sizes[name] = v["kind"], v.get("size")
                if v["kind"] == "array":
                    self.values[name] = Array((frame["function"], name))
                elif v["kind"] == "pointer":
                    self.values[name] = self.pointer(v["value"])
                else:
                    self.values[name] = v["value"]

    def pointer(self, points):
        if points is None:
            return None
        if points.get("null"):
            return NULL
        info = self.info.get((points.get("frame"), points.get("array")))
        if info is None or points.get("position") is None or info[0] is None:
            return None
        return Ptr(points["frame"], points["array"], points["position"], info[0],
                   int(points["address"], 16) if points.get("address") else None)


class Reading:
    """One pass over a line's statements: as the language runs them, or under one misreading (mode)."""

    def __init__(self, state, mode=None, unsigned=(), shapes=None):
        self.values = dict(state.values)
        self.arrays = {k: list(v) for k, v in state.arrays.items()}
        self.mode = mode
        self.unsigned = unsigned  # places that hold unsigned values
        # kinds and widths, of the step after too: a variable declared by the line has none before it
        shapes = shapes or state
        self.kinds = {**shapes.kinds, **state.kinds}
        self.sizes = {**shapes.sizes, **state.sizes}
        self.info = {**shapes.info, **state.info}
        self.events = []  # (what the misreading read otherwise, its details)
        self.writes = {}  # place -> value
        self.reads = set()  # the places read
        self.tainted = set()  # the places a misreading reached
        self.reading_now = set()
        self.mark = 0

    def event(self, what, **details):
        self.events.append((what, details))

    # places: ("var", name) or ("elem", function, array, index)

    def place(self, node):
        if node.kind == "paren":
            return self.place(node.parts[0])
        if node.kind == "name":
            if isinstance(self.values.get(node.parts[0]), Array):
                raise Unknown("an array as a whole")
            if node.parts[0] not in self.values:
                raise Unknown(node.parts[0])
            return ("var", node.parts[0])
        if node.kind == "index":
            return self.element(self.pointer(self.value(node.parts[0])).moved(self.integer(self.value(node.parts[1]))))
        if node.kind == "un" and node.parts[0] == "*":
            return self.element(self.pointer(self.value(node.parts[1])))
        raise Unknown(node.text)

    def element(self, ptr):
        return ("elem", ptr.frame, ptr.array, ptr.position)

    def get(self, place):
        self.reads.add(place)
        self.reading_now.add(place)
        if place[0] == "var":
            value = self.values[place[1]]
            if value is None:
                raise Unknown("not yet set")
            if isinstance(value, Array):
                info = self.info[value.key]
                return Ptr(value.key[0], value.key[1], 0, info[0], info[1])
            return value
        _, frame, array, index = place
        elements = self.arrays.get((frame, array))
        if elements is None or not 0 <= index < len(elements):
            raise Unknown("outside the array")
        return elements[index]

    def kind_of(self, place):
        if place[0] == "var":
            return self.kinds.get(place[1])
        return self.info[(place[1], place[2])][3]

    def bits_of(self, place):
        if place[0] == "var":
            size = self.sizes.get(place[1])
        else:
            size = self.info[(place[1], place[2])][0]
        if not size:
            raise Unknown("no width")
        return 8 * size

    def set(self, place, value):
        self.writes[place] = value
        if place[0] == "var":
            self.values[place[1]] = value
        else:
            _, frame, array, index = place
            elements = self.arrays.get((frame, array))
            if elements is None or not 0 <= index < len(elements):
                raise Unknown("outside the array")
            elements[index] = value

    def load(self, place):
        value = self.get(place)
        if self.mode == "char_digit" and self.kind_of(place) == "char" and isinstance(value, int) and 48 <= value <= 57:
            self.event("char", name=place_name(place), code=value)
            return value - 48
        return value

    # values

    def value(self, node):
        kind = node.kind
        if kind == "num":
            return node.parts[0]
        if kind == "null":
            return NULL
        if kind == "paren":
            return self.value(node.parts[0])
        if kind == "name" and isinstance(self.values.get(node.parts[0]), Array):
            return self.get(("var", node.parts[0]))  # an array's name: a pointer to its first element
        if kind in ("name", "index"):
            return self.load(self.place(node))
        if kind == "un":
            return self.unary(node)
        if kind in ("pre", "post"):
            return self.increment(node)
        if kind == "bin":
            return self.binary(node.parts[0], self.value(node.parts[1]), self.value(node.parts[2]), node)
        if kind == "cast":
            return self.cast(node.parts[0], self.value(node.parts[1]))
        if kind == "sizeof":
            return self.size_of(node.parts[0])
        if kind == "sizeof_type":
            if node.parts[0] in WIDTHS:
                return WIDTHS[node.parts[0]][0] // 8
            if self.sizes.get(node.parts[0]):  # sizeof(x) of a variable
                return self.sizes[node.parts[0]]
            raise Unknown(node.parts[0])
        raise Unknown(kind)

    def size_of(self, node):
        while node.kind == "paren":
            node = node.parts[0]
        if node.kind == "un" and node.parts[0] == "*":
            return self.pointer(self.value(node.parts[1])).size
        if node.kind == "name" and self.sizes.get(node.parts[0]):
            return self.sizes[node.parts[0]]
        raise Unknown("sizeof")

    def pointer(self, value):
        if not isinstance(value, Ptr) or value.size is None:
            raise Unknown("no pointer")
        return value

    def integer(self, value):
        if isinstance(value, bool) or not isinstance(value, int):
            raise Unknown("no integer")
        return value

    def unary(self, node):
        op, operand = node.parts
        if op == "*":
            return self.deref(operand, node)
        if op == "&":
            raise Unknown("an address taken")
        value = self.value(operand)
        if isinstance(value, Ptr) or value is NULL:
            raise Unknown("a pointer's sign")
        if op == "-":
            return -value
        if op == "+":
            return value
        if op == "~":
            return ~self.integer(value)
        return int(not value)

    def deref(self, operand, node):
        inner = operand.parts[0] if operand.kind == "paren" else operand
        if self.mode == "star_inc" and inner.kind in ("pre", "post") and inner.parts[1].kind == "name":
            # *p++ read as (*p)++: the value changes, the pointer stays
            ptr = self.pointer(self.value(inner.parts[1]))
            place = self.element(ptr)
            old = self.get(place)
            new = old + (1 if inner.parts[0] == "++" else -1)
            self.set(place, new)
            self.event("star", text=node.text, pointer=inner.parts[1].text, op=inner.parts[0], post=inner.kind == "post")
            return old if inner.kind == "post" else new
        ptr = self.pointer(self.value(operand))
        real = self.get(self.element(ptr))
        if self.mode == "deref_position":
            self.event("position", text=node.text, pointer=operand.text, ptr=ptr, real=real)
            return ptr.position
        if self.mode == "deref_address" and ptr.address is not None:
            self.event("address", text=node.text, pointer=operand.text, ptr=ptr, real=real)
            return ptr.address
        if isinstance(self.mode, tuple) and self.mode[0] == "other_array":
            other = self.arrays.get(self.mode[1])
            if other is not None and self.mode[1] != (ptr.frame, ptr.array) and 0 <= ptr.position < len(other):
                self.event("array", text=node.text, pointer=operand.text, ptr=ptr, real=real, other=self.mode[1][1])
                return other[ptr.position]
        return real

    def increment(self, node):
        op, operand = node.parts
        inner = operand.parts[0] if operand.kind == "paren" else operand
        if self.mode == "star_inc" and operand.kind == "paren" and inner.kind == "un" and inner.parts[0] == "*" \
                and inner.parts[1].kind == "name":
            # (*p)++ read as *p++: the pointer moves, the value stays
            place = ("var", inner.parts[1].parts[0])
            ptr = self.pointer(self.get(place))
            moved = ptr.moved(1 if op == "++" else -1)
            self.set(place, moved)
            self.event("paren", text=node.text, pointer=inner.parts[1].text, op=op)
            return self.get(self.element(ptr if node.kind == "post" else moved))
        place = self.place(operand)
        old = self.get(place)
        step = 1 if op == "++" else -1
        new = old.moved(step) if isinstance(old, Ptr) else self.stored(place, old + step)
        self.set(place, new)
        if self.mode == "swap":
            self.event("swap", text=node.text, name=operand.text, op=op, post=node.kind == "post")
            return new if node.kind == "post" else old
        return old if node.kind == "post" else new

    def binary(self, op, a, b, node):
        if isinstance(a, Ptr) or isinstance(b, Ptr):
            if op == "+" and isinstance(a, Ptr):
                return a.moved(self.integer(b))
            if op == "+" and isinstance(b, Ptr):
                return b.moved(self.integer(a))
            if op == "-" and isinstance(a, Ptr) and isinstance(b, Ptr):
                return a.position - b.position
            if op == "-" and isinstance(a, Ptr):
                return a.moved(-self.integer(b))
            raise Unknown("pointer arithmetic")
        if a is NULL or b is NULL:
            raise Unknown("null")
        if isinstance(a, float) or isinstance(b, float):
            return self.real(op, a, b)
        real = self.exact(op, a, b)
        misread = self.misread(op, a, b)
        if misread is not None and misread != real:
            self.event(self.mode, op=op, a=a, b=b, real=real, text=node.text)
            return misread
        return real

    @staticmethod
    def exact(op, a, b):
        if op in ("/", "%"):
            if b == 0:
                raise Unknown("a division by zero")
            quotient = abs(a) // abs(b) * (1 if (a < 0) == (b < 0) else -1)  # toward zero, as C++ divides
            return quotient if op == "/" else a - b * quotient
        if op in ("<<", ">>") and not 0 <= b < 128:
            raise Unknown("a shift past the width")
        return {"+": a + b, "-": a - b, "*": a * b, "<<": a << b if op == "<<" else 0, ">>": a >> b if op == ">>" else 0,
                "&": a & b, "|": a | b, "^": a ^ b, "<": int(a < b), ">": int(a > b), "<=": int(a <= b), ">=": int(a >= b),
                "==": int(a == b), "!=": int(a != b), "&&": int(bool(a and b)), "||": int(bool(a or b))}[op]

    def misread(self, op, a, b):
        mode = self.mode
        if mode == "power" and op == "^" and 0 <= b <= 64 and abs(a) < 2 ** 32:
            return a ** b
        if mode == "shift_times" and op == "<<":
            return a * b
        if mode == "shift_times" and op == ">>" and b:
            return self.exact("/", a, b)
        if mode == "real_division" and op == "/" and b:
            return a / b
        if mode == "floor_division" and op == "/" and b:
            return a // b
        if mode == "math_remainder" and op == "%" and b:
            return a % b
        return None

    @staticmethod
    def real(op, a, b):
        if op in ("+", "-", "*", "/") and not (op == "/" and b == 0):
            return {"+": a + b, "-": a - b, "*": a * b, "/": a / b if b else 0}[op]
        if op in ("<", ">", "<=", ">=", "==", "!="):
            return Reading.exact(op, a, b)
        raise Unknown("floating-point " + op)

    def cast(self, target, value):
        if target.endswith("*"):
            if isinstance(value, Ptr) or value is NULL:
                return value
            return self.address_to_pointer(self.integer(value), target[:-1].strip())
        if isinstance(value, Ptr):
            if value.address is None:
                raise Unknown("no address")
            return value.address
        if target in FLOATS:
            return float(value)
        if isinstance(value, float):
            if target in WIDTHS or target in ("long", "unsigned long"):
                return int(value)  # toward zero
            raise Unknown(target)
        if target in WIDTHS and self.mode != "exact":
            bits, signed = WIDTHS[target]
            return wrap(value, bits, signed)
        return value

    def address_to_pointer(self, address, pointee):
        """The array position an address falls on, for a cast back from an integer: one within a few elements of an array."""
        width = WIDTHS.get(pointee, (None,))[0]
        best = None
        for key, (size, base, count, _) in self.info.items():
            if not size or base is None or (width and width // 8 != size) or (address - base) % size:
                continue
            position = (address - base) // size
            distance = max(0, -position, position - count + 1)
            if distance <= 16 and (best is None or distance < best[0]):
                best = (distance, Ptr(key[0], key[1], position, size, address))
        if best is None:
            raise Unknown("an address of no array")
        return best[1]

    def stored(self, place, value):
        """The value as the place keeps it: an integer wraps around at its width."""
        kind = self.kind_of(place)
        if kind == "pointer":
            if isinstance(value, Ptr) or value is NULL:
                return value
            if value == 0:
                return NULL
            raise Unknown("an integer into a pointer")
        if kind == "float":
            if isinstance(value, Ptr) or value is NULL:
                raise Unknown("a pointer into a number")
            return float(value)
        if kind == "bool":
            return bool(value)
        if kind not in ("int", "char"):
            raise Unknown(kind)
        if isinstance(value, Ptr) or value is NULL:
            raise Unknown("a pointer into an integer")
        if isinstance(value, float):
            if self.mode == "real_division":
                return value  # the fraction a learner keeps
            if math.isnan(value) or math.isinf(value):
                raise Unknown("no number")
            value = int(value)
        bits = self.bits_of(place)
        kept = wrap(value, bits, place not in self.unsigned)
        if self.mode == "exact" and kept != value:
            self.event("exact", name=place_name(place), exact=value, kept=kept, bits=bits)
            return value
        if self.mode is not None and self.misread_now():
            return value  # a learner who misreads the line keeps what the misreading gives
        return kept

    def misread_now(self):
        return len(self.events) > self.mark or any(p in self.tainted for p in self.reading_now)

    def run(self, stmt):
        self.mark, self.reading_now = len(self.events), set()
        writes = dict(self.writes)
        if stmt.target is None:
            self.value(stmt.expr)
        else:
            place = ("var", stmt.declared) if stmt.declared else self.place(stmt.target)
            value = self.value(stmt.expr)
            if stmt.op != "=":
                value = self.binary(stmt.op[:-1], self.get(place), value, stmt.target)
            self.set(place, self.stored(place, value))
        if self.misread_now():
            self.tainted |= {p for p, v in self.writes.items() if p not in writes or writes[p] is not v}


def wrap(value, bits, signed):
    value %= 2 ** bits
    return value - 2 ** bits if signed and value >= 2 ** (bits - 1) else value


def place_name(place):
    return place[1] if place[0] == "var" else "%s[%d]" % (place[2], place[3])
