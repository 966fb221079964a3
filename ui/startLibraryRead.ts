// Imported by the entry module right after the failure guard, so it is evaluated before the modules of
// the interface (the component kit, the router, the views): the library is asked for while they load.
import { startLibraryRead } from './lib/libraryReadAtStart';

try {
  startLibraryRead(window.location.hash, window.__PELLORY_INITIAL_CONFIG?.default_view);
} catch (err) {
  // the view asks again when it loads
  console.error(err);
}
