"""Why a learner's value is likely wrong: the misconceptions the walk's own facts explain.

Each rule is a function of one cell's facts (the line that ran, the
variable's kind and width, its values before and after the step and at
other steps, where a pointer points and how wide its elements are) that
yields candidates: a value a learner holding that misconception would write,
with one line saying what is so instead. A wrong cell gets the line of the
first candidate its value matches, judged by the judge that judges right
answers. Nothing here knows a program: no rule holds an answer, and a
mistake no rule explains gets no line.

Rules that read the line do so through a small reading of C++ arithmetic:
it evaluates the line's statements from the values before the step, once
as the language does and once under each misreading. A misreading counts
only where the faithful reading gives what the debugger shows.
"""

import bisect
import functools
import math
import re

from walk.judge import answers
from walk.model import records
from walk.model.model import flatten
from walk.model.records import scalar_text

# -- a line of C++, as far as its arithmetic goes ---------------------------------

TOKEN = re.compile(r"""\s*(?:
    (?P<num>0[xX][0-9a-fA-F]+[uUlL]*|[0-9]+\.[0-9]*(?:[eE][+-]?[0-9]+)?[fFlL]?|\.[0-9]+(?:[eE][+-]?[0-9]+)?[fFlL]?
           |[0-9]+[eE][+-]?[0-9]+[fFlL]?|[0-9]+[uUlL]*)
   |(?P<char>'(?:\\.|[^\\'])')
   |(?P<name>[^\W\d]\w*(?:::[^\W\d]\w*)*)
   |(?P<op><<=|>>=|->|\+\+|--|<<|>>|<=|>=|==|!=|&&|\|\||[-+*/%^&|]=|[-+*/%^&|~!<>=?:()\[\]{},.;]))""", re.X)
BINARY = {"||": 4, "&&": 5, "|": 6, "^": 7, "&": 8, "==": 9, "!=": 9, "<": 10, ">": 10, "<=": 10, ">=": 10,
          "<<": 11, ">>": 11, "+": 12, "-": 12, "*": 13, "/": 13, "%": 13}
ASSIGN = {"=", "+=", "-=", "*=", "/=", "%=", "^=", "&=", "|=", "<<=", ">>="}
CASTS = {"static_cast", "reinterpret_cast", "const_cast"}
CONTROL = {"for", "if", "while", "do", "else", "switch", "case", "return", "break", "continue", "goto", "{", "}"}
# integer types whose width is the same on every target the project builds for
WIDTHS = {"char": (8, True), "signed char": (8, True), "unsigned char": (8, False), "short": (16, True),
          "unsigned short": (16, False), "int": (32, True), "unsigned": (32, False), "unsigned int": (32, False),
          "long long": (64, True), "unsigned long long": (64, False), "std::int8_t": (8, True), "std::uint8_t": (8, False),
          "std::int16_t": (16, True), "std::uint16_t": (16, False), "std::int32_t": (32, True),
          "std::uint32_t": (32, False), "std::int64_t": (64, True), "std::uint64_t": (64, False)}
FLOATS = {"float", "double", "long double"}


# Deeper than arithmetic a learner writes: past it, the reading and the evaluation of its tree would
# run out of Python's stack, so the line is one this reading does not follow.
DEEPEST = 64


class Unknown(Exception):
    """The line does something this reading does not follow."""


class Node:
    def __init__(self, kind, text, *parts):
        self.kind = kind
        self.text = text  # its source, as the line has it
        self.parts = parts
        self.depth = 1 + max((part.depth for part in parts if isinstance(part, Node)), default=0)
        if self.depth > DEEPEST:  # a+a+a+...: deep without nesting
            raise Unknown("too deep")


class Statement:
    def __init__(self, text, target, op, expr, declared):
        self.text = text
        self.target = target  # the node written to, or None for an expression alone (++p;)
        self.op = op
        self.expr = expr
        self.declared = declared  # the name a declaration introduces


def tokens(text):
    out, at = [], 0
    while True:
        while at < len(text) and text[at].isspace():
            at += 1
        if at >= len(text) or text.startswith("//", at):
            return out
        found = TOKEN.match(text, at)
        if found is None or found.end() == at:
            raise Unknown(text[at:])
        kind = found.lastgroup
        out.append((kind, found.group(kind), found.start(kind), found.end()))
        at = found.end()


class Parser:
    def __init__(self, line, toks):
        self.line = line
        self.toks = toks
        self.at = 0
        self.nesting = 0  # of unary, the one rule every nesting passes through

    def peek(self, ahead=0):
        k = self.at + ahead
        return self.toks[k][1] if k < len(self.toks) else None

    def take(self, want=None):
        if self.at >= len(self.toks) or want is not None and self.toks[self.at][1] != want:
            raise Unknown(want or "end")
        self.at += 1
        return self.toks[self.at - 1]

    def node(self, kind, start, *parts):
        return Node(kind, self.line[self.toks[start][2]:self.toks[self.at - 1][3]], *parts)

    def expr(self, lowest=4):
        start = self.at
        left = self.unary()
        while self.peek() in BINARY and BINARY[self.peek()] >= lowest and self.toks[self.at][0] == "op":
            op = self.take()[1]
            right = self.expr(BINARY[op] + 1)
            left = self.node("bin", start, op, left, right)
        return left

    def unary(self):
        self.nesting += 1
        try:
            if self.nesting > DEEPEST:
                raise Unknown("too deep")
            return self.unary_at()
        finally:
            self.nesting -= 1

    def unary_at(self):
        start = self.at
        t = self.peek()
        if t in ("-", "+", "~", "!", "*", "&"):
            self.take()
            return self.node("un", start, t, self.unary())
        if t in ("++", "--"):
            self.take()
            return self.node("pre", start, t, self.unary())
        if t == "sizeof":
            self.take()
            if self.peek() == "(" and self.type_ahead(1) is not None:
                self.take("(")
                kind = self.type_text()
                self.take(")")
                return self.node("sizeof_type", start, kind)
            return self.node("sizeof", start, self.unary())
        return self.postfix(start, self.primary())

    def type_ahead(self, k):
        """The index past a type name (or a lone name) ending in ')' from k on, or None."""
        n = self.at + k
        while n < len(self.toks) and (self.toks[n][0] == "name" or self.toks[n][1] == "*"):
            n += 1
        return n if n > self.at + k and n < len(self.toks) and self.toks[n][1] == ")" \
            and self.toks[self.at + k][0] == "name" else None

    def type_text(self):
        parts = []
        while self.peek() is not None and (self.toks[self.at][0] == "name" or self.peek() == "*"):
            parts.append(self.take()[1])
        return " ".join(parts).replace(" *", "*")

    def postfix(self, start, node):
        while True:
            t = self.peek()
            if t == "[":
                self.take()
                index = self.expr()
                self.take("]")
                node = self.node("index", start, node, index)
            elif t in ("++", "--"):
                self.take()
                node = self.node("post", start, t, node)
            elif t == "(":
                raise Unknown("a call")
            else:
                return node

    def primary(self):
        start = self.at
        kind, t, _, _ = self.take()
        if kind == "num":
            return self.node("num", start, number(t))
        if kind == "char":
            body = t[1:-1]
            return self.node("num", start, ord(answers.ESCAPES.get(body[1], body[1]) if body.startswith("\\") else body))
        if kind == "name":
            if t in CASTS and self.peek() == "<":
                self.take("<")
                target = []
                while self.peek() not in (">", None):
                    target.append(self.take()[1])
                self.take(">")
                self.take("(")
                inner = self.expr()
                self.take(")")
                return self.node("cast", start, " ".join(target).replace(" *", "*"), inner)
            if t in ("true", "false"):
                return self.node("num", start, int(t == "true"))
            if t in ("nullptr", "NULL"):
                return self.node("null", start)
            return self.node("name", start, t)
        if t == "(":
            inner = self.expr()
            self.take(")")
            return self.node("paren", start, inner)
        raise Unknown(t)


def number(text):
    if text[:2].lower() == "0x":
        return int(text.rstrip("uUlL"), 16)
    if re.fullmatch(r"[0-9]+[uUlL]*", text):
        digits = text.rstrip("uUlL")
        return int(digits, 8) if len(digits) > 1 and digits.startswith("0") else int(digits)
    return float(text.rstrip("fFlL"))


@functools.lru_cache(maxsize=4096)
def statements(line):
    """The line's statements, in order; a statement this reading does not follow is None in its place."""
    try:
        toks = tokens(line)
    except Unknown:
        return ()
    out, part, depth = [], [], 0
    for tok in toks + [("op", ";", len(line), len(line))]:
        if tok[1] in "([{":
            depth += 1
        elif tok[1] in ")]}":
            depth -= 1
        if tok[1] == ";" and depth <= 0:
            if part:
                out.append(statement(line, part))
            part = []
        else:
            part.append(tok)
    return tuple(out)


def statement(line, toks):
    if toks[0][1] in CONTROL:
        return None
    text = line[toks[0][2]:toks[-1][3]]
    depth = 0
    for k, tok in enumerate(toks):
        depth += tok[1] in "([" and tok[0] == "op"
        depth -= tok[1] in ")]" and tok[0] == "op"
        if depth == 0 and tok[0] == "op" and tok[1] in ASSIGN:
            left, right = toks[:k], toks[k + 1:]
            if not left or not right or right[0][1] == "{":
                return None
            declared = None
            if len(left) >= 2 and left[0][0] == "name" and left[-1][0] == "name" \
                    and all(t[0] == "name" or t[1] == "*" for t in left[:-1]):
                declared = left[-1][1]
            elif any(t[1] == "&" for t in left[:-1]) or (len(left) >= 2 and left[-1][0] == "name" and left[-2][0] == "name"):
                return None  # a reference is another name for what it refers to
            try:
                target = Node("name", declared, declared) if declared else whole(line, left)
                return Statement(text, target, tok[1], whole(line, right), declared)
            except Unknown:
                return None
    try:
        return Statement(text, None, None, whole(line, toks), None)
    except Unknown:
        return None


def whole(line, toks):
    parser = Parser(line, toks)
    node = parser.expr()
    if parser.at != len(toks):
        raise Unknown("more")
    return node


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


# -- one cell's facts -----------------------------------------------------------

# Each rule's words, once: a candidate names its text and the words that fill it
# in; the page gets the same texts, so that both say the same.
TEXTS = {
    "star_post": "{0} is *({1}{2}): it moves {1} and reads where it stood; it does not change the value there",
    "star_pre": "{0} is *({2}{1}): it moves {1} first and reads where it lands; it does not change the value there",
    "paren": "{0} changes the value {1} points at; {1} itself does not move",
    "post": "{0} gives {1} as it was before the change; {2}{1} would give it after",
    "pre": "{0} changes {1} first and gives it after the change; {1}{2} would give it before",
    "unset_before": "{0} is not yet set before this step: line {1} sets it to {2}",
    "before": "that is {0} before this step: line {1} makes it {2}",
    "power": "{0} ^ {1} is {2}: ^ is exclusive or, bit by bit, not a power",
    "shift_left": "{0} << {1} is {2}: << shifts {1} bits left, multiplying by {3}, not by {1}",
    "shift_right": "{0} >> {1} is {2}: >> shifts {1} bits right, dividing by {3}, not by {1}",
    "real_division": "{0} / {1} is {2}, because integer division drops the fraction",
    "floor_division": "{0} / {1} is {2}: integer division drops the fraction, rounding toward zero, not down",
    "remainder": "{0} % {1} is {2}: the remainder takes the sign of {0}, the left operand",
    "exact": "{0} does not fit in {1}'s {2} bits: it wraps around to {3}",
    "char_digit": "{0} holds the character '{1}', whose code is {2}: arithmetic uses the code, not the digit",
    "earlier": "{0} runs first on this line, so {1} already sees its change",
    "earlier_more": "{0} run first on this line, so {1} already sees their change",
    "address": "{0} is the value at the address {1} holds, {2}, not the address",
    "position": "{0} is the value {1} points at, {2}, not its position {3}",
    "other_array": "{1} points into {3}: {0} reads {2}, not {4}[{5}]",
    "value_for_position": "{0} holds a position, {1}; {2} is the value there, {3}[{4}]",
    "wrong_array": "{0} points into {1}, not {2}",
    "bytes": "a pointer counts elements, not bytes: {0} is {1} from {2}[0], {3} bytes at {4} bytes an element",
    "bytes_moved": "a pointer moves by elements, not bytes: {0} bytes are {1} of {2} bytes, from position {3} to {4}",
    "wrong_start": "positions count from {0}[0]: {1} moved {2} from position {3}, to {4}",
    "off_by_one": "one element off: {0} points at position {1}{2}",
    "char_code": "{0} holds the character '{1}', whose code is {2}; the digit {3} is another value",
    "digit_code": "{0} holds {1}, not the character '{1}' (whose code is {2})",
    "wraps": "{0} holds {1} bits: values wrap around modulo 2^{1}, so {2} is kept as {3}",
    "later": "{0} becomes {1} only at step {2} (line {3}); after step {4} it is {5}",
}


class Candidate:
    """A wrong value a misconception leads to, as a value of the walk's records of a kind, and the line that explains it."""

    def __init__(self, kind, value, words, element=None):
        self.kind = kind
        self.value = value
        self.words = words  # (a key of TEXTS, what fills it in)
        self.element = element  # for an array's whole value: its elements' kind

    @property
    def text(self):
        return TEXTS[self.words[0]].format(*self.words[1])

    def matches(self, text):
        """Whether a learner's text is this value, by the judge that judges right answers."""
        var = {"name": "", "kind": self.kind, "value": self.value, "element": self.element}
        try:
            return answers.judge(answers.Cell(text, 0, ""), var, []).right
        except answers.TableError:
            return False


class Facts:
    """What the walk knows of one cell: a variable (or an element of one) after one step."""

    def __init__(self, walk, at, depth, var, path):
        self.walk = walk
        self.at = at
        self.record = walk.steps[at]
        self.function = self.record["frames"][depth]["function"]
        self.depth = depth
        self.var = var
        self.path = path
        self.name = var["name"] + (answers.index_label(var, path[0]) if path else "")
        self.whole_array = var["kind"] == "array" and not path
        self.kind = "array" if self.whole_array else (var.get("element") or "int") if path else var["kind"]
        self.value = self.at_step(at)
        count = (records.count(var) if records.is_kept(var) else len(flatten(var["value"]))) \
            if var["kind"] == "array" and var["value"] is not None else 0
        self.size = (var["size"] // count if count else None) if path else var.get("size")
        self.before = self.at_step(at - 1) if at > 0 else MISSING
        self.read = MISSING  # the line's reading, once made

    def at_step(self, at):
        """The cell's value at another step, MISSING when it is out of scope there."""
        return self.walk.value_at(at, self.depth, self.function, self.var["name"], self.path)

    def candidate(self, value, key, *args, kind=None):
        words = (key, tuple(str(a) for a in args))
        if self.whole_array:
            return Candidate("array", value, words, self.var.get("element") or "int")
        return Candidate(kind or self.kind, slim(value), words)

    def said(self, value, kind=None):
        return said(kind or self.kind, value)

    @property
    def line(self):
        return self.record["line"]

    def target(self):
        """The place the line writes for this cell, in the reading's terms; None when it is an outer frame's."""
        if self.depth != innermost(self.record, self.var["name"]):
            return None
        if self.var["kind"] == "array":
            return ("elem", self.function, self.var["name"], self.path[0] if self.path else None)
        return ("var", self.var["name"])


MISSING = object()


def slim(value):
    """A pointer by what a learner can write of it: its array and position (or null, or an address outside any array)."""
    if not isinstance(value, dict):
        return value
    if value.get("null"):
        return {"null": True}
    if value.get("position") is None:
        return {"address": value.get("address"), "position": None}
    return {"array": value.get("array"), "position": value["position"]}


def innermost(record, name):
    found = None
    for depth, frame in enumerate(record["frames"]):
        if any(v["name"] == name for v in frame["values"]):
            found = depth
    return found


def said(kind, value):
    """A value as a learner would write it."""
    if value is None:
        return "not yet set"
    if kind == "pointer" or isinstance(value, dict):
        return answers.pointer_text(value, "p")
    if isinstance(value, list):
        return ",".join(said("int", v) for v in flatten(value))
    if isinstance(value, float) or kind == "float":
        return scalar_text("float", value)
    if kind == "char":
        return scalar_text("char", value)
    if kind == "bool":
        return scalar_text("bool", value)
    return str(value)


class Walk:
    """A walk's records, indexed once for the facts of any cell."""

    def __init__(self, walk):
        self.steps = walk["steps"]
        self.changes = {}  # (depth, function, name, path) -> [(first step, value)] of each run of one value

    def facts(self, at, column):
        """The facts of the cell a table's column names at a step, or None when it is out of scope there."""
        found = answers.COLUMN.fullmatch(column)
        record = self.steps[at]
        depth = innermost(record, found.group(1))
        if depth is None:
            return None
        (var,) = [v for v in record["frames"][depth]["values"] if v["name"] == found.group(1)][-1:]
        path = [int(k) for k in re.findall(r"\[([0-9]+)\]", found.group(2))]
        if path:
            flat = flat_index(var, path)
            if flat is None:
                return None
            path = [flat]
        return Facts(self, at, depth, var, path)

    def value_at(self, at, depth, function, name, path):
        record = self.steps[at]
        if depth >= len(record["frames"]) or record["frames"][depth]["function"] != function:
            return MISSING
        found = [v for v in record["frames"][depth]["values"] if v["name"] == name]
        if not found:
            return MISSING
        value = found[-1]["value"]
        if path:
            return None if value is None else records.element_at(found[-1], path[0])
        return value

    def runs(self, key):
        """([first step of each run], [its value]): the runs of one value the cell holds, out of scope skipped."""
        if key not in self.changes:
            starts, values = [], []
            for at in range(len(self.steps)):
                value = self.value_at(at, *key)
                if value is not MISSING and (not values or values[-1] != value):
                    starts.append(at)
                    values.append(value)
            self.changes[key] = (starts, values)
        return self.changes[key]

    def next_change(self, facts):
        """(step, value) where the cell next takes another value after its step, or None."""
        starts, values = self.runs((facts.depth, facts.function, facts.var["name"], tuple(facts.path)))
        k = bisect.bisect_right(starts, facts.at)
        return (starts[k], values[k]) if k < len(starts) else None

    @functools.lru_cache(maxsize=64)
    def state(self, at, frames):
        return State(self.steps[at], frames)


def flat_index(var, path):
    dims = var.get("dims") or ([len(var["value"])] if isinstance(var.get("value"), list) else None)
    if var["kind"] != "array" or not dims or len(path) != len(dims):
        return None
    flat = 0
    for k, n in zip(path, dims):
        if not 0 <= k < n:
            return None
        flat = flat * n + k
    return flat


# -- reading the line for a cell ----------------------------------------------------

def readings(facts):
    """The line's statements read from the values before the step: (statements, state before, faithful Reading) or None.

    None unless the faithful reading gives this cell what the debugger shows."""
    if facts.read is MISSING:
        facts.read = read_line(facts)
    return facts.read


def read_line(facts):
    target = facts.target()
    if target is None or facts.at == 0 or facts.value is None:
        return None
    stmts = statements(facts.record.get("text") or "")
    if not stmts or any(s is None for s in stmts):
        return None
    before = facts.walk.state(facts.at - 1, len(facts.record["frames"]))
    after = facts.walk.state(facts.at, None)
    unsigned = unsigned_places(before, after)
    faithful = run(stmts, before, None, unsigned, after)
    # a cell the line leaves alone counts too: a misreading may write it (*p++ read as (*p)++)
    if faithful is None or written_value(faithful, target, facts) != facts.value:
        return None
    return stmts, before, unsigned, after, faithful


def unsigned_places(*states):
    """The places whose values show them unsigned: one at or past the top bit of its width."""
    out = set()
    for state in states:
        for name, value in state.values.items():
            size = state.sizes.get(name)
            if isinstance(value, int) and not isinstance(value, bool) and size and value >= 2 ** (8 * size - 1):
                out.add(("var", name))
        for key, elements in state.arrays.items():
            size = state.info[key][0]
            for k, value in enumerate(elements):
                if isinstance(value, int) and size and value >= 2 ** (8 * size - 1):
                    out.add(("elem", key[0], key[1], k))
    return out


def run(stmts, state, mode, unsigned, shapes):
    reading = Reading(state, mode, unsigned, shapes)
    try:
        for stmt in stmts:
            reading.run(stmt)
    except (Unknown, KeyError, TypeError, OverflowError, ValueError):
        return None
    return reading


def wrote(reading, target):
    if target[3:] == (None,):
        return any(p[:3] == target[:3] for p in reading.writes)
    return target in reading.writes


def written_value(reading, target, facts):
    """The cell's value as the reading leaves it, in the walk's record form."""
    if target[0] == "elem":
        elements = reading.arrays.get((target[1], target[2]))
        if elements is None:
            return MISSING
        return list_like(facts.var["value"], elements) if target[3] is None else elements[target[3]]
    value = reading.values.get(target[1])
    if isinstance(value, Ptr):
        return value.record() if facts.value is None else pointer_like(value, facts.value)
    if value is NULL:
        return {"address": "0x0", "array": None, "frame": None, "position": None, "null": True}
    return value


def list_like(shape, elements):
    """Flat elements in the nesting of a recorded array."""
    if not isinstance(shape, list):
        return elements
    return flatten(elements) if not any(isinstance(x, list) for x in shape) else nest(shape, list(elements))


def nest(shape, elements):
    out = []
    for item in shape:
        if isinstance(item, list):
            out.append(nest(item, elements))
        else:
            out.append(elements.pop(0))
    return out


def pointer_like(ptr, recorded):
    """A pointer the reading followed, compared as the record holds it (the record's address when it agrees)."""
    out = ptr.record()
    if isinstance(recorded, dict) and (recorded.get("array"), recorded.get("position")) == (ptr.array, ptr.position):
        out["address"] = recorded.get("address")
    # the fields of the walk's own (its region, the path in it) are none of the reading's
    return {k: out.get(k, recorded[k]) for k in recorded} if isinstance(recorded, dict) else out


# -- the rules -------------------------------------------------------------------

def misreadings(facts, modes):
    """Candidates from reading the line under each of the modes: (mode, the value it gives, its first event)."""
    found = readings(facts)
    if found is None:
        return
    stmts, before, unsigned, after, _ = found
    target = facts.target()
    for mode in modes:
        reading = run(stmts, before, mode, unsigned, after)
        # a value apart from the faithful one comes of the misreading alone: what no misreading reached is kept as
        # the language keeps it
        if reading is None or not reading.events:
            continue
        value = written_value(reading, target, facts)
        if value is not MISSING and value != facts.value:
            yield mode, value, reading.events[0]


def increments(facts):
    """`*p++` against `(*p)++`, and `p++` against `++p`: the value before or after the change."""
    for _, value, (what, e) in misreadings(facts, ("star_inc", "swap")):
        if what == "star":
            words = ("star_post" if e["post"] else "star_pre", e["text"], e["pointer"], e["op"])
        elif what == "paren":
            words = ("paren", e["text"], e["pointer"])
        else:
            words = ("post" if e["post"] else "pre", e["text"], e["name"], e["op"])
        yield facts.candidate(value, *words, kind="float" if isinstance(value, float) else None)


def not_yet_updated(facts):
    """The value from the step before: the step's change not yet made."""
    if facts.before is MISSING or facts.before == facts.value:
        return
    now = facts.said(facts.value)
    if facts.before is None:
        yield facts.candidate(None, "unset_before", facts.name, facts.line, now)
    else:
        yield facts.candidate(facts.before, "before", facts.name, facts.line, now)


# rounding down before real division: -7 / 2 written -4 is the former, though -3.5 rounds to it
OPERATOR_MODES = ("power", "shift_times", "floor_division", "real_division", "math_remainder", "exact", "char_digit")


def operators(facts):
    """`^` read as a power, `<<`/`>>` as multiplying or dividing by the count, `/` as real division, `%`'s sign,
    a value past its width, a char read as its digit."""
    for _, value, (what, e) in misreadings(facts, OPERATOR_MODES):
        if what == "shift_times":
            words = ("shift_left" if e["op"] == "<<" else "shift_right", e["a"], e["b"], e["real"], 2 ** e["b"])
        elif what in ("power", "real_division", "floor_division"):
            words = (what, e["a"], e["b"], e["real"])
        elif what == "math_remainder":
            words = ("remainder", e["a"], e["b"], e["real"])
        elif what == "exact":
            words = ("exact", e["exact"], e["name"], e["bits"], e["kept"])
        else:
            words = ("char_digit", e["name"], chr(e["code"]), e["code"])
        yield facts.candidate(value, *words, kind="float" if isinstance(value, float) else None)


def earlier_statement(facts):
    """A statement read before the line's earlier statements have run: they change what it reads."""
    found = readings(facts)
    if found is None:
        return
    stmts, before, unsigned, after, _ = found
    target = facts.target()
    runs = [run(stmts[:k + 1], before, None, unsigned, after) for k in range(len(stmts))]
    last = max((k for k in range(len(stmts)) if wrote(runs[k], target)), default=0)
    if last == 0:
        return
    alone = run(stmts[last:last + 1], before, None, unsigned, after)
    if alone is None or not wrote(alone, target):
        return
    earlier = [stmts[k].text for k in range(last) if any(p in alone.reads for p in runs[k].writes)]
    value = written_value(alone, target, facts)
    if earlier and value is not MISSING and value != facts.value:
        yield facts.candidate(value, "earlier_more" if len(earlier) > 1 else "earlier", " and ".join(earlier), stmts[last].text)


def pointer_reads(facts):
    """A pointer's position or address written where the value it points at was asked, or an element of another array."""
    if facts.kind == "pointer":
        return
    found = readings(facts)
    modes = ["deref_address", "deref_position"]
    if found is not None:
        modes += [("other_array", key) for key in found[1].arrays]
    for mode, value, (what, e) in misreadings(facts, modes):
        ptr = e["ptr"]
        at = "%s[%d] = %s" % (ptr.array, ptr.position, e["real"])
        e["pointer"] = e["pointer"][1:-1].strip() if e["pointer"].startswith("(") and e["pointer"].endswith(")") else e["pointer"]
        if what == "address":
            words = ("address", e["text"], e["pointer"], at)
        elif what == "position":
            words = ("position", e["text"], e["pointer"], at, ptr.position)
            if value == ptr.position:  # the position alone, which a learner may write as tab+3 too
                value = {"array": ptr.array, "position": ptr.position}
                yield facts.candidate(value, *words, kind="pointer")
                continue
        else:
            words = ("other_array", e["text"], e["pointer"], at, ptr.array, e["other"], ptr.position)
        yield facts.candidate(value, *words)


def pointer_places(facts):
    """A pointer's position: the value there written for it, the wrong array, bytes for elements, the wrong start,
    one element off."""
    points = facts.value
    if facts.kind != "pointer" or not isinstance(points, dict) or points.get("position") is None:
        return
    name, array, position = facts.name, points["array"], points["position"]
    record_state = facts.walk.state(facts.at, None)
    info = record_state.info.get((points.get("frame"), array))
    size = info[0] if info else None

    def moved(to):
        out = dict(points, position=to)
        if points.get("address") and size:
            out["address"] = "0x%x" % (int(points["address"], 16) + (to - position) * size)
        return out

    elements = record_state.arrays.get((points.get("frame"), array))
    if elements is not None and 0 <= position < len(elements) and elements[position] != position:
        yield facts.candidate(elements[position], "value_for_position", name, said("pointer", points),
                              said(info[3], elements[position]), array, position, kind=info[3])
    for key in record_state.info:
        if key[1] != array and record_state.info[key][0] == size:
            yield facts.candidate({"array": key[1], "position": position}, "wrong_array", name, array, key[1])
    old = facts.before if isinstance(facts.before, dict) and facts.before.get("array") == array else None
    if size and size > 1 and position:
        yield facts.candidate(moved(position * size), "bytes", name, elements_of(position), array, position * size, size)
    if size and size > 1 and old is not None and old.get("position") not in (None, position):
        by = position - old["position"]
        yield facts.candidate(moved(old["position"] + by * size), "bytes_moved", by * size, elements_of(by), size,
                              old["position"], position)
    if old is not None and old.get("position") not in (None, 0, position):
        by = position - old["position"]
        yield facts.candidate(moved(by), "wrong_start", array, name, "%+d" % by, old["position"], position)
    inside = elements is not None and 0 <= position < len(elements)
    for off in (1, -1):
        yield facts.candidate(moved(position + off), "off_by_one", name, position, " (%s[%d])" % (array, position) if inside else "")


def elements_of(n):
    return "%d element%s" % (n, "" if abs(n) == 1 else "s")


def char_codes(facts):
    """A char read as its digit, or a digit written as its character."""
    value = facts.value
    if facts.kind != "char" or not isinstance(value, int):
        return
    if 48 <= value <= 57:
        yield facts.candidate(value - 48, "char_code", facts.name, chr(value), value, value - 48)
    elif 0 <= value <= 9:
        yield facts.candidate(value + 48, "digit_code", facts.name, value, value + 48)


def wraps(facts):
    """A value written as if the variable had no width: it differs from the kept one by a turn of 2^bits."""
    value = facts.value
    if facts.kind not in ("int", "char") or not isinstance(value, int) or isinstance(value, bool) or not facts.size:
        return
    bits = 8 * facts.size
    if abs(value) < 2 ** (bits - 2):  # far from either end: no one turn of the width is a plausible slip
        return
    for other in (value - 2 ** bits, value + 2 ** bits):
        if -2 ** bits <= other < 2 ** bits:
            yield facts.candidate(other, "wraps", facts.name, bits, other, value)


def too_early(facts):
    """A value the variable takes only at a later step: changed too early."""
    later = facts.walk.next_change(facts)
    if later is None:
        return
    at, value = later
    record = facts.walk.steps[at]
    yield facts.candidate(value, "later", facts.name, facts.said(value), answers.label(record), record["line"],
                          answers.label(facts.record), facts.said(facts.value))


RULES = (increments, not_yet_updated, operators, earlier_statement, pointer_reads, pointer_places, char_codes, wraps, too_early)


def candidates(facts):
    """Every rule's candidates for the cell, in the rules' order, each value once and none that is the right one."""
    seen, out = set(), []
    if records.is_kept(facts.var):
        return out  # a large array's record keeps a few of its elements: no misreading of it can be told
    right = (facts.kind, repr(slim(facts.value)))
    for rule in RULES:
        for found in rule(facts):
            key = (found.kind, repr(found.value))
            if key == right or key in seen:
                continue
            seen.add(key)
            out.append(found)
    return out


def hint(facts, text):
    """The line of the first candidate the learner's text matches, or None."""
    if facts is None:
        return None
    for found in candidates(facts):
        if found.matches(text):
            return found.text
    if facts.whole_array and isinstance(facts.value, list):
        # no whole value explains it: the first wrong element that one explains
        parts = [p.strip() for p in re.split(r"[,;]", answers.plain(text))]
        flat = flatten(facts.value)
        for k, part in enumerate(parts if len(parts) == len(flat) else ()):
            one = Facts(facts.walk, facts.at, facts.depth, facts.var, [k])
            if part not in answers.UNKNOWN_MARKS and not Candidate(one.kind, flat[k], "").matches(part):
                return hint(one, part)
    return None


def explain(verdict, facts, text):
    """Gives a wrong verdict the misconception that explains the learner's text, when a rule does."""
    if not verdict.right:
        verdict.hint = hint(facts, text)
    return verdict
