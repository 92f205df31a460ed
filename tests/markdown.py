"""What the tests read of the project's Markdown: its fenced blocks, its links and the anchors its
headings make, as GitHub renders them."""

import re

FENCE = re.compile(r"^(`{3,})\s*(.*)$")
HEADING = re.compile(r"^(#{1,6})\s+(.*?)\s*#*\s*$")
# [text](target) and ![text](target), outside code, the text holding brackets of its own (tab[0]); a
# target holds no blank
LINK = re.compile(r"!?\[(?:[^\[\]\\]|\\.|\[[^\[\]]*\])*\]\(([^)\s]+)\)")
INLINE_CODE = re.compile(r"(`+).*?\1")


class Block:
    """A fenced block: its info string's first word and its key=value words, its lines, and where it stands."""

    def __init__(self, info, lines, start, end, before):
        words = info.split()
        self.lang = words[0] if words else ""
        self.options = dict(w.split("=", 1) for w in words[1:] if "=" in w)
        self.lines = lines
        self.start = start  # the line number of its opening fence, from 1
        self.end = end  # that of its closing fence
        self.before = before  # the prose between it and the block before it

    def __repr__(self):
        return "<%s block at line %d>" % (self.lang or "plain", self.start)


def blocks(text):
    """The fenced blocks of a Markdown text, in order."""
    found, lines = [], text.splitlines()
    k, last_end = 0, 0
    while k < len(lines):
        fence = FENCE.match(lines[k])
        if not fence:
            k += 1
            continue
        ticks, info, start = fence.group(1), fence.group(2), k
        k += 1
        body = []
        while k < len(lines) and not lines[k].startswith(ticks):
            body.append(lines[k])
            k += 1
        found.append(Block(info, body, start + 1, k + 1, "\n".join(lines[last_end:start])))
        last_end = k + 1
        k += 1
    return found


def prose(text):
    """The text's lines outside its fenced blocks, each with its number (from 1)."""
    inside = None
    for number, line in enumerate(text.splitlines(), 1):
        fence = FENCE.match(line)
        if inside is None and fence:
            inside = fence.group(1)
        elif inside is not None and line.startswith(inside):
            inside = None
        elif inside is None:
            yield number, line


def links(text):
    """[(line number, target)] of every link and picture outside code, its text running over lines too."""
    kept = dict(prose(text))
    plain = "\n".join(INLINE_CODE.sub("", kept.get(n, "")) for n in range(1, len(text.splitlines()) + 1))
    return [(plain.count("\n", 0, found.start()) + 1, found.group(1)) for found in LINK.finditer(plain)]


def slug(heading):
    """The anchor GitHub gives a heading: lower case, its punctuation dropped, its blanks as hyphens."""
    text = re.sub(r"[^\w\- ]", "", heading.strip().lower())
    return text.replace(" ", "-")


def anchors(text):
    """The anchors of a text's headings; a repeated one gets -1, -2, ... as GitHub numbers them."""
    seen = {}
    out = set()
    for _, line in prose(text):
        heading = HEADING.match(line)
        if heading:
            name = slug(heading.group(2))
            out.add(name if name not in seen else "%s-%d" % (name, seen[name]))
            seen[name] = seen.get(name, 0) + 1
    return out
