// Reading one reply body to text: shared by the page (core.ts) and the body readers (bodyWorker.ts),
// so it touches nothing of the window.

/** A body's text, or why it could not be read: `failure` null when the address served nothing. */
export type BodyRead = { text: string } | { failure: string | null };

/** What a body reader (bodyWorker.ts) posts: that it runs, then one read per part it was given. */
export type BodyReaderMessage = { ready: true } | BodyRead;

/** A body's text; a gzip file (the loopback origin's way of sending a large value) is inflated on the way. */
function bodyText(response: Response): Promise<string> {
  const gzip = response.headers.get('content-type') === 'application/gzip';
  if (!gzip || response.body === null) return response.text();
  return new Response(response.body.pipeThrough(new DecompressionStream('gzip'))).text();
}

/** Fetches `url` once (never again: the back end serves an address once per reply) and reads its text. */
export async function readBodyText(url: string): Promise<BodyRead> {
  try {
    const response = await fetch(url);
    if (!response.ok) return { failure: null };
    return { text: await bodyText(response) };
  } catch (reason) {
    return { failure: reason instanceof Error ? reason.message : String(reason) };
  }
}
