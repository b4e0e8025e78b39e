"""Runs d88info --json, d88info and d88info --map on every image in the
folders given and checks that each document parses with a real JSON parser,
that its flags follow from the raw header fields, that it says what the text
listing says, line for line, and that the map draws the records it lists;
and the same of d88info --files --json beside d88info --files.

Usage: d88info_json_check.py D88INFO FOLDER...
"""
import json
import os
import subprocess
import sys

CUT_OFF = {"disk": "cut off by the end of the disk", "file": "cut off by the end of the file",
           "count-zero": "cut off by a count of 0", "header-limit": "cut off after 65,536 headers"}
NO_SECTORS = {"count-zero": "count 0", "file": "the file ends before it",
              "disk": "offset past the disk's end"}
STATUS = {0xA0: "id-crc", 0xB0: "data-crc", 0xE0: "no-id", 0xF0: "no-data"}


def expected_flags(s):
    """The flags from the raw fields, worked out apart from d88info's code."""
    flags = []
    if s["status"] in STATUS:
        flags.append(STATUS[s["status"]])
    elif s["status"] not in (0, 0x10):
        flags.append("status=0x%02X" % s["status"])
    if s["deleted"] != 0 or s["status"] == 0x10:
        flags.append("deleted")
    if s["density"] == 0x40:
        flags.append("fm")
    if s["data_size"] != 128 << s["n"]:
        flags.append("size=%d" % s["data_size"])
    if s["present"] != s["data_size"]:
        flags.append("cut=%d" % s["present"])
    return flags


def stored_bytes(name):
    codes = [ord(ch) for ch in name]
    for code in codes:
        if code > 0xFF:
            raise ValueError("name holds U+%04X, not a byte" % code)
    return bytes(codes)


def decoded(raw):
    """The characters of a name as code page 932 (Python's own codec, apart
    from d88info's table) decodes them, None for each byte that does not
    decode: 0x80, 0xA0, 0xFD to 0xFF, the user-defined area 0xF040 to
    0xF9FC and undefined pairs; after a lead byte that pairs with nothing,
    the next byte is read on its own."""
    out = []
    i = 0
    while i < len(raw):
        pair = raw[i:i + 2]
        if len(pair) == 2 and not 0xF0 <= pair[0] <= 0xF9:
            try:
                ch = pair.decode("cp932")
                if len(ch) == 1:
                    out.append((ch, pair))
                    i += 2
                    continue
            except UnicodeDecodeError:
                pass
        byte = raw[i:i + 1]
        ch = None
        if byte[0] not in (0x80, 0xA0, 0xFD, 0xFE, 0xFF):
            try:
                ch = byte.decode("cp932")
            except UnicodeDecodeError:
                pass
        out.append((ch, byte))
        i += 1
    return out


def text_name(name):
    out = []
    for ch, raw in decoded(stored_bytes(name)):
        if ch is None or ord(ch) < 0x20 or ord(ch) == 0x7F or ch in '"\\':
            out.append("".join("\\x%02X" % b for b in raw))
        else:
            out.append(ch)
    return "".join(out)


def name_text(name):
    return "".join("\ufffd" if ch is None else ch for ch, _ in decoded(stored_bytes(name)))


def text_from_json(doc):
    lines = []
    listed = 0  # the records listed so far, all disks together
    for disk in doc["disks"]:
        if disk["name_text"] != name_text(disk["name"]):
            raise ValueError("disk %d: name_text %r for name %r" % (
                disk["index"], disk["name_text"], disk["name"]))
        lines.append('disk %d: "%s" media 0x%02X (%s) write-protect %s size %d' % (
            disk["index"], text_name(disk["name"]), disk["media"], disk["kind"],
            "yes" if disk["write_protect"] else "no", disk["size"]))
        lines += ["  warning: " + w for w in disk["warnings"]]
        for track in disk["tracks"]:
            sectors = track["sectors"]
            end = track["end"]
            walked = len(sectors)
            head = "  track %d: " % track["track"]
            if end == "not-listed":
                if sectors:
                    raise ValueError("track %d: not listed, yet with sectors" % track["track"])
                lines.append(head + "not listed (%s sectors listed already)" % "{:,}".format(listed))
                continue
            listed += walked
            if walked == 0:
                reason = track["reason"] if end == "none" else NO_SECTORS[end]
                lines.append(head + "no sectors (%s)" % reason)
                continue
            if end == "header-limit" and walked != 65536:
                raise ValueError("track %d: %d headers to the limit" % (track["track"], walked))
            if end in CUT_OFF:
                head += "%d of %d sectors, %s:" % (walked, sectors[0]["count"], CUT_OFF[end])
            elif walked == 1:
                head += "1 sector:"
            else:
                head += "%d sectors:" % walked
            ids = []
            for s in sectors:
                if s["flags"] != expected_flags(s):
                    raise ValueError("track %d: flags %s for %s" % (track["track"], s["flags"], s))
                if not 0 <= s["present"] <= s["data_size"]:
                    raise ValueError("track %d: present %d" % (track["track"], s["present"]))
                flags = "[" + ",".join(s["flags"]) + "]" if s["flags"] else ""
                ids.append(" %d/%d/%d/%d%s" % (s["c"], s["h"], s["r"], s["n"], flags))
            lines.append(head + "".join(ids))
    lines += ["warning: " + w for w in doc["warnings"]]
    return "".join(line + "\n" for line in lines)


CELLS = [("2", "a second copy, never read"), ("A", "no address mark"), ("C", "CRC error"),
         ("!", "other status"), ("D", "deleted"), ("~", "cut off"), ("#", "other data size")]


def cell(s, seen):
    """A record's map character from its flags, the first that applies."""
    ident = (s["c"], s["h"], s["r"], s["n"])
    if ident in seen:
        return "2"
    seen.add(ident)
    flags = s["flags"]
    if "no-id" in flags or "no-data" in flags:
        return "A"
    if "id-crc" in flags or "data-crc" in flags:
        return "C"
    if any(f.startswith("status=") for f in flags):
        return "!"
    if "deleted" in flags:
        return "D"
    if any(f.startswith("cut=") for f in flags):
        return "~"
    if any(f.startswith("size=") for f in flags):
        return "#"
    return "."


def map_from_json(doc, text):
    """The map as the JSON document's records and the text listing's track
    lines (for the words under the grid) say it must be."""
    words = {}
    disk = -1
    for line in text.splitlines():
        if line.startswith("disk "):
            disk += 1
        elif line.startswith("  track "):
            number, summary = line[len("  track "):].split(": ", 1)
            words[(disk, int(number))] = summary.split(":", 1)[0]
    lines = []
    for i, disk in enumerate(doc["disks"]):
        lines.append("disk %d: \"" % disk["index"])
        lines += ["  warning: " + w for w in disk["warnings"]]
        cells, notes = {}, []
        for track in disk["tracks"]:
            sectors = track["sectors"]
            seen = set()
            row = "".join(cell(s, seen) for s in sectors[:128]) or "-"
            cells[track["track"]] = row
            summary = words[(i, track["track"])]
            note = []
            if track["end"] == "not-listed" or not sectors:
                note.append(summary)
            elif track["end"] in CUT_OFF:
                note.append(CUT_OFF[track["end"]])
            if len(sectors) > 128:
                note.append("first 128 of %s records shown" % "{:,}".format(len(sectors)))
            if note:
                notes.append("  track %d: %s" % (track["track"], "; ".join(note)))
        width = max([2] + [len(cells.get(t, "")) for t in range(0, 164, 2)])
        lines.append("  cyl  h0" + " " * (width - 2) + "  h1")
        for c in range(82):
            if 2 * c not in cells and 2 * c + 1 not in cells:
                continue
            row = "%5d  %s" % (c, cells.get(2 * c, "").ljust(width))
            if 2 * c + 1 in cells:
                row += "  " + cells[2 * c + 1]
            lines.append(row.rstrip(" "))
        lines += notes
        used = "".join(cells.values())
        legend = ["%s %s" % (ch, w) for ch, w in [(".", "as expected")] + CELLS if ch in used]
        if legend:
            lines.append("  legend: " + "  ".join(legend))
    lines += ["warning: " + w for w in doc["warnings"]]
    return lines


def check_map(exe, folder, name, doc, listed):
    drawn = subprocess.run([exe, "--map", name], cwd=folder, capture_output=True)
    try:
        got = drawn.stdout.decode("utf-8").splitlines()
    except UnicodeDecodeError as e:
        return ["the map is not UTF-8: %s" % e]
    # Disk lines are the listing's, checked above: their start is enough.
    got = [line[:line.index('"') + 1] if line.startswith("disk ") else line for line in got]
    want = map_from_json(doc, listed)
    for i, (a, b) in enumerate(zip(got, want)):
        if a != b:
            return ["map line %d: %r, the listing says %r" % (i + 1, a[:200], b[:200])]
    if len(got) != len(want):
        return ["%d map lines, %d from the listing" % (len(got), len(want))]
    return []


def check(exe, folder, name):
    path = os.path.join(folder, name)
    js = subprocess.run([exe, "--json", name], cwd=folder, capture_output=True)
    text = subprocess.run([exe, name], cwd=folder, capture_output=True)
    problems = []
    if js.returncode != text.returncode or js.returncode not in (0, 2):
        problems.append("status %d with --json, %d without" % (js.returncode, text.returncode))
    try:
        doc = json.loads(js.stdout.decode("utf-8"))
    except (UnicodeDecodeError, ValueError) as e:
        return problems + ["not valid JSON: %s" % e]
    if doc.get("image") != name:
        problems.append("image %r" % doc.get("image"))
    if doc.get("file_size") != os.path.getsize(path):
        problems.append("file_size %r" % doc.get("file_size"))
    try:
        rebuilt = text_from_json(doc)
    except (KeyError, TypeError, ValueError) as e:
        return problems + ["unexpected document: %r" % e]
    try:
        listed = text.stdout.decode("utf-8")
    except UnicodeDecodeError as e:
        return problems + ["the text listing is not UTF-8: %s" % e]
    if rebuilt != listed:
        got, want = rebuilt.splitlines(), listed.splitlines()
        for i, (a, b) in enumerate(zip(got, want)):
            if a != b:
                problems.append("line %d: JSON says %r, text says %r" % (i + 1, a[:200], b[:200]))
                break
        else:
            problems.append("%d lines from JSON, %d in the text" % (len(got), len(want)))
    return problems + check_map(exe, folder, name, doc, listed)


def grouped(n):
    return "{:,}".format(n)


def file_line(f):
    """A file's line of d88info --files, from its JSON object alone."""
    path = "".join("\\x%02X" % ord(ch) if ord(ch) < 0x20 or ord(ch) == 0x7F or ch in '"\\'
                   else ch for ch in f["path"])
    line = '  "%s" %s' % (path, f["type"])
    if not f["is_folder"]:
        line += ", %s %s (%s)" % (grouped(f["size"]), "byte" if f["size"] == 1 else "bytes",
                                  f["size_from"])
        pieces = f["pieces"]
        if not pieces:
            line += ", no sectors"
        else:
            p = pieces[0]
            line += ", first sector %d/%d/%d/%d, %s" % (
                p["c"], p["h"], p["r"], p["n"],
                "1 sector" if len(pieces) == 1 else grouped(len(pieces)) + " sectors")
    line += "".join("; " + fault for fault in f["faults"])
    line += "".join("; note: " + note for note in f["notes"])
    return line


def files_from_json(doc, listing):
    """d88info --files rebuilt from its JSON: each disk's line as the
    listing gives it, then its file system, its files and its free space."""
    disk_lines = {}
    for line in listing.splitlines():
        if line.startswith("disk "):
            disk_lines[int(line.split(":")[0][5:])] = line
    lines = []
    for disk in doc["disks"]:
        if "tracks" in disk:
            raise ValueError("disk %d: a files listing with tracks" % disk["index"])
        lines.append(disk_lines[disk["index"]])
        lines += ["  warning: " + w for w in disk["warnings"]]
        fs = disk["file_system"]
        if fs is None:
            if not disk["why"] or disk["files"]:
                raise ValueError("disk %d: no file system, yet %r" % (disk["index"], disk["why"]))
            lines.append("  file system: none found (%s)" % disk["why"])
        else:
            if disk["why"] is not None:
                raise ValueError("disk %d: a file system and a why" % disk["index"])
            lines.append("  file system: %s %s (%s)" % (fs["kind"], fs["variant"], fs["evidence"]))
        lines += ["  fault: " + f for f in disk["faults"]]
        lines += ["  note: " + n for n in disk["notes"]]
        for f in disk["files"]:
            for p in f["pieces"]:
                if p["track"] != 2 * p["c"] + p["h"] or p["offset"] < 0 or p["length"] <= 0 or \
                        p["offset"] + p["length"] > 128 << p["n"]:
                    raise ValueError("%s: piece %r" % (f["path"], p))
            if f["size_from"] == "sectors" and f["size"] != sum(p["length"] for p in f["pieces"]):
                raise ValueError("%s: size %d, pieces %d" % (
                    f["path"], f["size"], sum(p["length"] for p in f["pieces"])))
            if f["is_folder"] and f["pieces"]:
                raise ValueError("%s: a folder with pieces" % f["path"])
            if len(f["name_bytes"]) % 2 or any(c not in "0123456789abcdef" for c in f["name_bytes"]):
                raise ValueError("%s: name_bytes %r" % (f["path"], f["name_bytes"]))
            lines.append(file_line(f))
        if fs is not None:
            free = disk["free_clusters"]
            lines.append("  free: %s %s of %s bytes (%s bytes)" % (
                grouped(free), "cluster" if free == 1 else "clusters",
                grouped(disk["cluster_bytes"]), grouped(free * disk["cluster_bytes"])))
    lines += ["warning: " + w for w in doc["warnings"]]
    return "".join(line + "\n" for line in lines)


def check_files(exe, folder, name):
    js = subprocess.run([exe, "--files", "--json", name], cwd=folder, capture_output=True)
    text = subprocess.run([exe, "--files", name], cwd=folder, capture_output=True)
    if js.returncode != text.returncode:
        return ["--files: status %d with --json, %d without" % (js.returncode, text.returncode)]
    if js.returncode != 0:
        return []
    try:
        doc = json.loads(js.stdout.decode("utf-8"))
        listing = text.stdout.decode("utf-8")
        rebuilt = files_from_json(doc, listing)
    except (KeyError, TypeError, ValueError) as e:
        return ["--files: unexpected document: %r" % e]
    if rebuilt != listing:
        for i, (a, b) in enumerate(zip(rebuilt.splitlines(), listing.splitlines())):
            if a != b:
                return ["--files line %d: JSON says %r, text says %r" % (i + 1, a[:200], b[:200])]
        return ["--files: %d lines from JSON, %d in the text" % (
            len(rebuilt.splitlines()), len(listing.splitlines()))]
    return []


def main():
    exe = os.path.abspath(sys.argv[1])
    checked = 0
    failed = 0
    for folder in sys.argv[2:]:
        for name in sorted(os.listdir(folder)):
            if not name.endswith(".d88"):
                continue
            checked += 1
            for problem in check(exe, folder, name) + check_files(exe, folder, name):
                failed += 1
                print("%s: %s" % (os.path.join(folder, name), problem))
    print("%d images checked, %d problems" % (checked, failed))
    # An empty run proves nothing.
    return 1 if failed or checked == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
