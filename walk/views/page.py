"""The walk as one web page that needs nothing else: source, frames, arrays as boxes, pointers as arrows.

The page holds the walk as data and draws each step in the browser. A step
keeps only what it changed, so the page grows with the changes, not with
steps times variables. Its script and styles are inside it, and its content
policy forbids every request, so it opens from disk and fetches nothing.
"""

import base64
import hashlib
import html
import json
import os

from walk.model.records import CHANGES_SHOWN, LONG_ARRAY, changes, flat, label, variable_keys
from walk.judge import hints
from walk.judge import rules
from walk.model import records
from walk.views import placement
from walk.system import files

HERE = os.path.dirname(os.path.abspath(__file__))
SAFE = 2 ** 53  # beyond this a browser's number loses digits


class PageError(Exception):
    """A walk the page cannot draw: one line saying why."""


def encoded(value):
    """The value as the page's data holds it: integers too wide for a browser's number as their digits."""
    if isinstance(value, bool) or value is None:
        return value
    if isinstance(value, int):
        return value if -SAFE < value < SAFE else {"i": str(value)}
    if isinstance(value, float):
        if value != value:
            return {"f": "nan"}
        if value in (float("inf"), float("-inf")):
            return {"f": "inf" if value > 0 else "-inf"}
        return value
    if isinstance(value, list):
        return [encoded(v) for v in value]
    if isinstance(value, dict):
        return {k: encoded(v) for k, v in value.items()}
    return value


def walk_data(walk):
    """The walk reduced to what the page draws: each variable described once, each step by what it changed."""
    steps = walk.get("steps") or []
    if steps and not all("frames" in r for r in steps):
        raise PageError("the walk's records hold no frames of values; the page needs the walk that records them")
    headers, index = [], {}
    previous_layout, previous = None, {}
    previous_room = {}
    previous_record = None
    out = []
    texts = {}
    facts = hints.Walk(walk)
    for at, record in enumerate(steps):
        layout, values, diff = [], {}, []
        where = {}  # var id -> (its frame's depth, its record)
        keymap = {}  # the record's key of a value -> the page's
        for depth, frame in enumerate(records.holders(record)):
            ids = []
            for key, value in variable_keys(frame, depth):
                if value["kind"] == "array":
                    # a block realloc grows in place is drawn anew at its new length
                    keymap[key] = key = key + (records.count(value),)
                else:
                    keymap[key] = key
                if key not in index:
                    index[key] = len(headers)
                    header = {k: value.get(k) for k in ("name", "kind", "declared", "address", "size")}
                    header["frame"] = records.title(frame)
                    header["region"] = frame.get("id") or records.owner(frame)
                    header["holder"] = frame.get("kind") or "frame"  # a frame's names hide the globals' and the blocks'
                    if value.get("target_size"):
                        header["target_size"] = value["target_size"]  # how far a step of the pointer goes
                    if value["kind"] == "array":
                        header["element"] = value.get("element")
                        header["dims"] = value.get("dims") or [len(value["value"] or [])]
                    if records.is_kept(value):
                        # a large array: its record keeps a few elements, said why in one line
                        header["kept"] = True
                        header["why"] = (value.get("left_out") or {}).get("why")
                    if value.get("fields"):
                        header["fields"] = value["fields"]  # a struct's members, or an array's struct's
                    if value.get("type"):
                        header["type"] = value["type"]  # a struct's own name: a member it lacks is named with it
                    if value.get("refers"):
                        header["refers"] = records.pointer_text(value["refers"]).lstrip("&")
                    headers.append(header)
                ids.append(index[key])
                values[index[key]] = kept_elements(value) if records.is_kept(value) else value["value"]
                where[index[key]] = (depth, value)
            about = {"r": frame.get("id") or records.owner(frame)}  # which frame or region: its place is kept by it
            if frame.get("kind"):
                about["h"] = frame["kind"]
            if frame.get("freed"):
                about["freed"] = frame["freed"]
            layout.append([records.title(frame), ids, about])
        for var, value in values.items():
            before = previous.get(var)
            if value == before:
                continue
            if headers[var].get("kept"):
                diff.append(kept_change(var, before, value))
                continue
            if headers[var]["kind"] == "array" and isinstance(value, list) and isinstance(before, list):
                old, new = elements(headers[var], before), elements(headers[var], value)
                if len(old) == len(new):
                    diff.append({"v": var, "e": [[k, encoded(x)] for k, (o, x) in enumerate(zip(old, new)) if o != x]})
                    continue
            diff.append({"v": var, "x": encoded(elements(headers[var], value) if headers[var]["kind"] == "array" and value is not None else value)})
        step = {"l": label(record), "n": record.get("line"), "fl": [f.get("line") for f in records.frames(record)], "c": diff}  # the lines the frames stand at, the innermost's next
        marks = {index[keymap[key]]: mark for key, mark in changes(record, previous_record).items()}
        if marks != implied(diff, headers):
            # the step changed other than its values differ from the step before: say which
            step["m"] = [[var, True if mark is True else sorted(mark)] for var, mark in sorted(marks.items())]
        found = guessed_hints(facts, at, diff, where) if at < HINTED_STEPS else None
        if found:
            step["h"] = found
        if layout != previous_layout:
            step["fr"] = layout
        stop = record.get("stop")
        if stop and stop.get("kind") != "step":
            step["stop"] = stop
        room = rooms(where, holders_freed(record))
        for key, name in (("u", "used"), ("cap", "capacity")):
            moved = sorted([var, n] for var, n in room[name].items() if previous_room.get(name, {}).get(var) != n)
            if moved:
                step[key] = moved
        buffers = sorted([var, block] for var, block in room.pop("buffers").items())
        if buffers != previous_room.get("buffers", []):
            step["bf"] = buffers  # whole, not changes: a buffer freed reaches no more
        previous_room = {name: {**previous_room.get(name, {}), **found} for name, found in room.items()}
        previous_room["buffers"] = buffers
        if record.get("faults"):
            step["faults"] = [fault(f) for f in record["faults"]]
        if record.get("returns"):
            step["rv"] = [records.returned_text(r, "page") for r in record["returns"]]
        if record.get("left_out"):
            # a deep stack: how many frames lie between, before which of those drawn
            step["lo"] = {"frames": int(record["left_out"]["frames"]), "at": int(record["left_out"]["at"])}
        if record.get("console"):
            step["io"] = terminal_part(record["console"])
        if record.get("line") is not None:
            texts.setdefault(str(record["line"]), record.get("text") or "")
        out.append(step)
        previous_layout, previous = layout, values
        previous_record = record
    return {
        "hints": hints.TEXTS,
        "rules": rules.data(),  # the judge's patterns, marks and words, which the script judges a guess by
        # named as the table names them, whatever bytes the names hold
        "source": walk.get("source") and files.shown(walk["source"]),
        "program": walk.get("program") and files.shown(walk["program"]),
        "build": walk.get("build"),
        "debugger": walk.get("debugger"),
        "version": walk.get("debugger_version"),
        "exit_status": walk.get("exit_status"),
        "end": walk.get("end"),
        # the source as the walk read it; without it, the lines the walk ran, from its records
        "lines": walk.get("lines"),
        "texts": texts,
        "vars": headers,
        "steps": out,
        "places": placement.places(steps),  # each heap block's place on the grid the page draws the heap on
        "console": console_data(walk),
    }


def kept_elements(value):
    """{position: element} of the elements a large array's record keeps; None when it is not yet set."""
    return None if value["value"] is None else dict(zip(value["kept"], value["value"]))


def kept_change(var, before, value):
    """What a step changed of a large array's kept elements, as the page's data holds it: "k" the elements
    kept, [[position, element]], when it had none; else "e" those changed or newly kept and "d" the positions
    no longer kept."""
    if value is None or not isinstance(before, dict):
        return {"v": var, "x": None} if value is None else {"v": var, "k": [[k, encoded(x)] for k, x in sorted(value.items())]}
    change = {"v": var, "e": [[k, encoded(x)] for k, x in sorted(value.items()) if k not in before or before[k] != x]}
    dropped = sorted(k for k in before if k not in value)
    if dropped:
        change["d"] = dropped
    return change


def holders_freed(record):
    return {depth for depth, holder in enumerate(records.holders(record)) if holder.get("freed")}


def rooms(where, freed):
    """{"used": {block's var: the elements of it a container holds}, "capacity": {container's var: its buffer's
    elements}, "buffers": {vector's var: its live buffer's block var}}: a vector's buffer holds its elements and
    then room for more, which is no value of the program's."""
    lengths, owners = {}, {}
    out = {"used": {}, "capacity": {}, "buffers": {}}
    for var, (_, value) in where.items():
        if value["kind"] in ("vector", "string") and value.get("buffer") and value.get("length") is not None:
            lengths[int(value["buffer"], 16)] = value["length"]
            if value["kind"] == "vector":
                owners[int(value["buffer"], 16)] = var
            if value.get("capacity") is not None:
                out["capacity"][var] = value["capacity"]
    for var, (depth, value) in where.items():
        if value["kind"] == "array" and depth not in freed and value.get("address") and int(value["address"], 16) in lengths:
            out["used"][var] = min(lengths[int(value["address"], 16)], records.count(value))
            if int(value["address"], 16) in owners:
                out["buffers"][owners[int(value["address"], 16)]] = var
    return out


def elements(header, value):
    """An array's elements in order, rows by columns: each a scalar, or a struct's {member: value}."""
    if header.get("element") == "struct":
        return records.flat_elements(value, {"kind": "struct"}, records.count(header))
    return flat(value)


def terminal_part(console):
    """What a step (or the walk's start or end) wrote and read, as the page's console pane shows it."""
    part = {"o": console.get("output") or "", "i": console.get("input") or ""}
    if console.get("end_of_input"):
        part["e"] = 1
    if console.get("cut"):
        part["x"] = int(console["cut"])
    return part


def console_data(walk):
    """The walk's account of the program's terminal for the page: its bound, what was cut, and what
    came before main's first step and after its last."""
    console = walk.get("console")
    if not console:
        return None
    return {"limit": console.get("limit"), "cut": console.get("cut"),
            "before": terminal_part(console["before_main"]) if console.get("before_main") else None,
            "after": terminal_part(console["at_end"]) if console.get("at_end") else None}


def implied(diff, headers):
    """The marks the page draws from what differs from the step before alone, as its script does."""
    out = {}
    for change in diff:
        if headers[change["v"]].get("kept"):
            continue  # what a large array's kept elements differ by is no mark: the step's own marks ("m") say
        if "e" in change:
            out[change["v"]] = {k for k, _ in change["e"]}
        elif headers[change["v"]]["kind"] == "array" and isinstance(change["x"], list):
            out[change["v"]] = set(range(len(change["x"])))
        else:
            out[change["v"]] = True
    return out


def guessed_hints(facts, at, changes, where):
    """{cell: [[text, kind, value, words...]]}: the misconceptions' candidates for each cell the step changed, which
    predict mode asks; the page looks a wrong guess up among them, and fills in the rules' texts (hints.TEXTS) with
    their words, so that the rules and their wording are these alone."""
    out = {}
    frames = len(records.frames(facts.steps[at]))
    for change in changes:
        depth, var = where[change["v"]]
        if depth >= frames or not hints_know(var):
            continue  # the rules read a frame's scalars, pointers and arrays of them: a heap block, a struct have none
        if var["kind"] == "array":
            cells = [k for k, _ in change["e"]] if "e" in change else range(len(flat(var["value"] or [])))
            if len(flat(var["value"] or [])) > LONG_ARRAY:
                cells = sorted(cells)[:CHANGES_SHOWN]  # the changed elements of a long array the page draws
            keyed = [("%d:%d" % (change["v"], k), [k]) for k in cells]
        else:
            keyed = [(str(change["v"]), [])]
        for key, path in keyed:
            found = hints.candidates(hints.Facts(facts, at, depth, var, path))
            if found:
                out[key] = [[c.words[0], c.kind, compact(c.value), *c.words[1]] for c in found]
    return out


def hints_know(var):
    if records.is_kept(var):
        return False  # a large array's record keeps a few of its elements: no misreading of it can be told
    if var["kind"] == "array":
        return var.get("element") not in ("struct", "pointer") and len(var.get("dims") or [1]) == 1
    return var["kind"] in ("int", "char", "bool", "float", "pointer")


def compact(value):
    """A candidate's value for the page: a pointer into an array as [array, position], the rest as encoded."""
    if isinstance(value, dict) and value.get("array") is not None and value.get("position") is not None:
        return [value["array"], value["position"]]
    return encoded(value)


def fault(found):
    """A fault as the page shows it: its text, and the array positions it touched when the walk names them."""
    if not isinstance(found, dict):
        return {"text": str(found)}
    out = {"text": str(found.get("text") or found)}
    if found.get("array") and found.get("positions"):
        out.update(array=found["array"], positions=[int(p) for p in found["positions"]])
    if found.get("lives"):
        out["lives"] = str(found["lives"])
    return out


def asset(name):
    with open(os.path.join(HERE, name), encoding="utf-8") as f:
        return f.read()


# The page's script, by job, in the order joined: one scope, so a part uses what any other defines.
SCRIPT = ("rules.js", "expressions.js", "judge.js", "state.js", "text.js", "layout.js", "drawing.js", "arrows.js",
          "heap.js", "bytes.js", "steps.js", "console.js", "predict.js", "print.js", "events.js")
SCRIPT_HEAD = '''"use strict";
// Draws the walk one step at a time from its data: each step holds only what it changed.
(function () {
'''
SCRIPT_TAIL = "})();\n"


def script():
    """The page's script whole: its parts joined inside one function, so that the page needs no other file."""
    return SCRIPT_HEAD + "".join(asset(os.path.join("script", name)) for name in SCRIPT) + SCRIPT_TAIL


def script_hash(text):
    return "'sha256-%s'" % base64.b64encode(hashlib.sha256(text.encode("utf-8")).digest()).decode()


def page(walk):
    """One self-contained HTML page of the walk."""
    data = json.dumps(walk_data(walk), separators=(",", ":"), allow_nan=False)
    # inside a script element nothing may read as a closing tag or a comment
    data = data.replace("<", "\\u003c").replace(">", "\\u003e").replace("&", "\\u0026")
    code = script()
    name = files.shown(os.path.basename(walk.get("source") or "the program"))
    title = "%s, step by step" % name
    policy = "default-src 'none'; script-src %s; style-src 'unsafe-inline'; base-uri 'none'; form-action 'none'" % script_hash(code)
    return TEMPLATE.format(
        policy=html.escape(policy, quote=True),
        title=html.escape(title),
        style=asset("page.css"),
        data=data,
        script=code,
        legend=LEGEND,
    )


TEMPLATE = """<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta http-equiv="Content-Security-Policy" content="{policy}">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>{title}</title>
<style>
{style}
</style>
</head>
<body>
<header class="top">
  <div class="heading"><h1 id="title">{title}</h1> <p id="about"></p></div>
  <nav class="controls" aria-label="Steps">
    <button type="button" id="first" aria-label="First step" title="First step (Home)"><span aria-hidden="true">&#x25C0;&#x25C0;</span><span class="word"> First</span></button>
    <button type="button" id="prev" aria-label="Previous step" title="Previous step (Left arrow)"><span aria-hidden="true">&#x25C0;</span><span class="word"> Previous</span></button>
    <input type="range" id="slider" min="0" max="0" value="0" aria-label="Step">
    <button type="button" id="next" aria-label="Next step" title="Next step (Right arrow)"><span class="word">Next </span><span aria-hidden="true">&#x25B6;</span></button>
    <button type="button" id="last" aria-label="Last step" title="Last step (End)"><span class="word">Last </span><span aria-hidden="true">&#x25B6;&#x25B6;</span></button>
  </nav>
  <div class="options">
    <label><input type="checkbox" id="addresses"> addresses</label>
    <label><input type="checkbox" id="bytes"> bytes</label>
    <label><input type="checkbox" id="predict"> predict</label>
    <button type="button" id="handout" title="Print the source, a legend and every step">Print handout</button>
    <button type="button" id="worksheet" title="Print the table of steps with empty cells, to fill in">Print worksheet</button>
    <span id="score" aria-live="polite"></span>
  </div>
</header>
<main class="screen">
  <section class="state" aria-labelledby="where">
    <h2 id="where" tabindex="-1"></h2>
    <div class="lines">
      <p id="ran-line"><span class="what" id="ran-what"></span> <code id="ran-code"></code></p>
      <p id="next-line"><span class="what" id="next-what"></span> <code id="next-code"></code></p>
    </div>
    <div id="notes"></div>
    <div id="frames" class="frames"></div>
    <div id="answer" class="answer" hidden>
      <p id="ask"></p>
      <button type="button" id="check">Check</button>
      <ul id="verdicts" class="verdicts"></ul>
    </div>
    <div id="memory" class="memory" hidden></div>
    <p id="summary" class="sr"></p>
    <p class="legend" aria-hidden="true">{legend}</p>
  </section>
  <section class="source" id="source-pane" aria-label="Source" tabindex="0"><ol id="source"></ol></section>
  <p id="announce" class="sr" aria-live="polite"></p>
</main>
<section id="print" class="print" aria-hidden="true"></section>
<script type="application/json" id="walk-data">{data}</script>
<script>{script}</script>
</body>
</html>
"""


# what each mark means, on the screen and in the handout
LEGEND = ('<span class="key changed">&#x2731; changed by this step</span> <span class="key unset">&#x2014; not yet set</span> '
          '<span class="key ghost">outside the array</span> <span class="key ran">&#x25B6; the line that ran</span> '
          '<span class="key next">&#x2192; the line that runs next</span> <span class="key fault">&#x26A0; undefined behaviour</span>')

# A learner predicts a loop's first passes, not its thousandth: the likely
# mistakes beyond these steps would make a long walk's page several times
# its size, for guesses nobody makes.
HINTED_STEPS = 1000
