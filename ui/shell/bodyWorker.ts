// A body reader (core.ts keeps a few): fetches and inflates one part of a large value off the page's
// main thread and posts its text back, one part at a time. The page parses the text itself: posting
// the parsed objects back costs more than parsing the text there.
import { readBodyText, type BodyReaderMessage } from './bodyRead';

const scope = self as unknown as {
  postMessage(message: BodyReaderMessage): void;
  onmessage: ((event: MessageEvent<string>) => void) | null;
};

scope.onmessage = (event) => {
  void readBodyText(event.data).then((read) => scope.postMessage(read));
};

// Said before any part can be taken: a reader that fails before saying it has fetched nothing.
scope.postMessage({ ready: true });
