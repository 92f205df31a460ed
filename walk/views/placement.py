"""Where each heap block stands, decided once from the whole walk: the page and the pictures both draw the
blocks there, so that no step moves one and both show the same drawing.

The blocks stand on a grid of (column, row). A list runs along a row in link order, a tree hangs from its
root with its children a row below it, laid out tidily so that a small tree is seen whole: a parent centred
over its children, on a half column where that falls between two (a block spans two tracks of the grid,
so a half column is one track), the left child to its left and the right to its right; and the blocks an
array of pointers points at stand to its right, one a row. The places come from the step where the
structures are most whole; a block that step does not reach is put by its link at a step that does,
beside the block it hangs from, where the grid is free.
"""

from walk.model import links
from walk.model import records


class Step:
    """One step's heap as links: the live blocks, what points at them from outside, and what each points at."""

    def __init__(self, record):
        self.blocks = {h["id"]: h for h in records.regions(record) if h.get("kind") == "heap" and h.get("values")}
        self.live = {key for key, h in self.blocks.items() if not h.get("freed")}
        self.children = {key: list(self.pointed(self.blocks[key]["values"][0])) for key in self.live}
        self.roots = []
        at = {}  # a buffer's address -> its block: a container points at its buffer, though by no pointer
        for key in self.live:
            value = self.blocks[key]["values"][0]
            if value.get("address"):
                at[int(value["address"], 16)] = key
        for holder in records.holders(record):
            if holder.get("kind") in ("heap", "literal"):
                continue
            for value in holder["values"]:
                if value.get("refers") or value.get("value") is None:
                    continue
                if value.get("buffer") and int(value["buffer"], 16) in at:
                    self.roots.append(at[int(value["buffer"], 16)])
                self.roots.extend(child for _, child in self.pointed(value))
        self.roots = list(dict.fromkeys(self.roots))
        nodes, types = links.nodes_of(record)
        forward = links.links_of(nodes, types)
        # a tree's node: a struct whose type links forward by two members or more (left, right)
        self.tree = {key for key in self.live if len(forward.get(self.blocks[key]["values"][0].get("type"), ((),))[0]) >= 2}

    def pointed(self, value):
        """(how, block) of each live block a value's pointers point at: how "element" k, or "member" k."""
        array = value["kind"] != "struct"
        for k, (_, leaf) in enumerate(links.pointer_leaves(value)):
            key = (leaf or {}).get("region")
            if key in self.live and not leaf.get("dangling") and not leaf.get("null"):
                yield ("element" if array else "member", k), key

    def reached(self, root):
        seen, stack = set(), [root]
        while stack:
            key = stack.pop()
            if key not in seen:
                seen.add(key)
                stack.extend(child for _, child in self.children.get(key, ()))
        return seen

    def heads(self):
        """The roots, those no other root's structure reaches first: a list is laid out from its head, not its tail."""
        reach = {root: self.reached(root) for root in self.roots}
        inner = {root for root in self.roots if any(root in reach[o] and o not in reach[root] for o in self.roots if o != root)}
        return [r for r in self.roots if r not in inner] + [r for r in self.roots if r in inner]

    def reach(self):
        """The most blocks one pointer from outside reaches, and how many links join the blocks."""
        return max((len(self.reached(root)) for root in self.roots), default=0), sum(len(c) for c in self.children.values())


class Grid:
    def __init__(self):
        self.at = {}  # block -> (column, row)
        self.taken = {}

    def free(self, place):
        """No block on it, nor half a column either side of it: a tree's nodes stand on half columns."""
        column, row = place
        return all((c, row) not in self.taken for c in (column - 0.5, column, column + 0.5))

    def put(self, key, place):
        self.at[key] = place
        self.taken[place] = key

    def rows(self):
        return max((r for _, r in self.taken), default=-1) + 1

    def near(self, place):
        """The free place nearest the one wanted: along its row to the right, then the rows below."""
        column, row = place
        column = int(column + 0.5)
        for r in range(row, row + 1000):
            for c in range(column if r == row else max(0, column - 1), column + 64):
                if self.free((c, r)):
                    return c, r
        return column, self.rows()


def tree_places(step, root, grid, row):
    """A tree from root laid out tidily, in half columns: a parent centred over its children, the subtrees side
    by side as close as their outlines let them, a lone child half a column to its own side; its depth its row."""
    taken = set()

    def outline(where):
        edge = {}
        for x, d in where.values():
            lo, hi = edge.get(d, (x, x))
            edge[d] = (min(lo, x), max(hi, x))
        return edge

    def shape(key):
        """{block: (half columns right of key, depth below key)} of key's subtree."""
        taken.add(key)
        half = (len(list(links.pointer_leaves(step.blocks[key]["values"][0]))) + 1) // 2  # the first members the left
        kids = []
        for (_, k), child in step.children.get(key, ()):
            if child not in taken and child not in grid.at:
                taken.add(child)
                kids.append((k < half, child))
        subs = []
        for _, child in kids:
            sub = {b: (x, d + 1) for b, (x, d) in shape(child).items()}
            have, edge = outline({b: p for _, s in subs for b, p in s.items()}), outline(sub)
            # as near as leaves a whole block's width between it and those before it, at every depth
            shift = max((have[d][1] + 2 - lo for d, (lo, _) in edge.items() if d in have), default=0)
            subs.append((shift, {b: (x + shift, d) for b, (x, d) in sub.items()}))
        if len(kids) == 1:
            middle = 1 if kids[0][0] else -1  # a lone left child half a column left of its parent, a right one right
        elif kids:
            first, (last, sub) = subs[0][0], subs[-1]
            if (last - first) % 2:  # an even way apart, so that the parent stands on a half column
                subs[-1] = (last + 1, {b: (x + 1, d) for b, (x, d) in sub.items()})
            middle = (first + subs[-1][0]) // 2
        else:
            middle = 0
        where = {b: (x - middle, d) for _, s in subs for b, (x, d) in s.items()}
        where[key] = (0, 0)
        return where

    where = shape(root)
    least = min(x for x, _ in where.values())
    for key, (x, depth) in sorted(where.items(), key=lambda kv: (kv[1][1], kv[1][0])):
        place = ((x - least) // 2 if (x - least) % 2 == 0 else (x - least) / 2, row + depth)
        grid.put(key, place if grid.free(place) else grid.near(place))


def hang(step, key, grid):
    """Places what key points at that has no place yet, beside it: a list's next to its right, an array's
    blocks to its right one a row, a tree's children below it."""
    column, row = grid.at[key]
    kids = [(how, child) for how, child in step.children.get(key, ()) if child not in grid.at]
    members = 0
    for (kind, k), child in kids:
        if child in grid.at:
            continue  # two pointers at one block
        if key in step.tree:
            wanted = (column + (members * 2 - 1 if len(kids) > 1 else 0), row + 1)
        elif kind == "element":
            wanted = (column + 1, row + k)
        else:
            wanted = (column + 1, row + members)
        members += 1
        grid.put(child, wanted if wanted[0] >= 0 and grid.free(wanted) else grid.near((max(0, wanted[0]), wanted[1])))
        hang(step, child, grid)


def places(steps):
    """{heap block's region id: [column, row], and 1 after them for a tree's node} of every block the walk makes."""
    grid = Grid()
    read = [Step(record) for record in steps]
    # the most whole first; of those alike, the earliest
    for at in sorted(range(len(read)), key=lambda i: tuple(-n for n in read[i].reach()) + (i,)):
        step = read[at]
        for root in step.heads():
            if root not in grid.at:
                if root in step.tree:
                    tree_places(step, root, grid, grid.rows())
                else:
                    grid.put(root, (0, grid.rows()))
            hang(step, root, grid)
        for key in sorted(step.live, key=block_number):
            if key in grid.at:
                hang(step, key, grid)
    # a block nothing ever pointed at: a row of its own at the end, in the order made
    made = sorted({key for step in read for key in step.blocks} - set(grid.at), key=block_number)
    row = grid.rows()
    for k, key in enumerate(made):
        grid.put(key, (k % 4, row + k // 4))
    # a tree's node marked so: a screen too narrow for the grid folds a list's row, never a tree
    trees = {key for step in read for key in step.tree}
    return {key: list(place) + ([1] if key in trees else []) for key, place in grid.at.items()}


def block_number(key):
    tail = key.rsplit("#", 1)[-1]
    return (int(tail), key) if tail.isdigit() else (1 << 30, key)
