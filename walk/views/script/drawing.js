  // -- drawing a step ---------------------------------------------------------------

  // mode: "show", "guess" (the values the step set become inputs) or "print"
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
    for (const [id, block] of state.buffers || []) {
      // a container reaches its buffer as a pointer does its block's start
      if (hide(id) || !inLayout(state.layout, id) || !inLayout(state.layout, block)) continue;
      pointers.push([id, vars[block], { position: 0, array: vars[block].name }, null]);
    }
    if (mode !== "print") {
      // the pointers a struct's members and an array's elements hold, each an arrow from its own box
      state.layout.forEach(([, ids], depth) => {
        for (const id of ids) {
          const v = vars[id], value = state.values.get(id);
          const pointerArray = v.kind === "array" && v.element === "pointer" && !v.kept;
          if (!hasFields(v) && !pointerArray || value === null || value === undefined) continue;
          const mark = changed.get(id);
          const leaves = pointerArray ? value.map((x, k) => ({ path: ":" + k, kind: "pointer", value: x, shown: elementLabel(v, k) })) : varLeaves(v, value);
          leaves.forEach((leaf, k) => {
            if (!leaf || leaf.kind !== "pointer" || !leaf.value || leaf.value.null) return;
            if (mode === "guess" && (mark === true || mark instanceof Set && mark.has(k))) return;
            const t = targetOf(leaf.value, state);
            const end = t ? null : pathTarget(leaf.value, state);
            if (t || end) pointers.push([id, t, leaf.value, end, depth + ":" + v.name + leaf.path, v.name + (leaf.shown || leaf.path)]);
          });
        }
      });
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
    // the heap's blocks on their grid, each where the whole walk's layout put it; those not yet made, or
    // gone, keep their room unseen
    const heap = mode !== "print" && Object.keys(blockPlaces).length ? heapGrid() : null;
    const drawnBlocks = new Set();
    state.layout.forEach(([fn, ids, about], depth) => drawFrame(fn, ids, about, depth, false));
    if (heap) {
      for (const region of Object.keys(blockPlaces)) {
        if (!drawnBlocks.has(region)) drawFrame(reserved.titles.get(region) || "", [], { r: region, h: "heap" }, -1, true);
      }
      container.appendChild(heap);
    }
    function drawFrame(fn, ids, about, depth, unseen) {
      if (lo && depth === lo.at) leftOut();
      // a group, not a landmark: blocks made by the same line share their title
      const frame = el("div", "frame");
      frame.setAttribute("role", "group");
      frame.dataset.frame = fn;
      frame.dataset.depth = depth;
      frame.dataset.region = about.r;
      frame.dataset.holder = about.h || "frame";
      frame.setAttribute("aria-label", fn + "'s variables");
      const h = el("h3");
      const title = h.appendChild(el("span", "shown", fn));
      h.dataset.room = reserved.titles.get(frameKey(about, depth)) || "";  // as tall as its longest title, so that nothing below moves
      if (about.freed) {
        // a heap block the program freed: kept drawn, so that what still points into it is seen to dangle
        frame.classList.add("freed");
        frame.dataset.freed = about.freed;
        if (about.freed === steps[i].l && mode !== "guess") {
          frame.classList.add("changed");  // what the step did, marked as a value it changes is
          title.appendChild(el("span", "now", FREED_NOW));
        }
      }
      const line = steps[i].fl[depth];
      if (line !== null && line !== undefined && mode !== "guess") title.appendChild(el("span", "at", STANDS_AT + line));
      frame.appendChild(h);
      const lanes = { array: el("div", "lane arrays"), pointer: el("div", "lane pointers"), other: el("div", "lane scalars") };
      if (heap && reserved.down.has(frameKey(about, depth))) lanes.pointer.classList.add("downward");
      const gridded = heap && about.h === "heap" && blockPlaces[about.r];
      for (const [id, absent, slot] of slotsOf(about, depth, ids, gridded)) {
        const v = vars[id];
        const value = absent ? null : state.values.get(id);
        const heard = said.length;
        const row = el("div", "var");
        row.dataset.var = depth + ":" + v.name;
        row.dataset.kind = v.kind;
        // on paper no box keeps a width for a later step's value
        row.style.setProperty("--chars", mode === "print" && v.kind !== "array" ? Math.max(1, shownText(v, value).length) : slot.chars);
        row.style.setProperty("--name", slot.name);  // as wide as the longest name the slot holds
        if (slot.refers) row.style.setProperty("--refers", slot.refers);
        if (slot.room) row.style.setProperty("--room", slot.room);
        row.appendChild(el("span", "name", v.name));
        const cells = el("div", "cells");
        const mark = absent ? undefined : changed.get(id);
        const guessing = mode === "guess" && mark !== undefined;
        if (v.kind === "struct" && hasFields(v)) {
          const r = el("div", "row");
          const ctx = { v, depth, mark, guessing, inputs, leaf: 0, print: mode === "print" };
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
          const single = v.holder === "heap" && v.count === 1 && !g.before.length && !g.after.length;  // a block of one object: no index over it
          for (const positions of rows) {
            const r = el("div", "row");
            for (const k of positions) {
              if (typeof k === "object") { r.appendChild(moreCell(v, k)); parts.push("\u2026 " + k.more + " more"); continue; }
              if (k === "gap" || k < 0 || k >= v.count) { r.appendChild(ghostCell(v, k, state, faulty.get(v.id + ":" + k), pointedAt.has(k))); continue; }
              const elem = value === null ? null : v.kept ? (k in value ? value[k] : null) : value[k];
              if (hasFields(v)) {
                // an array of structs: each element a box of its members
                const ctx = { v, depth, mark, guessing, inputs, leaf: k * leafCount(elementShape(v)), print: mode === "print" };
                const cell = recordCell(ctx, depth + ":" + v.name + ":" + k, single ? "" : elementLabel(v, k).slice(1, -1).replace(/\]\[/g, ","),
                  v.name + elementLabel(v, k), elementShape(v), elem, v.base === null ? null : v.base + BigInt(v.elsize * k));
                cell.dataset.pos = k;
                if (faulty.has(v.id + ":" + k)) markFault(cell, faulty.get(v.id + ":" + k));
                r.appendChild(cell);
                parts.push(elem === null ? UNSET : wholeText(elem));
                continue;
              }
              if (state.used.has(id) && k >= state.used.get(id)) {
                r.appendChild(spareCell(depth + ":" + v.name + ":" + k, v, k));
                parts.push("spare");
                continue;
              }
              const cell = valueCell(depth + ":" + v.name + ":" + k, single ? null : elementLabel(v, k), v.element || "int", elem,
                !guessing && mark instanceof Set && mark.has(k), v.base === null ? null : v.base + BigInt(v.elsize * k), v.name + elementLabel(v, k));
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
          if (v.kept && value !== null) parts.push(leftOutText(v, value));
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
          // a reference: another name for what it refers to; its room kept while it refers to nothing yet
          if (slot.refers) r.appendChild(el("span", "refers", v.refers ? "\u2192 " + v.refers : ""));
          // a container: how many elements it holds, and room for how many its buffer has
          if (slot.room) r.appendChild(el("span", "room", absent || value === null ? "" : roomText(id, value, state)));
          cells.appendChild(r);
          said.push(v.name + " = " + (guessing ? "?" : value === null ? "not yet set" : shownText(v, value)) + (mark && !guessing ? " (changed)" : ""));
        }
        row.appendChild(cells);
        if (absent) hideSlot(row, said, heard);
        const lane = lanes[v.kind === "array" || hasFields(v) ? "array" : v.kind === "pointer" ? "pointer" : "other"];
        if (reserved.aimed.has(id)) lane.classList.add("aimed");  // an arrow comes up to it from the strip below
        // the one line that says what a large array's record left out, above it: arrows reach its row from below
        if (v.kept && value !== null && value !== undefined) lane.appendChild(el("p", "kept-note", leftOutText(v, value)));
        lane.appendChild(row);
      }
      for (const lane of Object.values(lanes)) frame.appendChild(lane);
      if (heap && about.h === "heap" && blockPlaces[about.r]) {
        placeBlock(frame, about.r);
        drawnBlocks.add(about.r);
        if (unseen) {
          frame.classList.add("absent");
          frame.setAttribute("aria-hidden", "true");
          frame.removeAttribute("role");
          frame.removeAttribute("aria-label");
          for (const attribute of ["frame", "depth"]) delete frame.dataset[attribute];  // its region kept: its place is its block's
        }
        heap.appendChild(frame);
      } else {
        container.appendChild(frame);
      }
    }
    if (lo && lo.at >= state.layout.length) leftOut();
    container.appendChild(svg);
    // on paper the blocks stand side by side: an arrow only within its frame, a pointer into a block read by its name;
    // and where no arrow runs, no strip is kept for one
    const drawn = mode === "print" ? pointers.filter(([pid, t, , end]) => depthOf(pid) === (t ? depthOf(t.id) : Number(end.ref.split(":")[0])))
      : pointers;
    if (mode === "print" && !drawn.length) {
      container.style.setProperty("--channel", "6px");
      container.style.setProperty("--gutter", "6px");
    }
    if (mode === "print") {
      // a frame no arrow runs in lays its pointers and the rest out in one row on paper
      const routed = new Set(drawn.map(([pid]) => depthOf(pid)));
      for (const frame of container.querySelectorAll(".frame")) if (!routed.has(Number(frame.dataset.depth))) frame.classList.add("unrouted");
    }
    drawArrows(container, svg, drawn, changed);
    return { inputs, said };
  }

  function slotsOf(about, depth, ids, every) {
    // [id, absent, slot] of every variable the frame ever holds, in its place: one out of scope keeps its room;
    // every: a block on the heap's grid, its array at each length it has in the walk, the others unseen, laid
    // over one another, so that it is as large at every step
    const present = new Map(ids.map((id) => [vars[id].name, id]));
    return (reserved.slots.get(frameKey(about, depth)) || []).flatMap((slot) => {
      const here = slot.members.find((m) => present.has(m.name));
      const shown = here ? [present.get(here.name), false, slot] : [slot.members[0].id, true, slot];
      if (!every || slot.lane !== "array") return [shown];
      return [shown, ...slot.members.flatMap((m) => m.ids).filter((id) => id !== shown[0]).map((id) => [id, true, slot])];
    });
  }

  function hideSlot(row, said, heard) {
    // drawn only to take its room: not seen, not read, no box the arrows or the questions find
    row.classList.add("absent");
    row.setAttribute("aria-hidden", "true");
    for (const node of [row, ...row.querySelectorAll("*")]) {
      for (const attribute of ["data-ref", "data-var", "data-pos", "data-leaf", "title"]) node.removeAttribute(attribute);
    }
    said.length = heard;
  }

  function roomText(id, value, state) {
    const size = Array.isArray(value) ? value.length : null;
    if (size === null) return "";
    return "size " + size + (state.capacity.has(id) ? ", capacity " + state.capacity.get(id) : "");
  }

  function spareCell(ref, v, k) {
    // room in a container's buffer past its last element: drawn, so that the capacity is seen, but no value
    const cell = el("div", "cell spare");
    cell.dataset.ref = ref;
    cell.dataset.pos = k;
    cell.appendChild(el("span", "idx", String(k)));
    const box = el("div", "box");
    box.appendChild(el("span", "val", ""));
    srText(box, v.name + elementLabel(v, k) + ": room for an element, no element yet");
    cell.appendChild(box);
    const address = v.base === null ? null : v.base + BigInt(v.elsize * k);
    cell.appendChild(address === null ? el("span", "addr") : addressText(address, "at "));
    cell.title = "room past the container's last element" + (address === null ? "" : ", at " + hex(address));
    return cell;
  }

  function valueCell(ref, index, kind, value, changed, address, called) {
    const cell = el("div", "cell");
    cell.dataset.ref = ref;
    if (kind === "pointer") cell.classList.add("pointer");
    if (kind === "pointer" && value && value.null) cell.classList.add("null");  // crossed through, as on paper: no arrow
    if (value === null || value === undefined) cell.classList.add("unset");
    if (changed) cell.classList.add("changed");
    cell.appendChild(el("span", "idx", index === null ? "" : index.replace(/^\[|\]$/g, "").replace(/\]\[/g, ",")));
    const box = el("div", "box");
    const shown = kind === "pointer" ? pointerShown(value) : scalarText(kind, value);
    const val = el("span", "val", shown);
    const n = kind === "char" && value !== null && value !== undefined ? Number(value) : null;
    if (n !== null && n >= 32 && n < 127) {
      // 'a' and its code, which a phone leaves out for room
      cell.classList.add("char");
      val.textContent = shown.slice(0, 3);
      val.appendChild(el("span", "code", shown.slice(3)));
    }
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

