#!/usr/bin/env python3
"""The manual page as man shows it: no formatter warnings, the usage lines as
its synopsis, and every option that varnel --help lists as an entry of its
own in OPTIONS, in the same order.

    manual_page_test.py VARNEL MANUAL.1.gz
"""

import os
import re
import subprocess
import sys


def sections(page):
    """Section heading -> its lines, from man's plain-text rendering."""
    found, current = {}, None
    for line in page.splitlines():
        if re.fullmatch(r"[A-Z][A-Z ]+", line):
            current = found.setdefault(line, [])
        elif current is not None:
            current.append(line.strip())
    return found


def main():
    varnel, manual = sys.argv[1:3]
    help_text = subprocess.run([varnel, "--help"], check=True, capture_output=True,
                               text=True).stdout
    # (form, what it does); man puts a short form on the line of its text.
    options = re.findall(r"^  (--\S*(?: \S+)?) {2,}(.*)$", help_text, re.M)
    # The "Usage:" line and the indented "or:" lines after it.
    usage = re.search(r"^Usage: (.*)\n((?:[ \t]+.*\n)*)", help_text, re.M)
    forms = [usage.group(1)] + [re.sub(r"^\s*(or:\s+)?", "", line)
                                for line in usage.group(2).splitlines()] if usage else []

    env = dict(os.environ, MANWIDTH="200", MAN_KEEP_FORMATTING="", LC_ALL="C.UTF-8")
    shown = subprocess.run(["man", "--warnings", "-l", "-P", "cat", manual], env=env,
                           check=True, capture_output=True, text=True)
    faults = []
    if shown.stderr:
        faults.append("man warns: " + shown.stderr.strip())
    page = sections(shown.stdout)
    synopsis = [line for line in page.get("SYNOPSIS", []) if line]
    if not forms or synopsis != forms:
        faults.append(f"the synopsis is {synopsis}, the usage of --help {forms}")
    entries = [line for line in page.get("OPTIONS", []) if line.startswith("--")]
    if not options or len(entries) != len(options) or not all(
            re.fullmatch(re.escape(form) + r"(\s+" + re.escape(text.split()[0]) + r".*)?", entry)
            for entry, (form, text) in zip(entries, options)):
        faults.append(f"OPTIONS has {entries}, --help lists {[f for f, _ in options]}")
    for fault in faults:
        print(fault, file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
