"""The release program's parts (packaging/release), each on fixtures.

Run as `/usr/bin/python3 -I -B tests/release_program_test.py [-v] [TEST...]`,
in seconds, without dpkg or a compiler: linker maps and recorded dpkg answers
in (each folder of tests/fixtures/notices, a case: month.map, dpkg.json,
case.json), the notices and the parts out, compared with the files beside
them, and the notices' reader held to the parts; a small
release made here, and its SPDX document and buildinfo compared with
tests/fixtures/release/; the tables' reader and the names derived from them;
bump-version's rules; and make-release's arguments, folders and messages.
With --write (before the tests' names), it writes the expected files anew
from what the program makes, for a deliberate change of what it writes:
look at their diff before committing it.
"""

import contextlib
import dataclasses
import email.utils
import errno
import hashlib
import io
import json
import os
import pathlib
import re
import shutil
import signal
import subprocess
import sys
import tarfile
import tempfile
import time
import unittest
import unittest.mock
import zipfile

TOP = pathlib.Path(__file__).resolve().parent.parent
sys.path.append(str(TOP / "packaging" / "release"))

# pylint: disable=wrong-import-position
import archives  # noqa: E402
import buildinfo  # noqa: E402
import builds  # noqa: E402
import checksums  # noqa: E402
import lgpl_sources  # noqa: E402
import make_release  # noqa: E402
import notices  # noqa: E402
import origin  # noqa: E402
import spdx  # noqa: E402
import table  # noqa: E402
import tools  # noqa: E402
import version  # noqa: E402

sys.path.append(str(TOP / "tests"))
import source_archive  # noqa: E402
import spdx_check  # noqa: E402

FIXTURES = TOP / "tests" / "fixtures"
# Where the fixtures' copyright files and license texts lie.
ROOT = str(FIXTURES / "notices" / "root")
WRITE = False


def expect_file(case, path, got):
    """GOT is what the file at PATH holds (or, with --write, is written
    there)."""
    if WRITE:
        path.write_bytes(got.encode("utf-8", "surrogateescape"))
        return
    case.assertEqual(got, path.read_bytes().decode("utf-8", "surrogateescape"), f"what {path} holds")


class RecordedDpkg:
    """dpkg's answers, as a fixture's dpkg.json records them."""

    def __init__(self, path):
        with open(path, encoding="utf-8") as file:
            recorded = json.load(file)
        self.recorded_holders = recorded["holders"]
        self.packages = recorded["packages"]

    def holders(self, files):
        return {file: self.recorded_holders.get(file, []) for file in files}

    def package(self, name):
        fields = self.packages[name]
        return tools.Package(*fields[:5], tuple(fields[5]))

    def architecture(self):
        return "amd64"


def write_file(folder, name, text):
    path = pathlib.Path(folder) / name
    path.write_text(text, encoding="utf-8")
    return path


class Tables(unittest.TestCase):
    TARGETS = (
        "# a comment\n"
        "\n"
        "x86_64   x86_64-linux-gnu    amd64  -                    -           g++\n"
        "win64    x86_64-w64-mingw32  -      wine64               -           g++-mingw-w64-x86-64-posix\n"
        "aarch64  aarch64-linux-gnu   arm64  qemu-aarch64-static  cortex-a53  g++-aarch64-linux-gnu,libstdc++6:arm64\n"
    )

    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.addCleanup(self.folder.cleanup)

    def test_targets_and_their_names(self):
        targets = table.read_targets(write_file(self.folder.name, "targets", self.TARGETS))
        self.assertEqual([target.name for target in targets], ["x86_64", "win64", "aarch64"])
        x86_64, win64, aarch64 = targets
        self.assertEqual((aarch64.deb, aarch64.emulator, aarch64.cpu), ("arm64", "qemu-aarch64-static", "cortex-a53"))
        self.assertEqual(aarch64.needs, ("g++-aarch64-linux-gnu", "libstdc++6:arm64"))
        self.assertEqual((x86_64.emulator, x86_64.cpu, win64.deb), (None, None, None))
        self.assertEqual(x86_64.package("1.2.3"), "month-1.2.3-Linux-x86_64.tar.gz")
        self.assertEqual((x86_64.top("1.2.3"), x86_64.program), ("month-1.2.3-Linux-x86_64", "bin/month"))
        self.assertEqual((x86_64.deb_package("1.2.3"), x86_64.deb_program), ("month_1.2.3_amd64.deb", "usr/bin/month"))
        self.assertEqual((x86_64.system, win64.system), ("Linux", "Windows"))
        self.assertEqual((win64.package("1.2.3"), win64.program), ("month-1.2.3-win64.zip", "month.exe"))
        self.assertEqual((win64.deb_package("1.2.3"), win64.deb_program), (None, None))
        release = table.Release("1.2.3", targets)
        self.assertEqual(
            release.files(),
            [
                "month-1.2.3.tar.gz", "month-1.2.3-Linux-x86_64.tar.gz", "month_1.2.3_amd64.deb",
                "month-1.2.3-win64.zip", "month-1.2.3-Linux-aarch64.tar.gz", "month_1.2.3_arm64.deb",
                "month-1.2.3.buildinfo", "month-1.2.3.spdx.json",
            ],
        )
        self.assertEqual([(build.name, build.static) for build in release.builds()],
                         [("x86_64", True), ("amd64", False), ("win64", True), ("aarch64", True), ("arm64", False)])
        self.assertEqual(release.deb_architectures(), ["amd64", "arm64"])

    def test_a_line_of_other_columns_is_refused_with_its_place(self):
        for line, count in [("riscv64 riscv64-linux-gnu - qemu-riscv64-static sifive-u54 g++ extra", 7),
                            ("riscv64 riscv64-linux-gnu - qemu-riscv64-static g++", 5)]:
            path = write_file(self.folder.name, "targets", self.TARGETS + line + "\n")
            with self.assertRaisesRegex(
                table.TableError,
                rf"^{path}:6: {count} columns where there must be 6 \(target toolchain deb emulator cpu needs\): riscv64 ",
            ):
                table.read_targets(path)
        path = write_file(self.folder.name, "targets", self.TARGETS + self.TARGETS.splitlines()[2] + "\n")
        with self.assertRaisesRegex(table.TableError, r":6: a second line for x86_64$"):
            table.read_targets(path)
        path = write_file(self.folder.name, "targets", "# no machine\n")
        with self.assertRaisesRegex(table.TableError, r"targets names no machine$"):
            table.read_targets(path)

    def test_licenses_take_the_rest_of_the_line(self):
        path = write_file(
            self.folder.name, "licenses",
            "# part source files texts license\n"
            "libgcc  gcc-12  crtbegin.o,libgcc.a  GPL-3  GPL-3.0-or-later WITH GCC-exception-3.1  \n"
            "winpthreads  mingw-w64  libpthread.a  -  MIT\n",
        )
        libgcc, winpthreads = table.read_licenses(path)
        self.assertEqual(libgcc, table.License("libgcc", "gcc-12", ("crtbegin.o", "libgcc.a"), ("GPL-3",),
                                               "GPL-3.0-or-later WITH GCC-exception-3.1"))
        self.assertEqual((winpthreads.texts, winpthreads.license), ((), "MIT"))
        path = write_file(self.folder.name, "licenses", "glibc glibc crt1.o LGPL-2.1\n")
        with self.assertRaisesRegex(table.TableError, r":1: 4 columns where there must be 5 \(part source files texts license\)"):
            table.read_licenses(path)

    def test_a_line_of_members_names_each_member(self):
        for name in ("libc.a(*doalloc.o)", "libc.a(filedoalloc.o", "libc.a(s_frexp[fl].o)", "libc.a(a(b).o)"):
            path = write_file(self.folder.name, "licenses", f"glibc  glibc  {name}  -  BSD-3-Clause\n")
            with self.subTest(name), self.assertRaisesRegex(
                table.TableError, rf"^{path}:1: .* names no one member of an archive, ARCHIVE\(MEMBER\)$"
            ):
                table.read_licenses(path)

    def test_each_member_of_a_line_is_of_a_source_that_its_comment_names(self):
        # A member's license is read in its sources: the comment above the
        # line (or its group of lines) names the source file of each member
        # and the Debian version it was read in.
        comment = []
        for line in (TOP / "packaging" / "licenses").read_text(encoding="utf-8").splitlines():
            if line.startswith("#"):
                comment = comment + [line] if comment and comment[-1].startswith("#") else [line]
                continue
            if not line.strip():
                comment = []
                continue
            comment.append(line)
            if "(" not in line:
                continue
            said = " ".join(each.lstrip("# ") for each in comment if each.startswith("#"))
            with self.subTest(line[:60]):
                self.assertRegex(said, r"\b\d+\.\d+(\.\d+)?-\d", "no Debian version")
                for entry in table.read_licenses(write_file(self.folder.name, "licenses", line + "\n"))[0].files:
                    stem = re.sub(r"^(lib64_lib\w+_a|libwinpthread_la)-", "", entry.partition("(")[2][:-3])
                    self.assertRegex(said, rf"(?<![\w-]){re.escape(stem)}\.[cS]\b", f"no source of {entry}")

    def test_what_a_release_needs(self):
        top = pathlib.Path(self.folder.name)
        (top / "packaging").mkdir()
        armhf = "armv7l  arm-linux-gnueabihf  armhf  qemu-arm-static  cortex-a8  g++-arm-linux-gnueabihf,libstdc++6:armhf\n"
        write_file(top / "packaging", "targets", self.TARGETS + armhf)
        write_file(top / "packaging", "build-depends", "# package commands\nbuild-essential\ncmake  cmake cpack\n")
        sources = table.Sources(top)
        self.assertEqual(
            sources.needs(),
            (table.Need("build-essential"), table.Need("cmake", ("cmake", "cpack")), table.Need("g++"),
             table.Need("g++-aarch64-linux-gnu"), table.Need("g++-arm-linux-gnueabihf"),
             table.Need("g++-mingw-w64-x86-64-posix"), table.Need("libstdc++6:arm64"), table.Need("libstdc++6:armhf")),
        )
        self.assertEqual(sources.architectures(), ["arm64", "armhf"])
        # The .debs' architectures sorted, whatever the order of the table.
        targets = tuple(reversed(sources.targets))
        self.assertEqual(table.Release("1.0.0", targets).deb_architectures(), ["amd64", "arm64", "armhf"])

    def test_the_tables_of_these_sources(self):
        sources = table.Sources(TOP)
        self.assertTrue(sources.targets and sources.licenses and sources.needs())
        for target in sources.targets:
            self.assertTrue(sources.toolchain(target).is_file(), target.toolchain)


class Notices(unittest.TestCase):
    """Each fixture of tests/fixtures/notices: the notices and the parts
    that its map and dpkg's answers give."""

    def write(self, name, folder, **changes):
        fixture = FIXTURES / "notices" / name
        with open(fixture / "case.json", encoding="utf-8") as file:
            case = json.load(file) | changes
        notices.write(
            str(fixture / "month.map"), case["build"], case["version"], case["program"], case["toolchain"],
            os.path.join(folder, "notices"), os.path.join(folder, "parts"),
            table.Sources(TOP).licenses, RecordedDpkg(fixture / "dpkg.json"), crlf=case["crlf"],
            root=str(FIXTURES / "notices" / "root"), compilers=case["compilers"],
        )
        return fixture

    def test_fixtures(self):
        # Every folder of tests/fixtures/notices but the root of their
        # copyright files is a case.
        cases = sorted(path.name for path in (FIXTURES / "notices").iterdir() if path.name != "root")
        self.assertIn("x86_64", cases)
        for name in cases:
            with self.subTest(name), tempfile.TemporaryDirectory() as folder:
                # What it tells of a file of no package, the test below
                # holds.
                with contextlib.redirect_stderr(io.StringIO()):
                    fixture = self.write(name, folder)
                for made, expected in (("notices", "THIRD-PARTY-NOTICES"), ("parts", "third-party-parts.tsv")):
                    with open(os.path.join(folder, made), encoding="utf-8", newline="") as file:
                        expect_file(self, fixture / expected, file.read())
                # The reader of the notices finds the packages that the
                # parts record, as tests/spdx_check.py reads a release.
                with open(os.path.join(folder, "notices"), encoding="utf-8", newline="") as file:
                    named = notices.named_packages(file.read())
                parts = notices.read_parts(os.path.join(folder, "parts"))
                self.assertEqual(named, sorted({(part.package, part.version) for part in parts}))

    def test_a_cross_package_s_files_are_of_the_one_source_that_has_them_all(self):
        # crti.o and crtn.o of the cross C library are glibc's, though the
        # licenses give GCC's of those names too and Built-Using names gcc-12
        # first.
        fixture = FIXTURES / "notices" / "aarch64"
        with open(fixture / "month.map", encoding="utf-8") as file:
            files, _ = notices.linked(file.read(), "/build/aarch64")
        parts, _ = notices.find_parts(files, table.Sources(TOP).licenses, RecordedDpkg(fixture / "dpkg.json"))
        of_the_c_library = [(part.part, part.source, part.files) for part, _ in parts
                            if part.package == "libc6-dev-arm64-cross"]
        self.assertEqual(of_the_c_library, [("glibc", "glibc", ("crt1.o", "crti.o", "crtn.o", "libc.a"))])
        licenses = [row for row in table.Sources(TOP).licenses if row.part != "glibc"] + [
            table.License("glibc", "glibc", ("crt1.o", "libc.a"), ("LGPL-2.1",), "LGPL-2.1-or-later")]
        with self.assertRaisesRegex(tools.Failure, r"^/usr/aarch64-linux-gnu/lib/crt1\.o /usr/aarch64-linux-gnu/lib/crti\.o .* "
                                                   r"are linked in, but no one source package that it is built from"):
            notices.find_parts(files, licenses, RecordedDpkg(fixture / "dpkg.json"))

    def test_the_map_names_the_files_of_the_link_but_the_builds(self):
        with open(FIXTURES / "notices" / "x86_64" / "month.map", encoding="utf-8") as file:
            files, members = notices.linked(file.read(), "/build/x86_64")
        self.assertEqual(
            files,
            [
                "/usr/lib/gcc/x86_64-linux-gnu/12/crtbeginT.o", "/usr/lib/gcc/x86_64-linux-gnu/12/crtend.o",
                "/usr/lib/gcc/x86_64-linux-gnu/12/libgcc.a", "/usr/lib/gcc/x86_64-linux-gnu/12/libgcc_eh.a",
                "/usr/lib/gcc/x86_64-linux-gnu/12/libstdc++.a", "/usr/lib/x86_64-linux-gnu/crt1.o",
                "/usr/lib/x86_64-linux-gnu/crti.o", "/usr/lib/x86_64-linux-gnu/crtn.o",
                "/usr/lib/x86_64-linux-gnu/libc.a",
            ],
        )
        # The members kept: of those loaded, the ones that the memory map
        # places bytes of, not wfiledoalloc.o, all of it discarded, nor
        # libc-start.o, of which this map places nothing.
        self.assertEqual(
            {os.path.basename(file): kept for file, kept in members.items() if kept},
            {"libc.a": {"filedoalloc.o"}, "libstdc++.a": {"cp-demangle.o"}},
        )

    def test_a_file_of_no_package_is_left_to_the_user_named(self):
        # As a program linked anew with a C library of one's own has it
        # (the fixture x86_64-own-libc): the notices name the file and
        # leave its notices to the user, and the parts leave it out.
        with tempfile.TemporaryDirectory() as folder:
            told = io.StringIO()
            with contextlib.redirect_stderr(told):
                self.write("x86_64-own-libc", folder)
            self.assertEqual(
                told.getvalue(),
                "release notices: /home/me/lib/libc.a is no Debian package's: "
                "the notices of what it holds are yours to write\n",
            )
            with open(os.path.join(folder, "notices"), encoding="utf-8") as file:
                self.assertIn("/home/me/lib/libc.a", file.read())
            self.assertNotIn("libc.a", [name for part in notices.read_parts(os.path.join(folder, "parts"))
                                        for name in part.files])

    def test_a_file_of_no_license_stops_it_named(self):
        dpkg = RecordedDpkg(FIXTURES / "notices" / "x86_64" / "dpkg.json")
        licenses = table.Sources(TOP).licenses
        dpkg.recorded_holders["/usr/lib/x86_64-linux-gnu/libz.a"] = ["libc6-dev:amd64"]
        with self.assertRaisesRegex(
            tools.Failure,
            r"^/usr/lib/x86_64-linux-gnu/libz\.a, of libc6-dev 2\.36-9\+deb12u15 \(built from glibc=2\.36-9\+deb12u15\), "
            r"is linked in, but packaging/licenses gives no license for it$",
        ):
            notices.find_parts(["/usr/lib/x86_64-linux-gnu/libz.a"], licenses, dpkg)

    def test_a_package_without_its_copyright_file_stops_it(self):
        with tempfile.TemporaryDirectory() as folder, tempfile.TemporaryDirectory() as root:
            with self.assertRaisesRegex(tools.Failure, r"^libc6-dev has no /usr/share/doc/libc6-dev/copyright$"):
                fixture = FIXTURES / "notices" / "x86_64"
                notices.write(
                    str(fixture / "month.map"), "/build/x86_64", "1.0.0", "bin/month", None,
                    os.path.join(folder, "notices"), os.path.join(folder, "parts"),
                    table.Sources(TOP).licenses, RecordedDpkg(fixture / "dpkg.json"), root=root,
                )
            self.assertEqual(os.listdir(folder), [])

    def test_a_map_of_no_file_of_another_project_stops_it(self):
        with tempfile.TemporaryDirectory() as folder:
            map_path = write_file(folder, "month.map", "LOAD /build/x86_64/CMakeFiles/own.o\n")
            with self.assertRaisesRegex(tools.Failure, r"month\.map names no file that the link took in$"):
                notices.write(
                    str(map_path), "/build/x86_64", "1.0.0", "bin/month", None, os.path.join(folder, "notices"),
                    os.path.join(folder, "parts"), table.Sources(TOP).licenses, None,
                )
            self.assertEqual(os.listdir(folder), ["month.map"])

    def test_each_license_text_that_a_part_names(self):
        licenses = [table.License("glibc", "glibc", ("libc.a",), ("LGPL-2.1", "GPL-3"), "LGPL-2.1-or-later")]
        dpkg = RecordedDpkg(FIXTURES / "notices" / "x86_64" / "dpkg.json")
        parts, _ = notices.find_parts(["/usr/lib/x86_64-linux-gnu/libc.a"], licenses, dpkg)
        text = notices.write_text(parts, "1.0.0", "bin/month", None, str(FIXTURES / "notices" / "root"))
        for name in ("LGPL-2.1", "GPL-3"):
            held = pathlib.Path(ROOT, "usr", "share", "common-licenses", name).read_text(encoding="utf-8")
            self.assertIn(f"/usr/share/common-licenses/{name}\n\n{held}", text)
        self.assertNotIn("--toolchain", text)

    def test_the_files_of_a_dependency_file(self):
        written = ("CMakeFiles/month.dir/month.cpp.o: \\\n /top/it's\\ $$HOME,\\ here/src/month.cpp \\\n"
                   " /usr/include/stdio.h /usr/include/a\\#b.h\n")
        self.assertEqual(builds.read_dependencies(written),
                         ["/top/it's $HOME, here/src/month.cpp", "/usr/include/stdio.h", "/usr/include/a#b.h"])

    def test_crlf(self):
        self.assertEqual(notices.with_crlf("a\n\nb\n"), "a\r\n\r\nb\r\n")
        self.assertEqual(notices.with_crlf("a\nb"), "a\r\nb\r")


def tar(members):
    """A tar archive of MEMBERS (name: bytes), the same bytes at each run: a
    stand-in for a .tar.gz, which the program reads all the same, left
    uncompressed so that its bytes depend on no version of zlib."""
    data = io.BytesIO()
    with tarfile.open(fileobj=data, mode="w", format=tarfile.GNU_FORMAT) as archive:
        for name, content in members.items():
            info = tarfile.TarInfo(name)
            info.size, info.mode = len(content), 0o755
            archive.addfile(info, io.BytesIO(content))
    return data.getvalue()


def deb(control, files, data=True):
    """A .deb of the control file CONTROL and FILES (name: bytes), without
    its data.tar if not DATA."""
    members = [("debian-binary", b"2.0\n"), ("control.tar.gz", tar({"./control": control}))]
    if data:
        members.append(("data.tar.gz", tar(files)))
    data = b"!<arch>\n"
    for name, content in members:
        data += f"{name:<16}{0:<12}{0:<6}{0:<6}{100644:<8}{len(content):<10}`\n".encode()
        data += content + (b"\n" if len(content) % 2 else b"")
    return data


def zipped(members):
    """A .zip of MEMBERS (name: bytes), the same bytes at each run."""
    data = io.BytesIO()
    with zipfile.ZipFile(data, "w") as archive:
        for name, content in members.items():
            archive.writestr(zipfile.ZipInfo(name, (1980, 1, 1, 0, 0, 0)), content)
    return data.getvalue()


# The Debian source package that the small release publishes, and its
# files: stand-ins, as the release's tests fetch them.
PUBLISHED = {tools.Source("glibc", "2.36-9+deb12u15"): ["glibc_2.36-9+deb12u15.dsc", "glibc_2.36.orig.tar.xz"]}


def make_release_folder(folder, builds, origin):
    """A release of 1.0.0 for x86_64 (with a .deb) and win64, whose
    programs are stand-ins, in FOLDER, with its builds' parts in BUILDS,
    and the sources of its glibc, PUBLISHED."""
    targets = table.read_targets(write_file(folder, "targets", Tables.TARGETS.rsplit("\n", 2)[0] + "\n"))
    release = table.Release("1.0.0", targets)
    files = {
        "month-1.0.0.tar.gz": tar({"month-1.0.0/packaging/origin": origin.encode() + b"\n"}),
        "month-1.0.0-Linux-x86_64.tar.gz": tar({"month-1.0.0-Linux-x86_64/bin/month": b"static x86_64"}),
        "month_1.0.0_amd64.deb": deb(
            b"Package: month\nDepends: libc6 (>= 2.34), libgcc-s1 (>= 3.0), libstdc++6 (>= 5)\n"
            b"Description: name the month with a given number\n month asks for the number of a month.\n",
            {"./usr/bin/month": b"dynamic amd64"},
        ),
    }
    files["month-1.0.0-win64.zip"] = zipped({"month-1.0.0-win64/month.exe": b"static win64"})
    files["glibc_2.36.orig.tar.xz"] = b"a stand-in for glibc's sources"
    files["glibc_2.36-9+deb12u15.dsc"] = (
        b"Source: glibc\nVersion: 2.36-9+deb12u15\nChecksums-Sha256:\n "
        + spdx.sha256(files["glibc_2.36.orig.tar.xz"]).encode() + b" 30 glibc_2.36.orig.tar.xz\n"
    )
    os.remove(os.path.join(folder, "targets"))
    for name, content in files.items():
        pathlib.Path(folder, name).write_bytes(content)
    for target in ("x86_64", "win64"):
        os.makedirs(os.path.join(builds, target))
        fixture = FIXTURES / "notices" / target / "third-party-parts.tsv"
        pathlib.Path(builds, target, "third-party-parts.tsv").write_bytes(fixture.read_bytes())
    return release


def spdx_document(release, folder, builds, epoch=0, maintainer=None):
    """The SPDX document of the small release RELEASE in FOLDER, its
    builds' parts in BUILDS, made at EPOCH by MAINTAINER."""
    return spdx.document(spdx.Made(
        release=release, folder=folder, builds=builds, epoch=epoch, maintainer=maintainer or Release.MAINTAINER,
        copyright=Release.COPYRIGHT, distribution="bookworm",
        installed=lambda name, architecture: Release.INSTALLED[name, architecture], published=PUBLISHED, root=ROOT,
    ))


# Folder names that the shell once split, escaped or dropped.
HOSTILE = "a b\\c\nd \u00e9\u00df\n"


class Release(unittest.TestCase):
    """The SPDX document, the buildinfo and the checksums of a small
    release, in a folder of a hostile name."""

    ORIGIN = "made from the git commit 0123456789abcdef0123456789abcdef01234567"
    MAINTAINER = "The month developers <month@example.org>"
    COPYRIGHT = "Copyright (c) 2026 The month developers"
    # The versions installed of the .deb's dependencies.
    INSTALLED = {("libc6", "amd64"): "2.36-9+deb12u15", ("libgcc-s1", "amd64"): "12.2.0-14+deb12u1",
                 ("libstdc++6", "amd64"): "12.2.0-14+deb12u1"}

    def setUp(self):
        self.work = tempfile.TemporaryDirectory()
        self.addCleanup(self.work.cleanup)
        self.folder = os.path.join(self.work.name, HOSTILE)
        self.builds = os.path.join(self.work.name, "builds " + HOSTILE)
        os.makedirs(self.folder)

    def test_spdx_document(self):
        release = make_release_folder(self.folder, self.builds, self.ORIGIN)
        text = spdx_document(release, self.folder, self.builds, 1797742685)
        expect_file(self, FIXTURES / "release" / "month-1.0.0.spdx.json", text)
        document = json.loads(text)
        self.assertEqual(document["comment"], f"The release of month 1.0.0: {self.ORIGIN}.")

    def test_spdx_strings_are_json_whatever_they_hold(self):
        origin = 'made from "sources" at C:\\month, a\ttab, a \x01, \u00e9'
        release = make_release_folder(self.folder, self.builds, origin)
        text = spdx_document(release, self.folder, self.builds, 0, "A \"Quoted\" \\ Name <a@example.org>")
        document = json.loads(text)
        self.assertEqual(document["packages"][0]["sourceInfo"], origin)
        self.assertEqual(document["creationInfo"]["creators"][1], 'Organization: A "Quoted" \\ Name (a@example.org)')
        self.assertEqual(document["creationInfo"]["created"], "1970-01-01T00:00:00Z")

    def test_a_part_that_two_programs_hold_is_one_package(self):
        release = make_release_folder(self.folder, self.builds, self.ORIGIN)
        shutil.copyfile(os.path.join(self.builds, "x86_64", "third-party-parts.tsv"),
                        os.path.join(self.builds, "win64", "third-party-parts.tsv"))
        document = json.loads(spdx_document(release, self.folder, self.builds))
        glibc = [p["SPDXID"] for p in document["packages"] if p["name"] == "glibc" and p["primaryPackagePurpose"] == "LIBRARY"]
        self.assertEqual(len(glibc), 1)
        linking = [r["spdxElementId"] for r in document["relationships"] if r["relatedSpdxElement"] == glibc[0]]
        self.assertEqual(linking, ["SPDXRef-Program-month-1.0.0-Linux-x86-64.tar.gz", "SPDXRef-Program-month-1.0.0-win64.zip"])

    def test_a_download_without_what_it_must_hold_is_named(self):
        release = make_release_folder(self.folder, self.builds, self.ORIGIN)
        for name, content, said in [
            ("month_1.0.0_amd64.deb", b"not an archive", r"month_1\.0\.0_amd64\.deb is no ar archive$"),
            ("month_1.0.0_amd64.deb", deb(b"Package: month\n", {}, data=False), r"month_1\.0\.0_amd64\.deb has no data\.tar$"),
            ("month_1.0.0_amd64.deb", deb(b"Package: month\n", {"./usr/bin/other": b""}), r"holds no \./usr/bin/month$"),
            ("month-1.0.0-Linux-x86_64.tar.gz", tar({"month-1.0.0-Linux-x86_64/other": b""}),
             r"holds no month-1\.0\.0-Linux-x86_64/bin/month$"),
            ("month-1.0.0-win64.zip", zipped({"month-1.0.0-win64/other": b""}), r"holds no month-1\.0\.0-win64/month\.exe$"),
        ]:
            with self.subTest(name=name, said=said):
                saved = pathlib.Path(self.folder, name).read_bytes()
                pathlib.Path(self.folder, name).write_bytes(content)
                with self.assertRaisesRegex(tools.Failure, said):
                    spdx_document(release, self.folder, self.builds)
                pathlib.Path(self.folder, name).write_bytes(saved)

    def test_a_deb_depends_on_what_its_control_file_names(self):
        self.assertEqual(
            archives.control_field("Package: month\nDepends: libc6 (>= 2.34),\n libstdc++6 (>= 5)\nDescription: x\n more\n",
                               "Depends"),
            "libc6 (>= 2.34), libstdc++6 (>= 5)",
        )
        self.assertEqual(archives.control_field("Package: month\n", "Depends"), "")
        release = make_release_folder(self.folder, self.builds, self.ORIGIN)
        pathlib.Path(self.folder, "month_1.0.0_amd64.deb").write_bytes(deb(b"Package: month\n", {"./usr/bin/month": b""}))
        document = json.loads(spdx_document(release, self.folder, self.builds))
        self.assertEqual([r for r in document["relationships"] if r["relationshipType"] == "DEPENDS_ON"], [])

    def test_spdx_needs_the_parts_of_each_static_build(self):
        release = make_release_folder(self.folder, self.builds, self.ORIGIN)
        os.remove(os.path.join(self.builds, "win64", "third-party-parts.tsv"))
        with self.assertRaisesRegex(tools.Failure, "(?s)made no .*win64/third-party-parts.tsv$"):
            spdx_document(release, self.folder, self.builds)

    def test_buildinfo(self):
        release = make_release_folder(self.folder, self.builds, self.ORIGIN)
        with open(FIXTURES / "release" / "dpkg-genbuildinfo.out", encoding="utf-8") as file:
            fields = buildinfo.dpkg_fields(file.read())
        environment = {"TZ": "UTC0", "SOURCE_DATE_EPOCH": "1797742685", "PATH": "/usr/bin", "LC_ALL": "C",
                       "TMPDIR": "/tmp/x", "HOME": "/nonexistent"}
        text = buildinfo.write_text(release, self.folder, "amd64", "Debian", fields, environment)
        expect_file(self, FIXTURES / "release" / "month-1.0.0.buildinfo", text)

    def test_sha256sums(self):
        release = make_release_folder(self.folder, self.builds, self.ORIGIN)
        sums = checksums.sha256sums(self.folder, release.artefacts())
        expect_file(self, FIXTURES / "release" / "SHA256SUMS", sums)
        done = subprocess.run(["sha256sum", "--check", "--strict", "--quiet"], input=sums.encode(),
                              cwd=self.folder, capture_output=True, check=False)
        self.assertEqual((done.returncode, done.stdout, done.stderr), (0, b"", b""))


@unittest.skipIf(tools.find("apt-get") is None or tools.find("gpg") is None, "no apt-get and gpg: no archive is tried")
class LgplSources(unittest.TestCase):
    """The sources under the LGPL, fetched from an archive of the test's
    own, signed by its own key, and checked."""

    def setUp(self):
        self.work = tempfile.TemporaryDirectory()
        self.addCleanup(self.work.cleanup)
        gnupg = os.path.join(self.work.name, "gnupg")
        os.mkdir(gnupg, 0o700)
        os.environ["GNUPGHOME"] = gnupg
        self.addCleanup(os.environ.pop, "GNUPGHOME")
        self.addCleanup(subprocess.run, ["gpgconf", "--kill", "all"], check=False)
        self.archive = os.path.join(self.work.name, "an archive")
        source_archive.make(self.archive, [("glibc", "2.36-8"), ("cross-toolchain-base", "1:66")])

    def fetch(self, *wanted):
        return lgpl_sources.fetch(
            [tools.Source(*each) for each in wanted], os.path.join(self.archive, "month.sources"),
            os.path.join(self.work.name, "out"), os.path.join(self.work.name, "apt"), tools.clean_environment(),
        )

    def test_the_source_packages_that_each_compiler_links_with(self):
        # A cross compiler, whose C library's package names gcc-12 first in
        # its Built-Using, and a native one; each finds the files that it
        # was given.
        recorded = {}
        compilers = []
        for name, package in (("aarch64", "libc6-dev-arm64-cross"), ("x86_64", "libc6-dev:amd64")):
            lib = pathlib.Path(self.work.name, name)
            lib.mkdir()
            for file in ("crti.o", "libc.a"):
                (lib / file).write_bytes(b"")
                recorded[str(lib / file)] = [package]
            compiler = lib / "g++"
            compiler.write_text(f'#!/bin/sh\ncase $1 in\n-print-file-name=crti.o|-print-file-name=libc.a) '
                                f'echo "{lib}/${{1#*=}}" ;;\n*) echo "${{1#*=}}" ;;\nesac\n', encoding="utf-8")
            compiler.chmod(0o755)
            compilers.append(str(compiler))
        dpkg = RecordedDpkg(FIXTURES / "notices" / "aarch64" / "dpkg.json")
        dpkg.packages.update(RecordedDpkg(FIXTURES / "notices" / "x86_64" / "dpkg.json").packages)
        dpkg.recorded_holders = recorded
        needed = lgpl_sources.needed(compilers, table.Sources(TOP).licenses, dpkg, tools.clean_environment())
        self.assertEqual(needed, {
            tools.Source("cross-toolchain-base", "66"): {compilers[0]},
            tools.Source("glibc", "2.36-8"): {compilers[0]},
            tools.Source("glibc", "2.36-9+deb12u15"): {compilers[1]},
        })

    def test_each_source_package_with_the_files_of_its_dsc(self):
        published = self.fetch(("cross-toolchain-base", "1:66"), ("glibc", "2.36-8"))
        self.assertEqual(published, {
            tools.Source("cross-toolchain-base", "1:66"): ["cross-toolchain-base_66.dsc", "cross-toolchain-base_66.tar.gz"],
            tools.Source("glibc", "2.36-8"): ["glibc_2.36-8.dsc", "glibc_2.36-8.tar.gz"],
        })
        self.assertEqual(sorted(os.listdir(os.path.join(self.work.name, "out"))),
                         sorted(name for names in published.values() for name in names))

    def test_a_version_that_the_archive_lacks_is_named(self):
        with self.assertRaisesRegex(tools.Failure, r"^the sources of glibc 2\.36-9, under the LGPL in a program linked "
                                                   r"statically, cannot be had from the archive that .* names, and a "
                                                   r"release publishes them: .*Can not find version '2\.36-9'"):
            self.fetch(("glibc", "2.36-8"), ("glibc", "2.36-9"))

    def test_a_file_not_as_the_index_has_it_is_refused(self):
        tarball = pathlib.Path(self.archive, "archive", "pool", "main", "g", "glibc", "glibc_2.36-8.tar.gz")
        tarball.write_bytes(tarball.read_bytes() + b"changed")
        with self.assertRaisesRegex(tools.Failure, "Hash Sum mismatch"):
            self.fetch(("glibc", "2.36-8"))

    def test_an_index_of_another_key_is_refused(self):
        release = pathlib.Path(self.archive, "archive", "dists", "bookworm", "InRelease")
        release.write_text(release.read_text(encoding="utf-8").replace("Label: month-tests", "Label: changed"),
                           encoding="utf-8")
        with self.assertRaisesRegex(tools.Failure, r"^apt-get update of the archive that .* failed: .*"
                                                   r"(BADSIG|not signed|signature)"):
            self.fetch(("glibc", "2.36-8"))

    def test_a_file_not_as_its_dsc_has_it_is_refused(self):
        # As the index has it, but not as the .dsc: the .dsc names
        # another checksum.
        dsc = pathlib.Path(self.archive, "archive", "pool", "main", "g", "glibc", "glibc_2.36-8.dsc")
        text = dsc.read_text(encoding="utf-8")
        name, version, files = lgpl_sources.read_dsc(text, "glibc_2.36-8.dsc")
        self.assertEqual((name, version, list(files)), ("glibc", "2.36-8", ["glibc_2.36-8.tar.gz"]))
        size, digest = files["glibc_2.36-8.tar.gz"]
        source_archive.make(self.archive, [("glibc", "2.36-8")],
                            dsc_edit=lambda dsc: dsc.replace(f" {digest} {size} ", f" {'0' * 64} {size} "))
        with self.assertRaisesRegex(tools.Failure, r"^glibc_2\.36-8\.tar\.gz, of glibc 2\.36-8, is not as "
                                                   r"glibc_2\.36-8\.dsc has it$"):
            self.fetch(("glibc", "2.36-8"))


    def test_an_archive_that_names_a_path_is_refused_before_it_writes_there(self):
        tar = "glibc_2.36-8.tar.gz"
        for member, dsc_edit, said in [
            (lambda name, upstream: "../../../loot.txt", None,
             r"^the index of the archive that .* names, for glibc 2\.36-8, names '\.\./\.\./\.\./loot\.txt', which is "
             r"no plain file name: the files of a source package lie beside the downloads, under their own names$"),
            (lambda name, upstream: "sub/loot.txt", None, r"for glibc 2\.36-8, names 'sub/loot\.txt', which is no plain"),
            (None, lambda dsc: dsc.replace(f" {tar}\n", " ../loot.txt\n"),
             r"^glibc_2\.36-8\.dsc names '\.\./loot\.txt', which is no plain file name"),
            (None, lambda dsc: dsc.replace(f" {tar}\n", " -rf\n"), r"^glibc_2\.36-8\.dsc names '-rf', which is no plain"),
            (None, lambda dsc: re.sub(r" ([0-9]+) glibc_2\.36-8\.tar\.gz", r" \1x glibc_2.36-8.tar.gz", dsc),
             r"^glibc_2\.36-8\.dsc has a line of Checksums-Sha256 that is not \"SHA-256 SIZE NAME\": '[0-9a-f]{64} [0-9]+x "),
        ]:
            with self.subTest(said):
                source_archive.make(self.archive, [("glibc", "2.36-8")], **({"member": member} if member else {}),
                                    **({"dsc_edit": dsc_edit} if dsc_edit else {}))
                with self.assertRaisesRegex(tools.Failure, said):
                    self.fetch(("glibc", "2.36-8"))
                outside = [os.path.join(folder, name) for folder, _, names in os.walk(self.work.name)
                           for name in names if "loot" in name and not folder.startswith(self.archive)]
                self.assertEqual(outside, [])
                shutil.rmtree(os.path.join(self.work.name, "out"), ignore_errors=True)
                shutil.rmtree(self.archive)

    def test_an_archive_that_no_key_checks_is_refused(self):
        sources = pathlib.Path(self.archive, "month.sources")
        signed = sources.read_text(encoding="utf-8")
        unsigned = os.path.join(self.work.name, "unsigned")
        source_archive.make(unsigned, [("glibc", "2.36-8")], signed=False)
        trusted = pathlib.Path(unsigned, "month.sources").read_text(encoding="utf-8")
        for text, said in [
            (trusted, r"^.*/month\.sources gives Trusted: yes for file://.*/unsigned/archive: apt would take an index that "
                      r"no key checks, and a release publishes only sources that the archive's key vouches for$"),
            (trusted.replace("Trusted: yes\n", ""), r"names no key \(Signed-By\) for file://"),
            (signed + "Trusted: yes\n", r"gives Trusted: yes for "),
            (signed.replace("Signed-By:", "allow-insecure: true\nSigned-By:"), r"gives Allow-Insecure: true for "),
            (signed.replace("Signed-By:", "Allow-Weak: yes\nSigned-By:"), r"gives Allow-Weak: yes for "),
        ]:
            with self.subTest(text=text[-80:]):
                sources.write_text(text, encoding="utf-8")
                with self.assertRaisesRegex(tools.Failure, said):
                    self.fetch(("glibc", "2.36-8"))
        # An archive turned off is none.
        sources.write_text(signed + "\nTypes: deb-src\nURIs: file:///nonexistent\nSuites: bookworm\nComponents: main\n"
                           "Enabled: no\nTrusted: yes\n", encoding="utf-8")
        self.assertIn(tools.Source("glibc", "2.36-8"), self.fetch(("glibc", "2.36-8")))
        # What apt kept of an archive: signed, as checked, or not.
        lists = os.path.join(self.work.name, "lists")
        os.mkdir(lists)
        for names, refused in ((["a_dists_bookworm_InRelease"], False), (["a_dists_s_Release", "a_dists_s_Release.gpg"], False),
                               (["a_dists_s_Release", "b_dists_s_InRelease"], True)):
            for name in os.listdir(lists):
                os.remove(os.path.join(lists, name))
            for name in names:
                write_file(lists, name, "")
            with self.subTest(names):
                if refused:
                    with self.assertRaisesRegex(tools.Failure, r"^an archive that A names gave s/Release unsigned: "):
                        lgpl_sources.refuse_unsigned_lists(lists, "A")
                else:
                    lgpl_sources.refuse_unsigned_lists(lists, "A")
class Builds(unittest.TestCase):
    """The builds, each a job of commands one after the other."""

    def test_a_command_that_fails_fails_its_job_and_ends_it(self):
        work = self.enterContext(tempfile.TemporaryDirectory())
        environment = tools.clean_environment()
        after = os.path.join(work, "after")
        jobs = [
            builds.Job("failing", [(["false"], environment), (["touch", after], environment)], os.path.join(work, "failing.log"), work),
            builds.Job("built", [(["true"], environment), (["true"], environment)], os.path.join(work, "built.log"), work),
        ]
        said = io.TextIOWrapper(io.BytesIO(), encoding="utf-8")
        failed = builds.run(jobs, 2, said)
        self.assertEqual([job.name for job in failed], ["failing"])
        self.assertFalse(os.path.exists(after), "the job went on after its command failed")
        said.seek(0)
        self.assertEqual(sorted(said.read().splitlines()),
                         ["make-release: built built", "make-release: the build of failing failed; its log is above"])


class PublishedParts(unittest.TestCase):
    """Each part under the LGPL that a program holds is of a source package
    published, at its version."""

    def test_a_part_of_another_version_than_published_is_refused(self):
        parts = notices.read_parts(FIXTURES / "notices" / "x86_64" / "third-party-parts.tsv")
        lgpl_sources.check_parts(parts, PUBLISHED)
        later = [dataclasses.replace(part, source_version="2.36-9+deb12u16", builder_version="2.36-9+deb12u16")
                 if part.part == "glibc" else part for part in parts]
        with self.assertRaisesRegex(tools.Failure, r"^a program holds glibc of glibc 2\.36-9\+deb12u16, under "
                                                   r"LGPL-2\.1-or-later[^,]*, whose sources the release did not fetch$"):
            lgpl_sources.check_parts(later, PUBLISHED)


class SpdxCheck(unittest.TestCase):
    """tests/spdx_check.py on the small release: true of its document as
    the release program writes it, and each fault of one written wrong is
    seen."""

    def setUp(self):
        self.work = tempfile.TemporaryDirectory()
        self.addCleanup(self.work.cleanup)
        self.folder = os.path.join(self.work.name, "release")
        builds_folder = os.path.join(self.work.name, "builds")
        os.makedirs(self.folder)
        release = make_release_folder(self.folder, builds_folder, Release.ORIGIN)
        # The downloads as a release has them: each program linked
        # statically with its notices, and a .deb whose Depends is folded.
        for name, top, program, notices_path, target in (
            ("month-1.0.0-Linux-x86_64.tar.gz", "month-1.0.0-Linux-x86_64", "bin/month",
             "share/doc/month/THIRD-PARTY-NOTICES", "x86_64"),
            ("month-1.0.0-win64.zip", "month-1.0.0-win64", "month.exe", "THIRD-PARTY-NOTICES.txt", "win64"),
        ):
            files = {f"{top}/{program}": f"static {target}".encode(),
                     f"{top}/{notices_path}": (FIXTURES / "notices" / target / "THIRD-PARTY-NOTICES").read_bytes()}
            pathlib.Path(self.folder, name).write_bytes(zipped(files) if name.endswith(".zip") else tar(files))
        pathlib.Path(self.folder, "month_1.0.0_amd64.deb").write_bytes(deb(
            b"Package: month\nDepends: libc6 (>= 2.34),\n libgcc-s1 (>= 3.0), libstdc++6 (>= 5)\nDescription: x\n more\n",
            {"./usr/bin/month": b"dynamic amd64"}))
        write_file(self.folder, "month-1.0.0.buildinfo", 'Environment:\n SOURCE_DATE_EPOCH="1797742685"\n')
        self.document = spdx_document(release, self.folder, builds_folder, 1797742685)
        write_file(self.folder, "month-1.0.0.spdx.json", self.document)
        published = [name for names in PUBLISHED.values() for name in names]
        write_file(self.folder, "SHA256SUMS", checksums.sha256sums(self.folder, release.files(published)))
        self.expected = []
        for target, name in (("x86_64", "month-1.0.0-Linux-x86_64.tar.gz bin/month"),
                             ("win64", "month-1.0.0-win64.zip month.exe")):
            parts = notices.read_parts(os.path.join(builds_folder, target, "third-party-parts.tsv"))
            self.expected.append(" ".join(["static", name] + sorted({f"{p.package}={p.version}" for p in parts})))
        self.expected.append("deb month_1.0.0_amd64.deb usr/bin/month " + " ".join(
            f"{name}={version}" for (name, _), version in Release.INSTALLED.items()))

    def faults(self, document):
        write_file(self.folder, "month-1.0.0.spdx.json", document)
        return spdx_check.check(self.folder, self.expected)

    def test_true_of_the_document_as_written(self):
        self.assertEqual(self.faults(self.document), [])

    def test_true_of_the_release_that_it_reads_alone(self):
        # Without EXPECTED, it reads the packages linked in from the
        # notices, and a .deb's dependencies from its Depends, folded as it
        # is, as the release program reads them.
        self.assertEqual(spdx_check.check(self.folder, None), [])

    def test_each_fault_seen(self):
        names = "".join(f"{name}\n" for name in sorted(os.listdir(self.folder)) if name.startswith("month"))
        by_names = hashlib.sha256(names.encode()).hexdigest()[:32]
        namespace = json.loads(self.document)["documentNamespace"]
        for fault, changed, seen in [
            ("a purl's version not percent-encoded", ("%2Bdeb12u15?arch", "+deb12u15?arch"),
             "has no purl of a Debian package in purl's form for Debian"),
            ("a purl without its distribution", ("&distro=bookworm", ""), "has no purl of a Debian package"),
            ("a supplier with a stray >", ("(month@example.org)", "(month@example.org>)"), "is no organisation"),
            ("the release's maker a person", ('"Organization: The month', '"Person: The month'), "is no organisation"),
            ("a namespace named for the artefacts' names", (namespace, namespace[:-32] + by_names),
             "documentNamespace is no URI named for the release's bytes"),
            ("a dependency without its version", ('"libc6", "versionInfo": "2.36-9+deb12u15", ', '"libc6", '),
             "has no version"),
            ("a part generated from no source package", ('"GENERATED_FROM", "relatedSpdxElement": "SPDXRef-Source-',
                                                         '"OTHER", "relatedSpdxElement": "SPDXRef-Source-'),
             "is generated from no Debian source package"),
            ("the LGPL's sources not beside the downloads", ('"packageFileName": "glibc_2.36-9+deb12u15.dsc", ', ""),
             "whose sources are not beside the downloads"),
            ("a package of files not analysed", ('"filesAnalyzed": true', '"filesAnalyzed": false'),
             "has not filesAnalyzed true"),
            ("licenses without their operator", ('"ZPL-2.1 AND LicenseRef-public-domain', '"ZPL-2.1 LicenseRef-public-domain'),
             "is no valid SPDX expression"),
            ("a part's version its source package's", ('"libgcc", "versionInfo": "12.2.0-14+deb12u1+25.2+b1"',
                                                       '"libgcc", "versionInfo": "12.2.0-14+deb12u1"'),
             "is not its purl's"),
        ]:
            with self.subTest(fault):
                self.assertIn(changed[0], self.document)
                found = self.faults(self.document.replace(*changed))
                self.assertTrue(any(seen in each for each in found), found)


    @unittest.skipUnless(os.path.isfile(spdx_check.SCHEMA), "no SPDX 2.3 schema beside the sources: it is not tried")
    def test_what_the_official_schema_sees(self):
        self.assertEqual(spdx_check.schema_faults(json.loads(self.document)), [])
        for fault, changed, seen in [
            ("a relationship of no type of SPDX's", ('"STATIC_LINK"', '"LINKS_STATICALLY"'),
             "relationships/"),
            ("a checksum of no algorithm of SPDX's", ('"algorithm": "SHA256"', '"algorithm": "SHA-256"'),
             "/checksums/0/algorithm: 'SHA-256' is not one of"),
            ("a package without its name", ('"SPDXID": "SPDXRef-Package-month-1.0.0.tar.gz", "name": "month", ',
                                            '"SPDXID": "SPDXRef-Package-month-1.0.0.tar.gz", '),
             "packages/0: 'name' is a required property"),
        ]:
            with self.subTest(fault):
                self.assertIn(changed[0], self.document)
                found = self.faults(self.document.replace(*changed))
                self.assertTrue(any(seen in each and "the SPDX 2.3 schema" in each for each in found), found)


@unittest.skipIf(tools.find("git") is None, "no git: the origin of a checkout is not tried")
class Origin(unittest.TestCase):
    """Where the sources come from: a commit's own files, whatever the work
    tree holds, and what the origin says of them."""

    def setUp(self):
        self.work = tempfile.TemporaryDirectory()
        self.addCleanup(self.work.cleanup)
        self.top = os.path.join(self.work.name, "checkout")
        os.makedirs(os.path.join(self.top, "packaging"))
        write_file(self.top, "a.txt", "committed\n")
        write_file(os.path.join(self.top, "packaging"), "source-files.txt", "a.txt\npackaging/source-files.txt\n")
        self.git("init", "-q")
        self.git("add", "-A")
        self.git("commit", "-q", "-m", "sources")
        self.commit = self.git("rev-parse", "HEAD").strip()

    def git(self, *arguments):
        return subprocess.run(
            ["git", "-C", self.top, "-c", "user.name=T", "-c", "user.email=t@example.org", *arguments],
            env=origin.GIT_ENVIRONMENT, capture_output=True, check=True, text=True,
        ).stdout

    def find(self, trial=False):
        folder = os.path.join(self.work.name, f"export-{len(os.listdir(self.work.name))}")
        return origin.find(self.top, trial, folder, lambda _: "1.0.0")

    def test_the_commit_whatever_the_work_tree_holds(self):
        write_file(self.top, "a.txt", "changed, and hidden from git\n")
        self.git("update-index", "--assume-unchanged", "a.txt")
        write_file(self.top, "untracked.txt", "not tracked\n")
        os.environ["GIT_DIR"] = "/nonexistent"
        self.addCleanup(os.environ.pop, "GIT_DIR")
        sources = self.find()
        self.assertNotEqual(sources.top, self.top)
        self.assertEqual(pathlib.Path(sources.top, "a.txt").read_text(encoding="utf-8"), "committed\n")
        self.assertEqual(sorted(os.listdir(sources.top)), ["a.txt", "packaging"])
        first, *sums = sources.origin.splitlines()
        self.assertEqual(first, f"made from the git commit {self.commit}")
        self.assertEqual(sums[0], f"{spdx.sha256(b'committed' + chr(10).encode())}  a.txt")

    def test_the_tag_of_the_version_alone_and_a_trial_said_so(self):
        self.git("tag", "v9.9.9")
        self.assertEqual(self.find().origin.splitlines()[0], f"made from the git commit {self.commit}")
        self.git("tag", "v1.0.0")
        sources = self.find()
        self.assertEqual((sources.origin.splitlines()[0], sources.tag, sources.tag_object),
                         (f"made from the git commit {self.commit}, tagged v1.0.0", "v1.0.0", None))
        self.assertEqual(self.find(trial=True).origin.splitlines()[0],
                         f"made from the git commit {self.commit}, tagged v1.0.0, as a trial, {origin.TRIAL_PROGRAM}")
        write_file(self.top, "a.txt", "changed\n")
        with self.assertRaisesRegex(tools.Failure, "^a.txt: changes not committed; a release is made from a commit"):
            self.find()
        sources = self.find(trial=True)
        self.assertEqual(sources.top, self.top)
        self.assertTrue(sources.origin.startswith(f"made from the git commit {self.commit}, tagged v1.0.0, "
                                                  f"with changes not committed: a trial, {origin.TRIAL_PROGRAM}\n"))
        self.git("tag", "-d", "v1.0.0")
        self.git("commit", "-q", "-a", "-m", "later")
        self.git("tag", "v1.0.0", self.commit)
        with self.assertRaisesRegex(tools.Failure, f"^the tag v1.0.0 is the commit {self.commit}, not "):
            self.find()

    def test_sources_that_are_no_checkout_as_their_origin_records_them(self):
        released = self.find()
        tree = os.path.join(self.work.name, "unpacked")
        shutil.copytree(released.top, tree)
        write_file(os.path.join(tree, "packaging"), "origin", released.origin)
        # Their listed files alone, in a folder of the release's own.
        write_file(tree, "unlisted.txt", "not listed\n")
        unpacked = self.unpacked(tree)
        self.assertEqual(unpacked.origin, released.origin)
        self.assertEqual(sorted(os.listdir(unpacked.top)), ["a.txt", "packaging"])
        self.assertEqual(os.listdir(os.path.join(unpacked.top, "packaging")), ["source-files.txt"])
        write_file(tree, "a.txt", "changed\n")
        with self.assertRaisesRegex(tools.Failure, "^a.txt: not as packaging/origin records them"):
            self.unpacked(tree)
        self.assertEqual(self.unpacked(tree, trial=True).origin.splitlines()[0],
                         f"made from the git commit {self.commit}, as a trial, {origin.TRIAL_PROGRAM}")
        os.remove(os.path.join(tree, "packaging", "origin"))
        self.assertEqual(self.unpacked(tree).origin.splitlines()[0], origin.NO_CHECKOUT)

    def unpacked(self, tree, trial=False):
        folder = os.path.join(self.work.name, f"copy-{len(os.listdir(self.work.name))}")
        return origin.find(tree, trial, folder, None)

    def test_an_origin_that_records_other_than_the_listed_files_is_refused(self):
        released = self.find()
        tree = os.path.join(self.work.name, "unpacked")
        shutil.copytree(released.top, tree)
        first, *sums = released.origin.splitlines()
        extra = f"{'0' * 64}  extra.txt"
        for lines, said in [
            ([first], r"/packaging/origin records no checksum of the sources, only where they come from: "),
            ([first, *sums, extra], r"/packaging/origin records other files than packaging/source-files\.txt lists "
                                    r"\(not listed: extra\.txt\): "),
            ([first, sums[0]], r"records other files than packaging/source-files\.txt lists "
                               r"\(not recorded: packaging/source-files\.txt\): "),
            ([first, "not a checksum"], r"/packaging/origin has a line that is no SHA-256 and a file"),
        ]:
            write_file(os.path.join(tree, "packaging"), "origin", "\n".join(lines) + "\n")
            with self.subTest(said), self.assertRaisesRegex(tools.Failure, said):
                self.unpacked(tree)

    def test_a_package_that_no_release_made_says_the_same_of_its_commit(self):
        self.assertEqual(origin.of_package(self.top, "1.0.0"), f"made from the git commit {self.commit}\n")
        self.git("tag", "v1.0.0")
        write_file(self.top, "a.txt", "changed\n")
        self.assertEqual(origin.of_package(self.top, "1.0.0"), self.find(trial=True).origin.splitlines()[0]
                         .removesuffix(f", {origin.TRIAL_PROGRAM}") + "\n")
        unpacked = os.path.join(self.work.name, "unpacked")
        os.makedirs(os.path.join(unpacked, "packaging"))
        self.assertEqual(origin.of_package(unpacked, "1.0.0"), origin.NO_CHECKOUT + "\n")
        write_file(os.path.join(unpacked, "packaging"), "origin", "made from elsewhere\n0  a.txt\n")
        self.assertEqual(origin.of_package(unpacked, "1.0.0"), "made from elsewhere\n0  a.txt\n")

    def test_a_link_that_leads_outside_the_sources_is_refused(self):
        outside = write_file(self.work.name, "outside.txt", "outside\n")
        os.symlink(outside, os.path.join(self.top, "link.txt"))
        os.symlink("a.txt", os.path.join(self.top, "inside.txt"))
        write_file(os.path.join(self.top, "packaging"), "source-files.txt",
                    "a.txt\ninside.txt\nlink.txt\npackaging/source-files.txt\n")
        self.git("add", "-A")
        self.git("commit", "-q", "-m", "links")
        said = f"^link.txt is a symbolic link to {outside}, which leads outside the sources"
        with self.assertRaisesRegex(tools.Failure, said):
            self.find()
        # Unpacked, with what the origin records of each file, and a folder
        # that is a link.
        tree = os.path.join(self.work.name, "unpacked")
        shutil.copytree(self.top, tree, symlinks=True, ignore=shutil.ignore_patterns(".git"))
        with self.assertRaisesRegex(tools.Failure, said):
            self.unpacked(tree, trial=True)
        os.remove(os.path.join(tree, "link.txt"))
        os.mkdir(os.path.join(self.work.name, "folder"))
        write_file(os.path.join(self.work.name, "folder"), "link.txt", "outside\n")
        os.symlink(os.path.join(self.work.name, "folder"), os.path.join(tree, "packaging", "folder"))
        write_file(os.path.join(tree, "packaging"), "source-files.txt",
                    "a.txt\ninside.txt\npackaging/folder/link.txt\npackaging/source-files.txt\n")
        with self.assertRaisesRegex(tools.Failure, "^packaging/folder/link.txt lies in packaging/folder, a symbolic link"):
            self.unpacked(tree, trial=True)
        write_file(os.path.join(tree, "packaging"), "source-files.txt", "../outside.txt\na.txt\n")
        with self.assertRaisesRegex(tools.Failure, "^packaging/source-files.txt lists '../outside.txt', which is no path"):
            self.unpacked(tree, trial=True)


class BumpVersion(unittest.TestCase):
    CHANGELOG = ("month (1.0.0) unstable; urgency=medium\n\n  * Initial release.\n\n"
                 " -- The month developers <month@example.org>  Sun, 20 Dec 2026 04:58:05 +0000\n")

    def setUp(self):
        self.top = tempfile.TemporaryDirectory()
        self.addCleanup(self.top.cleanup)
        os.mkdir(os.path.join(self.top.name, "packaging"))
        os.makedirs(os.path.join(self.top.name, "cmake", "modules"))
        shutil.copy(TOP / "cmake" / "modules" / "month_changelog_time.cmake",
                    os.path.join(self.top.name, "cmake", "modules"))
        write_file(self.top.name, "CMakeLists.txt", "project(month\n  VERSION 1.0.0\n  LANGUAGES CXX)\n")
        write_file(os.path.join(self.top.name, "packaging"), "changelog", self.CHANGELOG)

    def read(self, name):
        return pathlib.Path(self.top.name, name).read_bytes().decode()

    def test_a_new_entry_and_version(self):
        version.bump(self.top.name, ["--date", "Mon, 21 Dec 2026 06:00:00 +0100", "1.10.0", "One.", "Two."])
        self.assertEqual(self.read("CMakeLists.txt"), "project(month\n  VERSION 1.10.0\n  LANGUAGES CXX)\n")
        self.assertEqual(
            self.read("packaging/changelog"),
            "month (1.10.0) unstable; urgency=medium\n\n  * One.\n  * Two.\n\n"
            " -- The month developers <month@example.org>  Mon, 21 Dec 2026 06:00:00 +0100\n\n" + self.CHANGELOG,
        )
        os.chmod(os.path.join(self.top.name, "CMakeLists.txt"), 0o640)
        version.bump(self.top.name, ["--maintainer", "Someone Else <else@example.org>", "1.10.1"])
        self.assertEqual(os.stat(os.path.join(self.top.name, "CMakeLists.txt")).st_mode & 0o777, 0o640)
        head = self.read("packaging/changelog").split("\n\n", 3)
        self.assertEqual(head[1], "  * Release 1.10.1.")
        self.assertRegex(head[2], r"^ -- Someone Else <else@example\.org>  [A-Z][a-z]{2}, [0-9]{2} [A-Z][a-z]{2} "
                                  r"[0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2} [+-][0-9]{4}$")

    def test_a_maintainer_of_any_letters(self):
        for number, maintainer in enumerate(("Zo\u00eb \u00dcn\u00efcode <zoe@example.org>",
                                             '"Doe, John" <john@example.org>', "Two  Spaces <two@example.org>"), 1):
            with self.subTest(maintainer):
                version.bump(self.top.name, ["--maintainer", maintainer, "--date", f"Mon, 21 Dec 2026 1{number}:00:00 +0000",
                                             f"1.0.{number}"])
                self.assertEqual(version.latest_maintainer(self.read("packaging/changelog")), maintainer)

    def test_refusals(self):
        write_file(os.path.join(self.top.name, "packaging"), "changelog",
                    self.CHANGELOG + "\n" + self.CHANGELOG.replace("(1.0.0)", "(1.2.0)"))
        changelog = self.read("packaging/changelog")
        for arguments, said in [
            (["1.0"], "^1.0 is no version X.Y.Z, "),
            (["1.0.0"], "^1.0.0 is not later than 1.0.0$"),
            (["0.9.10"], "^0.9.10 is not later than 1.0.0$"),
            (["1.2.0"], r"^packaging/changelog has an entry for 1\.2\.0 already$"),
            (["--maintainer", "Nobody", "1.0.1"], '^the maintainer is "Nobody", not "Name <address>"'),
            (["--maintainer", "Doe, John <john@example.org>", "1.0.1"], '^the maintainer is "Doe, John <john'),
            (["--date", "Sun, 20 Dec 2026 12:00:00 +0000 junk", "1.0.1"], "ends in no time as date -R writes it"),
            (["--date", "Mon, 30 Feb 2026 12:00:00 +0000", "1.0.1"], "Feb 2026 has no day 30"),
            # What date -R never writes, though Debian's changelog takes it.
            (["--date", "Mon, 21 Dec 2026 12:00:00 +0000 ", "1.0.1"], 'date "Mon, 21 Dec 2026 12:00:00 \\+0000 " is not as date -R'),
            (["--date", "Fri, 1 Jan 2027 12:00:00 +0000", "1.0.1"], 'date "Fri, 1 Jan 2027 12:00:00 \\+0000" is not as date -R'),
            (["--date", "Mon, 21 Dec 2026 12:00:00 -0000", "1.0.1"], "-0000 is no zone$"),
            (["--date", "Mon, 21 Dec 2026 12:00:00 +1459", "1.0.1"], "\\+1459 is no zone$"),
            (["--date", "Mon, 21 Dec 2026 12:00:00 -1230", "1.0.1"], "-1230 is no zone$"),
            # The latest entry is that of 1.2.0, the one above.
            (["--date", "Sun, 20 Dec 2026 04:58:05 +0000", "1.2.1"],
             r"^the date Sun, 20 Dec 2026 04:58:05 \+0000 is not after that of the latest entry of packaging/changelog, "
             r"Sun, 20 Dec 2026 04:58:05 \+0000: each entry is dated after the one before it$"),
            (["--date", "Sun, 20 Dec 2026 05:58:05 +0100", "1.2.1"], "is not after that of the latest entry"),
            (["--date", "Sat, 19 Dec 2026 12:00:00 +0000", "1.2.1"], "is not after that of the latest entry"),
            (["1.0.01"], r"^1\.0\.01 is no version X\.Y\.Z, each a number without leading zeros$"),
            (["01.0.1"], r"^01\.0\.1 is no version X\.Y\.Z"),
            (["1.0.1", "One.", ""], r"^a CHANGE is empty: "),
            (["1.0.1", " \t"], r"holds the control character U\+0009$"),
            (["1.0.1", "   "], r"^a CHANGE is empty: "),
            (["1.0.1", "One.\n  * Two."], r"^'One\.\\n  \* Two\.' is on more than one line$"),
            (["1.0.1", "One.\u2028Two."], r"holds the control character U\+2028$"),
            (["--maintainer", "A <a@example.org>\n -- B <b@example.org>", "1.0.1"], "is on more than one line$"),
            (["--maintainer", "A\x1b[31m <a@example.org>", "1.0.1"], r"^'A\\x1b\[31m <a@example\.org>' holds the control character U\+001B$"),
            (["--maintainer", "A\x85 <a@example.org>", "1.0.1"], r"holds the control character U\+0085$"),
        ]:
            with self.subTest(arguments), self.assertRaisesRegex(tools.Failure, said):
                version.bump(self.top.name, arguments)
        for arguments in ([], ["--date"], ["-x", "1.0.1"]):
            with self.subTest(arguments), self.assertRaises(version.UsageError):
                version.bump(self.top.name, arguments)
        self.assertEqual(self.read("packaging/changelog"), changelog)
        self.assertEqual(self.read("CMakeLists.txt"), "project(month\n  VERSION 1.0.0\n  LANGUAGES CXX)\n")
        write_file(os.path.join(self.top.name, "packaging"), "changelog", "month (1.0.0) unstable; urgency=medium\n")
        with self.assertRaisesRegex(tools.Failure, '^the maintainer is "", not "Name <address>"'):
            version.bump(self.top.name, ["1.0.1"])
        write_file(self.top.name, "CMakeLists.txt", "project(month VERSION 1.0.0)\n")
        with self.assertRaisesRegex(tools.Failure, "CMakeLists.txt gives no version on a line of its own$"):
            version.bump(self.top.name, ["1.0.1"])

    def test_usage_and_status(self):
        for arguments, status, said, out in [
            ([], 2, version.USAGE + "\n", ""),
            (["1.0"], 1, "bump-version: 1.0 is no version X.Y.Z, each a number without leading zeros\n", ""),
            (["1.0.1"], 0, "", ""),
            (["--help"], 0, "", version.__doc__),
        ]:
            with self.subTest(arguments), contextlib.redirect_stderr(io.StringIO()) as stderr, \
                    contextlib.redirect_stdout(io.StringIO()) as stdout:
                self.assertEqual(version.main(self.top.name, arguments), status)
            self.assertEqual((stderr.getvalue(), stdout.getvalue()), (said, out))

    def test_a_failure_of_any_kind_is_one_line_and_leaves_nothing(self):
        # A changelog that cannot be read as UTF-8, which no rule foresees,
        # and a file in the way of what it writes.
        changelog = os.path.join(self.top.name, "packaging", "changelog")
        pathlib.Path(changelog).write_bytes(b"\xff" + self.CHANGELOG.encode())
        with contextlib.redirect_stderr(io.StringIO()) as stderr:
            self.assertEqual(version.main(self.top.name, ["1.0.1"]), 1)
        self.assertRegex(stderr.getvalue(), r"^bump-version: the release program failed at version\.py:[0-9]+, with "
                                            r"UnicodeDecodeError: 'utf-8' codec can't decode byte 0xff [^\n]*\n$")
        write_file(os.path.join(self.top.name, "packaging"), "changelog", self.CHANGELOG)
        os.mkdir(os.path.join(self.top.name, "CMakeLists.txt.new"))
        with contextlib.redirect_stderr(io.StringIO()) as stderr:
            self.assertEqual(version.main(self.top.name, ["1.0.1"]), 1)
        self.assertEqual(stderr.getvalue(), f"bump-version: {self.top.name}/CMakeLists.txt.new: File exists\n")
        self.assertEqual(sorted(os.listdir(os.path.join(self.top.name, "packaging"))), ["changelog"])
        self.assertEqual(self.read("packaging/changelog"), self.CHANGELOG)

    def test_the_launcher_through_a_link_and_on_a_full_standard_output(self):
        link = os.path.join(self.top.name, "bump-version")
        os.symlink(TOP / "packaging" / "bump-version", link)
        for launcher, arguments in ((link, ["--help"]), (str(TOP / "packaging" / "bump-version"), ["--help"])):
            with self.subTest(launcher), open(os.devnull, "wb") as null:
                done = subprocess.run([launcher, *arguments], stdout=null, stderr=subprocess.PIPE, check=False)
                self.assertEqual((done.returncode, done.stderr), (0, b""))
        with open("/dev/full", "wb") as full:
            done = subprocess.run([link, "--help"], stdout=full, stderr=subprocess.PIPE, check=False)
        self.assertEqual((done.returncode, done.stderr),
                         (1, b"bump-version: cannot write the standard output: No space left on device\n"))

    def test_now_in_the_caller_s_zone(self):
        # In Tokyo, nine hours east of UTC: the entry is dated now, and
        # says so.
        saved = os.environ.get("TZ")
        os.environ["TZ"] = "JST-9"
        time.tzset()
        try:
            version.bump(self.top.name, ["1.0.1"])
        finally:
            if saved is None:
                del os.environ["TZ"]
            else:
                os.environ["TZ"] = saved
            time.tzset()
        trailer = self.read("packaging/changelog").split("\n\n", 3)[2]
        self.assertTrue(trailer.endswith(" +0900"), trailer)
        dated = email.utils.parsedate_to_datetime(trailer.rsplit("  ", 1)[1]).timestamp()
        self.assertLess(abs(dated - time.time()), 60, trailer)

    def test_versions_compare_as_numbers(self):
        self.assertTrue(version.later("1.10.0", "1.9.9"))
        self.assertTrue(version.later("2.0.0", "1.99.99"))
        self.assertFalse(version.later("1.2.3", "1.2.3"))


class MakeRelease(unittest.TestCase):
    def test_arguments(self):
        self.assertEqual(
            make_release.parse(["--check", "--sign", "KEY", "--build-folder", "B", "--source-archive", "A", "--", "-odd"]),
            {"check": True, "trial": False, "key": "KEY", "builds": "B", "archive": "A", "folder": "-odd", "help": False},
        )
        self.assertEqual(make_release.parse(["--trial", "-"]), {"check": False, "trial": True, "key": None, "builds": None,
                                                                "archive": None, "folder": "-", "help": False})
        self.assertTrue(make_release.parse(["--check", "--help", "-x"])["help"])
        for arguments, said in [
            (["-x"], r"^there is no option -x: usage: make-release \[--check\] "),
            (["--sign=KEY"], r"^there is no option --sign=KEY: "),
            (["--sign"], r"^--sign needs a key$"),
            (["--build-folder"], r"^--build-folder needs a folder$"),
            (["--source-archive"], r"^--source-archive needs a file$"),
            (["a", "b"], r"^one FOLDER only$"),
            ([""], r"^FOLDER is an empty name"),
        ]:
            with self.subTest(arguments), self.assertRaisesRegex(tools.Failure, said):
                make_release.parse(arguments)

    def test_folders(self):
        with tempfile.TemporaryDirectory() as work:
            file = write_file(work, "file", "")
            full = os.path.join(work, "full")
            os.makedirs(os.path.join(full, "x"))
            out = os.path.join(work, "out")
            apart = "a release and its builds each go into a folder of their own, new or empty"
            for folders, said in [
                ((str(file), None), f"{file} is a file: {apart}"),
                ((out, str(file)), f"{file} is a file: {apart}"),
                ((full, None), f"{full} is not empty: {apart}"),
                ((out, full), f"{full} is not empty: {apart}"),
                ((out, os.path.join(out, "builds")), f"the builds would lie among the artefacts, in {out}"),
                ((out, out), f"the builds would lie among the artefacts, in {out}"),
                ((os.path.join(work, "b", "y"), os.path.join(work, "b")),
                 f"the artefacts would lie among the builds, in {work}/b"),
                ((os.path.join(str(file), "out"), None),
                 f"cannot make {file}/out: no folder can be made in {file}: Not a directory"),
                ((out, os.path.join(str(file), "builds")),
                 f"cannot make {file}/builds: no folder can be made in {file}: Not a directory"),
            ]:
                with self.subTest(folders), self.assertRaises(tools.Failure) as refused:
                    make_release.check_folders(*folders, work)
                self.assertEqual(str(refused.exception), said)
            quoted = os.path.join(work, 'a"quote')
            os.mkdir(quoted)
            for temporary, said in [
                ("/nonexistent", "TMPDIR is /nonexistent, where no folder can be made: No such file or directory"),
                (quoted, f"TMPDIR is {quoted!r}, whose name apt cannot take: it has a double quote or a newline"),
            ]:
                with self.subTest(temporary), self.assertRaises(tools.Failure) as refused:
                    make_release.check_folders(out, None, temporary)
                self.assertEqual(str(refused.exception), said)
            os.rmdir(quoted)
            make_release.check_folders(os.path.join(work, HOSTILE, "new"), os.path.join(work, "builds"), work)
            # Folders whose names begin alike lie apart all the same.
            for folders in (("artefacts", "artefacts-builds"), ("artefacts-builds", "artefacts")):
                make_release.check_folders(*(os.path.join(work, name) for name in folders), work)
            self.assertEqual(sorted(os.listdir(work)), ["file", "full"])

    def test_a_folder_in_the_way_without_its_mark_is_refused_and_kept(self):
        with tempfile.TemporaryDirectory() as work:
            out = os.path.join(work, HOSTILE)
            staging = make_release.staging_folder(out)
            self.assertIsNone(make_release.check_staging(out))
            elsewhere = os.path.join(work, "elsewhere")
            os.mkdir(elsewhere)
            os.close(make_release.make_mark(elsewhere, out))
            mark = pathlib.Path(elsewhere, make_release.MARK).read_text(encoding="utf-8", errors="surrogateescape")
            for name, content in [
                ("a user's folder of that name", None),
                ("a mark of other words", "A file of mine.\n" + mark.split("\n", 1)[1]),
                ("a mark of a release into another folder", mark.replace("\\n", "/other\\n", 1)),
                ("a mark that is a link", os.path.join(elsewhere, make_release.MARK)),
            ]:
                with self.subTest(name):
                    os.makedirs(os.path.join(staging, "photos"))
                    write_file(staging, "thesis.txt", "years of work\n")
                    if content and content.startswith("/"):
                        os.symlink(content, os.path.join(staging, make_release.MARK))
                    elif content:
                        write_file(staging, make_release.MARK, content)
                    with self.assertRaises(tools.Failure) as refused:
                        make_release.check_staging(out)
                    self.assertEqual(str(refused.exception), f"{staging}, where the release is made, is in the way: it "
                                                             f"holds no mark of a release into {out}, and make-release "
                                                             "removes only what it made (.make-release)")
                    self.assertEqual(sorted(os.listdir(staging)), sorted(["photos", "thesis.txt"] + ([".make-release"] if content else [])))
                    shutil.rmtree(staging)
            write_file(work, os.path.basename(staging), "a file\n")
            with self.assertRaisesRegex(tools.Failure, "is in the way: it holds no mark"):
                make_release.check_staging(out)
            os.remove(staging)
            # What a release into OUT left: removed once it has ended.
            os.mkdir(staging)
            running = make_release.make_mark(staging, out)
            with contextlib.redirect_stderr(io.StringIO()) as said:
                self.assertEqual(make_release.remove_left(staging, make_release.check_staging(out), "left"),
                                 "the release that made it has not ended")
                os.close(running)
                self.assertIsNone(make_release.remove_left(staging, make_release.check_staging(out), "left"))
            self.assertEqual((said.getvalue(), os.path.lexists(staging)), (f"make-release: removed {staging}, left\n", False))

    def test_what_killed_releases_left_in_tmpdir_is_removed_alone(self):
        with tempfile.TemporaryDirectory() as temporary:
            folders = {name: os.path.join(temporary, name) for name in
                       ("month-release.dead", "month-release.running", "month-release.own", "month-release.mine", "other.dead")}
            for name, folder in folders.items():
                os.mkdir(folder)
                write_file(folder, "CMakeCache.txt", "")
                if name == "month-release.mine":
                    continue
                descriptor = make_release.make_mark(folder, "/out " + name)
                if name == "month-release.running":
                    running = descriptor
                else:
                    os.close(descriptor)
            with contextlib.redirect_stderr(io.StringIO()) as said:
                make_release.remove_dead_builds(temporary, folders["month-release.own"])
            self.assertEqual(said.getvalue(), f"make-release: removed {folders['month-release.dead']}, the builds that a "
                                              "release into /out month-release.dead left in TMPDIR when it did not end\n")
            self.assertEqual(sorted(os.listdir(temporary)),
                             ["month-release.mine", "month-release.own", "month-release.running", "other.dead"])
            os.close(running)

    @unittest.skipIf(os.geteuid() != 0, "not root: no folder of another owner is made")
    def test_a_marked_folder_of_another_user_is_not_removed(self):
        with tempfile.TemporaryDirectory() as temporary:
            folder = os.path.join(temporary, "month-release.other")
            os.mkdir(folder)
            os.close(make_release.make_mark(folder, "/out"))
            for path in (folder, os.path.join(folder, make_release.MARK)):
                os.chown(path, 65534, 65534)
            with contextlib.redirect_stderr(io.StringIO()) as said:
                make_release.remove_dead_builds(temporary, None)
            self.assertEqual((said.getvalue(), os.listdir(temporary)), ("", ["month-release.other"]))
    def test_as_many_builds_at_once_as_processors_it_may_run_on(self):
        allowed = os.sched_getaffinity(0)
        self.addCleanup(os.sched_setaffinity, 0, allowed)
        os.sched_setaffinity(0, {min(allowed)})
        with unittest.mock.patch.dict(os.environ):
            os.environ.pop("CMAKE_BUILD_PARALLEL_LEVEL", None)
            self.assertEqual(make_release.builds_at_once(), 1)
            os.environ["CMAKE_BUILD_PARALLEL_LEVEL"] = "3"
            self.assertEqual(make_release.builds_at_once(), 3)
            for level in ("0", "two", "03", ""):
                os.environ["CMAKE_BUILD_PARALLEL_LEVEL"] = level
                with self.subTest(level), self.assertRaises(tools.Failure) as refused:
                    make_release.builds_at_once()
                self.assertEqual(str(refused.exception),
                                 f"CMAKE_BUILD_PARALLEL_LEVEL is {level}: it must be how many builds run at once, 1 or more")

    def test_a_file_that_a_build_read_of_a_package_not_named_is_refused(self):
        release = table.Release("1.0.0", table.read_targets(
            write_file(self.enterContext(tempfile.TemporaryDirectory()), "targets", Tables.TARGETS.splitlines()[2] + "\n")))
        builds_folder = self.enterContext(tempfile.TemporaryDirectory())
        dpkg = RecordedDpkg(FIXTURES / "notices" / "x86_64" / "dpkg.json")
        dpkg.recorded_holders = {"/usr/include/stdio.h": ["libc6-dev:amd64"], "/usr/include/zconf.h": ["zlib1g-dev:amd64"]}
        for build in release.builds():
            folder = pathlib.Path(builds_folder, build.name)
            (folder / "CMakeFiles" / "month.dir" / "src").mkdir(parents=True)
            write_file(folder, "CMakeCache.txt", "")
            write_file(folder / "CMakeFiles" / "month.dir" / "src", "month.cpp.d",
                        "month.cpp.o: /top/src/month.cpp /usr/include/stdio.h \\\n /usr/include/zconf.h\n")
        used = make_release.used_by_builds(release, builds_folder, ["/top"])
        make_release.refuse_unnamed(used, {"libc6-dev", "zlib1g-dev"}, dpkg)
        for holders, said in [
            (["zlib1g-dev:amd64"], "a file of zlib1g-dev, which it does not name"),
            ([], "which is no package's file"),
        ]:
            dpkg.recorded_holders["/usr/include/zconf.h"] = holders
            with self.subTest(said), self.assertRaisesRegex(
                tools.Failure, f"^the build of x86_64 read /usr/include/zconf\\.h, {said}: the buildinfo names "
            ):
                make_release.refuse_unnamed(used, {"libc6-dev"}, dpkg)

    def test_what_a_build_read_and_ran(self):
        # The files that CMake read (in its quotes), the linker's map's, and
        # the compiler and what it runs: a stand-in that names a program of
        # the folder.
        build = pathlib.Path(self.enterContext(tempfile.TemporaryDirectory()), "x86_64")
        (build / "CMakeFiles" / "3.25.1").mkdir(parents=True)
        write_file(build, "CMakeCache.txt", "")
        write_file(build / "CMakeFiles", "Makefile.cmake",
                    'set(CMAKE_MAKEFILE_DEPENDS\n  "CMakeCache.txt"\n  "/top/CMakeLists.txt"\n'
                    '  "/usr/share/cmake-3.25/Modules/A \\"b\\" \\$c.cmake"\n  )\n\nset(CMAKE_MAKEFILE_OUTPUTS\n  "/out"\n  )\n')
        compiler = write_file(build, "g++", f'#!/bin/sh\necho "{build}/${{1#*=}}"\n')
        compiler.chmod(0o755)
        for program in ("cc1plus", "as"):
            write_file(build, program, "")
        write_file(build / "CMakeFiles" / "3.25.1", "CMakeCXXCompiler.cmake", f'set(CMAKE_CXX_COMPILER "{compiler}")\n')
        write_file(build, "month.map", "LOAD /usr/lib/x86_64-linux-gnu/Scrt1.o\nLOAD CMakeFiles/month.dir/a.o\n"
                                        "LOAD /usr/lib/gcc/x86_64-linux-gnu/12/libstdc++.so\n")
        self.assertEqual(builds.files_read(str(build), ["/top"]), sorted([
            "/usr/share/cmake-3.25/Modules/A \"b\" $c.cmake", str(compiler), str(build / "cc1plus"), str(build / "as"),
            "/usr/lib/x86_64-linux-gnu/Scrt1.o", "/usr/lib/gcc/x86_64-linux-gnu/12/libstdc++.so",
        ]))

    def test_a_file_not_as_its_package_has_it_is_refused(self):
        folder = self.enterContext(tempfile.TemporaryDirectory())
        changed, packaged = write_file(folder, "changed.h", "changed\n"), write_file(folder, "packaged.h", "packaged\n")

        class Recorded(tools.Dpkg):
            def md5sums(self, package):
                return {str(header).lstrip("/"): hashlib.md5(b"packaged\n").hexdigest() for header in (changed, packaged)}

        holders = {str(header): ["libc6-dev:amd64"] for header in (changed, packaged)}
        make_release.refuse_changed({"the build of x86_64 read": [str(packaged)]}, Recorded(), 2, holders)
        with self.assertRaisesRegex(tools.Failure, f"^the build of x86_64 read {changed}, which is not as "
                                                   "libc6-dev:amd64 has it: its MD5 is not what dpkg records"):
            make_release.refuse_changed({"the build of x86_64 read": [str(packaged), str(changed)]}, Recorded(), 2, holders)

    def test_a_folder_handed_over_without_a_release_s_state_is_left_alone(self):
        folder = self.enterContext(tempfile.TemporaryDirectory())
        write_file(folder, "thesis.txt", "mine\n")
        done = subprocess.run(
            [*tools.PYTHON, str(TOP / "packaging" / "release" / "__main__.py"), "continue-release", folder, "--check",
             os.path.join(folder, "out")], capture_output=True, check=False,
        )
        self.assertEqual((done.returncode, os.listdir(folder)), (1, ["thesis.txt"]), done.stderr)
        self.assertRegex(done.stderr.decode(), f"^make-release: {folder} holds no mark of a folder of a release.s own")

    def test_staging_beside_the_folder(self):
        self.assertEqual(make_release.staging_folder("/a/" + HOSTILE), "/a/." + HOSTILE + ".incomplete")

    def test_a_failure_of_the_system_names_the_file_and_a_full_disk_its_folder(self):
        with tempfile.TemporaryDirectory() as work:
            os.symlink("/proc/self", os.path.join(work, "link"))
            for error, said in [
                (OSError(errno.ENOSPC, "No space left on device", "/proc/self/x/y"),
                 "cannot write /proc/self/x/y: No space left on device: the file system of /proc is full"),
                (OSError(errno.ENOSPC, "No space left on device", os.path.join(work, "link", "x")),
                 f"cannot write {work}/link/x: No space left on device: the file system of /proc is full"),
                (OSError(errno.ENOSPC, "No space left on device", "/a", None, "/proc/self/status"),
                 "cannot write /proc/self/status: No space left on device: the file system of /proc is full"),
                (OSError(errno.ENOENT, "No such file or directory", "/no/such"), "/no/such: No such file or directory"),
                (OSError(errno.EIO, "Input/output error"), "Input/output error"),
            ]:
                with self.subTest(said):
                    self.assertEqual(tools.os_error_message(error), said)
        # A write that fails names no file: the buildinfo, the SPDX
        # document and SHA256SUMS are written so that it is named.
        for content in ("text", b"bytes"):
            with self.subTest(content), self.assertRaises(OSError) as raised:
                tools.write_file("/dev/full", content)
            self.assertRegex(tools.os_error_message(raised.exception),
                             "^cannot write /dev/full: No space left on device: the file system of /(dev)? is full$")

    def run_main(self, release):
        """make_release.main, where RELEASE(RUN, WORK) makes the release in a
        folder WORK of the test's own: its status, what it wrote on standard
        output and on standard error, what WORK holds after it, and WORK."""
        self.addCleanup(lambda: [signal.signal(each, signal.default_int_handler if each == signal.SIGINT
                                               else signal.SIG_DFL) for each in make_release.HANDLED])
        work = tempfile.TemporaryDirectory()
        self.addCleanup(work.cleanup)
        original = make_release.make_release
        make_release.make_release = lambda arguments, run, handed_over=None: release(run, work.name)
        try:
            with contextlib.redirect_stdout(io.StringIO()) as stdout, contextlib.redirect_stderr(io.StringIO()) as stderr:
                status = make_release.main([])
        finally:
            make_release.make_release = original
        return status, stdout.getvalue(), stderr.getvalue(), sorted(os.listdir(work.name)), work.name

    def test_a_failure_of_any_kind_ends_with_one_line_and_leaves_nothing(self):
        def failing(error):
            def release(run, work):
                run.own_folder(os.path.join(work, "out"), temporary=work)
                run.make_folder(os.path.join(work, "out", "deeper"))
                raise error
            return release

        for error, said in [
            (tools.Failure("a failure that the release foresees"), "a failure that the release foresees"),
            (OSError(errno.EACCES, "Permission denied", "/a/file"), "/a/file: Permission denied"),
            (StopIteration(), r"the release program failed at make_release\.py:[0-9]+, with StopIteration"),
            (ValueError("invalid literal for int() with base 10: 'x'"),
             r"the release program failed at make_release\.py:[0-9]+, with ValueError: invalid literal "),
        ]:
            with self.subTest(said):
                status, out, err, left, _ = self.run_main(failing(error))
                self.assertEqual((status, out, left), (1, "", []))
                self.assertRegex(err, f"^make-release: {said}[^\n]*\n$")

    def test_a_signal_once_the_release_is_whole_is_let_pass(self):
        def release(run, work, signalled_at):
            staging, out = os.path.join(work, ".out.incomplete"), os.path.join(work, "out")
            run.own_folder(out, staging)
            write_file(staging, "SHA256SUMS", "sums\n")
            if signalled_at == "before":
                os.kill(os.getpid(), signal.SIGTERM)
                signal.sigtimedwait([], 0)
            rename = os.rename

            def renaming(source, target):
                os.kill(os.getpid(), signal.SIGTERM)
                rename(source, target)
            os.rename = renaming
            try:
                run.put_in_place(staging, out, "month 1.0.0", ["SHA256SUMS"])
            finally:
                os.rename = rename
            # Whatever comes once the release is whole stops nothing.
            os.kill(os.getpid(), signal.SIGHUP)

        status, out, err, left, work = self.run_main(lambda run, work: release(run, work, "as it is put in place"))
        self.assertEqual((status, left), (0, ["out"]))
        self.assertEqual(out, f"make-release: month 1.0.0 released in {work}/out:\n         5 SHA256SUMS\n")
        self.assertEqual(err, "make-release: SIGTERM came once the release was whole, and was let pass\n")
        status, out, err, left, _ = self.run_main(lambda run, work: release(run, work, "before"))
        self.assertEqual((status, out, err, left), (143, "", "make-release: stopped by SIGTERM; nothing was released\n", []))

    def test_help_on_a_full_standard_output(self):
        with open("/dev/full", "wb") as full:
            done = subprocess.run([TOP / "packaging" / "make-release", "--help"], stdout=full, stderr=subprocess.PIPE,
                                  check=False)
        self.assertEqual((done.returncode, done.stderr),
                         (1, b"make-release: cannot write the standard output: No space left on device\n"))

    def test_a_second_signal_does_not_interrupt_the_end(self):
        signals = make_release.Signals()
        self.addCleanup(lambda: [signal.signal(each, signal.default_int_handler if each == signal.SIGINT
                                               else signal.SIG_DFL) for each in make_release.HANDLED])
        with self.assertRaises(make_release.Interrupted):
            os.kill(os.getpid(), signal.SIGTERM)
            signal.sigtimedwait([], 0)
        os.kill(os.getpid(), signal.SIGINT)
        self.assertEqual(signals.received, signal.SIGTERM)


if __name__ == "__main__":
    if sys.argv[1:2] == ["--write"]:
        WRITE = True
        del sys.argv[1]
    unittest.main()
