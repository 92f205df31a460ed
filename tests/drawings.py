"""The geometry the tests read off a drawing: a box's edges, and whether a line runs through one."""


def edges(rect):
    """(left, top, right, bottom) of an SVG rect."""
    x, y = float(rect.get("x")), float(rect.get("y"))
    return (x, y, x + float(rect.get("width")), y + float(rect.get("height")))


def crosses(segment, r):
    """Whether a level or upright segment runs through the inside of the rectangle."""
    (x1, y1), (x2, y2) = segment
    if x1 == x2:
        return r[0] < x1 < r[2] and min(y1, y2) < r[3] and max(y1, y2) > r[1]
    return r[1] < y1 < r[3] and min(x1, x2) < r[2] and max(x1, x2) > r[0]


def on_edge(point, r, margin=1.5):
    """Whether the point lies on the rectangle's edge: (left, top, right, bottom)."""
    x, y = point
    across = r[0] - margin <= x <= r[2] + margin and min(abs(y - r[1]), abs(y - r[3])) <= margin
    upright = r[1] - margin <= y <= r[3] + margin and min(abs(x - r[0]), abs(x - r[2])) <= margin
    return across or upright
