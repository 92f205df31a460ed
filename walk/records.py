"""The one reader of a walk's records that the table, the page and the pictures share: a step's label,
each value's key, and what a step changed."""


def label(record):
    return str(record["step"]) if record.get("sub") is None else "%d.%d" % (record["step"], record["sub"])


def flat(value):
    if isinstance(value, list):
        if not value or not isinstance(value[0], list):
            return list(value)  # an array of one dimension: flat already
        return [x for item in value for x in flat(item)]
    return [value]


def variable_keys(frame, depth):
    """One key a value of the frame: its depth, function, name (and which of that name), and address."""
    seen = {}
    for value in frame["values"]:
        seen[value["name"]] = seen.get(value["name"], 0) + 1
        yield (depth, frame["function"], value["name"], seen[value["name"]], value.get("address")), value


def changes(record, previous):
    """{key: True, or the set of an array's positions} of what the step changed: what the walk marked,
    from the storage it read at each step, or, for a record that holds no marks, what differs from
    the step before (a variable that appears set counts as changed). The table, the page and the
    pictures all mark these."""
    before = {}
    if previous is not None:
        for depth, frame in enumerate(previous["frames"]):
            before.update((key, value["value"]) for key, value in variable_keys(frame, depth))
    out = {}
    for depth, frame in enumerate(record["frames"]):
        for key, value in variable_keys(frame, depth):
            if "changed" in value:
                mark = value["changed"]
                if value["kind"] == "array":
                    if mark:
                        out[key] = set(mark)
                elif mark:
                    out[key] = True
                continue
            old, new = before.get(key), value["value"]
            if old == new:
                continue
            if value["kind"] == "array" and new is not None:
                old_flat = flat(old) if old is not None else None
                new_flat = flat(new)
                if old_flat is not None and len(old_flat) == len(new_flat):
                    out[key] = {k for k, (a, b) in enumerate(zip(old_flat, new_flat)) if a != b}
                else:
                    out[key] = set(range(len(new_flat)))
            else:
                out[key] = True
    return out
