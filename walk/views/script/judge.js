  function leavesFor(variable) {
    // records.leaves: (path, kind, value) of each scalar or pointer of a value
    const kind = variable.kind;
    if (kind === "vector" || kind === "string") {
      return (variable.value || []).map((x, k) => ({ path: "[" + k + "]", kind: variable.element || "int", value: x }));
    }
    if (kind === "array" || kind === "struct") return leavesOf(variable, variable.value, "", []);
    return [{ path: "", kind, value: variable.value }];
  }

  function judgeWhole(cell, variable, name, state) {
    // a struct written {1, -3}, a container or an array of structs as its leaves, a char array as "kot"
    const flatValue = variable.kind === "array" && variable.value !== null ? flatten(variable.value) : variable.value;
    const text = textOf({ kind: variable.kind, element: variable.element, dims: variable.dims || [] }, flatValue);
    if (TEXT.test(cell.text)) {
      if (text === null) throw new TableError(name, cell.where, say("no_text", { column: cell.column }));
      return { right: cell.text === text, shown: text };
    }
    const leaves = leavesFor(variable);
    const parts = cell.text.replace(BRACES, "").split(SEPARATOR).map(strip);
    if (parts.length === 1 && parts[0] === "" && !leaves.length) return { right: true, shown: say("empty") };
    if (parts.length !== leaves.length) {
      throw new TableError(name, cell.where, say("leaves_written", { written: parts.length, column: cell.column, count: leaves.length }));
    }
    let right = true;
    const shown = [];
    parts.forEach((part, k) => {
      const leaf = leaves[k];
      const inner = { text: part, column: cell.column + leaf.path, where: cell.where + leaf.path };
      const verdict = UNKNOWN_MARKS.has(part) ? { right: true, shown: leaf.value === null ? UNSET : written(leaf.kind, leaf.value, null, "0") }
        : judge(inner, { name: variable.name + leaf.path, kind: leaf.kind, value: leaf.value }, [], name, state);
      right = right && verdict.right;
      shown.push(verdict.shown);
    });
    return { right, shown: say("whole", { leaves: shown.join(", ") }) };
  }

  function written(kind, value, variable, like) {
    if (Array.isArray(value)) return flatten(value).map((v) => written(variable.element || "int", v, null, like)).join(",");
    if (kind === "pointer") return pointerText(value, UNSET_MARKS.has(like) ? "0" : like);
    if (kind === "bool") return TRUTHS[value ? 1 : 0];
    if (kind === "char" && CHAR_SHOWN.test(like || "")) return scalarText(kind, value);  // as the page shows it, as the learner wrote it
    if (kind === "char" && CHAR.test(like || "") && value >= 32 && value < 127) return "'" + String.fromCharCode(Number(value)) + "'";
    if (kind === "float") return pyG(Number(value));
    return String(value);
  }

  function scalarOf(cell, text, kind, name) {
    if (kind === "bool" && TRUTHS.includes(text.toLowerCase())) return TRUTHS.indexOf(text.toLowerCase()) === 1;
    const shown = CHAR_SHOWN.exec(text);
    if (shown) {
      const code = charCode(shown[1]);
      if (code !== BigInt(shown[2])) {
        throw new TableError(name, cell.where, say("char_and_code", { text: repr(text), char: "'" + shown[1] + "'", code }));
      }
      return code;
    }
    const ch = CHAR.exec(text);
    if (ch) return charCode(ch[1]);
    if (INTEGER.test(text)) return bigint(text);
    if (NUMBER.test(text) && kind === "float") return Number(text);
    if (FLOAT_WORD.test(text)) {
      if (kind !== "float") throw new WrongKind(kindNoun("float"));
      return text.endsWith("nan") ? NaN : text.startsWith("-") ? -Infinity : Infinity;
    }
    if (NUMBER.test(text)) throw new WrongKind(null, say(kind === "bool" ? "not_truth" : "not_whole", { text }));
    if (TRUTHS.includes(text.toLowerCase())) throw new WrongKind(kindNoun("bool"));
    const found = ARRAY_POSITION.exec(text);
    if (NULL_WORDS.has(text) || (found && text !== found[1])) throw new WrongKind(kindNoun("pointer"));  // a bare word is no pointer
    const expected = RULES.expected[kind] || RULES.expected.int;
    throw new TableError(name, cell.where, say("not_expected", { text: repr(text), expected, column: cell.column, kind: kindNoun(kind) }));
  }

  function charCode(body) {
    // the code of a char written between quotes: a, or an escape as \n
    const c = body.startsWith("\\") ? (ESCAPES[body[1]] !== undefined ? ESCAPES[body[1]] : body[1]) : body;
    return BigInt(c.codePointAt(0));
  }

  function decimals(text) {
    const found = DECIMALS.exec(text);
    if (!found) return 0;  // hexadecimal: a whole number
    return (found[1] || "").length - Number(found[2] || 0);
  }

  function same(kind, got, value, text) {
    if (kind === "float") {
      const v = Number(value);
      const special = (x) => typeof x === "number" && !Number.isFinite(x);
      // inf, -inf and nan are right only for themselves
      if (special(value) || special(got)) return special(value) && special(got) && (Number.isNaN(value) ? Number.isNaN(got) : value === got);
      // the power of ten read from its digits, as answers.py reads it: 10 ** 23 is a bit over 1e23
      const places = Math.min(Math.max(decimals(text), -308), LONGEST_NUMBER);
      return Math.abs(Number(got) - v) <= 0.5 * Number("1e" + -places) + 1e-12 * Math.abs(v);
    }
    if (kind === "bool") return Boolean(got) === Boolean(value);
    if (typeof got === "boolean" || typeof value === "boolean") return got === value;
    if (typeof value === "number" && !Number.isInteger(value)) return Number(got) === value;
    if (typeof value === "string") return false;
    return BigInt(got) === BigInt(value);
  }

  function indexLabel(variable, k) {
    // the element at flat position k, as [1][2] for an array of rows
    const dims = variable.dims || [k + 1];
    let out = "";
    for (let d = dims.length - 1; d >= 0; d--) { out = "[" + (k % dims[d]) + "]" + out; k = Math.floor(k / dims[d]); }
    return out;
  }

  function flatPlace(variable, path) {
    // the position, rows by columns, an index path names in an array; -1 outside it
    const dims = variable.dims || [];
    if (path.length !== dims.length) return -1;
    let place = 0;
    for (let d = 0; d < dims.length; d++) {
      if (!(path[d] >= 0 && path[d] < dims[d])) return -1;
      place = place * dims[d] + path[d];
    }
    return place;
  }

  function judgeList(cell, text, value, variable, name) {
    const kind = variable.element || "int";
    const flat = flatten(value);
    const parts = text.split(SEPARATOR).map(strip);
    if (parts.length !== flat.length) {
      const what = say("elements", { column: cell.column, count: flat.length });
      return { right: false, shown: flat.map((v) => written(kind, v, null, "0")).join(","), what,
        why: say(parts.length === 1 ? "written_one" : "written_many", { what, written: parts.length }) };
    }
    let right = true, wrong = null;
    for (let k = 0; k < parts.length; k++) {
      if (UNKNOWN_MARKS.has(parts[k])) continue;
      if (UNSET_MARKS.has(parts[k]) || flat[k] === null) {
        right = right && UNSET_MARKS.has(parts[k]) === (flat[k] === null);  // an element not yet written is not yet set
        continue;
      }
      try {
        right = same(kind, scalarOf(cell, parts[k], kind, name), flat[k], parts[k]) && right;
      } catch (err) {
        if (!(err instanceof WrongKind)) throw err;
        right = false;
        wrong = wrong || err.verdict(cell.column + indexLabel(variable, k), kind, "");
      }
    }
    const verdict = { right, shown: parts.map((p, k) => (flat[k] === null ? UNSET : written(kind, flat[k], null, p))).join(",") };
    if (wrong) { verdict.what = wrong.what; verdict.why = wrong.why; }
    return verdict;
  }

  function judgePointer(cell, text, points, name) {
    if (TRUTHS.includes(text.toLowerCase())) throw new WrongKind(kindNoun("bool"));
    if (NULL_WORDS.has(text)) return { right: Boolean(points.null), shown: pointerText(points, text) };
    const found = INTEGER.test(text) ? null : ARRAY_POSITION.exec(text);
    if (found) {
      const offset = found[2] || ((found[3] || "+") + (found[4] || "0"));
      // the array, or the container whose buffer it is, as the page writes it (v+1)
      const right = [points.array, points.owner, shownArray(points)].includes(found[1]) && points.position !== null && points.position !== undefined &&
        BigInt(points.position) === bigint(offset);
      return { right, shown: pointerText(points, text) };
    }
    if (INTEGER.test(text) && !HEXADECIMAL.test(text)) {
      return { right: points.position !== null && points.position !== undefined && BigInt(points.position) === bigint(text),
        shown: pointerText(points, text) };
    }
    if (INTEGER.test(text)) {
      return { right: points.address !== null && points.address !== undefined && bigint(points.address) === bigint(text), shown: points.address };
    }
    if (CHAR.test(text)) throw new WrongKind(kindNoun("char"));
    throw new WrongKind(null, say("not_elements", { text }));
  }

  function pointerAsShown(text) {
    // a pointer written as the page shows it, #1+1 (dangling) or 0x10 (no array here): [where it points, whether written as dangling]
    for (const [mark, gone] of [[strip(MARKS.gone), true], [strip(say("no_array", { address: "" })), false]]) {
      if (text.endsWith(mark) && strip(text.slice(0, -mark.length))) return [strip(text.slice(0, -mark.length)), gone];
    }
    return [text, false];
  }

  // cell: {text, column, where}; variable: {name, kind, value, element, dims, fields}; state: the step's, where
  // a pointer written as an expression is evaluated
  function judge(cell, variable, path, name, state) {
    let kind = variable.kind;
    let value = variable.value;
    const text = plain(cell.text);
    if (tooLong(text)) throw new TableError(name, cell.where, tooLong(text));
    const why = variable.why || say("left_out_why", {});
    if (value === LEFT_OUT) throw new TableError(name, cell.where, say("left_out", { column: cell.column, why }));
    if (variable.kept && value !== null && value !== undefined) {
      // a large array's record keeps a few of its elements: the others the walk cannot check
      const place = path.length ? flatPlace(variable, path) : -1;
      if (place < 0 && path.length) throw new TableError(name, cell.where, say("no_element", { name: variable.name, index: cell.column.slice(variable.name.length) }));
      const asked = !UNKNOWN_MARKS.has(text);
      if (!path.length || !(place in value)) {
        if (asked) throw new TableError(name, cell.where, say(path.length ? "left_out" : "left_out_whole", { column: cell.column, why }));
        return { right: true, shown: UNSET };
      }
      return judge(cell, { name: variable.name, kind: variable.element || "int", value: value[place], fields: variable.fields }, [], name, state);
    }
    if (kind === "pointer" && !path.length) {
      const [bare, gone] = pointerAsShown(text);
      if (bare !== text) {
        const verdict = judge(Object.assign({}, cell, { text: bare }), variable, path, name, state);
        if (gone && value && !value.dangling) verdict.right = false;  // written as dangling, where what it points at lives on
        return verdict;
      }
    }
    if (!path.length && value !== null && value !== undefined && !UNSET_MARKS.has(text) && !UNKNOWN_MARKS.has(text)) {
      const plainCell = Object.assign({}, cell, { text });
      if (["struct", "vector", "string"].includes(kind) || (kind === "array" && (variable.element === "struct" || TEXT.test(text)))) {
        return judgeWhole(plainCell, variable, name, state);
      }
      if (kind === "pointer" && TEXT.test(text)) return judgePointerText(plainCell, value, state, name);
      if (kind === "pointer" && state && pointsByExpression(text, state, value)) return judgePointerExpression(plainCell, value, state, name);
    }
    const leaf = path.length && value !== null && value !== undefined ? element(value, path) : null;
    if (path.length && variable.element === "pointer" && leaf !== null && !UNSET_MARKS.has(text) && !UNKNOWN_MARKS.has(text)) {
      // an element that is a pointer (names[2]): written as the text it points at, or an expression
      const plainCell = Object.assign({}, cell, { text });
      if (TEXT.test(text)) return judgePointerText(plainCell, leaf, state, name);
      if (state && pointsByExpression(text, state, leaf)) return judgePointerExpression(plainCell, leaf, state, name);
    }
    const problem = kind === "other" && !path.length ? null : syntaxProblem(text);
    if (problem && text === "'\\'") throw new TableError(name, cell.where, say("lone_backslash"));
    if (problem) throw new TableError(name, cell.where, say("no_value", { text: repr(text), problem }));
    const unset = UNSET_MARKS.has(text);
    if (path.length) {
      value = value !== null ? element(value, path) : null;
      kind = variable.element || "int";
      if (value === null && variable.value !== null) {
        throw new TableError(name, cell.where, say("no_element", { name: variable.name, index: cell.column.slice(variable.name.length) }));
      }
    }
    if (value === null) return { right: unset, shown: UNSET };
    if (unset) return { right: false, shown: written(kind, value, variable, text) };
    if (kind === "other") return { right: pySplit(text).join(" ") === pySplit(String(value)).join(" "), shown: String(value) };
    if (Array.isArray(value)) return judgeList(cell, text, value, variable, name);
    try {
      if (SEPARATOR.test(text)) throw new WrongKind(kindNoun("array"));
      if (kind === "pointer") return judgePointer(cell, text, value, name);
      const got = scalarOf(cell, text, kind, name);
      return { right: same(kind, got, value, text), shown: written(kind, value, variable, text) };
    } catch (err) {
      if (!(err instanceof WrongKind)) throw err;
      return err.verdict(cell.column, kind, written(kind, value, variable, text));
    }
  }

  function hintFor(i, key, cell, verdict) {
    // the line of the first misconception, of those the walk gave this cell, that the guess matches
    let found = null;
    for (const [text, kind, value, ...words] of (steps[i].h || {})[key] || []) {
      try {
        const v = kind === "pointer" && Array.isArray(value) ? { array: value[0], position: value[1] } : decode(value);
        if (judge(cell, { name: "", kind, value: v, element: null }, [], "").right) {
          found = fill(data.hints[text], words);
          break;
        }
      } catch (err) {
        if (!(err instanceof TableError)) throw err;
      }
    }
    if (found) return verdict.what ? say("explained", { what: verdict.what, hint: found }) : found;
    return verdict.why || null;
  }

