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
    if (p.path) return (p.path.startsWith("#") ? "" : "&") + p.path + gone;  // a heap block's object by its number: #4, #4.val
    return say("no_array", { address: p.address });
  }

  function shownText(v, value) {
    // what a variable's own box shows: a container its elements, or its text
    if (v.kind === "pointer") return pointerShown(value);
    if (value !== null && typeof value === "object") return textOf(v, value) || wholeText(value);
    return scalarText(v.kind, value);
  }

  function wholeText(value) {
    if (value === null || value === undefined) return UNSET;
    if (Array.isArray(value)) return "{" + value.map(wholeText).join(", ") + "}";
    if (typeof value === "object" && "address" in value && "position" in value) return pointerShown(value);
    if (typeof value === "object") return "{" + Object.values(value).map(wholeText).join(", ") + "}";
    return String(value);
  }

