"""Runs d88info --json and d88info on every image in the folders given and
checks that each document parses with a real JSON parser, that its flags
follow from the raw header fields, and that it says what the text listing
says, line for line.

Usage: d88info_json_check.py D88INFO FOLDER...
"""
import json
import os
import subprocess
import sys

CUT_BY = {"disk": "the end of the disk", "file": "the end of the file",
          "count-zero": "a count of 0"}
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


def text_name(name):
    out = []
    for ch in name:
        code = ord(ch)
        if code > 0xFF:
            raise ValueError("name holds U+%04X, not a byte" % code)
        if code < 0x20 or code > 0x7E or ch in '"\\':
            out.append("\\x%02X" % code)
        else:
            out.append(ch)
    return "".join(out)


def text_from_json(doc):
    lines = []
    listed = 0  # the records listed so far, all disks together
    for disk in doc["disks"]:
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
            if end in CUT_BY:
                head += "%d of %d sectors, cut off by %s:" % (
                    walked, sectors[0]["count"], CUT_BY[end])
            elif end == "header-limit":
                if walked != 65536:
                    raise ValueError("track %d: %d headers to the limit" % (track["track"], walked))
                head += "%d of %d sectors, cut off after 65,536 headers:" % (
                    walked, sectors[0]["count"])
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
    listed = text.stdout.decode("ascii")
    if rebuilt != listed:
        got, want = rebuilt.splitlines(), listed.splitlines()
        for i, (a, b) in enumerate(zip(got, want)):
            if a != b:
                problems.append("line %d: JSON says %r, text says %r" % (i + 1, a[:200], b[:200]))
                break
        else:
            problems.append("%d lines from JSON, %d in the text" % (len(got), len(want)))
    return problems


def main():
    exe = os.path.abspath(sys.argv[1])
    checked = 0
    failed = 0
    for folder in sys.argv[2:]:
        for name in sorted(os.listdir(folder)):
            if not name.endswith(".d88"):
                continue
            checked += 1
            for problem in check(exe, folder, name):
                failed += 1
                print("%s: %s" % (os.path.join(folder, name), problem))
    print("%d images checked, %d problems" % (checked, failed))
    # An empty run proves nothing.
    return 1 if failed or checked == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
