"use strict";
// Draws the walk one step at a time from its data: each step holds only what it changed.
(function () {
  const data = JSON.parse(document.getElementById("walk-data").textContent);
  const UNSET = "\u2014";
  const SVG = "http://www.w3.org/2000/svg";

  // -- the rules that judge a learner's value, as walk/answers.py has them ----------

  const UNSET_MARKS = new Set(["-", "\u2014", "\u2013", "--"]);
  const UNKNOWN_MARKS = new Set(["", "?"]);
  const NULL_WORDS = new Set(["null", "nullptr", "NULL"]);
  const NUMBER = /^[+-]?(0[xX][0-9a-fA-F]+|\d+(\.\d*)?([eE][+-]?\d+)?|\.\d+([eE][+-]?\d+)?)$/;
  const INTEGER = /^[+-]?(0[xX][0-9a-fA-F]+|\d+)$/;
  const CHAR = /^'(\\.|[^\\])'$/u;
  // a C++ name, whose letters may be any (int ünï): Python's [^\W\d]\w*
  const NAME = "[\\p{L}\\p{Nl}\\p{No}_][\\p{L}\\p{N}_]*";
  const ARRAY_POSITION = new RegExp("^&?\\s*(" + NAME + ")\\s*(?:\\[\\s*([+-]?\\d+)\\s*\\]|([+-])\\s*(\\d+))?$", "u");
  const COLUMN = new RegExp("^(" + NAME + ")((?:\\[\\d+\\])*)$", "u");
  const LONGEST_NUMBER = 400;
  const ESCAPES = { n: "\n", t: "\t", 0: "\0", "\\": "\\", "'": "'" };
  const KINDS = { int: "an integer", char: "a char", bool: "a bool", float: "a floating-point number", pointer: "a pointer" };

  class TableError extends Error {}

  // a value of another kind than the cell's: wrong, for a reason (noun: the kind it is, or detail: why it fits not)
  class WrongKind extends Error {
    constructor(noun, detail) { super(noun || detail); this.noun = noun; this.detail = detail; }
    verdict(name, kind, shown) {
      const what = name + " is " + (KINDS[kind] || "a " + kind);
      return { right: false, shown, what, why: this.noun ? what + ", not " + this.noun : what + ": " + this.detail };
    }
  }

  function plain(text) {
    // out of backticks, a typeset minus as -, as answers.py reads a cell
    text = text.trim();
    if (text.length >= 2 && text.startsWith("`") && text.endsWith("`")) text = text.slice(1, -1).trim();
    return text.replace(/\u2212/g, "-");
  }

  function repr(text) {
    // as Python writes a string, so that both say the same
    const quote = text.includes("'") && !text.includes('"') ? '"' : "'";
    let body = "";
    for (const ch of text) {
      if (ch === "\\") body += "\\\\";
      else if (ch === quote) body += "\\" + ch;
      else if (ch === "\n") body += "\\n";
      else if (ch === "\t") body += "\\t";
      else if (ch === "\r") body += "\\r";
      else if (ch < " ") body += "\\x" + ch.charCodeAt(0).toString(16).padStart(2, "0");
      else body += ch;
    }
    return quote + body + quote;
  }

  function pySplit(text) { return text.split(/\s+/).filter((s) => s !== ""); }

  function bigint(text) {
    // an integer as written: decimal or 0x..., with its sign
    let sign = 1n;
    if (text[0] === "+" || text[0] === "-") { sign = text[0] === "-" ? -1n : 1n; text = text.slice(1); }
    return sign * BigInt(/^0[xX]/.test(text) ? "0x" + text.slice(2) : text);
  }

  function isScalar(text) {
    return NUMBER.test(text) || CHAR.test(text) || ["true", "false"].includes(text.toLowerCase()) || NULL_WORDS.has(text);
  }

  function tooLong(text) {
    const run = (text.match(/[0-9]+/g) || []).reduce((a, b) => (b.length > a.length ? b : a), "");
    if (run.length <= LONGEST_NUMBER) return null;
    return "a number of " + run.length + " digits (" + run.slice(0, 12) + "\u2026), longer than any value";
  }

  function syntaxProblem(text) {
    if (UNKNOWN_MARKS.has(text) || UNSET_MARKS.has(text) || isScalar(text) || ARRAY_POSITION.test(text)) return null;
    if (text.includes(",") || text.includes(";")) {
      for (let part of text.split(/[,;]/)) {
        part = part.trim();
        if (!UNKNOWN_MARKS.has(part) && !isScalar(part)) {
          return "holds " + repr(part) + ", which is not a number (an array's elements are numbers separated by commas)";
        }
      }
      return null;
    }
    return "is not a number, a pointer's position (-2, tab+2), " + UNSET + " (not yet set) or ? (not asked)";
  }

  function element(value, path) {
    for (const k of path) {
      if (!Array.isArray(value) || !(k >= 0 && k < value.length)) return null;
      value = value[k];
    }
    return value;
  }

  function flatten(value) { return Array.isArray(value) ? value.flatMap(flatten) : [value]; }

  function exactDigits(value) {
    // a positive double's exact decimal digits, and the power of ten of its first
    const bits = new DataView(new ArrayBuffer(8));
    bits.setFloat64(0, value);
    const word = bits.getBigUint64(0);
    let exp = Number((word >> 52n) & 0x7ffn);
    let mant = word & ((1n << 52n) - 1n);
    if (exp) mant |= 1n << 52n; else exp = 1;
    exp -= 1075;  // value = mant * 2^exp
    const digits = exp >= 0 ? (mant << BigInt(exp)).toString() : (mant * 5n ** BigInt(-exp)).toString();
    return { digits, power: digits.length - 1 + Math.min(exp, 0) };
  }

  function pyG(value) {
    // Python's "%g": six digits, rounded half to even from the exact value (toPrecision rounds a tie up)
    if (Number.isNaN(value)) return "nan";
    if (!Number.isFinite(value)) return value > 0 ? "inf" : "-inf";
    if (value === 0) return Object.is(value, -0) ? "-0" : "0";
    let { digits, power } = exactDigits(Math.abs(value));
    let kept = digits.slice(0, 6).padEnd(6, "0");
    const rest = digits.slice(6);
    const half = rest === "" ? -1 : rest[0] > "5" ? 1 : rest[0] < "5" ? -1 : /[1-9]/.test(rest.slice(1)) ? 1 : 0;
    if (half > 0 || (half === 0 && Number(kept[5]) % 2 === 1)) {
      kept = (BigInt(kept) + 1n).toString();
      if (kept.length > 6) { kept = kept.slice(0, 6); power += 1; }
    }
    const sign = value < 0 ? "-" : "";
    const trim = (int, frac) => (frac.replace(/0+$/, "") ? int + "." + frac.replace(/0+$/, "") : int);
    if (power < -4 || power >= 6) {
      return sign + trim(kept[0], kept.slice(1)) + "e" + (power < 0 ? "-" : "+") + String(Math.abs(power)).padStart(2, "0");
    }
    if (power < 0) return sign + trim("0", "0".repeat(-power - 1) + kept);
    return sign + trim(kept.slice(0, power + 1), kept.slice(power + 1));
  }

  function pointerText(points, like) {
    if (points.null) return "null";
    if (points.position === null || points.position === undefined) return points.address + " (no array here)";
    const position = points.position;
    if (NULL_WORDS.has(like) || INTEGER.test(like)) return String(position);
    if (like.includes("[")) return (like.startsWith("&") ? "&" : "") + points.array + "[" + position + "]";
    return position ? points.array + (position > 0 ? "+" : "") + position : points.array;
  }

  function written(kind, value, variable, like) {
    if (Array.isArray(value)) return flatten(value).map((v) => written(variable.element || "int", v, null, like)).join(",");
    if (kind === "pointer") return pointerText(value, UNSET_MARKS.has(like) ? "0" : like);
    if (kind === "bool") return value ? "true" : "false";
    if (kind === "char" && CHAR.test(like || "") && value >= 32 && value < 127) return "'" + String.fromCharCode(Number(value)) + "'";
    if (kind === "float") return pyG(Number(value));
    return String(value);
  }

  function scalarOf(cell, text, kind, name) {
    if (kind === "bool" && ["true", "false"].includes(text.toLowerCase())) return text.toLowerCase() === "true";
    const ch = CHAR.exec(text);
    if (ch) {
      const body = ch[1];
      const c = body.startsWith("\\") ? (ESCAPES[body[1]] !== undefined ? ESCAPES[body[1]] : body[1]) : body;
      return BigInt(c.codePointAt(0));
    }
    if (INTEGER.test(text)) return bigint(text);
    if (NUMBER.test(text) && kind === "float") return Number(text);
    if (NUMBER.test(text)) throw new WrongKind(null, text + " is not " + (kind === "bool" ? "true or false" : "a whole number"));
    if (["true", "false"].includes(text.toLowerCase())) throw new WrongKind("a bool");
    const found = ARRAY_POSITION.exec(text);
    if (NULL_WORDS.has(text) || (found && text !== found[1])) throw new WrongKind("a pointer");  // a bare word is no pointer
    const what = { float: "a number", bool: "true, false or a number", char: "a character such as 'a', or its code" };
    throw new TableError(name + ", " + cell.where + ": " + repr(text) + " is not " + (what[kind] || "a whole number") +
      " (" + cell.column + " is " + (KINDS[kind] || "a " + kind) + ")");
  }

  function decimals(text) {
    const found = /^[+-]?[0-9]*(?:\.([0-9]*))?(?:[eE]([+-]?[0-9]+))?$/.exec(text);
    if (!found) return 0;  // hexadecimal: a whole number
    return (found[1] || "").length - Number(found[2] || 0);
  }

  function same(kind, got, value, text) {
    if (kind === "float") {
      const v = Number(value);
      if (typeof value === "number" && !Number.isFinite(value)) return false;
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

  function judgeList(cell, text, value, variable, name) {
    const kind = variable.element || "int";
    const flat = flatten(value);
    const parts = text.split(/[,;]/).map((p) => p.trim());
    if (parts.length !== flat.length) {
      const what = cell.column + " has " + flat.length + " elements";
      return { right: false, shown: flat.map((v) => written(kind, v, null, "0")).join(","), what,
        why: what + ", and " + parts.length + (parts.length === 1 ? " is" : " are") + " written" };
    }
    let right = true, wrong = null;
    for (let k = 0; k < parts.length; k++) {
      if (UNKNOWN_MARKS.has(parts[k])) continue;
      try {
        right = same(kind, scalarOf(cell, parts[k], kind, name), flat[k], parts[k]) && right;
      } catch (err) {
        if (!(err instanceof WrongKind)) throw err;
        right = false;
        wrong = wrong || err.verdict(cell.column + indexLabel(variable, k), kind, "");
      }
    }
    const verdict = { right, shown: parts.map((p, k) => written(kind, flat[k], null, p)).join(",") };
    if (wrong) { verdict.what = wrong.what; verdict.why = wrong.why; }
    return verdict;
  }

  function judgePointer(cell, text, points, name) {
    if (["true", "false"].includes(text.toLowerCase())) throw new WrongKind("a bool");
    if (NULL_WORDS.has(text)) return { right: Boolean(points.null), shown: pointerText(points, text) };
    const found = INTEGER.test(text) ? null : ARRAY_POSITION.exec(text);
    if (found) {
      const offset = found[2] || ((found[3] || "+") + (found[4] || "0"));
      const right = points.array === found[1] && points.position !== null && points.position !== undefined &&
        BigInt(points.position) === bigint(offset);
      return { right, shown: pointerText(points, text) };
    }
    if (INTEGER.test(text) && !/^[+-]?0x/i.test(text)) {
      return { right: points.position !== null && points.position !== undefined && BigInt(points.position) === bigint(text),
        shown: pointerText(points, text) };
    }
    if (INTEGER.test(text)) {
      return { right: points.address !== null && points.address !== undefined && bigint(points.address) === bigint(text), shown: points.address };
    }
    if (CHAR.test(text)) throw new WrongKind("a char");
    throw new WrongKind(null, text + " is not a whole number of elements");
  }

  // cell: {text, column, where}; variable: {name, kind, value, element, dims}
  function judge(cell, variable, path, name) {
    let kind = variable.kind;
    let value = variable.value;
    const text = plain(cell.text);
    if (tooLong(text)) throw new TableError(name + ", " + cell.where + ": " + tooLong(text));
    const problem = kind === "other" && !path.length ? null : syntaxProblem(text);
    if (problem && text === "'\\'") throw new TableError(name + ", " + cell.where + ": '\\' is a lone backslash: the backslash character is written '\\\\'");
    if (problem) throw new TableError(name + ", " + cell.where + ": " + repr(text) + " " + problem);
    const unset = UNSET_MARKS.has(text);
    if (path.length) {
      value = value !== null ? element(value, path) : null;
      kind = variable.element || "int";
      if (value === null && variable.value !== null) {
        throw new TableError(name + ", " + cell.where + ": " + variable.name + " has no element " + cell.column.slice(variable.name.length));
      }
    }
    if (value === null) return { right: unset, shown: UNSET };
    if (unset) return { right: false, shown: written(kind, value, variable, text) };
    if (kind === "other") return { right: pySplit(text).join(" ") === pySplit(String(value)).join(" "), shown: String(value) };
    if (Array.isArray(value)) return judgeList(cell, text, value, variable, name);
    try {
      if (text.includes(",") || text.includes(";")) throw new WrongKind("an array");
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
          found = data.hints[text].replace(/\{(\d+)\}/g, (_, n) => words[Number(n)]);
          break;
        }
      } catch (err) {
        if (!(err instanceof TableError)) throw err;
      }
    }
    if (found) return verdict.what ? verdict.what + ": " + found : found;
    return verdict.why || null;
  }

  // -- the walk's state at each step ---------------------------------------------------

  function decode(value) {
    if (value === null || typeof value !== "object") return value;
    if (Array.isArray(value)) return value.map(decode);
    if ("i" in value && Object.keys(value).length === 1) return BigInt(value.i);
    if ("f" in value && Object.keys(value).length === 1) return value.f === "nan" ? NaN : value.f === "inf" ? Infinity : -Infinity;
    const out = {};
    for (const k in value) out[k] = decode(value[k]);
    return out;
  }

  const vars = data.vars.map((h, id) => {
    const v = Object.assign({ id }, h);
    v.base = h.address ? BigInt(h.address) : null;
    if (h.kind === "array") {
      v.count = h.dims.reduce((a, b) => a * b, 1);
      v.elsize = v.count ? Math.floor(h.size / v.count) : 0;
    }
    return v;
  });
  const steps = data.steps;
  const changes = steps.map((s) => s.c.map((c) => ({ v: c.v, x: "x" in c ? decode(c.x) : undefined, e: c.e ? c.e.map(([k, x]) => [k, decode(x)]) : null })));

  function advance(state, i) {
    const step = steps[i];
    let layout = state.layout;
    const values = new Map(state.values);
    if (step.fr) {
      layout = step.fr;
      const kept = new Set(layout.flatMap((f) => f[1]));
      for (const id of values.keys()) if (!kept.has(id)) values.delete(id);
      for (const id of kept) if (!state.values.has(id) || !inLayout(state.layout, id)) values.set(id, null);
    }
    for (const c of changes[i]) {
      if (c.e) {
        const arr = values.get(c.v).slice();
        for (const [k, x] of c.e) arr[k] = x;
        values.set(c.v, arr);
      } else {
        values.set(c.v, c.x);
      }
    }
    return { layout, values };
  }

  function inLayout(layout, id) { return layout.some((f) => f[1].includes(id)); }

  const EVERY = 64;  // a full state kept every so many steps, so that a jump replays few
  const kept = [];
  (function () {
    let state = { layout: [], values: new Map() };
    for (let i = 0; i < steps.length; i++) {
      state = advance(state, i);
      if (i % EVERY === 0) kept.push(state);
    }
  })();

  let cached = { i: -1, state: null };
  function stateAt(i) {
    if (cached.i === i) return cached.state;
    let state, from;
    if (cached.i >= 0 && cached.i < i && i - cached.i < EVERY) { state = cached.state; from = cached.i + 1; }
    else { state = kept[Math.floor(i / EVERY)]; from = Math.floor(i / EVERY) * EVERY + 1; }
    for (let k = from; k <= i; k++) state = advance(state, k);
    cached = { i, state };
    return state;
  }

  function changedAt(i) {
    // var id -> true (the whole value), or a Set of the element positions the step changed
    const out = new Map();
    if (steps[i].m) {  // what the walk marked, where that is not what differs from the step before
      for (const [v, mark] of steps[i].m) out.set(v, mark === true ? true : new Set(mark));
      return out;
    }
    for (const c of changes[i]) {
      if (c.e) out.set(c.v, new Set(c.e.map(([k]) => k)));
      else if (vars[c.v].kind === "array" && Array.isArray(c.x)) out.set(c.v, new Set(c.x.map((_, k) => k)));
      else out.set(c.v, true);
    }
    return out;
  }

  function nested(v, value) {
    // an array's flat elements as rows, the way the walk's records hold them
    if (v.kind !== "array" || value === null) return value;
    let out = value;
    for (let d = v.dims.length - 1; d >= 1; d--) {
      const n = v.dims[d];
      const rows = [];
      for (let k = 0; k < out.length; k += n) rows.push(out.slice(k, k + n));
      out = rows;
    }
    return out;
  }

  const labels = steps.map((s) => s.l);
  const byLabel = new Map(labels.map((l, i) => [l, i]));

  function judgeCell(column, stepLabel, text, name) {
    // a learner's cell named as in a table: the innermost frame's name hides an outer one, as in --check
    name = name || "answers";
    const i = byLabel.get(stepLabel);
    const cell = { text, column, where: "line 2, column " + column };
    try {
      const state = stateAt(i);
      const found = COLUMN.exec(column);
      let variable = null;
      for (const [, ids] of state.layout) for (const id of ids) if (vars[id].name === found[1]) variable = vars[id];
      if (!variable) return { right: UNSET_MARKS.has(text), shown: UNSET };
      const path = [...found[2].matchAll(/\[(\d+)\]/g)].map((m) => Number(m[1]));
      return judge(cell, { name: variable.name, kind: variable.kind, element: variable.element, dims: variable.dims,
        value: nested(variable, state.values.get(variable.id)) }, path, name);
    } catch (err) {
      if (err instanceof TableError) return { error: err.message };
      throw err;
    }
  }

  // -- drawing a step ---------------------------------------------------------------

  function el(tag, cls, text) {
    const node = document.createElement(tag);
    if (cls) node.className = cls;
    if (text !== undefined) node.textContent = text;
    return node;
  }

  function hex(n) { return "0x" + n.toString(16); }

  function scalarText(kind, value) {
    if (value === null || value === undefined) return UNSET;
    if (kind === "bool") return value ? "true" : "false";
    if (kind === "char") {
      const n = Number(value);
      return n >= 32 && n < 127 ? "'" + String.fromCharCode(n) + "' " + n : String(value);
    }
    if (kind === "float") return typeof value === "number" ? pyG(value) : String(value);
    return String(value);
  }

  function pointerShown(p) {
    if (p === null) return UNSET;
    if (p.null) return "null";
    if (p.array === null || p.array === undefined || p.position === null || p.position === undefined) return p.address + " (no array here)";
    return p.array + (p.position >= 0 ? "+" : "") + p.position;
  }

  function wholeText(value) {
    if (value === null || value === undefined) return UNSET;
    if (Array.isArray(value)) return "{" + value.map(wholeText).join(", ") + "}";
    if (typeof value === "object" && "address" in value && "position" in value) return pointerShown(value);
    if (typeof value === "object") return "{" + Object.values(value).map(wholeText).join(", ") + "}";
    return String(value);
  }

  function elementLabel(v, k) {
    if (v.dims.length < 2) return "[" + k + "]";
    let out = "", rest = k;
    const idx = [];
    for (let d = v.dims.length - 1; d >= 0; d--) { idx.unshift(rest % v.dims[d]); rest = Math.floor(rest / v.dims[d]); }
    for (const n of idx) out += "[" + n + "]";
    return out;
  }

  function targetOf(p, state) {
    // the array (of any frame) the pointer's position counts in
    if (!p || p.null || p.array === null || p.array === undefined || p.position === null || p.position === undefined) return null;
    let found = null;
    for (const [fn, ids] of state.layout) {
      for (const id of ids) {
        const v = vars[id];
        if (v.kind !== "array" || v.name !== p.array || (p.frame && fn !== p.frame)) continue;
        if (v.base !== null && p.address && v.base + BigInt(v.elsize) * BigInt(p.position) !== BigInt(p.address)) continue;
        found = v;
      }
    }
    return found;
  }

  function whatLies(address, state, except) {
    // the variable whose storage holds the address, when the walk knows one
    for (const [fn, ids] of state.layout) {
      for (const id of ids) {
        const v = vars[id];
        if (id === except || v.base === null || !v.size) continue;
        if (address >= v.base && address < v.base + BigInt(v.size)) {
          if (v.kind === "array" && v.elsize) return fn + "'s " + v.name + elementLabel(v, Number((address - v.base) / BigInt(v.elsize)));
          return fn + "'s " + v.name;
        }
      }
    }
    return null;
  }

  const GHOSTS_SHOWN = 6;  // beyond this a gap stands for the positions between

  function ghostPositions(v, wanted) {
    const out = { before: [], after: [] };
    const low = wanted.filter((p) => p < 0), high = wanted.filter((p) => p >= v.count);
    if (low.length) {
      const lo = Math.min(...low);
      out.before = -lo <= GHOSTS_SHOWN ? range(lo, 0) : [lo, "gap"];
    }
    if (high.length) {
      const hi = Math.max(...high);
      out.after = hi - v.count < GHOSTS_SHOWN ? range(v.count, hi + 1) : ["gap", hi];
    }
    return out;
  }

  function range(a, b) { const out = []; for (let k = a; k < b; k++) out.push(k); return out; }

  function srText(node, text) { node.appendChild(el("span", "sr", text)); }

  // mode: "show", or "guess" (the values the step set become inputs)
  function drawStep(i, container, mode) {
    const state = stateAt(i);
    const changed = changedAt(i);
    container.textContent = "";
    const svg = document.createElementNS(SVG, "svg");
    svg.setAttribute("class", "arrows");
    svg.setAttribute("aria-hidden", "true");
    container.appendChild(svg);
    const wanted = new Map();  // array id -> positions pointed at
    const pointers = [];
    for (const [, ids] of state.layout) {
      for (const id of ids) {
        if (vars[id].kind !== "pointer") continue;
        if (mode === "guess" && changed.has(id)) continue;  // where it points is the question
        const p = state.values.get(id);
        const t = targetOf(p, state);
        if (!t) continue;
        if (!wanted.has(t.id)) wanted.set(t.id, []);
        wanted.get(t.id).push(p.position);
        pointers.push([id, t, p]);
      }
    }
    const faulty = new Map();  // "array id:position" -> the fault
    for (const f of steps[i].faults || []) {
      if (!f.array) continue;
      let array = null;
      for (const [, ids] of state.layout) for (const id of ids) if (vars[id].kind === "array" && vars[id].name === f.array) array = vars[id];
      if (!array) continue;
      for (const p of f.positions) {
        faulty.set(array.id + ":" + p, f);
        if (!wanted.has(array.id)) wanted.set(array.id, []);
        wanted.get(array.id).push(p);
      }
    }
    const inputs = [];
    const said = [];
    const lo = steps[i].lo;
    const leftOut = () => {
      const count = lo.frames === 1 ? "1 frame" : lo.frames + " frames";
      container.appendChild(el("p", "left-out", "\u2026 " + count + " left out \u2026"));
      said.push(count + " left out");
    };
    state.layout.forEach(([fn, ids], depth) => {
      if (lo && depth === lo.at) leftOut();
      const frame = el("section", "frame");
      frame.dataset.frame = fn;
      frame.dataset.depth = depth;
      const h = el("h3", null, fn);
      const line = steps[i].fl[depth];
      if (line !== null && line !== undefined) h.appendChild(el("span", "at", " \u00b7 stands at line " + line));
      frame.appendChild(h);
      for (const id of ids) {
        const v = vars[id];
        const value = state.values.get(id);
        const row = el("div", "var");
        row.dataset.var = depth + ":" + v.name;
        row.dataset.kind = v.kind;
        row.appendChild(el("span", "name", v.name));
        const cells = el("div", "cells");
        const mark = changed.get(id);
        const guessing = mode === "guess" && mark !== undefined;
        if (v.kind === "array") {
          const g = ghostPositions(v, wanted.get(id) || []);
          const perRow = v.dims.length > 1 ? v.dims[v.dims.length - 1] : Math.max(v.count, 1);
          const rows = [];
          for (let k = 0; k < v.count || (k === 0 && !rows.length); k += perRow) rows.push(range(k, Math.min(k + perRow, v.count)));
          rows[0] = g.before.concat(rows[0]);
          rows[rows.length - 1] = rows[rows.length - 1].concat(g.after);
          const parts = [];
          for (const positions of rows) {
            const r = el("div", "row");
            for (const k of positions) {
              if (k === "gap" || k < 0 || k >= v.count) { r.appendChild(ghostCell(v, k, state, faulty.get(v.id + ":" + k))); continue; }
              const elem = value === null ? null : value[k];
              const cell = valueCell(depth + ":" + v.name + ":" + k, elementLabel(v, k), v.element || "int", elem,
                mark instanceof Set && mark.has(k), v.base === null ? null : hex(v.base + BigInt(v.elsize * k)));
              cell.dataset.pos = k;
              if (faulty.has(v.id + ":" + k)) markFault(cell, faulty.get(v.id + ":" + k));
              if (guessing && mark.has(k)) inputs.push(guessInput(cell, v, [k], v.name + elementLabel(v, k)));
              r.appendChild(cell);
              parts.push(guessing && mark.has(k) ? "?" : scalarText(v.element, elem));
            }
            cells.appendChild(r);
          }
          said.push(v.name + " = " + (value === null ? "not yet set" : parts.join(", ")) + (mark ? " (changed)" : ""));
        } else {
          const r = el("div", "row");
          const text = v.kind === "pointer" ? pointerShown(value) : scalarText(v.kind, value);
          const cell = valueCell(depth + ":" + v.name, null, v.kind, value, mark !== undefined, v.address);
          if (value !== null && typeof value === "object" && v.kind !== "pointer") {
            // a struct or a container: its members or elements in one box
            const whole = wholeText(value);
            cell.querySelector(".val").textContent = whole;
            cell.querySelector(".sr").textContent = v.name + " = " + whole + (mark !== undefined ? ", changed by this step" : "");
          }
          if (v.kind === "pointer" && value !== null && !targetOf(value, state)) cell.classList.add("nowhere");
          if (guessing) inputs.push(guessInput(cell, v, [], v.name));
          r.appendChild(cell);
          cells.appendChild(r);
          said.push(v.name + " = " + (guessing ? "?" : value === null ? "not yet set" : text) + (mark ? " (changed)" : ""));
        }
        row.appendChild(cells);
        frame.appendChild(row);
      }
      container.appendChild(frame);
    });
    if (lo && lo.at >= state.layout.length) leftOut();
    drawArrows(container, svg, pointers, changed);
    return { inputs, said };
  }

  function valueCell(ref, index, kind, value, changed, address) {
    const cell = el("div", "cell");
    cell.dataset.ref = ref;
    if (kind === "pointer") cell.classList.add("pointer");
    if (value === null || value === undefined) cell.classList.add("unset");
    if (changed) cell.classList.add("changed");
    cell.appendChild(el("span", "idx", index === null ? "" : index.replace(/^\[|\]$/g, "").replace(/\]\[/g, ",")));
    const box = el("div", "box");
    const shown = kind === "pointer" ? pointerShown(value) : scalarText(kind, value);
    const val = el("span", "val", shown);
    val.setAttribute("aria-hidden", "true");
    box.appendChild(val);
    const name = ref.split(":")[1] + (index || "");
    srText(box, name + " = " + (value === null || value === undefined ? "not yet set" : shown) + (changed ? ", changed by this step" : ""));
    cell.appendChild(box);
    if (address) cell.appendChild(el("span", "addr", address));
    cell.title = name + (address ? " at " + address : "");
    return cell;
  }

  function markFault(cell, f) {
    cell.classList.add("fault");
    const box = cell.querySelector(".box");
    const flag = el("span", "flag", "\u26A0");
    flag.setAttribute("aria-hidden", "true");
    box.appendChild(flag);
    box.querySelector(".sr").textContent += "; undefined behaviour: " + f.text;
  }

  function ghostCell(v, k, state, f) {
    const cell = el("div", "cell ghost");
    const box = el("div", "box");
    if (k === "gap") {
      cell.appendChild(el("span", "idx", "\u2026"));
      box.textContent = "\u2026";
      srText(box, "positions left out");
    } else {
      cell.dataset.ref = "ghost:" + v.id + ":" + k;
      cell.dataset.pos = k;
      cell.appendChild(el("span", "idx", String(k)));
      const address = v.base === null ? null : v.base + BigInt(v.elsize) * BigInt(k);
      const lies = f && f.lives ? f.lives : address === null ? null : whatLies(address, state, v.id);
      const label = el("span", "val", lies ? lies : "outside " + v.name);
      label.setAttribute("aria-hidden", "true");
      box.appendChild(label);
      srText(box, "position " + k + ", outside " + v.name + (lies ? ": " + lies + " lies there" : ": no variable the walk knows lies there"));
      cell.title = "position " + k + " of " + v.name + (address === null ? "" : " at " + hex(address));
      if (address !== null) cell.appendChild(el("span", "addr", hex(address)));
    }
    cell.appendChild(box);
    if (f) markFault(cell, f);
    return cell;
  }

  function drawArrows(container, svg, pointers, changed) {
    const origin = container.getBoundingClientRect();
    svg.setAttribute("width", Math.ceil(container.scrollWidth));
    svg.setAttribute("height", Math.ceil(container.scrollHeight));
    const defs = document.createElementNS(SVG, "defs");
    const marker = document.createElementNS(SVG, "marker");
    const id = "head-" + Math.random().toString(36).slice(2);
    marker.setAttribute("id", id);
    for (const [k, v] of [["viewBox", "0 0 10 10"], ["refX", "10"], ["refY", "5"], ["markerWidth", "7"], ["markerHeight", "7"], ["orient", "auto-start-reverse"], ["markerUnits", "userSpaceOnUse"]]) marker.setAttribute(k, v);
    const head = document.createElementNS(SVG, "path");
    head.setAttribute("d", "M0,0 L10,5 L0,10 z");
    marker.appendChild(head);
    defs.appendChild(marker);
    svg.appendChild(defs);
    for (const [id2, t, p] of pointers) {
      const from = container.querySelector('[data-ref="' + fromRef(id2) + '"] .box');
      const inside = p.position >= 0 && p.position < t.count;
      const toCell = inside ? container.querySelector('.var[data-var="' + depthOf(t.id) + ":" + t.name + '"] .cell[data-pos="' + p.position + '"]:not(.ghost)')
        : container.querySelector('[data-ref="ghost:' + t.id + ":" + p.position + '"]');
      if (!from || !toCell) continue;
      if (!inside) toCell.classList.add("target");
      const to = toCell.querySelector(".box");
      const a = from.getBoundingClientRect(), b = to.getBoundingClientRect();
      const x1 = a.left + 13 - origin.left, y1 = a.top + a.height / 2 - origin.top;  // from the dot at the box's left
      const x2 = b.left + b.width / 2 - origin.left;
      const below = b.top - origin.top > y1;
      const y2 = below ? b.top - origin.top : b.bottom - origin.top;
      const bend = Math.max(24, Math.abs(y2 - y1) / 2);
      const path = document.createElementNS(SVG, "path");
      path.setAttribute("d", "M" + r1(x1) + "," + r1(y1) + " C" + r1(x1) + "," + r1(y1 + (below ? bend : -bend)) + " " +
        r1(x2) + "," + r1(y2 + (below ? -bend : bend)) + " " + r1(x2) + "," + r1(y2));
      path.setAttribute("marker-end", "url(#" + id + ")");
      path.dataset.from = vars[id2].name;
      path.dataset.to = t.name + ":" + p.position;
      if (changed.has(id2)) path.classList.add("changed");
      svg.appendChild(path);
    }
  }

  function r1(n) { return Math.round(n * 10) / 10; }

  let layoutOf = null;
  function depthOf(id) { return layoutOf.findIndex((f) => f[1].includes(id)); }
  function fromRef(id) { return depthOf(id) + ":" + vars[id].name; }

  // -- the page ------------------------------------------------------------------------

  const $ = (id) => document.getElementById(id);
  const slider = $("slider");
  const predict = $("predict");
  let current = 0;
  const answered = new Map();  // step index -> [{ref, written, right, shown}]
  const score = { right: 0, filled: 0 };

  function sourceLine(n) {
    if (data.lines && n >= 1 && n <= data.lines.length) return data.lines[n - 1];
    return data.texts[String(n)] || "";
  }

  function setUp() {
    const name = (data.source || "the program").split("/").pop();
    $("about").textContent = name + ", stepped line by line by " + [data.debugger, data.version].filter(Boolean).join(" ") +
      (data.program ? " in " + data.program : "") + endText();
    const list = $("source");
    if (data.lines) {
      data.lines.forEach((text, k) => { const li = el("li", null, text || " "); li.value = k + 1; li.id = "line-" + (k + 1); list.appendChild(li); });
    } else {
      for (const n of Object.keys(data.texts).map(Number).sort((a, b) => a - b)) {
        const li = el("li", null, data.texts[n]); li.value = n; li.id = "line-" + n; list.appendChild(li);
      }
    }
    slider.max = Math.max(steps.length - 1, 0);
    slider.setAttribute("aria-valuetext", "");
  }

  function endText() {
    if (!data.end) return data.exit_status === null || data.exit_status === undefined ? "" : "; the program exited with status " + data.exit_status;
    if (data.end.kind === "exit") return "; the program exited" + (data.exit_status !== null && data.exit_status !== undefined ? " with status " + data.exit_status : "");
    if (data.end.kind === "signal") return "; the program was stopped by " + (data.end.signal || "a signal");
    if (data.end.kind === "limit") return "; the walk stopped at its step limit";
    if (data.end.kind === "cut") return "; cut at step " + (labels[labels.length - 1] || "0") + " after " + pyG(Number(data.end.seconds || 0)) + " s" +
      (data.end.by === "timeout" ? ": the walk took longer than its --timeout; give it a longer --timeout to see the rest" : "");
    return "";
  }

  function show(i, how) {
    if (!steps.length) { $("where").textContent = "The walk has no steps."; return; }
    i = Math.max(0, Math.min(steps.length - 1, i));
    current = i;
    const step = steps[i];
    layoutOf = stateAt(i).layout;
    const guess = predict.checked && !answered.has(i) && how !== "reveal";
    document.querySelectorAll("#source li.ran, #source li.next").forEach((li) => { li.classList.remove("ran", "next"); li.removeAttribute("aria-current"); });
    const li = $("line-" + step.n);
    if (li) { li.classList.add(guess ? "next" : "ran"); li.setAttribute("aria-current", "step"); }
    const text = sourceLine(step.n).trim();
    $("where").textContent = guess ? "Step " + step.l + " of " + labels[labels.length - 1] + ": what will line " + step.n + " change? (type, then Enter)"
      : "Step " + step.l + " of " + labels[labels.length - 1] + ", line " + step.n + (step.l.includes(".") ? " (in " + (layoutOf[layoutOf.length - 1] || [""])[0] + ")" : "");
    $("where").title = text;
    const notes = $("notes");
    notes.textContent = "";
    for (const note of notesOf(step)) notes.appendChild(el("p", "fault", note));
    const drawn = drawStep(i, $("frames"), guess ? "guess" : "show");
    if (answered.has(i)) markAnswers(i);
    $("summary").textContent = "After step " + step.l + ", line " + step.n + ": " + text + ". " + drawn.said.join("; ") + ".";
    slider.value = i;
    slider.setAttribute("aria-valuetext", "step " + step.l + ", line " + step.n);
    $("first").disabled = $("prev").disabled = i === 0;
    $("next").disabled = $("last").disabled = i === steps.length - 1;
    const hash = "#step=" + step.l;
    if (location.hash !== hash) history.replaceState(null, "", hash);
    if (guess && drawn.inputs.length) drawn.inputs[0].focus();
    if (guess && !drawn.inputs.length) answered.set(i, []);
  }

  function notesOf(step) {
    const out = [];
    for (const f of step.faults || []) out.push("\u26A0 Undefined behaviour at this step: " + f.text);
    const s = step.stop;
    if (s && s.kind === "signal") out.push("\u26A0 The program was stopped by " + (s.signal || "a signal") + (s.address ? " at address " + s.address : "") +
      (s.lives ? " (" + s.lives + ")" : "") + (s.description ? ": " + s.description : ""));
    if (s && s.kind === "exit") out.push("The program exited" + (s.status !== undefined && s.status !== null ? " with status " + s.status : ""));
    if (s && s.kind === "limit") out.push("The walk stopped here: it reached its step limit");
    return out;
  }

  function guessInput(cell, v, path, column) {
    const box = cell.querySelector(".box");
    box.querySelector(".val").textContent = "";
    box.querySelector(".sr").textContent = column + ": your guess";
    cell.classList.remove("unset");
    cell.classList.add("guess");
    const input = el("input");
    input.type = "text";
    input.setAttribute("aria-label", "your guess for " + column);
    input.autocomplete = "off";
    input.dataset.column = column;
    input.dataset.var = v.id;
    input.dataset.path = path.join(",");
    box.insertBefore(input, box.firstChild);
    return input;
  }

  function submit() {
    const i = current;
    const state = stateAt(i);
    const results = [];
    let failed = false;
    document.querySelectorAll("#frames .cell .error").forEach((n) => n.remove());
    for (const input of document.querySelectorAll("#frames input[data-column]")) {
      const text = input.value.trim();
      const v = vars[Number(input.dataset.var)];
      const path = input.dataset.path ? input.dataset.path.split(",").map(Number) : [];
      const cell = { text, column: input.dataset.column, where: "column " + input.dataset.column };
      const ref = input.closest(".cell").dataset.ref;
      if (UNKNOWN_MARKS.has(text)) { results.push({ ref, written: text, skipped: true }); continue; }
      const value = nested(v, state.values.get(v.id));
      const verdictPath = v.kind === "array" && v.dims.length > 1 ? unflat(v, path[0]) : path;
      try {
        const verdict = judge(cell, { name: v.name, kind: v.kind, element: v.element, dims: v.dims, value }, verdictPath, "your guess");
        const hint = verdict.right ? null : hintFor(i, v.kind === "array" ? v.id + ":" + path[0] : String(v.id), cell, verdict);
        results.push({ ref, written: text, right: verdict.right, shown: verdict.shown, hint });
      } catch (err) {
        if (!(err instanceof TableError)) throw err;
        failed = true;
        const note = el("div", "error", err.message.replace(/^your guess, column /, ""));
        note.setAttribute("role", "alert");
        input.closest(".cell").appendChild(note);
      }
    }
    if (failed) return;
    for (const r of results) if (!r.skipped) { score.filled++; if (r.right) score.right++; }
    answered.set(i, results);
    $("score").textContent = "score: " + score.right + " of " + score.filled + " right";
    show(i, "reveal");
  }

  function unflat(v, k) {
    const idx = [];
    for (let d = v.dims.length - 1; d >= 0; d--) { idx.unshift(k % v.dims[d]); k = Math.floor(k / v.dims[d]); }
    return idx;
  }

  function markAnswers(i) {
    for (const r of answered.get(i)) {
      if (r.skipped) continue;
      const cell = document.querySelector('#frames [data-ref="' + r.ref + '"]');
      if (!cell) continue;
      cell.classList.add(r.right ? "right" : "wrong");
      const verdict = el("div", "verdict", r.right ? "\u2714 right: " + r.written : "\u2718 wrong: you said " + r.written + ", the debugger shows " + r.shown);
      cell.appendChild(verdict);
      if (r.hint) cell.appendChild(el("div", "hint", "why: " + r.hint));
    }
  }

  function fromHash() {
    const m = /^#step=([0-9.]+)$/.exec(location.hash);
    if (!m) return null;
    return byLabel.has(m[1]) ? byLabel.get(m[1]) : null;
  }

  function printAll() {
    const out = $("print");
    out.textContent = "";
    for (let i = 0; i < steps.length; i++) {
      const block = el("section", "step");
      block.dataset.step = steps[i].l;
      block.appendChild(el("h2", null, "Step " + steps[i].l + ", line " + steps[i].n));
      block.appendChild(el("p", "ran", sourceLine(steps[i].n).trim()));
      for (const note of notesOf(steps[i])) block.appendChild(el("p", "fault", note));
      const frames = el("div", "frames");
      block.appendChild(frames);
      out.appendChild(block);
      layoutOf = stateAt(i).layout;
      drawStep(i, frames, "show");
    }
    layoutOf = stateAt(current).layout;
  }

  setUp();
  $("first").addEventListener("click", () => show(0));
  $("prev").addEventListener("click", () => show(current - 1));
  $("next").addEventListener("click", () => show(current + 1));
  $("last").addEventListener("click", () => show(steps.length - 1));
  slider.addEventListener("input", () => show(Number(slider.value)));
  $("addresses").addEventListener("change", (e) => {
    document.body.classList.toggle("addresses", e.target.checked);
    if (!document.querySelector("#frames input[data-column]")) show(current);  // typed guesses stay
  });
  predict.addEventListener("change", () => {
    if (predict.checked && answered.has(current) === false && current < steps.length - 1) show(current + 1);
    else show(current);
  });
  document.addEventListener("keydown", (e) => {
    if (e.target instanceof HTMLInputElement && e.target.type === "text") {
      if (e.key === "Enter") { e.preventDefault(); submit(); }
      return;
    }
    if (e.target === slider) return;  // the slider moves itself
    if (e.altKey || e.ctrlKey || e.metaKey) return;
    const to = { ArrowRight: current + 1, ArrowLeft: current - 1, Home: 0, End: steps.length - 1 }[e.key];
    if (to !== undefined) { e.preventDefault(); show(to); }
  });
  window.addEventListener("hashchange", () => {
    const i = fromHash();
    if (i !== null && i !== current) show(i);
    else if (i === null && steps.length) history.replaceState(null, "", "#step=" + steps[current].l);  // no such step: the address names the one shown
  });
  window.addEventListener("beforeprint", printAll);
  window.addEventListener("resize", () => { if (!document.querySelector("#frames input[data-column]")) show(current); });
  // what the tests reach: the same judge the learner's boxes use
  window.pointerSteps = { judgeCell, show, count: steps.length, labels, current: () => current, printAll };
  const start = fromHash();
  show(start === null ? 0 : start);
})();
