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
  const CHAR_SHOWN = whole("char_shown"), FLOAT_WORD = whole("float_word");
  const ARRAY_POSITION = whole("array_position"), COLUMN = whole("column"), DECIMALS = whole("decimals"), ROWS = whole("rows");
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
    return NUMBER.test(text) || CHAR.test(text) || CHAR_SHOWN.test(text) || FLOAT_WORD.test(text) || TRUTHS.includes(text.toLowerCase()) ||
      NULL_WORDS.has(text);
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

  // the array a pointer counts in, as records.shown_array names it: a container's current buffer by the container
  const shownArray = (points) => (points.owner && !points.dangling ? points.owner : points.array);
  const inRows = (points) => Boolean(points.array) && (points.path || "").startsWith(points.array) && ROWS.test(points.path.slice(points.array.length));

  function pointerText(points, like) {
    if (points.null) return say("null");
    if (points.position === null || points.position === undefined) return say("no_array", { address: points.address });
    const position = points.position;
    const array = shownArray(points);
    if (NULL_WORDS.has(like) || INTEGER.test(like)) return String(position);
    if (inRows(points)) return "&" + points.path;  // in an array of rows by its row and column, not m+6
    if (like.includes("[")) return (like.startsWith("&") ? "&" : "") + array + "[" + position + "]";
    return position ? array + (position > 0 ? "+" : "") + position : array;
  }

  function tablePointerText(points) {
    // as records.pointer_text writes a pointer to no array's element: &pt.y, a heap block's object as #4, or its address
    const gone = points.dangling ? MARKS.gone : "";
    return points.path ? (points.path.startsWith("#") ? "" : "&") + points.path + gone : points.address + gone;
  }

