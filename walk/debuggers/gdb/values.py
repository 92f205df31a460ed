"""A gdb type as walk/model/shapes.py reads it."""

import gdb  # pylint: disable=import-error


class GdbTypes:
    """What walk/model/shapes.py asks of a gdb type."""

    CODES = {gdb.TYPE_CODE_BOOL: "bool", gdb.TYPE_CODE_FLT: "float", gdb.TYPE_CODE_INT: "int", gdb.TYPE_CODE_CHAR: "int",
             gdb.TYPE_CODE_ENUM: "enum", gdb.TYPE_CODE_PTR: "pointer", gdb.TYPE_CODE_REF: "reference",
             gdb.TYPE_CODE_RVALUE_REF: "reference", gdb.TYPE_CODE_ARRAY: "array", gdb.TYPE_CODE_STRUCT: "struct",
             gdb.TYPE_CODE_VOID: "void"}

    def code(self, t):
        return self.CODES.get(t.strip_typedefs().code, "other")

    @staticmethod
    def name(t):
        bare = t.strip_typedefs().unqualified()
        if bare.name or bare.tag:
            return bare.name or bare.tag
        # a C struct without a tag goes by its typedef's name (typedef struct {...} Person), as lldb names it
        named = None
        t = t.unqualified()
        while t.code == gdb.TYPE_CODE_TYPEDEF:
            named, t = t.name, t.target().unqualified()
        return named

    @staticmethod
    def size(t):
        return t.strip_typedefs().sizeof

    @staticmethod
    def signed(t):
        try:
            return t.strip_typedefs().is_signed
        except ValueError:
            return True

    @staticmethod
    def target(t):
        return t.strip_typedefs().target()

    @staticmethod
    def count(t):
        low, high = t.strip_typedefs().range()
        return high - low + 1

    @staticmethod
    def fields(t):
        out = []
        for field in t.strip_typedefs().fields():
            if field.is_base_class or field.bitsize:
                return []  # a base or a bit-field: shown as gdb prints it
            if not hasattr(field, "bitpos") or field.artificial:
                continue  # a static member lives elsewhere; a vtable pointer is the compiler's
            out.append((field.name, field.bitpos // 8, field.type))
        return out

    @staticmethod
    def argument(t, k):
        try:
            return t.strip_typedefs().template_argument(k)
        except RuntimeError:  # no such argument, or one gdb cannot name
            return None


TYPES = GdbTypes()
