// Renders the real route tree over a scripted back end, at a given path, as the page would.
import { I18nProvider } from '@lingui/react';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { RouterProvider, createMemoryHistory } from '@tanstack/react-router';
import { act, render, screen, waitFor } from '@testing-library/react';
import { expect } from 'vitest';
import { i18n, loadLanguage } from '../lib/i18n';
import { dispatch } from '../shell/core';
import { fakeBackend } from '../test/fakeChannel';
import { makeConfig } from '../test/fixtures';
import { createAppRouter } from './appRouter';

type Answers = Parameters<typeof fakeBackend>[0];

/** A back end that answers everything the frame asks for at start-up, plus the given answers. */
export function frameBackend(answers: Answers = {}) {
  let listenerId = 0;
  return fakeBackend({
    'plugin:event|listen': () => ++listenerId,
    'plugin:event|unlisten': () => null,
    'plugin:window|theme': () => 'light',
    'plugin:config|get_config': () => makeConfig(),
    'plugin:config|set_config': () => null,
    'plugin:app-menu|show_window': () => null,
    'plugin:database|get_all_tracks': () => [],
    'plugin:database|get_all_playlists': () => [],
    'plugin:database|get_artists': () => [],
    'plugin:database|has_compilations': () => false,
    'plugin:database|get_artist_tracks': () => [],
    'plugin:database|get_compilation_albums': () => [],
    'plugin:app|version': () => '1.0.0',
    'plugin:app|shell_version': () => '2.50.0',
    'plugin:config|get_storage_dir': () => '/home/u/.config/orvale',
    ...answers,
  });
}

export type Backend = ReturnType<typeof frameBackend>;

/** Delivers a back-end event to every page listener of that name. */
export function emitEvent(backend: Backend, event: string, payload: unknown): void {
  for (const call of backend.callsOf('plugin:event|listen')) {
    if (call.args.event === event) dispatch(call.args.handler as number, JSON.stringify({ event, id: 1, payload }));
  }
}

/** Renders the app at `path`; unless `settled` is false, waits until its first load is done. */
export async function renderApp(path: string, { settled = true } = {}) {
  await loadLanguage('en');
  const router = createAppRouter(
    createMemoryHistory({ initialEntries: [path] }),
    new QueryClient({ defaultOptions: { queries: { networkMode: 'always', gcTime: Infinity } } }),
  );
  await act(async () => {
    render(
      <I18nProvider i18n={i18n}>
        <QueryClientProvider client={router.options.context.queryClient}>
          <RouterProvider router={router} />
        </QueryClientProvider>
      </I18nProvider>,
    );
  });
  if (settled) await waitFor(() => expect(router.state.status).toBe('idle'));
  return router;
}

/** The track ids of the rows in the Tab order (a track list has one). */
export function tabStopRows(): (string | undefined)[] {
  return screen
    .getAllByRole('option')
    .filter((row) => row.tabIndex >= 0)
    .map((row) => row.dataset.trackId);
}

export { makeConfig };
