  // A small linear program, for the bounds that ask where the units can end up.
  //
  // The most a linear program allows: max c.x with A x <= b (b >= 0) and 0 <= x <= ub.
  // The simplex method (Bland's rule, so it cannot cycle) finds the multipliers pi >= 0 of
  // the rows, and the answer is pi.b + the sum of max(0, c - pi.A) * ub: by weak duality no
  // x of the program exceeds that, for any pi >= 0, so rounding in the pivots cannot make
  // it too small. Infinity when the pivots do not settle, or `late` says that the clock has
  // run out first. The multipliers go to `duals` when it is given.
  const lpMax = (A, b, c, ub, late, duals = null) => {
    const m = A.length;
    const n = c.length;
    const w = n + m + 1;
    const t = new Float64Array((m + 1) * w);
    for (let i = 0; i < m; i++) {
      for (let j = 0; j < n; j++) t[(i + 1) * w + j] = A[i][j];
      t[(i + 1) * w + n + i] = 1;
      t[(i + 1) * w + w - 1] = b[i];
    }
    for (let j = 0; j < n; j++) t[j] = -c[j];
    const basis = Array.from({ length: m }, (_, i) => n + i);
    const EPS = 1e-9;
    let settled = false;
    for (let step = 0; step < 50 * (m + n) && !settled; step++) {
      if (step % 16 === 15 && late()) return Infinity;
      let e = -1;
      for (let j = 0; j < n + m && e < 0; j++) if (t[j] < -EPS) e = j;
      if (e < 0) {
        settled = true;
        break;
      }
      let leave = -1;
      let ratio = Infinity;
      for (let i = 0; i < m; i++) {
        const a = t[(i + 1) * w + e];
        if (a <= EPS) continue;
        const q = t[(i + 1) * w + w - 1] / a;
        if (q < ratio - EPS || (q <= ratio + EPS && leave >= 0 && basis[i] < basis[leave])) {
          ratio = q;
          leave = i;
        }
      }
      if (leave < 0) return Infinity; // unbounded: no bound
      const row = (leave + 1) * w;
      const pv = t[row + e];
      for (let j = 0; j < w; j++) t[row + j] /= pv;
      for (let i = 0; i <= m; i++) {
        if (i === leave + 1) continue;
        const f = t[i * w + e];
        if (f === 0) continue;
        for (let j = 0; j < w; j++) t[i * w + j] -= f * t[row + j];
      }
      basis[leave] = e;
    }
    if (!settled) return Infinity;
    let most = 0;
    const pi = new Float64Array(m);
    for (let i = 0; i < m; i++) {
      pi[i] = max(0, t[n + i]);
      most += pi[i] * b[i];
    }
    for (let j = 0; j < n; j++) {
      let price = 0;
      for (let i = 0; i < m; i++) price += pi[i] * A[i][j];
      if (c[j] > price) most += (c[j] - price) * ub[j];
    }
    if (duals) duals.push(...pi);
    return most;
  };
