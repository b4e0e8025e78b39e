#!/usr/bin/env python3
"""Makes cp932_table.inc, the table that disk names are decoded with: code
page 932 (Shift-JIS with the NEC and IBM extensions) as glibc's
WINDOWS-31J charmap defines it, which is Debian's `locales` package's copy
of the same mapping as Unicode's published CP932 table.

What the table leaves out, so that the names show only what a disk really
says: the single bytes 0x80, 0xA0 and 0xFD to 0xFF (the charmap has no
character for them; converters disagree on them) and the user-defined area
0xF040 to 0xF9FC (private-use characters, which mean nothing outside the
machine that defined them). The charmap's %IRREVERSIBLE% lines are kept:
they are bytes that decode to a character that encodes back to other bytes
(the IBM extensions also held in the NEC-selected rows), and decoding is
all the table is for.

Usage:
  make_cp932_table.py CHARMAP OUTPUT   write the table to OUTPUT
  make_cp932_table.py --check CHARMAP TABLE
                                       exit 0 if TABLE is what CHARMAP
                                       gives, 1 if not, 77 if there is no
                                       CHARMAP (the check is then skipped)
CHARMAP may be gzip-compressed (/usr/share/i18n/charmaps/WINDOWS-31J.gz).
"""
import gzip
import os
import re
import sys

FIRST_TRAIL = 0x40
LAST_TRAIL = 0xFC
USER_DEFINED_LEADS = range(0xF0, 0xFA)  # 0xF040 to 0xF9FC
NOT_DECODED = (0x80, 0xA0, 0xFD, 0xFE, 0xFF)
ENTRY = re.compile(r"^<U([0-9A-Fa-f]{4,8})>\s+((?:/x[0-9A-Fa-f]{2}){1,2})(?:\s|$)")


class CharmapError(Exception):
    pass


def read_charmap(path):
    """The byte sequences of the charmap and the code point of each."""
    opener = gzip.open if path.endswith(".gz") else open
    with opener(path, "rt", encoding="ascii") as f:
        lines = f.read().splitlines()
    try:
        start = lines.index("CHARMAP") + 1
        end = lines.index("END CHARMAP", start)
    except ValueError:
        raise CharmapError("%s: no CHARMAP section" % path)
    mapping = {}
    for number, line in enumerate(lines[start:end], start + 1):
        text = line.strip()
        if text.startswith("%IRREVERSIBLE%"):
            text = text[len("%IRREVERSIBLE%"):]
        elif text.startswith("%") or not text:
            continue
        match = ENTRY.match(text)
        if match is None:
            raise CharmapError("%s:%d: not a mapping of one or two bytes: %s" % (path, number, line))
        code = int(match.group(1), 16)
        key = bytes(int(h, 16) for h in match.group(2).split("/x")[1:])
        if key in mapping:
            raise CharmapError("%s:%d: bytes %s mapped twice" % (path, number, key.hex()))
        mapping[key] = code
    return mapping


def build(mapping):
    """The three arrays of the table: singles, rows of each lead byte, pairs."""
    for b in range(0x80):
        if mapping.get(bytes([b])) != b:
            raise CharmapError("byte 0x%02X is not ASCII in the charmap" % b)
    single = [0] * 128
    pairs = {}
    for key, code in mapping.items():
        if code < 0xA0 and not (len(key) == 1 and key[0] < 0x80):
            raise CharmapError("bytes %s give a control or ASCII character" % key.hex())
        if code > 0xFFFF or 0xD800 <= code <= 0xDFFF:
            raise CharmapError("bytes %s give U+%04X, outside the table's 16 bits" % (key.hex(), code))
        if len(key) == 1:
            if key[0] >= 0x80 and key[0] not in NOT_DECODED:
                single[key[0] - 0x80] = code
            continue
        lead, trail = key
        if lead < 0x80 or not FIRST_TRAIL <= trail <= LAST_TRAIL:
            raise CharmapError("pair %s lies outside the lead and trail ranges" % key.hex())
        if lead in USER_DEFINED_LEADS:
            continue
        pairs.setdefault(lead, [0] * (LAST_TRAIL - FIRST_TRAIL + 1))[trail - FIRST_TRAIL] = code
    for lead in pairs:
        if single[lead - 0x80] != 0:
            raise CharmapError("byte 0x%02X is both a character and a lead byte" % lead)
    leads = sorted(pairs)
    row = [0] * 128
    for index, lead in enumerate(leads):
        row[lead - 0x80] = index + 1
    return single, row, [(lead, pairs[lead]) for lead in leads]


def numbers(values, width, per_line, indent):
    lines = []
    for i in range(0, len(values), per_line):
        lines.append(indent + ", ".join("0x%0*X" % (width, v) for v in values[i:i + per_line]) + ",")
    return lines


def render(single, row, pairs):
    out = [
        "// Code page 932 as glibc's WINDOWS-31J charmap defines it, made by",
        "// make_cp932_table.py: do not edit; run the script to make it anew.",
        "// Left out: the single bytes 0x80, 0xA0, 0xFD to 0xFF and the",
        "// user-defined area 0xF040 to 0xF9FC. A 0 stands for no character.",
        "",
        "// The character of each single byte 0x80 to 0xFF.",
        "constexpr uint16_t kCp932Single[128] = {",
    ]
    out += numbers(single, 4, 8, "    ")
    out += ["};", "",
            "// For each byte 0x80 to 0xFF, 1 + its row in kCp932Pairs; 0 if it leads no pair.",
            "constexpr uint8_t kCp932Row[128] = {"]
    out += numbers(row, 2, 16, "    ")
    out += ["};", "",
            "constexpr int kCp932FirstTrail = 0x%02X;" % FIRST_TRAIL,
            "constexpr int kCp932LastTrail = 0x%02X;" % LAST_TRAIL,
            "",
            "// The character of each pair: a row per lead byte, a column per trail byte.",
            "constexpr uint16_t kCp932Pairs[%d][%d] = {" % (len(pairs), LAST_TRAIL - FIRST_TRAIL + 1)]
    for lead, codes in pairs:
        out.append("    // lead byte 0x%02X" % lead)
        out.append("    {")
        out += numbers(codes, 4, 8, "        ")
        out.append("    },")
    out.append("};")
    return "\n".join(out) + "\n"


def table_text(charmap):
    return render(*build(read_charmap(charmap)))


def main(argv):
    if len(argv) == 4 and argv[1] == "--check":
        charmap, table = argv[2], argv[3]
        if not os.path.exists(charmap):
            print("skipped: %s is not there (Debian's locales package holds it)" % charmap)
            return 77
        want = table_text(charmap)
        with open(table, encoding="ascii", newline="") as f:
            have = f.read()
        if have != want:
            print("%s is not what %s gives: run %s %s %s" % (table, charmap, argv[0], charmap, table))
            return 1
        print("%s is what %s gives" % (table, charmap))
        return 0
    if len(argv) == 3 and not argv[1].startswith("-"):
        text = table_text(argv[1])
        with open(argv[2], "w", encoding="ascii", newline="") as f:
            f.write(text)
        return 0
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv))
    except (CharmapError, OSError, UnicodeDecodeError) as e:
        sys.stderr.write("make_cp932_table.py: %s\n" % e)
        sys.exit(1)
