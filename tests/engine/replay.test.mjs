// The replay check must itself catch the faults it is there for.
import test from "node:test";
import assert from "node:assert/strict";
import { form, grades, planOf } from "./harness.mjs";
import { replay } from "./replay.mjs";

const EXAMPLE = form({ abs: 15, goal: 10, m: grades(6, 0, 1, 3, 27, 2), f: grades(0, 0, 0, 0, 2, 1), copies: [{ xp: 0, count: 2 }] });
const CONDENSED = { mode: "item", condense: true, abs: 58, goal: 6, m: grades(0, 0, 0, 4) };
const SPELL = { abs: 0, goal: 3, v: 1, m: grades(3) };

test("tampered plans are caught", () => {
  const example = planOf(EXAMPLE);
  const condensed = planOf(CONDENSED);
  const spell = planOf(SPELL);
  const edit = (plan, change) => {
    const copy = structuredClone(plan);
    change(copy);
    return copy;
  };
  const cases = [
    ["a use below the item's rank", EXAMPLE, edit(example, (p) => p.steps.splice(0, 0, { text: "Use Mote of Infinitesimal Potential on kept item", count: 1 }))],
    ["more uses than units held", EXAMPLE, edit(example, (p) => (p.steps[1].count = 30))],
    ["a condensing left out", CONDENSED, edit(condensed, (p) => (p.steps[0].count = 1))],
    ["condensing with it switched off", { ...CONDENSED, condense: false }, condensed],
    ["a copy merged twice", EXAMPLE, edit(example, (p) => p.steps.push({ text: "Merge spare copy holding 0 XP (adds 1 XP)", count: 1 }))],
    ["a merge that adds the wrong XP", EXAMPLE, edit(example, (p) => (p.steps[10].text = "Merge spare copy holding 40 XP (adds 40 XP)"))],
    ["a raised copy never merged", EXAMPLE, edit(example, (p) => p.steps.pop())],
    ["a copy raised from XP it never had", EXAMPLE, edit(example, (p) => (p.steps[4].text = "Use Mote of Infinitesimal Potential on spare copy (starts at 3 XP)"))],
    ["Void-Touched at the goal", SPELL, edit(spell, (p) => (p.steps[1].count = 2))],
    ["Void-Touched not owned", { ...SPELL, v: 0 }, spell],
    ["a wrong final XP", EXAMPLE, edit(example, (p) => (p.abs = 128))],
    ["wrong leftovers", EXAMPLE, edit(example, (p) => (p.m[4] = 15))],
    ["wrong copies left", EXAMPLE, edit(example, (p) => (p.copyLeft = [1]))],
    ["wrong spent", EXAMPLE, edit(example, (p) => (p.spent = 109))],
    ["an item step in a spell plan", SPELL, edit(spell, (p) => (p.steps[0].text = "Use Mote of Infinitesimal Potential on kept item"))],
    ["repeats not joined", SPELL, edit(spell, (p) => p.steps.splice(0, 1, { ...p.steps[0], count: 1 }, { ...p.steps[0], count: 2 }))],
    ["a step the planner does not make", SPELL, edit(spell, (p) => (p.steps[0].text = "Use 3 Motes"))],
  ];
  for (const [name, record, plan] of cases) assert.notDeepEqual(replay(record, plan).problems, [], name);
});
