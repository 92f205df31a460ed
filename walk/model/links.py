"""Linked structures as a learner draws them, read from a step's record: lists, both ways for a doubly
linked one, trees nested, a cycle shown once with the mark where it closes; and what of the heap a step's
variables still reach.

A node is a struct with a member that points to its own type, wherever it lives (a heap block, a
local, an element of an array). Nothing here knows a debugger: it reads the records core makes.
"""

import collections

from walk.model import records

# the members that point back: a doubly linked list's prev, a tree's parent
BACK = ("prev", "previous", "prv", "pred", "back", "parent", "up", "before")
# the most nodes a line draws; a longer list is drawn to there, with how many more it holds
MOST_NODES = 64
ARROW, BOTH, CLOSES = "\u2192", "\u21c4", "\u21ba"


class Node:
    """A node object: where it lives (region id, path), its type, its value record's part."""

    def __init__(self, key, kind, value, fields, shown):
        self.key = key
        self.type = kind
        self.value = value if isinstance(value, dict) else {}
        self.fields = fields
        self.shown = shown  # its name: #1, n1, pool[2], or f's n1 in a routine's frame


def shown_name(holder, path):
    """How a node is named on a line: by its path, a routine's own with the routine's name before it."""
    if holder.get("kind") not in ("frame", None) or holder.get("function") in (None, "main") or path.startswith("#"):
        return path
    return "%s's %s" % (holder["function"], path)


def nodes_of(record):
    """{(region id, path): Node} of every node object of the step, and the types that are nodes'."""
    types = set()
    objects = []
    for holder in records.holders(record):
        if holder.get("freed"):
            continue  # a freed block's nodes are no longer the program's
        for value in holder["values"]:
            if value.get("kind") == "struct":
                objects.append((holder, value["name"], value.get("type"), value.get("fields") or [], value.get("value")))
            elif value.get("kind") == "array" and value.get("element") == "struct" and value.get("value") is not None:
                elements = records.flat_elements(value["value"], {"kind": "struct"}, records.count(value))
                for k, element in enumerate(elements):
                    objects.append((holder, value["name"] + records.index_of(records.dims(value), k), value.get("type"),
                                    value.get("fields") or [], element))
    for _, _, kind, fields, _ in objects:
        if kind and any(f.get("kind") == "pointer" and f.get("target_type") == kind for f in fields):
            types.add(kind)
    found = {}
    for holder, path, kind, fields, value in objects:
        if kind in types and value is not None:  # one not yet set is no node yet
            found[(holder.get("id"), path)] = Node((holder.get("id"), path), kind, value, fields, shown_name(holder, path))
    return found, types


def target(points):
    """The (region id, path) a recorded pointer points at, None for null, unset or nothing known."""
    if not isinstance(points, dict) or points.get("null") or points.get("dangling") or not points.get("region"):
        return None
    return (points["region"], points.get("path"))


def roots(record, nodes):
    """[(name, key of the node it points at)] of each pointer outside the nodes that points at one, in the
    order the step holds them: main's values, a routine's, the globals, the heap's other objects."""
    # a node that is a variable, or an element of one, is drawn from itself: pool[0] {val 1} → pool[1] ...
    out = [(None, key) for key in nodes if not key[0].startswith("heap#")]
    for holder in records.holders(record):
        if holder.get("freed") or holder.get("owner"):
            continue  # a container's buffer: the container names what it holds
        whose = "" if holder.get("kind") not in ("frame", None) or holder.get("function") in (None, "main") \
            else holder["function"] + "'s "
        for value in holder["values"]:
            if value.get("refers") or value.get("value") is None:
                continue  # a reference is another name for what it refers to, shown by that
            for path, leaf in pointer_leaves(value):
                key = target(leaf)
                if key in nodes and not in_a_node(holder.get("id"), value["name"] + path, nodes):
                    out.append((whose + value["name"] + path, key))
    return out


def in_a_node(region, path, nodes):
    """Whether the member at the path is a node's own (#1.next, pool[2].next, n.data.p)."""
    return any((region, path[:k]) in nodes for k, c in enumerate(path) if c == ".")


def links_of(nodes, types):
    """{type: (forward members, back members)} of each node type: a member pointing back (prev, parent) is
    one the learner names so, or, of two, one that points back to where the other came from."""
    out = {}
    for kind in types:
        sample = next((n for n in nodes.values() if n.type == kind), None)
        if sample is None:
            continue
        linking = [f["name"] for f in sample.fields if f.get("kind") == "pointer" and f.get("target_type") == kind]
        back = [f for f in linking if f.lower() in BACK]
        if not back and len(linking) == 2:
            for first, second in (linking, linking[::-1]):
                if any(target(n.value.get(first)) in nodes and target(nodes[target(n.value.get(first))].value.get(second)) == n.key
                       for n in nodes.values() if n.type == kind):
                    back = [second]
                    break
        out[kind] = ([f for f in linking if f not in back], back)
    return out


class Line:
    """What one line has drawn: its nodes in order, and where a cycle closes."""

    def __init__(self, start):
        self.start = start
        self.keys = set()
        self.nodes = []
        self.cycle = None

    def add(self, node):
        self.keys.add(node.key)
        self.nodes.append(node.shown)


class Drawing:
    """The lines of one step: each structure once, from the pointers that reach it."""

    def __init__(self, record):
        self.nodes, types = nodes_of(record)
        self.links = links_of(self.nodes, types)
        self.roots = roots(record, self.nodes) if self.nodes else []
        self.drawn = set()
        self.pointed = {}  # node key -> the names of the roots that point at it
        for name, key in self.roots:
            self.pointed.setdefault(key, [])
            if name is not None:
                self.pointed[key].append(name)

    def reach(self, start):
        """The keys of the nodes reached from start by their forward members."""
        seen, stack = set(), [start]
        while stack:
            key = stack.pop()
            if key in seen or key not in self.nodes:
                continue
            seen.add(key)
            node = self.nodes[key]
            stack.extend(target(node.value.get(f)) for f in self.links[node.type][0])
        return seen

    def structures(self):
        """[{"text", "roots", "nodes", "cycle"}] of the step: a line a structure, drawn from the pointers at
        its head (those no other pointer's structure reaches), then from any left, a cycle's."""
        starts = list(dict.fromkeys(key for _, key in self.roots))
        reached = {key: self.reach(key) for key in starts}
        heads = [key for key in starts if not any(key in reached[other] and other not in reached[key] for other in starts if other != key)]
        out = []
        for key in heads + starts:
            if key not in self.drawn:
                out.append(self.draw(key))
        return out

    def draw(self, start):
        node = self.nodes[start]
        named = not start[0].startswith("heap#")  # a variable, drawn from itself
        names = [] if named else self.pointed[start]
        line = Line(start if not named else None)
        body = self.chain(line, start) if len(self.links[node.type][0]) == 1 else self.tree(start, line, 0)
        return {"text": body if named else "%s %s %s" % (", ".join(names), ARROW, body), "roots": names or [node.shown],
                "nodes": line.nodes, "cycle": line.cycle}

    def label(self, node, line, skip, parts=()):
        """#1 {val 10} ← cur: a node by its name, what it holds besides its links, and the other pointers at it."""
        parts = self.members(node, skip) + list(parts)
        names = self.pointed.get(node.key, ()) if node.key != line.start else ()
        return node.shown + (" {%s}" % ", ".join(parts) if parts else "") + (" \u2190 %s" % ", ".join(names) if names else "")

    @staticmethod
    def members(node, skip):
        """What a node holds besides its links, each as member value: val 10, name "kot"."""
        parts = []
        for field in node.fields:
            if field["name"] in skip:
                continue
            value = node.value.get(field["name"])
            text = records.pointer_text(value) if field.get("kind") == "pointer" else records.composite_text(field, value, "table")
            parts.append("%s %s" % (field["name"], text))
        return parts

    def ending(self, points, line):
        """Where a link leads that the line does not go on to: null, a cycle's close, a node drawn above, or what it points at."""
        key = target(points)
        if key in line.keys:
            line.cycle = line.cycle or self.nodes[key].shown
            return "%s %s" % (CLOSES, self.nodes[key].shown)
        if key in self.drawn:
            return "%s (drawn above)" % self.nodes[key].shown
        return records.pointer_text(points)

    def chain(self, line, start):
        """A list: each node and the next, both ways (⇄) where the next one's back member points to it."""
        key, before, out = start, None, []
        while True:
            node = self.nodes[key]
            forward, back = self.links[node.type]
            self.drawn.add(key)
            line.add(node)
            wrong = [b for b in back if target(node.value.get(b)) != before
                     and not (before is None and (node.value.get(b) or {}).get("null"))]
            if before is not None:
                out.append(" %s " % (BOTH if back and not wrong else ARROW))
            out.append(self.label(node, line, forward + back, ["%s %s" % (b, records.pointer_text(node.value.get(b))) for b in wrong]))
            points = node.value.get(forward[0])
            following = target(points)
            if following not in self.nodes or following in line.keys or following in self.drawn:
                return "".join(out) + " %s %s" % (ARROW, self.ending(points, line))
            if len(line.nodes) >= MOST_NODES:
                more = len(self.reach(following) - self.drawn)
                return "".join(out) + " %s \u2026 %d more node%s" % (ARROW, more, "" if more == 1 else "s")
            key, before = following, key

    def tree(self, key, line, depth):
        """A tree, nested: each node with its children by their members (left → ...), a null child left out."""
        node = self.nodes[key]
        forward, back = self.links[node.type]
        self.drawn.add(key)
        line.add(node)
        parts = []
        for member in forward:
            points = node.value.get(member)
            child = target(points)
            if isinstance(points, dict) and points.get("null"):
                continue
            if child not in self.nodes or child in line.keys or child in self.drawn:
                parts.append("%s %s %s" % (member, ARROW, self.ending(points, line)))
            elif depth >= MOST_NODES or len(line.nodes) >= MOST_NODES:
                parts.append("%s %s %s \u2026" % (member, ARROW, self.nodes[child].shown))
            else:
                inner = self.tree(child, line, depth + 1)
                wrong = [b for b in self.links[self.nodes[child].type][1] if target(self.nodes[child].value.get(b)) != key]
                if wrong:
                    inner += " (its %s: %s)" % (wrong[0], records.pointer_text(self.nodes[child].value.get(wrong[0])))
                parts.append("%s %s %s" % (member, ARROW, inner))
        return self.label(node, line, forward + back, parts)


def structures(record):
    """The step's linked structures, each {"text": head → #1 {val 10} → #2 {val 20} → null, "roots": the
    pointers it is drawn from, "nodes": its nodes in order, "cycle": the node where a cycle closes, or None}."""
    drawing = Drawing(record)
    return drawing.structures() if drawing.roots else []


# -- what still reaches the heap -------------------------------------------------------

def reached(record, extra=()):
    """{heap region id: how the step's variables reach it (head->next, m[1])}, from the frames and the
    globals through every pointer. extra: [(from, heap region id)] of what the walk reads no pointers in but
    whose words hold a block's address: a variable of a type it does not read (from: its name), or a block
    no pointer has typed (from: its region id)."""
    heap = {h["id"]: h for h in records.regions(record) if h.get("kind") == "heap" and not h.get("freed")}
    found = {}
    queue = collections.deque()
    for holder in records.holders(record):
        if holder.get("kind") in ("heap", "literal"):
            continue
        whose = "" if holder.get("function") in (None, "main") else holder["function"] + "'s "
        for value in holder["values"]:
            if value.get("refers") is None and value.get("value") is not None:
                queue.extend((whose + value["name"] + path, leaf) for path, leaf in pointer_leaves(value))
    words = {}
    for source, region in extra:
        if source.startswith("heap#"):
            words.setdefault(source, []).append(region)
        else:
            queue.append((source, {"region": region, "path": None}))
    while queue:
        name, points = queue.popleft()
        region = (points or {}).get("region")
        if region not in heap or region in found or points.get("dangling"):
            continue
        found[region] = name
        first = heap[region]["values"][0]["name"]
        queue.extend(inside_names(name, heap[region], points.get("path") in (first, first + "[0]")))
        queue.extend((name, {"region": r, "path": None}) for r in words.get(region, ()))
    return found


def pointer_leaves(value):
    """(path, pointee) of each pointer leaf of a value record: itself, a struct's members, an array's or a vector's elements."""
    if value["kind"] == "pointer":
        return [("", value["value"])] if isinstance(value["value"], dict) else []
    if records.is_kept(value):
        # an array too large to record whole: the pointers among the elements its record keeps
        return [(records.index_of(records.dims(value), k), leaf) for k, leaf in zip(value["kept"], value["value"] or ())
                if value.get("element") == "pointer" and isinstance(leaf, dict)]
    if value["kind"] == "struct" or value["kind"] in ("array", "vector") and value.get("element") in ("pointer", "struct"):
        return [(path, leaf) for path, kind, leaf in records.leaves(value) if kind == "pointer" and isinstance(leaf, dict)]
    return []


def inside_names(name, region, at_start):
    """(name, pointee) of the pointers inside a heap block reached by `name`: head->next, m[1], #2[1] when
    what reached it points inside it."""
    value = region["values"][0]
    out = []
    for path, leaf in pointer_leaves(value):
        if not at_start:
            said = value["name"] + path
        elif value["kind"] == "struct":
            said = "%s->%s" % (name, path[1:])
        else:
            said = name + path
        out.append((said, leaf))
    return out


def at_end(record, extra=()):
    """[{"block", "region", "made", "line", "size", "reached_from"}] of each block still allocated at the
    record's step; reached_from None for one nothing reaches: leaked."""
    if record is None:
        return []
    reach = reached(record, extra)
    out = []
    for region in records.regions(record):
        if region.get("kind") != "heap" or region.get("freed") or region.get("owner"):
            continue
        value = region["values"][0]
        out.append({"block": value["name"], "region": region["id"], "made": region.get("made"), "line": region.get("made_line"),
                    "size": value.get("size"), "reached_from": reach.get(region["id"])})
    return out
