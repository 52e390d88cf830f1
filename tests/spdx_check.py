"""spdx_check.py [--schema] FOLDER [EXPECTED]: checks the SPDX document of the release in FOLDER.

Run as `/usr/bin/python3 -I -B tests/spdx_check.py FOLDER`.  The document
must be valid SPDX 2.3: against the SPDX project's own JSON schema of it,
../shared/spdx/spdx-2.3-schema.json from the root of these sources, with
python3-jsonschema, where that file is there (it says so where it is not);
and in what the schema cannot say (its identifiers, its relationships,
every license expression, as python3-license-expression reads it); and true
of the release: dated by the buildinfo's SOURCE_DATE_EPOCH; naming the commit
that the sources' packaging/origin names; describing the sources and every
download that SHA256SUMS lists once each, with its checksum, generated from
the sources, containing one program whose checksum is that of the program in
the download; a program linked statically links the parts of exactly the
packages that linked into it, and the download's license takes in theirs;
a .deb depends on exactly what its Depends names.  Every Debian package has
a purl in purl's form for Debian (name and version percent-encoded,
arch and distro qualifiers in order), and each part is generated from its
Debian source package, at the part's version.  The NTIA's minimum elements
are there: each package's supplier, name and version, a purl for each of
another project, its relationships, the document's creators and time.
EXPECTED, a file with a line for each download, "static|deb DOWNLOAD
PROGRAM PACKAGE...", gives the program's path in the download (within its
top folder) and the packages (PACKAGE=VERSION linked in, or those that a
.deb depends on, NAME=VERSION installed or NAME), as the release's tests
find them; without it, they are read from the release: the
program that the document names, the packages whose files each
download's THIRD-PARTY-NOTICES names and each .deb's Depends, with the
release program's readers of both.  With --schema, it checks the
document against the schema alone, and exits 77 where there is none.
Prints each fault, and exits 1 if there is any.
"""

import functools
import hashlib
import json
import os
import re
import sys
import time
import urllib.parse

# The release program's readers of archives, control fields and .dscs,
# of license expressions and of digests, which its own fixture tests
# hold to what each reads: what the checker asserts, it finds on its own.
sys.path.append(os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "packaging", "release"))
# pylint: disable=wrong-import-position
import archives  # noqa: E402
import lgpl_sources  # noqa: E402
import notices  # noqa: E402
from tools import Failure, digests, file_sha256  # noqa: E402


# The official SPDX 2.3 JSON schema, beside the sources' root: a copy of
# the sources without the shared folder beside it has none.
SCHEMA = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), os.pardir, "shared", "spdx",
                      "spdx-2.3-schema.json")


def schema_faults(document, schema=SCHEMA):
    """What the JSON schema at SCHEMA finds wrong in DOCUMENT (read), each
    fault with its place, or None where there is no schema there."""
    if not os.path.isfile(schema):
        return None
    try:
        import jsonschema
    except ImportError:
        return ["python3-jsonschema is not installed: the document was not validated against the SPDX 2.3 schema"]
    with open(schema, encoding="utf-8") as file:
        validator = jsonschema.Draft7Validator(json.load(file), format_checker=jsonschema.FormatChecker())
    errors = sorted(validator.iter_errors(document), key=lambda error: [str(step) for step in error.absolute_path])
    return [f"the SPDX 2.3 schema: {'/'.join(str(step) for step in error.absolute_path) or 'the document'}: "
            f"{error.message}" for error in errors]


def sha256(data):
    return hashlib.sha256(data).hexdigest()


def download_files(path):
    """The files of a download, by their path within its top folder (a
    .deb's by their path), and a .deb's control file."""
    files = archives.files(path)
    if path.endswith(".deb"):
        return ({name: data for name, data in files.items() if not name.startswith("control:")},
                files["control:control"].decode())
    return {name.split("/", 1)[1]: data for name, data in files.items() if "/" in name}, None


def from_release(folder, document):
    """What EXPECTED would say, read from the release in FOLDER."""
    expected = []
    programs = {}
    for package in document.get("packages", []):
        if package.get("primaryPackagePurpose") == "APPLICATION":
            programs[package["SPDXID"]] = package.get("packageFileName", "")
    contains = {r["spdxElementId"]: r["relatedSpdxElement"] for r in document.get("relationships", []) if r["relationshipType"] == "CONTAINS"}
    by_file = {p.get("packageFileName"): p["SPDXID"] for p in document.get("packages", [])}
    for name in downloads(folder):
        files, control = download_files(os.path.join(folder, name))
        program = programs.get(contains.get(by_file.get(name, ""), ""), "")
        if control is not None:
            needs = [entry.split(" ")[0] for entry in archives.control_field(control, "Depends").split(", ") if entry]
            expected.append(("deb", name, program, needs))
            continue
        text = next((data.decode() for path, data in files.items() if "THIRD-PARTY-NOTICES" in path), "")
        linked = notices.named_packages(text)
        expected.append(("static", name, program, sorted({f"{package}={version}" for package, version in linked})))
    return expected


# A Debian package's purl: each part percent-encoded where it must be, and
# the qualifiers arch and distro, in that order.
ENCODED = r"(?:[A-Za-z0-9._~-]|%[0-9A-F]{2})+"
VERSION = r"(?:[A-Za-z0-9._~:-]|%[0-9A-F]{2})+"
DEBIAN_PURL = re.compile(rf"pkg:deb/debian/({ENCODED})@({VERSION})\?arch=({ENCODED})&distro=({ENCODED})")


def debian_purl(package):
    """The name, version, architecture and distribution of PACKAGE's purl,
    decoded, or None where it has none or one not in purl's form for
    Debian."""
    locators = [ref["referenceLocator"] for ref in package.get("externalRefs", []) if ref.get("referenceType") == "purl"]
    if len(locators) != 1:
        return None
    match = DEBIAN_PURL.fullmatch(locators[0])
    return tuple(urllib.parse.unquote(value) for value in match.groups()) if match else None


@functools.lru_cache(maxsize=None)
def spdx_licensing():
    """python3-license-expression's reader of SPDX expressions, read once,
    or None."""
    try:
        from license_expression import get_spdx_licensing
    except ImportError:
        return None
    return get_spdx_licensing()


def beside_downloads(folder):
    """The files that SHA256SUMS lists but the downloads, the sources, the
    buildinfo and the SPDX document: the Debian source packages
    published."""
    with open(os.path.join(folder, "SHA256SUMS"), encoding="utf-8") as sums:
        names = [line.split("  ", 1)[1].rstrip("\n") for line in sums]
    return [name for name in names if name not in downloads(folder) and not re.fullmatch(r"month-[0-9.]+(\.tar\.gz|\.buildinfo|\.spdx\.json)", name)]


def downloads(folder):
    """The downloads that SHA256SUMS lists, but the sources."""
    with open(os.path.join(folder, "SHA256SUMS"), encoding="utf-8") as sums:
        names = [line.split("  ", 1)[1].rstrip("\n") for line in sums]
    return [name for name in names if re.fullmatch(r"month[-_].*\.(tar\.gz|zip|deb)", name) and not re.fullmatch(r"month-[0-9.]+\.tar\.gz", name)]


class Read:
    """A release's SPDX document, read: its packages and files by their
    identifiers, each identifier checked, and its relationships, each of a
    package or a file; FAULT takes each fault found."""

    def __init__(self, folder, document, fault):
        self.folder, self.document, self.fault = folder, document, fault
        self.packages, self.files, self.relations = {}, {}, set()
        for package in document.get("packages", []):
            id = package.get("SPDXID", "")
            if not re.fullmatch(r"SPDXRef-[A-Za-z0-9.-]+", id) or id in self.packages:
                fault(f"a package has the identifier {id!r}")
            self.packages[id] = package
        for file in document.get("files", []):
            id = file.get("SPDXID", "")
            if not re.fullmatch(r"SPDXRef-[A-Za-z0-9.-]+", id) or id in self.packages or id in self.files:
                fault(f"a file has the identifier {id!r}")
            algorithms = {c.get("algorithm") for c in file.get("checksums", [])}
            if not {"SHA1", "SHA256"} <= algorithms or not file.get("fileName", "").startswith("./"):
                fault(f"{id} has no fileName, or no SHA1 and SHA256, as SPDX 2.3 asks of a file")
            self.files[id] = file
        for relation in document.get("relationships", []):
            triple = (relation["spdxElementId"], relation["relationshipType"], relation["relatedSpdxElement"])
            for end in triple[0], triple[2]:
                if end != "SPDXRef-DOCUMENT" and end not in self.packages and end not in self.files:
                    fault(f"a relationship names {end}, which is no package and no file")
            self.relations.add(triple)

    def related(self, element, kind):
        return [b for a, k, b in self.relations if a == element and k == kind]

    @staticmethod
    def checksum(package):
        return {c["algorithm"]: c["checksumValue"] for c in package.get("checksums", [])}.get("SHA256")

    def by_file(self, name):
        """The package that the document describes as the file NAME, or
        None, a fault, where it describes it not once."""
        described = self.related("SPDXRef-DOCUMENT", "DESCRIBES")
        found = [i for i, p in self.packages.items() if p.get("packageFileName") == name and i in described]
        if len(found) != 1:
            self.fault(f"the document describes {name} {len(found)} times")
            return None
        return found[0]


def check_header(read, version):
    """The document's version, license, identifier and name; named for the
    downloads' bytes; dated by the buildinfo's SOURCE_DATE_EPOCH; naming
    the commit that the sources' packaging/origin names."""
    document, folder, fault = read.document, read.folder, read.fault
    for name, value in [("spdxVersion", "SPDX-2.3"), ("dataLicense", "CC0-1.0"),
                        ("SPDXID", "SPDXRef-DOCUMENT"), ("name", "month-" + version)]:
        if document.get(name) != value:
            fault(f"{name} is {document.get(name)!r}, not {value!r}")
    # Named for the downloads' bytes: the SHA-256 of SHA256SUMS's lines of
    # all but the buildinfo and this document.
    with open(os.path.join(folder, "SHA256SUMS"), encoding="utf-8") as sums:
        listing = "".join(line for line in sums if not line.rstrip("\n").endswith((".buildinfo", ".spdx.json")))
    identity = sha256(listing.encode())[:32]
    if not re.fullmatch(rf"https://\S+-{identity}", document.get("documentNamespace", "")):
        fault(f"documentNamespace is no URI named for the release's bytes, ending in -{identity}")
    with open(os.path.join(folder, f"month-{version}.buildinfo"), encoding="utf-8") as file:
        epoch = re.search(r'^ SOURCE_DATE_EPOCH="([0-9]+)"$', file.read(), re.MULTILINE)
    info = document.get("creationInfo", {})
    created = time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(int(epoch[1]))) if epoch else None
    if info.get("created") != created or not info.get("creators"):
        fault(f"creationInfo is {info}, not created {created}, the buildinfo's SOURCE_DATE_EPOCH")
    origin = archives.member(os.path.join(folder, f"month-{version}.tar.gz"), f"month-{version}/packaging/origin")
    commit = re.search(r"made from the git commit ([0-9a-f]{40})", origin.decode())
    if commit and commit[1] not in document.get("comment", ""):
        fault(f"the comment does not name the commit {commit[1]}, which packaging/origin names")


def check_licenses(read):
    """Each license expression valid, as python3-license-expression reads
    it, and each LicenseRef- that they name given with its text."""
    fault = read.fault
    licensing = spdx_licensing()
    if licensing is None:
        fault("python3-license-expression is not installed: the license expressions were not checked")
    extracted = {each.get("licenseId"): each for each in read.document.get("hasExtractedLicensingInfos", [])}
    for id, each in extracted.items():
        if not re.fullmatch(r"LicenseRef-[A-Za-z0-9.-]+", id or "") or not each.get("extractedText"):
            fault(f"the license {id!r} has no text, or is no LicenseRef-")
    used = set(re.findall(r"LicenseRef-[A-Za-z0-9.-]+", json.dumps(read.document.get("packages", []))))
    if used != set(extracted):
        fault(f"the document names the licenses {sorted(used)}, and gives the texts of {sorted(extracted)}")
    for id, package in read.packages.items():
        for name in ["licenseConcluded", "licenseDeclared"]:
            expression = package.get(name, "NOASSERTION")
            if licensing and expression not in ("NOASSERTION", "NONE"):
                # A LicenseRef- is known where the document gives its text.
                checked = licensing.validate(expression)
                errors = [error for error in checked.errors if not error.startswith("Unknown license key(s):")]
                if set(checked.invalid_symbols) - set(extracted):
                    errors = checked.errors
                if errors:
                    fault(f"{id}'s {name} {expression!r} is no valid SPDX expression: {errors}")


def check_minimum_elements(read):
    """The NTIA's minimum elements: who made the document and when, and
    each component's supplier, name, version, identifier and relations;
    every Debian package's purl in purl's form for Debian."""
    fault = read.fault
    creators = read.document.get("creationInfo", {}).get("creators", [])
    if not any(c.startswith("Tool: ") for c in creators) or not any(c.startswith(("Organization: ", "Person: ")) for c in creators):
        fault(f"the creators {creators} do not name both a tool and who made the document")
    for id, package in read.packages.items():
        for name in ["name", "downloadLocation", "supplier"]:
            if not package.get(name):
                fault(f"{id} has no {name}")
        supplier = package.get("supplier", "")
        if not re.fullmatch(r"Organization: [^()<>]+( \([^()<>\s]+@[^()<>\s]+\))?", supplier):
            fault(f"{id}'s supplier {supplier!r} is no organisation as SPDX writes one")
        if not package.get("versionInfo"):
            fault(f"{id} has no version")
        if not any(id in (a, b) for a, _, b in read.relations):
            fault(f"{id} is in no relationship")
        if package.get("supplier") == "Organization: Debian":
            purl = debian_purl(package)
            if not purl:
                fault(f"{id} has no purl of a Debian package in purl's form for Debian: {package.get('externalRefs')}")
            elif package.get("primaryPackagePurpose") == "SOURCE" and purl[:3] != (package["name"], package["versionInfo"], "source"):
                fault(f"{id}'s purl is not of the source package {package['name']} {package['versionInfo']}")


def check_published(read):
    """The Debian source packages published beside the downloads: every
    other file that SHA256SUMS lists is a file of the document, with its
    checksums, that a source package contains, whose .dsc names it; and
    each part under the LGPL is generated from source packages published
    so."""
    folder, fault, packages, files = read.folder, read.fault, read.packages, read.files
    published = {}
    for id, file in files.items():
        name = file["fileName"].removeprefix("./")
        path = os.path.join(folder, name)
        sha = {c["algorithm"]: c["checksumValue"] for c in file.get("checksums", [])}
        if not os.path.isfile(path) or sha != dict(zip(["SHA1", "SHA256"], digests(path, "sha1", "sha256"))):
            fault(f"{id} is no file {name} of the release with its checksums")
        published[name] = id
    if sorted(published) != sorted(beside_downloads(folder)):
        fault(f"the document's files are {sorted(published)}, not those beside the downloads, {sorted(beside_downloads(folder))}")
    for id, package in packages.items():
        dsc = package.get("packageFileName", "")
        if package.get("primaryPackagePurpose") != "SOURCE" or not dsc.endswith(".dsc"):
            continue
        contained = sorted(files[b]["fileName"].removeprefix("./") for b in read.related(id, "CONTAINS") if b in files)
        if not os.path.isfile(os.path.join(folder, dsc)) or read.checksum(package) != file_sha256(os.path.join(folder, dsc)):
            fault(f"{id}'s {dsc} is not beside the downloads, with its checksum")
            continue
        with open(os.path.join(folder, dsc), encoding="utf-8", errors="replace") as file:
            try:
                _, _, named = lgpl_sources.read_dsc(file.read(), dsc)
            except Failure as failure:
                fault(str(failure))
                continue
        for name, (size, digest) in named.items():
            path = os.path.join(folder, name)
            if not os.path.isfile(path) or (os.path.getsize(path), file_sha256(path)) != (size, digest):
                fault(f"{name}, which {dsc} names, is not beside the downloads as {dsc} has it")
        if contained != sorted([dsc, *named]):
            fault(f"{id} contains {contained}, not {dsc} and the files that it names")
        # SPDX 2.3: a package that contains files has them analysed, and
        # their SHA1s verify it.
        sha1s = sorted(digests(os.path.join(folder, name), "sha1")[0] for name in contained if os.path.isfile(os.path.join(folder, name)))
        code = package.get("packageVerificationCode", {}).get("packageVerificationCodeValue")
        if package.get("filesAnalyzed") is not True or code != hashlib.sha1("".join(sha1s).encode()).hexdigest():
            fault(f"{id} contains files, but has not filesAnalyzed true and the verification code of their SHA1s")
    for id, package in packages.items():
        if package.get("primaryPackagePurpose") == "LIBRARY" and notices.under_lgpl(package.get("licenseConcluded", "")):
            for source in read.related(id, "GENERATED_FROM"):
                if packages.get(source, {}).get("packageFileName") not in published:
                    fault(f"{id}, under the LGPL, is generated from {source}, whose sources are not beside the downloads")


def check_static_links(read, name, artefact, program, wanted):
    """The program PROGRAM of the download NAME (the package ARTEFACT)
    links statically the parts of exactly the packages WANTED, each at its
    purl's version, generated from its Debian source package, and the
    download's license takes in theirs."""
    packages, fault = read.packages, read.fault
    linked = set()
    for part in read.related(program, "STATIC_LINK"):
        purl = debian_purl(packages[part])
        if purl:
            linked.add(f"{purl[0]}={purl[1]}")
        # As a scanner reads it: the version of the Debian package that
        # its purl names, generated from source packages.
        if not purl or packages[part].get("versionInfo") != purl[1]:
            fault(f"{part}'s version {packages[part].get('versionInfo')} is not its purl's")
        if not any(packages.get(s, {}).get("primaryPackagePurpose") == "SOURCE" and debian_purl(packages[s])
                   for s in read.related(part, "GENERATED_FROM")):
            fault(f"{part} is generated from no Debian source package")
        license = packages[part].get("licenseConcluded", "")
        if not set(notices.terms_of(license)) <= set(notices.terms_of(packages[artefact]["licenseConcluded"])):
            fault(f"{name}'s license does not take in {license}, of {part}")
    if linked != set(wanted):
        fault(f"{name}'s program links {sorted(linked)} statically, as the document says; it links {sorted(wanted)}")


def check_dependencies(read, name, artefact, wanted):
    """The .deb NAME (the package ARTEFACT) depends on exactly WANTED, each
    with a purl of its name and version."""
    needs = set()
    for dependency in read.related(artefact, "DEPENDS_ON"):
        package = read.packages[dependency]
        purl = debian_purl(package)
        if not purl or purl[:2] != (package["name"], package.get("versionInfo")):
            read.fault(f"{dependency}'s purl is not of {package['name']} {package.get('versionInfo')}")
        needs.add(package["name"] + ("=" + package.get("versionInfo", "") if "=" in " ".join(wanted) else ""))
    if needs != set(wanted):
        read.fault(f"{name} depends on {sorted(needs)}, as the document says; its Depends names {sorted(wanted)}")


def check_download(read, sources, kind, name, program, wanted):
    """The download NAME described with its checksum, generated from the
    package SOURCES, containing one program whose checksum is that of its
    PROGRAM; which links WANTED statically, or, for a .deb, depends on
    them."""
    folder, fault = read.folder, read.fault
    artefact = read.by_file(name)
    if not artefact:
        return
    if read.checksum(read.packages[artefact]) != file_sha256(os.path.join(folder, name)):
        fault(f"{name}'s checksum is wrong")
    if sources not in read.related(artefact, "GENERATED_FROM"):
        fault(f"{name} is not generated from the sources")
    contained = read.related(artefact, "CONTAINS")
    try:
        files, _ = download_files(os.path.join(folder, name))
    except Failure as failure:
        fault(str(failure))
        return
    if len(contained) != 1 or program not in files or read.checksum(read.packages[contained[0]]) != sha256(files[program]):
        fault(f"{name} contains no program {program} whose checksum is its program's")
    elif kind == "static":
        check_static_links(read, name, artefact, contained[0], wanted)
    else:
        check_dependencies(read, name, artefact, wanted)


def check(folder, expected_lines):
    """The faults of the document of the release in FOLDER, true of what
    EXPECTED_LINES (those of EXPECTED, or None) say."""
    documents = [name for name in os.listdir(folder) if name.endswith(".spdx.json")]
    if len(documents) != 1:
        return [f"{folder} holds {len(documents)} SPDX documents, not one"]
    version = documents[0].removeprefix("month-").removesuffix(".spdx.json")
    with open(os.path.join(folder, documents[0]), encoding="utf-8") as file:
        document = json.load(file)
    faults = schema_faults(document) or []
    read = Read(folder, document, faults.append)
    check_header(read, version)
    check_licenses(read)
    check_minimum_elements(read)
    sources_name = f"month-{version}.tar.gz"
    sources = read.by_file(sources_name)
    if sources and read.checksum(read.packages[sources]) != file_sha256(os.path.join(folder, sources_name)):
        read.fault("the sources' checksum is wrong")
    if expected_lines is None:
        try:
            expected = from_release(folder, document)
        except Failure as failure:
            return faults + [str(failure)]
    else:
        expected = [(kind, name, program, wanted) for kind, name, program, *wanted in (line.split() for line in expected_lines)]
    check_published(read)
    if sorted(name for _, name, _, _ in expected) != sorted(downloads(folder)):
        read.fault(f"the downloads are {sorted(downloads(folder))}, not {sorted(name for _, name, _, _ in expected)}")
    for kind, name, program, wanted in expected:
        check_download(read, sources, kind, name, program, wanted)
    return faults


def main(arguments):
    schema_alone = arguments[:1] == ["--schema"]
    if schema_alone:
        arguments = arguments[1:]
    if len(arguments) not in (1, 2) or (schema_alone and len(arguments) != 1):
        print(__doc__.split("\n\n", 1)[0], file=sys.stderr)
        return 2
    if not os.path.isfile(SCHEMA):
        print(f"spdx_check: there is no {os.path.normpath(SCHEMA)}, the SPDX 2.3 schema: "
              "the document is not validated against it", file=sys.stderr)
        if schema_alone:
            return 77
    if schema_alone:
        documents = [name for name in os.listdir(arguments[0]) if name.endswith(".spdx.json")]
        if len(documents) != 1:
            faults = [f"{arguments[0]} holds {len(documents)} SPDX documents, not one"]
        else:
            with open(os.path.join(arguments[0], documents[0]), encoding="utf-8") as file:
                faults = schema_faults(json.load(file))
        for text in faults:
            print(f"spdx_check: {text}", file=sys.stderr)
        return 1 if faults else 0
    expected = None
    if len(arguments) == 2:
        with open(arguments[1], encoding="utf-8") as file:
            expected = file.read().splitlines()
    faults = check(arguments[0], expected)
    for text in faults:
        print(f"spdx_check: {text}", file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
