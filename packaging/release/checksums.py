"""The checksums of a release, and their signatures."""

import os

import tools
from tools import Failure, caller_environment, file_sha256


def sha256sums(folder, files):
    """SHA256SUMS of FILES in FOLDER, as sha256sum writes them."""
    return "".join(f"{file_sha256(os.path.join(folder, name))}  {name}\n" for name in files)


def _gpg(key, arguments, data, failed):
    """Signs DATA (or the file that ARGUMENTS name) with KEY, with the
    caller's gpg; a failure stops the release with FAILED(what gpg said)."""
    tools.run(["gpg", "--batch", "--quiet", "--local-user", key, "--armor", "--detach-sign", *arguments],
              caller_environment(), data, failed=failed)


def check_key(key):
    """The key KEY is there and can sign, with the caller's gpg."""
    _gpg(key, [], b"make-release\n", lambda said: f"cannot sign with the key {key}: {said}")


def _fingerprint(key):
    """The fingerprint of the primary key KEY, as the caller's gpg knows it."""
    done = tools.run(["gpg", "--batch", "--with-colons", "--fingerprint", "--list-keys", key], caller_environment(),
                     allowed=None)
    records = [line.split(":") for line in done.stdout.decode(errors="replace").splitlines()]
    for index, fields in enumerate(records):
        if fields[0] == "pub":
            return next((later[9] for later in records[index + 1 :] if later[0] == "fpr"), None)
    return None


def check_signed_tag(tag, tag_object, key, folder):
    """The tag TAG of the release's commit, whose object git keeps as
    TAG_OBJECT (None for a tag that is only a name), is signed by KEY, as
    the caller's gpg verifies it; FOLDER is where its signature is put."""
    marker = b"-----BEGIN PGP SIGNATURE-----"
    if tag_object is None or marker not in tag_object:
        raise Failure(f"the tag {tag} is no tag signed with OpenPGP: a release signed by {key} is made from a tag signed by it")
    payload, signature = tag_object.split(marker, 1)
    signature_file = os.path.join(folder, "tag.asc")
    tools.write_file(signature_file, marker + signature)
    done = tools.run(["gpg", "--batch", "--status-fd", "1", "--verify", signature_file, "-"], caller_environment(), payload,
                     allowed=None)
    valid = [line.split() for line in done.stdout.decode(errors="replace").splitlines() if line.startswith("[GNUPG:] VALIDSIG ")]
    if not valid:
        raise Failure(f"the signature of the tag {tag} does not verify: {tools.folded(done.stderr.decode(errors='replace'))}")
    signer = valid[0][-1]
    wanted = _fingerprint(key)
    if signer != wanted:
        raise Failure(f"the tag {tag} is signed by the key {signer}, not by {key} ({wanted}), which signs the release")


def sign(key, path):
    """Signs the file at PATH with KEY, in PATH.asc."""
    _gpg(key, ["--output", path + ".asc", path], None, lambda said: f"cannot sign {path} with the key {key}: {said}")
