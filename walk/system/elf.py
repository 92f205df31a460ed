"""What an ELF program imports: the undefined names of its dynamic symbol table, read from the file."""

import mmap
import struct

SHT_DYNSYM = 11
STN_UNDEF = 0


def imported(path):
    """The names the program takes from its libraries; None when it takes none (a static program) or is no
    ELF file the walk can read (a Windows program)."""
    try:
        with open(path, "rb") as f, mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ) as data:
            return names_of(data)
    except (OSError, struct.error, IndexError, ValueError):
        return None


def names_of(data):
    if data[:4] != b"\x7fELF":
        return None
    wide, order = data[4] == 2, "<" if data[5] == 1 else ">"
    word = order + ("Q" if wide else "I")
    table, = struct.unpack_from(word, data, 0x28 if wide else 0x20)
    width, count = struct.unpack_from(order + "HH", data, 0x3A if wide else 0x2E)
    sections = []
    for at in range(table, table + width * count, width or 1):
        kind, = struct.unpack_from(order + "I", data, at + 4)
        offset, size = struct.unpack_from(word + word[-1], data, at + (0x18 if wide else 0x10))  # sh_offset, sh_size
        link, = struct.unpack_from(order + "I", data, at + (0x28 if wide else 0x18))
        entry, = struct.unpack_from(word, data, at + (0x38 if wide else 0x24))
        sections.append((kind, offset, size, link, entry))
    found = None
    for kind, offset, size, link, entry in sections:
        if kind != SHT_DYNSYM or not entry:
            continue
        strings_at, strings_size = sections[link][1], sections[link][2]
        strings = data[strings_at:strings_at + strings_size]
        found = set() if found is None else found
        for at in range(offset + entry, offset + size, entry):  # the first symbol is the null one
            name_at, = struct.unpack_from(order + "I", data, at)
            shndx, = struct.unpack_from(order + "H", data, at + (6 if wide else 14))
            if shndx == STN_UNDEF:
                end = strings.index(b"\0", name_at)
                found.add(bytes(strings[name_at:end]).decode("utf-8", "replace"))
    return found
