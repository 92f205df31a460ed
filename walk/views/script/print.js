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

