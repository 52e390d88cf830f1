"""make-release [--check] [--trial] [--sign KEY] [--build-folder BUILDS]
[--source-archive FILE] [FOLDER]:
builds every artefact of a release of these sources from scratch and puts
them in FOLDER (build/artefacts by default), which must be new or empty,
whole or not at all:
  month-VERSION.tar.gz                 the sources
  month-VERSION-Linux-TARGET.tar.gz    the program linked statically,
  month-VERSION-win64.zip              for each machine of packaging/targets
  month_VERSION_DEB.deb                the program linked dynamically, for
                                       each Debian architecture there
  month-VERSION.buildinfo              how they were made, as Debian records
                                       a build (deb-buildinfo(5))
  month-VERSION.spdx.json              what each of them holds, and the
                                       commit they were made from, as an
                                       SPDX 2.3 document
  SHA256SUMS                           the checksums of all of them
Each program linked statically comes with the notices that the licenses of
the libraries linked into it ask for (THIRD-PARTY-NOTICES beside its
LICENSE), and the exact sources of each part of it under the LGPL lie
beside the downloads: each Debian source package's .dsc and the files that
it names, fetched with apt-get source from the archive that
packaging/source-archive names, or FILE (a deb822 sources file, whose
Signed-By names the key that checks each archive's index: one that apt
would take unchecked is refused), and checked, each file a plain name.  With --sign, KEY (any name that gpg takes) signs SHA256SUMS and
the sources with the caller's OpenPGP key, in SHA256SUMS.asc and
month-VERSION.tar.gz.asc; the other files are the same bytes.  The builds
are made in BUILDS, which must be new or empty too, and apart from FOLDER,
where they are kept; otherwise in a folder of their own, removed at the end.

The same sources and toolchain give the same bytes, whatever the caller's
environment: every command comes from the system's folders, never from the
caller's PATH, each that the release needs must be a file of its Debian
package, and every build, and every tool that the release asks, runs with
an environment of its own.  Each file that the builds run or read (the
compilers and what they run, CMake's modules, the headers, what a link
takes in, the release's Python and the libraries that each loads) must be
of a package that the buildinfo names, and as dpkg records it.  Every file is dated SOURCE_DATE_EPOCH if it is
set, or else by the latest entry of packaging/changelog, and a release is
never dated after the moment it is made.  What it needs
(packaging/build-depends and packaging/targets, each machine's name as its
toolchain builds for it), the sources, the key, TMPDIR, FOLDER and BUILDS
are checked before anything is built; with --check, nothing more is done.
In a git checkout, the sources released are a commit's: changes not
committed are refused, but with --trial, which releases them and says so in
the SPDX document and the sources' packaging/origin; where the tag vVERSION
exists, it must be that commit.  Sources that are no checkout are released
from the files that their list names, as their packaging/origin records
them.  Once the sources are copied out, the release goes on as their own
release program (but for a trial, which says that the work tree's made it).  At most CMAKE_BUILD_PARALLEL_LEVEL builds
(or one for each core) run at once, in the release's process group.

The release is made in .FOLDER.incomplete, beside FOLDER, which takes
FOLDER's place only once it is whole, signatures included; FOLDER is locked
meanwhile, and a second release into it is refused.  A release that fails
or is interrupted (SIGINT, SIGTERM, SIGHUP; a second signal does not cut
its end short) leaves FOLDER as it was, and neither a folder, a file nor a
process of its own behind.  Killed outright, it leaves no build running
(each build's guard ends it once the release has ended); what it leaves,
.FOLDER.incomplete and its folder in TMPDIR, each marked as a release's
own by a file, .make-release, that the release locks as long as it runs,
the next release into FOLDER removes, and says so.  A folder of the name
.FOLDER.incomplete without that mark is refused, and never removed.
The status tells what is left: 0 exactly when FOLDER holds the whole
release (a signal that comes once it is whole is let pass, and said, and a
standard output that cannot take the listing is said too); 1 for a failure
of any kind, told on a make-release: line; 128 and the signal's number for
a signal that stopped it.
"""

import concurrent.futures
import contextlib
import dataclasses
import fcntl
import glob
import json
import os
import pathlib
import shutil
import signal
import stat
import sys
import tempfile

import buildinfo
import builds
import checksums
import lgpl_sources
import notices
import origin
import spdx
import table
import tools
import version
from tools import Failure

USAGE = (
    "usage: make-release [--check] [--trial] [--sign KEY] [--build-folder BUILDS] [--source-archive FILE] [FOLDER]"
)
# The options with a value: the option's name, and what the value is.
VALUED = {
    "--sign": ("key", "a key"),
    "--build-folder": ("builds", "a folder"),
    "--source-archive": ("archive", "a file"),
}
HANDLED = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)
# The folder of this program, whose files are the release's own, not a
# package's.
PROGRAM = os.path.dirname(os.path.abspath(__file__))
# The file of the folder of the release's own where the program that
# began it hands it over to the program of the sources released.
HANDED_OVER = "handed-over.json"
# A file system with less room than this is full, for a build.
FULL_BYTES = 1 << 20


class Interrupted(BaseException):
    """A signal that ends the release."""

    def __init__(self, signum):
        super().__init__(signum)
        self.signum = signum


class Signals:
    """The signals that end the release: the first interrupts what it does,
    and once it is ending, none does."""

    def __init__(self):
        self.received = None
        self.ending = False
        for handled in HANDLED:
            # One that the caller ignores (a script's command in the
            # background, for SIGINT) stays ignored.
            if signal.getsignal(handled) != signal.SIG_IGN:
                signal.signal(handled, self._handle)

    def _handle(self, signum, _frame):
        if self.received is None:
            self.received = signum
            if not self.ending:
                raise Interrupted(signum)

    @contextlib.contextmanager
    def held(self):
        """No signal interrupts what is done within."""
        before = signal.pthread_sigmask(signal.SIG_BLOCK, HANDLED)
        try:
            yield
        finally:
            signal.pthread_sigmask(signal.SIG_SETMASK, before)


def parse(arguments):
    options = {
        "check": False, "trial": False, "key": None, "builds": None, "archive": None, "folder": None, "help": False,
    }
    arguments = list(arguments)
    only_folders = False
    while arguments:
        argument = arguments.pop(0)
        if only_folders or not argument.startswith("-") or argument == "-":
            if options["folder"] is not None:
                raise Failure("one FOLDER only")
            if not argument:
                raise Failure(f"FOLDER is an empty name: {USAGE}")
            options["folder"] = argument
        elif argument == "--":
            only_folders = True
        elif argument in ("--check", "--trial"):
            options[argument[2:]] = True
        elif argument in VALUED:
            option, needed = VALUED[argument]
            if not arguments:
                raise Failure(f"{argument} needs {needed}")
            options[option] = arguments.pop(0)
        elif argument == "--help":
            options["help"] = True
            return options
        else:
            raise Failure(f"there is no option {argument}: {USAGE}")
    return options


def builds_at_once():
    """How many builds run at once."""
    given = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL")
    if given is None:
        return len(os.sched_getaffinity(0))
    if not (given.isascii() and given.isdigit() and given[0] != "0"):
        raise Failure(f"CMAKE_BUILD_PARALLEL_LEVEL is {given}: it must be how many builds run at once, 1 or more")
    return int(given)


class Needs:
    """What the release is made with: each command that it runs from a
    package that it names, found in the system's folders and a file of that
    package as dpkg records it, checksum and all, every package installed,
    and the files of the libraries of other machines that it names as dpkg
    records them."""

    def __init__(self, sources, targets, key, dpkg):
        self.missing, self.found = [], []
        needs = sources.needs()
        for need in needs:
            for command in need.commands:
                self.look_up((need.package,), command)
        if key:
            self.look_up(("gpg",), "gpg")
        self.refuse_missing()
        self.look_up_packages(needs, dpkg)
        compilers = {target.name: self.look_up_compiler(sources, target) for target in targets}
        self.refuse_missing()
        # Their packages, as the system's dpkg knows them.
        holders = dpkg.holders([file for _, _, file in self.found])
        self.files = self.files_of_their_packages(holders)
        # Each machine's C++ compiler, by its machine.
        self.compilers = {name: self.files[compiler] for name, compiler in compilers.items()}
        # Each as its package has it, and the libraries that it names.
        changed = dpkg.changed([file for _, _, file in self.found], holders)
        for need in needs:
            if ":" in need.package:
                changed += dpkg.changed_files_of(need.package)
        if changed:
            raise Failure(f"{changed[0]} (as dpkg --verify tells): a release is made with Debian's tools alone")
        self.packages = [need.package for need in needs]

    def look_up_packages(self, needs, dpkg):
        """Each package of NEEDS is installed, as DPKG tells, which may name
        a package of the build machine's architecture with it."""
        installed = dpkg.installed([need.package for need in needs])
        native = dpkg.architecture()
        for need in needs:
            if need.package not in installed and f"{need.package}:{native}" not in installed:
                self.missing.append(need.package)

    def look_up_compiler(self, sources, target):
        """The C++ compiler of TARGET's toolchain, looked up, which must build
        for the machine that packaging/targets names."""
        compiler, machine = toolchain_facts(sources, target)
        if machine != target.name:
            raise Failure(
                f"packaging/targets names the machine {target.name}, but its toolchain "
                f"cmake/toolchains/{target.toolchain}.cmake builds for {machine}: the two must agree"
            )
        self.look_up(target.needs, compiler)
        return compiler

    def files_of_their_packages(self, holders):
        """The file of each command found, by the command, each a file of a
        package that it is looked up in, as HOLDERS (dpkg's) tells."""
        files = {}
        for packages, command, file in self.found:
            held = {holder.split(":")[0] for holder in holders[file]}
            if not held & set(packages):
                raise Failure(
                    f"{command} is {file}, which is no file of {' or '.join(packages)}: "
                    "a release is made with Debian's tools alone"
                )
            files[command] = file
        return files

    def look_up(self, packages, command):
        file = tools.find(command)
        if file:
            self.found.append((packages, command, file))
        else:
            self.missing.append(command)

    def refuse_missing(self):
        if self.missing:
            raise Failure(f"needs {' '.join(self.missing)}, not found")


def needs_of(top, key):
    """What the sources at TOP are made with, as their tables say."""
    tables = table.Sources(pathlib.Path(top))
    try:
        targets = tables.targets
    except table.TableError as error:
        raise Failure(str(error)) from error
    return Needs(tables, targets, key, tools.Dpkg())


def toolchain_facts(sources, target):
    """The C++ compiler of TARGET's toolchain, and the machine that it
    builds for, as its packages are named."""
    said = tools.cmake_script(
        sources.top / "cmake" / "scripts" / "month_toolchain.cmake",
        tools.clean_environment(),
        TOOLCHAIN=sources.toolchain(target),
    )
    lines = said.splitlines()
    if len(lines) != 2:
        raise Failure(f"cmake/scripts/month_toolchain.cmake told of {target.toolchain}: {said.strip()}")
    return lines


def refuse_changed_flags():
    """The machine's own dpkg-buildflags configuration would change the
    .debs' flags: any of them that it changes is refused."""
    status = tools.output(["dpkg-buildflags", "--status"], tools.clean_environment())
    changed = []
    prefix = "dpkg-buildflags: status: "
    for line in status.splitlines():
        if line.startswith(prefix):
            flag, _, rest = line[len(prefix) :].partition(" [")
            origin = rest.partition("]: ")[0]
            if flag.endswith("FLAGS") and flag.isalpha() and flag.isupper() and "system" in origin:
                changed.append(flag)
    if changed:
        raise Failure(
            f"/etc/dpkg/buildflags.conf changes {' '.join(changed)}: a release is built with Debian's flags alone"
        )


def _within(path, folder):
    return path == folder or path.startswith(folder.rstrip("/") + "/")


def check_folders(out, builds_folder, temporary):
    """FOLDER and BUILDS are each new or empty, can be made, and lie apart;
    FOLDER is no mount point, and TMPDIR a folder that can be written."""
    for folder in [out] + ([builds_folder] if builds_folder else []):
        if os.path.lexists(folder) and not os.path.isdir(folder):
            raise Failure(f"{folder} is a file: a release and its builds each go into a folder of their own, new or empty")
        if os.path.isdir(folder) and os.listdir(folder):
            raise Failure(
                f"{folder} is not empty: a release and its builds each go into a folder of their own, new or empty"
            )
        # A folder can be made where it will go.
        ancestor = tools.existing_ancestor(os.path.dirname(folder))
        try:
            os.rmdir(tempfile.mkdtemp(prefix=".month-release.", dir=ancestor))
        except OSError as error:
            raise Failure(f"cannot make {folder}: no folder can be made in {ancestor}: {error.strerror}") from error
    if os.path.ismount(out):
        raise Failure(f"{out} is a mount point: the release takes FOLDER's place whole, and cannot take a mount point's")
    if builds_folder and _within(builds_folder, out):
        raise Failure(f"the builds would lie among the artefacts, in {out}")
    if builds_folder and _within(out, builds_folder):
        raise Failure(f"the artefacts would lie among the builds, in {builds_folder}")
    try:
        os.rmdir(tempfile.mkdtemp(prefix="month-release.", dir=temporary))
    except OSError as error:
        raise Failure(f"TMPDIR is {temporary}, where no folder can be made: {error.strerror}") from error
    # apt, which fetches the sources under the LGPL there, reads its
    # folders from lines of its own.
    if '"' in temporary or "\n" in temporary:
        raise Failure(f"TMPDIR is {temporary!r}, whose name apt cannot take: it has a double quote or a newline")


def full_folders(folders):
    """Those of FOLDERS whose file system is full."""
    full = []
    for folder in folders:
        try:
            room = os.statvfs(folder)
        except OSError:
            continue
        if room.f_bavail * room.f_frsize < FULL_BYTES and tools.mount_point(folder) not in full:
            full.append(tools.mount_point(folder))
    return full


# The file that marks a folder as a release's own, and the line that begins
# it, which no folder of a user's holds by chance.  The release locks the
# file as long as it runs; a folder whose mark no one locks is what a
# release killed outright left, which the next one removes.
MARK = ".make-release"
MARK_LINE = "make-release made this folder for a release of month, and removes it once that release has ended\n"


def make_mark(folder, out):
    """Marks FOLDER as the release's own, for the release into OUT: returns
    the descriptor that holds the mark's lock, locked before the mark takes
    its name."""
    new = os.path.join(folder, MARK + ".new")
    descriptor = os.open(new, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_CLOEXEC, 0o600)
    try:
        fcntl.flock(descriptor, fcntl.LOCK_EX)
        data = (MARK_LINE + json.dumps({"into": out, "process": os.getpid()}) + "\n").encode("utf-8", "surrogateescape")
        while data:
            data = data[os.write(descriptor, data) :]
        os.rename(new, os.path.join(folder, MARK))
    except OSError as error:
        os.close(descriptor)
        if not error.filename:
            error.filename = new
        raise
    return descriptor


def marked(folder):
    """Where FOLDER is a folder of a release's own, made by this user, as its
    mark says: the folder that the release was into, and the mark, open; or
    else None."""
    try:
        folder_status = os.lstat(folder)
        descriptor = os.open(os.path.join(folder, MARK), os.O_RDONLY | os.O_NOFOLLOW | os.O_CLOEXEC)
    except OSError:
        return None
    try:
        mark_status = os.fstat(descriptor)
        first, _, rest = os.read(descriptor, 1 << 16).decode("utf-8", "surrogateescape").partition("\n")
        into = json.loads(rest)["into"]
        if (
            stat.S_ISDIR(folder_status.st_mode) and stat.S_ISREG(mark_status.st_mode)
            and folder_status.st_uid == mark_status.st_uid == os.geteuid()
            and first + "\n" == MARK_LINE and isinstance(into, str)
        ):
            return into, descriptor
    except (OSError, ValueError, TypeError, KeyError):
        pass
    os.close(descriptor)
    return None


def ended(descriptor):
    """The release whose mark DESCRIPTOR holds has ended: no one locks it
    (and now this release does)."""
    try:
        fcntl.flock(descriptor, fcntl.LOCK_EX | fcntl.LOCK_NB)
    except BlockingIOError:
        return False
    return True


def check_staging(out):
    """Where the release into OUT is made, .OUT.incomplete, is not there
    (None), or is what a release into OUT made: its mark, open.  Anything
    else there is no folder of make-release's, which it never removes."""
    staging = staging_folder(out)
    if not os.path.lexists(staging):
        return None
    found = marked(staging)
    if found is None or found[0] != out:
        if found:
            os.close(found[1])
        raise Failure(
            f"{staging}, where the release is made, is in the way: it holds no mark of a release into {out}, "
            f"and make-release removes only what it made ({MARK})"
        )
    return found[1]


def remove_left(folder, descriptor, said):
    """Removes FOLDER, whose mark DESCRIPTOR holds open, where the release
    that made it has ended, and tells SAID; returns None where it did, or
    else why not."""
    try:
        if not ended(descriptor):
            return "the release that made it has not ended"
        # The mark goes last, so that what a release killed meanwhile
        # leaves is still known for a release's own.
        for entry in os.listdir(folder):
            if entry != MARK:
                path = os.path.join(folder, entry)
                if os.path.isdir(path) and not os.path.islink(path):
                    shutil.rmtree(path, ignore_errors=True)
                else:
                    with contextlib.suppress(OSError):
                        os.remove(path)
        with contextlib.suppress(OSError):
            os.remove(os.path.join(folder, MARK))
            os.rmdir(folder)
    finally:
        os.close(descriptor)
    if os.path.lexists(folder):
        return "not all of it can be removed"
    print(f"make-release: removed {folder}, {said}", file=sys.stderr)
    return None


def remove_dead_builds(temporary, own):
    """Removes each folder in TEMPORARY (TMPDIR) but OWN that a release of
    this user's made, and left when it was killed, saying so."""
    for folder in sorted(glob.glob(os.path.join(glob.escape(temporary), "month-release.*"))):
        found = None if folder == own else marked(folder)
        if found:
            remove_left(folder, found[1], f"the builds that a release into {found[0]} left in TMPDIR when it did not end")


class Run:
    """What a release has made so far, removed if it does not end whole."""

    def __init__(self, signals):
        self.signals = signals
        self.made = []  # folders made, removed if the release is not whole
        self.to_remove = []  # folders removed whatever happens
        self.locks = []
        # The release once it is whole: its name, its folder and its files.
        self.whole = None

    def make_folder(self, path, mode=0o777):
        """Makes PATH and the folders above it that are not there."""
        parent = os.path.dirname(path)
        if parent != path and not os.path.isdir(parent):
            self.make_folder(parent)
        with self.signals.held():
            try:
                os.mkdir(path, mode)
            except FileExistsError:
                if not os.path.isdir(path):
                    raise
                return
            self.made.append(path)

    def lock(self, folder):
        """Locks FOLDER, made where it is not there, for this release."""
        if not os.path.isdir(folder):
            self.make_folder(folder)
        descriptor = os.open(folder, os.O_RDONLY | os.O_DIRECTORY | os.O_CLOEXEC)
        self.locks.append(descriptor)
        try:
            fcntl.flock(descriptor, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except BlockingIOError as error:
            raise Failure(f"{folder} is locked: another make-release is making a release there") from error
        if os.listdir(folder):
            raise Failure(f"{folder} is not empty: a release and its builds each go into a folder of their own, new or empty")

    def own_folder(self, out, path=None, temporary=None):
        """A folder of the release's own, for the release into OUT, removed at
        the end, and marked so, that a release which finds it left knows it
        for a release's own."""
        with self.signals.held():
            if path:
                os.mkdir(path, 0o700)
            else:
                path = tempfile.mkdtemp(prefix="month-release.", dir=temporary)
            self.to_remove.append(path)
            self.locks.append(make_mark(path, out))
        return path

    def keep(self, path):
        """PATH is no longer the release's own to remove."""
        while path in self.to_remove:
            self.to_remove.remove(path)

    def put_in_place(self, staging, out, name, made):
        """The release NAME, whole in STAGING, whose files are MADE, takes
        OUT's place at once (rename(2) replaces an empty folder), with the
        mode that a folder made now would have.  From then on, a signal no
        longer stops the release: it is let pass, and said."""
        with self.signals.held():
            umask = os.umask(0)
            os.umask(umask)
            os.chmod(staging, 0o777 & ~umask)
            os.remove(os.path.join(staging, MARK))
            os.rename(staging, out)
            self.keep(staging)
            self.whole = (name, out, made)
            self.signals.ending = True

    def end(self):
        """Ends every process of the release's own and removes its folders,
        and those that it made if it is not whole.  It may be called again,
        and goes on where it was."""
        self.signals.ending = True
        builds.end_all()
        while self.to_remove:
            shutil.rmtree(self.to_remove[-1], ignore_errors=True)
            self.to_remove.pop()
        while self.made and self.whole is None:
            with contextlib.suppress(OSError):
                os.rmdir(self.made[-1])
            self.made.pop()
        while self.locks:
            os.close(self.locks.pop())


def staging_folder(out):
    return os.path.join(os.path.dirname(out), f".{os.path.basename(out)}.incomplete")


def release_facts(top):
    """The version of the sources at TOP, and the time that dates their
    release, as their CMake reads them."""
    dating = tools.clean_environment()
    if "SOURCE_DATE_EPOCH" in os.environ:
        dating["SOURCE_DATE_EPOCH"] = os.environ["SOURCE_DATE_EPOCH"]
    return tools.cmake_script(
        pathlib.Path(top) / "cmake" / "modules" / "month_release.cmake", dating, VERSION=version.of_project(top)
    ).split()


def own_copyright(top):
    """The copyright line of the LICENSE of the sources at TOP, which the
    SPDX document gives as the release's."""
    for line in (pathlib.Path(top) / "LICENSE").read_text(encoding="utf-8").splitlines():
        if line.startswith("Copyright"):
            return line
    raise Failure('the sources\' LICENSE has no line that begins with "Copyright", which the SPDX document gives')


def hand_over(run, own, top, sources, arguments):
    """Goes on as the release program of SOURCES, which lie in OWN, run as
    its launcher runs it, with ARGUMENTS: it takes OWN over, its mark still
    locked, and what TOP and SOURCES are.  The signals that end a release
    wait meanwhile, for it to take them."""
    program = os.path.join(sources.top, "packaging", "release", "__main__.py")
    mark = os.stat(os.path.join(own, MARK))
    locked = next(each for each in run.locks if os.path.samestat(os.fstat(each), mark))
    before = signal.pthread_sigmask(signal.SIG_BLOCK, HANDLED)
    state = {
        "top": str(top), "origin": sources.origin, "tag": sources.tag,
        "tag_object": None if sources.tag_object is None else sources.tag_object.decode("latin-1"),
        "blocked": sorted(int(each) for each in before), "mark": locked,
    }
    try:
        tools.write_file(os.path.join(own, HANDED_OVER), json.dumps(state))
        tools.flush_output()
        sys.stderr.flush()
        os.set_inheritable(locked, True)
        os.execv(tools.PYTHON[0], [*tools.PYTHON, program, "continue-release", own, *arguments])
    except OSError as error:
        os.set_inheritable(locked, False)
        signal.pthread_sigmask(signal.SIG_SETMASK, before)
        raise Failure(f"cannot run {program}, the release program of the sources released: {error.strerror}") from error


def take_over(run, own):
    """What the program that began the release handed over with OWN, the
    folder of its own, whose mark it holds locked, which this one removes
    now; the signals that it held are taken from here on."""
    # A folder that holds no mark and state of a release's is left alone.
    found = marked(own)
    if found is None:
        raise Failure(f"{own} holds no mark of a folder of a release's own ({MARK}): continue-release goes on only "
                      "with a release that make-release began")
    os.close(found[1])
    with open(os.path.join(own, HANDED_OVER), encoding="utf-8") as file:
        state = json.load(file)
    run.to_remove.append(own)
    run.locks.append(state["mark"])
    os.set_inheritable(state["mark"], False)
    signal.pthread_sigmask(signal.SIG_SETMASK, state["blocked"])
    tag_object = None if state["tag_object"] is None else state["tag_object"].encode("latin-1")
    return state["top"], origin.Sources(os.path.join(own, "sources"), state["origin"], state["tag"], tag_object)


@dataclasses.dataclass(frozen=True)
class Folders:
    """Where a release goes: OUT (FOLDER), BUILDS (None, where the builds
    go into a folder of the release's own) and TMPDIR, each checked."""

    out: str
    builds: str | None
    temporary: str


@dataclasses.dataclass(frozen=True)
class Plan:
    """A release as checked before anything is built: RELEASE (a
    table.Release) of the sources whose tables are SOURCES and whose
    packaging/origin is ORIGIN, made in OWN, a folder of its own, with
    NEEDS, PARALLEL builds at once, dated EPOCH, on Debian's DISTRIBUTION
    (its code name), month's COPYRIGHT line, signed by KEY (or None), into
    FOLDERS, with the Debian source packages under the LGPL fetched into
    PUBLISHED_FOLDER: PUBLISHED gives each one's files, its .dsc first."""

    release: table.Release
    sources: table.Sources
    origin: str
    own: str
    needs: Needs
    parallel: int
    epoch: str
    distribution: str
    copyright: str
    key: str | None
    folders: Folders
    published_folder: str
    published: dict


def make_release(arguments, run, handed_over=None):
    """Makes the release that ARGUMENTS ask for (or tells its usage, or only
    checks that it can be made), whose state RUN keeps; HANDED_OVER is the
    folder of the release's own where the program of the work tree exported
    the sources, whose program this is, and goes on with the release."""
    if handed_over:
        top, sources = take_over(run, handed_over)
        top = pathlib.Path(top)
    else:
        top = pathlib.Path(__file__).resolve().parent.parent.parent
    options = parse(arguments)
    if options["help"]:
        print(__doc__, end="")
        tools.flush_output()
        return
    parallel = builds_at_once()
    folders = checked_folders(options, top)
    if handed_over:
        own = handed_over
    else:
        own, sources, needs = released_sources(run, top, folders, options, arguments)
    if sources.top != str(top):
        needs = needs_of(sources.top, options["key"])
    plan = checked_plan(top, sources, own, needs, parallel, options, folders)
    if options["check"]:
        if os.path.isdir(folders.out):
            run.lock(folders.out)
        print(f"make-release: the release of {plan.release.version} can be made, as checked; nothing was built")
        tools.flush_output()
        return
    build(run, plan)


def checked_folders(options, top):
    """The folders that OPTIONS give (FOLDER, by default in TOP, BUILDS and
    TMPDIR), each as check_folders() wants it.  A folder in the way of the
    one where the release is made is refused before anything is done; what
    a release left there goes once FOLDER is locked."""
    out = os.path.realpath(options["folder"] or str(top / "build" / "artefacts"))
    builds_folder = os.path.realpath(options["builds"]) if options["builds"] else None
    # A TMPDIR named from the caller's folder is that folder's, for the
    # tools that run elsewhere (apt, in the folder that it fetches into).
    temporary = os.path.abspath(os.environ.get("TMPDIR") or "/tmp")
    check_folders(out, builds_folder, temporary)
    left = check_staging(out)
    if left is not None:
        os.close(left)
    return Folders(out, builds_folder, temporary)


def released_sources(run, top, folders, options, arguments):
    """The folder of the release's own, the sources released (origin.find's)
    and what the sources at TOP say that they are made with, checked
    before any of it runs.  In a checkout, the sources are the commit's, in
    that folder, whose tables may say otherwise, and the release goes on
    there as the program of those sources, with ARGUMENTS; but for a trial
    of the work tree, which says so."""
    needs = needs_of(top, options["key"])
    tools.cmake_script(top / "cmake" / "modules" / "month_source_files.cmake", tools.clean_environment())
    own = run.own_folder(folders.out, temporary=folders.temporary)
    sources = origin.find(top, options["trial"], os.path.join(own, "sources"), lambda folder: release_facts(folder)[0])
    if not options["trial"] and sources.top != str(top):
        hand_over(run, own, top, sources, arguments)
    return own, sources, needs


def checked_plan(top, sources, own, needs, parallel, options, folders):
    """The plan of the release of SOURCES, in OWN, as OPTIONS ask, with
    everything checked that can be before a build: the toolchains and
    Python as their packages have them, Debian's flags, the facts of the
    release, the key and the tag, and the sources under the LGPL, fetched."""
    # The toolchains' programs and libraries and the Python's, as their
    # packages have them, before they run.
    refuse_changed(with_libraries(used_by_toolchain(needs, [own, sources.top, PROGRAM]), parallel), tools.Dpkg(), parallel)
    refuse_changed_flags()
    # The release of Debian whose packages it is made with, as the SPDX
    # document's purls name it.
    distribution = tools.code_name()
    tables = table.Sources(pathlib.Path(sources.top))
    release_version, epoch = release_facts(sources.top)
    release = table.Release(release_version, tables.targets)
    copyright_line = own_copyright(sources.top)
    # The key is there and can sign, before the builds take their time; the
    # tag of the version, where there is one, is its.
    if options["key"]:
        checksums.check_key(options["key"])
        if sources.tag:
            checksums.check_signed_tag(sources.tag, sources.tag_object, options["key"], own)
    published_folder = os.path.join(own, "lgpl-sources")
    published = fetch_lgpl_sources(top, sources, own, needs, tables, options["archive"], published_folder)
    return Plan(
        release=release, sources=tables, origin=sources.origin, own=own, needs=needs, parallel=parallel, epoch=epoch,
        distribution=distribution, copyright=copyright_line, key=options["key"], folders=folders,
        published_folder=published_folder, published=published,
    )


def fetch_lgpl_sources(top, sources, own, needs, tables, archive, folder):
    """Fetches into FOLDER the exact sources of the parts under the LGPL of
    the programs that NEEDS' compilers link, which the release publishes,
    as Debian's archive has them now, from the one that ARCHIVE (or the
    sources' packaging/source-archive) names; returns each source
    package's files, its .dsc first.  The archive is named as the caller
    knows it: the release's own copy is gone once it has ended."""
    archive_name = os.path.realpath(archive) if archive else os.path.join(str(top), "packaging", "source-archive")
    archive = os.path.realpath(archive or os.path.join(sources.top, "packaging", "source-archive"))
    if not os.path.isfile(archive):
        raise Failure(f"there is no {archive_name}, the archive that the sources under the LGPL are fetched from")
    # What apt and its helpers leave in TMPDIR (apt-key's keys, say) goes
    # with the release's own folder.
    fetching_tmp = os.path.join(own, "fetching")
    os.mkdir(fetching_tmp)
    fetching = tools.clean_environment(fetching_tmp)
    wanted = lgpl_sources.needed(needs.compilers.values(), tables.licenses, tools.Dpkg(), fetching)
    if not wanted:
        return {}
    try:
        return lgpl_sources.fetch(wanted, archive, folder, os.path.join(own, "apt"), fetching, archive_name)
    except Failure as failure:
        full = full_folders([own])
        if full:
            raise Failure(f"{failure}: the file system of {' and '.join(full)} is full") from failure
        raise


def build(run, plan):
    """Makes the release that PLAN gives, whose state RUN keeps, in its
    staging folder beside FOLDER, which it takes the place of once whole."""
    builds_folder, staging = take_place(run, plan)
    origin_file = os.path.join(plan.own, "origin")
    tools.write_file(origin_file, plan.origin)
    run_builds(plan, builds_folder, origin_file)
    gather_artefacts(plan, builds_folder, staging)
    made = write_records(plan, builds_folder, staging)
    run.put_in_place(staging, plan.folders.out, f"month {plan.release.version}", sorted(made))


def take_place(run, plan):
    """Locks FOLDER (and BUILDS) for the release of PLAN, removes what a
    release into FOLDER left when it did not end, there and in TMPDIR, and
    makes the folders that the release is made in: returns where the
    builds go and the staging folder."""
    out, builds_folder = plan.folders.out, plan.folders.builds
    builds.become_subreaper()
    run.lock(out)
    if builds_folder:
        run.lock(builds_folder)
    staging = staging_folder(out)
    with run.signals.held():
        left = check_staging(out)
        kept = left is not None and remove_left(staging, left, f"what a release into {out} left when it did not end")
        if kept:
            raise Failure(f"{staging}, where the release is made, is a release's into {out}, but {kept}")
        remove_dead_builds(os.path.dirname(plan.own), plan.own)
    run.own_folder(out, staging)
    os.mkdir(os.path.join(plan.own, "tmp"))
    if not builds_folder:
        builds_folder = os.path.join(plan.own, "builds")
        os.mkdir(builds_folder)
    return builds_folder, staging


def build_environment(plan):
    """The environment of the builds, which the buildinfo records, and the
    same dated SOURCE_DATE_EPOCH, for CMake and CPack."""
    building = tools.clean_environment(os.path.join(plan.own, "tmp"))
    return building, dict(building, SOURCE_DATE_EPOCH=plan.epoch)


def run_builds(plan, builds_folder, origin_file):
    """Runs each build of PLAN's release in BUILDS_FOLDER, PARALLEL at once,
    each sources' package recording ORIGIN_FILE; a build that fails stops
    the release."""
    building, dated = build_environment(plan)
    cmake, cpack = plan.needs.files["cmake"], plan.needs.files["cpack"]
    jobs = []
    for index, each in enumerate(plan.release.builds()):
        folder = os.path.join(builds_folder, each.name)
        commands = [
            (
                [
                    cmake, "-S", str(plan.sources.top), "-B", folder, "-G", "Unix Makefiles",
                    "-DCMAKE_BUILD_TYPE=Release", "-DCMAKE_EXPORT_COMPILE_COMMANDS=ON",
                    f"-DMONTH_ORIGIN_FILE={origin_file}",
                    "--toolchain", str(plan.sources.toolchain(each.target)), *each.options,
                ],
                dated,
            ),
            ([cmake, "--build", folder, "--parallel", "1"], building),
            ([cpack, "--config", os.path.join(folder, "CPackConfig.cmake")], dated),
        ]
        # The first target's static build packs the sources too.
        if index == 0:
            commands.append(([cpack, "--config", os.path.join(folder, "CPackSourceConfig.cmake")], dated))
        jobs.append(builds.Job(each.name, commands, folder + ".log", builds_folder))
    if builds.run(jobs, plan.parallel):
        full = full_folders([builds_folder, os.path.join(plan.own, "tmp")])
        raise Failure("a build failed" + (f": the file system of {' and '.join(full)} is full" if full else ""))


def gather_artefacts(plan, builds_folder, staging):
    """Copies into STAGING each artefact that the builds in BUILDS_FOLDER
    made, each static program's parts checked against the sources
    published, and those sources."""
    release = plan.release
    first = release.builds()[0].name
    for each in release.builds():
        for artefact in [each.package(release.version)] + ([release.sources] if each.name == first else []):
            made = os.path.join(builds_folder, each.name, "packages", artefact)
            if not os.path.isfile(made):
                raise Failure(f"the build of {each.name} made no {artefact}")
            shutil.copyfile(made, os.path.join(staging, artefact))
        if each.static:
            lgpl_sources.check_parts(
                notices.read_parts(os.path.join(builds_folder, each.name, "third-party-parts.tsv")), plan.published
            )
    for name in published_files(plan):
        shutil.copyfile(os.path.join(plan.published_folder, name), os.path.join(staging, name))


def published_files(plan):
    """The files of the Debian source packages that PLAN's release publishes,
    sorted."""
    return sorted({name for files in plan.published.values() for name in files})


def write_records(plan, builds_folder, staging):
    """Writes into STAGING the records of the release that PLAN gives, whose
    builds lie in BUILDS_FOLDER, once every file that made it is checked:
    the buildinfo, the SPDX document, SHA256SUMS and, with a key, the
    signatures; returns every file of the release."""
    release = plan.release
    _, dated = build_environment(plan)
    text = buildinfo.write(release, staging, plan.needs.packages, plan.sources.top / "packaging" / "changelog", dated)
    # Every file that made it, as the packages that the buildinfo names
    # have it.
    apart = [builds_folder, plan.own, str(plan.sources.top), PROGRAM]
    used = with_libraries(used_by_builds(release, builds_folder, apart) | used_by_toolchain(plan.needs, apart),
                          plan.parallel)
    dpkg = tools.Dpkg()
    holders = dpkg.holders(every_file(used))
    refuse_unnamed(used, buildinfo.installed_build_depends(text), dpkg, holders)
    refuse_changed(used, dpkg, plan.parallel, holders)
    tools.write_file(os.path.join(staging, release.buildinfo), text)
    first = release.builds()[0].name
    text = spdx.document(spdx.Made(
        release=release, folder=staging, builds=builds_folder, epoch=int(plan.epoch),
        maintainer=cache_value(os.path.join(builds_folder, first, "CMakeCache.txt"), "MONTH_MAINTAINER:STRING"),
        copyright=plan.copyright, distribution=plan.distribution,
        installed=lambda name, architecture: dpkg.package(f"{name}:{architecture}").version, published=plan.published,
    ))
    tools.write_file(os.path.join(staging, release.spdx), text)
    listed = release.files(published_files(plan))
    tools.write_file(os.path.join(staging, "SHA256SUMS"), checksums.sha256sums(staging, listed))
    made = listed + ["SHA256SUMS"]
    if plan.key:
        for signed in ("SHA256SUMS", release.sources):
            checksums.sign(plan.key, os.path.join(staging, signed))
            made.append(signed + ".asc")
    return made


def used_by_builds(release, builds_folder, apart):
    """The files that each build of RELEASE in BUILDS_FOLDER read or ran, but
    those below the folders APART, by what used them."""
    return {
        f"the build of {each.name} read": builds.files_read(os.path.join(builds_folder, each.name), apart)
        for each in release.builds()
    }


def used_by_toolchain(needs, apart):
    """The files of the toolchains and of the Python that the builds run,
    known before they run, but those below the folders APART, by what uses
    them: each machine's compiler of NEEDS and the programs and plugin that
    it runs, and the interpreter that runs the release, and the builds'
    notices, which load the modules that it loaded."""
    with concurrent.futures.ThreadPoolExecutor() as pool:
        programs = dict(zip(needs.compilers, pool.map(builds.compiler_programs, needs.compilers.values())))
    used = {f"the compiler of {name} runs": [compiler, *programs[name]] for name, compiler in needs.compilers.items()}
    modules = {module.__file__ for module in list(sys.modules.values()) if getattr(module, "__file__", None)}
    used["the release's Python reads"] = builds.outside(sorted(modules | {sys.executable}), apart)
    return used


def every_file(used):
    """Every file of USED (files by what used them), once, sorted."""
    return sorted({file for files in used.values() for file in files})


def with_libraries(used, parallel):
    """USED (files by what used them), with the libraries that the dynamic
    loader loads with each program among them, and the loader."""
    loaded = tools.loaded_libraries(every_file(used), parallel)
    return {who: sorted(set(files).union(*(loaded.get(file, ()) for file in files))) for who, files in used.items()}


def refuse_unnamed(used, named, dpkg, holders=None):
    """Every file of USED (files by what used them) is of a package of NAMED,
    those that the buildinfo names, as DPKG tells (or HOLDERS, its answer):
    nothing of /usr/local, say, reached the release."""
    native = dpkg.architecture()
    holders = holders or dpkg.holders(every_file(used))
    for who, files in used.items():
        for file in files:
            held = {holder.removesuffix(f":{native}") for holder in holders[file]}
            if not held & named:
                of = f"a file of {' and '.join(sorted(held))}, which it does not name" if held else "which is no package's file"
                raise Failure(
                    f"{who} {file}, {of}: the buildinfo names what a release is made with, "
                    "and a release is made with Debian's packages alone"
                )


def refuse_changed(used, dpkg, parallel, holders=None):
    """Every file of USED (files by what used them) is as its package, as
    DPKG tells (or HOLDERS, its answer), has it, as dpkg records it, their
    digests made PARALLEL at once: no compiler, header or library changed
    under its package's name reached the release."""
    holders = holders or dpkg.holders(every_file(used))
    differing = dpkg.differing(every_file(used), holders, parallel)
    for who, files in used.items():
        for file in files:
            if file in differing:
                package, why = differing[file]
                raise Failure(
                    f"{who} {file}, which is not as {package} has it: {why} (as dpkg --verify tells): "
                    "a release is made with Debian's packages alone, as they are"
                )


def cache_value(cache, name):
    """The value of NAME (with its type) in a CMakeCache.txt."""
    with open(cache, encoding="utf-8", errors="surrogateescape") as file:
        for line in file:
            if line.startswith(name + "="):
                return line.rstrip("\n").split("=", 1)[1]
    raise Failure(f"{cache} names no {name.split(':')[0]}")


def main(arguments, handed_over=None):
    """Makes the release that ARGUMENTS ask for, and returns the status,
    which tells what it left: 0 exactly when FOLDER holds the whole
    release (or where only its usage or a check was asked); 1 for a
    failure of any kind, with a make-release: line that says why; 128 and
    the number of a signal that stopped it.  Whatever stops it, it ends
    what it started and removes what it made."""
    signals = Signals()
    run = Run(signals)
    said = None
    try:
        try:
            make_release(arguments, run, handed_over)
        except Failure as failure:
            said = str(failure)
        except OSError as error:
            said = tools.os_error_message(error)
        except Exception as error:  # pylint: disable=broad-exception-caught
            said = tools.fault(error)
    except Interrupted:
        pass
    # The first signal may come as the release ends; no later one
    # interrupts its end.
    while True:
        try:
            run.end()
            break
        except Interrupted:
            pass
        except Exception as error:  # pylint: disable=broad-exception-caught
            said = said or tools.fault(error)
            break
    return report(run, said)


def report(run, said):
    """Tells what RUN left, and the failure SAID, if any; returns the status
    that tells it."""
    received = run.signals.received
    if said:
        print(f"make-release: {said}", file=sys.stderr)
    if run.whole:
        name, out, made = run.whole
        listing = "".join(f"{os.path.getsize(os.path.join(out, each)):10} {each}\n" for each in made)
        try:
            print(f"make-release: {name} released in {out}:\n{listing}", end="")
            tools.flush_output()
        except (OSError, Failure) as error:
            print(f"make-release: {name} released in {out}, but its listing is not written: {error}", file=sys.stderr)
        if received is not None:
            print(f"make-release: {signal.Signals(received).name} came once the release was whole, and was let pass",
                  file=sys.stderr)
        return 0
    if received is not None:
        print(f"make-release: stopped by {signal.Signals(received).name}; nothing was released", file=sys.stderr)
        return 128 + received
    return 1 if said else 0
