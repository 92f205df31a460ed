  // -- the heap: each block where the whole walk's layout put it, arrows along the streets between -------
  //
  // The walk's data places every block the program makes on a grid (placement.py), the same at every
  // step; a block not yet made keeps its room unseen, so that a new one moves nothing. Between the
  // columns and the rows run free streets, as wide as a few arrows side by side: an arrow leaves its
  // pointer to the right when nothing of its block lies there, else down, runs along the streets, and
  // ends on the edge of what it points at: a block's own edge (its left from a block before it in its
  // row, its top from above, its bottom from after or below), or the bottom of a member or an element.

  const blockPlaces = data.places || {};
  const HEAP_TRACKS = TRACKS;  // as many as the gutter has, each arrow from the stack keeping its own
  const STREET = 12 + TRACK_GAP * (HEAP_TRACKS - 1);

  function heapGrid() {
    const grid = el("div", "heap");
    const all = Object.values(blockPlaces);
    grid.style.setProperty("--street", STREET + "px");
    grid.style.gridTemplateColumns = tracksFor(Math.max(...all.map((p) => p[0])) + 1);
    return grid;
  }

  function tracksFor(columns) {
    // two tracks a column, each block spanning two: a tree's node stands on a half column, between two others
    return "repeat(" + Math.ceil(2 * columns) + ", max-content)";
  }

  function placeBlock(frame, region) {
    const [column, row, tree] = blockPlaces[region];
    frame.dataset.at = column + "," + row;
    if (tree) frame.classList.add("node");  // drawn narrower: a learner's small tree seen whole beside the source
    setPlace(frame, column, row);
  }

  function setPlace(frame, column, row) {
    frame.style.gridColumn = 2 * column + 1 + " / span 2";
    frame.style.gridRow = String(row + 1);
    frame.dataset.place = column + "," + row;
  }

  function fitHeap(grid, container) {
    // a grid wider than the room beside the source folds each of its rows, so many columns a row, in their
    // order: the same fold at every step, the blocks' widths being the walk's widest
    const all = [...grid.querySelectorAll(":scope > .frame")];
    const at = all.map((f) => f.dataset.at.split(",").map(Number));
    const columns = Math.max(...at.map((p) => p[0])) + 1;
    if (Object.values(blockPlaces).some((p) => p[2])) return;  // a tree is drawn as a tree, scrolled sideways if need be
    grid.style.gridTemplateColumns = tracksFor(columns);
    all.forEach((f, k) => setPlace(f, at[k][0], at[k][1]));
    const tracks = getComputedStyle(grid).gridTemplateColumns.split(" ").map(parseFloat);
    const widths = Array.from({ length: columns }, (_, c) => tracks[2 * c] + STREET + tracks[2 * c + 1]);
    const outer = container.parentElement, style = getComputedStyle(outer);
    const room = outer.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
    const wide = (n) => GUTTER + STREET * n + 4 + Array.from({ length: n }, (_, j) => Math.max(...widths.filter((_, c) => c % n === j))).reduce((a, b) => a + b, 0);
    let fold = columns;
    while (fold > 1 && wide(fold) > room) fold--;
    if (fold === columns) return;
    const per = Math.ceil(columns / fold);
    const used = [...new Set(at.map(([c, r]) => r * per + Math.floor(c / fold)))].sort((a, b) => a - b);
    grid.style.gridTemplateColumns = tracksFor(fold);
    all.forEach((f, k) => setPlace(f, at[k][0] % fold, used.indexOf(at[k][1] * per + Math.floor(at[k][0] / fold))));
  }

  function gridPlace(node) {
    const frame = node && node.closest(".heap > .frame");
    return frame ? frame.dataset.place.split(",").map(Number) : null;
  }

  function streets(grid, rect) {
    // where each column and row of the grid starts and ends, in the frames' coordinates
    const r = rect(grid), style = getComputedStyle(grid);
    const tracks = (text) => text.split(" ").map(parseFloat).filter((n) => !Number.isNaN(n));
    const gap = parseFloat(style.columnGap) || 0, rowGap = parseFloat(style.rowGap) || 0;
    const xs = [], ys = [];
    let x = r.left + grid.clientLeft + parseFloat(style.paddingLeft);
    for (const w of tracks(style.gridTemplateColumns)) { xs.push([x, x + w]); x += w + gap; }
    let y = r.top + grid.clientTop + parseFloat(style.paddingTop);
    for (const h of tracks(style.gridTemplateRows)) { ys.push([y, y + h]); y += h + rowGap; }
    return {
      r,
      // the street left of column c (its first track), above row n: a track k of its own in each
      v: (c, k) => (c === 0 ? r.left : xs[Math.min(Math.round(2 * c), xs.length) - 1][1]) + 6 + (k % HEAP_TRACKS) * TRACK_GAP,
      h: (n, k) => (n === 0 ? r.top : ys[Math.min(n, ys.length) - 1][1]) + 6 + (k % HEAP_TRACKS) * TRACK_GAP,
    };
  }

  function wholeBlock(toCell, t, p) {
    // the block itself when the pointer holds the address it starts at: #2, or #2[0] of a block of elements
    const frame = toCell.closest(".heap > .frame");
    if (!frame) return null;
    if (t) return p.position === 0 && t.holder === "heap" ? frame : null;
    const v = vars.find((w) => w.holder === "heap" && w.name === p.path && w.region === p.region);
    return v ? frame : null;
  }

  function heapRoute(from, a, toCell, b, t, p, k, geo, present, rect, stackStart) {
    // the points of an arrow from the box a (in the heap, or a stack pointer's, with stackStart its way to the
    // gutter) to the box b, or to the block it starts, by the streets
    const block = wholeBlock(toCell, t, p);
    const to = gridPlace(toCell), at = gridPlace(from);
    const x0 = a.left + 10, y0 = a.top + a.height / 2;
    const points = stackStart ? stackStart.slice() : [[x0, y0]];
    let street;  // where the arrow now runs: {v: x} along a column's street, {h: y} along a row's
    if (stackStart) street = { v: points[points.length - 1][0] };
    else {
      const boxes = [...from.closest(".frame").querySelectorAll(".cell:not(.record) > .box")].map(rect);
      const right = boxes.every((r) => r.right <= a.right + 1 || r.bottom <= a.top || r.top >= a.bottom);
      if (right) {
        // leaving to the right: from a dot at the box's right end, past no text of its own
        points[0] = [a.right - 10, y0];
        const frame = block ? rect(block) : null;
        // straight on to the block next in its row, when nothing stands between
        if (frame && to[1] === at[1] && to[0] > at[0] && y0 > frame.top + 4 && y0 < frame.bottom - 4 &&
            !present.some(([c, r]) => r === at[1] && c > at[0] && c < to[0])) return [points[0], [frame.left, y0]];
        street = { v: geo.v(at[0] + 1, k) };
        points.push([street.v, y0]);
      } else {
        street = { h: geo.h(at[1] + 1, k) };
        points.push([x0, street.h]);
      }
    }
    if (!to) {
      // to the stack or the globals, above: by the gutter, and up from the strip under the target's row
      const gx = geo.r.left + 6 + (k % HEAP_TRACKS) * TRACK_GAP;
      if ("v" in street) points.push([street.v, geo.h(at[1], k)], [gx, geo.h(at[1], k)]);
      else points.push([gx, street.h]);
      const below = channelBelow(toCell, from.closest(".frames"), rect);
      const y2 = below.top + 8 + (k % TRACKS) * TRACK_GAP, x2 = b.left + b.width / 2;
      points.push([gx, y2], [x2, y2], [x2, b.bottom]);
      return points;
    }
    if (block) {
      const frame = rect(block);
      const spread = 0;
      if (at && to[1] === at[1] && to[0] > at[0]) {
        // from before it in its row: onto its left edge
        const xv = geo.v(to[0], k), yt = Math.min(frame.bottom - 6, Math.max(frame.top + 6, b.top + b.height / 2 + spread));
        if ("h" in street) points.push([xv, street.h]);
        else if (street.v !== xv) points.push([street.v, geo.h(to[1], k)], [xv, geo.h(to[1], k)]);
        points.push([xv, yt], [frame.left, yt]);
        return points;
      }
      const down = !at || to[1] > at[1];  // from above: onto its top; else onto its bottom, from the street under its row
      const yh = geo.h(down ? to[1] : to[1] + 1, k);
      if ("v" in street) points.push([street.v, yh]);
      else if (Math.abs(street.h - yh) > 0.5) points.push([geo.v(to[0], k), street.h], [geo.v(to[0], k), yh]);
      // arrows onto one edge side by side, in the order that crosses none: from the left left of its middle, the
      // one from the track nearest the edge nearest the middle
      const side = points[points.length - 1][0] < frame.left + frame.width / 2 ? -1 : 1;
      const near = down ? HEAP_TRACKS - 1 - (k % HEAP_TRACKS) : k % HEAP_TRACKS;
      const xc = frame.left + frame.width / 2 + side * (3 + 4 * (HEAP_TRACKS - 1 - near));
      points.push([xc, yh], [xc, down ? frame.top : frame.bottom]);
      return points;
    }
    // a member or an element: onto the bottom of its box, from the street under its row
    const yh = geo.h(to[1] + 1, k), xc = b.left + b.width / 2;
    if ("v" in street) points.push([street.v, yh]);
    else if (Math.abs(street.h - yh) > 0.5) points.push([geo.v(to[0], k), street.h], [geo.v(to[0], k), yh]);
    points.push([xc, yh], [xc, b.bottom]);
    return points;
  }

  function heapTracks(pointers, container, rect) {
    // each arrow from a block its track on the streets: of those running left, the one from further right the
    // lower; of those running right, the one from further left the lower; so that none runs across another's way in
    const found = [];
    pointers.forEach(([, t, , end, src], i) => {
      const from = src && container.querySelector('[data-ref="' + CSS.escape(src) + '"]');
      if (!from || !gridPlace(from)) return;
      const to = t ? container.querySelector('.var[data-var="' + CSS.escape(depthOf(t.id) + ":" + t.name) + '"]')
        : container.querySelector('.cell[data-ref="' + CSS.escape(end.ref) + '"]');
      const x = rect(from).left;
      found.push({ i, x, left: Boolean(to) && rect(to).left < x });
    });
    found.sort((a, b) => (a.left === b.left ? (a.left ? a.x - b.x : b.x - a.x) : a.left ? -1 : 1));
    return new Map(found.map((f, k) => [f.i, k]));
  }
