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
      // the line that ran beside the heading: a page's room is dear
      const head = block.appendChild(el("div", "head"));
      head.appendChild(el("h2", null, "Step " + steps[i].l + ", line " + steps[i].n));
      head.appendChild(el("code", "ran", sourceLine(steps[i].n).trim()));
      for (const note of notesOf(steps[i])) block.appendChild(el("p", "fault", note.text));
      const io = steps[i].io;
      if (io && (io.o || io.i)) {
        // what the step wrote and read, as the terminal shows it
        const wrote = el("pre", "output");
        const parts = [];
        consoleParts(io, "past", parts);
        wrote.append(...parts);
        block.appendChild(wrote);
      }
      if (i === steps.length - 1 && endText()) block.appendChild(el("p", "end", "Then " + endText() + "."));
      const frames = el("div", "frames");
      block.appendChild(frames);
      all.appendChild(block);
      layoutOf = stateAt(i).layout;
      drawStep(i, frames, "print");
      // frames that would not stand side by side in half the paper's width: across the whole of it
      frames.style.flexWrap = "nowrap";
      const natural = frames.scrollWidth;
      frames.style.flexWrap = "";
      if (natural > block.clientWidth + 1) {
        block.classList.add("wide");
        drawArrows(frames, frames.arrows.svg, frames.arrows.pointers, frames.arrows.changed);
      }
    }
    const left = leftOutOfPrint();
    if (left) out.appendChild(left);
    printTerminal(out);
    layoutOf = stateAt(current).layout;
  }

  function printTerminal(out) {
    // the program's terminal whole, as after its last step
    if (!data.console && !steps.some((s) => s.io)) return;
    const parts = [];
    if (data.console) consoleParts(data.console.before, "before", parts);
    for (let k = 0; k < printedCount(); k++) consoleParts(steps[k].io, "past", parts);
    if (printedCount() === steps.length && data.console) consoleParts(data.console.after, "after", parts);
    const box = el("section", "terminal");
    box.appendChild(el("h2", null, "Terminal"));
    const text = el("pre", "console-text");
    if (parts.length) text.append(...parts); else text.textContent = "The program wrote nothing.";
    box.appendChild(text);
    out.appendChild(box);
  }

  const ELEMENT_COLUMNS = 8;  // an array longer than this is one column on the worksheet, its elements written in a row

  function worksheetColumns() {
    // every variable the walk shows once, in the order the frames list them: a short array by its elements
    const seen = new Map();
    const functions = new Set();
    for (let i = 0; i < printedCount(); i++) {
      stateAt(i).layout.forEach(([fn, ids, about], depth) => {
        if (!about.h) functions.add(depth + ":" + fn);
        for (const id of ids) {
          const v = vars[id];
          const key = frameKey(about, depth) + "\u0000" + v.name;  // a block by its region, whatever its title says of it
          if (seen.has(key)) continue;
          const names = v.kind === "array" && v.count <= ELEMENT_COLUMNS && !hasFields(v) ? range(0, v.count).map((k) => v.name + elementLabel(v, k)) : [v.name];
          seen.set(key, { fn: about.h ? null : fn, base: v.name, names });
        }
      });
    }
    return { columns: [...seen.values()], frames: functions.size };
  }

  // the worksheet's width, in CSS pixels: A4's, less the printer's margins; its columns' least widths
  const SHEET_WIDTH = 700, STEP_COLUMN = 42, LINE_COLUMN = 36, SOURCE_COLUMN = 160, VALUE_COLUMN = 40;

  function printWorksheet() {
    const out = $("print");
    out.textContent = "";
    out.className = "print worksheet";
    out.appendChild(el("h1", null, $("title").textContent + ": worksheet"));
    out.appendChild(el("p", "about", fill(PAGE.worksheet, { unset: UNSET })));
    const { columns, frames } = worksheetColumns();
    const cells = [];
    for (const c of columns) {
      c.names.forEach((n, k) => {
        // an array's first element by its whole name, the others by their index under it
        const shown = k === 0 ? n : n.slice(c.base.length);
        cells.push({ name: n, label: (frames > 1 && c.fn && k === 0 ? c.fn + ": " : "") + shown });
      });
    }
    // as many tables as it takes to keep each as wide as the paper, each column in one of them
    const groups = [];
    let room = SHEET_WIDTH - STEP_COLUMN - LINE_COLUMN - SOURCE_COLUMN;
    for (const cell of cells) {
      if (!groups.length || room < VALUE_COLUMN) { groups.push([]); room = groups.length === 1 ? room : SHEET_WIDTH - STEP_COLUMN; }
      groups[groups.length - 1].push(cell);
      room -= VALUE_COLUMN;
    }
    if (!groups.length) groups.push([]);
    groups.forEach((group, g) => {
      const table = el("table", "sheet");
      if (g > 0) table.classList.add("more");  // a further table of the same steps: the values alone
      const head = el("tr");
      for (const h of g === 0 ? ["step", "line", "source"] : ["step"]) { const th = el("th", "sheet-" + h, h); th.scope = "col"; head.appendChild(th); }
      for (const c of group) { const th = el("th", "column", c.label); th.scope = "col"; th.dataset.column = c.name; head.appendChild(th); }
      const thead = el("thead"); thead.appendChild(head); table.appendChild(thead);
      const body = el("tbody");
      steps.slice(0, printedCount()).forEach((s) => {
        const tr = el("tr");
        tr.dataset.step = s.l;
        const th = el("th", null, s.l); th.scope = "row"; tr.appendChild(th);
        if (g === 0) {
          tr.appendChild(el("td", "line", String(s.n)));
          tr.appendChild(el("td", "code", sourceLine(s.n).trim()));
        }
        for (let k = 0; k < group.length; k++) tr.appendChild(el("td", "blank"));
        body.appendChild(tr);
      });
      table.appendChild(body);
      out.appendChild(table);
    });
    const left = leftOutOfPrint();
    if (left) out.appendChild(left);
  }

  let printing = "handout";
  function beforePrint() { if (printing === "worksheet") printWorksheet(); else printHandout(); }
  function printAs(kind) { printing = kind; beforePrint(); }

