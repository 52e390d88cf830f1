"""The notices of the parts of other projects in a program linked statically.

From the linker's map of the program, every file of another project that the
link took in; from dpkg, the Debian package and version that holds it and
the source package that it was built from (a cross package's Built-Using
names it); from packaging/licenses, its part and its license.  The notices
that those licenses ask to go with the program are written from them, and
the parts, one a line, for the release's SPDX document.
"""

import dataclasses
import fnmatch
import hashlib
import os
import re
import sys

from tools import Failure, Source

# What a part of the program is: a package's files of one part, from one
# source, with their license.
FIELDS = (
    "part",
    "license",
    "package",
    "architecture",
    "version",
    "source",
    "source_version",
    "builder",
    "builder_version",
)


@dataclasses.dataclass(frozen=True)
class Part:
    """The files of one part of another project that a Debian package holds:
    the builder is the package's own source package, which is the source
    but for a cross package's."""

    part: str
    license: str
    package: str
    architecture: str
    version: str
    source: str
    source_version: str
    builder: str
    builder_version: str
    files: tuple[str, ...]

    def line(self):
        """The part as a line of third-party-parts.tsv."""
        return "\t".join([getattr(self, field) for field in FIELDS] + [" ".join(self.files)]) + "\n"

    def source_packages(self):
        """The Debian source packages whose sources are the part's: the
        source, and, for a cross package, the package's own, which built it
        from that."""
        return list(dict.fromkeys([Source(self.source, self.source_version), Source(self.builder, self.builder_version)]))

    @classmethod
    def read(cls, line):
        fields = line.rstrip("\n").split("\t")
        if len(fields) != len(FIELDS) + 1:
            raise Failure(f"a part has {len(fields)} fields, not {len(FIELDS) + 1}: {line.rstrip()}")
        return cls(*fields[:-1], tuple(fields[-1].split(" ")))


def read_parts(path):
    with open(path, encoding="utf-8", errors="surrogateescape") as file:
        return [Part.read(line) for line in file]


def linked(map_text, build):
    """The files of the link that the map shows, but those of the build:
    each archive that a member was taken from, and each object file loaded;
    and the members taken from each archive."""
    files, members = set(), {}
    among_members = False
    for line in map_text.splitlines():
        if not among_members and line.startswith("Archive member included"):
            among_members = True
        elif among_members and re.fullmatch(r"[A-Z][a-z]* [a-z]* sections", line):
            among_members = False
            continue
        member = re.match(r"(/.*?\.a)\(([^()]*)\)(?=\s|$)", line) if among_members else None
        loaded = re.fullmatch(r"LOAD (/.*\.o)", line)
        if member:
            files.add(os.path.normpath(member[1]))
            members.setdefault(os.path.normpath(member[1]), set()).add(member[2])
        if loaded:
            files.add(os.path.normpath(loaded[1]))
    kept = sorted(file for file in files if f"{build}/" not in file)
    return kept, {file: members.get(file, set()) for file in kept}


def terms_of(expression):
    """The terms of a license expression that ANDs them, without brackets."""
    return [term.strip("()") for term in expression.split(" AND ")]


def and_terms(terms):
    """TERMS, each once, ANDed: each in brackets where it has a WITH and is
    not alone."""
    unique = list(dict.fromkeys(terms))
    return " AND ".join(f"({term})" if " " in term and len(unique) > 1 else term for term in unique)


def row_of(licenses, source, file):
    """The line of LICENSES of the source package SOURCE that names FILE,
    or None."""
    name = os.path.basename(file)
    return next((row for row in licenses if row.source == source and name in row.files), None)


def _built_from(package):
    """The source packages that PACKAGE is built from, each "NAME=VERSION":
    its own, then those that its Built-Using names."""
    return [f"{package.source}={package.source_version}", *package.built_using]


def by_source(files, licenses, dpkg):
    """Each package that holds some of FILES, with its files of them and the
    source package (a Source) that they are of: the first that the package
    is built from whose lines of LICENSES give them all, or None; and the
    files that no package holds."""
    holders = dpkg.holders(files)
    held = {}
    for file in files:
        if holders[file]:
            held.setdefault(holders[file][0], []).append(file)
    found = []
    for holder, its_files in held.items():
        package = dpkg.package(holder)
        candidates = [Source(*each.split("=", 1)) for each in _built_from(package)]
        source = next(
            (each for each in candidates if all(row_of(licenses, each.name, file) for file in its_files)), None
        )
        found.append((package, its_files, source))
    return found, [file for file in files if not holders[file]]


def _member_terms(rows, part, file, members):
    """The license terms that ROWS, lines of members, add to PART for the
    members of the archive FILE that MEMBERS (each archive's members linked
    in) has."""
    terms = []
    for row in rows:
        for entry in row.files:
            archive, _, pattern = entry.rstrip(")").partition("(")
            if row.part == part and archive == os.path.basename(file) and fnmatch.filter(members.get(file, ()), pattern):
                terms += terms_of(row.license)
    return terms


def find_parts(files, licenses, dpkg, members=None):
    """The parts that `files` are, with their texts: a part for each package,
    its files together; and the files that no package holds.  A package's
    files are those of one source package, as by_source finds it.  A line
    whose files are members, ARCHIVE(MEMBER) with MEMBER a pattern of
    fnmatch, adds its license to its part's where MEMBERS (each archive's
    members linked in) has one."""
    members = members or {}
    by_members = [row for row in licenses if any("(" in name for name in row.files)]
    licenses = [row for row in licenses if row not in by_members]
    held_by, unowned = by_source(files, licenses, dpkg)
    found = []
    # The licenses that the members linked in add, for all of the part's
    # files of the package.
    added = {}
    for package, held, source in held_by:
        built_from = _built_from(package)
        for file in held:
            if not any(row_of(licenses, candidate.split("=", 1)[0], file) for candidate in built_from):
                raise Failure(
                    f"{file}, of {package.name} {package.version} (built from {' '.join(built_from)}), "
                    "is linked in, but packaging/licenses gives no license for it"
                )
        if source is None:
            raise Failure(
                f"{' '.join(held)}, of {package.name} {package.version}, are linked in, but no one source package "
                f"that it is built from ({' '.join(built_from)}) has them all in packaging/licenses"
            )
        for file in held:
            row = row_of(licenses, source.name, file)
            found.append(
                (
                    row.part,
                    row.license,
                    package.name,
                    package.architecture,
                    package.version,
                    source.name,
                    source.version,
                    package.source,
                    package.source_version,
                    ",".join(row.texts) or "-",
                    os.path.basename(file),
                )
            )
            added.setdefault((row.part, package.name), []).extend(_member_terms(by_members, row.part, file, members))
    found = [
        (fields[0], and_terms(terms_of(fields[1]) + added[fields[0], fields[2]]), *fields[2:]) for fields in found
    ]
    # One part a package, its files together, in the order of their fields.
    grouped = {}
    for fields in sorted(found, key="\t".join):
        grouped.setdefault(fields[:10], []).append(fields[10])
    return [(Part(*key[:9], tuple(names)), key[9]) for key, names in grouped.items()], unowned


def _read(root, path):
    with open(root + path, encoding="utf-8", errors="surrogateescape") as file:
        return file.read()


def write_text(parts, version, program, toolchain, root="/", unowned=()):
    """The notices, as text, of `parts` (each with its texts) in month
    VERSION, whose package holds the program as PROGRAM, built with
    cmake/toolchains/TOOLCHAIN.cmake (or None), and of the files linked in
    that no package holds, UNOWNED; the copyright files and license texts
    are read under ROOT."""
    root = root.rstrip("/")
    out = [
        f"The parts of other projects in month {version}",
        "",
        "month's own code is under the MIT License, which LICENSE beside this",
        f"file holds.  Its program, {program}, is linked statically: it holds",
        "these parts of other projects too, from Debian's packages, each under",
        "its own license:",
    ]
    for part, _ in parts:
        out += ["", f"  {part.part}, under {part.license}:"]
        out.append(f"    {' '.join(part.files)} of {part.package} {part.version} ({part.architecture}),")
        if part.builder == part.source:
            out.append(f"    built from Debian's source package {part.source} {part.source_version}")
        else:
            out.append(f"    built by Debian's source package {part.builder} {part.builder_version} from")
            out.append(f"    its source package {part.source} {part.source_version}")

    for part, _ in parts:
        if "LGPL" not in part.license:
            continue
        same = part.builder == part.source
        out += ["", "", f"{part.part}, under the GNU Lesser General Public License", ""]
        out.append(f"The program holds {part.part}, linked statically, under {part.license}.")
        published = part.source_packages()
        out.append(f"Its exact sources are those of Debian's source package {part.source},")
        if same:
            out.append(f"version {part.source_version}.  The release of month {version} publishes")
        else:
            out.append(f"version {part.source_version}, as its source package {part.builder} {part.builder_version}")
            out.append(f"builds them.  The release of month {version} publishes")
        out += [
            "them beside its downloads, as Debian's archive had them: each source",
            "package's .dsc and the files that it names, which `dpkg-source -x`",
            "unpacks:",
            "",
        ]
        out += [f"    {source.dsc}" for source in published]
        out += ["", "Debian keeps them too, at", ""]
        out += [f"    {source.snapshot}" for source in published]
        out += [
            "",
            f"To link the program anew with another build of {part.part}, or with one",
            "that you changed, as the license's section 6 provides: the release's",
            f"month-{version}.tar.gz holds month's own sources, which build the",
            "program linked statically.  Put the libraries and start files that",
            "you changed (libc.a, crt1.o, ...) in one folder and give its absolute",
            "path, without spaces or quotes, in place of /your/lib: the compiler",
            "takes what it finds there (-B for the start files, -L for the",
            "libraries) before its own.",
            "",
            f"    tar -xzf month-{version}.tar.gz",
            f"    cmake -S month-{version} -B build -DMONTH_STATIC=ON \\",
        ]
        if toolchain:
            out.append(f"      --toolchain cmake/toolchains/{toolchain}.cmake \\")
        out += [
            '      -DCMAKE_EXE_LINKER_FLAGS="-static -B/your/lib -L/your/lib"',
            "    cmake --build build",
            "",
            "build/month is the program.  The notices that the build writes beside",
            "it, build/THIRD-PARTY-NOTICES, list the files linked in that no Debian",
            "package holds: the notices of what they hold are yours to write.",
        ]

    excepted = sorted({part.part for part, _ in parts if "WITH GCC-exception-3.1" in part.license})
    if excepted:
        out += [
            "",
            "",
            "The GCC Runtime Library Exception",
            "",
            f"{', '.join(excepted[:-1])} and {excepted[-1]} are under the GNU General Public License,"
            if len(excepted) > 1 else f"{excepted[0]} is under the GNU General Public License,",
            "version 3 or later, with the GCC Runtime Library Exception, version",
            "3.1, which lets a program that GCC compiled and linked with them be",
            "passed on under terms of its own.  Debian's copyright files of their",
            "packages, below, hold the exception's text.",
        ]

    if unowned:
        out += [
            "",
            "",
            "Files of no Debian package",
            "",
            f"The program holds {'this file' if len(unowned) == 1 else 'these files'} too, which no Debian package holds: the",
            "notices that the licenses of what they hold ask for are not written",
            "here, and are yours to write.",
            "",
        ]
        out += [f"    {file}" for file in unowned]

    out += ["", "", "Debian's copyright files of these packages"]
    # Packages of one source often have the same copyright file: each text
    # once, headed by all of them.
    heads, first = {}, {}
    for part, _ in parts:
        copyright = f"/usr/share/doc/{part.package}/copyright"
        if not os.path.isfile(root + copyright):
            raise Failure(f"{part.package} has no {copyright}")
        text = _read(root, copyright)
        digest = hashlib.sha256(text.encode("utf-8", "surrogateescape")).hexdigest()
        first.setdefault(digest, text)
        head = f"==== {copyright}, of {part.package} {part.version}"
        if head not in heads.setdefault(digest, []):
            heads[digest].append(head)
    text = "\n".join(out) + "\n"
    for digest, copyright in first.items():
        text += "\n" + "".join(head + "\n" for head in heads[digest]) + "\n" + copyright
    text += "\n\nThe license texts that these copyright files name\n"
    texts = sorted({name for _, names in parts for name in names.split(",") if name != "-"})
    for name in texts:
        path = f"/usr/share/common-licenses/{name}"
        text += f"\n==== {path}\n\n" + _read(root, path)
    return text


def with_crlf(text):
    """TEXT with each line ended by CR LF."""
    lines = text.split("\n")
    ended = lines[-1] == ""
    if ended:
        lines.pop()
    return "".join(line + "\r\n" for line in lines) if ended else "\r\n".join(lines) + "\r"


def write_atomically(path, text):
    with open(path + ".new", "w", encoding="utf-8", errors="surrogateescape", newline="") as file:
        file.write(text)
    os.replace(path + ".new", path)


def write(map_path, build, version, program, toolchain, notices, parts_path, licenses, dpkg, crlf=False, root="/"):
    """Writes NOTICES and PARTS of the program linked statically in BUILD,
    from its map."""
    with open(map_path, encoding="utf-8", errors="surrogateescape") as file:
        files, members = linked(file.read(), os.path.realpath(build))
    if not files:
        raise Failure(f"{map_path} names no file that the link took in")
    parts, unowned = find_parts(files, licenses, dpkg, members)
    for file in unowned:
        print(
            f"release notices: {file} is no Debian package's: the notices of what it holds are yours to write",
            file=sys.stderr,
        )
    text = write_text(parts, version, program, toolchain, root, unowned)
    write_atomically(notices, with_crlf(text) if crlf else text)
    write_atomically(parts_path, "".join(part.line() for part, _ in parts))
