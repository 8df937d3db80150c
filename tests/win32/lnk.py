#!/usr/bin/env python3
"""Reads a Windows shortcut (.lnk, the Shell Link Binary File Format) as
Explorer does and prints what the installer test checks, one line each:

    target PATH        the local path it starts (LinkInfo's base path and suffix)
    working_dir PATH   its working folder ("Start in"), empty when it has none
    arguments TEXT     the command-line arguments it passes, empty when none
    hotkey 0xHHLL      its shortcut key: modifiers in HH, virtual key in LL

    lnk.py FILE
"""

import struct
import sys

HAS_LINK_TARGET_ID_LIST = 0x01
HAS_LINK_INFO = 0x02
HAS_NAME = 0x04
HAS_RELATIVE_PATH = 0x08
HAS_WORKING_DIR = 0x10
HAS_ARGUMENTS = 0x20
HAS_ICON_LOCATION = 0x40
IS_UNICODE = 0x80
# The shell link's class identifier, 00021401-0000-0000-C000-000000000046.
LINK_CLSID = bytes.fromhex("0114020000000000c000000000000046")


def c_string(data, at, unicode):
    """The NUL-terminated string at offset at: UTF-16 or the ANSI code page."""
    if unicode:
        end = at
        while data[end:end + 2] != b"\0\0":
            end += 2
        return data[at:end].decode("utf-16-le")
    return data[at:data.index(b"\0", at)].decode("cp1252")


def read(data):
    header_size, clsid, flags = struct.unpack_from("<I16sI", data, 0)
    if header_size != 0x4C or clsid != LINK_CLSID:
        raise ValueError("not a shell link")
    (hotkey,) = struct.unpack_from("<H", data, 0x40)
    at = header_size
    if flags & HAS_LINK_TARGET_ID_LIST:
        (size,) = struct.unpack_from("<H", data, at)
        at += 2 + size

    target = ""
    if flags & HAS_LINK_INFO:
        info = data[at:]
        (size, info_header_size, info_flags, _volume, base_offset, _network,
         suffix_offset) = struct.unpack_from("<7I", info, 0)
        if info_flags & 1:  # VolumeIDAndLocalBasePath
            if info_header_size >= 0x24:
                base_unicode, suffix_unicode = struct.unpack_from("<2I", info, 28)
                target = c_string(info, base_unicode, True) + c_string(info, suffix_unicode, True)
            else:
                target = c_string(info, base_offset, False) + c_string(info, suffix_offset, False)
        at += size

    strings = {}
    unicode = bool(flags & IS_UNICODE)
    for flag in (HAS_NAME, HAS_RELATIVE_PATH, HAS_WORKING_DIR, HAS_ARGUMENTS, HAS_ICON_LOCATION):
        if flags & flag:
            (count,) = struct.unpack_from("<H", data, at)
            at += 2
            width = 2 if unicode else 1
            raw = data[at:at + count * width]
            # Wine counts each string's terminating NUL in its length.
            strings[flag] = raw.decode("utf-16-le" if unicode else "cp1252").rstrip("\0")
            at += count * width
    return target, strings.get(HAS_WORKING_DIR, ""), strings.get(HAS_ARGUMENTS, ""), hotkey


def main():
    with open(sys.argv[1], "rb") as f:
        target, working_dir, arguments, hotkey = read(f.read())
    print(f"target {target}")
    print(f"working_dir {working_dir}")
    print(f"arguments {arguments}")
    print(f"hotkey 0x{hotkey:04x}")


if __name__ == "__main__":
    main()
