"""The buildinfo of a release, in Debian's format (deb-buildinfo(5)).

No time, path or host of the build, but its checksums, its environment and
the exact version of every package that might have changed its bytes.
Installed-Build-Depends is computed from dpkg's database by
dpkg-genbuildinfo: the essential packages, build-essential and the
release's build dependencies, with all their dependencies, all alternatives
and every installed provider of a virtual package included; a package of
another architecture than the build machine's is named with it.
Build-Tainted-By, from dpkg-genbuildinfo too, names what of the machine may
have changed the bytes (programs in /usr/local, say).
"""

import os
import shutil
import tempfile

import tools
from tools import digests, output

# The fields of dpkg-genbuildinfo's that the buildinfo takes.
DPKG_FIELDS = ("Build-Tainted-By", "Installed-Build-Depends")


def checksums(folder, artefacts):
    """The lines of the fields Checksums-Md5, Checksums-Sha1 and
    Checksums-Sha256 for every artefact."""
    lines = {"Md5": [], "Sha1": [], "Sha256": []}
    for artefact in artefacts:
        path = os.path.join(folder, artefact)
        size = os.path.getsize(path)
        for field, digest in zip(lines, digests(path, "md5", "sha1", "sha256")):
            lines[field].append(f" {digest} {size} {artefact}")
    return [line for field in lines for line in [f"Checksums-{field}:", *lines[field]]]


def environment_field(environment):
    """The field Environment: the environment of the builds, but where the
    machine keeps its tools, its temporary files and its users' homes."""
    kept = sorted(f"{name}={value}" for name, value in environment.items() if name not in ("PATH", "TMPDIR", "HOME"))
    return ["Environment:"] + [' {}="{}"'.format(*line.split("=", 1)) for line in kept]


def dpkg_fields(genbuildinfo_output):
    """The fields of DPKG_FIELDS, with their lines, of what dpkg-genbuildinfo
    wrote."""
    kept, keep = [], False
    for line in genbuildinfo_output.splitlines():
        if line[:1] not in ("", " "):
            keep = line in (field + ":" for field in DPKG_FIELDS)
        if keep:
            kept.append(line)
    return kept


def genbuildinfo(needs, version, changelog, architecture, environment):
    """What dpkg-genbuildinfo writes for a Debian source package that
    build-depends on NEEDS (packages), as the release is dated by
    CHANGELOG."""
    work = tempfile.mkdtemp(dir=environment.get("TMPDIR"))
    try:
        package = os.path.join(work, "month")
        os.makedirs(os.path.join(package, "debian"))
        tools.write_file(
            os.path.join(package, "debian", "control"),
            f"Source: month\nBuild-Depends: {', '.join(needs)}\n\n"
            "Package: month\nArchitecture: any\nDescription: -\n -\n",
        )
        shutil.copyfile(changelog, os.path.join(package, "debian", "changelog"))
        tools.write_file(os.path.join(package, "debian", "files"), f"month_{version}_{architecture}.deb utils optional\n")
        tools.write_file(os.path.join(work, f"month_{version}_{architecture}.deb"), "")
        return output(["dpkg-genbuildinfo", "--build=any", "-O"], environment, cwd=package)
    finally:
        shutil.rmtree(work)


def write_text(release, folder, architecture, vendor, dpkg_lines, environment):
    """The buildinfo of RELEASE whose artefacts lie in FOLDER, built on a
    machine of ARCHITECTURE and VENDOR in ENVIRONMENT, with the lines of
    dpkg-genbuildinfo's fields DPKG_LINES."""
    lines = [
        "Format: 1.0",
        "Source: month",
        "Binary: month",
        f"Architecture: {' '.join(['source', *release.deb_architectures()])}",
        f"Version: {release.version}",
        *checksums(folder, release.artefacts()),
        f"Build-Origin: {vendor}",
        f"Build-Architecture: {architecture}",
        *dpkg_lines,
        *environment_field(environment),
    ]
    return "\n".join(lines) + "\n"


def installed_build_depends(text):
    """The packages that a buildinfo's Installed-Build-Depends names, as dpkg
    names them (with the architecture of another machine's)."""
    names, within = set(), False
    for line in text.splitlines():
        if not line.startswith(" "):
            within = line == "Installed-Build-Depends:"
        elif within:
            names.add(line.split()[0])
    return names


def write(release, folder, needs, changelog, environment):
    """The buildinfo, asking dpkg for what it knows of the machine."""
    architecture = output(["dpkg", "--print-architecture"], environment).strip()
    vendor = output(["dpkg-vendor", "--query", "Vendor"], environment).strip()
    fields = dpkg_fields(genbuildinfo(needs, release.version, changelog, architecture, environment))
    return write_text(release, folder, architecture, vendor, fields, environment)
