"""Where the released sources come from, and what the release records of it.

In a git checkout, the sources released are a commit's own files, read from
git's object store into a folder of the release's own: nothing that differs
from the commit, however git is made to hide it, and nothing that git does
not track reaches the release.  git is asked plainly: with none of the
caller's GIT_* variables, no user or system configuration and no replaced
objects; a checkout of another user, which git does not read whatever its
configuration says, is refused, and so is one that git refuses to read,
with git's reason.
With --trial, the work tree is released as it is.  Sources that are no
checkout (a release's tarball, unpacked) are released as they are, checked
against what their packaging/origin records of each file.

The origin, packaging/origin of the sources' package, says so in its first
line, which the SPDX document quotes, and gives each file's SHA-256 after
it, as sha256sum writes them.
"""

import dataclasses
import os
import pwd
import subprocess

import tools
from tools import Failure, file_sha256

# git, asked with nothing of the caller's or of the machine's configuration.
GIT_ENVIRONMENT = tools.clean_environment() | {"GIT_CONFIG_NOSYSTEM": "1", "GIT_NO_REPLACE_OBJECTS": "1"}

# The first line of the origin of sources that are no checkout and record
# none.
NO_CHECKOUT = "made from sources that are no git checkout"

# What the origin of a trial says of the program that made it: the work
# tree's, as it is, and not that of the sources recorded.
TRIAL_PROGRAM = "by the release program of the work tree"


class Git:
    """The git checkout at `top`."""

    def __init__(self, top):
        self.top = str(top)

    def run(self, *arguments, data=None, allowed=(0,)):
        done = subprocess.run(
            ["git", "-C", self.top, *arguments],
            env=GIT_ENVIRONMENT,
            input=data,
            stdin=None if data is not None else subprocess.DEVNULL,
            capture_output=True,
            check=False,
        )
        if done.returncode not in allowed:
            said = " ".join(done.stderr.decode(errors="replace").split())
            raise Failure(f"git cannot read the checkout {self.top}: {said}")
        return done.stdout


def checkout(top):
    """The git checkout at TOP, or None where the sources are no checkout."""
    if not os.path.lexists(os.path.join(top, ".git")):
        return None
    if tools.find("git") is None:
        raise Failure(f"{top} is a git checkout, and there is no git to read it")
    refuse_another_owner(top)
    git = Git(top)
    found = os.fsdecode(git.run("rev-parse", "--show-toplevel").rstrip(b"\n"))
    if found != os.path.realpath(top):
        raise Failure(f"git takes {top} for a part of the checkout {found}")
    return git


def _user(uid):
    try:
        return pwd.getpwuid(uid).pw_name
    except KeyError:
        return f"the user {uid}"


def refuse_another_owner(top):
    """The checkout at TOP, and its .git, are of the user who releases it, as
    git wants: git reads no one else's checkout, and the release's git reads
    no configuration (safe.directory) that could say otherwise."""
    for path in (top, os.path.join(top, ".git")):
        owner = os.stat(path).st_uid
        if owner != os.geteuid():
            raise Failure(
                f"the checkout {top} is {_user(owner)}'s, and {_user(os.geteuid())} makes the release: git reads "
                "only a checkout of the user who runs it, whatever git's configuration says; make the release as "
                f"{_user(owner)}, or from a clone of your own"
            )


def export(git, commit, folder):
    """Writes the files of COMMIT into FOLDER, from git's object store, each
    with the mode that git records; returns their paths."""
    entries = []
    for record in git.run("ls-tree", "-r", "-z", "--full-tree", commit).split(b"\0"):
        if record:
            meta, path = record.split(b"\t", 1)
            mode, kind, name = meta.split(b" ")
            if kind != b"blob":
                raise Failure(f"the commit {commit} holds {os.fsdecode(path)}, which is no file")
            entries.append((mode, name, path))
    objects = git.run("cat-file", "--batch", data=b"".join(name + b"\n" for _, name, _ in entries))
    offset = 0
    for mode, name, path in entries:
        header_end = objects.index(b"\n", offset)
        size = int(objects[offset:header_end].split(b" ")[2])
        content = objects[header_end + 1 : header_end + 1 + size]
        offset = header_end + 1 + size + 1
        target = os.path.join(os.fsencode(folder), path)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        if mode == b"120000":
            os.symlink(content, target)
            continue
        tools.write_file(target, content)
        os.chmod(target, 0o755 if mode == b"100755" else 0o644)
    return sorted(os.fsdecode(path) for _, _, path in entries)


def listed(top):
    """The files that packaging/source-files.txt lists."""
    with open(os.path.join(top, "packaging", "source-files.txt"), encoding="utf-8") as file:
        return file.read().splitlines()


def record(first_line, top):
    """The origin: FIRST_LINE, and the SHA-256 of each listed file of TOP."""
    return first_line + "\n" + "".join(f"{file_sha256(os.path.join(top, name))}  {name}\n" for name in listed(top))


@dataclasses.dataclass(frozen=True)
class Sources:
    """The sources to release: where they lie, their origin, and the tag of
    their version, where the commit has one: its name and the tag object,
    as git keeps it (None for a tag that is only a name)."""

    top: str
    origin: str
    tag: str | None = None
    tag_object: bytes | None = None


def find(top, trial, folder, version_of):
    """The sources at TOP to release: in a checkout, its commit's, written
    into FOLDER (or with TRIAL, the work tree); VERSION_OF(TOP) is the
    version of the sources at TOP, for the tag of the version."""
    git = checkout(top)
    if git is None:
        return Sources(str(top), recorded(top, trial))
    commit = git.run("rev-parse", "--verify", "HEAD", allowed=(0, 128)).decode().strip()
    if not commit:
        raise Failure("the git checkout has no commit to release")
    # The commit's own files, but for a trial of the work tree.
    released = top if trial else folder
    if not trial and export(git, commit, folder) != listed(folder):
        raise Failure(
            f"the commit {commit}'s packaging/source-files.txt must list exactly the files of the commit, "
            "sorted in the C locale"
        )
    version = version_of(released)
    tagged = git.run("rev-parse", "--quiet", "--verify", f"refs/tags/v{version}^{{commit}}", allowed=(0, 1))
    tagged = tagged.decode().strip()
    if tagged and tagged != commit:
        raise Failure(f"the tag v{version} is the commit {tagged}, not {commit}, which would be released")
    changes = git.run("status", "--porcelain", "--untracked-files=no").decode(errors="surrogateescape")
    changed = " ".join(line[3:] for line in changes.splitlines())
    if changed and not trial:
        raise Failure(
            f"{changed}: changes not committed; a release is made from a commit (--trial releases them, and says so)"
        )
    first = f"made from the git commit {commit}" + (f", tagged v{version}" if tagged else "")
    tag = tag_object = None
    if tagged:
        tag = f"v{version}"
        if git.run("cat-file", "-t", f"refs/tags/{tag}").strip() == b"tag":
            tag_object = git.run("cat-file", "tag", f"refs/tags/{tag}")
    if trial:
        first += f", with changes not committed: a trial, {TRIAL_PROGRAM}" if changed else f", as a trial, {TRIAL_PROGRAM}"
    return Sources(str(released), record(first, released), tag, tag_object)


def recorded(top, trial):
    """The origin of sources that are no checkout: what their
    packaging/origin records, each file that it gives checked, or that they
    are no checkout."""
    path = os.path.join(top, "packaging", "origin")
    if not os.path.isfile(path):
        first = NO_CHECKOUT
        return record(first + (f", as a trial, {TRIAL_PROGRAM}" if trial else ""), top)
    with open(path, encoding="utf-8", errors="surrogateescape") as file:
        first, *sums = file.read().splitlines()
    recorded_sums = dict(reversed(line.split("  ", 1)) for line in sums)
    differing = [name for name in listed(top) if recorded_sums.get(name) != file_sha256(os.path.join(top, name))]
    differing += sorted(set(recorded_sums) - set(listed(top)))
    if recorded_sums and differing and not trial:
        raise Failure(
            f"{' '.join(differing)}: not as packaging/origin records them; a release is made from sources as "
            "they were released (--trial releases them, and says so)"
        )
    if trial and "a trial" not in first:
        first += ", as a trial"
    if trial and TRIAL_PROGRAM not in first:
        first += f", {TRIAL_PROGRAM}"
    return record(first, top)
