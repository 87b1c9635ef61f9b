"""The project's documents as the tests read them: which files they are, and their text."""

import glob
import os

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

# The documents a reader finds in the tree, the README first.
MARKDOWN = ["README.md", "CONTRIBUTING.md", "CHANGELOG.md", "LICENSE.md"]


def markdown():
    """Every Markdown document of the tree (the root's and docs/), as paths from the source."""
    docs = sorted(os.path.relpath(p, SOURCE) for p in glob.glob(os.path.join(SOURCE, "docs", "*.md")))
    return [name for name in MARKDOWN if os.path.exists(os.path.join(SOURCE, name))] + docs


def read(name):
    with open(os.path.join(SOURCE, name), encoding="utf-8") as f:
        return f.read()


def joined():
    """All Markdown documents as one text, for checks that a command is written once among them."""
    return "\n\n".join(read(name) for name in markdown())
