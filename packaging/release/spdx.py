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

import hashlib
import json
import os
import re
import time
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


def document(release, folder, builds, epoch, maintainer, own_copyright, distribution, installed, published, root="/"):
    """The document, as text, of RELEASE (a table.Release) whose artefacts
    lie in FOLDER, made by the builds in BUILDS, at the time EPOCH, by the
    maintainer MAINTAINER ("Name <address>"), on Debian's DISTRIBUTION (its
    code name), where INSTALLED(NAME, ARCHITECTURE) is the version of a
    package installed; PUBLISHED gives the files, the .dsc first, of each
    Debian source package (a tools.Source) published in FOLDER
    too.  The copyright files are read under ROOT."""
    version = release.version
    made_by = supplier(maintainer)
    sources = release.sources
    sources_id = identifier("Package", sources)
    origin = archives.member(os.path.join(folder, sources), f"month-{version}/packaging/origin")
    # Its first line tells where the sources come from.
    origin = origin.decode("utf-8", "surrogateescape").split("\n", 1)[0]
    packages = [
        _package(
            sources_id, "month", version, "SOURCE", "MIT", own_copyright, made_by, "NOASSERTION", sources,
            file_sha256(os.path.join(folder, sources)), {"sourceInfo": origin},
        )
    ]
    relationships = [_relationship("SPDXRef-DOCUMENT", "DESCRIBES", sources_id)]
    # A part that two programs hold is one package.
    seen = set()
    files = []
    every_part = []
    for build in release.builds():
        artefact = build.package(version)
        path = os.path.join(folder, artefact)
        artefact_id = identifier("Package", artefact)
        program_id = identifier("Program", artefact)
        terms = ["MIT"]
        if build.static:
            member = f"{build.target.top(version)}/{build.program}"
            purpose = "ARCHIVE"
            parts_path = os.path.join(builds, build.name, "third-party-parts.tsv")
            if not os.path.isfile(parts_path) or os.path.getsize(parts_path) == 0:
                raise Failure(f"{os.path.join(builds, build.name)} made no {parts_path}")
            parts = notices.read_parts(parts_path)
            every_part += parts
            for part in parts:
                part_id = identifier(part.part, part.package, part.version, part.architecture)
                described = (
                    f"the files {' '.join(part.files)} of the Debian package {part.package} {part.version} "
                    f"({part.architecture}), built from the source package {part.source} {part.source_version}"
                )
                if part.builder != part.source:
                    described += f" by the source package {part.builder} {part.builder_version}"
                for term, named in notices.members_of(part):
                    described += f"; {term} for its members {' '.join(named)}, which the program keeps"
                if part_id not in seen:
                    seen.add(part_id)
                    packages.append(
                        _package(
                            part_id, part.part, part.version, "LIBRARY", part.license, "NOASSERTION",
                            "Organization: Debian", Source(part.source, part.source_version).snapshot,
                            extra=_purl(purl(part.package, part.version, part.architecture, distribution))
                            | {"sourceInfo": described},
                        )
                    )
                    # The source packages that built it: the part's own,
                    # and, for a cross package, the one that built it from
                    # that.
                    for source in part.source_packages():
                        source_id = identifier("Source", source.name, source.version)
                        if source_id not in seen:
                            seen.add(source_id)
                            package, its_files = _source_package(
                                source_id, source, published.get(source, []), folder, distribution
                            )
                            packages.append(package)
                            for file in its_files:
                                relationships.append(_relationship(source_id, "CONTAINS", file["SPDXID"]))
                                if file["SPDXID"] not in seen:
                                    seen.add(file["SPDXID"])
                                    files.append(file)
                        relationships.append(_relationship(part_id, "GENERATED_FROM", source_id))
                relationships.append(_relationship(program_id, "STATIC_LINK", part_id))
                terms += notices.terms_of(part.license)
        else:
            member = build.program
            purpose = "INSTALL"
            control = archives.member(path, "control:control").decode("utf-8", "surrogateescape")
            for dependency in archives.control_field(control, "Depends").split(", "):
                dependency = dependency.strip()
                if not dependency:
                    continue
                name, _, needed = dependency.partition(" ")
                # One .deb for each architecture: its dependencies are its own.
                dependency_id = identifier("Dependency", name, build.name)
                at = installed(name, build.name)
                packages.append(
                    _package(
                        dependency_id, name, at, "LIBRARY", "NOASSERTION", "NOASSERTION", "Organization: Debian",
                        "NOASSERTION", extra=_purl(purl(name, at, build.name, distribution))
                        | {"description": f"{name} {needed + ' ' if needed else ''}as the .deb needs it; {at} at the build"},
                    )
                )
                relationships.append(_relationship(artefact_id, "DEPENDS_ON", dependency_id))
        copyright = own_copyright
        # Each license once.
        license = notices.and_terms(terms)
        if license != "MIT":
            copyright += "; the other parts' copyrights are in the notices beside the license"
        packages.append(
            _package(artefact_id, "month", version, purpose, license, copyright, made_by, "NOASSERTION", artefact, file_sha256(path))
        )
        packages.append(
            _package(
                program_id, "month", version, "APPLICATION", license, copyright, made_by, "NOASSERTION",
                build.program, sha256(archives.member(path, member)),
            )
        )
        relationships += [
            _relationship("SPDXRef-DOCUMENT", "DESCRIBES", artefact_id),
            _relationship(artefact_id, "GENERATED_FROM", sources_id),
            _relationship(artefact_id, "CONTAINS", program_id),
        ]

    # Named for the release's bytes: the same release, the same name.
    published_files = {name for names in published.values() for name in names}
    listing = "".join(
        f"{file_sha256(os.path.join(folder, name))}  {name}\n"
        for name in release.files(published_files)
        if name not in (release.buildinfo, release.spdx)
    )
    identity = sha256(listing.encode("utf-8", "surrogateescape"))[:32]
    created = time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(epoch))
    creation = {"created": created, "creators": [f"Tool: month-make-release-{version}", made_by]}
    lines = [
        "{",
        '  "spdxVersion": "SPDX-2.3",',
        '  "dataLicense": "CC0-1.0",',
        '  "SPDXID": "SPDXRef-DOCUMENT",',
        f'  "name": {_string("month-" + version)},',
        f'  "documentNamespace": {_string(f"https://spdx.org/spdxdocs/month-{version}-{identity}")},',
        f'  "comment": {_string(f"The release of month {version}: {origin}.")},',
        f'  "creationInfo": {_object(creation)},',
    ]
    extracted = extracted_licenses(every_part, root)
    if extracted:
        lines += [
            '  "hasExtractedLicensingInfos": [',
            ",\n".join("    " + _object(each) for each in extracted),
            "  ],",
        ]
    lines += [
        '  "packages": [',
        ",\n".join("    " + _object(package) for package in packages),
        "  ],",
    ]
    if files:
        lines += ['  "files": [', ",\n".join("    " + _object(file) for file in files), "  ],"]
    lines += [
        '  "relationships": [',
        ",\n".join("    " + _object(relationship) for relationship in relationships),
        "  ]",
        "}",
    ]
    return "\n".join(lines) + "\n"
