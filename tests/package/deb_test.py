#!/usr/bin/python3
"""The Debian package as Debian would take it, made by cpack from the build
folder under a loose umask: every entry root's, folders and programs 0755,
everything else 0644, the game stripped, nothing the game never reads but
the copyright, changelog and README, these and the manual page compressed
with gzip -9n, a machine-readable copyright file, a changelog whose last
entry is the package's version, and lintian (where installed) finding no
error or warning but the accepted ones below.

    /usr/bin/python3 tests/package/deb_test.py <build-dir> <repo-root>"""

import glob
import gzip
import io
import os
import re
import shutil
import subprocess
import sys
import tarfile
import tempfile

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))

import e2e_lib as L  # noqa: E402

APP_ID = "io.github.myupo.Myupo"
PROGRAMS = ("usr/games/myupo", "usr/games/myupo-launch", "usr/lib/games/myupo/myupo-verify")
DOCS = ("usr/share/doc/myupo/README.md.gz", "usr/share/doc/myupo/changelog.gz", "usr/share/doc/myupo/copyright")
# Where every file of the package may lie: the game, what it reads, and
# what the desktop, man, systemd and dpkg read.
PLACES = [re.escape(p) + "$" for p in PROGRAMS + DOCS] + [
    r"usr/share/games/myupo/images/[a-z0-9_/]+\.png$", r"usr/share/games/myupo/sounds/[a-z0-9_]+\.wav$",
    r"usr/share/icons/hicolor/(16|32|64|128|256)x\1/apps/myupo\.png$", rf"usr/share/applications/{APP_ID}\.desktop$",
    rf"usr/share/metainfo/{APP_ID}\.metainfo\.xml$", r"usr/share/man/man6/myupo(-launch)?\.6\.gz$",
    r"usr/lib/systemd/user/myupo-stand\.service$"]
# lintian's errors and warnings that stay, each with why.
ACCEPTED = {
    # The project has no public mail address yet: CPACK_PACKAGE_CONTACT
    # (cmake/Install.cmake) and packaging/changelog name it once it has one.
    "bogus-mail-host": "no public mail address yet",
    "bogus-mail-host-in-debian-changelog": "no public mail address yet",
}


def MakePackage(build, folder):
    # A group-writable umask, as on many desktops: the package must not care.
    old = os.umask(0o002)
    try:
        out = subprocess.run(["cpack", "--config", os.path.join(build, "CPackConfig.cmake"), "-B", folder],
                             capture_output=True, text=True)
    finally:
        os.umask(old)
    debs = glob.glob(os.path.join(folder, "myupo_*.deb"))
    if out.returncode != 0 or len(debs) != 1:
        raise RuntimeError("cpack failed: " + out.stdout + out.stderr)
    return debs[0]


def Members(deb):
    data = subprocess.run(["dpkg-deb", "--fsys-tarfile", deb], capture_output=True, check=True).stdout
    with tarfile.open(fileobj=io.BytesIO(data)) as tar:
        members = {m.name.removeprefix("./").rstrip("/"): m for m in tar.getmembers()}
        contents = {name: tar.extractfile(m).read() for name, m in members.items() if m.isfile()}
    members.pop("", None)  # the archive's own "./"
    return members, contents


def CheckEntries(r, members):
    notRoot = [n for n, m in members.items() if (m.uid, m.gid, m.uname, m.gname) != (0, 0, "root", "root")]
    r.check("every entry belongs to root:root", not notRoot, f"{notRoot[:5]}")
    wrong = []
    for name, m in members.items():
        want = 0o755 if m.isdir() or name in PROGRAMS else 0o777 if m.issym() else 0o644
        if m.mode & 0o7777 != want:
            wrong.append(f"{name} {m.mode & 0o7777:o}")
    r.check("folders and the programs 0755, every other file 0644, whatever the umask", not wrong, f"{wrong[:5]}")
    files = [n for n, m in members.items() if not m.isdir()]
    stray = [n for n in files if not any(re.match(p, n) for p in PLACES)]
    r.check("nothing but the game, what it reads and what the system reads (no docs/ pictures)", not stray,
            f"{stray}")
    missing = [p for p in PROGRAMS + DOCS if p not in files]
    r.check("the programs, the copyright, the changelog and the README are there", not missing, f"{missing}")


def CheckStripped(r, contents, scratch):
    path = os.path.join(scratch, "myupo")
    with open(path, "wb") as f:
        f.write(contents["usr/games/myupo"])
    out = subprocess.run(["readelf", "-S", "-W", path], capture_output=True, text=True)
    sections = re.findall(r"\]\s+(\.\S+)", out.stdout)
    debug = [s for s in sections if s == ".symtab" or s.startswith(".debug")]
    r.check("the game is an ELF file with no symbol table or debugging sections",
            out.returncode == 0 and ".text" in sections and not debug, f"{debug} {out.stderr.strip()}")


def CheckCompressed(r, members, contents, root):
    sources = {"usr/share/man/man6/myupo.6.gz": "packaging/myupo.6", "usr/share/doc/myupo/changelog.gz":
               "packaging/changelog", "usr/share/doc/myupo/README.md.gz": "README.md"}
    for name, source in sources.items():
        data = contents.get(name, b"")
        # gzip header: magic, method, flags (FNAME 0x08), mtime (4 bytes), XFL 2 = best compression
        plain = len(data) > 10 and data[:3] == b"\x1f\x8b\x08" and not data[3] & 0x08 and data[4:8] == b"\0\0\0\0"
        with open(os.path.join(root, source), "rb") as f:
            same = plain and gzip.decompress(data) == f.read()
        r.check(f"{name} is {source} by gzip -9n (no name or time inside, best compression)",
                same and data[8] == 2, data[:10].hex())
    link = members.get("usr/share/man/man6/myupo-launch.6.gz")
    r.check("myupo-launch's manual page links to the game's",
            link is not None and link.issym() and link.linkname == "myupo.6.gz")


def ParseCopyright(text):
    """Paragraphs of a DEP-5 file as dicts; a field's value keeps its
    continuation lines."""
    paragraphs = []
    for block in re.split(r"\n\s*\n", text.strip("\n")):
        fields, key = {}, None
        for line in block.split("\n"):
            if line[:1] in (" ", "\t") and key:
                fields[key] += "\n" + line.strip()
            else:
                key, _, value = line.partition(":")
                fields[key] = value.strip()
        paragraphs.append(fields)
    return paragraphs


def CheckCopyright(r, contents):
    text = contents["usr/share/doc/myupo/copyright"].decode("utf-8")
    header, *rest = ParseCopyright(text)
    r.check("copyright: a DEP-5 header",
            header.get("Format") == "https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"
            and header.get("Upstream-Name") == "myupo", f"{header}")
    files = [p for p in rest if "Files" in p]
    texts = {p["License"].split("\n")[0]: p["License"] for p in rest if "Files" not in p and "License" in p}
    r.check("copyright: the first Files paragraph is *, and each has its holders and licence",
            files and files[0]["Files"] == "*" and all(p.get("Copyright") and p.get("License") for p in files))
    used = {name for p in files for name in re.split(r" and | or ", p["License"].split("\n")[0])}
    r.check("copyright: every licence named has a paragraph with its text, and none more",
            used == set(texts) and all("\n" in t for t in texts.values()), f"named {used}, given {set(texts)}")
    common = [n for n in texts if os.path.isfile(f"/usr/share/common-licenses/{n}")]
    r.check("copyright: a licence Debian keeps in common-licenses is pointed to there",
            all(f"/usr/share/common-licenses/{n}" in texts[n] for n in common), f"{common}")
    r.check("copyright: the instruments' samples in the tune keep their licence", any(
        p["Files"] == "sounds/bgm.wav" and "Frank Wen" in p["Copyright"] and "Expat" in p["License"] for p in files))


def CheckChangelog(r, deb, contents, scratch):
    path = os.path.join(scratch, "changelog")
    with open(path, "wb") as f:
        f.write(gzip.decompress(contents["usr/share/doc/myupo/changelog.gz"]))
    version = subprocess.run(["dpkg-deb", "-f", deb, "Version"], capture_output=True, text=True).stdout.strip()
    out = subprocess.run(["dpkg-parsechangelog", "-l", path, "-S", "Version"], capture_output=True, text=True)
    r.check(f"changelog: parses, and its last entry is the package's version {version}",
            out.returncode == 0 and out.stdout.strip() == version and version, (out.stdout + out.stderr).strip())


def CheckLintian(r, deb):
    if not shutil.which("lintian"):
        print("SKIP lintian: not installed (Debian package lintian)", flush=True)
        return
    out = subprocess.run(["lintian", "--allow-root", "--fail-on", "none", deb], capture_output=True, text=True)
    print(out.stdout.rstrip(), flush=True)
    r.check("lintian runs", out.returncode == 0, out.stderr.strip())
    tags = re.findall(r"^([EW]): myupo(?: \S+)?: (\S+)", out.stdout, re.M)
    found = sorted({f"{level}: {tag}" for level, tag in tags if tag not in ACCEPTED})
    r.check("lintian: no error or warning beyond the accepted ones", out.returncode == 0 and not found, f"{found}")


def main():
    if len(sys.argv) != 3:
        print(f"usage: {sys.argv[0]} <build-dir> <repo-root>", file=sys.stderr)
        return 2
    build, root = (os.path.abspath(a) for a in sys.argv[1:])
    r = L.Results()
    scratch = tempfile.mkdtemp(prefix="myupo_deb_")
    try:
        deb = MakePackage(build, scratch)
        members, contents = Members(deb)
        r.Scenario("entries", CheckEntries, members)
        r.Scenario("stripped", CheckStripped, contents, scratch)
        r.Scenario("compressed", CheckCompressed, members, contents, root)
        r.Scenario("copyright", CheckCopyright, contents)
        r.Scenario("changelog", CheckChangelog, deb, contents, scratch)
        r.Scenario("lintian", CheckLintian, deb)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    r.Finish()


if __name__ == "__main__":
    sys.exit(main())
