"""What a step wrote where its line does not say: memory of the program's frames compared before and after.

A write through a pointer outside its array lands on a neighbour, on a
return address, or on nothing of the program's; the language leaves each
undefined, and the program often runs on as if nothing happened.
"""

import collections
import functools
import re

from walk.model import shapes

# How far either side of an array a stray write is looked for, in elements.
MARGIN = 8

Owner = collections.namedtuple("Owner", "start end label value frame kind")


def merge(regions):
    spans = []
    for start, end in sorted(r for r in regions if r[1] > r[0]):
        if spans and start <= spans[-1][1]:
            spans[-1][1] = max(spans[-1][1], end)
        else:
            spans.append([start, end])
    return [tuple(s) for s in spans]


def positions_text(positions):
    positions = sorted(set(positions))
    if len(positions) == 1:
        return "position %d" % positions[0]
    if positions == list(range(positions[0], positions[-1] + 1)) and len(positions) > 2:
        return "positions %d to %d" % (positions[0], positions[-1])
    return "positions " + ", ".join(str(p) for p in positions[:-1]) + " and %d" % positions[-1]


# A name as C++ spells it: a letter of any script or an underscore first, then letters and digits.
NAME = r"[^\W\d]\w*"


# What a line names, assigns and reads is asked at every step of the program's few lines: each
# answered once a text (frozen: every caller shares it).
@functools.lru_cache(maxsize=4096)
def names_in(text):
    return frozenset(re.findall(NAME, code_of(text)))


LITERAL = re.compile(r'"(?:[^"\\]|\\.)*"?|\'(?:[^\'\\]|\\.)*\'?')
COMMENT = re.compile(r"/\*.*?(?:\*/|$)|//.*$")


@functools.lru_cache(maxsize=4096)
def closing(code, at, pair="()"):
    """Where the bracket at `at` is closed (past it), or the line's end."""
    depth = 0
    for k in range(at, len(code)):
        depth += {pair[0]: 1, pair[1]: -1}.get(code[k], 0)
        if depth == 0:
            return k + 1
    return len(code)


def code_of(text):
    """The line's code: its comments left out, and what its string and character literals hold (the words
    of printf("Enter the size") name nothing)."""
    out, at = [], 0
    while at < len(text):
        literal, comment = LITERAL.search(text, at), COMMENT.search(text, at)
        if comment is not None and (literal is None or comment.start() < literal.start()):
            out.append(text[at:comment.start()] + " ")
            at = comment.end()
            continue
        if literal is None:
            out.append(text[at:])
            break
        out.append(text[at:literal.start()] + literal.group(0)[:1] + " " * max(len(literal.group(0)) - 2, 0)
                   + (literal.group(0)[-1:] if len(literal.group(0)) > 1 else ""))
        at = literal.end()
    return "".join(out)


ASSIGNED = re.compile(r"(?:(\+\+|--)\s*)?(" + NAME + r")\s*(?:(?:<<|>>|[-+*/%&|^])?=(?!=)|(\+\+|--))")


@functools.lru_cache(maxsize=4096)
def assigned_in(text):
    """Names the line assigns directly (x = ..., x += ..., ++x, int* x = ...), not through a pointer."""
    code = code_of(text)
    names = set()
    for found in ASSIGNED.finditer(code):
        before = code[:found.start()].rstrip()
        # *p = ... writes through p; int* p = ... declares p
        if before.endswith("*") and not re.search(r"[\w>]\s*\*$", before):
            continue
        if before.endswith((".", "->", "[")):
            continue
        names.add(found.group(2))
    for found in re.finditer(r"(\+\+|--)\s*(" + NAME + ")", code):
        names.add(found.group(2))
    return frozenset(names)


def differing(old, new, block=4096):
    """The offsets at which two byte strings of one length differ: whole blocks compared first,
    so that a large array that changed in one place costs little more than the comparison."""
    for base in range(0, len(old), block):
        if old[base:base + block] != new[base:base + block]:
            yield from (base + k for k in range(min(block, len(old) - base)) if old[base + k] != new[base + k])


# What opens a statement and names no value: its words are blanked before the statement is read.
OPENING = re.compile(r"\b(?:for|while|if|switch)\s*\(|\b(?:else|do)\b")
# The words that begin no declaration, though a name may follow them.
NOT_TYPES = frozenset(("return", "delete", "throw", "new", "sizeof", "co_return", "co_yield", "not", "and", "or", "typeid",
                       "case", "goto"))
# a declaration's value follows =, a bracket, or a range-for's :
DECLARATION = re.compile(r"\s*((?:(?:::)?\w+(?:\s*::\s*\w+)*(?:<[^=;]*>)?[\s*&]+)+)(" + NAME + r")\s*((?:\[[^\]]*\]\s*)*)(?:(=(?!=)|[({]|:(?!:))(.*))?$", re.S)
DECLARATOR = re.compile(r"\s*[*&\s]*(" + NAME + r")\s*((?:\[[^\]]*\]\s*)*)(?:(=(?!=)|[({])(.*))?$", re.S)
ASSIGNMENT = re.compile(r"\s*(" + NAME + r")\s*(<<|>>|[-+*/%&|^])?=(?!=)(.*)$", re.S)
# An input stream's >> stores what it reads: cin >> n gives n a value.
EXTRACTION = re.compile(r"^\s*(?:std\s*::\s*)?w?cin\b")


@functools.lru_cache(maxsize=4096)
def read_in(text):
    """Names whose values the line reads before it gives them one: all it names, but the one a plain
    assignment or a declaration gives a value to (int z = y + x reads y and x, not z), one a declaration
    gives none (int i = 0, temp), one given a value earlier on the line (for (i = 0, j = n - 1; i < j; ...)),
    one whose address it takes (scanf("%d", &n)), a member's name (p.size), and one cin >> stores to."""
    code = OPENING.sub(lambda found: " " * len(found.group(0)), code_of(text))
    out, given = set(), set()
    for statement in code.split(";"):
        declaring = False
        for k, part in enumerate(parts_of(statement)):
            target, rest = None, part
            found = DECLARATION.match(part) if k == 0 else DECLARATOR.match(part) if declaring else None
            if found is not None and k == 0 and found.group(1).split()[0].strip("*&") in NOT_TYPES:
                found = None
            if found is not None:
                # int a[n] = {x}, int p(x): what its brackets and its initialiser name is read
                declaring = True
                name, brackets, how, value = found.groups()[-4:]
                rest = (brackets or "") + " " + (value or "")
                target = name if how else None
            elif ASSIGNMENT.match(part):
                target, compound, rest = ASSIGNMENT.match(part).groups()
                if compound:
                    rest += " " + target
                chained = ASSIGNMENT.match(rest)
                while chained is not None and not chained.group(2):  # x = y = 0 gives y a value too
                    given.add(chained.group(1))
                    rest = chained.group(3)
                    chained = ASSIGNMENT.match(rest)
            elif EXTRACTION.match(part):
                given |= set(re.findall(r">>\s*(" + NAME + r")\s*(?=>>|$)", part))
            out |= values_read(rest) - given
            if target is not None:
                given.add(target)
            given |= stepped(rest)
    return frozenset(out)


def stepped(code):
    """The names ++ or -- gives a value (having read it)."""
    return {a or b for a, b in re.findall(r"(?:\+\+|--)\s*(" + NAME + r")|(" + NAME + r")\s*(?:\+\+|--)", code)}


def parts_of(statement):
    """A statement's parts between its commas outside brackets: a declaration's declarators, a comma
    expression's operands; and what follows the bracket a blanked opening left unclosed (the statement
    a for, a while or an if runs) is a part of its own."""
    parts, depth, start = [], 0, 0
    for at, c in enumerate(statement):
        if c in "([{":
            depth += 1
        elif c in ")]}" and depth:
            depth -= 1
        elif c == "," and depth == 0 or c == ")":
            parts.append(statement[start:at])
            start = at + 1
    parts.append(statement[start:])
    return parts


def values_read(code):
    """The names a piece of code reads the value of: not a member's name after . or ->, not a name after ::,
    nor one whose address & takes (&n, &s.x; but &p[1] and &p->x read p)."""
    out = set()
    for found in re.finditer(NAME, code):
        before = code[:found.start()].rstrip()
        after = code[found.end():].lstrip()
        if before.endswith((".", "->", "::")) or after.startswith("::"):
            continue
        if before.endswith("&") and not before.endswith("&&") and unary(before[:-1]) and not after.startswith(("[", "->")):
            continue
        out.add(found.group(0))
    return out


def unary(before):
    """Whether an & after this code takes an address rather than ands two values."""
    before = before.rstrip()
    return not before or before.endswith(("(", ",", "=", "[", "{", "?", ":", "!", "&&", "||", "+", "-", "*", "/", "%", "<", ">", "return")) \
        and not before.endswith(("->", "++", "--"))


CONDITION = re.compile(r"\b(?:if|while|for|switch|case|do|else|goto)\b|\?|&&|\|\|")
CONTROL = re.compile(r"\s*(for|while|if|switch)\s*\(")
# what makes the rest of an expression run or not
CHOICE = re.compile(r"\?|&&|\|\|")


@functools.lru_cache(maxsize=4096)
def conditional(text):
    """Whether the line decides whether each of its statements runs: an if, a loop, a ?:, an && or an ||
    (its assignments need not have run)."""
    return CONDITION.search(code_of(text)) is not None


@functools.lru_cache(maxsize=4096)
def assigned_surely(text):
    """The names the line assigns by name in what runs whatever its values: all of a plain statement's
    up to a ?:, an && or an ||; of an if, a while or a switch, its condition's, and of a for, its first
    statement's and its condition's; nothing of what they control, nor of an else or a do."""
    code = code_of(text)
    parts = []
    for statement in re.split(r";(?![^(]*\))", code):
        found = CONTROL.match(statement)
        if found is None:
            if not re.match(r"\s*(?:else|do|case|default|goto)\b", statement):
                parts.append(statement)
            continue
        # the parenthesised head: a for's first two parts, another's whole condition
        head = code[code.index(statement) + found.end():] if found.group(1) == "for" else statement[found.end():]
        depth, end = 1, len(head)
        for at, c in enumerate(head):
            depth += {"(": 1, ")": -1}.get(c, 0)
            if depth == 0:
                end = at
                break
        head = head[:end]
        parts.extend(head.split(";")[:2] if found.group(1) == "for" else [head])
        break  # what the head controls may not run, nor what follows it on the line
    return frozenset(name for part in parts for name in assigned_in(CHOICE.split(part, 1)[0] + ";"))


def declared_without_value(text, name):
    """Whether the line declares the name without giving it a value: int x; int a[3], b;
    A name followed by =, (, { or : (a range's variable) gets one; so does anything the
    line does not plainly declare."""
    code = code_of(text)
    for found in re.finditer(r"(?<![\w.>])" + re.escape(name) + r"(?!\w)", code):
        before = code[:found.start()].rstrip()
        if not before or before.endswith((",", "(", "=", "+", "-", "[", ".", "->", "return")):
            if not before.endswith(","):
                continue
        rest = code[found.end():]
        rest = re.sub(r"^\s*(\[[^\]]*\]\s*)*", "", rest)
        return rest[:1] in (";", ",")
    return False


class Watch:
    def __init__(self, session):
        self.s = session
        self.pointer_size = 8
        self.spans = []  # [(start, bytes)] as the last stop left them
        self.frames = []
        self.fill = None  # the stack's fill (fill.py), when the walk knows it

    def owners(self, frames):
        out = []
        for frame in frames:
            for value in frame.values:
                if value.address is not None and value.size:
                    out.append(Owner(value.address, value.address + value.size,
                                     "%s's %s" % (frame.function, value.name), value, frame, "variable"))
            if frame.return_slot is not None:
                slot = frame.return_slot
                out.append(Owner(slot, slot + self.pointer_size, "%s's return address" % frame.function, None, frame, "return"))
                # where its prologue keeps the caller's frame pointer, on x86
                out.append(Owner(slot - self.pointer_size, slot, "%s's saved frame pointer" % frame.function, None, frame, "saved"))
        return out

    def regions(self, frames):
        """The spans read at each step: every variable, and the stretches either side of an array; a large
        array's own bytes are its pages', which the walk compares itself (changed_in_large)."""
        out = []
        for owner in self.owners(frames):
            value = owner.value
            if value is None or value.large is None:
                out.append((owner.start, owner.end))
            if value is not None and value.kind == "array" and value.element_size:
                margin = min(value.count(), MARGIN) * value.element_size
                out.append((value.address - margin, value.address))
                out.append((owner.end, owner.end + margin))
        return merge(out)

    def after(self, step, writer):
        """The step's stray writes, as text; then notes memory as the step leaves it for the next."""
        faults = []
        now = {}  # (start, length) -> the bytes read there now: the next step's spans, where they are the same
        if self.spans and step.frames:
            changed = []
            for start, old in self.spans:
                new = self.s.read_memory(start, len(old))
                now[(start, len(old))] = new
                if new is not None and new != old:
                    # a byte now holding the fill is the compiler's, as a declaration runs: `int b = f(a);`
                    # fills b before the call, which is no write of f's
                    fills = () if self.fill is None else (self.fill.others, self.fill.floats)
                    changed.extend(start + k for k in differing(old, new) if new[k] not in fills)
            changed.extend(changed_in_large(step.frames))
            if changed:
                faults = self.judge(sorted(set(changed)), step, writer)
        self.frames = step.frames
        self.spans = []
        for start, end in self.regions(step.frames):
            # the memory is as it was read above: the judging reads only what the debugger holds
            data = now[(start, end - start)] if (start, end - start) in now else self.s.read_memory(start, end - start)
            if data is not None:
                self.spans.append((start, data))
        return faults

    def word(self, address):
        data = self.s.read_memory(address, self.pointer_size)
        return None if data is None else int.from_bytes(data, "little")

    def judge(self, changed, step, writer):
        frames = step.frames
        # what lived there as the step began counts too: a loop's variable goes out of scope as it ends
        owners = self.owners(frames) + self.owners(self.frames)
        if not owners:
            return []
        low = min(o.start for o in owners)
        high = max(o.end for o in owners)
        named = names_in(step.text)
        assigned = assigned_in(step.text)
        aims = Aims(step, self.frames, named)
        groups = collections.OrderedDict()
        for address in changed:
            array, position = self.near(address, frames)
            # outside the array it lies next to: only then may a pointer the line names have strayed there
            outside = array is not None and not 0 <= position < array[1].count()
            if not low <= address < high and not (outside and strayed(array, position, aims.before)):
                continue  # stack no frame of the program holds, and no pointer the line names reaches: a call's own
            covering = [o for o in owners if o.start <= address < o.end]
            # a reference shares its storage with what it refers to: the name the line uses counts
            owner = next((o for o in covering if o.value is not None and o.value.name in named), covering[0] if covering else None)
            if owner is None:
                if array is None or 0 <= position < array[1].count() or within_a_call(address, frames):
                    continue  # the compiler's own: padding, saved registers, a call's locals out of scope
                if not (outside and strayed(array, position, aims.before)) and (aims.constructed or not aims.before):
                    continue  # no pointer the line names leads there: the compiler's temporaries, as {1, 2, 3} or a call's 4
                held = self.word(address - address % self.pointer_size)
                if held is not None and any(o.start <= held < o.end for o in owners if o.kind == "variable"):
                    continue  # the address of a variable: a reference's own storage, as the compiler keeps it
                owner = Owner(address, address + 1, "nothing of the program's", None, None, "nothing")
            if owner.kind == "return":
                if self.s.code_owner(self.word(owner.start) or 0) is not None:
                    continue  # the return address a call left there
            elif owner.kind == "saved":
                saved = self.word(owner.start)
                if saved is not None and saved >= owner.end:
                    continue  # a frame pointer further up the stack, as a prologue leaves it
            if owner.kind == "variable":
                own_name = owner.value.name in named
                if own_name and owner.value.name in assigned:
                    continue  # the line's own assignment
                if not (outside and strayed(array, position, aims.before)) and (
                        own_name or reached(owner.value, aims.pointers, address)
                        or any(owner.start <= a < owner.end for a in aims.aimed)):
                    continue
            key = (array and (array[0].function, array[1].name), owner.label)
            groups.setdefault(key, (array, owner, set()))[2].add(position)
        faults = []
        for (where, label), (array, owner, positions) in groups.items():
            if array is not None and (owner.value is None or owner.value is not array[1]):
                text = "%s wrote %s of %s: %s" % (writer, positions_text(positions), array[1].name, label)
            elif owner.kind == "variable":
                text = "%s changed %s, which its line does not name: a write through a pointer outside its array" % (writer, label)
            else:
                text = "%s overwrote %s" % (writer, label)
            faults.append({"kind": "write", "text": text, "lives": label,
                           "array": None if array is None else array[1].name,
                           "positions": sorted(positions) if array is not None and (owner.value is None or owner.value is not array[1]) else None})
        return faults

    @staticmethod
    def near(address, frames):
        """((frame, array), position) of the array the address lies in or next to, (None, None) if none."""
        best = None
        for frame in frames:
            for value in frame.values:
                if value.kind != "array" or not value.element_size:
                    continue
                size = value.element_size
                position = (address - value.address) // size
                count = value.count()
                if -MARGIN <= position < count + MARGIN:
                    distance = 0 if 0 <= position < count else (-position if position < 0 else position - count + 1)
                    if best is None or distance < best[0]:
                        best = (distance, (frame, value), position)
        return (None, None) if best is None else best[1:]

    def lives(self, address, frames):
        """What of the program lives at an address: a variable, a position of an array, a return address, or nothing."""
        if address == 0:
            return "no variable: a null pointer, or an address the processor refuses outright, which the system reports as 0"
        owner = next((o for o in self.owners(frames) if o.start <= address < o.end), None)
        array, position = self.near(address, frames)
        if owner is not None and owner.value is not None and owner.value.kind == "array":
            return "position %d of %s" % ((address - owner.start) // owner.value.element_size, owner.label)
        if owner is not None:
            return owner.label
        if array is not None:
            return "position %d of %s's %s, outside it: nothing of the program's" % (position, array[0].function, array[1].name)
        function = self.s.code_owner(address)
        if function is not None:
            return "the code of %s" % function
        return "nothing of the program's"


def changed_in_large(frames):
    """The addresses of the elements of each large array of the frames the step changed, of those its
    record keeps (the first of them)."""
    out = []
    for frame in frames:
        for value in frame.values:
            if value.large is not None and value.changed:
                per = max(shapes.leaf_count(value.shape.element), 1)
                out.extend(value.address + place // per * value.shape.element.size for place in value.changed)
    return out


class Aims:
    """What the pointers of a step aim at, as Watch.judge weighs a write: each found at its first use, as most
    writes are the line's own assignments, which need none of them."""

    def __init__(self, step, frames_before, named):
        self.frames, self.frames_before, self.step, self.named = step.frames, frames_before, step, named

    @functools.cached_property
    def pointers(self):
        """The pointers the line names, and those they point at."""
        every = self.frames + self.frames_before
        return through([v for f in every for v in f.values if v.kind == "pointer" and v.is_set and v.name in self.named], every)

    @functools.cached_property
    def before(self):
        """Where the named pointers stood as the step began: a write through one goes where it pointed then."""
        return through([v for f in self.frames_before for v in f.values if v.kind == "pointer" and v.is_set and v.name in self.named],
                       self.frames_before)

    @functools.cached_property
    def constructed(self):
        return any(v.kind in ("vector", "string") and v.decl_line == self.step.line for f in self.frames for v in f.values)

    @functools.cached_property
    def aimed(self):
        """Every object some pointer of the program points into, as the step began or as it ended: a write
        there through `this`, a pointer parameter or one kept in memory is the program's own."""
        return pointed_at(self.frames + self.frames_before + list(getattr(self.step, "regions", ())))


def through(pointers, frames, depth=4):
    """The pointers, and those they point at, and so on: **pp = 7 writes through pp, and through the pointer pp points at."""
    out = list(pointers)
    for _ in range(depth):
        more = [v for f in frames for v in f.values if v.kind == "pointer" and v.is_set and v not in out
                and any(p.points is not None and p.points.address == v.address for p in out)]
        if not more:
            break
        out.extend(more)
    return out


def pointed_at(holders):
    """The addresses the pointers of the frames and regions hold, those inside arrays and structs too."""
    out = set()
    for holder in holders:
        for value in holder.values:
            if not value.is_set:
                continue
            if value.kind == "pointer" and isinstance(value.value, int) and value.value:
                out.add(value.value)
            for points in (value.pointees or {}).values():
                if points is not None and points.address:
                    out.add(points.address)
    return out


def within_a_call(address, frames):
    """Whether the address lies in the frame of a routine, from its lowest variable to its return address."""
    for frame in frames:
        if frame.return_slot is None:
            continue
        low = min([v.address for v in frame.values if v.address is not None] + [frame.return_slot])
        if low <= address < frame.return_slot:
            return True
    return False


def strayed(array, position, pointers):
    """Whether a position outside an array lies in the run a pointer the line names covers from
    where it stands outside the array: a write there goes through that pointer."""
    if array is None or 0 <= position < array[1].count():
        return False
    for pointer in pointers:
        points = pointer.points
        if points is None or points.array != array[1].name or points.frame != array[0].function:
            continue
        if points.position < 0 and points.position <= position < 0:
            return True
        if points.position >= array[1].count() and points.position <= position:
            return True
    return False


def reached(value, pointers, address):
    """Whether a pointer the line names stands in or next to the variable: a write through it is the line's own.
    One into an array of the variable's members reaches that array: a write there through it is the line's too."""
    for pointer in pointers:
        points = pointer.points
        if points is None:
            continue
        if value.kind == "array" and points.array == value.name:
            return True
        if points.array is None and value.address <= points.address < value.address + value.size:
            return True
        member = member_array(value, points.array)
        if member is not None and member[0] <= address < member[1]:
            return True
    return False


def member_array(value, path):
    """(start, end) of the array among the variable's members that path names (s.marks, items[1].tags), None if none."""
    if not path or value.address is None or not path.startswith((value.name + ".", value.name + "[")):
        return None
    stack = [(value.name, value.address, value.shape)]
    while stack:
        at, start, shape = stack.pop()
        if shape is None or not path.startswith(at):
            continue
        if shape.kind == "array":
            if at == path:
                return start, start + shape.size
            found = re.match(r"\[(\d+)\]", path[len(at):])
            if found and shape.element is not None and shape.element.kind == "struct" and int(found.group(1)) < shape.count():
                k = int(found.group(1))
                stack.append(("%s[%d]" % (at, k), start + k * shape.element.size, shape.element))
        elif shape.kind == "struct":
            stack.extend(("%s.%s" % (at, name), start + offset, field) for name, offset, field in shape.fields or [])
    return None
