"""A line of C++, as far as its arithmetic goes: its tokens, and its statements read into trees of Nodes
(statements), for the misconceptions (hints.py) to replay on a step's values (replay.py). What the reading does
not follow raises Unknown.
"""

import functools
import re

from walk.judge import answers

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
