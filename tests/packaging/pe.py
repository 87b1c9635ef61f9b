"""What a Windows executable declares, read from its bytes without running it: machine, header
flags, imported DLLs and resources (icons, version information, manifest, named types).

Only the parts of the PE format these tests need; layouts as Microsoft documents them
("PE Format", "VS_VERSIONINFO", "GRPICONDIR")."""

import struct

MACHINES = {0x14C: "i686", 0x8664: "x86_64"}
DLL_CHARACTERISTICS = {"HIGH_ENTROPY_VA": 0x20, "DYNAMIC_BASE": 0x40, "NX_COMPAT": 0x100,
                       "TERMINAL_SERVER_AWARE": 0x8000}
RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24


class PEFile:
    def __init__(self, path):
        with open(path, "rb") as f:
            self.data = f.read()
        pe = struct.unpack_from("<I", self.data, 0x3C)[0]
        if self.data[:2] != b"MZ" or self.data[pe:pe + 4] != b"PE\0\0":
            raise ValueError(f"{path} is not a PE file")
        machine, sections, _, _, _, optional_size, _ = struct.unpack_from("<HHIIIHH", self.data, pe + 4)
        self.machine = MACHINES.get(machine, hex(machine))
        optional = pe + 24
        magic = struct.unpack_from("<H", self.data, optional)[0]
        self.pe32_plus = magic == 0x20B
        self.dll_characteristics = struct.unpack_from("<H", self.data, optional + 70)[0]
        directories = optional + (112 if self.pe32_plus else 96)
        self.directories = [struct.unpack_from("<II", self.data, directories + 8 * i) for i in range(16)]
        table = optional + optional_size
        self.sections = [struct.unpack_from("<8sIIII", self.data, table + 40 * i) for i in range(sections)]

    def flags(self):
        return {name for name, bit in DLL_CHARACTERISTICS.items() if self.dll_characteristics & bit}

    def offset(self, rva):
        for _, size, address, raw_size, raw in self.sections:
            if address <= rva < address + max(size, raw_size):
                return raw + rva - address
        raise ValueError(f"RVA {rva:#x} lies in no section")

    def cstring(self, rva):
        start = self.offset(rva)
        return self.data[start:self.data.index(b"\0", start)].decode("ascii")

    def imports(self):
        """The names of the DLLs the loader must find, in lower case."""
        rva, _ = self.directories[1]
        names, at = set(), self.offset(rva) if rva else None
        while at is not None:
            lookup, _, _, name, thunks = struct.unpack_from("<IIIII", self.data, at)
            if not (lookup or name or thunks):
                break
            names.add(self.cstring(name).lower())
            at += 20
        return names

    def exports(self):
        """The names the export directory gives, in its order (sorted, as the loader searches it)."""
        rva, _ = self.directories[0]
        if not rva:
            return []
        at = self.offset(rva)
        count, names = struct.unpack_from("<II", self.data, at + 24)[0], struct.unpack_from("<I", self.data, at + 32)[0]
        table = self.offset(names)
        return [self.cstring(struct.unpack_from("<I", self.data, table + 4 * i)[0]) for i in range(count)]

    def resources(self):
        """{type: {name: bytes}} of the first language of each; ids as ints, names as strings."""
        rva, _ = self.directories[2]
        if not rva:
            return {}
        base = self.offset(rva)

        def entries(at):
            named, ids = struct.unpack_from("<HH", self.data, base + at + 12)
            for i in range(named + ids):
                key, target = struct.unpack_from("<II", self.data, base + at + 16 + 8 * i)
                if key & 0x80000000:
                    length = struct.unpack_from("<H", self.data, base + (key & 0x7FFFFFFF))[0]
                    start = base + (key & 0x7FFFFFFF) + 2
                    key = self.data[start:start + 2 * length].decode("utf-16-le")
                yield key, target

        def leaf(target):
            while target & 0x80000000:  # the language level: take the first
                target = next(entries(target & 0x7FFFFFFF))[1]
            data_rva, size = struct.unpack_from("<II", self.data, base + target)
            start = self.offset(data_rva)
            return self.data[start:start + size]

        return {kind: {name: leaf(item) for name, item in entries(names & 0x7FFFFFFF)}
                for kind, names in entries(0)}


def icon_group(resources, name):
    """The images a group icon lists: (size, bits per pixel, stored as PNG)."""
    group = resources[RT_GROUP_ICON][name]
    count = struct.unpack_from("<H", group, 4)[0]
    images = []
    for i in range(count):
        width, _, _, _, _, bits, _, image = struct.unpack_from("<BBBBHHIH", group, 6 + 14 * i)
        data = resources[RT_ICON][image]
        images.append((width or 256, bits, data[:8] == b"\x89PNG\r\n\x1a\n"))
    return images


def version_info(block):
    """VS_VERSIONINFO: the fixed part's fields and every string and translation value."""
    result = {}
    align = lambda n: (n + 3) & ~3

    def walk(at, end):
        while at + 6 <= end:
            length, value_length, is_text = struct.unpack_from("<HHH", block, at)
            if not length:
                break
            key_end = at + 6
            while block[key_end:key_end + 2] != b"\0\0":
                key_end += 2
            key = block[at + 6:key_end].decode("utf-16-le")
            value = align(key_end + 2)
            value_bytes = value_length * (2 if is_text else 1)
            if key == "VS_VERSION_INFO":
                fields = struct.unpack_from("<13I", block, value)
                dotted = lambda ms, ls: "%d.%d.%d.%d" % (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)
                result["file"], result["product"] = dotted(fields[2], fields[3]), dotted(fields[4], fields[5])
                result["flags"], result["os"], result["type"] = fields[7], fields[8], fields[9]
            elif key == "Translation":
                result["translation"] = list(struct.unpack_from("<HH", block, value))
            elif is_text and value_length:
                result[key] = block[value:value + value_bytes].decode("utf-16-le").rstrip("\0")
            # Containers: the version block, its two parts and each language's string table.
            if key in ("VS_VERSION_INFO", "StringFileInfo", "VarFileInfo") or not value_length:
                walk(align(value + value_bytes), at + length)
            at = align(at + length)

    walk(0, len(block))
    return result
