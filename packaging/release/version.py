"""bump-version [--maintainer "NAME <ADDRESS>"] [--date DATE] VERSION [CHANGE...]:
makes these sources those of VERSION: the project's version in
CMakeLists.txt, and a new entry at the top of packaging/changelog, in
Debian's format, for VERSION, with a line for each CHANGE ("Release
VERSION." where none is given), signed by the maintainer of the latest entry
(or the one given: the packages name that maintainer) and dated now (or
DATE, a real time as `date -R` writes it, by the rules that the release
applies).  VERSION is X.Y.Z, later than the sources' version and in no entry
of the changelog yet; the maintainer's name, in UTF-8, holds no comma but
within double quotes, as Debian's fields want.  Each is on one line.  It
changes nothing else, and nothing where it refuses; commit both files.
"""

import datetime
import email.utils
import os
import re
import sys

import tools
from tools import Failure

USAGE = 'usage: bump-version [--maintainer "NAME <ADDRESS>"] [--date DATE] VERSION [CHANGE...]'


class UsageError(Exception):
    """Arguments that the usage does not allow."""


def release_version(text):
    """A version X.Y.Z, as numbers that compare as versions do, or None."""
    if not re.fullmatch(r"[0-9]+\.[0-9]+\.[0-9]+", text):
        return None
    return tuple(int(number) for number in text.split("."))


def project_version(project):
    """The version of CMakeLists.txt, on a line of its own."""
    for line in project.splitlines():
        match = re.fullmatch(r"  VERSION ([0-9.]*)", line)
        if match:
            return match[1]
    return None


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
    for argument in arguments:
        if "\n" in argument or "\r" in argument:
            raise Failure(f"{argument!r} is on more than one line")
        try:
            argument.encode("utf-8")
        except UnicodeEncodeError as error:
            raise Failure(f"{argument!r} is not in UTF-8") from error


def refuse_unreal_date(top, maintainer, date):
    """DATE is a real time as `date -R` writes it, as the release reads the
    changelog's trailer."""
    command = tools.find("cmake")
    if command is None:
        raise Failure("needs cmake, not found, to check the date")
    script = os.path.join(top, "cmake", "modules", "month_changelog_time.cmake")
    tools.cmake_script(script, tools.clean_environment(), TRAILER=f" -- {maintainer}  {date}")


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
            print(__doc__, end="")
            sys.exit(0)
        if argument not in ("--date", "--maintainer") or not arguments:
            raise UsageError()
        options[argument[2:]] = arguments.pop(0)
    if not arguments:
        raise UsageError()
    return options, arguments[0], arguments[1:]


def bump(top, arguments):
    options, version, changes = parse(arguments)
    refuse_other_than_one_line([version, *changes, *(value for value in options.values() if value is not None)])
    if release_version(version) is None:
        raise Failure(f"{version} is no version X.Y.Z")
    project_path = os.path.join(top, "CMakeLists.txt")
    changelog_path = os.path.join(top, "packaging", "changelog")
    with open(project_path, encoding="utf-8") as file:
        project = file.read()
    with open(changelog_path, encoding="utf-8") as file:
        changelog = file.read()
    current = project_version(project)
    if current is None:
        raise Failure(f"{project_path} gives no version on a line of its own")
    if not later(version, current):
        raise Failure(f"{version} is not later than {current}")
    if re.search(rf"^month \({re.escape(version)}\) ", changelog, re.MULTILINE):
        raise Failure(f"packaging/changelog has an entry for {version} already")
    maintainer = options["maintainer"] or latest_maintainer(changelog)
    if not is_maintainer(maintainer):
        raise Failure(f'the maintainer is "{maintainer}", not "Name <address>" (a name with a comma in double quotes)')
    date = options["date"] or now()
    refuse_unreal_date(top, maintainer, date)
    text = entry(version, changes or [f"Release {version}."], maintainer, date)
    with open(changelog_path + ".new", "w", encoding="utf-8") as file:
        file.write(text + changelog)
    project = re.sub(rf"(?m)^  VERSION {re.escape(current)}$", f"  VERSION {version}", project)
    with open(project_path + ".new", "w", encoding="utf-8") as file:
        file.write(project)
    os.chmod(project_path + ".new", os.stat(project_path).st_mode & 0o7777)
    os.replace(project_path + ".new", project_path)
    os.replace(changelog_path + ".new", changelog_path)


def main(top, arguments):
    try:
        bump(top, arguments)
    except UsageError:
        print(USAGE, file=sys.stderr)
        return 2
    except Failure as failure:
        print(f"bump-version: {failure}", file=sys.stderr)
        return 1
    return 0
