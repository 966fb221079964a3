import { act, cleanup, configure, fireEvent, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  firstInvalidNumberField,
  initialNumberDrafts,
  isValidNumberText,
  numberFieldValue,
  splitList,
} from '../components/TrackEditFields';
import { resetInitialisedForTests } from '../lib/SettingsAPI';
import { toastManager } from '../lib/toast';
import { setChannel } from '../shell/core';
import { CommandError } from '../test/fakeChannel';
import { makeTrack } from '../test/fixtures';
import type { Track } from '../types/backend';
import { frameBackend, renderApp } from './renderApp.testutil';

// the first visit of a route fetches its module; under a loaded machine that can take a while
configure({ asyncUtilTimeout: 5000 });

beforeEach(() => resetInitialisedForTests());
afterEach(() => {
  cleanup();
  setChannel(null);
  vi.restoreAllMocks();
});

describe('track edit rules', () => {
  it.each([
    ['year', '', null],
    ['year', '0', 0],
    ['year', '2001', 2001],
    ['track_no', '', null],
    ['track_no', '0', null],
    ['disk_of', '00', null],
    ['track_of', '12', 12],
  ] as const)('%s given %j stores %j', (field, text, value) => {
    expect(numberFieldValue(field, text)).toBe(value);
  });

  it.each([
    ['year', '65535', true],
    ['year', '65536', false],
    ['track_no', '4294967295', true],
    ['track_no', '4294967296', false],
    ['disk_no', '-1', false],
    ['disk_no', '1.5', false],
    ['year', '', true],
  ] as const)('%s text %j fits the record: %s', (field, text, fits) => {
    expect(isValidNumberText(field, text)).toBe(fits);
  });

  it('names the first field the record cannot hold', () => {
    const drafts = { ...initialNumberDrafts(makeTrack()), track_of: '-2', disk_no: '1.5' };
    expect(firstInvalidNumberField(drafts)).toBe('track_of');
  });

  it.each([
    ['A, B', ['A', ' B']],
    ['', ['']],
    ['A,,B', ['A', '', 'B']],
  ])('splits %j at every comma, trimming nothing', (text, list) => {
    expect(splitList(text)).toEqual(list);
  });
});

const stored = makeTrack({
  id: 't1',
  path: '/music/song.mp3',
  title: 'Song',
  artists: ['A', 'B'],
  genres: ['Rock'],
  year: null,
  duration: 125,
  track_no: 3,
  track_of: 12,
});

/** Opens the form from the library view, over a back end that stores the updated record. */
async function openForm(track: Track = stored, update?: (track: Track) => unknown) {
  let current = track;
  const backend = frameBackend({
    'plugin:database|get_tracks': () => [current],
    'plugin:database|update_track': (args) => {
      if (update) return update(args.track as Track);
      current = args.track as Track;
      return current;
    },
  });
  const router = await renderApp('/library');
  await act(() => router.navigate({ to: '/tracks/$trackID', params: { trackID: track.id } }));
  await screen.findByRole('heading', { name: `Edit "${track.title}"` });
  const field = (label: string) => screen.getByLabelText<HTMLInputElement>(label);
  const updates = () => backend.callsOf('plugin:database|update_track').map((c) => c.args.track as Track);
  return { backend, router, field, updates };
}

const type = (input: HTMLInputElement, value: string) => fireEvent.change(input, { target: { value } });
const save = () => fireEvent.click(screen.getByRole('button', { name: 'Save' }));

describe('TrackEditView', () => {
  it('shows the track: year 0 when absent, empty numbers, lists joined, duration and path read-only', async () => {
    const { field } = await openForm();
    expect(field('Year').value).toBe('0');
    expect(field('Track Nº').value).toBe('3');
    expect(screen.getAllByLabelText('Of').map((input) => (input as HTMLInputElement).value)).toEqual(['12', '']);
    expect(field('Track Artists').value).toBe('A,B');
    expect(field('Duration')).toMatchObject({ value: '02:05', disabled: true });
    expect(field('Path')).toMatchObject({ value: '/music/song.mp3', disabled: true });
  });

  it('saving without a change sends the whole record as loaded and goes back', async () => {
    const { router, updates } = await openForm();
    save();
    await waitFor(() => expect(router.state.location.pathname).toBe('/library'));
    expect(updates()).toEqual([stored]);
  });

  it('stores the edits: split artists, an emptied year as no year, a zero track number, the compilation flag', async () => {
    const { router, field, updates } = await openForm({ ...stored, year: 1999 });
    type(field('Title'), 'Renamed');
    // the heading keeps the stored title while editing
    expect(screen.getByRole('heading', { name: 'Edit "Song"' })).toBeTruthy();
    type(field('Track Artists'), 'A, B');
    expect(field('Track Artists').value).toBe('A, B');
    type(field('Year'), '');
    type(field('Track Nº'), '0');
    fireEvent.click(screen.getByLabelText('Compilation'));
    save();
    await waitFor(() => expect(router.state.location.pathname).toBe('/library'));
    expect(updates()).toEqual([
      { ...stored, title: 'Renamed', artists: ['A', ' B'], year: null, track_no: null, is_compilation: true },
    ]);
  });

  it.each([
    ['a year past 65535', 'Year', '70000'],
    ['a negative track number', 'Track Nº', '-1'],
    ['a fractional disk number', 'Disk Nº', '1.5'],
    ['a track number past 32 bits', 'Track Nº', '4294967296'],
  ])('keeps the form open on %s, losing nothing', async (_, label, text) => {
    const { router, field, updates } = await openForm();
    type(field('Title'), 'Kept');
    type(field(label), text);
    save();
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(updates()).toEqual([]);
    expect(router.state.location.pathname).toBe('/tracks/t1');
    expect(field('Title').value).toBe('Kept');
    type(field(label), '2');
    save();
    await waitFor(() => expect(router.state.location.pathname).toBe('/library'));
    expect(updates()).toHaveLength(1);
  });

  it('Cancel goes back and writes nothing', async () => {
    const { router, field, updates } = await openForm();
    type(field('Title'), 'Not saved');
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    await waitFor(() => expect(router.state.location.pathname).toBe('/library'));
    expect(updates()).toEqual([]);
  });

  it('a refused update is toasted and the form still closes', async () => {
    const add = vi.spyOn(toastManager, 'add');
    const { router } = await openForm(stored, () => {
      throw new CommandError('disk I/O error');
    });
    save();
    await waitFor(() => expect(router.state.location.pathname).toBe('/library'));
    expect(add).toHaveBeenCalledWith({
      title: 'Something wrong happened when updating the track: disk I/O error',
      type: 'danger',
    });
  });
});
