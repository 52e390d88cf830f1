"""The SPDX 2.3 document of a release.

The sources and every artefact as a package with its SHA-256; the program
that each artefact contains; each part of another project that a program
linked statically holds (its build's third-party-parts.tsv, from the
linker's map) as a package of its own, which the program links statically,
generated from the Debian source packages that built it; and each
dependency that a .deb's Depends names, at the version installed at the
build.  Each Debian package, binary or source, has its purl, in purl's
form for Debian.  Dated by the release's
time, and named for the release's bytes, so that the same release gives the
same document.
"""

import dataclasses
import hashlib
import json
import os
import re
import time
import typing
import urllib.parse

import archives
import notices
from tools import Failure, Source, file_sha256


def _string(value):
    return json.dumps(value, ensure_ascii=False)


def _object(fields):
    return json.dumps(fields, ensure_ascii=False, separators=(", ", ": "))


def identifier(*words):
    """An SPDX identifier made of WORDS: each byte but a letter, a digit or a
    dot becomes a dash."""
    allowed = b"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789."
    text = "-".join(words).encode("utf-8", "surrogateescape")
    return "SPDXRef-" + "".join(chr(byte) if byte in allowed else "-" for byte in text)


def sha256(data):
    return hashlib.sha256(data).hexdigest()


def supplier(maintainer):
    """"Name <address>", the changelog's maintainer, who makes the release, as
    SPDX writes an organisation: "Organization: Name (address)"."""
    name, _, address = maintainer.rpartition(" <")
    return f"Organization: {name} ({address.removesuffix('>')})"


def purl(name, version, architecture, distribution):
    """The purl of the Debian package NAME at VERSION for ARCHITECTURE
    ("source" for a source package) in DISTRIBUTION (Debian's code name of
    the release it is of): name and version percent-encoded, the qualifiers
    in the order of their keys."""
    def encoded(text):
        return urllib.parse.quote(text, safe=":")

    return f"pkg:deb/debian/{encoded(name)}@{encoded(version)}?arch={encoded(architecture)}&distro={encoded(distribution)}"


def _purl(locator):
    return {"externalRefs": [{"referenceCategory": "PACKAGE-MANAGER", "referenceType": "purl", "referenceLocator": locator}]}


def _package(id, name, version, purpose, license, copyright, supplier, download, file="", checksum="", extra=None):
    fields = {"SPDXID": id, "name": name}
    if version:
        fields["versionInfo"] = version
    if file:
        fields["packageFileName"] = file
    fields.update(primaryPackagePurpose=purpose, supplier=supplier, downloadLocation=download, filesAnalyzed=False)
    if checksum:
        fields["checksums"] = [{"algorithm": "SHA256", "checksumValue": checksum}]
    fields.update(extra or {})
    fields.update(licenseConcluded=license, licenseDeclared=license, copyrightText=copyright)
    return fields


def _file(id, path):
    """A file of a Debian source package published beside the downloads."""
    with open(path, "rb") as file:
        data = file.read()
    return {
        "SPDXID": id,
        "fileName": "./" + os.path.basename(path),
        "checksums": [
            {"algorithm": "SHA1", "checksumValue": hashlib.sha1(data).hexdigest()},
            {"algorithm": "SHA256", "checksumValue": sha256(data)},
        ],
        "licenseConcluded": "NOASSERTION",
        "copyrightText": "NOASSERTION",
    }


def _source_package(id, source, names, folder, distribution):
    """The package of the Debian source package SOURCE, and, where NAMES
    (the .dsc first) are its files published beside the downloads in
    FOLDER, those files."""
    extra = _purl(purl(source.name, source.version, "source", distribution))
    if names:
        extra["sourceInfo"] = "published beside the release's downloads, as Debian's archive has it: " + " ".join(names)
    package = _package(
        id, source.name, source.version, "SOURCE", "NOASSERTION", "NOASSERTION", "Organization: Debian",
        source.snapshot, names[0] if names else "", file_sha256(os.path.join(folder, names[0])) if names else "", extra,
    )
    files = [_file(identifier("File", name), os.path.join(folder, name)) for name in names]
    if files:
        # A package of files: their checksums verify it, as SPDX asks of a
        # package whose files it lists.
        sha1s = sorted(
            each["checksumValue"] for file in files for each in file["checksums"] if each["algorithm"] == "SHA1"
        )
        package.update(
            filesAnalyzed=True,
            packageVerificationCode={"packageVerificationCodeValue": hashlib.sha1("".join(sha1s).encode()).hexdigest()},
            licenseInfoFromFiles=["NOASSERTION"],
            hasFiles=[file["SPDXID"] for file in files],
        )
    return package, files


def _relationship(element, kind, related):
    return {"spdxElementId": element, "relationshipType": kind, "relatedSpdxElement": related}


def license_text(copyright, name):
    """The text that a copyright file in Debian's machine-readable form
    gives of the license NAME, or None."""
    lines = copyright.splitlines()
    for index, line in enumerate(lines):
        if line.strip() != f"License: {name}":
            continue
        body = []
        for following in lines[index + 1 :]:
            if not following.startswith((" ", "\t")):
                break
            body.append("" if following.strip() == "." else following[1:])
        if body:
            return "\n".join(body)
    return None


def extracted_licenses(parts, root):
    """Each LicenseRef- that the licenses of PARTS name, with its text, as
    the copyright file of a package of a part that names it gives it; the
    copyright files are read under ROOT."""
    found = {}
    for part in parts:
        for reference in re.findall(r"LicenseRef-[A-Za-z0-9.-]+", part.license):
            if reference in found:
                continue
            copyright = f"/usr/share/doc/{part.package}/copyright"
            with open(root.rstrip("/") + copyright, encoding="utf-8", errors="surrogateescape") as file:
                text = license_text(file.read(), reference.removeprefix("LicenseRef-"))
            if text is None:
                raise Failure(f"{part.part} is under {reference}, whose text {copyright} does not give")
            found[reference] = {
                "licenseId": reference, "name": reference.removeprefix("LicenseRef-"), "extractedText": text,
                "comment": f"as {copyright}, of {part.package} {part.version}, gives it",
            }
    return list(found.values())


@dataclasses.dataclass(frozen=True)
class Made:
    """A release as its document tells it: RELEASE (a table.Release), whose
    artefacts lie in FOLDER, made by the builds in BUILDS at the time EPOCH
    by MAINTAINER ("Name <address>"), month's own COPYRIGHT, on Debian's
    DISTRIBUTION (its code name), where INSTALLED(NAME, ARCHITECTURE) is
    the version of a package installed; PUBLISHED gives the files, the .dsc
    first, of each Debian source package (a tools.Source) published in
    FOLDER too.  The copyright files are read under ROOT."""

    release: object
    folder: str
    builds: str
    epoch: int
    maintainer: str
    copyright: str
    distribution: str
    installed: typing.Callable[[str, str], str]
    published: dict
    root: str = "/"


@dataclasses.dataclass
class _Elements:
    """The packages, files and relationships of a document, in the order
    that it gives them, and the identifiers of those given once."""

    packages: list = dataclasses.field(default_factory=list)
    files: list = dataclasses.field(default_factory=list)
    relationships: list = dataclasses.field(default_factory=list)
    seen: set = dataclasses.field(default_factory=set)

    def relate(self, element, kind, related):
        self.relationships.append(_relationship(element, kind, related))

    def first(self, id):
        """Whether ID is given here for the first time."""
        new = id not in self.seen
        self.seen.add(id)
        return new


def _described(part):
    """What the sourceInfo of PART says of it."""
    described = (
        f"the files {' '.join(part.files)} of the Debian package {part.package} {part.version} "
        f"({part.architecture}), built from the source package {part.source} {part.source_version}"
    )
    if part.builder != part.source:
        described += f" by the source package {part.builder} {part.builder_version}"
    for term, named in notices.members_of(part):
        described += f"; {term} for its members {' '.join(named)}, which the program keeps"
    return described


def _add_part(made, elements, part, program_id):
    """Adds PART, which the program PROGRAM_ID links statically: a part that
    two programs hold is one package, generated from the source packages
    that built it, the part's own and, for a cross package, the one that
    built it from that, each with its files published."""
    part_id = identifier(part.part, part.package, part.version, part.architecture)
    if elements.first(part_id):
        elements.packages.append(
            _package(
                part_id, part.part, part.version, "LIBRARY", part.license, "NOASSERTION",
                "Organization: Debian", Source(part.source, part.source_version).snapshot,
                extra=_purl(purl(part.package, part.version, part.architecture, made.distribution))
                | {"sourceInfo": _described(part)},
            )
        )
        for source in part.source_packages():
            source_id = identifier("Source", source.name, source.version)
            if elements.first(source_id):
                package, its_files = _source_package(
                    source_id, source, made.published.get(source, []), made.folder, made.distribution
                )
                elements.packages.append(package)
                for file in its_files:
                    elements.relate(source_id, "CONTAINS", file["SPDXID"])
                    if elements.first(file["SPDXID"]):
                        elements.files.append(file)
            elements.relate(part_id, "GENERATED_FROM", source_id)
    elements.relate(program_id, "STATIC_LINK", part_id)


def _static_parts(made, elements, build, program_id):
    """The parts that the program of BUILD, linked statically, holds, as
    its build's third-party-parts.tsv records them, each added."""
    parts_path = os.path.join(made.builds, build.name, "third-party-parts.tsv")
    if not os.path.isfile(parts_path) or os.path.getsize(parts_path) == 0:
        raise Failure(f"{os.path.join(made.builds, build.name)} made no {parts_path}")
    parts = notices.read_parts(parts_path)
    for part in parts:
        _add_part(made, elements, part, program_id)
    return parts


def _add_dependencies(made, elements, build, path, artefact_id):
    """Adds each package that the Depends of the .deb at PATH, of BUILD,
    names, at the version installed."""
    control = archives.member(path, "control:control").decode("utf-8", "surrogateescape")
    for dependency in archives.control_field(control, "Depends").split(", "):
        dependency = dependency.strip()
        if not dependency:
            continue
        name, _, needed = dependency.partition(" ")
        # One .deb for each architecture: its dependencies are its own.
        dependency_id = identifier("Dependency", name, build.name)
        at = made.installed(name, build.name)
        elements.packages.append(
            _package(
                dependency_id, name, at, "LIBRARY", "NOASSERTION", "NOASSERTION", "Organization: Debian",
                "NOASSERTION", extra=_purl(purl(name, at, build.name, made.distribution))
                | {"description": f"{name} {needed + ' ' if needed else ''}as the .deb needs it; {at} at the build"},
            )
        )
        elements.relate(artefact_id, "DEPENDS_ON", dependency_id)


def _add_artefact(made, elements, build, sources_id):
    """Adds the artefact of BUILD, the program that it contains, and what
    that holds or needs; returns the parts of other projects that it
    holds."""
    version = made.release.version
    artefact = build.package(version)
    path = os.path.join(made.folder, artefact)
    artefact_id = identifier("Package", artefact)
    program_id = identifier("Program", artefact)
    parts = []
    if build.static:
        member = f"{build.target.top(version)}/{build.program}"
        purpose = "ARCHIVE"
        parts = _static_parts(made, elements, build, program_id)
    else:
        member = build.program
        purpose = "INSTALL"
        _add_dependencies(made, elements, build, path, artefact_id)
    # Each license once.
    license = notices.and_terms(["MIT"] + [term for part in parts for term in notices.terms_of(part.license)])
    copyright = made.copyright
    if license != "MIT":
        copyright += "; the other parts' copyrights are in the notices beside the license"
    made_by = supplier(made.maintainer)
    elements.packages += [
        _package(artefact_id, "month", version, purpose, license, copyright, made_by, "NOASSERTION", artefact,
                 file_sha256(path)),
        _package(program_id, "month", version, "APPLICATION", license, copyright, made_by, "NOASSERTION",
                 build.program, sha256(archives.member(path, member))),
    ]
    elements.relate("SPDXRef-DOCUMENT", "DESCRIBES", artefact_id)
    elements.relate(artefact_id, "GENERATED_FROM", sources_id)
    elements.relate(artefact_id, "CONTAINS", program_id)
    return parts


def _namespace(made):
    """The document's namespace, named for the release's bytes: the same
    release, the same name."""
    release = made.release
    published_files = {name for names in made.published.values() for name in names}
    listing = "".join(
        f"{file_sha256(os.path.join(made.folder, name))}  {name}\n"
        for name in release.files(published_files)
        if name not in (release.buildinfo, release.spdx)
    )
    identity = sha256(listing.encode("utf-8", "surrogateescape"))[:32]
    return f"https://spdx.org/spdxdocs/month-{release.version}-{identity}"


def _array(name, items, last=False):
    """The lines of the array NAME of ITEMS, one an item."""
    return [f'  "{name}": [', ",\n".join("    " + _object(item) for item in items), "  ]" if last else "  ],"]


def document(made):
    """The document, as text, of the release MADE (a Made)."""
    version = made.release.version
    sources = made.release.sources
    sources_id = identifier("Package", sources)
    origin = archives.member(os.path.join(made.folder, sources), f"month-{version}/packaging/origin")
    # Its first line tells where the sources come from.
    origin = origin.decode("utf-8", "surrogateescape").split("\n", 1)[0]
    elements = _Elements()
    elements.packages.append(
        _package(
            sources_id, "month", version, "SOURCE", "MIT", made.copyright, supplier(made.maintainer), "NOASSERTION",
            sources, file_sha256(os.path.join(made.folder, sources)), {"sourceInfo": origin},
        )
    )
    elements.relate("SPDXRef-DOCUMENT", "DESCRIBES", sources_id)
    every_part = [part for build in made.release.builds() for part in _add_artefact(made, elements, build, sources_id)]
    created = time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(made.epoch))
    creation = {"created": created, "creators": [f"Tool: month-make-release-{version}", supplier(made.maintainer)]}
    lines = [
        "{",
        '  "spdxVersion": "SPDX-2.3",',
        '  "dataLicense": "CC0-1.0",',
        '  "SPDXID": "SPDXRef-DOCUMENT",',
        f'  "name": {_string("month-" + version)},',
        f'  "documentNamespace": {_string(_namespace(made))},',
        f'  "comment": {_string(f"The release of month {version}: {origin}.")},',
        f'  "creationInfo": {_object(creation)},',
    ]
    extracted = extracted_licenses(every_part, made.root)
    if extracted:
        lines += _array("hasExtractedLicensingInfos", extracted)
    lines += _array("packages", elements.packages)
    if elements.files:
        lines += _array("files", elements.files)
    lines += _array("relationships", elements.relationships, last=True)
    lines.append("}")
    return "\n".join(lines) + "\n"
