#!/usr/bin/env python3
"""What Windows shows of the built program, read from its PE file: the version information, the
manifest, the icon and their language; and what keeps its bytes reproducible: no link time in the
header, no source or build folder inside.

Environment: ORVEL_TEST_EXE (the program), ORVEL_VERSION and ORVEL_COMPANY_NAME (the build's
settings), ORVEL_SOURCE_DIR and ORVEL_BINARY_DIR (the folders that must not appear).
"""
import os
import struct
import unittest
import xml.etree.ElementTree as ElementTree
import zlib

EXE = os.environ.get("ORVEL_TEST_EXE", "")
RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24
ZH_CN = 0x0804


class Pe:
    """The parts of a PE32+ file this test reads."""

    def __init__(self, data):
        self.data = data
        if data[:2] != b"MZ":
            raise ValueError("no MZ header")
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        if data[pe:pe + 4] != b"PE\0\0":
            raise ValueError("no PE signature")
        _, sections, self.time_stamp, _, _, optional_size, _ = struct.unpack_from("<HHIIIHH", data, pe + 4)
        optional = pe + 24
        if struct.unpack_from("<H", data, optional)[0] != 0x20B:
            raise ValueError("not PE32+")
        self.checksum = struct.unpack_from("<I", data, optional + 64)[0]
        count = struct.unpack_from("<I", data, optional + 108)[0]
        self.directories = [struct.unpack_from("<II", data, optional + 112 + 8 * i) for i in range(count)]
        self.sections = []
        for i in range(sections):
            name, vsize, va, raw_size, raw = struct.unpack_from("<8sIIII", data, optional + optional_size + 40 * i)
            self.sections.append((name.rstrip(b"\0").decode(), va, max(vsize, raw_size), raw))

    def at(self, rva, size):
        for _, va, length, raw in self.sections:
            if va <= rva and rva + size <= va + length:
                return self.data[raw + rva - va:raw + rva - va + size]
        raise ValueError("RVA %#x outside every section" % rva)

    def resources(self):
        """Every resource as (type, name, language, bytes), with the directories' time stamps."""
        rva, size = self.directories[2]
        if size == 0:
            return [], []
        tree = self.at(rva, size)
        found, stamps = [], []

        def walk(offset, path):
            _, stamp, _, _, named, ids = struct.unpack_from("<IIHHHH", tree, offset)
            stamps.append(stamp)
            for i in range(named + ids):
                name, target = struct.unpack_from("<II", tree, offset + 16 + 8 * i)
                if name & 0x80000000:
                    length = struct.unpack_from("<H", tree, name & 0x7FFFFFFF)[0]
                    start = (name & 0x7FFFFFFF) + 2
                    name = tree[start:start + 2 * length].decode("utf-16-le")
                if target & 0x80000000:
                    walk(target & 0x7FFFFFFF, path + [name])
                else:
                    data_rva, data_size, _, _ = struct.unpack_from("<IIII", tree, target)
                    found.append((path[0], path[1], name, self.at(data_rva, data_size)))

        walk(0, [])
        return found, stamps


def version_blocks(data, offset=0):
    """One VS_VERSIONINFO-style block: (key, value, children); text values decoded."""
    length, value_length, kind = struct.unpack_from("<HHH", data, offset)
    end = offset + length
    key_end = offset + 6
    while data[key_end:key_end + 2] != b"\0\0":
        key_end += 2
    key = data[offset + 6:key_end].decode("utf-16-le")
    pos = (key_end + 2 + 3) & ~3
    if kind == 1:
        value = data[pos:pos + 2 * value_length].decode("utf-16-le").rstrip("\0")
        pos += 2 * value_length
    else:
        value = data[pos:pos + value_length]
        pos += value_length
    children = []
    pos = (pos + 3) & ~3
    while pos < end:
        child = version_blocks(data, pos)
        children.append(child[:3])
        pos = (pos + child[3] + 3) & ~3
    return key, value, children, length


@unittest.skipUnless(EXE and os.path.isfile(EXE), "ORVEL_TEST_EXE names no program")
class ResourcesTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with open(EXE, "rb") as f:
            cls.data = f.read()
        cls.pe = Pe(cls.data)
        cls.found, cls.stamps = cls.pe.resources()
        cls.version = os.environ["ORVEL_VERSION"]
        cls.company = os.environ["ORVEL_COMPANY_NAME"]

    def of_type(self, kind):
        return [(name, lang, data) for t, name, lang, data in self.found if t == kind]

    def test_every_resource_is_tagged_simplified_chinese(self):
        self.assertEqual({t for t, _, _, _ in self.found} - {RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST}, set())
        for kind in (RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST):
            self.assertTrue(self.of_type(kind), "no resource of type %d" % kind)
        for kind, name, lang, _ in self.found:
            self.assertEqual(lang, ZH_CN, "resource type %d, name %s: language %#06x" % (kind, name, lang))

    def test_version_information(self):
        versions = self.of_type(RT_VERSION)
        self.assertEqual([name for name, _, _ in versions], [1])
        key, fixed, children, _ = version_blocks(versions[0][2])
        self.assertEqual(key, "VS_VERSION_INFO")
        (signature, _, file_ms, file_ls, product_ms, product_ls, _, flags, os_, kind, _, date_ms, date_ls) = \
            struct.unpack("<13I", fixed)
        self.assertEqual(signature, 0xFEEF04BD)
        numbers = [int(n) for n in self.version.split(".")] + [0]
        packed = ((numbers[0] << 16) | numbers[1], (numbers[2] << 16) | numbers[3])
        self.assertEqual((file_ms, file_ls), packed)
        self.assertEqual((product_ms, product_ls), packed)
        self.assertEqual((flags, os_, kind, date_ms, date_ls), (0, 0x40004, 1, 0, 0))  # NT, an application, no date

        blocks = {k: c for k, _, c in children}
        self.assertEqual(set(blocks), {"StringFileInfo", "VarFileInfo"})
        [(table, _, strings)] = blocks["StringFileInfo"]
        self.assertEqual(table, "080404b0")  # Simplified Chinese, UTF-16
        self.assertEqual({k: v for k, v, _ in strings}, {
            "CompanyName": self.company,
            "FileDescription": "Codex 连接 Orvel",
            "FileVersion": self.version,
            "InternalName": "orvel-connect",
            "LegalCopyright": "© 2026 " + self.company,
            "OriginalFilename": "orvel-connect.exe",
            "ProductName": "Orvel Connect",
            "ProductVersion": self.version,
        })
        [(translation, value, _)] = blocks["VarFileInfo"]
        self.assertEqual((translation, struct.unpack("<HH", value)), ("Translation", (ZH_CN, 1200)))

    def test_manifest_runs_as_invoker(self):
        [(name, _, text)] = self.of_type(RT_MANIFEST)
        self.assertEqual(name, 1)  # the process manifest of an executable
        root = ElementTree.fromstring(text)
        ns = {"v1": "urn:schemas-microsoft-com:asm.v1", "v3": "urn:schemas-microsoft-com:asm.v3"}
        identity = root.find("v1:assemblyIdentity", ns)
        self.assertEqual(identity.get("version"), self.version + ".0")
        levels = root.findall(".//v3:requestedExecutionLevel", ns)
        self.assertEqual([(e.get("level"), e.get("uiAccess")) for e in levels], [("asInvoker", "false")])

    def test_icon_has_the_usual_sizes_drawn(self):
        groups = sorted(self.of_type(RT_GROUP_ICON), key=lambda g: (isinstance(g[0], str), g[0]))
        self.assertTrue(groups)
        _, _, group = groups[0]  # Explorer shows the first group
        reserved, kind, count = struct.unpack_from("<HHH", group)
        self.assertEqual((reserved, kind, len(group)), (0, 1, 6 + 14 * count))
        icons = {name: data for name, _, data in self.of_type(RT_ICON)}
        sizes = {}
        for i in range(count):
            width, height, colours, _, planes, bits, size, ident = struct.unpack_from("<BBBBHHIH", group, 6 + 14 * i)
            width, height = width or 256, height or 256
            self.assertEqual((width, colours, planes, bits), (height, 0, 1, 32))
            self.assertIn(ident, icons)
            self.assertEqual(len(icons[ident]), size)
            sizes[width] = self.pixels(icons[ident], width)
        for usual in (16, 24, 32, 48, 256):
            self.assertIn(usual, sizes)
        for size, pixels in sizes.items():
            with self.subTest(size=size):
                corner, centre = pixels[0][0], pixels[size // 2][size // 2]
                self.assertEqual(corner[3], 0, "the corners are transparent")
                self.assertEqual(centre[3], 255, "the middle is opaque")
                colours = {p[:3] for row in pixels for p in row if p[3] == 255}
                self.assertGreater(len(colours), 3, "a picture, not a blank square")

    def pixels(self, image, size):
        """Rows from the top of (red, green, blue, alpha), from a 32-bit bitmap or a PNG."""
        if image[:8] == b"\x89PNG\r\n\x1a\n":
            width, height, depth, colour_type = struct.unpack_from(">IIBB", image, 16)
            self.assertEqual((width, height, depth, colour_type), (size, size, 8, 6))
            pos, compressed = 8, b""
            while pos < len(image):
                length, kind = struct.unpack_from(">I4s", image, pos)
                if kind == b"IDAT":
                    compressed += image[pos + 8:pos + 8 + length]
                pos += 12 + length
            raw = zlib.decompress(compressed)
            stride = 1 + 4 * size
            self.assertTrue(all(raw[r * stride] == 0 for r in range(size)), "unfiltered rows expected")
            return [[tuple(raw[r * stride + 1 + 4 * c:r * stride + 5 + 4 * c]) for c in range(size)]
                    for r in range(size)]
        header, width, height, planes, bits = struct.unpack_from("<IiiHH", image)
        self.assertEqual((header, width, height, planes, bits), (40, size, 2 * size, 1, 32))
        rows = [[(image[40 + 4 * (r * size + c) + 2], image[40 + 4 * (r * size + c) + 1],
                  image[40 + 4 * (r * size + c)], image[40 + 4 * (r * size + c) + 3]) for c in range(size)]
                for r in range(size)]
        return rows[::-1]

    def test_no_link_time_in_the_program(self):
        self.assertEqual(self.pe.time_stamp, 0, "the PE header carries the link time")
        self.assertEqual(set(self.stamps), {0}, "a resource directory carries a time")
        debug_rva, debug_size = self.pe.directories[6] if len(self.pe.directories) > 6 else (0, 0)
        self.assertEqual(debug_size, 0, "a debug directory (with its own time stamps) is in the program")

    def test_no_source_or_build_folder_in_the_program(self):
        for setting in ("ORVEL_SOURCE_DIR", "ORVEL_BINARY_DIR"):
            folder = os.environ[setting].rstrip("/")
            with self.subTest(folder=folder):
                for encoding in ("utf-8", "utf-16-le"):
                    self.assertNotIn(folder.encode(encoding), self.data, "%s in %s" % (folder, encoding))


if __name__ == "__main__":
    unittest.main(verbosity=2)
