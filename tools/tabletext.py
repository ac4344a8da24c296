"""Helpers shared by the table generators: the "## " sections of a table text, and writing a file."""
import os


def sections(text):
    """The lines of each "## " section by its title; blank lines and "#" comments left out."""
    out = {}
    name = None
    for line in text.splitlines():
        if line.startswith("## "):
            name = line[3:].strip()
            out[name] = []
        elif name and line.strip() and not line.startswith("#"):
            out[name].append(line.rstrip("\n"))
    return out


def write(path, text):
    """Writes the text with line feeds only, creating the folder."""
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", newline="\n") as f:
        f.write(text)
