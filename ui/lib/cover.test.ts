import { afterEach, expect, it } from 'vitest';
import { getCover } from './cover';
import { setChannel } from '../shell/core';
import { fakeBackend } from '../test/fakeChannel';

afterEach(() => setChannel(null));

it.each([
  ['no cover', null, null],
  ['an embedded picture', 'data:png;base64,AAAA', 'data:png;base64,AAAA'],
  ['a cover file beside the track', '/music/album/cover.jpg', 'http://127.0.0.1:5/t/%2Fmusic%2Falbum%2Fcover.jpg'],
])('getCover of a track with %s', async (_, answer, expected) => {
  window.__ORVALE__ = { ...window.__ORVALE__, assetBase: 'http://127.0.0.1:5/t' };
  const backend = fakeBackend({ 'plugin:cover|get_cover': () => answer });
  await expect(getCover('/music/album/01.mp3')).resolves.toBe(expected);
  expect(backend.calls[0]!.args).toEqual({ path: '/music/album/01.mp3' });
});
