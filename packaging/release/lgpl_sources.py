"""The exact sources of the parts under the LGPL that the programs linked
statically hold, which the release publishes beside its downloads (the
LGPL's section 6).

Which they are, each toolchain's compiler tells before any build: the
files of the lines of packaging/licenses under the LGPL that it links
with, the Debian package that holds each, and the source package that it
was built from (for a cross package, the Built-Using entry whose lines
hold its files, as its notices find it, and the cross package's own
source package, whose scripts built it).  They are fetched with `apt-get
source` from the archive that packaging/source-archive names, with an
apt of the release's own: apt
checks the Sources index against the archive's key (a sources file that
names none, or lets apt take an index unchecked, is refused) and each
file against the index, and each file is then checked against its .dsc;
the index and the .dsc name each file by a plain file name, never a path.
"""

import os
import re
import shutil

import notices
import tools
from tools import Failure, Source


def needed(compilers, licenses, dpkg, environment):
    """The source packages of the parts under the LGPL that the programs
    built with COMPILERS would hold, sorted, each with the compilers that
    link with it."""
    names = sorted({name for row in licenses if "LGPL" in row.license for name in row.files if "(" not in name})
    found = {}
    for compiler in compilers:
        files = []
        for name in names:
            path = tools.output([compiler, f"-print-file-name={name}"], environment).strip()
            if os.path.isabs(path) and os.path.isfile(path):
                files.append(os.path.normpath(path))
        held_by, _ = notices.by_source(files, licenses, dpkg)
        for package, held, source in held_by:
            if source and any("LGPL" in notices.row_of(licenses, source.name, file).license for file in held):
                for each in dict.fromkeys([source, Source(package.source, package.source_version)]):
                    found.setdefault(each, set()).add(compiler)
    return dict(sorted(found.items()))


# A file of a Debian source package, as its .dsc and the archive's index
# name it: a plain file name, never a path, which the release writes
# beside its downloads.
FILE_NAME = re.compile(r"[A-Za-z0-9][A-Za-z0-9+.~_-]*")
# The options of a sources file that let apt take an index that no key
# checks, and the values by which apt says no.
UNCHECKED = ("Trusted", "Allow-Insecure", "Allow-Weak", "Allow-Downgrade-To-Insecure")
NO = ("no", "false", "off", "without", "disable", "0")


def refuse_path(name, where):
    """NAME, which WHERE gives as a file of a source package, is a plain
    file name."""
    if not FILE_NAME.fullmatch(name):
        raise Failure(
            f"{where} names {name!r}, which is no plain file name: the files of a source package lie beside "
            "the downloads, under their own names"
        )


def read_dsc(text, dsc):
    """The fields Source and Version of DSC, a .dsc (signed or not) that
    holds TEXT, and the files that its Checksums-Sha256 names, each a plain
    file name, with its size and SHA-256."""
    fields, files, within = {}, {}, None
    for line in text.splitlines():
        if line.startswith(" ") and within == "Checksums-Sha256":
            words = line.split()
            if len(words) != 3 or not re.fullmatch("[0-9a-f]{64}", words[0]) or not re.fullmatch("[0-9]+", words[1]):
                raise Failure(f"{dsc} has a line of Checksums-Sha256 that is not \"SHA-256 SIZE NAME\": {line.strip()!r}")
            digest, size, name = words
            refuse_path(name, dsc)
            files[name] = (int(size), digest)
        elif ":" in line and not line.startswith((" ", "-")):
            within, _, value = line.partition(":")
            fields[within] = value.strip()
    return fields.get("Source", ""), fields.get("Version", ""), files


def deb822(text):
    """The stanzas of TEXT, in deb822's form: each a dict of its fields, by
    their names in lower case, a value of several lines with a line feed
    between them."""
    stanzas, fields, name = [], {}, None
    for line in text.splitlines():
        if line.startswith("#"):
            continue
        if not line.strip():
            if fields:
                stanzas.append(fields)
            fields, name = {}, None
        elif line[0] in " \t" and name:
            fields[name] += "\n" + line.strip()
        else:
            name, _, value = line.partition(":")
            name = name.strip().lower()
            fields[name] = value.strip()
    if fields:
        stanzas.append(fields)
    return stanzas


def refuse_unchecked(archive, archive_name):
    """Every archive that the sources file ARCHIVE (ARCHIVE_NAME, to the
    caller) names is checked by a key that it names: no option lets apt take
    its index unchecked."""
    with open(archive, encoding="utf-8", errors="surrogateescape") as file:
        stanzas = deb822(file.read())
    for stanza in stanzas:
        if stanza.get("enabled", "yes").lower() in NO:
            continue
        for option in UNCHECKED:
            value = stanza.get(option.lower(), "no")
            if value.lower() not in NO:
                raise Failure(
                    f"{archive_name} gives {option}: {value} for {stanza.get('uris', 'its archive')}: apt would take "
                    "an index that no key checks, and a release publishes only sources that the archive's key vouches for"
                )
        if not stanza.get("signed-by"):
            raise Failure(
                f"{archive_name} names no key (Signed-By) for {stanza.get('uris', 'its archive')}: the release's apt "
                "knows no key of the system's, and checks the archive's index against the key that it names"
            )


def refuse_unsigned_lists(lists, archive_name):
    """What apt fetched into LISTS was signed: each Release came as a signed
    InRelease, or with its Release.gpg."""
    names = set(os.listdir(lists))
    for name in sorted(names):
        if name.endswith("_Release") and name + ".gpg" not in names and name[: -len("Release")] + "InRelease" not in names:
            raise Failure(f"an archive that {archive_name} names gave {name.rsplit('_dists_', 1)[-1].replace('_', '/')} "
                          "unsigned: a release publishes only sources that the archive's key vouches for")


def refuse_paths_in_index(source, environment, archive_name):
    """The index of the archive names each file of SOURCE by a plain file
    name, in a folder within the archive, before apt fetches any."""
    try:
        listing = tools.output(["apt-cache", "showsrc", "--only-source", source.name], environment)
    except Failure:
        # apt-get source says why it cannot be had.
        return
    where = f"the index of the archive that {archive_name} names, for {source},"
    for stanza in deb822(listing):
        if (stanza.get("package"), stanza.get("version")) != (source.name, source.version):
            continue
        directory = stanza.get("directory", "")
        if directory.startswith("/") or any(part in ("", ".", "..") for part in directory.split("/")):
            raise Failure(f"{where} gives the folder {directory!r}, which is no folder within the archive")
        for field in ("files", "checksums-sha1", "checksums-sha256", "checksums-sha512"):
            for line in stanza.get(field, "").split("\n"):
                if line.split():
                    refuse_path(line.split()[-1], where)


def _apt(work, archive, environment):
    """The environment of an apt of the release's own in WORK: its
    configuration alone, none of the system's (no hook of another package,
    no key of the system's but the archive's own), the lists of the archive
    that ARCHIVE (a deb822 sources file) names, and nothing of the
    system's lists, run as the user that runs the release.  WORK's name
    holds no double quote or newline (make-release checks TMPDIR's)."""
    parts, empty = os.path.join(work, "sources.list.d"), os.path.join(work, "empty")
    for folder in (parts, empty, os.path.join(work, "lists", "partial"), os.path.join(work, "cache", "archives", "partial")):
        os.makedirs(folder, exist_ok=True)
    shutil.copyfile(archive, os.path.join(parts, "month.sources"))
    settings = {
        "Dir::Etc::Main": "/dev/null",
        "Dir::Etc::Parts": empty,
        "Dir::Etc::Preferences": "/dev/null",
        "Dir::Etc::PreferencesParts": empty,
        "Dir::Etc::Trusted": "/dev/null",
        "Dir::Etc::TrustedParts": empty,
        "Dir::Etc::SourceList": "/dev/null",
        "Dir::Etc::SourceParts": parts,
        "Dir::State::Lists": os.path.join(work, "lists"),
        "Dir::Cache": os.path.join(work, "cache"),
        # No cache of the lists on disk: they are read once.
        "Dir::Cache::pkgcache": "",
        "Dir::Cache::srcpkgcache": "",
    }
    # apt drops root to a user of its own, who could not read the
    # release's folders; any other user it leaves as it is.
    if os.geteuid() == 0:
        settings["APT::Sandbox::User"] = "root"
    configuration = os.path.join(work, "apt.conf")
    tools.write_file(configuration, "".join(f'{key} "{value}";\n' for key, value in settings.items()))
    return dict(environment, APT_CONFIG=configuration)


def fetch(wanted, archive, folder, work, environment, archive_name=None):
    """Fetches each source package of WANTED into FOLDER, from the archive
    that the file ARCHIVE names (ARCHIVE_NAME, to the caller), in WORK, and
    checks each file against its .dsc; returns each one's files, its .dsc
    first."""
    archive_name = archive_name or archive
    refuse_unchecked(archive, archive_name)
    environment = _apt(work, archive, environment)
    archive = archive_name
    tools.output(
        ["apt-get", "--quiet=2", "--error-on=any", "update"], environment,
        f"apt-get update of the archive that {archive} names",
    )
    refuse_unsigned_lists(os.path.join(work, "lists"), archive)
    os.makedirs(folder, exist_ok=True)
    published = {}
    for source in wanted:
        refuse_paths_in_index(source, environment, archive)
        # One at a time, so that what cannot be had is named.
        try:
            tools.output(
                ["apt-get", "--quiet=2", "--download-only", "source", f"{source.name}={source.version}"],
                environment, f"apt-get source {source.name}={source.version}", cwd=folder,
            )
        except Failure as failure:
            raise Failure(
                f"the sources of {source}, under the LGPL in a program linked statically, cannot be had "
                f"from the archive that {archive} names, and a release publishes them: {failure}"
            ) from failure
        dsc = os.path.join(folder, source.dsc)
        if not os.path.isfile(dsc):
            raise Failure(f"apt-get source {source.name}={source.version} fetched no {source.dsc}")
        with open(dsc, encoding="utf-8", errors="surrogateescape") as file:
            name, version, files = read_dsc(file.read(), source.dsc)
        if (name, version) != (source.name, source.version) or not files:
            raise Failure(f"{source.dsc} is of {name} {version}, naming {len(files)} files, not of {source}")
        for member, (size, digest) in files.items():
            path = os.path.join(folder, member)
            if not os.path.isfile(path) or os.path.getsize(path) != size or tools.file_sha256(path) != digest:
                raise Failure(f"{member}, of {source}, is not as {source.dsc} has it")
        published[source] = [source.dsc, *sorted(files)]
    names = {name for files in published.values() for name in files}
    stray = sorted(set(os.listdir(folder)) - names)
    if stray:
        raise Failure(f"apt-get source fetched {' '.join(stray)} too, which no .dsc names")
    return published


def check_parts(parts, published):
    """Each part under the LGPL of PARTS (of third-party-parts.tsv) is of a
    source package that is published."""
    for part in parts:
        if not notices.under_lgpl(part.license):
            continue
        for source in part.source_packages():
            if source not in published:
                raise Failure(
                    f"a program holds {part.part} of {source}, under {part.license}, whose sources "
                    "the release did not fetch"
                )
