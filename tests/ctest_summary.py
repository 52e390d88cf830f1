"""ctest_summary.py JUNIT...: what the test steps of a workflow did, read
from the JUnit files that CTest wrote for them (outputJUnitFile): one line
of how many tests passed, failed, did not run and were skipped, then each
skipped test with its reason, and each test that failed or did not run,
one a line.  A skip's reason is what the test said of it: the line of a
script's skip ("NAME CASE: skipped: REASON"), the message of GoogleTest's
GTEST_SKIP, or else the last line that the test wrote.
"""

import sys
import xml.etree.ElementTree

# What CTest's JUnit file says of a test that it counts as skipped.
SKIPPED_MESSAGES = ("SKIP_RETURN_CODE=", "SKIP_REGULAR_EXPRESSION_MATCHED")


def reason(output):
    """Why a test that wrote OUTPUT skipped, in one line."""
    lines = [line.strip() for line in output.splitlines()]
    for line in lines:
        if ": skipped: " in line:
            return line.split(": skipped: ", 1)[1]
    for number, line in enumerate(lines):
        if line.endswith(": Skipped"):
            said = []
            for next_line in lines[number + 1 :]:
                if next_line.startswith("[  SKIPPED ]"):
                    break
                if next_line:
                    said.append(next_line)
            if said:
                return " ".join(said)
    told = [line for line in lines if line]
    return told[-1] if told else "it said nothing"


def outcomes(paths):
    """(name, outcome, what) of each test of the JUnit files at PATHS, where
    outcome is passed, failed, not run or skipped."""
    for path in paths:
        for case in xml.etree.ElementTree.parse(path).getroot().iter("testcase"):
            name = case.get("name")
            output = case.findtext("system-out") or ""
            skipped = case.find("skipped")
            if case.get("status") == "run":
                yield name, "passed", ""
            elif skipped is not None and skipped.get("message", "").startswith(SKIPPED_MESSAGES):
                yield name, "skipped", reason(output)
            elif skipped is not None:
                yield name, "not run", skipped.get("message") or case.get("status")
            else:
                yield name, "failed", ""


def summary(paths):
    """The lines that tell what the tests of the JUnit files at PATHS did."""
    found = list(outcomes(paths))
    counts = {kind: sum(1 for _, outcome, _ in found if outcome == kind) for kind in ("passed", "failed", "not run", "skipped")}
    lines = [", ".join(f"{count} {kind}" for kind, count in counts.items())]
    for name, outcome, what in found:
        if outcome != "passed":
            lines.append(f"{outcome} {name}{': ' + what if what else ''}")
    return lines


def main(paths):
    if not paths:
        print("usage: ctest_summary.py JUNIT...", file=sys.stderr)
        return 2
    try:
        print("\n".join(summary(paths)))
    except (OSError, xml.etree.ElementTree.ParseError) as error:
        print(f"ctest_summary.py: cannot read what the tests did: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
