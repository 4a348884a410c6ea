// Grows the radiologist's archive in the stand-in to a given size: the seed route lays at most
// 20,000 reports a call, beside those already stored.
const PART = 20000;

/** Adds reports until `to` are stored (`stored` known so far, the seeded 48 at the start); answers the new count. */
export async function growArchive(backend, uid, stored, to) {
  let count = stored || 48;
  while (count < to) {
    const part = Math.min(PART, to - count);
    const r = await fetch(`${backend}/api/test/archive/seed`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ uid, count: part }),
    });
    if (!r.ok) throw new Error(`seeding the archive: ${r.status} ${await r.text()}`);
    count += (await r.json()).created ?? part;
  }
  return count;
}
