"""The notices of the parts of other projects in a program linked statically.

From the linker's map of the program, every file of another project that the
link took in, and the members of its archives whose code the program keeps;
from dpkg, the Debian package and version that holds it and
the source package that it was built from (a cross package's Built-Using
names it); from packaging/licenses, its part and its license.  The notices
that those licenses ask to go with the program are written from them, and
the parts, one a line, for the release's SPDX document.
"""

import dataclasses
import os
import re
import string
import sys
import textwrap
import typing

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
    "members",
)


@dataclasses.dataclass(frozen=True)
class Part:
    """The files of one part of another project that a Debian package holds:
    the builder is the package's own source package, which is the source
    but for a cross package's.  MEMBERS says which members of its archives
    that the program keeps take in a license beyond the part's own:
    "LICENSE: ARCHIVE(MEMBER) ...", with "; " between licenses, or "-"."""

    part: str
    license: str
    package: str
    architecture: str
    version: str
    source: str
    source_version: str
    builder: str
    builder_version: str
    members: str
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


# An input section that the memory map places: its name (or nothing, where
# the name has a line of its own), address, size and file, here a member of
# an archive.
PLACED_MEMBER = re.compile(r" (?:\S+)?\s+0x[0-9a-f]+\s+0x([0-9a-f]+) (/.*?\.a)\(([^()]*)\)")


def linked(map_text, build):
    """The files of the link that the map shows, but those of the build:
    each archive that a member was taken from, and each object file loaded;
    and, for each archive, the members whose code the program keeps: those
    of which the memory map places a section of some bytes.  A member that
    the link loaded and then discarded, every section of it under
    "Discarded input sections" or of no byte, is not kept."""
    files, members = set(), {}
    part = None
    for line in map_text.splitlines():
        if line.startswith("Archive member included"):
            part = "members"
        elif line in ("Discarded input sections", "Memory Configuration", "Merging program properties"):
            part = None
        elif line == "Linker script and memory map":
            part = "map"
        member = re.match(r"(/.*?\.a)\(([^()]*)\)(?=\s|$)", line) if part == "members" else None
        placed = PLACED_MEMBER.fullmatch(line) if part == "map" else None
        loaded = re.fullmatch(r"LOAD (/.*\.o)", line)
        if member:
            files.add(os.path.normpath(member[1]))
        if placed and int(placed[1], 16):
            members.setdefault(os.path.normpath(placed[2]), set()).add(placed[3])
        if loaded:
            files.add(os.path.normpath(loaded[1]))
    kept = sorted(file for file in files if f"{build}/" not in file)
    return kept, {file: members.get(file, set()) for file in kept}


def under_lgpl(expression):
    """Whether EXPRESSION has a term of the LGPL without an exception that
    lets any program link it."""
    return any(term.startswith("LGPL-") and " WITH " not in term for term in terms_of(expression))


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


def _member_rows(rows, part, file, members):
    """The lines of ROWS, lines of members, that add to PART for the members
    of the archive FILE that MEMBERS (each archive's members that the
    program keeps) has, each with those members."""
    found = []
    for row in rows:
        named = [entry for entry in row.files if row.part == part
                 and entry.partition("(")[0] == os.path.basename(file)
                 and entry.partition("(")[2].removesuffix(")") in members.get(file, ())]
        if named:
            found.append((row, named))
    return found


def _members_field(rows):
    """The members field of a part that ROWS (each with its members kept)
    add to."""
    by_term = {}
    for row, named in rows:
        for term in terms_of(row.license):
            by_term.setdefault(term, []).extend(each for each in named if each not in by_term[term])
    return "; ".join(f"{term}: {' '.join(sorted(named))}" for term, named in by_term.items()) or "-"


def members_of(part):
    """Each license that members of PART take in, with those members, as
    its members field gives them."""
    if part.members == "-":
        return []
    return [(term, named.split(" ")) for term, _, named in (each.partition(": ") for each in part.members.split("; "))]


class Linked(typing.NamedTuple):
    """A part that the program links, and the names of the texts of
    /usr/share/common-licenses that its notices hold."""

    part: Part
    texts: tuple[str, ...]


def find_parts(files, licenses, dpkg, members=None):
    """The parts that `files` are, each a Linked: a part for each package,
    its files together; and the files that no package holds.  A package's
    files are those of one source package, as by_source finds it.  A line
    whose files are members, ARCHIVE(MEMBER), adds its license and texts to
    its part's where MEMBERS (each archive's members that the program
    keeps) has one."""
    members = members or {}
    by_members = [row for row in licenses if any("(" in name for name in row.files)]
    licenses = [row for row in licenses if row not in by_members]
    held_by, unowned = by_source(files, licenses, dpkg)
    # Each file held, with its package, source package and line of
    # LICENSES; and, for each part of a package, the lines of members
    # linked in that add to it, for all of its files.
    held_files, added = [], {}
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
            held_files.append((package, source, row, os.path.basename(file)))
            added.setdefault((row.part, package.name), []).extend(_member_rows(by_members, row.part, file, members))
    # A part's license and texts take in those of its members kept.
    each_file = []
    for package, source, row, name in held_files:
        rows = added[row.part, package.name]
        part = Part(
            row.part, and_terms(terms_of(row.license) + [term for each, _ in rows for term in terms_of(each.license)]),
            package.name, package.architecture, package.version, source.name, source.version,
            package.source, package.source_version, _members_field(rows), (),
        )
        texts = tuple(dict.fromkeys([*row.texts, *(text for each, _ in rows for text in each.texts)]))
        each_file.append((part, texts, name))
    # One part a package, its files together, in the order of their fields.
    grouped = {}
    for part, texts, name in sorted(
        each_file, key=lambda each: (*(getattr(each[0], field) for field in FIELDS), ",".join(each[1]) or "-", each[2])
    ):
        grouped.setdefault((part, texts), []).append(name)
    return [Linked(dataclasses.replace(part, files=tuple(names)), texts) for (part, texts), names in grouped.items()], unowned


# The permission to link that GCC's files under the GPL, version 2, and the
# LGPL, version 2.1, give (SPDX's GCC-exception-2.0), as libiberty's
# cp-demangle.c words it.
GCC_EXCEPTION_2_0 = (
    "In addition to the permissions in the GNU General Public License, the",
    "Free Software Foundation gives you unlimited permission to link the",
    "compiled version of this file into combinations with other programs,",
    "and to distribute those combinations without any restriction coming",
    "from the use of this file.  (The General Public License restrictions",
    "do apply in other respects; for example, they cover modification of",
    "the file, and distribution when not linked into a combined",
    "executable.)",
)


def _wrapped(text, width=72, **indents):
    """TEXT in lines of at most WIDTH characters, broken at spaces alone."""
    return textwrap.wrap(text, width=width, break_on_hyphens=False, break_long_words=False, **indents)


def _listing(names):
    """NAMES as a sentence lists them: "a, b and c"."""
    return f"{', '.join(names[:-1])} and {names[-1]}" if len(names) > 1 else names[0]


def _read(root, path):
    with open(root + path, encoding="utf-8", errors="surrogateescape") as file:
        return file.read()


# The line of the notices that names a part's files and the Debian
# package that holds them, written in this one form, which
# named_packages reads.
FILES_LINE = "    {files} of {package} {version} ({architecture}),"


def named_packages(text):
    """The Debian packages, each (NAME, VERSION), whose files the notices
    TEXT (its lines ended by LF or CR LF) name."""
    pattern = "^"
    for literal, field, _, _ in string.Formatter().parse(FILES_LINE):
        pattern += re.escape(literal)
        if field:
            # The files, a space between them; each other field, a word.
            pattern += f"(?P<{field}>" + (r".+" if field == "files" else r"\S+") + ")"
    found = re.finditer(pattern + r"\r?$", text, re.MULTILINE)
    return sorted({(line["package"], line["version"]) for line in found})


def _part_lines(part):
    """The lines of the notices that name PART: its license, its files and
    package, its source package, and the license of each of its members
    kept that adds to its own."""
    out = ["", f"  {part.part}, under {part.license}:"]
    out.append(FILES_LINE.format(files=" ".join(part.files), package=part.package, version=part.version,
                                 architecture=part.architecture))
    if part.builder == part.source:
        out.append(f"    built from Debian's source package {part.source} {part.source_version}")
    else:
        out.append(f"    built by Debian's source package {part.builder} {part.builder_version} from")
        out.append(f"    its source package {part.source} {part.source_version}")
    for term, named in members_of(part):
        out += _wrapped(
            f"{term} too, the license of its member{'s' if len(named) > 1 else ''} {' '.join(named)}, "
            "which the program keeps",
            width=76, initial_indent="    ", subsequent_indent="      ",
        )
    return out


def _lgpl_lines(part, version, toolchain, compilers):
    """The section of the notices of PART, under the LGPL: its exact
    sources, beside the downloads of month VERSION, and how to link the
    program anew, built with cmake/toolchains/TOOLCHAIN.cmake (or None)
    and the compiler of the Debian packages COMPILERS."""
    same = part.builder == part.source
    out = ["", "", f"{part.part}, under the GNU Lesser General Public License", ""]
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
    ]
    if compilers:
        out += [""] + textwrap.wrap(
            f"Debian's package {_listing(compilers)} holds the compiler that built it: install it, with "
            f"CMake, and see in the Installed-Build-Depends of month-{version}.buildinfo, beside the downloads, "
            "the exact version of each package of the toolchain that the release was made with.",
            width=72,
        )
        out += ["", f"    sudo apt-get install build-essential cmake {' '.join(compilers)}"]
    out += [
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
    return out


def _exception_lines(parts):
    """The sections of the notices of the permissions to link that the
    licenses of PARTS, or of their members, give with GCC's exceptions."""
    out = []
    excepted = sorted({part.part for part in parts if "WITH GCC-exception-3.1" in part.license})
    if excepted:
        others = any(part.members != "-" for part in parts if part.part in excepted)
        out += ["", "", "The GCC Runtime Library Exception", ""]
        out += _wrapped(
            f"{_listing(excepted)} {'are' if len(excepted) > 1 else 'is'} under the GNU General Public License, "
            "version 3 or later, with the GCC Runtime Library Exception, version 3.1, which lets a program that "
            "GCC compiled and linked with them be passed on under terms of its own"
            + ("; some of their members, named above, are under other licenses too" if others else "")
            + ".  Debian's copyright files of their packages, below, hold the exception's text."
        )
    linking = sorted({term for part in parts for term, _ in members_of(part) if "WITH GCC-exception-2.0" in term})
    if linking:
        out += ["", "", "The permission to link of older files of GCC", ""]
        out += _wrapped(
            f"The members above under {_listing(linking)} are under the license before WITH, with the "
            "permission that the head of each of their source files gives, which lets a program that links "
            "them be passed on under terms of its own.  It reads"
            + (' (with "Lesser General Public License" for "General Public License" where the license is the LGPL)'
               if any(term.startswith("LGPL") for term in linking) else "")
            + ":"
        )
        out += [""] + ["    " + line for line in GCC_EXCEPTION_2_0]
    return out


def _unowned_lines(unowned):
    """The section of the notices of the files linked in that no Debian
    package holds, UNOWNED."""
    if not unowned:
        return []
    out = [
        "",
        "",
        "Files of no Debian package",
        "",
        f"The program holds {'this file' if len(unowned) == 1 else 'these files'} too, which no Debian package holds: the",
        "notices that the licenses of what they hold ask for are not written",
        "here, and are yours to write.",
        "",
    ]
    return out + [f"    {file}" for file in unowned]


def _texts(parts, root):
    """Debian's copyright file of each package of PARTS (each a Linked),
    under its own heading, whole, where two packages have the same text
    too; and the license texts that they name, read under ROOT."""
    text = ""
    for package in dict.fromkeys((linked.part.package, linked.part.version) for linked in parts):
        copyright = f"/usr/share/doc/{package[0]}/copyright"
        if not os.path.isfile(root + copyright):
            raise Failure(f"{package[0]} has no {copyright}")
        text += f"\n==== {copyright}, of {package[0]} {package[1]}\n\n" + _read(root, copyright)
    text += "\n\nThe license texts that these copyright files name\n"
    for name in sorted({name for linked in parts for name in linked.texts}):
        path = f"/usr/share/common-licenses/{name}"
        text += f"\n==== {path}\n\n" + _read(root, path)
    return text


def write_text(parts, version, program, toolchain, root="/", unowned=(), compilers=()):
    """The notices, as text, of `parts` (each a Linked) in month
    VERSION, whose package holds the program as PROGRAM, built with
    cmake/toolchains/TOOLCHAIN.cmake (or None) and the compiler of the
    Debian packages COMPILERS, and of the files linked in that no package
    holds, UNOWNED; the copyright files and license texts are read under
    ROOT."""
    out = [
        f"The parts of other projects in month {version}",
        "",
        "month's own code is under the MIT License, which LICENSE beside this",
        f"file holds.  Its program, {program}, is linked statically: it holds",
        "these parts of other projects too, from Debian's packages, each under",
        "its own license:",
    ]
    for part, _ in parts:
        out += _part_lines(part)
    for part, _ in parts:
        if under_lgpl(part.license):
            out += _lgpl_lines(part, version, toolchain, compilers)
    out += _exception_lines([part for part, _ in parts])
    out += _unowned_lines(unowned)
    out += ["", "", "Debian's copyright files of these packages"]
    return "\n".join(out) + "\n" + _texts(parts, root.rstrip("/"))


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


def write(map_path, build, version, program, toolchain, notices, parts_path, licenses, dpkg, crlf=False, root="/",
          compilers=()):
    """Writes NOTICES and PARTS of the program linked statically in BUILD,
    from its map, with the compiler of the Debian packages COMPILERS."""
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
    text = write_text(parts, version, program, toolchain, root, unowned, compilers)
    write_atomically(notices, with_crlf(text) if crlf else text)
    write_atomically(parts_path, "".join(part.line() for part, _ in parts))
