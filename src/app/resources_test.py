#!/usr/bin/env python3
"""The built Windows program carries its resources: the icon groups 3 and 32512 (each with
32-bit images of 256, 64, 48, 32 and 16 pixels) that the shell, the tray and the desktop
shortcut show, and the version record whose file description and product name are the
program's title; and the application manifest the system reads as it starts the program:
themed common controls (version 6), per-monitor DPI awareness (v2), Windows 10 and 11 as the
supported systems, and UTF-8 as the active code page. The section is found with binutils'
objdump, its tables read here.

usage: resources_test.py <objdump> <quorvex-toolkit.exe> <version>
"""
import struct
import subprocess
import sys
import xml.etree.ElementTree as ET

RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24
TITLE = "Quorvex 工具箱"
ASM_V1 = "{urn:schemas-microsoft-com:asm.v1}"
ASM_V3 = "{urn:schemas-microsoft-com:asm.v3}"
COMPATIBILITY = "{urn:schemas-microsoft-com:compatibility.v1}"
SETTINGS_2016 = "{http://schemas.microsoft.com/SMI/2016/WindowsSettings}"
SETTINGS_2019 = "{http://schemas.microsoft.com/SMI/2019/WindowsSettings}"
WINDOWS_10_AND_11 = "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"


def fail(message):
    print(f"resources: FAILED: {message}")
    sys.exit(1)


def rsrc_section(objdump, exe):
    """The .rsrc section's virtual address and file offset, as objdump lists the headers."""
    listing = subprocess.run([objdump, "-h", exe], capture_output=True, text=True, check=True).stdout
    for line in listing.splitlines():
        fields = line.split()
        if len(fields) >= 6 and fields[1] == ".rsrc":
            return int(fields[3], 16), int(fields[5], 16)
    fail(f"no .rsrc section:\n{listing}")


def resources(data, base, image_base, vma):
    """{type: {name: bytes}} of the resource directory at `base` (the first language of each)."""

    def directory(offset):
        named, ids = struct.unpack_from("<HH", data, offset + 12)
        for i in range(named + ids):
            name, target = struct.unpack_from("<II", data, offset + 16 + 8 * i)
            yield name, target

    def leaf(target):
        while target & 0x80000000:
            target = next(directory(base + (target & 0x7FFFFFFF)))[1]
        rva, size = struct.unpack_from("<II", data, base + target)
        start = base + rva - (vma - image_base)
        return data[start : start + size]

    table = {}
    for kind, names in directory(base):
        table[kind] = {name: leaf(target) for name, target in directory(base + (names & 0x7FFFFFFF))}
    return table


def version_string(record, key):
    """The value of `key` in a version record's string table (UTF-16, each aligned to 4)."""
    needle = (key + "\0").encode("utf-16-le")
    at = record.find(needle)
    if at < 0:
        return None
    at += len(needle)
    at += (-(at)) % 4
    end = record.find(b"\0\0", at)
    while end >= 0 and (end - at) % 2:
        end = record.find(b"\0\0", end + 1)
    return record[at:end].decode("utf-16-le")


def check_manifest(manifest):
    """The manifest's entries, each where the system looks for it."""
    try:
        root = ET.fromstring(manifest)
    except ET.ParseError as e:
        fail(f"the manifest is no XML: {e}")
    if root.tag != ASM_V1 + "assembly" or root.get("manifestVersion") != "1.0":
        fail(f"the manifest's root is {root.tag} {root.attrib}")
    controls = [
        a
        for a in root.iterfind(f"{ASM_V1}dependency/{ASM_V1}dependentAssembly/{ASM_V1}assemblyIdentity")
        if a.get("name") == "Microsoft.Windows.Common-Controls"
    ]
    if [(a.get("version"), a.get("publicKeyToken")) for a in controls] != [("6.0.0.0", "6595b64144ccf1df")]:
        fail(f"common controls: {[a.attrib for a in controls]}")
    systems = [s.get("Id") for s in root.iterfind(f"{COMPATIBILITY}compatibility/{COMPATIBILITY}application/{COMPATIBILITY}supportedOS")]
    if WINDOWS_10_AND_11 not in systems:
        fail(f"supported systems: {systems}")
    settings = f"{ASM_V3}application/{ASM_V3}windowsSettings/"
    for path, wanted in ((settings + SETTINGS_2016 + "dpiAwareness", "PerMonitorV2"),
                         (settings + SETTINGS_2019 + "activeCodePage", "UTF-8")):
        found = [e.text.strip() for e in root.iterfind(path)]
        if found != [wanted]:
            fail(f"{path.rsplit('}', 1)[1]} is {found}, not {wanted!r}")


def main():
    objdump, exe, version = sys.argv[1:4]
    data = open(exe, "rb").read()
    vma, offset = rsrc_section(objdump, exe)
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    image_base = struct.unpack_from("<Q", data, pe + 24 + 24)[0]
    table = resources(data, offset, image_base, vma)

    for group in (3, 32512):
        entries = table.get(RT_GROUP_ICON, {}).get(group)
        if entries is None:
            fail(f"no icon group {group}: groups {sorted(table.get(RT_GROUP_ICON, {}))}")
        count = struct.unpack_from("<H", entries, 4)[0]
        images = []
        for i in range(count):
            width, _, _, _, _, bits, _, icon = struct.unpack_from("<BBBBHHIH", entries, 6 + 14 * i)
            if icon not in table.get(RT_ICON, {}):
                fail(f"group {group} names icon {icon}, which is missing")
            images.append((width or 256, bits))
        if sorted(images) != sorted((size, 32) for size in (256, 64, 48, 32, 16)):
            fail(f"group {group} holds {images}")

    record = table.get(RT_VERSION, {}).get(1)
    if record is None:
        fail("no version record")
    for key, wanted in (("FileDescription", TITLE), ("ProductName", TITLE), ("FileVersion", version)):
        if version_string(record, key) != wanted:
            fail(f"{key} is {version_string(record, key)!r}, not {wanted!r}")
    manifest = table.get(RT_MANIFEST, {}).get(1)
    if manifest is None:
        fail(f"no application manifest (resource 1 of type 24): {sorted(table.get(RT_MANIFEST, {}))}")
    check_manifest(manifest)
    print("resources: passed")


main()
