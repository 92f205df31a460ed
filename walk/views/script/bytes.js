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

  function leafRows(fn, name, shape, value, at, mark, leaf, out) {
    // a struct a row a member, by its own bytes, and the bytes between them as its padding; the next leaf's place
    if (isRecord(shape)) {
      let end = at;
      const padding = (from, to) => { if (to > from) out.push({ at: from, size: Number(to - from), bytes: null, gap: true, what: "padding in " + fn + "'s " + name }); };
      for (const f of shape.fields) {
        const start = at + BigInt(f.offset || 0);
        padding(end, start);
        leaf = leafRows(fn, name + "." + f.name, f, value === null || value === undefined ? null : value[f.name], start, mark, leaf, out);
        end = start + BigInt(f.size || 0);
      }
      padding(end, at + BigInt(shape.size || 0));
      return leaf;
    }
    if (shape.kind === "array" && shape.dims) {
      const n = shape.dims.reduce((a, b) => a * b, 1);
      const size = n ? Math.floor((shape.size || 0) / n) : 0;
      const items = value === null || value === undefined ? new Array(n).fill(null) : flatten(value);
      for (let k = 0; k < n; k++) {
        leaf = leafRows(fn, name + dimsLabel(shape.dims, k), Object.assign(elementShape(shape), { size }), items[k], at + BigInt(size * k), mark, leaf, out);
      }
      return leaf;
    }
    const known = value !== null && value !== undefined;
    out.push({ at, size: shape.size, bytes: bytesOf(shape.kind, shape.size, value),
      what: fn + "'s " + name + " = " + (!known ? "not yet set" : shape.kind === "pointer" ? pointerShown(value) : scalarText(shape.kind, value)),
      changed: mark === true || (mark instanceof Set && mark.has(leaf)) });
    return leaf + 1;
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
            const at = v.base + BigInt(v.elsize * k);
            if (hasFields(v)) {
              leafRows(fn, v.name + elementLabel(v, k), Object.assign(elementShape(v), { size: v.elsize }), x, at, mark, k * leafCount(elementShape(v)), rows);
              continue;
            }
            const spare = state.used.has(id) && k >= state.used.get(id);
            rows.push({ at, size: v.elsize, bytes: bytesOf(v.element, v.elsize, x),
              what: fn + "'s " + v.name + elementLabel(v, k) + (spare ? ": room past the last element, no element yet"
                : " = " + (x === null ? "not yet set" : scalarText(v.element, x))),
              changed: mark instanceof Set && mark.has(k) });
          }
        } else if (hasFields(v)) {
          leafRows(fn, v.name, v, value, v.base, changed.get(id), 0, rows);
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
    scrollable(box, "memory after step " + steps[i].l);
  }

