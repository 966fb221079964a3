import { act, cleanup, fireEvent, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { makeTestPlayer, renderWithPlayer } from '../hooks/usePlayerState.testing';
import { Player } from '../lib/player';
import { FakeAudio } from '../lib/player.fakeAudio';
import { setChannel } from '../shell/core';
import { fakeBackend } from '../test/fakeChannel';
import { makeConfig, makeTrack } from '../test/fixtures';
import AppHeader from './Header';
import { getVolumeIcon, positionToVolume, volumeToPosition } from './HeaderPlayerControls';

beforeEach(() => {
  fakeBackend({
    'plugin:config|get_config': () => makeConfig(),
    'plugin:config|set_config': () => null,
    'plugin:cover|get_cover': () => null,
  });
});
afterEach(() => {
  cleanup();
  setChannel(null);
  window.__PELLORY_PLATFORM = 'linux';
});

/** The audio element as WebKit has it: a new source starts at 0, and no "timeupdate" tells of it. */
class WebKitAudio extends FakeAudio {
  override get src(): string {
    return super.src;
  }

  override set src(value: string) {
    super.src = value;
    this.currentTime = 0;
  }
}

const later = makeTrack({ id: 's3', path: '/m/s3.flac', title: 'Later', duration: 120 });
const song = makeTrack({
  id: 's1',
  path: '/m/s1.flac',
  title: 'Song',
  album: 'Blue',
  album_artist: 'Band',
  artists: ['Singer', 'Guest'],
  duration: 200,
});

describe('volume curve and icon', () => {
  it.each([
    [0.5, 0.177],
    [1, 1],
    [0, 0],
  ])('position %s gives volume %s', (p, v) => {
    expect(positionToVolume(p)).toBeCloseTo(v, 3);
    expect(volumeToPosition(positionToVolume(p))).toBeCloseTo(p, 6);
  });

  it.each([
    ['muted, whatever the volume', 1, true, 'volumeMute'],
    ['volume 0', 0, false, 'volumeOff'],
    ['volume 0.05 (position 0.30)', 0.05, false, 'volumeLow'],
    ['volume 0.25 (position 0.57)', 0.25, false, 'volumeMedium'],
    ['volume 0.5 (position 0.758)', 0.5, false, 'volumeHigh'],
    ['volume 1', 1, false, 'volumeHigh'],
  ])('%s shows %s', (_, volume, muted, icon) => {
    expect(getVolumeIcon(volumeToPosition(volume), muted)).toBe(icon);
  });
});

describe('AppHeader', () => {
  it('without a current track shows the controls only, and Play does nothing audible', async () => {
    const { audio, player } = makeTestPlayer();
    await renderWithPlayer(<AppHeader />, player);
    const header = screen.getByRole('banner', { name: 'Header' });
    expect(within(header).queryByRole('button', { name: 'Queue' })).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Play' }));
    fireEvent.click(screen.getByRole('button', { name: 'Next' }));
    fireEvent.click(screen.getByRole('button', { name: 'Previous' }));
    expect(audio.playCalls).toBe(0);
    expect(player.getQueueCursor()).toBeNull();
  });

  it('shows the playing track with its times, and follows play, pause and next', async () => {
    const { audio, player } = makeTestPlayer();
    await renderWithPlayer(<AppHeader />, player);
    await act(() => player.start([song, makeTrack({ id: 's2', title: 'Second', duration: 3723 })], 's1', { type: 'library' }));
    expect(screen.getByText('Song')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Pause' })).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Queue' })).toBeTruthy();

    // the stored duration is whole seconds: the elapsed time never shows more
    act(() => {
      audio.currentTime = 200.7;
      audio.fire('timeupdate');
    });
    expect(screen.getAllByText('03:20')).toHaveLength(2);

    fireEvent.click(screen.getByRole('button', { name: 'Pause' }));
    expect(audio.paused).toBe(true);
    expect(screen.getByRole('button', { name: 'Play' })).toBeTruthy();

    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: 'Next' }));
    });
    act(() => {
      audio.currentTime = 0;
      audio.fire('timeupdate');
    });
    expect(screen.getByText('Second')).toBeTruthy();
    expect(screen.getByText('01:02:03')).toBeTruthy();
    expect(screen.getByText('00:00')).toBeTruthy();

    act(() => player.stop());
    expect(screen.queryByText('Second')).toBeNull();
    expect(screen.queryByRole('button', { name: 'Queue' })).toBeNull();
  });

  // WebKit puts a new source at 0 without a "timeupdate": the header must not keep the previous
  // track's time, nor a full seek bar, until the new track plays.
  it.each([
    ['Next', (player: Player) => player.next()],
    ['the previous track ending', async (_player: Player, audio: FakeAudio) => audio.fire('ended')],
    ['a new queue', (player: Player) => player.start([later], 's3', { type: 'library' })],
  ])('a track reached by %s shows its own time from the start', async (_, change) => {
    const audio = new WebKitAudio();
    const player = new Player({}, { audio, mediaSession: null, random: () => 0 });
    await renderWithPlayer(<AppHeader />, player);
    await act(() => player.start([song, later], 's1', { type: 'library' }));
    act(() => {
      audio.currentTime = 199;
      audio.fire('timeupdate');
    });
    expect(screen.getAllByText('03:19')).toHaveLength(1);

    await act(async () => {
      await change(player, audio);
    });
    expect(screen.getByText('Later')).toBeTruthy();
    expect(screen.getByText('00:00')).toBeTruthy();
    expect(screen.getByRole('slider').getAttribute('aria-valuenow')).toBe('0');
  });

  it.each([
    ['200 s, pointer half-way', 200, 50, '01:40'],
    ['200 s, pointer at the start', 200, 0, '00:00'],
    ['0 s, pointer half-way', 0, 50, '00:00'],
  ])('the seek bar of a track of %s shows the hover time', async (_, duration, x, text) => {
    // the test environment has no pointer events: mouse events carry the same position
    vi.stubGlobal('PointerEvent', MouseEvent);
    const { player } = makeTestPlayer();
    await renderWithPlayer(<AppHeader />, player);
    await act(() => player.start([{ ...song, duration }], undefined, { type: 'library' }));
    const control = document.querySelector('.seekControl') as HTMLElement;
    control.getBoundingClientRect = () => ({
      left: 0,
      width: 100,
      top: 0,
      height: 7,
      right: 100,
      bottom: 7,
      x: 0,
      y: 0,
      toJSON: () => null,
    });
    fireEvent.pointerMove(control, { clientX: x });
    expect(screen.getByRole('tooltip').textContent).toBe(text);
    expect(screen.getByRole('tooltip').style.left).toBe(`${x}%`);
    fireEvent.pointerLeave(control);
    expect(screen.queryByRole('tooltip')).toBeNull();
    vi.unstubAllGlobals();
  });

  it.each([
    ['an album artist', false, '/artists/Band', '/artists/Band?focused_album=Blue'],
    [
      'a compilation',
      true,
      '/artists/presets/compilations?focused_album=Blue',
      '/artists/presets/compilations?focused_album=Blue',
    ],
  ])('links the artists and the album of %s', async (_, isCompilation, artistsHref, albumHref) => {
    const { player } = makeTestPlayer();
    await renderWithPlayer(<AppHeader />, player);
    await act(() => player.start([{ ...song, is_compilation: isCompilation }], undefined, { type: 'library' }));
    expect(screen.getByRole('link', { name: 'Singer, Guest' }).getAttribute('href')).toBe(artistsHref);
    expect(screen.getByRole('link', { name: 'Blue' }).getAttribute('href')).toBe(albumHref);
  });

  it('cycles repeat None, All, One, None with its pressed state, and toggles shuffle', async () => {
    const { player } = makeTestPlayer();
    await renderWithPlayer(<AppHeader />, player);
    await act(() => player.start([song], undefined, { type: 'library' }));
    const repeat = screen.getByRole('button', { name: 'Repeat' });
    const pressed = [repeat.getAttribute('aria-pressed')];
    for (let i = 0; i < 3; i++) {
      await act(async () => {
        fireEvent.click(repeat);
      });
      pressed.push(repeat.getAttribute('aria-pressed'));
    }
    expect(pressed).toEqual(['false', 'true', 'mixed', 'false']);

    const shuffle = screen.getByRole('button', { name: 'Shuffle' });
    await act(async () => {
      fireEvent.click(shuffle);
    });
    expect(shuffle.getAttribute('aria-pressed')).toBe('true');
    expect(player.getShuffle()).toBe(true);
  });

  it.each([
    ['linux', true, false],
    ['windows', true, false],
    ['macos', false, true],
  ])('on %s has the top border %s and the wide left padding %s', async (platform, topBorder, macos) => {
    window.__PELLORY_PLATFORM = platform;
    const { player } = makeTestPlayer();
    await renderWithPlayer(<AppHeader />, player);
    const header = screen.getByRole('banner');
    expect(header.classList.contains('topBorder')).toBe(topBorder);
    expect(header.classList.contains('macos')).toBe(macos);
  });

  it('the volume slider unmutes and sets the volume, and its keys stay inside it', async () => {
    const { audio, player } = makeTestPlayer({ muted: true, volume: 0.5 });
    const documentKeys = vi.fn();
    document.addEventListener('keydown', documentKeys);
    await renderWithPlayer(<AppHeader />, player);
    const button = screen.getByRole('button', { name: 'Volume' });
    await act(async () => {
      fireEvent.click(button);
    });
    const thumb = await screen.findByRole('slider', { name: 'Volume' });
    expect(Number(thumb.getAttribute('aria-valuenow'))).toBeCloseTo(volumeToPosition(0.5), 2);
    await act(async () => {
      fireEvent.keyDown(thumb, { key: 'ArrowRight' });
    });
    expect(audio.muted).toBe(false);
    expect(audio.volume).toBeCloseTo(positionToVolume(Math.round((volumeToPosition(0.5) + 0.01) * 100) / 100), 3);
    expect(documentKeys).not.toHaveBeenCalled();
    document.removeEventListener('keydown', documentKeys);
  });
});
