"""Expressions over the program's names, evaluated from a step's recorded memory, never by the debugger:
pt.x, p->x, tab[1].qty, *wsk, **pp, v[1], &pt.y, tab+1, #1 (the first heap block).

What a column of a learner's table names, what a pointer in a cell stands for, and what the line a
routine stands at reaches through its pointers are all read this way, so nothing a learner writes
can change the program.
"""

import re

import records

TOKEN = re.compile(r"\s*(?:(->)|(#[0-9]+)|([^\W\d]\w*)|(0[xX][0-9a-fA-F]+|[0-9]+)|([-+*&\[\]().]))")


class Unknown(Exception):
    """What the expression names is not there at this step: a name out of scope, a place outside every object."""


def tokens(text):
    out, at = [], 0
    text = text.strip()
    while at < len(text):
        found = TOKEN.match(text, at)
        if found is None or found.end() == at:
            raise ValueError("%r is not an expression over the program's names" % text)
        out.append(next(g for g in found.groups() if g is not None))
        at = found.end()
    return out


def is_expression(text):
    try:
        tokens(text)
        Parser(text).parse()
    except ValueError:
        return False
    return True


def names(text):
    """The program's names an expression reads (not the members it picks)."""
    out = []

    def walk(tree):
        if tree[0] == "name":
            out.append(tree[1])
        elif tree[0] in ("member", "arrow"):
            walk(tree[1])
        else:
            for part in tree[1:]:
                if isinstance(part, tuple):
                    walk(part)
    walk(Parser(text).parse())
    return out


class Parser:
    """expr := unary (('+' | '-') unary)*; unary := '*' unary | '&' unary | '-' unary | postfix;
    postfix := primary ('[' expr ']' | '.' name | '->' name)*; primary := name | #n | number | '(' expr ')'"""

    def __init__(self, text):
        self.text = text
        self.tokens = tokens(text)
        self.at = 0

    def peek(self):
        return self.tokens[self.at] if self.at < len(self.tokens) else None

    def take(self, want=None):
        got = self.peek()
        if got is None or want is not None and got != want:
            raise ValueError("%r is not an expression over the program's names" % self.text)
        self.at += 1
        return got

    def parse(self):
        tree = self.expr()
        if self.peek() is not None:
            raise ValueError("%r is not an expression over the program's names" % self.text)
        return tree

    def expr(self):
        tree = self.unary()
        while self.peek() in ("+", "-"):
            op = self.take()
            tree = (op, tree, self.unary())
        return tree

    def unary(self):
        if self.peek() in ("*", "&"):
            op = self.take()
            return ("deref" if op == "*" else "address", self.unary())
        if self.peek() == "-":
            self.take()
            return ("neg", self.unary())
        return self.postfix()

    def postfix(self):
        tree = self.primary()
        while self.peek() in ("[", ".", "->"):
            op = self.take()
            if op == "[":
                index = self.expr()
                self.take("]")
                tree = ("index", tree, index)
            else:
                name = self.take()
                if not re.fullmatch(r"[^\W\d]\w*", name):
                    raise ValueError("%r is not an expression over the program's names" % self.text)
                tree = ("member" if op == "." else "arrow", tree, name)
        return tree

    def primary(self):
        got = self.take()
        if got == "(":
            tree = self.expr()
            self.take(")")
            return tree
        if re.fullmatch(r"0[xX][0-9a-fA-F]+|[0-9]+", got):
            return ("number", int(got, 0))
        if got.startswith("#") or re.fullmatch(r"[^\W\d]\w*", got):
            return ("name", got)
        raise ValueError("%r is not an expression over the program's names" % self.text)


# -- a step's memory, as the walk recorded it ---------------------------------------

def shape_of(value):
    """A value record's shape: what its kind, size, element, dims and fields say."""
    return {k: value.get(k) for k in ("kind", "size", "element", "dims", "fields", "type", "target_size", "length")}


def element_of(shape):
    total = records.count(shape) if shape["kind"] == "array" else max(len(shape.get("value") or []), 1)
    size = shape["size"] // total if shape["kind"] == "array" and total else shape.get("element_size")
    kind = shape.get("element") or "int"
    out = {"kind": kind, "size": size, "fields": shape.get("fields") if kind == "struct" else None, "type": shape.get("type")}
    if shape["kind"] == "array" and len(shape.get("dims") or []) > 1:
        inner = shape["dims"][1:]
        count = 1
        for n in inner:
            count *= n
        out = {"kind": "array", "size": size * count, "element": kind, "dims": inner, "fields": out["fields"], "type": out["type"]}
    return out


class Place:
    """A typed place: an address and the shape of what lies there, with its recorded value."""

    def __init__(self, address, shape, value, region=None, path=None):
        self.address = address
        self.shape = shape
        self.value = value
        self.region = region
        self.path = path


class Pointer:
    """A pointer's value: an address, and how big a step of it is (None: unknown)."""

    def __init__(self, address, size, points=None):
        self.address = address
        self.size = size
        self.points = points  # as the walk recorded it, when the pointer is one of the program's


class Memory:
    def __init__(self, record):
        self.record = record
        self.names = {}
        self.tops = []
        for holder in records.holders(record):
            for value in holder["values"]:
                if value.get("kind") == "other":
                    continue
                if value.get("address") is not None and value.get("size") and "refers" not in value:
                    self.tops.append((holder, value))
        for region in records.regions(record):
            if region.get("kind") in ("globals", "heap"):
                for value in region["values"]:
                    self.names[value["name"]] = (region, value)
        for frame in records.frames(record):
            for value in frame["values"]:
                self.names[value["name"]] = (frame, value)

    def named(self, name):
        if name not in self.names:
            raise Unknown("%s is not in scope" % name)
        holder, value = self.names[name]
        if value.get("address") is None:
            raise Unknown("%s lives in no memory" % name)
        if value.get("kind") in ("vector", "string"):
            shape = dict(shape_of(value), element_size=element_size(value))
            return Place(int(value["buffer"], 16) if value.get("buffer") else None, shape, value.get("value"), holder.get("id"), name)
        return Place(int(value["address"], 16), shape_of(value), value.get("value"), holder.get("id"), name)

    def at(self, address, size):
        """The innermost recorded part at the address that is `size` bytes long (any size when None)."""
        for holder, value in self.tops:
            start = int(value["address"], 16)
            if value.get("kind") in ("vector", "string") and value.get("buffer"):
                start = int(value["buffer"], 16)
                shape = dict(shape_of(value), kind="array", dims=[len(value.get("value") or [])],
                             size=element_size(value) * len(value.get("value") or []))
            else:
                shape = shape_of(value)
            if not start <= address < start + (shape["size"] or 0):
                continue
            found = descend(Place(start, shape, value.get("value"), holder.get("id"), value["name"]), address, size)
            if found is not None:
                return found
        return None


def element_size(value):
    if value.get("kind") == "string":
        return 1
    known = value.get("element_size")
    if known:
        return known
    length = len(value.get("value") or [])
    return value.get("target_size") or (value.get("span", 0) // length if length else None) or 4


def descend(place, address, size):
    while True:
        shape = place.shape
        if place.address == address and (size is None or shape.get("size") == size):
            return place
        if shape["kind"] == "array":
            element = element_of(shape)
            if not element["size"]:
                return None
            k = (address - place.address) // element["size"]
            length = shape["dims"][0] if shape.get("dims") else len(place.value or [])
            if not 0 <= k < length:
                return None
            value = place.value[k] if isinstance(place.value, list) and k < len(place.value) else None
            place = Place(place.address + k * element["size"], element, value, place.region, "%s[%d]" % (place.path, k))
        elif shape["kind"] == "struct":
            inner = [f for f in shape.get("fields") or [] if place.address + f["offset"] <= address < place.address + f["offset"] + f["size"]]
            if not inner:
                return None
            field = inner[0]
            value = place.value.get(field["name"]) if isinstance(place.value, dict) else None
            place = Place(place.address + field["offset"], field, value, place.region, "%s.%s" % (place.path, field["name"]))
        else:
            return None


# -- evaluating -------------------------------------------------------------------

def evaluate(text, record):
    """A Place (a part of an object), a Pointer, or an int; Unknown when it names what is not there."""
    return Evaluation(Memory(record)).of(Parser(text).parse())


class Evaluation:
    def __init__(self, memory):
        self.memory = memory

    def of(self, tree):
        kind = tree[0]
        if kind == "number":
            return tree[1]
        if kind == "name":
            return self.memory.named(tree[1])
        if kind == "neg":
            got = self.number(self.of(tree[1]))
            return -got
        if kind == "address":
            got = self.of(tree[1])
            if not isinstance(got, Place):
                raise Unknown("only a variable or a part of one has an address")
            return Pointer(got.address, got.shape.get("size"))
        if kind == "deref":
            return self.deref(self.pointer(self.of(tree[1])))
        if kind == "index":
            base, index = self.of(tree[1]), self.number(self.of(tree[2]))
            return self.deref(self.step(self.pointer(base), index))
        if kind in ("member", "arrow"):
            got = self.of(tree[1])
            if kind == "arrow":
                got = self.deref(self.pointer(got))
            if not isinstance(got, Place) or got.shape["kind"] != "struct":
                raise Unknown("%s has no members" % tree[2])
            field = next((f for f in got.shape.get("fields") or [] if f["name"] == tree[2]), None)
            if field is None:
                raise Unknown("no member %s" % tree[2])
            value = got.value.get(field["name"]) if isinstance(got.value, dict) else None
            return Place(got.address + field["offset"], field, value, got.region, "%s.%s" % (got.path, field["name"]))
        if kind in ("+", "-"):
            left, right = self.of(tree[1]), self.of(tree[2])
            sign = 1 if kind == "+" else -1
            if isinstance(right, Place) and right.shape["kind"] not in ("array", "pointer", "vector", "string") and kind == "+":
                left, right = right, left
            if is_number(right):
                right = self.number(right)
                if is_number(left):
                    return self.number(left) + sign * right
                return self.step(self.pointer(left), sign * right)
            raise Unknown("only a pointer and a number add")
        raise Unknown("cannot read %r" % (tree,))

    @staticmethod
    def number(got):
        if isinstance(got, int) and not isinstance(got, bool):
            return got
        if isinstance(got, Place) and got.shape["kind"] in ("int", "char", "bool") and isinstance(got.value, (int, bool)):
            return int(got.value)
        if isinstance(got, Place) and got.shape["kind"] in ("int", "char", "bool"):
            raise Unknown("it is not yet set")
        raise Unknown("not a number")

    def pointer(self, got):
        """A pointer from what it is: a pointer's value, or an array (or container) standing for its first element."""
        if isinstance(got, Pointer):
            return got
        if isinstance(got, Place) and got.shape["kind"] == "pointer":
            points = got.value
            if not isinstance(points, dict):
                raise Unknown("it is not yet set")
            return Pointer(int(points["address"], 16), got.shape.get("target_size"), points)
        if isinstance(got, Place) and got.shape["kind"] in ("array", "vector", "string"):
            return Pointer(got.address, element_of(got.shape)["size"] if got.shape["kind"] == "array" else got.shape.get("element_size"))
        raise Unknown("not a pointer")

    @staticmethod
    def step(pointer, k):
        if k and not pointer.size:
            raise Unknown("a pointer to nothing the walk can count")
        return Pointer(pointer.address + k * (pointer.size or 0), pointer.size)

    def deref(self, pointer):
        if pointer.address == 0:
            raise Unknown("a null pointer points at nothing")
        found = self.memory.at(pointer.address, pointer.size)
        if found is None:
            raise Unknown("nothing the walk knows lies at 0x%x" % pointer.address)
        return found


def is_number(got):
    return isinstance(got, int) or isinstance(got, Place) and got.shape["kind"] in ("int", "char", "bool")


def as_value(got, name):
    """What an evaluation found, as a value record a cell is judged against."""
    if isinstance(got, Place):
        out = dict(got.shape, name=name, value=got.value)
        out.setdefault("kind", "int")
        return out
    if isinstance(got, Pointer):
        return {"name": name, "kind": "pointer", "value": {"address": "0x%x" % got.address, "position": None}}
    return {"name": name, "kind": "int", "value": got}


SUBSCRIPT = re.compile(r"([^\W\d]\w*)\s*\[([^\[\]]+)\]")


def reaches(record, lines):
    """[(expression, Place)] of what the line a routine stands at, about to run, reaches through its
    pointers by subscript (tab[i] is main's tab[2]): read from the step's memory, for a stop inside a routine."""
    inner = records.frames(record)[-1] if len(records.frames(record)) > 1 else None
    line = inner.get("line") if inner is not None else None
    if record.get("sub") is None or not line or not lines or line > len(lines):
        return []
    pointers = {v["name"] for v in inner["values"] if v["kind"] == "pointer"}
    out, seen = [], set()
    for found in SUBSCRIPT.finditer(lines[line - 1].split("//", 1)[0]):
        text = "%s[%s]" % (found.group(1), found.group(2).strip())
        if found.group(1) not in pointers or text in seen:
            continue
        seen.add(text)
        try:
            got = evaluate(text, record)
        except (Unknown, ValueError):
            continue
        if isinstance(got, Place) and got.shape["kind"] not in ("array", "struct"):
            out.append((text, got))
    return out
