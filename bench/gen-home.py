#!/usr/bin/env python3
"""Generates a synthetic home folder (and a small system root) for the scan
and measurer benchmarks.

The tree is laid out the way the scan expects a Mac home: caches under
Library/Caches and .cache, developer folders under Library/Developer, code
repositories (real git repositories) with node_modules, target and build
folders, planted duplicates in Downloads/Desktop/Documents, large downloads,
unknown large folders, and traps (hard links, a symlink loop, a symlink to /,
an unreadable folder, odd names, a very deep chain).

Everything follows from the seed: the same seed and sizes give the same
names, the same layout and the same content. Only modification times follow
the clock (old projects are dated relative to now, so that the scan treats
them as old).

Big files are mostly allocated with posix_fallocate (blocks reserved, reads
return zeros, nothing written) so that the allocated sizes cross the scan's
thresholds without writing gigabytes; a configurable part is written with
real pseudo-random data so that a cold run reads from the disk.

Usage:
  gen-home.py --out DIR [--entries N] [--seed S] [--max-bytes B] [--written-bytes B] [--force]
  gen-home.py --out DIR --small      # about 20 000 entries and 640 MiB, for a quick check
  gen-home.py --out DIR --remove     # deletes a generated folder (unreadable and deep parts included)

DIR receives home/, root/ and manifest.json. DIR must not exist unless
--force is given (it is then removed first).
"""

import argparse
import json
import os
import random
import shutil
import stat
import subprocess
import sys
import time

MiB = 1 << 20
GiB = 1 << 30
# The big files' allocated bytes at full scale (what --max-bytes caps).
PLANNED_BIG_BYTES = 6429 * MiB
MARKER = ".gen-home"

# Share of the entries each area gets. The rest (traps, downloads, big
# files) is a few hundred entries.
AREAS = [
    ("Library/Caches/apps", 0.10),
    ("Library/Caches/Google/Chrome", 0.03),
    ("Library/Caches/com.spotify.client", 0.01),
    ("Library/Caches/pip", 0.01),
    ("Library/Caches/go-build", 0.02),
    ("Library/Logs", 0.01),
    ("Library/Application Support", 0.08),
    ("Library/Application Support/Code/CachedData", 0.01),
    ("Library/Containers", 0.04),
    ("Library/Developer/Xcode/DerivedData", 0.05),
    ("Library/Developer/CoreSimulator/Devices", 0.03),
    ("Library/Mail", 0.01),
    (".cache/huggingface", 0.005),
    (".cache/pip", 0.01),
    (".npm/_cacache", 0.05),
    ("go/pkg/mod", 0.04),
    (".cargo/registry/src", 0.03),
    ("Projects", 0.30),  # repositories: node_modules, target, build, sources
    ("Documents", 0.07),
    ("Desktop", 0.005),
    ("Pictures", 0.03),
    ("Pictures/Photos Library.photoslibrary", 0.02),
    ("Music", 0.01),
    (".Trash", 0.01),
    ("root/Applications", 0.02),
    ("root/Library/Caches", 0.005),
]

WORDS = (
    "alpha beta gamma delta report notes invoice draft final summary budget plan photo scan "
    "meeting project design review backup export import config index module helper utils core "
    "render assets theme layout session cache data store shared common local remote client server"
).split()

EXTS = ["txt", "json", "js", "png", "jpg", "md", "html", "css", "dat", "log", "plist", "db", "xml", "bin", ""]


class Gen:
    def __init__(self, out, entries, seed, max_bytes, written_bytes):
        self.out = os.path.abspath(out)
        self.home = os.path.join(self.out, "home")
        self.root = os.path.join(self.out, "root")
        self.target = entries
        self.rng = random.Random(seed)
        self.max_bytes = max_bytes
        self.written_budget = written_bytes
        self.entries = 0
        self.small_bytes = 0
        self.big_allocated = 0
        self.big_written = 0
        self.duplicates = []  # (path, logical size, group)
        # Big files shrink together when the planned total exceeds the cap,
        # so that planted duplicates stay identical.
        self.scale = min(1.0, max_bytes / PLANNED_BIG_BYTES)
        # One pool of pseudo-random bytes; small files take slices of it.
        self.pool = self.rng.randbytes(4 * MiB)
        self.now = time.time()

    def scaled(self, size):
        return int(size * self.scale) // 4096 * 4096

    # -- primitives -------------------------------------------------------

    def mkdir(self, path):
        os.makedirs(path, exist_ok=True)
        self.entries += 1
        return path

    def small_file(self, path, size):
        fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
        if size:
            off = self.rng.randrange(0, len(self.pool) - size)
            os.write(fd, self.pool[off:off + size])
        os.close(fd)
        self.entries += 1
        self.small_bytes += size

    def small_size(self):
        r = self.rng.random()
        if r < 0.35:
            return 0
        if r < 0.85:
            return self.rng.randrange(1, 2048)
        if r < 0.98:
            return self.rng.randrange(2048, 16384)
        return self.rng.randrange(16384, 131072)

    def big_file(self, path, size, written=None, head=None, tail=None):
        """A large file: `size` logical bytes, allocated with fallocate;
        `written` bytes of real data at its start when the budget allows;
        optional marker bytes at the head or the tail to make files of the
        same size differ."""
        size = self.scaled(size)
        written = self.scaled(written) if written else 0
        os.makedirs(os.path.dirname(path), exist_ok=True)
        fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
        try:
            if size:
                os.posix_fallocate(fd, 0, size)
            n = min(written, size)
            if n and self.big_written + n > self.written_budget:
                n = 0
            if n:
                # Seeded by the path so that duplicates share the bytes.
                rng = random.Random(written_seed_of(path))
                block = rng.randbytes(MiB)
                left = n
                while left > 0:
                    k = min(left, MiB)
                    os.write(fd, block[:k])
                    block = block[1:] + block[:1]
                    left -= k
                self.big_written += n
            if head is not None and size >= len(head):
                os.pwrite(fd, head, 0)
            if tail is not None and size >= len(tail):
                os.pwrite(fd, tail, size - len(tail))
        finally:
            os.close(fd)
        self.entries += 1
        self.big_allocated += size
        return size

    def name(self, style):
        r = self.rng
        if style == "hash":
            return "%032x" % r.getrandbits(128)
        if style == "bundle":
            return "com.%s.%s" % (r.choice(WORDS), r.choice(WORDS))
        ext = r.choice(EXTS)
        base = "%s-%s-%d" % (r.choice(WORDS), r.choice(WORDS), r.randrange(1000))
        return base + ("." + ext if ext else "")

    def fill(self, base, count, style="human", files=(10, 40), dirs=(2, 7)):
        """Creates about `count` entries below `base`, breadth first."""
        os.makedirs(base, exist_ok=True)
        queue = [base]
        made = 0
        head = 0
        while made < count and head < len(queue):
            d = queue[head]
            head += 1
            k = min(self.rng.randrange(*files), count - made)
            used = set()
            for _ in range(k):
                n = self.name(style)
                if n in used:
                    continue
                used.add(n)
                self.small_file(os.path.join(d, n), self.small_size())
                made += 1
            for _ in range(self.rng.randrange(*dirs)):
                if made >= count:
                    break
                sub = os.path.join(d, self.name("hash" if style == "hash" else "dir").split(".")[0])
                if os.path.exists(sub):
                    continue
                self.mkdir(sub)
                made += 1
                queue.append(sub)
        return made

    def age(self, path, days):
        t = self.now - days * 86400
        os.utime(path, (t, t), follow_symlinks=False)

    # -- areas ------------------------------------------------------------

    def share(self, area):
        return max(1, int(self.target * dict(AREAS)[area]))

    def caches(self):
        h = self.home
        n = self.share("Library/Caches/apps")
        apps = max(1, n // 800)
        for i in range(apps):
            self.fill(os.path.join(h, "Library/Caches", "com.vendor%d.app%d" % (i, i % 7)), n // apps, "hash")
        chrome = os.path.join(h, "Library/Caches/Google/Chrome/Default/Cache/Cache_Data")
        self.fill(chrome, self.share("Library/Caches/Google/Chrome"), "hash", files=(200, 400), dirs=(0, 1))
        self.fill(os.path.join(h, "Library/Caches/com.spotify.client/Data"), self.share("Library/Caches/com.spotify.client"), "hash")
        self.fill(os.path.join(h, "Library/Caches/pip/http"), self.share("Library/Caches/pip"), "hash")
        self.fill(os.path.join(h, "Library/Caches/go-build"), self.share("Library/Caches/go-build"), "hash", files=(40, 80), dirs=(8, 16))
        self.fill(os.path.join(h, "Library/Logs"), self.share("Library/Logs"))
        self.fill(os.path.join(h, ".cache/pip/wheels"), self.share(".cache/pip"), "hash")
        self.fill(os.path.join(h, ".npm/_cacache"), self.share(".npm/_cacache"), "hash", files=(2, 6), dirs=(8, 16))
        self.fill(os.path.join(h, "go/pkg/mod/github.com"), self.share("go/pkg/mod"))
        self.fill(os.path.join(h, ".cargo/registry/src/index.crates.io-6f17d22bba15001f"), self.share(".cargo/registry/src"))
        self.fill(os.path.join(h, "Library/Developer/Xcode/DerivedData"), self.share("Library/Developer/Xcode/DerivedData"))
        self.fill(os.path.join(h, "Library/Developer/CoreSimulator/Devices"), self.share("Library/Developer/CoreSimulator/Devices"), "hash")
        self.fill(os.path.join(h, "Library/Application Support/Code/CachedData"), self.share("Library/Application Support/Code/CachedData"), "hash")
        n = self.share("Library/Application Support")
        for i in range(max(1, n // 2000)):
            self.fill(os.path.join(h, "Library/Application Support", "App %d" % i), 2000)
        n = self.share("Library/Containers")
        for i in range(max(1, n // 1500)):
            c = os.path.join(h, "Library/Containers", "com.example.sandboxed%d" % i)
            os.makedirs(c, exist_ok=True)
            self.small_file(os.path.join(c, ".com.apple.containermanagerd.metadata.plist"), 300)
            self.fill(os.path.join(c, "Data/Library/Caches"), 1500)
        # A model cache above its 100 MiB floor.
        hub = os.path.join(h, ".cache/huggingface/hub")
        for model, size in (("models--meta-llama--Llama-3.2-1B", 300 * MiB), ("models--openai--whisper-small", 120 * MiB)):
            self.fill(os.path.join(hub, model, "refs"), 3)
            self.big_file(os.path.join(hub, model, "blobs", "%064x" % self.rng.getrandbits(256)), size)
        self.fill(os.path.join(hub, "models--tiny--cached-bits"), self.share(".cache/huggingface"), "hash")
        # Browser cache data block files above the small-file sizes.
        self.big_file(os.path.join(chrome, "data_3"), 64 * MiB, written=8 * MiB)

    def mail_and_backups(self):
        h = self.home
        n = self.share("Library/Mail")
        box = os.path.join(h, "Library/Mail/V10/3F2A9C1E-0000-4000-8000-ACCOUNT00001/INBOX.mbox")
        self.fill(os.path.join(box, "Data/Messages"), n // 2)
        att = os.path.join(box, "Data/Attachments")
        for i in range(max(1, n // 20)):
            d = os.path.join(att, str(1000 + i), "2")
            os.makedirs(d, exist_ok=True)
            self.small_file(os.path.join(d, "scan-%d.pdf" % i), self.rng.randrange(20000, 120000))
        dl = os.path.join(h, "Library/Containers/com.apple.mail/Data/Library/Mail Downloads")
        self.fill(dl, 40, files=(40, 41), dirs=(0, 1))
        backup = os.path.join(h, "Library/Application Support/MobileSync/Backup/00008110-001A2B3C4D5E6F70")
        self.fill(backup, 500, "hash", files=(30, 60), dirs=(4, 8))
        info = os.path.join(backup, "Info.plist")
        with open(info, "w") as f:
            f.write('<?xml version="1.0" encoding="UTF-8"?>\n<plist version="1.0"><dict>'
                    "<key>Product Name</key><string>iPhone 15</string>"
                    "<key>Last Backup Date</key><date>2026-01-02T10:00:00Z</date></dict></plist>\n")

    def repositories(self):
        share = self.share("Projects")
        repos = 12
        per = share // repos
        git_env = dict(os.environ, GIT_CONFIG_GLOBAL="/dev/null", GIT_CONFIG_NOSYSTEM="1",
                       GIT_AUTHOR_DATE="2025-01-01T00:00:00Z", GIT_COMMITTER_DATE="2025-01-01T00:00:00Z")
        git = shutil.which("git")
        for i in range(repos):
            kind = ("node", "rust", "cmake")[i % 3]
            repo = os.path.join(self.home, "Projects", "%s-app-%d" % (kind, i))
            os.makedirs(repo, exist_ok=True)
            self.entries += 1
            src = self.fill(os.path.join(repo, "src"), per // 10)
            if kind == "node":
                with open(os.path.join(repo, "package.json"), "w") as f:
                    json.dump({"name": "app%d" % i, "version": "1.0.0"}, f)
                ignore = "node_modules/\ndist/\n"
                self.node_modules(os.path.join(repo, "node_modules"), per - src)
                self.fill(os.path.join(repo, "dist"), 200)
            elif kind == "rust":
                with open(os.path.join(repo, "Cargo.toml"), "w") as f:
                    f.write('[package]\nname = "app%d"\nversion = "0.1.0"\n' % i)
                ignore = "target/\n"
                self.fill(os.path.join(repo, "target/debug"), per - src, "hash")
                self.big_file(os.path.join(repo, "target/debug/app%d" % i), 40 * MiB)
            else:
                with open(os.path.join(repo, "CMakeLists.txt"), "w") as f:
                    f.write("project(app%d)\n" % i)
                ignore = "build/\n"
                self.fill(os.path.join(repo, "build"), per - src)
                self.small_file(os.path.join(repo, "build/CMakeCache.txt"), 2000)
                self.big_file(os.path.join(repo, "build/libapp%d.a" % i), 30 * MiB)
            with open(os.path.join(repo, ".gitignore"), "w") as f:
                f.write(ignore)
            self.entries += 3
            if git:
                run = lambda *a: subprocess.run([git, "-C", repo, "-c", "user.name=bench", "-c",
                                                 "user.email=bench@example.invalid", *a], env=git_env,
                                                check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                run("init", "-q", "-b", "main")
                run("add", ".gitignore", "src", *[m for m in ("package.json", "Cargo.toml", "CMakeLists.txt")
                                                  if os.path.exists(os.path.join(repo, m))])
                # One repository keeps its build output under version control.
                if i == 0:
                    run("add", "-f", "dist")
                run("commit", "-q", "-m", "initial")
                self.entries += 60  # about what git init and one commit create
            # Old projects: their artefacts are worth recommending.
            # The scan dates a project by its visible entries and the first
            # entries of its sub-folders, so two levels are aged.
            if i % 2 == 0:
                for name in os.listdir(repo):
                    top = os.path.join(repo, name)
                    if name != ".git" and os.path.isdir(top) and not os.path.islink(top):
                        for sub in os.listdir(top):
                            self.age(os.path.join(top, sub), 120)
                    self.age(top, 120)
                for p in (".git/index", ".git/logs/HEAD"):
                    if os.path.exists(os.path.join(repo, p)):
                        self.age(os.path.join(repo, p), 120)

    def node_modules(self, base, count):
        os.makedirs(base, exist_ok=True)
        made = 0
        i = 0
        while made < count:
            scope = "@scope%d/" % (i % 5) if i % 4 == 0 else ""
            pkg = os.path.join(base, "%spkg-%s-%d" % (scope, self.rng.choice(WORDS), i))
            os.makedirs(os.path.join(pkg, "lib"), exist_ok=True)
            self.entries += 2
            made += 2
            self.small_file(os.path.join(pkg, "package.json"), 400)
            self.small_file(os.path.join(pkg, "README.md"), self.rng.randrange(200, 6000))
            self.small_file(os.path.join(pkg, "LICENSE"), 1070)
            made += 3
            for j in range(self.rng.randrange(5, 30)):
                if made >= count:
                    break
                self.small_file(os.path.join(pkg, "lib", "m%d.js" % j), self.small_size())
                made += 1
            i += 1
        # Two hard links between packages, as content-addressed installers make.
        first = os.path.join(base, "pkg-hardlink-source")
        os.makedirs(first, exist_ok=True)
        self.small_file(os.path.join(first, "index.js"), 900)
        for k in range(2):
            os.link(os.path.join(first, "index.js"), os.path.join(first, "index-link%d.js" % k))
            self.entries += 1

    def documents(self):
        h = self.home
        self.fill(os.path.join(h, "Documents"), self.share("Documents"))
        self.fill(os.path.join(h, "Desktop"), self.share("Desktop"))
        self.fill(os.path.join(h, "Pictures/Imports"), self.share("Pictures"))
        self.fill(os.path.join(h, "Pictures/Photos Library.photoslibrary/originals"), self.share("Pictures/Photos Library.photoslibrary"), "hash")
        self.fill(os.path.join(h, "Music/Library"), self.share("Music"))
        self.fill(os.path.join(h, ".Trash"), self.share(".Trash"))
        self.big_file(os.path.join(h, "Movies/holiday-2024.mov"), 400 * MiB, written=16 * MiB)

    def duplicates_and_downloads(self):
        h = self.home
        d, docs, desk = (os.path.join(h, p) for p in ("Downloads", "Documents/Archive", "Desktop"))
        self.fill(d, 300, files=(150, 200), dirs=(2, 4))
        plan = [
            # group, size, written bytes, copies, head marker, tail markers
            ("1g", 1 * GiB, 0, [os.path.join(d, "disk-image-backup.iso"), os.path.join(docs, "disk-image-backup copy.iso")], None, None),
            ("256m", 256 * MiB, 256 * MiB, [os.path.join(d, "dataset-2024.tar"), os.path.join(desk, "dataset-2024 (1).tar")], None, None),
            ("real-a", 96 * MiB, 96 * MiB, [os.path.join(d, "recording-a.wav"), os.path.join(docs, "recording-a.wav")], None, None),
            ("real-b", 80 * MiB, 80 * MiB, [os.path.join(d, "slides-final.key"), os.path.join(desk, "slides-final.key")], None, None),
            # Same size and head, different tails: hashed in full, not duplicates.
            ("tail", 120 * MiB, 0, [os.path.join(d, "vm-snapshot-1.bin"), os.path.join(docs, "vm-snapshot-2.bin")], None, "tails"),
            # Same size, different heads: told apart by the head hash.
            ("head", 64 * MiB, 0, [os.path.join(d, "video-a.mp4"), os.path.join(docs, "video-b.mp4")], "heads", None),
        ]
        for group, size, written, paths, head, tail in plan:
            # Copies of one group are all written or none: partly written
            # copies would no longer be duplicates.
            if written and self.big_written + len(paths) * self.scaled(written) > self.written_budget:
                written = 0
            for k, p in enumerate(paths):
                hm = ("head-%d" % k).encode() * 64 if head else None
                tm = ("tail-%d" % k).encode() * 64 if tail else None
                real = self.big_file(p, size, written=written, head=hm, tail=tm)
                self.duplicates.append({"path": os.path.relpath(p, h), "size": real, "group": group})
        # The same physical file twice is never a duplicate of itself.
        os.link(os.path.join(d, "dataset-2024.tar"), os.path.join(docs, "dataset-2024 hardlink.tar"))
        self.entries += 1
        # Large downloads: installers at and below the 20 MiB boundary.
        for name, size in (("Tool-Installer.dmg", 400 * MiB), ("archive-2023.zip", 150 * MiB),
                           ("driver.pkg", 20 * MiB), ("small-tool.dmg", 20 * MiB - 4096), ("notes-bundle.tar.gz", 45 * MiB)):
            self.big_file(os.path.join(d, name), size)
        self.age(os.path.join(d, "archive-2023.zip"), 200)

    def unknown_large(self):
        h = self.home
        vm = os.path.join(h, "VirtualMachines")
        self.big_file(os.path.join(vm, "Windows 11.vmwarevm", "disk-s001.vmdk"), 500 * MiB)
        self.big_file(os.path.join(vm, "Ubuntu.utm", "Data", "disk.qcow2"), 300 * MiB)
        data = os.path.join(h, "datasets")
        for i in range(3):
            sub = os.path.join(data, "shard-%02d" % i)
            self.fill(sub, 200, "hash")
            self.big_file(os.path.join(sub, "part-%05d.parquet" % i), 180 * MiB)
        # Below the floor: reported by nobody.
        self.big_file(os.path.join(h, "scratch", "small.bin"), 10 * MiB)

    def system_root(self):
        r = self.root
        n = self.share("root/Applications")
        for i in range(max(1, n // 400)):
            app = os.path.join(r, "Applications", "Example %d.app" % i, "Contents")
            self.fill(os.path.join(app, "MacOS"), 3)
            for lang in ("en", "de", "fr", "ja", "zh-Hans", "pt_BR"):
                self.fill(os.path.join(app, "Resources", lang + ".lproj"), 60)
            self.fill(os.path.join(app, "Frameworks"), 30)
        self.fill(os.path.join(r, "Library/Caches"), self.share("root/Library/Caches"), "hash")
        os.makedirs(os.path.join(r, "Library/Developer"), exist_ok=True)

    def traps(self):
        t = os.path.join(self.home, "Documents", "traps")
        os.makedirs(t, exist_ok=True)
        # A symlink loop and two links pointing at each other.
        os.makedirs(os.path.join(t, "loop"), exist_ok=True)
        os.symlink("..", os.path.join(t, "loop", "parent"))
        os.symlink("ping", os.path.join(t, "pong"))
        os.symlink("pong", os.path.join(t, "ping"))
        # A link to the file-system root: never to be followed.
        os.symlink("/", os.path.join(t, "whole-disk"))
        os.symlink("/", os.path.join(self.home, "rootlink"))
        # Hard links inside one folder and across folders.
        self.small_file(os.path.join(t, "original.txt"), 5000)
        for k in range(3):
            os.link(os.path.join(t, "original.txt"), os.path.join(t, "hardlink-%d.txt" % k))
        # Odd names: a newline, invalid UTF-8, a 255-byte name, spaces and
        # leading dashes.
        odd = os.fsencode(t)
        for raw in (b"new\nline.txt", b"bad-\xff\xfe-utf8.txt", b"latin1-caf\xe9.txt", b"x" * 251 + b".txt",
                    b"-rf", b" leading space", b"trailing space ", "emoji-\U0001F600.txt".encode()):
            self.small_file(os.path.join(odd, raw), 100)
        bad_dir = os.path.join(odd, b"dir-\xc3\x28-broken")
        os.makedirs(bad_dir, exist_ok=True)
        self.entries += 1
        self.fill(os.fsdecode(bad_dir), 50)
        # A deep chain: about 120 levels, a path longer than PATH_MAX.
        deep = os.open(t, os.O_RDONLY | os.O_DIRECTORY)
        for level in range(120):
            name = "level-%03d-%s" % (level, "d" * 30)
            os.mkdir(name, dir_fd=deep)
            nxt = os.open(name, os.O_RDONLY | os.O_DIRECTORY, dir_fd=deep)
            os.close(deep)
            deep = nxt
            self.entries += 1
        fd = os.open("bottom.txt", os.O_WRONLY | os.O_CREAT, 0o644, dir_fd=deep)
        os.close(fd)
        os.close(deep)
        self.entries += 1
        # An unreadable folder (root still reads it).
        private = os.path.join(t, "private")
        self.fill(private, 100)
        os.chmod(private, 0)

    def run(self):
        if os.path.lexists(self.out):
            raise SystemExit("gen-home: %s exists (use --force)" % self.out)
        os.makedirs(self.home)
        os.makedirs(self.root)
        # Marks the folder as generated, so that --force and --remove may
        # delete it even when this run stops half-way.
        open(os.path.join(self.out, MARKER), "w").close()
        started = time.time()
        for step in (self.duplicates_and_downloads, self.unknown_large, self.caches, self.mail_and_backups,
                     self.repositories, self.documents, self.system_root, self.traps):
            step()
            print("gen-home: %-24s %9d entries, %6.1f s" % (step.__name__, self.entries, time.time() - started),
                  file=sys.stderr)
        manifest = {
            "entriesRequested": self.target,
            "entriesCreated": self.entries,
            "smallFileBytes": self.small_bytes,
            "bigFileAllocatedBytes": self.big_allocated,
            "bigFileWrittenBytes": self.big_written,
            "duplicates": self.duplicates,
            "home": self.home,
            "root": self.root,
            "seconds": round(time.time() - started, 1),
        }
        with open(os.path.join(self.out, "manifest.json"), "w") as f:
            json.dump(manifest, f, indent=1)
        print(json.dumps({k: v for k, v in manifest.items() if k != "duplicates"}))


def written_seed_of(path):
    # Copies of one duplicate share their bytes: seed by the file name
    # without folder, copy suffixes and extension.
    base = os.path.basename(path).split(".")[0]
    for suffix in (" copy", " (1)", " hardlink"):
        base = base.replace(suffix, "")
    return base


def remove_tree(path):
    # The unreadable folders are made readable again before removal; fd
    # relative, since the deep chain is longer than PATH_MAX.
    for _, dirs, _, dirfd in os.fwalk(path):
        for d in dirs:
            st = os.stat(d, dir_fd=dirfd, follow_symlinks=False)
            if stat.S_ISDIR(st.st_mode) and st.st_mode & 0o700 != 0o700:
                os.chmod(d, stat.S_IRWXU, dir_fd=dirfd)
    shutil.rmtree(path)


def parse_bytes(text):
    text = text.strip().upper()
    for suffix, mult in (("G", GiB), ("M", MiB), ("K", 1024)):
        if text.endswith(suffix):
            return int(float(text[:-1]) * mult)
    return int(text)


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--out", required=True, help="output folder (gets home/, root/, manifest.json)")
    p.add_argument("--entries", type=int, default=1_000_000)
    p.add_argument("--seed", type=int, default=20261216)
    p.add_argument("--max-bytes", default=None, help="cap of the big files' allocated bytes (default 7G per million\n entries, at least 640M; all big files shrink in proportion above it)")
    p.add_argument("--written-bytes", default=None, help="cap of the big files' really written bytes (default 1G per\n million entries, at least 100M)")
    p.add_argument("--small", action="store_true", help="about 20 000 entries, 640 MiB: a quick check")
    p.add_argument("--force", action="store_true", help="remove --out first")
    p.add_argument("--remove", action="store_true", help="only remove --out (a generated folder) and stop")
    a = p.parse_args()
    if a.small:
        a.entries, a.max_bytes, a.written_bytes = 20_000, "640M", "100M"
    # Big files scale with the tree, so that a small tree is not mostly the
    # hashing of the same gigabytes.
    per_million = a.entries / 1_000_000
    max_bytes = parse_bytes(a.max_bytes) if a.max_bytes else max(int(7 * GiB * per_million), 640 * MiB)
    written = parse_bytes(a.written_bytes) if a.written_bytes else max(int(GiB * per_million), 100 * MiB)
    out = os.path.abspath(a.out)
    if os.path.realpath(out) in ("/", os.path.realpath(os.path.expanduser("~"))):
        raise SystemExit("gen-home: refusing to write into %s" % out)
    if (a.force or a.remove) and os.path.lexists(out):
        if not os.path.exists(os.path.join(out, MARKER)):
            raise SystemExit("gen-home: %s was not made by gen-home.py; not removed" % out)
        remove_tree(out)
    if a.remove:
        return
    Gen(out, a.entries, a.seed, max_bytes, written).run()


if __name__ == "__main__":
    main()
