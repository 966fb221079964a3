import { QueryClient, QueryObserver, focusManager } from '@tanstack/react-query';
import { afterEach, describe, expect, it, vi } from 'vitest';
import ConfigBridge from './ConfigBridge';
import { allTracksQuery, configQuery } from './queries';
import { refreshAll } from './refresh';
import { setChannel } from '../shell/core';
import { fakeBackend } from '../test/fakeChannel';
import { configStore } from '../test/configStore';
import { makeTrack } from '../test/fixtures';
import type { Config, Track } from '../types/backend';

afterEach(() => setChannel(null));

function newClient() {
  return new QueryClient({ defaultOptions: { queries: { networkMode: 'always', gcTime: Infinity } } });
}

/** A view using a query, as a mounted component would. */
function watch<T, K extends readonly unknown[]>(client: QueryClient, options: { queryKey: K; queryFn?: unknown } & object) {
  const observer = new QueryObserver<T, Error, T, T, K>(client, options as never);
  const stop = observer.subscribe(() => undefined);
  return { result: () => observer.getCurrentResult(), stop };
}

function settingsBackend() {
  const tracks = [makeTrack()];
  const backend = fakeBackend({
    ...configStore().answers,
    'plugin:database|get_all_tracks': () => tracks,
  });
  return { ...backend, tracks };
}

describe('cached queries', () => {
  it('yields the start-up record without asking the back end', async () => {
    const backend = settingsBackend();
    const client = newClient();
    await expect(client.ensureQueryData(configQuery)).resolves.toEqual(window.__PELLORY_INITIAL_CONFIG);
    const view = watch<Config, readonly ['config']>(client, configQuery);
    expect(view.result().data).toEqual(window.__PELLORY_INITIAL_CONFIG);
    view.stop();
    expect(backend.callsOf('plugin:config|get_config')).toHaveLength(0);
  });

  it('shows a settings write only after the refresh', async () => {
    const backend = settingsBackend();
    const client = newClient();
    const router = { invalidate: vi.fn(async () => undefined) };
    const view = watch<Config, readonly ['config']>(client, configQuery);

    await ConfigBridge.set('theme', 'dark');
    expect(view.result().data?.theme).toBe('__system');

    await refreshAll(client, router);
    expect(view.result().data?.theme).toBe('dark');
    expect(router.invalidate).toHaveBeenCalledOnce();
    expect(backend.callsOf('plugin:config|get_config').length).toBeGreaterThan(0);
    view.stop();
  });

  it('refetches the tracks a view uses, and leaves an unused query for its next use', async () => {
    const backend = settingsBackend();
    const client = newClient();
    const view = watch<Track[], readonly ['all_tracks']>(client, allTracksQuery);
    await vi.waitFor(() => expect(view.result().data).toHaveLength(1));

    backend.tracks.push(makeTrack({ id: 'b' }));
    await refreshAll(client, { invalidate: () => undefined });
    expect(view.result().data).toHaveLength(2);
    expect(backend.callsOf('plugin:config|get_config')).toHaveLength(0);
    view.stop();
  });

  it('does not refetch when the window gets the focus again', async () => {
    const backend = settingsBackend();
    const client = newClient();
    client.mount();
    const view = watch<Track[], readonly ['all_tracks']>(client, allTracksQuery);
    await vi.waitFor(() => expect(view.result().data).toBeDefined());
    focusManager.setFocused(false);
    focusManager.setFocused(true);
    await new Promise((r) => setTimeout(r, 10));
    expect(backend.callsOf('plugin:database|get_all_tracks')).toHaveLength(1);
    view.stop();
    client.unmount();
    focusManager.setFocused(undefined);
  });

  it.each([
    ['a loader that rejects', () => Promise.reject('Track not found')],
    [
      'a router that throws',
      () => {
        throw new Error('boom');
      },
    ],
  ])('completes normally with %s', async (_, invalidate) => {
    settingsBackend();
    await expect(refreshAll(newClient(), { invalidate })).resolves.toBeUndefined();
  });
});
