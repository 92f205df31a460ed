"""Writes the walk's page and its pictures: every name checked before anything is written."""

import sys

from walk.system import files
from walk.system import process
from walk.views import page
from walk.views import pictures

PAGE_FIX = "name another file for --page"


def save(walk, html_path=None, pictures_dir=None, out=None):
    """Writes the page and the pictures the options ask for; 0, or the walk's failure status after one line saying what went wrong."""
    out = out or sys.stdout
    try:
        text = page.page(walk) if html_path else None
        made = pictures.pictures(walk) if pictures_dir else None
        # every name checked before any is written: a refusal leaves all as it was
        if html_path:
            files.check(html_path, PAGE_FIX)
        if pictures_dir:
            pictures.check(pictures_dir, made)
        if html_path:
            files.replace(html_path, text, PAGE_FIX)
            print("wrote %s (%d steps, %d bytes)" % (files.shown(html_path), len(walk.get("steps") or []), len(text.encode("utf-8"))), file=out)
        if pictures_dir:
            paths = pictures.write(pictures_dir, made)
            print("wrote %d pictures into %s" % (len(paths), files.shown(pictures_dir)), file=out)
    except (page.PageError, files.Refused) as err:
        print("walk: %s" % files.shown(str(err)), file=sys.stderr)
        return process.CANNOT_WALK
    return 0
