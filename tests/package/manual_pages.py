#!/usr/bin/env python3
"""The manual pages as made by the build: each renders without a warning, lists exactly the
options its program's --help names, documents nothing the README does not, and gives the
same exit codes as the README's tables and text.

usage: manual_pages.py README BUILD-DIR
"""
import re
import subprocess
import sys
from pathlib import Path

# Each page, its program, and the README sections (by heading) that describe it. Exit codes
# are compared for the pages that have their own.
PAGES = {
    "bbsad": ("bbsad", ["Running it", "Reliability", "Sound",
                        "A door for your board's callers: bbsad --door"], True),
    "bbsad-make": ("bbsad-make", ["Your own board: bbsad-make",
                                  "On a web page: bbsad-make --html"], True),
    "bbsad-record": ("bbsad-record", ["Recording and sharing a show"], True),
    "bbsad-window": ("bbsad-window", ["As a VGA monitor showed it"], True),
    "bbsad-server": ("bbsad-server", ["On a bare server: bbsad-server",
                                      "A door for your board's callers: bbsad --door"], False),
}
# Options every program has, documented once in the README's install section.
COMMON = {"--help", "--version"}
OPTION = re.compile(r"(?<![\w-])(--[a-z][a-z0-9-]*|-o)(?![\w-])")


def sections(readme: str) -> dict:
    found, name, lines = {}, None, []
    for line in readme.splitlines():
        heading = re.match(r"#{2,4} (.*)", line)
        if heading:
            if name:
                found[name] = "\n".join(lines)
            name, lines = heading.group(1).strip(), []
        else:
            lines.append(line)
    if name:
        found[name] = "\n".join(lines)
    return found


def man_sections(page: str) -> dict:
    found, name = {}, None
    for line in page.splitlines():
        heading = re.match(r"# (.*)", line)
        if heading:
            name = heading.group(1).strip()
            found[name] = []
        elif name:
            found[name].append(line)
    return {key: "\n".join(value) for key, value in found.items()}


def items(text: str) -> list:
    """The terms of a scdoc definition list: lines that are not indented and not empty."""
    return [line for line in text.splitlines() if line and not line[0].isspace()]


def readme_exit_codes(text: str) -> set:
    codes = set()
    lines = text.splitlines()
    header = None
    for i, line in enumerate(lines):
        if not line.startswith("|"):
            header = None
            continue
        cells = [cell.strip() for cell in line.strip().strip("|").split("|")]
        if set(line.strip()) <= set("|-: "):
            continue
        following = lines[i + 1].strip() if i + 1 < len(lines) else ""
        if following.startswith("|") and set(following) <= set("|-: "):
            header = cells
            continue
        if header is None:
            continue
        for column, title in enumerate(header):
            if not title.lower().startswith("exit") or column >= len(cells):
                continue
            codes.update(int(n) for n in re.findall(r"^(\d+)\b", cells[column]))
            if "that number" in cells[column]:
                listed = cells[0].split("number:", 1)[-1]
                codes.update(int(n) for n in re.findall(r"(?:^|, )(\d+) [a-z]", listed))
    for match in re.finditer(r"exit(?:s with)? codes? (\d+)", text):
        codes.add(int(match.group(1)))
    for match in re.finditer(r"(\d+) for a (?:wrong )?command line", text):
        codes.add(int(match.group(1)))
    return codes


def main() -> int:
    readme_path, build = Path(sys.argv[1]), Path(sys.argv[2])
    readme = readme_path.read_text()
    readme_sections = sections(readme)
    failures = []
    for page, (program, headings, own_exit_codes) in PAGES.items():
        missing = [h for h in headings if h not in readme_sections]
        if missing:
            failures.append(f"{page}: the README has no section {missing}")
            continue
        described = "\n".join(readme_sections[h] for h in headings)
        source = (readme_path.parent / "docs" / "man" / f"{page}.1.scd").read_text()
        made = build / "man" / f"{page}.1"
        if not made.exists():
            failures.append(f"{page}: the build made no {made}")
            continue
        groff = subprocess.run(["groff", "-man", "-ww", "-z", str(made)],
                               capture_output=True, text=True)
        if groff.returncode != 0 or groff.stderr.strip():
            failures.append(f"{page}: groff warns: {groff.stderr.strip()}")
        parts = man_sections(source)
        man_options = set()
        for term in items(parts.get("OPTIONS", "")):
            man_options.update(OPTION.findall(term))
        usage = subprocess.run([str(build / program), "--help"], capture_output=True,
                               text=True, stdin=subprocess.DEVNULL)
        help_options = set(OPTION.findall(usage.stdout))
        if man_options != help_options:
            failures.append(f"{page}: options of the page {sorted(man_options)} against "
                            f"--help's {sorted(help_options)}")
        undocumented = {o for o in man_options - COMMON
                        if not re.search(r"(?<![\w-])" + re.escape(o) + r"(?![\w-])", described)}
        if undocumented:
            failures.append(f"{page}: the README's sections {headings} do not describe "
                            f"{sorted(undocumented)}")
        if own_exit_codes:
            status = parts.get("EXIT STATUS", "")
            man_codes = set()
            for term in items(status):
                man_codes.update(int(n) for n in re.findall(r"\*(\d+)\*", term))
            signals = 128 in man_codes
            man_codes = man_codes - {0, 128}
            readme_codes = readme_exit_codes(described) - {0, 128}
            if man_codes != readme_codes:
                failures.append(f"{page}: exit codes of the page {sorted(man_codes)} against "
                                f"the README's {sorted(readme_codes)}")
            if signals != bool(re.search(r"signal", described)):
                failures.append(f"{page}: one of the page and the README has signal endings, "
                                f"the other not")
    for option in sorted(COMMON):
        if option not in readme:
            failures.append(f"the README never names {option}")
    for failure in failures:
        print("FAIL:", failure)
    if not failures:
        print(f"{len(PAGES)} manual pages agree with their programs and the README")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
