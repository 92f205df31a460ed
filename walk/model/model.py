"""The walk's records: steps, their frames, and the values in them.

The drivers fill these through core's session; render and the JSON read
them. Nothing here knows a debugger, or the program being walked.
"""

import itertools
from walk.model import shapes

KINDS = ("int", "char", "bool", "float", "array", "pointer", "struct", "vector", "string", "other")
# exec: the program replaced itself with another; debugger: it signalled the debugger that runs it
STOPS = ("step", "signal", "exit", "cut", "exec", "debugger")


def hexaddr(address):
    return None if address is None else "0x%x" % address


class Value:
    """One variable of a frame or region, as the debug information describes it.

    value: an int, float or bool for a scalar; a list for an array (a list of rows for
    a two-dimensional one), a vector or a string; {member: value} for a struct; the
    address it holds, as an int, for a pointer; the debugger's own text for anything
    else. A part not yet given a value is None.
    """

    def __init__(self, name, kind, decl_line, address, size, value, element_size=None, optimised_out=False,
                 element_kind=None, signed=True, dims=None, shape=None, argument=False):
        if shape is None:
            element = None if element_kind is None and element_size is None else \
                shapes.Shape(element_kind or "int", element_size, signed=signed)
            shape = shapes.Shape(kind, size, signed=signed, element=element, dims=dims)
        assert shape.kind in KINDS, shape.kind
        self.shape = shape
        self.name = name
        self.decl_line = decl_line
        self.address = address  # None when the variable lives in no memory
        self.size = size
        self.value = value
        self.optimised_out = optimised_out
        self.argument = argument  # a parameter: set as its routine begins
        self.points = None  # a Pointee, for a pointer
        self.refers = None  # a Pointee, for a reference: what it is another name for
        self.is_set = True  # False until its declaring line has run (or, declared without a value, its first write)
        self.unset = None  # of a variable declared without a value: the places of its leaves not yet written
        self.pointees = None  # {place of a leaf: Pointee} of the pointers inside an array or a struct
        self.reference = False  # another name for what it refers to, whose storage it shows
        self.handle = None  # the debugger's own value, while the stop lasts: a container's printer reads it
        self.changed = None  # what the step changed of it: a bool, or the positions of its leaves; None when not told
        self.data = None  # the bytes its value was decoded from
        self.buffer = None  # a vector's or a string's elements: where they lie, how many, and a vector's room
        self.length = None
        self.capacity = None
        self.region = None  # the id of the region that holds it
        # an array too large to record whole (walk/model/large.py): its pages, the positions its record keeps
        # (value then holds their elements alone), how many leaves the step changed, what of it nothing has
        # written yet (large.Unwritten, or None), and the positions the step's pointers stand in
        self.large = None
        self.kept = None
        self.changes = None
        self.unwritten = None
        self.pointed = ()
        self.why = None  # why the record leaves its other elements out

    @property
    def kind(self):
        return self.shape.kind

    @property
    def element_size(self):
        """An array's element's size, or what a pointer points to's; None when unknown (void*)."""
        element = self.shape.element
        return element.size if element is not None else None

    @property
    def element_kind(self):
        element = self.shape.element
        return element.kind if element is not None else None

    @property
    def signed(self):
        return self.shape.signed

    @property
    def dims(self):
        return self.shape.dims

    def count(self):
        """An array's elements, rows by columns flattened; a container's."""
        if self.kind in ("vector", "string"):
            return self.length or 0
        return self.shape.count()

    def decode(self, data):
        """Sets the value from the bytes of its storage (little-endian, as on x86)."""
        if self.kind in ("vector", "string", "other"):
            return
        self.data = bytes(data)
        self.value = shapes.decode(self.shape, data)

    def decode_elements(self, data):
        """A container's elements, from the bytes of its buffer."""
        size = self.shape.element.size
        self.data = bytes(data)
        self.value = [shapes.decode(self.shape.element, data[k:k + size]) for k in range(0, len(data) - size + 1, size)]

    def storage(self):
        return {"address": hexaddr(self.address), "size": self.size}

    def shown(self):
        """What the record's own field for it holds: None until set; a pointer by where it points."""
        if not self.is_set:
            return None
        if self.kind == "pointer":
            return self.points.json() if self.points is not None else {"address": hexaddr(self.value), "position": None}
        if self.large is not None:
            return self.value  # the kept elements, as large.elements made them
        if self.unset or self.pointees:
            unset, pointees = self.unset or (), self.pointees or {}
            return relabel(self.value, lambda k, x: None if k in unset else pointees[k].json() if k in pointees else x)
        return self.value

    def json(self):
        out = {"name": self.name, "kind": self.kind, "declared": self.decl_line, **self.storage(), "value": self.shown()}
        if self.changed is not None:
            out["changed"] = self.changed
        if self.large is not None:
            out["kept"] = self.kept or []
            out["changes"] = self.changes or 0
            out["left_out"] = {"elements": self.count() - len(self.kept or ()), "why": self.why}
        if self.kind in ("array", "struct", "vector", "string"):
            out.update({k: v for k, v in self.shape.describe().items() if k != "kind"})
        if self.kind in ("vector", "string"):
            out["length"] = self.length
            out["buffer"] = hexaddr(self.buffer)
            if self.kind == "vector":
                out["capacity"] = self.capacity
        if self.kind == "pointer" and self.element_size:
            out["target_size"] = self.element_size
            out["target"] = self.element_kind
            if self.shape.element.kind == "struct":
                out["target_type"] = self.shape.element.name
        if self.shape.width:
            out["smart"] = self.shape.name  # a unique_ptr or shared_ptr: the pointer it holds
        if self.kind in ("vector", "string"):
            out["element_size"] = self.element_size
        if self.refers is not None:
            out["refers"] = self.refers.json()
        return out


def relabel(value, leaf):
    """The value with each leaf x at place k of flatten's order replaced by leaf(k, x)."""
    count = [0]

    def walk(part):
        if isinstance(part, list):
            return [walk(v) for v in part]
        if isinstance(part, dict):
            return {k: walk(v) for k, v in part.items()}
        count[0] += 1
        return leaf(count[0] - 1, part)
    return walk(value)


def scalar(kind, data, signed):
    return shapes.scalar(kind, data, signed)


def flatten(value):
    """A value's leaves in order: an array's elements, rows by columns; a struct's members, nested ones inside."""
    if isinstance(value, list):
        if not any(map(isinstance, value, itertools.repeat((list, dict)))):  # looked at in C
            return list(value)  # an array of one dimension of scalars: flat already, and copied at C speed
        return [x for item in value for x in flatten(item)]
    if isinstance(value, dict):
        return [x for item in value.values() for x in flatten(item)]
    return [value]


class Pointee:
    """Where a pointer points: a position of an array (of any region), a part of an object, null, or nothing known."""

    def __init__(self, address, array=None, frame=None, position=None):
        self.address = address
        self.array = array  # the path of the array the position counts in (tab, pt.vals, #1), None when no array is there
        self.frame = frame  # the function whose frame holds it
        self.position = position
        self.region = None  # the id of the region that holds what it points at
        self.path = None  # what it points at inside that region: tab[2], pt.y, #1[0]; None outside every object
        self.dangling = None  # why what it pointed at is gone: a block freed, a frame returned
        self.owner = None  # the container whose buffer the block is

    @property
    def null(self):
        return self.address == 0

    def json(self):
        out = {"address": hexaddr(self.address), "array": self.array, "frame": self.frame, "position": self.position}
        if self.null:
            out["null"] = True
        if self.region is not None:
            out["region"] = self.region
            out["path"] = self.path
        if self.dangling is not None:
            out["dangling"] = self.dangling
        if self.owner is not None:
            out["owner"] = self.owner
        return out

    def describe(self):
        if self.null:
            return "null"
        if self.array is None:
            return "%s (no array here)" % hexaddr(self.address)
        return "%s, position %d" % (self.array, self.position)


class Frame:
    """One frame of the program's own code: its function, the line it stands on, its values."""

    def __init__(self, function, line, values, return_slot=None, pointer_size=None, rid=None):
        self.id = rid or function
        self.kind = "frame"
        self.label = function
        self.function = function
        self.line = line
        self.values = values  # declaration order
        self.return_slot = return_slot  # where its return address is kept, when known
        self.pointer_size = pointer_size

    def json(self):
        return {"id": self.id, "function": self.function, "line": self.line, "values": [v.json() for v in self.values]}

    def named(self, name):
        """The innermost value called name: a nested block's variable hides the outer one."""
        found = None
        for value in self.values:
            if value.name == name:
                found = value
        return found


class Stop:
    """Why the debugger stopped: a step, a signal, the program's exit; or why the walk stopped
    before the program ended: "cut" short by its --timeout or its --max-steps, after `seconds`; the
    program's exec of another program ("exec"), or a signal it sent the debugger ("debugger")."""

    def __init__(self, kind, signal=None, address=None, function=None, line=None, status=None, by=None, seconds=None,
                 killed=None, ran=None, sent=None, ended=None):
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
        self.in_library = None  # a signal that came in a library's code, called from `function`
        self.killed = killed  # the signal ended the process outright: no debugger stops a SIGKILL
        self.ran = ran  # what an exec ran: its arguments, the program first; None when unknown
        # of a signal to the debugger: whether it reached the debugger (False: the walk stopped the
        # program as it called to send it), and whether the debugger's process ended of it
        self.sent = sent
        self.ended = ended

    def json(self):
        out = {"kind": self.kind}
        for key in ("signal", "function", "line", "in_library", "status", "lives", "by", "seconds", "killed", "ran", "sent",
                    "ended"):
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
