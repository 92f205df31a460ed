"""The walk's records: steps, their frames, and the values in them.

The drivers fill these through core's session; render and the JSON read
them. Nothing here knows a debugger, or the program being walked.
"""

import math
import struct

KINDS = ("int", "char", "bool", "float", "array", "pointer", "other")
STOPS = ("step", "signal", "exit", "cut")


def hexaddr(address):
    return None if address is None else "0x%x" % address


class Value:
    """One variable of a frame, as the debug information describes it.

    value: an int, float or bool for a scalar; a list of those for an array (a
    list of rows for a two-dimensional one); the address it holds, as an int,
    for a pointer; the debugger's own text for anything else.
    """

    def __init__(self, name, kind, decl_line, address, size, value, element_size=None, optimised_out=False,
                 element_kind=None, signed=True, dims=None):
        assert kind in KINDS, kind
        self.name = name
        self.kind = kind
        self.decl_line = decl_line
        self.address = address  # None when the variable lives in no memory
        self.size = size
        self.value = value
        # an array's element, or what a pointer points to; None when unknown (void*)
        self.element_size = element_size
        self.element_kind = element_kind  # an array's, or a pointer's target's
        self.signed = signed  # an integer's, or an array's integer elements'
        self.dims = dims  # an array's lengths, outermost first: [2, 3] for int m[2][3]
        self.optimised_out = optimised_out
        self.points = None  # a Pointee, for a pointer
        self.is_set = True  # False until its declaring line has run
        self.changed = None  # what the step changed of it: a bool, or an array's positions; None when not told

    def count(self):
        """An array's elements, rows by columns flattened."""
        total = 1
        for n in self.dims or ():
            total *= n
        return total

    def decode(self, data):
        """Sets the value from the bytes of its storage (little-endian, as on x86)."""
        if self.kind == "array":
            flat = elements(self.element_kind, self.element_size, self.signed, data, self.count())
            for n in reversed(self.dims[1:]):
                flat = [flat[k:k + n] for k in range(0, len(flat), n)]
            self.value = flat
        elif self.kind in ("int", "char", "bool", "float", "pointer"):
            self.value = scalar(self.kind, data, self.signed and self.kind != "pointer")

    def storage(self):
        return {"address": hexaddr(self.address), "size": self.size}

    def shown(self):
        """What the record's own field for it holds: None until set; a pointer by where it points."""
        if not self.is_set:
            return None
        if self.kind == "pointer":
            return self.points.json() if self.points is not None else {"address": hexaddr(self.value), "position": None}
        return self.value

    def json(self):
        out = {"name": self.name, "kind": self.kind, "declared": self.decl_line, **self.storage(), "value": self.shown()}
        if self.changed is not None:
            out["changed"] = self.changed
        if self.kind == "array":
            out["element"] = self.element_kind
            out["dims"] = self.dims
        return out


def struct_letter(kind, size, signed):
    """The letter struct reads one such element by, None for an element it cannot read (a long double)."""
    if kind == "float":
        return {4: "f", 8: "d"}.get(size)
    if kind == "bool":
        return "?" if size == 1 else None
    letter = {1: "b", 2: "h", 4: "i", 8: "q"}.get(size)
    return letter if letter is None or signed else letter.upper()


def elements(kind, size, signed, data, count):
    """An array's elements from its bytes: in one call where struct reads them, so that a large
    array costs once a step, not once an element."""
    letter = struct_letter(kind, size, signed)
    if letter is not None and len(data) >= count * size:
        return list(struct.unpack_from("<%d%s" % (count, letter), data))
    return [scalar(kind, data[k:k + size], signed) for k in range(0, count * size, size)]


def scalar(kind, data, signed):
    if kind == "bool":
        return any(data)
    if kind == "float":
        if len(data) == 4:
            return struct.unpack("<f", data)[0]
        if len(data) == 8:
            return struct.unpack("<d", data)[0]
        return x87(data)
    return int.from_bytes(data, "little", signed=signed)


def x87(data):
    """An 80-bit long double, as x86 keeps it in 10 of its 12 or 16 bytes."""
    mantissa = int.from_bytes(data[:8], "little")
    top = int.from_bytes(data[8:10], "little")
    sign, exponent = -1.0 if top >> 15 else 1.0, top & 0x7FFF
    if exponent == 0x7FFF:
        return sign * math.inf if mantissa << 1 == 0 else math.nan
    try:
        return sign * math.ldexp(mantissa, max(exponent, 1) - 16383 - 63)
    except OverflowError:
        return sign * math.inf


def flatten(value):
    if isinstance(value, list):
        if not value or not isinstance(value[0], list):
            return list(value)  # an array of one dimension: flat already, and copied at C speed
        return [x for item in value for x in flatten(item)]
    return [value]


class Pointee:
    """Where a pointer points: a position of an array (of any frame), null, or no array."""

    def __init__(self, address, array=None, frame=None, position=None):
        self.address = address
        self.array = array  # the array's name, None when no array is there
        self.frame = frame  # the function whose frame holds the array
        self.position = position

    @property
    def null(self):
        return self.address == 0

    def json(self):
        out = {"address": hexaddr(self.address), "array": self.array, "frame": self.frame, "position": self.position}
        if self.null:
            out["null"] = True
        return out

    def describe(self):
        if self.null:
            return "null"
        if self.array is None:
            return "%s (no array here)" % hexaddr(self.address)
        return "%s, position %d" % (self.array, self.position)


class Frame:
    """One frame of the program's own code: its function, the line it stands on, its values."""

    def __init__(self, function, line, values, return_slot=None, pointer_size=None):
        self.function = function
        self.line = line
        self.values = values  # declaration order
        self.return_slot = return_slot  # where its return address is kept, when known
        self.pointer_size = pointer_size

    def json(self):
        return {"function": self.function, "line": self.line, "values": [v.json() for v in self.values]}

    def named(self, name):
        """The innermost value called name: a nested block's variable hides the outer one."""
        found = None
        for value in self.values:
            if value.name == name:
                found = value
        return found


class Stop:
    """Why the debugger stopped: a step, a signal, the program's exit; or why the walk stopped
    before the program ended: "cut" short by its --timeout or its --max-steps, after `seconds`."""

    def __init__(self, kind, signal=None, address=None, function=None, line=None, status=None, by=None, seconds=None):
        assert kind in STOPS
        self.kind = kind
        self.signal = signal  # its name, SIGSEGV
        self.address = address  # the address the signal names, when the system gives one
        self.function = function  # where the signal came
        self.line = line
        self.status = status  # the exit status
        self.lives = None  # what of the program lives at the address
        self.by = by  # what cut the walk: "timeout" or "max-steps"
        self.seconds = seconds  # how long the walk had run when it was cut

    def json(self):
        out = {"kind": self.kind}
        for key in ("signal", "function", "line", "status", "lives", "by", "seconds"):
            if getattr(self, key) is not None:
                out[key] = getattr(self, key)
        if self.address is not None:
            out["address"] = hexaddr(self.address)
        return out


class Step:
    """One stop of the walk: main's step `number`, or its `sub`th stop inside a routine main called."""

    def __init__(self, number, sub, function, line, text, frames, read="after", stop=None):
        self.number = number
        self.sub = sub
        self.function = function
        self.line = line
        self.text = text
        self.frames = frames  # innermost last: main first
        self.read = read
        self.stop = stop or Stop("step")
        self.faults = []  # what the step did that the language leaves undefined, as text
        self.left_out = None  # of a deep stack, {"frames": how many were not read, "at": where in frames}
