"""source_archive.py FOLDER SOURCE=VERSION...: makes in FOLDER a Debian
archive of source packages, signed by a key of its own, that holds a
stand-in for the sources of each SOURCE at VERSION, and FOLDER/month.sources,
the deb822 sources file that names it (its key within), for make-release's
--source-archive.

Run as `/usr/bin/python3 -I -B tests/source_archive.py` with GNUPGHOME a
folder of the caller's own, where the key is made.  The tests' releases
fetch from it what Debian's archive would give, at no cost: the archive that
this machine reaches may not keep every version installed.
"""

import email.utils
import gzip
import hashlib
import io
import os
import pathlib
import subprocess
import sys
import tarfile
import urllib.parse

SUITE = "bookworm"
KEY = "month's tests <tests@example.org>"


def tarball(top, files):
    """A .tar.gz of FILES (name: text) in the folder TOP, the same bytes at
    each run."""
    data = io.BytesIO()
    with tarfile.open(fileobj=data, mode="w", format=tarfile.GNU_FORMAT) as archive:
        for name, text in files.items():
            content = text.encode()
            info = tarfile.TarInfo(f"{top}/{name}")
            info.size, info.mode = len(content), 0o644
            archive.addfile(info, io.BytesIO(content))
    return gzip.compress(data.getvalue(), mtime=0)


def sums(files):
    """FILES (name: bytes) as a .dsc's or an index's fields list them."""
    sha256 = "".join(f" {hashlib.sha256(data).hexdigest()} {len(data)} {name}\n" for name, data in files.items())
    md5 = "".join(f" {hashlib.md5(data).hexdigest()} {len(data)} {name}\n" for name, data in files.items())
    return f"Checksums-Sha256:\n{sha256}Files:\n{md5}"


def gpg(*arguments, data=None):
    return subprocess.run(["gpg", "--batch", "--quiet", *arguments], input=data, capture_output=True, check=True).stdout


def make(folder, wanted, dsc_edit=lambda dsc: dsc, member=lambda name, upstream: f"{name}_{upstream}.tar.gz", signed=True):
    """The archive of WANTED, (SOURCE, VERSION) each, in FOLDER; DSC_EDIT
    changes the text of each .dsc, and MEMBER names the tarball of each
    source package and upstream version, for the tests of an archive that
    lies; an archive not SIGNED has no InRelease, and its sources file
    trusts it without a key."""
    folder = pathlib.Path(folder).resolve()
    stanzas = []
    for name, version in wanted:
        directory = f"pool/main/{name[0]}/{name}"
        pool = folder / "archive" / directory
        pool.mkdir(parents=True, exist_ok=True)
        upstream = version.split(":", 1)[-1]
        tar = member(name, upstream)
        content = tarball(f"{name}-{upstream}", {
            "README": f"A stand-in for the sources of the Debian source package {name} {version},\n"
                      "for the tests of month's release.\n",
        })
        common = (f"Format: 3.0 (native)\nSource: {name}\nBinary: {name}\nArchitecture: any\nVersion: {version}\n"
                  "Maintainer: month's tests <tests@example.org>\n")
        dsc = dsc_edit(common + sums({tar: content})).encode()
        (pool / tar).parent.mkdir(parents=True, exist_ok=True)
        (pool / tar).write_bytes(content)
        (pool / f"{name}_{upstream}.dsc").write_bytes(dsc)
        stanzas.append(
            common.replace(f"Source: {name}\n", f"Package: {name}\n") + f"Directory: {directory}\n"
            + sums({f"{name}_{upstream}.dsc": dsc, tar: content})
        )
    index = "\n".join(stanzas).encode()
    dists = folder / "archive" / "dists" / SUITE
    (dists / "main" / "source").mkdir(parents=True, exist_ok=True)
    (dists / "main" / "source" / "Sources").write_bytes(index)
    release = (
        f"Origin: month-tests\nLabel: month-tests\nSuite: {SUITE}\nCodename: {SUITE}\n"
        f"Date: {email.utils.formatdate(usegmt=True)}\nArchitectures: source\nComponents: main\n"
        f"SHA256:\n {hashlib.sha256(index).hexdigest()} {len(index)} main/source/Sources\n"
    )
    (dists / "Release").write_text(release, encoding="utf-8")
    uri = "file://" + urllib.parse.quote(str(folder / "archive"))
    stanza = f"Types: deb-src\nURIs: {uri}\nSuites: {SUITE}\nComponents: main\n"
    if not signed:
        (folder / "month.sources").write_text(stanza + "Trusted: yes\n", encoding="utf-8")
        return
    known = subprocess.run(["gpg", "--batch", "--list-secret-keys", KEY], capture_output=True, check=False)
    if known.returncode != 0:
        gpg("--passphrase", "", "--quick-gen-key", KEY, "ed25519", "sign", "never")
    (dists / "InRelease").write_bytes(gpg("--armor", "--clearsign", "--local-user", KEY, data=release.encode()))
    key = gpg("--armor", "--export", KEY).decode()
    # The key within the sources file, as deb822 allows: a line of a
    # single dot for each empty line.
    signed_by = "".join(f" {line or '.'}\n" for line in key.strip().splitlines())
    (folder / "month.sources").write_text(stanza + f"Signed-By:\n{signed_by}", encoding="utf-8")


def main(arguments):
    if len(arguments) < 2 or not all("=" in each for each in arguments[1:]) or "GNUPGHOME" not in os.environ:
        print(__doc__.split("\n\n", 1)[0], file=sys.stderr)
        return 2
    make(arguments[0], [tuple(each.split("=", 1)) for each in arguments[1:]])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
