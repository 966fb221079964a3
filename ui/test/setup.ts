import { makeConfig } from './fixtures';

// The back end injects the settings record before any page script runs.
window.__PELLORY_INITIAL_CONFIG = makeConfig();
window.__PELLORY_PLATFORM = 'linux';
window.__PELLORY_INITIAL_QUEUE = null;

// jsdom has no layout; the router asks to scroll on navigation
window.scrollTo = () => undefined;
