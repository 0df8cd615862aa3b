// Median time in milliseconds of one call of fn, after `warm` calls that
// are not counted.
export function median(fn, { warm, runs }) {
  return medians([fn], { warm, runs })[0];
}

// The median of each of several functions timed side by side: all are warmed first, then
// their runs are taken in turns of `turn` calls each, so that whatever else the machine
// does meanwhile falls on all of them alike.
export function medians(fns, { warm, runs, turn = 10 }) {
  for (const fn of fns) for (let i = 0; i < warm; i++) fn();
  const times = fns.map(() => []);
  for (let done = 0; done < runs; done += turn) {
    fns.forEach((fn, k) => {
      for (let i = done; i < Math.min(runs, done + turn); i++) {
        const t = process.hrtime.bigint();
        fn();
        times[k].push(Number(process.hrtime.bigint() - t) / 1e6);
      }
    });
  }
  return times.map((list) => list.sort((a, b) => a - b)[Math.floor(list.length / 2)]);
}
