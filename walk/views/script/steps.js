  // -- the page ------------------------------------------------------------------------

  const $ = (id) => document.getElementById(id);
  const slider = $("slider");
  const predict = $("predict");
  let current = 0;
  const answered = new Map();  // step index -> [{ref, column, written, right, shown}]
  const score = { right: 0, filled: 0 };
  const last = () => labels[labels.length - 1];

  function sourceLine(n) {
    if (data.lines && n >= 1 && n <= data.lines.length) return data.lines[n - 1];
    return data.texts[String(n)] || "";
  }

  function shortPath(path) {
    const parts = path.split("/").filter(Boolean);
    return parts.length <= 2 ? path : "\u2026/" + parts.slice(-2).join("/");
  }

  function fillSource(list) {
    const add = (n, text) => { const li = el("li", null, text || " "); li.value = n; li.id = list.id ? "line-" + n : ""; list.appendChild(li); };
    if (data.lines) data.lines.forEach((text, k) => add(k + 1, text));
    else for (const n of Object.keys(data.texts).map(Number).sort((a, b) => a - b)) add(n, data.texts[n]);
  }

  function setUp() {
    const name = (data.source || "the program").split("/").pop();
    const about = $("about");
    // a learner's own file is named by its build, the same on every walk of it
    const built = !data.program && data.build ? "built by " + data.build.compiler + " (build " + data.build.id + ")" : "";
    about.textContent = name + " \u00b7 " + [data.debugger, data.version].filter(Boolean).join(" ") + (data.program ? " \u00b7 " + shortPath(data.program) : built ? " \u00b7 " + built : "");
    about.title = name + ", stepped line by line by " + [data.debugger, data.version].filter(Boolean).join(" ") + (data.program ? " in " + data.program : built ? ", " + built : "");
    fillSource($("source"));
    slider.max = Math.max(steps.length - 1, 0);
    slider.setAttribute("aria-valuetext", "");
    reserveLines();
    reserveNotes();
  }

  function reserveLines() {
    // the line blocks as tall as the tallest line they show, so that the frames below stay put
    const lines = new Set();
    for (let i = 0; i < steps.length && lines.size < 400; i++) { lines.add(steps[i].n); lines.add(innermost(i)); }
    lines.delete(null);
    lines.delete(undefined);
    for (const [which, words] of [["ran", "ran:"], ["next", "runs next:"]]) {
      const block = $(which + "-line");
      block.style.minHeight = "";
      let tallest = 0;
      const measure = (what, n) => { setLine(which, what, n); tallest = Math.max(tallest, block.getBoundingClientRect().height); };
      for (const n of lines) measure("line " + n + " " + words, n);
      if (which === "next") measure("then " + (endText() || "the walk ends") + ".", null);
      block.style.minHeight = tallest ? tallest + "px" : "";
    }
  }

  function fillNotes(step) {
    const notes = $("notes");
    notes.textContent = "";
    for (const note of step ? notesOf(step) : []) {
      const p = el("p", "fault");
      if (note.warn) p.appendChild(hidden("\u26A0 "));
      p.appendChild(document.createTextNode(note.text));
      notes.appendChild(p);
    }
  }

  function reserveNotes() {
    // the notes as tall as the most any step has, so that the frames below stay put: measured on the
    // steps with the most notes and the most words
    const box = $("notes");
    box.style.minHeight = "";
    const noted = [];
    for (let i = 0; i < steps.length; i++) {
      const notes = notesOf(steps[i]);
      if (notes.length) noted.push([notes.length, notes.reduce((n, note) => n + note.text.length, 0), i]);
    }
    noted.sort((a, b) => b[0] - a[0] || b[1] - a[1]);
    let tallest = 0;
    for (const [, , i] of noted.slice(0, 20)) {
      fillNotes(steps[i]);
      tallest = Math.max(tallest, box.getBoundingClientRect().height);
    }
    box.textContent = "";
    box.style.minHeight = tallest ? tallest + "px" : "";
  }

  function endText() {
    // how the program ended: said at the last step only
    if (!data.end) return data.exit_status === null || data.exit_status === undefined ? "" : "the program exits with status " + data.exit_status;
    if (data.end.kind === "exit") return "the program exits" + (data.exit_status !== null && data.exit_status !== undefined ? " with status " + data.exit_status : "");
    if (data.end.kind === "signal" && data.end.killed) return "the program was killed by " + (data.end.signal || "a signal");
    if (data.end.kind === "signal") return "the program was stopped by " + (data.end.signal || "a signal");
    if (data.end.kind === "exec") return "the program replaced itself with " + (data.end.ran && data.end.ran.length ? data.end.ran.join(" ") : "another program") +
      " (exec), which the walk does not step";
    if (data.end.kind === "debugger") return data.end.sent === false ?
      "the program was stopped sending " + (data.end.signal || "a signal") + " to the debugger that runs it" :
      "the debugger that runs the program was " + (data.end.ended ? "ended" : "sent " + (data.end.signal || "a signal")) + " from elsewhere";
    if (data.end.kind === "cut") return "cut at step " + (labels[labels.length - 1] || "0") + " after " + pyG(Number(data.end.seconds || 0)) + " s" +
      (data.end.by === "timeout" ? ": the walk took longer than its --timeout; give it a longer --timeout to see the rest" :
        data.end.by === "max-steps" ? ": the walk reached its --max-steps before main returned; give a larger --max-steps to see the rest" : "");
    return "";
  }

  function innermost(i) { const fl = steps[i].fl; return fl.length ? fl[fl.length - 1] : null; }

  function markLines(ran, next) {
    document.querySelectorAll("#source li.ran, #source li.next").forEach((li) => { li.classList.remove("ran", "next"); li.removeAttribute("aria-current"); });
    const r = ran === null ? null : $("line-" + ran), n = next === null ? null : $("line-" + next);
    if (n) n.classList.add("next");
    if (r) { r.classList.add("ran"); r.setAttribute("aria-current", "step"); }
    const pane = $("source-pane"), mark = r || n;
    if (mark && pane.scrollHeight > pane.clientHeight) {
      // the pane alone scrolls, never the page
      const at = mark.getBoundingClientRect().top - pane.getBoundingClientRect().top - pane.clientTop + pane.scrollTop;
      if (at < pane.scrollTop || at + mark.offsetHeight > pane.scrollTop + pane.clientHeight) pane.scrollTop = Math.max(0, at - pane.clientHeight / 3);
    }
  }

  function setLine(which, what, n) {
    $(which + "-what").textContent = what;
    $(which + "-what").classList.toggle("told", n === null);  // the ending, said in words: it wraps, as a line of code does
    $(which + "-code").textContent = n === null ? "" : sourceLine(n).trim();
    $(which + "-line").hidden = what === "";
  }

  function show(i, how) {
    if (!steps.length) { $("where").textContent = "The walk has no steps."; return; }
    const focused = document.activeElement;
    i = Math.max(0, Math.min(steps.length - 1, i));
    current = i;
    const step = steps[i];
    layoutOf = stateAt(i).layout;
    const guess = predict.checked && !answered.has(i) && how !== "reveal";
    const atEnd = i === steps.length - 1;
    const inFoo = step.l.includes(".") ? " (in " + (layoutOf[layoutOf.length - 1] || [""])[0] + ")" : "";
    if (guess) {
      $("where").textContent = (i === 0 ? "Before anything ran: step " : "Step ") + step.l + " of " + last() + ", line " + step.n + inFoo;
      setLine("ran", i === 0 ? "" : "line " + steps[i - 1].n + " ran:", i === 0 ? null : steps[i - 1].n);
      setLine("next", "line " + step.n + " runs next:", step.n);
      markLines(i === 0 ? null : steps[i - 1].n, step.n);
    } else {
      $("where").textContent = "Step " + step.l + " of " + last() + ", line " + step.n + inFoo;
      setLine("ran", "line " + step.n + " ran:", step.n);
      const next = atEnd ? null : innermost(i);
      setLine("next", atEnd ? "then " + (endText() || "the walk ends") + "." : next === null ? "" : "line " + next + " runs next:", next);
      markLines(step.n, next);
    }
    fillNotes(guess ? null : step);
    const drawn = drawStep(i, $("frames"), guess ? "guess" : "show");
    scrollable($("frames"), "the frames of step " + step.l);
    showAnswer(i, guess, drawn.inputs);
    if ($("bytes").checked) drawMemory(i);
    const text = sourceLine(step.n).trim();
    $("summary").textContent = "After step " + step.l + ", line " + step.n + ": " + text + ". " + drawn.said.join("; ") + ".";
    announce(i, guess, drawn.inputs.length);
    slider.value = i;
    slider.setAttribute("aria-valuetext", "step " + step.l + ", line " + step.n);
    $("first").disabled = $("prev").disabled = i === 0;
    $("next").disabled = $("last").disabled = atEnd;
    const hash = "#step=" + step.l;
    if (location.hash !== hash) history.replaceState(null, "", hash);
    drawConsole(i);
    if (guess && drawn.inputs.length) drawn.inputs[0].focus();
    else keepFocus(focused);
  }

  function scrollable(box, said) {
    // a region that scrolls sideways is reached by the keyboard too
    if (box.scrollWidth > box.clientWidth + 1) {
      box.tabIndex = 0;
      box.setAttribute("role", "region");
      box.setAttribute("aria-label", said);
    } else {
      for (const attribute of ["tabindex", "role", "aria-label"]) box.removeAttribute(attribute);
    }
  }

  function keepFocus(was) {
    // a control that went away or was disabled hands the focus on, never to the page's body
    const lost = !was || was === document.body || !was.isConnected || was.disabled || !was.getClientRects().length;
    if (!lost) { if (document.activeElement !== was) was.focus(); return; }
    if (was === document.body || !was) return;  // nothing had the focus
    const next = ["next", "prev", "check"].map($).find((b) => !b.disabled && !b.closest("[hidden]"));
    (next || $("where")).focus();
  }

  function announce(i, guess, asked) {
    const step = steps[i];
    const code = sourceLine(step.n).trim();
    let text;
    if (guess) {
      text = "Step " + step.l + " of " + last() + ": what will line " + step.n + ", " + code + ", change? " +
        (asked ? plural(asked, "box") + " to guess." : "It changes no variable: nothing to guess.");
    } else {
      const state = stateAt(i);
      const said = [];
      for (const [id, mark] of changedAt(i)) {
        const v = vars[id], value = state.values.get(id);
        if (!inLayout(state.layout, id)) continue;
        if (v.kind === "array" && mark instanceof Set) for (const k of mark) said.push(v.name + elementLabel(v, k) + " = " + scalarText(v.element, value === null ? null : value[k]));
        else said.push(v.name + " = " + (value === null ? "not yet set" : shownText(v, value)));
      }
      for (const [, ids, about] of state.layout) if (about.freed === step.l && ids.length) said.push(vars[ids[0]].name + " freed");
      text = "Step " + step.l + " of " + last() + ": line " + step.n + " ran, " + code + ". " + (said.length ? "Changed: " + said.join(", ") + "." : "Nothing changed.") +
        notesOf(step).map((n) => " " + n.text).join("");
    }
    $("announce").textContent = text;
  }

