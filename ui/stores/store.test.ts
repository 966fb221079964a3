import { expect, it } from 'vitest';
import { INITIAL_LIBRARY_UI_STATE, useLibraryUIStore } from './store';

it('merges writes field by field and replaces a given field whole', () => {
  expect(useLibraryUIStore.getState()).toEqual(INITIAL_LIBRARY_UI_STATE);
  useLibraryUIStore.setState({ refreshing: true, refresh: { current: 200, total: 400 } });
  useLibraryUIStore.setState({ search: 'abba' });
  expect(useLibraryUIStore.getState()).toEqual({
    search: 'abba',
    refreshing: true,
    refresh: { current: 200, total: 400 },
    tracksStatus: null,
  });
  useLibraryUIStore.setState({ refreshing: false, refresh: { current: 0, total: 0 } });
  expect(useLibraryUIStore.getState().refresh).toEqual({ current: 0, total: 0 });
});
