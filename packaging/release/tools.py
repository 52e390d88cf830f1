"""The tools that a release is made with, and how they are run.

Every command comes from the system's folders, never from the caller's
PATH, and runs with an environment of its own; dpkg tells which package
holds a file, and what a package is.
"""

import concurrent.futures
import dataclasses
import errno
import functools
import hashlib
import os
import shutil
import subprocess
import sys
import traceback
import urllib.parse

# Where Debian keeps its tools: a program of /usr/local or of a home is
# never taken for the Debian package's that the buildinfo names.
SYSTEM_FOLDERS = "/usr/sbin:/usr/bin:/sbin:/bin"

# What runs the release program's __main__.py, as its launchers run it:
# Debian's Python, with nothing of the caller's configuration (-I), no
# site folder (-S: no .pth file of /usr/local runs), and no byte code
# read (the prefix lies where no file can be) or written.  Run as a
# script, its folder is not put before the standard library.
PYTHON = ("/usr/bin/python3", "-I", "-S", "-B", "-X", "pycache_prefix=/dev/null")


class Failure(Exception):
    """What stops the release, told as its one line."""


def clean_environment(tmpdir=None):
    """The environment of every build and of every tool that the release
    asks: nothing of the caller's but the folder for temporary files.
    HOME points nowhere, so that no user's configuration (dpkg-buildflags',
    say) is read."""
    environment = {"PATH": SYSTEM_FOLDERS, "HOME": "/nonexistent", "LC_ALL": "C", "TZ": "UTC0"}
    if tmpdir:
        environment["TMPDIR"] = tmpdir
    return environment


def _runs_the_callers_code(name):
    """NAME is a variable through which the caller's shell, dynamic loader or
    Python would run code of the caller's in a tool."""
    return name.startswith(("BASH_FUNC_", "LD_", "PYTHON")) or name in (
        "BASH_ENV", "ENV", "SHELLOPTS", "BASHOPTS", "CDPATH", "GLOBIGNORE", "GLIBC_TUNABLES", "GCONV_PATH",
    )


def caller_environment():
    """The caller's environment, with the system's folders for PATH and the
    C locale, and none of the variables that run code of the caller's: for
    the tool that needs the caller's own (gpg, with its keys)."""
    kept = {name: value for name, value in os.environ.items() if not _runs_the_callers_code(name)}
    return dict(kept, PATH=SYSTEM_FOLDERS, LC_ALL="C")


def existing_ancestor(path):
    """PATH, or the nearest folder above it that is there."""
    while not os.path.lexists(path):
        path = os.path.dirname(path)
    return path


def mount_point(path):
    """The mount point of the file system that holds PATH, or would."""
    path = existing_ancestor(os.path.realpath(path))
    while not os.path.ismount(path):
        path = os.path.dirname(path)
    return path


def os_error_message(error):
    """What an error of the system says, naming the file, and the folder whose
    file system is full where it is."""
    # A copy names the file that it writes second.
    path = error.filename2 or error.filename
    if not path:
        return error.strerror or str(error)
    path = os.fsdecode(path)
    if error.errno == errno.ENOSPC:
        return f"cannot write {path}: {error.strerror}: the file system of {mount_point(path)} is full"
    return f"{path}: {error.strerror}"


def write_file(path, content):
    """Writes CONTENT (text, or bytes) into the file at PATH; a failure
    names PATH, as a write that fails (on a full disk, say) does not."""
    try:
        if isinstance(content, bytes):
            with open(path, "wb") as file:
                file.write(content)
        else:
            with open(path, "w", encoding="utf-8", errors="surrogateescape", newline="") as file:
                file.write(content)
    except OSError as error:
        if not error.filename:
            error.filename = path
        raise


def fault(error):
    """What an exception that no rule foresaw says, on one line: where in the
    release program it was raised, its kind and its words."""
    frames = [frame for frame in traceback.extract_tb(error.__traceback__)
              if os.path.dirname(frame.filename) == os.path.dirname(__file__)]
    where = f" at {os.path.basename(frames[-1].filename)}:{frames[-1].lineno}" if frames else ""
    said = folded(str(error))
    return f"the release program failed{where}, with {type(error).__name__}{': ' + said if said else ''}"


def flush_output():
    """Writes out what is left of the standard output; where it cannot be (a
    full disk, /dev/full, a pipe that no one reads), says so, and drops it,
    so that Python's own flush at its end does not fail again."""
    try:
        sys.stdout.flush()
    except OSError as error:
        null = os.open(os.devnull, os.O_WRONLY)
        os.dup2(null, sys.stdout.fileno())
        os.close(null)
        raise Failure(f"cannot write the standard output: {error.strerror}") from error


def find(command):
    """The system's command COMMAND, an executable file, or None."""
    return shutil.which(command, path=SYSTEM_FOLDERS)


def folded(text):
    """TEXT on one line: its words, a space between each."""
    return " ".join(text.split())


def run(arguments, environment, data=None, allowed=(0,), failed=None, merged=False, what=None, cwd=None):
    """Runs the system's command ARGUMENTS with ENVIRONMENT (in the folder
    CWD) and DATA (bytes) on its standard input, or none; returns how it
    ended, with what it wrote on standard output and on standard error
    (into the output where MERGED), as bytes.  A status not of ALLOWED (any,
    where it is None) stops the release: FAILED(what the command said, on
    one line), or "WHAT (by default ARGUMENTS) failed: what it said"; and so
    does a command that cannot run."""
    try:
        done = subprocess.run(
            arguments,
            env=environment,
            cwd=cwd,
            input=data,
            stdin=None if data is not None else subprocess.DEVNULL,
            stdout=subprocess.PIPE,
            stderr=subprocess.STDOUT if merged else subprocess.PIPE,
            check=False,
        )
    except OSError as error:
        raise Failure(failed(error.strerror) if failed else f"cannot run {arguments[0]}: {error.strerror}") from error
    if allowed is not None and done.returncode not in allowed:
        said = folded((done.stdout if merged else done.stderr).decode(errors="replace"))
        raise Failure(failed(said) if failed else f"{what or ' '.join(arguments)} failed{': ' + said if said else ''}")
    return done


def output(arguments, environment, what=None, cwd=None):
    """What a command writes on standard output, as text; a command that
    fails stops the release, with what it wrote on standard error."""
    return run(arguments, environment, what=what, cwd=cwd).stdout.decode(errors="surrogateescape")


def cmake_error(message):
    """What a CMake script said as it stopped, on one line."""
    lines = []
    for line in message.splitlines():
        if line.startswith("Call Stack"):
            break
        if not line.startswith("CMake Error"):
            lines.append(line)
    return (folded(" ".join(lines)) or folded(message)).removeprefix("month: ")


def cmake_script(script, environment, **variables):
    """What the CMake script SCRIPT prints, run with `-D` for each of
    `variables`: a script that stops, stops the release with what it said."""
    arguments = ["cmake"]
    for name, value in variables.items():
        arguments += ["-D", f"{name}={value}"]
    done = run(arguments + ["-P", str(script)], environment, allowed=None, merged=True)
    text = done.stdout.decode(errors="surrogateescape")
    if done.returncode != 0:
        raise Failure(cmake_error(text))
    return text


@dataclasses.dataclass(frozen=True)
class Package:
    """What dpkg says of an installed package."""

    name: str
    architecture: str
    version: str
    source: str
    source_version: str
    # Each "source=version" that its Built-Using names.
    built_using: tuple[str, ...]


@dataclasses.dataclass(frozen=True, order=True)
class Source:
    """A Debian source package at one version."""

    name: str
    version: str

    @property
    def dsc(self):
        """The name of its .dsc, which has no epoch."""
        return f"{self.name}_{self.version.split(':', 1)[-1]}.dsc"

    @property
    def snapshot(self):
        """Where snapshot.debian.org keeps it."""
        return f"https://snapshot.debian.org/package/{self.name}/{urllib.parse.quote(self.version, safe=':')}/"

    def __str__(self):
        return f"{self.name} {self.version}"


def digests(path, *algorithms):
    """The digests of the file at PATH by each of ALGORITHMS (hashlib's
    names), in hexadecimal, read once."""
    made = [hashlib.new(algorithm) for algorithm in algorithms]
    with open(path, "rb") as file:
        for block in iter(lambda: file.read(1 << 16), b""):
            for digest in made:
                digest.update(block)
    return [digest.hexdigest() for digest in made]


def file_sha256(path):
    return digests(path, "sha256")[0]


@functools.lru_cache(maxsize=None)
def _md5(path):
    return digests(path, "md5")[0]


def _native_elf_program(path):
    """PATH is an ELF program or shared library of the machine that runs the
    release, which the dynamic loader may load."""
    try:
        with open(path, "rb") as file:
            header = file.read(20)
        with open("/proc/self/exe", "rb") as file:
            own = file.read(20)
    except OSError:
        return False
    order = "little" if header[5:6] == b"\x01" else "big"
    return (
        header[:4] == b"\x7fELF" and header[4:6] == own[4:6] and header[18:20] == own[18:20]
        and int.from_bytes(header[16:18], order) in (2, 3)
    )


@functools.lru_cache(maxsize=None)
def _loaded(program):
    """The libraries that the dynamic loader loads with PROGRAM, and the
    loader itself, as ldd tells them."""
    done = run(["ldd", program], clean_environment(), allowed=None)
    found = []
    for line in done.stdout.decode(errors="surrogateescape").splitlines():
        words = line.split()
        path = words[2] if len(words) > 2 and words[1] == "=>" else words[0] if words else ""
        if path.startswith("/"):
            found.append(os.path.normpath(path))
    return tuple(found)


def loaded_libraries(files, at_once):
    """For each of FILES that is a program or library of this machine, the
    libraries that the dynamic loader loads with it, and the loader, each
    asked of ldd, AT_ONCE at once."""
    programs = [file for file in files if _native_elf_program(file)]
    with concurrent.futures.ThreadPoolExecutor(at_once) as pool:
        return dict(zip(programs, pool.map(_loaded, programs)))


def _without_usr(path):
    return path[len("/usr") :] if path.startswith("/usr") else path


def code_name(root="/"):
    """Debian's code name of the system's release, as os-release(5) gives it:
    the distribution whose packages a release is made with."""
    for path in ("etc/os-release", "usr/lib/os-release"):
        try:
            with open(os.path.join(root, path), encoding="utf-8") as file:
                lines = file.read().splitlines()
        except FileNotFoundError:
            continue
        fields = {}
        for line in lines:
            key, _, value = line.partition("=")
            fields[key] = value.strip("\"'")
        if fields.get("ID") != "debian":
            raise Failure(f"the system is {fields.get('ID') or 'no system that os-release names'}, not Debian: "
                          "a release is made with Debian's packages, and says so")
        if fields.get("VERSION_CODENAME"):
            return fields["VERSION_CODENAME"]
        break
    raise Failure("the system's os-release names no VERSION_CODENAME, the release of Debian it is")


class Dpkg:
    """The system's dpkg, asked with the environment of the release's tools,
    so that the caller's DPKG_ADMINDIR cannot steer it."""

    def __init__(self, environment=None):
        self.environment = environment or clean_environment()

    def _query(self, arguments):
        """What dpkg-query answers, whatever its status: nothing, where it
        knows nothing of what is asked."""
        return run(["dpkg-query", *arguments], self.environment, allowed=None).stdout.decode(errors="surrogateescape")

    def holders(self, files):
        """For each of `files`, the Debian packages that hold it, as dpkg
        names them (with the architecture, where several may be installed),
        in dpkg's order.  dpkg knows a file by the path that its package
        gives it, which may lie behind a link: where /usr is merged, it knows
        /usr/bin/gzip as /bin/gzip, and a library reached through a link as
        the file that the link leads to.  dpkg is asked once for all."""
        names = {}
        for file in files:
            real = os.path.realpath(file)
            names[file] = [file, _without_usr(file), "/usr" + file, real, _without_usr(real)]
        if not names:
            return {}
        listing = self._query(["--search", *dict.fromkeys(name for known in names.values() for name in known)])
        # Each path that dpkg answered for, with the places of its lines.
        found = {}
        for index, line in enumerate(listing.splitlines()):
            if line.startswith("diversion ") or ": " not in line:
                continue
            packages, path = line.split(": ", 2)[:2]
            found.setdefault(path, []).append((index, packages.split(", ")))
        holders = {}
        for file, known in names.items():
            held = []
            for _, packages in sorted(entry for name in set(known) for entry in found.get(name, ())):
                held += [package for package in packages if package not in held]
            holders[file] = held
        return holders

    @functools.lru_cache(maxsize=None)
    def md5sums(self, package):
        """What dpkg records of the files of PACKAGE, as dpkg names it: each
        path (without its leading slash) and its MD5.  dpkg keeps them in its
        database, by that name."""
        path = f"/var/lib/dpkg/info/{package}.md5sums"
        if not os.path.isfile(path):
            path = self._query(["--control-path", package, "md5sums"]).strip()
        sums = {}
        if path:
            with open(path, encoding="utf-8", errors="surrogateescape") as file:
                for line in file:
                    digest, _, name = line.rstrip("\n").partition("  ")
                    sums[name] = digest
        return sums

    def differing(self, files, holders, at_once=1):
        """Those of FILES whose content is not what their package, of
        HOLDERS (as holders() tells), records, as `dpkg --verify` finds
        them, their digests made AT_ONCE at once: each with the package, as
        dpkg names it, and what is wrong."""
        recorded = {}
        for file in files:
            real = os.path.realpath(file)
            names = {name.lstrip("/") for name in (file, _without_usr(file), "/usr" + file, real, _without_usr(real))}
            recorded[file] = None
            for package in holders[file]:
                sums = self.md5sums(package)
                recorded[file] = next((sums[name] for name in names if name in sums), recorded[file])
        checked = [file for file in files if recorded[file] is not None]
        with concurrent.futures.ThreadPoolExecutor(at_once) as pool:
            made = dict(zip(checked, pool.map(lambda file: _md5(os.path.realpath(file)), checked)))
        differing = {}
        for file in files:
            package = holders[file][0] if holders[file] else "its package"
            if recorded[file] is None:
                differing[file] = (package, "it records no checksum of it")
            elif made[file] != recorded[file]:
                differing[file] = (package, "its MD5 is not what dpkg records")
        return differing

    def changed(self, files, holders):
        """Those of FILES whose content is not what their package, of
        HOLDERS (as holders() tells), records, as `dpkg --verify` finds
        them: each with what is wrong."""
        changed = []
        for file, (package, why) in self.differing(files, holders).items():
            package = package.split(":")[0]
            if why.startswith("it records"):
                changed.append(f"{file} is a file of which {package} records no checksum")
            else:
                changed.append(f"{file} is not as {package} has it: {why}")
        return changed

    def changed_files_of(self, package):
        """The files of PACKAGE whose content is not what it records."""
        return [
            f"/{name} is not as {package} has it: its MD5 is not what dpkg records"
            for name, digest in self.md5sums(package).items()
            if os.path.isfile(f"/{name}") and _md5(f"/{name}") != digest
        ]

    def installed(self, packages):
        """Those of `packages` that are installed, as dpkg names them."""
        listing = self._query(["-W", "-f=${db:Status-Abbrev}${binary:Package}\\n", *packages])
        return {line[3:] for line in listing.splitlines() if line.startswith("ii ")}

    def package(self, name):
        """What dpkg says of the installed package NAME (the first, where
        several answer to the name)."""
        fields = "${binary:Package}\\t${Architecture}\\t${Version}\\t${source:Package}\\t${source:Version}\\t${Built-Using}\\n"
        line = self._query(["-W", f"-f={fields}", name]).split("\n", 1)[0]
        parts = line.split("\t")
        if len(parts) != 6:
            raise Failure(f"dpkg knows no package {name}")
        package, architecture, version, source, source_version, built_using = parts
        used = []
        for entry in built_using.split(","):
            words = entry.split()
            if len(words) == 3 and words[1] == "(=" and words[2].endswith(")"):
                used.append(f"{words[0]}={words[2][:-1]}")
        return Package(package.split(":")[0], architecture, version, source, source_version, tuple(used))

    def architecture(self):
        """The build machine's Debian architecture."""
        return output(["dpkg", "--print-architecture"], self.environment).strip()
