#!/usr/bin/env python3
"""Generates, from a fixed seed, a folder for the folder-scan benchmark.

    python3 bench/gen-folder.py --out DIR [--files 20000] [--photos 200] [--clips 50] [--seed S] [--force]

DIR/folder holds FILES files in nested sub-folders:
  - PHOTOS JPEG photos made by ffmpeg from synthetic sources: distinct shots,
    byte copies (exact duplicates), re-encodes at a lower quality (similar
    shots) and a few large noisy ones (worth recompressing);
  - CLIPS small clips (320x180, 3 s): distinct clips, byte copies, re-encodes
    at a lower size (duplicate videos) and excerpts (clips inside a longer one);
  - the rest: documents and data of random bytes (most sizes shared by several
    files, some byte-identical), a hidden folder and a package, none of which
    the folder scan lists.
DIR/media-only mirrors the photos and clips as hard links, so that jdupes can
also be timed on exactly the files the scan's exact-duplicate pass sees.
DIR/manifest.json records the counts. Takes seconds: the media are made by a
few ffmpeg runs in parallel and the rest is written straight from a seeded
generator.
"""
import argparse
import concurrent.futures
import json
import os
import random
import shutil
import subprocess
import sys

# Cheap to render and rich enough that a 1024x576 frame makes a JPEG well
# above the similar-photo stage's size floor.
SOURCES = [
    "testsrc2=size={w}x{h}:rate=1",
    "cellauto=size={w}x{h}:rate=1:rule=110",
    "life=size={w}x{h}:rate=1:mold=10:ratio=0.4",
    "cellauto=size={w}x{h}:rate=1:rule=30",
]
CLIP_SOURCES = [
    "testsrc2=size=320x180:rate=25",
    "mandelbrot=size=320x180:rate=25",
    "smptebars=size=320x180:rate=25",
    "cellauto=size=320x180:rate=25:rule=30",
    "life=size=320x180:rate=25:mold=10",
    "rgbtestsrc=size=320x180:rate=25",
]
DOC_EXTENSIONS = [".txt", ".json", ".pdf", ".docx", ".dat", ".log", ".md", ".csv", ".xml", ".bin"]


def ffmpeg(*args):
    subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-y", *args], check=True)


def photo_batch(out, source, count, quality, width, height):
    """`count` frames of a source, one per second of its timeline; testsrc2 gets
    grain, as its flat areas would otherwise make tiny files."""
    vf = "noise=alls=30:allf=t" if source.startswith("testsrc2") else "null"
    os.makedirs(os.path.dirname(out), exist_ok=True)
    ffmpeg("-f", "lavfi", "-i", source.format(w=width, h=height), "-frames:v", str(count), "-vf", vf, "-q:v",
           str(quality), "-start_number", "0", out)


def clip(out, source, seconds=3, offset=0, scale=None):
    os.makedirs(os.path.dirname(out), exist_ok=True)
    vf = ["-vf", f"scale={scale}"] if scale else []
    ffmpeg("-f", "lavfi", "-i", source, "-ss", str(offset), "-t", str(seconds), *vf, "-c:v", "libx264",
           "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-threads", "1", out)


def reencode(src, out, scale, seconds=None, offset=0):
    os.makedirs(os.path.dirname(out), exist_ok=True)
    cut = ["-ss", str(offset), "-t", str(seconds)] if seconds else []
    ffmpeg("-i", src, *cut, "-vf", f"scale={scale}", "-c:v", "libx264", "-preset", "ultrafast", "-crf", "30",
           "-threads", "1", out)


def make_media(root, photos, clips, rng, jobs):
    """Returns the paths of the media made, relative to root."""
    made = []
    big = min(5, photos // 20)
    copies = photos // 10
    similar = photos // 10
    distinct = photos - big - copies - similar
    per_source = -(-distinct // len(SOURCES))
    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        waits = []
        for i, src in enumerate(SOURCES):
            waits.append(pool.submit(photo_batch, f"{root}/Photos/roll{i}/IMG_{i}%03d.jpg", src, per_source, 3, 1024,
                                     576))
        # The first shots of the second roll again, at a lower quality: similar, not identical.
        waits.append(pool.submit(photo_batch, f"{root}/Photos/edited/IMG_E%03d.jpg", SOURCES[1], similar, 10, 1024,
                                 576))
        # Above the recompression floor of 3 MB.
        waits.append(pool.submit(photo_batch, f"{root}/Photos/large/DSC_%03d.jpg", SOURCES[1], big, 1, 3000, 2000))
        n_base = clips // 5
        bases = [f"Videos/base/clip{i:02d}.mp4" for i in range(n_base)]
        others = [f"Videos/other/take{i:02d}.mp4" for i in range(clips - 4 * n_base)]
        for i, rel in enumerate(bases):
            src = CLIP_SOURCES[i % len(CLIP_SOURCES)]
            waits.append(pool.submit(clip, f"{root}/{rel}", src, 3, i * 4))
        for i, rel in enumerate(others):
            src = CLIP_SOURCES[(i + 3) % len(CLIP_SOURCES)]
            waits.append(pool.submit(clip, f"{root}/{rel}", src, 3, 100 + i * 4))
        for w in waits:
            w.result()
        waits = []
        for i, rel in enumerate(bases):
            waits.append(pool.submit(reencode, f"{root}/{rel}", f"{root}/Videos/small/clip{i:02d}-240p.mp4",
                                     "240:136"))
            waits.append(pool.submit(reencode, f"{root}/{rel}", f"{root}/Videos/cuts/clip{i:02d}-cut.mp4",
                                     "320:180", 1.5, 1))
        for w in waits:
            w.result()
    # Drop the frames a batch made beyond the count asked for.
    shots = []
    for dirpath, _, names in os.walk(f"{root}/Photos"):
        shots += [os.path.join(dirpath, n) for n in sorted(names)]
    keep_distinct = [s for s in shots if "/roll" in s][:distinct]
    for s in shots:
        if "/roll" in s and s not in keep_distinct:
            os.remove(s)
    shots = keep_distinct + [s for s in shots if "/roll" not in s]
    for i in range(copies):
        src = keep_distinct[rng.randrange(len(keep_distinct))]
        dst = f"{root}/Photos/copies/{i:03d}/{os.path.basename(src)}"
        os.makedirs(os.path.dirname(dst), exist_ok=True)
        shutil.copyfile(src, dst)
        shots.append(dst)
    for i, rel in enumerate(bases):
        dst = f"{root}/Videos/backup/clip{i:02d}.mp4"
        os.makedirs(os.path.dirname(dst), exist_ok=True)
        shutil.copyfile(f"{root}/{rel}", dst)
    for dirpath, _, names in os.walk(f"{root}/Videos"):
        made += [os.path.relpath(os.path.join(dirpath, n), root) for n in names]
    made += [os.path.relpath(s, root) for s in shots]
    return sorted(made)


def make_documents(root, count, rng):
    """Documents of random bytes; many share a size, some share their bytes."""
    folders = [f"Documents/{a}/{b}" for a in ("work", "home", "archive", "misc") for b in range(50)]
    folders += [".config/app", "Library.bundle/Contents/Resources"]  # hidden folder, package
    for f in folders:
        os.makedirs(f"{root}/{f}", exist_ok=True)
    previous = []
    for i in range(count):
        folder = folders[i % len(folders)]
        ext = DOC_EXTENSIONS[i % len(DOC_EXTENSIONS)]
        if previous and rng.random() < 0.05:
            data = previous[rng.randrange(len(previous))]
        else:
            # Sizes on a coarse grid so that files of equal size are common, as
            # they are in real folders of small documents.
            size = rng.choice((64, 512, 4096, 16384, 65536)) + rng.randrange(64)
            data = rng.randbytes(size)
            if len(previous) < 500:
                previous.append(data)
        with open(f"{root}/{folder}/doc{i:05d}{ext}", "wb") as fh:
            fh.write(data)


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--out", required=True)
    p.add_argument("--files", type=int, default=20000)
    p.add_argument("--photos", type=int, default=200)
    p.add_argument("--clips", type=int, default=50)
    p.add_argument("--seed", type=int, default=20261216)
    p.add_argument("--jobs", type=int, default=4)
    p.add_argument("--force", action="store_true")
    a = p.parse_args()
    if a.files < a.photos + a.clips:
        sys.exit("gen-folder: --files must be at least --photos + --clips")
    if a.clips % 5 != 0 or a.clips < 5:
        sys.exit("gen-folder: --clips must be a positive multiple of 5")
    out = os.path.abspath(a.out)
    root = f"{out}/folder"
    if os.path.exists(root):
        if not a.force:
            sys.exit(f"gen-folder: {root} exists (use --force)")
        shutil.rmtree(out)
    os.makedirs(root)
    rng = random.Random(a.seed)
    media = make_media(root, a.photos, a.clips, rng, a.jobs)
    make_documents(root, a.files - len(media), rng)
    mirror = f"{out}/media-only"
    for rel in media:
        os.makedirs(os.path.dirname(f"{mirror}/{rel}"), exist_ok=True)
        os.link(f"{root}/{rel}", f"{mirror}/{rel}")
    total = sum(len(names) for _, _, names in os.walk(root))
    manifest = {"files": total, "media": len(media), "photos": sum(r.endswith(".jpg") for r in media),
                "clips": sum(r.endswith(".mp4") for r in media), "seed": a.seed}
    with open(f"{out}/manifest.json", "w") as fh:
        json.dump(manifest, fh, indent=2)
    print(json.dumps(manifest))


if __name__ == "__main__":
    main()
