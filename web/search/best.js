  // The deeper search's answer for one record, and the interface.
  //
  // best walks the record as the planner reads it, told to beat the engine's own plan, so
  // that a route it finds ranks strictly above that plan, and when the walk covered every
  // plan of landing ranks within the budget, nothing ranks above what it answers.

  // The answer: `plan`, the best route found that ranks above the engine's plan (a plan
  // record like the engine's, whose method says whether it is proven), or null;
  // `exhaustive`, whether every order was covered within budgetMs of clock(), so that this
  // route (or, with none, the engine's own plan) is the best possible; `explored`, the
  // positions walked. When the budget runs out the answer comes all the same, a few
  // milliseconds later, with the best route found so far.
  const best = (record, options = {}) => {
    const budgetMs = options.budgetMs ?? 3000;
    const clock = options.clock ?? Date.now;
    const began = clock();
    const timeUp = () => clock() - began >= budgetMs;
    const standard = engine.plan(record);
    const rec = read(record);
    // Spells are never condensed and have no copies to upgrade.
    const cx = { ...rec, cond: rec.item && rec.condense, upgrade: rec.item && rec.upgradeCopies };
    const walked = walk(cx, figuresOf(cx, standard), timeUp);
    return { plan: walked.found ? build(cx, walked, standard) : null, exhaustive: walked.exhaustive, explored: walked.explored };
  };

  return Object.freeze({ best, shortfall });
})();
