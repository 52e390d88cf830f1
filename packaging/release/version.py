"""bump-version [--maintainer "NAME <ADDRESS>"] [--date DATE] VERSION [CHANGE...]:
makes these sources those of VERSION: the project's version in
CMakeLists.txt, and a new entry at the top of packaging/changelog, in
Debian's format, for VERSION, with a line for each CHANGE ("Release
VERSION." where none is given), signed by the maintainer of the latest entry
(or the one given: the packages name that maintainer) and dated now (or
DATE, a real time as `date -R` writes it, by the rules that the release
applies), which must be after the latest entry's.  VERSION is X.Y.Z, each a
number without leading zeros, later than the sources' version and in no
entry of the changelog yet; the maintainer's name, in UTF-8, holds no comma
but within double quotes, as Debian's fields want.  Each is one line of
text, with no control character, and no CHANGE is empty.  It changes
nothing else, and nothing where it refuses, with a `bump-version:` line and
status 1 (2 for arguments that the usage does not allow); commit both
files.
"""

import datetime
import email.utils
import os
import re
import sys
import unicodedata

import tools
from tools import Failure

USAGE = 'usage: bump-version [--maintainer "NAME <ADDRESS>"] [--date DATE] VERSION [CHANGE...]'


class UsageError(Exception):
    """Arguments that the usage does not allow."""


# The form of a time as `date -R` writes it: the day of the month in two
# digits, say, which Debian's changelog would take in one.
DATE_FORM = re.compile(
    r"(Mon|Tue|Wed|Thu|Fri|Sat|Sun), [0-9]{2} (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [0-9]{4} "
    r"[0-9]{2}:[0-9]{2}:[0-9]{2} [-+][0-9]{4}"
)


def release_version(text):
    """A version X.Y.Z, each a number without leading zeros (1.0.01 would be
    1.0.1 to dpkg, but not to git's tags or the artefacts' names), as numbers
    that compare as versions do, or None."""
    if not re.fullmatch(r"(0|[1-9][0-9]*)\.(0|[1-9][0-9]*)\.(0|[1-9][0-9]*)", text):
        return None
    return tuple(int(number) for number in text.split("."))


# The line of CMakeLists.txt's project() that gives the version: the one
# form of it that bump-version writes, and that the release and CMake's
# scripts read (as the release program's `version` tells it).
VERSION_LINE = re.compile(r"^  VERSION ([0-9.]*)$", re.MULTILINE)


def of_project(top):
    """The version of the sources at TOP, as their CMakeLists.txt gives it."""
    path = os.path.join(top, "CMakeLists.txt")
    with open(path, encoding="utf-8") as file:
        found = VERSION_LINE.search(file.read())
    if found is None:
        raise Failure(f"{path} gives no version on a line of its own")
    return found[1]


def later(version, current):
    """VERSION comes after CURRENT, as dpkg compares them."""
    return tuple(int(number or 0) for number in version.split(".")) > tuple(
        int(number or 0) for number in current.split(".")
    )


def latest_maintainer(changelog):
    for line in changelog.splitlines():
        match = re.fullmatch(r" -- (.*>)  .*", line)
        if match:
            return match[1]
    return ""


def is_maintainer(text):
    """TEXT is "Name <address>", as Debian's fields take a contact: a name
    with a comma in double quotes."""
    return re.fullmatch(r'(?:"[^"<>]+"|[^"<>,]+) <[^<>@ ,]+@[^<>@ ,]+>', text) is not None


def refuse_other_than_one_line(arguments):
    """Each of ARGUMENTS is one line of text in UTF-8: no control character
    (an escape, a tab, a line separator) that a changelog, a .deb's control
    file or the SPDX document would carry or refuse."""
    for argument in arguments:
        if "\n" in argument or "\r" in argument:
            raise Failure(f"{argument!r} is on more than one line")
        try:
            argument.encode("utf-8")
        except UnicodeEncodeError as error:
            raise Failure(f"{argument!r} is not in UTF-8") from error
        for character in argument:
            if unicodedata.category(character) in ("Cc", "Zl", "Zp"):
                raise Failure(f"{argument!r} holds the control character U+{ord(character):04X}")


def changelog_epoch(top, trailer):
    """The time of the trailer TRAILER, in seconds since 1970-01-01 UTC,
    where it is a real time as `date -R` writes it, as the release reads
    the changelog's trailer."""
    if tools.find("cmake") is None:
        raise Failure("needs cmake, not found, to check the date")
    script = os.path.join(top, "cmake", "modules", "month_changelog_time.cmake")
    return int(tools.cmake_script(script, tools.clean_environment(), TRAILER=trailer).split()[0])


def refuse_unreal_date(top, maintainer, date, changelog):
    """DATE is a real time as `date -R` writes it, as the release reads the
    changelog's trailer, after that of the latest entry of CHANGELOG."""
    epoch = changelog_epoch(top, f" -- {maintainer}  {date}")
    if not DATE_FORM.fullmatch(date):
        raise Failure(f'the date "{date}" is not as date -R writes it, such as "Sun, 20 Dec 2026 04:58:05 +0000"')
    latest = re.search(r"^ -- .*$", changelog, re.MULTILINE)
    if latest and epoch <= changelog_epoch(top, latest[0]):
        raise Failure(
            f"the date {date} is not after that of the latest entry of packaging/changelog, "
            f"{latest[0].rsplit('  ', 1)[-1]}: each entry is dated after the one before it"
        )


def now():
    """Now, as `date -R` writes it."""
    return email.utils.format_datetime(datetime.datetime.now().astimezone())


def entry(version, changes, maintainer, date):
    """A changelog entry in Debian's format."""
    lines = [f"month ({version}) unstable; urgency=medium", ""]
    lines += [f"  * {change}" for change in changes]
    lines += ["", f" -- {maintainer}  {date}", "", ""]
    return "\n".join(lines)


def parse(arguments):
    options = {"date": None, "maintainer": None}
    arguments = list(arguments)
    while arguments and arguments[0].startswith("-"):
        argument = arguments.pop(0)
        if argument == "--help":
            return None
        if argument not in ("--date", "--maintainer") or not arguments:
            raise UsageError()
        options[argument[2:]] = arguments.pop(0)
    if not arguments:
        raise UsageError()
    return options, arguments[0], arguments[1:]


def bump(top, arguments):
    """Makes the sources at TOP those of the version that ARGUMENTS give;
    returns the usage where they ask for it."""
    parsed = parse(arguments)
    if parsed is None:
        return __doc__
    options, version, changes = parsed
    refuse_other_than_one_line([version, *changes, *(value for value in options.values() if value is not None)])
    if release_version(version) is None:
        raise Failure(f"{version} is no version X.Y.Z, each a number without leading zeros")
    for change in changes:
        if not change.strip():
            raise Failure("a CHANGE is empty: each is a line of the entry, saying what changed")
    project_path = os.path.join(top, "CMakeLists.txt")
    changelog_path = os.path.join(top, "packaging", "changelog")
    with open(project_path, encoding="utf-8") as file:
        project = file.read()
    with open(changelog_path, encoding="utf-8") as file:
        changelog = file.read()
    current = of_project(top)
    if not later(version, current):
        raise Failure(f"{version} is not later than {current}")
    if re.search(rf"^month \({re.escape(version)}\) ", changelog, re.MULTILINE):
        raise Failure(f"packaging/changelog has an entry for {version} already")
    maintainer = options["maintainer"] or latest_maintainer(changelog)
    if not is_maintainer(maintainer):
        raise Failure(f'the maintainer is "{maintainer}", not "Name <address>" (a name with a comma in double quotes)')
    date = options["date"] or now()
    refuse_unreal_date(top, maintainer, date, changelog)
    text = entry(version, changes or [f"Release {version}."], maintainer, date)
    project = VERSION_LINE.sub(f"  VERSION {version}", project, count=1)
    write_both(project_path, project, changelog_path, text + changelog)
    return ""


def write_both(project_path, project, changelog_path, changelog):
    """Writes PROJECT into PROJECT_PATH and CHANGELOG into CHANGELOG_PATH,
    each through a file beside it, which nothing leaves behind."""
    written = []
    try:
        for path, text in ((changelog_path, changelog), (project_path, project)):
            with open(path + ".new", "x", encoding="utf-8") as file:
                written.append(path + ".new")
                file.write(text)
            os.chmod(path + ".new", os.stat(path).st_mode & 0o7777)
        for path in (project_path, changelog_path):
            os.replace(path + ".new", path)
            written.remove(path + ".new")
    except OSError as error:
        # A file.write that fails names no file: this one.
        if not error.filename:
            error.filename = written[-1]
        raise Failure(tools.os_error_message(error)) from error
    finally:
        for path in written:
            try:
                os.remove(path)
            except FileNotFoundError:
                pass


def main(top, arguments):
    """Bumps the version of the sources at TOP, as ARGUMENTS say; every
    failure, of any kind, ends with a line that says why and status 1."""
    try:
        said = bump(top, arguments)
        print(said, end="")
        tools.flush_output()
    except UsageError:
        print(USAGE, file=sys.stderr)
        return 2
    except Failure as failure:
        print(f"bump-version: {failure}", file=sys.stderr)
        return 1
    except OSError as error:
        print(f"bump-version: {tools.os_error_message(error)}", file=sys.stderr)
        return 1
    except Exception as error:  # pylint: disable=broad-exception-caught
        print(f"bump-version: {tools.fault(error)}", file=sys.stderr)
        return 1
    return 0
