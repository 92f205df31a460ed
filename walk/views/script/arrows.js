  // -- arrows, routed around the boxes ----------------------------------------------
  //
  // Each arrow leaves its pointer's box upwards into the channel above the pointers,
  // runs along it, and ends on the bottom edge of its element, coming up from the
  // channel under that element's row. Where that is another channel (another frame,
  // or a row that is not the lowest) it goes by the gutter at the frames' left, where
  // no box stands. Every arrow has a track of its own in each channel and in the gutter.

  const pointerIds = vars.filter((v) => v.kind === "pointer" || v.kind === "vector").map((v) => v.id);
  const TRACKS = Math.max(1, Math.min(6, pointerIds.length));
  const TRACK_GAP = 6;
  const CHANNEL = 16 + TRACK_GAP * (TRACKS - 1);  // the free strip under each row of elements
  const GUTTER = 14 + TRACK_GAP * (TRACKS - 1);  // the free strip left of every box

  function trackOf(id) { return pointerIds.indexOf(id) % TRACKS; }

  function drawArrows(container, svg, pointers, changed) {
    container.arrows = { svg, pointers, changed };  // drawn again when the boxes move
    if (container.querySelector(":scope > .heap")) fitHeap(container.querySelector(":scope > .heap"), container);
    svg.textContent = "";
    const origin = container.getBoundingClientRect();
    // measured without the drawing itself, whose own size (at first an svg's 300 by 150) would grow the frames' past their boxes
    svg.setAttribute("width", 0);
    svg.setAttribute("height", 0);
    svg.setAttribute("width", Math.ceil(container.scrollWidth));
    svg.setAttribute("height", Math.ceil(container.scrollHeight));
    const defs = document.createElementNS(SVG, "defs");
    const marker = document.createElementNS(SVG, "marker");
    const id = "head-" + Math.random().toString(36).slice(2);
    marker.setAttribute("id", id);
    for (const [k, v] of [["viewBox", "0 0 10 10"], ["refX", "10"], ["refY", "5"], ["markerWidth", "8"], ["markerHeight", "8"], ["orient", "auto-start-reverse"], ["markerUnits", "userSpaceOnUse"]]) marker.setAttribute(k, v);
    const head = document.createElementNS(SVG, "path");
    head.setAttribute("d", "M0,0 L10,5 L0,10 z");
    marker.appendChild(head);
    defs.appendChild(marker);
    svg.appendChild(defs);
    // in the frames' own coordinates, however far they are scrolled sideways
    const dx = container.scrollLeft - origin.left - container.clientLeft, dy = container.scrollTop - origin.top - container.clientTop;
    const rect = (node) => { const r = node.getBoundingClientRect(); return { left: r.left + dx, right: r.right + dx, top: r.top + dy, bottom: r.bottom + dy, width: r.width, height: r.height }; };
    const grid = container.querySelector(":scope > .heap");
    const geo = grid ? streets(grid, rect) : null;
    const present = grid ? [...grid.querySelectorAll(":scope > .frame:not(.absent)")].map((f) => f.dataset.place.split(",").map(Number)) : [];
    const tracks = grid ? heapTracks(pointers, container, rect) : new Map();
    // the arrows out of a frame to the heap below it leave downwards, or upwards as the others do: whichever crosses fewer
    const routeAll = (downward) => {
      const out = [];
      let n = 0;  // each arrow on the heap's streets a track of its own
      for (const [i, [pid, t, p, end, src, called]] of pointers.entries()) {
        const ref = src || fromRef(pid);
        const fromCell = container.querySelector('[data-ref="' + CSS.escape(ref) + '"]');
        const from = fromCell && (fromCell.matches(".cell:not(.record)") ? fromCell.querySelector(":scope > .box") : fromCell.querySelector(".box"));
        const inside = t && p.position >= 0 && p.position < t.count;
        const toCell = !t ? container.querySelector('.cell[data-ref="' + CSS.escape(end.ref) + '"]')
          : inside ? container.querySelector('.var[data-var="' + CSS.escape(depthOf(t.id) + ":" + t.name) + '"] .cell[data-pos="' + p.position + '"]:not(.ghost)')
            : container.querySelector('[data-ref="ghost:' + t.id + ":" + p.position + '"]');
        if (!from || !toCell) continue;
        const a = rect(from), b = rect(toCell.querySelector(".box"));
        const k = trackOf(pid);
        const frameOf = from.closest(".frame");
        let points;
        if (geo && (gridPlace(from) || gridPlace(toCell)) || src) {
          const lane = frameOf.querySelector(".lane.pointers");
          let start = null;
          // (a row of pointers wrapped, its first row's would run through the second's: those leave upwards)
          const down = downward && !src && lane && lane.classList.contains("downward") && gridPlace(toCell) &&
            parseFloat(getComputedStyle(lane).marginBottom) >= 10 + k * TRACK_GAP &&  // a strip under the pointers to run in
            [...lane.children].every((v) => rect(v).top <= rect(lane).top + 1);
          if (!gridPlace(from) && down) {
            // out of the stack to the heap below it: down into the strip under the pointers, the leftmost the highest and
            // the outermost in the gutter; down the gutter the innermost turns off first, into the street's highest track
            const y1 = rect(lane).bottom + 6 + k * TRACK_GAP, gx = rect(frameOf).left + 6 + k * TRACK_GAP;
            start = [[a.left + 10, a.top + a.height / 2], [a.left + 10, y1], [gx, y1]];
          } else if (!gridPlace(from)) {
            // out of the stack: a pointer up into the strip above its row, a member down into the one under its row; then to the gutter
            // the rightmost pointer the highest strip and the outermost gutter, so that none crosses another on its way out;
            // down the gutter the innermost turns off first, into the street's highest track (its own, k)
            const track = src ? n % TRACKS : TRACKS - 1 - k;
            const y1 = src ? channelBelow(from.closest(".cell"), container, rect).top + 8 + track * TRACK_GAP
              : (from.closest(".var") && lane && rect(from.closest(".var")).top > rect(lane).top + 1 ? rect(from.closest(".var")).top : rect(lane).top) - CHANNEL + 8 + track * TRACK_GAP;
            const gx = rect(frameOf).left + 6 + track * TRACK_GAP;
            start = [[a.left + 10, a.top + a.height / 2], [a.left + 10, y1], [gx, y1]];
          }
          if (geo && gridPlace(toCell) || gridPlace(from)) points = heapRoute(from, a, toCell, b, t, p, start && !src ? (down ? TRACKS - 1 - k : k) : tracks.has(i) ? tracks.get(i) : n++, geo, present, rect, start);
          else {
            const below = channelBelow(toCell, container, rect), y2 = below.top + 8 + (n++ % TRACKS) * TRACK_GAP, x2 = b.left + b.width / 2;
            points = start.concat([[start[2][0], y2], [x2, y2], [x2, b.bottom]]);
          }
        }
        if (!points) {
          // a row of pointers wrapped on a narrow screen: those below the first leave by the strip above their own row, to the gutter
          const lane = rect(frameOf.querySelector(".lane.pointers")), row = rect(from.closest(".var"));
          const wrapped = row.top > lane.top + 1;
          const y1 = (wrapped ? row.top : lane.top) - CHANNEL + 8 + k * TRACK_GAP;
          const x0 = a.left + 10, y0 = a.top + a.height / 2;
          const x2 = b.left + b.width / 2;
          const below = channelBelow(toCell, container, rect);
          if (below.frame === frameOf && below.lowest && !wrapped) {
            points = [[x0, y0], [x0, y1], [x2, y1], [x2, b.bottom]];
          } else {
            const gx = rect(frameOf).left + 6 + k * TRACK_GAP;
            const y2 = below.top + 8 + k * TRACK_GAP;
            points = [[x0, y0], [x0, y1], [gx, y1], [gx, y2], [x2, y2], [x2, b.bottom]];
          }
        }
        out.push({ pid, t, p, src, called, ref, toCell, points });
      }
      return out;
    };
    const up = routeAll(false), down = geo ? routeAll(true) : up;
    for (const { pid, t, p, called, ref, toCell, points } of crossingsOf(down) < crossingsOf(up) ? down : up) {
      const path = document.createElementNS(SVG, "path");
      path.setAttribute("d", rounded(points));
      path.setAttribute("marker-end", "url(#" + id + ")");
      path.dataset.from = called || vars[pid].name;
      path.dataset.to = t ? t.name + ":" + p.position : p.path;
      path.dataset.ref = ref;
      path.dataset.end = toCell.dataset.ref;
      if (geo && wholeBlock(toCell, t, p)) path.dataset.block = "edge";  // on the block's own edge, not its first box's
      if (changed.has(pid)) path.classList.add("changed");
      if (p.dangling) path.classList.add("dangling");  // into a block the program freed
      svg.appendChild(path);
      const dot = document.createElementNS(SVG, "circle");
      for (const [k2, v] of [["cx", r1(points[0][0])], ["cy", r1(points[0][1])], ["r", 4]]) dot.setAttribute(k2, v);
      svg.appendChild(dot);
    }
  }

  function channelBelow(cell, container, rect) {
    // the free strip under the cell's row: to the next row of its array, or the lane under the arrays
    const row = cell.closest(".row");
    const frame = cell.closest(".frame");
    const rows = [...frame.querySelectorAll(".lane.arrays .row")];
    const lowest = rows[rows.length - 1] === row;
    const boxes = [...row.querySelectorAll(".box")].map(rect);
    const bottom = Math.max(...boxes.map((r) => r.bottom));
    return { frame, lowest, top: bottom };
  }

  function rounded(points) {
    // a line through the points with its corners rounded off
    let d = "M" + r1(points[0][0]) + "," + r1(points[0][1]);
    for (let k = 1; k < points.length - 1; k++) {
      const [px, py] = points[k - 1], [x, y] = points[k], [nx, ny] = points[k + 1];
      const r = Math.min(5, Math.hypot(x - px, y - py) / 2, Math.hypot(nx - x, ny - y) / 2);
      const ax = x - Math.sign(x - px) * r, ay = y - Math.sign(y - py) * r;
      const bx = x + Math.sign(nx - x) * r, by = y + Math.sign(ny - y) * r;
      d += " L" + r1(ax) + "," + r1(ay) + " Q" + r1(x) + "," + r1(y) + " " + r1(bx) + "," + r1(by);
    }
    const end = points[points.length - 1];
    return d + " L" + r1(end[0]) + "," + r1(end[1]);
  }

  function r1(n) { return Math.round(n * 10) / 10; }

  let layoutOf = null;
  function depthOf(id) { return layoutOf.findIndex((f) => f[1].includes(id)); }
  function fromRef(id) { return depthOf(id) + ":" + vars[id].name; }


  function crossingsOf(arrows) {
    // how many times the arrows' lines cross one another
    let n = 0;
    const cross = ([p, q], [r, t]) => {
      const d = (q[0] - p[0]) * (t[1] - r[1]) - (q[1] - p[1]) * (t[0] - r[0]);
      if (Math.abs(d) < 1e-9) return false;
      const u = ((r[0] - p[0]) * (t[1] - r[1]) - (r[1] - p[1]) * (t[0] - r[0])) / d, v = ((r[0] - p[0]) * (q[1] - p[1]) - (r[1] - p[1]) * (q[0] - p[0])) / d;
      return u > 0.001 && u < 0.999 && v > 0.001 && v < 0.999;
    };
    const pieces = arrows.map((a) => a.points.slice(1).map((q, k) => [a.points[k], q]));
    for (let i = 0; i < pieces.length; i++) for (let j = i + 1; j < pieces.length; j++) {
      for (const x of pieces[i]) for (const y of pieces[j]) if (cross(x, y)) n++;
    }
    return n;
  }
