"use strict";
// Draws the walk one step at a time from its data: each step holds only what it changed.
(function () {
  const data = JSON.parse(document.getElementById("walk-data").textContent);
  const SVG = "http://www.w3.org/2000/svg";

  // -- words: the data's templates, filled in as Python's str.format fills them ----------

  function fill(template, words) {
    return template.replace(/\{\{|\}\}|\{(\w+)\}/g, (all, key) => (key === undefined ? all[0] : String(words[key])));
  }

  // -- the rules that judge a learner's value: walk/judge/rules.py's, from the page's data ----------

  const RULES = data.rules;
  const MARKS = RULES.marks;
  const UNSET = MARKS.unset;
  const UNSET_MARKS = new Set(MARKS.unset_marks);
  const UNKNOWN_MARKS = new Set(MARKS.unknown_marks);
  const NULL_WORDS = new Set(MARKS.null_words);
  const TRUTHS = MARKS.truths;
  const ESCAPES = MARKS.escapes;
  const LONGEST_NUMBER = MARKS.longest_number;
  const PAGE = RULES.page;
  // a pattern matched whole, as Python's fullmatch; or searched, with the flags its use needs
  const whole = (key) => new RegExp("^(?:" + RULES.patterns[key] + ")$", "u");
  const searched = (key, flags) => new RegExp(RULES.patterns[key], "u" + (flags || ""));
  const NUMBER = whole("number"), INTEGER = whole("integer"), HEXADECIMAL = whole("hexadecimal"), CHAR = whole("char");
  const ARRAY_POSITION = whole("array_position"), COLUMN = whole("column"), DECIMALS = whole("decimals");
  const SEPARATOR = searched("separator"), BRACES = searched("braces", "g"), BLANKS = searched("blanks", "g");
  const DIGITS = searched("digits", "g"), INDEX = searched("index", "g");
  const EDGES = new RegExp("^(?:" + RULES.patterns.blanks + ")|(?:" + RULES.patterns.blanks + ")$", "gu");

  const say = (key, words) => fill(RULES.messages[key], words || {});
  const kindNoun = (kind) => RULES.kinds[kind] || say("a_kind", { kind });

  // a cell that is no value: the whole line, and its parts for a guess's list
  class TableError extends Error {
    constructor(name, where, why) { super(say("refused", { name, where, why })); this.where = where; this.why = why; }
  }

  // a value of another kind than the cell's: wrong, for a reason (noun: the kind it is, or detail: why it fits not)
  class WrongKind extends Error {
    constructor(noun, detail) { super(noun || detail); this.noun = noun; this.detail = detail; }
    verdict(name, kind, shown) {
      const what = say("is_kind", { name, kind: kindNoun(kind) });
      return { right: false, shown, what, why: this.noun ? say("not_kind", { what, noun: this.noun }) : say("because", { what, detail: this.detail }) };
    }
  }

  function strip(text) { return text.replace(EDGES, ""); }  // as Python's str.strip: its blanks at either end

  function plain(text) {
    // out of backticks, a typeset minus as -, as answers.py reads a cell
    text = strip(text);
    const quote = MARKS.quote;
    if (text.length >= 2 && text.startsWith(quote) && text.endsWith(quote)) text = strip(text.slice(quote.length, -quote.length));
    return text.split(MARKS.minus).join("-");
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

  function pySplit(text) { return text.split(BLANKS).filter((s) => s !== ""); }

  function bigint(text) {
    // an integer as written: decimal or 0x..., with its sign
    let sign = 1n;
    if (text[0] === "+" || text[0] === "-") { sign = text[0] === "-" ? -1n : 1n; text = text.slice(1); }
    return sign * BigInt(HEXADECIMAL.test(text) ? "0x" + text.slice(2) : text);
  }

  function isScalar(text) {
    return NUMBER.test(text) || CHAR.test(text) || TRUTHS.includes(text.toLowerCase()) || NULL_WORDS.has(text);
  }

  function tooLong(text) {
    const run = (text.match(DIGITS) || []).reduce((a, b) => (b.length > a.length ? b : a), "");
    if (run.length <= LONGEST_NUMBER) return null;
    return say("too_long", { count: run.length, start: run.slice(0, 12) });
  }

  function syntaxProblem(text) {
    if (UNKNOWN_MARKS.has(text) || UNSET_MARKS.has(text) || isScalar(text) || ARRAY_POSITION.test(text)) return null;
    if (SEPARATOR.test(text)) {
      for (let part of text.split(SEPARATOR)) {
        part = strip(part);
        if (!UNKNOWN_MARKS.has(part) && !UNSET_MARKS.has(part) && !isScalar(part)) return say("no_element_value", { part: repr(part) });
      }
      return null;
    }
    return say("no_kind_of_value", { unset: UNSET });
  }

  function element(value, path) {
    for (const k of path) {
      if (!Array.isArray(value) || !(k >= 0 && k < value.length)) return null;
      value = value[k];
    }
    return value;
  }

  function flatten(value) { return Array.isArray(value) ? value.flatMap(flatten) : [value]; }

  function pointerText(points, like) {
    if (points.null) return say("null");
    if (points.position === null || points.position === undefined) return say("no_array", { address: points.address });
    const position = points.position;
    const array = points.owner || points.array;
    if (NULL_WORDS.has(like) || INTEGER.test(like)) return String(position);
    if (like.includes("[")) return (like.startsWith("&") ? "&" : "") + array + "[" + position + "]";
    return position ? array + (position > 0 ? "+" : "") + position : array;
  }

  function tablePointerText(points) {
    // as records.pointer_text writes a pointer to no array's element: &pt.y, or its address
    const gone = points.dangling ? MARKS.gone : "";
    return points.path ? "&" + points.path + gone : points.address + gone;
  }

  // -- expressions over the program's names, read from the step's memory as walk/expressions.py reads them --

  class Unknown extends Error {}
  const unknown = (reason, words) => new Unknown(say(reason, words));
  const TOKEN = searched("token", "y"), WORD = whole("name"), LITERAL = whole("literal"), TEXT = whole("text");

  function tokens(text) {
    const out = [];
    text = strip(text);
    TOKEN.lastIndex = 0;
    while (TOKEN.lastIndex < text.length) {
      const at = TOKEN.lastIndex;
      const found = TOKEN.exec(text);
      if (!found || TOKEN.lastIndex === at) throw new SyntaxError(text);
      out.push(found.slice(1).find((g) => g !== undefined));
    }
    return out;
  }

  function parse(text) {
    // expr := unary (('+' | '-') unary)*; unary := '*' unary | '&' unary | '-' unary | postfix;
    // postfix := primary ('[' expr ']' | '.' name | '->' name)*; primary := name | #n | number | '(' expr ')'
    const list = tokens(text);
    let at = 0;
    const peek = () => (at < list.length ? list[at] : null);
    const take = (want) => {
      const got = peek();
      if (got === null || (want !== undefined && got !== want)) throw new SyntaxError(text);
      at++;
      return got;
    };
    const expr = () => {
      let tree = unary();
      while (peek() === "+" || peek() === "-") { const op = take(); tree = [op, tree, unary()]; }
      return tree;
    };
    const unary = () => {
      if (peek() === "*" || peek() === "&") { const op = take(); return [op === "*" ? "deref" : "address", unary()]; }
      if (peek() === "-") { take(); return ["neg", unary()]; }
      return postfix();
    };
    const postfix = () => {
      let tree = primary();
      while (["[", ".", "->"].includes(peek())) {
        const op = take();
        if (op === "[") { const index = expr(); take("]"); tree = ["index", tree, index]; continue; }
        const name = take();
        if (!WORD.test(name)) throw new SyntaxError(text);
        tree = [op === "." ? "member" : "arrow", tree, name];
      }
      return tree;
    };
    const primary = () => {
      const got = take();
      if (got === "(") { const tree = expr(); take(")"); return tree; }
      if (LITERAL.test(got)) return ["number", BigInt(got)];
      if (got.startsWith("#") || WORD.test(got)) return ["name", got];
      throw new SyntaxError(text);
    };
    const tree = expr();
    if (peek() !== null) throw new SyntaxError(text);
    return tree;
  }

  function isExpression(text) {
    try { parse(text); return true; } catch (err) { if (err instanceof SyntaxError) return false; throw err; }
  }

  function shapeOfVar(v) {
    return { kind: v.kind, size: v.size, element: v.element, dims: v.dims, fields: v.fields, target_size: v.target_size };
  }

  function countOf(shape) { return (shape.dims || []).reduce((a, b) => a * b, 1); }

  function elementOf(shape) {
    const total = countOf(shape);
    const size = total ? Math.floor(shape.size / total) : null;
    const kind = shape.element || "int";
    let out = { kind, size, fields: kind === "struct" ? shape.fields : null };
    if (shape.dims && shape.dims.length > 1) {
      const inner = shape.dims.slice(1);
      out = { kind: "array", size: size * countOf({ dims: inner }), element: kind, dims: inner, fields: out.fields };
    }
    return out;
  }

  function memoryOf(state) {
    const names = new Map(), regions = new Map(), tops = [], ids = [];
    for (const [, list] of state.layout) ids.push(...list);
    for (const id of ids) {
      const v = vars[id];
      regions.set(v.region + "\u0000" + v.name, id);
      if (v.kind !== "other" && v.base !== null && v.size && !v.refers) tops.push(id);
    }
    for (const id of ids) if (vars[id].holder === "globals" || vars[id].holder === "heap") names.set(vars[id].name, id);
    for (const id of ids) if (!vars[id].holder || vars[id].holder === "frame") names.set(vars[id].name, id);
    const valueOf = (id) => nested(vars[id], state.values.get(id) === undefined ? null : state.values.get(id));
    return { names, regions, tops, valueOf };
  }

  function placeOf(memory, id) {
    const v = vars[id];
    return { place: true, address: v.base, shape: shapeOfVar(v), value: memory.valueOf(id), region: v.region, path: v.name };
  }

  function named(memory, name, region) {
    const id = region === null || region === undefined ? memory.names.get(name) : memory.regions.get(region + "\u0000" + name);
    if (id === undefined) throw unknown("out_of_scope", { name });
    if (vars[id].base === null) throw unknown("no_memory", { name });
    if (vars[id].kind === "vector" || vars[id].kind === "string") throw unknown("no_buffer");
    return placeOf(memory, id);
  }

  function descend(place, address, size) {
    for (;;) {
      const shape = place.shape;
      if (place.address === address && (size === null || shape.size === size)) return place;
      if (shape.kind === "array") {
        const element = elementOf(shape);
        if (!element.size) return null;
        const k = Number((address - place.address) / BigInt(element.size));
        const length = shape.dims ? shape.dims[0] : (place.value || []).length;
        if (!(k >= 0 && k < length) || address < place.address) return null;
        const value = Array.isArray(place.value) && k < place.value.length ? place.value[k] : null;
        place = { place: true, address: place.address + BigInt(k * element.size), shape: element, value, region: place.region, path: place.path + "[" + k + "]" };
      } else if (shape.kind === "struct") {
        const field = (shape.fields || []).find((f) => place.address + BigInt(f.offset) <= address && address < place.address + BigInt(f.offset + f.size));
        if (!field) return null;
        const value = place.value && typeof place.value === "object" ? place.value[field.name] : null;
        place = { place: true, address: place.address + BigInt(field.offset), shape: field, value, region: place.region, path: place.path + "." + field.name };
      } else {
        return null;
      }
    }
  }

  function placeAt(memory, address, size) {
    for (const id of memory.tops) {
      const v = vars[id];
      if (!(v.base <= address && address < v.base + BigInt(v.size || 0))) continue;
      const found = descend(placeOf(memory, id), address, size);
      if (found) return found;
    }
    return null;
  }

  const isPlace = (got) => got !== null && typeof got === "object" && got.place === true;
  const isPointer = (got) => got !== null && typeof got === "object" && got.pointer === true;
  const isNumber = (got) => typeof got === "bigint" || (isPlace(got) && ["int", "char", "bool"].includes(got.shape.kind));

  function evaluate(text, state) {
    // a place (a part of an object), a pointer or a number; Unknown when it names what is not there
    return evaluation(memoryOf(state), null).of(parse(text));
  }

  function evaluation(memory, region) {
    const self = {
      of(tree) {
        const kind = tree[0];
        if (kind === "number") return tree[1];
        if (kind === "name") return named(memory, tree[1], region);
        if (kind === "neg") return -self.number(self.of(tree[1]));
        if (kind === "address") {
          const got = self.of(tree[1]);
          if (!isPlace(got)) throw unknown("no_address");
          return { pointer: true, address: got.address, size: got.shape.size, within: [got.path, got.address, got.address + BigInt(got.shape.size || 0)] };
        }
        if (kind === "deref") return self.deref(self.pointer(self.of(tree[1])));
        if (kind === "index") {
          const base = self.of(tree[1]), index = self.number(self.of(tree[2]));
          return self.deref(self.step(self.pointer(base), index));
        }
        if (kind === "member" || kind === "arrow") {
          let got = self.of(tree[1]);
          if (kind === "arrow") got = self.deref(self.pointer(got));
          if (!isPlace(got) || got.shape.kind !== "struct") throw unknown("no_members", { name: tree[2] });
          const field = (got.shape.fields || []).find((f) => f.name === tree[2]);
          if (!field) throw unknown("no_member", { name: tree[2] });
          const value = got.value && typeof got.value === "object" ? got.value[field.name] : null;
          return { place: true, address: got.address + BigInt(field.offset), shape: field, value, region: got.region, path: got.path + "." + field.name };
        }
        if (kind === "+" || kind === "-") {
          let left = self.of(tree[1]), right = self.of(tree[2]);
          const sign = kind === "+" ? 1n : -1n;
          if (isPlace(right) && !["array", "pointer", "vector", "string"].includes(right.shape.kind) && kind === "+") [left, right] = [right, left];
          if (isNumber(right)) {
            right = self.number(right);
            if (isNumber(left)) return self.number(left) + sign * right;
            return self.step(self.pointer(left), sign * right);
          }
          throw unknown("no_sum");
        }
        throw unknown("unreadable", { tree: kind });
      },
      number(got) {
        if (typeof got === "bigint") return got;
        if (isPlace(got) && ["int", "char", "bool"].includes(got.shape.kind) && got.value !== null && got.value !== undefined) return BigInt(got.value === true ? 1 : got.value === false ? 0 : got.value);
        if (isPlace(got) && ["int", "char", "bool"].includes(got.shape.kind)) throw unknown("not_set");
        throw unknown("not_number");
      },
      pointer(got) {
        if (isPointer(got)) return got;
        if (isPlace(got) && got.shape.kind === "pointer") {
          const points = got.value;
          if (!points || typeof points !== "object") throw unknown("not_set");
          return { pointer: true, address: BigInt(points.address), size: got.shape.target_size || null, points };
        }
        if (isPlace(got) && got.shape.kind === "array") {
          const size = elementOf(got.shape).size;
          const count = got.shape.dims ? got.shape.dims[0] : (got.value || []).length;
          return { pointer: true, address: got.address, size, within: [got.path, got.address, got.address + BigInt(count * (size || 0))] };
        }
        throw unknown("not_pointer");
      },
      step(pointer, k) {
        if (k && !pointer.size) throw unknown("uncounted");
        return Object.assign({}, pointer, { address: pointer.address + k * BigInt(pointer.size || 0) });
      },
      deref(pointer) {
        if (pointer.address === 0n) throw unknown("null_pointer");
        const found = placeAt(memory, pointer.address, pointer.size === undefined ? null : pointer.size);
        if (!found) throw unknown("nothing_there", { address: hex(pointer.address) });
        return found;
      },
    };
    return self;
  }

  function asValue(got, name) {
    // what an evaluation found, as a variable a cell is judged against
    if (isPlace(got)) return Object.assign({}, got.shape, { name, kind: got.shape.kind || "int", value: got.value });
    if (isPointer(got)) return { name, kind: "pointer", value: { address: hex(got.address), position: null } };
    return { name, kind: "int", value: got };
  }

  function pointsByExpression(text, state, points) {
    // whether a pointer's cell is an expression the array's rules do not read: &pt.y, &wsk, p+1, #1+2
    if (NULL_WORDS.has(text) || INTEGER.test(text) || !isExpression(text)) return false;
    const found = ARRAY_POSITION.exec(text);
    if (found) {
      const id = memoryOf(state).names.get(found[1]);
      if (id === undefined || vars[id].kind === "array" || points.array === found[1]) return false;
      return strip(text).startsWith("&") || vars[id].kind === "pointer";
    }
    return true;
  }

  function judgePointerExpression(cell, points, state, name) {
    const fail = (why) => new TableError(name, cell.where, say("names_nothing", { text: cell.text, why }));
    let got;
    try {
      got = evaluate(cell.text, state);
      if (isPlace(got) && ["array", "vector", "string", "pointer"].includes(got.shape.kind)) got = evaluation(null, null).pointer(got);
    } catch (err) {
      if (err instanceof Unknown) throw fail(err.message);
      throw err;
    }
    if (!isPointer(got)) throw new TableError(name, cell.where, say("no_pointer", { text: cell.text }));
    const right = !points.null && BigInt(points.address) === got.address;
    const known = (points.position !== null && points.position !== undefined) || points.null;
    return { right, shown: known ? pointerText(points, cell.text) : tablePointerText(points) };
  }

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
    if (kind === "char" && CHAR.test(like || "") && value >= 32 && value < 127) return "'" + String.fromCharCode(Number(value)) + "'";
    if (kind === "float") return pyG(Number(value));
    return String(value);
  }

  function scalarOf(cell, text, kind, name) {
    if (kind === "bool" && TRUTHS.includes(text.toLowerCase())) return TRUTHS.indexOf(text.toLowerCase()) === 1;
    const ch = CHAR.exec(text);
    if (ch) {
      const body = ch[1];
      const c = body.startsWith("\\") ? (ESCAPES[body[1]] !== undefined ? ESCAPES[body[1]] : body[1]) : body;
      return BigInt(c.codePointAt(0));
    }
    if (INTEGER.test(text)) return bigint(text);
    if (NUMBER.test(text) && kind === "float") return Number(text);
    if (NUMBER.test(text)) throw new WrongKind(null, say(kind === "bool" ? "not_truth" : "not_whole", { text }));
    if (TRUTHS.includes(text.toLowerCase())) throw new WrongKind(kindNoun("bool"));
    const found = ARRAY_POSITION.exec(text);
    if (NULL_WORDS.has(text) || (found && text !== found[1])) throw new WrongKind(kindNoun("pointer"));  // a bare word is no pointer
    const expected = RULES.expected[kind] || RULES.expected.int;
    throw new TableError(name, cell.where, say("not_expected", { text: repr(text), expected, column: cell.column, kind: kindNoun(kind) }));
  }

  function decimals(text) {
    const found = DECIMALS.exec(text);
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
      const right = points.array === found[1] && points.position !== null && points.position !== undefined &&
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

  // cell: {text, column, where}; variable: {name, kind, value, element, dims, fields}; state: the step's, where
  // a pointer written as an expression is evaluated
  function judge(cell, variable, path, name, state) {
    let kind = variable.kind;
    let value = variable.value;
    const text = plain(cell.text);
    if (tooLong(text)) throw new TableError(name, cell.where, tooLong(text));
    if (!path.length && value !== null && value !== undefined && !UNSET_MARKS.has(text) && !UNKNOWN_MARKS.has(text)) {
      const plainCell = Object.assign({}, cell, { text });
      if (["struct", "vector", "string"].includes(kind) || (kind === "array" && (variable.element === "struct" || TEXT.test(text)))) {
        return judgeWhole(plainCell, variable, name, state);
      }
      if (kind === "pointer" && state && pointsByExpression(text, state, value)) return judgePointerExpression(plainCell, value, state, name);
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
  // For the whole walk, so that boxes keep their places from step to step: the positions outside
  // each array that any pointer or fault reaches, the pointers that ever leave each array, and
  // the widest text each variable shows.
  const reserved = { ghosts: new Map(), leaving: new Map(), chars: new Map(), aimed: new Set() };
  (function () {
    let state = { layout: [], values: new Map() };
    for (let i = 0; i < steps.length; i++) {
      state = advance(state, i);
      if (i % EVERY === 0) kept.push(state);
      reserve(state, i);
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
    const cell = { text, column, where: say("where", { line: 2, column }) };
    try {
      const state = stateAt(i);
      const found = COLUMN.exec(column);
      const names = memoryOf(state).names;
      const id = found ? names.get(found[1]) : undefined;
      const notShown = { right: UNSET_MARKS.has(plain(text)), shown: UNSET };  // not in scope at this step
      if (found && id === undefined) return notShown;
      if (found && (!found[2] || !["pointer", "vector", "string"].includes(vars[id].kind))) {
        const variable = vars[id];
        const path = [...found[2].matchAll(INDEX)].map((m) => Number(m[1]));
        const value = state.values.get(variable.id);
        return judge(cell, { name: variable.name, kind: variable.kind, element: variable.element, dims: variable.dims, fields: variable.fields,
          value: nested(variable, value === undefined ? null : value) }, path, name, state);
      }
      let got;
      try {
        got = evaluate(column, state);
      } catch (err) {
        if (err instanceof Unknown || err instanceof SyntaxError) return notShown;
        throw err;
      }
      return judge(cell, asValue(got, column), [], name, state);
    } catch (err) {
      if (err instanceof TableError) return { error: err.message };
      throw err;
    }
  }

  // -- text of values and addresses ----------------------------------------------------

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

  function el(tag, cls, text) {
    const node = document.createElement(tag);
    if (cls) node.className = cls;
    if (text !== undefined) node.textContent = text;
    return node;
  }

  function hidden(text) {
    // a mark for the eye only: the words beside it say the same
    const node = el("span", "mark", text);
    node.setAttribute("aria-hidden", "true");
    return node;
  }

  function hex(n) { return "0x" + n.toString(16); }

  function shortHex(n) {
    // the last four digits tell neighbours apart and keep a cell its width; the whole is in the title
    const digits = n.toString(16);
    return digits.length <= 4 ? "0x" + digits : "\u2026" + digits.slice(-4);
  }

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
    // as records.pointer_text writes it for the page: tab+2, &pt.y, and (dangling) once what it pointed at is gone
    if (p === null || p === undefined) return UNSET;
    if (p.null) return "null";
    const gone = p.dangling ? MARKS.gone : "";
    const name = p.owner || p.array;
    if (name !== null && name !== undefined && p.position !== null && p.position !== undefined) {
      return (p.position === 0 ? name : name + (p.position > 0 ? "+" : "") + p.position) + gone;
    }
    if (p.path) return "&" + p.path + gone;
    return say("no_array", { address: p.address });
  }

  function shownText(v, value) { return v.kind === "pointer" ? pointerShown(value) : scalarText(v.kind, value); }

  function wholeText(value) {
    if (value === null || value === undefined) return UNSET;
    if (Array.isArray(value)) return "{" + value.map(wholeText).join(", ") + "}";
    if (typeof value === "object" && "address" in value && "position" in value) return pointerShown(value);
    if (typeof value === "object") return "{" + Object.values(value).map(wholeText).join(", ") + "}";
    return String(value);
  }

  // -- structs: a box with a field for each member, nested ones boxed in theirs ------------

  function elementShape(shape) { return { kind: shape.element || "int", fields: shape.fields || null }; }

  function isRecord(shape) { return shape.kind === "struct" && Array.isArray(shape.fields); }

  function dimsOf(shape, value) { return shape.dims || [Array.isArray(value) ? value.length : 0]; }

  function leafCount(shape) {
    if (isRecord(shape)) return shape.fields.reduce((n, f) => n + leafCount(f), 0);
    if (shape.kind === "array") return dimsOf(shape).reduce((a, b) => a * b, 1) * leafCount(elementShape(shape));
    return 1;
  }

  function leavesOf(shape, value, path, out) {
    // [{path, kind, value}] of each scalar or pointer, in the order the walk counts its changes
    if (isRecord(shape)) {
      for (const f of shape.fields) leavesOf(f, value === null || value === undefined ? null : value[f.name], path + "." + f.name, out);
    } else if (shape.kind === "array" && shape.dims) {
      const n = shape.dims.reduce((a, b) => a * b, 1);
      const items = value === null || value === undefined ? new Array(n).fill(null) : flatten(value);
      for (let k = 0; k < n; k++) leavesOf(elementShape(shape), items[k], path + dimsLabel(shape.dims, k), out);
    } else {
      out.push({ path, kind: shape.kind, value: value === undefined ? null : value });
    }
    return out;
  }

  function dimsLabel(dims, k) {
    let out = "";
    for (let d = dims.length - 1; d >= 0; d--) { out = "[" + (k % dims[d]) + "]" + out; k = Math.floor(k / dims[d]); }
    return out;
  }

  function varLeaves(v, value) {
    // a struct's leaves, or those of an array of structs element by element
    if (v.kind === "array") {
      const out = [];
      for (let k = 0; k < v.count; k++) leavesOf(elementShape(v), value === null ? null : value[k], elementLabel(v, k), out);
      return out;
    }
    return leavesOf(v, value, "", []);
  }

  function hasFields(v) { return Array.isArray(v.fields) && (v.kind === "struct" || (v.kind === "array" && v.element === "struct")); }

  // ctx: {v, depth, mark (true, or a Set of leaf places), guessing, inputs, leaf (the next leaf's place)}
  function recordCell(ctx, ref, label, name, shape, value, at) {
    const cell = el("div", "cell record");
    if (ref) cell.dataset.ref = ref;
    cell.appendChild(el("span", "idx", label));
    const box = el("div", "box");
    const fields = el("div", "fields");
    for (const f of shape.fields) {
      const sub = value === null || value === undefined ? null : value[f.name];
      fields.appendChild(memberCell(ctx, f, sub, name + "." + f.name, f.name, at === null ? null : at + BigInt(f.offset || 0)));
    }
    box.appendChild(fields);
    srText(box, name + " = " + (value === null || value === undefined ? "not yet set" : wholeText(value)));
    cell.appendChild(box);
    cell.title = name + (at !== null ? " at " + hex(at) : "");
    return cell;
  }

  function memberCell(ctx, shape, value, name, label, at) {
    if (isRecord(shape)) return recordCell(ctx, ctx.depth + ":" + name, label, name, shape, value, at);
    if (shape.kind === "array" && shape.dims) {
      // a member array: a field holding its elements
      const cell = el("div", "cell record");
      cell.dataset.ref = ctx.depth + ":" + name;
      cell.appendChild(el("span", "idx", label));
      const box = el("div", "box");
      const fields = el("div", "fields");
      const n = shape.dims.reduce((a, b) => a * b, 1);
      const items = value === null || value === undefined ? new Array(n).fill(null) : flatten(value);
      const size = n ? Math.floor((shape.size || 0) / n) : 0;
      for (let k = 0; k < n; k++) {
        const index = dimsLabel(shape.dims, k);
        fields.appendChild(memberCell(ctx, elementShape(shape), items[k], name + index, index.slice(1, -1).replace(/\]\[/g, ","),
          at === null ? null : at + BigInt(size * k)));
      }
      box.appendChild(fields);
      srText(box, name + " = " + (value === null || value === undefined ? "not yet set" : wholeText(value)));
      cell.appendChild(box);
      return cell;
    }
    const k = ctx.leaf++;
    const changed = ctx.mark === true || (ctx.mark instanceof Set && ctx.mark.has(k));
    const cell = valueCell(ctx.depth + ":" + name, label, shape.kind, value, changed && !ctx.guessing, shape.kind === "pointer" ? null : at, name);
    cell.dataset.leaf = k;
    cell.style.setProperty("--chars", reserved.chars.get(ctx.v.id + ":" + k) || 1);
    if (shape.kind === "pointer" && !ctx.guessing) heldAddress(cell, value);
    if (ctx.guessing && changed) ctx.inputs.push(guessInput(cell, ctx.v, [], name, k));
    return cell;
  }

  function textOf(v, value) {
    // a char array's text up to its first NUL, as the table shows it beside the elements
    const string = v.kind === "string";
    if (!string && (v.kind !== "array" || v.element !== "char" || v.dims.length !== 1) || !Array.isArray(value)) return null;
    let out = "";
    for (const code of value) {
      if (code === null || code === undefined) return null;
      const n = Number(code);
      if (n === 0) return '"' + out + '"';
      out += n >= 32 && n < 127 ? String.fromCharCode(n) : "\\x" + (n & 0xff).toString(16).padStart(2, "0");
    }
    return string ? '"' + out + '"' : null;  // a char array with no NUL holds no string
  }

  function pathTarget(p, state) {
    // the box a pointer to no array's element points at: a variable, a struct or one of its members
    if (!p || p.null || !p.path || targetOf(p, state)) return null;
    const m = /^([^.[]+)(.*)$/u.exec(p.path);
    if (!m) return null;
    let found = null;
    state.layout.forEach(([, ids], depth) => {
      for (const id of ids) {
        if (vars[id].name === m[1] && (!p.region || !vars[id].region || vars[id].region === p.region)) found = { id, ref: depth + ":" + p.path };
      }
    });
    return found;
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

  function faultArray(f, state) {
    let array = null;
    for (const [, ids] of state.layout) for (const id of ids) if (vars[id].kind === "array" && vars[id].name === f.array) array = vars[id];
    return array;
  }

  function addTo(map, key, value) {
    if (!map.has(key)) map.set(key, []);
    if (!map.get(key).includes(value)) map.get(key).push(value);
  }

  function reserve(state, i) {
    for (const [, ids] of state.layout) {
      for (const id of ids) {
        const v = vars[id], value = state.values.get(id);
        if (hasFields(v)) {
          varLeaves(v, value === undefined ? null : value).forEach((leaf, k) => {
            const key = id + ":" + k;
            const text = leaf.kind === "pointer" ? pointerShown(leaf.value) : scalarText(leaf.kind, leaf.value);
            reserved.chars.set(key, Math.max(reserved.chars.get(key) || 1, text.length));
          });
          continue;
        }
        const width = v.kind === "array" ? widestChanged(v, id, i) : shownText(v, value).length;
        reserved.chars.set(id, Math.max(reserved.chars.get(id) || 1, width));
        if (v.kind !== "pointer") continue;
        const aimed = pathTarget(value, state);
        if (aimed && !hasFields(vars[aimed.id]) && vars[aimed.id].kind !== "array") reserved.aimed.add(aimed.id);
        const t = targetOf(value, state);
        if (t && (value.position < 0 || value.position >= t.count)) {
          addTo(reserved.ghosts, t.id, value.position);
          addTo(reserved.leaving, t.id, id);
        }
      }
    }
    for (const f of steps[i].faults || []) {
      const array = f.array ? faultArray(f, state) : null;
      if (array) for (const p of f.positions) if (p < 0 || p >= array.count) addTo(reserved.ghosts, array.id, p);
    }
  }

  function widestChanged(v, id, i) {
    // the widest element the step gave the array: the others it left as the steps before did
    let widest = 1;
    for (const c of changes[i]) {
      if (c.v !== id) continue;
      for (const x of c.e ? c.e.map((e) => e[1]) : c.x || []) widest = Math.max(widest, scalarText(v.element, x).length);
    }
    return widest;
  }

  // An array longer than LONG_ARRAY is drawn by its first and last EDGE elements, the first
  // CHANGES_SHOWN the step changed and those a pointer stands in, with a box for each run left
  // out that draws the array whole when pressed; as the table shows it (records.LONG_ARRAY).
  const LONG_ARRAY = 64, EDGE = 3, CHANGES_SHOWN = 8;
  const expanded = new Set();  // the long arrays the learner asked to see whole

  function shownPositions(v, mark, pointed) {
    // the positions drawn, and {more, from} for each run left out
    if (v.count <= LONG_ARRAY || v.dims.length > 1 || expanded.has(v.id)) return range(0, v.count);
    const keep = new Set(range(0, EDGE).concat(range(v.count - EDGE, v.count)));
    if (mark instanceof Set) for (const k of [...mark].sort((a, b) => a - b).slice(0, CHANGES_SHOWN)) keep.add(k);
    for (const k of pointed) if (k >= 0 && k < v.count) keep.add(k);
    const out = [];
    let last = -1;
    for (const k of [...keep].sort((a, b) => a - b)) {
      if (k > last + 1) out.push({ more: k - last - 1, from: last + 1 });
      out.push(k);
      last = k;
    }
    return out;
  }

  function pointedIn(v, state) {
    // the positions of v the pointers of the step stand in
    const out = [];
    for (const [, ids] of state.layout) for (const id of ids) {
      const p = vars[id].kind === "pointer" ? state.values.get(id) : null;
      if (p && targetOf(p, state) === v) out.push(p.position);
    }
    return out;
  }

  function moreCell(v, gap) {
    const cell = el("div", "cell more");
    cell.appendChild(el("span", "idx", "\u2026"));
    const button = el("button", "box", "\u2026 " + gap.more + " more");
    button.type = "button";
    button.setAttribute("aria-label", plural(gap.more, "element") + " of " + v.name + " left out, from " + v.name +
      elementLabel(v, gap.from) + ": show all " + v.count);
    button.title = "show all " + v.count + " elements of " + v.name;
    button.addEventListener("click", () => { expanded.add(v.id); show(current); });
    cell.appendChild(button);
    return cell;
  }

  const GHOSTS_SHOWN = 6;  // further out, a gap stands for the positions between

  function ghostPositions(v) {
    // the positions drawn outside the array: the same at every step of the walk
    const wanted = reserved.ghosts.get(v.id) || [];
    const side = (list, near, far) => {
      if (!list.length) return [];
      const out = Math.abs(far(list) - near) < GHOSTS_SHOWN ? range(Math.min(far(list), near), Math.max(far(list), near) + 1)
        : [...new Set(list)].sort((a, b) => a - b);
      const withGaps = [];
      for (const k of out) {
        if (withGaps.length && k - withGaps[withGaps.length - 1] > 1) withGaps.push("gap");
        withGaps.push(k);
      }
      return withGaps;
    };
    const before = side(wanted.filter((p) => p < 0), -1, (l) => Math.min(...l));
    const after = side(wanted.filter((p) => p >= v.count), v.count, (l) => Math.max(...l));
    if (before.length && before[before.length - 1] !== -1) before.push("gap");
    if (after.length && after[0] !== v.count) after.unshift("gap");
    return { before, after };
  }

  function range(a, b) { const out = []; for (let k = a; k < b; k++) out.push(k); return out; }

  function srText(node, text) { node.appendChild(el("span", "sr", text)); }

  function plural(n, word) { return n + " " + word + (n === 1 ? "" : "s"); }

  function outsideNote(pointer, v, position, state) {
    // where the cursor stands, then what happens to lie there
    const what = v.element || "element";
    let text;
    if (position < 0) text = pointer.name + " holds an address " + plural(-position, what) + " before " + v.name + elementLabel(v, 0) + "; reading there is undefined.";
    else if (position === v.count) text = pointer.name + " holds the address one past the end of " + v.name + ": it may be compared, not read.";
    else text = pointer.name + " holds an address " + plural(position - v.count + 1, what) + " after " + v.name + elementLabel(v, v.count - 1) +
      ", its last element; reading there is undefined.";
    const lies = v.base === null ? null : whatLies(v.base + BigInt(v.elsize) * BigInt(position), state, v.id);
    return text + (lies ? " " + lies + " happens to lie there." : "");
  }

  // -- drawing a step ---------------------------------------------------------------

  // mode: "show", or "guess" (the values the step set become inputs)
  function drawStep(i, container, mode) {
    const state = stateAt(i);
    const changed = changedAt(i);
    container.textContent = "";
    container.style.setProperty("--channel", CHANNEL + "px");
    container.style.setProperty("--gutter", GUTTER + "px");
    const svg = document.createElementNS(SVG, "svg");
    svg.setAttribute("class", "arrows");
    svg.setAttribute("aria-hidden", "true");
    const hide = (id) => mode === "guess" && changed.has(id);  // where it points is the question
    const pointers = [];
    const outside = new Map();  // array id -> {pointer id: position}
    for (const [, ids] of state.layout) {
      for (const id of ids) {
        if (vars[id].kind !== "pointer" || hide(id)) continue;
        const p = state.values.get(id);
        const t = targetOf(p, state);
        const end = t ? null : pathTarget(p, state);
        if (end) pointers.push([id, null, p, end]);
        if (!t) continue;
        pointers.push([id, t, p, null]);
        if (p.position < 0 || p.position >= t.count) {
          if (!outside.has(t.id)) outside.set(t.id, new Map());
          outside.get(t.id).set(id, p.position);
        }
      }
    }
    const faulty = new Map();  // "array id:position" -> the fault
    for (const f of mode === "guess" ? [] : steps[i].faults || []) {
      const array = f.array ? faultArray(f, state) : null;
      if (array) for (const p of f.positions) faulty.set(array.id + ":" + p, f);
    }
    const inputs = [];
    const said = [];
    const lo = steps[i].lo;
    const leftOut = () => {
      const count = lo.frames === 1 ? "1 frame" : lo.frames + " frames";
      container.appendChild(el("p", "left-out", "\u2026 " + count + " left out \u2026"));
      said.push(count + " left out");
    };
    state.layout.forEach(([fn, ids, about], depth) => {
      if (lo && depth === lo.at) leftOut();
      const frame = el("section", "frame");
      frame.dataset.frame = fn;
      frame.dataset.depth = depth;
      frame.setAttribute("aria-label", fn + "'s variables");
      if (about && about.freed) {
        // a heap block the program freed: kept drawn, so that what still points into it is seen to dangle
        frame.classList.add("freed");
        frame.dataset.freed = about.freed;
      }
      const h = el("h3", null, fn);
      const line = steps[i].fl[depth];
      if (line !== null && line !== undefined && mode !== "guess") h.appendChild(el("span", "at", " \u00b7 stands at line " + line));
      frame.appendChild(h);
      const lanes = { array: el("div", "lane arrays"), pointer: el("div", "lane pointers"), other: el("div", "lane scalars") };
      for (const id of ids) {
        const v = vars[id];
        const value = state.values.get(id);
        const row = el("div", "var");
        row.dataset.var = depth + ":" + v.name;
        row.dataset.kind = v.kind;
        row.style.setProperty("--chars", reserved.chars.get(id) || 1);
        row.appendChild(el("span", "name", v.name));
        const cells = el("div", "cells");
        const mark = changed.get(id);
        const guessing = mode === "guess" && mark !== undefined;
        if (v.kind === "struct" && hasFields(v)) {
          const r = el("div", "row");
          const ctx = { v, depth, mark, guessing, inputs, leaf: 0 };
          r.appendChild(recordCell(ctx, depth + ":" + v.name, "", v.name, v, value, v.base));
          cells.appendChild(r);
          said.push(v.name + " = " + (guessing ? "?" : value === null ? "not yet set" : wholeText(value)) + (mark && !guessing ? " (changed)" : ""));
        } else if (v.kind === "array") {
          const slots = el("div", "outside-notes");
          for (const pid of reserved.leaving.get(id) || []) {
            // one line kept for each pointer that ever leaves the array, so that nothing below moves
            const here = outside.has(id) && outside.get(id).has(pid);
            const note = el("p", "outside-note", here ? outsideNote(vars[pid], v, outside.get(id).get(pid), state) : "");
            note.dataset.pointer = vars[pid].name;
            slots.appendChild(note);
          }
          if (slots.childNodes.length) cells.appendChild(slots);
          const g = ghostPositions(v);
          const perRow = v.dims.length > 1 ? v.dims[v.dims.length - 1] : Math.max(v.count, 1);
          const shown = shownPositions(v, mark, pointers.filter((p) => p[1] === v).map((p) => p[2].position));
          const rows = [];
          if (shown.length < v.count) rows.push(shown);  // a long array, by its ends and what the step changed
          else for (let k = 0; k < v.count || (k === 0 && !rows.length); k += perRow) rows.push(range(k, Math.min(k + perRow, v.count)));
          rows[0] = g.before.concat(rows[0]);
          rows[rows.length - 1] = rows[rows.length - 1].concat(g.after);
          const parts = [];
          const pointedAt = new Set(outside.has(id) ? outside.get(id).values() : []);
          for (const positions of rows) {
            const r = el("div", "row");
            for (const k of positions) {
              if (typeof k === "object") { r.appendChild(moreCell(v, k)); parts.push("\u2026 " + k.more + " more"); continue; }
              if (k === "gap" || k < 0 || k >= v.count) { r.appendChild(ghostCell(v, k, state, faulty.get(v.id + ":" + k), pointedAt.has(k))); continue; }
              const elem = value === null ? null : value[k];
              if (hasFields(v)) {
                // an array of structs: each element a box of its members
                const ctx = { v, depth, mark, guessing, inputs, leaf: k * leafCount(elementShape(v)) };
                const cell = recordCell(ctx, depth + ":" + v.name + ":" + k, elementLabel(v, k).slice(1, -1).replace(/\]\[/g, ","),
                  v.name + elementLabel(v, k), elementShape(v), elem, v.base === null ? null : v.base + BigInt(v.elsize * k));
                cell.dataset.pos = k;
                if (faulty.has(v.id + ":" + k)) markFault(cell, faulty.get(v.id + ":" + k));
                r.appendChild(cell);
                parts.push(elem === null ? UNSET : wholeText(elem));
                continue;
              }
              const cell = valueCell(depth + ":" + v.name + ":" + k, elementLabel(v, k), v.element || "int", elem,
                !guessing && mark instanceof Set && mark.has(k), v.base === null ? null : v.base + BigInt(v.elsize * k));
              cell.dataset.pos = k;
              if (faulty.has(v.id + ":" + k)) markFault(cell, faulty.get(v.id + ":" + k));
              if (guessing && mark.has(k)) inputs.push(guessInput(cell, v, [k], v.name + elementLabel(v, k)));
              r.appendChild(cell);
              parts.push(guessing && mark.has(k) ? "?" : scalarText(v.element, elem));
            }
            cells.appendChild(r);
          }
          const text = textOf(v, value);
          if (text !== null) cells.lastChild.appendChild(el("span", "text", text));  // a char array's string, beside its elements
          said.push(v.name + " = " + (value === null ? "not yet set" : parts.join(", ")) + (text !== null ? ", " + text : "") +
            (mark && !guessing ? " (changed)" : ""));
        } else {
          const r = el("div", "row");
          const cell = valueCell(depth + ":" + v.name, null, v.kind, value, !guessing && mark !== undefined, v.base);
          if (value !== null && typeof value === "object" && v.kind !== "pointer") {
            // a container: its elements in one box, a string as its text
            const whole = textOf(v, value) || wholeText(value);
            cell.querySelector(".val").textContent = whole;
            cell.querySelector(".box .sr").textContent = v.name + " = " + whole + (mark !== undefined && !guessing ? ", changed by this step" : "");
          }
          if (v.kind === "pointer") {
            if (value !== null && !targetOf(value, state) && !pathTarget(value, state)) cell.classList.add("nowhere");
            if (value && value.dangling && !guessing) cell.classList.add("dangling");
            if (guessing) cell.classList.add("nowhere");
            heldAddress(cell, guessing ? null : value);
          }
          if (guessing) inputs.push(guessInput(cell, v, [], v.name));
          r.appendChild(cell);
          if (v.refers) r.appendChild(el("span", "refers", "\u2192 " + v.refers));  // a reference: another name for what it refers to
          cells.appendChild(r);
          said.push(v.name + " = " + (guessing ? "?" : value === null ? "not yet set" : shownText(v, value)) + (mark && !guessing ? " (changed)" : ""));
        }
        row.appendChild(cells);
        const lane = lanes[v.kind === "array" || hasFields(v) ? "array" : v.kind === "pointer" ? "pointer" : "other"];
        if (reserved.aimed.has(id)) lane.classList.add("aimed");  // an arrow comes up to it from the strip below
        lane.appendChild(row);
      }
      for (const lane of Object.values(lanes)) frame.appendChild(lane);
      container.appendChild(frame);
    });
    if (lo && lo.at >= state.layout.length) leftOut();
    container.appendChild(svg);
    drawArrows(container, svg, pointers, changed);
    return { inputs, said };
  }

  function valueCell(ref, index, kind, value, changed, address, called) {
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
    const name = called || ref.split(":")[1] + (index || "");
    srText(box, name + " = " + (value === null || value === undefined ? "not yet set" : shown) + (changed ? ", changed by this step" : ""));
    cell.appendChild(box);
    if (address !== null && kind !== "pointer") cell.appendChild(addressText(address, "at "));
    cell.title = name + (address !== null ? " at " + hex(address) : "");
    return cell;
  }

  function addressText(address, said) {
    // drawn above the box, read after it: short for the eye, whole for the ear
    const at = el("span", "addr");
    at.title = said + hex(address);
    at.appendChild(hidden(shortHex(address)));
    srText(at, said + hex(address));
    return at;
  }

  function heldAddress(cell, p) {
    // a pointer's box shows the address it holds; its own storage is in its title and the bytes
    const at = p && p.address && !p.null ? addressText(BigInt(p.address), "holds ") : el("span", "addr");
    at.classList.add("held");
    if (at.firstChild) at.insertBefore(hidden("\u2192 "), at.firstChild);
    cell.appendChild(at);
  }

  function markFault(cell, f) {
    cell.classList.add("fault");
    const box = cell.querySelector(".box");
    box.appendChild(hidden("\u26A0")).classList.add("flag");
    box.querySelector(".sr").textContent += "; undefined behaviour: " + f.text;
  }

  function ghostCell(v, k, state, f, pointed) {
    const cell = el("div", "cell ghost");
    const box = el("div", "box");
    if (k === "gap") {
      cell.appendChild(el("span", "idx", "\u2026"));
      box.appendChild(hidden("\u2026"));
      srText(box, "positions left out");
    } else {
      cell.dataset.ref = "ghost:" + v.id + ":" + k;
      cell.dataset.pos = k;
      if (pointed) cell.classList.add("target");
      cell.appendChild(el("span", "idx", String(k)));
      const address = v.base === null ? null : v.base + BigInt(v.elsize) * BigInt(k);
      const lies = f && f.lives ? f.lives : address === null ? null : whatLies(address, state, v.id);
      srText(box, "position " + k + ", outside " + v.name + (k === v.count ? ", one past its end" : "") +
        (lies ? ": " + lies + " lies there" : ": no variable the walk knows lies there"));
      cell.title = "position " + k + " of " + v.name + ", outside it" + (address === null ? "" : ", at " + hex(address));
    }
    cell.appendChild(box);
    const address = k === "gap" || v.base === null ? null : v.base + BigInt(v.elsize) * BigInt(k);
    cell.appendChild(address === null ? el("span", "addr") : addressText(address, "at "));
    if (f) markFault(cell, f);
    return cell;
  }

  // -- arrows, routed around the boxes ----------------------------------------------
  //
  // Each arrow leaves its pointer's box upwards into the channel above the pointers,
  // runs along it, and ends on the bottom edge of its element, coming up from the
  // channel under that element's row. Where that is another channel (another frame,
  // or a row that is not the lowest) it goes by the gutter at the frames' left, where
  // no box stands. Every arrow has a track of its own in each channel and in the gutter.

  const pointerIds = vars.filter((v) => v.kind === "pointer").map((v) => v.id);
  const TRACKS = Math.max(1, Math.min(6, pointerIds.length));
  const TRACK_GAP = 6;
  const CHANNEL = 16 + TRACK_GAP * (TRACKS - 1);  // the free strip under each row of elements
  const GUTTER = 14 + TRACK_GAP * (TRACKS - 1);  // the free strip left of every box

  function trackOf(id) { return pointerIds.indexOf(id) % TRACKS; }

  function drawArrows(container, svg, pointers, changed) {
    container.arrows = { svg, pointers, changed };  // drawn again when the boxes move
    svg.textContent = "";
    const origin = container.getBoundingClientRect();
    svg.setAttribute("width", Math.ceil(container.scrollWidth));
    svg.setAttribute("height", Math.ceil(container.scrollHeight));
    const defs = document.createElementNS(SVG, "defs");
    const marker = document.createElementNS(SVG, "marker");
    const id = "head-" + Math.random().toString(36).slice(2);
    marker.setAttribute("id", id);
    for (const [k, v] of [["viewBox", "0 0 10 10"], ["refX", "10"], ["refY", "5"], ["markerWidth", "8"], ["markerHeight", "8"], ["orient", "auto-start-reverse"], ["markerUnits", "userSpaceOnUse"]]) marker.setAttribute(k, v);
    const head = document.createElementNS(SVG, "path");
    head.setAttribute("d", "M0,0 L10,5 L0,10 z");
    marker.appendChild(head);
    defs.appendChild(marker);
    svg.appendChild(defs);
    // in the frames' own coordinates, however far they are scrolled sideways
    const dx = container.scrollLeft - origin.left - container.clientLeft, dy = container.scrollTop - origin.top - container.clientTop;
    const rect = (node) => { const r = node.getBoundingClientRect(); return { left: r.left + dx, right: r.right + dx, top: r.top + dy, bottom: r.bottom + dy, width: r.width, height: r.height }; };
    for (const [pid, t, p, end] of pointers) {
      const from = container.querySelector('[data-ref="' + CSS.escape(fromRef(pid)) + '"] .box');
      const inside = t && p.position >= 0 && p.position < t.count;
      const toCell = !t ? container.querySelector('.cell[data-ref="' + CSS.escape(end.ref) + '"]')
        : inside ? container.querySelector('.var[data-var="' + CSS.escape(depthOf(t.id) + ":" + t.name) + '"] .cell[data-pos="' + p.position + '"]:not(.ghost)')
          : container.querySelector('[data-ref="ghost:' + t.id + ":" + p.position + '"]');
      if (!from || !toCell) continue;
      const a = rect(from), b = rect(toCell.querySelector(".box"));
      const k = trackOf(pid);
      const frameOf = from.closest(".frame");
      const y1 = rect(frameOf.querySelector(".lane.pointers")).top - CHANNEL + 8 + k * TRACK_GAP;
      const x0 = a.left + 10, y0 = a.top + a.height / 2;
      const x2 = b.left + b.width / 2;
      const below = channelBelow(toCell, container, rect);
      let points;
      if (below.frame === frameOf && below.lowest) {
        points = [[x0, y0], [x0, y1], [x2, y1], [x2, b.bottom]];
      } else {
        const gx = rect(frameOf).left + 6 + k * TRACK_GAP;
        const y2 = below.top + 8 + k * TRACK_GAP;
        points = [[x0, y0], [x0, y1], [gx, y1], [gx, y2], [x2, y2], [x2, b.bottom]];
      }
      const path = document.createElementNS(SVG, "path");
      path.setAttribute("d", rounded(points));
      path.setAttribute("marker-end", "url(#" + id + ")");
      path.dataset.from = vars[pid].name;
      path.dataset.to = t ? t.name + ":" + p.position : p.path;
      path.dataset.ref = fromRef(pid);
      path.dataset.end = toCell.dataset.ref;
      if (changed.has(pid)) path.classList.add("changed");
      if (p.dangling) path.classList.add("dangling");  // into a block the program freed
      svg.appendChild(path);
      const dot = document.createElementNS(SVG, "circle");
      for (const [k2, v] of [["cx", r1(x0)], ["cy", r1(y0)], ["r", 4]]) dot.setAttribute(k2, v);
      svg.appendChild(dot);
    }
  }

  function channelBelow(cell, container, rect) {
    // the free strip under the cell's row: to the next row of its array, or the lane under the arrays
    const row = cell.closest(".row");
    const frame = cell.closest(".frame");
    const rows = [...frame.querySelectorAll(".lane.arrays .row")];
    const lowest = rows[rows.length - 1] === row;
    const boxes = [...row.querySelectorAll(".box")].map(rect);
    const bottom = Math.max(...boxes.map((r) => r.bottom));
    return { frame, lowest, top: bottom };
  }

  function rounded(points) {
    // a line through the points with its corners rounded off
    let d = "M" + r1(points[0][0]) + "," + r1(points[0][1]);
    for (let k = 1; k < points.length - 1; k++) {
      const [px, py] = points[k - 1], [x, y] = points[k], [nx, ny] = points[k + 1];
      const r = Math.min(5, Math.hypot(x - px, y - py) / 2, Math.hypot(nx - x, ny - y) / 2);
      const ax = x - Math.sign(x - px) * r, ay = y - Math.sign(y - py) * r;
      const bx = x + Math.sign(nx - x) * r, by = y + Math.sign(ny - y) * r;
      d += " L" + r1(ax) + "," + r1(ay) + " Q" + r1(x) + "," + r1(y) + " " + r1(bx) + "," + r1(by);
    }
    const end = points[points.length - 1];
    return d + " L" + r1(end[0]) + "," + r1(end[1]);
  }

  function r1(n) { return Math.round(n * 10) / 10; }

  let layoutOf = null;
  function depthOf(id) { return layoutOf.findIndex((f) => f[1].includes(id)); }
  function fromRef(id) { return depthOf(id) + ":" + vars[id].name; }

  // -- memory as bytes ----------------------------------------------------------------

  function bytesOf(kind, size, value) {
    // little-endian, as on x86; null where the walk cannot know them
    if (value === null || value === undefined || !size) return null;
    if (kind === "pointer") {
      if (value.null) return new Array(size).fill(0);
      return value.address ? littleEndian(BigInt(value.address), size) : null;
    }
    if (kind === "float") {
      if (size !== 4 && size !== 8) return null;  // an x87 long double: not rebuilt here
      const view = new DataView(new ArrayBuffer(size));
      if (size === 4) view.setFloat32(0, Number(value), true); else view.setFloat64(0, Number(value), true);
      return [...new Uint8Array(view.buffer)];
    }
    if (kind === "bool") return littleEndian(value ? 1n : 0n, size);
    if (typeof value === "bigint" || (typeof value === "number" && Number.isInteger(value))) return littleEndian(BigInt(value), size);
    return null;
  }

  function littleEndian(n, size) {
    let u = BigInt.asUintN(8 * size, n);
    const out = [];
    for (let k = 0; k < size; k++) { out.push(Number(u & 0xffn)); u >>= 8n; }
    return out;
  }

  function memoryRows(i) {
    // every variable's bytes in memory order, the stretches no variable holds, and where pointers point
    const state = stateAt(i);
    const changed = changedAt(i);
    const rows = [];
    for (const [fn, ids] of state.layout) {
      for (const id of ids) {
        const v = vars[id], value = state.values.get(id);
        if (v.base === null || !v.size) continue;
        if (v.kind === "array") {
          for (const k of shownPositions(v, changed.get(id), pointedIn(v, state))) {
            if (typeof k === "object") {
              rows.push({ at: v.base + BigInt(v.elsize * k.from), size: v.elsize * k.more, bytes: null, gap: true, far: true,
                what: fn + "'s " + v.name + elementLabel(v, k.from) + " and the " + (k.more - 1) + " after it" });
              continue;
            }
            const x = value === null ? null : value[k];
            const mark = changed.get(id);
            rows.push({ at: v.base + BigInt(v.elsize * k), size: v.elsize, bytes: bytesOf(v.element, v.elsize, x),
              what: fn + "'s " + v.name + elementLabel(v, k) + " = " + (x === null ? "not yet set" : scalarText(v.element, x)),
              changed: mark instanceof Set && mark.has(k) });
          }
        } else {
          rows.push({ at: v.base, size: v.size, bytes: bytesOf(v.kind, v.size, value),
            what: fn + "'s " + v.name + " = " + (value === null ? "not yet set" : shownText(v, value)) +
              (v.kind === "pointer" && value && value.address && !value.null ? ", holds " + value.address : ""),
            changed: changed.has(id) });
        }
      }
    }
    rows.sort((a, b) => (a.at < b.at ? -1 : a.at > b.at ? 1 : 0));
    const aims = new Map();  // address -> the pointers that hold it
    for (const [, ids] of state.layout) {
      for (const id of ids) {
        const p = state.values.get(id);
        if (vars[id].kind !== "pointer" || !p || p.null || !p.address) continue;
        const at = BigInt(p.address);
        if (!aims.has(at)) aims.set(at, []);
        aims.get(at).push(vars[id].name);
      }
    }
    const out = [];
    const gap = (from, to) => {
      // the bytes between two variables, cut where a pointer points into them
      const cuts = [...aims.keys()].filter((a) => a > from && a < to).sort((a, b) => (a < b ? -1 : 1));
      let start = from;
      for (const c of cuts.concat([to])) {
        if (c > start) out.push({ at: start, size: Number(c - start), bytes: null, gap: true, what: "no variable's" });
        start = c;
      }
    };
    for (let k = 0; k < rows.length; k++) {
      const r = rows[k];
      if (k > 0) {
        const end = rows[k - 1].at + BigInt(rows[k - 1].size);
        if (r.at > end && r.at - end <= 256n) gap(end, r.at);
        else if (r.at > end) out.push({ at: end, size: Number(r.at - end), bytes: null, gap: true, far: true, what: "no variable's" });
      } else {
        const lowest = [...aims.keys()].filter((a) => a < r.at && r.at - a <= 256n).sort((a, b) => (a < b ? -1 : 1))[0];
        if (lowest !== undefined) gap(lowest, r.at);
      }
      out.push(r);
    }
    const last = out.length ? out[out.length - 1].at + BigInt(out[out.length - 1].size) : null;
    const beyond = last === null ? [] : [...aims.keys()].filter((a) => a >= last && a - last <= 256n).sort((a, b) => (a < b ? -1 : 1));
    if (beyond.length) { gap(last, beyond[beyond.length - 1] + 1n); }
    for (const r of out) r.aimed = aims.get(r.at) || [];
    return out;
  }

  function drawMemory(i) {
    const box = $("memory");
    box.textContent = "";
    const table = el("table", "bytes");
    const caption = el("caption", null, "Memory after this step, lowest address first (little-endian: the low byte first)");
    table.appendChild(caption);
    const head = el("tr");
    for (const h of ["address", "bytes", "what is there"]) { const th = el("th", null, h); th.scope = "col"; head.appendChild(th); }
    const thead = el("thead"); thead.appendChild(head); table.appendChild(thead);
    const body = el("tbody");
    for (const r of memoryRows(i)) {
      const tr = el("tr", (r.gap ? "gap" : "") + (r.changed ? " changed" : ""));
      tr.dataset.at = hex(r.at);
      tr.dataset.size = r.size;
      tr.appendChild(el("td", "at", hex(r.at)));
      const bytes = r.far ? "\u2026 " + plural(r.size, "byte") + " \u2026" : r.gap ? plural(r.size, "byte") :
        r.bytes === null ? new Array(r.size).fill("??").join(" ") : r.bytes.map((b) => b.toString(16).padStart(2, "0")).join(" ");
      tr.appendChild(el("td", "raw", bytes));
      const what = el("td", "what", r.what);
      if (r.aimed.length) what.appendChild(el("strong", "aim", " \u00b7 " + r.aimed.join(", ") + " point" + (r.aimed.length === 1 ? "s" : "") + " here"));
      tr.appendChild(what);
      body.appendChild(tr);
    }
    table.appendChild(body);
    box.appendChild(table);
  }

  // -- the page ------------------------------------------------------------------------

  const $ = (id) => document.getElementById(id);
  const slider = $("slider");
  const predict = $("predict");
  let current = 0;
  const answered = new Map();  // step index -> [{ref, column, written, right, shown}]
  const score = { right: 0, filled: 0 };
  const last = () => labels[labels.length - 1];

  function sourceLine(n) {
    if (data.lines && n >= 1 && n <= data.lines.length) return data.lines[n - 1];
    return data.texts[String(n)] || "";
  }

  function shortPath(path) {
    const parts = path.split("/").filter(Boolean);
    return parts.length <= 2 ? path : "\u2026/" + parts.slice(-2).join("/");
  }

  function fillSource(list) {
    const add = (n, text) => { const li = el("li", null, text || " "); li.value = n; li.id = list.id ? "line-" + n : ""; list.appendChild(li); };
    if (data.lines) data.lines.forEach((text, k) => add(k + 1, text));
    else for (const n of Object.keys(data.texts).map(Number).sort((a, b) => a - b)) add(n, data.texts[n]);
  }

  function setUp() {
    const name = (data.source || "the program").split("/").pop();
    const about = $("about");
    about.textContent = name + " \u00b7 " + [data.debugger, data.version].filter(Boolean).join(" ") + (data.program ? " \u00b7 " + shortPath(data.program) : "");
    about.title = name + ", stepped line by line by " + [data.debugger, data.version].filter(Boolean).join(" ") + (data.program ? " in " + data.program : "");
    fillSource($("source"));
    slider.max = Math.max(steps.length - 1, 0);
    slider.setAttribute("aria-valuetext", "");
    reserveLines();
  }

  function reserveLines() {
    // the line blocks as tall as the tallest line they show, so that the frames below stay put
    const lines = new Set();
    for (let i = 0; i < steps.length && lines.size < 400; i++) { lines.add(steps[i].n); lines.add(innermost(i)); }
    lines.delete(null);
    lines.delete(undefined);
    for (const [which, words] of [["ran", "ran:"], ["next", "runs next:"]]) {
      const block = $(which + "-line");
      block.style.minHeight = "";
      let tallest = 0;
      const measure = (what, n) => { setLine(which, what, n); tallest = Math.max(tallest, block.getBoundingClientRect().height); };
      for (const n of lines) measure("line " + n + " " + words, n);
      if (which === "next") measure("then " + (endText() || "the walk ends") + ".", null);
      block.style.minHeight = tallest ? tallest + "px" : "";
    }
  }

  function endText() {
    // how the program ended: said at the last step only
    if (!data.end) return data.exit_status === null || data.exit_status === undefined ? "" : "the program exits with status " + data.exit_status;
    if (data.end.kind === "exit") return "the program exits" + (data.exit_status !== null && data.exit_status !== undefined ? " with status " + data.exit_status : "");
    if (data.end.kind === "signal" && data.end.killed) return "the program was killed by " + (data.end.signal || "a signal");
    if (data.end.kind === "signal") return "the program was stopped by " + (data.end.signal || "a signal");
    if (data.end.kind === "exec") return "the program replaced itself with " + (data.end.ran && data.end.ran.length ? data.end.ran.join(" ") : "another program") +
      " (exec), which the walk does not step";
    if (data.end.kind === "debugger") return data.end.sent === false ?
      "the program was stopped sending " + (data.end.signal || "a signal") + " to the debugger that runs it" :
      "the debugger that runs the program was " + (data.end.ended ? "ended" : "sent " + (data.end.signal || "a signal")) + " from elsewhere";
    if (data.end.kind === "cut") return "cut at step " + (labels[labels.length - 1] || "0") + " after " + pyG(Number(data.end.seconds || 0)) + " s" +
      (data.end.by === "timeout" ? ": the walk took longer than its --timeout; give it a longer --timeout to see the rest" :
        data.end.by === "max-steps" ? ": the walk reached its --max-steps before main returned; give a larger --max-steps to see the rest" : "");
    return "";
  }

  function innermost(i) { const fl = steps[i].fl; return fl.length ? fl[fl.length - 1] : null; }

  function markLines(ran, next) {
    document.querySelectorAll("#source li.ran, #source li.next").forEach((li) => { li.classList.remove("ran", "next"); li.removeAttribute("aria-current"); });
    const r = ran === null ? null : $("line-" + ran), n = next === null ? null : $("line-" + next);
    if (n) n.classList.add("next");
    if (r) { r.classList.add("ran"); r.setAttribute("aria-current", "step"); }
    const pane = $("source-pane"), mark = r || n;
    if (mark && pane.scrollHeight > pane.clientHeight) {
      // the pane alone scrolls, never the page
      const at = mark.getBoundingClientRect().top - pane.getBoundingClientRect().top - pane.clientTop + pane.scrollTop;
      if (at < pane.scrollTop || at + mark.offsetHeight > pane.scrollTop + pane.clientHeight) pane.scrollTop = Math.max(0, at - pane.clientHeight / 3);
    }
  }

  function setLine(which, what, n) {
    $(which + "-what").textContent = what;
    $(which + "-what").classList.toggle("told", n === null);  // the ending, said in words: it wraps, as a line of code does
    $(which + "-code").textContent = n === null ? "" : sourceLine(n).trim();
    $(which + "-line").hidden = what === "";
  }

  function show(i, how) {
    if (!steps.length) { $("where").textContent = "The walk has no steps."; return; }
    const focused = document.activeElement;
    i = Math.max(0, Math.min(steps.length - 1, i));
    current = i;
    const step = steps[i];
    layoutOf = stateAt(i).layout;
    const guess = predict.checked && !answered.has(i) && how !== "reveal";
    const atEnd = i === steps.length - 1;
    const inFoo = step.l.includes(".") ? " (in " + (layoutOf[layoutOf.length - 1] || [""])[0] + ")" : "";
    if (guess) {
      $("where").textContent = (i === 0 ? "Before anything ran: step " : "Step ") + step.l + " of " + last() + ", line " + step.n + inFoo;
      setLine("ran", i === 0 ? "" : "line " + steps[i - 1].n + " ran:", i === 0 ? null : steps[i - 1].n);
      setLine("next", "line " + step.n + " runs next:", step.n);
      markLines(i === 0 ? null : steps[i - 1].n, step.n);
    } else {
      $("where").textContent = "Step " + step.l + " of " + last() + ", line " + step.n + inFoo;
      setLine("ran", "line " + step.n + " ran:", step.n);
      const next = atEnd ? null : innermost(i);
      setLine("next", atEnd ? "then " + (endText() || "the walk ends") + "." : next === null ? "" : "line " + next + " runs next:", next);
      markLines(step.n, next);
    }
    const notes = $("notes");
    notes.textContent = "";
    if (!guess) {
      for (const note of notesOf(step)) {
        const p = el("p", "fault");
        if (note.warn) p.appendChild(hidden("\u26A0 "));
        p.appendChild(document.createTextNode(note.text));
        notes.appendChild(p);
      }
    }
    const drawn = drawStep(i, $("frames"), guess ? "guess" : "show");
    showAnswer(i, guess, drawn.inputs);
    if ($("bytes").checked) drawMemory(i);
    const text = sourceLine(step.n).trim();
    $("summary").textContent = "After step " + step.l + ", line " + step.n + ": " + text + ". " + drawn.said.join("; ") + ".";
    announce(i, guess, drawn.inputs.length);
    slider.value = i;
    slider.setAttribute("aria-valuetext", "step " + step.l + ", line " + step.n);
    $("first").disabled = $("prev").disabled = i === 0;
    $("next").disabled = $("last").disabled = atEnd;
    const hash = "#step=" + step.l;
    if (location.hash !== hash) history.replaceState(null, "", hash);
    drawConsole(i);
    if (guess && drawn.inputs.length) drawn.inputs[0].focus();
    else keepFocus(focused);
  }

  function keepFocus(was) {
    // a control that went away or was disabled hands the focus on, never to the page's body
    const lost = !was || was === document.body || !was.isConnected || was.disabled || !was.getClientRects().length;
    if (!lost) { if (document.activeElement !== was) was.focus(); return; }
    if (was === document.body || !was) return;  // nothing had the focus
    const next = ["next", "prev", "check"].map($).find((b) => !b.disabled && !b.closest("[hidden]"));
    (next || $("where")).focus();
  }

  function announce(i, guess, asked) {
    const step = steps[i];
    const code = sourceLine(step.n).trim();
    let text;
    if (guess) {
      text = "Step " + step.l + " of " + last() + ": what will line " + step.n + ", " + code + ", change? " +
        (asked ? plural(asked, "box") + " to guess." : "It changes no variable: nothing to guess.");
    } else {
      const state = stateAt(i);
      const said = [];
      for (const [id, mark] of changedAt(i)) {
        const v = vars[id], value = state.values.get(id);
        if (!inLayout(state.layout, id)) continue;
        if (v.kind === "array" && mark instanceof Set) for (const k of mark) said.push(v.name + elementLabel(v, k) + " = " + scalarText(v.element, value === null ? null : value[k]));
        else said.push(v.name + " = " + (value === null ? "not yet set" : shownText(v, value)));
      }
      text = "Step " + step.l + " of " + last() + ": line " + step.n + " ran, " + code + ". " + (said.length ? "Changed: " + said.join(", ") + "." : "Nothing changed.") +
        notesOf(step).map((n) => " " + n.text).join("");
    }
    $("announce").textContent = text;
  }

  // -- the program's terminal: what it wrote and read, up to the step shown ---------------

  // the step's own part is a <mark>: a highlight to the eye and to a screen reader alike
  function consoleParts(part, cls, out) {
    if (!part) return;
    const tag = cls === "now" ? "mark" : "span";
    if (part.o) out.push(el(tag, cls + " wrote", part.o));
    if (part.i) out.push(el(tag, cls + " typed", part.i));
    if (part.e) out.push(el(tag, cls + " eof", "[end of input]\n"));
  }

  function cutText(cut) {
    const limit = data.console && data.console.limit;
    return "[\u2026 " + (cut === 1 ? "1 byte" : cut + " bytes") + " of output cut here and after: the walk keeps " +
      (limit ? "its first " + limit + " bytes" : "what fits its bound") + "]\n";
  }

  function drawConsole(i) {
    const pane = $("console");
    if (!pane) return;
    const cutAt = steps.findIndex((s) => s.io && s.io.x);
    const out = [];
    if (data.console) consoleParts(data.console.before, "before", out);
    for (let k = 0; k <= i; k++) {
      const part = [];
      consoleParts(steps[k].io, k === i ? "now" : "past", part);
      if (k === cutAt) part.push(el(k === i ? "mark" : "span", (k === i ? "now" : "past") + " cut", cutText(data.console && data.console.cut || steps[k].io.x)));
      out.push(...part);
    }
    if (i === steps.length - 1 && data.console) consoleParts(data.console.after, "after", out);
    pane.replaceChildren(...out);
    const now = pane.querySelector(".now");
    if (now) pane.scrollTop = Math.max(0, now.offsetTop - pane.offsetTop - pane.clientHeight / 2);
    else pane.scrollTop = pane.scrollHeight;
  }

  function setUpConsole() {
    if (!data.console && !steps.some((s) => s.io)) return;
    const box = el("section", "console");
    box.setAttribute("aria-label", "The program's terminal");
    box.appendChild(el("h2", null, "Terminal"));
    const pane = el("pre", "console-text");
    pane.id = "console";
    pane.tabIndex = 0;
    box.appendChild(pane);
    box.appendChild(el("p", "legend", "what this step wrote or read is marked; what the program read is in italics"));
    document.querySelector("main.screen").appendChild(box);
  }

  function notesOf(step) {
    const out = [];
    for (const text of step.rv || []) out.push({ text: text });
    for (const f of step.faults || []) out.push({ warn: true, text: "Undefined behaviour at this step: " + f.text });
    const s = step.stop;
    if (s && s.kind === "signal") out.push({ warn: true, text: "The program was stopped by " + (s.signal || "a signal") + (s.address ? " at address " + s.address : "") +
      (s.lives ? " (" + s.lives + ")" : "") + (s.description ? ": " + s.description : "") });
    if (s && s.kind === "exit") out.push({ text: "The program exited" + (s.status !== undefined && s.status !== null ? " with status " + s.status : "") });
    if (s && s.kind === "debugger") out.push({ warn: true, text: s.sent === false ? "The program was stopped sending " + (s.signal || "a signal") +
      " to the debugger that runs it" : "The debugger that runs the program was sent " + (s.signal || "a signal") + " from elsewhere" });
    return out;
  }

  // -- predicting ------------------------------------------------------------------------

  function showAnswer(i, guess, inputs) {
    const box = $("answer");
    box.hidden = !predict.checked;
    $("verdicts").textContent = "";
    $("check").hidden = !guess || !inputs.length;
    if (!predict.checked) return;
    if (guess && !inputs.length) {
      answered.set(i, []);
      $("ask").textContent = "Line " + steps[i].n + " changes no variable: nothing to guess here. Go on with Next.";
    } else if (guess) {
      $("ask").textContent = fill(PAGE.ask, { unset: UNSET });
    } else if (answered.has(i) && answered.get(i).length) {
      $("ask").textContent = "Your guesses for step " + steps[i].l + ":";
      markAnswers(i);
    } else {
      $("ask").textContent = answered.has(i) ? "Step " + steps[i].l + " changed no variable." : "";
    }
  }

  function guessInput(cell, v, path, column, leaf) {
    const box = cell.querySelector(".box");
    box.querySelector(".val").textContent = "";
    box.querySelector(".sr").textContent = column + ": your guess";
    cell.classList.remove("unset");
    cell.classList.add("guess");
    const input = el("input");
    input.type = "text";
    input.setAttribute("aria-label", "your guess for " + column);
    input.autocomplete = "off";
    input.spellcheck = false;
    input.dataset.column = column;
    input.dataset.var = v.id;
    input.dataset.path = path.join(",");
    if (leaf !== undefined) input.dataset.leaf = leaf;  // a struct's member, by its place among the struct's leaves
    box.insertBefore(input, box.firstChild);
    return input;
  }

  function submit() {
    const i = current;
    const state = stateAt(i);
    const results = [];
    const refused = [];
    for (const input of document.querySelectorAll("#frames input[data-column]")) {
      const text = input.value.trim();
      const v = vars[Number(input.dataset.var)];
      const path = input.dataset.path ? input.dataset.path.split(",").map(Number) : [];
      const column = input.dataset.column;
      const cell = { text, column, where: column };
      const ref = input.closest(".cell").dataset.ref;
      if (UNKNOWN_MARKS.has(text)) { results.push({ ref, column, written: text, skipped: true }); continue; }
      const value = nested(v, state.values.get(v.id));
      const verdictPath = v.kind === "array" && v.dims.length > 1 ? unflat(v, path[0]) : path;
      const leaf = input.dataset.leaf === undefined ? null : varLeaves(v, state.values.get(v.id))[Number(input.dataset.leaf)];
      try {
        const verdict = leaf ? judge(cell, { name: column, kind: leaf.kind, value: leaf.value }, [], "", state)
          : judge(cell, { name: v.name, kind: v.kind, element: v.element, dims: v.dims, value }, verdictPath, "", state);
        const hint = verdict.right || leaf ? verdict.why || null
          : hintFor(i, v.kind === "array" ? v.id + ":" + path[0] : String(v.id), cell, verdict);
        results.push({ ref, column, written: text, right: verdict.right, shown: verdict.shown, hint });
      } catch (err) {
        if (!(err instanceof TableError)) throw err;
        refused.push([ref, fill(PAGE.refused, { where: err.where, why: err.why }), input]);  // the cell's own words, no table's name
      }
    }
    const list = $("verdicts");
    list.textContent = "";
    if (refused.length) {
      for (const [ref, message] of refused) {
        const li = el("li", "error", message);
        li.dataset.ref = ref;
        list.appendChild(li);
      }
      list.setAttribute("role", "alert");
      refused[0][2].focus();
      return;
    }
    list.removeAttribute("role");
    for (const r of results) if (!r.skipped) { score.filled++; if (r.right) score.right++; }
    answered.set(i, results);
    $("score").textContent = fill(PAGE.score, score);
    show(i, "reveal");  // the field that had the focus is gone: it passes to Next
  }

  function unflat(v, k) {
    const idx = [];
    for (let d = v.dims.length - 1; d >= 0; d--) { idx.unshift(k % v.dims[d]); k = Math.floor(k / v.dims[d]); }
    return idx;
  }

  function markAnswers(i) {
    const list = $("verdicts");
    for (const r of answered.get(i)) {
      if (r.skipped) continue;
      const cell = document.querySelector('#frames [data-ref="' + CSS.escape(r.ref) + '"]');
      if (cell) {
        cell.classList.add(r.right ? "right" : "wrong");
        cell.querySelector(".box").appendChild(hidden(r.right ? "\u2714" : "\u2718")).classList.add("verdict-mark");
      }
      const li = el("li", r.right ? "right" : "wrong");
      li.dataset.ref = r.ref;
      li.appendChild(el("code", null, r.column));
      li.appendChild(document.createTextNode(": "));
      li.appendChild(hidden(r.right ? "\u2714 " : "\u2718 "));
      li.appendChild(document.createTextNode(fill(r.right ? PAGE.right : PAGE.wrong, r)));
      if (r.hint) {  // the misconception, as --check words it, on a line of its own
        li.appendChild(document.createTextNode(" "));
        li.appendChild(el("span", "hint", fill(PAGE.why, r)));
      }
      list.appendChild(li);
    }
  }

  function fromHash() {
    const m = /^#step=([0-9.]+)$/.exec(location.hash);
    if (!m) return null;
    return byLabel.has(m[1]) ? byLabel.get(m[1]) : null;
  }

  // -- printing ------------------------------------------------------------------------

  // A long walk's print is its first steps: every step drawn would hold the page for minutes.
  const PRINTED = 200;
  function printedCount() { return Math.min(steps.length, PRINTED); }
  function leftOutOfPrint() {
    const shown = printedCount();
    if (shown === steps.length) return null;
    return el("p", "left-out", "Steps " + steps[shown].l + " to " + steps[steps.length - 1].l + " (" + (steps.length - shown) +
      " more) are left out of the print: the page shows them all.");
  }

  function printHandout() {
    const out = $("print");
    out.textContent = "";
    out.className = "print handout";
    out.appendChild(el("h1", null, $("title").textContent));
    out.appendChild(el("p", "about", $("about").title));
    const source = el("ol", "source-list");
    fillSource(source);
    out.appendChild(source);
    const legend = document.querySelector(".state .legend").cloneNode(true);
    out.appendChild(legend);
    const all = el("div", "steps");
    out.appendChild(all);
    for (let i = 0; i < printedCount(); i++) {
      const block = el("section", "step");
      block.dataset.step = steps[i].l;
      block.appendChild(el("h2", null, "Step " + steps[i].l + ", line " + steps[i].n));
      block.appendChild(el("p", "ran", sourceLine(steps[i].n).trim()));
      for (const note of notesOf(steps[i])) block.appendChild(el("p", "fault", note.text));
      if (i === steps.length - 1 && endText()) block.appendChild(el("p", "end", "Then " + endText() + "."));
      const frames = el("div", "frames");
      block.appendChild(frames);
      all.appendChild(block);
      layoutOf = stateAt(i).layout;
      drawStep(i, frames, "show");
    }
    const left = leftOutOfPrint();
    if (left) out.appendChild(left);
    layoutOf = stateAt(current).layout;
  }

  function worksheetColumns() {
    // every variable the walk shows, an array by its elements, in the order the frames list them
    const seen = new Map();
    for (let i = 0; i < printedCount(); i++) {
      stateAt(i).layout.forEach(([fn, ids], depth) => {
        for (const id of ids) {
          const v = vars[id];
          const key = depth + ":" + fn + ":" + v.name;
          if (seen.has(key)) continue;
          const names = v.kind === "array" ? range(0, v.count).map((k) => (k === 0 ? v.name : "") + elementLabel(v, k)) : [v.name];
          seen.set(key, { fn, depth, names });
        }
      });
    }
    return [...seen.values()];
  }

  function printWorksheet() {
    const out = $("print");
    out.textContent = "";
    out.className = "print worksheet";
    out.appendChild(el("h1", null, $("title").textContent + ": worksheet"));
    out.appendChild(el("p", "about", fill(PAGE.worksheet, { unset: UNSET })));
    const table = el("table", "sheet");
    const columns = worksheetColumns();
    const frames = new Set(columns.map((c) => c.fn + c.depth)).size;
    const head = el("tr");
    for (const h of ["step", "line", "source"]) { const th = el("th", null, h); th.scope = "col"; head.appendChild(th); }
    for (const c of columns) for (const n of c.names) { const th = el("th", "column", (frames > 1 && n === c.names[0] ? c.fn + ": " : "") + n); th.scope = "col"; head.appendChild(th); }
    const thead = el("thead"); thead.appendChild(head); table.appendChild(thead);
    const body = el("tbody");
    steps.slice(0, printedCount()).forEach((s) => {
      const tr = el("tr");
      tr.dataset.step = s.l;
      const th = el("th", null, s.l); th.scope = "row"; tr.appendChild(th);
      tr.appendChild(el("td", "line", String(s.n)));
      tr.appendChild(el("td", "code", sourceLine(s.n).trim()));
      for (const c of columns) for (let k = 0; k < c.names.length; k++) tr.appendChild(el("td", "blank"));
      body.appendChild(tr);
    });
    table.appendChild(body);
    out.appendChild(table);
    const left = leftOutOfPrint();
    if (left) out.appendChild(left);
  }

  let printing = "handout";
  function beforePrint() { if (printing === "worksheet") printWorksheet(); else printHandout(); }
  function printAs(kind) { printing = kind; beforePrint(); }

  // -- events ----------------------------------------------------------------------------

  setUp();
  setUpConsole();
  $("first").addEventListener("click", () => show(0));
  $("prev").addEventListener("click", () => show(current - 1));
  $("next").addEventListener("click", () => show(current + 1));
  $("last").addEventListener("click", () => show(steps.length - 1));
  $("check").addEventListener("click", submit);
  slider.addEventListener("input", () => show(Number(slider.value)));
  $("addresses").addEventListener("change", (e) => {
    document.body.classList.toggle("addresses", e.target.checked);
    if (!document.querySelector("#frames input[data-column]")) show(current);  // typed guesses stay
    else { const a = $("frames").arrows; drawArrows($("frames"), a.svg, a.pointers, a.changed); }
  });
  $("bytes").addEventListener("change", (e) => {
    $("memory").hidden = !e.target.checked;
    if (e.target.checked) drawMemory(current);
  });
  predict.addEventListener("change", () => {
    document.body.classList.toggle("predicting", predict.checked);
    // from the start the first step is asked as well, from before anything ran
    if (predict.checked && current === 0 && !answered.size) show(0);
    else if (predict.checked && !answered.has(current) && current < steps.length - 1) show(current + 1);
    else show(current);
  });
  $("handout").addEventListener("click", () => { printing = "handout"; window.print(); });
  $("worksheet").addEventListener("click", () => { printing = "worksheet"; window.print(); });
  document.addEventListener("keydown", (e) => {
    if (e.target instanceof HTMLInputElement && e.target.type === "text") {
      if (e.key === "Enter") { e.preventDefault(); submit(); }
      return;
    }
    if (e.target === slider) return;  // the slider moves itself
    if (e.target.closest && e.target.closest("#source-pane")) return;  // the keys scroll the source
    if (e.altKey || e.ctrlKey || e.metaKey) return;
    const to = { ArrowRight: current + 1, ArrowLeft: current - 1, Home: 0, End: steps.length - 1 }[e.key];
    if (to !== undefined) { e.preventDefault(); show(to); }
  });
  window.addEventListener("hashchange", () => {
    const i = fromHash();
    if (i !== null && i !== current) show(i);
    else if (i === null && steps.length) history.replaceState(null, "", "#step=" + steps[current].l);  // no such step: the address names the one shown
  });
  window.addEventListener("beforeprint", beforePrint);
  window.addEventListener("afterprint", () => { printing = "handout"; });
  let width = window.innerWidth;
  window.addEventListener("resize", () => {
    if (window.innerWidth === width) return;  // a phone's bar sliding away changes only the height
    width = window.innerWidth;
    reserveLines();
    if (!document.querySelector("#frames input[data-column]")) show(current);
    else { const a = $("frames").arrows; drawArrows($("frames"), a.svg, a.pointers, a.changed); }
  });
  // what the tests reach: the same judge the learner's boxes use
  window.pointerSteps = { judgeCell, show, count: steps.length, labels, current: () => current, printAll: printHandout, printAs };
  const start = fromHash();
  show(start === null ? 0 : start);
})();
