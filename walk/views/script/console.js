  // -- the program's terminal: what it wrote and read, up to the step shown ---------------

  // the step's own part is a <mark>: a highlight to the eye and to a screen reader alike
  function consoleParts(part, cls, out) {
    if (!part) return;
    const tag = cls === "now" ? "mark" : "span";
    if (part.o) out.push(terminalRun(tag, cls + " wrote", part.o));
    if (part.i) out.push(terminalRun(tag, cls + " typed", part.i));
    if (part.e) out.push(el(tag, cls + " eof", "[end of input]\n"));
  }

  // the control characters a terminal acts on, which no font draws: each by its name, boxed
  const CONTROLS = ["NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL", "BS", null, null, "VT", "FF", "CR", "SO", "SI", "DLE", "DC1",
    "DC2", "DC3", "DC4", "NAK", "SYN", "ETB", "CAN", "EM", "SUB", "ESC", "FS", "GS", "RS", "US"];

  function terminalRun(tag, cls, text) {
    // what the program wrote, a control character (ESC of a colour, a lone CR) shown as its name
    const node = el(tag, cls);
    let plain = "";
    for (let k = 0; k < text.length; k++) {
      const code = text.charCodeAt(k);
      const name = code === 0x7f ? "DEL" : code < 32 && !(code === 13 && text[k + 1] === "\n") ? CONTROLS[code] : null;
      if (!name) { plain += text[k]; continue; }
      if (plain) node.appendChild(document.createTextNode(plain));
      plain = "";
      const mark = el("span", "ctl", name);
      mark.title = "the control character " + name + " (0x" + code.toString(16).padStart(2, "0") + ")";
      mark.dataset.code = code;
      node.appendChild(mark);
    }
    if (plain) node.appendChild(document.createTextNode(plain));
    return node;
  }

  function cutText(cut) {
    const limit = data.console && data.console.limit;
    return "[\u2026 " + (cut === 1 ? "1 byte" : cut + " bytes") + " of output cut here and after: the walk keeps " +
      (limit ? "its first " + limit + " bytes" : "what fits its bound") + "]\n";
  }

  function drawConsole(i) {
    const pane = $("console");
    if (!pane) return;
    const cutAt = steps.findIndex((s) => s.io && s.io.x);
    const out = [];
    if (data.console) consoleParts(data.console.before, "before", out);
    for (let k = 0; k <= i; k++) {
      const part = [];
      consoleParts(steps[k].io, k === i ? "now" : "past", part);
      if (k === cutAt) part.push(el(k === i ? "mark" : "span", (k === i ? "now" : "past") + " cut", cutText(data.console && data.console.cut || steps[k].io.x)));
      out.push(...part);
    }
    if (i === steps.length - 1 && data.console) consoleParts(data.console.after, "after", out);
    pane.replaceChildren(...out);
    const now = pane.querySelector(".now");
    if (now) pane.scrollTop = Math.max(0, now.offsetTop - pane.offsetTop - pane.clientHeight / 2);
    else pane.scrollTop = pane.scrollHeight;
  }

  function setUpConsole() {
    if (!data.console && !steps.some((s) => s.io)) return;
    const box = el("section", "console");
    box.setAttribute("aria-label", "The program's terminal");
    box.appendChild(el("h2", null, "Terminal"));
    const pane = el("pre", "console-text");
    pane.id = "console";
    pane.tabIndex = 0;
    box.appendChild(pane);
    box.appendChild(el("p", "legend", "what this step wrote or read is marked; what the program read is in italics"));
    document.querySelector("main.screen").appendChild(box);
  }

  function notesOf(step) {
    const out = [];
    for (const text of step.rv || []) out.push({ text: text });
    for (const f of step.faults || []) out.push({ warn: true, text: "Undefined behaviour at this step: " + f.text });
    const s = step.stop;
    if (s && s.kind === "signal") out.push({ warn: true, text: "The program was stopped by " + (s.signal || "a signal") + (s.address ? " at address " + s.address : "") +
      (s.lives ? " (" + s.lives + ")" : "") + (s.description ? ": " + s.description : "") });
    if (s && s.kind === "exit") out.push({ text: "The program exited" + (s.status !== undefined && s.status !== null ? " with status " + s.status : "") });
    if (s && s.kind === "debugger") out.push({ warn: true, text: s.sent === false ? "The program was stopped sending " + (s.signal || "a signal") +
      " to the debugger that runs it" : "The debugger that runs the program was sent " + (s.signal || "a signal") + " from elsewhere" });
    return out;
  }

