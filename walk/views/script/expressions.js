  // -- expressions over the program's names, read from the step's memory as walk/expressions.py reads them --

  class Unknown extends Error {}
  const unknown = (reason, words) => Object.assign(new Unknown(say(reason, words)), { reason });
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
    return { kind: v.kind, size: v.size, element: v.element, dims: v.dims, fields: v.fields, target_size: v.target_size, kept: v.kept, type: v.type };
  }

  // an element a large array's record keeps not
  const LEFT_OUT = { leftOut: true };

  function elementValue(place, element, k) {
    // what the state holds of the kth element of the array at the place: of a large array by its position
    if (place.value === LEFT_OUT) return LEFT_OUT;
    if (place.shape.kept || (place.value && place.value.keptRows)) {
      const rows = place.value && place.value.keptRows ? place.value : { keptRows: place.value || {}, start: 0 };
      if (element.kind === "array") return { keptRows: rows.keptRows, start: rows.start + k * countOf(element) };
      const at = rows.start + k;
      return at in rows.keptRows ? rows.keptRows[at] : LEFT_OUT;
    }
    return Array.isArray(place.value) && k < place.value.length ? place.value[k] : null;
  }

  function countOf(shape) { return (shape.dims || []).reduce((a, b) => a * b, 1); }

  function elementOf(shape) {
    const total = countOf(shape);
    const size = total ? Math.floor(shape.size / total) : null;
    const kind = shape.element || "int";
    let out = { kind, size, fields: kind === "struct" ? shape.fields : null, type: shape.type };
    if (kind === "pointer") out.target_size = shape.target_size;  // what an element that is a pointer points to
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
    // a static local by its own name (calls, for bump's calls), as records.statics has it
    for (const [static_, id] of staticsOf(ids)) if (!names.has(static_)) names.set(static_, id);
    for (const id of ids) if (!vars[id].holder || vars[id].holder === "frame") names.set(vars[id].name, id);
    const valueOf = (id) => nested(vars[id], state.values.get(id) === undefined ? null : state.values.get(id));
    return { names, regions, tops, valueOf };
  }

  function staticsOf(ids) {
    const frames = [];
    for (const id of ids) if ((!vars[id].holder || vars[id].holder === "frame") && !frames.includes(vars[id].frame)) frames.push(vars[id].frame);
    const inner = frames.reverse();
    const best = new Map();
    for (const id of ids) {
      if (vars[id].holder !== "globals") continue;
      const at = vars[id].name.lastIndexOf("'s ");
      if (at < 0) continue;
      const whose = vars[id].name.slice(0, at), name = vars[id].name.slice(at + 3);
      const rank = inner.includes(whose) ? inner.indexOf(whose) : inner.length;
      if (!best.has(name) || rank < best.get(name)[0]) best.set(name, [rank, id]);
    }
    return [...best].map(([name, [, id]]) => [name, id]);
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
      // a pointer to an element stands for the element, not for an array of one
      if (place.address === address && (size === null || shape.size === size) && !(size && shape.kind === "array" && elementOf(shape).size === size)) return place;
      if (shape.kind === "array") {
        const element = elementOf(shape);
        if (!element.size) return null;
        const k = Number((address - place.address) / BigInt(element.size));
        const length = shape.dims ? shape.dims[0] : (place.value || []).length;
        if (!(k >= 0 && k < length) || address < place.address) return null;
        const value = elementValue(place, element, k);
        place = { place: true, address: place.address + BigInt(k * element.size), shape: element, value, region: place.region, path: place.path + "[" + k + "]" };
      } else if (shape.kind === "struct") {
        const field = (shape.fields || []).find((f) => place.address + BigInt(f.offset) <= address && address < place.address + BigInt(f.offset + f.size));
        if (!field) return null;
        const value = place.value === LEFT_OUT ? LEFT_OUT : place.value && typeof place.value === "object" ? place.value[field.name] : null;
        place = { place: true, address: place.address + BigInt(field.offset), shape: field, value, region: place.region, path: place.path + "." + field.name };
      } else {
        return null;
      }
    }
  }

  function textAt(memory, address) {
    // the text of the C string that starts at the address ("kot"), null where no char array holds one
    for (const id of memory.tops) {
      const v = vars[id];
      if (v.kind !== "array" || v.element !== "char" || v.dims.length !== 1 || !(v.base <= address && address < v.base + BigInt(v.size || 0))) continue;
      const codes = memory.valueOf(id);
      return Array.isArray(codes) ? textOf(v, codes.slice(Number(address - v.base))) : null;
    }
    return null;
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
    let lenient = 0;  // inside an &: a pointer that dangles still says where
    const self = {
      of(tree) {
        const kind = tree[0];
        if (kind === "number") return tree[1];
        if (kind === "name") return named(memory, tree[1], region);
        if (kind === "neg") return -self.number(self.of(tree[1]));
        if (kind === "address") {
          // where a part lies needs none of it read: &m[1][2] through a row that was freed is still an address
          lenient++;
          let got;
          try { got = self.of(tree[1]); } finally { lenient--; }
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
          if (!field) throw unknown("no_member", { name: tree[2], kind: got.shape.type || "it", members: (got.shape.fields || []).map((f) => f.name).join(", ") });
          const value = got.value === LEFT_OUT ? LEFT_OUT : got.value && typeof got.value === "object" ? got.value[field.name] : null;
          return { place: true, address: got.address + BigInt(field.offset), shape: field, value, region: got.region, path: got.path + "." + field.name };
        }
        if (kind === "+" || kind === "-") {
          let left = self.of(tree[1]), right = self.of(tree[2]);
          const sign = kind === "+" ? 1n : -1n;
          if (kind === "+" && isNumber(left) && !isNumber(right)) [left, right] = [right, left];  // 2 + p is p + 2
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
        if (isPlace(got) && got.value === LEFT_OUT) throw unknown("not_kept", { path: got.path });
        if (isPlace(got) && ["int", "char", "bool"].includes(got.shape.kind) && got.value !== null && got.value !== undefined) return BigInt(got.value === true ? 1 : got.value === false ? 0 : got.value);
        if (isPlace(got) && ["int", "char", "bool"].includes(got.shape.kind)) throw unknown("not_set");
        throw unknown("not_number");
      },
      pointer(got) {
        if (isPointer(got)) return got;
        if (isPlace(got) && got.shape.kind === "pointer") {
          const points = got.value;
          if (points === LEFT_OUT) throw unknown("not_kept", { path: got.path });
          if (!points || typeof points !== "object") throw unknown("not_set");
          return { pointer: true, address: BigInt(points.address), size: got.shape.target_size || null, points };
        }
        if (isPlace(got) && got.shape.kind === "array") {
          if (got.address === null) throw unknown("no_elements", { name: got.path });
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
        // what a freed block or a returned frame held is no value of the program's any more
        if (pointer.points && pointer.points.dangling && !lenient) throw unknown("dangling", { what: pointer.points.dangling });
        const found = placeAt(memory, pointer.address, pointer.size === undefined ? null : pointer.size);
        if (!found) throw unknown("nothing_there", { address: hex(pointer.address) });
        return found;
      },
    };
    return self;
  }

  function asValue(got, name) {
    // what an evaluation found, as a variable a cell is judged against
    if (isPlace(got)) return Object.assign({}, got.shape, { name, kind: got.shape.kind || "int", value: got.value && got.value.keptRows ? LEFT_OUT : got.value });
    if (isPointer(got)) return { name, kind: "pointer", value: { address: hex(got.address), position: null } };
    return { name, kind: "int", value: got };
  }

  function pointsByExpression(text, state, points) {
    // whether a pointer's cell is an expression the array's rules do not read: &pt.y, &wsk, p+1, #1+2
    if (NULL_WORDS.has(text) || INTEGER.test(text) || !isExpression(text)) return false;
    const found = ARRAY_POSITION.exec(text);
    if (found) {
      const id = memoryOf(state).names.get(found[1]);
      const named = [points.array, shownArray(points)];
      if (id !== undefined && vars[id].element === "pointer" && !named.includes(found[1])) return true;  // an element that is a pointer: its value
      if (id !== undefined && vars[id].kind !== "array" && found[1].startsWith("#") && !found[2] && !found[3]) return true;  // a block's one object: #4
      if (id === undefined || vars[id].kind === "array" || named.includes(found[1])) return false;
      return strip(text).startsWith("&") || vars[id].kind === "pointer";
    }
    return true;
  }

  function judgePointerText(cell, points, state, name) {
    // a char pointer written as the text it points at: "kot"
    const text = state && !points.null ? textAt(memoryOf(state), BigInt(points.address)) : null;
    if (text === null) throw new TableError(name, cell.where, say("no_text_here", { column: cell.column }));
    return { right: cell.text === text, shown: text };
  }

  function judgePointerExpression(cell, points, state, name) {
    const fail = (why) => new TableError(name, cell.where, say("names_nothing", { text: cell.text, why }));
    let got;
    try {
      got = evaluate(cell.text, state);
      if (isPlace(got) && ["array", "vector", "string", "pointer"].includes(got.shape.kind)) got = evaluation(null, null).pointer(got);
      // a place as the table names what a pointer points at: #4, #4.val, m[1][2]
      else if (isPlace(got) && got.address !== null && ((got.path || "").startsWith("#") || (cell.text.includes("[") && !strip(cell.text).startsWith("*")))) {
        got = { pointer: true, address: got.address, size: got.shape.size };
      }
    } catch (err) {
      if (err instanceof Unknown) throw fail(err.message);
      throw err;
    }
    if (!isPointer(got)) throw new TableError(name, cell.where, say("no_pointer", { text: cell.text }));
    const right = !points.null && BigInt(points.address) === got.address;
    const known = (points.position !== null && points.position !== undefined) || points.null;
    return { right, shown: known ? pointerText(points, cell.text) : tablePointerText(points) };
  }

