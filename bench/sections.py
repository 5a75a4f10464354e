"""One section of docs/performance.md measured again, put in place of the old one."""

MISSED = "## Targets missed in this run"


def replace_section(path, title, lines, misses, measured, ours):
    """Puts lines, a section headed title, into the report at path: in the old one's place, or before the
    list of targets missed where there is none; measured, the line said under the heading. The lines of
    that list for which ours(line) holds are the section's own, and give way to misses. Every other
    section stays as it was."""
    with open(path) as f:
        text = f.read()
    if title in text:
        start = text.index(title)
        end = text.index("\n## ", start + 1) + 1
    else:
        start = end = text.index(MISSED)
    lines = lines[:2] + [measured, ""] + lines[2:]
    text = text[:start] + "\n".join(lines) + "\n" + text[end:]
    at = text.index(MISSED + "\n") + len(MISSED) + 1
    upto = text.index("\n## ", at) + 1 if "\n## " in text[at:] else len(text)
    kept = [l for l in text[at:upto].splitlines() if l.startswith("- ") and not ours(l)]
    kept += [f"- {op} {where}: {r:.2f}" for op, where, r in misses]
    text = text[:at] + "\n" + ("\n".join(kept) if kept else "None.") + "\n" + \
        ("\n" if upto < len(text) else "") + text[upto:]
    with open(path, "w") as f:
        f.write(text)
    for op, where, r in misses:
        print(f"missed: {op} {where}: {r:.2f}")
