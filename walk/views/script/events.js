  // -- events ----------------------------------------------------------------------------

  setUp();
  setUpConsole();
  $("first").addEventListener("click", () => show(0));
  $("prev").addEventListener("click", () => show(current - 1));
  $("next").addEventListener("click", () => show(current + 1));
  $("last").addEventListener("click", () => show(steps.length - 1));
  $("check").addEventListener("click", submit);
  slider.addEventListener("input", () => show(Number(slider.value)));
  $("addresses").addEventListener("change", (e) => {
    document.body.classList.toggle("addresses", e.target.checked);
    if (!document.querySelector("#frames input[data-column]")) show(current);  // typed guesses stay
    else { const a = $("frames").arrows; drawArrows($("frames"), a.svg, a.pointers, a.changed); }
  });
  $("bytes").addEventListener("change", (e) => {
    $("memory").hidden = !e.target.checked;
    if (e.target.checked) drawMemory(current);
  });
  predict.addEventListener("change", () => {
    document.body.classList.toggle("predicting", predict.checked);
    // from the start the first step is asked as well, from before anything ran
    if (predict.checked && current === 0 && !answered.size) show(0);
    else if (predict.checked && !answered.has(current) && current < steps.length - 1) show(current + 1);
    else show(current);
  });
  $("handout").addEventListener("click", () => { printing = "handout"; window.print(); });
  $("worksheet").addEventListener("click", () => { printing = "worksheet"; window.print(); });
  document.addEventListener("keydown", (e) => {
    if (e.target instanceof HTMLInputElement && e.target.type === "text") {
      if (e.key === "Enter") { e.preventDefault(); submit(); }
      return;
    }
    if (e.target === slider) return;  // the slider moves itself
    if (e.target.closest && e.target.closest("#source-pane")) return;  // the keys scroll the source
    if (e.altKey || e.ctrlKey || e.metaKey) return;
    const to = { ArrowRight: current + 1, ArrowLeft: current - 1, Home: 0, End: steps.length - 1 }[e.key];
    if (to !== undefined) { e.preventDefault(); show(to); }
  });
  window.addEventListener("hashchange", () => {
    const i = fromHash();
    if (i !== null && i !== current) show(i);
    else if (i === null && steps.length) history.replaceState(null, "", "#step=" + steps[current].l);  // no such step: the address names the one shown
  });
  window.addEventListener("beforeprint", beforePrint);
  window.addEventListener("afterprint", () => { printing = "handout"; });
  let width = window.innerWidth;
  window.addEventListener("resize", () => {
    if (window.innerWidth === width) return;  // a phone's bar sliding away changes only the height
    width = window.innerWidth;
    reserveLines();
    reserveNotes();
    if (!document.querySelector("#frames input[data-column]")) show(current);
    else { const a = $("frames").arrows; drawArrows($("frames"), a.svg, a.pointers, a.changed); }
  });
  // what the tests reach: the same judge the learner's boxes use
  window.pointerSteps = { judgeCell, show, count: steps.length, labels, current: () => current, printAll: printHandout, printAs };
  const start = fromHash();
  show(start === null ? 0 : start);
