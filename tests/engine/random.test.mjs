// Seeded random records, each planned and replayed: the replay finds ledger faults that
// hand-picked cases miss. The records are ones the form can build.
import test from "node:test";
import assert from "node:assert/strict";
import { engine, form, planOf, rng, ITEM_FXP } from "./harness.mjs";
import { rankOf } from "./replay.mjs";

function record(r) {
  // Mostly scarce materials, or only grades below the item's rank, so that condensing
  // and spare copies come into play.
  const kind = r.pick(["scarce", "scarce", "low", "plenty"]);
  const rank = kind === "low" ? r.int(2, 9) : r.int(0, 10);
  const count = (_, grade) => {
    if (kind === "low") return grade < rank ? r.pick([0, 2, 3, 5, 8, r.int(0, 60)]) : 0;
    if (kind === "scarce") return r.pick([0, 0, 0, 0, 1, 2, 3, 4, 6, r.int(0, 30)]);
    return r.pick([0, 1, 3, r.int(0, 60), r.int(0, 999999)]);
  };
  const abs = rank === 10 ? 1023 : 2 ** rank - 1 + r.int(0, 2 ** rank - 1);
  const copyRank = () => r.int(0, 10);
  return form({
    mode: r.chance(0.6) ? "item" : "spell",
    abs,
    goal: r.int(rank, 10),
    m: Array.from({ length: 10 }, count),
    f: Array.from({ length: 10 }, count),
    v: r.int(0, 3),
    legacy: r.chance(0.1),
    preserve: r.chance(0.25),
    condense: kind === "low" || r.chance(0.6),
    upgradeCopies: r.chance(0.6),
    fmax: r.int(0, 8),
    noFCondense: r.chance(0.15),
    fxp: r.chance(0.2) ? ITEM_FXP.map(() => r.int(1, 80)) : ITEM_FXP.slice(),
    copies: Array.from({ length: r.pick([0, 1, 1, 2, 3, 5]) }, () => {
      const cr = copyRank();
      return { xp: cr === 10 ? 1023 : 2 ** cr - 1 + r.int(0, 2 ** cr - 1), count: r.pick([0, 1, 1, 2, 3, r.int(1, 40), r.int(1, 1023)]) };
    }),
  });
}

test("random records: every plan replays legally to its own figures", () => {
  const r = rng(13);
  for (let n = 0; n < 400; n++) {
    const rec = record(r);
    const p = planOf(rec);
    const target = Math.max(rec.goal, rankOf(rec.abs));
    const capped = (x) => Math.min(target, x);
    assert.equal(p.rank, rankOf(p.abs), "rank");
    assert.equal(p.goal, target, "goal");
    assert.ok(capped(p.rank) >= capped(p.directRank) && capped(p.rank) >= capped(p.condensedRank), "the chosen plan ranks lower");
    assert.ok(p.abs >= rec.abs, "the plan lost XP");
    assert.equal(p.method, rec.mode === "item" ? "best of bounded legal routes (not exhaustive)" : "exact bounded XP subset; Void last");
    assert.equal(p.ignoredF, rec.legacy ? rec.f.reduce((a, b) => a + b, 0) : 0);
    if (rec.mode !== "item" || !rec.condense) assert.equal(p.condensedRank, p.directRank);
    if (rec.mode !== "item") assert.deepEqual([p.copyLeft, p.copySpent, p.waste], [[], 0, 0]);
  }
});

test("random records: a plan never ranks below doing nothing or below using only Void-Touched", () => {
  const r = rng(29);
  for (let n = 0; n < 150; n++) {
    const rec = record(r);
    const p = engine.plan(rec);
    const target = Math.max(rec.goal, rankOf(rec.abs));
    const voidsOnly = Math.min(target, rankOf(rec.abs) + rec.v);
    assert.ok(Math.min(target, p.rank) >= voidsOnly, JSON.stringify(rec));
  }
});
