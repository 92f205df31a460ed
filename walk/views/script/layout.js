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
    // a struct's leaves, or those of an array of structs element by element; of a large one, those of the
    // elements its record keeps, each at its place (the others left as holes)
    if (v.kind === "array" && v.kept) {
      const out = [], per = leafCount(elementShape(v));
      for (const k of Object.keys(value || {}).map(Number)) {
        leavesOf(elementShape(v), value[k], elementLabel(v, k), []).forEach((leaf, j) => { out[k * per + j] = leaf; });
      }
      return out;
    }
    if (v.kind === "array") {
      const out = [];
      for (let k = 0; k < v.count; k++) leavesOf(elementShape(v), value === null ? null : value[k], elementLabel(v, k), out);
      return out;
    }
    return leavesOf(v, value, "", []);
  }

  function leftOutText(v, value) {
    // the one line that says what a large array's record left out at the step, and why (records.left_out_text)
    return v.name + ": " + (v.count - Object.keys(value).length) + " of its " + v.count + " elements left out: " + v.why;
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
    if (shape.kind === "pointer" && value && value.dangling && !ctx.guessing) {
      cell.classList.add("dangling");
      cell.querySelector(".val").textContent = memberPointerText(ctx.v, value);
    }
    cell.dataset.leaf = k;
    cell.style.setProperty("--chars", ctx.print ? Math.max(1, (shape.kind === "pointer" ? pointerShown(value) : scalarText(shape.kind, value)).length)
      : reserved.chars.get(ctx.v.id + ":" + k) || 1);
    if (shape.kind === "pointer" && !ctx.guessing) heldAddress(cell, value);
    if (ctx.guessing && changed) ctx.inputs.push(guessInput(cell, ctx.v, [], name, k));
    return cell;
  }

  function memberPointerText(v, p) {
    // in a heap block a dangling member is told by its dashes, as its arrow is: its box keeps to the block's width
    return v.holder === "heap" && p && p.dangling ? pointerShown(Object.assign({}, p, { dangling: null })) : pointerShown(p);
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

  function frameKey(about, depth) {
    // a frame by its depth, as a recursion's are told apart; a block or the globals by their region alone
    return about.h ? about.r : depth + ":" + about.r;
  }

  function reserveSlots(state, i) {
    // each frame's variables, each with the runs of steps it is in scope
    state.layout.forEach(([fn, ids, about], depth) => {
      const key = frameKey(about, depth);
      const line = steps[i].fl[depth];
      // the star the step's mark draws after it is in its room too: a title wrapped in its block's width keeps its lines
      const title = fn + (about.freed === steps[i].l ? FREED_NOW + " \u2731" : "") + (line === null || line === undefined ? "" : STANDS_AT + line);
      if (title.length > (reserved.titles.get(key) || "").length) reserved.titles.set(key, title);
      if (!reserved.slots.has(key)) reserved.slots.set(key, new Map());
      const held = reserved.slots.get(key);
      for (const id of ids) {
        const name = vars[id].name;
        if (!held.has(name)) held.set(name, { name, id, ids: [], order: held.size, runs: [] });
        if (!held.get(name).ids.includes(id)) held.get(name).ids.push(id);  // a name drawn anew: a block grown in place, a reference bound
        const runs = held.get(name).runs;
        if (runs.length && runs[runs.length - 1][1] === i - 1) runs[runs.length - 1][1] = i;
        else if (!runs.length || runs[runs.length - 1][1] !== i) runs.push([i, i]);
      }
    });
  }

  function laneOf(v) { return v.kind === "array" || hasFields(v) ? "array" : v.kind === "pointer" ? "pointer" : "other"; }

  function together(a, b) {
    // whether two variables are ever in scope at the same step
    for (let j = 0, k = 0; j < a.length && k < b.length;) {
      if (a[j][1] < b[k][0]) j++;
      else if (b[k][1] < a[j][0]) k++;
      else return true;
    }
    return false;
  }

  function orderSlots() {
    // a slot a variable, in the order the program declares them, as each step's records list them; in a row,
    // variables never in scope together (a loop's, then the next loop's) share one, as wide as the widest
    for (const [key, held] of reserved.slots) {
      const slots = [];
      const declared = [...held.values()].sort((a, b) => (vars[a.id].declared || 0) - (vars[b.id].declared || 0) || a.order - b.order);
      for (const one of declared) {
        const lane = laneOf(vars[one.id]);
        const shared = lane === "array" ? null : slots.find((s) => s.lane === lane && s.members.every((m) => !together(m.runs, one.runs)));
        if (shared) shared.members.push(one);
        else slots.push({ lane, members: [one] });
      }
      for (const slot of slots) {
        const ids = slot.members.flatMap((m) => m.ids);
        slot.chars = Math.max(...ids.map((id) => reserved.chars.get(id) || 1));
        slot.name = Math.max(...slot.members.map((m) => m.name.length));
        slot.refers = Math.max(0, ...ids.map((id) => (vars[id].refers ? vars[id].refers.length + 2 : 0)));
        slot.room = Math.max(0, ...ids.map((id) => reserved.rooms.get(id) || 0));
      }
      reserved.slots.set(key, slots);
    }
  }

  function reserve(state, i) {
    reserveSlots(state, i);
    for (const [depth, [, ids, about]] of state.layout.entries()) {
      for (const id of ids) {
        const v = vars[id], value = state.values.get(id);
        if (hasFields(v)) {
          varLeaves(v, value === undefined ? null : value).forEach((leaf, k) => {
            const key = id + ":" + k;
            const text = leaf.kind === "pointer" ? memberPointerText(v, leaf.value) : scalarText(leaf.kind, leaf.value);
            reserved.chars.set(key, Math.max(reserved.chars.get(key) || 1, text.length));
          });
          continue;
        }
        const width = v.kind === "array" ? widestChanged(v, id, i) : shownText(v, value).length;
        reserved.chars.set(id, Math.max(reserved.chars.get(id) || 1, width));
        if (v.kind === "vector" || v.kind === "string") reserved.rooms.set(id, Math.max(reserved.rooms.get(id) || 1, roomText(id, value, state).length));
        if (v.kind !== "pointer") continue;
        const aimed = pathTarget(value, state);
        if (aimed && !hasFields(vars[aimed.id]) && vars[aimed.id].kind !== "array") reserved.aimed.add(aimed.id);
        const t = targetOf(value, state);
        // a frame whose pointers reach the heap below it: a strip under its pointers, where those arrows leave
        const reached = t || aimed && vars[aimed.id];
        if (reached && reached.holder === "heap" && Object.keys(data.places || {}).length) reserved.down.add(frameKey(about, depth));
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
      const given = c.e ? c.e.map((e) => e[1]) : v.kept ? Object.values(c.x || {}) : c.x || [];
      for (const x of given) widest = Math.max(widest, scalarText(v.element, x).length);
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
    // a large array's record keeps only the elements drawn so: it is never drawn whole
    if (!v.kept && (v.count <= LONG_ARRAY || v.dims.length > 1 || expanded.has(v.id))) return range(0, v.count);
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
    if (v.kept) {
      // of a large array the record keeps no more: the line under it says why
      const box = el("span", "box", "\u2026 " + gap.more + " more");
      box.setAttribute("aria-label", plural(gap.more, "element") + " of " + v.name + " left out of the walk's record, from " + v.name +
        elementLabel(v, gap.from));
      cell.appendChild(box);
      return cell;
    }
    const button = el("button", "box", "\u2026 " + gap.more + " more");
    button.type = "button";
    // its name begins with what it shows, as a voice command names it
    button.setAttribute("aria-label", gap.more + " more: " + plural(gap.more, "element") + " of " + v.name + " left out, from " + v.name +
      elementLabel(v, gap.from) + "; show all " + v.count);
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

