"""An lldb type as walk/model/shapes.py reads it, and the values of lldb's the walk reads otherwise
than by their shape: a container's elements, and one written as gdb prints it."""

import lldb  # pylint: disable=import-error

from walk.model.core import CONTAINER_MOST

FLOATS = ("eBasicTypeFloat", "eBasicTypeDouble", "eBasicTypeLongDouble")


class LldbTypes:
    """What walk/model/shapes.py asks of an lldb type."""

    @staticmethod
    def code(t):
        t = t.GetCanonicalType()
        basic = t.GetBasicType()
        if basic == lldb.eBasicTypeBool:
            return "bool"
        if basic == lldb.eBasicTypeVoid:
            return "void"
        if any(basic == getattr(lldb, n, None) for n in FLOATS):
            return "float"
        if t.IsPointerType():
            return "pointer"
        if t.IsReferenceType():
            return "reference"
        if t.IsArrayType():
            return "array"
        kind = t.GetTypeClass()
        if kind == lldb.eTypeClassEnumeration:
            return "enum"
        if kind in (lldb.eTypeClassStruct, lldb.eTypeClassClass):
            return "struct"
        if kind == lldb.eTypeClassBuiltin and t.GetTypeFlags() & lldb.eTypeIsInteger:
            return "int"
        return "other"

    @staticmethod
    def name(t):
        return t.GetCanonicalType().GetUnqualifiedType().GetName()

    @staticmethod
    def size(t):
        return t.GetCanonicalType().GetByteSize()

    @staticmethod
    def signed(t):
        return bool(t.GetCanonicalType().GetTypeFlags() & lldb.eTypeIsSigned)

    @staticmethod
    def target(t):
        t = t.GetCanonicalType()
        if t.IsPointerType():
            return t.GetPointeeType()
        if t.IsReferenceType():
            return t.GetDereferencedType()
        return t.GetArrayElementType()

    @staticmethod
    def count(t):
        t = t.GetCanonicalType()
        inner = t.GetArrayElementType().GetCanonicalType()
        return t.GetByteSize() // inner.GetByteSize() if inner.GetByteSize() else 0

    @staticmethod
    def fields(t):
        t = t.GetCanonicalType()
        if t.GetNumberOfDirectBaseClasses() or t.GetNumberOfVirtualBaseClasses():
            return []  # a base: shown as the debugger prints it
        out = []
        for k in range(t.GetNumberOfFields()):
            field = t.GetFieldAtIndex(k)
            if field.IsBitfield():
                return []
            out.append((field.GetName(), field.GetOffsetInBytes(), field.GetType()))
        return out

    @staticmethod
    def argument(t, k):
        found = t.GetCanonicalType().GetTemplateArgumentType(k)
        return found if found.IsValid() else None


TYPES = LldbTypes()


def container(value, shape):
    """(where, how many) of a vector's or a string's elements; (None, None) when lldb cannot tell.
    A vector's by lldb's own formatter, whose children are its elements; lldb's formatter for a
    string gives only its text, so a string's by the members that formatter reads."""
    if shape.kind == "vector":
        if not value.IsSynthetic():
            return None, None
        count = value.GetNumChildren(CONTAINER_MOST + 1)
        if count > CONTAINER_MOST:
            return None, None
        first = value.GetChildAtIndex(0).GetLoadAddress() if count else None
        return (None if first == lldb.LLDB_INVALID_ADDRESS else first), count
    raw = value.GetNonSyntheticValue()
    pointer = raw.GetChildMemberWithName("_M_dataplus").GetChildMemberWithName("_M_p")
    length = raw.GetChildMemberWithName("_M_string_length")
    if not pointer.IsValid() or not length.IsValid():
        return None, None
    if length.GetValueAsUnsigned() > CONTAINER_MOST:
        return None, None
    return pointer.GetValueAsUnsigned(), length.GetValueAsUnsigned()


def as_gdb_prints(value):
    """A value of no kind the walk draws, written as gdb writes it: {x = 3, y = 4}, {1, 2}."""
    if value.GetSummary():
        return value.GetSummary()
    count = value.GetNumChildren()
    if not count or value.GetType().IsPointerType():
        return value.GetValue() or ""
    array = value.GetType().IsArrayType()
    parts = [as_gdb_prints(child) if array else "%s = %s" % (child.GetName(), as_gdb_prints(child))
             for child in (value.GetChildAtIndex(k) for k in range(count))]
    return "{%s}" % ", ".join(parts)
