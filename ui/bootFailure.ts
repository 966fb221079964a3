// The start-up failure page. Imported before every other module of the page, so that an error while
// the page's modules are evaluated (a missing injected settings record, for one) still ends here, with
// the window shown: the user never faces an invisible process.
import { invoke } from './shell/core';

let failed = false;
let mounted = false;

export function markMounted(): void {
  mounted = true;
}

/** Replaces the page by "x_x + " and the error's text form, and asks the back end to show the window. */
export function showBootFailure(error: unknown, doc: Document = document): void {
  if (failed) return;
  failed = true;
  const block = doc.createElement('div');
  block.className = 'boot-failure';
  block.textContent = `x_x + ${String(error)}`;
  doc.body.replaceChildren(block);
  invoke('plugin:app-menu|show_window').catch((err) => console.error(err));
}

if (typeof window !== 'undefined') {
  window.addEventListener('error', (event) => {
    if (!mounted) showBootFailure(event.error ?? event.message);
  });
}
