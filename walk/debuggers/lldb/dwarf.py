"""What a compile unit records of its compiler: DW_AT_producer, read from the DWARF sections.

gdb gives it (Symtab.producer); lldb's SB API does not, so its driver hands
the module's sections to producer_of. Only each unit's first entry is read.
"""

import os

PRODUCER, NAME, COMP_DIR, STR_OFFSETS_BASE = 0x25, 0x03, 0x1B, 0x72


class Reader:
    def __init__(self, data, at=0):
        self.data = data
        self.at = at

    def take(self, n):
        if self.at + n > len(self.data):
            raise ValueError("truncated")
        chunk = self.data[self.at:self.at + n]
        self.at += n
        return chunk

    def uint(self, n):
        return int.from_bytes(self.take(n), "little")

    def uleb(self, signed=False):
        result = shift = 0
        while True:
            byte = self.uint(1)
            result |= (byte & 0x7F) << shift
            shift += 7
            if not byte & 0x80:
                return result - (1 << shift) if signed and byte & 0x40 else result

    def sleb(self):
        return self.uleb(signed=True)

    def cstr(self):
        end = self.data.index(b"\0", self.at)
        text = self.data[self.at:end]
        self.at = end + 1
        return text


def abbreviation(abbrev, offset, code):
    """The attribute list [(attribute, form, implicit constant)] of the abbreviation code."""
    r = Reader(abbrev, offset)
    while True:
        got = r.uleb()
        if got == 0:
            return None
        r.uleb()  # tag
        r.uint(1)  # children
        attributes = []
        while True:
            attribute, form = r.uleb(), r.uleb()
            if attribute == 0 and form == 0:
                break
            attributes.append((attribute, form, r.sleb() if form == 0x21 else None))
        if got == code:
            return attributes


FIXED = {0x0B: 1, 0x05: 2, 0x06: 4, 0x07: 8, 0x0C: 1, 0x11: 1, 0x12: 2, 0x13: 4, 0x14: 8, 0x1C: 4, 0x1E: 16,
         0x20: 8, 0x25: 1, 0x26: 2, 0x27: 3, 0x28: 4, 0x29: 1, 0x2A: 2, 0x2B: 3, 0x2C: 4}
ULEB = {0x0F, 0x15, 0x1A, 0x1B, 0x22, 0x23, 0x1F01, 0x1F02}
OFFSET = {0x0E, 0x17, 0x1D, 0x1F, 0x1F20, 0x1F21}
STRX = {0x1A, 0x25, 0x26, 0x27, 0x28, 0x1F02}


def read_form(r, form, offset_size, address_size, version):
    """(form, raw value) of one attribute; strings come back as bytes."""
    if form == 0x16:  # indirect
        form = r.uleb()
    if form == 0x08:
        return form, r.cstr()
    if form in FIXED:
        return form, r.uint(FIXED[form])
    if form in ULEB:
        return form, r.uleb()
    if form == 0x0D:
        return form, r.sleb()
    if form in OFFSET:
        return form, r.uint(offset_size)
    if form == 0x10:
        return form, r.uint(address_size if version == 2 else offset_size)
    if form == 0x01:
        return form, r.uint(address_size)
    if form in (0x19, 0x21):
        return form, None
    if form in (0x09, 0x18):
        return form, r.take(r.uleb())
    if form in (0x0A, 0x03, 0x04):
        return form, r.take(r.uint({0x0A: 1, 0x03: 2, 0x04: 4}[form]))
    raise ValueError("form 0x%x" % form)


def string(form, raw, sections, offset_size, str_offsets_base):
    if form == 0x08:
        return raw
    if form == 0x0E:
        section, at = sections.get("debug_str", b""), raw
    elif form == 0x1F:
        section, at = sections.get("debug_line_str", b""), raw
    elif form in STRX and str_offsets_base is not None:
        at = Reader(sections.get("debug_str_offsets", b""), str_offsets_base + raw * offset_size).uint(offset_size)
        section = sections.get("debug_str", b"")
    else:
        return None
    return Reader(section, at).cstr()


def units(sections):
    """(name, comp_dir, producer) of each compile unit, as text."""
    info, abbrev = sections.get("debug_info", b""), sections.get("debug_abbrev", b"")
    r = Reader(info)
    while r.at < len(info):
        start = r.at
        length, offset_size = r.uint(4), 4
        if length == 0xFFFFFFFF:
            length, offset_size = r.uint(8), 8
        end = r.at + length
        version = r.uint(2)
        if version >= 5:
            unit_type, address_size, abbrev_offset = r.uint(1), r.uint(1), r.uint(offset_size)
            if unit_type in (0x04, 0x05):  # skeleton, split
                r.take(8)
            elif unit_type in (0x02, 0x06):  # type units
                r.take(8 + offset_size)
        else:
            abbrev_offset, address_size = r.uint(offset_size), r.uint(1)
        attributes = abbreviation(abbrev, abbrev_offset, r.uleb())
        raw = {}
        for attribute, form, implicit in attributes or ():
            got = read_form(r, form, offset_size, address_size, version)
            raw[attribute] = got if implicit is None else (form, implicit)
        base = raw.get(STR_OFFSETS_BASE, (None, None))[1]
        text = {}
        for attribute in (NAME, COMP_DIR, PRODUCER):
            if attribute in raw:
                got = string(*raw[attribute], sections, offset_size, base)
                text[attribute] = None if got is None else got.decode(errors="replace")
        yield text.get(NAME), text.get(COMP_DIR), text.get(PRODUCER)
        if end <= start:
            return
        r.at = end


def producer_of(sections, source):
    """The producer of the unit compiled from source, None when no unit says."""
    want = os.path.realpath(source)
    try:
        for name, comp_dir, producer in units(sections):
            if name and os.path.realpath(os.path.join(comp_dir or "", name)) == want:
                return producer
    except (ValueError, IndexError):
        return None  # DWARF this reader does not know: nothing recorded, as far as it can tell
    return None
