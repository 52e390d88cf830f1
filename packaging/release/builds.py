"""The builds of a release, and the processes that they start.

Every build runs in the release's own process group, so that a signal to the
group (a terminal's Ctrl-C, `timeout -s KILL`, a CI runner's end) ends the
builds with it.  The release is the subreaper of what its builds start, so
that a process whose parent has ended is still its own, and it ends every one
of them when it ends early.  Each build's commands run under a guard, a
child of the release's that is the subreaper of what they start and ends
them all once the release has ended, however it ended: killed outright, a
release leaves no build running.
"""

import ctypes
import dataclasses
import functools
import glob
import os
import re
import signal
import subprocess
import sys
import time

import notices
import tools

PR_SET_PDEATHSIG = 1
PR_SET_CHILD_SUBREAPER = 36
# The signals that end a guard, and its build.
ENDING = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)


def _prctl(option, value, name):
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.prctl(option, value, 0, 0, 0) != 0:
        raise OSError(ctypes.get_errno(), f"prctl({name})")


def become_subreaper():
    """The processes that the release starts stay its own when their parents
    end (Linux's PR_SET_CHILD_SUBREAPER)."""
    _prctl(PR_SET_CHILD_SUBREAPER, 1, "PR_SET_CHILD_SUBREAPER")


def descendants():
    """Every process that the release started, in its process group, and
    that has not ended (a zombie has), by its process ID.  A daemon that one
    of them started in a session of its own (gpg's agent) is left alone."""
    parents, groups = {}, {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat", encoding="ascii", errors="replace") as file:
                stat = file.read()
        except OSError:
            continue
        # The command's name, in brackets, may hold anything.
        state, parent, group = stat[stat.rindex(")") + 2 :].split()[:3]
        if state not in ("Z", "X"):
            parents[int(entry)], groups[int(entry)] = int(parent), int(group)
    found, mine = set(), {os.getpid()}
    while mine:
        mine = {pid for pid, parent in parents.items() if parent in mine and pid not in found}
        found |= mine
    return {pid for pid in found if groups[pid] == os.getpgrp()}


def reap():
    """Collects every child that has ended."""
    while True:
        try:
            pid, _ = os.waitpid(-1, os.WNOHANG)
        except ChildProcessError:
            return
        if pid == 0:
            return


def kill_all():
    """Kills every process below this one, and collects them."""
    while True:
        reap()
        alive = descendants()
        if not alive:
            return
        for pid in alive:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        time.sleep(0.01)


def _guard(job, release):
    """What the guard of JOB, a child of the process RELEASE, does: runs the
    job's commands one after the other, as long as each succeeds, and ends
    what they started, once they have ended, or once a signal ends it (the
    release's end, as PR_SET_PDEATHSIG has it).  Returns the exit status."""

    def stop(signum, _frame):
        kill_all()
        os._exit(128 + signum)

    for ending in ENDING:
        # One that the release ignores stays ignored.
        if signal.getsignal(ending) != signal.SIG_IGN:
            signal.signal(ending, stop)
    # The release's locks are its own.
    os.closerange(3, os.sysconf("SC_OPEN_MAX"))
    _prctl(PR_SET_PDEATHSIG, signal.SIGTERM, "PR_SET_PDEATHSIG")
    if os.getppid() != release:
        stop(signal.SIGTERM, None)
    become_subreaper()
    status = 0
    with open(job.log, "ab") as log:
        for arguments, environment in job.commands:
            process = subprocess.Popen(
                arguments, env=environment, cwd=job.folder, stdin=subprocess.DEVNULL, stdout=log, stderr=log
            )
            # Its own end, and those of what it started and left.
            while True:
                pid, waited = os.waitpid(-1, 0)
                if pid == process.pid:
                    status = os.waitstatus_to_exitcode(waited)
                    break
            if status != 0:
                break
    kill_all()
    return status if status >= 0 else 128 - status


def start_guarded(job):
    """Starts the guard of JOB: returns its process ID."""
    release = os.getpid()
    pid = os.fork()
    if pid == 0:
        status = 70
        try:
            status = _guard(job, release)
        except BaseException as error:  # pylint: disable=broad-exception-caught
            try:
                os.write(2, f"make-release: the guard of the build of {job.name} failed: {error}\n".encode(errors="replace"))
            finally:
                os._exit(status)
        os._exit(status)
    return pid


def end_all(patience_seconds=10):
    """Ends every process that the release started: SIGTERM, and after
    PATIENCE_SECONDS, SIGKILL."""
    deadline = time.monotonic() + patience_seconds
    while True:
        reap()
        alive = descendants()
        if not alive:
            return
        kind = signal.SIGTERM if time.monotonic() < deadline else signal.SIGKILL
        for pid in alive:
            try:
                os.kill(pid, kind)
            except ProcessLookupError:
                pass
        time.sleep(0.05)


def read_dependencies(text):
    """The files of a dependency file that a compiler wrote (-MD), in make's
    syntax: the target, a colon, and the files that it read, a backslash
    before a space of a name, and $$ for a $."""
    words, word, index = [], "", 0
    text = text.replace("\\\n", " ")
    while index < len(text):
        character = text[index]
        if character == "\\" and text[index + 1 : index + 2] in (" ", "#", "\\"):
            word += text[index + 1]
            index += 2
            continue
        if character == "$" and text[index + 1 : index + 2] == "$":
            word += "$"
            index += 2
            continue
        if character.isspace():
            if word:
                words.append(word)
            word = ""
        else:
            word += character
        index += 1
    if word:
        words.append(word)
    return [word for word in words if not word.endswith(":")]


def cmake_read(folder):
    """The files that CMake read as it configured the build in FOLDER (its
    own modules among them), as its Makefile.cmake lists them, each in
    CMake's quotes."""
    path = os.path.join(folder, "CMakeFiles", "Makefile.cmake")
    if not os.path.isfile(path):
        return []
    with open(path, encoding="utf-8", errors="surrogateescape") as file:
        text = file.read()
    listed = re.search(r"^set\(CMAKE_MAKEFILE_DEPENDS\n(.*?)^  \)$", text, re.MULTILINE | re.DOTALL)
    if not listed:
        return []
    quoted = re.findall(r'^  "((?:[^"\\]|\\.)*)"$', listed[1], re.MULTILINE)
    return [re.sub(r"\\(.)", r"\1", name) for name in quoted if name.startswith("/")]


def compiler_of(folder):
    """The C++ compiler of the build in FOLDER, as CMake found it, or None."""
    for described in glob.glob(os.path.join(glob.escape(folder), "CMakeFiles", "*", "CMakeCXXCompiler.cmake")):
        with open(described, encoding="utf-8", errors="surrogateescape") as file:
            found = re.search(r'^set\(CMAKE_CXX_COMPILER "([^"]*)"\)$', file.read(), re.MULTILINE)
        if found:
            return found[1]
    return None


def compiler_programs(compiler):
    """The programs that the compiler COMPILER runs to compile and link (the
    compiler proper, the assembler, the linker and their helpers) and its
    plugin, as it finds them."""
    return _programs_of(os.path.realpath(compiler))


@functools.lru_cache(maxsize=None)
def _programs_of(compiler):
    found = []
    for option in ("-print-prog-name=cc1plus", "-print-prog-name=collect2", "-print-prog-name=lto-wrapper",
                   "-print-prog-name=as", "-print-prog-name=ld", "-print-file-name=liblto_plugin.so"):
        said = tools.output([compiler, option], tools.clean_environment()).strip()
        path = said if os.path.isabs(said) else tools.find(said)
        if path and os.path.isfile(path):
            found.append(os.path.normpath(path))
    return found


def files_read(folder, apart):
    """The files that the build in FOLDER read or ran, but those below the
    folders APART: the compiler's headers, as its dependency file tells
    them, the files that CMake read as it configured it and the tools that
    it found, the compiler's own programs, and every file that the linker's
    map shows it took in."""
    files = set(cmake_read(folder))
    for dependency_file in glob.glob(os.path.join(glob.escape(folder), "CMakeFiles", "*", "src", "*.d")):
        with open(dependency_file, encoding="utf-8", errors="surrogateescape") as file:
            files.update(word for word in read_dependencies(file.read()) if word.startswith("/"))
    with open(os.path.join(folder, "CMakeCache.txt"), encoding="utf-8", errors="surrogateescape") as cache:
        for line in cache:
            name, _, value = line.rstrip("\n").partition("=")
            if name.endswith(":FILEPATH") and value.startswith("/") and os.path.isfile(value):
                files.add(value)
    compiler = compiler_of(folder)
    if compiler:
        files.add(compiler)
        files.update(compiler_programs(compiler))
    linked = os.path.join(folder, "month.map")
    if os.path.isfile(linked):
        with open(linked, encoding="utf-8", errors="surrogateescape") as file:
            text = file.read()
        files.update(notices.linked(text, os.path.realpath(folder))[0])
        files.update(re.findall(r"^LOAD (/.*)$", text, re.MULTILINE))
    return outside(files, apart)


def outside(files, apart):
    """Those of FILES, each normalised, that lie below none of the folders
    APART, sorted."""
    apart = [os.path.realpath(each).rstrip("/") + "/" for each in apart]
    return sorted(file for file in set(map(os.path.normpath, files)) if not os.path.realpath(file).startswith(tuple(apart)))


@dataclasses.dataclass
class Job:
    """A build: its name, the commands that make it, one after the other,
    each with its environment, and the log that they write."""

    name: str
    commands: list
    log: str
    folder: str


def run(jobs, at_once, said=sys.stderr):
    """Runs JOBS, at most AT_ONCE at once, each command's output in its job's
    log, and tells of each as it ends; a job that fails does not stop the
    others.  Returns the jobs that failed."""
    waiting = list(jobs)
    running = {}
    failed = []
    while waiting or running:
        while waiting and len(running) < at_once:
            job = waiting.pop(0)
            open(job.log, "wb").close()
            running[start_guarded(job)] = job
        pid, waited = os.waitpid(-1, 0)
        if pid not in running:
            # A process of a build whose parent had ended.
            continue
        job = running.pop(pid)
        if os.waitstatus_to_exitcode(waited) == 0:
            print(f"make-release: built {job.name}", file=said, flush=True)
        else:
            with open(job.log, "rb") as log:
                said.flush()
                said.buffer.write(log.read())
            print(f"make-release: the build of {job.name} failed; its log is above", file=said, flush=True)
            failed.append(job)
    return failed
