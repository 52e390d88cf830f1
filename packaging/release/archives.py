"""The one reader of each kind of archive that a release holds (a .deb's ar
archive and its tar archives, a .tar.gz and a .zip) and of a field of a
Debian control file: the release program's SPDX document reads the
artefacts with it, and tests/spdx_check.py, which checks that document
against them.
"""

import io
import tarfile
import zipfile

from tools import Failure


def ar_members(path):
    """The members of the ar archive (a .deb) at PATH, by name."""
    with open(path, "rb") as file:
        data = file.read()
    if not data.startswith(b"!<arch>\n"):
        raise Failure(f"{path} is no ar archive")
    members, offset = {}, 8
    while offset + 60 <= len(data):
        header = data[offset : offset + 60]
        name = header[:16].decode("ascii", "replace").rstrip().rstrip("/")
        size = header[48:58].decode("ascii", "replace").strip()
        if not size.isdigit():
            raise Failure(f"{path} is no ar archive: the size of its member {name} is {size!r}, no number")
        size = int(size)
        members[name] = data[offset + 60 : offset + 60 + size]
        offset += 60 + size + size % 2
    return members


def tar_files(data):
    """The regular files of the tar archive DATA (compressed or not), by
    name without a leading ./."""
    files = {}
    with tarfile.open(fileobj=io.BytesIO(data), mode="r:*") as archive:
        for member in archive.getmembers():
            if member.isfile():
                files[member.name.removeprefix("./")] = archive.extractfile(member).read()
    return files


def _deb_tar(members, kind, path):
    for name, data in members.items():
        if name.startswith(f"{kind}.tar"):
            return tar_files(data)
    raise Failure(f"{path} has no {kind}.tar")


def files(path):
    """The regular files of the .tar.gz, .zip or .deb at PATH, by name: a
    .deb's by their path, without ./, and its control files with
    `control:` before it."""
    if path.endswith(".deb"):
        members = ar_members(path)
        control = _deb_tar(members, "control", path)
        data = _deb_tar(members, "data", path)
        return data | {f"control:{name}": content for name, content in control.items()}
    if path.endswith(".zip"):
        with zipfile.ZipFile(path) as archive:
            return {name: archive.read(name) for name in archive.namelist() if not name.endswith("/")}
    with open(path, "rb") as file:
        return tar_files(file.read())


def member(path, name):
    """The bytes of the file NAME of the archive at PATH, as `files` names
    it."""
    found = files(path)
    if name not in found:
        shown = "./" + name.removeprefix("control:") if path.endswith(".deb") else name
        raise Failure(f"{path} holds no {shown}")
    return found[name]


def control_field(control, name):
    """The value of the field NAME of a Debian control file, or '': a field
    folded over several lines is one line, as its value is."""
    value, found = [], False
    for line in control.splitlines():
        if found and line.startswith((" ", "\t")):
            value.append(line.strip())
        elif found:
            break
        elif line.startswith(name + ":"):
            found = True
            value.append(line[len(name) + 1 :].strip())
    return " ".join(value)
