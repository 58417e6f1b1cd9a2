#!/usr/bin/env python3
"""Writes the Debian changelog of the package from NEWS.md: one entry per
release, newest first, each bullet an item, dated by the release's day.

  debian-changelog.py --news NEWS.md --package NAME --version V --maintainer "NAME <ADDRESS>" OUT

The newest release in NEWS.md must be V. The output depends on NEWS.md and the
arguments alone, never on the time of the build."""

import argparse
import datetime
import email.utils
import re
import sys
import textwrap

HEADING = re.compile(r"^## (\S+) \((\d{4}-\d{2}-\d{2})\)$")


def releases(news_text):
    """[(version, date, [item, ...]), ...] in the order of NEWS.md. An item is a
    bullet with its continuation lines joined; a paragraph of prose under a
    heading is an item of its own."""
    found = []
    continuing = False  # the line before belongs to an item the next line may continue
    for line in news_text.splitlines():
        heading = HEADING.match(line)
        if heading:
            found.append((heading.group(1), heading.group(2), []))
            continuing = False
        elif line.startswith("## "):
            raise ValueError(f"NEWS.md: heading {line!r} is not \"## VERSION (YYYY-MM-DD)\"")
        elif not found:
            continue  # the text above the first release
        elif not line.strip():
            continuing = False
        elif line.startswith("- "):
            found[-1][2].append(line[2:].strip())
            continuing = True
        elif continuing:
            found[-1][2][-1] += " " + line.strip()
        else:
            found[-1][2].append(line.strip())
            continuing = True
    return found


def plain(text):
    """Markdown emphasis and code marks left out: the changelog is plain text."""
    return re.sub(r"\*\*(.+?)\*\*", r"\1", text).replace("`", "")


def entry(package, version, date, items, maintainer):
    day = datetime.datetime.strptime(date, "%Y-%m-%d").replace(tzinfo=datetime.timezone.utc)
    lines = [f"{package} ({version}) unstable; urgency=medium", ""]
    for item in items:
        lines += textwrap.wrap(plain(item), width=78, initial_indent="  * ", subsequent_indent="    ",
                               break_long_words=False, break_on_hyphens=False)
    lines += ["", f" -- {maintainer}  {email.utils.format_datetime(day)}", ""]
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--news", required=True)
    parser.add_argument("--package", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--maintainer", required=True)
    parser.add_argument("out")
    args = parser.parse_args()
    with open(args.news, encoding="utf-8") as f:
        found = releases(f.read())
    if not found or found[0][0] != args.version:
        newest = found[0][0] if found else "nothing"
        sys.exit(f"NEWS.md's newest release is {newest}, the version being built is {args.version}")
    text = "\n".join(entry(args.package, v, d, items, args.maintainer) for v, d, items in found)
    with open(args.out, "w", encoding="utf-8") as f:
        f.write(text)


if __name__ == "__main__":
    main()
