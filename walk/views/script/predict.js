  // -- predicting ------------------------------------------------------------------------

  function showAnswer(i, guess, inputs) {
    const box = $("answer");
    box.hidden = !predict.checked;
    $("verdicts").textContent = "";
    $("check").hidden = !guess || !inputs.length;
    if (!predict.checked) return;
    if (guess && !inputs.length) {
      answered.set(i, []);
      $("ask").textContent = "Line " + steps[i].n + " changes no variable: nothing to guess here. Go on with Next.";
    } else if (guess) {
      $("ask").textContent = fill(PAGE.ask, { unset: UNSET });
    } else if (answered.has(i) && answered.get(i).length) {
      $("ask").textContent = "Your guesses for step " + steps[i].l + ":";
      markAnswers(i);
    } else {
      $("ask").textContent = answered.has(i) ? "Step " + steps[i].l + " changed no variable." : "";
    }
  }

  function guessInput(cell, v, path, column, leaf) {
    const box = cell.querySelector(".box");
    box.querySelector(".val").textContent = "";
    box.querySelector(".sr").textContent = column + ": your guess";
    cell.classList.remove("unset");
    cell.classList.add("guess");
    const input = el("input");
    input.type = "text";
    input.setAttribute("aria-label", "your guess for " + column);
    input.autocomplete = "off";
    input.spellcheck = false;
    input.dataset.column = column;
    input.dataset.var = v.id;
    input.dataset.path = path.join(",");
    if (leaf !== undefined) input.dataset.leaf = leaf;  // a struct's member, by its place among the struct's leaves
    box.insertBefore(input, box.firstChild);
    return input;
  }

  function submit() {
    const i = current;
    const state = stateAt(i);
    const results = [];
    const refused = [];
    for (const input of document.querySelectorAll("#frames input[data-column]")) {
      const text = input.value.trim();
      const v = vars[Number(input.dataset.var)];
      const path = input.dataset.path ? input.dataset.path.split(",").map(Number) : [];
      const column = input.dataset.column;
      const cell = { text, column, where: column };
      const ref = input.closest(".cell").dataset.ref;
      if (UNKNOWN_MARKS.has(text)) { results.push({ ref, column, written: text, skipped: true }); continue; }
      const value = nested(v, state.values.get(v.id));
      const verdictPath = v.kind === "array" && v.dims.length > 1 ? unflat(v, path[0]) : path;
      const leaf = input.dataset.leaf === undefined ? null : varLeaves(v, state.values.get(v.id))[Number(input.dataset.leaf)];
      try {
        const verdict = leaf ? judge(cell, { name: column, kind: leaf.kind, value: leaf.value }, [], "", state)
          : judge(cell, { name: v.name, kind: v.kind, element: v.element, dims: v.dims, kept: v.kept, why: v.why, value }, verdictPath, "", state);
        const hint = verdict.right || leaf ? verdict.why || null
          : hintFor(i, v.kind === "array" ? v.id + ":" + path[0] : String(v.id), cell, verdict);
        results.push({ ref, column, written: text, right: verdict.right, shown: verdict.shown, hint });
      } catch (err) {
        if (!(err instanceof TableError)) throw err;
        refused.push([ref, fill(PAGE.refused, { where: err.where, why: err.why }), input]);  // the cell's own words, no table's name
      }
    }
    const list = $("verdicts");
    list.textContent = "";
    if (refused.length) {
      for (const [ref, message] of refused) {
        const li = el("li", "error", message);
        li.dataset.ref = ref;
        list.appendChild(li);
      }
      list.setAttribute("aria-live", "assertive");  // said at once; a list keeps its role, so its items stay its own
      refused[0][2].focus();
      return;
    }
    list.removeAttribute("aria-live");
    for (const r of results) if (!r.skipped) { score.filled++; if (r.right) score.right++; }
    answered.set(i, results);
    $("score").textContent = fill(PAGE.score, score);
    show(i, "reveal");  // the field that had the focus is gone: it passes to Next
  }

  function unflat(v, k) {
    const idx = [];
    for (let d = v.dims.length - 1; d >= 0; d--) { idx.unshift(k % v.dims[d]); k = Math.floor(k / v.dims[d]); }
    return idx;
  }

  function markAnswers(i) {
    const list = $("verdicts");
    for (const r of answered.get(i)) {
      if (r.skipped) continue;
      const cell = document.querySelector('#frames [data-ref="' + CSS.escape(r.ref) + '"]');
      if (cell) {
        cell.classList.add(r.right ? "right" : "wrong");
        cell.querySelector(".box").appendChild(hidden(r.right ? "\u2714" : "\u2718")).classList.add("verdict-mark");
      }
      const li = el("li", r.right ? "right" : "wrong");
      li.dataset.ref = r.ref;
      li.appendChild(el("code", null, r.column));
      li.appendChild(document.createTextNode(": "));
      li.appendChild(hidden(r.right ? "\u2714 " : "\u2718 "));
      li.appendChild(document.createTextNode(fill(r.right ? PAGE.right : PAGE.wrong, r)));
      if (r.hint) {  // the misconception, as --check words it, on a line of its own
        li.appendChild(document.createTextNode(" "));
        li.appendChild(el("span", "hint", fill(PAGE.why, r)));
      }
      list.appendChild(li);
    }
  }

  function fromHash() {
    const m = /^#step=([0-9.]+)$/.exec(location.hash);
    if (!m) return null;
    return byLabel.has(m[1]) ? byLabel.get(m[1]) : null;
  }

