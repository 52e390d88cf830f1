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
checkout (a release's tarball, unpacked) are released from exactly the
files that their packaging/source-files.txt lists, copied into a folder of
the release's own, each checked against what their packaging/origin
records of it.  A symbolic link of the sources that leads outside them is
refused, whichever they are.

The origin, packaging/origin of the sources' package, says so in its first
line, which the SPDX document quotes, and gives each file's SHA-256 after
it, as sha256sum writes them.
"""

import dataclasses
import os
import pwd
import shutil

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
        """What git writes on standard output, as bytes."""
        return tools.run(["git", "-C", self.top, *arguments], GIT_ENVIRONMENT, data, allowed,
                         failed=lambda said: f"git cannot read the checkout {self.top}: {said}").stdout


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
    names = sorted(os.fsdecode(path) for _, _, path in entries)
    refuse_links_outside(folder, names)
    return names


def _within(path, folder):
    return path == folder or path.startswith(folder.rstrip("/") + "/")


def refuse_links_outside(folder, names):
    """Each of the files NAMES of the sources in FOLDER that is a symbolic
    link leads to a place within them, as the system follows it."""
    top = os.path.realpath(folder)
    for name in names:
        path = os.path.join(folder, name)
        if os.path.islink(path) and not _within(os.path.realpath(path), top):
            raise Failure(
                f"{name} is a symbolic link to {os.readlink(path)}, which leads outside the sources: "
                "a release is made from its sources alone"
            )


def copy_listed(top, folder, names):
    """Copies the files NAMES of the sources at TOP into FOLDER, each with
    the mode that git would give it, a symbolic link as a link; a name that
    is no plain path within the sources, or lies in a link, is refused."""
    for name in names:
        parts = name.split("/")
        if name.startswith("/") or any(part in ("", ".", "..") for part in parts):
            raise Failure(f"packaging/source-files.txt lists {name!r}, which is no path of a file within the sources")
        for depth in range(1, len(parts)):
            if os.path.islink(os.path.join(top, *parts[:depth])):
                raise Failure(f"{name} lies in {'/'.join(parts[:depth])}, a symbolic link, not a folder of the sources")
        source, target = os.path.join(top, name), os.path.join(folder, name)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        if os.path.islink(source):
            os.symlink(os.readlink(source), target)
            continue
        shutil.copyfile(source, target)
        os.chmod(target, 0o755 if os.stat(source).st_mode & 0o100 else 0o644)
    refuse_links_outside(folder, names)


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
        copy_listed(top, folder, listed(top))
        return Sources(str(folder), recorded(top, folder, trial))
    commit = git.run("rev-parse", "--verify", "HEAD", allowed=(0, 128)).decode().strip()
    if not commit:
        raise Failure("the git checkout has no commit to release")
    # The commit's own files, but for a trial of the work tree.
    released = top if trial else folder
    if trial:
        refuse_links_outside(top, listed(top))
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
    tag = tag_object = None
    if tagged:
        tag = f"v{version}"
        if git.run("cat-file", "-t", f"refs/tags/{tag}").strip() == b"tag":
            tag_object = git.run("cat-file", "tag", f"refs/tags/{tag}")
    first = checkout_line(commit, tag, bool(changed))
    return Sources(str(released), record(trial_line(first) if trial else first, released), tag, tag_object)


def checkout_line(commit, tag, changed):
    """The first line of the origin of sources of a git checkout at COMMIT,
    which the tag TAG (or None) names, with changes not committed where
    CHANGED: a trial."""
    return (f"made from the git commit {commit}" + (f", tagged {tag}" if tag else "")
            + (", with changes not committed: a trial" if changed else ""))


def trial_line(first):
    """FIRST, the first line of an origin, saying that the release is a
    trial, made by the release program of the work tree."""
    if "a trial" not in first:
        first += ", as a trial"
    return first if TRIAL_PROGRAM in first else f"{first}, {TRIAL_PROGRAM}"


def of_package(top, version):
    """What packaging/origin says in a package of the sources at TOP, of
    VERSION, that CPack makes without make-release, which gives none: in a
    git checkout whose top they are, its commit, as checkout_line() gives
    it, alone (nothing checks a package that no release made); in sources
    unpacked from a release, their packaging/origin, so that they make the
    same release again; otherwise, that they are no checkout."""
    if tools.find("git"):
        found = tools.run(["git", "-C", str(top), "rev-parse", "--show-toplevel"], GIT_ENVIRONMENT, allowed=None)
        if found.returncode == 0 and os.path.realpath(os.fsdecode(found.stdout.rstrip(b"\n"))) == os.path.realpath(top):
            git = Git(top)
            commit = git.run("rev-parse", "--verify", "HEAD").decode().strip()
            tag = git.run("tag", "--points-at", "HEAD", "--list", f"v{version}").decode().strip()
            changed = git.run("status", "--porcelain", "--untracked-files=no").strip()
            return checkout_line(commit, tag or None, bool(changed)) + "\n"
    path = os.path.join(top, "packaging", "origin")
    if os.path.isfile(path):
        with open(path, encoding="utf-8", errors="surrogateescape", newline="") as file:
            return file.read()
    return NO_CHECKOUT + "\n"


def recorded(top, copy, trial):
    """The origin of sources that are no checkout, at TOP, whose listed
    files are copied into COPY: what their packaging/origin records, each
    file of the copy checked against it, or that they are no checkout.  An
    origin that gives no checksums, or those of other files than the list
    names, is refused, but for a trial."""
    path = os.path.join(top, "packaging", "origin")
    if not os.path.isfile(path):
        return record(trial_line(NO_CHECKOUT) if trial else NO_CHECKOUT, copy)
    with open(path, encoding="utf-8", errors="surrogateescape") as file:
        first, *sums = file.read().splitlines() or [""]
    recorded_sums = {}
    for line in sums:
        digest, separator, name = line.partition("  ")
        if not separator or len(digest) != 64 or name in recorded_sums:
            raise Failure(f"{path} has a line that is no SHA-256 and a file, as sha256sum writes them: {line!r}")
        recorded_sums[name] = digest
    names = listed(copy)
    why = "a release is made from sources as they were released (--trial releases them, and says so)"
    if not trial and not recorded_sums:
        raise Failure(f"{path} records no checksum of the sources, only where they come from: {why}")
    unlisted, unrecorded = sorted(set(recorded_sums) - set(names)), sorted(set(names) - set(recorded_sums))
    if not trial and (unlisted or unrecorded):
        raise Failure(
            f"{path} records other files than packaging/source-files.txt lists ("
            + "; ".join(
                ([f"not listed: {' '.join(unlisted)}"] if unlisted else [])
                + ([f"not recorded: {' '.join(unrecorded)}"] if unrecorded else [])
            )
            + f"): {why}"
        )
    differing = [name for name in names if name in recorded_sums and recorded_sums[name] != file_sha256(os.path.join(copy, name))]
    if differing and not trial:
        raise Failure(f"{' '.join(differing)}: not as packaging/origin records them; {why}")
    return record(trial_line(first) if trial else first, copy)
