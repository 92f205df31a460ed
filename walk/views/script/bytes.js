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

