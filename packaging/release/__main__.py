"""The release of month, run as
`/usr/bin/python3 -I -S -B -X pycache_prefix=/dev/null packaging/release/__main__.py COMMAND ARG...`
(Debian's Python, with nothing of the caller's configuration, no site
folder, and no byte code read or written; its own modules are found after
the standard library, which no file beside them can take the place of):

  make-release ...       makes a release (packaging/make-release runs it)
  continue-release OWN ...
                         goes on with a release that make-release began,
                         whose sources it exported into OWN/sources: the
                         program of those sources runs it, as the
                         make-release of the work tree hands it over
  bump-version ...       makes the sources those of a new version
                         (packaging/bump-version runs it)
  notices [--crlf] MAP BUILD VERSION PROGRAM TOOLCHAIN NOTICES PARTS
                         writes the notices of a program linked statically
                         (the build runs it)
  targets [--version VERSION] FIELD...
                         for each machine of packaging/targets, a line of
                         the FIELDs, tabs between them: target, toolchain,
                         deb, emulator, cpu, system, package, top, program,
                         deb-package, deb-program ("-" for none)
  parts PARTS FIELD...   for each part of a build's third-party-parts.tsv,
                         PARTS, a line of the FIELDs, tabs between them:
                         part, license, package, architecture, version,
                         source, source-version, builder, builder-version,
                         members, files, lgpl-dscs (the .dsc of each of
                         its source packages, where it is under the LGPL;
                         "-" for none)
  artefacts VERSION      every artefact of a release, one a line
  files VERSION          every file that its SHA256SUMS lists
  build-depends          every package that a release is made with, each
                         with the commands run from it
  architectures          the architectures of the libraries of other
                         machines that it needs
  file-packages FILE...  each FILE, a tab, and the Debian packages that
                         hold it
  version                the version of these sources, as CMakeLists.txt
                         gives it (CMake's scripts ask it)
  package-origin VERSION what packaging/origin says in a package of these
                         sources, of VERSION, that CPack makes without
                         make-release, which gives none (CPack asks it)
  lgpl-sources           the Debian source packages whose sources a
                         release publishes, as this machine's toolchains
                         link: "NAME VERSION DSC" one a line

For the tests, the benchmark, CMake and the launchers: the one reader of the
tables of packaging/ and the one writer of a release.
"""

import os
import pathlib
import sys

# The folder of these modules, after the standard library's.
sys.path.append(os.path.dirname(os.path.abspath(__file__)))

# pylint: disable=wrong-import-position
import lgpl_sources  # noqa: E402
import make_release  # noqa: E402
import notices  # noqa: E402
import origin  # noqa: E402
import table  # noqa: E402
import tools  # noqa: E402
import version  # noqa: E402
from tools import Failure  # noqa: E402

TOP = pathlib.Path(__file__).resolve().parent.parent.parent


class UsageError(Exception):
    """Arguments that the usage does not allow."""


def target_field(target, field, release_version):
    values = {
        "target": lambda: target.name,
        "toolchain": lambda: target.toolchain,
        "deb": lambda: target.deb,
        "emulator": lambda: target.emulator,
        "cpu": lambda: target.cpu,
        "system": lambda: target.system,
        "package": lambda: target.package(release_version),
        "top": lambda: target.top(release_version),
        "program": lambda: target.program,
        "deb-package": lambda: target.deb_package(release_version),
        "deb-program": lambda: target.deb_program,
    }
    if field not in values:
        raise UsageError(f"no field {field}")
    value = values[field]()
    return "-" if value is None else value


def targets(arguments):
    release_version = "VERSION"
    if arguments[:1] == ["--version"]:
        if len(arguments) < 2:
            raise UsageError("--version needs a version")
        release_version, arguments = arguments[1], arguments[2:]
    if not arguments:
        raise UsageError("no FIELD")
    for target in table.Sources(TOP).targets:
        print("\t".join(target_field(target, field, release_version) for field in arguments))


def write_notices(arguments):
    crlf = arguments[:1] == ["--crlf"]
    if crlf:
        arguments = arguments[1:]
    if len(arguments) != 7:
        raise UsageError("notices [--crlf] MAP BUILD VERSION PROGRAM TOOLCHAIN NOTICES PARTS")
    map_path, build, release_version, program, toolchain, notices_path, parts = arguments
    sources = table.Sources(TOP)
    # The compiler's packages: those that the machine of the toolchain
    # needs, but the libraries of its architecture (libstdc++6:arm64).
    compilers = [need for target in sources.targets if target.toolchain == toolchain
                 for need in target.needs if ":" not in need]
    notices.write(
        map_path, build, release_version, program, None if toolchain == "-" else toolchain,
        notices_path, parts, sources.licenses, tools.Dpkg(), crlf=crlf, compilers=compilers,
    )


def parts(arguments):
    if len(arguments) < 2:
        raise UsageError("parts PARTS FIELD...")
    path, fields = arguments[0], arguments[1:]
    if not os.path.isfile(path):
        raise Failure(f"there is no {path}")
    for part in notices.read_parts(path):
        values = {field.replace("_", "-"): getattr(part, field) for field in notices.FIELDS}
        values["files"] = " ".join(part.files)
        under_lgpl = notices.under_lgpl(part.license)
        values["lgpl-dscs"] = " ".join(source.dsc for source in part.source_packages()) if under_lgpl else "-"
        unknown = [field for field in fields if field not in values]
        if unknown:
            raise UsageError(f"no field {unknown[0]}")
        print("\t".join(values[field] for field in fields))


def one_version(arguments):
    if len(arguments) != 1:
        raise UsageError("VERSION")
    return table.Release(arguments[0], table.Sources(TOP).targets)


def project_version(arguments):
    if arguments:
        raise UsageError("version takes no argument")
    print(version.of_project(TOP))


def package_origin(arguments):
    if len(arguments) != 1:
        raise UsageError("package-origin VERSION")
    print(origin.of_package(TOP, arguments[0]), end="")


def build_depends(_arguments):
    for need in table.Sources(TOP).needs():
        print(" ".join([need.package, *need.commands]))


def architectures(_arguments):
    for architecture in table.Sources(TOP).architectures():
        print(architecture)


def file_packages(arguments):
    for file, packages in tools.Dpkg().holders(arguments).items():
        print(f"{file}\t{' '.join(packages)}")


def lgpl_sources_needed(_arguments):
    sources = table.Sources(TOP)
    compilers = []
    for target in sources.targets:
        compiler = make_release.toolchain_facts(sources, target)[0]
        if not tools.find(compiler):
            raise Failure(f"there is no {compiler}, the compiler of {target.name}")
        compilers.append(tools.find(compiler))
    for source in lgpl_sources.needed(compilers, sources.licenses, tools.Dpkg(), tools.clean_environment()):
        print(source.name, source.version, source.dsc)


# The commands that tell, or write, one thing, by their names, as the usage
# gives them.
COMMANDS = {
    "notices": write_notices,
    "targets": targets,
    "parts": parts,
    "artefacts": lambda arguments: print("\n".join(one_version(arguments).artefacts())),
    "files": lambda arguments: print("\n".join(one_version(arguments).files())),
    "version": project_version,
    "package-origin": package_origin,
    "build-depends": build_depends,
    "architectures": architectures,
    "file-packages": file_packages,
    "lgpl-sources": lgpl_sources_needed,
}


def main(arguments):
    if not arguments:
        print(__doc__, end="", file=sys.stderr)
        return 2
    command, arguments = arguments[0], arguments[1:]
    if command == "make-release":
        return make_release.main(arguments)
    if command == "continue-release" and arguments:
        return make_release.main(arguments[1:], handed_over=arguments[0])
    if command == "bump-version":
        return version.main(TOP, arguments)
    try:
        if command not in COMMANDS:
            raise UsageError(f"no command {command}")
        COMMANDS[command](arguments)
    except UsageError as error:
        print(f"release {command}: {error}\n\n{__doc__}", end="", file=sys.stderr)
        return 2
    except (Failure, table.TableError) as failure:
        print(f"release {command}: {failure}", file=sys.stderr)
        return 1
    return 0


sys.exit(main(sys.argv[1:]))
