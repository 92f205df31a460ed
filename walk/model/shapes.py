"""What a type makes of its bytes, decided once for every debugger.

A driver hands classify() one of its debugger's types and an adapter that
answers a few plain questions of it: its code, name, size, signedness, what it
points to or holds, its length, its members and its template arguments. Every
choice the walk makes from a type (a char or an int, an array the walk draws,
a struct's members, a container) is made here, so gdb and lldb cannot differ.
"""

import math
import struct

CHARS = ("char", "signed char", "unsigned char")
SCALARS = ("int", "char", "bool", "float")
# Containers of the standard library the walk shows as their elements; the debuggers' own
# printers tell where their elements are (Session.container).
VECTOR = "std::vector<"
STRINGS = ("std::__cxx11::basic_string<char,", "std::basic_string<char,", "std::string")
STD_ARRAY = "std::array<"
# The smart pointers, shown as the pointer they hold first (the default deleter takes no room;
# a shared_ptr's second word is its count's block).
SMART = {"std::unique_ptr<": "unique_ptr", "std::__1::unique_ptr<": "unique_ptr",
         "std::shared_ptr<": "shared_ptr", "std::__1::shared_ptr<": "shared_ptr"}
# Beyond this an array is shown as the debugger prints it.
MOST_DIMS = 2


class Shape:
    """A type as the walk reads it.

    kind: int, char, bool, float; pointer (element: what it points to, None for void);
    array (element, dims: its lengths outermost first); struct (fields: [(name, offset, Shape)]);
    vector, string (element: what they hold, read from the buffer the debugger's printer names);
    other (shown as the debugger prints it).
    """

    def __init__(self, kind, size, name=None, signed=True, element=None, dims=None, fields=None, width=None):
        self.kind = kind
        self.size = size
        self.width = width  # a smart pointer's: the bytes of the pointer it holds, at its start
        self.name = name  # a struct's own name; a container's, as the walk writes it
        self.signed = signed
        self.element = element
        self.dims = dims
        self.fields = fields

    @property
    def scalar(self):
        return self.kind in SCALARS

    def count(self):
        total = 1
        for n in self.dims or ():
            total *= n
        return total

    def describe(self):
        """The type's fields for the walk's records."""
        out = {"kind": self.kind}
        if self.kind in ("array", "vector", "string"):
            out["element"] = self.element.kind if self.element is not None else None
            if self.element is not None and self.element.kind == "struct":
                out["type"] = self.element.name
                out["fields"] = [dict(f.describe(), name=n, offset=o, size=f.size) for n, o, f in self.element.fields]
            if self.kind == "array":
                out["dims"] = self.dims
            if self.element is not None and self.element.kind == "pointer":
                out.update({k: v for k, v in self.element.describe().items() if k.startswith("target")})
        elif self.kind == "struct":
            out["type"] = self.name
            out["fields"] = [dict(f.describe(), name=n, offset=o, size=f.size) for n, o, f in self.fields]
        elif self.kind == "pointer" and self.element is not None and self.element.size:
            # what a member or an element points to: what reading through it takes
            out.update(target=self.element.kind, target_size=self.element.size)
            if self.element.kind == "struct":
                out["target_type"] = self.element.name
        return out


def classify(t, adapter, memo=None):
    """The Shape of a debugger's type; memo keeps each struct's, so a list's node that points to its own kind ends."""
    memo = {} if memo is None else memo
    code = adapter.code(t)
    size = adapter.size(t)
    name = adapter.name(t)
    if code == "bool":
        return Shape("bool", size, signed=False)
    if code == "float":
        return Shape("float", size)
    if code in ("int", "enum"):
        return Shape("char" if name in CHARS else "int", size, signed=adapter.signed(t))
    if code == "pointer":
        target = adapter.target(t)
        inner = None if target is None or adapter.code(target) == "void" else classify(target, adapter, memo)
        return Shape("pointer", size, signed=False, element=inner)
    if code == "array":
        return array_shape(t, adapter, memo)
    if code == "struct":
        key = (name, size)
        if name and key in memo:
            return memo[key]
        argument = adapter.argument(t, 0) if name and name.startswith(VECTOR) else None
        if argument is not None:
            element = classify(argument, adapter, memo)
            # vector<bool> keeps bits, not elements
            if element.kind != "bool":
                return Shape("vector", size, name="vector", element=element)
        if name and name.startswith(STRINGS):
            return Shape("string", size, name="string", element=Shape("char", 1))
        smart = next((kind for prefix, kind in SMART.items() if name and name.startswith(prefix)), None)
        if smart is not None:
            shape = smart_pointer(t, adapter, memo, smart, size)
            if shape is not None:
                return shape
        if name and name.startswith(STD_ARRAY):
            # no printer of either debugger decodes a std::array: its one member is the plain array it holds
            members = adapter.fields(t)
            if len(members) == 1 and adapter.code(members[0][2]) == "array":
                inner = classify(members[0][2], adapter, memo)
                if inner.kind == "array":
                    inner.name = "array"
                    return inner
        shape = Shape("struct", size, name=name)
        if name:
            memo[key] = shape
        fields = []
        for field, offset, ftype in adapter.fields(t):
            fields.append((field, offset, classify(ftype, adapter, memo)))
        if not fields or any(f.kind == "other" for _, _, f in fields):
            # a member the walk cannot read makes the whole one the debugger prints
            shape.kind, shape.fields = "other", None
        else:
            shape.fields = fields
        return shape
    return Shape("other", size)


def smart_pointer(t, adapter, memo, kind, size):
    """A unique_ptr<T> or shared_ptr<T> (of T[] too) as a pointer to T; None for one of a deleter that takes room."""
    width = size if kind == "unique_ptr" else size // 2
    if width not in (4, 8):
        return None
    target = adapter.argument(t, 0)
    if target is None:
        return None
    if adapter.code(target) == "array":
        target = adapter.target(target)  # unique_ptr<int[]> holds an int*
    inner = None if target is None or adapter.code(target) == "void" else classify(target, adapter, memo)
    return Shape("pointer", size, name=kind, signed=False, element=inner, width=width)


def array_shape(t, adapter, memo):
    dims = []
    element = t
    while adapter.code(element) == "array" and len(dims) < MOST_DIMS:
        dims.append(adapter.count(element))
        element = adapter.target(element)
    if adapter.code(element) == "array":
        return Shape("other", adapter.size(t))
    inner = classify(element, adapter, memo)
    if inner.kind in ("other", "vector", "string") or not inner.size:
        return Shape("other", adapter.size(t))
    return Shape("array", adapter.size(t), element=inner, dims=dims)


# -- bytes to values -------------------------------------------------------------

def decode(shape, data):
    """The value the bytes hold: a number for a scalar, the address for a pointer, a list for an
    array (of rows for two dimensions), {member: value} for a struct; None for other kinds."""
    if shape.scalar:
        return scalar(shape.kind, data[:shape.size], shape.signed)
    if shape.kind == "pointer":
        return scalar("int", data[:shape.width or shape.size], False)
    if shape.kind == "array":
        size = shape.element.size
        flat = scalars(shape.element, data, shape.count()) if shape.element.scalar else None
        if flat is None:
            flat = [decode(shape.element, data[k:k + size]) for k in range(0, shape.count() * size, size)]
        for n in reversed(shape.dims[1:]):
            flat = [flat[k:k + n] for k in range(0, len(flat), n)]
        return flat
    if shape.kind == "struct":
        return {name: decode(field, data[offset:offset + field.size]) for name, offset, field in shape.fields}
    return None


def struct_letter(kind, size, signed):
    """The letter struct reads one such scalar by, None for one it cannot read (a long double)."""
    if kind == "float":
        return {4: "f", 8: "d"}.get(size)
    if kind == "bool":
        return "?" if size == 1 else None
    letter = {1: "b", 2: "h", 4: "i", 8: "q"}.get(size)
    return letter if letter is None or signed else letter.upper()


def scalars(element, data, count):
    """An array's scalar elements from its bytes in one call, where struct reads them: a large
    array costs once a step, not once an element. None where it cannot."""
    letter = struct_letter(element.kind, element.size, element.signed)
    if letter is None or len(data) < count * element.size:
        return None
    return list(struct.unpack_from("<%d%s" % (count, letter), data))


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


def leaves(shape, prefix=""):
    """(path, offset, Shape) of each scalar or pointer inside a value of the shape, in the order of its
    flattened value: tab[1], pt.x, items[1].qty."""
    if shape.scalar or shape.kind == "pointer":
        return [(prefix, 0, shape)]
    if shape.kind == "array":
        out = []
        size = shape.element.size
        for k in range(shape.count()):
            index = "".join("[%d]" % i for i in unflatten(shape.dims, k))
            out.extend((path, offset + k * size, leaf) for path, offset, leaf in leaves(shape.element, prefix + index))
        return out
    if shape.kind == "struct":
        out = []
        for name, offset, field in shape.fields:
            out.extend((path, offset + inner, leaf) for path, inner, leaf in leaves(field, prefix + "." + name))
        return out
    return []


def leaf_count(shape):
    """How many leaves(shape) gives, counted without making them: 100,000 for a long array."""
    if shape.scalar or shape.kind == "pointer":
        return 1
    if shape.kind == "array":
        return shape.count() * leaf_count(shape.element)
    if shape.kind == "struct":
        return sum(leaf_count(field) for _, _, field in shape.fields)
    return 0


def unflatten(dims, k):
    index = []
    for n in reversed(dims):
        index.insert(0, k % n)
        k //= n
    return index


# -- what a routine returned ---------------------------------------------------

# Where x86's calling conventions leave a returned value: the first register of each class
# that the drivers read as a routine returns (Session.returns_since).
WIDE_REGISTERS = ("rax", "rdx", "xmm0", "xmm1")
NARROW_REGISTERS = ("eax", "edx", "st0")


def returned(shape, registers, wide):
    """(the bytes of the value a routine of that return type left, None) from the registers as it
    returned, or (None, why they do not hold it): System V's rules on x86-64, and on 32-bit x86
    a scalar's (every struct there comes back in memory, or as Windows lays it out)."""
    if shape.kind in ("vector", "string", "other", "array") or shape.width:
        return None, "a %s, which comes back in memory" % ("class" if shape.kind != "array" else "value")
    if shape.kind == "float":
        if wide:
            return (registers["xmm0"][:shape.size], None) if shape.size in (4, 8) else (None, "a long double")
        # x87's register holds it at its full width: what the routine's type keeps of it
        value = x87(registers["st0"])
        return struct.pack("<f" if shape.size == 4 else "<d", value) if shape.size in (4, 8) else registers["st0"], None
    if shape.scalar or shape.kind == "pointer":
        pair = registers["rax"] + registers["rdx"] if wide else registers["eax"] + registers["edx"]
        return pair[:shape.size], None
    if not wide:
        return None, "a struct, which the walk reads back only on a 64-bit build"
    if shape.size > 16:
        return None, "a struct returned in memory"
    # each eightbyte in the next register of its class: floats alone in SSE ones, anything else in rax, rdx
    classes = {}
    for _, offset, leaf in leaves(shape):
        if leaf.kind == "float" and leaf.size > 8:
            return None, "a struct returned in memory"
        sse = leaf.kind == "float"
        classes[offset // 8] = classes.get(offset // 8, True) and sse
    integer, vector = iter(("rax", "rdx")), iter(("xmm0", "xmm1"))
    data = b"".join(registers[next(vector) if classes.get(k) else next(integer)][:8] for k in range((shape.size + 7) // 8))
    return data[:shape.size], None
