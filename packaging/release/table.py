"""The tables of packaging/, each read once into records with named fields.

targets        the machines that a release is made for (Target)
build-depends  the Debian packages that a release is made with (Need)
licenses       the parts of other projects that a program linked
               statically may take in (License)

A line with too many or too few columns is refused with its place.  Every
name that is derived from a line (each artefact's file, the path of the
program inside it, the Debian architectures of the .debs) is defined here,
once, for the release, its tests, CMake and the benchmark.
"""

import dataclasses
import pathlib
import re


class TableError(Exception):
    """A table that cannot be read as it must be."""


def _lines(path):
    """The lines of a table, with their numbers: neither comments nor
    blank lines."""
    text = path.read_text(encoding="utf-8")
    for number, line in enumerate(text.splitlines(), 1):
        if line.startswith("#") or not line.strip():
            continue
        yield number, line


def _fields(path, number, line, names, last_takes_rest=False):
    """The fields of a line, one for each of `names`, split at white space;
    the last takes the rest of the line if `last_takes_rest`."""
    if last_takes_rest:
        fields = line.split(None, len(names) - 1)
        if fields:
            fields[-1] = fields[-1].rstrip()
    else:
        fields = line.split()
    if len(fields) != len(names):
        raise TableError(
            f"{path}:{number}: {len(fields)} columns where there must be "
            f"{len(names)} ({' '.join(names)}): {line.strip()}"
        )
    return fields


def _optional(field):
    """A column's value, or None for "-"."""
    return None if field == "-" else field


def _listed(field):
    """A column of names with commas between them, or none for "-"."""
    return () if field == "-" else tuple(field.split(","))


# Where the program lies in each kind of package, as the install lays it
# out (cmake/modules/month_install.cmake).
WINDOWS_PROGRAM = "month.exe"
STATIC_PROGRAM = "bin/month"
DEB_PROGRAM = "usr/bin/month"


@dataclasses.dataclass(frozen=True)
class Target:
    """A machine of packaging/targets."""

    name: str
    toolchain: str
    deb: str | None
    emulator: str | None
    cpu: str | None
    needs: tuple[str, ...]

    @property
    def windows(self):
        """A Windows machine, whose program is a .exe in a .zip."""
        return self.name.startswith("win")

    @property
    def system(self):
        """The system of the machine, as CMake names it."""
        return "Windows" if self.windows else "Linux"

    def top(self, version):
        """The folder that the package of the program linked statically
        holds."""
        if self.windows:
            return f"month-{version}-{self.name}"
        return f"month-{version}-Linux-{self.name}"

    def package(self, version):
        """The package of the program linked statically."""
        return self.top(version) + (".zip" if self.windows else ".tar.gz")

    @property
    def program(self):
        """The program, in the package of the program linked statically,
        within its top folder."""
        return WINDOWS_PROGRAM if self.windows else STATIC_PROGRAM

    def deb_package(self, version):
        """The .deb of the program linked dynamically, or None."""
        return None if self.deb is None else f"month_{version}_{self.deb}.deb"

    @property
    def deb_program(self):
        """The program, in the .deb, or None."""
        return None if self.deb is None else DEB_PROGRAM

    def builds(self):
        """The builds of this machine: the name of each (the machine, or
        the Debian architecture of its .deb) and the options that make
        it."""
        builds = [Build(self.name, self, ("-DMONTH_STATIC=ON",))]
        if self.deb is not None:
            builds.append(Build(self.deb, self, ("-DMONTH_PACKAGE_DEB=ON",)))
        return builds


@dataclasses.dataclass(frozen=True)
class Build:
    """One build of a release: its name, its machine and its options."""

    name: str
    target: Target
    options: tuple[str, ...]

    @property
    def static(self):
        return "-DMONTH_STATIC=ON" in self.options

    def package(self, version):
        """The artefact that it makes."""
        if self.static:
            return self.target.package(version)
        return self.target.deb_package(version)

    @property
    def program(self):
        """The program within the artefact (within its top folder, for a
        package of the program linked statically)."""
        return self.target.program if self.static else self.target.deb_program


@dataclasses.dataclass(frozen=True)
class Need:
    """A line of packaging/build-depends, or a package that a machine
    needs: the package, and the commands run from it."""

    package: str
    commands: tuple[str, ...] = ()


@dataclasses.dataclass(frozen=True)
class License:
    """A line of packaging/licenses."""

    part: str
    source: str
    files: tuple[str, ...]
    texts: tuple[str, ...]
    license: str


def read_targets(path):
    names = ("target", "toolchain", "deb", "emulator", "cpu", "needs")
    targets = []
    for number, line in _lines(path):
        name, toolchain, deb, emulator, cpu, needs = _fields(path, number, line, names)
        if any(target.name == name for target in targets):
            raise TableError(f"{path}:{number}: a second line for {name}")
        targets.append(
            Target(name, toolchain, _optional(deb), _optional(emulator), _optional(cpu), _listed(needs))
        )
    if not targets:
        raise TableError(f"{path} names no machine")
    return tuple(targets)


def read_needs(path):
    needs = []
    for _, line in _lines(path):
        package, *commands = line.split()
        needs.append(Need(package, tuple(commands)))
    return tuple(needs)


def read_licenses(path):
    names = ("part", "source", "files", "texts", "license")
    licenses = []
    for number, line in _lines(path):
        part, source, files, texts, license = _fields(path, number, line, names, last_takes_rest=True)
        for name in _listed(files):
            if "(" in name and not re.fullmatch(r"[^()*?\[\]]+\([^()*?\[\]]+\)", name):
                raise TableError(f"{path}:{number}: {name} names no one member of an archive, ARCHIVE(MEMBER)")
        licenses.append(License(part, source, _listed(files), _listed(texts), license))
    return tuple(licenses)


@dataclasses.dataclass(frozen=True)
class Sources:
    """The tables of the sources at `top`."""

    top: pathlib.Path

    @property
    def targets(self):
        return read_targets(self.top / "packaging" / "targets")

    @property
    def licenses(self):
        return read_licenses(self.top / "packaging" / "licenses")

    def needs(self):
        """Every Debian package that a release is made with: the lines of
        packaging/build-depends, each with its commands, then those that
        the machines need, sorted."""
        listed = read_needs(self.top / "packaging" / "build-depends")
        machines = sorted({package for target in self.targets for package in target.needs})
        return listed + tuple(Need(package) for package in machines)

    def architectures(self):
        """The architectures of the libraries of other machines that the
        release needs (libstdc++6:arm64 and the like), which come through
        Debian's multiarch."""
        return sorted({need.package.split(":", 1)[1] for need in self.needs() if ":" in need.package})

    def toolchain(self, target):
        return self.top / "cmake" / "toolchains" / f"{target.toolchain}.cmake"


@dataclasses.dataclass(frozen=True)
class Release:
    """The files of a release of `version` for `targets`."""

    version: str
    targets: tuple[Target, ...]

    @property
    def sources(self):
        return f"month-{self.version}.tar.gz"

    @property
    def buildinfo(self):
        return f"month-{self.version}.buildinfo"

    @property
    def spdx(self):
        return f"month-{self.version}.spdx.json"

    def builds(self):
        return [build for target in self.targets for build in target.builds()]

    def artefacts(self):
        """Every artefact, the sources first."""
        return [self.sources] + [build.package(self.version) for build in self.builds()]

    def files(self, published=()):
        """Every file that SHA256SUMS lists: the artefacts, the files of
        the Debian source packages published beside them (PUBLISHED), then
        the buildinfo and the SPDX document."""
        return self.artefacts() + sorted(published) + [self.buildinfo, self.spdx]

    def deb_architectures(self):
        return sorted(target.deb for target in self.targets if target.deb is not None)
