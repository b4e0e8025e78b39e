"""Reads every FAT12 disk of the images in a folder with mtools as well, and
checks that mtools finds what d88info lists and sorak cuts: the same files
and folders, each file of the same size and the same bytes, the same bytes
in each folder, the same free space and the same volume label.

Usage: mtools_check.py [--keep] [--jobs N] FOLDER D88INFO SORAK

FOLDER holds the images the tests kept (SORAK_KEEP_IMAGES); D88INFO and
SORAK are the built programs. For each image, `d88info --files --json`
names its disks; each disk it reads as FAT12 is laid out as a raw image
(its sectors by cylinder, head and sector number, as the disk's file
system numbers them; a sector the disk lacks is zeros, and said so), then
read with `mdir -/ -a -b` (the paths), `mdir -/ -a` (each folder's bytes,
the free bytes, the label) and `mcopy -s -n` (the files), and cut with
`sorak --files -d N`.

Each file is paired with mtools' by its stored name, not by the name it
lands under here: mtools shows the name and extension fields as they are,
where our host-name rule writes `%XX` for bytes a host cannot take and
`~N` for names equal but for case. mtools runs with code page 850, in
which every byte is a character, and the stored names are read in it too,
so that the names compared are the stored bytes: under code page 932
mtools' names come out with a `_` added, in its listings and its host names
both (our reading of code page 932 is checked against Python's codec
by d88info_json_check.py). Names are compared exactly, then without regard
to ASCII case (mtools shows a short name in lower case where the entry's
case bits say so; our reader does not read them). A name whose stored
bytes hold `/`, `\\` or a control byte cannot be named alike by both (mtools
shows `A/B` as a file in a folder): it and what it holds are skipped with a
note, and so is what mtools lists for it. A file that mcopy did not write
at its listed path is copied alone by that path.

A disk with a fault in its FAT12 reading (the tests' damaged disks) is
skipped with a note: mtools' view of a broken disk is not ours to match.
So is a disk of a layout where mtools and our reader are known to part
(KNOWN below), each named with how they part.

Prints each difference and a count of the images, disks and files checked;
exits 1 on any difference, or when no disk was checked at all, and 77 (a
skip) when mtools is not installed. Images checked without a difference are
removed from FOLDER unless --keep is given, so that what is left there is
what differs or was not checked.
"""
import concurrent.futures
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile

SKIP = 77

# Layouts mtools reads otherwise than our reader does, by the variant
# d88info names: such disks are not compared, and the note says why.
KNOWN = {
    # Media FA without a parameter block (80 cylinders, one head, 8 sectors):
    # mtools takes each table copy to be 2 sectors, the root at sector 5 and
    # 314 clusters; our reader 1 sector, the root at 3 and 315 clusters.
    "80x1x8x512": "media FA without a parameter block: mtools reads tables of 2 sectors "
                  "(the root at sector 5, 314 clusters), our reader tables of 1 (the root "
                  "at sector 3, 315 clusters)",
}
HEADER = 0x2B0
TRACKS = 164


class Disk:
    """One FAT12 disk's outcome."""

    def __init__(self, label):
        self.label = label
        self.differences = []
        self.notes = []
        self.files = 0
        self.skipped = False


def sectors_of(data, base, size):
    """The disk's sectors by identifier, as the file-system layer finds them:
    {(c, h, r): (n, bytes)}, the first of a number on the track 2c + h."""
    end = min(base + size, len(data))
    offsets = [struct.unpack_from("<I", data, base + 0x20 + 4 * i)[0] for i in range(TRACKS)]
    first = next((o for o in offsets if o != 0), 0)
    found = {}
    for track, offset in enumerate(offsets):
        # A shorter header starts the first track inside the table.
        if offset == 0 or (0 < first < HEADER and 0x20 + 4 * track >= first):
            continue
        at = base + offset
        count = None
        read = 0
        while at + 16 <= end:
            c, h, r, n, number = struct.unpack_from("<BBBBH", data, at)
            length = struct.unpack_from("<H", data, at + 14)[0]
            if count is None:
                count = number
            if track == 2 * c + h and (c, h, r) not in found:
                found[(c, h, r)] = (n, data[at + 16:at + 16 + length])
            at += 16 + length
            read += 1
            if read >= count:
                break
    return found


def raw_image(data, base, size, disk):
    """The disk as a raw image: every sector of sector 0/0/1's size, in
    cylinder, head, sector order over the cylinders, heads and sector
    numbers the disk holds."""
    found = sectors_of(data, base, size)
    if (0, 0, 1) not in found:
        disk.notes.append("no sector 0/0/1")
        return None
    n = found[(0, 0, 1)][0]
    sector = 128 << n
    cylinders = max(k[0] for k in found) + 1
    heads = max(k[1] for k in found) + 1
    per_track = max(k[2] for k in found)
    out = bytearray()
    missing = []
    for c in range(cylinders):
        for h in range(heads):
            for r in range(1, per_track + 1):
                got = found.get((c, h, r))
                if got is None or got[0] != n:
                    missing.append("%d/%d/%d" % (c, h, r))
                    out += bytes(sector)
                else:
                    out += got[1][:sector].ljust(sector, b"\0")
    if missing:
        disk.notes.append("%d sectors the disk lacks laid out as zeros (the first %s)" %
                          (len(missing), missing[0]))
    return bytes(out)


def stored_name(hex_bytes):
    """The name and extension fields as mtools shows them under code page
    850, trailing spaces dropped, `.` between (a first byte 05 stands for
    E5), and why mtools and our rule cannot name them alike (or None)."""
    raw = bytes.fromhex(hex_bytes)
    name, ext = raw[:8].rstrip(b" "), raw[8:11].rstrip(b" ")
    if name[:1] == b"\x05":
        name = b"\xE5" + name[1:]
    whole = name + (b"." + ext if ext else b"")
    for b in whole:
        if b < 0x20 or b == 0x7F or b in b"/\\":
            return whole.decode("cp850"), "byte %02X" % b
    return whole.decode("cp850"), None


def run(args, env, cwd=None):
    return subprocess.run(args, env=env, cwd=cwd, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE)


def mtools_env(scratch, codepage):
    rc = os.path.join(scratch, "mtoolsrc%d" % codepage)
    with open(rc, "w") as out:
        out.write("default_codepage=%d\n" % codepage)
    env = dict(os.environ)
    env.update({"MTOOLS_SKIP_CHECK": "1", "MTOOLS_LOWER_CASE": "0", "MTOOLSRC": rc,
                "LC_ALL": "C.UTF-8", "HOME": scratch})
    return env


def read_listing(text):
    """`mdir -/ -a`: {folder path: bytes of its files}, free bytes, label."""
    sums = {}
    free = None
    label = None
    folder = None
    for line in text.splitlines():
        stripped = line.strip()
        if line.startswith(" Volume in drive : is "):
            label = line[len(" Volume in drive : is "):].strip()
        elif line.startswith("Directory for ::/"):
            folder = line[len("Directory for ::/"):].rstrip("/")
        elif stripped.endswith(" bytes free"):
            free = int(stripped[:-len(" bytes free")].replace(" ", ""))
        elif folder is not None and stripped.endswith(" bytes") and " file" in stripped:
            # "N files  M bytes", or "1 file  M bytes"
            rest = stripped.split(" file", 1)[1].lstrip("s")
            sums[folder] = int(rest[:-len(" bytes")].replace(" ", ""))
            folder = None
    return sums, free, label


def pair(ours, theirs):
    """Pairs our disk paths with mtools' listed paths, exactly, then
    without regard to ASCII case; returns {ours: theirs} and what is left of
    theirs."""
    left = set(theirs)
    paired = {}
    for path in ours:
        if path in left:
            paired[path] = path
            left.discard(path)
    for path in ours:
        if path in paired:
            continue
        same = [t for t in left if t.lower() == path.lower()]
        if len(same) == 1:
            paired[path] = same[0]
            left.discard(same[0])
    return paired, left


def check_disk(image, data, info, tools, scratch, disk):
    index = info["index"]
    if info["faults"] or any(f["faults"] for f in info["files"]):
        faults = info["faults"] + [f["path"] + ": " + f["faults"][0]
                                   for f in info["files"] if f["faults"]]
        disk.skipped = True
        disk.notes.append("skipped: its reading has faults (%s)" % faults[0])
        return
    known = KNOWN.get(info["file_system"]["variant"])
    if known is not None:
        disk.skipped = True
        disk.notes.append("skipped: " + known)
        return
    raw = raw_image(data, info["offset"], info["size"], disk)
    if raw is None:
        disk.skipped = True
        return
    img = os.path.join(scratch, "disk.img")
    with open(img, "wb") as out:
        out.write(raw)

    # Our side: each entry's disk path, made from its stored name and its
    # folder's, and the bytes sorak cuts.
    by_path = {f["path"]: f for f in info["files"]}
    disk_path = {}
    skipped = {}
    for f in info["files"]:
        whole, why = stored_name(f["name_bytes"])
        parent = f["path"].rsplit("/", 1)[0] if "/" in f["path"] else None
        if parent is not None and parent in skipped:
            skipped[f["path"]] = skipped[parent]
            continue
        if why is not None:
            skipped[f["path"]] = why
            disk.notes.append("%s: not compared: its stored name holds %s" % (f["path"], why))
            continue
        disk_path[f["path"]] = (disk_path[parent] + "/" if parent is not None else "") + whole
    cut = os.path.join(scratch, "cut")
    got = run([tools["sorak"], "--files", "-q", "-d", str(index), "-o", cut, image], None)
    if got.returncode != 0:
        disk.differences.append("sorak --files exits %d: %s" %
                                (got.returncode, got.stderr.decode(errors="replace").strip()))

    # mtools' side.
    env = mtools_env(scratch, 850)
    bare = run(["mdir", "-/", "-a", "-b", "-i", img, "::"], env)
    said = bare.stderr.decode(errors="replace").strip()
    # An empty root is "not found" to mdir; then only the root's own listing
    # tells the free space and the label.
    if bare.returncode != 0 and (bare.stdout.strip() or said != 'mdir: File "::" not found'):
        disk.differences.append("mdir cannot read the disk: " + said)
        return
    listed = {}
    for line in bare.stdout.decode("utf-8", errors="replace").splitlines():
        if not line.startswith("::/"):
            continue
        path = line[3:]
        listed[path.rstrip("/")] = path.endswith("/")
    full = run(["mdir", "-/", "-a", "-i", img, "::"], env)
    sums, free, label = read_listing(full.stdout.decode("utf-8", errors="replace"))
    if free is None:
        root = run(["mdir", "-a", "-i", img, "::"], env)
        text = root.stdout.decode("utf-8", errors="replace")
        _, free, label = read_listing(text)
        if "\nNo files\n" in text:
            sums[""] = 0
    out = os.path.join(scratch, "mtools")
    os.mkdir(out)
    copied = run(["mcopy", "-s", "-n", "-i", img, "::", out + "/"], env)
    if copied.returncode != 0:
        disk.differences.append("mcopy -s exits %d: %s" %
                                (copied.returncode,
                                 copied.stderr.decode(errors="replace").strip()))

    paired, left = pair(list(disk_path.values()), list(listed))
    theirs_of = {ours: paired.get(dp) for ours, dp in disk_path.items()}
    # A skipped name is looked for in mtools' listing as it would show it
    # (a `/` in the name shows as a folder's); one it shows some other way
    # is taken to be what mtools lists in its folder that pairs with nothing.
    unpaired_in = {}
    for path in skipped:
        parent = path.rsplit("/", 1)[0] if "/" in path else None
        if parent in skipped:
            continue
        folder = "" if parent is None else theirs_of.get(parent) or ""
        shown = (folder + "/" if folder else "") + stored_name(by_path[path]["name_bytes"])[0]
        if shown in left:
            left.discard(shown)
            left = {p for p in left if not p.startswith(shown + "/")}
            disk.notes.append("mtools lists %s for it" % shown)
        else:
            unpaired_in[folder] = unpaired_in.get(folder, 0) + 1
    for path in sorted(left):
        if any(path.startswith(p + "/") for p in left):
            continue  # under a folder that pairs with nothing: said of it
        folder = path.rsplit("/", 1)[0] if "/" in path else ""
        if unpaired_in.get(folder, 0) > 0:
            unpaired_in[folder] -= 1
            disk.notes.append("mtools lists %s, taken as a name skipped above" % path)
            continue
        disk.differences.append("mtools lists %s%s, which we do not" %
                                (path, "/" if listed[path] else ""))

    for ours in sorted(disk_path):
        f = by_path[ours]
        theirs = theirs_of[ours]
        kind = "folder" if f["is_folder"] else "file"
        if theirs is None:
            disk.differences.append("we list %s %s (on the disk %s); mtools does not" %
                                    (kind, ours, disk_path[ours]))
            continue
        if listed[theirs] != f["is_folder"]:
            disk.differences.append("%s: a %s here, mtools lists a %s" %
                                    (ours, kind, "folder" if listed[theirs] else "file"))
            continue
        if f["is_folder"]:
            continue
        disk.files += 1
        ours_bytes = read_file(os.path.join(cut, ours))
        if ours_bytes is None:
            disk.differences.append("%s: sorak cut no file there" % ours)
        elif len(ours_bytes) != f["size"]:
            disk.differences.append("%s: sorak cuts %d bytes, d88info lists %d" %
                                    (ours, len(ours_bytes), f["size"]))
        their_bytes = read_file(os.path.join(out, theirs))
        if their_bytes is None:
            alone = os.path.join(scratch, "alone")
            run(["mcopy", "-n", "-i", img, "::/" + theirs, alone], env)
            their_bytes = read_file(alone)
            if their_bytes is None:
                disk.differences.append("%s: mcopy copies no file ::/%s" % (ours, theirs))
                continue
            os.remove(alone)
        if len(their_bytes) != f["size"]:
            disk.differences.append("%s: %d bytes here, %d by mtools" %
                                    (ours, f["size"], len(their_bytes)))
        elif ours_bytes is not None and ours_bytes != their_bytes:
            at = next(i for i in range(len(ours_bytes)) if ours_bytes[i] != their_bytes[i])
            disk.differences.append("%s: bytes differ from byte %d (%02X here, %02X by mtools)" %
                                    (ours, at, ours_bytes[at], their_bytes[at]))

    # Each folder's bytes, the free space and the label.
    folders = {"": ""}
    for ours, theirs in theirs_of.items():
        if theirs is not None and by_path[ours]["is_folder"]:
            folders[ours] = theirs
    for ours, theirs in sorted(folders.items()):
        want = sum(f["size"] for f in info["files"] if not f["is_folder"] and
                   (f["path"].rsplit("/", 1)[0] if "/" in f["path"] else "") == ours)
        if theirs not in sums:
            disk.differences.append("mdir -/ gives no total for folder ::/%s" % theirs)
        elif sums[theirs] != want:
            disk.differences.append("folder ::/%s: its files hold %d bytes here, %d by mtools" %
                                    (theirs, want, sums[theirs]))
    want_free = info["free_clusters"] * info["cluster_bytes"]
    if free != want_free:
        disk.differences.append("%d bytes free here, %s by mtools" % (want_free, free))
    evidence = info["file_system"]["evidence"]
    at = evidence.find("; volume label ")
    ours_label = evidence[at + len("; volume label "):] if at >= 0 else None
    if ours_label is not None and not ours_label.isascii():
        disk.notes.append("volume label %r not compared: mtools shows it in code page 850" %
                          ours_label)
    elif label is not None and ours_label is None:
        disk.differences.append("no volume label here, mtools reads %r" % label)
    elif ours_label is not None and label != ours_label.strip():
        disk.differences.append("volume label %r here, %r by mtools" % (ours_label, label))


def read_file(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except OSError:
        return None


def check_image(image, tools):
    """The disks of one image: [(label, Disk)], or a difference of its own."""
    got = run([tools["d88info"], "--files", "--json", image], None)
    try:
        doc = json.loads(got.stdout.decode("utf-8"))
    except ValueError:
        disk = Disk("")
        disk.differences.append("d88info --files --json gives no document (exit %d)" %
                                got.returncode)
        return [disk]
    with open(image, "rb") as f:
        data = f.read()
    disks = []
    for info in doc["disks"]:
        fs = info.get("file_system")
        if not fs or fs["kind"] != "fat12":
            continue
        disk = Disk("disk %d (%s)" % (info["index"], fs["variant"]))
        scratch = tempfile.mkdtemp(prefix="sorak-mtools-")
        try:
            check_disk(image, data, info, tools, scratch, disk)
        finally:
            shutil.rmtree(scratch, ignore_errors=True)
        disks.append(disk)
    return disks


def main(argv):
    keep = False
    jobs = min(4, os.cpu_count() or 1)
    args = []
    i = 0
    while i < len(argv):
        if argv[i] == "--keep":
            keep = True
        elif argv[i] == "--jobs" and i + 1 < len(argv):
            jobs = max(1, int(argv[i + 1]))
            i += 1
        else:
            args.append(argv[i])
        i += 1
    if len(args) != 3:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    folder, d88info, sorak = args
    for tool in ("mdir", "mcopy"):
        if shutil.which(tool) is None:
            print("skipped: %s is not installed (mtools)" % tool)
            return SKIP
    tools = {"d88info": os.path.abspath(d88info), "sorak": os.path.abspath(sorak)}
    images = sorted(os.path.join(folder, name) for name in os.listdir(folder)
                    if name.endswith(".d88")) if os.path.isdir(folder) else []
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        results = list(pool.map(lambda image: check_image(image, tools), images))
    checked_images = checked_disks = skipped = files = differing = 0
    for image, disks in zip(images, results):
        name = os.path.basename(image)
        if disks:
            checked_images += 1
        bad = False
        for disk in disks:
            for note in disk.notes:
                print("note: %s %s: %s" % (name, disk.label, note))
            for difference in disk.differences:
                print("DIFFERS: %s %s: %s" % (name, disk.label, difference))
            bad = bad or bool(disk.differences)
            if disk.skipped:
                skipped += 1
            elif not disk.differences:
                checked_disks += 1
            files += disk.files
        if bad:
            differing += 1
        elif not keep:
            os.remove(image)
    print("%d images, %d FAT12 disks read alike by mtools (%d files), %d skipped, "
          "%d images that differ" % (checked_images, checked_disks, files, skipped, differing))
    if differing:
        print("the images that differ are left in %s" % folder)
        return 1
    if checked_disks == 0:
        print("no FAT12 disk was checked: were the images kept (SORAK_KEEP_IMAGES)?")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
