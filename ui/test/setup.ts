import { configure } from '@testing-library/react';
import { makeConfig } from './fixtures';

// The back end injects the settings record before any page script runs.
window.__PELLORY_INITIAL_CONFIG = makeConfig();
window.__PELLORY_PLATFORM = 'linux';
window.__PELLORY_INITIAL_QUEUE = null;

// jsdom has no layout; the router asks to scroll on navigation
window.scrollTo = () => undefined;

// A wait for something on screen ends as soon as it is there; its limit only decides when a test gives
// up, and testing-library's 1 s is too short for a busy machine (a view retried on a timer, a slow
// first render).
configure({ asyncUtilTimeout: 10000 });
