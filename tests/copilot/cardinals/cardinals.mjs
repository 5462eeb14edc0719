// Writes cardinals.tsv: numbers from 0 to 999,999 in English and Spanish
// words, each by n2words and by written-number, one number a line (the
// number, then the four texts, tab-separated). The committed file holds a
// sample: every number below 1,100, every thousand, a few endings of many
// thousands, and a stride over the whole range. `--all` writes every number.
import { writeFileSync } from 'node:fs';
import { toCardinal as enWords } from 'n2words/en-US';
import { toCardinal as esWords } from 'n2words/es-ES';
import written from 'written-number';

const all = process.argv.includes('--all');
const numbers = new Set();
if (all) {
  for (let n = 0; n < 1_000_000; ++n) numbers.add(n);
} else {
  for (let n = 0; n < 1100; ++n) numbers.add(n);
  for (let k = 0; k < 1000; ++k) numbers.add(k * 1000);
  for (let k = 1; k < 1000; k += 7) for (const r of [1, 21, 101, 999]) numbers.add(k * 1000 + r);
  for (let n = 0; n < 1_000_000; n += 251) numbers.add(n);
  numbers.add(999_999);
}
const lines = [...numbers].sort((a, b) => a - b).map((n) =>
  [n, enWords(n), written(n, { lang: 'en' }), esWords(n), written(n, { lang: 'es' })].join('\t'));
writeFileSync(new URL(all ? './cardinals-all.tsv' : './cardinals.tsv', import.meta.url), lines.join('\n') + '\n');
