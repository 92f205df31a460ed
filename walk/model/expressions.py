"""Expressions over the program's names, evaluated from a step's recorded memory, never by the debugger:
pt.x, p->x, tab[1].qty, *wsk, **pp, v[1], &pt.y, tab+1, #1 (the first heap block).

What a column of a learner's table names, what a pointer in a cell stands for, and what the line a
routine stands at reaches through its pointers are all read this way, so nothing a learner writes
can change the program.
"""

import functools
import re

from walk.model import records
from walk.model.memory import closing

NAME = r"[^\W\d]\w*"  # a C++ name, whose letters may be any
# the page's script reads its expressions by these and says why one names nothing in these words (walk/judge/rules.py)
PATTERNS = {
    "name": NAME,
    "token": r"\s*(?:(->)|(#[0-9]+)|(" + NAME + r")|(0[xX][0-9a-fA-F]+|[0-9]+)|([-+*&\[\]().]))",
    "literal": r"0[xX][0-9a-fA-F]+|[0-9]+",
}
REASONS = {
    "out_of_scope": "{name} is not in scope",
    "no_memory": "{name} lives in no memory",
    "no_address": "only a variable or a part of one has an address",
    "no_members": "{name} has no members",
    "no_member": "{kind} has no member {name} (its members: {members})",
    "no_elements": "{name} holds no elements",
    "dangling": "it reads through a pointer that dangles: {what}",
    "no_sum": "only a pointer and a number add",
    "unreadable": "cannot read {tree}",
    "not_set": "it is not yet set",
    "not_number": "not a number",
    "not_pointer": "not a pointer",
    "uncounted": "a pointer to nothing the walk can count",
    "null_pointer": "a null pointer points at nothing",
    "nothing_there": "nothing the walk knows lies at {address}",
    "not_kept": "{path} is one of the elements the walk's record of a large array leaves out",
}
TOKEN = re.compile(PATTERNS["token"])
# Deeper than any expression a learner means: past it, the parser and everything that walks its tree
# would run out of Python's stack.
DEEPEST = 64


class Unknown(Exception):
    """What the expression names is not there at this step: a name out of scope, a place outside every object.
    reason: its key in REASONS; "no_member" is a misspelling, at any step."""

    def __init__(self, text, reason=None):
        super().__init__(text)
        self.reason = reason


def unknown(reason, **words):
    return Unknown(REASONS[reason].format(**words), reason)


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


def depth(tree):
    """How deep the tree is, counted without recursion."""
    deepest, stack = 0, [(tree, 1)]
    while stack:
        node, at = stack.pop()
        deepest = max(deepest, at)
        stack.extend((part, at + 1) for part in node[1:] if isinstance(part, tuple))
    return deepest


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
        self.nesting = 0  # of unary, the one rule every nesting passes through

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
        if depth(tree) > DEEPEST:  # a+b+c+..., tab[0][0]...: deep without nesting
            raise self.too_deep()
        return tree

    def too_deep(self):
        return ValueError("%r nests deeper than the %d levels an expression may have" % (self.text[:40], DEEPEST))

    def expr(self):
        tree = self.unary()
        while self.peek() in ("+", "-"):
            op = self.take()
            tree = (op, tree, self.unary())
        return tree

    def unary(self):
        self.nesting += 1
        try:
            if self.nesting > DEEPEST:
                raise self.too_deep()
            return self.unary_at()
        finally:
            self.nesting -= 1

    def unary_at(self):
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
                if not re.fullmatch(NAME, name):
                    raise ValueError("%r is not an expression over the program's names" % self.text)
                tree = ("member" if op == "." else "arrow", tree, name)
        return tree

    def primary(self):
        got = self.take()
        if got == "(":
            tree = self.expr()
            self.take(")")
            return tree
        if re.fullmatch(PATTERNS["literal"], got):
            return ("number", int(got, 0))
        if got.startswith("#") or re.fullmatch(NAME, got):
            return ("name", got)
        raise ValueError("%r is not an expression over the program's names" % self.text)


# -- a step's memory, as the walk recorded it ---------------------------------------

def shape_of(value):
    """A value record's shape: what its kind, size, element, dims and fields say; of a large array, the
    positions its record keeps."""
    out = {k: value.get(k) for k in ("kind", "size", "element", "dims", "fields", "type", "target_size", "target", "target_type",
                                     "length")}
    if "kept" in value:
        out["kept"] = value["kept"]
    return out


class Rows:
    """A row, or rows, of a large array whose record keeps a few elements: the record, and the
    position of the row's first element."""

    def __init__(self, record, start):
        self.record = record
        self.start = start


def element_value(place, element, k):
    """What the record holds of the kth element of the array at the place, LEFT_OUT where it keeps it not."""
    if place.value is records.LEFT_OUT:
        return records.LEFT_OUT
    if place.shape.get("kept") is not None or isinstance(place.value, Rows):
        rows = place.value if isinstance(place.value, Rows) else Rows(dict(place.shape, value=place.value), 0)
        if element["kind"] == "array":
            return Rows(rows.record, rows.start + k * records.count(element))
        return records.element_at(rows.record, rows.start + k)
    return place.value[k] if isinstance(place.value, list) and k < len(place.value) else None


def element_of(shape):
    total = records.count(shape) if shape["kind"] == "array" else max(len(shape.get("value") or []), 1)
    size = shape["size"] // total if shape["kind"] == "array" and total else shape.get("element_size")
    kind = shape.get("element") or "int"
    out = {"kind": kind, "size": size, "fields": shape.get("fields") if kind == "struct" else None, "type": shape.get("type")}
    if kind == "pointer":  # what an element that is a pointer points to
        out.update({k: v for k, v in shape.items() if k.startswith("target")})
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

    def __init__(self, address, size, points=None, within=None):
        self.address = address
        self.size = size
        self.points = points  # as the walk recorded it, of the program's pointer this one is (or was moved from)
        self.within = within  # (name, start, end) of the object it stands in or next to, when known


class Memory:
    def __init__(self, record):
        self.record = record
        self.names = {}
        self.regions = {}  # (region id, name) -> (holder, value): a name in a frame another hides
        self.tops = []
        for holder in records.holders(record):
            for value in holder["values"]:
                self.regions[(holder.get("id"), value["name"])] = (holder, value)
        # a freed block last: what the allocator made where it lay is what lies there now
        for holder in sorted(records.holders(record), key=lambda h: bool(h.get("freed"))):
            for value in holder["values"]:
                if value.get("kind") == "other":
                    continue
                if value.get("address") is not None and value.get("size") and "refers" not in value:
                    self.tops.append((holder, value))
        for region in records.regions(record):
            if region.get("kind") in ("globals", "heap"):
                for value in region["values"]:
                    self.names[value["name"]] = (region, value)
        for name, (region, value) in records.statics(record).items():
            self.names.setdefault(name, (region, value))
        for frame in records.frames(record):
            for value in frame["values"]:
                self.names[value["name"]] = (frame, value)

    def named(self, name, region=None):
        found = self.names.get(name) if region is None else self.regions.get((region, name))
        if found is None:
            raise unknown("out_of_scope", name=name)
        holder, value = found
        if value.get("address") is None:
            raise unknown("no_memory", name=name)
        if value.get("kind") in ("vector", "string"):
            shape = dict(shape_of(value), element_size=element_size(value))
            return Place(int(value["buffer"], 16) if value.get("buffer") else None, shape, value.get("value"), holder.get("id"), name)
        return Place(int(value["address"], 16), shape_of(value), value.get("value"), holder.get("id"), name)

    def at(self, address, size, inside=False):
        """The innermost recorded part at the address that is `size` bytes long (any size when None); with
        inside, the innermost that holds the address (descend)."""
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
            found = descend(Place(start, shape, value.get("value"), holder.get("id"), value["name"]), address, size, inside)
            if found is not None:
                return found
        return None


    def text_at(self, address):
        """The text of the C string that starts at the address ("kot"), None where no char array holds one."""
        for _, value in self.tops:
            shape = shape_of(value)
            start = int(value["address"], 16)
            if shape["kind"] != "array" or shape.get("element") != "char" or len(shape.get("dims") or []) != 1 \
                    or not start <= address < start + (shape["size"] or 0) or not isinstance(value.get("value"), list):
                continue
            codes = value["value"][address - start:]
            if 0 not in codes or None in codes[:codes.index(0)]:
                return None
            return records.text_of({"kind": "array", "element": "char", "value": codes[:codes.index(0) + 1]})
        return None


def element_size(value):
    if value.get("kind") == "string":
        return 1
    known = value.get("element_size")
    if known:
        return known
    length = len(value.get("value") or [])
    return value.get("target_size") or (value.get("span", 0) // length if length else None) or 4


def descend(place, address, size, inside=False):
    """The innermost part of the place at the address, `size` bytes long (any size when None); with inside, the
    innermost whose bytes hold the address, where it begins or not (the upper half of a pointer)."""
    while True:
        shape = place.shape
        # a pointer to an element stands for the element, not for an array of one
        if place.address == address and (size is None or shape.get("size") == size) \
                and not (size and shape["kind"] == "array" and element_of(shape)["size"] == size):
            return place
        if inside and shape["kind"] not in ("array", "struct"):
            return place
        if shape["kind"] == "array":
            element = element_of(shape)
            if not element["size"]:
                return None
            k = (address - place.address) // element["size"]
            length = shape["dims"][0] if shape.get("dims") else len(place.value or [])
            if not 0 <= k < length:
                return None
            value = element_value(place, element, k)
            place = Place(place.address + k * element["size"], element, value, place.region, "%s[%d]" % (place.path, k))
        elif shape["kind"] == "struct":
            inner = [f for f in shape.get("fields") or [] if place.address + f["offset"] <= address < place.address + f["offset"] + f["size"]]
            if not inner:
                return None
            field = inner[0]
            value = place.value.get(field["name"]) if isinstance(place.value, dict) else \
                place.value if place.value is records.LEFT_OUT else None
            place = Place(place.address + field["offset"], field, value, place.region, "%s.%s" % (place.path, field["name"]))
        else:
            return None


# -- evaluating -------------------------------------------------------------------

def evaluate(text, record):
    """A Place (a part of an object), a Pointer, or an int; Unknown when it names what is not there."""
    return Evaluation(Memory(record)).of(Parser(text).parse())


class Evaluation:
    def __init__(self, memory, region=None):
        self.lenient = 0  # inside an &: a pointer that dangles still says where
        self.memory = memory
        self.region = region  # the region whose names the expression's are (a pointer's path), None for any in scope

    def of(self, tree):
        kind = tree[0]
        if kind == "number":
            return tree[1]
        if kind == "name":
            return self.memory.named(tree[1], self.region)
        if kind == "neg":
            got = self.number(self.of(tree[1]))
            return -got
        if kind == "address":
            # where a part lies needs none of it read: &m[1][2] through a row that was freed is still an address
            self.lenient += 1
            try:
                got = self.of(tree[1])
            finally:
                self.lenient -= 1
            if not isinstance(got, Place):
                raise unknown("no_address")
            return Pointer(got.address, got.shape.get("size"), within=(got.path, got.address, got.address + (got.shape.get("size") or 0)))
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
                raise unknown("no_members", name=tree[2])
            field = next((f for f in got.shape.get("fields") or [] if f["name"] == tree[2]), None)
            if field is None:
                raise unknown("no_member", name=tree[2], kind=got.shape.get("type") or "it",
                              members=", ".join(f["name"] for f in got.shape.get("fields") or []))
            value = got.value.get(field["name"]) if isinstance(got.value, dict) else \
                got.value if got.value is records.LEFT_OUT else None
            return Place(got.address + field["offset"], field, value, got.region, "%s.%s" % (got.path, field["name"]))
        if kind in ("+", "-"):
            left, right = self.of(tree[1]), self.of(tree[2])
            sign = 1 if kind == "+" else -1
            if kind == "+" and is_number(left) and not is_number(right):
                left, right = right, left  # 2 + p is p + 2
            if is_number(right):
                right = self.number(right)
                if is_number(left):
                    return self.number(left) + sign * right
                return self.step(self.pointer(left), sign * right)
            raise unknown("no_sum")
        raise unknown("unreadable", tree=repr(tree))

    @staticmethod
    def number(got):
        if isinstance(got, int) and not isinstance(got, bool):
            return got
        if isinstance(got, Place) and got.value is records.LEFT_OUT:
            raise unknown("not_kept", path=got.path)
        if isinstance(got, Place) and got.shape["kind"] in ("int", "char", "bool") and isinstance(got.value, (int, bool)):
            return int(got.value)
        if isinstance(got, Place) and got.shape["kind"] in ("int", "char", "bool"):
            raise unknown("not_set")
        raise unknown("not_number")

    def pointer(self, got):
        """A pointer from what it is: a pointer's value, or an array (or container) standing for its first element."""
        if isinstance(got, Pointer):
            return got
        if isinstance(got, Place) and got.shape["kind"] == "pointer":
            points = got.value
            if points is records.LEFT_OUT:
                raise unknown("not_kept", path=got.path)
            if not isinstance(points, dict):
                raise unknown("not_set")
            return Pointer(int(points["address"], 16), got.shape.get("target_size"), points, self.stands_in(points))
        if isinstance(got, Place) and got.shape["kind"] in ("array", "vector", "string"):
            if got.address is None:
                raise unknown("no_elements", name=got.path)  # a container without a buffer: nothing in it yet
            size = element_of(got.shape)["size"] if got.shape["kind"] == "array" else got.shape.get("element_size")
            count = got.shape["dims"][0] if got.shape["kind"] == "array" and got.shape.get("dims") else len(got.value or [])
            return Pointer(got.address, size, within=(got.path, got.address, got.address + count * (size or 0)))
        raise unknown("not_pointer")

    def stands_in(self, points):
        """(name, start, end) of the array a recorded pointer counts its position in, None when it counts in none."""
        if points.get("array") is None or points.get("position") is None or self.memory is None:
            return None
        try:
            array = self.pointer(Evaluation(self.memory, points.get("region")).of(Parser(points["array"]).parse()))
        except (Unknown, ValueError):
            return None
        return (points.get("owner") or points["array"],) + array.within[1:] if array.within else None

    @staticmethod
    def step(pointer, k):
        if k and not pointer.size:
            raise unknown("uncounted")
        return Pointer(pointer.address + k * (pointer.size or 0), pointer.size, pointer.points, pointer.within)

    def deref(self, pointer):
        if pointer.address == 0:
            raise unknown("null_pointer")
        if (pointer.points or {}).get("dangling") and not self.lenient:
            # what a freed block or a returned frame held is no value of the program's any more
            raise unknown("dangling", what=pointer.points["dangling"])
        found = self.memory.at(pointer.address, pointer.size)
        if found is None:
            raise unknown("nothing_there", address="0x%x" % pointer.address)
        return found


def is_number(got):
    return isinstance(got, int) or isinstance(got, Place) and got.shape["kind"] in ("int", "char", "bool")


def as_value(got, name):
    """What an evaluation found, as a value record a cell is judged against."""
    if isinstance(got, Place):
        out = dict(got.shape, name=name, value=records.LEFT_OUT if isinstance(got.value, Rows) else got.value)
        out.setdefault("kind", "int")
        return out
    if isinstance(got, Pointer):
        return {"name": name, "kind": "pointer", "value": {"address": "0x%x" % got.address, "position": None}}
    return {"name": name, "kind": "int", "value": got}


SUBSCRIPT = re.compile(r"([^\W\d]\w*)\s*\[([^\[\]]+)\]")


def reaches(record, lines, left_out=False):
    """[(expression, Place)] of what the line a routine stands at, about to run, reaches through its
    pointers by subscript (tab[i] is main's tab[2]): read from the step's memory, for a stop inside a routine;
    and, with left_out, an element a large array's record left out (whose position its record should keep)."""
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
        if isinstance(got, Place) and got.shape["kind"] not in ("array", "struct") and (left_out or got.value is not records.LEFT_OUT):
            out.append((text, got))
    return out


# -- what a line reads through its pointers ------------------------------------------

# words before which a * is a dereference, and a name before a [ no type
KEYWORDS = {"return", "case", "throw", "co_return", "co_yield", "delete", "new", "else", "do"}
# an operand's own unevaluated code: sizeof *tab reads nothing
UNEVALUATED = re.compile(r"\b(?:sizeof|alignof|decltype|typeid|noexcept)\b")
ASSIGNMENT = re.compile(r"\s*(?:<<|>>|[-+*/%&|^])?=(?!=)")
ASSIGNS = re.compile(ASSIGNMENT.pattern + r"|\s*(?:\+\+|--)")


@functools.lru_cache(maxsize=4096)  # asked at every step of the program's few lines
def blanked(text):
    """The line's code with its comment, its literals and the operands of sizeof and the like blanked
    out, each character's place kept."""
    code = list(text.split("//", 1)[0])
    at, quote = 0, None
    while at < len(code):
        c = code[at]
        if quote:
            if c == "\\":
                code[at] = " "
                at += 1
                if at < len(code):
                    code[at] = " "
            elif c == quote:
                quote = None
            else:
                code[at] = " "
        elif c in "\"'":
            quote = c
        at += 1
    code = "".join(code)
    for found in list(UNEVALUATED.finditer(code)):
        end = operand_end(code, found.end())
        code = code[:found.start()] + " " * (end - found.start()) + code[end:]
    return code


def operand_end(code, at):
    """Where the operand that starts at `at` ends: a bracketed group, or a unary expression with its postfix parts."""
    while at < len(code) and code[at] == " ":
        at += 1
    while at < len(code) and code[at] in "*&-!~+":
        at += 1
        while at < len(code) and code[at] == " ":
            at += 1
    if at < len(code) and code[at] == "(":
        at = closing(code, at)
    else:
        found = re.compile(NAME + "|0[xX][0-9a-fA-F]+|[0-9]+").match(code, at)
        if found is None:
            return at
        at = found.end()
    while True:
        rest = re.compile(r"\s*(\[|\.|->)\s*").match(code, at)
        if rest is None:
            return at
        if rest.group(1) == "[":
            at = closing(code, rest.end() - 1, "[]")
        else:
            name = re.compile(NAME).match(code, rest.end())
            if name is None:
                return at
            at = name.end()


def before_word(code, at):
    """The token that ends just before `at`: a word, or the last character that is no blank."""
    head = code[:at].rstrip()
    word = re.search(NAME + "$", head)
    return word.group(0) if word else head[-1:]


def is_value_before(token):
    """Whether the token ends a value or names a type, so that a * after it multiplies or declares."""
    return bool(token) and token not in KEYWORDS and (re.fullmatch(r"\w+", token) is not None or token in ")]")


def reads(text):
    """[(the place the line reads, the pointer it reads it through)] of each read through a pointer or a
    subscript on a line: *(wsk + 1) through wsk + 1, **pp through pp and *pp, tab[i] through tab + (i),
    p->x through p. Not a place the line assigns, nor one it takes the address of, nor an operand of sizeof."""
    return [(place, through) for place, through, _, written in located_places(text) if not written]


@functools.lru_cache(maxsize=4096)  # asked at every step of the program's few lines
def located_places(text):
    """(place, the pointer it is reached through, where on the line it stands, whether the line assigns it
    rather than reads it) of each place the line reaches through a pointer or a subscript."""
    code = blanked(text)
    out = []
    for found in re.finditer(r"\*+", code):
        if is_value_before(before_word(code, found.start())):
            continue  # a product, or a declaration's int*
        if code[:found.start()].rstrip().endswith("&") and not code[:found.start()].rstrip().endswith("&&"):
            continue  # &*p
        end = operand_end(code, found.end())
        # *p++ moves p: what it reads or writes is where p stood
        moved = re.compile(r"\s*(?:\+\+|--)").match(code, end)
        written = bool(ASSIGNMENT.match(code, moved.end() if moved else end) or code[:found.start()].rstrip().endswith(("++", "--")))
        for k in range(len(found.group(0))):
            # **pp = 7 writes **pp, but reads *pp to find where
            operand = re.sub(r"\s+", "", code[found.start() + k + 1:found.end()]) + code[found.end():end].strip()
            if operand.strip("*"):
                out.append(("*" + operand, operand, found.start(), k == 0 and written))
    for found in re.finditer(r"(" + NAME + r"(?:\s*(?:\.|->)\s*" + NAME + r")*)\s*\[", code):
        base = found.group(1)
        head = code[:found.start()].rstrip()
        if is_value_before(before_word(code, found.start())) or before_word(code, found.start()) == "new" \
                or head.endswith((".", "->")) or base.split(".")[0] in KEYWORDS or head.endswith("&") and not head.endswith("&&"):
            continue  # a declaration's int tab[6], new int[4], a member's own subscript, an address taken
        close = closing(code, found.end() - 1, "[]")
        index = code[found.end():close - 1].strip()
        end = operand_end(code, found.start())
        written = bool(ASSIGNS.match(code, end) or head.endswith(("++", "--")))
        out.append((code[found.start():end].strip(), "%s + (%s)" % (base, index), found.start(), written))
    for found in re.finditer(r"(" + NAME + r"(?:\s*\[[^\]]*\])*)\s*->", code):
        head = code[:found.start()].rstrip()
        if head.endswith((".", "->")) or head.endswith("&") and not head.endswith("&&"):
            continue
        end = operand_end(code, found.start())
        written = bool(ASSIGNS.match(code, end) or head.endswith(("++", "--")))
        out.append((code[found.start():end].strip(), found.group(1), found.start(), written))
    seen, unique = set(), []
    for found in sorted(out, key=lambda f: f[2]):
        if (found[:2], found[3]) not in seen and is_expression(found[1]):
            seen.add((found[:2], found[3]))
            unique.append(found)
    return tuple(unique)


def written_places(text, before, ran):
    """(address, size) of each place the line assigns through a pointer or a subscript (tab[0] = 5, *cur = 6,
    p->x = 1), where its pointer stood as the line began; not one a pointer an earlier statement set reaches."""
    out = []
    for place, through, at, written in located_places(text):
        if not written or before is None or set(names(through)) & statements_before(text, at):
            continue
        try:
            evaluation = Evaluation(Memory(up_to(before, ran)))
            got = evaluation.of(Parser(place if not place.startswith("*") else "*" + through).parse())
        except (Unknown, ValueError):
            continue
        if isinstance(got, Place) and got.address is not None:
            out.append((got.address, got.shape.get("size") or 0))
    return out


def statements_before(text, at):
    """The names the line assigns in its statements before the one that holds the place at `at`."""
    from walk.model import memory  # pylint: disable=import-outside-toplevel  # memory.py knows how a line assigns
    head = blanked(text)[:at]
    return memory.assigned_in(head[:head.rfind(";") + 1]) if ";" in head else set()


def stray_reads(text, line, before, after, ran, writes=False):
    """The marks of a line's reads through a pointer outside the object it stands in, into a freed block or a
    vector's old buffer, or into a frame that has returned: evaluated from the memory the walk recorded as the
    line began (before), or, for a pointer an earlier statement of the line set, as it ended (after). ran: the
    id of the frame that ran the line; the frames inside it (calls the line made) hide none of its names.
    With writes, the same of the places the line assigns."""
    marks = []
    for place, through, at, written in located_places(text):
        if written != writes:
            continue
        assigned = statements_before(text, at)
        pointer = None
        for record in ([after] if set(names(through)) & assigned else [before, after]):
            if record is None:
                continue
            try:
                evaluation = Evaluation(Memory(up_to(record, ran)))
                pointer = evaluation.pointer(evaluation.of(Parser(through).parse()))
                break
            except (Unknown, ValueError):
                continue
        if pointer is None or not pointer.size or pointer.address == 0:
            continue
        said = strayed(pointer, Memory(up_to(record, ran)))
        if said is not None:
            text_of, lives, extra = said
            marks.append(dict({"kind": "write" if writes else "read",
                               "text": "line %d %s %s, %s" % (line, "writes" if writes else "reads", place, text_of), "lives": lives}, **extra))
    return marks


def strayed(pointer, memory):
    """(what the read hit, as text; what lives there; the fault's fields for the page) of a read through a
    pointer that leaves its object or whose object is gone, None for a sound one."""
    points = pointer.points or {}
    if points.get("dangling"):
        what = points["dangling"]
        if points.get("owner"):
            return "in %s's old buffer, %s" % (points["owner"], what), "%s's old buffer" % points["owner"], {}
        if what.startswith("freed"):
            block = points.get("region", "").replace("heap#", "#")
            return "in block %s, %s" % (block, what), "block %s" % block, {}
        return "in %s" % what, what, {}
    if pointer.within is None:
        return None
    name, start, end = pointer.within
    position = (pointer.address - start) // pointer.size
    if start <= pointer.address and pointer.address + pointer.size <= end:
        return None
    found = memory.at(pointer.address, None, inside=True)
    lives = "nothing of the program's" if found is None else whose(found, memory)
    return "position %d of %s, outside it: %s" % (position, name, lives), lives, {"array": name, "positions": [position]}


def whose(place, memory):
    """main's b, #2[0], total: a place by its region and path."""
    holder = next((h for h in records.holders(memory.record) if h.get("id") == place.region), {})
    if holder.get("function"):
        return "%s's %s" % (holder["function"], place.path)
    return place.path


def up_to(record, ran):
    """The record with the frames inside the frame `ran` left out."""
    frames = records.frames(record)
    ids = [f.get("id") for f in frames]
    if ran not in ids:
        return record
    return dict(record, frames=frames[:ids.index(ran) + 1])
