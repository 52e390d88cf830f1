"""The checksums of a release, and their signatures."""

import hashlib
import os
import subprocess

from tools import Failure, caller_environment


def sha256sums(folder, files):
    """SHA256SUMS of FILES in FOLDER, as sha256sum writes them."""
    lines = []
    for name in files:
        digest = hashlib.sha256()
        with open(os.path.join(folder, name), "rb") as file:
            for block in iter(lambda: file.read(1 << 16), b""):
                digest.update(block)
        lines.append(f"{digest.hexdigest()}  {name}\n")
    return "".join(lines)


def _gpg(key, arguments, data=None):
    return subprocess.run(
        ["gpg", "--batch", "--quiet", "--local-user", key, "--armor", "--detach-sign", *arguments],
        env=caller_environment(),
        input=data,
        stdin=None if data is not None else subprocess.DEVNULL,
        stdout=subprocess.DEVNULL,
        stderr=subprocess.PIPE,
        check=False,
    )


def check_key(key):
    """The key KEY is there and can sign, with the caller's gpg."""
    try:
        done = _gpg(key, [], b"make-release\n")
    except OSError as error:
        raise Failure(f"cannot sign with the key {key}: {error.strerror}") from error
    if done.returncode != 0:
        said = " ".join(done.stderr.decode(errors="replace").split())
        raise Failure(f"cannot sign with the key {key}: {said}")


def sign(key, path):
    """Signs the file at PATH with KEY, in PATH.asc."""
    done = _gpg(key, ["--output", path + ".asc", path])
    if done.returncode != 0:
        said = " ".join(done.stderr.decode(errors="replace").split())
        raise Failure(f"cannot sign {path} with the key {key}: {said}")
