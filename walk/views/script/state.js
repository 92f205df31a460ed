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
    v.kept = Boolean(h.kept);  // a large array: its value the elements its record keeps, {position: element}
    return v;
  });
  const steps = data.steps;
  const keptOf = (pairs) => { const out = {}; for (const [k, x] of pairs) out[k] = decode(x); return out; };
  const changes = steps.map((s) => s.c.map((c) => ({ v: c.v, x: "x" in c ? decode(c.x) : "k" in c ? keptOf(c.k) : undefined,
    e: c.e ? c.e.map(([k, x]) => [k, decode(x)]) : null, d: c.d || null })));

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
      if (c.e && vars[c.v].kept) {
        const kept = Object.assign({}, values.get(c.v));
        for (const [k, x] of c.e) kept[k] = x;
        for (const k of c.d || []) delete kept[k];
        values.set(c.v, kept);
      } else if (c.e) {
        const arr = values.get(c.v).slice();
        for (const [k, x] of c.e) arr[k] = x;
        values.set(c.v, arr);
      } else {
        values.set(c.v, c.x);
      }
    }
    // how much of each container's buffer holds its elements, and each container's capacity
    const used = step.u ? new Map([...(state.used || []), ...step.u]) : state.used || new Map();
    const capacity = step.cap ? new Map([...(state.capacity || []), ...step.cap]) : state.capacity || new Map();
    const buffers = step.bf ? new Map(step.bf) : state.buffers || new Map();  // each container's live buffer's block
    return { layout, values, used, capacity, buffers };
  }

  function inLayout(layout, id) { return layout.some((f) => f[1].includes(id)); }

  const EVERY = 64;  // a full state kept every so many steps, so that a jump replays few
  const kept = [];
  // For the whole walk, so that boxes keep their places from step to step: the positions outside
  // each array that any pointer or fault reaches, the pointers that ever leave each array, the
  // widest text each variable shows, every variable each frame ever holds and its longest title.
  const FREED_NOW = " \u00b7 freed by this step", STANDS_AT = " \u00b7 stands at line ";  // in a frame's title
  const reserved = { ghosts: new Map(), leaving: new Map(), chars: new Map(), aimed: new Set(), down: new Set(), slots: new Map(), titles: new Map(), rooms: new Map() };
  (function () {
    let state = { layout: [], values: new Map(), used: new Map(), capacity: new Map() };
    for (let i = 0; i < steps.length; i++) {
      state = advance(state, i);
      if (i % EVERY === 0) kept.push(state);
      reserve(state, i);
    }
    orderSlots();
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
      return withoutSpare(out, i);
    }
    for (const c of changes[i]) {
      if (vars[c.v].kept) continue;  // what a large array's kept elements differ by is no mark: the step's marks say
      if (c.e) out.set(c.v, new Set(c.e.map(([k]) => k)));
      else if (vars[c.v].kind === "array" && Array.isArray(c.x)) out.set(c.v, new Set(c.x.map((_, k) => k)));
      else out.set(c.v, true);
    }
    return withoutSpare(out, i);
  }

  function withoutSpare(marks, i) {
    // a container's room beyond its elements holds no value of the program's: nothing there changes
    const used = stateAt(i).used;
    for (const [id, mark] of marks) {
      if (!(mark instanceof Set) || !used.has(id)) continue;
      const kept = new Set([...mark].filter((k) => k < used.get(id)));
      if (kept.size) marks.set(id, kept); else marks.delete(id);
    }
    return marks;
  }

  function nested(v, value) {
    // an array's flat elements as rows, the way the walk's records hold them
    if (v.kind !== "array" || value === null || v.kept) return value;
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
      const path = found ? [...found[2].matchAll(INDEX)].map((m) => Number(m[1])) : [];
      // an element of an array by its index; past its dimensions (names[0][1]) an expression
      if (found && (!found[2] || !["pointer", "vector", "string"].includes(vars[id].kind) && (vars[id].kind !== "array" || path.length <= (vars[id].dims || [1]).length))) {
        const variable = vars[id];
        const value = state.values.get(variable.id);
        return judge(cell, { name: variable.name, kind: variable.kind, element: variable.element, dims: variable.dims, fields: variable.fields,
          kept: variable.kept, why: variable.why, value: nested(variable, value === undefined ? null : value) }, path, name, state);
      }
      let got;
      try {
        got = evaluate(column, state);
      } catch (err) {
        // a misspelt member at any step refuses the table, as --check does
        if (err instanceof Unknown && err.reason === "no_member") throw new TableError(name, cell.where, say("names_nothing", { text: column, why: err.message }));
        if (err instanceof Unknown || err instanceof SyntaxError) return notShown;
        throw err;
      }
      return judge(cell, asValue(got, column), [], name, state);
    } catch (err) {
      if (err instanceof TableError) return { error: err.message };
      throw err;
    }
  }

