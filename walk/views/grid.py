"""The heap's blocks in a picture, on the grid the walk's layout gives them (placement.py) as the page stands
them, and the arrows to and from them along the streets between the columns and the rows, by the page's
own rules (script/heap.js): out of a pointer to the right when nothing of its block lies there, else down;
onto a block's own edge (its left from before it in its row, its top from above, its bottom from after or
below), or onto the bottom of a member or an element.
"""

import math

STREET = 36  # between two columns or two rows of blocks, where arrows run
TRACK_GAP = 6
TRACKS = 5


class Grid:
    def __init__(self, left, top, widths, heights, first):
        """widths: of the tracks, two a column (a tree's node stands on a half column, spanning two)."""
        self.left, self.top = left, top
        self.xs, self.ys = [], []
        x = left + first  # the street left of the first column is the frames' gutter
        for w in widths:
            self.xs.append((x, x + w))
            x += w + STREET
        y = top + STREET
        for h in heights:
            self.ys.append((y, y + h))
            y += h + STREET
        self.right, self.bottom = x, y
        self.blocks = {}  # depth -> (column, row, (x, y, width, height) of the block)

    def v(self, column, k):
        """The x of track k in the street left of the column."""
        return (self.left if column == 0 else self.xs[min(round(2 * column), len(self.xs)) - 1][1]) + 6 + (k % TRACKS) * TRACK_GAP

    def h(self, row, k):
        """The y of track k in the street above the row."""
        return (self.top if row == 0 else self.ys[min(row, len(self.ys)) - 1][1]) + 6 + (k % TRACKS) * TRACK_GAP

    def route(self, a, at, rightmost, b, to, whole, k, start=None, stack_end=None):
        """The points of an arrow from the pointer's box a (in the block at, or out of the stack by start) to the
        box b (in the block to, or in the stack: then stack_end, the y of the strip under its row)."""
        x0, y0 = a[0] + 9, a[1] + a[3] / 2
        points = list(start) if start else [(x0, y0)]
        if start:
            street = ("v", points[-1][0])
        elif rightmost:
            points[0] = (a[0] + a[2] - 9, y0)
            if whole and to is not None and to[1] == at[1] and to[0] == at[0] + 1:
                frame = self.blocks[to[2]][2]
                if frame[1] + 4 < y0 < frame[1] + frame[3] - 4:
                    return points + [(frame[0], y0)]
            street = ("v", self.v(at[0] + 1, k))
            points.append((street[1], y0))
        else:
            street = ("h", self.h(at[1] + 1, k))
            points.append((x0, street[1]))
        if to is None:
            gx = self.left + 6 + (k % TRACKS) * TRACK_GAP
            if street[0] == "v":
                points += [(street[1], self.h(at[1], k)), (gx, self.h(at[1], k))]
            else:
                points.append((gx, street[1]))
            x2 = b[0] + b[2] / 2
            return points + [(gx, stack_end), (x2, stack_end), (x2, b[1] + b[3])]
        if whole:
            frame = self.blocks[to[2]][2]
            if at is not None and to[1] == at[1] and to[0] > at[0]:
                xv, yt = self.v(to[0], k), min(frame[1] + frame[3] - 6, max(frame[1] + 6, b[1] + b[3] / 2))
                if street[0] == "h":
                    points.append((xv, street[1]))
                elif street[1] != xv:
                    points += [(street[1], self.h(to[1], k)), (xv, self.h(to[1], k))]
                return points + [(xv, yt), (frame[0], yt)]
            down = at is None or to[1] > at[1]
            yh = self.h(to[1] if down else to[1] + 1, k)
            xc, edge = frame[0] + frame[2] / 2, frame[1] if down else frame[1] + frame[3]
        else:
            yh, xc, edge = self.h(to[1] + 1, k), b[0] + b[2] / 2, b[1] + b[3]
        if street[0] == "v":
            points.append((street[1], yh))
        elif abs(street[1] - yh) > 0.5:
            points += [(self.v(to[0], k), street[1]), (self.v(to[0], k), yh)]
        return points + [(xc, yh), (xc, edge)]


def heap_grid(pic, pad, blocks, places, one, y, gutter, said):
    """Draws the blocks by one(), each at its place on the grid below y: measured first in a picture of its own,
    then drawn where it stands; returns the grid and where the picture goes on below it."""
    drawn = []
    for depth, frame in blocks:
        sub, heard = type(pic)(), len(said)
        bottom = one(sub, depth, frame, 0, pad + 8, places[frame["id"]][:2] + [0])
        del said[heard:]  # said once, when drawn where it stands
        drawn.append((depth, frame, places[frame["id"]][:2], max(sub.width - pad + 8, 60), bottom - 16))
    tracks = math.ceil(2 * max(p[0] for _, _, p, _, _ in drawn)) + 2
    rows = max(p[1] for _, _, p, _, _ in drawn) + 1
    # a block spans two tracks and the street between them, each track half of what the widest over it needs
    widths = [max([(w - STREET) / 2 for _, _, p, w, _ in drawn if 0 <= t - round(2 * p[0]) <= 1] + [0]) for t in range(tracks)]
    heights = [max([h for _, _, p, _, h in drawn if p[1] == r], default=0) for r in range(rows)]
    grid = Grid(pad, y, widths, heights, max(STREET, gutter))
    for depth, frame, (c, r), w, h in drawn:
        x, top = grid.xs[round(2 * c)][0], grid.ys[r][0]
        one(pic, depth, frame, top, x + 8, [c, r, w])
        grid.blocks[depth] = (c, r, (x, top, w, h))
    pic.width = max(pic.width, grid.right)
    return grid, grid.bottom + 16
